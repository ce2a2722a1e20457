// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <deque>
#include <vector>

class QWidget;

// Every message box of the program goes through here, with its text, icon,
// buttons and title. Tests queue answers and read what was shown.
namespace MessageBox {

enum Icon { Information, Question, Warning, Critical };
enum Button { Ok = 0x1, Yes = 0x2, No = 0x4 };
using Buttons = int;

// Shows a modal box and returns the button pressed (Esc or the close box
// answer No on a Yes/No box and Ok otherwise).
Button show(QWidget* parent, const QString& text, Icon icon, Buttons buttons, const QString& title,
            Button defaultButton = Ok);

struct Shown {
    QString text;
    Icon icon;
    Buttons buttons;
    QString title;
    Button defaultButton;
};

// Test support. With answering on, no box is shown: each call takes the next
// queued answer, or its default button when none is queued, and is recorded.
namespace Testing {
void answerAutomatically(bool on);
void queueAnswer(Button answer);
const std::vector<Shown>& shown();
void clear();
} // namespace Testing

} // namespace MessageBox
