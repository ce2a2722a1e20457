// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/upgradeprogress.h"

#include "shell/clock.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>

// Shows a waiting window during a long database upgrade. Each call of the working hook reaches
// working(), which notes the time of the first call, creates the window once delayMs has passed
// and from then on keeps it painted. There is no timer, so the window can appear only during such
// a call.
UpgradeProgress::UpgradeProgress() = default;

// Defined here because the unique_ptr needs the complete QProgressDialog to delete it.
UpgradeProgress::~UpgradeProgress() = default;

UpgradeHooks UpgradeProgress::hooks()
{
    UpgradeHooks hooks;
    hooks.working = [this] { working(); };
    return hooks;
}

void UpgradeProgress::working()
{
    const QDateTime now = Clock::now();
    if (!m_started.isValid())
        m_started = now;
    if (!m_dialog) {
        // Calls at 0 and 999 ms return here; one at 1000 ms goes on.
        if (m_started.msecsTo(now) < delayMs)
            return;
        // No cancel: the upgrade is one transaction that must run to its end.
        m_dialog = std::make_unique<QProgressDialog>();
        m_dialog->setObjectName(QStringLiteral("dlgUpgrade"));
        m_dialog->setWindowTitle(QStringLiteral("Zelvora"));
        auto* label = new QLabel(m_dialog.get());
        label->setTextFormat(Qt::PlainText);
        m_dialog->setLabel(label);
        m_dialog->setLabelText(QStringLiteral("Poniendo al dia la base de datos para esta version "
                                              "del programa. Espere, por favor..."));
        m_dialog->setCancelButton(nullptr);
        m_dialog->setRange(0, 0);
        m_dialog->setMinimumDuration(0);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setWindowFlags(m_dialog->windowFlags() & ~Qt::WindowCloseButtonHint);
        m_dialog->show();
    }
    m_dialog->setValue(0);
    // Lets the window repaint while clicks and keys wait, so none can act on the program in
    // mid-upgrade.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
