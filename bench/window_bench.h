// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "swimmer_db.h"

#include "store/store.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace ZelvoraBench {

// The main window signed in as the database's coach over store, shown on
// the offscreen platform: each iteration reads the list again and paints it
// once, as a user sees a reload. Shared by the file's and the server's
// benchmarks, so both measure the same work.
void reloadList(benchmark::State& state, const SwimmerDatabase& db, std::unique_ptr<Store> store);

// The save of the evaluation sheet: one insert, then that reload. The rows
// added are deleted again so later runs read the same list.
void addSwimmerAndReload(benchmark::State& state, const SwimmerDatabase& db,
                         std::unique_ptr<Store> store);

// The save of the re-test sheet: one dated test of a swimmer of the list,
// which its row then shows, then that reload. The tests added are deleted
// again, which gives the rows their earlier texts back.
void retestAndReload(benchmark::State& state, const SwimmerDatabase& db,
                     std::unique_ptr<Store> store);

// Opening a swimmer's history: its tests read (tests of them), the
// history table's rows and the chart's points made, and the chart painted
// once into an offscreen image of the size it asks for. Shared by the file's
// and the server's benchmarks.
void openHistory(benchmark::State& state, Store& store, qint32 coach, qint32 swimmerId, int tests);

} // namespace ZelvoraBench
