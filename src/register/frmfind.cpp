// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/frmfind.h"

#include "register/swimmerlistmodel.h"
#include "shell/artwork.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "ui_frmfind.h"

#include <QLocale>

frmFind::frmFind(QWidget* owner, const SwimmerListModel* rows)
    : FormDialog(owner), ui(std::make_unique<Ui::frmFind>()), m_rows(rows)
{
    ui->setupUi(this);
    setWindowIcon(Artwork::appIcon());
    setCancelButton(ui->cmdCancel);
    useFixedDialogFrame();

    connect(ui->cmdFind, &QPushButton::clicked, this, &frmFind::cmdFind_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmFind::cmdCancel_Click);

    // An empty text is not refused when pressed: it is searched and, like a
    // text no name holds, not found.
    FormHelpers::pollEnabling(this, ui->cmdFind,
                              [this] { return !ui->txtFindName->text().isEmpty(); });
    ui->txtFindName->setFocus();
}

frmFind::~frmFind() = default;

bool frmFind::FindInList(const QString& text)
{
    if (text.isEmpty() || !m_rows)
        return false;
    // Both sides upper-cased by the user's locale and then compared exactly:
    // accents are not folded.
    const QLocale locale;
    const QString wanted = locale.toUpper(text);
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        if (locale.toUpper(m_rows->row(row).fullname).contains(wanted)) {
            Q_EMIT rowFound(row);
            return true;
        }
    }
    return false;
}

void frmFind::cmdFind_Click()
{
    if (!FindInList(ui->txtFindName->text())) {
        MessageBox::show(this, QStringLiteral("No existe ese nombre."), MessageBox::Information,
                         MessageBox::Ok, QStringLiteral("No se encontro"));
        Q_EMIT notFound();
    }
    Flow::unload(this);
}

void frmFind::cmdCancel_Click() { Flow::unload(this); }
