// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/sheetevaluation.h"
#include "shell/formdialog.h"

#include <memory>

namespace Ui {
class frmRetest;
}

// The evaluation sheet of a swimmer tested again: the swimmer last chosen in
// the main list, its name, address and telephone shown and not editable, the
// date of the test and the three results, evaluated by PROCESAR as on the
// new sheet. "Agregar" adds the dated test to the swimmer and closes.
class frmRetest : public FormDialog {
    Q_OBJECT
public:
    explicit frmRetest(QWidget* owner);
    ~frmRetest() override;

Q_SIGNALS:
    // "Agregar" stored a test.
    void evaluationSaved();

private:
    void cmdAdd_Click();
    void cmdClose_Click();

    std::unique_ptr<Ui::frmRetest> ui;
    EvaluationControls m_evaluation;
    // The swimmer as the sheet opened: a reload of the list behind it
    // changes nothing here.
    qint32 m_id = 0;
};
