// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/frmaddnew.h"

#include "evaluation/sheetboxes.h"
#include "evaluation/evaluation.h"
#include "shell/artwork.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "ui_frmaddnew.h"

#include <QLocale>

frmAddNew::frmAddNew(QWidget* owner) : FormDialog(owner), ui(std::make_unique<Ui::frmAddNew>())
{
    ui->setupUi(this);
    setCancelButton(ui->cmdClose);

    ui->Image1->setPixmap(Artwork::scene(Artwork::Scene::Swimmer, {360, 300}));

    // The result rows appear after the first evaluation; they keep their
    // place meanwhile so that the fixed-size sheet does not jump.
    FormHelpers::keepPlaceWhenHidden(resultRows());
    for (QWidget* resultRow : resultRows())
        resultRow->setVisible(false);

    connect(ui->Command1, &QPushButton::clicked, this, &frmAddNew::Command1_Click);
    connect(ui->cmdAdd, &QPushButton::clicked, this, &frmAddNew::cmdAdd_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &frmAddNew::cmdClose_Click);
    // Results belong to the inputs they were computed from: any change of a
    // test input withdraws them from saving until PROCESAR runs again. The
    // sheet itself writes these boxes only when it empties them after a
    // save, and the evaluation is gone then anyway.
    for (QLineEdit* input : {ui->txtEmail, ui->txtFolio, ui->txtentrega})
        connect(input, &QLineEdit::textChanged, this, &frmAddNew::withdrawEvaluation);

    FormHelpers::pollEnabling(this, ui->cmdAdd, [this] { return requiredInputsFilled(); });

    useFixedDialogFrame();
    ui->txtFullname->setFocus();
}

frmAddNew::~frmAddNew() = default;

bool frmAddNew::requiredInputsFilled() const
{
    // Only a successful evaluation of the inputs as they stand fills the
    // hidden kick copy, so saving needs a name and such an evaluation. A name
    // of blanks counts as a name.
    return !ui->txtPhone->text().isEmpty() && !ui->txtFullname->text().isEmpty();
}

QLineEdit* frmAddNew::boxOf(Evaluation::TestInput input) const
{
    switch (input) {
    case Evaluation::TestInput::Time:
        return ui->txtEmail;
    case Evaluation::TestInput::Kick:
        return ui->txtFolio;
    case Evaluation::TestInput::Pull:
        return ui->txtentrega;
    }
    return ui->txtEmail;
}

QList<QWidget*> frmAddNew::resultRows() const
{
    return {ui->Label8,        ui->Label9,    ui->Label4_8, ui->Label4_1,
            ui->txtaccesorios, ui->txtestado, ui->txtfecha, ui->txtcondiciones};
}

void frmAddNew::withdrawEvaluation() { ui->txtPhone->clear(); }

void frmAddNew::Command1_Click()
{
    const Evaluation::Result result = Evaluation::EvaluateSwimmer(
        ui->txtEmail->text(), ui->txtFolio->text(), ui->txtentrega->text(), QLocale());

    // Every input is checked before anything is written: a bad one leaves
    // the results on the sheet as they were and says which box to correct
    // rather than failing silently. Inputs that evaluated once evaluate
    // again, so a refusal follows a changed input, which has already
    // withdrawn the earlier results from saving.
    if (!result.ok()) {
        MessageBox::show(this, Evaluation::messageFor(*result.badInput), MessageBox::Information,
                         MessageBox::Ok, Evaluation::messageTitle);
        boxOf(Evaluation::inputToCorrect(*result.badInput))->setFocus();
        return;
    }

    struct SplitControls {
        QLabel* average;
        QLabel* minutes;
        QLabel* seconds;
        QLineEdit* result;
    };
    const SplitControls splits[] = {
        {ui->Label22, ui->Label15, ui->Label14, ui->txtaccesorios},
        {ui->Label23, ui->Label25_1, ui->Label11, ui->txtestado},
        {ui->Label24, ui->Label13, ui->Label12, ui->txtfecha},
    };
    for (size_t i = 0; i < result.splits.size(); ++i) {
        const Evaluation::Split& split = result.splits[i];
        splits[i].average->setText(split.average);
        splits[i].minutes->setText(split.minutes);
        splits[i].seconds->setText(split.seconds);
        splits[i].result->setText(split.result);
    }
    ui->txtcondiciones->setText(result.level);
    ui->Label19->setText(result.strength);
    ui->txtmodelo->setText(ui->Label19->text());

    for (QWidget* shown : resultRows())
        shown->setVisible(true);

    ui->txtPhone->setText(result.kickCopy);
    ui->txtFullname->setFocus();
}

void frmAddNew::cmdAdd_Click()
{
    // The button follows the inputs only at the timer's next tick: a second
    // click of a double-click, or a name emptied just before the click, must
    // not store a row.
    if (!requiredInputsFilled() || !modPhone.DbConnection)
        return;
    // Stored exactly as the boxes hold them, hand corrections of the results
    // included.
    const SheetBoxes boxes = sheetBoxes(*ui);
    const SaveAttempt attempt;
    modPhone.DbConnection->InsertSwimmer(modPhone.CurrentUserId, readSheet(boxes));
    // A server out of reach keeps the sheet as typed, for another try.
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdAdd->text());
        return;
    }

    clearSheet(boxes);
    // The heading goes blank with the strength word and stays blank while
    // the sheet is open.
    for (QLabel* label : {ui->Label18, ui->Label19, ui->Label20, ui->Label21, ui->Label22,
                          ui->Label23, ui->Label24})
        label->clear();

    Q_EMIT swimmerSaved();
    ui->txtFullname->setFocus();
}

void frmAddNew::cmdClose_Click() { Flow::unload(this); }
