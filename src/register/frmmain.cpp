// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/frmmain.h"

#include "register/listfile.h"
#include "register/listprint.h"
#include "register/swimmerlistmodel.h"
#include "shell/artwork.h"
#include "shell/clock.h"
#include "shell/elidedlabel.h"
#include "shell/filedialog.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"
#include "shell/texts.h"
#include "store/outputfile.h"
#include "ui_frmmain.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {
// 1440 twips make an inch, and the list is laid out at 96 pixels per inch.
int twipsToPixels(int twips) { return twips * 96 / 1440; }
// The most a name takes in the sign-out caption, in pixels.
constexpr int captionNameWidth = 400;
// The most characters of a name that the delete question quotes.
constexpr qsizetype quotedNameLimit = 200;
// The column after the row number holds the swimmer's name.
constexpr int NameColumn = 1;
} // namespace

frmMain::frmMain()
    : ui(std::make_unique<Ui::frmMain>()), m_model(new SwimmerListModel(this)),
      tmrDateTime(new QTimer(this)), tmrChanges(new QTimer(this))
{
    ui->setupUi(this);
    setWindowIcon(Artwork::appIcon());
    setContextMenuPolicy(Qt::NoContextMenu);

    ui->lvwList->setModel(m_model);
    ui->lvwList->verticalHeader()->hide();
    ui->lvwList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->lvwList->verticalHeader()->setDefaultSectionSize(ui->lvwList->fontMetrics().height() + 6);
    ui->lvwList->horizontalHeader()->setHighlightSections(false);
    ui->lvwList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < SwimmerListModel::columnCount_; ++column)
        ui->lvwList->setColumnWidth(column, twipsToPixels(SwimmerListModel::widthInTwips(column)));

    // Each command has one handler; its menu item and its tool-bar button
    // both trigger it. The commands that open another window only say so.
    struct Command {
        QAction* menuItem;
        QAction* button;
        Artwork::Tool icon;
        void (frmMain::*handler)();
    };
    const Command commands[] = {
        {ui->mPhItem_1, ui->Toolbar1_1, Artwork::Tool::Add, &frmMain::addSwimmerRequested},
        {ui->mPhItem_2, ui->Toolbar1_2, Artwork::Tool::Edit, &frmMain::modifySwimmerRequested},
        {ui->mPhItem_3, ui->Toolbar1_3, Artwork::Tool::Delete, &frmMain::DeleteSelectedSwimmer},
        {ui->mPhItem_5, ui->Toolbar1_4, Artwork::Tool::Find, &frmMain::findSwimmerRequested},
        {ui->mPhItem_7, ui->Toolbar1_5, Artwork::Tool::Home, &frmMain::signOutRequested},
        {ui->mPhItem_6, ui->Toolbar1_6, Artwork::Tool::Print, &frmMain::printList},
        {ui->mPhItem_Retest, ui->Toolbar1_7, Artwork::Tool::Retest, &frmMain::retestSwimmer},
        {ui->mPhItem_History, ui->Toolbar1_8, Artwork::Tool::History, &frmMain::showHistory},
    };
    for (const Command& command : commands) {
        command.button->setIcon(Artwork::toolIcon(command.icon));
        connect(command.menuItem, &QAction::triggered, this, command.handler);
        connect(command.button, &QAction::triggered, this, command.handler);
    }
    connect(ui->mPhItem_Export, &QAction::triggered, this, &frmMain::exportList);
    connect(ui->mPhItem_9, &QAction::triggered, this, &frmMain::exit);
    connect(ui->lvwList, &SwimmerListView::ItemClick, this, &frmMain::lvwList_ItemClick);
    connect(ui->lvwList, &SwimmerListView::ItemDblClick, this, &frmMain::lvwList_DblClick);

    for (int i = 0; i < 3; ++i) {
        // The coach's name may be of any length; the panels elide rather than
        // widen the window.
        m_panels[i] = new ElidedLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setContentsMargins(4, 0, 4, 0);
        m_panels[i]->installEventFilter(this);
        ui->StatusBar1->addWidget(m_panels[i], i == 2 ? 0 : 1);
    }
    m_panels[1]->setToolTip(QStringLiteral("Double-click to edit your Account Info"));
    // Keyboard users reach the account panel with Tab from the list; Enter
    // or Space there acts as the double-click.
    m_panels[1]->setFocusPolicy(Qt::TabFocus);
    setTabOrder(ui->lvwList, m_panels[1]);

    tmrDateTime->setObjectName(QStringLiteral("tmrDateTime"));
    tmrDateTime->setInterval(1000);
    connect(tmrDateTime, &QTimer::timeout, this, &frmMain::tmrDateTime_Timer);
    // A check a second and the reload after it show another computer's
    // change within two seconds. The sheets over the window keep their own
    // texts while the list behind them reloads.
    tmrChanges->setObjectName(QStringLiteral("tmrChanges"));
    tmrChanges->setInterval(1000);
    connect(tmrChanges, &QTimer::timeout, this, &frmMain::tmrChanges_Timer);

    // Load.
    GetPhoneNumbers();
    m_panels[1]->setText(modPhone.CurrentUserName);
    // The rewritten caption has no access key; a literal '&' in the name stays.
    // A long name is elided, so that the menu stays within the screen.
    QString name = ui->mPh->fontMetrics().elidedText(
        Texts::shortened(modPhone.CurrentUserName, Texts::shownLimit), Qt::ElideRight,
        captionNameWidth);
    ui->mPhItem_7->setText(QStringLiteral("Inicio ") + name.replace(u'&', QStringLiteral("&&")) +
                           QStringLiteral("..."));

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size() * 3 / 4);
    FormHelpers::centreOnScreen(this);
    setWindowState(Qt::WindowMaximized);
    tmrDateTime->start();
    tmrChanges->start();
}

frmMain::~frmMain() = default;

QTableView* frmMain::listView() const { return ui->lvwList; }

void frmMain::GetPhoneNumbers()
{
    // What the view shows of the rows, by swimmer, to show it again after
    // the reload: the highlighted rows, the current cell and the scroll
    // position.
    QTableView* view = ui->lvwList;
    QList<qint32> highlighted;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        highlighted.append(m_model->row(index.row()).id);
    const QModelIndex current = view->currentIndex();
    const qint32 currentId = current.isValid() ? m_model->row(current.row()).id : 0;
    const int currentColumn = current.column();
    const int across = view->horizontalScrollBar()->value();
    const int down = view->verticalScrollBar()->value();

    // The rows shown go before the new ones are read, so that a long list
    // never takes its memory twice; nothing is painted in between.
    m_model->setRows({});
    std::vector<SwimmerRecord> rows;
    if (modPhone.DbConnection) {
        // Whatever other connections wrote until now is in the rows read
        // next, so the next check need not reload for it.
        modPhone.DbConnection->changedSinceLastCheck();
        rows = modPhone.DbConnection->ListSwimmers(modPhone.CurrentUserId);
    }
    rememberAsListed(rows);
    const qsizetype count = static_cast<qsizetype>(rows.size());
    m_model->setRows(std::move(rows));

    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const qint32 id = m_model->row(row).id;
        if (highlighted.contains(id))
            selection.select(m_model->index(row, 0),
                             m_model->index(row, SwimmerListModel::columnCount_ - 1));
        if (currentId != 0 && id == currentId)
            view->selectionModel()->setCurrentIndex(m_model->index(row, currentColumn),
                                                    QItemSelectionModel::NoUpdate);
    }
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Setting the current cell scrolled to it: the view goes back to where
    // it was, once the scroll bars have the new rows' ranges.
    view->doItemsLayout();
    view->horizontalScrollBar()->setValue(across);
    view->verticalScrollBar()->setValue(down);
    // The commands that need a swimmer: modify, delete and find.
    const bool any = count >= 1;
    for (QAction* command : {ui->mPhItem_2, ui->Toolbar1_2, ui->mPhItem_3, ui->Toolbar1_3,
                             ui->mPhItem_5, ui->Toolbar1_4})
        command->setEnabled(any);
    // An empty list has nothing to export.
    ui->mPhItem_Export->setEnabled(any);
    updateSwimmerCommands();
    m_panels[0]->setText(QStringLiteral("Zelvora tiene ") + QString::number(count) +
                         QStringLiteral(" nadadores."));
    Q_EMIT listReloaded();
}

bool frmMain::swimmerRemembered() const
{
    return m_model->rowCount() >= 1 && modPhone.SelectedSwimmerId != 0;
}

void frmMain::updateSwimmerCommands()
{
    const bool remembered = swimmerRemembered();
    for (QAction* command :
         {ui->mPhItem_Retest, ui->Toolbar1_7, ui->mPhItem_History, ui->Toolbar1_8})
        command->setEnabled(remembered);
}

void frmMain::retestSwimmer()
{
    // The sheets may have forgotten the swimmer since the commands were set.
    updateSwimmerCommands();
    if (swimmerRemembered())
        Q_EMIT retestRequested();
}

void frmMain::showHistory()
{
    updateSwimmerCommands();
    if (swimmerRemembered())
        Q_EMIT historyRequested();
}

void frmMain::rememberAsListed(const std::vector<SwimmerRecord>& rows)
{
    // Only a chosen swimmer: after Cancel on the edit sheet the texts stay
    // without an id, for the sheet's next opening.
    if (modPhone.SelectedSwimmerId == 0)
        return;
    const auto row = std::find_if(rows.begin(), rows.end(), [](const SwimmerRecord& r) {
        return r.id == modPhone.SelectedSwimmerId;
    });
    if (row == rows.end()) {
        modPhone.SelectedSwimmerId = 0;
        modPhone.SelectedSwimmer = SwimmerTexts{};
        modPhone.SelectedSwimmerVersion = SwimmerRecord::firstVersion;
        return;
    }
    modPhone.SelectedSwimmer = *row;
    modPhone.SelectedSwimmerVersion = row->version;
}

void frmMain::exit() { Flow::unload(this); }

void frmMain::printList()
{
    // The heading as the window shows it now: caption, coach, today, count.
    const ListPrint::Heading heading{windowTitle(), modPhone.CurrentUserName,
                                     QLocale().toString(Clock::now().date(), QLocale::LongFormat),
                                     m_panels[0]->text()};
    Printing::Job job{windowTitle(), QStringLiteral("nadadores"), {}, QPageLayout::Landscape};
    job.render = [this, &heading](Printing::Sheet& sheet) {
        ListPrint::render(sheet.painter(), sheet.area(), heading, *m_model,
                          [&sheet] { return sheet.newPage(); });
    };
    Printing::print(this, job);
}

void frmMain::exportList()
{
    const QString title = QStringLiteral("Exportar lista");
    // The workbook first: its text cells keep a pace such as "1.10" as typed
    // in any spreadsheet, where a CSV's field may be read as a number.
    const QString workbookType = QStringLiteral("Hojas de calculo XLSX (*.xlsx)");
    const QString csvType = QStringLiteral("Archivos CSV (*.csv)");
    const QString proposed =
        QDir(FileDialog::proposedFolder()).filePath(QStringLiteral("nadadores.xlsx"));
    QString chosenType;
    const QString path = FileDialog::saveFileName(this, title, proposed,
                                                  workbookType + QStringLiteral(";;") + csvType,
                                                  QStringLiteral("xlsx"), &chosenType);
    if (path.isEmpty())
        return;
    // The name's extension decides, as in the admin tool; the chosen type
    // decides for any other name.
    const ListFile::Format format = ListFile::formatOf(path).value_or(
        chosenType == csvType ? ListFile::Format::Csv : ListFile::Format::Workbook);
    QString error;
    int cut = 0;
    if (!ListFile::save(path, *m_model, format, OutputFile::Language::Spanish, {}, &cut, &error)) {
        MessageBox::show(this,
                         QStringLiteral("No se pudo guardar la lista en %1:\n%2")
                             .arg(QDir::toNativeSeparators(path), error),
                         MessageBox::Critical, MessageBox::Ok, title);
        return;
    }
    if (cut == 0)
        return;
    const QString where = QDir::toNativeSeparators(path);
    const QString limit = QString::number(ListFile::cellLimit);
    MessageBox::show(
        this,
        cut == 1 ? QStringLiteral("La lista se guardo en %1, pero 1 celda tenia mas de %2 "
                                  "caracteres, lo maximo que cabe en una: se corto y termina en "
                                  "\"\u2026\". La base de datos guarda el texto entero.")
                       .arg(where, limit)
                 : QStringLiteral("La lista se guardo en %1, pero %2 celdas tenian mas de %3 "
                                  "caracteres, lo maximo que cabe en una: se cortaron y terminan "
                                  "en \"\u2026\". La base de datos guarda los textos enteros.")
                       .arg(where, QString::number(cut), limit),
        MessageBox::Warning, MessageBox::Ok, title);
}

void frmMain::lvwList_ItemClick(const QModelIndex& item)
{
    // Remember the swimmer of the chosen row: its id from the key "k" + id
    // and its twelve texts as the row holds them (whole, not as a cell shows
    // a long one). Modify and delete act on this swimmer, whatever row is
    // highlighted later.
    const QString key =
        m_model->data(item.siblingAtColumn(0), SwimmerListModel::KeyRole).toString();
    modPhone.SelectedSwimmerId = key.mid(1).toInt();
    for (int i = 0; i < SwimmerTexts::count; ++i)
        modPhone.SelectedSwimmer.at(i) =
            m_model->data(item.siblingAtColumn(i + 1), Qt::EditRole).toString();
    modPhone.SelectedSwimmerVersion = m_model->row(item.row()).version;
    updateSwimmerCommands();
}

void frmMain::lvwList_DblClick(const QModelIndex& item)
{
    if (!item.isValid())
        return;
    lvwList_ItemClick(item);
    showHistory();
}

void frmMain::DeleteSelectedSwimmer()
{
    // The swimmer as the question names it: a reload while it is asked
    // changes neither.
    const qint32 id = modPhone.SelectedSwimmerId;
    const qint64 version = modPhone.SelectedSwimmerVersion;
    if (id == 0) {
        MessageBox::show(
            this, QStringLiteral("Por favor selecciona un nadador y dar click al boton borrar."),
            MessageBox::Information, MessageBox::Ok, QStringLiteral("Selecciona cliente"));
        return;
    }
    const MessageBox::Button answer =
        MessageBox::show(this,
                         QStringLiteral("Estas seguro que quieres borrar a el nadador ") +
                             Texts::shortened(modPhone.SelectedSwimmer.fullname, quotedNameLimit) +
                             QStringLiteral("?"),
                         MessageBox::Question, MessageBox::Yes | MessageBox::No,
                         QStringLiteral("Borrar?"), MessageBox::Yes);
    if (answer != MessageBox::Yes)
        return;
    // The store deletes only a swimmer of the signed-in account, as it was
    // listed; the reload below shows what is left either way, and keeps a
    // swimmer that was changed chosen, as it is now.
    const SwimmerWrite deleted =
        modPhone.DbConnection
            ? modPhone.DbConnection->DeleteSwimmer(id, modPhone.CurrentUserId, version)
            : SwimmerWrite::Gone;
    if (deleted == SwimmerWrite::Written) {
        modPhone.SelectedSwimmerId = 0;
        modPhone.SelectedSwimmer = SwimmerTexts{};
        modPhone.SelectedSwimmerVersion = SwimmerRecord::firstVersion;
    } else {
        MessageBox::show(
            this,
            QStringLiteral("No se borro el nadador: se cambio o se borro en otra computadora."),
            MessageBox::Information, MessageBox::Ok, QStringLiteral("No se borro"));
    }
    GetPhoneNumbers();
}

void frmMain::StatusBar1_PanelDblClick(int panel)
{
    // Panel 2 holds the user's name.
    if (panel == 2)
        Q_EMIT accountInfoRequested();
}

void frmMain::highlightRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Through the selection model alone: no click, so the chosen swimmer and
    // the current row stay as they are, and the focus does not move. The row
    // is brought into view, or a found swimmer far down the list stays unseen.
    const QModelIndex index = m_model->index(row, NameColumn);
    ui->lvwList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    ui->lvwList->scrollTo(index);
}

void frmMain::tmrDateTime_Timer()
{
    m_panels[2]->setText(Clock::longDateTime(QLocale(), Clock::now()));
}

void frmMain::tmrChanges_Timer()
{
    if (modPhone.DbConnection && modPhone.DbConnection->changedSinceLastCheck())
        GetPhoneNumbers();
}

void frmMain::unloadEvent()
{
    tmrDateTime->stop();
    tmrChanges->stop();
    CloseStore();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panels[1] && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            StatusBar1_PanelDblClick(2);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int i = 0; i < 3; ++i)
            if (watched == m_panels[i])
                StatusBar1_PanelDblClick(i + 1);
    }
    return QMainWindow::eventFilter(watched, event);
}
