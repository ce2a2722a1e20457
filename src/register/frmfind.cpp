#include "register/frmfind.h"

#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/artwork.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "ui_frmfind.h"

#include <QItemSelectionModel>
#include <QLocale>
#include <QTableView>

namespace {
constexpr int NameColumn = 1;
}

frmFind::frmFind(frmMain* owner)
    : FormDialog(owner), ui(std::make_unique<Ui::frmFind>()), m_main(owner)
{
    ui->setupUi(this);
    setWindowIcon(Artwork::appIcon());
    setCancelButton(ui->cmdCancel);
    useFixedDialogFrame();

    connect(ui->cmdFind, &QPushButton::clicked, this, &frmFind::cmdFind_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmFind::cmdCancel_Click);

    // An empty text is not refused when pressed: it is searched and, like a
    // text no name holds, not found.
    FormHelpers::pollEnabling(this, ui->cmdFind, [this] { return !ui->txtFindName->text().isEmpty(); });
    ui->txtFindName->setFocus();
}

frmFind::~frmFind() = default;

bool frmFind::FindInList(const QString& text)
{
    if (text.isEmpty() || !m_main)
        return false;
    // Both sides upper-cased by the user's locale and then compared exactly:
    // accents are not folded.
    const QLocale locale;
    const QString wanted = locale.toUpper(text);
    const SwimmerListModel* model = m_main->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (locale.toUpper(model->row(row).fullname).contains(wanted)) {
            highlightRow(row);
            return true;
        }
    }
    return false;
}

void frmFind::highlightRow(int row)
{
    if (!m_main)
        return;
    // Through the selection model alone: no click, so the chosen swimmer and
    // the current row stay as they are, and the focus does not move. The row
    // is brought into view, or a found swimmer far down the list stays unseen.
    QTableView* list = m_main->listView();
    const QModelIndex index = list->model()->index(row, NameColumn);
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
    list->scrollTo(index);
}

void frmFind::cmdFind_Click()
{
    if (!FindInList(ui->txtFindName->text())) {
        MessageBox::show(this, QStringLiteral("No existe ese nombre."), MessageBox::Information,
                         MessageBox::Ok, QStringLiteral("No se encontro"));
        // An emptied list (its last swimmer deleted meanwhile) has no first row.
        if (m_main && m_main->listModel()->rowCount() > 0)
            highlightRow(0);
    }
    Flow::unload(this);
}

void frmFind::cmdCancel_Click() { Flow::unload(this); }
