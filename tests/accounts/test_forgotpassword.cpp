// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/modphone.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace ZelvoraTest;

namespace {

// What the user enters to prove the account; the defaults prove the account
// made in init().
struct Proof {
    // Sign-in name of the user made in init(). The accent counts: "jose" is refused, while "JOSÉ"
    // is accepted.
    QString username = QStringLiteral("josé");
    QString day = QStringLiteral("1");
    // Index into cboMonth, counted from 0, so it is one less than the month number in QDate: 3 is
    // "Abril" and 4 is "Mayo", month 5.
    int month = 4; // "Mayo"
    QString year = QStringLiteral("1980");
    // Position in cboSecretQuestion; it has to equal the question number that init() passes to
    // addUser.
    int question = 2;
    QString answer = QStringLiteral("Firulais");
};

// Both stored by init() and expected by verifyAnswered(), so the two cannot drift apart.
const QString storedPassword = QStringLiteral("Secreto1");
const QString userMessage = QStringLiteral("Su username no coincide.");
const QString dateMessage = QStringLiteral("Su fecha de nacimiento no coincide.");
// The messages are compared whole by QCOMPARE, so accents and punctuation count, including the
// missing full stop here.
const QString questionMessage = QStringLiteral("Su pregunta secreta no es");
const QString answerMessage = QStringLiteral("Su respuesta secreta no coincide.");

// Sets the controls directly, without key presses. A test that needs the focus in a certain box
// has to move it there after this call.
void fill(QWidget* window, const Proof& proof)
{
    box(window, "txtUsername")->setText(proof.username);
    box(window, "txtDay")->setText(proof.day);
    list(window, "cboMonth")->setCurrentIndex(proof.month);
    box(window, "txtYear")->setText(proof.year);
    list(window, "cboSecretQuestion")->setCurrentIndex(proof.question);
    box(window, "txtSecretAnswer")->setText(proof.answer);
}

// The same label carries the message of a failed check and, after a success, the password itself,
// so the tests read both outcomes here.
QLabel* messageLine(QWidget* window) { return control<QLabel>(window, "lblError"); }

// The answered state: the password in black on the message line, no inputs,
// and "Close".
void verifyAnswered(QWidget* window)
{
    QCOMPARE(control<QLabel>(window, "lblNote")->text(), QStringLiteral("Su password es"));
    QLabel* line = messageLine(window);
    QCOMPARE(line->text(), storedPassword);
    // foregroundRole() names the palette entry the label draws its text with, so this is the text
    // colour wherever it was set.
    QCOMPARE(line->palette().color(line->foregroundRole()), QColor(Qt::black));
    // isHidden() reads the frame's own state; !isVisible() would also hold if only the window
    // around it were hidden.
    QVERIFY(control<QWidget>(window, "fraAuthenticate")->isHidden());
    QVERIFY(box(window, "txtUsername")->text().isEmpty());
    QCOMPARE(control<QPushButton>(window, "cmdCancel")->text(), QStringLiteral("Close"));
    QPushButton* retrieve = control<QPushButton>(window, "cmdRetrieve");
    // The button may be disabled on a later pass of the event loop, so this polls instead of
    // checking once.
    QTRY_VERIFY(!retrieve->isEnabled());
}

} // namespace

// Tests the password recovery window against one known user. Qt Test calls init() before and
// cleanup() after each data row, so rows share no store and no windows. A typical test opens the
// window, fills it from a Proof, presses the button through retrieve() and reads lblError, which
// shows either the message of the failed check or the password.
class TestForgotPassword : public QObject {
    Q_OBJECT

private:
    // Declared before session, so it is also destroyed after it, the same order that cleanup()
    // uses.
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;

    // Opens the recovery window without a login window behind it, for tests that do not look at
    // the way back.
    frmForgotPassword* openRecovery()
    {
        // Loading the login window opens the store, but no login window is loaded here, so the
        // connection has to be made before the window can look up a user.
        if (!modPhone.DbConnection)
            modPhone.DbConnection = program->openStore();
        frmForgotPassword* window = Flow::load<frmForgotPassword>();
        Flow::showModeless(window);
        // Only a warning: tests that do not depend on the focus can still pass, and the warning
        // explains a focus check that fails later.
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the recovery window did not become active");
        return window;
    }

    // Opens the recovery window the way a user does: "2006", then the button.
    frmForgotPassword* openFromLogin(frmLogin* login)
    {
        QTest::mouseClick(control<QLabel>(login, "Label4"), Qt::LeftButton);
        control<QPushButton>(login, "cmdForgotPassword")->click();
        // Null if the click did not load the window, so the caller verifies the result before
        // using it.
        return Flow::find<frmForgotPassword>();
    }

    // Presses the button once it is enabled. It returns a bool because a QVERIFY in here would
    // leave only this helper; with QVERIFY(retrieve(window)) the failure ends the test itself.
    static bool retrieve(QWidget* window)
    {
        QPushButton* button = control<QPushButton>(window, "cmdRetrieve");
        // click() does nothing on a disabled button, so without this wait a test could go on to
        // read a message that was never set.
        if (!QTest::qWaitFor([button] { return button->isEnabled(); }))
            return false;
        button->click();
        return true;
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>(QLocale(QLocale::English, QLocale::UnitedStates));
        // A fixed clock keeps the results independent of the day the tests run.
        Clock::setSource([] { return QDateTime(QDate(2026, 3, 15), QTime(10, 0)); });
        // As the creation window stores day 31 of "Abril" 1980.
        program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("josé"), storedPassword,
                         QDate(1980, 5, 1), 2, QStringLiteral("Firulais"));
    }
    // Takes down what init() made in reverse order, so the session does not outlive the program it
    // was started on.
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    // The focus starts in the user name and Tab runs down the form, every
    // stop with a name; what the window opens with otherwise is in the table
    // of windows of the accessibility test.
    void tabRunsDownTheForm()
    {
        frmForgotPassword* window = openRecovery();
        FIND_CONTROL(username, QLineEdit, window, "txtUsername");
        // Activation and focus arrive as events, so the first stop is polled for.
        QTRY_VERIFY(username->hasFocus());

        QWidget* current = username;
        for (const char* name : {"txtDay", "cboMonth", "txtYear", "cboSecretQuestion",
                                 "txtSecretAnswer", "cmdRetrieve", "cmdCancel"}) {
            // The focus chain links all widgets of the window, labels and frames too, so those
            // without the TabFocus bit are stepped over. Enabled state is not looked at: a
            // disabled cmdRetrieve would still count as a stop.
            do
                current = current->nextInFocusChain();
            while (!(current->focusPolicy() & Qt::TabFocus));
            QCOMPARE(current->objectName(), QString::fromLatin1(name));
            // QVERIFY2 prints the control's name on failure; otherwise the loop would not show
            // which stop lacks its accessible name.
            QVERIFY2(!current->accessibleName().isEmpty(), name);
        }
    }

    // The first check that fails ends the recovery with its message and the
    // focus on its input; no input changes.
    void checksRunInOrder_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("year");
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("focus");
        // Everything is wrong, so getting the user name message shows that this check comes first.
        QTest::newRow("unknown user name, all else wrong")
            << "nadie"
            << "2" << 0 << "1990" << 0 << "x" << userMessage << "txtUsername";
        QTest::newRow("user name without the accent")
            << "jose"
            << "1" << 4 << "1980" << 2 << "Firulais" << userMessage << "txtUsername";
        // With two wrong entries the date message wins, which places the date check before the
        // answer check.
        QTest::newRow("wrong date and wrong answer")
            << "josé"
            << "2" << 4 << "1980" << 2 << "Rex" << dateMessage << "txtDay";
        // The date is checked as a whole: with only the year wrong the focus still goes to the day
        // box.
        QTest::newRow("wrong year")
            << "josé"
            << "1" << 4 << "1981" << 2 << "Firulais" << dateMessage << "txtDay";
        // Index 3 is "Abril", so this is 30 April, a real date one day before the stored 1 May.
        // Only day 31 runs over to match.
        QTest::newRow("30 Abril") << "josé"
                                  << "30" << 3 << "1980" << 2 << "Firulais" << dateMessage
                                  << "txtDay";
        // Index 0 instead of the stored 2, together with a wrong answer: the question is checked
        // before the answer.
        QTest::newRow("wrong question and answer")
            << "josé"
            << "1" << 4 << "1980" << 0 << "Rex" << questionMessage << "cboSecretQuestion";
        // The answer is compared with regard to case, unlike the user name.
        QTest::newRow("answer in small letters")
            << "josé"
            << "1" << 4 << "1980" << 2 << "firulais" << answerMessage << "txtSecretAnswer";
        QTest::newRow("answer with a trailing blank")
            << "josé"
            << "1" << 4 << "1980" << 2 << "Firulais " << answerMessage << "txtSecretAnswer";
    }
    void checksRunInOrder()
    {
        QFETCH(QString, username);
        QFETCH(QString, day);
        QFETCH(int, month);
        QFETCH(QString, year);
        QFETCH(int, question);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(QString, focus);
        frmForgotPassword* window = openRecovery();
        // The values fill Proof in the order its fields are declared, so reordering the struct
        // would mix them up.
        const Proof proof{username, day, month, year, question, answer};
        fill(window, proof);
        QVERIFY(retrieve(window));
        QCOMPARE(messageLine(window)->text(), expected);
        QTRY_VERIFY(control<QWidget>(window, focus)->hasFocus());
        QVERIFY(!control<QWidget>(window, "fraAuthenticate")->isHidden());
        QCOMPARE(box(window, "txtUsername")->text(), username);
        QCOMPARE(box(window, "txtDay")->text(), day);
        QCOMPARE(list(window, "cboMonth")->currentIndex(), month);
        QCOMPARE(list(window, "cboSecretQuestion")->currentIndex(), question);
        QCOMPARE(box(window, "txtSecretAnswer")->text(), answer);
    }

    void provesTheAccount_data()
    {
        // Only these three vary; question, answer and year keep the defaults of Proof.
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("month");
        // Day 31 with index 3 runs over to 1 May 1980, the stored date, so users can enter the
        // date just as they did at creation.
        QTest::newRow("31 Abril, as it was created") << "josé"
                                                     << "31" << 3;
        QTest::newRow("1 Mayo, as it is stored") << "josé"
                                                 << "1" << 4;
        // The É has to match é as well, so ignoring case cannot stop at the ASCII letters.
        QTest::newRow("user name in capitals") << "JOSÉ"
                                               << "1" << 4;
    }
    void provesTheAccount()
    {
        QFETCH(QString, username);
        QFETCH(QString, day);
        QFETCH(int, month);
        frmForgotPassword* window = openRecovery();
        Proof proof;
        proof.username = username;
        proof.day = day;
        proof.month = month;
        fill(window, proof);
        QVERIFY(retrieve(window));
        verifyAnswered(window);
    }

    void retryAfterAFailureSucceeds()
    {
        frmForgotPassword* window = openRecovery();
        Proof proof;
        // Differs from the stored answer in case only, so the first three checks pass and just the
        // last one fails.
        proof.answer = QStringLiteral("FIRULAIS");
        fill(window, proof);
        QVERIFY(retrieve(window));
        QCOMPARE(messageLine(window)->text(), answerMessage);
        box(window, "txtSecretAnswer")->setText(QStringLiteral("Firulais"));
        QVERIFY(retrieve(window));
        // The second try has to succeed in the same window, not in one loaded anew.
        QCOMPARE(Flow::find<frmForgotPassword>(), window);
        verifyAnswered(window);
    }

    // A Null written by other means agrees with nothing entered.
    void storedNullAgreesWithNothing_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        // The rest of the proof is right, so the message has to be that of the column set to Null.
        QTest::newRow("dob") << "dob" << dateMessage;
        QTest::newRow("secretq") << "secretq" << questionMessage;
        QTest::newRow("secreta") << "secreta" << answerMessage;
    }
    void storedNullAgreesWithNothing()
    {
        QFETCH(QString, column);
        QFETCH(QString, expected);
        // A column name cannot be a bound value in SQL, so it is put into the text; it comes only
        // from the rows above. The change is made before the window opens.
        program->execSql(QStringLiteral("UPDATE users SET %1 = NULL").arg(column));
        frmForgotPassword* window = openRecovery();
        fill(window, Proof{});
        QVERIFY(retrieve(window));
        QCOMPARE(messageLine(window)->text(), expected);
    }

    // "Cancel", "Close" (also Esc) and the close box all bring back the login
    // window with what it held.
    void leavingReturnsToTheLoginWindow_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << false << "button";
        QTest::newRow("Esc while asking") << false << "escape";
        QTest::newRow("close box while asking") << false << "close";
        // After the answer cmdCancel reads "Close", so "button" presses the same control in both
        // states.
        QTest::newRow("Close") << true << "button";
        QTest::newRow("Esc after the answer") << true << "escape";
        QTest::newRow("close box after the answer") << true << "close";
    }
    void leavingReturnsToTheLoginWindow()
    {
        QFETCH(bool, answered);
        QFETCH(QString, how);
        frmLogin* login = Flow::load<frmLogin>();
        Flow::showModeless(login);
        // A marker typed before leaving; finding it again at the end shows that the login window
        // was hidden and not reloaded.
        box(login, "txtUsername")->setText(QStringLiteral("coach"));
        frmForgotPassword* window = openFromLogin(login);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!login->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
        fill(window, Proof{});
        if (answered) {
            QVERIFY(retrieve(window));
            verifyAnswered(window);
        }
        if (how == QLatin1String("button"))
            control<QPushButton>(window, "cmdCancel")->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
        settle();
        QVERIFY(!Flow::isLoaded(window));
        QVERIFY(login->isVisible());
        // The login window is hidden while recovery is open, so closing the recovery window must
        // not count as the end of the program.
        QVERIFY(!session->ended());
        QCOMPARE(box(login, "txtUsername")->text(), QStringLiteral("coach"));
        QVERIFY(control<QPushButton>(login, "cmdForgotPassword")->isVisible());
    }

    // Enter from a date box: the recovery runs that box's check first; a
    // check that runs only because the recovery moved the focus or hid the
    // inputs leaves the recovery's message, or the password, in place.
    void enterFromADateBox_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("username");
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("focus");
        // 0 is below the lowest day, 1, and the user name is unknown too; the message about the
        // day shows that the box's own check comes first.
        QTest::newRow("refused day before an unknown user name")
            << "txtDay"
            << "0"
            << "nadie" << 2 << "The day value must be between 1 and 31."
            << "txtDay";
        // 2015 is one past the highest year allowed, 2014.
        QTest::newRow("refused year")
            << "txtYear"
            << "2015"
            << "josé" << 2 << "The year value must be between 1900 and 2014."
            << "txtYear";
        // The day is valid, so the recovery goes on to the user name and moves the focus there.
        // Leaving txtDay must not replace that message.
        QTest::newRow("unknown user name from the day box")
            << "txtDay"
            << "1"
            << "nadie" << 2 << userMessage << "txtUsername";
        QTest::newRow("wrong question from the year box")
            << "txtYear"
            << "1980"
            << "josé" << 0 << questionMessage << "cboSecretQuestion";
        // An empty focus column marks the row that ends in the answered state, where the inputs
        // are hidden.
        QTest::newRow("the password from the year box") << "txtYear"
                                                        << "1980"
                                                        << "josé" << 2 << storedPassword << "";
    }
    void enterFromADateBox()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, text);
        QFETCH(QString, username);
        QFETCH(int, question);
        QFETCH(QString, expected);
        QFETCH(QString, focus);
        frmForgotPassword* window = openRecovery();
        Proof proof;
        proof.username = username;
        proof.question = question;
        fill(window, proof);
        QLineEdit* start = control<QLineEdit>(window, boxName);
        // The focus goes in before the text is set, so the box still holds the focus with its new
        // text when Enter is pressed.
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(start->hasFocus());
        start->setText(text);
        QPushButton* button = control<QPushButton>(window, "cmdRetrieve");
        // Enter can start the recovery only through an enabled button, so the key waits for it.
        QTRY_VERIFY(button->isEnabled());
        QTest::keyClick(start, Qt::Key_Return);
        settle();
        QCOMPARE(messageLine(window)->text(), expected);
        if (focus.isEmpty())
            verifyAnswered(window);
        else
            QVERIFY(control<QWidget>(window, focus)->hasFocus());
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// it, or the meta-object is missing at link time.
QTEST_MAIN(TestForgotPassword)
#include "test_forgotpassword.moc"
