#pragma once

#include "fixture.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWidget>

class frmMain;
class QComboBox;
class QLineEdit;

// Finds a control by object name, failing the test readably when it is missing.
#define FIND_CONTROL(var, Type, parent, name)                                                      \
    Type* var = (parent)->findChild<Type*>(QStringLiteral(name));                                  \
    QVERIFY2(var != nullptr, "missing control " name " (" #Type ")")

// Triggers an action that must exist and be enabled, as a user choosing it.
#define TRIGGER_ACTION(parent, name)                                                               \
    do {                                                                                           \
        FIND_CONTROL(action_, QAction, parent, name);                                              \
        QVERIFY2(action_->isEnabled(), "action " name " is disabled");                            \
        action_->trigger();                                                                        \
    } while (false)

namespace ZelvoraTest {

// The state a GUI test starts from and leaves behind: no window loaded,
// signed out, the windows connected by the program's own window flow, message
// boxes answered automatically and recorded, and the end of the program
// observed instead of quitting the test.
class GuiSession {
public:
    GuiSession();
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    // Whether the program would have ended since the session began.
    bool ended() const { return m_ended; }
    // Unloads every window and lets their deferred deletion run.
    static void unloadAll();

private:
    bool m_ended = false;
};

// A window's text box or drop-down list by object name; null when missing.
QLineEdit* box(QWidget* window, const char* name);
QComboBox* list(QWidget* window, const char* name);

// Lets queued events, deferred deletes and zero-delay timers run.
void settle();

// Signs in as the account the way the login window hands over: opens the
// store when it is not open, sets the signed-in user and shows the main window.
frmMain* signInAs(qint32 userId, const QString& fullname);

} // namespace ZelvoraTest
