// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QLineEdit>

#include <array>

// The twelve boxes of an evaluation sheet in the swimmer's column order. Both
// sheets name their boxes alike, so they read, fill and empty them the same way.
using SheetBoxes = std::array<QLineEdit*, SwimmerTexts::count>;

template <class Form> SheetBoxes sheetBoxes(const Form& ui)
{
    return {ui.txtFullname, ui.txtdireccion,   ui.txtMobile,     ui.txtEmail,
            ui.txtFolio,    ui.txtPhone,       ui.txtaccesorios, ui.txtestado,
            ui.txtfecha,    ui.txtcondiciones, ui.txtmodelo,     ui.txtentrega};
}

// Each box's text exactly as the box holds it.
inline SwimmerTexts readSheet(const SheetBoxes& boxes)
{
    SwimmerTexts texts;
    for (int i = 0; i < SwimmerTexts::count; ++i)
        texts.at(i) = boxes[static_cast<size_t>(i)]->text();
    return texts;
}

inline void fillSheet(const SheetBoxes& boxes, const SwimmerTexts& texts)
{
    for (int i = 0; i < SwimmerTexts::count; ++i)
        boxes[static_cast<size_t>(i)]->setText(texts.at(i));
}

inline void clearSheet(const SheetBoxes& boxes)
{
    for (QLineEdit* box : boxes)
        box->clear();
}
