// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/store.h"

#include <QDateTime>

#include <memory>

class QProgressDialog;

// What the program shows while an upgrade of the database at its start
// works: nothing for the first second, then a window that says so and keeps
// painting, so that a long upgrade does not look like a program that hangs.
// The time comes from the shell's clock, so tests can move it.
class UpgradeProgress {
public:
    UpgradeProgress();
    ~UpgradeProgress();
    UpgradeProgress(const UpgradeProgress&) = delete;
    UpgradeProgress& operator=(const UpgradeProgress&) = delete;

    // The hooks to hand the store's open; valid while this object lives.
    UpgradeHooks hooks();
    // The window, once shown; null before.
    QProgressDialog* dialog() const { return m_dialog.get(); }

    static constexpr int delayMs = 1000;

private:
    void working();

    QDateTime m_started;
    std::unique_ptr<QProgressDialog> m_dialog;
};
