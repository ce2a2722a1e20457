// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/frmeditacctinfo.h"

#include "accounts/birthdate.h"
#include "shell/formhelpers.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/texts.h"
#include "ui_frmeditacctinfo.h"

frmEditAcctInfo::frmEditAcctInfo(QWidget* parent)
    : FormDialog(parent), ui(std::make_unique<Ui::frmEditAcctInfo>())
{
    ui->setupUi(this);
    setCancelButton(ui->cmdCancel);
    // The stored secrets may be longer than a box takes by default; the
    // limit goes before Load fills the boxes, or they would be cut.
    Flow::prepareControls(this);

    ui->cboMonth->addItems(BirthDate::accountMonthNames());
    ui->cboMonth->setCurrentIndex(-1);
    FormHelpers::fillSecretQuestions(ui->cboSecretQuestion);

    connect(ui->cmdUpdate, &QPushButton::clicked, this, &frmEditAcctInfo::cmdUpdate_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmEditAcctInfo::cmdCancel_Click);
    connect(ui->chkShowPassword, &QCheckBox::toggled, this,
            &frmEditAcctInfo::chkShowPassword_Click);

    FormHelpers::pollEnabling(this, ui->cmdUpdate, [this] { return requiredInputsFilled(); });

    // Centred over the window that opens it when first shown.
    useFixedDialogFrame();
    adjustSize();
    ui->txtPassword->setFocus();

    // Load.
    LoadAccountInfo();
    Texts::setMessage(ui->lblError, QString());
}

frmEditAcctInfo::~frmEditAcctInfo() = default;

void frmEditAcctInfo::LoadAccountInfo()
{
    if (!modPhone.DbConnection)
        return;
    const UserLookup found = modPhone.DbConnection->LoadUser(modPhone.CurrentUserId);
    if (found.count == 0)
        return; // the window stays empty
    const UserRecord& account = found.first;
    ui->txtFullname->setText(account.fullname);
    ui->txtUsername->setText(account.username);
    const BirthDate::Shown dob = BirthDate::show(account.dob);
    ui->txtDay->setText(dob.day);
    ui->cboMonth->setCurrentIndex(dob.monthPosition);
    ui->txtYear->setText(dob.year);
    ui->txtPassword->setText(account.password);
    // No stored question, or one outside the list, selects nothing.
    ui->cboSecretQuestion->setCurrentIndex(account.secretq.value_or(-1));
    ui->txtSecretAnswer->setText(account.secreta);

    LoadedPassword = ui->txtPassword->text();
    LoadedQuestion = static_cast<qint16>(ui->cboSecretQuestion->currentIndex());
    LoadedAnswer = ui->txtSecretAnswer->text();
}

bool frmEditAcctInfo::requiredInputsFilled() const
{
    // Only the empty text counts as empty: blanks fill a box.
    return !ui->txtPassword->text().isEmpty() && !ui->txtSecretAnswer->text().isEmpty() &&
           ui->cboSecretQuestion->currentIndex() >= 0;
}

void frmEditAcctInfo::chkShowPassword_Click()
{
    ui->txtPassword->setEchoMode(ui->chkShowPassword->isChecked() ? QLineEdit::Normal
                                                                  : QLineEdit::Password);
}

void frmEditAcctInfo::cmdUpdate_Click()
{
    // The button follows the inputs only at the timer's next tick; a box
    // emptied just before Enter must not reach the store.
    if (!requiredInputsFilled() || !modPhone.DbConnection)
        return;
    const QString password = ui->txtPassword->text();
    const qint16 question = static_cast<qint16>(ui->cboSecretQuestion->currentIndex());
    const QString answer = ui->txtSecretAnswer->text();
    // Exact comparisons: a change of letter case is a change.
    if (answer == LoadedAnswer && password == LoadedPassword && question == LoadedQuestion) {
        Texts::setMessage(
            ui->lblError,
            QStringLiteral("Cannot proceed to update because no changes have been made."));
        return;
    }
    Texts::setMessage(ui->lblError, QString());
    // The texts go to the store exactly as typed.
    const SaveAttempt attempt;
    const bool saved = modPhone.DbConnection->UpdateUserSecrets(modPhone.CurrentUserId, password,
                                                                question, answer);
    // A server out of reach keeps the window as typed, for another try.
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdUpdate->text());
        return;
    }
    if (!saved) {
        // No row has the signed-in id (it was removed by other means).
        Texts::setMessage(ui->lblError,
                          QStringLiteral("No se encontro la cuenta; no se guardo ningun cambio."));
        return;
    }
    Flow::unload(this);
}

void frmEditAcctInfo::cmdCancel_Click() { Flow::unload(this); }
