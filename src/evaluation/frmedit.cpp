// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/frmedit.h"

#include "evaluation/sheetboxes.h"
#include "shell/artwork.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"
#include "ui_frmedit.h"

#include <QPointer>

frmEdit::frmEdit(QWidget* owner) : FormDialog(owner), ui(std::make_unique<Ui::frmEdit>())
{
    ui->setupUi(this);
    setWindowIcon(Artwork::appIcon());
    setCancelButton(ui->cmdCancel);
    ui->Image2->setPixmap(Artwork::scene(Artwork::Scene::Swimmer, {400, 260}));

    // The sheet takes texts of any length, as the store holds them.
    Flow::prepareControls(this);
    // The buttons keep their place while hidden for printing, so the window
    // does not shrink under the picture being taken.
    FormHelpers::keepPlaceWhenHidden({ui->cmdUpdate, ui->cmdCancel, ui->Command1});
    useFixedDialogFrame();

    connect(ui->cmdUpdate, &QPushButton::clicked, this, &frmEdit::cmdUpdate_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmEdit::cmdCancel_Click);
    connect(ui->Command1, &QPushButton::clicked, this, &frmEdit::Command1_Click);

    // Load: the texts of the swimmer last chosen, whatever they are.
    m_id = modPhone.SelectedSwimmerId;
    m_version = modPhone.SelectedSwimmerVersion;
    fillSheet(sheetBoxes(*ui), modPhone.SelectedSwimmer);
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setCursorPosition(0);

    FormHelpers::pollEnabling(
        this, ui->cmdUpdate, [this] { return requiredInputsFilled(); }, QStringLiteral("tmrcheck"));
    ui->txtFullname->setFocus();
}

frmEdit::~frmEdit() = default;

bool frmEdit::requiredInputsFilled() const
{
    // The hidden kick copy stands for a stored evaluation.
    return !ui->txtPhone->text().isEmpty() && !ui->txtFullname->text().isEmpty();
}

void frmEdit::cmdUpdate_Click()
{
    const SheetBoxes boxes = sheetBoxes(*ui);
    const SwimmerTexts texts = readSheet(boxes);
    // The update matches nothing when no swimmer is chosen (id 0), the row
    // is gone or another account's, or it was written since the list was
    // read; say so rather than drop the edits silently.
    const SaveAttempt attempt;
    const SwimmerWrite saved =
        modPhone.DbConnection
            ? modPhone.DbConnection->UpdateSwimmer(m_id, modPhone.CurrentUserId, m_version, texts)
            : SwimmerWrite::Gone;
    // A server out of reach keeps the sheet and the choice, for another try.
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdUpdate->text());
        return;
    }
    if (saved == SwimmerWrite::Changed) {
        // The swimmer stays chosen: the list's reload shows it, and the
        // sheet opened again, as it is now.
        MessageBox::show(this,
                         QStringLiteral("No se guardaron los cambios: el nadador se cambio o se "
                                        "borro en otra computadora."),
                         MessageBox::Information, MessageBox::Ok,
                         QStringLiteral("Modicar datos del  Nadador"));
        Flow::unload(this);
        return;
    }
    if (saved == SwimmerWrite::Gone)
        MessageBox::show(this,
                         QStringLiteral("No se guardaron los cambios: el nadador ya no esta "
                                        "seleccionado o ya no existe."),
                         MessageBox::Information, MessageBox::Ok,
                         QStringLiteral("Modicar datos del  Nadador"));

    clearSheet(boxes);
    modPhone.SelectedSwimmerId = 0;
    modPhone.SelectedSwimmer = SwimmerTexts{};
    modPhone.SelectedSwimmerVersion = SwimmerRecord::firstVersion;
    Flow::unload(this);
}

void frmEdit::cmdCancel_Click()
{
    // Only the id is forgotten; the texts stay for the next opening.
    modPhone.SelectedSwimmerId = 0;
    Flow::unload(this);
}

void frmEdit::Command1_Click()
{
    // The sheet is printed without its buttons and without a text cursor; the
    // buttons keep their enabled state, and the focus comes back afterwards.
    QPointer<QWidget> focused = focusWidget();
    if (focused)
        focused->clearFocus();
    ui->Command1->hide();
    ui->cmdCancel->hide();
    ui->cmdUpdate->hide();
    const QImage sheet = grab().toImage();
    Printing::print(this, {windowTitle(), ui->txtFullname->text(),
                           [&sheet](Printing::Sheet& page) { Printing::drawFitted(page, sheet); }});
    ui->Command1->show();
    ui->cmdCancel->show();
    ui->cmdUpdate->show();
    if (focused)
        focused->setFocus();
}
