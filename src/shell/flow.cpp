#include "shell/flow.h"

#include "shell/texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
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

// Ends a modal show when its window is hidden (an unload hides it first).
class HideWatcher : public QObject {
public:
    explicit HideWatcher(QEventLoop* loop) : m_loop(loop) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A minimised window gets a hide event too, but stays visible.
        if (event->type() == QEvent::Hide && !static_cast<QWidget*>(watched)->isVisible())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop* m_loop;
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

void showModal(QWidget* window)
{
    QPointer<QWidget> guard(window);
    window->setWindowModality(Qt::ApplicationModal);
    showModeless(window);
    if (!guard || !guard->isVisible())
        return;
    QEventLoop loop;
    HideWatcher watcher(&loop);
    window->installEventFilter(&watcher);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    if (guard)
        guard->removeEventFilter(&watcher);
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
