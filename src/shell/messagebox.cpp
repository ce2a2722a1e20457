// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/messagebox.h"

#include <QMessageBox>
#include <QPushButton>

namespace MessageBox {
namespace {

// Shows a QMessageBox and turns the clicked button into a Button or, with answering on, takes the
// reply from a queue. show() records each call before it chooses between the two, so shown() also
// grows while real boxes appear. The state is one static object, and clear() leaves its automatic
// switch unchanged.
struct TestState {
    bool automatic = false;
    std::deque<Button> answers;
    std::vector<Shown> shown;
};

TestState& testState()
{
    static TestState state;
    return state;
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Information:
        return QMessageBox::Information;
    case Question:
        return QMessageBox::Question;
    case Warning:
        return QMessageBox::Warning;
    case Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

Button show(QWidget* parent, const QString& text, Icon icon, Buttons buttons, const QString& title,
            Button defaultButton)
{
    TestState& state = testState();
    state.shown.push_back({text, icon, buttons, title, defaultButton});
    if (state.automatic) {
        if (state.answers.empty())
            return defaultButton;
        // The queued answer is returned as it is, without a check that the box offers that button.
        const Button answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }

    QMessageBox box(toQt(icon), title, text, QMessageBox::NoButton, parent);
    // A quoted name or path is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    // buttons is a bit mask: Yes | No is 6, which creates those two and leaves ok null.
    QPushButton* ok = (buttons & Ok) ? box.addButton(QMessageBox::Ok) : nullptr;
    QPushButton* yes = (buttons & Yes) ? box.addButton(QMessageBox::Yes) : nullptr;
    QPushButton* no = (buttons & No) ? box.addButton(QMessageBox::No) : nullptr;
    // A default the box does not have falls through to ok; a Yes/No box asked for Ok gets no
    // explicit default here.
    if (defaultButton == Yes && yes)
        box.setDefaultButton(yes);
    else if (defaultButton == No && no)
        box.setDefaultButton(no);
    else if (ok)
        box.setDefaultButton(ok);
    box.setEscapeButton(no ? no : ok);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The null test matters: on a box with only Ok, yes is null, and a null clicked would
    // otherwise compare equal and answer Yes.
    if (clicked && clicked == yes)
        return Yes;
    if (clicked && clicked == no)
        return No;
    return no ? No : Ok;
}

namespace Testing {
void answerAutomatically(bool on) { testState().automatic = on; }
void queueAnswer(Button answer) { testState().answers.push_back(answer); }
const std::vector<Shown>& shown() { return testState().shown; }
void clear()
{
    testState().answers.clear();
    testState().shown.clear();
}
} // namespace Testing

} // namespace MessageBox
