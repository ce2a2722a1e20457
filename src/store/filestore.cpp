// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/filestore.h"

#include "shell/clock.h"
#include "store/columns.h"
#include "store/nameorder.h"
#include "store/outputfile.h"
#include "store/schema.h"
#include "store/sharedtexts.h"
#include "store/statement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcStore, "zelvora.store")

using Columns::Kind;
constexpr Columns::Dialect dialect = Columns::Dialect::File;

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

// The program's tables in a store of version.
std::vector<const char*> tablesOf(int version)
{
    std::vector<const char*> tables{Columns::users().name, Columns::swimmers().name};
    if (version >= Schema::evaluationsTable)
        tables.push_back(Columns::evaluations().name);
    return tables;
}

// Empty when the tables have the columns of version; otherwise what is
// missing.
QString checkTables(sqlite3* db, int version)
{
    for (const char* table : tablesOf(version)) {
        const QByteArray pragma = QByteArrayLiteral("PRAGMA table_info(") + table + ')';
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
                .arg(QString::fromLatin1(table));
        if (QString missing = missingColumns(table, present, version); !missing.isEmpty())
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
QString checkIds(sqlite3* db, int version)
{
    const auto columns = Columns::idColumns(version);
    QByteArray sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto& [table, column] = columns[i];
        sql += QByteArray(i == 0 ? "" : ", ") + "(SELECT min(" + column + ") FROM " + table +
               ") < 1 OR (SELECT max(" + column + ") FROM " + table + ") > 2147483647";
    }
    Statement range(db, sql.constData());
    if (!range.ok())
        return engineMessage(db, SQLITE_ERROR);
    const int rc = range.step();
    // A damaged page is the page check's finding (or that of "zelvora-admin
    // check", which opens without it); no query gets an id out of it anyway.
    if ((rc & 0xff) == SQLITE_CORRUPT)
        return QString();
    if (rc != SQLITE_ROW)
        return engineMessage(db, rc);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        if (range.int64(i) != 0)
            return QStringLiteral("La tabla %1 de la base de datos tiene valores de %2 fuera del "
                                  "intervalo de 1 a 2147483647; el programa no puede usar este "
                                  "archivo.")
                .arg(QString::fromLatin1(columns[static_cast<size_t>(i)].first),
                     QString::fromLatin1(columns[static_cast<size_t>(i)].second));
    return QString();
}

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

// The version of the file's tables; a file without one is of version 1.
std::optional<int> readVersion(sqlite3* db)
{
    Statement version(db, "PRAGMA user_version");
    if (!version.ok() || version.step() != SQLITE_ROW)
        return std::nullopt;
    const qint64 stored = version.int64(0);
    return stored == 0 ? Schema::unversioned : static_cast<int>(stored);
}

// The engine's count of the commits other connections made to the file, as
// this connection last saw it; nullopt when it cannot be read (the file
// locked longer than the busy timeout, or closed).
std::optional<qint64> commitsOfOthers(sqlite3* db)
{
    Statement count(db, "PRAGMA data_version");
    if (!count.ok() || count.step() != SQLITE_ROW)
        return std::nullopt;
    return count.int64(0);
}

bool writeVersion(sqlite3* db, int version)
{
    const QByteArray pragma = "PRAGMA user_version = " + QByteArray::number(version);
    return exec(db, pragma.constData());
}

// A value as a statement parameter. The open check (checkIds) and the
// CHECKs of new files keep every id within 32 bits.
bool bindValue(Statement& statement, int index, const Columns::Value& value, Kind kind)
{
    if (value.isNull)
        return statement.bindNull(index);
    if (kind == Kind::Id || kind == Kind::Integer)
        return statement.bind(index, value.number);
    return statement.bind(index, value.text);
}

// The picked columns of record as parameters first, first + 1, ...
template <class Record>
bool bindColumns(Statement& statement, int first, const Columns::Table<Record>& table,
                 const Record& record, Columns::Pick pick = Columns::every)
{
    int index = first;
    for (const auto& column : table.columns)
        if (pick(column.roles) && !bindValue(statement, index++, column.get(record), column.kind))
            return false;
    return true;
}

// Fills the picked fields of record from a row whose columns are those
// picked, in the table's order: a statement's current row, or one of
// HeldRows.
template <class Record, class Row>
void readRecord(const Columns::Table<Record>& table, const Row& row, Record& record,
                Columns::Pick pick = Columns::every)
{
    Columns::RowTexts texts(
        table, [&](int column) { return row.utf8(column); }, pick);
    Columns::read(
        table, record,
        [&](int column, Kind kind) {
            Columns::Value value;
            if (kind == Kind::Id || kind == Kind::Integer) {
                value.isNull = row.isNull(column) && kind == Kind::Integer;
                value.number = row.int64(column);
            } else if (kind == Kind::Text) {
                value.text = texts.take();
            } else {
                value.isNull = kind == Kind::OptionalDate && row.isNull(column);
                value.text = row.text(column);
            }
            return value;
        },
        pick);
}

// The record of such a row.
template <class Record, class Row>
Record recordAt(const Columns::Table<Record>& table, const Row& row,
                Columns::Pick pick = Columns::every)
{
    Record record;
    readRecord(table, row, record, pick);
    return record;
}

// The rows of a statement of every column of a table, held as the engine gave
// them until they become records, each row in one piece of one buffer: its
// numbers, then for each column its text's size (or whether its number is
// Null), then its texts' UTF-8 one after another. A list made into records
// in its final order from these costs less than records moved into that
// order, and a row read in that order is one place in memory, not several.
template <class Record> class HeldRows {
public:
    // Room for rows of bytes in all, as about as many as the last list had.
    HeldRows(const Columns::Table<Record>& table, size_t rows, size_t bytes)
    {
        for (const auto& column : table.columns) {
            const bool number = column.kind == Kind::Id || column.kind == Kind::Integer;
            m_slots.push_back(number ? m_numbers++ : m_texts++);
            m_isNumber.push_back(number);
        }
        m_header = m_numbers * sizeof(qint64) + m_slots.size() * sizeof(quint32);
        m_starts.reserve(rows);
        m_buffer.reserve(bytes);
    }

    // The statement's current row, read as recordAt reads it (Statement's
    // isNull, int64 and utf8), each column's value asked for once.
    void hold(const Statement& row)
    {
        const size_t columns = m_slots.size();
        QVarLengthArray<qint64, 16> numbers;
        QVarLengthArray<quint32, 16> marks;
        QVarLengthArray<QByteArrayView, 16> texts;
        size_t size = m_header;
        for (size_t column = 0; column < columns; ++column) {
            sqlite3_value* value = sqlite3_column_value(row.get(), static_cast<int>(column));
            if (m_isNumber[column]) {
                marks.append(sqlite3_value_type(value) == SQLITE_NULL ? 1 : 0);
                numbers.append(sqlite3_value_int64(value));
            } else {
                const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
                const QByteArrayView utf8 =
                    data ? QByteArrayView(data, sqlite3_value_bytes(value)) : QByteArrayView();
                marks.append(utf8.isNull() ? nullText : static_cast<quint32>(utf8.size()));
                texts.append(utf8);
                size += static_cast<size_t>(utf8.size());
            }
        }
        const size_t start = m_buffer.size();
        m_starts.push_back(start);
        m_buffer.resize(start + size);
        char* at = m_buffer.data() + start;
        std::memcpy(at, numbers.data(), static_cast<size_t>(numbers.size()) * sizeof(qint64));
        at += numbers.size() * qsizetype(sizeof(qint64));
        std::memcpy(at, marks.data(), static_cast<size_t>(marks.size()) * sizeof(quint32));
        at += marks.size() * qsizetype(sizeof(quint32));
        // The engine's texts of a row mostly lie one after another, as in
        // the file: copied a run at a time.
        for (qsizetype t = 0; t < texts.size();) {
            const char* from = texts[t].data();
            qsizetype run = texts[t].size();
            for (++t; t < texts.size() && from && texts[t].data() == from + run; ++t)
                run += texts[t].size();
            if (run > 0)
                std::memcpy(at, from, static_cast<size_t>(run));
            at += run;
        }
    }

    size_t size() const { return m_starts.size(); }
    size_t bytes() const { return m_buffer.size(); }

    // One number or one text of row i, without the rest of it.
    qint64 number(size_t i, int column) const
    {
        qint64 value;
        std::memcpy(&value,
                    m_buffer.data() + m_starts[i] +
                        m_slots[static_cast<size_t>(column)] * sizeof(qint64),
                    sizeof(qint64));
        return value;
    }
    QByteArrayView utf8(size_t i, int column) const
    {
        const char* row = m_buffer.data() + m_starts[i];
        const char* marks = row + m_numbers * sizeof(qint64);
        size_t at = m_header;
        for (size_t c = 0; c <= static_cast<size_t>(column); ++c) {
            if (m_isNumber[c])
                continue;
            quint32 mark;
            std::memcpy(&mark, marks + c * sizeof(quint32), sizeof(quint32));
            if (c == static_cast<size_t>(column))
                return mark == nullText ? QByteArrayView() : QByteArrayView(row + at, mark);
            at += mark == nullText ? 0 : mark;
        }
        return {};
    }
    // Asks for where row i starts, and for row i itself, from memory ahead
    // of their use.
    void prefetchStart(size_t i) const { __builtin_prefetch(m_starts.data() + i); }
    void prefetch(size_t i) const
    {
        const char* at = m_buffer.data() + m_starts[i];
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + 128);
    }

    // A held row, with what recordAt asks of a statement's row.
    class Row {
    public:
        Row(const HeldRows& rows, size_t row) : m_rows(rows)
        {
            const char* at = rows.m_buffer.data() + rows.m_starts[row];
            m_numbers.resize(static_cast<qsizetype>(rows.m_numbers));
            m_marks.resize(static_cast<qsizetype>(rows.m_slots.size()));
            m_texts.resize(static_cast<qsizetype>(rows.m_texts));
            // Copied one by one: a call of memcpy costs more for so few.
            for (qint64& number : m_numbers) {
                std::memcpy(&number, at, sizeof(qint64));
                at += sizeof(qint64);
            }
            for (quint32& mark : m_marks) {
                std::memcpy(&mark, at, sizeof(quint32));
                at += sizeof(quint32);
            }
            for (size_t column = 0; column < rows.m_slots.size(); ++column) {
                if (rows.m_isNumber[column])
                    continue;
                const quint32 mark = m_marks[static_cast<qsizetype>(column)];
                m_texts[static_cast<qsizetype>(rows.m_slots[column])] =
                    mark == nullText ? QByteArrayView() : QByteArrayView(at, mark);
                at += mark == nullText ? 0 : mark;
            }
        }
        bool isNull(int column) const
        {
            const auto c = static_cast<size_t>(column);
            const auto mark = m_marks[static_cast<qsizetype>(c)];
            return m_rows.m_isNumber[c] ? mark != 0 : mark == nullText;
        }
        qint64 int64(int column) const { return m_numbers[slot(column)]; }
        QByteArrayView utf8(int column) const { return m_texts[slot(column)]; }
        QString text(int column) const { return QString::fromUtf8(utf8(column)); }

    private:
        qsizetype slot(int column) const
        {
            return static_cast<qsizetype>(m_rows.m_slots[static_cast<size_t>(column)]);
        }
        const HeldRows& m_rows;
        // Inline for a table of up to 16 columns.
        QVarLengthArray<qint64, 16> m_numbers;
        QVarLengthArray<quint32, 16> m_marks;
        QVarLengthArray<QByteArrayView, 16> m_texts;
    };
    Row row(size_t i) const { return Row(*this, i); }

private:
    static constexpr quint32 nullText = 0xffffffff;
    // Each column's place among the row's numbers or among its texts.
    std::vector<size_t> m_slots;
    std::vector<bool> m_isNumber;
    size_t m_numbers = 0;
    size_t m_texts = 0;
    size_t m_header = 0;
    std::vector<size_t> m_starts;
    std::vector<char> m_buffer;
};

// Every statement of the file whose columns the column map gives, for the
// tables of one version.
struct Sql : Columns::CommonSql {
    QByteArray userLookupByLogin;
    QByteArray userLookupByName;
    QByteArray nameTaken;
    QByteArray insertUser;
    QByteArray insertSwimmer;
    QByteArray updateSwimmer;
    QByteArray deleteSwimmer;
    QByteArray swimmerThere;
    // Empty before Schema::evaluationsTable.
    QByteArray insertFirstTest;
    QByteArray correctLatestTest;
    QByteArray deleteSwimmerTests;
    QByteArray insertTest;
    QByteArray testOf;
    QByteArray dateTest;
    QByteArray deleteTest;
    QByteArray followLatestTest;
};

Sql statementsOf(int version)
{
    using namespace Columns;
    const auto& u = users(version);
    const auto& f = swimmers(version);
    // User names compare folded on both sides; the password exactly
    // (binary), letter case included.
    const QByteArray byName =
        " WHERE zelvora_casefold(" + u.nameOf(Login) + ") = zelvora_casefold(?1)";
    const QByteArray byId = " ORDER BY " + u.nameOf(Key);
    Sql s;
    static_cast<CommonSql&>(s) = commonSql(dialect, version);
    s.userLookupByLogin =
        select(u, dialect) + byName + " AND " + u.nameOf(Password) + " = ?2" + byId;
    s.userLookupByName = select(u, dialect) + byName + byId;
    s.nameTaken = QByteArray("SELECT 1 FROM ") + u.name + byName + " LIMIT 1";
    s.insertUser = insert(u, dialect, notKey);
    s.insertSwimmer = insert(f, dialect, notKey);
    s.updateSwimmer = update(f, dialect, edited, asRead);
    s.deleteSwimmer = remove(f, dialect, asRead);
    s.swimmerThere = "SELECT 1 FROM " + QByteArray(f.name) + " WHERE " +
                     conditions(f, dialect, Columns::keyOrOwner, 1);
    if (version < Schema::evaluationsTable)
        return s;

    const auto& e = evaluations(version);
    const QByteArray tests = e.name;
    // The latest test of the swimmer and owner of parameters first and
    // first + 1, or of the row of friends the statement is on.
    const auto latest = [&](const QByteArray& what, const QByteArray& ofSwimmer) {
        return "SELECT " + what + " FROM " + tests + " WHERE " + ofSwimmer + " ORDER BY " +
               takenOrder(dialect, true) + " LIMIT 1";
    };
    const QByteArray ofParameters = conditions(e, dialect, swimmerOfOwner, 1);
    const QByteArray ofRow = e.nameOf(Swimmer) + " = " + f.name + '.' + f.nameOf(Key) + " AND " +
                             e.nameOf(Owner) + " = " + f.name + '.' + f.nameOf(Owner);
    s.insertFirstTest = insert(e, dialect, notKey);
    // The texts a swimmer's edit writes, then the swimmer and the owner.
    const int editedTexts = static_cast<int>(values(e, EvaluationRecord{}, textsWritten).size());
    s.correctLatestTest =
        "UPDATE " + tests + " SET " + assignments(e, dialect, textsWritten, 1) + " WHERE " +
        e.nameOf(Key) + " = (" +
        latest(e.nameOf(Key), conditions(e, dialect, swimmerOfOwner, editedTexts + 1)) + ")";
    s.deleteSwimmerTests = remove(e, dialect, swimmerOfOwner);
    // Only for a swimmer of the owner's.
    s.insertTest = insertSelect(e, notKey,
                                [](const Column<EvaluationRecord>&, int number) {
                                    return parameter(dialect, number);
                                }) +
                   " WHERE EXISTS (SELECT 1 FROM " + f.name + " WHERE " + f.nameOf(Key) + " = " +
                   parameter(dialect, parameterOf(e, notKey, Swimmer)) + " AND " + f.nameOf(Owner) +
                   " = " + parameter(dialect, parameterOf(e, notKey, Owner)) + ")";
    // A test's swimmer and how many tests the swimmer has.
    s.testOf = "SELECT t." + e.nameOf(Swimmer) + ", (SELECT count(*) FROM " + tests +
               " s WHERE s." + e.nameOf(Swimmer) + " = t." + e.nameOf(Swimmer) + " AND s." +
               e.nameOf(Owner) + " = t." + e.nameOf(Owner) + ") FROM " + tests + " t WHERE t." +
               e.nameOf(Key) + " = ?1 AND t." + e.nameOf(Owner) + " = ?2";
    s.dateTest = update(e, dialect, dateWritten, keyOrOwner);
    s.deleteTest = remove(e, dialect, keyOrOwner);
    // The swimmer's row takes the texts of its latest test when they
    // differ (a Null in the row reads as the empty text), one version more.
    s.followLatestTest = "UPDATE " + QByteArray(f.name) + " SET (" + testTexts({}) + ") = (" +
                         latest(testTexts({}), ofRow) + "), " + f.nameOf(Version) + " = " +
                         f.nameOf(Version) + " + 1 WHERE " + conditions(f, dialect, keyOrOwner, 1) +
                         " AND EXISTS (SELECT 1 FROM " + tests + " WHERE " + ofParameters +
                         ") AND (" + testTexts({}, true) + ") IS NOT (" +
                         latest(testTexts({}, true), ofRow) + ")";
    return s;
}

const Sql& sql(int version) { return Columns::forVersion(version, statementsOf); }

// Reads a users query to its end, counting every row and keeping the first.
// Returns SQLITE_DONE, or the engine's error code.
int readLookup(Statement& query, UserLookup& found, int version)
{
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        if (found.count++ == 0)
            found.first = recordAt(Columns::users(version), query);
    return rc;
}

// The last id handed out for table: what AUTOINCREMENT keeps (a file of
// version 1 keeps none), and never less than the largest id there.
std::optional<qint64> lastId(sqlite3* db, const char* table, const char* key)
{
    const QByteArray largestSql = QByteArray("SELECT coalesce(max(") + key + "), 0) FROM " + table;
    Statement largest(db, largestSql.constData());
    if (!largest.ok() || largest.step() != SQLITE_ROW)
        return std::nullopt;
    qint64 last = largest.int64(0);
    // The engine keeps sqlite_sequence only for AUTOINCREMENT tables, which
    // a file of version 1 has none of: then no statement on it prepares.
    Statement sequence(db, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
    if (!sequence.ok())
        return last;
    if (!sequence.bind(1, QString::fromLatin1(table)))
        return std::nullopt;
    const int rc = sequence.step();
    if (rc == SQLITE_ROW)
        last = std::max(last, sequence.int64(0));
    else if (rc != SQLITE_DONE)
        return std::nullopt;
    return last;
}

// Every row and the last ids, in the transaction the caller holds; the
// engine's error code, or SQLITE_DONE.
int readRows(sqlite3* db, StoreContents& contents, int version)
{
    int rc = SQLITE_ERROR;
    {
        Statement users(db, sql(version).allUsers.constData());
        if (users.ok())
            while ((rc = users.step()) == SQLITE_ROW)
                contents.users.push_back(recordAt(Columns::users(version), users));
    }
    if (rc != SQLITE_DONE)
        return rc;
    rc = SQLITE_ERROR;
    {
        Statement swimmers(db, sql(version).allSwimmers.constData());
        if (swimmers.ok())
            while ((rc = swimmers.step()) == SQLITE_ROW)
                contents.swimmers.push_back(recordAt(Columns::swimmers(version), swimmers));
    }
    if (rc != SQLITE_DONE)
        return rc;
    const auto users = lastId(db, Columns::users().name, Columns::users().with(Columns::Key).name);
    const auto swimmers =
        lastId(db, Columns::swimmers().name, Columns::swimmers().with(Columns::Key).name);
    if (!users || !swimmers)
        return SQLITE_ERROR;
    contents.lastUserId = *users;
    contents.lastSwimmerId = *swimmers;
    // A file of an older version has no tests.
    if (version < Schema::evaluationsTable)
        return SQLITE_DONE;
    rc = SQLITE_ERROR;
    {
        Statement tests(db, sql(version).allEvaluations.constData());
        if (tests.ok())
            while ((rc = tests.step()) == SQLITE_ROW)
                contents.evaluations.push_back(recordAt(Columns::evaluations(version), tests));
    }
    if (rc != SQLITE_DONE)
        return rc;
    const auto tests =
        lastId(db, Columns::evaluations().name, Columns::evaluations().with(Columns::Key).name);
    if (!tests)
        return SQLITE_ERROR;
    contents.lastEvaluationId = *tests;
    return SQLITE_DONE;
}

// Sets the last id AUTOINCREMENT keeps for table, as a copy carries it.
bool setLastId(sqlite3* db, const char* table, qint64 last)
{
    const QString name = QString::fromLatin1(table);
    Statement clear(db, "DELETE FROM sqlite_sequence WHERE name = ?1");
    if (!clear.ok() || !clear.bind(1, name) || clear.step() != SQLITE_DONE)
        return false;
    if (last <= 0)
        return true;
    Statement set(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
    return set.ok() && set.bind(1, name) && set.bind(2, last) && set.step() == SQLITE_DONE;
}

// Where an upgrade keeps the file as it was: beside it, named by its version
// and the local time.
QString upgradeCopyPath(const QString& path, int version)
{
    return QStringLiteral("%1.v%2-%3")
        .arg(path)
        .arg(version)
        .arg(Clock::now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

// Copies every page of db's main database into the empty or new file at
// path under key, calling working between batches of pages.
bool copyPages(sqlite3* db, const QString& path, const QByteArray& key,
               const std::function<void()>& working, QString* error)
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
    sqlite3_backup* job = sqlite3_backup_init(copy, "main", db, "main");
    if (!job) {
        *error = engineMessage(copy, SQLITE_ERROR);
        sqlite3_close_v2(copy);
        return false;
    }
    // All pages in one step under one read lock, unless a window wants to
    // keep painting; then in batches, still under the lock the caller holds.
    const int batch = working ? 1024 : -1;
    while ((rc = sqlite3_backup_step(job, batch)) == SQLITE_OK)
        working();
    sqlite3_backup_finish(job);
    if (rc != SQLITE_DONE)
        *error = engineMessage(copy, rc);
    const int closed = sqlite3_close_v2(copy);
    if (rc == SQLITE_DONE && closed != SQLITE_OK)
        *error = QString::fromUtf8(sqlite3_errstr(closed));
    return rc == SQLITE_DONE && closed == SQLITE_OK;
}

// The mark that copy-to-server left on the file, into *mark (nullopt for
// none; a file from before the mark's table has none); false on an engine
// error.
bool readMovedMark(sqlite3* db, std::optional<MovedMark>* mark)
{
    mark->reset();
    {
        Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                            "'zelvora_moved'");
        const int rc = table.ok() ? table.step() : SQLITE_ERROR;
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
    }
    Statement row(db, "SELECT host, dbname, moved_at FROM zelvora_moved ORDER BY rowid DESC "
                      "LIMIT 1");
    const int rc = row.ok() ? row.step() : SQLITE_ERROR;
    if (rc == SQLITE_ROW)
        *mark = MovedMark{row.text(0), row.text(1), row.text(2)};
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

QString movedMessage(const MovedMark& mark)
{
    return QStringLiteral("Este archivo de la base de datos se copio al servidor %1 (base de "
                          "datos %2) con \"zelvora-admin copy-to-server\" y ya no es el registro "
                          "del club: el programa no lo abre. Revise DatabaseServer en "
                          "zelvora.ini, que debe nombrar ese servidor.")
        .arg(mark.host, mark.database);
}

// Takes the flock that says a copy of the program has the file open: shared
// by every copy, exclusive for copy-to-server, never waited for. The engine
// holds no lock on a file while the program is idle, so this lock is the
// only sign of a copy that has it open. Returns the descriptor; -1 with
// *error set when the lock is refused, or with *error empty when the file
// system gives no shared lock at all, which the copy then goes without (an
// exclusive one is refused there as well).
int lockFile(const QString& path, bool exclusive, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int why = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
            return fd;
        why = errno;
        ::close(fd);
    }
    if (why == EWOULDBLOCK)
        *error = exclusive
                     ? QStringLiteral("the database file is open in a copy of the program (or in "
                                      "another zelvora-admin command); close every copy of the "
                                      "program that uses it, then run this command again")
                     : QStringLiteral("\"zelvora-admin copy-to-server\" esta copiando el archivo "
                                      "de la base de datos a un servidor; el programa no puede "
                                      "abrirlo mientras tanto.");
    else if (exclusive)
        *error = QStringLiteral("cannot lock the database file: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(why)));
    else
        qCWarning(lcStore, "No lock on %s: %s", qUtf8Printable(path), std::strerror(why));
    return -1;
}

} // namespace

// What an upgrade step does on the file: the engine's SQL inside the
// upgrade's transaction, and the tables' own column lists.
class FileStore::Editor final : public Schema::Editor {
public:
    explicit Editor(sqlite3* db) : m_db(db) {}
    Schema::Backend backend() const override { return Schema::Backend::File; }
    bool exec(const QString& sql, QString* error) override
    {
        if (::exec(m_db, sql.toUtf8().constData()))
            return true;
        *error = engineMessage(m_db, SQLITE_ERROR);
        return false;
    }
    std::optional<std::vector<Schema::StoreColumn>> columnsOf(const QString& table,
                                                              QString* error) override
    {
        // A pragma takes no parameter: the name goes in as a quoted identifier.
        QString quoted = table;
        quoted.replace(u'"', QStringLiteral("\"\""));
        const QByteArray pragma = "PRAGMA table_info(\"" + quoted.toUtf8() + "\")";
        Statement info(m_db, pragma.constData());
        if (!info.ok()) {
            *error = engineMessage(m_db, SQLITE_ERROR);
            return std::nullopt;
        }
        std::vector<Schema::StoreColumn> columns;
        int rc;
        while ((rc = info.step()) == SQLITE_ROW)
            columns.push_back({info.text(1), info.text(2)}); // cid, name, type, ...
        if (rc != SQLITE_DONE) {
            *error = engineMessage(m_db, rc);
            return std::nullopt;
        }
        return columns;
    }

private:
    sqlite3* m_db;
};

FileStore::FileStore(sqlite3* db, QString path, QByteArray key, int version, StoreFailure onFailure)
    : m_db(db), m_path(std::move(path)), m_key(std::move(key)), m_version(version),
      m_onFailure(std::move(onFailure))
{
}

FileStore::~FileStore() { close(); }

void FileStore::close()
{
    // close_v2 lets a statement still alive in a caller finish first.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_key.fill('\0');
    m_key.clear();
    // After the connection: closing any descriptor of a file drops every
    // POSIX lock the process holds on it, the engine's among them. (Another
    // connection of this process to the file, as only tests make, could
    // lose its engine lock here.)
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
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

QString FileStore::olderMessage(int version)
{
    return QStringLiteral("Las tablas de la base de datos son de la version %1 y este programa "
                          "usa la version %2: \"zelvora-admin upgrade\" las pone al dia.")
        .arg(version)
        .arg(Schema::currentVersion);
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
    // new file. A store is used by one thread at a time, so the engine's lock
    // around every call (two a column of every row read) is left out.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                             (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                                 SQLITE_OPEN_NOMUTEX,
                             nullptr);
    int lockFd = -1;
    const auto refuse = [&](const QString& message) {
        *error = withPath(message, path);
        sqlite3_close_v2(db);
        if (lockFd >= 0)
            ::close(lockFd);
        return std::unique_ptr<FileStore>();
    };
    if (rc != SQLITE_OK)
        return refuse(engineMessage(db, rc));
    // Before anything is read: copy-to-server marks the file under its
    // exclusive lock, so a copy that has the shared one reads the mark.
    const bool exclusive = options.fileLock == FileLock::Exclusive;
    if (exclusive || (options.fileLock == FileLock::Shared && !options.readOnly)) {
        QString refused;
        lockFd = lockFile(path, exclusive, &refused);
        if (!refused.isEmpty())
            return refuse(refused);
    }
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
    const std::optional<int> version = readVersion(db);
    if (!version)
        return refuse(engineMessage(db, SQLITE_ERROR));
    // Nothing is read from or written to tables this program does not know.
    if (*version > Schema::currentVersion)
        return refuse(Schema::newerMessage(*version));
    std::optional<MovedMark> moved;
    if (!readMovedMark(db, &moved)) {
        const QString message = engineMessage(db, SQLITE_ERROR);
        // The tool's check reads on and reports the damaged page in full.
        if ((sqlite3_errcode(db) & 0xff) != SQLITE_CORRUPT)
            return refuse(message);
        if (!options.openMoved)
            return refuse(damaged(message));
    }
    if (moved && !options.openMoved)
        return refuse(movedMessage(*moved));
    const QString missing = checkTables(db, *version);
    if (!missing.isEmpty())
        return refuse(missing);
    if (options.checkPages) {
        const QString damage = checkPages(db);
        if (!damage.isEmpty())
            return refuse(damage);
    }
    const QString badIds = checkIds(db, *version);
    if (!badIds.isEmpty())
        return refuse(badIds);
    std::unique_ptr<FileStore> store(new FileStore(db, path, key, *version, std::move(onFailure)));
    store->m_moved = moved;
    store->m_lockFd = std::exchange(lockFd, -1);
    store->m_commitsSeen = commitsOfOthers(db).value_or(-1);
    if (*version == Schema::currentVersion || options.readOnly ||
        options.olderSchema == SchemaUse::AsIs)
        return store;
    if (options.olderSchema == SchemaUse::RequireCurrent) {
        *error = withPath(olderMessage(*version), path);
        return nullptr;
    }
    QString failure;
    if (!store->Upgrade(options.upgrade, &failure)) {
        *error = withPath(failure, path);
        return nullptr;
    }
    return store;
}

bool FileStore::create(const QString& path, const QByteArray& key, QString* error)
{
    if (key.isEmpty()) {
        *error = withPath(emptyKeyMessage(), path);
        return false;
    }
    if (!createEmptyFile(path, error))
        return false;
    if (!createIn(path, key, error)) {
        QFile::remove(path);
        return false;
    }
    return true;
}

bool FileStore::createEmptyFile(const QString& path, QString* error)
{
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
    // Version 1's tables and then every step, as an upgrade would make them,
    // in one transaction.
    QString failure;
    if (rc == SQLITE_OK) {
        Editor editor(db);
        if (!exec(db, "BEGIN") || !exec(db, Schema::version1Sql(Schema::Backend::File)) ||
            !Schema::upgrade(editor, Schema::unversioned, {}, {}, &failure) ||
            !writeVersion(db, Schema::currentVersion) || !exec(db, "COMMIT"))
            rc = SQLITE_ERROR;
    }
    if (rc != SQLITE_OK) {
        *error = withPath(failure.isEmpty() ? engineMessage(db, rc) : failure, path);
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
    Statement query(m_db, sql(m_version).userLookupByLogin.constData(), &m_recordset);
    UserLookup found;
    if (!query.ok() || !query.bind(1, username) || !query.bind(2, password) ||
        readLookup(query, found, m_version) != SQLITE_DONE) {
        fail("FindUserByLogin");
        return {};
    }
    return found;
}

UserLookup FileStore::FindUserByUsername(const QString& username)
{
    Statement query(m_db, sql(m_version).userLookupByName.constData(), &m_recordset);
    UserLookup found;
    if (!query.ok() || !query.bind(1, username) ||
        readLookup(query, found, m_version) != SQLITE_DONE) {
        fail("FindUserByUsername");
        return {};
    }
    return found;
}

UserLookup FileStore::LoadUser(qint32 userId)
{
    Statement query(m_db, sql(m_version).userById.constData(), &m_recordset);
    UserLookup found;
    if (!query.ok() || !query.bind(1, userId) ||
        readLookup(query, found, m_version) != SQLITE_DONE) {
        fail("LoadUser");
        return {};
    }
    return found;
}

Recovery FileStore::RecoverPassword(const QString& username, const QDate& dob, qint16 question,
                                    const QString& answer)
{
    return checkRecovery(FindUserByUsername(username), dob, question, answer);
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
        Statement check(m_db, sql(m_version).nameTaken.constData(), &m_recordset);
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
        Statement insert(m_db, sql(m_version).insertUser.constData(), &m_recordset);
        if (!insert.ok() ||
            !bindColumns(insert, 1, Columns::users(m_version), user, Columns::notKey) ||
            insert.step() != SQLITE_DONE) {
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
    UserRecord user;
    user.user_id = userId;
    user.password = password;
    user.secretq = secretq;
    user.secreta = secreta;
    Statement update(m_db, sql(m_version).updateSecrets.constData(), &m_recordset);
    const int keyIndex =
        1 + static_cast<int>(
                Columns::values(Columns::users(m_version), user, Columns::secretOnly).size());
    if (!update.ok() ||
        !bindColumns(update, 1, Columns::users(m_version), user, Columns::secretOnly) ||
        !bindColumns(update, keyIndex, Columns::users(m_version), user, Columns::keyOnly) ||
        update.step() != SQLITE_DONE) {
        fail("UpdateUserSecrets");
        return false;
    }
    return sqlite3_changes(m_db) > 0;
}

std::vector<UserRecord> FileStore::ListUsers()
{
    Statement query(m_db, sql(m_version).listUsers.constData(), &m_recordset);
    if (!query.ok()) {
        fail("ListUsers");
        return {};
    }
    std::vector<UserRecord> users;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        users.push_back(recordAt(Columns::users(m_version), query, Columns::notSecret));
    if (rc != SQLITE_DONE) {
        fail("ListUsers");
        return {};
    }
    return users;
}

bool FileStore::Upgrade(const UpgradeHooks& hooks, QString* error)
{
    if (m_version >= Schema::currentVersion)
        return true;
    const auto report = [&](const QString& line) {
        qCInfo(lcStore, "%s", qUtf8Printable(line));
        if (hooks.report)
            hooks.report(line);
    };
    const auto failed = [&](const QString& why) {
        *error = why;
        rollback(m_db);
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return false;
    };
    // The write lock first, then the version again: another copy of the
    // program may have upgraded the file since it was opened.
    if (!exec(m_db, "BEGIN IMMEDIATE"))
        return failed(engineMessage(m_db, SQLITE_ERROR));
    const std::optional<int> version = readVersion(m_db);
    if (!version)
        return failed(engineMessage(m_db, SQLITE_ERROR));
    if (*version > Schema::currentVersion)
        return failed(Schema::newerMessage(*version));
    if (*version == Schema::currentVersion) {
        rollback(m_db);
        m_version = *version;
        return true;
    }
    report(QStringLiteral("Upgrading %1 from version %2 to %3")
               .arg(QDir::toNativeSeparators(m_path))
               .arg(*version)
               .arg(Schema::currentVersion));

    // The file as it was, of this moment (the write lock is held), beside it.
    // The engine copies no pages from a connection that is writing, so a
    // second one reads them.
    OutputFile::Replacement copy(upgradeCopyPath(m_path, *version), OutputFile::Language::Spanish,
                                 {m_path});
    QString why;
    const auto copyFile = [&] {
        sqlite3* reader = nullptr;
        int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &reader,
                                 SQLITE_OPEN_READONLY, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_key(reader, m_key.constData(), static_cast<int>(m_key.size()));
        bool copied = false;
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(reader, 5000);
            copied = copyPages(reader, copy.temporaryPath(), m_key, hooks.working, &why);
        } else {
            why = engineMessage(reader, rc);
        }
        sqlite3_close_v2(reader);
        return copied;
    };
    if (!copy.open(&why) || !copyFile() || !copy.commit(&why))
        return failed(QStringLiteral("No se pudo guardar la copia de la base de datos antes de "
                                     "ponerla al dia: %1")
                          .arg(why));
    report(QStringLiteral("Kept a copy of version %1 at %2")
               .arg(*version)
               .arg(QDir::toNativeSeparators(copy.targetPath())));
    if (hooks.afterPoint)
        hooks.afterPoint(0);

    // A window keeps painting while a step works.
    auto working = hooks.working;
    if (working)
        sqlite3_progress_handler(
            m_db, 100000,
            [](void* call) {
                (*static_cast<std::function<void()>*>(call))();
                return 0;
            },
            &working);
    Editor editor(m_db);
    if (!Schema::upgrade(
            editor, *version,
            [&](const Schema::Step& step) {
                report(QStringLiteral("Step %1: %2")
                           .arg(step.version)
                           .arg(QString::fromLatin1(step.description)));
            },
            hooks.afterPoint, &why))
        return failed(why);
    if (!writeVersion(m_db, Schema::currentVersion) || !exec(m_db, "COMMIT"))
        return failed(engineMessage(m_db, SQLITE_ERROR));
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    m_version = Schema::currentVersion;
    if (hooks.afterPoint)
        hooks.afterPoint(-1);
    report(QStringLiteral("Upgraded to version %1").arg(Schema::currentVersion));
    return true;
}

FileStore::MoveResult FileStore::MarkMoved(const MovedMark& mark,
                                           const std::function<bool(QString* error)>& copy,
                                           QString* error)
{
    const auto write = [&] {
        if (!exec(m_db, "BEGIN IMMEDIATE") || !exec(m_db, "DELETE FROM zelvora_moved"))
            return false;
        Statement insert(m_db,
                         "INSERT INTO zelvora_moved (host, dbname, moved_at) VALUES (?1, ?2, ?3)");
        return insert.ok() && insert.bind(1, mark.host) && insert.bind(2, mark.database) &&
               insert.bind(3, mark.movedAt) && insert.step() == SQLITE_DONE;
    };
    const auto failed = [&] {
        *error = engineMessage(m_db, SQLITE_ERROR);
        rollback(m_db);
    };
    // Written, not committed, before the copy: a file that cannot take the
    // mark (a full disk, say) stops the move with nothing copied.
    if (!write()) {
        failed();
        return MoveResult::NotMarked;
    }
    if (!copy(error)) {
        rollback(m_db);
        return MoveResult::NotCopied;
    }
    // The server holds the register now; a failed commit gets a second try,
    // since a file left unmarked would open as if nothing had happened.
    if (!exec(m_db, "COMMIT")) {
        failed();
        if (!write() || !exec(m_db, "COMMIT")) {
            failed();
            return MoveResult::CopiedNotMarked;
        }
    }
    m_moved = mark;
    return MoveResult::Moved;
}

bool FileStore::ClearMovedMark(QString* error)
{
    if (!exec(m_db, "DELETE FROM zelvora_moved")) {
        *error = engineMessage(m_db, SQLITE_ERROR);
        return false;
    }
    m_moved.reset();
    return true;
}

QStringList FileStore::upgradeCopies(const QString& path)
{
    const QFileInfo database(path);
    static const QRegularExpression stamp(QStringLiteral(R"(^\.v[0-9]+-[0-9]{8}-[0-9]{6}$)"));
    QStringList copies;
    const QStringList names = database.dir().entryList(
        {database.fileName() + QStringLiteral(".v*")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (stamp.match(name.mid(database.fileName().size())).hasMatch())
            copies.append(database.dir().filePath(name));
    return copies;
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
    // The tests against the swimmers, once every page reads.
    if (findings != QStringList{QStringLiteral("ok")} || m_version < Schema::evaluationsTable)
        return findings;
    QStringList tests;
    for (const QByteArray& sql : Columns::testChecks(dialect)) {
        Statement query(m_db, sql.constData(), &m_recordset);
        rc = query.ok() ? SQLITE_ROW : SQLITE_ERROR;
        while (query.ok() && (rc = query.step()) == SQLITE_ROW)
            tests.append(query.text(0));
        if (rc != SQLITE_DONE)
            tests.append(
                QStringLiteral("the check could not run: %1").arg(engineMessage(m_db, rc)));
    }
    return tests.isEmpty() ? findings : tests;
}

bool FileStore::PageCopyTo(const QString& path, const QByteArray& key, QString* error)
{
    return copyPages(m_db, path, key, {}, error);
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
    const int rc = readRows(m_db, contents, m_version);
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
    if (m_version != Schema::currentVersion) {
        *error = QStringLiteral("the target's tables are of version %1, not %2")
                     .arg(m_version)
                     .arg(Schema::currentVersion);
        return false;
    }
    if (!exec(m_db, "BEGIN IMMEDIATE"))
        return failed();
    {
        Statement count(m_db, "SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM "
                              "friends), (SELECT count(*) FROM evaluations)");
        if (!count.ok() || count.step() != SQLITE_ROW)
            return failed();
        if (count.int64(0) != 0 || count.int64(1) != 0 || count.int64(2) != 0) {
            *error = QStringLiteral("the database is not empty: it holds %1 accounts, %2 swimmers "
                                    "and %3 evaluations")
                         .arg(count.int64(0))
                         .arg(count.int64(1))
                         .arg(count.int64(2));
            rollback(m_db);
            return false;
        }
    }
    {
        Statement insert(m_db, sql(m_version).insertUserWithId.constData());
        for (const UserRecord& user : contents.users)
            if (!insert.ok() || !bindColumns(insert, 1, Columns::users(), user) ||
                insert.step() != SQLITE_DONE || sqlite3_reset(insert.get()) != SQLITE_OK)
                return failed();
    }
    {
        Statement insert(m_db, sql(m_version).insertSwimmerWithId.constData());
        for (const SwimmerRecord& row : contents.swimmers)
            if (!insert.ok() || !bindColumns(insert, 1, Columns::swimmers(), row) ||
                insert.step() != SQLITE_DONE || sqlite3_reset(insert.get()) != SQLITE_OK)
                return failed();
    }
    {
        Statement insert(m_db, sql(m_version).insertEvaluationWithId.constData());
        for (const EvaluationRecord& row : contents.evaluations)
            if (!insert.ok() || !bindColumns(insert, 1, Columns::evaluations(), row) ||
                insert.step() != SQLITE_DONE || sqlite3_reset(insert.get()) != SQLITE_OK)
                return failed();
    }
    if (!setLastId(m_db, Columns::users().name, contents.lastUserId) ||
        !setLastId(m_db, Columns::swimmers().name, contents.lastSwimmerId) ||
        !setLastId(m_db, Columns::evaluations().name, contents.lastEvaluationId))
        return failed();
    // Read back and compared before the commit: a copy that differs leaves
    // the store empty.
    StoreContents copied;
    if (readRows(m_db, copied, m_version) != SQLITE_DONE)
        return failed();
    if (QString differs = compareContents(contents, copied); !differs.isEmpty()) {
        *error = differs;
        rollback(m_db);
        return false;
    }
    if (!exec(m_db, "COMMIT"))
        return failed();
    return true;
}

std::vector<SwimmerRecord> FileStore::ListSwimmers(qint32 userId)
{
    // Sorted here (nameorder.h) rather than by an ORDER BY: faster than a
    // collation callback, and it keeps the schema free of custom collations.
    Statement query(m_db, sql(m_version).listSwimmers.constData(), &m_recordset);
    if (!query.ok() || !query.bind(1, userId)) {
        fail("ListSwimmers");
        return {};
    }
    const Columns::Table<SwimmerRecord>& table = Columns::swimmers(m_version);
    // Room for as many as last time: a reload mostly reads as many rows.
    HeldRows<SwimmerRecord> held(table, m_listedBefore, m_listedBytesBefore);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        held.hold(query);
    if (rc != SQLITE_DONE) {
        fail("ListSwimmers");
        return {};
    }
    m_listedBefore = held.size();
    m_listedBytesBefore = held.bytes();

    // The order first, from the names and ids alone; then each record made
    // where it goes.
    int nameColumn = 0;
    int keyColumn = 0;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].roles & Columns::Name)
            nameColumn = static_cast<int>(i);
        if (table.columns[i].roles & Columns::Key)
            keyColumn = static_cast<int>(i);
    }
    std::vector<size_t> order;
    {
        std::vector<qint32> ids(held.size());
        std::vector<size_t> nameStarts(held.size() + 1);
        std::vector<char16_t> utf16;
        // Room for the names' UTF-16 as for their bytes, which never number
        // fewer.
        size_t room = 0;
        for (size_t i = 0; i < held.size(); ++i)
            room += static_cast<size_t>(held.utf8(i, nameColumn).size());
        utf16.reserve(room);
        for (size_t i = 0; i < held.size(); ++i) {
            ids[i] = static_cast<qint32>(held.number(i, keyColumn));
            const QByteArrayView name = held.utf8(i, nameColumn);
            const size_t at = nameStarts[i];
            utf16.resize(at + static_cast<size_t>(name.size()));
            nameStarts[i + 1] =
                at + static_cast<size_t>(SharedTexts::decodeInto(name, utf16.data() + at));
        }
        std::vector<QStringView> names(held.size());
        for (size_t i = 0; i < held.size(); ++i)
            names[i] = QStringView(utf16.data() + nameStarts[i],
                                   static_cast<qsizetype>(nameStarts[i + 1] - nameStarts[i]));
        order = nameOrder(names, ids);
    }
    std::vector<SwimmerRecord> rows;
    rows.reserve(order.size());
    // The rows are read out of order: each asked for a few ahead.
    constexpr size_t ahead = 8;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k + 2 * ahead < order.size())
            held.prefetchStart(order[k + 2 * ahead]);
        if (k + ahead < order.size())
            held.prefetch(order[k + ahead]);
        readRecord(table, held.row(order[k]), rows.emplace_back());
    }
    return rows;
}

qint32 FileStore::InsertSwimmer(qint32 userId, const SwimmerTexts& texts, const QDate& takenOn)
{
    SwimmerRecord row;
    static_cast<SwimmerTexts&>(row) = texts;
    row.user_id = userId;
    const bool tests = m_version >= Schema::evaluationsTable;
    // The row and its first test are one transaction.
    if (tests && !exec(m_db, "BEGIN IMMEDIATE")) {
        fail("InsertSwimmer");
        return 0;
    }
    {
        Statement insert(m_db, sql(m_version).insertSwimmer.constData(), &m_recordset);
        if (!insert.ok() ||
            !bindColumns(insert, 1, Columns::swimmers(m_version), row, Columns::notKey) ||
            insert.step() != SQLITE_DONE) {
            fail("InsertSwimmer");
            return 0;
        }
    }
    // In range like every id (see checkIds): the CHECK refuses a larger one.
    const auto id = static_cast<qint32>(sqlite3_last_insert_rowid(m_db));
    if (!tests)
        return id;
    const EvaluationRecord first =
        Columns::newTest(id, userId, takenOn, EvaluationTexts::of(texts));
    {
        Statement insert(m_db, sql(m_version).insertFirstTest.constData(), &m_recordset);
        if (!insert.ok() ||
            !bindColumns(insert, 1, Columns::evaluations(m_version), first, Columns::notKey) ||
            insert.step() != SQLITE_DONE) {
            fail("InsertSwimmer");
            return 0;
        }
    }
    if (!exec(m_db, "COMMIT")) {
        fail("InsertSwimmer");
        return 0;
    }
    return id;
}

SwimmerWrite FileStore::UpdateSwimmer(qint32 id, qint32 ownerId, qint64 version,
                                      const SwimmerTexts& texts)
{
    SwimmerRecord row;
    static_cast<SwimmerTexts&>(row) = texts;
    row.id = id;
    row.user_id = ownerId;
    row.version = version;
    const auto& columns = Columns::swimmers(m_version);
    const bool tests = m_version >= Schema::evaluationsTable;
    // The row and its latest test are one transaction.
    if (tests && !exec(m_db, "BEGIN IMMEDIATE")) {
        fail("UpdateSwimmer");
        return SwimmerWrite::Gone;
    }
    {
        Statement update(m_db, sql(m_version).updateSwimmer.constData(), &m_recordset);
        const int where =
            1 + static_cast<int>(Columns::values(columns, row, Columns::edited).size());
        if (!update.ok() || !bindColumns(update, 1, columns, row, Columns::edited) ||
            !bindColumns(update, where, columns, row, Columns::asRead) ||
            update.step() != SQLITE_DONE) {
            fail("UpdateSwimmer");
            return SwimmerWrite::Gone;
        }
    }
    if (sqlite3_changes(m_db) == 0) {
        rollback(m_db);
        return unwritten(id, ownerId, "UpdateSwimmer");
    }
    if (!tests)
        return SwimmerWrite::Written;
    // The latest test takes the same texts.
    const auto& testColumns = Columns::evaluations(m_version);
    const EvaluationRecord latest =
        Columns::newTest(id, ownerId, QDate(), EvaluationTexts::of(texts));
    {
        Statement correct(m_db, sql(m_version).correctLatestTest.constData(), &m_recordset);
        const int where =
            1 +
            static_cast<int>(Columns::values(testColumns, latest, Columns::textsWritten).size());
        if (!correct.ok() || !bindColumns(correct, 1, testColumns, latest, Columns::textsWritten) ||
            !bindColumns(correct, where, testColumns, latest, Columns::swimmerOfOwner) ||
            correct.step() != SQLITE_DONE) {
            fail("UpdateSwimmer");
            return SwimmerWrite::Gone;
        }
    }
    if (!exec(m_db, "COMMIT")) {
        fail("UpdateSwimmer");
        return SwimmerWrite::Gone;
    }
    return SwimmerWrite::Written;
}

SwimmerWrite FileStore::DeleteSwimmer(qint32 id, qint32 ownerId, qint64 version)
{
    SwimmerRecord row;
    row.id = id;
    row.user_id = ownerId;
    row.version = version;
    const bool tests = m_version >= Schema::evaluationsTable;
    // The row and its tests go in one transaction.
    if (tests && !exec(m_db, "BEGIN IMMEDIATE")) {
        fail("DeleteSwimmer");
        return SwimmerWrite::Gone;
    }
    {
        Statement remove(m_db, sql(m_version).deleteSwimmer.constData(), &m_recordset);
        if (!remove.ok() ||
            !bindColumns(remove, 1, Columns::swimmers(m_version), row, Columns::asRead) ||
            remove.step() != SQLITE_DONE) {
            fail("DeleteSwimmer");
            return SwimmerWrite::Gone;
        }
    }
    if (sqlite3_changes(m_db) == 0) {
        rollback(m_db);
        return unwritten(id, ownerId, "DeleteSwimmer");
    }
    if (!tests)
        return SwimmerWrite::Written;
    {
        Statement remove(m_db, sql(m_version).deleteSwimmerTests.constData(), &m_recordset);
        if (!remove.ok() || !remove.bind(1, id) || !remove.bind(2, ownerId) ||
            remove.step() != SQLITE_DONE) {
            fail("DeleteSwimmer");
            return SwimmerWrite::Gone;
        }
    }
    if (!exec(m_db, "COMMIT")) {
        fail("DeleteSwimmer");
        return SwimmerWrite::Gone;
    }
    return SwimmerWrite::Written;
}

SwimmerWrite FileStore::unwritten(qint32 id, qint32 ownerId, const char* what)
{
    // Nothing matched: either the row has another version now, or the
    // owner has no row of that id.
    Statement there(m_db, sql(m_version).swimmerThere.constData(), &m_recordset);
    if (!there.ok() || !there.bind(1, id) || !there.bind(2, ownerId)) {
        fail(what);
        return SwimmerWrite::Gone;
    }
    const int rc = there.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        fail(what);
        return SwimmerWrite::Gone;
    }
    return rc == SQLITE_ROW ? SwimmerWrite::Changed : SwimmerWrite::Gone;
}

bool FileStore::changedSinceLastCheck()
{
    if (!m_db)
        return false;
    const std::optional<qint64> commits = commitsOfOthers(m_db);
    if (!commits)
        return false;
    const bool changed = *commits != m_commitsSeen;
    m_commitsSeen = *commits;
    return changed;
}

std::vector<EvaluationRecord> FileStore::ListEvaluations(qint32 swimmerId, qint32 ownerId)
{
    if (m_version < Schema::evaluationsTable)
        return {};
    Statement query(m_db, sql(m_version).listEvaluations.constData(), &m_recordset);
    if (!query.ok() || !query.bind(1, swimmerId) || !query.bind(2, ownerId)) {
        fail("ListEvaluations");
        return {};
    }
    std::vector<EvaluationRecord> rows;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        rows.push_back(recordAt(Columns::evaluations(m_version), query));
    if (rc != SQLITE_DONE) {
        fail("ListEvaluations");
        return {};
    }
    return rows;
}

qint32 FileStore::InsertEvaluation(qint32 swimmerId, qint32 ownerId, const QDate& takenOn,
                                   const EvaluationTexts& texts)
{
    if (m_version < Schema::evaluationsTable)
        return 0;
    if (!exec(m_db, "BEGIN IMMEDIATE")) {
        fail("InsertEvaluation");
        return 0;
    }
    const EvaluationRecord test = Columns::newTest(swimmerId, ownerId, takenOn, texts);
    {
        Statement insert(m_db, sql(m_version).insertTest.constData(), &m_recordset);
        if (!insert.ok() ||
            !bindColumns(insert, 1, Columns::evaluations(m_version), test, Columns::notKey) ||
            insert.step() != SQLITE_DONE) {
            fail("InsertEvaluation");
            return 0;
        }
    }
    // The owner has no swimmer of that id.
    if (sqlite3_changes(m_db) == 0) {
        rollback(m_db);
        return 0;
    }
    const auto id = static_cast<qint32>(sqlite3_last_insert_rowid(m_db));
    if (!followLatest(swimmerId, ownerId, "InsertEvaluation"))
        return 0;
    if (!exec(m_db, "COMMIT")) {
        fail("InsertEvaluation");
        return 0;
    }
    return id;
}

EvaluationWrite FileStore::UpdateEvaluationDate(qint32 evaluationId, qint32 ownerId,
                                                const QDate& takenOn)
{
    return changeTest(evaluationId, ownerId, "UpdateEvaluationDate", false, [&] {
        EvaluationRecord test = Columns::newTest(0, ownerId, takenOn, {});
        test.id = evaluationId;
        const auto& columns = Columns::evaluations(m_version);
        Statement update(m_db, sql(m_version).dateTest.constData(), &m_recordset);
        const int where =
            1 + static_cast<int>(Columns::values(columns, test, Columns::dateWritten).size());
        return update.ok() && bindColumns(update, 1, columns, test, Columns::dateWritten) &&
               bindColumns(update, where, columns, test, Columns::keyOrOwner) &&
               update.step() == SQLITE_DONE;
    });
}

EvaluationWrite FileStore::DeleteEvaluation(qint32 evaluationId, qint32 ownerId)
{
    return changeTest(evaluationId, ownerId, "DeleteEvaluation", true, [&] {
        Statement remove(m_db, sql(m_version).deleteTest.constData(), &m_recordset);
        return remove.ok() && remove.bind(1, evaluationId) && remove.bind(2, ownerId) &&
               remove.step() == SQLITE_DONE;
    });
}

EvaluationWrite FileStore::changeTest(qint32 evaluationId, qint32 ownerId, const char* what,
                                      bool deletes, const std::function<bool()>& change)
{
    if (m_version < Schema::evaluationsTable)
        return EvaluationWrite::Gone;
    if (!exec(m_db, "BEGIN IMMEDIATE")) {
        fail(what);
        return EvaluationWrite::Gone;
    }
    qint32 swimmerId = 0;
    qint64 tests = 0;
    {
        Statement test(m_db, sql(m_version).testOf.constData(), &m_recordset);
        const int rc = test.ok() && test.bind(1, evaluationId) && test.bind(2, ownerId)
                           ? test.step()
                           : SQLITE_ERROR;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail(what);
            return EvaluationWrite::Gone;
        }
        if (rc == SQLITE_DONE) {
            rollback(m_db);
            return EvaluationWrite::Gone;
        }
        swimmerId = static_cast<qint32>(test.int64(0));
        tests = test.int64(1);
    }
    // A swimmer keeps at least one test.
    if (deletes && tests < 2) {
        rollback(m_db);
        return EvaluationWrite::OnlyOne;
    }
    if (!change()) {
        fail(what);
        return EvaluationWrite::Gone;
    }
    if (!followLatest(swimmerId, ownerId, what))
        return EvaluationWrite::Gone;
    if (!exec(m_db, "COMMIT")) {
        fail(what);
        return EvaluationWrite::Gone;
    }
    return EvaluationWrite::Written;
}

bool FileStore::followLatest(qint32 swimmerId, qint32 ownerId, const char* what)
{
    Statement follow(m_db, sql(m_version).followLatestTest.constData(), &m_recordset);
    if (!follow.ok() || !follow.bind(1, swimmerId) || !follow.bind(2, ownerId) ||
        follow.step() != SQLITE_DONE) {
        fail(what);
        return false;
    }
    return true;
}
