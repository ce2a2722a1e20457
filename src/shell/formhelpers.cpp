// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/formhelpers.h"

#include "store/records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace FormHelpers {
namespace {
// Set-up steps that windows call while they are built, plus one process-wide switch that
// pollEnabling reads when it creates a timer; timers already running keep their interval.
bool& pollingAtOnce()
{
    static bool atOnce = false;
    return atOnce;
}
} // namespace

QTimer* pollEnabling(QWidget* window, QAbstractButton* command, std::function<bool()> rule,
                     const QString& timerName)
{
    auto* timer = new QTimer(window);
    timer->setObjectName(timerName);
    timer->setInterval(pollingAtOnce() ? 0 : 100);
    // With command as the context object, the connection ends when the button is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(timer, &QTimer::timeout, command,
                     [command, rule = std::move(rule)] { command->setEnabled(rule()); });
    timer->start();
    return timer;
}

void keepPlaceWhenHidden(const QList<QWidget*>& controls)
{
    for (QWidget* control : controls) {
        QSizePolicy policy = control->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        control->setSizePolicy(policy);
    }
}

void centreOnScreen(QWidget* window)
{
    // Uses the window's current size, so size it first: 400x300 on a free area of 1920x1080 at the
    // origin moves to (760, 390).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void fillSecretQuestions(QComboBox* list)
{
    for (const QString& question : secretQuestions())
        list->addItem(question);
    // Qt selects the first item added to an empty list; this undoes it.
    list->setCurrentIndex(-1);
}

namespace Testing {
void pollAtOnce(bool on) { pollingAtOnce() = on; }
} // namespace Testing

} // namespace FormHelpers
