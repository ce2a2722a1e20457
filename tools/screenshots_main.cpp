// SPDX-License-Identifier: GPL-3.0-or-later
// zelvora-screenshots FOLDER: opens each window of the program with demo
// data, in a temporary program folder of its own, and saves a picture of
// it as FOLDER/<window>.png, and the first page of a swimmer's progress
// report as FOLDER/ProgressReport.png. The pictures come from the program's own window
// code, so they stay current; scripts/screenshots.sh runs this under a
// virtual X display.

#include "accounts/frmcreateaccount.h"
#include "accounts/frmeditacctinfo.h"
#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "demo.h"
#include "evaluation/frmaddnew.h"
#include "evaluation/frmedit.h"
#include "evaluation/frmhistory.h"
#include "evaluation/frmretest.h"
#include "evaluation/progressreport.h"
#include "register/frmfind.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/artwork.h"
#include "shell/clock.h"
#include "shell/fatal.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/filestore.h"
#include "store/storefactory.h"
#include "store/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr const char* databasePassword = "screenshots";

// Lets the window settle: layouts, its first timer ticks (the buttons that
// polling enables, the main window's clock).
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void unloadAll()
{
    for (QWidget* window : Flow::loadedWindows())
        Flow::unload(window);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename Control> Control* control(QWidget* window, const char* name)
{
    auto* found = window->findChild<Control*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "zelvora-screenshots: %s has no control %s\n",
                     window->metaObject()->className(), name);
        std::exit(1);
    }
    return found;
}

void type(QWidget* window, const char* box, const QString& text)
{
    control<QLineEdit>(window, box)->setText(text);
}

// The demo account signed in, as the login window leaves it.
frmMain* signedIn()
{
    OpenStore();
    const UserLookup account =
        modPhone.DbConnection->FindUserByUsername(QStringLiteral("Administrador"));
    modPhone.CurrentUserId = account.first.user_id;
    modPhone.CurrentUserName = account.first.fullname;
    frmMain* main = Flow::load<frmMain>();
    Flow::showModeless(main);
    return main;
}

// The main window with the swimmer of its third row remembered, as a click
// on the row leaves it.
frmMain* withChosenSwimmer()
{
    frmMain* main = signedIn();
    const SwimmerRecord& row = main->listModel()->row(2);
    modPhone.SelectedSwimmerId = row.id;
    modPhone.SelectedSwimmer = row;
    modPhone.SelectedSwimmerVersion = row.version;
    control<QTableView>(main, "lvwList")->selectRow(2);
    return main;
}

// The first page of the chosen swimmer's progress report, on A4 paper at
// 96 dots per inch with the printer's usual margins.
bool saveReportPage(const QString& path)
{
    frmMain* main = withChosenSwimmer();
    const std::vector<EvaluationRecord> tests =
        modPhone.DbConnection->ListEvaluations(modPhone.SelectedSwimmerId, modPhone.CurrentUserId);
    const ProgressReport::Heading heading{
        modPhone.CurrentUserName, modPhone.SelectedSwimmer.fullname,
        QLocale().toString(Clock::now().date(), QLocale::LongFormat)};
    QImage page(794, 1123, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(main->font());
        ProgressReport::render(painter, page.rect().adjusted(48, 48, -48, -48), heading, tests,
                               QLocale(), [] { return false; });
    }
    return page.save(path);
}

// A window the main window opens, over the main window.
template <typename W> QWidget* over(frmMain* main)
{
    W* window = Flow::load<W>(main);
    Flow::showModeless(window);
    return window;
}

// A window the login window opens in place of itself.
template <typename W> QWidget* fromLogin()
{
    OpenStore();
    W* window = Flow::load<W>();
    Flow::showModeless(window);
    return window;
}

struct Shot {
    const char* window;
    std::function<QWidget*()> open;
};

// Each window as a coach meets it, shown modeless so that the next one can be
// opened after the picture is taken.
std::vector<Shot> shots()
{
    return {
        {"frmLogin",
         [] {
             OpenStore();
             frmLogin* login = Flow::load<frmLogin>();
             Flow::showModeless(login);
             return static_cast<QWidget*>(login);
         }},
        {"frmMain",
         [] {
             frmMain* main = signedIn();
             control<QTableView>(main, "lvwList")->selectRow(2);
             return static_cast<QWidget*>(main);
         }},
        {"frmAddNew",
         [] {
             frmAddNew* sheet = Flow::load<frmAddNew>(signedIn());
             Flow::showModeless(sheet);
             type(sheet, "txtFullname", QStringLiteral("Valeria Montes"));
             type(sheet, "txtMobile", QStringLiteral("Calle Hidalgo 21, Centro"));
             type(sheet, "txtdireccion", QStringLiteral("55 2468 1357"));
             type(sheet, "txtEmail", QStringLiteral("16.75"));
             type(sheet, "txtFolio", QStringLiteral("5"));
             type(sheet, "txtentrega", QStringLiteral("6"));
             control<QAbstractButton>(sheet, "Command1")->click();
             return static_cast<QWidget*>(sheet);
         }},
        {"frmRetest",
         [] {
             auto* sheet = static_cast<frmRetest*>(over<frmRetest>(withChosenSwimmer()));
             type(sheet, "txtEmail", QStringLiteral("15.5"));
             type(sheet, "txtFolio", QStringLiteral("5"));
             type(sheet, "txtentrega", QStringLiteral("6"));
             control<QAbstractButton>(sheet, "Command1")->click();
             return static_cast<QWidget*>(sheet);
         }},
        {"frmHistory",
         [] {
             frmMain* main = withChosenSwimmer();
             frmHistory* history = Flow::load<frmHistory>(main);
             history->showSwimmer(modPhone.SelectedSwimmerId, modPhone.SelectedSwimmer.fullname);
             history->resize(900, 620);
             Flow::showModeless(history);
             return static_cast<QWidget*>(history);
         }},
        {"frmEdit",
         [] {
             // The swimmer of the third row, as a click on it remembers.
             frmMain* main = signedIn();
             const SwimmerRecord& row = main->listModel()->row(2);
             modPhone.SelectedSwimmerId = row.id;
             modPhone.SelectedSwimmer = row;
             modPhone.SelectedSwimmerVersion = row.version;
             return over<frmEdit>(main);
         }},
        {"frmFind",
         [] {
             frmMain* main = signedIn();
             frmFind* find = Flow::load<frmFind>(main, main->listModel());
             Flow::showModeless(find);
             type(find, "txtFindName", QStringLiteral("Luc"));
             return find;
         }},
        {"frmEditAcctInfo", [] { return over<frmEditAcctInfo>(signedIn()); }},
        {"frmCreateAccount", fromLogin<frmCreateAccount>},
        {"frmForgotPassword", fromLogin<frmForgotPassword>},
    };
}

bool makeProgramFolder(const QString& folder)
{
    QFile ini(QDir(folder).filePath(QString::fromLatin1(Settings::fileName)));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QByteArray(Settings::passwordKey) + '=' + databasePassword + '\n');
    ini.close();
    Settings::setProgramFolder(folder);
    const QString database =
        QDir(folder).filePath(QString::fromLatin1(StoreFiles::databaseFileName));
    QString error;
    if (!StoreFactory::createFile(database, databasePassword, &error)) {
        std::fprintf(stderr, "zelvora-screenshots: %s\n", qPrintable(error));
        return false;
    }
    auto store = StoreFactory::openFile(database, databasePassword, &error, fatalError);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    bool filled = store && quiet && addDemoData(*store, quiet);
    if (quiet)
        std::fclose(quiet);
    // The demo secrets are made at random; fixed ones keep the account
    // window's picture the same from one run to the next.
    if (filled) {
        const UserLookup account = store->FindUserByUsername(QStringLiteral("Administrador"));
        filled = store->UpdateUserSecrets(account.first.user_id, QStringLiteral("natacion2024"), 0,
                                          QStringLiteral("Firulais"));
    }
    return filled;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setWindowIcon(Artwork::appIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zelvora-screenshots FOLDER\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "zelvora-screenshots: cannot make %s\n", qPrintable(args[1]));
        return 1;
    }

    // A Spanish-speaking coach on a fixed day, so that the pictures change
    // only when the windows do.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
    Clock::setSource([] { return QDateTime(QDate(2024, 5, 14), QTime(10, 30, 0)); });
    Flow::setEndHandler([] {});

    QTemporaryDir folder;
    if (!folder.isValid() || !makeProgramFolder(folder.path())) {
        std::fprintf(stderr, "zelvora-screenshots: cannot make the demo program folder\n");
        return 1;
    }
    // The windows' remembered sizes go with the demo, not into the user's
    // own settings.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder.path());

    int failures = 0;
    for (const Shot& shot : shots()) {
        QWidget* window = shot.open();
        window->raise();
        window->activateWindow();
        settle(1200);
        const QString path =
            out.filePath(QString::fromLatin1(shot.window) + QStringLiteral(".png"));
        if (window->grab().save(path)) {
            std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
        } else {
            std::fprintf(stderr, "zelvora-screenshots: cannot write %s\n", qPrintable(path));
            ++failures;
        }
        unloadAll();
        modPhone = ModPhone{};
    }

    const QString report = out.filePath(QStringLiteral("ProgressReport.png"));
    if (saveReportPage(report)) {
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(report)));
    } else {
        std::fprintf(stderr, "zelvora-screenshots: cannot write %s\n", qPrintable(report));
        ++failures;
    }
    unloadAll();
    modPhone = ModPhone{};
    return failures == 0 ? 0 : 1;
}
