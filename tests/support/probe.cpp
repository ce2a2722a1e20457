// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace ZelvoraTest {
namespace {

// A plain connection with the key; null with *error set when it does not
// open.
sqlite3* openRaw(const QString& path, const QByteArray& key, QString* error)
{
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error, not a new empty database.
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The key has to be set before anything is read. A wrong one is not noticed here but by the
    // first query that reads the file.
    if (rc == SQLITE_OK && !key.isEmpty())
        rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    if (rc == SQLITE_OK) {
        // Lets a query wait up to five seconds for another connection's lock before it fails as
        // busy.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // SQLite can hand out a connection even when opening fails, so it is closed here, after its
    // message was read. Closing null does nothing.
    sqlite3_close_v2(db);
    return nullptr;
}

// Runs a query and gives each row's columns as one text; texts are quoted
// unless plain is set.
QStringList rows(sqlite3* db, const char* sql, QString* error, bool plain = false)
{
    QStringList result;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return {};
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_NULL:
                columns.append(QStringLiteral("NULL"));
                break;
            case SQLITE_INTEGER:
                columns.append(QString::number(sqlite3_column_int64(stmt, i)));
                break;
            default: {
                const QString text =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                      sqlite3_column_bytes(stmt, i));
                // Floats and blobs come here too and are read as text. The quotes keep types
                // apart: integer 7, a null and the text 7 give 7|NULL|'7', and the text NULL
                // cannot pass for a null.
                columns.append(plain ? text : u'\'' + text + u'\'');
            }
            }
        }
        result.append(columns.join(u'|'));
    }
    // Rows read before a failure stay in the result, so only *error tells that it is incomplete.
    if (rc != SQLITE_DONE)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return result;
}

} // namespace

QString integrityCheck(const QString& path, const QByteArray& key)
{
    QString error;
    sqlite3* db = openRaw(path, key, &error);
    if (!db)
        return error;
    // Plain, so that a sound file gives ok without quotes.
    const QStringList result = rows(db, "PRAGMA integrity_check", &error, true);
    sqlite3_close_v2(db);
    return error.isEmpty() ? result.join(u'\n') : error;
}

QStringList dumpRows(const QString& path, const QByteArray& key)
{
    QString error;
    sqlite3* db = openRaw(path, key, &error);
    if (!db)
        return {error};
    // The literal in front marks each row with its table, and the fixed order lets two dumps be
    // compared entry by entry.
    QStringList result = rows(db, "SELECT 'users', * FROM users ORDER BY user_id", &error);
    if (error.isEmpty())
        result += rows(db, "SELECT 'friends', * FROM friends ORDER BY id", &error);
    sqlite3_close_v2(db);
    // An error in either query discards the rows already read, so a partial dump is not taken for
    // a whole one.
    return error.isEmpty() ? result : QStringList{error};
}

QList<qint32> swimmerIds(const QString& path, const QByteArray& key)
{
    QString error;
    sqlite3* db = openRaw(path, key, &error);
    if (!db)
        return {};
    QList<qint32> ids;
    for (const QString& row : rows(db, "SELECT id FROM friends ORDER BY id", &error))
        ids.append(row.toInt());
    sqlite3_close_v2(db);
    return ids;
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file to its end in pieces, so a large one is not held in memory.
    hash.addData(&file);
    return hash.result();
}

QString helperProgram(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void flipByte(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        qFatal("cannot open %s", qUtf8Printable(path));
    char byte = 0;
    file.getChar(&byte);
    // getChar moved the position on by one, so it is set back to overwrite the same byte.
    file.seek(offset);
    // XOR with a mask other than zero always changes the byte, and a second call at the same
    // offset restores it: 0x00 becomes 0x5a, then 0x00 again.
    file.putChar(static_cast<char>(byte ^ 0x5a));
}

void report(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    const ssize_t written =
        ::write(STDOUT_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
    (void)written;
}

QString buildFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("ZELVORA_BUILD_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // The fallback takes the test programs to lie one folder below the build folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".."));
}

OtherUser nobodyUser()
{
    const passwd* entry = ::getpwnam("nobody");
    if (!entry)
        qFatal("no user nobody");
    // The ids are copied because entry points to storage that a later lookup may overwrite.
    return OtherUser{entry->pw_uid, entry->pw_gid};
}

void runAs(QProcess& process, const OtherUser& user)
{
    // Runs in the child when the process starts, so runAs must be called before start(), and user
    // is captured by value. The user id is dropped last, since without root the groups could no
    // longer be changed. If a step fails, the child exits with 125 and the program never runs as
    // root.
    process.setChildProcessModifier([user] {
        // Between fork and exec: only calls that are safe there.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
            ::_exit(125);
    });
}

ToolRun childAdmin(const QString& folder, const QStringList& args, const QByteArray& input,
                   bool asNobody)
{
    QProcess child;
    if (asNobody)
        runAs(child, nobodyUser());
    child.start(helperProgram(QStringLiteral("child_admin")),
                QStringList{folder, QStringLiteral("0")} + args);
    child.write(input);
    // The channel closes once the input is written, so a child that reads to the end of its input
    // does not wait for more.
    child.closeWriteChannel();
    ToolRun run;
    // Returns the defaults, status -1 and no output; child's destructor then kills a process still
    // running.
    if (!child.waitForFinished(30000))
        return run;
    // After a crash exitCode() means nothing, so -1 stands in for it; the output written until
    // then is still collected.
    run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.out = QString::fromUtf8(child.readAllStandardOutput());
    run.err = QString::fromUtf8(child.readAllStandardError());
    return run;
}

} // namespace ZelvoraTest
