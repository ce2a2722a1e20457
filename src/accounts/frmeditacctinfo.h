// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/formdialog.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace Ui {
class frmEditAcctInfo;
}

// The signed-in user's account: name, user name and birth date to see, and
// password, secret question and answer to change. Opened modally over the
// main window.
class frmEditAcctInfo : public FormDialog {
    Q_OBJECT
public:
    explicit frmEditAcctInfo(QWidget* parent = nullptr);
    ~frmEditAcctInfo() override;

private:
    void LoadAccountInfo();
    void cmdUpdate_Click();
    void cmdCancel_Click();
    void chkShowPassword_Click();

    bool requiredInputsFilled() const;

    std::unique_ptr<Ui::frmEditAcctInfo> ui;
    // The editable values as loaded; an update needs at least one changed.
    QString LoadedPassword;
    qint16 LoadedQuestion = 0;
    QString LoadedAnswer;
};
