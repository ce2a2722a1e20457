// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/sheetevaluation.h"
#include "shell/formdialog.h"

#include <memory>

namespace Ui {
class frmAddNew;
}

// The sheet on which a coach enters a new swimmer and the three test results,
// has the evaluation computed ("PROCESAR") and registers the swimmer for the
// signed-in account ("Agregar"). It stays open for the next swimmer; each save
// says so at once, so that the main window's list shows the new swimmer.
class frmAddNew : public FormDialog {
    Q_OBJECT
public:
    // The main window is the owner: the sheet is centred over it and unloads
    // with it.
    explicit frmAddNew(QWidget* owner);
    ~frmAddNew() override;

Q_SIGNALS:
    // "Agregar" stored a swimmer.
    void swimmerSaved();

private:
    void Command1_Click();
    void cmdAdd_Click();
    void cmdClose_Click();

    std::unique_ptr<Ui::frmAddNew> ui;
    EvaluationControls m_evaluation;
};
