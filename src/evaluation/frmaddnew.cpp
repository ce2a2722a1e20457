// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/frmaddnew.h"

#include "evaluation/sheetboxes.h"
#include "shell/artwork.h"
#include "shell/clock.h"
#include "shell/formhelpers.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "ui_frmaddnew.h"

frmAddNew::frmAddNew(QWidget* owner) : FormDialog(owner), ui(std::make_unique<Ui::frmAddNew>())
{
    ui->setupUi(this);
    m_evaluation = evaluationControls(*ui);
    setCancelButton(ui->cmdClose);

    ui->Image1->setPixmap(Artwork::scene(Artwork::Scene::Swimmer, {360, 300}));
    SheetEvaluation::prepare(m_evaluation);

    connect(ui->Command1, &QPushButton::clicked, this,
            [this] { SheetEvaluation::run(this, m_evaluation); });
    connect(ui->cmdAdd, &QPushButton::clicked, this, &frmAddNew::cmdAdd_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &frmAddNew::cmdClose_Click);

    FormHelpers::pollEnabling(this, ui->cmdAdd,
                              [this] { return SheetEvaluation::readyToSave(m_evaluation); });

    useFixedDialogFrame();
    ui->txtFullname->setFocus();
}

frmAddNew::~frmAddNew() = default;

void frmAddNew::cmdAdd_Click()
{
    // The button follows the inputs only at the timer's next tick: a second
    // click of a double-click, or a name emptied just before the click, must
    // not store a row.
    if (!SheetEvaluation::readyToSave(m_evaluation) || !modPhone.DbConnection)
        return;
    // Stored exactly as the boxes hold them, hand corrections of the results
    // included.
    const SheetBoxes boxes = sheetBoxes(*ui);
    const SaveAttempt attempt;
    // The swimmer's first test is dated today, by the program's clock.
    modPhone.DbConnection->InsertSwimmer(modPhone.CurrentUserId, readSheet(boxes),
                                         Clock::now().date());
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
