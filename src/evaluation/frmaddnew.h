// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/evaluation.h"
#include "shell/formdialog.h"

#include <QList>

#include <memory>

class QLineEdit;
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
    void withdrawEvaluation();

    bool requiredInputsFilled() const;
    // The result rows' labels and boxes, hidden until the first evaluation.
    QList<QWidget*> resultRows() const;
    // The sheet's box for one of the three test results.
    QLineEdit* boxOf(Evaluation::TestInput input) const;

    std::unique_ptr<Ui::frmAddNew> ui;
};
