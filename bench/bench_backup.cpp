// SPDX-License-Identifier: GPL-3.0-or-later
// The two ways a file store can be copied into a new file: the engine's page
// copy that StoreFactory::copyToFile takes for a file, and the row-by-row
// copy it takes for a server, here done on the same file, so the difference
// says whether the page copy earns its own path.
#include "swimmer_db.h"

#include "store/storefactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using ZelvoraBench::SwimmerDatabase;
using ZelvoraBench::swimmerDatabase;

// Each iteration copies the open store into a new file (timed) and removes it
// (not timed). The first copy is opened and its list read, so a copy that
// silently lost rows cannot be timed.
void copyToNewFiles(
    benchmark::State& state, const SwimmerDatabase& db,
    const std::function<bool(FileStore& from, const QString& path, QString* error)>& copy)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto store = db.open();
    int made = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("backup-%1.mdb").arg(made++));
        QString error;
        const bool copied = copy(*store, path, &error);

        state.PauseTiming();
        bool whole = copied;
        if (copied && made == 1) {
            StoreOptions asIs;
            asIs.olderSchema = SchemaUse::AsIs;
            const auto target = StoreFactory::openFile(
                path, db.key, &error, [](const QString&) {}, asIs);
            whole =
                target && target->ListSwimmers(db.coach).size() == static_cast<size_t>(db.swimmers);
        }
        QFile::remove(path);
        if (!whole) {
            state.SkipWithError(copied ? "the copy lacks rows" : "copy failed");
            break;
        }
        state.ResumeTiming();
    }
}

// StoreFactory::copyToFile on a file store: FileStore::PageCopyTo.
void BM_BackupPageCopy(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    copyToNewFiles(state, db, [&](FileStore& from, const QString& path, QString* error) {
        return StoreFactory::copyToFile(from, path, db.key, error);
    });
}

// What StoreFactory::copyToFile does for a server, by hand on the file:
// every row read in one snapshot, a new file made, opened as the copy opens
// it and filled by InsertAll, which compares before it commits.
void BM_BackupRowCopy(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    copyToNewFiles(state, db, [&](FileStore& from, const QString& path, QString* error) {
        const std::optional<StoreContents> contents = from.ReadAll(error);
        if (!contents || !StoreFactory::createFile(path, db.key, error))
            return false;
        const auto target = StoreFactory::openFile(
            path, db.key, error, [](const QString&) {},
            StoreOptions{.busyTimeoutMs = 0, .checkPages = false});
        return target && target->InsertAll(*contents, error);
    });
}

void backupSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BackupPageCopy)->Apply(backupSizes);
BENCHMARK(BM_BackupRowCopy)->Apply(backupSizes);

} // namespace
