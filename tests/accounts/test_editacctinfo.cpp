// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "accounts/birthdate.h"
#include "accounts/frmeditacctinfo.h"
#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace ZelvoraTest;

namespace {

// Expected when password, question and answer equal the loaded values at the moment of the press.
const QString noChangesMessage =
    QStringLiteral("Cannot proceed to update because no changes have been made.");

QPushButton* button(QWidget* window, const char* name)
{
    return control<QPushButton>(window, name);
}

QString message(QWidget* window) { return control<QLabel>(window, "lblError")->text(); }

// Sets the three values that a user can change in this window; the controls for names and birth
// date are disabled.
void setSecrets(QWidget* window, const QString& password, int question, const QString& answer)
{
    box(window, "txtPassword")->setText(password);
    list(window, "cboSecretQuestion")->setCurrentIndex(question);
    box(window, "txtSecretAnswer")->setText(answer);
}

// Waits for the button, because click() does nothing while it is disabled. A timeout is returned
// and not checked here: a QVERIFY in a helper would leave just the helper, so the callers wrap the
// call in their own.
bool pressRetrieve(QWidget* recovery)
{
    QPushButton* retrieve = button(recovery, "cmdRetrieve");
    if (!QTest::qWaitFor([retrieve] { return retrieve->isEnabled(); }))
        return false;
    retrieve->click();
    return true;
}

// Works like pressRetrieve(), but also lets pending events run after the click, so that callers
// can ask at once whether the window has closed.
bool pressUpdate(QWidget* window)
{
    QPushButton* update = button(window, "cmdUpdate");
    if (!QTest::qWaitFor([update] { return update->isEnabled(); }))
        return false;
    update->click();
    settle();
    return true;
}

} // namespace

// Works the window in which a signed-in user changes password, secret question and answer. Most
// tests put an account into the store, open the window on its id with openAccount(), change the
// secrets, press the update button and read the row back with stored(). What the window loaded is
// what it compares with at the press: equal values are refused with a message, and a real change
// is written and closes the window. Other tests follow the new secrets into the login and recovery
// windows.
class TestEditAcctInfo : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    // Id of the account that init() adds. A test for a missing account counts on from it.
    qint32 ana = 0;

    // The window as the signed-in user sees it; shown modeless, since
    // modality is not what most tests look at.
    frmEditAcctInfo* openAccount(qint32 userId)
    {
        // One connection per test is enough: a test that already has one keeps it.
        if (!modPhone.DbConnection)
            modPhone.DbConnection = program->openStore();
        // Has to be set before the load, because the window takes the account to show from this id
        // and gets no argument.
        modPhone.CurrentUserId = userId;
        frmEditAcctInfo* window = Flow::load<frmEditAcctInfo>();
        Flow::showModeless(window);
        return window;
    }

    // Reads through a connection of its own, so the values come from the store and not from the
    // window. The number of rows found is dropped, so use this for ids that exist.
    UserRecord stored(qint32 userId) { return program->openStore()->LoadUser(userId).first; }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>(QLocale(QLocale::English, QLocale::UnitedStates));
        // These are the values that the update tests call unchanged: password Secreto1, question 2
        // and answer Firulais.
        ana = program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                               QStringLiteral("Secreto1"), QDate(1980, 5, 1), 2,
                               QStringLiteral("Firulais"));
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    // A double-click on the user's name in the status bar opens the window
    // modally over the main window; other panels open nothing.
    void opensModallyFromStatusBarPanelTwo()
    {
        frmMain* main = signInAs(ana, QStringLiteral("Ana Pérez"));
        QVERIFY(QTest::qWaitForWindowActive(main));

        // Tried before the right panel, while no account window exists, so that finding one could
        // only come from this double-click.
        QTest::mouseDClick(control<QLabel>(main, "Panel1"), Qt::LeftButton);
        settle();
        QVERIFY(!Flow::find<frmEditAcctInfo>());

        bool seen = false;
        // The modal window holds up the second double-click until it closes. The look at it is
        // therefore queued beforehand and runs inside the window's event loop. It just notes what
        // it sees, because a QVERIFY here would leave the lambda and not the test.
        QTimer::singleShot(0, this, [&seen, main] {
            frmEditAcctInfo* window = Flow::find<frmEditAcctInfo>();
            // Without a window, seen stays false and the test fails after the double-click.
            if (!window)
                return;
            seen = window->isVisible() && window->windowModality() == Qt::ApplicationModal &&
                   window->parentWidget() == main &&
                   window->windowTitle() == QStringLiteral("Modificar Informacion") &&
                   (window->windowFlags() & Qt::WindowCloseButtonHint) &&
                   !(window->windowFlags() & Qt::WindowMaximizeButtonHint);
            // Pressed whatever seen holds; otherwise the double-click would not return and the
            // test would hang.
            button(window, "cmdCancel")->click();
        });
        QTest::mouseDClick(control<QLabel>(main, "Panel2"), Qt::LeftButton);
        QVERIFY(seen);
        settle();
        QVERIFY(!Flow::find<frmEditAcctInfo>());
        QVERIFY(Flow::isLoaded(main));
        QVERIFY(!session->ended());
    }

    void loadsTheAccount_data()
    {
        QTest::addColumn<QDate>("dob");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("monthName");
        QTest::addColumn<QString>("year");
        // Position 3 is April with 30 days, so the stored date is 1 May and the window shows 1 and
        // Mayo, not what was typed. These inputs always give a date, so the optional can be
        // dereferenced.
        QTest::newRow("created as 31 Abril 1980")
            << *BirthDate::pack(QStringLiteral("31"), 3, QStringLiteral("1980"), QLocale()) << "1"
            << "Mayo"
            << "1980";
        // The account window has its own spelling for position 7; the creation window lists
        // Agosto.
        QTest::newRow("August") << QDate(1975, 8, 9) << "9"
                                << "Augosto"
                                << "1975";
        QTest::newRow("29 February") << QDate(1992, 2, 29) << "29"
                                     << "Febrero"
                                     << "1992";
    }
    void loadsTheAccount()
    {
        QFETCH(QDate, dob);
        QFETCH(QString, day);
        QFETCH(QString, monthName);
        QFETCH(QString, year);
        // A second account with values unlike those of ana, so that loading the wrong row would be
        // noticed.
        const qint32 luis =
            program->addUser(QStringLiteral("Luis Mora"), QStringLiteral("luis"),
                             QStringLiteral("pw Luis"), dob, 4, QStringLiteral(" Michi "));
        frmEditAcctInfo* window = openAccount(luis);
        for (const char* name : {"txtFullname", "txtUsername", "txtDay", "txtYear"})
            QVERIFY2(!box(window, name)->isEnabled(), name);
        QVERIFY(!list(window, "cboMonth")->isEnabled());
        QCOMPARE(box(window, "txtFullname")->text(), QStringLiteral("Luis Mora"));
        QCOMPARE(box(window, "txtUsername")->text(), QStringLiteral("luis"));
        QCOMPARE(box(window, "txtDay")->text(), day);
        QCOMPARE(list(window, "cboMonth")->currentText(), monthName);
        QCOMPARE(box(window, "txtYear")->text(), year);
        QCOMPARE(box(window, "txtPassword")->text(), QStringLiteral("pw Luis"));
        QCOMPARE(list(window, "cboSecretQuestion")->currentIndex(), 4);
        QCOMPARE(box(window, "txtSecretAnswer")->text(), QStringLiteral(" Michi "));
        QVERIFY(message(window).isEmpty());
        QTRY_VERIFY(box(window, "txtPassword")->hasFocus());
        QVERIFY(button(window, "cmdUpdate")->isDefault());
        QTRY_VERIFY(button(window, "cmdUpdate")->isEnabled());
        // Tab passes over the disabled controls.
        QWidget* current = box(window, "txtPassword");
        for (const char* name : {"chkShowPassword", "cboSecretQuestion", "txtSecretAnswer",
                                 "cmdUpdate", "cmdCancel", "txtPassword"}) {
            // Takes at least one step, then goes on past labels and disabled controls. The last
            // name in the list is the box the walk began with, so the ring is followed once round,
            // and that enabled box also gives the loop a place to stop.
            do
                current = current->nextInFocusChain();
            while (!(current->focusPolicy() & Qt::TabFocus) || !current->isEnabled());
            QCOMPARE(current->objectName(), QString::fromLatin1(name));
            QVERIFY2(!current->accessibleName().isEmpty(), name);
        }
    }

    // Safe form: the password is masked until "Mostrar password" is checked.
    void showPasswordWhileChecked()
    {
        frmEditAcctInfo* window = openAccount(ana);
        FIND_CONTROL(password, QLineEdit, window, "txtPassword");
        FIND_CONTROL(show, QCheckBox, window, "chkShowPassword");
        QCOMPARE(show->text(), QStringLiteral("Mostrar password"));
        QVERIFY(!show->isChecked());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        // displayText() gives what is painted, mask characters included. text() would be the same
        // in both modes and prove nothing.
        QCOMPARE(password->displayText(), QStringLiteral("Secreto1"));
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    void updateNeedsPasswordAndAnswer_data()
    {
        QTest::addColumn<QString>("emptied");
        QTest::newRow("no password") << "txtPassword";
        QTest::newRow("no answer") << "txtSecretAnswer";
    }
    void updateNeedsPasswordAndAnswer()
    {
        QFETCH(QString, emptied);
        frmEditAcctInfo* window = openAccount(ana);
        QPushButton* update = button(window, "cmdUpdate");
        QTRY_VERIFY(update->isEnabled());
        control<QLineEdit>(window, emptied)->clear();
        QTRY_VERIFY(!update->isEnabled());
        // A single blank enables the button again: it asks whether the box is empty, not what it
        // holds.
        control<QLineEdit>(window, emptied)->setText(QStringLiteral(" "));
        QTRY_VERIFY(update->isEnabled());
    }

    // Exact comparisons with the loaded values decide whether anything
    // changed; only what is on screen when the button is pressed counts.
    void savesOnlyAChange_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("detour");
        QTest::addColumn<bool>("saved");
        QTest::newRow("nothing changed") << "Secreto1" << 2 << "Firulais" << false << false;
        // The values go through others and back. A window that just noted that something was
        // edited would save here; comparing at the press does not.
        QTest::newRow("changed and changed back") << "Secreto1" << 2 << "Firulais" << true << false;
        QTest::newRow("password letter case") << "secreto1" << 2 << "Firulais" << false << true;
        QTest::newRow("answer letter case") << "Secreto1" << 2 << "FIRULAIS" << false << true;
        QTest::newRow("another question") << "Secreto1" << 0 << "Firulais" << false << true;
        // The answer is not trimmed before the comparison, so one blank at the end is a change and
        // is stored.
        QTest::newRow("blank after the answer") << "Secreto1" << 2 << "Firulais " << false << true;
    }
    void savesOnlyAChange()
    {
        QFETCH(QString, password);
        QFETCH(int, question);
        QFETCH(QString, answer);
        QFETCH(bool, detour);
        QFETCH(bool, saved);
        frmEditAcctInfo* window = openAccount(ana);
        if (detour) {
            setSecrets(window, QStringLiteral("otra"), 3, QStringLiteral("otra"));
            QTRY_VERIFY(button(window, "cmdUpdate")->isEnabled());
        }
        setSecrets(window, password, question, answer);
        QVERIFY(pressUpdate(window));
        const UserRecord after = stored(ana);
        if (saved) {
            QVERIFY(!Flow::isLoaded(window));
            QCOMPARE(after.password, password);
            // The position is stored as a 16-bit number, so the int of the table is narrowed to
            // compare equal types.
            QCOMPARE(after.secretq, std::optional<qint16>(static_cast<qint16>(question)));
            QCOMPARE(after.secreta, answer);
        } else {
            QVERIFY(Flow::isLoaded(window));
            QCOMPARE(message(window), noChangesMessage);
            QCOMPARE(after.password, QStringLiteral("Secreto1"));
            QCOMPARE(after.secretq, std::optional<qint16>(2));
            QCOMPARE(after.secreta, QStringLiteral("Firulais"));
        }
        // Holds for both outcomes: an update writes the secrets and leaves full name, user name
        // and birth date as they were.
        QCOMPARE(after.fullname, QStringLiteral("Ana Pérez"));
        QCOMPARE(after.username, QStringLiteral("ana"));
        QCOMPARE(after.dob, QDate(1980, 5, 1));
    }

    // After an update the login window wants the new password and the
    // recovery window the new question and answer.
    void newSecretsRuleSignInAndRecovery()
    {
        frmEditAcctInfo* window = openAccount(ana);
        setSecrets(window, QStringLiteral("Nueva"), 0, QStringLiteral("Michi"));
        QVERIFY(pressUpdate(window));
        QVERIFY(!Flow::isLoaded(window));
        // Goes on as after a restart: windows unloaded, and the shared state with connection and
        // user id set back to its defaults. Otherwise the id checked at the end could be the one
        // left by openAccount().
        GuiSession::unloadAll();
        modPhone = ModPhone{};

        frmLogin* login = Flow::load<frmLogin>();
        Flow::showModeless(login);
        QTest::mouseClick(control<QLabel>(login, "Label4"), Qt::LeftButton);
        button(login, "cmdForgotPassword")->click();
        frmForgotPassword* recovery = Flow::find<frmForgotPassword>();
        QVERIFY(recovery);
        box(recovery, "txtUsername")->setText(QStringLiteral("ana"));
        // 1 May 1980, with May at position 4, is the birth date of ana. It is right in all three
        // attempts, so question and answer alone decide.
        box(recovery, "txtDay")->setText(QStringLiteral("1"));
        list(recovery, "cboMonth")->setCurrentIndex(4);
        box(recovery, "txtYear")->setText(QStringLiteral("1980"));
        // In the first attempt question and answer are both outdated, and the message names the
        // question, so that is checked first. The second corrects the question and fails on the
        // answer. With both new, the message line shows the password itself.
        const struct {
            int question;
            const char* answer;
            const char* expected;
        } attempts[] = {{2, "Firulais", "Su pregunta secreta no es"},
                        {0, "Firulais", "Su respuesta secreta no coincide."},
                        {0, "Michi", "Nueva"}};
        for (const auto& attempt : attempts) {
            list(recovery, "cboSecretQuestion")->setCurrentIndex(attempt.question);
            box(recovery, "txtSecretAnswer")->setText(QString::fromLatin1(attempt.answer));
            QVERIFY(pressRetrieve(recovery));
            QCOMPARE(message(recovery), QString::fromLatin1(attempt.expected));
        }
        button(recovery, "cmdCancel")->click();
        settle();
        QVERIFY(login->isVisible());

        box(login, "txtUsername")->setText(QStringLiteral("ana"));
        // The old password is tried first and must not open the main window; success with the new
        // one alone would not show that the old one has stopped working.
        box(login, "txtPassword")->setText(QStringLiteral("Secreto1"));
        QPushButton* enter = button(login, "cmdLogin");
        QTRY_VERIFY(enter->isEnabled());
        enter->click();
        settle();
        QVERIFY(!Flow::find<frmMain>());
        // Just the password is typed again, so this relies on the user name staying in the box
        // after the refusal and on the button staying enabled.
        box(login, "txtPassword")->setText(QStringLiteral("Nueva"));
        enter->click();
        settle();
        QVERIFY(Flow::find<frmMain>());
        QCOMPARE(modPhone.CurrentUserId, ana);
    }

    // Secrets longer than a text box takes by default (32,767 characters)
    // load whole, so that changing only the question stores them unchanged
    // and the password still signs in.
    void longSecretsSurviveAQuestionOnlyUpdate_data()
    {
        QTest::addColumn<int>("length");
        // One more than the default limit, the shortest text that would be cut.
        QTest::newRow("32,768 characters") << 32768;
        QTest::newRow("40,000 characters") << 40000;
    }
    void longSecretsSurviveAQuestionOnlyUpdate()
    {
        QFETCH(int, length);
        // Repeats the five letters once more than the whole division gives, then cuts: 32768 / 5
        // is 6553, so 6554 repeats make 32770 characters, cut to 32768.
        const QString password = QStringLiteral("Clave").repeated(length / 5 + 1).left(length);
        const QString answer = QStringLiteral("Michi").repeated(length / 5 + 1).left(length);
        const qint32 luis = program->addUser(QStringLiteral("Luis Mora"), QStringLiteral("luis"),
                                             password, QDate(1980, 5, 1), 2, answer);
        frmEditAcctInfo* window = openAccount(luis);
        // A text cut while loading shows here, before anything is saved.
        QCOMPARE(box(window, "txtPassword")->text().size(), password.size());
        QCOMPARE(box(window, "txtSecretAnswer")->text().size(), answer.size());
        // The one change, from 2 to 4. Without it the update would be refused as unchanged and the
        // long texts would not be written back.
        list(window, "cboSecretQuestion")->setCurrentIndex(4);
        QVERIFY(pressUpdate(window));
        QVERIFY(!Flow::isLoaded(window));
        const UserRecord after = stored(luis);
        QCOMPARE(after.secretq, std::optional<qint16>(4));
        QVERIFY(after.password == password);
        QVERIFY(after.secreta == answer);
        QCOMPARE(program->openStore()->FindUserByLogin(QStringLiteral("luis"), password).count, 1);
    }

    // No row has the signed-in id: the window opens empty, and an update
    // writes nothing, says so and keeps the window open.
    void missingAccountSavesNothing()
    {
        // The store holds no account but ana, so an id 100 higher has no row.
        frmEditAcctInfo* window = openAccount(ana + 100);
        for (const char* name :
             {"txtFullname", "txtUsername", "txtDay", "txtYear", "txtPassword", "txtSecretAnswer"})
            QVERIFY2(box(window, name)->text().isEmpty(), name);
        QCOMPARE(list(window, "cboMonth")->currentIndex(), -1);
        QCOMPARE(list(window, "cboSecretQuestion")->currentIndex(), -1);
        // Filling password and answer enables the button, and the values differ from the empty
        // ones shown at the start. The press therefore gets past the check for changes and as far
        // as the missing row.
        setSecrets(window, QStringLiteral("x"), 1, QStringLiteral("y"));
        QVERIFY(pressUpdate(window));
        QVERIFY(Flow::isLoaded(window));
        QVERIFY(window->isVisible());
        QCOMPARE(message(window),
                 QStringLiteral("No se encontro la cuenta; no se guardo ningun cambio."));
        QCOMPARE(stored(ana).password, QStringLiteral("Secreto1"));
        // The update must not add a row under the missing id either.
        QCOMPARE(program->openStore()->LoadUser(ana + 100).count, 0);
    }
};

// The tests show real windows and send them keys and clicks, so they need the QApplication made
// here.
QTEST_MAIN(TestEditAcctInfo)
#include "test_editacctinfo.moc"
