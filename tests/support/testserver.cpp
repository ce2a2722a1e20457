// SPDX-License-Identifier: GPL-3.0-or-later
#include "testserver.h"

#include "probe.h"

#include "shell/fatal.h"
#include "store/schema.h"
#include "store/storefactory.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <csignal>
#include <unistd.h>

#include <vector>

namespace ZelvoraTest {
namespace {

// Runs SQL over a new connection; the first value of the last result, or
// the error as *error.
QString runSql(const QString& connection, const QString& sql, QString* error)
{
    // A connection per call keeps session state, such as SET or an open transaction, from reaching
    // the next call. None lingers either, and a lingering one would block copying the database it
    // is connected to.
    PGconn* conn = PQconnectdb(connection.toUtf8().constData());
    // Only a failure writes *error. Callers that test it for emptiness must pass it in empty.
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(conn));
        // libpq wants PQfinish after a failed connection too, and only once the message is copied,
        // since its text belongs to conn.
        PQfinish(conn);
        return QString();
    }
    // Several statements in one string run as one transaction unless they hold their own BEGIN or
    // COMMIT, so a failing one undoes those before it.
    PGresult* result = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    // Stays null for a command or a query without rows. An SQL NULL comes back as an empty text,
    // because PQgetvalue gives "" for it.
    QString value;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        *error = QString::fromUtf8(PQresultErrorMessage(result));
    else if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0)
        value = QString::fromUtf8(PQgetvalue(result, 0, 0));
    PQclear(result);
    PQfinish(conn);
    return value;
}

// Ends the test unless the script exits with 0 within 120 s. The channels are merged so that the
// message also carries what the script wrote to standard error.
void runScript(const QString& command, const QString& stateFile)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(ZELVORA_PGSERVER_SCRIPT), {command, stateFile});
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        qFatal("pgserver.sh %s failed: %s", qUtf8Printable(command), script.readAll().constData());
}

} // namespace

// Quotes a value for a libpq connection string, not for SQL. The quotes also let an empty value or
// one with blanks through.
QString quoted(const QString& value)
{
    QString escaped = value;
    // Backslashes go first, or those added before the quotes would be doubled in turn: a'b\c
    // becomes 'a\'b\\c'.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// libpq fills parameters a connection string leaves out from these variables. PGHOSTADDR, for one,
// would send a connection elsewhere in spite of its host. Call this before the first connection.
void clearLibpqEnvironment()
{
    for (const char* name : {"PGSSLMODE", "PGSSLROOTCERT", "PGHOST", "PGPORT", "PGUSER",
                             "PGPASSWORD", "PGDATABASE", "PGSERVICE", "PGHOSTADDR"})
        qunsetenv(name);
}

const TestServer& TestServer::shared()
{
    // Read once, at the first call; a later change of the variable has no effect in this process.
    static const TestServer server = [] {
        const QString path = qEnvironmentVariable("ZELVORA_PGSERVER");
        if (path.isEmpty())
            qFatal("this test needs the test PostgreSQL server: run it through ctest, which "
                   "starts one (tests/support/pgserver.sh) and sets ZELVORA_PGSERVER");
        return fromStateFile(path);
    }();
    return server;
}

TestServer TestServer::fromStateFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("the test PostgreSQL server is not running (no %s: %s); pgserver.start must "
               "have failed",
               qUtf8Printable(path), qUtf8Printable(file.errorString()));
    TestServer server;
    server.stateFile = path;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splits at the first '=' only, so "password=a=b" gives the value a=b. Lines without one
        // and unknown keys are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "host")
            server.host = value;
        else if (key == "port")
            server.port = value.toInt();
        else if (key == "folder")
            server.folder = value;
        else if (key == "socket")
            server.socket = value;
        else if (key == "user")
            server.user = value;
        else if (key == "password")
            server.password = value;
        else if (key == "clientuser")
            server.clientUser = value;
        else if (key == "clientpassword")
            server.clientPassword = value;
        else if (key == "ca")
            server.ca = value;
        else if (key == "wrongca")
            server.wrongCa = value;
    }
    // A port that is not a number reads as 0 and is caught here. The other entries are not
    // checked.
    if (server.port == 0 || server.password.isEmpty())
        qFatal("the test server's state file %s is incomplete", qUtf8Printable(path));
    return server;
}

QString TestServer::adminConnection(const QString& database) const
{
    // Connects through the socket entry and gives no password. User and database go into one arg()
    // call, so a "%4" inside the user name is not taken for a placeholder.
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(quoted(socket))
        .arg(port)
        .arg(quoted(user), quoted(database));
}

PrivateServer::PrivateServer()
{
    if (!m_dir.isValid())
        qFatal("PrivateServer: no temporary folder");
    const QString state = m_dir.filePath(QStringLiteral("pgserver.state"));
    runScript(QStringLiteral("start"), state);
    m_server = TestServer::fromStateFile(state);
}

PrivateServer::~PrivateServer()
{
    // Unlike runScript(), this ignores a failure, so a destructor never aborts the test. The
    // members still exist here, so the folder with the state file is there for the script.
    QProcess::execute(QStringLiteral(ZELVORA_PGSERVER_SCRIPT),
                      {QStringLiteral("stop"), m_server.stateFile});
}

void PrivateServer::halt() { runScript(QStringLiteral("halt"), m_server.stateFile); }

void PrivateServer::resume() { runScript(QStringLiteral("resume"), m_server.stateFile); }

// The first line of postmaster.pid is the server's process id. Gives 0 when the file does not
// open, which StoppedProcess refuses.
qint64 PrivateServer::postmasterPid() const
{
    QFile file(m_server.folder + QStringLiteral("/data/postmaster.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
}

StoppedProcess::StoppedProcess(qint64 pid, int limitMs) : m_pid(pid)
{
    // kill() takes 0 and negative ids as process groups, so a pid of 0 would stop the test itself.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        qFatal("StoppedProcess: cannot stop process %lld", static_cast<long long>(pid));
    // Wakes the process after limitMs even when the test is itself blocked waiting for it and
    // cannot reach resume().
    m_watchdog = std::thread([this, limitMs] {
        std::unique_lock lock(m_mutex);
        // The predicate covers a resume() that came before this wait began, as well as spurious
        // wake-ups.
        if (!m_done.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [this] { return m_resumed; })) {
            // Set under the lock, so that a later resume() sends no second SIGCONT to an id that
            // may by then belong to another process.
            m_resumed = true;
            ::kill(static_cast<pid_t>(m_pid), SIGCONT);
        }
    });
}

StoppedProcess::~StoppedProcess()
{
    // Must come before the join, which would otherwise wait until the watchdog's limit ran out.
    resume();
    m_watchdog.join();
}

void StoppedProcess::resume()
{
    const std::lock_guard lock(m_mutex);
    if (m_resumed)
        return;
    m_resumed = true;
    ::kill(static_cast<pid_t>(m_pid), SIGCONT);
    m_done.notify_all();
}

std::unique_ptr<Store> openAsComputer(const ServerDatabase& db, QString* error,
                                      StoreOptions options, StoreFailure onFailure)
{
    // Set whatever the caller asked for; options is a copy, so the caller's own stays as it was.
    options.serverFunctions = true;
    return StoreFactory::openServer(db.clientConnection(), error,
                                    onFailure ? std::move(onFailure) : fatalError, options);
}

std::unique_ptr<Store> computerStore(const ServerDatabase& db, StoreOptions options,
                                     StoreFailure onFailure)
{
    QString error;
    auto store = openAsComputer(db, &error, std::move(options), std::move(onFailure));
    if (!store)
        qFatal("computerStore: %s", qUtf8Printable(error));
    return store;
}

// Gives 0 for a store that is not a ServerStore or has no connection handle.
qint64 backendPid(const Store& store)
{
    const auto* server = dynamic_cast<const ServerStore*>(&store);
    return server && server->handle() ? PQbackendPID(server->handle()) : 0;
}

namespace {

// The name of a new database of this process.
QString newDatabaseName()
{
    // The process id keeps test programs running side by side apart, the counter the databases
    // within one. Application "My_Test" with id 4711 gets zt_mytest_4711_0 first. Only a-z, 0-9
    // and _ remain, so the name goes into SQL unquoted.
    static QAtomicInt counter;
    return QStringLiteral("zt_%1_%2_%3")
        .arg(QCoreApplication::applicationName().isEmpty()
                 ? QStringLiteral("test")
                 : QCoreApplication::applicationName().toLower().remove(
                       QRegularExpression(QStringLiteral("[^a-z0-9]"))))
        .arg(::getpid())
        .arg(counter.fetchAndAddRelaxed(1));
}

void createDatabase(const TestServer& server, const QString& name, const QString& from)
{
    QString error;
    // CREATE DATABASE cannot run in a transaction, so it is sent alone, and from the database
    // postgres, because the source of a copy must have no other connections.
    runSql(server.adminConnection(QStringLiteral("postgres")),
           QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 ENCODING 'UTF8'").arg(name, from),
           &error);
    if (!error.isEmpty())
        qFatal("ServerDatabase: cannot create %s: %s", qUtf8Printable(name), qUtf8Printable(error));
}

// A database with the store's tables that the databases of this process
// copy, one per server: a copy is quicker than a connection over TLS that
// creates the tables. Dropped when the process ends.
class SchemaTemplates {
public:
    ~SchemaTemplates()
    {
        // Errors are collected but not looked at: a private server may already have stopped by
        // now.
        QString error;
        for (const Template& known : m_templates)
            runSql(known.server.adminConnection(QStringLiteral("postgres")),
                   QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(known.name),
                   &error);
    }
    QString forServer(const TestServer& server)
    {
        for (const Template& known : m_templates)
            if (known.server.stateFile == server.stateFile && known.server.port == server.port)
                return known.name;
        const QString name = newDatabaseName() + QStringLiteral("_tables");
        // template0 accepts any encoding, while another template must already have the one asked
        // for.
        createDatabase(server, name, QStringLiteral("template0"));
        QString error;
        const QString connection =
            QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 sslmode=disable")
                .arg(quoted(server.socket))
                .arg(server.port)
                .arg(quoted(name), quoted(server.user));
        // The result is not kept, as a connection left open to the template would make the copies
        // fail.
        if (!StoreFactory::createServer(connection, &error))
            qFatal("ServerDatabase: cannot create the tables: %s", qUtf8Printable(error));
        m_templates.push_back({server, name});
        return name;
    }

private:
    struct Template {
        // A copy, not a reference, since the list outlives the PrivateServer a test may have
        // passed in.
        TestServer server;
        QString name;
    };
    std::vector<Template> m_templates;
};

} // namespace

ServerDatabase::ServerDatabase(Schema schema, const TestServer& server)
    : m_server(server), m_name(newDatabaseName())
{
    // Shared by every ServerDatabase of the process, and destroyed at its normal exit, which drops
    // the templates.
    static SchemaTemplates templates;
    createDatabase(m_server, m_name,
                   schema == Schema::Create ? templates.forServer(m_server)
                                            : QStringLiteral("template0"));
}

ServerDatabase::~ServerDatabase()
{
    QString error;
    // FORCE ends connections still open, so a store that outlives this object does not keep the
    // database from being dropped, but loses its connection.
    runSql(m_server.adminConnection(QStringLiteral("postgres")),
           QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name), &error);
}

QString ServerDatabase::connection(const QString& extra) const
{
    QString text = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 sslrootcert=%6")
                       .arg(quoted(m_server.host))
                       .arg(m_server.port)
                       .arg(quoted(m_name), quoted(m_server.user), quoted(m_server.password),
                            quoted(m_server.ca));
    // Added last because libpq takes the last value of a repeated keyword, so extra can replace
    // one above. It is appended as it stands; its values must already be quoted.
    if (!extra.isEmpty())
        text += u' ' + extra;
    return text;
}

QString ServerDatabase::clientConnection(const QString& extra) const
{
    QString text = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 sslrootcert=%6")
                       .arg(quoted(m_server.host))
                       .arg(m_server.port)
                       .arg(quoted(m_name), quoted(m_server.clientUser),
                            quoted(m_server.clientPassword), quoted(m_server.ca));
    if (!extra.isEmpty())
        text += u' ' + extra;
    return text;
}

// Signs in with the state file's user, where computerStore() uses clientuser, and passes an empty
// onFailure on unchanged.
std::unique_ptr<ServerStore> ServerDatabase::open(StoreFailure onFailure) const
{
    QString error;
    auto store = StoreFactory::openServer(connection(), &error, std::move(onFailure));
    if (!store)
        qFatal("ServerDatabase: cannot open the store: %s", qUtf8Printable(error));
    return store;
}

// For SQL that must succeed, as an error ends the test; runs() is for SQL that may fail.
QString ServerDatabase::execSql(const QString& sql) const
{
    QString error;
    const QString value = runSql(m_server.adminConnection(m_name), sql, &error);
    if (!error.isEmpty())
        qFatal("ServerDatabase::execSql: %s\n%s", qUtf8Printable(error), qUtf8Printable(sql));
    return value;
}

bool ServerDatabase::runs(const QString& sql, QString* error) const
{
    // runSql() leaves *error alone on success, so an old message would read as a failure.
    error->clear();
    runSql(m_server.adminConnection(m_name), sql, error);
    return error->isEmpty();
}

namespace {

// The upgrade steps' view of a database of the test server.
class RawServerEditor final : public Schema::Editor {
public:
    explicit RawServerEditor(const ServerDatabase& db) : m_db(db) {}
    Schema::Backend backend() const override { return Schema::Backend::Server; }
    // Each call has a connection of its own, so a step cannot rely on a transaction or setting
    // from its previous exec().
    bool exec(const QString& sql, QString* error) override { return m_db.runs(sql, error); }
    std::optional<std::vector<Schema::StoreColumn>> columnsOf(const QString&,
                                                              QString* error) override
    {
        // No step on the server rebuilds a table.
        *error = QStringLiteral("not needed on the server");
        return std::nullopt;
    }

private:
    const ServerDatabase& m_db;
};

} // namespace

// Needs a database without the store's tables, as version 1's are created here.
void makeServerOfVersion(const ServerDatabase& db, int version, const QString& rows)
{
    db.execSql(QString::fromUtf8(serverVersion1Sql));
    RawServerEditor editor(db);
    QString error;
    // Applies the steps in the order of the list: for version 3, those numbered up to 3.
    for (const Schema::Step& step : Schema::steps())
        if (step.version <= version && !step.apply(editor, &error))
            qFatal("cannot make a database of version %d: %s", version, qUtf8Printable(error));
    // The rows come after the steps, so they must fit the tables of that version. They are joined
    // on after arg(), which leaves any "%1" in them untouched.
    db.execSql(QStringLiteral("CREATE TABLE zelvora_schema (version integer NOT NULL); "
                              "INSERT INTO zelvora_schema VALUES (%1); ")
                   .arg(version) +
               rows);
}

} // namespace ZelvoraTest
