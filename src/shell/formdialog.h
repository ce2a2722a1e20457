#pragma once

#include "shell/flow.h"

#include <QDialog>
#include <QPointer>

class QAbstractButton;

// Base of the program's dialogs. Esc presses the window's cancel button (when
// it can be pressed), the same as a click; the close box unloads the window.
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
