// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "accounts/frmcreateaccount.h"
#include "accounts/frmlogin.h"
#include "register/frmmain.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/modphone.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace ZelvoraTest;

namespace {

// What a person types into the creation window; the defaults make a valid
// account.
struct Entry {
    QString fullname = QStringLiteral("Luisa Gómez");
    QString day = QStringLiteral("12");
    // A list position counted from 0, so 5 is the sixth month.
    int month = 5;
    QString year = QStringLiteral("1990");
    // Not among the names that init() stores. An unchanged Entry can therefore be created, and a
    // count of 0 for this name shows that nothing was written.
    QString username = QStringLiteral("luisa");
    QString password = QStringLiteral("Clave9");
    int question = 1;
    QString answer = QStringLiteral("Pedro");
};

// Expected after a refused name, and also put into the label beforehand by the test that wants to
// see it cleared.
const QString duplicateMessage =
    QStringLiteral("Duplicate Username! Please, enter another username.");

// Sets the controls directly and moves no focus, so filling the form does not start the checks
// tied to focus loss. Tests of those checks give the focus to a box themselves.
void fill(QWidget* window, const Entry& entry)
{
    box(window, "txtFullname")->setText(entry.fullname);
    box(window, "txtDay")->setText(entry.day);
    list(window, "cboMonth")->setCurrentIndex(entry.month);
    box(window, "txtYear")->setText(entry.year);
    box(window, "txtUsername")->setText(entry.username);
    box(window, "txtPassword")->setText(entry.password);
    list(window, "cboSecretQuestion")->setCurrentIndex(entry.question);
    box(window, "txtSecretAnswer")->setText(entry.answer);
}

// The next control that Tab reaches, as the focus chain orders them.
QWidget* nextTabStop(QWidget* widget)
{
    // The focus chain is a ring that also holds widgets Tab does not stop at. They are passed over
    // until one accepts Tab or the ring closes at the start. The enabled state is not looked at,
    // so cmdCreate counts as a stop even while it is disabled.
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Date checks and the duplicate refusal share this one line, which is why one can wipe out the
// text of the other.
QString message(QWidget* window) { return control<QLabel>(window, "lblError")->text(); }

} // namespace

// Works the account creation window as a user would and reads the outcome from its controls and
// from the store. A test opens the window through Flow, alone or from the login window, fills it
// from an Entry, presses a button or key, and then looks at the message, the focus and the number
// of accounts under the name. Two accounts stored by init() serve as names already taken, and the
// fixed clock puts the latest birth year at 2014.
class TestCreateAccount : public QObject {
    Q_OBJECT

private:
    // Made before the session and released after it, so the session ends while the program it
    // works on still exists.
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;

    // Shows the window with no login window behind it. The focus tests need an active window, so
    // this waits for it; running out of time gives just a warning, and the test goes on to its own
    // checks.
    frmCreateAccount* openCreation()
    {
        frmCreateAccount* window = Flow::load<frmCreateAccount>();
        Flow::showModeless(window);
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the creation window did not become active");
        return window;
    }

    // Counts through the same connection as the window. The lookup ignores letter case, so asking
    // for JOSÉ counts the stored josé.
    int accountsNamed(const QString& username)
    {
        return modPhone.DbConnection->FindUserByUsername(username).count;
    }

private Q_SLOTS:
    // Runs before each test row. The counts of 0 and 1 in the tests rely on starting from these
    // two accounts alone.
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>(QLocale(QLocale::English, QLocale::UnitedStates));
        // The latest birth year accepted is the current year minus 12.
        Clock::setSource([] { return QDateTime(QDate(2026, 3, 15), QTime(10, 0)); });
        // One connection serves the setup, the window and the checks.
        modPhone.DbConnection = program->openStore();
        // Stored in small letters with an accent, so that finding it from JOSÉ needs case rules
        // beyond the plain Latin letters.
        modPhone.DbConnection->InsertUser({0, QStringLiteral("José Ruiz"), QStringLiteral("josé"),
                                           QStringLiteral("pw"), QDate(1970, 1, 1), 0,
                                           QStringLiteral("a")});
        // The same for another alphabet: ΣΟΦΊΑ has to find this name.
        modPhone.DbConnection->InsertUser({0, QStringLiteral("Sofía Pappas"),
                                           QStringLiteral("σοφία"), QStringLiteral("pw"),
                                           QDate(1971, 1, 1), 0, QStringLiteral("b")});
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    // The focus starts in the name and Tab runs down the form, every stop
    // with a name; what the window opens with otherwise is in the table of
    // windows of the accessibility test.
    void tabRunsDownTheForm()
    {
        frmCreateAccount* window = openCreation();
        QVERIFY(message(window).isEmpty());
        const QStringList order{"txtFullname",       "txtDay",          "cboMonth",
                                "txtYear",           "txtUsername",     "txtPassword",
                                "cboSecretQuestion", "txtSecretAnswer", "cmdCreate",
                                "cmdCancel"};
        QWidget* current = control<QWidget>(window, order.first());
        // The focus arrives through the event loop, so it is awaited and not read at once.
        QTRY_VERIFY(current->hasFocus());
        // The first name is where the focus already is, so the walk starts at the second. Each
        // stop found is the start for the next one, and a control out of order fails under its own
        // name.
        for (qsizetype i = 1; i < order.size(); ++i) {
            QWidget* next = nextTabStop(current);
            QCOMPARE(next->objectName(), order[i]);
            QVERIFY2(!next->accessibleName().isEmpty(), qPrintable(order[i]));
            current = next;
        }
    }

    void enablingNeedsEveryInput_data()
    {
        QTest::addColumn<QString>("leftEmpty");
        QTest::addColumn<bool>("blanks");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("all filled") << "" << false << true;
        // A blank counts as input: full name, user name, password and answer hold one blank each
        // and the button is still enabled.
        QTest::newRow("boxes of blanks") << "" << true << true;
        // The control's name serves both as the title of the row and as the control to empty.
        for (const char* name : {"txtFullname", "txtDay", "cboMonth", "txtYear", "txtUsername",
                                 "txtPassword", "cboSecretQuestion", "txtSecretAnswer"})
            QTest::newRow(name) << name << false << false;
    }
    void enablingNeedsEveryInput()
    {
        QFETCH(QString, leftEmpty);
        QFETCH(bool, blanks);
        QFETCH(bool, enabled);
        frmCreateAccount* window = openCreation();
        FIND_CONTROL(create, QPushButton, window, "cmdCreate");
        Entry entry;
        if (blanks)
            entry.fullname = entry.username = entry.password = entry.answer = QStringLiteral(" ");
        fill(window, entry);
        // The full form has to enable the button first. Without this step a button that never gets
        // enabled would pass the rows that expect false.
        QTRY_VERIFY(create->isEnabled());
        if (!leftEmpty.isEmpty()) {
            // The name belongs either to a text box or to a list, so one of the two casts gives
            // null and is skipped. A list is emptied by choosing position -1.
            QWidget* left = control<QWidget>(window, leftEmpty);
            if (auto* emptied = qobject_cast<QLineEdit*>(left))
                emptied->clear();
            if (auto* unchosen = qobject_cast<QComboBox*>(left))
                unchosen->setCurrentIndex(-1);
        }
        QTRY_COMPARE(create->isEnabled(), enabled);
    }

    // The duplicate check ignores letter case in every alphabet. The refused
    // name is emptied and focused, the rest stays, and a new name completes.
    void refusesUserNameTakenInAnyLetterCase_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("as stored") << "josé";
        QTest::newRow("capitals with accent") << "JOSÉ";
        QTest::newRow("first capital") << "José";
        QTest::newRow("greek capitals") << "ΣΟΦΊΑ";
    }
    void refusesUserNameTakenInAnyLetterCase()
    {
        QFETCH(QString, taken);
        frmCreateAccount* window = openCreation();
        FIND_CONTROL(create, QPushButton, window, "cmdCreate");
        FIND_CONTROL(username, QLineEdit, window, "txtUsername");
        Entry entry;
        entry.username = taken;
        fill(window, entry);
        // click() does nothing on a disabled button, so the test waits until the button can be
        // pressed.
        QTRY_VERIFY(create->isEnabled());
        create->click();

        QVERIFY(Flow::isLoaded(window));
        QCOMPARE(message(window), duplicateMessage);
        QVERIFY(username->text().isEmpty());
        QTRY_VERIFY(username->hasFocus());
        QCOMPARE(box(window, "txtFullname")->text(), entry.fullname);
        QCOMPARE(box(window, "txtDay")->text(), entry.day);
        QCOMPARE(list(window, "cboMonth")->currentIndex(), entry.month);
        QCOMPARE(box(window, "txtPassword")->text(), entry.password);
        QCOMPARE(box(window, "txtSecretAnswer")->text(), entry.answer);
        // Still one account under this name in any letter case, so the refused entry added no
        // second row.
        QCOMPARE(accountsNamed(taken), 1);
        // Emptying the user name takes away a needed input, which disables the button until
        // another name is typed.
        QTRY_VERIFY(!create->isEnabled());

        username->setText(QStringLiteral("josefina"));
        QTRY_VERIFY(create->isEnabled());
        create->click();
        // Closing may need further events, so they are let through before the window is looked
        // for. From here on the pointer is just handed to Flow and no longer used to reach
        // controls.
        settle();
        QVERIFY(!Flow::isLoaded(window));
        QCOMPARE(accountsNamed(QStringLiteral("josefina")), 1);
    }

    // Opened from the login window, which comes back as it was left; every
    // text is stored as typed, and the new account signs in at once.
    void createsFromTheLoginWindowAndReturnsToIt()
    {
        frmLogin* login = Flow::load<frmLogin>();
        Flow::showModeless(login);
        // A mark left in the box: finding it again later shows that the window came back without
        // being emptied.
        box(login, "txtUsername")->setText(QStringLiteral("coach"));
        FIND_CONTROL(openCreate, QPushButton, login, "cmdCreate");
        openCreate->click(); // the button is never visible, but works
        frmCreateAccount* window = Flow::find<frmCreateAccount>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!login->isVisible());

        Entry entry;
        // Blanks in front, inside and behind, here and in the texts below, would show up any
        // trimming on the way to the store.
        entry.fullname = QStringLiteral("  Ana  Pérez ");
        entry.day = QStringLiteral("31");
        entry.month = 3; // "Abril"
        entry.year = QStringLiteral("1980");
        entry.username = QStringLiteral(" nueva ");
        entry.password = QStringLiteral(" Clave ");
        entry.question = 4;
        entry.answer = QStringLiteral(" Rex ");
        fill(window, entry);
        FIND_CONTROL(create, QPushButton, window, "cmdCreate");
        QTRY_VERIFY(create->isEnabled());
        create->click();
        settle();

        QVERIFY(!Flow::isLoaded(window));
        QVERIFY(login->isVisible());
        QCOMPARE(box(login, "txtUsername")->text(), QStringLiteral("coach"));
        // The whole row as the owner reads it: a computer's connection to a
        // server never gets another account's secrets.
        const UserLookup stored = program->openStore()->FindUserByUsername(entry.username);
        QCOMPARE(stored.count, 1);
        QCOMPARE(stored.first.fullname, entry.fullname);
        QCOMPARE(stored.first.username, entry.username);
        QCOMPARE(stored.first.password, entry.password);
        // Day 31 at position 3 is 31 April. April has 30 days, so the stored date is 1 May.
        QCOMPARE(stored.first.dob, QDate(1980, 5, 1));
        QCOMPARE(stored.first.secretq, std::optional<qint16>(4));
        QCOMPARE(stored.first.secreta, entry.answer);

        // The blanks are part of the stored name and password, so signing in has to repeat them
        // exactly.
        box(login, "txtUsername")->setText(entry.username);
        box(login, "txtPassword")->setText(entry.password);
        FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
        QTRY_VERIFY(enter->isEnabled());
        enter->click();
        settle();
        QVERIFY(Flow::find<frmMain>());
        QCOMPARE(modPhone.CurrentUserName, entry.fullname);
    }

    // Every way out shows the hidden login window again and writes nothing.
    void leavingReturnsToTheLoginWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("close box") << "close";
    }
    void leavingReturnsToTheLoginWindow()
    {
        QFETCH(QString, how);
        frmLogin* login = Flow::load<frmLogin>();
        Flow::showModeless(login);
        control<QPushButton>(login, "cmdCreate")->click();
        frmCreateAccount* window = Flow::find<frmCreateAccount>();
        QVERIFY(window);
        // The Esc row sends a key to the window, so the window should be active first.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // A complete and valid form makes sure that a wrong write would succeed and be seen in the
        // count at the end.
        fill(window, Entry{});
        if (how == QLatin1String("cancel"))
            control<QPushButton>(window, "cmdCancel")->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
        settle();
        QVERIFY(!Flow::isLoaded(window));
        QVERIFY(login->isVisible());
        // The login window is hidden while this one is open, so closing the one visible window
        // must not be taken for the end of the session.
        QVERIFY(!session->ended());
        QCOMPARE(accountsNamed(Entry{}.username), 0);
    }

    // A check runs when its box loses the focus. A refusal keeps the user in
    // the box with the text selected; a pass empties the message line, even
    // of another message of the window.
    void dateChecksOnFocusLoss_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString dayNumeric =
            QStringLiteral("You must enter a numeric value in the Day field.");
        const QString dayRange = QStringLiteral("The day value must be between 1 and 31.");
        const QString yearNumeric =
            QStringLiteral("You must enter a numeric value in the Year field.");
        const QString yearRange = QStringLiteral("The year value must be between 1900 and 2014.");
        QTest::newRow("day empty") << "txtDay"
                                   << "" << dayNumeric;
        QTest::newRow("day not a number") << "txtDay"
                                          << "x1" << dayNumeric;
        QTest::newRow("day 0") << "txtDay"
                               << "0" << dayRange;
        QTest::newRow("day 32") << "txtDay"
                                << "32" << dayRange;
        QTest::newRow("day 31") << "txtDay"
                                << "31"
                                << "";
        QTest::newRow("day 1") << "txtDay"
                               << "1"
                               << "";
        QTest::newRow("day with blanks") << "txtDay"
                                         << " 7 "
                                         << "";
        QTest::newRow("year empty") << "txtYear"
                                    << "" << yearNumeric;
        QTest::newRow("year 1899") << "txtYear"
                                   << "1899" << yearRange;
        QTest::newRow("year 1900") << "txtYear"
                                   << "1900"
                                   << "";
        QTest::newRow("year 2014") << "txtYear"
                                   << "2014"
                                   << "";
        QTest::newRow("year 2015") << "txtYear"
                                   << "2015" << yearRange;
        // A date in 2006 would refuse this year, since 2006 - 12 = 1994; the clock set in init()
        // allows up to 2014.
        QTest::newRow("year 1995 passes now") << "txtYear"
                                              << "1995"
                                              << "";
    }
    void dateChecksOnFocusLoss()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        frmCreateAccount* window = openCreation();
        FIND_CONTROL(lblError, QLabel, window, "lblError");
        FIND_CONTROL(checked, QLineEdit, window, boxName);
        // An unrelated message is put in first. A pass then has something to clear, and the rows
        // that expect an empty line cannot succeed by nothing happening.
        lblError->setText(duplicateMessage);
        checked->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(checked->hasFocus());
        checked->setText(text);
        // The message is read straight after the key, so the check has to run within the focus
        // change itself. Giving the focus back to a refused box may take further events, which is
        // why the focus is read after settle().
        QTest::keyClick(checked, Qt::Key_Tab);
        QCOMPARE(lblError->text(), expected);
        settle();
        // One comparison covers both outcomes: the box has the focus again exactly when a message
        // is expected.
        QCOMPARE(checked->hasFocus(), !expected.isEmpty());
        // For the rows with an empty box the selection is empty as well, so this tells something
        // just for those with text.
        if (!expected.isEmpty())
            QCOMPARE(checked->selectedText(), text);
    }

    // Leaving a refused day for the (empty) year box must not start a
    // contest between the two checks: the day keeps the focus and its message.
    void refusedDayKeepsTheFocusFromTheYearBox()
    {
        frmCreateAccount* window = openCreation();
        FIND_CONTROL(day, QLineEdit, window, "txtDay");
        FIND_CONTROL(year, QLineEdit, window, "txtYear");
        day->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(day->hasFocus());
        day->setText(QStringLiteral("0"));
        // The empty year box would be refused too. If the return of the focus started its check,
        // both boxes would keep pulling the focus to themselves, and the message of the year would
        // replace that of the day.
        QTest::mouseClick(year, Qt::LeftButton);
        QTRY_VERIFY(day->hasFocus());
        // The focus is looked at a second time after the pending events, because a single look
        // could catch it between two moves.
        settle();
        QVERIFY(day->hasFocus());
        QCOMPARE(message(window), QStringLiteral("The day value must be between 1 and 31."));
    }

    // Enter presses "Crear" without moving the focus; the command runs the
    // box's check itself, shows its message, keeps the focus and writes nothing.
    void enterWithARefusedDateWritesNothing_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("day 32") << "txtDay"
                                << "32"
                                << "The day value must be between 1 and 31.";
        // The day is compared as typed: 31.5 is above 31, although its whole part is in range.
        QTest::newRow("day 31.5") << "txtDay"
                                  << "31.5"
                                  << "The day value must be between 1 and 31.";
        QTest::newRow("day not a number") << "txtDay"
                                          << "x"
                                          << "You must enter a numeric value in the Day field.";
        QTest::newRow("year 2015") << "txtYear"
                                   << "2015"
                                   << "The year value must be between 1900 and 2014.";
    }
    void enterWithARefusedDateWritesNothing()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        frmCreateAccount* window = openCreation();
        FIND_CONTROL(create, QPushButton, window, "cmdCreate");
        fill(window, Entry{});
        QLineEdit* checked = control<QLineEdit>(window, boxName);
        checked->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(checked->hasFocus());
        checked->setText(text);
        // The button asks for inputs that are not empty, not for valid ones. A refused text
        // therefore leaves it enabled, and Enter reaches the command.
        QTRY_VERIFY(create->isEnabled());
        QTest::keyClick(checked, Qt::Key_Return);
        settle();
        QVERIFY(Flow::isLoaded(window));
        QCOMPARE(message(window), expected);
        QVERIFY(checked->hasFocus());
        QCOMPARE(accountsNamed(Entry{}.username), 0);
    }

    // Enter from a date box that passes: moving the focus to the user name
    // box runs no check, so the duplicate message stays.
    void duplicateMessageSurvivesTheCommandsFocusMove_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::newRow("from the day box") << "txtDay";
        QTest::newRow("from the year box") << "txtYear";
    }
    void duplicateMessageSurvivesTheCommandsFocusMove()
    {
        QFETCH(QString, boxName);
        frmCreateAccount* window = openCreation();
        FIND_CONTROL(create, QPushButton, window, "cmdCreate");
        FIND_CONTROL(username, QLineEdit, window, "txtUsername");
        Entry entry;
        entry.username = QStringLiteral("JOSÉ");
        fill(window, entry);
        QLineEdit* start = control<QLineEdit>(window, boxName);
        // This box holds a valid text, so losing the focus in the usual way would pass its check
        // and clear the message line. The refusal of the name takes the focus from here to the
        // user name, and the message must outlive that move.
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(start->hasFocus());
        QTRY_VERIFY(create->isEnabled());
        // Key_Enter is the key of the number pad; the test of refused dates sends Key_Return, so
        // both keys are tried.
        QTest::keyClick(start, Qt::Key_Enter);
        settle();
        QVERIFY(username->hasFocus());
        QCOMPARE(message(window), duplicateMessage);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestCreateAccount)
#include "test_createaccount.moc"
