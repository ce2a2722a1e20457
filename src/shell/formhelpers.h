// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QTimer;
class QWidget;

// Small pieces that several windows set up alike.
namespace FormHelpers {

// Buttons follow their inputs by polling, not by change events: every 100 ms
// the command is enabled exactly when the rule holds. The window keeps the
// rule as a function of its own, so its click handler can check the same rule
// again (the button may be a tick behind the inputs). The timer is a child of
// the window under timerName and runs from now on.
QTimer* pollEnabling(QWidget* window, QAbstractButton* command, std::function<bool()> rule,
                     const QString& timerName = QStringLiteral("tmrCheck"));

// Hidden controls keep their room in the layout, so a fixed-size window does
// not jump when they show or hide.
void keepPlaceWhenHidden(const QList<QWidget*>& controls);

// Moves the window to the centre of the primary screen's free area.
void centreOnScreen(QWidget* window);

// Fills the drop-down list with the secret questions, in their stored order,
// with none chosen.
void fillSecretQuestions(QComboBox* list);

// Test support. With it on, the enabling polls started from then on tick at
// every pass of the event loop instead of every 100 ms, so a test sees a
// button follow its inputs as soon as events run, without waiting.
namespace Testing {
void pollAtOnce(bool on);
} // namespace Testing

} // namespace FormHelpers
