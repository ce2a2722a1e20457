// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/filestore.h"
#include "store/records.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <random>

namespace ZelvoraBench {

// A program folder holding zelvora.ini and an encrypted dravel.mdb with two
// coaches: `coach` owns `swimmers` rows and `otherCoach` a tenth as many,
// stored interleaved in random order with realistic Spanish texts. Pointing
// Settings::setProgramFolder at `folder` lets OpenStore() open it as the
// program would. The folder is removed when the process ends.
struct SwimmerDatabase {
    QString folder;
    QString path;
    QByteArray key;
    qint32 coach = 0;
    qint32 otherCoach = 0;
    int swimmers = 0;
    // How many tests each swimmer has; the latest one is what the row shows.
    int testsPerSwimmer = 1;
    // A swimmer of coach with testsPerSwimmer tests, and one with
    // longHistoryTests (the first of coach's; only where testsPerSwimmer > 1).
    qint32 someSwimmer = 0;
    qint32 longHistory = 0;

    // A new connection; the process ends with a message if it cannot open.
    std::unique_ptr<FileStore> open() const;
};

// How the coach of every database signs in; the other coach's password is
// the same.
inline constexpr char coachUsername[] = "ramon";
inline constexpr char coachPassword[] = "clave";

// Built on the first request for a size and then kept, so every run of a
// benchmark with the same size reads the same file. A benchmark that writes
// to it changes what later ones read: keep such writes small or undo them.
const SwimmerDatabase& swimmerDatabase(int swimmers);

// The tests of each swimmer of a database with history, and of its one
// swimmer with a long history.
inline constexpr int historyTests = 10;
inline constexpr int longHistoryTests = 200;

// The swimmers of swimmerDatabase(swimmers), with the same rows in friends,
// each with historyTests weekly tests whose latest the row shows, and one
// of coach's with longHistoryTests; built and kept as swimmerDatabase is.
const SwimmerDatabase& historyDatabase(int swimmers);

// The list sizes every benchmark of the list runs at; the list's row number
// is a signed 16-bit integer, so 32,767 rows is the most it can show.
inline void listSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(32767)->Unit(benchmark::kMillisecond);
}

// What every reload of the main window's list costs in store, one
// ListSwimmers of the database's coach per iteration. Shared by the file's
// and the server's benchmarks, so both measure the same work.
void listSwimmers(benchmark::State& state, const SwimmerDatabase& db, Store& store);

// "SELECT sum(...)" of every column of the coach's rows ($1 or ?1 the coach):
// the engine reads all of them and sends back one number, the floor of any
// reload of the list.
QByteArray engineFloorSql(bool server);

// One swimmer's twelve texts as the evaluation window would store them.
SwimmerTexts randomSwimmer(std::mt19937& random);

} // namespace ZelvoraBench
