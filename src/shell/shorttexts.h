// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The shortened forms of texts that a person typed or the store holds, for
// the list's cells and tips as much as for the windows' labels; on Qt Core
// alone, so that the list model does not need the windows.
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

} // namespace Texts
