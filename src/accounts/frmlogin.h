// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/formdialog.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace Ui {
class frmLogin;
}
class QTimer;

// The window the program starts with and the only place to sign in. Loading
// it opens the database connection.
class frmLogin : public FormDialog {
    Q_OBJECT
public:
    frmLogin();
    ~frmLogin() override;

Q_SIGNALS:
    // "Entrar" found the account with this user name and password.
    void signedIn(qint32 userId, const QString& fullname);
    void forgotPasswordRequested();
    // "Crear su Password", a button that is never shown.
    void createAccountRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The login window has no close box; it is left through its buttons.
    bool hasCloseBox() const override { return false; }

private:
    void cmdLogin_Click();
    void cmdClose_Click();
    void cmdForgotPassword_Click();
    void cmdCreate_Click();
    void Label4_Click();
    bool requiredInputsFilled() const;
    void tmrWarning_Timer();

    std::unique_ptr<Ui::frmLogin> ui;
    QTimer* tmrWarning;
    // Warning toggles since the blinking last stopped. Each load starts at 0
    // with the warning hidden; a blink ends by resetting it, so every blink
    // from the stopped state makes ten toggles and ends hidden.
    qint16 WarningTicks = 0;
};
