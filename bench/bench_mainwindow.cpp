// SPDX-License-Identifier: GPL-3.0-or-later
#include "swimmer_db.h"
#include "window_bench.h"

#include <benchmark/benchmark.h>

namespace {

using ZelvoraBench::swimmerDatabase;

void BM_GetPhoneNumbers(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    ZelvoraBench::reloadList(state, db, db.open());
}

void BM_AddSwimmerAndReload(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    ZelvoraBench::addSwimmerAndReload(state, db, db.open());
}

BENCHMARK(BM_GetPhoneNumbers)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_AddSwimmerAndReload)->Apply(ZelvoraBench::listSizes);

} // namespace
