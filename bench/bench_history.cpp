// SPDX-License-Identifier: GPL-3.0-or-later
#include "swimmer_db.h"
#include "window_bench.h"

#include <benchmark/benchmark.h>

namespace {

// Opening a swimmer's history on the file: its tests read, the table's rows
// and the chart's points made, the chart painted once offscreen; a swimmer
// with ten tests and the one with two hundred, among 32,767 swimmers with
// ten each.
void BM_OpenHistory(benchmark::State& state)
{
    const auto& db = ZelvoraBench::historyDatabase(32767);
    const int tests = static_cast<int>(state.range(0));
    const auto store = db.open();
    ZelvoraBench::openHistory(
        state, *store, db.coach,
        tests == ZelvoraBench::longHistoryTests ? db.longHistory : db.someSwimmer, tests);
}

BENCHMARK(BM_OpenHistory)
    ->Arg(ZelvoraBench::historyTests)
    ->Arg(ZelvoraBench::longHistoryTests)
    ->Unit(benchmark::kMillisecond);

} // namespace
