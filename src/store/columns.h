// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"
#include "store/schema.h"
#include "store/sharedtexts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>
#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

// The columns of the tables, each listed once with what it holds and the
// record field that carries it. Both stores build their statements, the
// binding of values, the reading of rows, the check that a table has its
// columns and the comparison of copies from these lists, so a new column is
// one line in columns.cpp plus an upgrade step (schema.h). A store of an
// older version is read through the columns it has: those of its version.
namespace Columns {

enum class Kind {
    Id,      // a key or an owner's key, within 1..2147483647
    Integer, // a number that may be Null where its column allows Null
    Text,    // written as text, never as Null; Null reads as empty text
    Date,    // an ISO date: text in the file, a date on the server; none is Null there
    // An ISO date or none, which is Null on both backends (the only Null
    // the program writes): text in the file, a date on the server.
    OptionalDate,
    // A moment in UTC to the millisecond, ISO 8601 ("2026-03-14T09:26:53.120Z"):
    // text in the file, a timestamptz on the server.
    Timestamp,
};

// What a column is to the operations, beyond its value.
enum Role : unsigned {
    Plain = 0,
    Key = 1,      // the row's id
    Owner = 2,    // the id of the account a swimmer belongs to
    Login = 4,    // the user name a sign-in looks up
    Password = 8, // compared exactly at sign-in
    Secret = 16,  // never listed (password, question, answer)
    Name = 32,    // the swimmer's name, which every row has
    // The row's version: never set from a value but one more at every
    // update of the row, and matched as the caller read it by an edit or a
    // delete, so that neither writes over a change it has not seen.
    Version = 64,
    Swimmer = 128,   // the id of the swimmer a test belongs to
    TakenOn = 256,   // the date of a test
    WrittenAt = 512, // when the row was last written
};

// A value on its way between a record and a statement.
struct Value {
    bool isNull = false;
    qint64 number = 0; // Id and Integer
    QString text{};    // Text, the dates and Timestamp (ISO, empty for none)
};

template <class Record> struct Column {
    const char* name;
    Kind kind;
    unsigned roles;
    Value (*get)(const Record&);
    // Takes the value over: a text moves into the record without a copy.
    void (*set)(Record&, Value&&);
    // The version of the tables (schema.h) whose step added the column.
    int since = Schema::unversioned;
};

template <class Record> struct Table {
    const char* name;
    std::vector<Column<Record>> columns; // in the table's order

    // The one column with role; every table has its Key.
    const Column<Record>& with(Role role) const
    {
        for (const Column<Record>& column : columns)
            if (column.roles & role)
                return column;
        return columns.front();
    }
    QByteArray nameOf(Role role) const { return QByteArray(with(role).name); }
};

// A test of the owner's swimmer as a store writes it now.
EvaluationRecord newTest(qint32 swimmerId, qint32 ownerId, const QDate& takenOn,
                         const EvaluationTexts& texts);

// A Timestamp's text of a moment (empty for none), and the moment of one.
QString moment(const QDateTime& at);
QDateTime momentOf(const QString& text);

// The columns a store of that version has.
const Table<UserRecord>& users(int version = Schema::currentVersion);
const Table<SwimmerRecord>& swimmers(int version = Schema::currentVersion);
// No columns before Schema::evaluationsTable.
const Table<EvaluationRecord>& evaluations(int version = Schema::currentVersion);

// The id columns (keys, owners, swimmers) of the tables of version, as
// table and column: those that the stores check at open to fit the 32 bits
// the windows carry ids in.
std::vector<std::pair<const char*, const char*>> idColumns(int version);

// Which columns a statement takes.
using Pick = bool (*)(unsigned roles);
inline bool every(unsigned) { return true; }
inline bool notKey(unsigned roles) { return !(roles & Key); }
// What an edit sets: everything but the row's id, its owner and its version.
inline bool edited(unsigned roles) { return !(roles & (Key | Owner | Version)); }
// What an edit or a delete matches: the row's id, its owner and the version
// the caller read.
inline bool asRead(unsigned roles) { return (roles & (Key | Owner | Version)) != 0; }
inline bool keyOnly(unsigned roles) { return (roles & Key) != 0; }
inline bool keyOrOwner(unsigned roles) { return (roles & (Key | Owner)) != 0; }
inline bool notSecret(unsigned roles) { return !(roles & Secret); }
inline bool secretOnly(unsigned roles) { return (roles & Secret) != 0; }
// The texts a test has, and a swimmer's row among its own.
inline bool plainOnly(unsigned roles) { return roles == Plain; }
// What a test's edit sets: its texts and when it was written.
inline bool textsWritten(unsigned roles) { return roles == Plain || roles == WrittenAt; }
// What a change of a test's date sets.
inline bool dateWritten(unsigned roles) { return (roles & (TakenOn | WrittenAt)) != 0; }
// The tests of one swimmer of one owner.
inline bool swimmerOfOwner(unsigned roles) { return (roles & (Swimmer | Owner)) != 0; }

// The two SQL dialects: parameters ?N or $N, and the server's dates read as
// ISO text.
enum class Dialect { File, Server };

QByteArray parameter(Dialect dialect, int number);
// A column as a SELECT reads it: the server's dates and moments as ISO text.
QByteArray readAs(Dialect dialect, Kind kind, const QByteArray& column);

// "a, b, c" of the picked columns, as a SELECT reads them.
template <class Record>
QByteArray selectList(const Table<Record>& table, Dialect dialect, Pick pick = every)
{
    QByteArray list;
    for (const Column<Record>& column : table.columns) {
        if (!pick(column.roles))
            continue;
        if (!list.isEmpty())
            list += ", ";
        list += readAs(dialect, column.kind, column.name);
    }
    return list;
}

// "SELECT <picked> FROM <table>".
template <class Record>
QByteArray select(const Table<Record>& table, Dialect dialect, Pick pick = every)
{
    return "SELECT " + selectList(table, dialect, pick) + " FROM " + table.name;
}

// The picked columns' names and their values, value(column, number) with
// number counting the picked columns from 1, each list joined by ", ".
template <class Record, class Expression>
std::pair<QByteArray, QByteArray> insertLists(const Table<Record>& table, Pick pick,
                                              Expression&& value)
{
    QByteArray names;
    QByteArray values;
    int number = 0;
    for (const Column<Record>& column : table.columns) {
        if (!pick(column.roles))
            continue;
        if (number++ > 0) {
            names += ", ";
            values += ", ";
        }
        names += column.name;
        values += value(column, number);
    }
    return {names, values};
}

// "INSERT INTO <table> (<picked>) VALUES (<parameters 1..n>)".
template <class Record>
QByteArray insert(const Table<Record>& table, Dialect dialect, Pick pick = every)
{
    const auto [names, values] =
        insertLists(table, pick, [dialect](const Column<Record>&, int number) {
            return parameter(dialect, number);
        });
    return QByteArray("INSERT INTO ") + table.name + " (" + names + ") VALUES (" + values + ")";
}

// "INSERT INTO <table> (<picked>) SELECT <value(column, number)>, ...", number
// counting the picked columns from 1: each a parameter, or what the
// statement takes from elsewhere.
template <class Record, class Expression>
QByteArray insertSelect(const Table<Record>& table, Pick pick, Expression&& value)
{
    const auto [names, values] = insertLists(table, pick, value);
    return QByteArray("INSERT INTO ") + table.name + " (" + names + ") SELECT " + values;
}

// The number of role's column among the picked ones, counting from 1; 0
// when none of them has it.
template <class Record> int parameterOf(const Table<Record>& table, Pick pick, Role role)
{
    int number = 0;
    for (const Column<Record>& column : table.columns)
        if (pick(column.roles)) {
            ++number;
            if (column.roles & role)
                return number;
        }
    return 0;
}

// "<where> = <parameters first..>" of the picked columns, joined by AND.
template <class Record>
QByteArray conditions(const Table<Record>& table, Dialect dialect, Pick where, int first)
{
    QByteArray list;
    int number = first;
    for (const Column<Record>& column : table.columns)
        if (where(column.roles)) {
            if (!list.isEmpty())
                list += " AND ";
            list += column.name + QByteArray(" = ") + parameter(dialect, number++);
        }
    return list;
}

// "<set> = <parameters first..>" of the picked columns, joined by commas.
template <class Record>
QByteArray assignments(const Table<Record>& table, Dialect dialect, Pick set, int first)
{
    QByteArray list;
    int number = first;
    for (const Column<Record>& column : table.columns)
        if (set(column.roles)) {
            if (!list.isEmpty())
                list += ", ";
            list += column.name + QByteArray(" = ") + parameter(dialect, number++);
        }
    return list;
}

// "UPDATE <table> SET <set> = <parameters 1..n> WHERE <where> = <n+1..>",
// the WHERE columns joined by AND. The table's Version column, which no
// value sets, becomes one more.
template <class Record>
QByteArray update(const Table<Record>& table, Dialect dialect, Pick set, Pick where)
{
    QByteArray assignments;
    int number = 0;
    for (const Column<Record>& column : table.columns) {
        const bool counted = (column.roles & Version) != 0;
        if (!counted && !set(column.roles))
            continue;
        if (!assignments.isEmpty())
            assignments += ", ";
        assignments += column.name + QByteArray(" = ") +
                       (counted ? column.name + QByteArray(" + 1") : parameter(dialect, ++number));
    }
    return QByteArray("UPDATE ") + table.name + " SET " + assignments + " WHERE " +
           conditions(table, dialect, where, number + 1);
}

// "DELETE FROM <table> WHERE <where> = <parameters 1..n>", joined by AND.
template <class Record> QByteArray remove(const Table<Record>& table, Dialect dialect, Pick where)
{
    return QByteArray("DELETE FROM ") + table.name + " WHERE " +
           conditions(table, dialect, where, 1);
}

// The statements both stores run whose texts differ only in dialect, for
// the tables of one version; each store adds its own (the look-ups of user
// names, the inserts and edits that report more).
struct CommonSql {
    QByteArray userById;
    QByteArray updateSecrets;
    QByteArray listUsers;
    QByteArray allUsers;
    QByteArray insertUserWithId;
    QByteArray listSwimmers;
    QByteArray allSwimmers;
    QByteArray insertSwimmerWithId;
    // Empty before Schema::evaluationsTable.
    QByteArray listEvaluations;
    QByteArray allEvaluations;
    QByteArray insertEvaluationWithId;
};
CommonSql commonSql(Dialect dialect, int version);

// The order of a swimmer's tests (takenBefore), of the columns of alias
// (a table name, or empty): "taken_on, id" from the oldest, or from the
// latest when latestFirst. An undated test is the oldest on both backends.
QByteArray takenOrder(Dialect dialect, bool latestFirst, const QByteArray& alias = {});
// The nine texts of a test, of alias (or none), "a.email, a.folio, ...";
// each read as empty text for Null when coalesced, as the program reads
// them.
QByteArray testTexts(const QByteArray& alias, bool coalesced = false);

// The checks of the tests against the swimmers (the integrity check of a
// store of Schema::evaluationsTable or later): each gives one text per
// finding, naming ids, never a text; none when all is well.
std::vector<QByteArray> testChecks(Dialect dialect);

// A store's statements for the tables of version, made once for each
// version by make. Open refuses a newer store, so version is one of them.
template <class Sql> const Sql& forVersion(int version, Sql (*make)(int version))
{
    static const std::vector<Sql> versions = [make] {
        std::vector<Sql> list;
        for (int v = Schema::unversioned; v <= Schema::currentVersion; ++v)
            list.push_back(make(v));
        return list;
    }();
    return versions[static_cast<size_t>(
        std::clamp(version, Schema::unversioned, Schema::currentVersion) - Schema::unversioned)];
}

// The values of the picked columns of record, in the order of the lists above.
template <class Record>
std::vector<Value> values(const Table<Record>& table, const Record& record, Pick pick = every)
{
    std::vector<Value> picked;
    for (const Column<Record>& column : table.columns)
        if (pick(column.roles))
            picked.push_back(column.get(record));
    return picked;
}

// Fills the picked fields of record from a row; read(i, kind) gives the
// value of the row's i-th column, counting the picked ones from first.
template <class Record, class Read>
void read(const Table<Record>& table, Record& record, Read&& read, Pick pick = every, int first = 0)
{
    int index = first;
    for (const Column<Record>& column : table.columns)
        if (pick(column.roles))
            column.set(record, read(index++, column.kind));
}

// The texts of a row's picked Text columns, decoded together into one
// allocation they share (sharedtexts.h): utf8(i) gives the UTF-8 of the row's
// i-th column (a null view for Null), counting the picked ones from first.
// take() hands them out in the table's order, as read() asks for them.
class RowTexts {
public:
    template <class Record, class Utf8>
    RowTexts(const Table<Record>& table, Utf8&& utf8, Pick pick = every, int first = 0)
    {
        QVarLengthArray<QByteArrayView, inlineTexts> bytes;
        bool secret = false;
        int index = first;
        for (const Column<Record>& column : table.columns)
            if (pick(column.roles)) {
                if (column.kind == Kind::Text)
                    bytes.append(utf8(index));
                secret = secret || (column.roles & (Secret | Password)) != 0;
                ++index;
            }
        m_texts.resize(bytes.size());
        // A secret never shares an allocation with texts kept longer.
        if (secret)
            for (qsizetype i = 0; i < bytes.size(); ++i)
                m_texts[i] = QString::fromUtf8(bytes[i]);
        else
            SharedTexts::decode(bytes.data(), m_texts.data(), bytes.size());
    }
    QString take() { return std::move(m_texts[m_next++]); }

private:
    static constexpr qsizetype inlineTexts = 16;
    QVarLengthArray<QString, inlineTexts> m_texts;
    qsizetype m_next = 0;
};

// The names of every column of table, for the check that a store's table has
// them all.
template <class Record> QStringList names(const Table<Record>& table)
{
    QStringList list;
    for (const Column<Record>& column : table.columns)
        list.append(QString::fromLatin1(column.name));
    return list;
}

// The first column in which a and b differ, or null when they are equal.
template <class Record>
const char* firstDifference(const Table<Record>& table, const Record& a, const Record& b)
{
    for (const Column<Record>& column : table.columns) {
        const Value x = column.get(a);
        const Value y = column.get(b);
        if (x.isNull != y.isNull || x.number != y.number || x.text != y.text)
            return column.name;
    }
    return nullptr;
}

} // namespace Columns
