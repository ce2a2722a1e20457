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

// A re-test: the new dated test, the row that now shows it, the reload.
void BM_Retest(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    ZelvoraBench::retestAndReload(state, db, db.open());
}

// The sizes the re-test is measured at, as the sheet's save.
void retestSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GetPhoneNumbers)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_AddSwimmerAndReload)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_Retest)->Apply(retestSizes);

} // namespace
