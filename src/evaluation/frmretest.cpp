// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/frmretest.h"

#include "evaluation/sheetboxes.h"
#include "shell/artwork.h"
#include "shell/clock.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/texts.h"
#include "ui_frmretest.h"

#include <QLocale>

frmRetest::frmRetest(QWidget* owner) : FormDialog(owner), ui(std::make_unique<Ui::frmRetest>())
{
    ui->setupUi(this);
    m_evaluation = evaluationControls(*ui);
    setCancelButton(ui->cmdClose);
    ui->Image1->setPixmap(Artwork::scene(Artwork::Scene::Swimmer, {360, 300}));
    // The name, address and telephone come whole from the store.
    Flow::prepareControls(this);
    SheetEvaluation::prepare(m_evaluation);

    // Load: the swimmer last chosen, as the list holds it.
    m_id = modPhone.SelectedSwimmerId;
    const SwimmerTexts& swimmer = modPhone.SelectedSwimmer;
    ui->txtFullname->setText(swimmer.fullname);
    ui->txtMobile->setText(swimmer.mobile);
    ui->txtdireccion->setText(swimmer.direccion);
    for (QLineEdit* box : {ui->txtFullname, ui->txtMobile, ui->txtdireccion})
        box->setCursorPosition(0);
    setWindowTitle(Texts::caption(QStringLiteral("Reevaluar a "), swimmer.fullname));

    // A test is taken today or earlier, by the program's clock.
    const QDate today = Clock::now().date();
    ui->dtpTakenOn->setDisplayFormat(Clock::shortDateFormat(QLocale()));
    ui->dtpTakenOn->setMaximumDate(today);
    ui->dtpTakenOn->setDate(today);

    connect(ui->Command1, &QPushButton::clicked, this,
            [this] { SheetEvaluation::run(this, m_evaluation); });
    connect(ui->cmdAdd, &QPushButton::clicked, this, &frmRetest::cmdAdd_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &frmRetest::cmdClose_Click);
    FormHelpers::pollEnabling(this, ui->cmdAdd,
                              [this] { return SheetEvaluation::readyToSave(m_evaluation); });

    useFixedDialogFrame();
    ui->txtEmail->setFocus();
}

frmRetest::~frmRetest() = default;

void frmRetest::cmdAdd_Click()
{
    // The button follows the inputs only at the timer's next tick.
    if (!SheetEvaluation::readyToSave(m_evaluation) || !modPhone.DbConnection)
        return;
    // Stored exactly as the boxes hold them, hand corrections included.
    const EvaluationTexts texts = EvaluationTexts::of(readSheet(sheetBoxes(*ui)));
    const SaveAttempt attempt;
    const qint32 saved = modPhone.DbConnection->InsertEvaluation(m_id, modPhone.CurrentUserId,
                                                                 ui->dtpTakenOn->date(), texts);
    // A server out of reach keeps the sheet as typed, for another try.
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdAdd->text());
        return;
    }
    if (saved == 0)
        MessageBox::show(this,
                         QStringLiteral("No se guardo la prueba: el nadador ya no esta "
                                        "seleccionado o se borro en otra computadora."),
                         MessageBox::Information, MessageBox::Ok, windowTitle());
    else
        Q_EMIT evaluationSaved();
    Flow::unload(this);
}

void frmRetest::cmdClose_Click() { Flow::unload(this); }
