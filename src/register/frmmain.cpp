#include "register/frmmain.h"

#include "accounts/frmeditacctinfo.h"
#include "accounts/frmlogin.h"
#include "evaluation/frmaddnew.h"
#include "evaluation/frmedit.h"
#include "register/frmfind.h"
#include "register/listexport.h"
#include "register/listprint.h"
#include "register/swimmerlistmodel.h"
#include "shell/artwork.h"
#include "shell/clock.h"
#include "shell/elidedlabel.h"
#include "shell/filedialog.h"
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
#include <QTimer>

namespace {
// 1440 twips make an inch, and the list is laid out at 96 pixels per inch.
int twipsToPixels(int twips) { return twips * 96 / 1440; }
// The most a name takes in the sign-out caption, in pixels.
constexpr int captionNameWidth = 400;
// The most characters of a name that the delete question quotes.
constexpr qsizetype quotedNameLimit = 200;
} // namespace

frmMain::frmMain()
    : ui(std::make_unique<Ui::frmMain>()), m_model(new SwimmerListModel(this)),
      tmrDateTime(new QTimer(this))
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

    const Artwork::Tool icons[] = {Artwork::Tool::Add,  Artwork::Tool::Edit, Artwork::Tool::Delete,
                                   Artwork::Tool::Find, Artwork::Tool::Home, Artwork::Tool::Print};
    for (int button = 1; button <= 6; ++button) {
        toolbarButton(button)->setIcon(Artwork::toolIcon(icons[button - 1]));
        connect(toolbarButton(button), &QAction::triggered, this,
                [this, button] { Toolbar1_ButtonClick(button); });
    }
    connect(ui->lvwList, &SwimmerListView::ItemClick, this, &frmMain::lvwList_ItemClick);

    for (int index = 1; index <= 9; ++index)
        connect(menuItem(index), &QAction::triggered, this, [this, index] { mPhItem_Click(index); });
    connect(ui->mPhItem_Export, &QAction::triggered, this, &frmMain::mPhItem_Export_Click);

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

    // Load.
    GetPhoneNumbers();
    m_panels[1]->setText(modPhone.CurrentUserName);
    // The rewritten caption has no access key; a literal '&' in the name stays.
    // A long name is elided, so that the menu stays within the screen.
    QString name = ui->mPh->fontMetrics().elidedText(
        Texts::shortened(modPhone.CurrentUserName, Texts::shownLimit), Qt::ElideRight,
        captionNameWidth);
    menuItem(7)->setText(QStringLiteral("Inicio ") + name.replace(u'&', QStringLiteral("&&")) +
                         QStringLiteral("..."));

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(available.size() * 3 / 4);
        move(available.center() - rect().center());
    }
    setWindowState(Qt::WindowMaximized);
    tmrDateTime->start();
}

frmMain::~frmMain() = default;

QTableView* frmMain::listView() const { return ui->lvwList; }

QAction* frmMain::menuItem(int index) const
{
    QAction* const items[] = {ui->mPhItem_1, ui->mPhItem_2, ui->mPhItem_3,
                              ui->mPhItem_4, ui->mPhItem_5, ui->mPhItem_6,
                              ui->mPhItem_7, ui->mPhItem_8, ui->mPhItem_9};
    return items[index - 1];
}

QAction* frmMain::toolbarButton(int index) const
{
    QAction* const buttons[] = {ui->Toolbar1_1, ui->Toolbar1_2, ui->Toolbar1_3,
                                ui->Toolbar1_4, ui->Toolbar1_5, ui->Toolbar1_6};
    return buttons[index - 1];
}

void frmMain::GetPhoneNumbers()
{
    std::vector<SwimmerRecord> rows;
    if (modPhone.DbConnection)
        rows = modPhone.DbConnection->ListSwimmers(modPhone.CurrentUserId);
    const qsizetype count = static_cast<qsizetype>(rows.size());
    m_model->setRows(std::move(rows));
    // The commands that need a swimmer, in the order menu 2, button 2, menu 3,
    // button 3, menu 5, button 4.
    const bool any = count >= 1;
    for (QAction* command : {menuItem(2), toolbarButton(2), menuItem(3), toolbarButton(3),
                             menuItem(5), toolbarButton(4)})
        command->setEnabled(any);
    // An empty list has nothing to export.
    ui->mPhItem_Export->setEnabled(any);
    m_panels[0]->setText(QStringLiteral("Zelvora tiene ") + QString::number(count) +
                         QStringLiteral(" nadadores."));
}

void frmMain::mPhItem_Click(int index)
{
    switch (index) {
    case 1: // add a swimmer; each save there reloads the list itself
        Flow::showModal(Flow::load<frmAddNew>(this));
        break;

    case 2: // modify the selected swimmer; the list reloads however the sheet closed
        Flow::showModal(Flow::load<frmEdit>(this));
        GetPhoneNumbers();
        break;

    case 3: // delete the selected swimmer
        DeleteSelectedSwimmer(modPhone.SelectedSwimmerId);
        break;

    case 5: // find a swimmer; owned by this window, so it closes with it
        Flow::showModeless(Flow::load<frmFind>(this));
        break;

    case 6: // print the list
        printList();
        break;

    case 7:
        logout();
        break;

    case 9:
        Flow::unload(this);
        break;

    default: // 4 and 8 are separators
        break;
    }
}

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

void frmMain::mPhItem_Export_Click()
{
    const QString title = QStringLiteral("Exportar lista");
    const QString proposed =
        QDir(FileDialog::proposedFolder()).filePath(QStringLiteral("nadadores.csv"));
    const QString path = FileDialog::saveFileName(
        this, title, proposed, QStringLiteral("Archivos CSV (*.csv);;Todos los archivos (*)"),
        QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    QString error;
    if (!OutputFile::save(path, ListExport::document(*m_model, ListExport::separatorFor(QLocale())),
                          OutputFile::Language::Spanish, {}, &error))
        MessageBox::show(this,
                         QStringLiteral("No se pudo guardar la lista en %1:\n%2")
                             .arg(QDir::toNativeSeparators(path), error),
                         MessageBox::Critical, MessageBox::Ok, title);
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
}

void frmMain::DeleteSelectedSwimmer(qint32& id)
{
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
    // The store deletes only a swimmer of the signed-in account; the reload
    // below shows what is left either way.
    if (modPhone.DbConnection)
        modPhone.DbConnection->DeleteSwimmer(id, modPhone.CurrentUserId);
    id = 0;
    modPhone.SelectedSwimmer = SwimmerTexts{};
    GetPhoneNumbers();
}

void frmMain::Toolbar1_ButtonClick(int index)
{
    static constexpr int menuIndexOfButton[] = {1, 2, 3, 5, 7, 6};
    if (index >= 1 && index <= 6)
        mPhItem_Click(menuIndexOfButton[index - 1]);
}

void frmMain::StatusBar1_PanelDblClick(int panel)
{
    // Panel 2 holds the user's name; nothing needs refreshing afterwards.
    if (panel == 2)
        Flow::showModal(Flow::load<frmEditAcctInfo>(this));
}

void frmMain::tmrDateTime_Timer()
{
    m_panels[2]->setText(Clock::longDateTime(QLocale(), Clock::now()));
}

void frmMain::logout()
{
    modPhone.CurrentUserName.clear();
    modPhone.CurrentUserId = 0;
    modPhone.SelectedSwimmerId = 0;
    modPhone.SelectedSwimmer = SwimmerTexts{};
    Flow::unload(this);
    Flow::showModeless(Flow::load<frmLogin>());
}

void frmMain::unloadEvent()
{
    tmrDateTime->stop();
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
