// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <typeinfo>

class QDialog;

// The life of the program's windows. A window is loaded when it is created
// (its constructor is its Load event), exists at most once, keeps its contents
// while hidden and is destroyed by unload() after its unloadEvent() ran. The
// program ends when, after an event has been handled, no window is loaded.
class Form {
public:
    virtual ~Form() = default;

protected:
    friend struct FlowAccess;
    // Runs when the window unloads, before it is destroyed.
    virtual void unloadEvent() {}
    // Whether the title bar's close box unloads the window; a window without
    // a close box ignores a close request.
    virtual bool hasCloseBox() const { return true; }
};

namespace Flow {

namespace detail {
QWidget* findLoaded(const std::function<bool(QWidget*)>& isA);
void registerLoaded(QWidget* window);
} // namespace detail

// The loaded window of class W, or null.
template <class W> W* find()
{
    return static_cast<W*>(detail::findLoaded([](QWidget* w) { return typeid(*w) == typeid(W); }));
}

// The loaded window of class W, loading it first when it is not. A window
// loaded here gets an event filter that turns its close box into unload(), or
// ignores the close box when its Form says it has none.
template <class W, class... Args> W* load(Args&&... args)
{
    if (W* existing = find<W>())
        return existing;
    W* window = new W(std::forward<Args>(args)...);
    detail::registerLoaded(window);
    return window;
}

// Gives a window's controls the program's rules for texts: text boxes
// without Qt's default limit of 32,767 characters, which would cut a longer
// text silently, and labels that show their texts plainly. load() applies it
// once the window is constructed; a window whose Load fills its boxes calls it
// first, before it fills them.
void prepareControls(QWidget* window);

bool isLoaded(const QWidget* window);
bool anyLoaded();
QList<QWidget*> loadedWindows();

void showModeless(QWidget* window);
// Shows the dialog application-modal; returns once it has been hidden or
// unloaded.
void showModal(QDialog* window);
void hide(QWidget* window);
// Unloads the window (and the loaded windows it owns): runs its unloadEvent,
// hides it and destroys it once control is back in the event loop.
void unload(QWidget* window);

// Runs for each window as it loads, after its Load (its constructor) and before
// it is first shown: the application connects the window's signals there, so
// a window is connected whoever loads it. One observer at a time; an empty
// one connects nothing.
void setLoadObserver(std::function<void(QWidget*)> observer);

// What ending the program means; the default quits the application. Tests
// replace it to observe the end.
void setEndHandler(std::function<void()> handler);

} // namespace Flow
