// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/serverstore.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZelvoraTest {

// A PostgreSQL server started by tests/support/pgserver.sh, as its state file
// records it: TLS with a certificate for localhost from a test authority,
// password logins over TCP, trusted logins over its Unix socket.
struct TestServer {
    QString stateFile;
    QString folder;
    QString host;
    int port = 0;
    QString socket;
    QString user;
    QString password;
    // The computers' role (Schema::defaultClientRole), which may only call
    // the functions.
    QString clientUser;
    QString clientPassword;
    QString ca;
    QString wrongCa;

    // The server the test command started for this run (its state file named
    // by ZELVORA_PGSERVER). A test that needs it fails when none is running:
    // it never skips.
    static const TestServer& shared();
    // Reads a state file; ends the test program with a message when it
    // cannot.
    static TestServer fromStateFile(const QString& path);

    // Over the Unix socket, as the server's superuser, to a database.
    QString adminConnection(const QString& database) const;
};

// A server of the test's own, for tests that stop it: started when made,
// removed when destroyed.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const TestServer& server() const { return m_server; }
    // Stops it at once, as a crash or a pulled cable would; resume() starts
    // it again on the same port with its data.
    void halt();
    void resume();
    // The process that accepts its connections (0 while halted).
    qint64 postmasterPid() const;

private:
    QTemporaryDir m_dir;
    TestServer m_server;
};

// Stops a process of a test's own server (a backend, or the server's main
// process) with SIGSTOP, as a server that hangs or a pulled cable leaves it:
// it keeps its connections and answers nothing. It goes on (SIGCONT) when
// this is destroyed or resume() is called, and after limitMs at the latest,
// so that a wait the program would not end itself ends the test anyway, and
// fails the test's bound. Never for the shared server.
class StoppedProcess {
public:
    explicit StoppedProcess(qint64 pid, int limitMs = 30000);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    void resume();

private:
    qint64 m_pid;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_resumed = false;
    std::thread m_watchdog;
};

// The server process that serves the store's connection (0 when it has none).
qint64 backendPid(const Store& store);

// A database of its own on a test server for one test, with the store's
// schema unless asked not to; dropped when destroyed. Setup failures end the
// test program with a message.
class ServerDatabase {
public:
    enum class Schema { Create, None };

    explicit ServerDatabase(Schema schema = Schema::Create,
                            const TestServer& server = TestServer::shared());
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    QString name() const { return m_name; }
    // TCP to localhost with the password and the test authority as root
    // certificate, and nothing about sslmode (so verify-full applies), with
    // extra key=value options appended.
    QString connection(const QString& extra = QString()) const;
    // The same as the computers' role, as a computer's zelvora.ini names it.
    QString clientConnection(const QString& extra = QString()) const;
    // Opens the store as the tables' owner, on the tables as the admin tool
    // does; ends the test program when it does not open.
    std::unique_ptr<ServerStore> open(StoreFailure onFailure = {}) const;
    // Runs SQL as the server's superuser and returns the first value of the
    // last result (empty for none); ends the test program on an error.
    QString execSql(const QString& sql) const;
    // The same for SQL that may fail: false with the server's message.
    bool runs(const QString& sql, QString* error) const;

private:
    const TestServer& m_server;
    QString m_name;
};

// A store as a computer opens it: the computers' role, through the
// functions; null with the reason in error when it does not open.
std::unique_ptr<Store> openAsComputer(const ServerDatabase& db, QString* error,
                                      StoreOptions options = {}, StoreFailure onFailure = {});
// The same, ending the test program when it does not open.
std::unique_ptr<Store> computerStore(const ServerDatabase& db, StoreOptions options = {},
                                     StoreFailure onFailure = {});

// Makes db, which has no tables yet, a database of an older version as
// init and the upgrade steps up to version (schema.h) made it, then runs
// rows; ends the test program on an error.
void makeServerOfVersion(const ServerDatabase& db, int version, const QString& rows);

// A connection-string value in single quotes, as libpq reads them.
QString quoted(const QString& value);

// Takes libpq's variables (PGHOST, PGSSLMODE, ...) out of the environment, so
// that a test's connections use only what their connection strings say.
void clearLibpqEnvironment();

} // namespace ZelvoraTest
