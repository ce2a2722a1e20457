// SPDX-License-Identifier: GPL-3.0-or-later
// The store on a server that stops answering (its process for the
// connection stopped, as a hung server or a pulled cable leaves it), that
// goes away and comes back, or that is given a text it cannot keep, against
// a server of this program's own: every wait ends at the deadline, a lost
// connection is made again once and a save lands once, never twice, and a
// text with U+0000 is refused unwritten.
#include "fixture.h"
#include "testserver.h"

#include "store/storefactory.h"

#include <QElapsedTimer>
#include <QtTest>

#include <libpq-fe.h>

#include <sys/socket.h>

using namespace ZelvoraTest;

namespace {

// Records what a failure handler receives.
struct Failures {
    QStringList messages;
    StoreFailure handler()
    {
        return [this](const QString& message) { messages.append(message); };
    }
};

// The deadline of the tests' stores, short to keep the suite quick, and a
// bound well past it that shows a wait ended by itself (a stopped process
// goes on after 30 s whatever happens, so that a wait without end still
// ends the test).
constexpr int testDeadlineMs = 2000;
constexpr qint64 boundMs = 20000;
const QString noAnswer = QStringLiteral("no ha respondido en 2 segundos");

StoreOptions quick()
{
    StoreOptions options;
    options.serverDeadlineMs = testDeadlineMs;
    return options;
}

// A store whose failures are recorded apart: those that wrote nothing and
// leave it usable, and the others.
std::unique_ptr<ServerStore> openRecorded(const ServerDatabase& db, Failures& failures,
                                          Failures& nothingWritten, StoreOptions options = {})
{
    options.onNothingWritten = nothingWritten.handler();
    QString error;
    auto store = StoreFactory::openServer(db.connection(), &error, failures.handler(), options);
    if (!store)
        qFatal("cannot open the store: %s", qUtf8Printable(error));
    return store;
}

UserRecord account(const QString& username, const QString& password = QStringLiteral("clave"))
{
    return {0, QStringLiteral("Ana Ruiz"), username, password, QDate(1980, 2, 29),
            1, QStringLiteral("Toby")};
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { clearLibpqEnvironment(); }
    void cleanupTestCase() { m_own.reset(); }

    void operationsEndAtTheDeadline_data();
    void operationsEndAtTheDeadline();
    void connectingEndsAtTheDeadline_data();
    void connectingEndsAtTheDeadline();
    void lostConnectionSavesOnce_data();
    void lostConnectionSavesOnce();
    void unansweredCommitIsNotRepeated();
    void nulTextsAreRefused_data();
    void nulTextsAreRefused();
    void conflictsAreRepeated_data();
    void conflictsAreRepeated();

private:
    // The server this program stops and restarts.
    PrivateServer& ownServer()
    {
        if (!m_own)
            m_own = std::make_unique<PrivateServer>();
        return *m_own;
    }
    std::unique_ptr<PrivateServer> m_own;
};

void TestServerFaults::operationsEndAtTheDeadline_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* operation : {"sign-in", "list", "save", "update", "delete"})
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

// A server whose process for this connection stops answering (stopped, as a
// hung server or a pulled cable leaves it) holds no operation past the
// deadline: it fails with the lost connection, as one that wrote nothing,
// and the next operation connects again.
void TestServerFaults::operationsEndAtTheDeadline()
{
    QFETCH(QString, operation);
    ServerDatabase db(ServerDatabase::Schema::Create, ownServer().server());
    Failures failures;
    Failures nothingWritten;
    const auto store = openRecorded(db, failures, nothingWritten, quick());
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    const qint32 saved = store->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada")));
    // Whether the operation gave its empty result.
    const auto run = [&] {
        if (operation == u"sign-in")
            return store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("clave")).count ==
                   0;
        if (operation == u"list")
            return store->ListSwimmers(coach).empty();
        if (operation == u"save")
            return store->InsertSwimmer(coach, swimmer(QStringLiteral("Perdida"))) == 0;
        if (operation == u"update")
            return store->UpdateSwimmer(saved, coach, 0, swimmer(QStringLiteral("Cambiada"))) !=
                   SwimmerWrite::Written;
        return store->DeleteSwimmer(saved, coach, 0) != SwimmerWrite::Written;
    };

    QElapsedTimer waited;
    bool empty = false;
    qint64 elapsed = 0;
    QStringList afterwards;
    {
        const StoppedProcess stopped(backendPid(*store));
        waited.start();
        empty = run();
        elapsed = waited.elapsed();
        // The stopped process is left behind.
        afterwards = swimmerNames(store->ListSwimmers(coach));
    }
    QVERIFY2(elapsed < boundMs, qPrintable(QString::number(elapsed)));
    QVERIFY(empty);
    QCOMPARE(failures.messages, QStringList());
    QCOMPARE(nothingWritten.messages.size(), 1);
    const QString message = nothingWritten.messages[0];
    QVERIFY2(message.contains(QStringLiteral("Se perdio la conexion con el servidor")) &&
                 message.contains(noAnswer) &&
                 message.contains(QString::number(ownServer().server().port)),
             qPrintable(message));
    QCOMPARE(afterwards, QStringList{QStringLiteral("Guardada")});
    QCOMPARE(swimmerNames(db.open()->ListSwimmers(coach)), QStringList{QStringLiteral("Guardada")});
}

void TestServerFaults::connectingEndsAtTheDeadline_data()
{
    QTest::addColumn<QString>("options"); // after the test's own

    QTest::newRow("no connect timeout") << "";
    QTest::newRow("a longer connect timeout") << "connect_timeout=60";
    QTest::newRow("connect timeout 0, no end in libpq") << "connect_timeout=0";
}

// A server that takes the connection and then answers nothing (its main
// process stopped) fails the connecting at the deadline too, whatever
// timeout the setting gives, with the cause in Spanish.
void TestServerFaults::connectingEndsAtTheDeadline()
{
    QFETCH(QString, options);
    ServerDatabase db(ServerDatabase::Schema::Create, ownServer().server());
    QString error;
    bool opened = false;
    qint64 elapsed = 0;
    {
        const StoppedProcess stopped(ownServer().postmasterPid());
        QElapsedTimer waited;
        waited.start();
        opened = ServerStore::open(db.connection(options), &error, {}, quick()) != nullptr;
        elapsed = waited.elapsed();
    }
    QVERIFY(!opened);
    QVERIFY2(elapsed < boundMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(error.startsWith(QStringLiteral("No se puede conectar con el servidor")) &&
                 error.contains(noAnswer) &&
                 error.contains(QString::number(ownServer().server().port)),
             qPrintable(error));
    QVERIFY(!error.contains(ownServer().server().password));
}

void TestServerFaults::lostConnectionSavesOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("retest"); // the save a swimmer's new test, else a new swimmer

    QTest::newRow("server restarted between two saves") << "restart" << false;
    QTest::newRow("connection ended before the commit") << "end" << false;
    QTest::newRow("answer of the commit lost") << "answer" << false;
    QTest::newRow("re-test, connection ended before the commit") << "end" << true;
    QTest::newRow("re-test, answer of the commit lost") << "answer" << true;
}

// A connection lost outside a transaction is made again once and the save
// repeated only when the server did not commit it: it lands once, never
// twice, and nothing is reported.
void TestServerFaults::lostConnectionSavesOnce()
{
    QFETCH(QString, fault);
    QFETCH(bool, retest);
    PrivateServer& own = ownServer();
    ServerDatabase db(ServerDatabase::Schema::Create, own.server());
    // A new swimmer by its name, a new test by its first text.
    const QString where = retest ? QStringLiteral("evaluations WHERE email")
                                 : QStringLiteral("friends WHERE fullname");
    const auto count = [&](const QString& name) {
        return db.execSql(QStringLiteral("SELECT count(*) FROM %1 = '%2'").arg(where, name));
    };
    Failures failures;
    Failures nothingWritten;
    ServerStore* target = nullptr;
    bool armed = false;
    bool acted = false;
    StoreOptions options;
    options.afterWriteSent = [&](int step) {
        if (!armed || acted)
            return;
        if (fault == u"end" && step == 2) {
            // The server ends the connection once the write is in; its
            // transaction cannot commit then.
            acted = true;
            const qint64 pid = backendPid(*target);
            db.execSql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return db.execSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                     "WHERE pid = %1")
                                          .arg(pid)) == u"0";
                },
                10000));
        } else if (fault == u"answer" && step == 3) {
            // The commit is done on the server; its answer never arrives.
            acted = true;
            QVERIFY(
                QTest::qWaitFor([&] { return count(QStringLiteral("Segunda")) == u"1"; }, 10000));
            ::shutdown(PQsocket(target->handle()), SHUT_RDWR);
        }
    };
    const auto store = openRecorded(db, failures, nothingWritten, options);
    target = store.get();
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    const qint32 first = store->InsertSwimmer(coach, swimmer(QStringLiteral("Primera")));
    QVERIFY(first > 0);

    if (fault == u"restart") {
        own.halt();
        own.resume();
    }
    armed = true;
    EvaluationTexts texts = EvaluationTexts::of(swimmer(QStringLiteral("Primera")));
    texts.email = QStringLiteral("Segunda");
    const qint32 id = retest ? store->InsertEvaluation(first, coach, QDate(2026, 3, 1), texts)
                             : store->InsertSwimmer(coach, swimmer(QStringLiteral("Segunda")));
    QCOMPARE(acted, fault != u"restart");
    QCOMPARE(failures.messages, QStringList());
    QCOMPARE(nothingWritten.messages, QStringList());
    QVERIFY(id > 0);
    QCOMPARE(count(QStringLiteral("Segunda")), QStringLiteral("1"));
    QCOMPARE(db.execSql(QStringLiteral("SELECT id FROM %1 = 'Segunda'").arg(where)),
             QString::number(id));
    if (retest) {
        // The row holds the new test, once.
        QCOMPARE(store->ListSwimmers(coach).at(0).email, QStringLiteral("Segunda"));
        QCOMPARE(store->ListSwimmers(coach).at(0).version, SwimmerRecord::firstVersion + 1);
        QCOMPARE(store->ListEvaluations(first, coach).size(), size_t{2});
        return;
    }
    QCOMPARE(swimmerNames(store->ListSwimmers(coach)),
             (QStringList{QStringLiteral("Primera"), QStringLiteral("Segunda")}));
}

// A commit whose answer does not come before the deadline may yet be done
// by the server: the save is not repeated, and the message says that it is
// not known whether it was stored (as a fault, not for another try).
void TestServerFaults::unansweredCommitIsNotRepeated()
{
    ServerDatabase db(ServerDatabase::Schema::Create, ownServer().server());
    // The commit waits for a lock that this test holds.
    db.execSql(QStringLiteral(
        "CREATE FUNCTION hold_commit() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END $$; "
        "CREATE CONSTRAINT TRIGGER hold_commit AFTER INSERT ON friends DEFERRABLE INITIALLY "
        "DEFERRED FOR EACH ROW EXECUTE FUNCTION hold_commit()"));
    PGconn* holder =
        PQconnectdb(ownServer().server().adminConnection(db.name()).toUtf8().constData());
    QCOMPARE(PQstatus(holder), CONNECTION_OK);
    const auto holderGone = qScopeGuard([&] { PQfinish(holder); });
    Failures failures;
    Failures nothingWritten;
    ServerStore* target = nullptr;
    bool armed = false;
    std::unique_ptr<StoppedProcess> stopped;
    StoreOptions options = quick();
    options.afterWriteSent = [&](int step) {
        if (!armed || step != 3 || stopped)
            return;
        const qint64 pid = backendPid(*target);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return db.execSql(QStringLiteral("SELECT wait_event_type FROM pg_stat_activity "
                                                 "WHERE pid = %1")
                                      .arg(pid)) == u"Lock";
            },
            10000));
        // Stopped before it can commit, then free to once it goes on.
        stopped = std::make_unique<StoppedProcess>(pid);
        PQclear(PQexec(holder, "SELECT pg_advisory_unlock(4242)"));
    };
    const auto store = openRecorded(db, failures, nothingWritten, options);
    target = store.get();
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(4242)"));
    armed = true;

    QElapsedTimer waited;
    waited.start();
    QCOMPARE(store->InsertSwimmer(coach, swimmer(QStringLiteral("Quizas"))), 0);
    QVERIFY2(waited.elapsed() < boundMs, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(stopped);
    QCOMPARE(nothingWritten.messages, QStringList());
    QCOMPARE(failures.messages.size(), 1);
    QVERIFY2(failures.messages[0].contains(QStringLiteral("no se sabe si quedo guardado")),
             qPrintable(failures.messages[0]));

    // Going on, the server commits it: once.
    stopped.reset();
    QTRY_COMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("1"));
    QCOMPARE(swimmerNames(store->ListSwimmers(coach)), QStringList{QStringLiteral("Quizas")});
}

void TestServerFaults::nulTextsAreRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("refused"); // else a look-up that finds nothing

    QTest::newRow("account with such a password") << "add account" << true;
    QTest::newRow("new answer with one") << "change secrets" << true;
    QTest::newRow("new swimmer with one") << "add swimmer" << true;
    QTest::newRow("swimmer changed to one") << "change swimmer" << true;
    QTest::newRow("new test with one") << "add test" << true;
    QTest::newRow("sign-in with the password and more after one") << "sign-in" << false;
    QTest::newRow("user name with one") << "find user" << false;
}

// libpq sends a text only up to a U+0000 in it, so the server would keep
// ab of ab\0cd (and then let ab sign in). Such a write is refused before it
// is sent, in Spanish and writing nothing; a look-up with one finds nothing,
// since no stored text holds one.
void TestServerFaults::nulTextsAreRefused()
{
    QFETCH(QString, operation);
    QFETCH(bool, refused);
    ServerDatabase db;
    Failures failures;
    Failures nothingWritten;
    const auto store = openRecorded(db, failures, nothingWritten);
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"), QStringLiteral("ab"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    const qint32 saved = store->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada")));
    const QString nul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    const auto rows = [&] {
        return db.execSql(QStringLiteral("SELECT md5((SELECT string_agg(u::text, ',' ORDER BY "
                                         "user_id) FROM users u) || (SELECT string_agg(f::text, "
                                         "',' ORDER BY id) FROM friends f) || (SELECT "
                                         "string_agg(e::text, ',' ORDER BY id) FROM "
                                         "evaluations e))"));
    };
    const QString before = rows();

    bool empty = false;
    if (operation == u"add account") {
        empty = !store->InsertUser(account(QStringLiteral("eva"), nul));
    } else if (operation == u"change secrets") {
        empty = !store->UpdateUserSecrets(coach, QStringLiteral("otra"), 1, nul);
    } else if (operation == u"add swimmer") {
        empty = store->InsertSwimmer(coach, swimmer(nul)) == 0;
    } else if (operation == u"change swimmer") {
        SwimmerTexts texts = swimmer(QStringLiteral("Guardada"));
        texts.mobile = nul;
        empty = store->UpdateSwimmer(saved, coach, 0, texts) != SwimmerWrite::Written;
    } else if (operation == u"add test") {
        EvaluationTexts texts = EvaluationTexts::of(swimmer(QStringLiteral("Guardada")));
        texts.condiciones = nul;
        empty = store->InsertEvaluation(saved, coach, QDate(2026, 1, 1), texts) == 0;
    } else if (operation == u"sign-in") {
        empty = store->FindUserByLogin(QStringLiteral("ana"), nul).count == 0;
    } else {
        empty = store->FindUserByUsername(QStringLiteral("ana") + QChar(0) + u'x').count == 0;
    }
    QVERIFY(empty);
    QCOMPARE(rows(), before);
    QCOMPARE(failures.messages, QStringList());
    if (!refused) {
        QCOMPARE(nothingWritten.messages, QStringList());
        return;
    }
    QCOMPARE(nothingWritten.messages,
             QStringList{QStringLiteral(
                 "Un texto contiene el caracter nulo (U+0000), que el servidor de la base de "
                 "datos no puede guardar: no se ha guardado nada. Quite ese caracter del texto.")});
    // The store goes on.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("ab")).count, 1);
}

void TestServerFaults::conflictsAreRepeated_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("code"); // what the server says of the write's every try
    QTest::addColumn<bool>("repeated");

    QTest::newRow("re-test, serialization failure") << "add test"
                                                    << "40001" << true;
    QTest::newRow("re-test, deadlock") << "add test"
                                       << "40P01" << true;
    QTest::newRow("re-test, another refusal") << "add test"
                                              << "23514" << false;
    QTest::newRow("edit, serialization failure") << "change swimmer"
                                                 << "40001" << true;
    QTest::newRow("delete of a test, deadlock") << "delete test"
                                                << "40P01" << true;
}

// A write of a swimmer's tests that the server refuses for a conflict with
// another computer's transaction wrote nothing and is repeated whole; refused
// at every try, it ends as a save that wrote nothing and says why. Any other
// refusal is a failure at once. The store goes on either way.
void TestServerFaults::conflictsAreRepeated()
{
    QFETCH(QString, operation);
    QFETCH(QString, code);
    QFETCH(bool, repeated);
    ServerDatabase db;
    Failures failures;
    Failures nothingWritten;
    const auto store = openRecorded(db, failures, nothingWritten);
    QVERIFY(store->InsertUser(account(QStringLiteral("ana"))));
    const qint32 coach = store->FindUserByUsername(QStringLiteral("ana")).first.user_id;
    const qint32 saved = store->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada")));
    const EvaluationTexts texts = EvaluationTexts::of(swimmer(QStringLiteral("Guardada")));
    const qint32 test = store->InsertEvaluation(saved, coach, QDate(2026, 1, 1), texts);
    QVERIFY(test > 0);
    // Every try counted where a rollback does not take it back.
    db.execSql(QStringLiteral("CREATE SEQUENCE tries; CREATE FUNCTION refuse() RETURNS trigger "
                              "LANGUAGE plpgsql AS $$ BEGIN PERFORM nextval('tries'); RAISE "
                              "EXCEPTION 'refused' USING ERRCODE = '%1'; END $$; CREATE TRIGGER "
                              "refuse BEFORE INSERT OR UPDATE OR DELETE ON evaluations FOR EACH "
                              "ROW EXECUTE FUNCTION refuse()")
                   .arg(code));
    const auto rows = [&] {
        return db.execSql(QStringLiteral("SELECT md5((SELECT string_agg(f::text, ',' ORDER BY id) "
                                         "FROM friends f) || (SELECT string_agg(e::text, ',' "
                                         "ORDER BY id) FROM evaluations e))"));
    };
    const QString before = rows();
    const auto write = [&] {
        if (operation == u"add test")
            return store->InsertEvaluation(saved, coach, QDate(2026, 2, 1), texts) > 0;
        if (operation == u"delete test")
            return store->DeleteEvaluation(test, coach) == EvaluationWrite::Written;
        SwimmerTexts changed = swimmer(QStringLiteral("Cambiada"));
        return store->UpdateSwimmer(saved, coach, store->ListSwimmers(coach).at(0).version,
                                    changed) == SwimmerWrite::Written;
    };

    QVERIFY(!write());
    QCOMPARE(rows(), before);
    const int tries = db.execSql(QStringLiteral("SELECT last_value FROM tries")).toInt();
    if (repeated) {
        QVERIFY2(tries > 1, qPrintable(QString::number(tries)));
        QCOMPARE(failures.messages, QStringList());
        QCOMPARE(nothingWritten.messages,
                 QStringList{QStringLiteral(
                     "Otra computadora estaba cambiando los mismos datos a la vez y el cambio no "
                     "se pudo guardar tras varios intentos: no se ha guardado nada.")});
    } else {
        QCOMPARE(tries, 1);
        QCOMPARE(nothingWritten.messages, QStringList());
        QCOMPARE(failures.messages.size(), 1);
    }

    db.execSql(QStringLiteral("DROP TRIGGER refuse ON evaluations"));
    QVERIFY(write());
    QVERIFY(rows() != before);
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_serverfaults.moc"
