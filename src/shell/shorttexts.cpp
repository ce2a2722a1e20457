// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shorttexts.h"

#include <algorithm>

namespace Texts {

// Cuts long texts to a limit that includes the closing ellipsis, and builds tool tips by cutting
// before escaping, so that no escaped character is split.
QString shortened(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype keep = std::max<qsizetype>(limit - 1, 0);
    // With limit 10, a pair straddling the cut leaves 8 characters and the ellipsis.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QString toolTip(const QString& text)
{
    if (text.isEmpty())
        return text; // no tip at all
    return QStringLiteral("<qt style=\"white-space:pre-wrap\">") + shortened(text).toHtmlEscaped() +
           QStringLiteral("</qt>");
}

} // namespace Texts
