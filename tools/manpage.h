// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The manual page zelvora-admin(1), in roff, made from the same table of
// commands and the same notes as the help, so that the two cannot drift.
namespace AdminTool {

// version and date (YYYY-MM-DD) go into the page's title line.
QString manPage(const QString& version, const QString& date);

} // namespace AdminTool
