// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/modphone.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace ZelvoraTest;

// Tests the login window: opening the store, Tab order, enabling, sign-in, the blinking warning,
// the way to recovery and closing. Each test or data row starts with a fresh program, session and
// user from init() and drives the window through its named controls. Results are read from the
// controls, from Flow, which knows the loaded windows, and from modPhone, which holds the
// connection and the signed-in user.
class TestLogin : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    // The id that addUser returned; a sign-in has to put it into modPhone.CurrentUserId, which
    // stays 0 after a refusal.
    qint32 anaId = 0;

    // Does not wait for the window to become active; a test that sends Tab keys has to do that
    // itself.
    frmLogin* openLogin()
    {
        frmLogin* login = Flow::load<frmLogin>();
        Flow::showModeless(login);
        return login;
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>();
        anaId = program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("josé"),
                                 QStringLiteral("Secreto1"), QDate(1980, 5, 1), 0,
                                 QStringLiteral("Firulais"));
    }
    void cleanup()
    {
        // Reverse order of init(): the session goes before the program.
        session.reset();
        program.reset();
    }

    // Loading the window opens the store; what the window opens with is in
    // the table of windows of the accessibility test.
    void loadOpensTheStore()
    {
        // Makes sure no connection is left from an earlier test, which would let the next check
        // pass without the window opening one.
        QVERIFY(!modPhone.DbConnection);
        openLogin();
        QVERIFY(modPhone.DbConnection && modPhone.DbConnection->isOpen());
    }

    // Tab runs user name, password, Entrar, Cerrar, then the revealed buttons
    // in their order, and "2006" last; hidden buttons are skipped.
    void tabOrder_data()
    {
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<bool>("creationShown");
        QTest::addColumn<QStringList>("stops");
        // The four stops shared by the rows. Each row ends on "txtUsername" again, so the wrap
        // from the last stop to the first is checked too.
        const QStringList start{"txtUsername", "txtPassword", "cmdLogin", "cmdClose"};
        QTest::newRow("at load") << false << false << start + QStringList{"Label4", "txtUsername"};
        QTest::newRow("recovery revealed")
            << true << false << start + QStringList{"cmdForgotPassword", "Label4", "txtUsername"};
        // Nothing shows the creation button; its place is still defined.
        QTest::newRow("both buttons shown")
            << true << true
            << start + QStringList{"cmdCreate", "cmdForgotPassword", "Label4", "txtUsername"};
    }
    void tabOrder()
    {
        QFETCH(bool, revealed);
        QFETCH(bool, creationShown);
        QFETCH(QStringList, stops);
        frmLogin* login = openLogin();
        QVERIFY(QTest::qWaitForWindowActive(login));
        FIND_CONTROL(password, QLineEdit, login, "txtPassword");
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        FIND_CONTROL(year, QLabel, login, "Label4");
        // Tab skips a disabled button, so cmdLogin has to be enabled first. That takes text in
        // both boxes, and setting the password alone is enough because the user name box already
        // holds a name at load.
        password->setText(QStringLiteral("x"));
        QTRY_VERIFY(enter->isEnabled());
        // The click on "2006" reveals cmdForgotPassword, which then joins the Tab order.
        if (revealed)
            QTest::mouseClick(year, Qt::LeftButton);
        if (creationShown)
            control<QWidget>(login, "cmdCreate")->show();

        control<QWidget>(login, stops.first())->setFocus();
        QStringList walked{stops.first()};
        // The first stop is set by hand, so there is one key press fewer than stops: "at load" has
        // six stops and takes five presses.
        for (qsizetype i = 1; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // If a press leaves no widget with the focus, an empty name is noted, which cannot
            // match a stop.
            walked.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : QString());
        }
        QCOMPARE(walked, stops);
    }

    void enablingFollowsBothBoxes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("no password") << "Administrador"
                                     << "" << false;
        QTest::newRow("no user name") << ""
                                      << "x" << false;
        // Blanks count as text: the button follows whether a box is empty, not what it holds.
        QTest::newRow("password of blanks") << "Administrador"
                                            << "  " << true;
        QTest::newRow("user name of blanks") << " "
                                             << "x" << true;
    }
    void enablingFollowsBothBoxes()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        frmLogin* login = openLogin();
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        control<QLineEdit>(login, "txtUsername")->setText(user);
        control<QLineEdit>(login, "txtPassword")->setText(password);
        // Polled, as the button may follow the boxes only on a later pass of the event loop.
        QTRY_COMPARE(enter->isEnabled(), enabled);
    }

    void signInHandsOverToTheMainWindow_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as stored") << "josé"
                                   << "Secreto1" << true;
        // Case is ignored in the user name, for the accented letter too.
        QTest::newRow("user name in capitals") << "JOSÉ"
                                               << "Secreto1" << true;
        // The password has to match in case, unlike the user name.
        QTest::newRow("password in other case") << "josé"
                                                << "secreto1" << false;
        QTest::newRow("accent missing") << "jose"
                                        << "Secreto1" << false;
        // The blank is not trimmed, so "josé " is a different name.
        QTest::newRow("trailing blank kept") << "josé "
                                             << "Secreto1" << false;
        // The quote has to be taken as part of the name. If it ended the text in the SQL
        // statement, the OR condition would hold and the sign-in would be accepted.
        QTest::newRow("quote in user name") << "josé' OR '1'='1"
                                            << "Secreto1" << false;
    }
    void signInHandsOverToTheMainWindow()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        frmLogin* login = openLogin();
        FIND_CONTROL(userBox, QLineEdit, login, "txtUsername");
        FIND_CONTROL(passwordBox, QLineEdit, login, "txtPassword");
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        userBox->setText(user);
        passwordBox->setText(password);
        QTRY_VERIFY(enter->isEnabled());
        enter->click();
        settle();
        if (accepted) {
            // After a sign-in the login window is unloaded, not just hidden as it is while
            // recovery is open.
            QVERIFY(!Flow::isLoaded(login));
            frmMain* main = Flow::find<frmMain>();
            QVERIFY(main);
            QVERIFY(main->isVisible());
            QCOMPARE(modPhone.CurrentUserId, anaId);
            // This is the user's full name, not the "josé" typed to sign in.
            QCOMPARE(modPhone.CurrentUserName, QStringLiteral("Ana Pérez"));
            // The program did not end between the two windows.
            QVERIFY(!session->ended());
        } else {
            QVERIFY(Flow::isLoaded(login));
            QVERIFY(!Flow::find<frmMain>());
            QCOMPARE(modPhone.CurrentUserId, 0);
            // A refusal leaves both boxes as typed, so the user can correct them.
            QCOMPARE(userBox->text(), user);
            QCOMPARE(passwordBox->text(), password);
        }
    }

    // A refused sign-in toggles the warning ten times and ends hidden; a
    // second refusal while it blinks does not restart the count.
    void refusedSignInBlinksTenToggles()
    {
        frmLogin* login = openLogin();
        FIND_CONTROL(timer, QTimer, login, "tmrWarning");
        FIND_CONTROL(warning, QLabel, login, "lblWarning");
        FIND_CONTROL(passwordBox, QLineEdit, login, "txtPassword");
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        // The real interval is checked before it is shortened below.
        QCOMPARE(timer->interval(), 350);
        QVERIFY(!timer->isActive());
        // At 350 ms the eleven ticks of a whole blink take 3.85 s; at 15 ms they take about 0.17
        // s.
        timer->setInterval(15);

        int toggles = 0;
        // Count from the label's own show and hide events so that no toggle
        // is missed between polls.
        struct Counter : QObject {
            int* count;
            explicit Counter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
                    ++*count;
                // False passes the event on, so counting does not change how the label behaves.
                return false;
            }
        } counter(&toggles);
        // Installed after the window has opened, so only the events of the blink are counted.
        warning->installEventFilter(&counter);

        passwordBox->setText(QStringLiteral("wrong"));
        QTRY_VERIFY(enter->isEnabled());
        enter->click();
        QVERIFY(timer->isActive());
        // Waits until the blink is well under way, so the second refusal falls in the middle of
        // it.
        QTRY_VERIFY(toggles >= 3);
        enter->click(); // again while blinking
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 5000);
        // Had the second click restarted the count, there would be at least 3 + 10 = 13. Ten is
        // even, so a label that starts hidden ends hidden.
        QCOMPARE(toggles, 10);
        QVERIFY(!warning->isVisible());
        QCOMPARE(passwordBox->text(), QStringLiteral("wrong"));
        // The counter lives on this function's stack, while the label belongs to the window.
        warning->removeEventFilter(&counter);
    }

    // The blink turns the label's own state over, so a window hidden while
    // it blinks (the recovery window open) comes back with the warning
    // ending hidden after ten toggles.
    void blinkWhileHiddenEndsHidden()
    {
        frmLogin* login = openLogin();
        FIND_CONTROL(timer, QTimer, login, "tmrWarning");
        FIND_CONTROL(warning, QLabel, login, "lblWarning");
        FIND_CONTROL(passwordBox, QLineEdit, login, "txtPassword");
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        FIND_CONTROL(year, QLabel, login, "Label4");
        FIND_CONTROL(forgot, QPushButton, login, "cmdForgotPassword");
        timer->setInterval(15);
        // Counts timer ticks, not show and hide events, because a label inside a hidden window
        // gets none of those when its own state changes.
        QSignalSpy ticks(timer, &QTimer::timeout);

        passwordBox->setText(QStringLiteral("wrong"));
        QTRY_VERIFY(enter->isEnabled());
        enter->click();
        // The blink has already started, so login gets hidden while its timer is running.
        QTest::mouseClick(year, Qt::LeftButton);
        forgot->click();
        settle();
        QVERIFY(!login->isVisible());
        // Lets the blink go on before coming back, so that part of it runs behind the recovery
        // window.
        QTRY_VERIFY(ticks.size() >= 4);
        frmForgotPassword* recovery = Flow::find<frmForgotPassword>();
        QVERIFY(recovery && recovery->isVisible());
        FIND_CONTROL(cancel, QPushButton, recovery, "cmdCancel");
        cancel->click();
        settle();
        QTRY_VERIFY(login->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 5000);
        QCOMPARE(ticks.size(), 11); // ten toggles and the tick that stops
        // The label's own state, checked apart from isVisible(), which also depends on the window
        // around it.
        QVERIFY(warning->isHidden());
        QVERIFY(!warning->isVisible());
    }

    // Each loaded window counts from 0: a sign-in while the warning blinks
    // does not leave a count behind for the window of the next sign-in.
    void blinkAfterSignOutMakesTenToggles()
    {
        frmLogin* login = openLogin();
        FIND_CONTROL(timer, QTimer, login, "tmrWarning");
        FIND_CONTROL(userBox, QLineEdit, login, "txtUsername");
        FIND_CONTROL(passwordBox, QLineEdit, login, "txtPassword");
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        timer->setInterval(15);
        QSignalSpy firstTicks(timer, &QTimer::timeout);
        userBox->setText(QStringLiteral("josé"));
        passwordBox->setText(QStringLiteral("wrong"));
        QTRY_VERIFY(enter->isEnabled());
        enter->click();
        // At least one tick has to pass, so the first window's count is above 0 when the sign-in
        // replaces it.
        QVERIFY(firstTicks.wait(2000));
        passwordBox->setText(QStringLiteral("Secreto1"));
        // No wait for the button here: the box went from one text to another without staying
        // empty, so both boxes still hold text.
        enter->click();
        settle();
        frmMain* main = Flow::find<frmMain>();
        QVERIFY(main);

        // This menu action signs the user out, which loads a login window again.
        TRIGGER_ACTION(main, "mPhItem_7");
        settle();
        login = Flow::find<frmLogin>();
        QVERIFY(login);
        // The earlier pointers belong to the first window, so the timer is looked up anew. It must
        // not be running yet.
        timer = controlOrNull<QTimer>(login, "tmrWarning");
        QVERIFY(timer && !timer->isActive());
        FIND_CONTROL(warning, QLabel, login, "lblWarning");
        FIND_CONTROL(enter2, QPushButton, login, "cmdLogin");
        // The new window has its own timer with the full interval, so it is shortened again.
        timer->setInterval(15);
        QSignalSpy ticks(timer, &QTimer::timeout);
        control<QLineEdit>(login, "txtPassword")->setText("wrong");
        QTRY_VERIFY(enter2->isEnabled());
        enter2->click();
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 5000);
        // A count left over from the first window would shorten this blink: starting from 1
        // instead of 0, it would stop after 10 ticks.
        QCOMPARE(ticks.size(), 11);
        QVERIFY(warning->isHidden());
    }

    void clickOn2006RevealsRecovery()
    {
        frmLogin* login = openLogin();
        FIND_CONTROL(year, QLabel, login, "Label4");
        FIND_CONTROL(forgot, QPushButton, login, "cmdForgotPassword");
        QCOMPARE(year->text(), QStringLiteral("2006"));
        QTest::mouseClick(year, Qt::LeftButton);
        QVERIFY(forgot->isVisible());
        // A second click must not hide the button again: the click reveals and does not toggle.
        QTest::mouseClick(year, Qt::LeftButton);
        QVERIFY(forgot->isVisible());
    }

    void closingEndsTheProgram_data()
    {
        QTest::addColumn<bool>("useEscape");
        QTest::newRow("Cerrar") << false;
        QTest::newRow("Esc") << true;
    }
    void closingEndsTheProgram()
    {
        QFETCH(bool, useEscape);
        frmLogin* login = openLogin();
        QPointer<frmLogin> guard(login);
        if (useEscape)
            QTest::keyClick(login, Qt::Key_Escape);
        else
            control<QPushButton>(login, "cmdClose")->click();
        // The end of the program may come through the event loop, so it is polled for; after that
        // no window may remain loaded.
        QTRY_VERIFY(session->ended());
        QVERIFY(!Flow::anyLoaded());
    }

    void closeRequestIsIgnored()
    {
        // No close box: a close request from the window system changes nothing.
        frmLogin* login = openLogin();
        // close() takes the same path as a request from the window system. Only "Cerrar" and Esc,
        // tested above, end the program.
        login->close();
        settle();
        QVERIFY(Flow::isLoaded(login));
        QVERIFY(login->isVisible());
        QVERIFY(!session->ended());
    }
};

// QTEST_MAIN supplies a main() that creates the QApplication before the tests run; no widget can
// be made without one.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
