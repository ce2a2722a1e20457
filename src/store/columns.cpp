// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/columns.h"

#include <algorithm>

namespace Columns {

namespace {

Value id(qint32 number) { return Value{.number = number}; }
Value text(const QString& text) { return Value{.text = text}; }
qint32 idOf(const Value& value) { return static_cast<qint32>(value.number); }

// The table of each version, from 1 to the program's: the columns of the
// full table that version has.
template <class Record> std::vector<Table<Record>> byVersion(const Table<Record>& full)
{
    std::vector<Table<Record>> tables;
    for (int version = Schema::unversioned; version <= Schema::currentVersion; ++version) {
        Table<Record> table{full.name, {}};
        for (const Column<Record>& column : full.columns)
            if (column.since <= version)
                table.columns.push_back(column);
        tables.push_back(std::move(table));
    }
    return tables;
}

template <class Record>
const Table<Record>& ofVersion(const std::vector<Table<Record>>& tables, int version)
{
    const int index =
        std::clamp(version, Schema::unversioned, Schema::currentVersion) - Schema::unversioned;
    return tables[static_cast<size_t>(index)];
}

// The twelve texts of a swimmer, a column each, in SwimmerTexts order.
template <int i> Column<SwimmerRecord> swimmerText(const char* name, unsigned roles = Plain)
{
    return {name, Kind::Text, roles, [](const SwimmerRecord& r) { return text(r.at(i)); },
            [](SwimmerRecord& r, Value&& v) { r.at(i) = std::move(v.text); }};
}

} // namespace

CommonSql commonSql(Dialect dialect, int version)
{
    const auto& u = users(version);
    const auto& f = swimmers(version);
    const QByteArray byId = " ORDER BY " + u.nameOf(Key);
    CommonSql s;
    s.userById = select(u, dialect) + " WHERE " + u.nameOf(Key) + " = " + parameter(dialect, 1);
    s.updateSecrets = update(u, dialect, secretOnly, keyOnly);
    s.listUsers = select(u, dialect, notSecret) + byId;
    s.allUsers = select(u, dialect) + byId;
    s.insertUserWithId = insert(u, dialect);
    s.listSwimmers =
        select(f, dialect) + " WHERE " + f.nameOf(Owner) + " = " + parameter(dialect, 1);
    s.allSwimmers = select(f, dialect) + " ORDER BY " + f.nameOf(Key);
    s.insertSwimmerWithId = insert(f, dialect);
    return s;
}

QByteArray parameter(Dialect dialect, int number)
{
    return (dialect == Dialect::File ? "?" : "$") + QByteArray::number(number);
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
    static const std::vector<Table<SwimmerRecord>> versions = byVersion(table);
    return ofVersion(versions, version);
}

} // namespace Columns
