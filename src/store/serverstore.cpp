// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/serverstore.h"

#include "shell/clock.h"
#include "store/columns.h"
#include "store/nameorder.h"
#include "store/schema.h"
#include "store/serverconnection.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <poll.h>
#include <thread>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcServerStore, "zelvora.store.server")

QString fromLibpq(const char* text) { return QString::fromUtf8(text ? text : "").trimmed(); }

// What a statement may be repeated as after its connection was lost.
enum class Statement {
    Read,  // nothing applied: repeated as it is (BEGIN starts nothing yet)
    Write, // run in a transaction of its own, repeated only uncommitted
    Other, // neither is known: never repeated
};

Statement statementKind(const char* sql)
{
    const QByteArray head = QByteArray(sql).trimmed().left(7).toUpper();
    if (head.startsWith("SELECT") || head.startsWith("BEGIN"))
        return Statement::Read;
    // A WITH that only reads is taken as a write too: the write's handling
    // is the careful one, repeating only what the server never committed.
    if (head.startsWith("INSERT") || head.startsWith("UPDATE") || head.startsWith("DELETE") ||
        head.startsWith("WITH"))
        return Statement::Write;
    return Statement::Other;
}

// Waits until the socket may be ready for events, the deadline passes (then
// false) or a slice of time has gone by: the TLS layer may hold bytes read
// from the socket that poll cannot see, which libpq takes at the next
// PQconsumeInput.
bool waitForSocket(int socket, short events, const QDeadlineTimer& deadline)
{
    constexpr qint64 sliceMs = 50;
    const qint64 left = deadline.remainingTime();
    if (left == 0)
        return false;
    pollfd entry{socket, events, 0};
    ::poll(&entry, 1, static_cast<int>(left < 0 ? sliceMs : std::min(left, sliceMs)));
    return true;
}

bool isFailure(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// How many times a serializable write is tried in all before it fails as
// contended: two computers meet again only while each repeats at once.
constexpr int serializableTries = 8;

// A pause of random length, longer at each repeat, before a write refused
// for a conflict is repeated, so that the two computers do not meet again;
// false when the deadline leaves no time for it.
bool pauseBeforeRepeat(int repeat, const QDeadlineTimer& deadline)
{
    const int pauseMs = QRandomGenerator::global()->bounded(1, 5 * repeat + 2);
    const qint64 left = deadline.remainingTime();
    if (left >= 0 && left <= pauseMs)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    return true;
}

} // namespace

// One result, freed when it goes out of scope. Values are read as text;
// a Null reads as empty text.
class ServerStore::Result {
public:
    // Why a statement has no result from the server.
    enum class Trouble {
        None,
        Closed,      // close() was called
        Unreachable, // there was no connection and none could be made; words say why
        Lost,        // the connection broke; words are libpq's, and why none was made again
        NoAnswer,    // no answer before the deadline, and the connection given up
        Uncertain,   // it broke while a write committed, and the server could not tell
        Nul,         // a text holds U+0000; nothing was sent
        Contended,   // refused for conflicts with other transactions at every try
        Pending,     // a marked change's outcome is not known; made again it lands once
    };

    explicit Result(PGresult* result) : m_result(result) {}
    explicit Result(Trouble trouble, QString words = QString())
        : m_trouble(trouble), m_words(std::move(words))
    {
    }
    ~Result() { PQclear(m_result); }
    Result(Result&& other) noexcept
        : m_result(std::exchange(other.m_result, nullptr)), m_trouble(other.m_trouble),
          m_words(std::move(other.m_words))
    {
    }
    Result& operator=(Result&& other) noexcept
    {
        if (this != &other) {
            PQclear(m_result);
            m_result = std::exchange(other.m_result, nullptr);
            m_trouble = other.m_trouble;
            m_words = std::move(other.m_words);
        }
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // A COPY FROM STDIN that waits for its rows.
    bool copying() const
    {
        return m_trouble == Trouble::None && m_result && PQresultStatus(m_result) == PGRES_COPY_IN;
    }
    // A statement that ran to its end (with or without rows).
    bool ok() const { return m_trouble == Trouble::None && m_result && !isFailure(m_result); }
    Trouble trouble() const { return m_trouble; }
    const QString& words() const { return m_words; }
    // The connection broke or was given up while the statement ran.
    bool connectionGone() const
    {
        return m_trouble == Trouble::Lost || m_trouble == Trouble::NoAnswer;
    }
    // Nothing of the operation was written, and the store may be used again.
    bool nothingWritten() const
    {
        return m_trouble == Trouble::Unreachable || connectionGone() || m_trouble == Trouble::Nul ||
               m_trouble == Trouble::Contended;
    }
    // The window that made the change may keep what it holds for another
    // try: nothing was written, or the same change made again lands once.
    bool mayTryAgain() const { return nothingWritten() || m_trouble == Trouble::Pending; }
    // The server refused the statement or its commit for a conflict with
    // another transaction (a serialization failure or a deadlock) and rolled
    // the transaction back.
    bool conflicted() const
    {
        if (m_trouble != Trouble::None || !m_result || !isFailure(m_result))
            return false;
        const char* state = PQresultErrorField(m_result, PG_DIAG_SQLSTATE);
        return state && (qstrcmp(state, "40001") == 0 || qstrcmp(state, "40P01") == 0);
    }
    // No result yet (a placeholder).
    bool isEmpty() const { return m_trouble == Trouble::None && !m_result; }
    // The server refused the statement with that SQLSTATE.
    bool failedWith(const char* sqlState) const
    {
        if (m_trouble != Trouble::None || !m_result || !isFailure(m_result))
            return false;
        const char* state = PQresultErrorField(m_result, PG_DIAG_SQLSTATE);
        return state && qstrcmp(state, sqlState) == 0;
    }
    int rows() const { return PQntuples(m_result); }
    // The rows an INSERT, UPDATE or DELETE wrote.
    int written() const { return QByteArray(PQcmdTuples(m_result)).toInt(); }
    bool isNull(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }
    QString text(int row, int column) const
    {
        return QString::fromUtf8(PQgetvalue(m_result, row, column),
                                 PQgetlength(m_result, row, column));
    }
    QByteArrayView utf8(int row, int column) const
    {
        return QByteArrayView(PQgetvalue(m_result, row, column),
                              PQgetlength(m_result, row, column));
    }
    qint32 int32(int row, int column) const
    {
        return QByteArray(PQgetvalue(m_result, row, column)).toInt();
    }
    QString message() const { return ServerConnection::resultFailure(m_result); }

private:
    PGresult* m_result = nullptr;
    Trouble m_trouble = Trouble::None;
    QString m_words;
};

// One try of a write outside a transaction.
struct ServerStore::Attempt {
    explicit Attempt(Result first) : result(std::move(first)) {}

    // The write's own result once committed; else why it failed.
    Result result;
    // Whether the commit may have reached the server, and the transaction's
    // id to ask it about.
    bool commitSent = false;
    QString xid;
    // The write's result while its commit is unanswered.
    Result written{nullptr};
};

// A statement parameter as text, or Null. Texts go as UTF-8, never as Null.
struct ServerParam {
    ServerParam(const QString& text) : value(text.toUtf8()) {}
    ServerParam(qint64 number) : value(QByteArray::number(number)) {}
    ServerParam(std::nullopt_t) : isNull(true) {}
    // A column's value: a date without one is Null, as is a Null number.
    ServerParam(const Columns::Value& column, Columns::Kind kind)
        : value(kind == Columns::Kind::Id || kind == Columns::Kind::Integer
                    ? QByteArray::number(column.number)
                    : column.text.toUtf8()),
          isNull(column.isNull || (kind == Columns::Kind::Date && column.text.isEmpty()))
    {
    }
    QByteArray value;
    bool isNull = false;
};

struct ServerStore::Query {
    const char* sql;
    std::vector<ServerParam> params;
};

// A change through the functions that keeps its outcome under a mark: the
// call, whose mark is the parameter after its own and which keeps the first
// two columns of its result with it; and the statement that reads that
// outcome back, as the same columns, from zelvora_api.outcome_of($1, $2).
struct MarkedCall {
    QByteArray call;
    QByteArray outcome;
};

struct ServerStore::ListCopy {
    qint32 owner = 0;
    // The number of the latest change the rows hold.
    qint64 lastChange = -1;
    std::vector<SwimmerRecord> rows;
    // What a change read after it, while no other connection wrote since.
    std::optional<std::pair<Result, Result>> ahead;
};

class ServerStore::Editor final : public Schema::Editor {
public:
    explicit Editor(ServerStore& store);
    Schema::Backend backend() const override { return Schema::Backend::Server; }
    bool exec(const QString& sql, QString* error) override;
    std::optional<std::vector<Schema::StoreColumn>> columnsOf(const QString& table,
                                                              QString* error) override;
    QString clientRole() const override { return m_store.m_grantedRole; }

private:
    ServerStore& m_store;
};

namespace {

using Columns::Kind;
constexpr Columns::Dialect dialect = Columns::Dialect::Server;

// The channel on which every write of a swimmer or a test tells the other computers
// that the lists changed. It carries no id and no text: any role may listen.
constexpr const char* changesChannel = "zelvora_changes";

// The record of a result's row whose columns are those picked, in the
// table's order.
template <class Record, class Result>
Record recordAt(const Columns::Table<Record>& table, const Result& result, int row,
                Columns::Pick pick = Columns::every)
{
    Record record;
    Columns::RowTexts texts(
        table, [&](int column) { return result.utf8(row, column); }, pick);
    Columns::read(
        table, record,
        [&](int column, Kind kind) {
            Columns::Value value;
            if (kind == Kind::Id || kind == Kind::Integer) {
                value.isNull = kind == Kind::Integer && result.isNull(row, column);
                value.number = result.utf8(row, column).toLongLong();
            } else if (kind == Kind::Text) {
                value.text = texts.take();
            } else {
                value.isNull = kind == Kind::OptionalDate && result.isNull(row, column);
                value.text = result.text(row, column);
            }
            return value;
        },
        pick);
    return record;
}

// Every statement of the server whose columns the column map gives, for the
// tables of one version.
struct Sql : Columns::CommonSql {
    QByteArray userLookupByLogin;
    QByteArray userLookupByName;
    QByteArray insertUser;
    QByteArray insertSwimmer;
    QByteArray updateSwimmer;
    QByteArray deleteSwimmer;
    QByteArray lastIds;
    QByteArray setLastIds;
    // Empty before Schema::evaluationsTable.
    QByteArray insertTest;
    QByteArray dateTest;
    QByteArray deleteTest;
};

Sql statementsOf(int version)
{
    using namespace Columns;
    const auto& u = users(version);
    const auto& f = swimmers(version);
    // User names compare under zelvora_name; the password exactly, byte
    // for byte.
    const QByteArray byName = " WHERE " + u.nameOf(Login) + " = $1 COLLATE zelvora_name";
    const QByteArray byId = " ORDER BY " + u.nameOf(Key);
    const auto sequence = [](const QByteArray& table, const QByteArray& key) {
        return "pg_get_serial_sequence('" + table + "', '" + key + "')";
    };
    Sql s;
    static_cast<CommonSql&>(s) = commonSql(dialect, version);
    s.userLookupByLogin =
        select(u, dialect) + byName + " AND " + u.nameOf(Password) + " = $2 COLLATE \"C\"" + byId;
    s.userLookupByName = select(u, dialect) + byName + byId;
    // The unique index decides: a name taken in any letter case, even by
    // an insert of another computer that commits while this one waits,
    // makes this one write nothing.
    s.insertUser = insert(u, dialect, notKey) + " ON CONFLICT (" + u.nameOf(Login) + ") DO NOTHING";
    // A write of a swimmer and its notice to the other computers are
    // one statement, so one commits with the other. An edit or a delete
    // also says whether the owner's row was there (in the snapshot
    // before the write), to tell a changed row from a missing one.
    const QByteArray notice = QByteArray("pg_notify('") + changesChannel + "', '')";
    const auto told = [&](const QByteArray& write, int idParameter) {
        return "WITH written AS (" + write +
               " RETURNING 1) SELECT count(*), EXISTS (SELECT 1 FROM " + f.name + " WHERE " +
               conditions(f, dialect, Columns::keyOrOwner, idParameter) +
               "), CASE WHEN count(*) > 0 THEN " + notice + " END FROM written";
    };
    s.insertSwimmer = "WITH added AS (" + insert(f, dialect, notKey) + " RETURNING " +
                      f.nameOf(Key) + ") SELECT " + f.nameOf(Key) + ", " + notice + " FROM added";
    // The id and the owner follow the edited columns' parameters.
    const int where = 1 + static_cast<int>(values(f, SwimmerRecord{}, Columns::edited).size());
    s.updateSwimmer = told(update(f, dialect, Columns::edited, asRead), where);
    s.deleteSwimmer = told(remove(f, dialect, asRead), 1);
    // The last id each identity handed out (Null before the first), at
    // least the largest id of its table; an identity that has handed out
    // none starts at 1.
    const auto lastId = [&](const QByteArray& table, const QByteArray& key) {
        return "greatest(coalesce(pg_sequence_last_value(" + sequence(table, key) +
               "::regclass), 0), coalesce((SELECT max(" + key + ") FROM " + table + "), 0))";
    };
    const auto setLastId = [&](const QByteArray& table, const QByteArray& key, int number) {
        const QByteArray last = parameter(dialect, number) + "::bigint";
        return "setval(" + sequence(table, key) + ", greatest(" + last + ", 1), " + last + " > 0)";
    };
    s.lastIds = "SELECT " + lastId(u.name, u.nameOf(Key)) + ", " + lastId(f.name, f.nameOf(Key));
    s.setLastIds = "SELECT " + setLastId(u.name, u.nameOf(Key), 1) + ", " +
                   setLastId(f.name, f.nameOf(Key), 2);
    if (version < Schema::evaluationsTable)
        return s;

    const auto& e = evaluations(version);
    const QByteArray tests = e.name;
    s.lastIds += ", " + lastId(tests, e.nameOf(Key));
    s.setLastIds += ", " + setLastId(tests, e.nameOf(Key), 3);
    // A parameter as the type of its column, where the server cannot tell.
    const auto typed = [](const Column<EvaluationRecord>& column, int number) {
        const char* type = column.kind == Kind::Id             ? "::integer"
                           : column.kind == Kind::OptionalDate ? "::date"
                           : column.kind == Kind::Timestamp    ? "::timestamptz"
                                                               : "::text";
        return parameter(dialect, number) + type;
    };
    const QByteArray texts = testTexts({});
    // The owner's swimmer's tests as the statement's snapshot has them.
    const auto testsOf = [&](const QByteArray& swimmerId, const QByteArray& owner) {
        return "SELECT " + e.nameOf(Key) + ", " + e.nameOf(TakenOn) + ", " + texts + " FROM " +
               tests + " WHERE " + e.nameOf(Swimmer) + " = " + swimmerId + " AND " +
               e.nameOf(Owner) + " = " + owner;
    };
    // The swimmer's tests as the statement leaves them are the rows of
    // "tests_after" (id, date, texts); the swimmer's row takes the texts of
    // the latest of them when they differ, one version more, in the same
    // statement. Its snapshot is the statement's, so the rows written by
    // this statement come in through tests_after. Of two computers changing
    // one swimmer's tests at once, neither sees the other's change in its
    // snapshot: the statements run serializable for that (testsIsolation).
    const auto follow = [&](const QByteArray& swimmerId, const QByteArray& owner) {
        return ", latest AS (SELECT * FROM tests_after ORDER BY " + takenOrder(dialect, true) +
               " LIMIT 1), followed AS (UPDATE " + f.name + " s SET (" + texts + ") = (" +
               testTexts("l") + "), " + f.nameOf(Version) + " = s." + f.nameOf(Version) +
               " + 1 FROM latest l WHERE s." + f.nameOf(Key) + " = " + swimmerId + " AND s." +
               f.nameOf(Owner) + " = " + owner + " AND (" + testTexts("s", true) +
               ") IS DISTINCT FROM (" + testTexts("l", true) + "))";
    };
    const QByteArray returningTest = " RETURNING " + e.nameOf(Key) + ", " + e.nameOf(Swimmer) +
                                     ", " + e.nameOf(TakenOn) + ", " + texts;

    // A swimmer and its first test: the test's texts are the row's, its
    // date and moment follow the row's parameters.
    const int rowParameters = static_cast<int>(values(f, SwimmerRecord{}, notKey).size());
    s.insertSwimmer =
        "WITH added AS (" + insert(f, dialect, notKey) + " RETURNING " + f.nameOf(Key) + ", " +
        f.nameOf(Owner) + ", " + texts + "), first AS (" +
        insertSelect(e, notKey,
                     [&](const Column<EvaluationRecord>& column, int) -> QByteArray {
                         if (column.roles & Swimmer)
                             return "added." + f.nameOf(Key);
                         if (column.roles & Owner)
                             return "added." + f.nameOf(Owner);
                         if (plainOnly(column.roles))
                             return "added." + QByteArray(column.name);
                         return typed(column, rowParameters +
                                                  parameterOf(e, dateWritten, Role(column.roles)));
                     }) +
        " FROM added) SELECT " + f.nameOf(Key) + ", " + notice + " FROM added";

    // An edit that wrote the row writes the same texts into the latest
    // test: each from the parameter of the row's column of its name, the
    // moment after the row's id, owner and version.
    const auto edited = [&](const char* name) {
        int number = 0;
        for (const auto& column : f.columns)
            if (Columns::edited(column.roles)) {
                ++number;
                if (qstrcmp(column.name, name) == 0)
                    return number;
            }
        return 0;
    };
    const int editParameters = static_cast<int>(values(f, SwimmerRecord{}, Columns::edited).size() +
                                                values(f, SwimmerRecord{}, asRead).size());
    QByteArray corrected;
    for (const auto& column : e.columns) {
        if (!textsWritten(column.roles))
            continue;
        if (!corrected.isEmpty())
            corrected += ", ";
        corrected += QByteArray(column.name) + " = " +
                     (plainOnly(column.roles) ? parameter(dialect, edited(column.name))
                                              : typed(column, editParameters + 1));
    }
    const auto toldWith = [&](const QByteArray& write, int idParameter, const QByteArray& more) {
        return "WITH written AS (" + write + " RETURNING " + f.nameOf(Key) + ", " +
               f.nameOf(Owner) + ")" + more + " SELECT count(*), EXISTS (SELECT 1 FROM " + f.name +
               " WHERE " + conditions(f, dialect, Columns::keyOrOwner, idParameter) +
               "), CASE WHEN count(*) > 0 THEN " + notice + " END FROM written";
    };
    const QByteArray ofWritten = " JOIN written w ON t." + e.nameOf(Swimmer) + " = w." +
                                 f.nameOf(Key) + " AND t." + e.nameOf(Owner) + " = w." +
                                 f.nameOf(Owner);
    s.updateSwimmer =
        toldWith(update(f, dialect, Columns::edited, asRead), where,
                 ", latest AS (SELECT t." + e.nameOf(Key) + " FROM " + tests + " t" + ofWritten +
                     " ORDER BY " + takenOrder(dialect, true, "t") +
                     " LIMIT 1), corrected AS (UPDATE " + tests + " t SET " + corrected +
                     " FROM latest l WHERE t." + e.nameOf(Key) + " = l." + e.nameOf(Key) + ")");
    s.deleteSwimmer =
        toldWith(remove(f, dialect, asRead), 1,
                 ", tests_gone AS (DELETE FROM " + tests + " t USING written w WHERE t." +
                     e.nameOf(Swimmer) + " = w." + f.nameOf(Key) + " AND t." + e.nameOf(Owner) +
                     " = w." + f.nameOf(Owner) + ")");

    // A test of the owner's swimmer, its id or Null.
    const QByteArray swimmerParameter = parameter(dialect, parameterOf(e, notKey, Swimmer));
    const QByteArray ownerParameter = parameter(dialect, parameterOf(e, notKey, Owner));
    s.insertTest = "WITH added AS (" + insertSelect(e, notKey, typed) +
                   " WHERE EXISTS (SELECT 1 FROM " + f.name + " WHERE " + f.nameOf(Key) + " = " +
                   swimmerParameter + " AND " + f.nameOf(Owner) + " = " + ownerParameter + ")" +
                   returningTest + "), tests_after AS (" +
                   testsOf(swimmerParameter, ownerParameter) + " UNION ALL SELECT " +
                   e.nameOf(Key) + ", " + e.nameOf(TakenOn) + ", " + texts + " FROM added)" +
                   follow(swimmerParameter, ownerParameter) + " SELECT (SELECT " + e.nameOf(Key) +
                   " FROM added), CASE WHEN EXISTS (SELECT 1 "
                   "FROM added) THEN " +
                   notice + " END";

    // A new date: how many rows it wrote. The parameters are those of
    // update(): the date and the moment, then the id and the owner.
    const int dateWhere = 1 + static_cast<int>(values(e, EvaluationRecord{}, dateWritten).size());
    const QByteArray testId = parameter(dialect, dateWhere);
    const QByteArray testOwner = parameter(dialect, dateWhere + 1);
    const QByteArray datedSwimmer = "(SELECT " + e.nameOf(Swimmer) + " FROM dated)";
    s.dateTest = "WITH dated AS (" + update(e, dialect, dateWritten, keyOrOwner) + returningTest +
                 "), tests_after AS (" + testsOf(datedSwimmer, testOwner) + " AND " +
                 e.nameOf(Key) + " <> " + testId + " UNION ALL SELECT " + e.nameOf(Key) + ", " +
                 e.nameOf(TakenOn) + ", " + texts + " FROM dated)" +
                 follow(datedSwimmer, testOwner) +
                 " SELECT count(*), CASE WHEN count(*) > 0 THEN " + notice + " END FROM dated";

    // A delete: how many rows it deleted, and whether the owner has the
    // test (then the swimmer's only one, when none was deleted).
    const QByteArray removedSwimmer = "(SELECT " + e.nameOf(Swimmer) + " FROM removed)";
    const QByteArray deletedId = parameter(dialect, parameterOf(e, keyOrOwner, Key));
    const QByteArray deletedOwner = parameter(dialect, parameterOf(e, keyOrOwner, Owner));
    s.deleteTest =
        "WITH target AS (SELECT " + e.nameOf(Key) + ", " + e.nameOf(Swimmer) + " FROM " + tests +
        " WHERE " + conditions(e, dialect, keyOrOwner, 1) + "), removed AS (DELETE FROM " + tests +
        " t USING target g WHERE t." + e.nameOf(Key) + " = g." + e.nameOf(Key) +
        " AND EXISTS (SELECT 1 FROM " + tests + " o WHERE o." + e.nameOf(Swimmer) + " = g." +
        e.nameOf(Swimmer) + " AND o." + e.nameOf(Owner) + " = " + deletedOwner + " AND o." +
        e.nameOf(Key) + " <> g." + e.nameOf(Key) + ") RETURNING t." + e.nameOf(Swimmer) +
        "), tests_after AS (" + testsOf(removedSwimmer, deletedOwner) + " AND " + e.nameOf(Key) +
        " <> " + deletedId + ")" + follow(removedSwimmer, deletedOwner) +
        " SELECT (SELECT count(*) FROM removed), (SELECT count(*) FROM target), CASE WHEN EXISTS "
        "(SELECT 1 FROM removed) THEN " +
        notice + " END";
    return s;
}

const Sql& sql(int version) { return Columns::forVersion(version, statementsOf); }

// The picked columns of record as parameters, in the table's order.
template <class Record>
void appendParams(std::vector<ServerParam>& params, const Columns::Table<Record>& table,
                  const Record& record, Columns::Pick pick = Columns::every)
{
    for (const auto& column : table.columns)
        if (pick(column.roles))
            params.emplace_back(column.get(record), column.kind);
}

// "COPY <table> (<every column>) FROM STDIN", in the text format.
template <class Record> QByteArray copyStatement(const Columns::Table<Record>& table)
{
    const QByteArray names = Columns::insertLists(table, Columns::every, [](const auto&, int) {
                                 return QByteArray();
                             }).first;
    return QByteArray("COPY ") + table.name + " (" + names + ") FROM STDIN";
}

// A value as COPY's text format reads it: \N for Null, and the backslash
// and the characters that would end a value or a row escaped, so that every
// text arrives as it is. The values are those an INSERT's parameters take.
void appendCopyValue(QByteArray& line, const ServerParam& value)
{
    if (value.isNull) {
        line += "\\N";
        return;
    }
    for (const char c : value.value)
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
}

// What copyIn sends of rows: a chunk at a time of whole rows, each of every
// column of the table.
template <class Record>
std::function<bool(QByteArray&)> copyRows(const Columns::Table<Record>& table,
                                          const std::vector<Record>& rows, qint64& copied)
{
    constexpr qsizetype chunkBytes = 64 * 1024;
    return [&table, &rows, &copied, next = size_t{0}](QByteArray& chunk) mutable {
        for (; next < rows.size() && chunk.size() < chunkBytes; ++next) {
            bool first = true;
            for (const auto& column : table.columns) {
                if (!first)
                    chunk += '\t';
                first = false;
                appendCopyValue(chunk, ServerParam(column.get(rows[next]), column.kind));
            }
            chunk += '\n';
            ++copied;
        }
        return next < rows.size();
    };
}

// The integrity check's statements (IntegrityCheck) give one text per
// finding, none when all is well; in them %1 and %4 are the tables, %2 and
// %5 their keys, %3 the user name, %6 the swimmer's name. Without these two
// every sign-in fails, so open requires them as well.
constexpr const char* collationCheck =
    "SELECT 'the collation zelvora_name is missing' WHERE NOT EXISTS ("
    "SELECT 1 FROM pg_collation WHERE collname = 'zelvora_name' "
    "AND collprovider = 'i' AND NOT collisdeterministic)";
constexpr const char* userNameIndexCheck =
    "SELECT 'the unique index on user names is missing or not under zelvora_name' "
    "WHERE NOT EXISTS (SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = "
    "i.indexrelid "
    "JOIN pg_collation l ON l.oid = i.indcollation[0] "
    "WHERE i.indrelid = '%1'::regclass AND i.indisunique AND i.indnatts = 1 "
    "AND l.collname = 'zelvora_name')";

// A check with the column map's names in place of %1 to %6.
QByteArray checkSql(const char* check)
{
    using namespace Columns;
    const QStringList names{
        QString::fromLatin1(users().name),           QString::fromLatin1(users().nameOf(Key)),
        QString::fromLatin1(users().nameOf(Login)),  QString::fromLatin1(swimmers().name),
        QString::fromLatin1(swimmers().nameOf(Key)), QString::fromLatin1(swimmers().nameOf(Name))};
    QString text = QString::fromLatin1(check);
    for (int n = 0; n < names.size(); ++n)
        text.replace(QStringLiteral("%%1").arg(n + 1), names[n]);
    return text.toUtf8();
}

// Which row of rows, by its table and id, first holds a text with U+0000,
// which the server cannot store; empty when none does. Never the text.
template <class Record>
QString firstNulText(const Columns::Table<Record>& table, const std::vector<Record>& rows)
{
    for (const Record& row : rows)
        for (const auto& column : table.columns)
            if (column.kind != Kind::Id && column.kind != Kind::Integer &&
                column.get(row).text.contains(QChar(0)))
                return QStringLiteral("row id %1 of table %2 holds a NUL character (U+0000) in "
                                      "column %3, which the server cannot store; nothing was "
                                      "copied")
                    .arg(table.with(Columns::Key).get(row).number)
                    .arg(QString::fromLatin1(table.name), QString::fromLatin1(column.name));
    return QString();
}

// The calls of the functions of zelvora_api (schema.cpp), each one round
// trip. Those that return rows of a table are read through the column map's
// list of it, as the tables themselves are.
QByteArray fromFunction(const char* call, const QByteArray& list)
{
    return "SELECT " + list + " FROM zelvora_api." + call;
}

struct Calls {
    QByteArray signIn =
        "SELECT outcome, user_id, fullname, token FROM zelvora_api.sign_in($1, $2, $3)";
    QByteArray nameTaken = "SELECT zelvora_api.name_taken($1)";
    QByteArray recover = "SELECT outcome, password FROM zelvora_api.recover_password($1, "
                         "$2::date, $3::smallint, $4)";
    QByteArray loadAccount =
        fromFunction("load_account($1, $2)", Columns::selectList(Columns::users(), dialect));
    QByteArray createAccount =
        "SELECT zelvora_api.create_account($1, $2, $3, $4::date, $5::smallint, $6)";
    QByteArray updateAccount = "SELECT zelvora_api.update_account($1, $2, $3, $4::smallint, $5)";
    QByteArray listSwimmers =
        fromFunction("list_swimmers($1, $2)", Columns::selectList(Columns::swimmers(), dialect));
    QByteArray insertSwimmer =
        "SELECT zelvora_api.insert_swimmer($1, $2, $3::text[], $4::date, $5::timestamptz)";
    QByteArray updateSwimmer = "SELECT written, present FROM zelvora_api.update_swimmer($1, $2, "
                               "$3, $4, $5::text[], $6::timestamptz)";
    QByteArray deleteSwimmer =
        "SELECT written, present FROM zelvora_api.delete_swimmer($1, $2, $3, $4)";
    QByteArray listTests = fromFunction("list_evaluations($1, $2, $3)",
                                        Columns::selectList(Columns::evaluations(), dialect)) +
                           " ORDER BY " + Columns::takenOrder(dialect, false);
    QByteArray insertTest = "SELECT zelvora_api.insert_evaluation($1, $2, $3, $4::date, "
                            "$5::text[], $6::timestamptz)";
    QByteArray dateTest =
        "SELECT zelvora_api.date_evaluation($1, $2, $3, $4::date, $5::timestamptz)";
    QByteArray deleteTest =
        "SELECT deleted, present FROM zelvora_api.delete_evaluation($1, $2, $3)";

    // From Schema::changeNumbers on, the changes under a mark, and the
    // owner's list by what changed.
    QByteArray listState =
        "SELECT last_change, whole, removed FROM zelvora_api.list_state($1, $2, $3)";
    QByteArray listChanged =
        fromFunction("list_changed($1, $2, $3)", Columns::selectList(Columns::swimmers(), dialect));
    MarkedCall insertSwimmerMarked{
        "SELECT r, zelvora_api.keep_outcome($1, $6, r::text, NULL) FROM "
        "zelvora_api.insert_swimmer($1, $2, $3::text[], $4::date, $5::timestamptz) r",
        "SELECT first::integer FROM zelvora_api.outcome_of($1, $2)"};
    MarkedCall updateSwimmerMarked{
        "SELECT r.written, r.present, zelvora_api.keep_outcome($1, $7, r.written::text, "
        "r.present::text) FROM zelvora_api.update_swimmer($1, $2, $3, $4, $5::text[], "
        "$6::timestamptz) r",
        "SELECT first::integer, second::boolean FROM zelvora_api.outcome_of($1, $2)"};
    MarkedCall deleteSwimmerMarked{
        "SELECT r.written, r.present, zelvora_api.keep_outcome($1, $5, r.written::text, "
        "r.present::text) FROM zelvora_api.delete_swimmer($1, $2, $3, $4) r",
        "SELECT first::integer, second::boolean FROM zelvora_api.outcome_of($1, $2)"};
    MarkedCall insertTestMarked{
        "SELECT r, zelvora_api.keep_outcome($1, $7, r::text, NULL) FROM "
        "zelvora_api.insert_evaluation($1, $2, $3, $4::date, $5::text[], $6::timestamptz) r",
        "SELECT first::integer FROM zelvora_api.outcome_of($1, $2)"};
    MarkedCall dateTestMarked{
        "SELECT r, zelvora_api.keep_outcome($1, $6, r::text, NULL) FROM "
        "zelvora_api.date_evaluation($1, $2, $3, $4::date, $5::timestamptz) r",
        "SELECT first::integer FROM zelvora_api.outcome_of($1, $2)"};
    MarkedCall deleteTestMarked{
        "SELECT r.deleted, r.present, zelvora_api.keep_outcome($1, $4, r.deleted::text, "
        "r.present::text) FROM zelvora_api.delete_evaluation($1, $2, $3) r",
        "SELECT first::integer, second::integer FROM zelvora_api.outcome_of($1, $2)"};
};

const Calls& calls()
{
    static const Calls all;
    return all;
}

// Texts as one array parameter: each quoted, its quotes and backslashes
// escaped.
QString textArray(const QStringList& texts)
{
    QString array = QStringLiteral("{");
    for (const QString& text : texts) {
        if (array.size() > 1)
            array += u',';
        QString escaped = text;
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        array += u'"' + escaped + u'"';
    }
    return array + u'}';
}

template <class Texts> QString textsOf(const Texts& texts)
{
    QStringList list;
    for (int i = 0; i < Texts::count; ++i)
        list.append(texts.at(i));
    return textArray(list);
}

ServerParam dateParam(const QDate& date)
{
    return date.isValid() ? ServerParam(date.toString(Qt::ISODate)) : ServerParam(std::nullopt);
}

bool holdsNul(const QString& text) { return text.contains(QChar(0)); }

} // namespace

ServerStore::ServerStore(pg_conn* conn, StoreFailure onFailure)
    : m_conn(conn), m_onFailure(std::move(onFailure))
{
    // Nothing waits for the server but through the deadline: neither a
    // large statement's sending nor the goodbye of a connection given up.
    PQsetnonblocking(m_conn, 1);
    m_host = fromLibpq(PQhost(m_conn));
    m_port = fromLibpq(PQport(m_conn));
}

ServerStore::~ServerStore() { close(); }

void ServerStore::close()
{
    // A session left open would stay usable for its idle time.
    if (!m_token.isEmpty() && m_conn && !m_closed && PQstatus(m_conn) == CONNECTION_OK &&
        PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        const std::vector<ServerParam> params{ServerParam(m_token)};
        exchange("SELECT zelvora_api.sign_out($1)", &params, QDeadlineTimer(m_deadlineMs));
    }
    m_token.clear();
    m_list.reset();
    PQfinish(m_conn);
    m_conn = nullptr;
    m_closed = true;
}

std::unique_ptr<ServerStore> ServerStore::open(const QString& connection, QString* error,
                                               StoreFailure onFailure, const StoreOptions& options)
{
    // A lock another computer holds is waited for as long as on the file;
    // a read-only connection has the server refuse every change.
    const QString lockTimeout =
        QString::number(std::max(0, options.busyTimeoutMs)) + QStringLiteral("ms");
    PGconn* conn = ServerConnection::connect(connection, error, options.serverDeadlineMs,
                                             sessionOptions(lockTimeout, options.readOnly));
    if (!conn)
        return nullptr;
    std::unique_ptr<ServerStore> store(new ServerStore(conn, std::move(onFailure)));
    store->m_connection = connection;
    store->m_deadlineMs = std::max(1, options.serverDeadlineMs);
    store->m_onNothingWritten = options.onNothingWritten;
    store->m_afterWriteSent = options.afterWriteSent;
    store->m_lockTimeout = lockTimeout;
    store->m_readOnly = options.readOnly;
    // A computer's checks go in one round trip with the LISTEN, as one call
    // of the function for them (a new server process pays once for each
    // catalog and table it first reads, and once more for each statement):
    // the version, then the first id column that no constraint bounds (its
    // ends are then read through open_check()), then whether the user names'
    // collation or the index under it is missing, as namesSql says it; the
    // tables' columns it checks by naming them all. A server without the
    // function (older than Schema::cheapOpen), or with anything amiss, fails
    // that as a whole, and the checks then run one by one to say what it is.
    const QByteArray tablesList = QByteArray("'") + Columns::users().name + "', '" +
                                  Columns::swimmers().name + "', '" + Columns::evaluations().name +
                                  "'";
    const QByteArray columnsSql =
        "SELECT c.relname::text, a.attname::text FROM pg_attribute a "
        "JOIN pg_class c ON c.oid = a.attrelid "
        "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname IN (" +
        tablesList + ") AND a.attnum > 0 AND NOT a.attisdropped";
    const QByteArray namesSql = "SELECT EXISTS (" + checkSql(collationCheck) + "), EXISTS (" +
                                checkSql(userNameIndexCheck) + ")";
    constexpr const char* openCheckSql =
        "SELECT version, out_of_range FROM zelvora_api.open_check()";
    enum StateColumn { StateNoCollation = 2, StateNoIndex };
    Result state(nullptr);
    if (options.serverFunctions) {
        QByteArray all;
        if (!options.readOnly)
            all += QByteArray("LISTEN ") + changesChannel + "; ";
        all += "SELECT version, unbounded, collation_missing, index_missing "
               "FROM zelvora_api.open_state()";
        std::vector<Result> results =
            store->exchangeEach(all.constData(), QDeadlineTimer(store->m_deadlineMs));
        const size_t expected = options.readOnly ? 1 : 2;
        if (results.size() == expected &&
            std::all_of(results.begin(), results.end(), [](const Result& r) { return r.ok(); }))
            state = std::move(results.back());
    }
    const bool atOnce = state.ok();
    if (!atOnce) {
        const Result session = store->setUpSession(QDeadlineTimer(store->m_deadlineMs));
        if (!session.ok()) {
            *error = store->failureText(session);
            return nullptr;
        }
    }
    store->m_listeningProcess = PQbackendPID(store->m_conn);
    store->m_onRefused = options.onRefused;

    // The version first: tables this program does not know are not read. A
    // computer reads it, and whether every id fits, through the function
    // for it where there is one, since its role may not read the tables.
    std::optional<int> version;
    QString outOfRange;
    bool throughFunctions = atOnce;
    if (options.serverFunctions && !throughFunctions) {
        const Result guarded =
            store->run("SELECT to_regprocedure('zelvora_api.open_check()') IS NOT NULL");
        if (!guarded.ok()) {
            *error = store->failureText(guarded);
            return nullptr;
        }
        throughFunctions = guarded.text(0, 0) == u"t";
    }
    if (throughFunctions) {
        // The ends of the ids are read where the catalogs do not bound them.
        const bool bounded = atOnce && state.rows() == 1 && state.isNull(0, 1);
        const Result check = bounded ? Result(nullptr) : store->run(openCheckSql);
        if (!bounded && !check.ok()) {
            *error = store->failureText(check);
            return nullptr;
        }
        const Result& facts = bounded ? state : check;
        if (facts.rows() != 1 || facts.isNull(0, 0)) {
            *error = QStringLiteral("La tabla zelvora_schema del servidor debe tener una sola fila "
                                    "con la version de las tablas. Compruebela con "
                                    "\"zelvora-admin check\".");
            return nullptr;
        }
        version = facts.int32(0, 0);
        outOfRange = facts.text(0, 1);
    } else {
        version = store->readVersion(error);
    }
    if (!version)
        return nullptr;
    store->m_functions = throughFunctions && *version >= Schema::guardedServer;
    if (*version > Schema::currentVersion) {
        *error = Schema::newerMessage(*version);
        return nullptr;
    }

    // The columns the windows use, by table, from the catalog, which every
    // role may read (the information schema shows a role only the columns
    // it has rights on); the function's call has named them all.
    if (!atOnce) {
        const Result columns = store->run(columnsSql.constData());
        if (!columns.ok()) {
            *error = store->failureText(columns);
            return nullptr;
        }
        std::vector<const char*> tables{Columns::users().name, Columns::swimmers().name};
        if (*version >= Schema::evaluationsTable)
            tables.push_back(Columns::evaluations().name);
        for (const char* table : tables) {
            const QString name = QString::fromLatin1(table);
            QStringList present;
            for (int row = 0; row < columns.rows(); ++row)
                if (columns.text(row, 0) == name)
                    present.append(columns.text(row, 1));
            if (present.isEmpty()) {
                *error = QStringLiteral("La base de datos del servidor no tiene la tabla %1 "
                                        "(\"zelvora-admin init\" la crea).")
                             .arg(name);
                return nullptr;
            }
            if (QString missing = missingColumns(table, present, *version); !missing.isEmpty()) {
                *error = missing;
                return nullptr;
            }
        }
    }

    // As on the file: an id outside 32 bits, possible in tables made by
    // other means, would be read as another row's; the constraints answer
    // this, or the indexes where a column has none.
    const auto ids = Columns::idColumns(*version);
    QByteArray rangeSql = "SELECT ";
    for (size_t i = 0; i < ids.size(); ++i)
        rangeSql += QByteArray(i == 0 ? "" : ", ") + "(SELECT min(" + ids[i].second +
                    ") < 1 OR max(" + ids[i].second + ") > 2147483647 FROM " + ids[i].first + ")";
    // Through the functions, the first column out of range as "table column".
    Result range(nullptr);
    if (!throughFunctions) {
        range = store->run(rangeSql.constData());
        if (!range.ok()) {
            *error = store->failureText(range);
            return nullptr;
        }
    }
    const auto outside = [&](int i) {
        const auto& [table, column] = ids[static_cast<size_t>(i)];
        return throughFunctions
                   ? outOfRange == QString::fromLatin1(table) + u' ' + QString::fromLatin1(column)
                   : range.text(0, i) == u"t";
    };
    for (int i = 0; i < static_cast<int>(ids.size()); ++i)
        if (outside(i)) {
            *error = QStringLiteral("La tabla %1 de la base de datos tiene valores de %2 fuera "
                                    "del intervalo de 1 a 2147483647; el programa no puede usar "
                                    "esta base de datos.")
                         .arg(QString::fromLatin1(ids[static_cast<size_t>(i)].first),
                              QString::fromLatin1(ids[static_cast<size_t>(i)].second));
            return nullptr;
        }

    // Without the collation or the unique index under it the first sign-in
    // would end the program; one that only reads is the admin tool's check
    // or backup, which report them.
    if (!options.readOnly) {
        const Result own = atOnce ? Result(nullptr) : store->run(namesSql.constData());
        if (!atOnce && !own.ok()) {
            *error = store->failureText(own);
            return nullptr;
        }
        const Result& missing = atOnce ? state : own;
        const int noCollation = atOnce ? StateNoCollation : 0;
        const int noIndex = atOnce ? StateNoIndex : 1;
        if (missing.text(0, noCollation) == u"t") {
            *error = QStringLiteral("A la base de datos del servidor le falta la intercalacion "
                                    "zelvora_name, con la que se comparan los nombres de "
                                    "usuario: el programa no puede usarla. Compruebela con "
                                    "\"zelvora-admin check\".");
            return nullptr;
        }
        if (missing.text(0, noIndex) == u"t") {
            *error = QStringLiteral("A la base de datos del servidor le falta el indice unico de "
                                    "los nombres de usuario bajo la intercalacion zelvora_name: "
                                    "el programa no puede usarla. Compruebela con "
                                    "\"zelvora-admin check\".");
            return nullptr;
        }
    }

    // Several computers may have the server open: only the admin tool
    // upgrades it, never a program at its start.
    store->m_version = *version;
    if (*version < Schema::currentVersion && options.olderSchema != SchemaUse::AsIs &&
        !options.readOnly) {
        *error = QStringLiteral("Las tablas de la base de datos del servidor son de la version %1 "
                                "y este programa usa la version %2: el administrador las pone al "
                                "dia con \"zelvora-admin upgrade\".")
                     .arg(*version)
                     .arg(Schema::currentVersion);
        return nullptr;
    }
    return store;
}

bool ServerStore::create(const QString& connection, QString* error, const QString& clientRole)
{
    PGconn* conn = ServerConnection::connect(connection, error);
    if (!conn)
        return false;
    ServerStore fresh(conn, nullptr);
    fresh.m_connection = connection;
    fresh.m_grantedRole =
        clientRole.isEmpty() ? QString::fromLatin1(Schema::defaultClientRole) : clientRole;
    if (!fresh.roleExists(fresh.m_grantedRole, error))
        return false;
    const Result existing =
        fresh.run("SELECT string_agg(name, ', ' ORDER BY name) FROM ("
                  "SELECT relname::text AS name FROM pg_class "
                  "WHERE relnamespace = current_schema()::text::regnamespace "
                  "AND relname IN ('users', 'friends', 'users_username_key', 'friends_user_id', "
                  "'zelvora_schema') "
                  "UNION ALL SELECT collname::text FROM pg_collation "
                  "WHERE collnamespace = current_schema()::text::regnamespace "
                  "AND collname = 'zelvora_name') AS taken");
    if (!existing.ok()) {
        *error = fresh.failureText(existing);
        return false;
    }
    if (!existing.isNull(0, 0)) {
        *error = QStringLiteral("the database already holds %1; init needs an empty one")
                     .arg(existing.text(0, 0));
        return false;
    }
    // Version 1's tables and then every step, as an upgrade would make
    // them, in one transaction.
    Editor editor(fresh);
    const auto step = [&](const char* text) { return editor.exec(QString::fromUtf8(text), error); };
    if (!step("BEGIN") || !step(Schema::version1Sql(Schema::Backend::Server)) ||
        !Schema::upgrade(editor, Schema::unversioned, {}, {}, error) ||
        !fresh.writeVersion(Schema::currentVersion, error) || !step("COMMIT")) {
        fresh.rollback();
        return false;
    }
    return true;
}

QString ServerStore::displayConnection(const QString& connection)
{
    return ServerConnection::masked(connection).value_or(QStringLiteral("(no valida)"));
}

ServerStore::Result ServerStore::run(const char* sql, const std::vector<ServerParam>& params,
                                     Isolation isolation, bool write)
{
    using Trouble = Result::Trouble;
    if (m_closed)
        return Result(Trouble::Closed);
    if (m_transactionLost)
        return Result(Trouble::Lost);
    const Statement kind = write ? Statement::Write : statementKind(sql);
    // libpq would send a text only up to its first U+0000, so a write would
    // store a cut text. No stored text holds the character: a look-up with
    // one finds nothing.
    for (const ServerParam& param : params)
        if (!param.isNull && param.value.contains('\0'))
            return kind == Statement::Read ? Result(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK))
                                           : Result(Trouble::Nul);

    const QDeadlineTimer deadline(m_deadlineMs);
    bool connectedAgain = false;
    if (!m_conn) {
        QString why;
        if (!connectAgain(deadline, &why))
            return Result(Trouble::Unreachable, why);
        connectedAgain = true;
    }
    const bool inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    if (inTransaction || kind == Statement::Other) {
        Result result = exchange(sql, &params, deadline);
        m_transactionLost = inTransaction && result.connectionGone();
        return result;
    }
    int repeats = 0;
    for (;;) {
        Attempt attempt = kind == Statement::Write ? writeOnce(sql, params, deadline, isolation)
                                                   : Attempt(exchange(sql, &params, deadline));
        // Rolled back whole by the server, so repeated as it is, on a new
        // snapshot that has the other transaction's commit.
        if (isolation == Isolation::Serializable && attempt.result.conflicted()) {
            if (++repeats >= serializableTries || !pauseBeforeRepeat(repeats, deadline))
                return Result(Trouble::Contended);
            qCInfo(lcServerStore, "a write met another computer's; it runs again");
            continue;
        }
        if (!attempt.result.connectionGone())
            return std::move(attempt.result);
        // Once given up at the deadline, or lost again on a connection made
        // again, the operation fails.
        QString why;
        if (attempt.result.trouble() != Trouble::Lost || connectedAgain ||
            !connectAgain(deadline, &why)) {
            if (attempt.commitSent)
                return Result(Trouble::Uncertain, attempt.result.words());
            if (!why.isEmpty())
                return Result(Trouble::Lost,
                              QStringList{attempt.result.words(), why}.join(u'\n').trimmed());
            return std::move(attempt.result);
        }
        connectedAgain = true;
        if (attempt.commitSent) {
            const QString state = transactionState(attempt.xid, deadline);
            if (state == u"committed")
                return std::move(attempt.written);
            if (state != u"aborted")
                return Result(Trouble::Uncertain, attempt.result.words());
        }
        qCInfo(lcServerStore, "connected again to the server; the statement runs again");
    }
}

ServerStore::Attempt ServerStore::writeOnce(const char* sql, const std::vector<ServerParam>& params,
                                            const QDeadlineTimer& deadline, Isolation isolation)
{
    // The transaction's id comes first, so that whether it committed can be
    // asked if the commit's answer is lost. The isolation costs nothing more.
    const char* begin = isolation == Isolation::Serializable
                            ? "BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT txid_current()"
                            : "BEGIN; SELECT txid_current()";
    Attempt attempt(exchange(begin, nullptr, deadline, 1));
    if (!attempt.result.ok()) {
        rollback();
        return attempt;
    }
    attempt.xid = attempt.result.text(0, 0);
    attempt.written = exchange(sql, &params, deadline, 2);
    if (!attempt.written.ok()) {
        attempt.result = std::move(attempt.written);
        rollback();
        return attempt;
    }
    attempt.result = exchange("COMMIT", nullptr, deadline, 3);
    if (attempt.result.connectionGone()) {
        attempt.commitSent = true;
        return attempt;
    }
    if (attempt.result.ok())
        attempt.result = std::move(attempt.written);
    else
        rollback();
    return attempt;
}

ServerStore::Result ServerStore::exchange(const char* sql, const std::vector<ServerParam>* params,
                                          const QDeadlineTimer& deadline, int step)
{
    using Trouble = Result::Trouble;
    if (!m_conn)
        return Result(m_closed ? Trouble::Closed : Trouble::Lost);
    int sent = 0;
    if (params) {
        std::vector<const char*> values;
        values.reserve(params->size());
        for (const ServerParam& param : *params)
            values.push_back(param.isNull ? nullptr : param.value.constData());
        sent = PQsendQueryParams(m_conn, sql, static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    } else {
        sent = PQsendQuery(m_conn, sql);
    }
    if (!sent)
        return PQstatus(m_conn) == CONNECTION_BAD ? Result(Trouble::Lost, dropConnection())
                                                  : Result(nullptr);
    if (std::optional<Result> trouble = flushAll(deadline))
        return std::move(*trouble);
    if (step > 0 && m_afterWriteSent)
        m_afterWriteSent(step);
    return collect(deadline);
}

std::optional<ServerStore::Result> ServerStore::flushAll(const QDeadlineTimer& deadline)
{
    using Trouble = Result::Trouble;
    // As libpq asks of a nonblocking connection: while the statement is not
    // all sent, wait to write or to read, and take in what was read.
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            return std::nullopt;
        if (flushed < 0)
            return Result(Trouble::Lost, dropConnection());
        if (!waitForSocket(PQsocket(m_conn), POLLIN | POLLOUT, deadline)) {
            dropConnection();
            return Result(Trouble::NoAnswer);
        }
        if (!PQconsumeInput(m_conn))
            return Result(Trouble::Lost, dropConnection());
    }
}

ServerStore::Result ServerStore::collect(const QDeadlineTimer& deadline)
{
    using Trouble = Result::Trouble;
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(m_conn)) {
            if (!waitForSocket(PQsocket(m_conn), POLLIN, deadline)) {
                PQclear(kept);
                dropConnection();
                return Result(Trouble::NoAnswer);
            }
            if (!PQconsumeInput(m_conn)) {
                PQclear(kept);
                return Result(Trouble::Lost, dropConnection());
            }
        }
        PGresult* next = PQgetResult(m_conn);
        if (!next)
            break;
        // A COPY that starts waits for its rows: the caller sends them.
        if (PQresultStatus(next) == PGRES_COPY_IN && !kept)
            return Result(next);
        if (kept && isFailure(kept)) {
            PQclear(next);
        } else {
            PQclear(kept);
            kept = next;
        }
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        PQclear(kept);
        return Result(Trouble::Lost, dropConnection());
    }
    return Result(kept);
}

std::vector<ServerStore::Result> ServerStore::exchangeEach(const char* sql,
                                                           const QDeadlineTimer& deadline)
{
    using Trouble = Result::Trouble;
    std::vector<Result> results;
    if (!m_conn || !PQsendQuery(m_conn, sql)) {
        results.emplace_back(Trouble::Lost);
        return results;
    }
    if (std::optional<Result> trouble = flushAll(deadline)) {
        results.push_back(std::move(*trouble));
        return results;
    }
    for (;;) {
        while (PQisBusy(m_conn)) {
            if (!waitForSocket(PQsocket(m_conn), POLLIN, deadline)) {
                dropConnection();
                results.clear();
                results.emplace_back(Trouble::NoAnswer);
                return results;
            }
            if (!PQconsumeInput(m_conn)) {
                results.clear();
                results.emplace_back(Trouble::Lost, dropConnection());
                return results;
            }
        }
        PGresult* next = PQgetResult(m_conn);
        if (!next)
            break;
        results.emplace_back(next);
    }
    return results;
}

ServerStore::Result ServerStore::copyIn(const char* sql,
                                        const std::function<bool(QByteArray& chunk)>& next)
{
    using Trouble = Result::Trouble;
    if (m_closed)
        return Result(Trouble::Closed);
    if (m_transactionLost || !m_conn)
        return Result(Trouble::Lost);
    const auto lost = [&](Result result) {
        m_transactionLost = result.connectionGone();
        return result;
    };
    Result started = exchange(sql, nullptr, QDeadlineTimer(m_deadlineMs));
    if (!started.copying())
        return lost(std::move(started));
    QByteArray chunk;
    bool more = true;
    while (more) {
        chunk.clear();
        more = next(chunk);
        const QDeadlineTimer deadline(m_deadlineMs);
        // 0: libpq's buffer is full until the socket takes more.
        for (int put = 0;
             !chunk.isEmpty() && (put = PQputCopyData(m_conn, chunk.constData(),
                                                      static_cast<int>(chunk.size()))) != 1;) {
            if (put < 0)
                return lost(Result(Trouble::Lost, dropConnection()));
            if (!waitForSocket(PQsocket(m_conn), POLLIN | POLLOUT, deadline)) {
                dropConnection();
                return lost(Result(Trouble::NoAnswer));
            }
            if (!PQconsumeInput(m_conn) || PQflush(m_conn) < 0)
                return lost(Result(Trouble::Lost, dropConnection()));
        }
    }
    const QDeadlineTimer deadline(m_deadlineMs);
    for (int ended = 0; (ended = PQputCopyEnd(m_conn, nullptr)) != 1;) {
        if (ended < 0)
            return lost(Result(Trouble::Lost, dropConnection()));
        if (!waitForSocket(PQsocket(m_conn), POLLIN | POLLOUT, deadline)) {
            dropConnection();
            return lost(Result(Trouble::NoAnswer));
        }
        if (!PQconsumeInput(m_conn))
            return lost(Result(Trouble::Lost, dropConnection()));
    }
    if (std::optional<Result> trouble = flushAll(deadline))
        return lost(std::move(*trouble));
    return lost(collect(deadline));
}

QString ServerStore::transactionState(const QString& xid, const QDeadlineTimer& deadline)
{
    const std::vector<ServerParam> params{ServerParam(xid)};
    const Result state = exchange("SELECT pg_xact_status($1::xid8)", &params, deadline);
    if (!state.ok() || state.rows() != 1 || state.isNull(0, 0))
        return QString();
    return state.text(0, 0);
}

bool ServerStore::connectAgain(const QDeadlineTimer& deadline, QString* why)
{
    if (m_connection.isEmpty()) {
        *why = failureText(Result(Result::Trouble::Closed));
        return false;
    }
    const qint64 left = deadline.remainingTime();
    PGconn* conn = ServerConnection::connect(
        m_connection, why, left < 0 ? m_deadlineMs : static_cast<int>(std::max<qint64>(left, 1)),
        sessionOptions(m_lockTimeout, m_readOnly));
    if (!conn)
        return false;
    PQsetnonblocking(conn, 1);
    m_conn = conn;
    // The list held may be of a database made anew under the same name.
    m_list.reset();
    m_host = fromLibpq(PQhost(conn));
    m_port = fromLibpq(PQport(conn));
    const Result session = setUpSession(deadline);
    if (!session.ok()) {
        *why = failureText(session);
        if (m_conn)
            dropConnection();
        return false;
    }
    qCInfo(lcServerStore, "connected again to the server");
    return true;
}

QByteArray ServerStore::sessionOptions(const QString& lockTimeout, bool readOnly)
{
    return "-c lock_timeout=" + lockTimeout.toLatin1() +
           " -c default_transaction_read_only=" + (readOnly ? "on" : "off");
}

ServerStore::Result ServerStore::setUpSession(const QDeadlineTimer& deadline)
{
    // Listening from the start of each connection, so that the check for
    // other computers' changes never has to wait for the server. A
    // connection that only reads may not listen, nor needs to.
    if (m_readOnly)
        return Result(PQmakeEmptyPGresult(nullptr, PGRES_COMMAND_OK));
    const QByteArray listen = QByteArray("LISTEN ") + changesChannel;
    return exchange(listen.constData(), nullptr, deadline);
}

QString ServerStore::dropConnection()
{
    // A server's detail there may hold a row, so it is left out.
    QString last = QString::fromUtf8(PQerrorMessage(m_conn));
    if (const qsizetype detail = last.indexOf(QLatin1String("\nDETAIL:")); detail >= 0)
        last.truncate(detail);
    PQfinish(m_conn);
    m_conn = nullptr;
    m_lastLoss = ServerConnection::libpqText(last.toUtf8().constData());
    return m_lastLoss;
}

QString ServerStore::failureText(const Result& result) const
{
    using Trouble = Result::Trouble;
    switch (result.trouble()) {
    case Trouble::None:
        break;
    case Trouble::Closed:
        return QStringLiteral("La conexion con el servidor de la base de datos esta cerrada.");
    case Trouble::Unreachable:
        return result.words();
    case Trouble::Lost:
        return QStringLiteral("Se perdio la conexion con el servidor de la base de datos "
                              "(%1, puerto %2): %3")
            .arg(m_host, m_port, result.words().isEmpty() ? m_lastLoss : result.words());
    case Trouble::NoAnswer:
        return QStringLiteral("Se perdio la conexion con el servidor de la base de datos "
                              "(%1, puerto %2): no ha respondido en %3 segundos.")
            .arg(m_host, m_port)
            .arg((m_deadlineMs + 999) / 1000);
    case Trouble::Uncertain:
        return QStringLiteral("Se perdio la conexion con el servidor de la base de datos "
                              "(%1, puerto %2) mientras guardaba un cambio, y no se sabe si "
                              "quedo guardado: compruebelo cuando el servidor vuelva a "
                              "responder.")
            .arg(m_host, m_port);
    case Trouble::Pending:
        return result.words() + QStringLiteral("\nNo se sabe si el cambio quedo guardado: si lo "
                                               "guarda de nuevo sin cambiarlo, no se guardara "
                                               "dos veces.");
    case Trouble::Nul:
        return QStringLiteral("Un texto contiene el caracter nulo (U+0000), que el servidor de la "
                              "base de datos no puede guardar: no se ha guardado nada. Quite ese "
                              "caracter del texto.");
    case Trouble::Contended:
        return QStringLiteral("Otra computadora estaba cambiando los mismos datos a la vez y el "
                              "cambio no se pudo guardar tras varios intentos: no se ha guardado "
                              "nada.");
    }
    // Without a result of its own, the connection's last error; a server's
    // detail there may hold a row, so it is left out.
    QString message = result.message();
    if (message.isEmpty() && m_conn) {
        QString last = QString::fromUtf8(PQerrorMessage(m_conn));
        if (const qsizetype detail = last.indexOf(QLatin1String("\nDETAIL:")); detail >= 0)
            last.truncate(detail);
        message = ServerConnection::libpqText(last.toUtf8().constData());
    }
    return message;
}

void ServerStore::fail(const char* what, const Result& result)
{
    const QString message = failureText(result);
    qCWarning(lcServerStore) << what << "failed:" << message;
    rollback();
    if (result.mayTryAgain() && m_onNothingWritten)
        m_onNothingWritten(message);
    else if (m_onFailure)
        m_onFailure(message);
}

void ServerStore::rollback()
{
    m_transactionLost = false;
    if (m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE && PQstatus(m_conn) == CONNECTION_OK)
        exchange("ROLLBACK", nullptr, QDeadlineTimer(m_deadlineMs));
}

ServerStore::Result ServerStore::runCall(const char* sql, const std::vector<ServerParam>& params)
{
    return run(sql, params, Isolation::ReadCommitted, true);
}

ServerStore::Result ServerStore::runChange(const QByteArray& call, const MarkedCall& marked,
                                           std::vector<ServerParam> params, qint32 owner,
                                           int momentParam)
{
    if (m_version >= Schema::changeNumbers)
        return runMarked(marked, std::move(params), owner, momentParam);
    return runCall(call.constData(), params);
}

ServerParam ServerStore::token() const
{
    return m_token.isEmpty() ? ServerParam(std::nullopt) : ServerParam(m_token);
}

QString ServerStore::throttledMessage()
{
    return QStringLiteral("Demasiados intentos fallidos. Espere un minuto e intente de nuevo.");
}

UserLookup ServerStore::lookup(const char* what, const Result& result)
{
    if (!result.ok()) {
        fail(what, result);
        return {};
    }
    UserLookup found;
    found.count = result.rows();
    if (found.count > 0)
        found.first = recordAt(Columns::users(m_version), result, 0);
    return found;
}

UserLookup ServerStore::FindUserByLogin(const QString& username, const QString& password)
{
    if (m_functions) {
        // No stored text holds U+0000, so no account has such a name.
        if (holdsNul(username) || holdsNul(password))
            return {};
        const Result signIn =
            runCall(calls().signIn.constData(),
                    {username, password,
                     m_token.isEmpty() ? ServerParam(std::nullopt) : ServerParam(m_token)});
        if (!signIn.ok() || signIn.rows() != 1) {
            fail("FindUserByLogin", signIn);
            return {};
        }
        m_token.clear();
        m_list.reset();
        m_pendingKey.clear();
        if (signIn.text(0, 0) == u"throttled" && m_onRefused)
            m_onRefused(throttledMessage());
        if (signIn.text(0, 0) != u"signed in")
            return {};
        m_token = signIn.text(0, 3);
        UserLookup found;
        found.count = 1;
        found.first.user_id = signIn.int32(0, 1);
        found.first.fullname = signIn.text(0, 2);
        return found;
    }
    return lookup("FindUserByLogin",
                  run(sql(m_version).userLookupByLogin.constData(), {username, password}));
}

UserLookup ServerStore::FindUserByUsername(const QString& username)
{
    // Through the functions only whether the name is taken: another
    // account's row never leaves the server.
    if (m_functions) {
        const Result taken = run(calls().nameTaken.constData(), {username});
        if (!taken.ok() || taken.rows() != 1) {
            fail("FindUserByUsername", taken);
            return {};
        }
        UserLookup found;
        found.count = taken.int32(0, 0);
        return found;
    }
    return lookup("FindUserByUsername",
                  run(sql(m_version).userLookupByName.constData(), {username}));
}

UserLookup ServerStore::LoadUser(qint32 userId)
{
    if (m_functions)
        return lookup("LoadUser", run(calls().loadAccount.constData(), {token(), userId}));
    return lookup("LoadUser", run(sql(m_version).userById.constData(), {userId}));
}

Recovery ServerStore::RecoverPassword(const QString& username, const QDate& dob, qint16 question,
                                      const QString& answer)
{
    if (m_functions) {
        if (holdsNul(username))
            return {};
        // An answer with U+0000 agrees with no stored one, as the empty one.
        const Result recovery =
            runCall(calls().recover.constData(), {username, dateParam(dob), qint64{question},
                                                  holdsNul(answer) ? QString() : answer});
        if (!recovery.ok() || recovery.rows() != 1) {
            fail("RecoverPassword", recovery);
            return {};
        }
        static const std::vector<std::pair<const char*, RecoveryOutcome>> outcomes{
            {"user name", RecoveryOutcome::UserName}, {"birth date", RecoveryOutcome::BirthDate},
            {"question", RecoveryOutcome::Question},  {"answer", RecoveryOutcome::Answer},
            {"passed", RecoveryOutcome::Passed},      {"throttled", RecoveryOutcome::Throttled}};
        Recovery result;
        for (const auto& [name, outcome] : outcomes)
            if (recovery.text(0, 0) == QLatin1String(name))
                result.outcome = outcome;
        if (result.outcome == RecoveryOutcome::Passed)
            result.password = recovery.text(0, 1);
        if (result.outcome == RecoveryOutcome::Throttled && m_onRefused)
            m_onRefused(throttledMessage());
        return result;
    }
    return checkRecovery(FindUserByUsername(username), dob, question, answer);
}

bool ServerStore::InsertUser(const UserRecord& user)
{
    if (m_functions) {
        const Result created =
            runCall(calls().createAccount.constData(),
                    {user.fullname, user.username, user.password, dateParam(user.dob),
                     user.secretq ? ServerParam(qint64{*user.secretq}) : ServerParam(std::nullopt),
                     user.secreta});
        if (!created.ok() || created.rows() != 1) {
            fail("InsertUser", created);
            return false;
        }
        return !created.isNull(0, 0);
    }
    std::vector<ServerParam> params;
    appendParams(params, Columns::users(m_version), user, Columns::notKey);
    const Result insert = run(sql(m_version).insertUser.constData(), params);
    if (!insert.ok()) {
        fail("InsertUser", insert);
        return false;
    }
    return insert.written() == 1;
}

bool ServerStore::UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                                    const QString& secreta)
{
    if (m_functions) {
        const Result update = runCall(calls().updateAccount.constData(),
                                      {token(), userId, password, qint64{secretq}, secreta});
        if (!update.ok() || update.rows() != 1) {
            fail("UpdateUserSecrets", update);
            return false;
        }
        return update.int32(0, 0) > 0;
    }
    UserRecord user;
    user.user_id = userId;
    user.password = password;
    user.secretq = secretq;
    user.secreta = secreta;
    std::vector<ServerParam> params;
    appendParams(params, Columns::users(m_version), user, Columns::secretOnly);
    appendParams(params, Columns::users(m_version), user, Columns::keyOnly);
    const Result update = run(sql(m_version).updateSecrets.constData(), params);
    if (!update.ok()) {
        fail("UpdateUserSecrets", update);
        return false;
    }
    return update.written() > 0;
}

std::vector<UserRecord> ServerStore::ListUsers()
{
    const Result query = run(sql(m_version).listUsers.constData());
    if (!query.ok()) {
        fail("ListUsers", query);
        return {};
    }
    std::vector<UserRecord> users;
    users.reserve(static_cast<size_t>(query.rows()));
    for (int row = 0; row < query.rows(); ++row)
        users.push_back(recordAt(Columns::users(m_version), query, row, Columns::notSecret));
    return users;
}

std::vector<SwimmerRecord> ServerStore::ListSwimmers(qint32 userId)
{
    if (m_functions && m_version >= Schema::changeNumbers)
        return listChanged(userId);
    // Sorted here, not by ORDER BY, so that the order is the file's exactly.
    const Result query = m_functions ? run(calls().listSwimmers.constData(), {token(), userId})
                                     : run(sql(m_version).listSwimmers.constData(), {userId});
    if (!query.ok()) {
        fail("ListSwimmers", query);
        return {};
    }
    std::vector<SwimmerRecord> rows;
    rows.reserve(static_cast<size_t>(query.rows()));
    for (int row = 0; row < query.rows(); ++row)
        rows.push_back(recordAt(Columns::swimmers(m_version), query, row));
    sortByName(rows);
    return rows;
}

qint32 ServerStore::InsertSwimmer(qint32 userId, const SwimmerTexts& texts, const QDate& takenOn)
{
    if (m_functions) {
        std::vector<ServerParam> params{token(), userId, textsOf(texts), dateParam(takenOn),
                                        Columns::moment(Clock::now())};
        const Result insert =
            runChange(calls().insertSwimmer, calls().insertSwimmerMarked, params, userId, 4);
        if (!insert.ok() || insert.rows() != 1) {
            fail("InsertSwimmer", insert);
            return 0;
        }
        // Null for another account's id.
        return insert.isNull(0, 0) ? 0 : insert.int32(0, 0);
    }
    SwimmerRecord row;
    static_cast<SwimmerTexts&>(row) = texts;
    row.user_id = userId;
    std::vector<ServerParam> params;
    appendParams(params, Columns::swimmers(m_version), row, Columns::notKey);
    // The first test's date and moment; its texts are the row's.
    appendParams(params, Columns::evaluations(m_version), Columns::newTest(0, userId, takenOn, {}),
                 Columns::dateWritten);
    const Result insert = run(sql(m_version).insertSwimmer.constData(), params, testsIsolation());
    if (!insert.ok() || insert.rows() != 1) {
        fail("InsertSwimmer", insert);
        return 0;
    }
    return insert.int32(0, 0);
}

SwimmerWrite ServerStore::UpdateSwimmer(qint32 id, qint32 ownerId, qint64 version,
                                        const SwimmerTexts& texts)
{
    if (m_functions) {
        std::vector<ServerParam> params{
            token(), id, ownerId, version, textsOf(texts), Columns::moment(Clock::now())};
        return swimmerWrite(
            "UpdateSwimmer",
            runChange(calls().updateSwimmer, calls().updateSwimmerMarked, params, ownerId, 5));
    }
    SwimmerRecord row;
    static_cast<SwimmerTexts&>(row) = texts;
    row.id = id;
    row.user_id = ownerId;
    row.version = version;
    std::vector<ServerParam> params;
    appendParams(params, Columns::swimmers(m_version), row, Columns::edited);
    appendParams(params, Columns::swimmers(m_version), row, Columns::asRead);
    // When the latest test took the texts.
    if (m_version >= Schema::evaluationsTable)
        params.emplace_back(Columns::moment(Clock::now()));
    return swimmerWrite("UpdateSwimmer",
                        run(sql(m_version).updateSwimmer.constData(), params, testsIsolation()));
}

SwimmerWrite ServerStore::DeleteSwimmer(qint32 id, qint32 ownerId, qint64 version)
{
    if (m_functions) {
        std::vector<ServerParam> params{token(), id, ownerId, version};
        return swimmerWrite(
            "DeleteSwimmer",
            runChange(calls().deleteSwimmer, calls().deleteSwimmerMarked, params, ownerId, -1));
    }
    SwimmerRecord row;
    row.id = id;
    row.user_id = ownerId;
    row.version = version;
    std::vector<ServerParam> params;
    appendParams(params, Columns::swimmers(m_version), row, Columns::asRead);
    return swimmerWrite("DeleteSwimmer",
                        run(sql(m_version).deleteSwimmer.constData(), params, testsIsolation()));
}

SwimmerWrite ServerStore::swimmerWrite(const char* what, const Result& result)
{
    if (!result.ok() || result.rows() != 1) {
        fail(what, result);
        return SwimmerWrite::Gone;
    }
    if (result.int32(0, 0) > 0)
        return SwimmerWrite::Written;
    return result.text(0, 1) == u"t" ? SwimmerWrite::Changed : SwimmerWrite::Gone;
}

std::optional<int> ServerStore::readVersion(QString* error)
{
    // A database that init made before versions were kept has no table for
    // it: version 1.
    const Result exists = run("SELECT to_regclass('zelvora_schema') IS NOT NULL");
    if (!exists.ok()) {
        *error = failureText(exists);
        return std::nullopt;
    }
    if (exists.text(0, 0) != u"t")
        return Schema::unversioned;
    const Result version = run("SELECT version FROM zelvora_schema");
    if (!version.ok()) {
        *error = failureText(version);
        return std::nullopt;
    }
    if (version.rows() != 1 || version.isNull(0, 0) || version.int32(0, 0) < 1) {
        *error = QStringLiteral("La tabla zelvora_schema del servidor debe tener una sola fila con "
                                "la version de las tablas; tiene %1. Compruebela con "
                                "\"zelvora-admin check\".")
                     .arg(version.rows());
        return std::nullopt;
    }
    return version.int32(0, 0);
}

bool ServerStore::roleExists(const QString& role, QString* error)
{
    const Result found = run("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1)", {role});
    if (!found.ok()) {
        *error = failureText(found);
        return false;
    }
    if (found.text(0, 0) == u"t")
        return true;
    *error = QStringLiteral("the client role %1 does not exist on the server; the administrator "
                            "creates it first (createuser --pwprompt %1), or names another with "
                            "--client-role NAME")
                 .arg(role);
    return false;
}

QString ServerStore::rememberedRole(QString* error)
{
    const Result exists = run("SELECT to_regclass('zelvora_client_role') IS NOT NULL");
    if (!exists.ok()) {
        *error = failureText(exists);
        return QString();
    }
    if (exists.text(0, 0) != u"t")
        return QString();
    const Result role = run("SELECT name FROM zelvora_client_role");
    if (!role.ok()) {
        *error = failureText(role);
        return QString();
    }
    return role.rows() > 0 ? role.text(0, 0) : QString();
}

bool ServerStore::writeVersion(int version, QString* error)
{
    for (const char* statement :
         {"CREATE TABLE IF NOT EXISTS zelvora_schema (version integer NOT NULL)",
          "DELETE FROM zelvora_schema"})
        if (const Result result = run(statement); !result.ok()) {
            *error = failureText(result);
            return false;
        }
    const Result insert = run("INSERT INTO zelvora_schema (version) VALUES ($1)", {version});
    if (!insert.ok()) {
        *error = failureText(insert);
        return false;
    }
    return true;
}

bool ServerStore::Upgrade(const UpgradeHooks& hooks, QString* error)
{
    if (m_version >= Schema::currentVersion && m_clientRole.isEmpty())
        return true;
    const auto report = [&](const QString& line) {
        qCInfo(lcServerStore, "%s", qUtf8Printable(line));
        if (hooks.report)
            hooks.report(line);
    };
    const auto failed = [&](const QString& why) {
        *error = why;
        rollback();
        return false;
    };
    // Of two administrators upgrading at once, the second waits here and
    // then finds the new version.
    if (const Result begin = run("BEGIN"); !begin.ok())
        return failed(failureText(begin));
    if (const Result lock = run("SELECT pg_advisory_xact_lock(hashtext('zelvora_schema'))");
        !lock.ok())
        return failed(failureText(lock));
    QString why;
    const std::optional<int> version = readVersion(&why);
    if (!version)
        return failed(why);
    if (*version > Schema::currentVersion)
        return failed(Schema::newerMessage(*version));
    // The computers' role: the one given, else the one remembered.
    const QString remembered = rememberedRole(&why);
    if (!why.isEmpty())
        return failed(why);
    m_grantedRole = !m_clientRole.isEmpty() ? m_clientRole
                    : !remembered.isEmpty() ? remembered
                                            : QString::fromLatin1(Schema::defaultClientRole);
    const bool regrant = *version >= Schema::guardedServer && m_grantedRole != remembered;
    if ((*version < Schema::guardedServer || regrant) && !roleExists(m_grantedRole, &why))
        return failed(why);
    if (*version == Schema::currentVersion) {
        if (!regrant) {
            rollback();
            m_grantedRole.clear();
            m_version = *version;
            return true;
        }
        // The role named before loses the functions, where it still exists.
        const Result before =
            run("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1)", {remembered});
        if (!before.ok())
            return failed(failureText(before));
        Editor editor(*this);
        if ((before.text(0, 0) == u"t" &&
             !editor.exec(Schema::clientRevokeSql(remembered), &why)) ||
            !editor.exec(Schema::clientGrantsSql(m_grantedRole), &why))
            return failed(why);
        if (const Result commit = run("COMMIT"); !commit.ok())
            return failed(failureText(commit));
        report(QStringLiteral("Granted the client role %1 the functions of zelvora_api")
                   .arg(m_grantedRole));
        return true;
    }
    report(QStringLiteral("Upgrading the server's tables from version %1 to %2")
               .arg(*version)
               .arg(Schema::currentVersion));
    Editor editor(*this);
    if (!Schema::upgrade(
            editor, *version,
            [&](const Schema::Step& step) {
                report(QStringLiteral("Step %1: %2")
                           .arg(step.version)
                           .arg(QString::fromLatin1(step.description)));
            },
            hooks.afterPoint, &why))
        return failed(why);
    if (!writeVersion(Schema::currentVersion, &why))
        return failed(why);
    if (const Result commit = run("COMMIT"); !commit.ok())
        return failed(failureText(commit));
    m_version = Schema::currentVersion;
    if (hooks.afterPoint)
        hooks.afterPoint(-1);
    report(QStringLiteral("Upgraded to version %1").arg(Schema::currentVersion));
    if (*version < Schema::guardedServer || regrant)
        report(QStringLiteral("Granted the client role %1 the functions of zelvora_api")
                   .arg(m_grantedRole));
    return true;
}

QStringList ServerStore::IntegrityCheck()
{
    // Each check gives one text per finding, none when all is well.
    static const std::vector<QByteArray> checks = [] {
        std::vector<QByteArray> texts;
        for (const char* check : {
                 collationCheck,
                 userNameIndexCheck,
                 "SELECT 'the index ' || c.relname || ' is not valid' FROM pg_index i "
                 "JOIN pg_class c ON c.oid = i.indexrelid "
                 "WHERE i.indrelid IN ('%1'::regclass, '%4'::regclass) AND NOT i.indisvalid",
                 "SELECT 'user names equal ignoring letter case: ids ' || string_agg(%2::text, ', "
                 "' "
                 "ORDER BY %2) FROM %1 GROUP BY %3 COLLATE zelvora_name HAVING count(*) > 1",
                 "SELECT 'account id out of range: ' || %2 FROM %1 "
                 "WHERE %2 NOT BETWEEN 1 AND 2147483647",
                 "SELECT 'swimmer id out of range: ' || %5 FROM %4 "
                 "WHERE %5 NOT BETWEEN 1 AND 2147483647",
                 "SELECT 'swimmer without a name: id ' || %5 FROM %4 WHERE %6 IS NULL",
                 "SELECT 'the id sequence of ' || t || ' is behind its largest id' FROM ("
                 "SELECT '%1' AS t, pg_get_serial_sequence('%1', '%2') AS s, "
                 "(SELECT max(%2) FROM %1) AS m UNION ALL "
                 "SELECT '%4', pg_get_serial_sequence('%4', '%5'), (SELECT max(%5) FROM %4)) AS q "
                 "WHERE s IS NULL OR (m IS NOT NULL AND "
                 "coalesce(pg_sequence_last_value(s::regclass), 0) < m)",
             })
            texts.push_back(checkSql(check));
        return texts;
    }();
    // The tests' table, as the rest, and the tests against the swimmers.
    static const std::vector<QByteArray> testChecks = [] {
        using namespace Columns;
        const auto& e = evaluations();
        const QByteArray table = e.name;
        const QByteArray key = e.nameOf(Key);
        std::vector<QByteArray> texts{
            "SELECT 'the index ' || c.relname || ' is not valid' FROM pg_index i "
            "JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = '" +
                table + "'::regclass AND NOT i.indisvalid",
            "SELECT 'evaluation id out of range: ' || " + key + " FROM " + table + " WHERE " + key +
                " NOT BETWEEN 1 AND 2147483647",
            "SELECT 'the id sequence of " + table +
                " is behind its largest id' FROM (SELECT "
                "pg_get_serial_sequence('" +
                table + "', '" + key + "') AS s, (SELECT max(" + key + ") FROM " + table +
                ") AS m) AS q WHERE s IS NULL OR (m IS NOT NULL AND "
                "coalesce(pg_sequence_last_value(s::regclass), 0) < m)",
        };
        for (QByteArray& check : Columns::testChecks(Dialect::Server))
            texts.push_back(std::move(check));
        return texts;
    }();
    std::vector<QByteArray> all = checks;
    if (m_version >= Schema::evaluationsTable)
        all.insert(all.end(), testChecks.begin(), testChecks.end());
    QStringList findings;
    for (const QByteArray& check : all) {
        const Result result = run(check.constData());
        if (!result.ok()) {
            findings.append(QStringLiteral("the check could not run: %1").arg(failureText(result)));
            continue;
        }
        for (int row = 0; row < result.rows(); ++row)
            findings.append(result.text(row, 0));
    }
    if (findings.isEmpty())
        findings.append(QStringLiteral("ok"));
    return findings;
}

bool ServerStore::readRows(StoreContents& contents, QString* error)
{
    const Result users = run(sql(m_version).allUsers.constData());
    const Result swimmers = run(sql(m_version).allSwimmers.constData());
    const Result last = run(sql(m_version).lastIds.constData());
    for (const Result* result : {&users, &swimmers, &last})
        if (!result->ok()) {
            *error = failureText(*result);
            return false;
        }
    contents.users.reserve(static_cast<size_t>(users.rows()));
    for (int row = 0; row < users.rows(); ++row)
        contents.users.push_back(recordAt(Columns::users(m_version), users, row));
    contents.swimmers.reserve(static_cast<size_t>(swimmers.rows()));
    for (int row = 0; row < swimmers.rows(); ++row)
        contents.swimmers.push_back(recordAt(Columns::swimmers(m_version), swimmers, row));
    contents.lastUserId = last.text(0, 0).toLongLong();
    contents.lastSwimmerId = last.text(0, 1).toLongLong();
    // A database of an older version has no tests.
    if (m_version < Schema::evaluationsTable)
        return true;
    const Result tests = run(sql(m_version).allEvaluations.constData());
    if (!tests.ok()) {
        *error = failureText(tests);
        return false;
    }
    contents.evaluations.reserve(static_cast<size_t>(tests.rows()));
    for (int row = 0; row < tests.rows(); ++row)
        contents.evaluations.push_back(recordAt(Columns::evaluations(m_version), tests, row));
    contents.lastEvaluationId = last.text(0, 2).toLongLong();
    return true;
}

std::optional<StoreContents> ServerStore::ReadAll(QString* error)
{
    // One snapshot for both tables: no swimmer without its account.
    const Result begin = run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!begin.ok()) {
        *error = failureText(begin);
        return std::nullopt;
    }
    StoreContents contents;
    if (!readRows(contents, error)) {
        rollback();
        return std::nullopt;
    }
    if (const Result commit = run("COMMIT"); !commit.ok()) {
        *error = failureText(commit);
        rollback();
        return std::nullopt;
    }
    return contents;
}

bool ServerStore::InsertAll(const StoreContents& contents, QString* error)
{
    const auto failed = [&](const Result& result) {
        *error = failureText(result);
        rollback();
        return false;
    };
    if (m_version != Schema::currentVersion) {
        *error = QStringLiteral("the target's tables are of version %1, not %2")
                     .arg(m_version)
                     .arg(Schema::currentVersion);
        return false;
    }
    // libpq would cut a text at U+0000, and the copy would differ; the file
    // may hold one, so it is looked for before anything is written.
    if (QString nul = firstNulText(Columns::users(), contents.users);
        !nul.isEmpty() || !(nul = firstNulText(Columns::swimmers(), contents.swimmers)).isEmpty() ||
        !(nul = firstNulText(Columns::evaluations(), contents.evaluations)).isEmpty()) {
        *error = nul;
        return false;
    }
    // The lock keeps a second copy, or a computer adding a row, out until
    // this one has committed or rolled back.
    if (const Result begin = run("BEGIN"); !begin.ok())
        return failed(begin);
    if (const Result lock = run("LOCK TABLE users, friends, evaluations IN EXCLUSIVE MODE");
        !lock.ok())
        return failed(lock);
    const Result count = run("SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM friends), "
                             "(SELECT count(*) FROM evaluations)");
    if (!count.ok())
        return failed(count);
    if (count.text(0, 0) != u"0" || count.text(0, 1) != u"0" || count.text(0, 2) != u"0") {
        rollback();
        *error = QStringLiteral("the server database is not empty: it holds %1 accounts, %2 "
                                "swimmers and %3 evaluations")
                     .arg(count.text(0, 0), count.text(0, 1), count.text(0, 2));
        return false;
    }
    // COPY sends the rows without waiting for each: a round trip a table.
    qint64 sent = 0;
    qint64 told = 0;
    const qint64 total = static_cast<qint64>(contents.users.size() + contents.swimmers.size() +
                                             contents.evaluations.size());
    constexpr qint64 progressRows = 10000;
    const auto copy = [&](const auto& table, const auto& rows) {
        if (rows.empty())
            return Result(PQmakeEmptyPGresult(nullptr, PGRES_COMMAND_OK));
        return copyIn(copyStatement(table).constData(),
                      [&, next = copyRows(table, rows, sent)](QByteArray& chunk) {
                          const bool more = next(chunk);
                          if (m_copyProgress && sent - told >= progressRows) {
                              told = sent;
                              m_copyProgress(sent, total);
                          }
                          return more;
                      });
    };
    if (const Result users = copy(Columns::users(m_version), contents.users); !users.ok())
        return failed(users);
    if (const Result swimmers = copy(Columns::swimmers(m_version), contents.swimmers);
        !swimmers.ok())
        return failed(swimmers);
    if (const Result tests = copy(Columns::evaluations(m_version), contents.evaluations);
        !tests.ok())
        return failed(tests);
    // The next ids the server hands out follow the copied ones.
    if (const Result sequences =
            run(sql(m_version).setLastIds.constData(),
                {contents.lastUserId, contents.lastSwimmerId, contents.lastEvaluationId});
        !sequences.ok())
        return failed(sequences);
    // Read back and compared before the commit: a copy that differs leaves
    // the server empty.
    StoreContents copied;
    if (!readRows(copied, error)) {
        rollback();
        return false;
    }
    if (QString differs = compareContents(contents, copied); !differs.isEmpty()) {
        *error = differs;
        rollback();
        return false;
    }
    if (const Result commit = run("COMMIT"); !commit.ok())
        return failed(commit);
    return true;
}

// What an upgrade step does on the server: SQL inside the upgrade's
// transaction (several statements in one text are fine), and the tables'
// own column lists.
ServerStore::Editor::Editor(ServerStore& store) : m_store(store) {}

bool ServerStore::Editor::exec(const QString& sql, QString* error)
{
    const bool inTransaction =
        m_store.m_conn && PQtransactionStatus(m_store.m_conn) != PQTRANS_IDLE;
    const Result result = m_store.m_transactionLost
                              ? Result(Result::Trouble::Lost)
                              : m_store.exchange(sql.toUtf8().constData(), nullptr,
                                                 QDeadlineTimer(m_store.m_deadlineMs));
    if (inTransaction && result.connectionGone())
        m_store.m_transactionLost = true;
    if (result.ok())
        return true;
    *error = m_store.failureText(result);
    return false;
}

std::optional<std::vector<Schema::StoreColumn>> ServerStore::Editor::columnsOf(const QString& table,
                                                                               QString* error)
{
    const Result result =
        m_store.run("SELECT column_name::text, data_type::text FROM information_schema.columns "
                    "WHERE table_schema = current_schema() AND table_name = $1 "
                    "ORDER BY ordinal_position",
                    {table});
    if (!result.ok()) {
        *error = m_store.failureText(result);
        return std::nullopt;
    }
    std::vector<Schema::StoreColumn> columns;
    for (int row = 0; row < result.rows(); ++row)
        columns.push_back({result.text(row, 0), result.text(row, 1)});
    return columns;
}

std::optional<QStringList> ServerStore::ReadAudit(const QDate& since, const QString& username,
                                                  QString* error)
{
    const Result rows = run(
        "SELECT concat_ws(E'\\t', to_char(a.at AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), coalesce(a.user_id::text, ''), "
        "coalesce(host(a.client_addr), ''), coalesce(a.application_name, ''), a.action, "
        "coalesce(a.swimmer_id::text, '')) FROM audit a "
        "WHERE ($1::date IS NULL OR a.at >= $1::date) AND ($2::text IS NULL OR a.user_id IN "
        "(SELECT u.user_id FROM users u WHERE u.username = $2 COLLATE zelvora_name)) "
        "ORDER BY a.at",
        {dateParam(since), username.isEmpty() ? ServerParam(std::nullopt) : ServerParam(username)});
    if (!rows.ok()) {
        *error = failureText(rows);
        return std::nullopt;
    }
    QStringList lines;
    for (int row = 0; row < rows.rows(); ++row)
        lines.append(rows.text(row, 0));
    return lines;
}

std::optional<ServerStore::GuardState> ServerStore::ReadGuardState(QString* error)
{
    if (m_version < Schema::guardedServer)
        return GuardState{};
    const Result state =
        run("SELECT (SELECT count(*) FROM audit a WHERE a.user_id IS NOT NULL AND NOT EXISTS "
            "(SELECT 1 FROM users u WHERE u.user_id = a.user_id)), "
            "pg_has_role(current_user, (SELECT relowner FROM pg_class "
            "WHERE oid = 'users'::regclass), 'USAGE')");
    if (!state.ok()) {
        *error = failureText(state);
        return std::nullopt;
    }
    return GuardState{state.text(0, 0).toLongLong(), state.text(0, 1) == u"t"};
}

QString ServerStore::host() const { return m_conn ? fromLibpq(PQhost(m_conn)) : QString(); }

QString ServerStore::database() const { return m_conn ? fromLibpq(PQdb(m_conn)) : QString(); }
std::vector<ServerStore::Result> ServerStore::exchangePipeline(const std::vector<Query>& queries,
                                                               const QDeadlineTimer& deadline,
                                                               int step)
{
    using Trouble = Result::Trouble;
    std::vector<Result> results;
    const auto trouble = [&](Result why) {
        results.clear();
        results.push_back(std::move(why));
        return std::move(results);
    };
    if (!m_conn)
        return trouble(Result(m_closed ? Trouble::Closed : Trouble::Lost));
    if (!PQenterPipelineMode(m_conn))
        return trouble(Result(Trouble::Lost, dropConnection()));
    for (const Query& query : queries) {
        std::vector<const char*> values;
        values.reserve(query.params.size());
        for (const ServerParam& param : query.params)
            values.push_back(param.isNull ? nullptr : param.value.constData());
        if (!PQsendQueryParams(m_conn, query.sql, static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0))
            return trouble(Result(Trouble::Lost, dropConnection()));
    }
    if (!PQpipelineSync(m_conn))
        return trouble(Result(Trouble::Lost, dropConnection()));
    if (std::optional<Result> failed = flushAll(deadline))
        return trouble(std::move(*failed));
    if (step > 0 && m_afterWriteSent)
        m_afterWriteSent(step);
    // Each statement's results end with a null one; the sync's comes last.
    const auto next = [&](PGresult** out) {
        while (PQisBusy(m_conn)) {
            if (!waitForSocket(PQsocket(m_conn), POLLIN, deadline)) {
                dropConnection();
                return std::optional<Result>(Result(Trouble::NoAnswer));
            }
            if (!PQconsumeInput(m_conn))
                return std::optional<Result>(Result(Trouble::Lost, dropConnection()));
        }
        *out = PQgetResult(m_conn);
        if (!*out && PQstatus(m_conn) == CONNECTION_BAD)
            return std::optional<Result>(Result(Trouble::Lost, dropConnection()));
        return std::optional<Result>();
    };
    for (size_t i = 0; i < queries.size(); ++i) {
        Result first(nullptr);
        for (;;) {
            PGresult* got = nullptr;
            if (std::optional<Result> failed = next(&got))
                return trouble(std::move(*failed));
            if (!got)
                break;
            if (first.isEmpty())
                first = Result(got);
            else
                PQclear(got);
        }
        results.push_back(std::move(first));
    }
    PGresult* sync = nullptr;
    if (std::optional<Result> failed = next(&sync))
        return trouble(std::move(*failed));
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || !PQexitPipelineMode(m_conn))
        return trouble(Result(Trouble::Lost, dropConnection()));
    return results;
}

ServerStore::Result ServerStore::runMarked(const MarkedCall& call, std::vector<ServerParam> params,
                                           qint32 owner, int momentParam)
{
    using Trouble = Result::Trouble;
    if (m_closed)
        return Result(Trouble::Closed);
    for (const ServerParam& param : params)
        if (!param.isNull && param.value.contains('\0'))
            return Result(Trouble::Nul);
    // The change made again after an unknown outcome keeps its mark; any
    // other change takes a new one.
    QByteArray key = call.call;
    for (size_t i = 0; i < params.size(); ++i)
        if (static_cast<int>(i) != momentParam)
            key += '\0' + (params[i].isNull ? QByteArray("\1") : params[i].value);
    if (key != m_pendingKey) {
        m_pendingKey = key;
        m_pendingMark =
            QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                    .rightJustified(16, '0') +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                    .rightJustified(16, '0'));
    }
    const ServerParam mark(m_pendingMark);
    std::vector<ServerParam> marked = params;
    marked.push_back(mark);

    const QDeadlineTimer deadline(m_deadlineMs);
    // Once made again, the connection is not made again a second time.
    bool connectedAgain = false;
    // A try went out and its answer was lost, in these words.
    std::optional<QString> lostWords;
    for (;;) {
        if (!m_conn) {
            QString why;
            if (!connectAgain(deadline, &why)) {
                if (!lostWords)
                    return Result(Trouble::Unreachable, why);
                return Result(
                    Trouble::Pending,
                    failureText(
                        Result(Trouble::Lost, QStringList{*lostWords, why}.join(u'\n').trimmed())));
            }
            connectedAgain = true;
        }
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            return Result(Trouble::Lost);
        std::vector<Query> queries{{"BEGIN", {}},
                                   {"SELECT zelvora_api.take_mark($1, $2)", {token(), mark}},
                                   {call.call.constData(), marked},
                                   {"COMMIT", {}}};
        const bool listed = m_list && m_list->owner == owner;
        if (listed)
            appendListQueries(queries, owner);
        std::vector<Result> results = exchangePipeline(queries, deadline, 2);
        if (results.size() == queries.size() && results[3].ok()) {
            m_pendingKey.clear();
            if (listed && m_list) {
                if (results[5].ok() && results[6].ok() && results[7].ok())
                    m_list->ahead.emplace(std::move(results[5]), std::move(results[6]));
                else
                    m_list->ahead.reset();
            }
            return std::move(results[2]);
        }
        if (results.size() == queries.size()) {
            // Refused by the server: nothing was written. A mark taken before
            // is the change stored by an earlier try, whose outcome stands.
            const bool markTaken = results[1].failedWith("23505");
            rollback();
            if (!markTaken) {
                m_pendingKey.clear();
                const auto failed = std::find_if(results.begin(), results.begin() + 4,
                                                 [](const Result& r) { return !r.ok(); });
                return std::move(*failed);
            }
            std::vector<ServerParam> ask{token(), mark};
            Result outcome = exchange(call.outcome.constData(), &ask, deadline);
            if (outcome.ok() && outcome.rows() == 1) {
                m_pendingKey.clear();
                if (m_list)
                    m_list->ahead.reset();
                return outcome;
            }
            if (outcome.connectionGone())
                return Result(Trouble::Pending, failureText(outcome));
            return outcome;
        }
        Result lost = std::move(results.front());
        if (!lost.connectionGone())
            return lost;
        if (m_list)
            m_list->ahead.reset();
        // Sent again under the same mark once the connection is made again.
        if (connectedAgain || lost.trouble() == Trouble::NoAnswer)
            return Result(Trouble::Pending, failureText(lost));
        lostWords = lost.words();
        qCInfo(lcServerStore, "connected again to the server; the change is sent again");
    }
}

void ServerStore::appendListQueries(std::vector<Query>& queries, qint32 owner) const
{
    const qint64 since = m_list && m_list->owner == owner ? m_list->lastChange : -1;
    queries.push_back({"BEGIN ISOLATION LEVEL REPEATABLE READ", {}});
    queries.push_back({calls().listState.constData(), {token(), owner, since}});
    queries.push_back({calls().listChanged.constData(), {token(), owner, since}});
    queries.push_back({"COMMIT", {}});
}

std::vector<SwimmerRecord> ServerStore::listChanged(qint32 owner)
{
    using Trouble = Result::Trouble;
    if (m_list && m_list->owner != owner)
        m_list.reset();
    // What the last change read stands only while no other connection has
    // written since.
    if (m_list && m_list->ahead && takeOthersNotices())
        m_list->ahead.reset();
    if (m_list && m_list->ahead) {
        std::pair<Result, Result> read = std::move(*m_list->ahead);
        m_list->ahead.reset();
        if (applyChanges(read.first, read.second, owner))
            return m_list->rows;
    }
    const QDeadlineTimer deadline(m_deadlineMs);
    for (bool again = false;; again = true) {
        QString why;
        if (m_closed) {
            fail("ListSwimmers", Result(Trouble::Closed));
            return {};
        }
        if (!m_conn && !connectAgain(deadline, &why)) {
            fail("ListSwimmers", Result(Trouble::Unreachable, why));
            return {};
        }
        std::vector<Query> queries;
        appendListQueries(queries, owner);
        std::vector<Result> results = exchangePipeline(queries, deadline);
        if (results.size() == queries.size() && results[3].ok()) {
            if (applyChanges(results[1], results[2], owner))
                return m_list->rows;
            m_list.reset();
            const QString message = QStringLiteral(
                "El servidor de la base de datos respondio a la lista de nadadores con datos "
                "que este programa no entiende. Compruebelo con \"zelvora-admin check\".");
            qCWarning(lcServerStore) << "ListSwimmers failed:" << message;
            if (m_onFailure)
                m_onFailure(message);
            return {};
        }
        if (results.size() == queries.size()) {
            rollback();
            const auto failed = std::find_if(results.begin(), results.end(),
                                             [](const Result& r) { return !r.ok(); });
            fail("ListSwimmers", *failed);
            return {};
        }
        // A read: made again once on a connection made again.
        if (!results.front().connectionGone() || again) {
            fail("ListSwimmers", results.front());
            return {};
        }
    }
}

bool ServerStore::applyChanges(const Result& state, const Result& changed, qint32 owner)
{
    if (!m_list || m_list->owner != owner) {
        m_list = std::make_unique<ListCopy>();
        m_list->owner = owner;
    }
    // No row: the session's account is another one, which has no list here.
    if (state.rows() == 0) {
        m_list->rows.clear();
        m_list->lastChange = -1;
        return true;
    }
    if (state.rows() != 1)
        return false;
    const Columns::Table<SwimmerRecord>& table = Columns::swimmers(m_version);
    std::vector<SwimmerRecord>& rows = m_list->rows;
    if (state.text(0, 1) == u"t") {
        // The list held goes first, so that two never take memory at once.
        rows.clear();
        rows.shrink_to_fit();
        rows.reserve(static_cast<size_t>(changed.rows()));
        for (int row = 0; row < changed.rows(); ++row)
            rows.push_back(recordAt(table, changed, row));
    } else {
        std::vector<SwimmerRecord> fresh;
        fresh.reserve(static_cast<size_t>(changed.rows()));
        QSet<qint32> gone;
        for (int row = 0; row < changed.rows(); ++row) {
            fresh.push_back(recordAt(table, changed, row));
            gone.insert(fresh.back().id);
        }
        // The removed ids as the server writes an integer array: {1,2,3}.
        const QByteArrayView removed = state.utf8(0, 2);
        if (!removed.startsWith('{') || !removed.endsWith('}'))
            return false;
        for (const QByteArray& id : removed.sliced(1, removed.size() - 2).toByteArray().split(','))
            if (!id.isEmpty())
                gone.insert(id.toInt());
        std::erase_if(rows, [&](const SwimmerRecord& record) { return gone.contains(record.id); });
        std::move(fresh.begin(), fresh.end(), std::back_inserter(rows));
    }
    sortByName(rows);
    m_list->lastChange = state.utf8(0, 0).toLongLong();
    return true;
}

bool ServerStore::takeOthersNotices()
{
    if (!m_conn || PQconsumeInput(m_conn) == 0)
        return false;
    const int process = PQbackendPID(m_conn);
    bool others = false;
    while (PGnotify* notice = PQnotifies(m_conn)) {
        others = others || notice->be_pid != process;
        PQfreemem(notice);
    }
    return others;
}

// The notices of the other computers' writes. libpq keeps those that come
// in while a statement runs; the rest are read from the socket here,
// without waiting.
bool ServerStore::changedSinceLastCheck()
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    // A connection made again may have missed notices while there was none.
    const int process = PQbackendPID(m_conn);
    if (process != m_listeningProcess) {
        m_listeningProcess = process;
        if (m_list)
            m_list->ahead.reset();
        return true;
    }
    const bool changed = takeOthersNotices();
    if (changed && m_list)
        m_list->ahead.reset();
    return changed;
}

// Under READ COMMITTED each statement sees what committed before it began,
// and a row it waits to lock is read again alone, the rest of the statement
// keeping its snapshot: two writes of one swimmer begun before either
// committed would each pick the latest test without the other's change,
// and the last to commit would leave its pick in the row. A lock taken in
// the write itself comes too late for its own snapshot. Serializable, the
// server commits only transactions whose effect is that of some order of
// them one after another, refusing the others with nothing written (40001,
// or 40P01 for a deadlock); each of these writes alone leaves the row its
// latest test, so any such order does, and run repeats a refused one on a
// new snapshot. It holds among serializable transactions: every change of a
// swimmer or its tests is one of these, and a copy locks both tables.
ServerStore::Isolation ServerStore::testsIsolation() const
{
    return m_version >= Schema::evaluationsTable ? Isolation::Serializable
                                                 : Isolation::ReadCommitted;
}

std::vector<EvaluationRecord> ServerStore::ListEvaluations(qint32 swimmerId, qint32 ownerId)
{
    if (m_version < Schema::evaluationsTable)
        return {};
    const Result query =
        m_functions ? run(calls().listTests.constData(), {token(), swimmerId, ownerId})
                    : run(sql(m_version).listEvaluations.constData(), {swimmerId, ownerId});
    if (!query.ok()) {
        fail("ListEvaluations", query);
        return {};
    }
    std::vector<EvaluationRecord> rows;
    rows.reserve(static_cast<size_t>(query.rows()));
    for (int row = 0; row < query.rows(); ++row)
        rows.push_back(recordAt(Columns::evaluations(m_version), query, row));
    return rows;
}

qint32 ServerStore::InsertEvaluation(qint32 swimmerId, qint32 ownerId, const QDate& takenOn,
                                     const EvaluationTexts& texts)
{
    if (m_version < Schema::evaluationsTable)
        return 0;
    std::vector<ServerParam> params;
    appendParams(params, Columns::evaluations(m_version),
                 Columns::newTest(swimmerId, ownerId, takenOn, texts), Columns::notKey);
    const Result insert =
        m_functions ? runChange(calls().insertTest, calls().insertTestMarked,
                                {token(), swimmerId, ownerId, dateParam(takenOn), textsOf(texts),
                                 Columns::moment(Clock::now())},
                                ownerId, 5)
                    : run(sql(m_version).insertTest.constData(), params, testsIsolation());
    if (!insert.ok() || insert.rows() != 1) {
        fail("InsertEvaluation", insert);
        return 0;
    }
    // Null when the owner has no swimmer of that id.
    return insert.isNull(0, 0) ? 0 : insert.int32(0, 0);
}

EvaluationWrite ServerStore::UpdateEvaluationDate(qint32 evaluationId, qint32 ownerId,
                                                  const QDate& takenOn)
{
    if (m_version < Schema::evaluationsTable)
        return EvaluationWrite::Gone;
    EvaluationRecord test = Columns::newTest(0, ownerId, takenOn, {});
    test.id = evaluationId;
    std::vector<ServerParam> params;
    appendParams(params, Columns::evaluations(m_version), test, Columns::dateWritten);
    appendParams(params, Columns::evaluations(m_version), test, Columns::keyOrOwner);
    const Result dated = m_functions
                             ? runChange(calls().dateTest, calls().dateTestMarked,
                                         {token(), evaluationId, ownerId, dateParam(takenOn),
                                          Columns::moment(Clock::now())},
                                         ownerId, 4)
                             : run(sql(m_version).dateTest.constData(), params, testsIsolation());
    if (!dated.ok() || dated.rows() != 1) {
        fail("UpdateEvaluationDate", dated);
        return EvaluationWrite::Gone;
    }
    return dated.int32(0, 0) > 0 ? EvaluationWrite::Written : EvaluationWrite::Gone;
}

EvaluationWrite ServerStore::DeleteEvaluation(qint32 evaluationId, qint32 ownerId)
{
    if (m_version < Schema::evaluationsTable)
        return EvaluationWrite::Gone;
    EvaluationRecord test;
    test.id = evaluationId;
    test.user_id = ownerId;
    std::vector<ServerParam> params;
    appendParams(params, Columns::evaluations(m_version), test, Columns::keyOrOwner);
    const Result removed =
        m_functions ? runChange(calls().deleteTest, calls().deleteTestMarked,
                                {token(), evaluationId, ownerId}, ownerId, -1)
                    : run(sql(m_version).deleteTest.constData(), params, testsIsolation());
    if (!removed.ok() || removed.rows() != 1) {
        fail("DeleteEvaluation", removed);
        return EvaluationWrite::Gone;
    }
    if (removed.int32(0, 0) > 0)
        return EvaluationWrite::Written;
    return removed.int32(0, 1) > 0 ? EvaluationWrite::OnlyOne : EvaluationWrite::Gone;
}
