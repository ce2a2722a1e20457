// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// Every account and every swimmer of a store, each in the order of its ids,
// as the maintenance copies move them: from a file to a server and back.
struct StoreContents {
    std::vector<UserRecord> users;
    std::vector<SwimmerRecord> swimmers;
};

// The columns the windows use, by table; both stores refuse tables without
// them.
struct TableColumns {
    const char* table;
    QStringList columns;
};
const std::array<TableColumns, 2>& requiredTables();
// Empty when present (names in any letter case) holds every column of table;
// otherwise the refusal that names the missing ones.
QString missingColumns(const TableColumns& table, const QStringList& present);

// Empty when both hold the same rows with the same ids and values; otherwise
// what differs first (counts before contents), naming rows only by id.
QString compareContents(const StoreContents& original, const StoreContents& copy);

// Adds original into the empty store to, keeping the ids, in one transaction
// of to, then reads to back and checks counts and contents against original.
template <class To> bool insertChecked(const StoreContents& original, To& to, QString* error)
{
    if (!to.InsertAll(original, error))
        return false;
    const std::optional<StoreContents> copy = to.ReadAll(error);
    if (!copy)
        return false;
    *error = compareContents(original, *copy);
    return error->isEmpty();
}

// Copies every row of from into the empty store to as insertChecked does.
// Works on any two stores with ReadAll and InsertAll.
template <class From, class To> bool copyStore(From& from, To& to, QString* error)
{
    const std::optional<StoreContents> original = from.ReadAll(error);
    return original && insertChecked(*original, to, error);
}
