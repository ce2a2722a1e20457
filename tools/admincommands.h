// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The commands of zelvora-admin, as a table that the command line's parser,
// the dispatch and the help all read.
namespace AdminTool {

class Session;

// One option of a command, "--name VALUE"; one that is required and missing
// or empty is a usage error.
struct Option {
    QString name;
    QString value; // what the help calls the value
    bool optional = false;
};

// One command of the tool: how its command line is read, how the help shows
// it and what runs it.
struct Command {
    QString name;
    std::vector<Option> options = {}; // besides --db
    // --db PATH: that database file instead of the one the settings name.
    bool takesDb = true;
    // One FILE on the command line, besides the options.
    bool takesFile = false;
    // Reads or changes every account's data, so it runs only for a caller
    // who may change zelvora.ini.
    bool restricted = false;
    // Its lines in the help, wrapped as shown there.
    QString help;
    int (*run)(Session& session) = nullptr;
};

// Every command, in the order the help lists them.
const std::vector<Command>& commands();

// The paragraphs that follow the commands in the help, wrapped as shown there.
QStringList usageNotes();
// The help, made from the table and the notes.
QString usageText();

// The commands on the database file as a whole (databasecommands.cpp).
int init(Session& session);
int demo(Session& session);
int check(Session& session);
int upgrade(Session& session);
int backup(Session& session);
int copyToServer(Session& session);
int unmarkMoved(Session& session);
int audit(Session& session);
// The commands on accounts (accountcommands.cpp).
int addUser(Session& session);
int listUsers(Session& session);
int exportList(Session& session);
int exportHistory(Session& session);
// rekey is in rekey.h.

} // namespace AdminTool
