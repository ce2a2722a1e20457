// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/frmcreateaccount.h"

#include "accounts/birthdate.h"
#include "accounts/birthdatefields.h"
#include "shell/formhelpers.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/texts.h"
#include "ui_frmcreateaccount.h"

frmCreateAccount::frmCreateAccount() : ui(std::make_unique<Ui::frmCreateAccount>())
{
    ui->setupUi(this);
    setCancelButton(ui->cmdCancel);

    ui->cboMonth->addItems(BirthDate::creationMonthNames());
    ui->cboMonth->setCurrentIndex(-1);
    FormHelpers::fillSecretQuestions(ui->cboSecretQuestion);
    m_birthDate = new BirthDateFields(ui->txtDay, ui->cboMonth, ui->txtYear, ui->lblError, this);

    connect(ui->cmdCreate, &QPushButton::clicked, this, &frmCreateAccount::cmdCreate_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmCreateAccount::cmdCancel_Click);

    FormHelpers::pollEnabling(this, ui->cmdCreate, [this] { return requiredInputsFilled(); });

    useFixedDialogFrame();
    adjustSize();
    FormHelpers::centreOnScreen(this);
    ui->txtFullname->setFocus();

    // Load.
    Texts::setMessage(ui->lblError, QString());
}

frmCreateAccount::~frmCreateAccount() = default;

bool frmCreateAccount::requiredInputsFilled() const
{
    // Only the empty text counts as empty: blanks fill a box.
    return !ui->txtFullname->text().isEmpty() && !ui->txtUsername->text().isEmpty() &&
           !ui->txtPassword->text().isEmpty() && !ui->txtDay->text().isEmpty() &&
           !ui->txtYear->text().isEmpty() && !ui->txtSecretAnswer->text().isEmpty() &&
           ui->cboMonth->currentIndex() >= 0 && ui->cboSecretQuestion->currentIndex() >= 0;
}

void frmCreateAccount::cmdCreate_Click()
{
    // The button follows the inputs only at the timer's next tick; a box
    // emptied just before Enter must not reach the store.
    if (!requiredInputsFilled() || !modPhone.DbConnection)
        return;
    const BirthDateFields::CommandScope command(*m_birthDate);
    const std::optional<QDate> dob = m_birthDate->checkedDate();
    if (!dob)
        return;
    if (modPhone.DbConnection->FindUserByUsername(ui->txtUsername->text()).count > 0) {
        refuseDuplicate();
        return;
    }
    // Every text goes in exactly as typed, blanks included.
    UserRecord user;
    user.fullname = ui->txtFullname->text();
    user.username = ui->txtUsername->text();
    user.password = ui->txtPassword->text();
    user.dob = *dob;
    user.secretq = static_cast<qint16>(ui->cboSecretQuestion->currentIndex());
    user.secreta = ui->txtSecretAnswer->text();
    // The store checks the name again in the transaction that adds the row,
    // in case another copy of the program has just taken it.
    const SaveAttempt attempt;
    const bool added = modPhone.DbConnection->InsertUser(user);
    // A server out of reach keeps the window as typed, for another try.
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdCreate->text());
        return;
    }
    if (!added) {
        refuseDuplicate();
        return;
    }
    Flow::unload(this);
}

void frmCreateAccount::refuseDuplicate()
{
    Texts::setMessage(ui->lblError,
                      QStringLiteral("Duplicate Username! Please, enter another username."));
    ui->txtUsername->clear();
    ui->txtUsername->setFocus(Qt::OtherFocusReason);
}

void frmCreateAccount::cmdCancel_Click() { Flow::unload(this); }
