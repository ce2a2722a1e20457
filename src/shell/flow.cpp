// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/flow.h"

#include "shell/texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

struct FlowAccess {
    static void unloadEvent(Form* form) { form->unloadEvent(); }
    static bool hasCloseBox(const Form* form) { return form->hasCloseBox(); }
};

namespace Flow {
namespace {

std::vector<QPointer<QWidget>>& registry()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

std::function<void()>& endHandler()
{
    static std::function<void()> handler = [] { QCoreApplication::exit(0); };
    return handler;
}

std::function<void(QWidget*)>& loadObserver()
{
    static std::function<void(QWidget*)> observer;
    return observer;
}

void pruneDestroyed()
{
    auto& windows = registry();
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [](const QPointer<QWidget>& w) { return w.isNull(); }),
                  windows.end());
}

// Ending is decided once the whole event has been handled, so a handler may
// unload one window and show the next.
void scheduleEndCheck()
{
    QTimer::singleShot(0, qApp, [] {
        if (!anyLoaded())
            endHandler()();
    });
}

// Turns the close box into an unload.
class WindowFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        event->ignore();
        auto* form = dynamic_cast<Form*>(window);
        if (!form || FlowAccess::hasCloseBox(form))
            unload(window);
        return true;
    }
};

} // namespace

namespace detail {

QWidget* findLoaded(const std::function<bool(QWidget*)>& isA)
{
    pruneDestroyed();
    for (const auto& window : registry())
        if (isA(window))
            return window;
    return nullptr;
}

void registerLoaded(QWidget* window)
{
    prepareControls(window);
    registry().emplace_back(window);
    window->installEventFilter(new WindowFilter(window));
    if (loadObserver())
        loadObserver()(window);
}

} // namespace detail

void prepareControls(QWidget* window)
{
    // A text box has no length limit unless its window sets one.
    constexpr int qtDefaultMaxLength = 32767;
    for (QLineEdit* box : window->findChildren<QLineEdit*>())
        if (box->maxLength() == qtDefaultMaxLength)
            box->setMaxLength(std::numeric_limits<int>::max());
    Texts::showPlain(window);
}

bool isLoaded(const QWidget* window)
{
    pruneDestroyed();
    const auto& windows = registry();
    return std::any_of(windows.begin(), windows.end(),
                       [window](const QPointer<QWidget>& w) { return w == window; });
}

bool anyLoaded()
{
    pruneDestroyed();
    return !registry().empty();
}

QList<QWidget*> loadedWindows()
{
    pruneDestroyed();
    QList<QWidget*> windows;
    for (const auto& window : registry())
        windows.append(window);
    return windows;
}

void showModeless(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void showModal(QDialog* window)
{
    QPointer<QDialog> guard(window);
    // The modality is set before the first show, which is when it takes
    // effect; exec() then finds the dialog shown, raised and active.
    window->setWindowModality(Qt::ApplicationModal);
    showModeless(window);
    if (!guard || !guard->isVisible())
        return;
    // Qt's own modal loop ends when the dialog is hidden, which every unload
    // does first; a minimised dialog stays open.
    window->exec();
}

void hide(QWidget* window) { window->hide(); }

void unload(QWidget* window)
{
    if (!isLoaded(window))
        return;
    // Windows owned by this one go first (the find window with the main one).
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow() && isLoaded(child))
            unload(child);
    auto& windows = registry();
    windows.erase(std::remove(windows.begin(), windows.end(), QPointer<QWidget>(window)),
                  windows.end());
    if (auto* form = dynamic_cast<Form*>(window))
        FlowAccess::unloadEvent(form);
    window->hide();
    window->deleteLater();
    scheduleEndCheck();
}

void setLoadObserver(std::function<void(QWidget*)> observer)
{
    loadObserver() = std::move(observer);
}

void setEndHandler(std::function<void()> handler)
{
    endHandler() = handler ? std::move(handler) : [] { QCoreApplication::exit(0); };
}

} // namespace Flow
