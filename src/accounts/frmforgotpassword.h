// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/formdialog.h"

#include <memory>

namespace Ui {
class frmForgotPassword;
}
class BirthDateFields;

// Shows a forgotten password to a user who proves the account by user name,
// birth date, secret question and answer. Changes nothing in the store. The
// login window is hidden while this window is open and comes back when it
// unloads.
class frmForgotPassword : public FormDialog {
    Q_OBJECT
public:
    frmForgotPassword();
    ~frmForgotPassword() override;

private:
    void cmdRetrieve_Click();
    void cmdCancel_Click();

    bool requiredInputsFilled() const;
    // A check that failed: its message, and the focus on the input to correct.
    void refuse(const QString& message, QWidget* input);
    void showPassword(const QString& password);

    std::unique_ptr<Ui::frmForgotPassword> ui;
    BirthDateFields* m_birthDate;
};
