// SPDX-License-Identifier: GPL-3.0-or-later
// The windows when the server stops answering (its process for the
// program's connection stopped, as a hung server or a pulled cable leaves
// it) or goes away (stopped, as for a package upgrade), on a server of this
// program's own: a sign-in and the list end at the deadline with the lost
// connection; a sheet being saved stays open with its texts, says why
// nothing was saved, and saves once when tried again.
#include "gui.h"
#include "testserver.h"

#include "accounts/frmeditacctinfo.h"
#include "accounts/frmlogin.h"
#include "evaluation/frmaddnew.h"
#include "evaluation/frmedit.h"
#include "evaluation/frmretest.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/settings.h"
#include "store/storefactory.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <map>

using namespace ZelvoraTest;

namespace {

// The program's deadline in these tests, and a bound well past it that
// shows a wait ended by itself (a stopped process goes on after 30 s
// whatever happens).
constexpr int testDeadlineMs = 2000;
// Has to stay between the deadline and those 30 s: a wait cut off near 2000 ms passes, while one
// that lasted until the process went on takes 30000 ms or so and fails.
constexpr qint64 boundMs = 20000;

// The texts of the line edits at any depth in the window, by object name, so that two snapshots
// can be compared in one check. Two boxes with the same name would share one entry, the later one
// winning; combo boxes are not covered.
std::map<QString, QString> boxTexts(const QWidget* window)
{
    std::map<QString, QString> texts;
    for (const auto* box : window->findChildren<QLineEdit*>())
        texts[box->objectName()] = box->text();
    return texts;
}

} // namespace

// One server lasts for the whole run, while init() gives each data row a database, a program
// folder and a GUI session of its own. A row that halts the server has to resume it before it can
// return, or the rows after it have nothing to connect to.
class TestServerLoss : public QObject {
    Q_OBJECT

private:
    // Declared in the order they are built: members are destroyed in reverse, so even without
    // cleanup() the session would go first and the server last.
    std::unique_ptr<PrivateServer> own;
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<ServerDatabase> db;
    std::unique_ptr<GuiSession> session;
    // Ids of the user "ana" and of her swimmer "Guardada", set again by init() for each row.
    qint32 coach = 0;
    qint32 saved = 0;

    // Reads through db->open() and not through modPhone.DbConnection, the connection whose process
    // the tests stop, so it shows what the server holds and not what a window believes.
    QStringList stored() const { return swimmerNames(db->open()->ListSwimmers(coach)); }

private Q_SLOTS:
    void initTestCase()
    {
        // libpq takes defaults such as host and port from PG* variables; they are cleared before
        // the server is started so that the caller's environment cannot steer the tests elsewhere.
        clearLibpqEnvironment();
        own = std::make_unique<PrivateServer>();
    }
    void cleanupTestCase() { own.reset(); }
    void init()
    {
        // The order matters: the program folder comes before Settings::iniPath() is used, and the
        // database before its connection text is written there. The windows are opened only after
        // both.
        program = std::make_unique<TempProgram>(rawTestKey, TempProgram::Database::None);
        db = std::make_unique<ServerDatabase>(ServerDatabase::Schema::Create, own->server());
        QString error;
        QVERIFY2(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                                      db->connection(), &error),
                 qPrintable(error));
        const auto store = db->open();
        // The id is passed as 0 and read back by user name, so coach holds the one actually
        // stored.
        QVERIFY(store->InsertUser({0, QStringLiteral("Ana Ruiz"), QStringLiteral("ana"),
                                   QStringLiteral("clave"), QDate(1980, 1, 2), 1,
                                   QStringLiteral("Toby")}));
        coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
        // This also gives the swimmer a first evaluation, which is why the tests below count from
        // one.
        saved = store->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada")));
        session = std::make_unique<GuiSession>();
        // The messages are searched for "2 segundos", which is this value in seconds: a change to
        // testDeadlineMs needs the same change in those texts.
        OpenStoreTesting::setServerDeadlineMs(testDeadlineMs);
        FormHelpers::Testing::pollAtOnce(true);
    }
    // Takes down in the reverse order of init(), so the windows are gone before the database they
    // use.
    void cleanup()
    {
        session.reset();
        db.reset();
        program.reset();
    }

    void readsEndAtTheDeadline_data()
    {
        QTest::addColumn<QString>("read");
        QTest::newRow("sign-in") << "sign-in";
        QTest::newRow("list of the main window") << "list";
    }
    // Nothing to keep: the lost connection takes the fatal path, at the
    // deadline.
    void readsEndAtTheDeadline()
    {
        QFETCH(QString, read);
        const FatalRecorder fatal;
        frmLogin* login = Flow::load<frmLogin>();
        Flow::showModeless(login);
        // The connection must exist before the stop, since backendPid() needs it to find which
        // server process to stop.
        QVERIFY(modPhone.DbConnection);
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        box(login, "txtUsername")->setText(QStringLiteral("ana"));
        box(login, "txtPassword")->setText(QStringLiteral("clave"));
        QTRY_VERIFY(enter->isEnabled());

        QElapsedTimer waited;
        qint64 elapsed = 0;
        {
            // Finding and stopping the process happens before the timer starts, and elapsed is
            // read before the block ends, so only the read itself is timed.
            const StoppedProcess stopped(backendPid(*modPhone.DbConnection));
            waited.start();
            // click() returns only after the connected slots have run, so the time measured covers
            // the wait inside the sign-in.
            if (read == u"sign-in")
                enter->click();
            else
                signInAs(coach, QStringLiteral("Ana Ruiz"));
            elapsed = waited.elapsed();
        }
        QVERIFY2(elapsed < boundMs, qPrintable(QString::number(elapsed)));
        // Exactly one message: a loss reported twice, once by the read and again by its caller,
        // would fail here.
        QCOMPARE(fatal.messages().size(), 1);
        QVERIFY2(fatal.messages()[0].startsWith(
                     QStringLiteral("Se perdio la conexion con el servidor de la base de datos")) &&
                     fatal.messages()[0].contains(QStringLiteral("no ha respondido en 2 segundos")),
                 qPrintable(fatal.messages()[0]));
        // Checked only for the sign-in, because signInAs() in the other row opens the main window
        // itself.
        if (read == u"sign-in")
            QVERIFY(!Flow::find<frmMain>());
    }

    // Three sheets by two kinds of loss. The reason shown differs: with the server halted no new
    // connection can be made, with its process stopped the deadline runs out. The test compares
    // the sheet names as text and treats any name other than "Agregar" and "Reevaluar" as the edit
    // sheet.
    void sheetKeepsItsTextsWhenNothingIsSaved_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("serverGone"); // else its process for the connection stopped
        QTest::addColumn<QString>("why");

        const QString gone = QStringLiteral("No se puede conectar con el servidor");
        const QString late = QStringLiteral("no ha respondido en 2 segundos");
        QTest::newRow("Agregar, server stopped") << "Agregar" << true << gone;
        QTest::newRow("Agregar, no answer") << "Agregar" << false << late;
        QTest::newRow("Actualizar, server stopped") << "Actualizar" << true << gone;
        QTest::newRow("Actualizar, no answer") << "Actualizar" << false << late;
        QTest::newRow("re-test, server stopped") << "Reevaluar" << true << gone;
        QTest::newRow("re-test, no answer") << "Reevaluar" << false << late;
    }
    // The sheet stays open with every text, says why nothing was saved, and
    // once the server answers again the same button saves it, once.
    void sheetKeepsItsTextsWhenNothingIsSaved()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, serverGone);
        QFETCH(QString, why);
        const FatalRecorder fatal;
        frmMain* main = signInAs(coach, QStringLiteral("Ana Ruiz"));
        // A sheet that saves may close and be deleted, which turns a QPointer null instead of
        // leaving it dangling. save is a plain pointer, so it must not be used after the click
        // that succeeds.
        QPointer<QWidget> window;
        QPushButton* save = nullptr;
        if (sheet == u"Agregar") {
            window = Flow::load<frmAddNew>(main);
            Flow::showModeless(window);
            box(window, "txtFullname")->setText(QStringLiteral("Nueva"));
            box(window, "txtEmail")->setText(QStringLiteral("18.5"));
            box(window, "txtFolio")->setText(QStringLiteral("180"));
            box(window, "txtentrega")->setText(QStringLiteral("200"));
            control<QPushButton>(window, "Command1")->click();
            save = control<QPushButton>(window, "cmdAdd");
        } else if (sheet == u"Reevaluar") {
            // The swimmer to work on is handed over through modPhone, so it is set before the
            // sheet is loaded.
            modPhone.SelectedSwimmerId = saved;
            modPhone.SelectedSwimmer = swimmer(QStringLiteral("Guardada"));
            window = Flow::load<frmRetest>(main);
            Flow::showModeless(window);
            // A figure despite the box's name; 17.5 differs from the other entries and is looked
            // for later as the email of the newest evaluation.
            box(window, "txtEmail")->setText(QStringLiteral("17.5"));
            box(window, "txtFolio")->setText(QStringLiteral("180"));
            box(window, "txtentrega")->setText(QStringLiteral("200"));
            control<QPushButton>(window, "Command1")->click();
            save = control<QPushButton>(window, "cmdAdd");
        } else {
            modPhone.SelectedSwimmerId = saved;
            modPhone.SelectedSwimmer = swimmer(QStringLiteral("Guardada"));
            window = Flow::load<frmEdit>(main);
            Flow::showModeless(window);
            box(window, "txtFullname")->setText(QStringLiteral("Nueva"));
            save = control<QPushButton>(window, "cmdUpdate");
        }
        QTRY_VERIFY(save->isEnabled());
        // Taken once the save button is enabled, when the sheet is complete, and just before the
        // failing click, so any later difference comes from the save.
        const std::map<QString, QString> typed = boxTexts(window);
        MessageBox::Testing::clear();

        QElapsedTimer waited;
        qint64 elapsed = 0;
        {
            // Declared outside the branch so that the process stays stopped through the click; it
            // stays null when the whole server is halted instead.
            std::unique_ptr<StoppedProcess> stopped;
            if (serverGone)
                own->halt();
            else
                stopped = std::make_unique<StoppedProcess>(backendPid(*modPhone.DbConnection));
            waited.start();
            save->click();
            elapsed = waited.elapsed();
        }
        // Comes before the checks, because a failing QVERIFY or QCOMPARE returns at once and would
        // leave the shared server halted for the remaining rows.
        if (serverGone)
            own->resume();
        QVERIFY2(elapsed < boundMs, qPrintable(QString::number(elapsed)));
        // Unlike the reads above, a failed save must not take the fatal path, which would lose
        // what was typed; one warning is shown instead.
        QCOMPARE(fatal.messages(), QStringList());
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        const QString message = MessageBox::Testing::shown()[0].text;
        // Start, reason and ending are checked apart. The ending is built from the button's own
        // text, so the message has to name the button the user sees.
        QVERIFY2(message.startsWith(
                     QStringLiteral("Se perdio la conexion con el servidor de la base de datos")) &&
                     message.contains(why) &&
                     message.endsWith(QStringLiteral("Los datos siguen en la ventana: puede pulsar "
                                                     "%1 de nuevo o cerrarla.")
                                          .arg(save->text())),
                 qPrintable(message));
        QCOMPARE(MessageBox::Testing::shown()[0].icon, MessageBox::Warning);
        settle();
        QVERIFY(window && Flow::isLoaded(window));
        QCOMPARE(boxTexts(window), typed);
        // A server that only stopped answering had the whole change, and
        // stores it once it goes on; the window cannot know, and says that
        // saving again stores it once.
        if (serverGone) {
            // Nothing reached the halted server: the list holds the old name alone, and the
            // swimmer still has just the evaluation from init().
            QCOMPARE(stored(), QStringList{QStringLiteral("Guardada")});
            QCOMPARE(db->open()->ListEvaluations(saved, coach).size(), size_t(1));
        } else {
            QVERIFY2(message.contains(QStringLiteral("no se guardara dos veces")),
                     qPrintable(message));
        }

        // Tried again with the server answering.
        MessageBox::Testing::clear();
        // The same button with the same texts, and nothing typed in between: this is what the
        // message told the user to do.
        save->click();
        settle();
        QCOMPARE(fatal.messages(), QStringList());
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(0));
        if (sheet == u"Agregar") {
            // A change stored by both clicks would show here as a second "Nueva". This sheet stays
            // open with its name box emptied, ready for another swimmer, while the other two
            // close.
            QCOMPARE(stored(), (QStringList{QStringLiteral("Guardada"), QStringLiteral("Nueva")}));
            QCOMPARE(box(window, "txtFullname")->text(), QString());
        } else if (sheet == u"Reevaluar") {
            const std::vector<EvaluationRecord> tests = db->open()->ListEvaluations(saved, coach);
            // One evaluation from init() and one from the re-test; three would mean that both
            // clicks were stored.
            QCOMPARE(tests.size(), size_t(2));
            QCOMPARE(tests.back().email, QStringLiteral("17.5"));
            QVERIFY(!window || !Flow::isLoaded(window));
        } else {
            QCOMPARE(stored(), QStringList{QStringLiteral("Nueva")});
            QVERIFY(!window || !Flow::isLoaded(window));
        }
    }

    // The account window too: a new password typed while the server does not
    // answer stays in the window, and is saved once it answers.
    void accountWindowKeepsItsTextsWhenNothingIsSaved()
    {
        const FatalRecorder fatal;
        frmMain* main = signInAs(coach, QStringLiteral("Ana Ruiz"));
        QPointer<QWidget> window = Flow::load<frmEditAcctInfo>(main);
        Flow::showModeless(window);
        box(window, "txtPassword")->setText(QStringLiteral("nueva clave"));
        QPushButton* save = control<QPushButton>(window, "cmdUpdate");
        QTRY_VERIFY(save->isEnabled());
        const std::map<QString, QString> typed = boxTexts(window);
        MessageBox::Testing::clear();
        {
            // Only the click runs while the process is stopped; the checks that read the database
            // come after the block.
            const StoppedProcess stopped(backendPid(*modPhone.DbConnection));
            save->click();
        }
        QCOMPARE(fatal.messages(), QStringList());
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        QVERIFY2(MessageBox::Testing::shown()[0].text.endsWith(
                     QStringLiteral("Los datos siguen en la ventana: puede pulsar Actualizar "
                                    "Informacion de nuevo o cerrarla.")),
                 qPrintable(MessageBox::Testing::shown()[0].text));
        settle();
        QVERIFY(window && Flow::isLoaded(window));
        QCOMPARE(boxTexts(window), typed);
        // The first click must have left the old password in place, so that the new one found
        // below is the work of the second click.
        QCOMPARE(db->open()->LoadUser(coach).first.password, QStringLiteral("clave"));

        MessageBox::Testing::clear();
        save->click();
        settle();
        QCOMPARE(fatal.messages(), QStringList());
        QCOMPARE(db->open()->LoadUser(coach).first.password, QStringLiteral("nueva clave"));
        QVERIFY(!window || !Flow::isLoaded(window));
    }
};

// The tests open widgets, so they need the application object that QTEST_MAIN creates. The moc
// file is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestServerLoss)
#include "test_serverloss.moc"
