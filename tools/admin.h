#pragma once

#include <QStringList>

#include <cstdio>

// zelvora-admin: sets up and maintains the database the program uses. Runs
// one command given by args (without the program name); reads passwords and
// answers from in, writes results to out and messages to err. Returns the
// process exit status.
int runAdmin(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err);
