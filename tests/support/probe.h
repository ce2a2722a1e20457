// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Looking at a database file from outside the store, as another program
// would, and finding the helper programs the tests start.
namespace ZelvoraTest {

// A raw 256-bit key in the engine's x'...' form: used as the database
// password it skips the key derivation (some 40 ms per open), which tests
// that open a file hundreds of times need. The pages are encrypted and
// authenticated exactly as with a passphrase.
inline const QByteArray rawTestKey =
    QByteArrayLiteral("x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'");

// The result of PRAGMA integrity_check under key, rows joined by newlines
// ("ok" for a sound file), or the engine's message when the file does not
// open or the check fails to run.
QString integrityCheck(const QString& path, const QByteArray& key);

// Every row of users and friends, in key order, one text per row with the
// columns' types and values, or the engine's message as the only entry.
// The columns named in leftOut ("table.column") are left out.
QStringList dumpRows(const QString& path, const QByteArray& key, const QStringList& leftOut = {});
// The columns of both tables ("table.column") that the upgrade steps after
// version add, by the column map: what an upgraded store has beyond the
// columns it had.
QStringList columnsAddedAfter(int version);

// A file as the program wrote it before its tables had a version (version
// 1: no AUTOINCREMENT, user_version 0), under key, at path (which must not
// exist), with the rows of the SQL text rows; ends the test on a failure.
void makeVersion1File(const QString& path, const QByteArray& key, const char* rows);
// A file of an older version as the program made it: version 1's tables
// above and the upgrade steps up to version (schema.h), under key, at path
// (which must not exist), then the rows of the SQL text rows; ends the test
// on a failure.
void makeFileOfVersion(const QString& path, const QByteArray& key, int version, const char* rows);
// Version 1's tables on a server, as init made them before versions were
// kept (no table zelvora_schema).
extern const char* const serverVersion1Sql;

// The first value of a query on the file, or the engine's message.
QString fileValue(const QString& path, const QByteArray& key, const char* sql);

// The ids in friends, ascending; empty when the file does not open.
QList<qint32> swimmerIds(const QString& path, const QByteArray& key);

// The SHA-256 of the file's bytes; empty for a missing file.
QByteArray fileDigest(const QString& path);
// Damages the file's byte at offset (changes it, never to itself), as a bad
// disk sector would; ends the test if the file does not open.
void flipByte(const QString& path, qint64 offset);

// The path of a helper program built beside the test programs
// (tests/<subsystem>/child_<name>.cpp).
QString helperProgram(const QString& name);
// The folder the program and the admin tool are built in.
QString buildFolder();
// In a helper program: line and a newline to standard output in one
// unbuffered write, so that the test reads it at once and an _exit() that
// follows loses nothing.
void report(const QString& line);

// File modes do not stop root, so a case about a user who may not write a
// file runs, under root, in a child that has dropped to the user nobody.
struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
};
OtherUser nobodyUser();
// Makes process give up root for user (ids and supplementary groups) before
// it runs its program.
void runAs(QProcess& process, const OtherUser& user);

struct ToolRun {
    int status = -1; // -1: crashed, or still running after 30 s (then killed)
    QString out;
    QString err;
};
// The admin tool in the helper child_admin on the program folder folder, with
// input on its standard input; as the user nobody when asNobody.
ToolRun childAdmin(const QString& folder, const QStringList& args, const QByteArray& input = {},
                   bool asNobody = false);

} // namespace ZelvoraTest
