// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLineEdit;

// Selects the whole text of the box whenever it gets the focus, however the
// focus came (Tab, a click, the program), so that typing replaces it.
void selectAllOnFocus(QLineEdit* box);
