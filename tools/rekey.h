// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// zelvora-admin rekey: the change of the database password (the protocol is
// described at the top of rekey.cpp).
namespace AdminTool {

class Session;

// The steps a rekey reports to AdminHooks::afterRekeyStep, in their order.
enum class RekeyStep {
    recordWritten = 1, // the record of both passwords is complete
    fileRekeyed,       // the engine changed the file's key
    newKeyProved,      // the file opened again, with the new key
    settingsWritten,   // zelvora.ini holds the new password
};

// Changes the database password to one read from standard input, or
// finishes an interrupted change; returns the exit status.
int rekey(Session& session);

// Whether the database at databasePath may be opened: false (reported) while
// a change of its password is interrupted, since only rekey may finish it,
// or while the record of a change cannot be read. An interrupted change of
// another file's password is only noted.
bool noRekeyPending(Session& session, const QString& databasePath);

} // namespace AdminTool
