// SPDX-License-Identifier: GPL-3.0-or-later
#include "swimmer_db.h"

#include "shell/fatal.h"
#include "store/storefactory.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using ZelvoraBench::swimmerDatabase;

std::unique_ptr<FileStore> openWith(const ZelvoraBench::SwimmerDatabase& db, bool checkPages)
{
    QString error;
    StoreOptions options;
    options.checkPages = checkPages;
    return StoreFactory::openFile(db.path, db.key, &error, fatalError, options);
}

// What the login window's load costs: a new connection, the key proved (most
// of the time is the key derivation), the tables checked and, as the program
// opens, every page read once.
void BM_OpenStore(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!openWith(db, true))
            state.SkipWithError("open failed");
}

// The same on the store where each of 32,767 swimmers has ten tests
// (360,620 in the store): the check of the ids reads the ends of their
// indexes, not every test.
void BM_OpenStoreWithHistory(benchmark::State& state)
{
    const auto& db = ZelvoraBench::historyDatabase(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!openWith(db, false))
            state.SkipWithError("open failed");
}

// The same without reading every page: the difference is what the check of
// the pages at open costs.
void BM_OpenStoreNoPageCheck(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!openWith(db, false))
            state.SkipWithError("open failed");
}

// Open and the signed-in coach's first list, with and without the check, whose
// reads leave the pages in the connection's cache for the list.
void BM_OpenAndFirstList(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(openWith(db, true)->ListSwimmers(db.coach).size());
}

void BM_OpenNoPageCheckAndFirstList(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(openWith(db, false)->ListSwimmers(db.coach).size());
}

BENCHMARK(BM_OpenStore)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_OpenStoreWithHistory)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreNoPageCheck)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_OpenAndFirstList)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_OpenNoPageCheckAndFirstList)->Apply(ZelvoraBench::listSizes);

} // namespace
