// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "app/controller.h"
#include "register/frmmain.h"
#include "shell/clock.h"
#include "shell/filedialog.h"
#include "shell/flow.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"
#include "fixture.h"
#include "store/outputfile.h"
#include "store/serverstore.h"
#include "store/storefactory.h"
#include "shell/fatal.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>

namespace ZelvoraTest {

// Puts the process-wide hooks, the user settings and the loaded windows into a known state around
// a GUI test, and looks up controls in the windows under test. CoachWindowTest owns a GuiSession,
// and that holds a Seams, so the hooks are reset before the session touches any window. Hooks,
// modPhone and Flow's window list are shared by the whole process, so two sessions must not
// overlap. signInAs fills modPhone and then loads the main window; box and list find its controls
// and end in missingControl when there is none.
Seams::Seams(const QLocale& locale) { reset(locale); }

// Uses reset's default argument, so the default locale goes back to C even when the constructor
// was given another.
Seams::~Seams() { reset(); }

void Seams::reset(const QLocale& locale)
{
    MessageBox::Testing::clear();
    MessageBox::Testing::answerAutomatically(true);
    FileDialog::Testing::clear();
    FileDialog::Testing::answerAutomatically(true);
    Printing::Testing::useSystemPrinters();
    Printing::Testing::answerSaveDialog({});
    Clock::setSource({});
    OutputFile::Testing::setSync({});
    FormHelpers::Testing::pollAtOnce(false);
    // Zero selects the store's own deadline; it does not mean giving up at once.
    OpenStoreTesting::setServerDeadlineMs(0);
    QLocale::setDefault(locale);
}

GuiSession::GuiSession(const QLocale& locale) : m_seams(locale)
{
    // Checked before setPath, since a folder that could not be made has no usable path to redirect
    // the settings to.
    if (!m_settings.isValid())
        qFatal("GuiSession: no temporary folder for the settings");
    // setPath does not affect QSettings objects that already exist, and each format has its own
    // path, so both are redirected before any window loads.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_settings.path());
    // Windows go while modPhone still holds its store, so whatever runs on unloading finds the
    // state it was loaded with.
    unloadAll();
    modPhone = ModPhone{};
    // The handler captures this, so the destructor has to replace it before m_ended is gone.
    Flow::setEndHandler([this] { m_ended = true; });
    Controller::install();
}

GuiSession::~GuiSession()
{
    // Quitting would stop whatever event loop the next test runs.
    Flow::setEndHandler([] {});
    unloadAll();
    modPhone = ModPhone{};
}

void GuiSession::unloadAll()
{
    for (QWidget* window : Flow::loadedWindows())
        Flow::unload(window);
    settle();
}

void settle()
{
    // A handler may post a deferred delete, and a destructor may post more events. Each round
    // takes up what the last one left; a chain longer than three rounds can still leave something
    // pending.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // processEvents alone may leave deferred deletes waiting for an outer event loop, so they
        // are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace detail {

void missingControl(const QObject* window, const QString& name, const char* type,
                    const std::source_location& where)
{
    QString in = QStringLiteral("no window");
    if (window) {
        in = QString::fromLatin1(window->metaObject()->className());
        // The class named is that of the object searched, but the caption comes from its top-level
        // window, as a child widget seldom has one.
        if (const auto* widget = qobject_cast<const QWidget*>(window);
            widget && !widget->window()->windowTitle().isEmpty())
            in += QStringLiteral(" \"%1\"").arg(widget->window()->windowTitle());
    }
    const QString message =
        QStringLiteral("missing control %1 (%2) in %3").arg(name, QString::fromLatin1(type), in);
    // qFail records the failure and returns, so the calling test function goes on running unless
    // it leaves by itself.
    QTest::qFail(qPrintable(message), where.file_name(), static_cast<int>(where.line()));
}

} // namespace detail

QLineEdit* box(const QWidget* window, const QString& name, const std::source_location& where)
{
    // Passing where on matters: control's default argument would name this line instead of the
    // test's.
    return control<QLineEdit>(window, name, where);
}

QComboBox* list(const QWidget* window, const QString& name, const std::source_location& where)
{
    return control<QComboBox>(window, name, where);
}

namespace {

// The account as the tables' owner reads it: through the fixture's
// database, or else the server the settings name.
UserLookup ownersView(qint32 userId)
{
    if (TempProgram* program = TempProgram::current(); program && program->serverDatabase())
        return program->ownerStore().LoadUser(userId);
    QString error;
    const auto settings = Settings::readConnection(&error);
    auto owner =
        settings ? StoreFactory::openServer(settings->server, &error, fatalError) : nullptr;
    return owner ? owner->LoadUser(userId) : UserLookup{};
}

} // namespace

frmMain* signInAs(qint32 userId, const QString& fullname)
{
    if (!modPhone.DbConnection)
        OpenStore();
    // A server's functions act only for the account signed in through the
    // store, as the login window signs in.
    const auto* server = dynamic_cast<const ServerStore*>(modPhone.DbConnection.get());
    if (server && server->usesFunctions()) {
        // A server login needs the username and password, but the caller has only the id, so both
        // are read through the owner's view first.
        const UserLookup account = ownersView(userId);
        if (account.count == 0 ||
            modPhone.DbConnection->FindUserByLogin(account.first.username, account.first.password)
                    .count == 0)
            return nullptr;
    }
    modPhone.CurrentUserId = userId;
    modPhone.CurrentUserName = fullname;
    frmMain* main = Flow::load<frmMain>();
    Flow::showModeless(main);
    return main;
}

void CoachWindowTest::startCoach(const QLocale& locale, const QDateTime& now)
{
    program = std::make_unique<TempProgram>();
    session = std::make_unique<GuiSession>(locale);
    // Must follow the GuiSession, whose Seams has just switched this off.
    FormHelpers::Testing::pollAtOnce(true);
    // The clock stands still at now: each reading gives the same instant, however long the test
    // runs.
    if (now.isValid())
        Clock::setSource([now] { return now; });
    coach = program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                             QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
}

void CoachWindowTest::endCoach()
{
    // The session's end unloads the windows and drops modPhone's store while the program folder
    // still exists. The main window goes with it, so main is cleared below.
    session.reset();
    program.reset();
    main = nullptr;
}

} // namespace ZelvoraTest
