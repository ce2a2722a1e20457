// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The shape of the stores' tables, by version. A store carries its version
// (the file in PRAGMA user_version, the server in the one-row table
// zelvora_schema); one that is older is brought up to this program's version
// by the numbered steps below, all in one transaction, and one that is newer
// is refused. A new file or server database gets version 1's tables and then
// every step, so the steps run wherever a store is made. Steps are never
// edited once released: a change of the tables is a new step.
namespace Schema {

// The version this program reads and writes.
inline constexpr int currentVersion = 8;
// The version whose step gave each swimmer row a version of its own.
inline constexpr int swimmerRowVersions = 4;
// The version whose step added the table of dated tests (evaluations).
inline constexpr int evaluationsTable = 5;
// The version whose step put the server's data behind functions that check
// each computer's session (the file keeps its model).
inline constexpr int guardedServer = 6;
// The version whose step numbered each coach's changes on a server, so that
// a computer reads only the rows that changed since its last read (the
// file, read where it lies, keeps its model).
inline constexpr int changeNumbers = 7;
// The version whose step made an open cheaper: the tests indexed by their
// owner on both backends, so that the check of their owner ids reads an
// index's two ends, and on a server a computer's checks in one function.
inline constexpr int cheapOpen = 8;
// How many of a coach's latest changes the server keeps the removed rows
// of; a computer that read the list before them reads it whole.
inline constexpr int changesKept = 10000;
// The role every computer uses on a server from guardedServer on, unless
// the administrator names another.
inline constexpr const char* defaultClientRole = "zelvora_client";
// The version of a store that carries none: the file and the server
// database that the program wrote before versions were kept.
inline constexpr int unversioned = 1;

enum class Backend { File, Server };

// The tables of version 1, as each backend got them.
const char* version1Sql(Backend backend);

// A column as the store's own table lists it.
struct StoreColumn {
    QString name;
    QString declaredType;
};

// What a step may do on the store it upgrades, inside the upgrade's
// transaction. Each returns false with *error set on a failure; the upgrade
// then rolls back whole.
class Editor {
public:
    virtual ~Editor() = default;
    virtual Backend backend() const = 0;
    virtual bool exec(const QString& sql, QString* error) = 0;
    // The table's columns in its own order.
    virtual std::optional<std::vector<StoreColumn>> columnsOf(const QString& table,
                                                              QString* error) = 0;
    // The server's role for the computers, which the steps grant what they
    // may do.
    virtual QString clientRole() const { return QString::fromLatin1(defaultClientRole); }
};

// On a server from guardedServer on: grants role the functions and nothing
// else (no table, no sequence) and records it as the computers' role.
QString clientGrantsSql(const QString& role);
// Takes the functions away from a role that was the computers' role.
QString clientRevokeSql(const QString& role);

struct Step {
    int version; // the version the step leads to
    const char* description;
    bool (*apply)(Editor& editor, QString* error);
};

// Every step, in order: steps()[i] leads from version i + 1 to i + 2.
const std::vector<Step>& steps();

// The refusal of a store of another version than this program's; empty
// when version is this program's.
QString newerMessage(int version);

// Runs the steps from version from to currentVersion on editor, reporting
// each through progress before it runs and calling afterStep (a test seam)
// after it. The caller holds the transaction and writes the version.
bool upgrade(Editor& editor, int from, const std::function<void(const Step&)>& progress,
             const std::function<void(int version)>& afterStep, QString* error);

} // namespace Schema
