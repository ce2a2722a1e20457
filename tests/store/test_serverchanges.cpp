// SPDX-License-Identifier: GPL-3.0-or-later
// A computer's list on a server is brought up to date by the rows that
// changed since its last read: whatever happened in between, it equals a
// full read of the coach's rows. A change whose answer is lost is sent again
// under its mark and lands once.
#include "fixture.h"
#include "testserver.h"

#include "store/schema.h"

#include <QtTest>

#include <libpq-fe.h>
#include <sys/socket.h>

using namespace ZelvoraTest;

namespace {

UserRecord coachAccount(const QString& name)
{
    return {0,
            name.toUpper(),
            name,
            QStringLiteral("clave-") + name,
            QDate(1980, 5, 1),
            1,
            QStringLiteral("respuesta")};
}

// A computer signed in as the coach.
struct Computer {
    Computer(const ServerDatabase& db, const QString& name, StoreOptions options = {})
        : store(computerStore(db, std::move(options)))
    {
        coach = store->FindUserByLogin(name, QStringLiteral("clave-") + name).first.user_id;
        if (coach == 0)
            qFatal("Computer: %s does not sign in", qUtf8Printable(name));
    }
    std::unique_ptr<Store> store;
    qint32 coach = 0;
};

// Whether the store tells of another connection's write within a while;
// each check takes the notices in, so it is asked once a turn.
bool toldOfOthers(Store& store)
{
    return QTest::qWaitFor([&] { return store.changedSinceLastCheck(); }, 10000);
}

} // namespace

class TestServerChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { clearLibpqEnvironment(); }

    void reloadEqualsFullRead_data();
    void reloadEqualsFullRead();
    void ownChangeWithOthersBetween();
    void lostAnswerLandsOnce_data();
    void lostAnswerLandsOnce();
    void refusedCommitIsAFailure();
};

void TestServerChanges::reloadEqualsFullRead_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("noticed"); // the other connection's write sends a notice

    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("add") << "add" << true;
    QTest::newRow("edit") << "edit" << true;
    QTest::newRow("rename that moves the row") << "rename" << true;
    QTest::newRow("delete") << "delete" << true;
    QTest::newRow("newer test") << "newer test" << true;
    QTest::newRow("older test") << "older test" << true;
    QTest::newRow("latest test deleted") << "delete test" << true;
    QTest::newRow("another coach's add") << "other coach" << true;
    QTest::newRow("owner's SQL moves a row to another coach") << "move away" << false;
    QTest::newRow("owner's SQL moves a row here") << "move here" << false;
    QTest::newRow("owner's SQL deletes and adds many") << "bulk" << false;
    QTest::newRow("removed ids no longer kept") << "pruned" << false;
    QTest::newRow("table emptied") << "truncate" << false;
}

// The computer has read its list (whole, at sign-in, then by changes); the
// other computer or the tables' owner changes the rows; the computer's next
// reload equals a full read, and so does the one after it.
void TestServerChanges::reloadEqualsFullRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, noticed);
    ServerDatabase db;
    {
        const auto setup = computerStore(db);
        QVERIFY(setup->InsertUser(coachAccount(QStringLiteral("ana"))));
        QVERIFY(setup->InsertUser(coachAccount(QStringLiteral("luis"))));
    }
    Computer here(db, QStringLiteral("ana"));
    Computer there(db, QStringLiteral("ana"));
    Computer luis(db, QStringLiteral("luis"));
    const qint32 coach = here.coach;
    QList<qint32> ids;
    for (const char* name : {"Beatriz", "Alvaro", "Nuria", "Ines", "Zoe"})
        ids.append(there.store->InsertSwimmer(coach, swimmer(QString::fromLatin1(name)),
                                              QDate(2026, 1, 10)));
    const qint32 luisOwn = luis.store->InsertSwimmer(luis.coach, swimmer(QStringLiteral("Luisa")));
    const auto owner = db.open();
    const auto full = [&] { return rowTexts(owner->ListSwimmers(coach)); };

    here.store->changedSinceLastCheck();
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), full());
    // Changes the computer made itself are in its list too.
    QCOMPARE(here.store->UpdateSwimmer(ids[0], coach, 0, swimmer(QStringLiteral("Beatriz B"))),
             SwimmerWrite::Written);
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), full());
    const std::vector<SwimmerRecord> before = here.store->ListSwimmers(coach);
    const auto versionOf = [&](qint32 id) {
        for (const SwimmerRecord& row : before)
            if (row.id == id)
                return row.version;
        return qint64(-1);
    };
    EvaluationTexts faster = EvaluationTexts::of(swimmer(QStringLiteral("x")));
    faster.email = QStringLiteral("15.9");
    if (meanwhile == u"add") {
        QVERIFY(there.store->InsertSwimmer(coach, swimmer(QStringLiteral("Carla"))) > 0);
    } else if (meanwhile == u"edit") {
        SwimmerTexts texts = swimmer(QStringLiteral("Nuria"));
        texts.email = QStringLiteral("17.1");
        QCOMPARE(there.store->UpdateSwimmer(ids[2], coach, versionOf(ids[2]), texts),
                 SwimmerWrite::Written);
    } else if (meanwhile == u"rename") {
        QCOMPARE(there.store->UpdateSwimmer(ids[4], coach, versionOf(ids[4]),
                                            swimmer(QStringLiteral("Ana Zoe"))),
                 SwimmerWrite::Written);
    } else if (meanwhile == u"delete") {
        QCOMPARE(there.store->DeleteSwimmer(ids[3], coach, versionOf(ids[3])),
                 SwimmerWrite::Written);
    } else if (meanwhile == u"newer test") {
        QVERIFY(there.store->InsertEvaluation(ids[1], coach, QDate(2026, 3, 1), faster) > 0);
    } else if (meanwhile == u"older test") {
        QVERIFY(there.store->InsertEvaluation(ids[1], coach, QDate(2025, 3, 1), faster) > 0);
    } else if (meanwhile == u"delete test") {
        const qint32 test = there.store->InsertEvaluation(ids[1], coach, QDate(2026, 3, 1), faster);
        QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), full());
        QCOMPARE(there.store->DeleteEvaluation(test, coach), EvaluationWrite::Written);
    } else if (meanwhile == u"other coach") {
        QVERIFY(luis.store->InsertSwimmer(luis.coach, swimmer(QStringLiteral("Aaron"))) > 0);
    } else if (meanwhile == u"move away") {
        db.execSql(QStringLiteral("UPDATE friends SET user_id = %1 WHERE id = %2")
                       .arg(luis.coach)
                       .arg(ids[2]));
    } else if (meanwhile == u"move here") {
        db.execSql(QStringLiteral("UPDATE friends SET user_id = %1 WHERE id = %2")
                       .arg(coach)
                       .arg(luisOwn));
    } else if (meanwhile == u"bulk") {
        db.execSql(QStringLiteral("BEGIN; DELETE FROM evaluations WHERE swimmer_id IN (%1, %2); "
                                  "DELETE FROM friends WHERE id IN (%1, %2); "
                                  "INSERT INTO friends (user_id, fullname) VALUES (%3, 'Olga'), "
                                  "(%3, 'Pablo'); COMMIT")
                       .arg(ids[0])
                       .arg(ids[4])
                       .arg(coach));
    } else if (meanwhile == u"pruned") {
        // As after more of the coach's changes than the removed ids are kept
        // for: the ones of this delete are gone with them.
        QCOMPARE(there.store->DeleteSwimmer(ids[3], coach, versionOf(ids[3])),
                 SwimmerWrite::Written);
        db.execSql(QStringLiteral("UPDATE change_counters SET last_change = last_change + %1 "
                                  "WHERE user_id = %2; DELETE FROM removed_swimmers")
                       .arg(Schema::changesKept)
                       .arg(coach));
    } else if (meanwhile == u"truncate") {
        db.execSql(QStringLiteral("TRUNCATE friends, evaluations"));
    }
    if (noticed)
        QVERIFY(toldOfOthers(*here.store));
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), full());
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), full());
    // And a change of its own after it.
    QVERIFY(here.store->InsertSwimmer(coach, swimmer(QStringLiteral("Mario"))) > 0);
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), full());
}

// The rows read with a change of the computer's own are not those shown
// when another computer wrote after it: the reload reads its change too.
void TestServerChanges::ownChangeWithOthersBetween()
{
    ServerDatabase db;
    QVERIFY(computerStore(db)->InsertUser(coachAccount(QStringLiteral("ana"))));
    Computer here(db, QStringLiteral("ana"));
    Computer there(db, QStringLiteral("ana"));
    const qint32 coach = here.coach;
    QVERIFY(here.store->InsertSwimmer(coach, swimmer(QStringLiteral("Primera"))) > 0);
    QCOMPARE(swimmerNames(here.store->ListSwimmers(coach)), QStringList{"Primera"});
    QVERIFY(here.store->InsertSwimmer(coach, swimmer(QStringLiteral("Segunda"))) > 0);
    QVERIFY(there.store->InsertSwimmer(coach, swimmer(QStringLiteral("Tercera"))) > 0);
    QVERIFY(toldOfOthers(*here.store));
    QCOMPARE(swimmerNames(here.store->ListSwimmers(coach)),
             (QStringList{"Primera", "Segunda", "Tercera"}));
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), rowTexts(db.open()->ListSwimmers(coach)));
}

void TestServerChanges::lostAnswerLandsOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("add") << "add";
    QTest::newRow("edit") << "edit";
    QTest::newRow("edit of a row changed meanwhile") << "stale edit";
    QTest::newRow("delete") << "delete";
    QTest::newRow("re-test") << "retest";
}

// The server stores the change; its answer never arrives. The store
// connects again and sends it again under the same mark: nothing is written
// twice, and the caller gets the outcome of the stored change.
void TestServerChanges::lostAnswerLandsOnce()
{
    QFETCH(QString, change);
    ServerDatabase db;
    QVERIFY(computerStore(db)->InsertUser(coachAccount(QStringLiteral("ana"))));
    Store* target = nullptr;
    bool armed = false;
    bool acted = false;
    const auto audited = [&] {
        return db.execSql(QStringLiteral("SELECT count(*) FROM audit WHERE action NOT IN "
                                         "('account created', 'signed in')"));
    };
    QString auditBefore;
    const auto stored = [&] {
        return db.execSql(QStringLiteral("SELECT count(*) FROM write_marks WHERE stored"));
    };
    QString storedBefore;
    StoreOptions options;
    options.afterWriteSent = [&](int step) {
        if (!armed || acted || step != 2)
            return;
        acted = true;
        // Committed on the server: its outcome is kept.
        QVERIFY(QTest::qWaitFor([&] { return stored() != storedBefore; }, 10000));
        ::shutdown(PQsocket(static_cast<ServerStore*>(target)->handle()), SHUT_RDWR);
    };
    Computer here(db, QStringLiteral("ana"), options);
    target = here.store.get();
    const qint32 coach = here.coach;
    const qint32 id = here.store->InsertSwimmer(coach, swimmer(QStringLiteral("Primera")));
    QVERIFY(id > 0);
    here.store->ListSwimmers(coach);
    if (change == u"stale edit")
        QCOMPARE(db.open()->UpdateSwimmer(id, coach, 0, swimmer(QStringLiteral("Otra"))),
                 SwimmerWrite::Written);
    auditBefore = audited();
    storedBefore = stored();
    armed = true;
    if (change == u"add") {
        const qint32 added = here.store->InsertSwimmer(coach, swimmer(QStringLiteral("Segunda")));
        QCOMPARE(db.execSql(QStringLiteral("SELECT string_agg(id::text, ',') FROM friends "
                                           "WHERE fullname = 'Segunda'")),
                 QString::number(added));
    } else if (change == u"edit" || change == u"stale edit") {
        QCOMPARE(here.store->UpdateSwimmer(id, coach, 0, swimmer(QStringLiteral("Cambiada"))),
                 change == u"edit" ? SwimmerWrite::Written : SwimmerWrite::Changed);
        QCOMPARE(db.execSql(QStringLiteral("SELECT fullname || ' ' || version FROM friends")),
                 change == u"edit" ? QStringLiteral("Cambiada 1") : QStringLiteral("Otra 1"));
    } else if (change == u"delete") {
        QCOMPARE(here.store->DeleteSwimmer(id, coach, 0), SwimmerWrite::Written);
        QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("0"));
    } else {
        EvaluationTexts texts = EvaluationTexts::of(swimmer(QStringLiteral("Primera")));
        texts.email = QStringLiteral("16.2");
        const qint32 test = here.store->InsertEvaluation(id, coach, QDate(2026, 4, 1), texts);
        QCOMPARE(db.execSql(QStringLiteral("SELECT string_agg(id::text, ',') FROM evaluations "
                                           "WHERE email = '16.2'")),
                 QString::number(test));
    }
    QVERIFY(acted);
    const qint64 changes = change == u"stale edit" ? 0 : 1;
    QCOMPARE(audited().toLongLong() - auditBefore.toLongLong(), changes);
    QCOMPARE(rowTexts(here.store->ListSwimmers(coach)), rowTexts(db.open()->ListSwimmers(coach)));
}

// A change that the server refuses only at its commit has written nothing,
// and says so: the save fails, and the list shows nothing new.
void TestServerChanges::refusedCommitIsAFailure()
{
    ServerDatabase db;
    QVERIFY(computerStore(db)->InsertUser(coachAccount(QStringLiteral("ana"))));
    db.execSql(QStringLiteral(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$; "
        "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON friends DEFERRABLE INITIALLY "
        "DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()"));
    QStringList failures;
    const auto store = computerStore(db, {}, [&](const QString& why) { failures.append(why); });
    const qint32 coach =
        store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("clave-ana")).first.user_id;
    QVERIFY(coach > 0);
    QCOMPARE(store->ListSwimmers(coach).size(), size_t{0});
    QCOMPARE(store->InsertSwimmer(coach, swimmer(QStringLiteral("Nunca"))), 0);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains(QLatin1String("refused at commit")), qPrintable(failures[0]));
    QCOMPARE(store->ListSwimmers(coach).size(), size_t{0});
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM friends")), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestServerChanges)
#include "test_serverchanges.moc"
