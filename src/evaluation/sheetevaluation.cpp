// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/sheetevaluation.h"

#include "shell/formhelpers.h"
#include "shell/messagebox.h"

#include <QLocale>

namespace SheetEvaluation {
namespace {

QLineEdit* boxOf(const EvaluationControls& controls, Evaluation::TestInput input)
{
    switch (input) {
    case Evaluation::TestInput::Time:
        return controls.time;
    case Evaluation::TestInput::Kick:
        return controls.kick;
    case Evaluation::TestInput::Pull:
        return controls.pull;
    }
    return controls.time;
}

} // namespace

void prepare(const EvaluationControls& controls)
{
    // The result rows keep their place while hidden, so that the fixed-size
    // sheet does not jump when they appear.
    FormHelpers::keepPlaceWhenHidden(controls.resultRows);
    for (QWidget* resultRow : controls.resultRows)
        resultRow->setVisible(false);
    // Results belong to the inputs they were computed from. The sheets write
    // these boxes themselves only when they empty them after a save, and
    // the evaluation is gone then anyway.
    QLineEdit* kickCopy = controls.kickCopy;
    for (QLineEdit* input : {controls.time, controls.kick, controls.pull})
        QObject::connect(input, &QLineEdit::textChanged, kickCopy,
                         [kickCopy] { kickCopy->clear(); });
}

void run(QWidget* window, const EvaluationControls& controls)
{
    const Evaluation::Result result = Evaluation::EvaluateSwimmer(
        controls.time->text(), controls.kick->text(), controls.pull->text(), QLocale());

    // Every input is checked before anything is written: a bad one leaves
    // the results on the sheet as they were and says which box to correct
    // rather than failing silently. Inputs that evaluated once evaluate
    // again, so a refusal follows a changed input, which has already
    // withdrawn the earlier results from saving.
    if (!result.ok()) {
        MessageBox::show(window, Evaluation::messageFor(*result.badInput), MessageBox::Information,
                         MessageBox::Ok, Evaluation::messageTitle);
        boxOf(controls, Evaluation::inputToCorrect(*result.badInput))->setFocus();
        return;
    }

    for (size_t i = 0; i < result.splits.size(); ++i) {
        const Evaluation::Split& split = result.splits[i];
        controls.splits[i].average->setText(split.average);
        controls.splits[i].minutes->setText(split.minutes);
        controls.splits[i].seconds->setText(split.seconds);
        controls.splits[i].result->setText(split.result);
    }
    controls.level->setText(result.level);
    controls.strengthWord->setText(result.strength);
    controls.strength->setText(controls.strengthWord->text());

    for (QWidget* shown : controls.resultRows)
        shown->setVisible(true);

    controls.kickCopy->setText(result.kickCopy);
    controls.name->setFocus();
}

bool readyToSave(const EvaluationControls& controls)
{
    // Only a successful evaluation of the inputs as they stand fills the
    // hidden kick copy. A name of blanks counts as a name.
    return !controls.kickCopy->text().isEmpty() && !controls.name->text().isEmpty();
}

} // namespace SheetEvaluation
