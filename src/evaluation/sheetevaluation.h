// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/evaluation.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>

#include <array>

class QWidget;

// PROCESAR of the sheets that evaluate a test (a new swimmer, or a swimmer
// tested again): the three test results read from their boxes, the results
// written back into the result rows and the hidden working labels, and a bad
// input named in a message box. Both sheets name their controls alike, so
// they share the steps as well as the rules.
struct EvaluationControls {
    QLineEdit* name = nullptr;
    QLineEdit* time = nullptr;
    QLineEdit* kick = nullptr;
    QLineEdit* pull = nullptr;
    // The hidden copy of the kick that a successful evaluation fills: it
    // stands for "evaluated" until an input changes.
    QLineEdit* kickCopy = nullptr;
    struct Split {
        QLabel* average = nullptr;
        QLabel* minutes = nullptr;
        QLabel* seconds = nullptr;
        QLineEdit* result = nullptr;
    };
    std::array<Split, 3> splits{}; // 50, 100 and 200 m
    QLineEdit* level = nullptr;
    QLabel* strengthWord = nullptr;
    QLineEdit* strength = nullptr; // the hidden box the save stores
    // The result rows' labels and boxes, hidden until the first evaluation.
    QList<QWidget*> resultRows;
};

template <class Form> EvaluationControls evaluationControls(const Form& ui)
{
    return {ui.txtFullname,
            ui.txtEmail,
            ui.txtFolio,
            ui.txtentrega,
            ui.txtPhone,
            {{{ui.Label22, ui.Label15, ui.Label14, ui.txtaccesorios},
              {ui.Label23, ui.Label25_1, ui.Label11, ui.txtestado},
              {ui.Label24, ui.Label13, ui.Label12, ui.txtfecha}}},
            ui.txtcondiciones,
            ui.Label19,
            ui.txtmodelo,
            {ui.Label8, ui.Label9, ui.Label4_8, ui.Label4_1, ui.txtaccesorios, ui.txtestado,
             ui.txtfecha, ui.txtcondiciones}};
}

namespace SheetEvaluation {

// The sheet as it opens: the result rows hidden in the room they keep, and
// any change of a test input withdrawing the results from saving until
// PROCESAR runs again.
void prepare(const EvaluationControls& controls);

// PROCESAR: evaluates the inputs as they stand. A bad input is named in a
// message box over window and gets the focus, and the results stay as they
// were; otherwise every result control is written, the result rows shown
// and the focus goes to the name.
void run(QWidget* window, const EvaluationControls& controls);

// Whether "Agregar" may save: a name (blanks count) and an evaluation of
// the inputs as they stand.
bool readyToSave(const EvaluationControls& controls);

} // namespace SheetEvaluation
