// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "swimmer_db.h"

#include "store/store.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace ZelvoraBench {

// Run around each timed action of the benchmarks below that take it: begin
// with the timer stopped, once the action's set-up is done; end once the
// action is over, before the next set-up. The server benchmarks count
// their proxy's round trips and bytes there. Either may be empty.
struct AroundAction {
    std::function<void()> begin;
    std::function<void()> end;
};

// A coach's change of one swimmer as a window makes it.
enum class SwimmerChange {
    // The evaluation sheet's save: a new swimmer with its first test, dated
    // today.
    Add,
    // The edit sheet's save of a swimmer of the list, by the id and version
    // the list read: new texts, the name kept.
    Edit,
    // The main window's delete of a swimmer of the list, by its id and
    // version; the swimmer is added, and the list reloaded, in paused time.
    Delete,
};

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

// The change, then the main window's reload as after every save (read and
// painted), each iteration a different swimmer. What is added is deleted
// and what is edited written back afterwards, so later runs read the same
// list.
void changeAndReload(benchmark::State& state, const SwimmerDatabase& db,
                     std::unique_ptr<Store> store, SwimmerChange change,
                     const AroundAction& around);

// The timer's reload after a notice of another connection's write that
// changed nothing of the coach's: the list read again and painted.
void reloadAfterNotice(benchmark::State& state, const SwimmerDatabase& db,
                       std::unique_ptr<Store> store, const AroundAction& around);

// The sign-in as the login window makes it (FindUserByLogin of the
// database's coach) and the main window it opens, with its first list read
// and painted. Each iteration on a new connection from connect, opened in
// paused time as the login window's is before anyone types.
void signInAndFirstList(benchmark::State& state, const SwimmerDatabase& db,
                        const std::function<std::unique_ptr<Store>()>& connect,
                        const AroundAction& around);

// Opening a swimmer's history: its tests read (tests of them), the
// history table's rows and the chart's points made, and the chart painted
// once into an offscreen image of the size it asks for. Shared by the file's
// and the server's benchmarks.
void openHistory(benchmark::State& state, Store& store, qint32 coach, qint32 swimmerId, int tests);

} // namespace ZelvoraBench
