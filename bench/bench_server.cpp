// SPDX-License-Identifier: GPL-3.0-or-later
// The store on a PostgreSQL server, beside the file's benchmarks: the same
// swimmer lists (copied from the benchmark's files, so the rows are the
// same), read over TCP with TLS from a throw-away server of this process's
// own, started with tests/support/pgserver.sh on the first use and stopped at
// the end. They connect as a computer does: the computers' role, through the
// server's functions, signed in as the coach. When no server can start these
// benchmarks are skipped, each with the reason.
#include "delayproxy.h"
#include "swimmer_db.h"
#include "window_bench.h"

#include "store/storefactory.h"
#include "store/serverstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using ZelvoraBench::swimmerDatabase;

class BenchServer {
public:
    static BenchServer& instance()
    {
        static BenchServer server;
        return server;
    }
    ~BenchServer()
    {
        if (m_running)
            std::system(QStringLiteral("'%1' stop '%2' >/dev/null 2>&1")
                            .arg(QStringLiteral(ZELVORA_PGSERVER_SCRIPT), m_state)
                            .toLocal8Bit()
                            .constData());
    }

    // Empty when the server runs; otherwise why it does not.
    const QString& failure() const { return m_failure; }

    // A database of its own holding a copy of the file's rows; its
    // connection string, or empty with the reason in failure().
    QString databaseFor(const ZelvoraBench::SwimmerDatabase& file)
    {
        const auto known = m_databases.find(file.path);
        if (known != m_databases.end())
            return known->second;
        const QString name = databaseName(file);
        if (!admin(
                QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name)))
            return QString();
        const QString connection = ownerConnection(name);
        QString error;
        auto server = StoreFactory::createServer(connection, &error)
                          ? StoreFactory::openServer(connection, &error, {})
                          : nullptr;
        const auto source = file.open();
        if (!server || !StoreFactory::copyInto(*source, *server, &error)) {
            m_failure = QStringLiteral("cannot fill the server database: %1").arg(error);
            return QString();
        }
        m_databases[file.path] = connection;
        return connection;
    }

    // A new database with the program's tables and no rows, made again on
    // every call; its connection string as the tables' owner, or empty with
    // the reason in failure().
    QString emptyDatabase(const QString& name)
    {
        if (!admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name)) ||
            !admin(
                QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name)))
            return QString();
        const QString connection = ownerConnection(name);
        QString error;
        if (!StoreFactory::createServer(connection, &error)) {
            m_failure = QStringLiteral("cannot make the server database: %1").arg(error);
            return QString();
        }
        return connection;
    }

    // The name of databaseFor(file)'s database.
    static QString databaseName(const ZelvoraBench::SwimmerDatabase& file)
    {
        return QStringLiteral("bench_%1_%2").arg(file.swimmers).arg(file.testsPerSwimmer);
    }

    // How long, in ms, the server has spent running statements of the
    // database's client sessions (pg_stat_database.active_time: from each
    // statement's start to its answer, the connection's start and
    // authentication left out), read once every such session has ended and
    // its figures have reached the statistics; -1 when it cannot tell.
    double statementMs(const QString& database)
    {
        PGconn* conn = PQconnectdb(adminConnection().toUtf8().constData());
        const QByteArray name = database.toUtf8();
        const char* values[] = {name.constData()};
        const auto number = [&](const char* sql) {
            PGresult* result = PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0);
            const double value = PQresultStatus(result) == PGRES_TUPLES_OK &&
                                         PQntuples(result) == 1 && !PQgetisnull(result, 0, 0)
                                     ? std::strtod(PQgetvalue(result, 0, 0), nullptr)
                                     : -1;
            PQclear(result);
            return value;
        };
        double ms = -1;
        // A session that has closed its connection takes a moment to end on
        // the server; it reports its figures as it ends.
        for (int wait = 0; wait < 200; ++wait) {
            if (number("SELECT count(*) FROM pg_stat_activity"
                       " WHERE datname = $1 AND backend_type = 'client backend'") == 0) {
                const double now = number("SELECT active_time FROM pg_stat_database"
                                          " WHERE datname = $1");
                if (now >= 0 && now == ms)
                    break;
                ms = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        PQfinish(conn);
        return ms;
    }

    int port() const { return m_values.value(QStringLiteral("port")).toInt(); }

    // The same database as a computer connects to it: the computers' role.
    QString asComputer(const QString& connection) const
    {
        return connection + QStringLiteral(" user=%1 password=%2")
                                .arg(m_values.value(QStringLiteral("clientuser")),
                                     m_values.value(QStringLiteral("clientpassword")));
    }

private:
    QString ownerConnection(const QString& name) const
    {
        return QStringLiteral("host=localhost port=%1 dbname=%2 user=%3 password=%4 sslrootcert=%5")
            .arg(m_values.value(QStringLiteral("port")), name,
                 m_values.value(QStringLiteral("user")), m_values.value(QStringLiteral("password")),
                 m_values.value(QStringLiteral("ca")));
    }

    BenchServer()
    {
        if (!m_dir.isValid()) {
            m_failure = QStringLiteral("no temporary folder");
            return;
        }
        m_state = m_dir.filePath(QStringLiteral("pgserver.state"));
        QProcess script;
        // Synced commits, as the file's are.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVORA_PG_DURABLE"), QStringLiteral("1"));
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(ZELVORA_PGSERVER_SCRIPT), {QStringLiteral("start"), m_state});
        if (!script.waitForFinished(120000) || script.exitCode() != 0) {
            m_failure = QStringLiteral("no PostgreSQL server could start: %1")
                            .arg(QString::fromUtf8(script.readAll()).trimmed());
            return;
        }
        m_running = true;
        QFile state(m_state);
        if (state.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray& line : state.readAll().split('\n'))
                if (const qsizetype eq = line.indexOf('='); eq > 0)
                    m_values.insert(QString::fromUtf8(line.left(eq)),
                                    QString::fromUtf8(line.mid(eq + 1)));
    }

    // The server's own user over its socket, in the database of none of the
    // benchmarks.
    QString adminConnection() const
    {
        return QStringLiteral("host=%1 port=%2 user=%3 dbname=postgres")
            .arg(m_values.value(QStringLiteral("socket")), m_values.value(QStringLiteral("port")),
                 m_values.value(QStringLiteral("user")));
    }

    bool admin(const QString& sql)
    {
        PGconn* conn = PQconnectdb(adminConnection().toUtf8().constData());
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok)
            m_failure = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQclear(result);
        PQfinish(conn);
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_state;
    QString m_failure;
    bool m_running = false;
    QMap<QString, QString> m_values;
    std::map<QString, QString> m_databases;
};

// The round trip of the network, in ms: 0 is loopback itself, the others
// through the delaying proxy.
int roundTripOf(benchmark::State& state, int argument)
{
    return static_cast<int>(state.range(argument));
}

// The connection string through a proxy of that latency (none at 0), its
// port after the server's: libpq takes the last.
QString throughProxy(const QString& connection, const ZelvoraBench::DelayProxy* proxy)
{
    return proxy ? connection + QStringLiteral(" port=%1").arg(proxy->port()) : connection;
}

// A proxy of the round trip of that argument, or none at 0.
std::unique_ptr<ZelvoraBench::DelayProxy> proxyFor(benchmark::State& state, int argument)
{
    const int roundTrip = roundTripOf(state, argument);
    return roundTrip > 0 ? std::make_unique<ZelvoraBench::DelayProxy>(
                               BenchServer::instance().port(), roundTrip)
                         : nullptr;
}

void reportCounts(benchmark::State& state, const ZelvoraBench::DelayProxy::Counts& counts,
                  double per)
{
    state.counters["round_trips"] = static_cast<double>(counts.roundTrips) / per;
    state.counters["bytes_to_server"] = static_cast<double>(counts.toServer) / per;
    state.counters["bytes_from_server"] = static_cast<double>(counts.fromServer) / per;
}

void reportCounts(benchmark::State& state, const ZelvoraBench::DelayProxy* proxy, double per)
{
    if (proxy)
        reportCounts(state, proxy->counts(), per);
}

// The proxy's counts of the timed actions alone, summed over the
// iterations: what a set-up in paused time sends is left out.
class ActionCounts {
public:
    explicit ActionCounts(ZelvoraBench::DelayProxy* proxy) : m_proxy(proxy) {}

    ZelvoraBench::AroundAction around()
    {
        if (!m_proxy)
            return {};
        return {[this] { m_proxy->resetCounts(); },
                [this] {
                    const auto counts = m_proxy->counts();
                    m_sum.roundTrips += counts.roundTrips;
                    m_sum.toServer += counts.toServer;
                    m_sum.fromServer += counts.fromServer;
                }};
    }

    // Per action.
    void report(benchmark::State& state) const
    {
        if (m_proxy && state.iterations() > 0)
            reportCounts(state, m_sum, static_cast<double>(state.iterations()));
    }

private:
    ZelvoraBench::DelayProxy* m_proxy;
    ZelvoraBench::DelayProxy::Counts m_sum{};
};

// A computer's failure ends the run: a benchmark that went on would time
// something else.
void exitOnFailure(const QString& message)
{
    std::fprintf(stderr, "fatal: %s\n", qUtf8Printable(message));
    std::exit(1);
}

// As the program on a computer: its role, through the functions.
StoreOptions computerOptions()
{
    StoreOptions options;
    options.serverFunctions = true;
    return options;
}

// The owner's connection string of the database holding the file's rows,
// or empty after telling the benchmark why it is skipped.
QString databaseOrSkip(benchmark::State& state, const ZelvoraBench::SwimmerDatabase& file)
{
    BenchServer& server = BenchServer::instance();
    const QString connection = server.failure().isEmpty() ? server.databaseFor(file) : QString();
    if (connection.isEmpty())
        state.SkipWithError(qPrintable(QStringLiteral("skipped: %1").arg(server.failure())));
    return connection;
}

// The server store holding the same rows as the file of that size, through
// the proxy where there is one, signed in as the coach; or null after
// telling the benchmark why it is skipped.
std::unique_ptr<ServerStore> openServer(benchmark::State& state,
                                        const ZelvoraBench::SwimmerDatabase& file,
                                        const ZelvoraBench::DelayProxy* proxy = nullptr)
{
    BenchServer& server = BenchServer::instance();
    const QString connection = server.failure().isEmpty() ? server.databaseFor(file) : QString();
    QString error = server.failure();
    std::unique_ptr<ServerStore> store;
    if (!connection.isEmpty())
        store = StoreFactory::openServer(throughProxy(server.asComputer(connection), proxy), &error,
                                         exitOnFailure, computerOptions());
    if (store && store->FindUserByLogin(QString::fromLatin1(ZelvoraBench::coachUsername),
                                        QString::fromLatin1(ZelvoraBench::coachPassword))
                         .count != 1)
        store.reset();
    if (!store)
        state.SkipWithError(qPrintable(QStringLiteral("skipped: %1").arg(error)));
    return store;
}

// BM_EngineFloor on the server: it reads every column of the coach's rows
// and sends back one sum, over TLS.
void BM_ServerEngineFloor(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    const QString connection = databaseOrSkip(state, db);
    if (connection.isEmpty())
        return;
    // The tables themselves, which only their owner reads: the computers'
    // role reaches them through the functions alone.
    PGconn* conn = PQconnectdb(connection.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    const QByteArray sql = ZelvoraBench::engineFloorSql(true);
    const QByteArray coach = QByteArray::number(db.coach);
    const char* values[] = {coach.constData()};
    for (auto _ : state) {
        PGresult* result =
            PQexecParams(conn, sql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1 ||
            PQgetisnull(result, 0, 0))
            state.SkipWithError(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

// What every reload of the main window's list costs in the server store
// when nothing changed since the last: the question for the changes, its
// answer, and the list held copied out as the file's is read.
void BM_ServerListSwimmers(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    if (const auto store = openServer(state, db))
        ZelvoraBench::listSwimmers(state, db, *store);
}

// A computer's whole list, as its first read after a sign-in (and every
// read of the owner's connection) takes it: every row over TLS, the records,
// the sort. Each iteration signs in again in paused time, which forgets the
// list read before.
void BM_ServerWholeList(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    const auto store = openServer(state, db);
    if (!store)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        if (store
                ->FindUserByLogin(QString::fromLatin1(ZelvoraBench::coachUsername),
                                  QString::fromLatin1(ZelvoraBench::coachPassword))
                .count != 1)
            state.SkipWithError("no sign-in");
        state.ResumeTiming();
        const std::vector<SwimmerRecord> rows = store->ListSwimmers(db.coach);
        if (rows.size() != static_cast<size_t>(db.swimmers))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

// The main window's reload over the server: the query, its rows over TLS,
// the sort, the model and one paint; BM_GetPhoneNumbers on the file.
void BM_ServerGetPhoneNumbers(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    if (auto store = openServer(state, db))
        ZelvoraBench::reloadList(state, db, std::move(store));
}

// The save of the evaluation sheet over the server: one insert, then the
// reload; BM_AddSwimmerAndReload on the file.
void BM_ServerAddSwimmerAndReload(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    if (auto store = openServer(state, db))
        ZelvoraBench::addSwimmerAndReload(state, db, std::move(store));
}

// BM_ListSwimmersWithHistory on the server: ten tests per swimmer, and the
// list still reads friends alone.
void BM_ServerListSwimmersWithHistory(benchmark::State& state)
{
    const auto& db = ZelvoraBench::historyDatabase(static_cast<int>(state.range(0)));
    if (const auto store = openServer(state, db))
        ZelvoraBench::listSwimmers(state, db, *store);
}

// The re-test over the server: one dated test, the row, the reload;
// BM_Retest on the file.
void BM_ServerRetest(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    if (auto store = openServer(state, db))
        ZelvoraBench::retestAndReload(state, db, std::move(store));
}

// BM_OpenHistory over the server: the tests' query and their rows over TLS,
// the table's rows and the chart.
void BM_ServerOpenHistory(benchmark::State& state)
{
    const auto& db = ZelvoraBench::historyDatabase(32767);
    const int tests = static_cast<int>(state.range(0));
    if (const auto store = openServer(state, db))
        ZelvoraBench::openHistory(
            state, *store, db.coach,
            tests == ZelvoraBench::longHistoryTests ? db.longHistory : db.someSwimmer, tests);
}

// zelvora-admin copy-to-server of the file of that size (its two coaches,
// every swimmer) into an empty database, through the network's latency:
// the owner's connection, the copy, its read-back and comparison, the
// commit. Each iteration copies into a new database.
void BM_ServerCopyToServer(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    BenchServer& server = BenchServer::instance();
    if (!server.failure().isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("skipped: %1").arg(server.failure())));
        return;
    }
    const auto proxy = proxyFor(state, 1);
    QString error;
    const std::optional<StoreContents> contents = db.open()->ReadAll(&error);
    if (!contents) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString connection = server.emptyDatabase(QStringLiteral("bench_copy"));
        if (connection.isEmpty()) {
            state.SkipWithError(qPrintable(server.failure()));
            return;
        }
        if (proxy)
            proxy->resetCounts();
        state.ResumeTiming();
        const auto store =
            StoreFactory::openServer(throughProxy(connection, proxy.get()), &error, {});
        if (!store || !store->InsertAll(*contents, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    reportCounts(state, proxy.get(), 1);
    state.counters["rows"] = static_cast<double>(
        contents->users.size() + contents->swimmers.size() + contents->evaluations.size());
}

// What a computer's connection costs before its first sign-in: the open as
// the program makes it (at start, and again at every sign-out), through the
// network's latency; round trips and bytes per open, and server_ms, the
// time the server spent running the open's statements, per open (the
// connection's start and its TLS and password exchanges are not in it).
void openServerTimed(benchmark::State& state, const ZelvoraBench::SwimmerDatabase& db)
{
    BenchServer& server = BenchServer::instance();
    const QString connection = databaseOrSkip(state, db);
    if (connection.isEmpty())
        return;
    const auto proxy = proxyFor(state, 0);
    const QString computer = throughProxy(server.asComputer(connection), proxy.get());
    // Nothing else uses the database meanwhile.
    const QString database = BenchServer::databaseName(db);
    const double statementsBefore = server.statementMs(database);
    for (auto _ : state) {
        QString error;
        const auto store = StoreFactory::openServer(computer, &error, {}, computerOptions());
        if (!store) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.PauseTiming();
        store->close();
        state.ResumeTiming();
    }
    reportCounts(state, proxy.get(), static_cast<double>(state.iterations()));
    const double statementsAfter = server.statementMs(database);
    if (statementsBefore >= 0 && statementsAfter >= 0)
        state.counters["server_ms"] =
            (statementsAfter - statementsBefore) / static_cast<double>(state.iterations());
}

void BM_ServerOpen(benchmark::State& state) { openServerTimed(state, swimmerDatabase(1000)); }

// The same open on the store where each of 32,767 swimmers has ten tests
// (360,620 in the store): what the open's checks read grows with the tables
// only through their indexes.
void BM_ServerOpenWithHistory(benchmark::State& state)
{
    openServerTimed(state, ZelvoraBench::historyDatabase(32767));
}

// A coach's change of a swimmer as its window makes it and the main
// window's reload after it, at 32,767 swimmers through the network's
// latency; the proxy's counts are those of the change and the reload alone.
void serverChange(benchmark::State& state, ZelvoraBench::SwimmerChange change)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    const auto proxy = proxyFor(state, 1);
    ActionCounts counts(proxy.get());
    if (auto store = openServer(state, db, proxy.get()))
        ZelvoraBench::changeAndReload(state, db, std::move(store), change, counts.around());
    counts.report(state);
}

void BM_ServerChangeAdd(benchmark::State& state)
{
    serverChange(state, ZelvoraBench::SwimmerChange::Add);
}

void BM_ServerChangeEdit(benchmark::State& state)
{
    serverChange(state, ZelvoraBench::SwimmerChange::Edit);
}

void BM_ServerChangeDelete(benchmark::State& state)
{
    serverChange(state, ZelvoraBench::SwimmerChange::Delete);
}

// The timer's reload after another computer's notice, nothing of the
// coach's changed since the list was read, through the network's latency.
void BM_ServerReload(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    const auto proxy = proxyFor(state, 1);
    ActionCounts counts(proxy.get());
    if (auto store = openServer(state, db, proxy.get()))
        ZelvoraBench::reloadAfterNotice(state, db, std::move(store), counts.around());
    counts.report(state);
}

// The sign-in on a computer's new connection and the main window's first
// list after it, through the network's latency; the connection's open is
// BM_ServerOpen and not timed here.
void BM_ServerSignInAndFirstList(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    BenchServer& server = BenchServer::instance();
    const QString connection = databaseOrSkip(state, db);
    if (connection.isEmpty())
        return;
    const auto proxy = proxyFor(state, 1);
    ActionCounts counts(proxy.get());
    const QString computer = throughProxy(server.asComputer(connection), proxy.get());
    ZelvoraBench::signInAndFirstList(
        state, db,
        [&computer]() -> std::unique_ptr<Store> {
            QString error;
            return StoreFactory::openServer(computer, &error, exitOnFailure, computerOptions());
        },
        counts.around());
    counts.report(state);
}

// 32,767 swimmers on loopback and through the proxy at 5 and 20 ms. Each
// action through the proxy takes at least a round trip; the framework's
// usual half second keeps their iterations few at 20 ms.
void throughLatencies(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"swimmers", "rtt_ms"});
    for (const int roundTrip : {0, 5, 20})
        b->Args({32767, roundTrip});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ServerCopyToServer)
    ->Args({32767, 0})
    ->Args({32767, 20})
    ->ArgNames({"swimmers", "rtt_ms"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerOpenWithHistory)->Arg(0)->ArgName("rtt_ms")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerOpen)->Arg(0)->Arg(5)->Arg(20)->ArgName("rtt_ms")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerChangeAdd)->Apply(throughLatencies);
BENCHMARK(BM_ServerChangeEdit)->Apply(throughLatencies);
BENCHMARK(BM_ServerChangeDelete)->Apply(throughLatencies);
BENCHMARK(BM_ServerSignInAndFirstList)->Apply(throughLatencies);
BENCHMARK(BM_ServerReload)->Apply(throughLatencies);
BENCHMARK(BM_ServerEngineFloor)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ServerListSwimmers)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ServerWholeList)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ServerListSwimmersWithHistory)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerGetPhoneNumbers)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ServerAddSwimmerAndReload)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_ServerOpenHistory)
    ->Arg(ZelvoraBench::historyTests)
    ->Arg(ZelvoraBench::longHistoryTests)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerRetest)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

} // namespace
