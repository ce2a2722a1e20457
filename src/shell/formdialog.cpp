// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/formdialog.h"

#include <QAbstractButton>
#include <QLayout>

// A dialog base that turns Esc into a click on the registered cancel button and announces its
// unload as a signal.
FormDialog::FormDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void FormDialog::reject()
{
    if (m_cancel && m_cancel->isVisible() && m_cancel->isEnabled())
        m_cancel->click();
}

void FormDialog::unloadEvent() { Q_EMIT unloaded(); }

void FormDialog::setCancelButton(QAbstractButton* button) { m_cancel = button; }

void FormDialog::useFixedDialogFrame()
{
    // Replaces the flags given to the constructor. Qt hides a visible window when its flags
    // change, so this belongs before the first show.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    else
        setFixedSize(size());
}
