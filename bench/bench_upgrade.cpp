// SPDX-License-Identifier: GPL-3.0-or-later
// The first open of a file the program wrote before versions were kept:
// beside the open itself, the page copy of the old file kept beside it and
// the rebuild of both tables. An upgrade changes its file, so each iteration
// opens a fresh copy of the same old file.
#include "swimmer_db.h"

#include "shell/fatal.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/storefactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>

namespace {

using ZelvoraBench::SwimmerDatabase;
using ZelvoraBench::swimmerDatabase;

[[noreturn]] void die(const char* what, const QString& detail)
{
    std::fprintf(stderr, "version 1 database: %s: %s\n", what, qUtf8Printable(detail));
    std::exit(1);
}

// Writes bytes to a new owner-only file at path and puts it on disk: the
// upgrade's commit syncs the file, and unwritten pages of the copy would be
// counted as its cost.
bool writeSynced(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die("cannot read", path);
    return file.readAll();
}

// The bytes of a file of version 1 (no user_version, tables without
// AUTOINCREMENT) holding the same rows, with the same ids, as the benchmark's
// file of that size; made once per size.
const QByteArray& version1Bytes(const SwimmerDatabase& source)
{
    static std::map<int, QByteArray> made;
    if (const auto known = made.find(source.swimmers); known != made.end())
        return known->second;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("version1.mdb"));
    if (!dir.isValid() || !writeSynced(path, {}))
        die("cannot create", path);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_key(db, source.key.constData(), static_cast<int>(source.key.size()));
    if (rc == SQLITE_OK)
        rc =
            sqlite3_exec(db, Schema::version1Sql(Schema::Backend::File), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        Statement attach(db, "ATTACH DATABASE ?1 AS source KEY ?2");
        rc = attach.ok() && attach.bind(1, source.path) &&
                     attach.bind(2, QString::fromUtf8(source.key)) && attach.step() == SQLITE_DONE
                 ? SQLITE_OK
                 : SQLITE_ERROR;
    }
    // The columns named, so the copy does not depend on the order of the
    // source's; the rows in id order, as the old program appended them.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, R"sql(
BEGIN;
INSERT INTO main.users (user_id, fullname, username, password, dob, secretq, secreta)
    SELECT user_id, fullname, username, password, dob, secretq, secreta
    FROM source.users ORDER BY user_id;
INSERT INTO main.friends (id, user_id, fullname, direccion, mobile, email, folio, phone,
                          accesorios, estado, fecha, condiciones, modelo, entrega)
    SELECT id, user_id, fullname, direccion, mobile, email, folio, phone,
           accesorios, estado, fecha, condiciones, modelo, entrega
    FROM source.friends ORDER BY id;
COMMIT;
DETACH DATABASE source;
)sql",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        die("cannot fill", QString::fromUtf8(sqlite3_errmsg(db)));
    if (sqlite3_close_v2(db) != SQLITE_OK)
        die("cannot close", path);

    // Read as it is, it must be of version 1 with every swimmer.
    QString error;
    {
        StoreOptions asIs;
        asIs.olderSchema = SchemaUse::AsIs;
        const auto check = StoreFactory::openFile(path, source.key, &error, fatalError, asIs);
        if (!check)
            die("cannot open", error);
        if (check->schemaVersion() != Schema::unversioned ||
            check->ListSwimmers(source.coach).size() != static_cast<size_t>(source.swimmers))
            die("not the expected file", path);
    }
    return made.emplace(source.swimmers, readAll(path)).first->second;
}

// Each iteration writes bytes to a new file (not timed), opens it with the
// program's options (timed), checks that it is of the program's version, and
// removes it with the copy an upgrade kept beside it (not timed). The store
// is closed outside the timing: the program closes it only at its end.
void openFreshCopies(benchmark::State& state, const SwimmerDatabase& db, const QByteArray& bytes,
                     int keptCopies)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("open-%1.mdb").arg(made++));
        if (!writeSynced(path, bytes)) {
            state.SkipWithError("cannot write the file to open");
            break;
        }
        state.ResumeTiming();

        QString error;
        auto store = StoreFactory::openFile(path, db.key, &error, fatalError);

        state.PauseTiming();
        const bool opened = store != nullptr;
        const bool current = opened && store->schemaVersion() == Schema::currentVersion;
        store.reset();
        const QStringList copies = FileStore::upgradeCopies(path);
        for (const QString& copy : copies)
            QFile::remove(copy);
        QFile::remove(path);
        if (!opened) {
            state.SkipWithError(qPrintable(QStringLiteral("open failed: %1").arg(error)));
            break;
        }
        if (!current || copies.size() != keptCopies) {
            state.SkipWithError(current ? "unexpected upgrade copies" : "not upgraded");
            break;
        }
        state.ResumeTiming();
    }
}

// The open of a file of version 1 with its upgrade, as the program's first
// start after the change does it.
void BM_OpenVersion1WithUpgrade(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    openFreshCopies(state, db, version1Bytes(db), 1);
}

// The same open of a file of the program's version with the same rows: the
// difference is what the upgrade costs.
void BM_OpenVersion2(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    static std::map<int, QByteArray> bytes;
    const auto [entry, isNew] = bytes.try_emplace(db.swimmers);
    if (isNew)
        entry->second = readAll(db.path);
    openFreshCopies(state, db, entry->second, 0);
}

void upgradeSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenVersion1WithUpgrade)->Apply(upgradeSizes);
BENCHMARK(BM_OpenVersion2)->Apply(upgradeSizes);

} // namespace
