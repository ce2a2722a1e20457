// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/formdialog.h"

#include <memory>

namespace Ui {
class frmCreateAccount;
}
class BirthDateFields;

// Creates an account: full name, birth date, a user name no other account
// has (letter case aside), password, secret question and answer. The login
// window is hidden while this window is open and comes back when it unloads.
class frmCreateAccount : public FormDialog {
    Q_OBJECT
public:
    frmCreateAccount();
    ~frmCreateAccount() override;

private:
    void cmdCreate_Click();
    void cmdCancel_Click();

    bool requiredInputsFilled() const;
    void refuseDuplicate();

    std::unique_ptr<Ui::frmCreateAccount> ui;
    BirthDateFields* m_birthDate;
};
