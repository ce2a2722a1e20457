// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include <cstdio>
#include <functional>

class ServerStore;

// Test seams of the admin tool; the tool itself runs with none.
struct AdminHooks {
    // Called by rekey after each of its steps (RekeyStep in rekey.h): 1 the
    // record of both passwords written, 2 the file rekeyed, 3 the new key
    // proved by a reopen, 4 the new password in zelvora.ini. Tests end the
    // process there.
    std::function<void(int step)> afterRekeyStep;
    // Called by backup once the copy is written into its temporary file,
    // before it is proved and put in place.
    std::function<void()> afterBackupCopy;
    // Called by an upgrade of the database (UpgradeHooks::afterPoint): 0
    // once the copy of the old file is in place, each step's version once it
    // ran, -1 after the commit.
    std::function<void(int point)> afterUpgradePoint;
    // Called by copy-to-server once the server's copy has committed, before
    // the mark of the move commits in the file.
    std::function<void()> afterServerCopy;
    // How long the tool's server operations may take; 0 for the store's own
    // deadline.
    int serverDeadlineMs = 0;
    // Called with each server store the tool opens, once it is open.
    std::function<void(ServerStore& store)> afterServerOpen;
};

// zelvora-admin: sets up and maintains the database the program uses. Runs
// one command given by args (without the program name); reads passwords and
// answers from in, writes results to out and messages to err. Returns the
// process exit status.
int runAdmin(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err,
             const AdminHooks& hooks = {});
// The same with the command line's own bytes (argc arguments, without the
// program name); an argument that is not valid UTF-8 is a usage error.
int runAdmin(int argc, const char* const argv[], std::FILE* in, std::FILE* out, std::FILE* err,
             const AdminHooks& hooks = {});
