// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace StartUp {

// Turns core dumps off for this process (a core file would hold the
// decrypted pages and the database password) and makes it non-dumpable, so
// that no other process of the same user can attach to it and read them.
// Returns false, with the reason in *error, when the system refuses. The
// program and the admin tool both call it first.
bool disableCoreDumps(QString* error);

} // namespace StartUp
