// SPDX-License-Identifier: GPL-3.0-or-later
#include "swimmer_db.h"

#include "store/nameorder.h"
#include "store/statement.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

using ZelvoraBench::swimmerDatabase;

// The engine's floor of a reload: it reads every column of the coach's rows
// and sends back one sum, on a connection whose cache already holds the file.
void BM_EngineFloor(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    const auto store = db.open();
    const QByteArray sql = ZelvoraBench::engineFloorSql(false);
    for (auto _ : state) {
        Statement query(store->handle(), sql.constData());
        query.bind(1, db.coach);
        if (query.step() != SQLITE_ROW || query.int64(0) <= 0)
            state.SkipWithError("no sum");
    }
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

// The sort's own floor: the Spanish sort keys of the coach's names, made one
// after another by one collator of the list's order, the names already read.
void BM_SortKeys(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    std::vector<QString> names;
    {
        const auto store = db.open();
        Statement query(store->handle(), "SELECT fullname FROM friends WHERE user_id = ?1");
        query.bind(1, db.coach);
        while (query.step() == SQLITE_ROW)
            names.push_back(query.text(0));
    }
    const QCollator collator = nameCollator();
    for (auto _ : state) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(names.size());
        for (const QString& name : names)
            keys.push_back(collator.sortKey(name));
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

// The list read by plain SQL into records, as the store read it once: one
// prepared SELECT of the coach's rows in the file's order, the id and twelve
// texts of each converted into strings of their own, and those freed.
void BM_ScanIntoRecords(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    const auto store = db.open();
    for (auto _ : state) {
        Statement query(store->handle(),
                        "SELECT id, fullname, direccion, mobile, email, folio, phone, "
                        "accesorios, estado, fecha, condiciones, modelo, entrega "
                        "FROM friends WHERE user_id = ?1");
        query.bind(1, db.coach);
        std::vector<SwimmerRecord> rows;
        while (query.step() == SQLITE_ROW) {
            SwimmerRecord& row = rows.emplace_back();
            row.id = static_cast<qint32>(query.int64(0));
            row.user_id = db.coach;
            for (int i = 0; i < SwimmerTexts::count; ++i)
                row.at(i) = query.text(1 + i);
        }
        if (rows.size() != static_cast<size_t>(db.swimmers))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

// What every reload of the main window's list costs in the store.
void BM_ListSwimmers(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    ZelvoraBench::listSwimmers(state, db, *db.open());
}

// The same reload where every swimmer has ten tests: the list reads friends
// alone, so it costs what BM_ListSwimmers does.
void BM_ListSwimmersWithHistory(benchmark::State& state)
{
    const auto& db = ZelvoraBench::historyDatabase(static_cast<int>(state.range(0)));
    ZelvoraBench::listSwimmers(state, db, *db.open());
}

BENCHMARK(BM_EngineFloor)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_SortKeys)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ScanIntoRecords)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ListSwimmers)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ListSwimmersWithHistory)->Arg(32767)->Unit(benchmark::kMillisecond);

} // namespace
