// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/columns.h"

#include "shell/clock.h"

#include <algorithm>

namespace Columns {

namespace {

// These three wrap and unwrap the Value that passes between a record and a column. A column's
// first function makes a Value from the record, and its second puts a Value back into it.
Value id(qint32 number) { return Value{.number = number}; }
Value text(const QString& text) { return Value{.text = text}; }
qint32 idOf(const Value& value) { return static_cast<qint32>(value.number); }

// The table of each version, from 1 to the program's: the columns of the
// full table that version has.
template <class Record> std::vector<Table<Record>> byVersion(const Table<Record>& full)
{
    // The result has one entry per version, in order and without gaps, because ofVersion() finds a
    // version by its distance from Schema::unversioned. A version in which a table has no columns
    // yet still gets an entry, with an empty column list.
    std::vector<Table<Record>> tables;
    for (int version = Schema::unversioned; version <= Schema::currentVersion; ++version) {
        Table<Record> table{full.name, {}};
        for (const Column<Record>& column : full.columns)
            if (column.since <= version)
                table.columns.push_back(column);
        // Columns keep the order of the full table, so a version's table is the full one with the
        // later columns left out.
        tables.push_back(std::move(table));
    }
    return tables;
}

// Returns a reference into the given vector, so the vector must outlive the use; the callers below
// pass function-local statics.
template <class Record>
const Table<Record>& ofVersion(const std::vector<Table<Record>>& tables, int version)
{
    // A version outside the known range gets the nearest known table instead of reading past the
    // vector. With unversioned at 1, version 0 and version 1 both give index 0, and a number above
    // currentVersion gives the last entry.
    const int index =
        std::clamp(version, Schema::unversioned, Schema::currentVersion) - Schema::unversioned;
    return tables[static_cast<size_t>(index)];
}

// The twelve texts of a swimmer, a column each, in SwimmerTexts order.
template <int i> Column<SwimmerRecord> swimmerText(const char* name, unsigned roles = Plain)
{
    // The index is a template argument, so the two functions need no capture and each column has
    // its own pair.
    return {name, Kind::Text, roles, [](const SwimmerRecord& r) { return text(r.at(i)); },
            [](SwimmerRecord& r, Value&& v) { r.at(i) = std::move(v.text); }};
}

// The nine texts of a test, a column each, in EvaluationTexts order.
template <int i> Column<EvaluationRecord> testText(const char* name)
{
    // Unlike swimmerText, this names the version that brought the column in, so earlier versions
    // leave it out.
    return {name,
            Kind::Text,
            Plain,
            [](const EvaluationRecord& r) { return text(r.at(i)); },
            [](EvaluationRecord& r, Value&& v) { r.at(i) = std::move(v.text); },
            Schema::evaluationsTable};
}

} // namespace

// Builds the statements from the columns the given version has, so one code path serves a database
// that is not upgraded yet. Below Schema::evaluationsTable the three evaluation statements are
// left unset, so a caller checks the version before using them.
CommonSql commonSql(Dialect dialect, int version)
{
    const auto& u = users(version);
    const auto& f = swimmers(version);
    const QByteArray byId = " ORDER BY " + u.nameOf(Key);
    CommonSql s;
    s.userById = select(u, dialect) + " WHERE " + u.nameOf(Key) + " = " + parameter(dialect, 1);
    // The columns with the Secret role are password, secretq and secreta; the statement names its
    // row by the key column.
    s.updateSecrets = update(u, dialect, secretOnly, keyOnly);
    s.listUsers = select(u, dialect, notSecret) + byId;
    s.allUsers = select(u, dialect) + byId;
    s.insertUserWithId = insert(u, dialect);
    // This list has no ORDER BY, so its rows come in whatever order the engine yields. The all...
    // statements sort by key and so repeat their order.
    s.listSwimmers =
        select(f, dialect) + " WHERE " + f.nameOf(Owner) + " = " + parameter(dialect, 1);
    s.allSwimmers = select(f, dialect) + " ORDER BY " + f.nameOf(Key);
    s.insertSwimmerWithId = insert(f, dialect);
    if (version >= Schema::evaluationsTable) {
        const auto& e = evaluations(version);
        // Parameter 1 is the swimmer's id and parameter 2 the owner's, and values must be bound in
        // that order. Asking for both keeps out a test that belongs to another account even when
        // the swimmer's id matches. The oldest test comes first, and undated ones before it.
        s.listEvaluations = select(e, dialect) + " WHERE " + e.nameOf(Swimmer) + " = " +
                            parameter(dialect, 1) + " AND " + e.nameOf(Owner) + " = " +
                            parameter(dialect, 2) + " ORDER BY " + takenOrder(dialect, false);
        s.allEvaluations = select(e, dialect) + " ORDER BY " + e.nameOf(Key);
        s.insertEvaluationWithId = insert(e, dialect);
    }
    return s;
}

QByteArray parameter(Dialect dialect, int number)
{
    // Number 2 gives "?2" for the file and "$2" for the server. Both forms are numbered from 1.
    return (dialect == Dialect::File ? "?" : "$") + QByteArray::number(number);
}

QByteArray readAs(Dialect dialect, Kind kind, const QByteArray& column)
{
    if (dialect == Dialect::File)
        return column;
    // The server formats dates itself, so both engines hand over ISO text that QDate::fromString
    // reads. to_char of Null is Null, so an optional date stays Null.
    if (kind == Kind::Date || kind == Kind::OptionalDate)
        return "to_char(" + column + ", 'YYYY-MM-DD')";
    // The Z in the pattern is literal text, so the value is moved to UTC first; otherwise a local
    // time would be labelled as UTC. The result has the form moment() writes and momentOf() reads.
    if (kind == Kind::Timestamp)
        return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
    return column;
}

// An undated test counts as the oldest in either direction. The key breaks ties on one date and
// turns with the direction, so of tests 4 and 9 taken on the same day, 9 is the latest. For the
// server, latest first with alias t gives "t.taken_on DESC NULLS LAST, t.id DESC".
QByteArray takenOrder(Dialect dialect, bool latestFirst, const QByteArray& alias)
{
    const auto& e = evaluations();
    const QByteArray prefix = alias.isEmpty() ? QByteArray() : alias + '.';
    // The file's engine sorts Null first, as the server does only when told.
    const QByteArray nulls = dialect == Dialect::File ? QByteArray()
                             : latestFirst            ? QByteArray(" NULLS LAST")
                                                      : QByteArray(" NULLS FIRST");
    const QByteArray direction = latestFirst ? " DESC" : "";
    return prefix + e.nameOf(TakenOn) + direction + nulls + ", " + prefix + e.nameOf(Key) +
           direction;
}

// Each statement returns one line of text per row that breaks a rule, so no rows means the rule
// holds. The names come from the current version's tables, so the checks suit a database that has
// the evaluations table.
std::vector<QByteArray> testChecks(Dialect dialect)
{
    const auto& e = evaluations();
    const auto& f = swimmers();
    // The test row t of the swimmer row s, both its owner's.
    const auto ofSwimmer = [&](const QByteArray& t, const QByteArray& s) {
        return t + '.' + e.nameOf(Swimmer) + " = " + s + '.' + f.nameOf(Key) + " AND " + t + '.' +
               e.nameOf(Owner) + " = " + s + '.' + f.nameOf(Owner);
    };
    const QByteArray tests = QByteArray(e.name);
    const QByteArray rows = QByteArray(f.name);
    // The file's engine has no IS DISTINCT FROM; its IS NOT means the same.
    const QByteArray distinct = dialect == Dialect::File ? " IS NOT " : " IS DISTINCT FROM ";
    // The third check compares a swimmer's nine test texts with those of the first test in
    // takenOrder(). For a swimmer without a test the inner SELECT yields Null and the join drops
    // the row, so only the second check reports it.
    return {
        "SELECT 'evaluation whose swimmer is gone or another account''s: id ' || t." +
            e.nameOf(Key) + " || ' (swimmer id ' || t." + e.nameOf(Swimmer) + " || ')' FROM " +
            tests + " t WHERE NOT EXISTS (SELECT 1 FROM " + rows + " s WHERE " +
            ofSwimmer("t", "s") + ") ORDER BY t." + e.nameOf(Key),
        "SELECT 'swimmer without an evaluation: id ' || s." + f.nameOf(Key) + " FROM " + rows +
            " s WHERE NOT EXISTS (SELECT 1 FROM " + tests + " t WHERE " + ofSwimmer("t", "s") +
            ") ORDER BY s." + f.nameOf(Key),
        "SELECT 'swimmer whose row differs from its latest evaluation: id ' || s." + f.nameOf(Key) +
            " || ' (evaluation id ' || l." + e.nameOf(Key) + " || ')' FROM " + rows + " s JOIN " +
            tests + " l ON l." + e.nameOf(Key) + " = (SELECT t." + e.nameOf(Key) + " FROM " +
            tests + " t WHERE " + ofSwimmer("t", "s") + " ORDER BY " +
            takenOrder(dialect, true, "t") + " LIMIT 1) WHERE (" + testTexts("s", true) + ")" +
            distinct + "(" + testTexts("l", true) + ") ORDER BY s." + f.nameOf(Key),
    };
}

// Gives the nine test texts as a comma-separated list in table order. The swimmers' table uses the
// same column names, so the list fits either table, and two lists with different aliases line up
// column by column.
QByteArray testTexts(const QByteArray& alias, bool coalesced)
{
    QByteArray list;
    for (const Column<EvaluationRecord>& column : evaluations().columns) {
        // Leaves out the key, the swimmer, the owner, the date and the writing time, which have
        // roles of their own.
        if (!plainOnly(column.roles))
            continue;
        if (!list.isEmpty())
            list += ", ";
        const QByteArray name =
            alias.isEmpty() ? QByteArray(column.name) : alias + '.' + QByteArray(column.name);
        // With coalesced set, Null and an empty text compare as equal, so that difference alone is
        // not reported.
        list += coalesced ? "coalesce(" + name + ", '')" : name;
    }
    return list;
}

const Table<UserRecord>& users(int version)
{
    using R = UserRecord;
    static const Table<UserRecord> table{
        "users",
        {
            {"user_id", Kind::Id, Key, [](const R& r) { return id(r.user_id); },
             [](R& r, Value&& v) { r.user_id = idOf(v); }},
            {"fullname", Kind::Text, Plain, [](const R& r) { return text(r.fullname); },
             [](R& r, Value&& v) { r.fullname = std::move(v.text); }},
            {"username", Kind::Text, Login, [](const R& r) { return text(r.username); },
             [](R& r, Value&& v) { r.username = std::move(v.text); }},
            {"password", Kind::Text, Password | Secret, [](const R& r) { return text(r.password); },
             [](R& r, Value&& v) { r.password = std::move(v.text); }},
            {"dob", Kind::Date, Plain, [](const R& r) { return text(r.dob.toString(Qt::ISODate)); },
             [](R& r, Value&& v) { r.dob = QDate::fromString(v.text, Qt::ISODate); }},
            {"secretq", Kind::Integer, Secret,
             [](const R& r) {
                 // No question chosen is stored as Null, which keeps it apart from a question
                 // numbered 0.
                 return r.secretq ? Value{.number = *r.secretq} : Value{.isNull = true};
             },
             [](R& r, Value&& v) {
                 r.secretq =
                     v.isNull ? std::nullopt : std::optional<qint16>(static_cast<qint16>(v.number));
             }},
            {"secreta", Kind::Text, Secret, [](const R& r) { return text(r.secreta); },
             [](R& r, Value&& v) { r.secreta = std::move(v.text); }},
        }};
    static const std::vector<Table<UserRecord>> versions = byVersion(table);
    return ofVersion(versions, version);
}

const Table<SwimmerRecord>& swimmers(int version)
{
    using R = SwimmerRecord;
    // What each of the twelve texts holds: records.h.
    static const Table<SwimmerRecord> table{
        "friends",
        {
            {"id", Kind::Id, Key, [](const R& r) { return id(r.id); },
             [](R& r, Value&& v) { r.id = idOf(v); }},
            {"user_id", Kind::Id, Owner, [](const R& r) { return id(r.user_id); },
             [](R& r, Value&& v) { r.user_id = idOf(v); }},
            swimmerText<0>("fullname", Name),
            swimmerText<1>("direccion"),
            swimmerText<2>("mobile"),
            swimmerText<3>("email"),
            swimmerText<4>("folio"),
            swimmerText<5>("phone"),
            swimmerText<6>("accesorios"),
            swimmerText<7>("estado"),
            swimmerText<8>("fecha"),
            swimmerText<9>("condiciones"),
            swimmerText<10>("modelo"),
            swimmerText<11>("entrega"),
            {"version", Kind::Integer, Version,
             [](const R& r) { return Value{.number = r.version}; },
             [](R& r, Value&& v) { r.version = v.number; }, Schema::swimmerRowVersions},
        }};
    // Built once, at the first call. Versions before Schema::swimmerRowVersions lack the version
    // column.
    static const std::vector<Table<SwimmerRecord>> versions = byVersion(table);
    return ofVersion(versions, version);
}

} // namespace Columns

namespace Columns {

const Table<EvaluationRecord>& evaluations(int version)
{
    using R = EvaluationRecord;
    // Every column here starts at this version, so an earlier one has a table with a name and no
    // columns. idColumns() then adds nothing for it, and commonSql() checks the version before it
    // asks for a column by role.
    constexpr int since = Schema::evaluationsTable;
    // The texts keep the names of the swimmer's columns that hold them.
    static const Table<EvaluationRecord> table{
        "evaluations",
        {
            {"id", Kind::Id, Key, [](const R& r) { return id(r.id); },
             [](R& r, Value&& v) { r.id = idOf(v); }, since},
            {"swimmer_id", Kind::Id, Swimmer, [](const R& r) { return id(r.swimmer_id); },
             [](R& r, Value&& v) { r.swimmer_id = idOf(v); }, since},
            {"user_id", Kind::Id, Owner, [](const R& r) { return id(r.user_id); },
             [](R& r, Value&& v) { r.user_id = idOf(v); }, since},
            {"taken_on", Kind::OptionalDate, TakenOn,
             [](const R& r) {
                 // An invalid date stands for a test without one and is stored as Null, never as
                 // an empty text.
                 return r.taken_on.isValid() ? text(r.taken_on.toString(Qt::ISODate))
                                             : Value{.isNull = true};
             },
             [](R& r, Value&& v) {
                 r.taken_on = v.isNull ? QDate() : QDate::fromString(v.text, Qt::ISODate);
             },
             since},
            testText<0>("email"),
            testText<1>("folio"),
            testText<2>("phone"),
            testText<3>("accesorios"),
            testText<4>("estado"),
            testText<5>("fecha"),
            testText<6>("condiciones"),
            testText<7>("modelo"),
            testText<8>("entrega"),
            {"written_at", Kind::Timestamp, WrittenAt,
             [](const R& r) { return text(moment(r.written_at)); },
             [](R& r, Value&& v) { r.written_at = momentOf(v.text); }, since},
        }};
    static const std::vector<Table<EvaluationRecord>> versions = byVersion(table);
    return ofVersion(versions, version);
}

EvaluationRecord newTest(qint32 swimmerId, qint32 ownerId, const QDate& takenOn,
                         const EvaluationTexts& texts)
{
    EvaluationRecord test;
    // Assigns only the texts part of the record; the ids and dates are set one by one below. The
    // test's own id keeps its default.
    static_cast<EvaluationTexts&>(test) = texts;
    test.swimmer_id = swimmerId;
    test.user_id = ownerId;
    test.taken_on = takenOn;
    test.written_at = Clock::now().toUTC();
    return test;
}

// Always writes UTC with milliseconds, such as 2024-05-01T10:00:00.000Z, whatever zone the value
// was in. An invalid time gives a null text.
QString moment(const QDateTime& at)
{
    return at.isValid() ? at.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Lists columns by kind and not by role, so references such as user_id and swimmer_id are included
// beside the keys. From Schema::evaluationsTable on, evaluations adds three pairs.
std::vector<std::pair<const char*, const char*>> idColumns(int version)
{
    std::vector<std::pair<const char*, const char*>> ids;
    // A generic lambda, because the three tables have different record types.
    const auto add = [&](const auto& table) {
        for (const auto& column : table.columns)
            if (column.kind == Kind::Id)
                ids.emplace_back(table.name, column.name);
    };
    add(users(version));
    add(swimmers(version));
    add(evaluations(version));
    return ids;
}

QDateTime momentOf(const QString& text)
{
    // Accepts any offset: 12:00:00.000+02:00 becomes 10:00 UTC. Qt takes a text without a zone as
    // local time. Unreadable or empty text gives an invalid QDateTime.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.toUTC() : QDateTime();
}

} // namespace Columns
