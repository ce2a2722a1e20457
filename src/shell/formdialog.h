// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/flow.h"

#include <QDialog>
#include <QPointer>

class QAbstractButton;

// Base of the program's dialogs.
//
// Cancel and the close box both unload the window; only Cancel runs the
// window's own steps first. The cancel button given to setCancelButton()
// ("Cancel", or "Cerrar") is an ordinary button: its handler does what the
// window needs (frmEdit's forgets the chosen swimmer's id) and then calls
// Flow::unload(). Esc reaches it through reject(), which clicks it when it is
// visible and enabled and otherwise does nothing; QDialog's own reject()
// would only hide the window. The close box never reaches the dialog's
// closeEvent(): Flow::load() installs a filter on every window that takes the
// close event and calls Flow::unload() directly, or ignores it when
// hasCloseBox() is false (the login window). Neither way calls accept() or
// done(): a modal show (Flow::showModal(), which is QDialog::exec()) ends
// because an unload hides the window first, and the caller's next step runs
// then, however the window went.
class FormDialog : public QDialog, public Form {
    Q_OBJECT
public:
    explicit FormDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void reject() override;

Q_SIGNALS:
    // The window is unloading, by one of its buttons or its close box.
    void unloaded();

protected:
    // A window that overrides this calls it too.
    void unloadEvent() override;
    void setCancelButton(QAbstractButton* button);
    // Fixed dialog frame with a close box and no minimise or maximise button.
    void useFixedDialogFrame();

private:
    QPointer<QAbstractButton> m_cancel;
};
