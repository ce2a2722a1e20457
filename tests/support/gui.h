// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fixture.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <source_location>

class frmMain;
class QComboBox;
class QLineEdit;

namespace ZelvoraTest {

namespace detail {
// Fails the current test: the control named is missing from the window.
void missingControl(const QObject* window, const QString& name, const char* type,
                    const std::source_location& where);
} // namespace detail

// The window's control of that object name and type. A missing (or renamed)
// one fails the test with the control's name and type and the window's class
// and caption, at the line that asked, and the lookup gives a stand-in of the
// same type that no window shows, so the rest of the statement runs without
// a crash. FIND_CONTROL below also stops the test function there.
template <class T>
T* control(const QObject* window, const QString& name,
           const std::source_location& where = std::source_location::current())
{
    if (window)
        if (T* found = window->findChild<T*>(name))
            return found;
    detail::missingControl(window, name, T::staticMetaObject.className(), where);
    // One per type, kept to the end: a test may hold it across events.
    static T* const standIn = new T;
    return standIn;
}

// Same, but null for a missing control, after failing the test; for
// FIND_CONTROL.
template <class T>
T* controlOrNull(const QObject* window, const QString& name,
                 const std::source_location& where = std::source_location::current())
{
    if (window)
        if (T* found = window->findChild<T*>(name))
            return found;
    detail::missingControl(window, name, T::staticMetaObject.className(), where);
    return nullptr;
}

} // namespace ZelvoraTest

// Declares var as the control, failing and leaving the test function when it
// is missing.
#define FIND_CONTROL(var, Type, parent, name)                                                      \
    Type* var = ZelvoraTest::controlOrNull<Type>(parent, name);                                    \
    if (!var)                                                                                      \
    return

// Triggers an action that must exist and be enabled, as a user choosing it.
#define TRIGGER_ACTION(parent, name)                                                               \
    do {                                                                                           \
        FIND_CONTROL(action_, QAction, parent, name);                                              \
        QVERIFY2(action_->isEnabled(),                                                             \
                 qPrintable(QStringLiteral("action %1 is disabled").arg(action_->objectName())));  \
        action_->trigger();                                                                        \
    } while (false)

namespace ZelvoraTest {

// Every stand-in the program offers tests, at the state a test starts from,
// set when it is made and again when it goes, so that nothing one test
// changes reaches the next, also when a check failed halfway: message boxes
// and the save-file question answered automatically with nothing queued or
// recorded (a box takes its default button, the question is cancelled), the
// system's printers with no stand-in for the save dialog, the system clock,
// the system's fsync for written files, enabling polls at their 100 ms, the
// server store's own deadline and a locale chosen on purpose (C unless a test
// names another).
class Seams {
public:
    explicit Seams(const QLocale& locale = QLocale::c());
    ~Seams();
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;

    static void reset(const QLocale& locale = QLocale::c());
};

// A test whose every function starts from the seams above and leaves them
// so, in the C locale.
class SeamsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_seams = std::make_unique<Seams>(); }
    void cleanup() { m_seams.reset(); }

private:
    std::unique_ptr<Seams> m_seams;
};

// The state a GUI test starts from and leaves behind: the seams above, no
// window loaded, signed out, the windows connected by the program's own
// window flow, the end of the program observed instead of quitting the
// test, and the user's settings (QSettings, user scope) in a folder of the
// session's own, empty at its start, so that no test writes the real
// user's settings or meets another test's.
class GuiSession {
public:
    explicit GuiSession(const QLocale& locale = QLocale::c());
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    // Whether the program would have ended since the session began.
    bool ended() const { return m_ended; }
    // Unloads every window and lets their deferred deletion run.
    static void unloadAll();

private:
    // Made first and gone last, so windows unloading at the end still meet
    // the automatic answers and write their settings into the session's.
    Seams m_seams;
    QTemporaryDir m_settings;
    bool m_ended = false;
};

// A window's text box or drop-down list by object name, checked as control().
QLineEdit* box(const QWidget* window, const QString& name,
               const std::source_location& where = std::source_location::current());
QComboBox* list(const QWidget* window, const QString& name,
                const std::source_location& where = std::source_location::current());

// Lets queued events, deferred deletes and zero-delay timers run.
void settle();

// Signs in as the account the way the login window hands over: opens the
// store when it is not open, signs in through it where a server's functions
// need the session (null when that finds no account), sets the signed-in
// user and shows the main window.
frmMain* signInAs(qint32 userId, const QString& fullname);

// What a test of the windows a coach works in starts from: at init() a
// program folder, a GUI session in the locale given, enabling polls at once
// (so that no check waits out the 100 ms poll; the session puts it back), the
// clock at now when one is given, and the coach Ana Pérez; at cleanup() the
// session goes first, its windows with it, then the folder.
class CoachWindowTest : public QObject {
protected:
    void startCoach(const QLocale& locale, const QDateTime& now = {});
    void endCoach();

    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    qint32 coach = 0;
    // The main window, once the test has signed in.
    frmMain* main = nullptr;
};

} // namespace ZelvoraTest
