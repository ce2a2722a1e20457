#pragma once

#include <QString>

class QLabel;
class QWidget;

// How the program shows texts that a person typed or the store holds:
// always character for character, never read as markup, and cut to a length
// that a window can lay out quickly (the stored text stays whole).
namespace Texts {

// Text of a list cell, a quoted name and the like: at most this many
// characters are shown.
constexpr qsizetype shownLimit = 1000;

// The text itself when it has at most limit characters, otherwise its start
// and "…" in limit characters, never splitting a surrogate pair.
QString shortened(const QString& text, qsizetype limit = shownLimit);

// A tool tip that shows text literally, blanks and line breaks kept: Qt
// reads a tool tip as rich text when it looks like markup, so it is given as
// escaped rich text always.
QString toolTip(const QString& text);

// Every label of the window shows its text as plain text, also one set
// before this call.
void showPlain(QWidget* window);

// Writes a message into a message label and tells assistive tools, so that
// a screen reader reads the new message when it appears.
void setMessage(QLabel* label, const QString& message);

} // namespace Texts
