// Screen readers and keyboard users: every window of the program is opened
// and its controls are checked for a name an assistive tool can announce and
// for a way to reach them without a mouse. A window joins by a row in
// windows() below.

#include "gui.h"

#include "accounts/frmcreateaccount.h"
#include "accounts/frmeditacctinfo.h"
#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "evaluation/frmaddnew.h"
#include "evaluation/frmedit.h"
#include "register/frmfind.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>

#include <functional>

using namespace ZelvoraTest;

namespace {

// Opens one window in the state a user meets it in, shown modeless (its
// modality is tested with the window itself).
using Opener = std::function<QWidget*(TempProgram& program)>;

QWidget* signedInMain(TempProgram& program)
{
    const qint32 coach = program.addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                                         QStringLiteral("pw"), QDate(1980, 1, 2), 1,
                                         QStringLiteral("x"));
    program.addSwimmer(coach, swimmer(QStringLiteral("Beto")));
    frmMain* main = signInAs(coach, QStringLiteral("Ana Pérez"));
    return main;
}

// A window the main window opens, over it.
template <typename W>
QWidget* over(TempProgram& program)
{
    auto* main = static_cast<frmMain*>(signedInMain(program));
    W* window = Flow::load<W>(main);
    Flow::showModeless(window);
    return window;
}

// A window the login window opens.
template <typename W>
QWidget* signedOut(TempProgram&)
{
    OpenStore();
    W* window = Flow::load<W>();
    Flow::showModeless(window);
    return window;
}

struct Window {
    const char* name;
    Opener open;
};

const std::vector<Window>& windows()
{
    static const std::vector<Window> list{
        {"frmLogin",
         [](TempProgram&) -> QWidget* {
             OpenStore();
             frmLogin* login = Flow::load<frmLogin>();
             Flow::showModeless(login);
             return login;
         }},
        {"frmMain", signedInMain},
        {"frmAddNew", over<frmAddNew>},
        {"frmEdit",
         [](TempProgram& program) -> QWidget* {
             QWidget* main = signedInMain(program);
             modPhone.SelectedSwimmer = swimmer(QStringLiteral("Beto"));
             frmEdit* sheet = Flow::load<frmEdit>(main);
             Flow::showModeless(sheet);
             return sheet;
         }},
        {"frmFind",
         [](TempProgram& program) -> QWidget* {
             auto* main = static_cast<frmMain*>(signedInMain(program));
             frmFind* find = Flow::load<frmFind>(main, main->listModel());
             Flow::showModeless(find);
             return find;
         }},
        {"frmEditAcctInfo", over<frmEditAcctInfo>},
        {"frmCreateAccount", signedOut<frmCreateAccount>},
        {"frmForgotPassword", signedOut<frmForgotPassword>},
    };
    return list;
}

void addWindowRows()
{
    QTest::addColumn<int>("window");
    for (size_t i = 0; i < windows().size(); ++i)
        QTest::newRow(windows()[i].name) << static_cast<int>(i);
}

bool isControl(QWidget* widget)
{
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

// The controls of a window a user meets: visible when it shows, and not the
// inner parts of a composite control (the corner button of a table, the
// line edit of a combo box) or Qt's own helper buttons.
QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!isControl(widget) || !widget->isVisibleTo(window) ||
            widget->objectName().startsWith(u"qt_"))
            continue;
        bool inner = false;
        for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
            inner = inner || qobject_cast<QAbstractItemView*>(up) || qobject_cast<QComboBox*>(up);
        if (!inner)
            controls.append(widget);
    }
    return controls;
}

QString describe(QWidget* widget)
{
    return QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()));
}

// What a screen reader announces as the control's name: its accessible name,
// else the text of the label that has it as buddy, else a button's text.
QString announcedName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

// The widgets Tab visits from the focus widget until it comes round again.
QList<QWidget*> tabCycle(QWidget* window)
{
    QList<QWidget*> visited;
    for (int press = 0; press < 100; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (press > 0 && focus == visited.first()))
            break;
        if (!visited.contains(focus))
            visited.append(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    Q_UNUSED(window);
    return visited;
}

bool hasMnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return true;
        ++i;
    }
    return false;
}

// Puts a message into a window's message label the way a user meets it.
struct MessageCase {
    const char* name;
    int window; // row of windows()
    std::function<void(QWidget* window)> provoke;
    QString message;
};

void press(QWidget* window, const char* name)
{
    auto* button = control<QPushButton>(window, name);
    if (QTest::qWaitFor([button] { return button->isEnabled(); }))
        button->click();
}

void fillRecovery(QWidget* window, const char* username, const char* answer)
{
    box(window, "txtUsername")->setText(QString::fromLatin1(username));
    box(window, "txtDay")->setText(QStringLiteral("2"));
    list(window, "cboMonth")->setCurrentIndex(0);
    box(window, "txtYear")->setText(QStringLiteral("1980"));
    list(window, "cboSecretQuestion")->setCurrentIndex(1);
    box(window, "txtSecretAnswer")->setText(QString::fromLatin1(answer));
}

const std::vector<MessageCase>& messageCases()
{
    static const std::vector<MessageCase> cases{
        {"recovery, unknown user", 7,
         [](QWidget* window) {
             fillRecovery(window, "nadie", "x");
             press(window, "cmdRetrieve");
         },
         QStringLiteral("Su username no coincide.")},
        {"recovery, the password", 7,
         [](QWidget* window) {
             fillRecovery(window, "ana", "x");
             press(window, "cmdRetrieve");
         },
         QStringLiteral("pw")},
        {"creation, day out of range", 6,
         [](QWidget* window) {
             box(window, "txtFullname")->setText(QStringLiteral("Luis"));
             box(window, "txtUsername")->setText(QStringLiteral("luis"));
             box(window, "txtPassword")->setText(QStringLiteral("pw"));
             box(window, "txtDay")->setText(QStringLiteral("40"));
             list(window, "cboMonth")->setCurrentIndex(0);
             box(window, "txtYear")->setText(QStringLiteral("1980"));
             list(window, "cboSecretQuestion")->setCurrentIndex(1);
             box(window, "txtSecretAnswer")->setText(QStringLiteral("x"));
             press(window, "cmdCreate");
         },
         QString()},
        {"account, no changes", 5, [](QWidget* window) { press(window, "cmdUpdate"); },
         QStringLiteral("Cannot proceed to update because no changes have been made.")},
    };
    return cases;
}

QWidget* activated(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;

    QWidget* open(int index)
    {
        QWidget* window = windows()[static_cast<size_t>(index)].open(*program);
        return window ? activated(window) : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>();
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    void everyControlHasAName_data() { addWindowRows(); }
    void everyControlHasAName()
    {
        QFETCH(int, window);
        QWidget* shown = open(window);
        QVERIFY(shown);
        const QList<QWidget*> controls = controlsOf(shown);
        QVERIFY(!controls.isEmpty());
        QStringList nameless;
        for (QWidget* control : controls)
            if (announcedName(control).isEmpty())
                nameless.append(describe(control));
        QVERIFY2(nameless.isEmpty(), qPrintable(QStringLiteral("no accessible name: ") +
                                                nameless.join(QStringLiteral(", "))));
    }

    // A label's name is its text: a fixed name would hide what it shows.
    void noLabelHasAFixedName_data() { addWindowRows(); }
    void noLabelHasAFixedName()
    {
        QFETCH(int, window);
        QWidget* shown = open(window);
        QVERIFY(shown);
        QStringList fixed;
        for (QLabel* label : shown->findChildren<QLabel*>())
            if (!label->accessibleName().isEmpty())
                fixed.append(label->objectName());
        QVERIFY2(fixed.isEmpty(), qPrintable(fixed.join(QStringLiteral(", "))));
    }

    // A message label is read as the message it shows. (Qt hands the
    // announcement of a new message to an assistive tool only through a
    // platform's accessibility bridge, which the test platform has none of.)
    void messageIsReadAndAnnounced_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < messageCases().size(); ++i)
            QTest::newRow(messageCases()[i].name) << static_cast<int>(i);
    }
    void messageIsReadAndAnnounced()
    {
        QFETCH(int, row);
        const MessageCase& wanted = messageCases()[static_cast<size_t>(row)];
        // The signed-out windows check against the same account.
        if (wanted.window != 5)
            program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                             QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
        QWidget* shown = open(wanted.window);
        QVERIFY(shown);
        FIND_CONTROL(message, QLabel, shown, "lblError");
        QCOMPARE(announcedName(message), QString());
        wanted.provoke(shown);
        QTRY_VERIFY(!message->text().isEmpty());
        if (!wanted.message.isEmpty())
            QCOMPARE(message->text(), wanted.message);
        QCOMPARE(announcedName(message), message->text());
    }

    // Inputs are announced by their labels.
    void inputsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::newRow("user name") << 0 << "txtUsername" << "Username:";
        QTest::newRow("password") << 0 << "txtPassword" << "Password:";
        QTest::newRow("list") << 1 << "lvwList" << "Lista de nadadores";
    }
    void inputsAreNamedByTheirLabels()
    {
        QFETCH(int, window);
        QFETCH(QString, input);
        QFETCH(QString, name);
        QWidget* shown = open(window);
        QVERIFY(shown);
        FIND_CONTROL(named, QWidget, shown, input);
        QCOMPARE(announcedName(named), name);
    }

    // Every enabled control outside the tool bar is a stop of the Tab order,
    // and every menu opens from the keyboard with each item reachable in it.
    void everyControlIsReachableFromTheKeyboard_data() { addWindowRows(); }
    void everyControlIsReachableFromTheKeyboard()
    {
        QFETCH(int, window);
        QWidget* shown = open(window);
        QVERIFY(shown);
        const QList<QWidget*> cycle = tabCycle(shown);
        QStringList unreachable;
        for (QWidget* control : controlsOf(shown)) {
            bool inToolBar = false;
            for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
                inToolBar = inToolBar || qobject_cast<QToolBar*>(up);
            if (!inToolBar && control->isEnabled() && !cycle.contains(control))
                unreachable.append(describe(control));
        }
        QVERIFY2(unreachable.isEmpty(), qPrintable(QStringLiteral("not on the Tab order: ") +
                                                   unreachable.join(QStringLiteral(", "))));

        // Alt and the title's access key open a menu; the arrows then reach
        // every item in it. The tool-bar buttons take no focus: each repeats
        // a menu item.
        for (QMenuBar* bar : shown->findChildren<QMenuBar*>())
            for (QAction* top : bar->actions())
                QVERIFY2(hasMnemonic(top->text()), qPrintable(top->text()));
    }

    // The two mouse gestures of the windows have keyboard stand-ins: "2006"
    // on the login window (reveals the recovery button) and the coach's
    // panel of the main window's status bar (opens the account window).
    void mouseGesturesHaveKeyboardStandIns_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("2006, Space") << 0 << "Label4" << int(Qt::Key_Space);
        QTest::newRow("2006, Enter") << 0 << "Label4" << int(Qt::Key_Return);
        QTest::newRow("account panel, Enter") << 1 << "Panel2" << int(Qt::Key_Return);
        QTest::newRow("account panel, Space") << 1 << "Panel2" << int(Qt::Key_Space);
    }
    void mouseGesturesHaveKeyboardStandIns()
    {
        QFETCH(int, window);
        QFETCH(QString, control);
        QFETCH(int, key);
        QWidget* shown = open(window);
        QVERIFY(shown);
        FIND_CONTROL(target, QWidget, shown, control);
        QVERIFY2(tabCycle(shown).contains(target), "not on the Tab order");
        if (control == u"Label4") {
            // A password that signs nobody in enables "Entrar", so that Enter
            // reaching it would start the warning.
            FIND_CONTROL(password, QLineEdit, shown, "txtPassword");
            password->setText(QStringLiteral("wrong"));
            FIND_CONTROL(login, QPushButton, shown, "cmdLogin");
            QTRY_VERIFY(login->isEnabled());
            FIND_CONTROL(forgot, QPushButton, shown, "cmdForgotPassword");
            FIND_CONTROL(warning, QTimer, shown, "tmrWarning");
            target->setFocus(Qt::TabFocusReason);
            QVERIFY(!forgot->isVisible());
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            QVERIFY(forgot->isVisible());
            QVERIFY(!warning->isActive());
        } else {
            // The account window opens modally; it is seen and closed from
            // within its own event loop.
            bool opened = false;
            QTimer::singleShot(0, [&opened] {
                if (auto* account = Flow::find<frmEditAcctInfo>()) {
                    opened = account->isVisible();
                    Flow::unload(account);
                }
            });
            target->setFocus(Qt::TabFocusReason);
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            QVERIFY(opened);
        }
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
