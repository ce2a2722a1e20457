// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QCollator>
#include <QStringView>

#include <vector>

// The swimmer list order, the same from every store: Spanish, letter case
// ignored, so accented letters sort with their base letter and n-tilde after
// n; names equal in this order keep the order of their ids, so a reload never
// swaps them. The user's locale plays no part.
void sortByName(std::vector<SwimmerRecord>& rows);

// The same order for rows not yet made into records, names[i] and ids[i]
// those of row i: the rows' indexes in that order. The names are only read
// during the call, and the sort keeps their keys as sortByName does.
std::vector<size_t> nameOrder(const std::vector<QStringView>& names,
                              const std::vector<qint32>& ids);

// A collator of that order (Spanish, letter case ignored), made afresh: for
// code that measures or checks the keys the sort uses.
QCollator nameCollator();

// How many names' keys the sort keeps for later sorts.
size_t sortKeysKept();
