// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/shorttexts.h"

#include <QString>

class QLabel;
class QWidget;

// How the program shows texts that a person typed or the store holds:
// always character for character, never read as markup, and cut to a length
// that a window can lay out quickly (the stored text stays whole).
namespace Texts {

// Every label of the window shows its text as plain text, also one set
// before this call.
void showPlain(QWidget* window);

// A window's caption naming a person: start and the name, a long name
// shortened so that the title bar has something to elide.
QString caption(const QString& start, const QString& name);

// Writes a message into a message label and tells assistive tools, so that
// a screen reader reads the new message when it appears.
void setMessage(QLabel* label, const QString& message);

} // namespace Texts
