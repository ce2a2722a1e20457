// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/filestore.h"

#include "store/nameorder.h"
#include "store/statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcStore, "zelvora.store")

// The tables as a new file gets them. Only plain SQL: the standard sqlcipher
// shell must be able to read and write the file, so no custom collation,
// function or trigger is part of the schema. The CHECKs keep keys in 32 bits.
constexpr const char* schemaSql = R"sql(
BEGIN;
CREATE TABLE users (
    user_id  INTEGER PRIMARY KEY CHECK (user_id BETWEEN 1 AND 2147483647),
    fullname TEXT,
    username TEXT,
    password TEXT,
    dob      TEXT,
    secretq  INTEGER,
    secreta  TEXT
);
CREATE TABLE friends (
    id          INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 2147483647),
    user_id     INTEGER NOT NULL,
    fullname    TEXT NOT NULL,
    direccion   TEXT,
    mobile      TEXT,
    email       TEXT,
    folio       TEXT,
    phone       TEXT,
    accesorios  TEXT,
    estado      TEXT,
    fecha       TEXT,
    condiciones TEXT,
    modelo      TEXT,
    entrega     TEXT
);
CREATE INDEX friends_user_id ON friends (user_id);
COMMIT;
)sql";

// User names compare through this function on both sides (the queries below
// call it by this name). It is registered on each connection the store opens
// and never stored in the file.
constexpr const char* foldFunctionName = "zelvora_casefold";

void foldText(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray folded =
        QString::fromUtf8(data, sqlite3_value_bytes(argv[0])).toCaseFolded().toUtf8();
    sqlite3_result_text(context, folded.isNull() ? "" : folded.constData(),
                        static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

bool exec(sqlite3* db, const char* sql)
{
    return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Undoes an open transaction after a failure; its own error is of no interest,
// the first one has been reported.
void rollback(sqlite3* db)
{
    if (db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

QString engineMessage(sqlite3* db, int rc)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// The engine takes an empty key as no key and says nothing useful about it.
QString emptyKeyMessage()
{
    return QStringLiteral("La contrasena de la base de datos esta vacia.");
}

QString withPath(const QString& message, const QString& path)
{
    return QStringLiteral("%1 (%2)").arg(message, QDir::toNativeSeparators(path));
}

// Empty when both tables have their columns; otherwise what is missing.
QString checkTables(sqlite3* db)
{
    for (const TableColumns& table : requiredTables()) {
        const QByteArray pragma = QByteArrayLiteral("PRAGMA table_info(") + table.table + ')';
        Statement info(db, pragma.constData());
        if (!info.ok())
            return engineMessage(db, SQLITE_ERROR);
        QStringList present;
        int rc;
        while ((rc = info.step()) == SQLITE_ROW)
            present.append(info.text(1)); // table_info: cid, name, type, ...
        if (rc != SQLITE_DONE)
            return engineMessage(db, rc);
        if (present.isEmpty())
            return QStringLiteral("La base de datos no tiene la tabla %1.")
                .arg(QString::fromLatin1(table.table));
        if (QString missing = missingColumns(table, present); !missing.isEmpty())
            return missing;
    }
    return QString();
}

// Empty when every id of the file fits the 32 bits the windows carry ids in;
// otherwise which column does not. A larger id would be cut on reading, and
// Del or a sign-in would then reach another row. New files keep ids in range
// by their CHECKs; a file written by other means is refused here, so that
// the ids read after open (idAt) never need cutting. A text in an id column
// compares greater than any number and is refused as well.
QString checkIds(sqlite3* db)
{
    struct IdColumn {
        const char* table;
        const char* column;
    };
    static constexpr IdColumn columns[] = {
        {"users", "user_id"}, {"friends", "id"}, {"friends", "user_id"}};
    Statement range(db, "SELECT "
                        "(SELECT min(user_id) FROM users) < 1 "
                        "OR (SELECT max(user_id) FROM users) > 2147483647, "
                        "(SELECT min(id) FROM friends) < 1 "
                        "OR (SELECT max(id) FROM friends) > 2147483647, "
                        "(SELECT min(user_id) FROM friends) < 1 "
                        "OR (SELECT max(user_id) FROM friends) > 2147483647");
    if (!range.ok())
        return engineMessage(db, SQLITE_ERROR);
    const int rc = range.step();
    // A damaged page is the page check's finding (or that of "zelvora-admin
    // check", which opens without it); no query gets an id out of it anyway.
    if ((rc & 0xff) == SQLITE_CORRUPT)
        return QString();
    if (rc != SQLITE_ROW)
        return engineMessage(db, rc);
    for (int i = 0; i < static_cast<int>(std::size(columns)); ++i)
        if (range.int64(i) != 0)
            return QStringLiteral("La tabla %1 de la base de datos tiene valores de %2 fuera del "
                                  "intervalo de 1 a 2147483647; el programa no puede usar este "
                                  "archivo.")
                .arg(QString::fromLatin1(columns[i].table), QString::fromLatin1(columns[i].column));
    return QString();
}

// An id column of a query. The open check (checkIds) and the CHECKs of new
// files keep every id within 32 bits, so the cast never cuts one.
qint32 idAt(const Statement& row, int column) { return static_cast<qint32>(row.int64(column)); }

QString damaged(const QString& finding)
{
    return QStringLiteral("La base de datos esta danada (%1). Compruebela con "
                          "\"zelvora-admin check\" y restaure una copia de seguridad.")
        .arg(finding);
}

// Empty when every page of the file reads and fits its tree; otherwise a
// description with the engine's first finding. A page whose key check fails
// stops the engine's reading, so the first finding is the one that counts.
QString checkPages(sqlite3* db)
{
    Statement check(db, "PRAGMA quick_check(1)");
    if (!check.ok())
        return engineMessage(db, SQLITE_ERROR);
    const int rc = check.step();
    if (rc != SQLITE_ROW)
        return damaged(engineMessage(db, rc));
    QString finding = check.text(0);
    if (finding == u"ok")
        return QString();
    finding.remove(QStringLiteral("*** in database main ***"));
    return damaged(finding.simplified());
}

// Columns 0 to 6 of a users query, in the table's order.
UserRecord readUser(const Statement& row)
{
    UserRecord user;
    user.user_id = idAt(row, 0);
    user.fullname = row.text(1);
    user.username = row.text(2);
    user.password = row.text(3);
    user.dob = QDate::fromString(row.text(4), Qt::ISODate);
    if (!row.isNull(5))
        user.secretq = static_cast<qint16>(row.int64(5));
    user.secreta = row.text(6);
    return user;
}

// Reads a users query to its end, counting every row and keeping the first.
// Returns SQLITE_DONE, or the engine's error code.
int readLookup(Statement& query, UserLookup& found)
{
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        if (found.count++ == 0)
            found.first = readUser(query);
    return rc;
}

bool bindTexts(Statement& statement, int firstIndex, const SwimmerTexts& texts)
{
    for (int i = 0; i < SwimmerTexts::count; ++i)
        if (!statement.bind(firstIndex + i, texts.at(i)))
            return false;
    return true;
}

} // namespace

FileStore::FileStore(sqlite3* db, StoreFailure onFailure)
    : m_db(db), m_onFailure(std::move(onFailure))
{
}

FileStore::~FileStore() { close(); }

void FileStore::close()
{
    // close_v2 lets a statement still alive in a caller finish first.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void FileStore::fail(const char* what)
{
    const QString description =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
             : QStringLiteral("La conexion con la base de datos esta cerrada.");
    qCWarning(lcStore, "%s: %s", what, qUtf8Printable(description));
    // Let go of the failed statement and any open transaction before the
    // message shows, so that other copies are not locked out while it does.
    if (m_db) {
        if (m_recordset)
            sqlite3_reset(m_recordset);
        rollback(m_db);
    }
    m_onFailure(description);
}

std::unique_ptr<FileStore> FileStore::open(const QString& path, const QByteArray& key,
                                           QString* error, StoreFailure onFailure,
                                           const StoreOptions& options)
{
    // Without a handler a failure could not be told to anyone.
    if (!onFailure) {
        *error = withPath(QStringLiteral("No failure handler was given."), path);
        return nullptr;
    }
    if (key.isEmpty()) {
        *error = withPath(emptyKeyMessage(), path);
        return nullptr;
    }
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a missing file is the engine's error, never a
    // new file.
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    const auto refuse = [&](const QString& message) {
        *error = withPath(message, path);
        sqlite3_close_v2(db);
        return std::unique_ptr<FileStore>();
    };
    if (rc != SQLITE_OK)
        return refuse(engineMessage(db, rc));
    rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK)
        return refuse(engineMessage(db, rc));
    // A short lock held by another copy of the program is waited for, not failed.
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    // The first read of the schema proves the key, so a wrong one fails here.
    if (!exec(db, "SELECT count(*) FROM sqlite_master")) {
        const QString message = engineMessage(db, SQLITE_ERROR);
        return refuse((sqlite3_errcode(db) & 0xff) == SQLITE_CORRUPT ? damaged(message) : message);
    }
    // The engine opens a file it may not write read-only without a word; the
    // first save would then fail. Each change also writes a journal beside
    // the file. A connection that only reads needs neither.
    if (!options.readOnly && sqlite3_db_readonly(db, "main") == 1)
        return refuse(QStringLiteral("El archivo de la base de datos es de solo lectura; el "
                                     "programa necesita escribir en el."));
    const QString folder = QFileInfo(path).absolutePath();
    if (!options.readOnly && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return refuse(QStringLiteral("No se puede escribir en la carpeta de la base de datos %1 "
                                     "(%2); cada cambio guarda alli su diario.")
                          .arg(QDir::toNativeSeparators(folder),
                               QString::fromLocal8Bit(std::strerror(errno))));
    // Every reload reads the whole list: keep a large file's pages in memory.
    if (!exec(db, "PRAGMA cache_size=-65536"))
        return refuse(engineMessage(db, SQLITE_ERROR));
    rc = sqlite3_create_function_v2(db, foldFunctionName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    nullptr, foldText, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return refuse(engineMessage(db, rc));
    const QString missing = checkTables(db);
    if (!missing.isEmpty())
        return refuse(missing);
    if (options.checkPages) {
        const QString damage = checkPages(db);
        if (!damage.isEmpty())
            return refuse(damage);
    }
    const QString badIds = checkIds(db);
    if (!badIds.isEmpty())
        return refuse(badIds);
    return std::unique_ptr<FileStore>(new FileStore(db, std::move(onFailure)));
}

bool FileStore::create(const QString& path, const QByteArray& key, QString* error)
{
    if (key.isEmpty()) {
        *error = withPath(emptyKeyMessage(), path);
        return false;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    // O_EXCL refuses an existing file without a window between check and
    // creation; the mode is set again because the umask may have cut it.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int failure = errno;
        *error = failure == EEXIST
                     ? withPath(QStringLiteral("El archivo ya existe; no se sobrescribe."), path)
                     : withPath(QString::fromLocal8Bit(std::strerror(failure)), path);
        return false;
    }
    const int chmodFailure = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    ::close(fd);
    if (chmodFailure != 0) {
        *error = withPath(QString::fromLocal8Bit(std::strerror(chmodFailure)), path);
        QFile::remove(path);
        return false;
    }

    if (!createIn(path, key, error)) {
        QFile::remove(path);
        return false;
    }
    return true;
}

bool FileStore::createIn(const QString& path, const QByteArray& key, QString* error)
{
    if (key.isEmpty()) {
        *error = withPath(emptyKeyMessage(), path);
        return false;
    }
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() != 0) {
        *error = withPath(QStringLiteral("No es un archivo vacio."), path);
        return false;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    if (rc == SQLITE_OK && !exec(db, schemaSql))
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK) {
        *error = withPath(engineMessage(db, rc), path);
        sqlite3_close_v2(db);
        return false;
    }
    rc = sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        *error = withPath(QString::fromUtf8(sqlite3_errstr(rc)), path);
        return false;
    }
    return true;
}

UserLookup FileStore::FindUserByLogin(const QString& username, const QString& password)
{
    // The password compares exactly (binary), letter case included.
    Statement query(m_db,
                    "SELECT user_id, fullname, username, password, dob, secretq, secreta "
                    "FROM users "
                    "WHERE zelvora_casefold(username) = zelvora_casefold(?1) "
                    "AND password = ?2 "
                    "ORDER BY user_id",
                    &m_recordset);
    UserLookup found;
    if (!query.ok() || !query.bind(1, username) || !query.bind(2, password) ||
        readLookup(query, found) != SQLITE_DONE) {
        fail("FindUserByLogin");
        return {};
    }
    return found;
}

UserLookup FileStore::FindUserByUsername(const QString& username)
{
    Statement query(m_db,
                    "SELECT user_id, fullname, username, password, dob, secretq, secreta "
                    "FROM users "
                    "WHERE zelvora_casefold(username) = zelvora_casefold(?1) "
                    "ORDER BY user_id",
                    &m_recordset);
    UserLookup found;
    if (!query.ok() || !query.bind(1, username) || readLookup(query, found) != SQLITE_DONE) {
        fail("FindUserByUsername");
        return {};
    }
    return found;
}

UserLookup FileStore::LoadUser(qint32 userId)
{
    Statement query(m_db,
                    "SELECT user_id, fullname, username, password, dob, secretq, secreta "
                    "FROM users "
                    "WHERE user_id = ?1",
                    &m_recordset);
    UserLookup found;
    if (!query.ok() || !query.bind(1, userId) || readLookup(query, found) != SQLITE_DONE) {
        fail("LoadUser");
        return {};
    }
    return found;
}

bool FileStore::InsertUser(const UserRecord& user)
{
    // IMMEDIATE takes the write lock before the check, so no other copy can
    // add the same name between the check and the insert.
    if (!exec(m_db, "BEGIN IMMEDIATE")) {
        fail("InsertUser");
        return false;
    }
    bool taken = false;
    {
        Statement check(m_db,
                        "SELECT 1 FROM users "
                        "WHERE zelvora_casefold(username) = zelvora_casefold(?1) "
                        "LIMIT 1",
                        &m_recordset);
        const int rc = check.ok() && check.bind(1, user.username) ? check.step() : SQLITE_ERROR;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail("InsertUser");
            rollback(m_db);
            return false;
        }
        taken = rc == SQLITE_ROW;
    }
    if (taken) {
        rollback(m_db);
        return false;
    }
    {
        Statement insert(m_db,
                         "INSERT INTO users "
                         "(fullname, username, password, dob, secretq, secreta) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         &m_recordset);
        const bool bound = insert.ok() && insert.bind(1, user.fullname) &&
                           insert.bind(2, user.username) && insert.bind(3, user.password) &&
                           insert.bind(4, user.dob.toString(Qt::ISODate)) &&
                           (user.secretq ? insert.bind(5, *user.secretq) : insert.bindNull(5)) &&
                           insert.bind(6, user.secreta);
        if (!bound || insert.step() != SQLITE_DONE) {
            fail("InsertUser");
            rollback(m_db);
            return false;
        }
    }
    if (!exec(m_db, "COMMIT")) {
        fail("InsertUser");
        rollback(m_db);
        return false;
    }
    return true;
}

bool FileStore::UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                                  const QString& secreta)
{
    Statement update(m_db,
                     "UPDATE users SET password = ?2, secretq = ?3, secreta = ?4 "
                     "WHERE user_id = ?1",
                     &m_recordset);
    if (!update.ok() || !update.bind(1, userId) || !update.bind(2, password) ||
        !update.bind(3, secretq) || !update.bind(4, secreta) || update.step() != SQLITE_DONE) {
        fail("UpdateUserSecrets");
        return false;
    }
    return sqlite3_changes(m_db) > 0;
}

std::vector<UserRecord> FileStore::ListUsers()
{
    Statement query(m_db, "SELECT user_id, fullname, username FROM users ORDER BY user_id",
                    &m_recordset);
    if (!query.ok()) {
        fail("ListUsers");
        return {};
    }
    std::vector<UserRecord> users;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        UserRecord& user = users.emplace_back();
        user.user_id = idAt(query, 0);
        user.fullname = query.text(1);
        user.username = query.text(2);
    }
    if (rc != SQLITE_DONE) {
        fail("ListUsers");
        return {};
    }
    return users;
}

QStringList FileStore::IntegrityCheck()
{
    Statement check(m_db, "PRAGMA integrity_check", &m_recordset);
    if (!check.ok())
        return {
            QStringLiteral("the check could not start: %1").arg(engineMessage(m_db, SQLITE_ERROR))};
    QStringList findings;
    int rc;
    while ((rc = check.step()) == SQLITE_ROW)
        findings.append(check.text(0));
    if (rc != SQLITE_DONE)
        findings.append(QStringLiteral("the check stopped: %1").arg(engineMessage(m_db, rc)));
    return findings;
}

bool FileStore::CopyTo(const QString& path, const QByteArray& key, QString* error)
{
    sqlite3* copy = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &copy,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_key(copy, key.constData(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) {
        *error = engineMessage(copy, rc);
        sqlite3_close_v2(copy);
        return false;
    }
    // The pages are read decrypted from this connection and written through
    // the copy's, which encrypts them under its own salt.
    sqlite3_backup* job = sqlite3_backup_init(copy, "main", m_db, "main");
    if (!job) {
        *error = engineMessage(copy, SQLITE_ERROR);
        sqlite3_close_v2(copy);
        return false;
    }
    rc = sqlite3_backup_step(job, -1);
    sqlite3_backup_finish(job);
    if (rc != SQLITE_DONE)
        *error = engineMessage(copy, rc);
    const int closed = sqlite3_close_v2(copy);
    if (rc == SQLITE_DONE && closed != SQLITE_OK)
        *error = QString::fromUtf8(sqlite3_errstr(closed));
    return rc == SQLITE_DONE && closed == SQLITE_OK;
}

bool FileStore::ChangeKey(const QByteArray& key, QString* error, bool* locked)
{
    if (locked)
        *locked = false;
    if (key.isEmpty()) {
        *error = emptyKeyMessage();
        return false;
    }
    // The engine's rekey reports success without changing a page when another
    // connection holds the write lock. Taking that lock first makes such a
    // lock fail here; the change then commits as this one transaction.
    const auto failed = [&] {
        *error = engineMessage(m_db, SQLITE_ERROR);
        if (locked)
            *locked = (sqlite3_errcode(m_db) & 0xff) == SQLITE_BUSY;
        rollback(m_db);
        return false;
    };
    if (!exec(m_db, "BEGIN IMMEDIATE"))
        return failed();
    if (sqlite3_rekey(m_db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        return failed();
    if (!exec(m_db, "COMMIT"))
        return failed();
    return true;
}

std::optional<StoreContents> FileStore::ReadAll(QString* error)
{
    // One read transaction: both tables of the same moment.
    if (!exec(m_db, "BEGIN")) {
        *error = engineMessage(m_db, SQLITE_ERROR);
        return std::nullopt;
    }
    StoreContents contents;
    int rc = SQLITE_ERROR;
    {
        Statement users(m_db, "SELECT user_id, fullname, username, password, dob, secretq, "
                              "secreta FROM users ORDER BY user_id");
        if (users.ok())
            while ((rc = users.step()) == SQLITE_ROW)
                contents.users.push_back(readUser(users));
    }
    if (rc == SQLITE_DONE) {
        rc = SQLITE_ERROR;
        Statement swimmers(m_db, "SELECT id, user_id, fullname, direccion, mobile, email, folio, "
                                 "phone, accesorios, estado, fecha, condiciones, modelo, entrega "
                                 "FROM friends ORDER BY id");
        if (swimmers.ok())
            while ((rc = swimmers.step()) == SQLITE_ROW) {
                SwimmerRecord& row = contents.swimmers.emplace_back();
                row.id = static_cast<qint32>(swimmers.int64(0));
                row.user_id = static_cast<qint32>(swimmers.int64(1));
                for (int i = 0; i < SwimmerTexts::count; ++i)
                    row.at(i) = swimmers.text(2 + i);
            }
    }
    if (rc != SQLITE_DONE) {
        *error = engineMessage(m_db, rc);
        rollback(m_db);
        return std::nullopt;
    }
    rollback(m_db); // nothing was written; this ends the read
    return contents;
}

bool FileStore::InsertAll(const StoreContents& contents, QString* error)
{
    const auto failed = [&] {
        *error = engineMessage(m_db, SQLITE_ERROR);
        rollback(m_db);
        return false;
    };
    if (!exec(m_db, "BEGIN IMMEDIATE"))
        return failed();
    {
        Statement count(m_db,
                        "SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM friends)");
        if (!count.ok() || count.step() != SQLITE_ROW)
            return failed();
        if (count.int64(0) != 0 || count.int64(1) != 0) {
            *error =
                QStringLiteral("the database is not empty: it holds %1 accounts and %2 swimmers")
                    .arg(count.int64(0))
                    .arg(count.int64(1));
            rollback(m_db);
            return false;
        }
    }
    {
        Statement insert(m_db, "INSERT INTO users "
                               "(user_id, fullname, username, password, dob, secretq, secreta) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const UserRecord& user : contents.users) {
            const bool bound =
                insert.ok() && insert.bind(1, user.user_id) && insert.bind(2, user.fullname) &&
                insert.bind(3, user.username) && insert.bind(4, user.password) &&
                insert.bind(5, user.dob.toString(Qt::ISODate)) &&
                (user.secretq ? insert.bind(6, *user.secretq) : insert.bindNull(6)) &&
                insert.bind(7, user.secreta);
            if (!bound || insert.step() != SQLITE_DONE || sqlite3_reset(insert.get()) != SQLITE_OK)
                return failed();
        }
    }
    {
        Statement insert(m_db, "INSERT INTO friends (id, user_id, fullname, direccion, mobile, "
                               "email, folio, phone, accesorios, estado, fecha, condiciones, "
                               "modelo, entrega) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                               "?10, ?11, ?12, ?13, ?14)");
        for (const SwimmerRecord& row : contents.swimmers) {
            if (!insert.ok() || !insert.bind(1, row.id) || !insert.bind(2, row.user_id) ||
                !bindTexts(insert, 3, row) || insert.step() != SQLITE_DONE ||
                sqlite3_reset(insert.get()) != SQLITE_OK)
                return failed();
        }
    }
    if (!exec(m_db, "COMMIT"))
        return failed();
    return true;
}

std::vector<SwimmerRecord> FileStore::ListSwimmers(qint32 userId)
{
    // Sorted here (nameorder.h) rather than by an ORDER BY: faster than a
    // collation callback, and it keeps the schema free of custom collations.
    Statement query(m_db,
                    "SELECT id, fullname, direccion, mobile, email, folio, phone, "
                    "accesorios, estado, fecha, condiciones, modelo, entrega "
                    "FROM friends "
                    "WHERE user_id = ?1",
                    &m_recordset);
    if (!query.ok() || !query.bind(1, userId)) {
        fail("ListSwimmers");
        return {};
    }
    std::vector<SwimmerRecord> rows;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        SwimmerRecord& row = rows.emplace_back();
        row.id = idAt(query, 0);
        row.user_id = userId;
        for (int i = 0; i < SwimmerTexts::count; ++i)
            row.at(i) = query.text(1 + i);
    }
    if (rc != SQLITE_DONE) {
        fail("ListSwimmers");
        return {};
    }

    sortByName(rows);
    return rows;
}

qint32 FileStore::InsertSwimmer(qint32 userId, const SwimmerTexts& texts)
{
    Statement insert(m_db,
                     "INSERT INTO friends (user_id, fullname, direccion, mobile, email, "
                     "folio, phone, accesorios, estado, fecha, condiciones, modelo, entrega) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                     &m_recordset);
    if (!insert.ok() || !insert.bind(1, userId) || !bindTexts(insert, 2, texts) ||
        insert.step() != SQLITE_DONE) {
        fail("InsertSwimmer");
        return 0;
    }
    // In range like every id (see idAt): a new file's CHECK refuses a larger one.
    return static_cast<qint32>(sqlite3_last_insert_rowid(m_db));
}

bool FileStore::UpdateSwimmer(qint32 id, qint32 ownerId, const SwimmerTexts& texts)
{
    Statement update(m_db,
                     "UPDATE friends SET fullname = ?3, direccion = ?4, mobile = ?5, "
                     "email = ?6, folio = ?7, phone = ?8, accesorios = ?9, estado = ?10, "
                     "fecha = ?11, condiciones = ?12, modelo = ?13, entrega = ?14 "
                     "WHERE id = ?1 AND user_id = ?2",
                     &m_recordset);
    if (!update.ok() || !update.bind(1, id) || !update.bind(2, ownerId) ||
        !bindTexts(update, 3, texts) || update.step() != SQLITE_DONE) {
        fail("UpdateSwimmer");
        return false;
    }
    return sqlite3_changes(m_db) > 0;
}

bool FileStore::DeleteSwimmer(qint32 id, qint32 ownerId)
{
    Statement remove(m_db, "DELETE FROM friends WHERE id = ?1 AND user_id = ?2", &m_recordset);
    if (!remove.ok() || !remove.bind(1, id) || !remove.bind(2, ownerId) ||
        remove.step() != SQLITE_DONE) {
        fail("DeleteSwimmer");
        return false;
    }
    return sqlite3_changes(m_db) > 0;
}
