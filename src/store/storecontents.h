// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QString>
#include <QStringList>

#include <vector>

// Every account, swimmer and test of a store, each in the order of its ids,
// as the maintenance copies move them: from a file to a server and back.
struct StoreContents {
    std::vector<UserRecord> users;
    std::vector<SwimmerRecord> swimmers;
    std::vector<EvaluationRecord> evaluations;
    // The largest id each table has handed out, at least its largest id:
    // a copy goes on from there, so an id deleted before the copy is not
    // handed out again after it.
    qint64 lastUserId = 0;
    qint64 lastSwimmerId = 0;
    qint64 lastEvaluationId = 0;
};

// Empty when present (names in any letter case) holds every column of the
// table named table that a store of version has, as the column map lists
// them; otherwise the refusal that names the missing ones.
QString missingColumns(const char* table, const QStringList& present, int version);

// What the upgrade that brought dated tests gives a store of an older
// version: each swimmer one undated test of its row's texts, the ids in the
// order of the swimmers' ids. A copy of such a store into one of this
// program's version adds them, so that there too every swimmer has a test.
// Nothing for a store of that version or later.
void addUpgradeTests(StoreContents& contents, int version);

// Empty when both hold the same rows with the same ids and values and the
// same last ids; otherwise what differs first (counts before contents),
// naming rows only by id and columns by name, never by a value.
QString compareContents(const StoreContents& original, const StoreContents& copy);
