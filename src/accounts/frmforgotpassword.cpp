// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/frmforgotpassword.h"

#include "accounts/birthdate.h"
#include "accounts/birthdatefields.h"
#include "shell/formhelpers.h"
#include "shell/modphone.h"
#include "shell/texts.h"
#include "ui_frmforgotpassword.h"

frmForgotPassword::frmForgotPassword() : ui(std::make_unique<Ui::frmForgotPassword>())
{
    ui->setupUi(this);
    setCancelButton(ui->cmdCancel);

    ui->cboMonth->addItems(BirthDate::accountMonthNames());
    ui->cboMonth->setCurrentIndex(-1);
    FormHelpers::fillSecretQuestions(ui->cboSecretQuestion);
    m_birthDate = new BirthDateFields(ui->txtDay, ui->cboMonth, ui->txtYear, ui->lblError, this);
    // The window keeps its size when the answer hides the inputs.
    FormHelpers::keepPlaceWhenHidden({ui->fraAuthenticate});

    connect(ui->cmdRetrieve, &QPushButton::clicked, this, &frmForgotPassword::cmdRetrieve_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmForgotPassword::cmdCancel_Click);

    FormHelpers::pollEnabling(this, ui->cmdRetrieve, [this] { return requiredInputsFilled(); });

    useFixedDialogFrame();
    adjustSize();
    FormHelpers::centreOnScreen(this);
    ui->txtUsername->setFocus();

    // Load.
    Texts::setMessage(ui->lblError, QString());
}

frmForgotPassword::~frmForgotPassword() = default;

bool frmForgotPassword::requiredInputsFilled() const
{
    // Only the empty text counts as empty: blanks fill a box.
    return !ui->txtUsername->text().isEmpty() && !ui->txtDay->text().isEmpty() &&
           !ui->txtYear->text().isEmpty() && !ui->txtSecretAnswer->text().isEmpty() &&
           ui->cboMonth->currentIndex() >= 0 && ui->cboSecretQuestion->currentIndex() >= 0;
}

void frmForgotPassword::cmdRetrieve_Click()
{
    // The button follows the inputs only at the timer's next tick; this also
    // keeps Enter from doing anything once the password is shown, since that
    // empties the user name box.
    if (!requiredInputsFilled() || !modPhone.DbConnection)
        return;
    const BirthDateFields::CommandScope command(*m_birthDate);
    const std::optional<QDate> entered = m_birthDate->checkedDate();
    if (!entered)
        return;

    // The store runs the four checks; the first that fails ends the recovery.
    const Recovery recovery = modPhone.DbConnection->RecoverPassword(
        ui->txtUsername->text(), *entered,
        static_cast<qint16>(ui->cboSecretQuestion->currentIndex()), ui->txtSecretAnswer->text());
    switch (recovery.outcome) {
    case RecoveryOutcome::UserName:
        refuse(QStringLiteral("Su username no coincide."), ui->txtUsername);
        return;
    case RecoveryOutcome::BirthDate:
        refuse(QStringLiteral("Su fecha de nacimiento no coincide."), ui->txtDay);
        return;
    case RecoveryOutcome::Question:
        refuse(QStringLiteral("Su pregunta secreta no es"), ui->cboSecretQuestion);
        return;
    case RecoveryOutcome::Answer:
        refuse(QStringLiteral("Su respuesta secreta no coincide."), ui->txtSecretAnswer);
        return;
    case RecoveryOutcome::Throttled:
        // The store has said so; the inputs stay as typed.
        return;
    case RecoveryOutcome::Passed:
        break;
    }
    showPassword(recovery.password);
}

void frmForgotPassword::refuse(const QString& message, QWidget* input)
{
    Texts::setMessage(ui->lblError, message);
    input->setFocus(Qt::OtherFocusReason);
}

void frmForgotPassword::showPassword(const QString& password)
{
    ui->lblNote->setText(QStringLiteral("Su password es"));
    Texts::setMessage(ui->lblError, password);
    ui->lblError->setStyleSheet(
        QStringLiteral("color: rgb(0, 0, 0); font-weight: bold; background: transparent;"));
    ui->fraAuthenticate->hide();
    ui->txtUsername->clear();
    ui->cmdCancel->setText(QStringLiteral("Close"));
    ui->cmdCancel->setAccessibleName(QStringLiteral("Close"));
}

void frmForgotPassword::cmdCancel_Click() { Flow::unload(this); }
