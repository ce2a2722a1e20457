// SPDX-License-Identifier: GPL-3.0-or-later
// What only the store on a PostgreSQL server has, against the throw-away
// server the test command starts (the operations themselves are the store
// tests' table, run on both stores): the schema init makes, the list order
// row for row against the file, 32-bit ids, several computers at once, a
// server that stops, the TLS checks, and copies from the file to the server
// and back.
#include "fixture.h"
#include "probe.h"
#include "storecases.h"
#include "testserver.h"

#include "store/storefactory.h"
#include "store/settings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

using namespace ZelvoraTest;

namespace {

// Records what the failure handler receives.
struct Failures {
    QStringList messages;
    StoreFailure handler()
    {
        return [this](const QString& message) { messages.append(message); };
    }
};

UserRecord account(const QString& username, const QString& password = QStringLiteral("clave"))
{
    return {0, QStringLiteral("José Pérez"), username, password, QDate(1980, 2, 29),
            1, QStringLiteral("Toby")};
}

// The store as the admin tool opens it (the tables' owner) and as a
// computer does (its role, through the functions, the checks in one call):
// both refuse a database the program cannot use, with the same words.
enum class Opener { Owner, Computer };
constexpr Opener openers[] = {Opener::Owner, Opener::Computer};

std::unique_ptr<Store> openAs(Opener opener, const ServerDatabase& db, QString* error,
                              StoreFailure onFailure = {})
{
    return opener == Opener::Computer
               ? openAsComputer(db, error, {}, std::move(onFailure))
               : StoreFactory::openServer(db.connection(), error, std::move(onFailure));
}

const char* nameOf(Opener opener) { return opener == Opener::Owner ? "owner" : "computer"; }

// What the program logs while it lives.
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(keep)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        lines().append(message);
    }
    QtMessageHandler m_previous;
};

// Every text the program and the admin tool give where secret is in play,
// one entry per place: the refusal of a wrong password (in a key=value
// string and in a URI), of a string that cannot be read after the password,
// the string as shown with secret as password and sslpassword, and a row
// whose password and answer are secret that the server refuses (the failure
// handler's message, the log, the tool's standard error).
QStringList textsAround(const ServerDatabase& db, const QString& folder, const QString& secret)
{
    const TestServer& server = TestServer::shared();
    // By concatenation: a percent-encoded secret holds %-signs that arg()
    // would take for its own.
    const QString base = QStringLiteral("host=localhost port=") + QString::number(server.port) +
                         QStringLiteral(" dbname=") + db.name() + QStringLiteral(" user=") +
                         server.user + QStringLiteral(" sslrootcert=") + quoted(server.ca) +
                         QStringLiteral(" password=") + quoted(secret);
    const QString uri = QStringLiteral("postgresql://") + server.user + u':' +
                        QString::fromLatin1(QUrl::toPercentEncoding(secret)) +
                        QStringLiteral("@localhost:") + QString::number(server.port) + u'/' +
                        db.name() + QStringLiteral("?sslrootcert=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(server.ca));
    QStringList texts;
    for (const QString& connection : {base, uri, base + QStringLiteral(" sobra")}) {
        QString error;
        if (ServerStore::open(connection, &error, {}))
            error = QStringLiteral("opened");
        texts.append(error);
    }
    texts.append(
        ServerStore::displayConnection(base + QStringLiteral(" sslpassword=") + quoted(secret)));

    UserRecord refused = account(QStringLiteral("rechazada"), secret);
    refused.fullname = QStringLiteral("Rechazado");
    refused.secreta = secret;
    Failures failures;
    {
        const LogCapture log;
        db.open(failures.handler())->InsertUser(refused);
        texts.append(failures.messages.join(u'\n'));
        texts.append(LogCapture::lines().join(u'\n'));
    }

    const ToolRun tool = childAdmin(
        folder,
        {QStringLiteral("add-user"), QStringLiteral("--fullname"), refused.fullname,
         QStringLiteral("--username"), refused.username, QStringLiteral("--dob"),
         QStringLiteral("1980-01-01"), QStringLiteral("--question"), QStringLiteral("1")},
        (secret + u'\n' + secret + u'\n').toUtf8());
    texts.append(QString::number(tool.status) + u' ' + tool.err);
    return texts;
}

struct Computer {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QStringList lines;

    void start(const QStringList& args)
    {
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(helperProgram(QStringLiteral("child_server")), args);
    }
    bool ready()
    {
        while (!lines.contains(QStringLiteral("ready"))) {
            if (!process->waitForReadyRead(30000))
                return false;
            lines += QString::fromUtf8(process->readAll()).split(u'\n', Qt::SkipEmptyParts);
        }
        return true;
    }
    void go() { process->write("go\n"); }
    bool finish()
    {
        const bool done = process->waitForFinished(120000);
        lines += QString::fromUtf8(process->readAll()).split(u'\n', Qt::SkipEmptyParts);
        return done && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
};

} // namespace

class TestServerStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void createRefusesATakenDatabase();
    void openChecksTheTables();
    void openRefusesIdsOutside32Bits_data();
    void openRefusesIdsOutside32Bits();
    void openRefusesWhatSignInNeedsMissing_data();
    void openRefusesWhatSignInNeedsMissing();
    void readOnlyConnectionWritesNothing();
    void sameOrderAsTheFile();
    void idsStayWithin32Bits();

    void twoComputersAddTheSameUserName();
    void fourComputersAddSwimmers();
    void twoComputersChangeOneSwimmersTests_data();
    void twoComputersChangeOneSwimmersTests();
    void serverStopsWhileOpen();
    void serverStopsUnderTheProgram();
    void interruptedCopyLeavesNothing();
    void copyKeepsHostileTexts_data();
    void copyKeepsHostileTexts();
    void longCopyTellsItsProgress();

    void tlsChecks_data();
    void tlsChecks();
    void rootCertificateTheUserMayNotRead();
    void connectionFailuresSayWhy_data();
    void connectionFailuresSayWhy();
    void emptySslModeIsTheDefault_data();
    void emptySslModeIsTheDefault();
    void encryptedClientKey_data();
    void encryptedClientKey();
    void passwordNeverInAMessage_data();
    void passwordNeverInAMessage();
    void secretsNeverInAMessage_data();
    void secretsNeverInAMessage();

    void copyFileToServerAndBack();
    void copyRefusesAStoreWithRows();
    void integrityCheckFindings();
    void settingsNameTheServer();
};

void TestServerStore::initTestCase()
{
    // libpq takes defaults from the environment and the home folder; the
    // tests must see only what their connection strings say.
    clearLibpqEnvironment();
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
}

void TestServerStore::createRefusesATakenDatabase()
{
    ServerDatabase db(ServerDatabase::Schema::None);
    QString error;
    QVERIFY2(StoreFactory::createServer(db.connection(), &error), qPrintable(error));
    QVERIFY(!StoreFactory::createServer(db.connection(), &error));
    QVERIFY2(error.contains(QStringLiteral("users")) && error.contains(QStringLiteral("friends")),
             qPrintable(error));

    // A single table of the same name is enough to refuse.
    ServerDatabase other(ServerDatabase::Schema::None);
    other.execSql(QStringLiteral("CREATE TABLE friends (x int)"));
    QVERIFY(!StoreFactory::createServer(other.connection(), &error));
    QVERIFY2(error.contains(QStringLiteral("friends")), qPrintable(error));
    QCOMPARE(other.execSql(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'users'")),
             QStringLiteral("0"));
}

void TestServerStore::openChecksTheTables()
{
    for (const Opener opener : openers) {
        QString error;
        ServerDatabase empty(ServerDatabase::Schema::None);
        QVERIFY(!openAs(opener, empty, &error));
        QVERIFY2(error.contains(QStringLiteral("no tiene la tabla users")),
                 qPrintable(nameOf(opener) + (": " + error)));

        ServerDatabase db;
        db.execSql(QStringLiteral("ALTER TABLE friends DROP COLUMN entrega"));
        QVERIFY(!openAs(opener, db, &error));
        QVERIFY2(error.contains(QStringLiteral("friends")) &&
                     error.contains(QStringLiteral("entrega")),
                 qPrintable(nameOf(opener) + (": " + error)));
    }
}

void TestServerStore::openRefusesIdsOutside32Bits_data()
{
    QTest::addColumn<QString>("sql");    // run as another writer would
    QTest::addColumn<QString>("column"); // "table column" the refusal names; empty: it opens

    // The tables keep their ids in range by constraints, which such a
    // writer drops first.
    const QString unbounded = QStringLiteral("ALTER TABLE friends DROP CONSTRAINT "
                                             "friends_user_id_check; ");
    const QString wide = unbounded + "ALTER TABLE friends ALTER COLUMN user_id TYPE bigint; ";
    QTest::newRow("owner beyond 32 bits")
        << wide + "INSERT INTO friends (user_id, fullname) VALUES (4294967297, 'x')"
        << "friends user_id";
    QTest::newRow("owner zero") << unbounded +
                                       "INSERT INTO friends (user_id, fullname) VALUES (0, 'x')"
                                << "friends user_id";
    QTest::newRow("largest owner") << wide + "INSERT INTO friends (user_id, fullname) "
                                             "VALUES (2147483647, 'x')"
                                   << "";
    QTest::newRow("a test's owner zero")
        << "ALTER TABLE evaluations DROP CONSTRAINT evaluations_user_id_check; "
           "INSERT INTO evaluations (swimmer_id, user_id, written_at) VALUES (1, 0, now())"
        << "evaluations user_id";
    // A constraint proves nothing of the rows before it unless it was
    // validated, nor one of another range.
    QTest::newRow("constraint not validated")
        << unbounded + "INSERT INTO friends (user_id, fullname) VALUES (0, 'x'); "
                       "ALTER TABLE friends ADD CONSTRAINT later "
                       "CHECK (user_id BETWEEN 1 AND 2147483647) NOT VALID"
        << "friends user_id";
    QTest::newRow("constraint of a wider range")
        << unbounded + "ALTER TABLE friends ADD CHECK (user_id BETWEEN -5 AND 2147483647); "
                       "INSERT INTO friends (user_id, fullname) VALUES (0, 'x')"
        << "friends user_id";
    QTest::newRow("no constraint, ids in range") << unbounded + "INSERT INTO friends (user_id, "
                                                                "fullname) VALUES (1, 'x')"
                                                 << "";
}

void TestServerStore::openRefusesIdsOutside32Bits()
{
    QFETCH(QString, sql);
    QFETCH(QString, column);

    ServerDatabase db;
    db.execSql(sql);
    for (const Opener opener : openers) {
        QString error;
        const auto store = openAs(opener, db, &error);
        QVERIFY2(bool(store) == column.isEmpty(), qPrintable(nameOf(opener) + (": " + error)));
        if (!store)
            QVERIFY2(
                error.contains(QStringLiteral("La tabla %1 de la base de datos tiene valores "
                                              "de %2 fuera del intervalo de 1 a 2147483647")
                                   .arg(column.section(u' ', 0, 0), column.section(u' ', 1, 1))),
                qPrintable(nameOf(opener) + (": " + error)));
    }
}

void TestServerStore::openRefusesWhatSignInNeedsMissing_data()
{
    QTest::addColumn<QString>("sql");     // run as another hand would
    QTest::addColumn<QString>("refusal"); // what the program's open says; empty: it opens

    const QString toC =
        QStringLiteral("ALTER TABLE users ALTER COLUMN username TYPE text COLLATE \"C\"; ");
    QTest::newRow("as init makes it") << ""
                                      << "";
    QTest::newRow("no unique index") << "DROP INDEX users_username_key"
                                     << "le falta el indice unico de los nombres de usuario";
    QTest::newRow("index not unique")
        << "DROP INDEX users_username_key; CREATE INDEX users_username_key ON users (username)"
        << "le falta el indice unico de los nombres de usuario";
    QTest::newRow("index under another collation")
        << "DROP INDEX users_username_key; "
           "CREATE UNIQUE INDEX users_username_key ON users (username COLLATE \"C\")"
        << "le falta el indice unico de los nombres de usuario";
    QTest::newRow("no collation") << toC + "DROP COLLATION zelvora_name"
                                  << "le falta la intercalacion zelvora_name";
    QTest::newRow("collation that tells letter case apart")
        << toC + "DROP COLLATION zelvora_name; "
                 "CREATE COLLATION zelvora_name (provider = icu, locale = 'und'); "
                 "ALTER TABLE users ALTER COLUMN username TYPE text COLLATE zelvora_name"
        << "le falta la intercalacion zelvora_name";
}

// Without the collation or the unique index every sign-in would end the
// program: its open refuses, pointing to the check, which still reads the
// database through a read-only connection and reports it.
void TestServerStore::openRefusesWhatSignInNeedsMissing()
{
    QFETCH(QString, sql);
    QFETCH(QString, refusal);

    ServerDatabase db;
    QVERIFY(db.open()->InsertUser(account(QStringLiteral("ana"))));
    if (!sql.isEmpty())
        db.execSql(sql);
    for (const Opener opener : openers) {
        QString error;
        const auto program = openAs(opener, db, &error, fatalError);
        QVERIFY2(bool(program) == refusal.isEmpty(), qPrintable(nameOf(opener) + (": " + error)));
        if (program) {
            QCOMPARE(program->FindUserByLogin(QStringLiteral("ANA"), QStringLiteral("clave")).count,
                     1);
            continue;
        }
        QVERIFY2(error.contains(refusal) &&
                     error.contains(QLatin1String("\"zelvora-admin check\"")),
                 qPrintable(nameOf(opener) + (": " + error)));
    }
    if (refusal.isEmpty())
        return;
    QString error;
    const auto check =
        StoreFactory::openServer(db.connection(), &error, fatalError, {.readOnly = true});
    QVERIFY2(check, qPrintable(error));
    QVERIFY(check->IntegrityCheck() != QStringList{QStringLiteral("ok")});
}

// The admin tool's check and backup read through such a connection.
void TestServerStore::readOnlyConnectionWritesNothing()
{
    ServerDatabase db;
    QVERIFY(db.open()->InsertUser(account(QStringLiteral("ana"))));
    Failures failures;
    QString error;
    const auto store =
        StoreFactory::openServer(db.connection(), &error, failures.handler(), {.readOnly = true});
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->FindUserByUsername(QStringLiteral("ANA")).count, 1);
    QCOMPARE(store->IntegrityCheck(), QStringList{QStringLiteral("ok")});
    QCOMPARE(store->InsertSwimmer(1, swimmer(QStringLiteral("No"))), 0);
    QCOMPARE(failures.messages.size(), 1);
    QVERIFY2(failures.messages[0].contains(QStringLiteral("read-only transaction")),
             qPrintable(failures.messages[0]));
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("0"));
}

void TestServerStore::sameOrderAsTheFile()
{
    // Accented letters with their base letter, n-tilde after n, capitals and
    // small letters together, equal names by id; inserted shuffled.
    QStringList inserted{
        QStringLiteral("Álvarez Ana"), QStringLiteral("alvaro luis"), QStringLiteral("Avendaño"),
        QStringLiteral("Ávila"),       QStringLiteral("Azcona"),      QStringLiteral("bravo"),
        QStringLiteral("Cano"),        QStringLiteral("castro"),      QStringLiteral("Nunez"),
        QStringLiteral("Nuñez"),       QStringLiteral("Núñez"),       QStringLiteral("nuño"),
        QStringLiteral("Ñandú"),       QStringLiteral("ñu"),          QStringLiteral("Ortega"),
        QStringLiteral("Zúñiga"),      QStringLiteral("ana"),         QStringLiteral("Ana"),
        QStringLiteral("ANA"),         QStringLiteral("Íñigo"),       QStringLiteral("inés"),
        QStringLiteral("Óscar"),       QStringLiteral("oscar"),       QStringLiteral("Chávez"),
        QStringLiteral("Llorente"),    QStringLiteral("luna"),        QStringLiteral("Úrsula")};
    std::mt19937 random(11);
    std::shuffle(inserted.begin(), inserted.end(), random);

    TempProgram program;
    const qint32 fileCoach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    ServerDatabase db;
    const auto server = db.open();
    QVERIFY(server->InsertUser(account(QStringLiteral("ana"))));
    const qint32 serverCoach = server->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    QCOMPARE(serverCoach, fileCoach);
    const auto file = program.openStore();
    for (const QString& name : inserted) {
        QCOMPARE(server->InsertSwimmer(serverCoach, swimmer(name)),
                 file->InsertSwimmer(fileCoach, swimmer(name)));
    }
    const auto fromServer = server->ListSwimmers(serverCoach);
    QCOMPARE(fromServer.size(), size_t(inserted.size()));
    QCOMPARE(rowTexts(fromServer), rowTexts(file->ListSwimmers(fileCoach)));
    // And it is the Spanish order: n-tilde after every n, equal names by id.
    const QStringList order = swimmerNames(fromServer);
    QVERIFY(order.indexOf(QStringLiteral("Ñandú")) > order.indexOf(QStringLiteral("nuño")));
    QVERIFY(order.indexOf(QStringLiteral("Nuñez")) > order.indexOf(QStringLiteral("Nunez")));
    QVERIFY(order.indexOf(QStringLiteral("Ávila")) < order.indexOf(QStringLiteral("Azcona")));
    const auto ana = std::find_if(fromServer.begin(), fromServer.end(), [](const SwimmerRecord& r) {
        return r.fullname.compare(QStringLiteral("ana"), Qt::CaseInsensitive) == 0;
    });
    QVERIFY(ana + 2 < fromServer.end());
    QVERIFY(ana[0].id < ana[1].id && ana[1].id < ana[2].id);
}

void TestServerStore::idsStayWithin32Bits()
{
    ServerDatabase db;
    Failures failures;
    const auto store = db.open(failures.handler());
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    db.execSql(
        QStringLiteral("SELECT setval(pg_get_serial_sequence('friends', 'id'), 2147483646)"));
    QCOMPARE(store->InsertSwimmer(coach, swimmer(QStringLiteral("Última"))), 2147483647);
    QCOMPARE(failures.messages, QStringList());
    // The next one has no id left: a clear failure, nothing written.
    QCOMPARE(store->InsertSwimmer(coach, swimmer(QStringLiteral("Sin sitio"))), 0);
    QCOMPARE(failures.messages.size(), 1);
    QVERIFY2(failures.messages[0].contains(QStringLiteral("maximum value")),
             qPrintable(failures.messages[0]));
    QCOMPARE(store->ListSwimmers(coach).size(), size_t{1});
    // Nor can another writer put a zero or negative id there.
    QString error;
    for (const char* id : {"0", "-5"}) {
        QVERIFY(!db.runs(QStringLiteral("INSERT INTO friends (id, user_id, fullname) "
                                        "VALUES (%1, 1, 'x')")
                             .arg(QLatin1String(id)),
                         &error));
        QVERIFY2(error.contains(QStringLiteral("check constraint")), qPrintable(error));
    }
    QVERIFY(!db.runs(QStringLiteral("INSERT INTO users (user_id) VALUES (0)"), &error));
}

void TestServerStore::twoComputersAddTheSameUserName()
{
    ServerDatabase db;
    // Several rounds, each name in other letter case on each computer.
    const QList<QStringList> rounds{{QStringLiteral("compartido"), QStringLiteral("COMPARTIDO")},
                                    {QStringLiteral("José"), QStringLiteral("JOSÉ")},
                                    {QStringLiteral("Όλγα"), QStringLiteral("ΌΛΓΑ")},
                                    {QStringLiteral("Ирина"), QStringLiteral("ИРИНА")}};
    for (const QStringList& round : rounds) {
        std::vector<Computer> computers(2);
        for (size_t i = 0; i < computers.size(); ++i)
            computers[i].start({QStringLiteral("add-user"), db.connection(), round[int(i)]});
        for (Computer& computer : computers)
            QVERIFY(computer.ready());
        for (Computer& computer : computers)
            computer.go();
        int added = 0;
        int taken = 0;
        for (Computer& computer : computers) {
            QVERIFY2(computer.finish(), qPrintable(computer.lines.join(u'\n')));
            added += computer.lines.count(QStringLiteral("user-added"));
            taken += computer.lines.count(QStringLiteral("user-taken"));
        }
        QCOMPARE(added, 1);
        QCOMPARE(taken, 1);
        QCOMPARE(db.open()->FindUserByUsername(round[0]).count, 1);
    }
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM users")),
             QString::number(rounds.size()));
}

void TestServerStore::fourComputersAddSwimmers()
{
    ServerDatabase db;
    const auto store = db.open();
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    constexpr int perComputer = 100;
    std::vector<Computer> computers(4);
    for (size_t i = 0; i < computers.size(); ++i)
        computers[i].start({QStringLiteral("adder"), db.connection(), QString::number(coach),
                            QStringLiteral("computadora%1").arg(i), QString::number(perComputer)});
    for (Computer& computer : computers)
        QVERIFY(computer.ready());
    for (Computer& computer : computers)
        computer.go();
    std::set<qint32> added;
    for (Computer& computer : computers) {
        QVERIFY2(computer.finish(), qPrintable(computer.lines.join(u'\n')));
        QVERIFY(computer.lines.contains(QStringLiteral("done")));
        int mine = 0;
        for (const QString& line : std::as_const(computer.lines))
            if (line.startsWith(u'+')) {
                added.insert(line.mid(1).toInt());
                ++mine;
            }
        QCOMPARE(mine, perComputer);
    }
    // Ids never handed out twice, and every one is there.
    QCOMPARE(added.size(), size_t{4 * perComputer});
    std::set<qint32> present;
    for (const SwimmerRecord& row : store->ListSwimmers(coach))
        present.insert(row.id);
    QCOMPARE(present, added);
}

void TestServerStore::twoComputersChangeOneSwimmersTests_data()
{
    // The swimmer has a test of 2026-01-10 and its latest of 2026-02-10.
    // "held" is the change whose transaction stays open after its write
    // while the other computer's change, "meanwhile", runs on the same
    // swimmer; "latest" is the date of the latest test after both.
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QDate>("latest");

    QTest::newRow("newer test, delete of the latest") << "newer test"
                                                      << "delete latest" << QDate(2026, 3, 10);
    QTest::newRow("delete of the latest, newer test") << "delete latest"
                                                      << "newer test" << QDate(2026, 3, 10);
    QTest::newRow("new date, test in between") << "date back"
                                               << "test in between" << QDate(2026, 1, 20);
    QTest::newRow("test in between, new date") << "test in between"
                                               << "date back" << QDate(2026, 1, 20);
    QTest::newRow("edit, re-test with the same results") << "edit"
                                                         << "same results" << QDate(2026, 3, 10);
    QTest::newRow("re-test with the same results, edit") << "same results"
                                                         << "edit" << QDate(2026, 3, 10);
}

// Two computers change one swimmer's tests at the same instant: one
// computer's transaction is held open once its write has run, while the
// other's change runs into it (and waits for its locks, or commits). Both
// changes land, and the swimmer's row is then its latest test.
void TestServerStore::twoComputersChangeOneSwimmersTests()
{
    QFETCH(QString, held);
    QFETCH(QString, meanwhile);
    QFETCH(QDate, latest);
    ServerDatabase db;
    Failures failures;
    Failures otherFailures;
    ServerStore* holder = nullptr;
    std::unique_ptr<ServerStore> other;
    bool armed = false;
    bool interleaved = false;
    std::thread worker;
    std::atomic<bool> otherDone = false;
    bool otherWrote = false;
    const auto activity = [&](qint64 pid, const char* condition) {
        return db.execSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 "
                                         "AND %2")
                              .arg(pid)
                              .arg(QString::fromLatin1(condition))) == u"1";
    };

    qint32 coach = 0;
    qint32 id = 0;
    qint32 latestId = 0;
    qint64 version = 0;
    EvaluationTexts previous;
    // Each change by name, on one computer's store; whether it wrote.
    const auto change = [&](ServerStore& store, const QString& name) {
        EvaluationTexts newer = previous;
        newer.email = QStringLiteral("16.6");
        if (name == u"newer test")
            return store.InsertEvaluation(id, coach, QDate(2026, 3, 10), newer) > 0;
        if (name == u"test in between")
            return store.InsertEvaluation(id, coach, QDate(2026, 1, 20), newer) > 0;
        if (name == u"same results")
            return store.InsertEvaluation(id, coach, QDate(2026, 3, 10), previous) > 0;
        if (name == u"delete latest")
            return store.DeleteEvaluation(latestId, coach) == EvaluationWrite::Written;
        if (name == u"date back")
            return store.UpdateEvaluationDate(latestId, coach, QDate(2025, 12, 10)) ==
                   EvaluationWrite::Written;
        SwimmerTexts edited = swimmer(QStringLiteral("Nadia"));
        previous.applyTo(edited);
        edited.email = QStringLiteral("17.2");
        return store.UpdateSwimmer(id, coach, version, edited) == SwimmerWrite::Written;
    };

    StoreOptions options;
    options.afterWriteSent = [&](int step) {
        if (!armed || step != 2 || interleaved)
            return;
        interleaved = true;
        // The held write has run on the server; its transaction is open.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return activity(backendPid(*holder),
                                "state = 'idle in transaction' AND query LIKE 'WITH%'");
            },
            10000));
        const qint64 otherPid = backendPid(*other);
        worker = std::thread([&] {
            otherWrote = change(*other, meanwhile);
            otherDone = true;
        });
        QVERIFY(QTest::qWaitFor(
            [&] { return otherDone || activity(otherPid, "wait_event_type = 'Lock'"); }, 10000));
    };
    QString error;
    const auto store =
        StoreFactory::openServer(db.connection(), &error, failures.handler(), options);
    QVERIFY2(store, qPrintable(error));
    holder = store.get();
    other = StoreFactory::openServer(db.connection(), &error, otherFailures.handler());
    QVERIFY2(other, qPrintable(error));
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    id = store->InsertSwimmer(coach, swimmer(QStringLiteral("Nadia")), QDate(2026, 1, 10));
    previous = EvaluationTexts::of(swimmer(QStringLiteral("Nadia")));
    previous.email = QStringLiteral("17.9");
    latestId = store->InsertEvaluation(id, coach, QDate(2026, 2, 10), previous);
    QVERIFY(latestId > 0);
    version = store->ListSwimmers(coach).at(0).version;

    armed = true;
    const bool wrote = change(*store, held);
    if (worker.joinable())
        worker.join();
    QVERIFY(interleaved);
    QVERIFY(wrote);
    QVERIFY(otherWrote);
    QCOMPARE(failures.messages, QStringList());
    QCOMPARE(otherFailures.messages, QStringList());

    const auto tests = store->ListEvaluations(id, coach);
    const auto last = std::max_element(tests.begin(), tests.end(), takenBefore);
    QVERIFY(last != tests.end());
    QCOMPARE(last->taken_on, latest);
    const auto texts = [](const EvaluationTexts& evaluation) {
        QStringList all;
        for (int i = 0; i < EvaluationTexts::count; ++i)
            all.append(evaluation.at(i));
        return all;
    };
    QCOMPARE(texts(EvaluationTexts::of(store->ListSwimmers(coach).at(0))), texts(*last));
    QCOMPARE(store->IntegrityCheck(), QStringList{QStringLiteral("ok")});
}

// The server stops (as a crash or a pulled cable would) while the program
// is open: every operation then fails through the handler with a clear
// message naming the server, writes nothing, and what was saved before is
// there when the server is back.
void TestServerStore::serverStopsWhileOpen()
{
    PrivateServer own;
    ServerDatabase db(ServerDatabase::Schema::Create, own.server());
    Failures failures;
    const auto store = db.open(failures.handler());
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    const qint32 saved = store->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada")));
    QVERIFY(saved > 0);

    own.halt();
    QCOMPARE(store->InsertSwimmer(coach, swimmer(QStringLiteral("Perdida"))), 0);
    QCOMPARE(failures.messages.size(), 1);
    const QString message = failures.messages[0];
    QVERIFY2(message.contains(QStringLiteral("servidor")) &&
                 message.contains(QStringLiteral("localhost")) &&
                 message.contains(QString::number(own.server().port)),
             qPrintable(message));
    QVERIFY(!message.contains(own.server().password));
    QVERIFY(store->ListSwimmers(coach).empty());
    QCOMPARE(store->UpdateSwimmer(saved, coach, SwimmerRecord::firstVersion,
                                  swimmer(QStringLiteral("Cambiada"))),
             SwimmerWrite::Gone);
    QCOMPARE(store->FindUserByUsername(QStringLiteral("ana")).count, 0);
    QCOMPARE(failures.messages.size(), 4);

    own.resume();
    const auto back = db.open();
    const auto rows = back->ListSwimmers(coach);
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(rows[0].id, saved);
    QCOMPARE(rows[0].fullname, QStringLiteral("Guardada"));
}

// The program's own path: a save after the server stopped ends the program
// with the clear message, and nothing of that save is on the server after.
void TestServerStore::serverStopsUnderTheProgram()
{
    PrivateServer own;
    ServerDatabase db(ServerDatabase::Schema::Create, own.server());
    qint32 coach = 0;
    {
        const auto store = db.open();
        QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
        coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
        QVERIFY(store->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada"))) > 0);
    }
    TempProgram program;
    QString error;
    QVERIFY(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                                 db.connection(), &error));

    Computer computer;
    computer.start({QStringLiteral("program"), program.folder(), QString::number(coach)});
    QVERIFY2(computer.ready(), qPrintable(computer.lines.join(u'\n')));
    own.halt();
    computer.go();
    QVERIFY(computer.process->waitForFinished(60000));
    computer.lines +=
        QString::fromUtf8(computer.process->readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QString output = computer.lines.join(u'\n');
    QCOMPARE(computer.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(computer.process->exitCode(), 1);
    QVERIFY2(output.contains(QStringLiteral("Se perdio la conexion con el servidor")) &&
                 output.contains(QString::number(own.server().port)),
             qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("saved")), qPrintable(output));
    QVERIFY(!output.contains(own.server().password));

    own.resume();
    QCOMPARE(swimmerNames(db.open()->ListSwimmers(coach)), QStringList{QStringLiteral("Guardada")});
}

// A copy is one transaction: cut off in the middle, it leaves no row.
void TestServerStore::interruptedCopyLeavesNothing()
{
    ServerDatabase db;
    StoreContents contents;
    contents.users.push_back(account(QStringLiteral("ana")));
    contents.users[0].user_id = 1;
    for (qint32 id = 1; id <= 40000; ++id) {
        SwimmerRecord row;
        static_cast<SwimmerTexts&>(row) = swimmer(QStringLiteral("Nadador %1").arg(id));
        row.id = id;
        row.user_id = 1;
        contents.swimmers.push_back(row);
    }
    const auto store = db.open();
    QString error;
    bool copied = true;
    std::thread copy([&] { copied = store->InsertAll(contents, &error); });
    // Cut the copy's connection once it is writing swimmers.
    QTRY_VERIFY_WITH_TIMEOUT(
        db.execSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                  "datname = current_database() AND "
                                  "query LIKE 'COPY friends%'")) == u"1",
        20000);
    db.execSql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                              "datname = current_database() AND pid <> pg_backend_pid()"));
    copy.join();
    QVERIFY(!copied);
    QVERIFY2(!error.isEmpty(), "the cut copy said nothing");
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("0"));
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM users")), QStringLiteral("0"));
}

void TestServerStore::copyKeepsHostileTexts_data() { addHostileTextRows(); }

// Every text of every table arrives byte for byte, in its own column, and
// the Nulls the columns allow stay Null beside it.
void TestServerStore::copyKeepsHostileTexts()
{
    QFETCH(QString, text);
    ServerDatabase db;
    StoreContents contents;
    UserRecord user{1, text, text, text + u'p', QDate(1980, 2, 29), std::nullopt, text + u'a'};
    contents.users = {user, user};
    contents.users[1].user_id = 2;
    contents.users[1].username = text + u'2';
    contents.users[1].secretq = 3;
    for (qint32 id = 1; id <= 3; ++id) {
        SwimmerRecord row;
        for (int i = 0; i < SwimmerTexts::count; ++i)
            row.at(i) = text + QString::number(i);
        row.id = id * 10;
        row.user_id = id == 3 ? 2 : 1;
        row.version = id;
        contents.swimmers.push_back(row);
        EvaluationRecord test;
        for (QString EvaluationTexts::*field : EvaluationTexts::fields)
            test.*field = text + u'e';
        test.id = id;
        test.swimmer_id = row.id;
        test.user_id = row.user_id;
        test.taken_on = id == 1 ? QDate() : QDate(2026, 3, id);
        test.written_at = QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59, 999), Qt::UTC);
        contents.evaluations.push_back(test);
    }
    contents.lastUserId = 2;
    contents.lastSwimmerId = 30;
    contents.lastEvaluationId = 3;
    QString error;
    QVERIFY2(db.open()->InsertAll(contents, &error), qPrintable(error));
    const std::optional<StoreContents> copied = db.open()->ReadAll(&error);
    QVERIFY2(copied, qPrintable(error));
    QVERIFY(copied->users == contents.users);
    QVERIFY(copied->swimmers == contents.swimmers);
    QVERIFY(copied->evaluations == contents.evaluations);
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM users WHERE secretq IS NULL")),
             QStringLiteral("1"));
}

// A long copy says how far it has got as the rows go, never past the end.
void TestServerStore::longCopyTellsItsProgress()
{
    ServerDatabase db;
    StoreContents contents;
    contents.users.push_back(account(QStringLiteral("ana")));
    contents.users[0].user_id = 1;
    for (qint32 id = 1; id <= 25000; ++id) {
        SwimmerRecord row;
        static_cast<SwimmerTexts&>(row) = swimmer(QStringLiteral("Nadador %1").arg(id));
        row.id = id;
        row.user_id = 1;
        contents.swimmers.push_back(row);
    }
    contents.lastUserId = 1;
    contents.lastSwimmerId = 25000;
    const auto store = db.open();
    std::vector<std::pair<qint64, qint64>> told;
    store->setCopyProgress([&](qint64 sent, qint64 total) { told.emplace_back(sent, total); });
    QString error;
    QVERIFY2(store->InsertAll(contents, &error), qPrintable(error));
    QVERIFY2(told.size() >= 2, "a copy of 25,001 rows told no progress");
    for (size_t i = 0; i < told.size(); ++i) {
        QCOMPARE(told[i].second, qint64{25001});
        QVERIFY(told[i].first <= told[i].second);
        QVERIFY(i == 0 || told[i].first > told[i - 1].first);
    }
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("25000"));
}

void TestServerStore::tlsChecks_data()
{
    QTest::addColumn<QString>("options"); // after host, port, database, user and password
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("reason"); // in Spanish
    QTest::addColumn<QString>("detail"); // libpq's words after it; empty: none

    const TestServer& server = TestServer::shared();
    const QString ca = QStringLiteral("sslrootcert=") + quoted(server.ca);
    const QString wrongCa = QStringLiteral("sslrootcert=") + quoted(server.wrongCa);
    const QString port = QString::number(server.port);
    QTest::newRow("no sslmode: verified") << ca << true << true << ""
                                          << "";
    QTest::newRow("no sslmode, 127.0.0.1: verified")
        << ca + QStringLiteral(" host=127.0.0.1") << true << true << ""
        << "";
    QTest::newRow("no sslmode, wrong authority")
        << wrongCa << false << false
        << "(localhost, puerto " + port +
               "): su certificado no se puede comprobar con el certificado raiz " + server.wrongCa +
               " (lo firmo otra autoridad, o ha caducado)."
        << "certificate verify failed";
    QTest::newRow("no sslmode, wrong host name")
        << ca + QStringLiteral(" host=zelvora.invalid hostaddr=127.0.0.1") << false << false
        << "(zelvora.invalid, puerto " + port +
               "): su certificado no es para el nombre zelvora.invalid. Indique en host el "
               "nombre que figura en el certificado del servidor."
        << "does not match host name";
    QTest::newRow("no sslmode, no root certificate")
        << QString() << false << false
        << ": falta el certificado raiz " +
               QDir::home().filePath(QStringLiteral(".postgresql/root.crt")) +
               ", con el que se comprueba el certificado del servidor."
        << "";
    QTest::newRow("no sslmode, root certificate missing")
        << QStringLiteral("sslrootcert=/nonexistent/ca.crt") << false << false
        << ": falta el certificado raiz /nonexistent/ca.crt,"
        << "";
    // Libpq says only "could not read" with nothing after the colon.
    QTest::newRow("no sslmode, root certificate unreadable")
        << QStringLiteral("sslrootcert=") + quoted(QDir::homePath()) << false << false
        << ": no se puede leer el certificado raiz " + QDir::homePath() +
               " (sslrootcert): no es un archivo normal."
        << "";
    QTest::newRow("verify-ca says so: host name not checked")
        << ca + QStringLiteral(" host=zelvora.invalid hostaddr=127.0.0.1 sslmode=verify-ca") << true
        << true << ""
        << "";
    // (With a root certificate at hand, libpq's require checks the authority.)
    QTest::newRow("require says so: no root certificate needed")
        << QStringLiteral("sslmode=require") << true << true << ""
        << "";
    QTest::newRow("disable says so") << QStringLiteral("sslmode=disable") << true << false << ""
                                     << "";
}

void TestServerStore::tlsChecks()
{
    QFETCH(QString, options);
    QFETCH(bool, opens);
    QFETCH(bool, encrypted);
    QFETCH(QString, reason);
    QFETCH(QString, detail);

    ServerDatabase db;
    const TestServer& server = TestServer::shared();
    // Later keywords win, so the options may replace the host.
    const QString connection =
        QStringLiteral("host=localhost port=%1 dbname=%2 user=%3 password=%4 "
                       "application_name=zelvora_tls %5")
            .arg(server.port)
            .arg(db.name(), server.user, quoted(server.password), options);
    QString error;
    const auto store = StoreFactory::openServer(connection, &error, {});
    QCOMPARE(bool(store), opens);
    if (!opens) {
        QVERIFY2(error.startsWith(QStringLiteral("No se puede conectar con el servidor de la base "
                                                 "de datos")),
                 qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("\nDetalle: ")) == !detail.isEmpty(),
                 qPrintable(error));
        QVERIFY2(error.contains(detail), qPrintable(error));
        // Never the advice to weaken the check, which libpq gives.
        QVERIFY2(!error.contains(QStringLiteral("sslmode")), qPrintable(error));
        QVERIFY2(!error.contains(u'\t'), qPrintable(error));
        QVERIFY(!error.contains(server.password));
        return;
    }
    QCOMPARE(db.execSql(QStringLiteral("SELECT s.ssl FROM pg_stat_ssl s JOIN pg_stat_activity a "
                                       "USING (pid) WHERE a.application_name = 'zelvora_tls' "
                                       "AND a.datname = current_database()")),
             encrypted ? QStringLiteral("t") : QStringLiteral("f"));
}

// A root certificate that the user who runs the program may not read:
// libpq says only that it "could not read" it, with nothing after the colon.
// Root reads any file, so as root the program runs as nobody.
void TestServerStore::rootCertificateTheUserMayNotRead()
{
    QTemporaryDir folder;
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    const QString ca = folder.filePath(QStringLiteral("ca.crt"));
    QVERIFY(QFile::copy(TestServer::shared().ca, ca));
    QVERIFY(QFile::setPermissions(ca, QFileDevice::Permissions()));
    ServerDatabase db;
    const QString connection =
        db.connection(QStringLiteral("sslrootcert=") + quoted(ca)); // later keywords win
    QString error;
    if (::geteuid() == 0) {
        QProcess child;
        runAs(child, nobodyUser());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder.path());
        child.setProcessEnvironment(environment);
        child.start(helperProgram(QStringLiteral("child_server")),
                    {QStringLiteral("open"), connection});
        QVERIFY(child.waitForFinished(60000));
        error = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    } else {
        QVERIFY(!ServerStore::open(connection, &error, {}));
        error.prepend(QStringLiteral("fatal: "));
    }
    QCOMPARE(error, QStringLiteral("fatal: No se puede conectar con el servidor de la base de "
                                   "datos: no se puede leer el certificado raiz ") +
                        ca + QStringLiteral(" (sslrootcert): ") +
                        QString::fromLocal8Bit(std::strerror(EACCES)));
}

void TestServerStore::connectionFailuresSayWhy_data()
{
    QTest::addColumn<QString>("options");     // after the test server's host, port and user
    QTest::addColumn<QByteArray>("passFile"); // the password file's lines; null: no file
    QTest::addColumn<bool>("othersMayRead");  // the password file's mode
    QTest::addColumn<QStringList>("reasons"); // {passfile} for the file's path

    const TestServer& server = TestServer::shared();
    const QString port = QString::number(server.port);
    const QString asked = QStringLiteral("(localhost, puerto ") + port +
                          QStringLiteral("): pide la contrasena del usuario ") + server.user +
                          QStringLiteral(" y no se ha encontrado ninguna. Se busco la linea ");
    const QString rules = QStringLiteral("Ese archivo solo debe poder leerlo su propietario (chmod "
                                         "0600), y en sus campos los caracteres : y \\ se "
                                         "escriben \\: y \\\\.");
    const QString lookedUp = QStringLiteral("localhost:") + port + u':' +
                             QStringLiteral("postgres") + u':' + server.user;
    QTest::newRow("refused")
        << QStringLiteral("port=1 password=x") << QByteArray() << false
        << QStringList{
               QStringLiteral("(localhost, puerto 1): rechaza la conexion. Compruebe que el "
                              "servidor esta en marcha y que escucha en ese puerto."),
               QStringLiteral("Connection refused")};
    QTest::newRow("wrong password")
        << QStringLiteral("password=Clave-Mala") << QByteArray() << false
        << QStringList{QStringLiteral("(localhost, puerto ") + port +
                           QStringLiteral("): no acepta la contrasena del usuario ") + server.user +
                           u'.',
                       QStringLiteral("password authentication failed")};
    QTest::newRow("no password, no password file")
        << QString() << QByteArray() << false
        << QStringList{asked + lookedUp +
                           QStringLiteral(" (servidor:puerto:base de datos:usuario) en el archivo "
                                          "de contrasenas {passfile}, que no existe."),
                       rules, QStringLiteral("no password supplied")};
    QTest::newRow("no password, a file that others may read")
        << QString() << (lookedUp + QStringLiteral(":x\n")).toUtf8() << true
        << QStringList{QStringLiteral("{passfile}, que no se usa porque otros usuarios pueden "
                                      "leerlo."),
                       rules};
    QTest::newRow("no password, no line for it")
        << QString() << QByteArray("localhost:1:postgres:otro:x\n") << false
        << QStringList{QStringLiteral("{passfile}, que no tiene una linea para ellos."), rules};
    QTest::newRow("no password, a user name to escape")
        << QStringLiteral("user='ana:b\\\\c'") << QByteArray() << false
        << QStringList{QStringLiteral("Se busco la linea localhost:") + port +
                       QStringLiteral(":postgres:ana\\:b\\\\c (")};
}

// Each cause the club can mend, said in Spanish with what to look at, and
// libpq's or the server's own words after it.
void TestServerStore::connectionFailuresSayWhy()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, passFile);
    QFETCH(bool, othersMayRead);
    QFETCH(QStringList, reasons);

    QTemporaryDir folder;
    const QString passPath = folder.filePath(QStringLiteral("contrasenas"));
    if (!passFile.isNull()) {
        QFile file(passPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(passFile);
        file.close();
        QVERIFY(file.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner |
            (othersMayRead ? QFileDevice::ReadOther : QFileDevice::Permissions())));
    }
    const TestServer& server = TestServer::shared();
    const QString connection = QStringLiteral("host=localhost port=%1 dbname=postgres user=%2 "
                                              "sslrootcert=%3 passfile=%4 %5")
                                   .arg(server.port)
                                   .arg(server.user, quoted(server.ca), quoted(passPath), options);
    QString error;
    QVERIFY(!ServerStore::open(connection, &error, {}));
    QVERIFY2(error.startsWith(QStringLiteral("No se puede conectar con el servidor de la base de "
                                             "datos (")),
             qPrintable(error));
    for (QString reason : reasons)
        QVERIFY2(error.contains(reason.replace(QStringLiteral("{passfile}"), passPath)),
                 qPrintable(error));
    QVERIFY2(!error.contains(u'\t') && !error.contains(QStringLiteral("sslmode")),
             qPrintable(error));
}

void TestServerStore::emptySslModeIsTheDefault_data()
{
    // {database} and {sslmode} stand for the database and sslmode's value.
    QTest::addColumn<QString>("form");

    const TestServer& server = TestServer::shared();
    const QString keywords = QStringLiteral("host=localhost port=") + QString::number(server.port) +
                             QStringLiteral(" dbname={database} user=") + server.user +
                             QStringLiteral(" password=") + server.password;
    const QString uri = QStringLiteral("postgresql://") + server.user + u':' + server.password +
                        QStringLiteral("@localhost:") + QString::number(server.port) +
                        QStringLiteral("/{database}?");
    // Without the authority that signed the server's certificate.
    for (const auto& [name, root] : {std::pair{"wrong authority", server.wrongCa},
                                     std::pair{"no root certificate", QString()}}) {
        const QString option = root.isEmpty() ? QString() : QStringLiteral(" sslrootcert=") + root;
        QTest::addRow("sslmode= at the end, %s", name)
            << keywords + option + QStringLiteral(" sslmode={sslmode}");
        QTest::addRow("sslmode='', %s", name)
            << keywords + QStringLiteral(" sslmode='{sslmode}'") + option;
        QTest::addRow("URI with ?sslmode=, %s", name)
            << uri + (root.isEmpty() ? QString() : QStringLiteral("sslrootcert=") + root + u'&') +
                   QStringLiteral("sslmode={sslmode}");
    }
}

// An sslmode without a value names no mode: verify-full applies, and the
// connection is refused as verify-full refuses it, never made without the
// check or in plain text.
void TestServerStore::emptySslModeIsTheDefault()
{
    QFETCH(QString, form);

    ServerDatabase db;
    form.replace(QStringLiteral("{database}"), db.name());
    QString error;
    QVERIFY2(!ServerStore::open(QString(form).replace(QStringLiteral("{sslmode}"), QString()),
                                &error, {}),
             "opened without the certificate check");
    QString verifyFull;
    QVERIFY(!ServerStore::open(
        QString(form).replace(QStringLiteral("{sslmode}"), QStringLiteral("verify-full")),
        &verifyFull, {}));
    QCOMPARE(error, verifyFull);
}

void TestServerStore::encryptedClientKey_data()
{
    QTest::addColumn<QString>("phrase"); // the sslpassword; empty: none
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no sslpassword")
        << "" << false << "Si la clave esta cifrada, su frase de paso va en la opcion sslpassword";
    QTest::newRow("its sslpassword") << "Frase-De-Paso-31" << true << "";
    QTest::newRow("another sslpassword")
        << "Otra-Frase-77" << false << "con la frase de paso de sslpassword";
}

// A client certificate whose key is encrypted (the server asks for none, but
// libpq reads the key all the same): its pass phrase comes from sslpassword
// or not at all. Run in a process without a terminal whose standard input is
// a pipe that no one writes to, where a prompt would wait for ever.
void TestServerStore::encryptedClientKey()
{
    QFETCH(QString, phrase);
    QFETCH(bool, opens);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("cliente.key"));
    const QString certificate = folder.filePath(QStringLiteral("cliente.crt"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-passout"),
                   QStringLiteral("pass:Frase-De-Paso-31"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=zelvora_test"), QStringLiteral("-days"), QStringLiteral("1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
    QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    ServerDatabase db;
    QString options = QStringLiteral("sslcert=%1 sslkey=%2").arg(quoted(certificate), quoted(key));
    if (!phrase.isEmpty())
        options += QStringLiteral(" sslpassword=") + quoted(phrase);
    QProcess child;
    child.setChildProcessModifier([] { ::setsid(); });
    child.start(helperProgram(QStringLiteral("child_server")),
                {QStringLiteral("open"), db.connection(options)});
    const bool finished = child.waitForFinished(60000);
    if (!finished)
        child.kill();
    QVERIFY2(finished, "still waiting for the pass phrase");
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    if (opens) {
        QCOMPARE(output, QStringLiteral("opened\n"));
        return;
    }
    QVERIFY2(output.startsWith(QStringLiteral("fatal: No se puede conectar")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("no se puede leer la clave privada ") + key),
             qPrintable(output));
    QVERIFY2(output.contains(reason), qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("Frase")));
}

void TestServerStore::passwordNeverInAMessage_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("reason");

    const TestServer& server = TestServer::shared();
    const QString base =
        QStringLiteral("host=localhost port=%1 dbname=postgres user=%2 sslrootcert=%3 ")
            .arg(server.port)
            .arg(server.user, quoted(server.ca));
    QTest::newRow("wrong password")
        << base + QStringLiteral("password=Secreto-Malo-42") << "password authentication failed";
    QTest::newRow("wrong password in a URI")
        << QStringLiteral("postgresql://%1:Secreto-Malo-42@localhost:%2/postgres?sslrootcert=%3")
               .arg(server.user)
               .arg(server.port)
               .arg(server.ca)
        << "password authentication failed";
    QTest::newRow("unreadable string after the password")
        << base + QStringLiteral("password=Secreto-Malo-42 Secreto-Malo-42")
        << "despues del valor de password falta el signo =";
    QTest::newRow("unreadable URI")
        << QStringLiteral("postgresql://ana:Secreto-Malo-42@localhost:%1/postgres?Secreto-Malo-42")
               .arg(server.port)
        << "URI";
    QTest::newRow("no server there")
        << base + QStringLiteral("port=1 password=Secreto-Malo-42") << "localhost, puerto 1";
    // Where an unreadable string goes wrong, named without quoting it.
    QTest::newRow("unquoted blanks") << QStringLiteral("host=localhost password=Secreto Malo 42")
                                     << "despues del valor de password falta el signo =";
    QTest::newRow("quote not closed") << QStringLiteral("host=localhost password='Secreto-Malo")
                                      << "falta la comilla simple que cierra el valor de password";
    QTest::newRow("unknown option first") << QStringLiteral("Secreto=Malo host=localhost")
                                          << "al principio hay una opcion que no existe";
    QTest::newRow("unknown option later")
        << QStringLiteral("host=localhost pasword=Secreto-Malo")
        << "despues del valor de host hay una opcion que no existe";
    QTest::newRow("URI, bad escape in the password")
        << QStringLiteral("postgresql://ana:Secreto%zz@localhost/postgres")
        << "el error esta en el usuario, la contrasena, el servidor o el puerto";
    QTest::newRow("URI, bad escape in the database")
        << QStringLiteral("postgresql://ana:Secreto@localhost/base%zz")
        << "el error esta en el nombre de la base de datos";
    QTest::newRow("URI, first parameter")
        << QStringLiteral("postgresql://ana:Secreto@localhost/postgres?Secreto=1")
        << "el error esta en el primer parametro";
    QTest::newRow("URI, a later parameter")
        << QStringLiteral("postgresql://ana@localhost/postgres?sslmode=require&Secreto-Malo")
        << "el error esta en el parametro que sigue a sslmode";
}

void TestServerStore::passwordNeverInAMessage()
{
    QFETCH(QString, connection);
    QFETCH(QString, reason);

    QString error;
    QVERIFY(!StoreFactory::openServer(connection, &error, {}));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("Secreto")), qPrintable(error));
    QVERIFY(!ServerStore::displayConnection(connection).contains(QStringLiteral("Secreto")));
}

void TestServerStore::secretsNeverInAMessage_data()
{
    QTest::addColumn<QString>("secret");

    // Letters that every message holds: taking them out of a message
    // garbles it and shows where the password was.
    QTest::newRow("1 letter") << "a";
    QTest::newRow("2: a letter and a backslash") << "e\\";
    QTest::newRow("2: a quote and a blank") << "' ";
    QTest::newRow("40: blanks, quotes and backslashes")
        << "correct horse battery staple \\ 'x' \"y\" '";
}

// Whatever the secret, every text is the one a secret of another shape
// gives, letter for letter: none holds any part of it, and none is garbled.
void TestServerStore::secretsNeverInAMessage()
{
    QFETCH(QString, secret);

    ServerDatabase db;
    db.execSql(QStringLiteral("ALTER TABLE users ADD CONSTRAINT nombre_permitido "
                              "CHECK (fullname <> 'Rechazado')"));
    TempProgram program;
    QString error;
    QVERIFY(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                                 db.connection(), &error));

    const QString other = QStringLiteral("Otra§Forma§7731");
    const QStringList expected = textsAround(db, program.folder(), other);
    // The server's and libpq's words are there whole.
    const TestServer& server = TestServer::shared();
    const QString refusal =
        QStringLiteral("password authentication failed for user \"%1\"").arg(server.user);
    // (The log quotes the message, with its quotes escaped.)
    const QRegularExpression violation(QStringLiteral(
        R"(new row for relation \\?"users\\?" violates check constraint \\?"nombre_permitido)"));
    QVERIFY2(expected[0].contains(refusal) && expected[1].contains(refusal),
             qPrintable(expected[0]));
    for (qsizetype i : {4, 5, 6})
        QVERIFY2(violation.match(expected[i]).hasMatch(), qPrintable(expected[i]));
    for (const QString& text : expected)
        QVERIFY2(!text.contains(QStringLiteral("§")) && !text.contains(u'\t'), qPrintable(text));

    const QStringList texts = textsAround(db, program.folder(), secret);
    QCOMPARE(texts.size(), expected.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(texts[i], expected[i]);

    // Without its quotes a password with blanks cannot be read; no word of it
    // shows in the refusal.
    const QString unquoted = QStringLiteral("host=localhost port=%1 user=%2 password=")
                                 .arg(server.port)
                                 .arg(server.user) +
                             secret;
    QVERIFY(!ServerStore::open(unquoted, &error, {}));
    for (const QString& word : secret.split(u' ', Qt::SkipEmptyParts))
        if (word.size() > 3)
            QVERIFY2(!error.contains(word), qPrintable(error));
}

// copy-to-server from a file of a few hundred swimmers and two coaches, then
// a backup from the server into a new encrypted file: the same rows, ids,
// versions and lists everywhere.
void TestServerStore::copyFileToServerAndBack()
{
    TempProgram program(rawTestKey);
    const qint32 ana =
        program.addUser(QStringLiteral("Ana Ruiz"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 6, 15), 3, QStringLiteral("Toby"));
    const qint32 luis =
        program.addUser(QStringLiteral("Luis"), QStringLiteral("LUIS"), QStringLiteral("suya"),
                        QDate(1970, 1, 1), 0, QStringLiteral("Rex"));
    {
        const auto file = program.openStore();
        std::mt19937 random(3);
        for (int i = 0; i < 300; ++i) {
            const qint32 owner = random() % 3 == 0 ? luis : ana;
            const qint32 id =
                file->InsertSwimmer(owner, swimmer(QStringLiteral("Nadador %1 Núñez").arg(i)));
            if (i % 7 == 0)
                QCOMPARE(file->DeleteSwimmer(id, owner, SwimmerRecord::firstVersion),
                         SwimmerWrite::Written); // gaps in the ids
            // Rows edited once or twice, whose versions the copies carry.
            for (qint64 version = SwimmerRecord::firstVersion;
                 i % 7 != 0 && version < SwimmerRecord::firstVersion + i % 3; ++version)
                QCOMPARE(file->UpdateSwimmer(id, owner, version,
                                             swimmer(QStringLiteral("Nadador %1 Ruiz").arg(i))),
                         SwimmerWrite::Written);
        }
    }
    program.execSql(QStringLiteral("INSERT INTO friends (id, user_id, fullname) "
                                   "VALUES (5000, %1, 'Con nulos'); "
                                   "INSERT INTO evaluations (swimmer_id, user_id, written_at) "
                                   "VALUES (5000, %1, '2026-01-31T23:59:59.999Z')")
                        .arg(ana));
    program.execSql(QStringLiteral("INSERT INTO users (user_id, username) VALUES (77, 'nulos')"));

    ServerDatabase db;
    QString error;
    {
        const auto file = program.openStore();
        const auto server = db.open();
        QVERIFY2(StoreFactory::copyInto(*file, *server, &error), qPrintable(error));
        QCOMPARE(server->IntegrityCheck(), QStringList{QStringLiteral("ok")});
        for (const qint32 coach : {ana, luis, qint32{77}})
            QCOMPARE(rowTexts(server->ListSwimmers(coach)), rowTexts(file->ListSwimmers(coach)));
        QCOMPARE(
            server->FindUserByLogin(QStringLiteral("luis"), QStringLiteral("suya")).first.user_id,
            luis);
        // New rows take ids after the copied ones.
        QCOMPARE(server->InsertSwimmer(ana, swimmer(QStringLiteral("Nueva"))), 5001);
        QVERIFY(server->InsertUser(account(QStringLiteral("eva"))));
        QCOMPARE(server->FindUserByUsername(QStringLiteral("eva")).first.user_id, 78);
    }

    // The backup: a new encrypted file, opened as the program opens one.
    const QString backup = QDir(program.folder()).filePath(QStringLiteral("copia.mdb"));
    {
        const auto server = db.open();
        QVERIFY2(StoreFactory::copyToFile(*server, backup, rawTestKey, &error), qPrintable(error));
        // Never over a file that is there.
        const QByteArray before = fileHash(backup);
        QVERIFY(!StoreFactory::copyToFile(*server, backup, rawTestKey, &error));
        QCOMPARE(fileHash(backup), before);
    }
    QString openError;
    const auto copy = StoreFactory::openFile(backup, rawTestKey, &openError, fatalError);
    QVERIFY2(copy, qPrintable(openError));
    const auto server = db.open();
    QCOMPARE(copy->IntegrityCheck(), QStringList{QStringLiteral("ok")});
    for (const qint32 coach : {ana, luis, qint32{77}})
        QCOMPARE(rowTexts(copy->ListSwimmers(coach)), rowTexts(server->ListSwimmers(coach)));
    QCOMPARE(copy->LoadUser(78).first.username, QStringLiteral("eva"));
    QCOMPARE(copy->FindUserByLogin(QStringLiteral("ANA"), QStringLiteral("clave")).first.user_id,
             ana);
}

void TestServerStore::copyRefusesAStoreWithRows()
{
    TempProgram program(rawTestKey);
    const qint32 ana =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    program.addSwimmer(ana, swimmer(QStringLiteral("Zoe")));
    ServerDatabase db;
    const auto server = db.open();
    QVERIFY(server->InsertUser(account(QStringLiteral("otra"))));
    const auto file = program.openStore();
    QString error;
    QVERIFY(!StoreFactory::copyInto(*file, *server, &error));
    QVERIFY2(error.contains(QStringLiteral("not empty")), qPrintable(error));
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("0"));

    // The other way: a file with rows is refused as well.
    QVERIFY(!StoreFactory::copyInto(*server, *file, &error));
    QVERIFY2(error.contains(QStringLiteral("not empty")), qPrintable(error));
    QCOMPARE(file->ListUsers().size(), size_t{1});

    // Names the file holds twice in other letter case cannot go to the server
    // at all: the copy fails whole with the server's words.
    TempProgram twice(rawTestKey);
    twice.execSql(QStringLiteral("INSERT INTO users (user_id, username) VALUES (1, 'pepe'), "
                                 "(2, 'PEPE')"));
    ServerDatabase empty;
    const auto target = empty.open();
    QVERIFY(!StoreFactory::copyInto(*twice.openStore(), *target, &error));
    QVERIFY2(error.contains(QStringLiteral("users_username_key")), qPrintable(error));
    QCOMPARE(empty.execSql(QStringLiteral("SELECT count(*) FROM users")), QStringLiteral("0"));
}

void TestServerStore::integrityCheckFindings()
{
    ServerDatabase db;
    const auto store = db.open();
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    QCOMPARE(store->IntegrityCheck(), QStringList{QStringLiteral("ok")});

    // Another hand breaks what keeps the names apart and the ids unique.
    db.execSql(QStringLiteral("DROP INDEX users_username_key; "
                              "INSERT INTO users (user_id, username) VALUES (10, 'ANA'); "
                              "SELECT setval(pg_get_serial_sequence('users', 'user_id'), 3)"));
    const QStringList findings = store->IntegrityCheck();
    QCOMPARE(findings.size(), 3);
    QVERIFY2(findings.filter(QStringLiteral("unique index")).size() == 1,
             qPrintable(findings.join(u'\n')));
    QVERIFY2(findings.filter(QStringLiteral("equal ignoring letter case: ids 1, 10")).size() == 1,
             qPrintable(findings.join(u'\n')));
    QVERIFY2(findings.filter(QStringLiteral("sequence of users")).size() == 1,
             qPrintable(findings.join(u'\n')));
}

void TestServerStore::settingsNameTheServer()
{
    TempProgram program;
    QString error;
    const QString server = QStringLiteral("postgresql://zelvora@pool.club.example/zelvora");
    QVERIFY(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                                 server, &error));
    auto settings = Settings::readConnection(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->server, server);

    // With a server, the database password plays no part.
    QFile ini(Settings::iniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("DatabaseServer = host=db.club.example dbname=zelvora\n");
    ini.close();
    settings = Settings::readConnection(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->server, QStringLiteral("host=db.club.example dbname=zelvora"));

    // Without it, the file as before.
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("DatabasePassword=clave\nDatabaseServer=\n");
    ini.close();
    settings = Settings::readConnection(&error);
    QVERIFY2(settings, qPrintable(error));
    QVERIFY(settings->server.isEmpty());
    QCOMPARE(settings->password, QByteArray("clave"));
}

QTEST_GUILESS_MAIN(TestServerStore)
#include "test_serverstore.moc"
