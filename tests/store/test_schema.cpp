// SPDX-License-Identifier: GPL-3.0-or-later
// The versions of the stores' tables: an old store is brought up to the
// program's version keeping every row, a newer one is refused unwritten.
#include "fixture.h"
#include "probe.h"
#include "testserver.h"

#include "shell/clock.h"
#include "store/columns.h"
#include "store/schema.h"
#include "store/serverstore.h"
#include "store/storecontents.h"
#include "store/storefactory.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace ZelvoraTest;

namespace {

// Rows with gaps in the ids (the largest one deleted once), a Null date and
// question, texts that quote, and a column of the club's own with values.
constexpr const char* fileRows = R"sql(
ALTER TABLE friends ADD COLUMN apodo VARCHAR(20);
INSERT INTO users VALUES (1, 'Ana Pérez', 'ana', 'clave', '1980-05-01', 0, 'Luna');
INSERT INTO users VALUES (3, 'Luis', 'luis', 'x''y', NULL, NULL, NULL);
INSERT INTO friends (id, user_id, fullname, email, folio, apodo)
    VALUES (2, 1, 'Uno', '17', '5', 'el uno'), (5, 1, 'Dos <b> &amp;', NULL, '', NULL),
           (9, 3, 'Tres', '21', '6', 'tres');
INSERT INTO friends (id, user_id, fullname) VALUES (12, 3, 'Borrado');
DELETE FROM friends WHERE id = 12;
)sql";

constexpr const char* serverRows = R"sql(
ALTER TABLE friends ADD COLUMN apodo varchar(20);
INSERT INTO users VALUES (1, 'Ana Pérez', 'ana', 'clave', '1980-05-01', 0, 'Luna');
INSERT INTO users VALUES (3, 'Luis', 'luis', 'x''y', NULL, NULL, NULL);
INSERT INTO friends (id, user_id, fullname, email, folio, apodo)
    VALUES (2, 1, 'Uno', '17', '5', 'el uno'), (5, 1, 'Dos <b> &amp;', NULL, '', NULL),
           (9, 3, 'Tres', '21', '6', 'tres');
)sql";

// Rows of a store of version 4 (before the tests had a table of their own):
// two accounts, a swimmer with Null texts, one whose texts quote, one edited
// three times.
constexpr const char* version4Rows = R"sql(
INSERT INTO users (user_id, fullname, username, password) VALUES (1, 'Ana', 'ana', 'x'),
    (3, 'Luis', 'luis', 'y');
INSERT INTO friends (id, user_id, fullname, email, folio, phone, accesorios, estado, fecha,
                     condiciones, modelo, entrega, version)
    VALUES (2, 1, 'Uno', '17.5', '5', '5', '0.5', '1.1', '2.2', 'bueno', 'regular', '9', 0),
           (9, 3, 'Tres', 'x''); DELETE FROM friends; --', '6', '6', '', '', '', 'malo', '', '',
            3);
INSERT INTO friends (id, user_id, fullname) VALUES (5, 1, 'Sin datos');
)sql";

// Every row of the server's tables with every column but those of leftOut
// ("table.column"), as text.
QString serverRowsText(const ServerDatabase& db, const QStringList& leftOut = {})
{
    const auto without = [&](const QString& table) {
        QStringList names;
        for (const QString& column : leftOut)
            if (column.section(u'.', 0, 0) == table)
                names.append(column.section(u'.', 1));
        return QStringLiteral("'{%1}'::text[]").arg(names.join(u','));
    };
    return db.execSql(
        QStringLiteral("SELECT (SELECT string_agg((to_jsonb(u) - %1)::text, ';' "
                       "ORDER BY user_id) FROM users u) || ' / ' || "
                       "(SELECT string_agg((to_jsonb(f) - %2)::text, ';' ORDER "
                       "BY id) FROM friends f)")
            .arg(without(QStringLiteral("users")), without(QStringLiteral("friends"))));
}

// The swimmers of the two accounts of the rows above have the version every
// row starts with, and an edit through it is written.
void checkVersionsStartAtTheFirst(Store& store)
{
    for (const qint32 coach : {1, 3})
        for (const SwimmerRecord& row : store.ListSwimmers(coach))
            QCOMPARE(row.version, SwimmerRecord::firstVersion);
    const SwimmerRecord first = store.ListSwimmers(1).at(0);
    QCOMPARE(store.UpdateSwimmer(first.id, 1, first.version, first), SwimmerWrite::Written);
    QCOMPARE(store.ListSwimmers(1).at(0).version, first.version + 1);
}

StoreOptions asIs()
{
    StoreOptions options;
    options.olderSchema = SchemaUse::AsIs;
    return options;
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { clearLibpqEnvironment(); }
    void cleanup() { Clock::setSource({}); }

    // The program opens a file of version 1 and upgrades it: every row, id
    // and value as it was (the club's own column too), the tables rebuilt
    // with AUTOINCREMENT, their CHECKs and the index; the old file kept
    // beside it, owner-only, named by the local time.
    void oldFileUpgradesOnOpen()
    {
        TempProgram program(rawTestKey, TempProgram::Database::None);
        const QString path = program.databasePath();
        makeVersion1File(path, rawTestKey, fileRows);
        const QStringList before = dumpRows(path, rawTestKey);
        Clock::setSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });

        QString error;
        QStringList lines;
        StoreOptions options;
        options.upgrade.report = [&](const QString& line) { lines.append(line); };
        auto store = StoreFactory::openFile(path, rawTestKey, &error, fatalError, options);
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(store->schemaVersion(), Schema::currentVersion);
        store.reset();

        const QStringList added = columnsAddedAfter(Schema::unversioned);
        QCOMPARE(dumpRows(path, rawTestKey, added), before);
        QCOMPARE(fileValue(path, rawTestKey, "PRAGMA user_version"),
                 QString::number(Schema::currentVersion));
        const QString schema =
            fileValue(path, rawTestKey, "SELECT group_concat(sql, ';') FROM sqlite_master");
        // users, friends and evaluations.
        QCOMPARE(schema.count(QStringLiteral("PRIMARY KEY AUTOINCREMENT CHECK")), 3);
        QVERIFY2(schema.contains(QLatin1String("CHECK (id BETWEEN 1 AND 2147483647)")),
                 qPrintable(schema));
        QVERIFY2(
            schema.contains(QLatin1String("CREATE INDEX friends_user_id ON friends (user_id)")),
            qPrintable(schema));
        QVERIFY2(
            schema.contains(QLatin1String(
                "CREATE INDEX evaluations_swimmer_id ON evaluations (swimmer_id, taken_on, id)")),
            qPrintable(schema));
        QVERIFY2(schema.contains(QLatin1String("\"apodo\" VARCHAR(20)")), qPrintable(schema));
        QCOMPARE(integrityCheck(path, rawTestKey), QStringLiteral("ok"));

        const QString copy = path + QStringLiteral(".v1-20260314-092653");
        QCOMPARE(FileStore::upgradeCopies(path), QStringList{copy});
        QCOMPARE(QFileInfo(copy).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(dumpRows(copy, rawTestKey), before);
        QVERIFY(lines.size() >= 3);
        QVERIFY2(lines.first().contains(
                     QStringLiteral("from version 1 to %1").arg(Schema::currentVersion)),
                 qPrintable(lines.first()));
        QVERIFY2(lines.join(u'\n').contains(copy), qPrintable(lines.join(u'\n')));

        // The copy opens with the program, as the file it was.
        StoreOptions readOnly;
        readOnly.readOnly = true;
        auto old = StoreFactory::openFile(copy, rawTestKey, &error, fatalError, readOnly);
        QVERIFY2(old, qPrintable(error));
        QCOMPARE(old->schemaVersion(), 1);
        QCOMPARE(old->ListSwimmers(1).size(), size_t{2});

        // The next open finds nothing to do and keeps no second copy.
        const auto upgraded = StoreFactory::openFile(path, rawTestKey, &error, fatalError);
        QVERIFY2(upgraded, qPrintable(error));
        QCOMPARE(FileStore::upgradeCopies(path).size(), 1);
        checkVersionsStartAtTheFirst(*upgraded);
    }

    // Only the admin tool upgrades a server, which several computers may
    // have open: the program refuses an old one, an upgrade keeps every row.
    void oldServerIsUpgradedOnlyOnRequest()
    {
        ServerDatabase db(ServerDatabase::Schema::None);
        db.execSql(QString::fromUtf8(serverVersion1Sql) + QString::fromUtf8(serverRows));
        const QString before = serverRowsText(db);

        QString error;
        QVERIFY(!StoreFactory::openServer(db.connection(), &error, fatalError));
        QVERIFY2(error.contains(QLatin1String("version 1")) &&
                     error.contains(QLatin1String("\"zelvora-admin upgrade\"")),
                 qPrintable(error));
        QCOMPARE(db.execSql(QStringLiteral("SELECT to_regclass('zelvora_schema')::text")),
                 QString());

        auto store = StoreFactory::openServer(db.connection(), &error, fatalError, asIs());
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(store->schemaVersion(), 1);
        QStringList lines;
        UpgradeHooks hooks;
        hooks.report = [&](const QString& line) { lines.append(line); };
        QVERIFY2(store->Upgrade(hooks, &error), qPrintable(error));
        QCOMPARE(store->schemaVersion(), Schema::currentVersion);
        QVERIFY2(lines.join(u'\n').contains(
                     QStringLiteral("from version 1 to %1").arg(Schema::currentVersion)),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(db.execSql(QStringLiteral("SELECT version FROM zelvora_schema")),
                 QString::number(Schema::currentVersion));
        // The server's own numbering of changes is no column of the rows.
        QCOMPARE(serverRowsText(db, columnsAddedAfter(Schema::unversioned)
                                        << QStringLiteral("friends.change_number")),
                 before);
        QVERIFY2(StoreFactory::openServer(db.connection(), &error, fatalError), qPrintable(error));
        checkVersionsStartAtTheFirst(*store);
    }

    // Every id column the open checks is the file's row id or leads an
    // index, so that the check reads two ends of an index and not a whole
    // table (the tests' owner once led none: an open read every test); on a
    // server the constraints bound them all, so a computer's open reads
    // neither. On a new store and on one upgraded from the first version, on
    // both backends.
    void everyIdColumnLeadsAnIndex()
    {
        const auto ids = Columns::idColumns(Schema::currentVersion);
        QVERIFY(!ids.empty());

        TempProgram program(rawTestKey, TempProgram::Database::None);
        const QString fresh = program.databasePath();
        const QString upgraded = QDir(program.folder()).filePath(QStringLiteral("v1.db"));
        QString error;
        QVERIFY2(StoreFactory::createFile(fresh, rawTestKey, &error), qPrintable(error));
        makeVersion1File(upgraded, rawTestKey, fileRows);
        QVERIFY2(StoreFactory::openFile(upgraded, rawTestKey, &error, fatalError),
                 qPrintable(error));
        for (const QString& path : {fresh, upgraded}) {
            const QString tables =
                fileValue(path, rawTestKey,
                          "SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'table'");
            const QString indexes =
                fileValue(path, rawTestKey,
                          "SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'index'");
            for (const auto& [table, column] : ids) {
                const QString t = QString::fromLatin1(table), c = QString::fromLatin1(column);
                const QRegularExpression rowId(
                    QStringLiteral(
                        "CREATE TABLE \"?%1\"? \\([^;]*[\\s(,]\"?%2\"?\\s+INTEGER PRIMARY KEY")
                        .arg(t, c));
                const QRegularExpression leads(
                    QStringLiteral("ON \"?%1\"? \\(\"?%2\"?[,)]").arg(t, c));
                QVERIFY2(rowId.match(tables).hasMatch() || leads.match(indexes).hasMatch(),
                         qPrintable(QStringLiteral("%1: %2.%3").arg(path, t, c)));
            }
        }

        ServerDatabase created;
        ServerDatabase old(ServerDatabase::Schema::None);
        old.execSql(QString::fromUtf8(serverVersion1Sql));
        auto store = StoreFactory::openServer(old.connection(), &error, fatalError, asIs());
        QVERIFY2(store && store->Upgrade({}, &error), qPrintable(error));
        for (const ServerDatabase* db : {&created, &old}) {
            QCOMPARE(db->execSql(QStringLiteral("SELECT coalesce(unbounded, 'none') "
                                                "FROM zelvora_api.open_state()")),
                     QStringLiteral("none"));
            for (const auto& [table, column] : ids)
                QVERIFY2(
                    db->execSql(
                        QStringLiteral("SELECT count(*) FROM pg_index i JOIN pg_attribute a "
                                       "ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
                                       "WHERE i.indrelid = '%1'::regclass AND a.attname = '%2'")
                            .arg(QString::fromLatin1(table), QString::fromLatin1(column))) != u"0",
                    qPrintable(QStringLiteral("%1.%2").arg(QString::fromLatin1(table),
                                                           QString::fromLatin1(column))));
        }
    }

    // A computer on a server that the functions guard but an older version
    // made (without the one call of the checks at open) is told to have it
    // upgraded, and nothing is written; once the owner has upgraded it, the
    // computer opens it.
    void computerRefusesAnOlderServer_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("first guarded") << Schema::guardedServer;
        QTest::newRow("the one before") << Schema::currentVersion - 1;
    }

    void computerRefusesAnOlderServer()
    {
        QFETCH(int, version);
        ServerDatabase db(ServerDatabase::Schema::None);
        makeServerOfVersion(db, version, {});
        QString error;
        QVERIFY(!openAsComputer(db, &error));
        QVERIFY2(error.contains(QStringLiteral("version %1").arg(version)) &&
                     error.contains(QLatin1String("\"zelvora-admin upgrade\"")),
                 qPrintable(error));
        QCOMPARE(db.execSql(QStringLiteral("SELECT version FROM zelvora_schema")),
                 QString::number(version));

        auto owner = StoreFactory::openServer(db.connection(), &error, fatalError, asIs());
        QVERIFY2(owner && owner->Upgrade({}, &error), qPrintable(error));
        const auto opened = openAsComputer(db, &error);
        QVERIFY2(opened, qPrintable(error));
        QCOMPARE(opened->schemaVersion(), Schema::currentVersion);
    }

    // An upgrade from version 4 keeps every swimmer row as it was and gives
    // each one undated test that holds its texts (a Null as the empty text);
    // before it the store reads with no tests at all.
    void version4GetsOneUndatedTestEach_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }
    void version4GetsOneUndatedTestEach()
    {
        QFETCH(bool, server);
        TempProgram program(rawTestKey, TempProgram::Database::None);
        ServerDatabase db(ServerDatabase::Schema::None);
        QString error;
        std::unique_ptr<Store> store;
        if (server) {
            // The ids were set, so the identities are set after them.
            makeServerOfVersion(db, 4,
                                QString::fromUtf8(version4Rows) +
                                    QStringLiteral("SELECT setval('users_user_id_seq', 3), "
                                                   "setval('friends_id_seq', 9);"));
            store = StoreFactory::openServer(db.connection(), &error, fatalError, asIs());
        } else {
            makeFileOfVersion(program.databasePath(), rawTestKey, 4, version4Rows);
            store = StoreFactory::openFile(program.databasePath(), rawTestKey, &error, fatalError,
                                           asIs());
        }
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(store->schemaVersion(), 4);
        const auto old = store->ReadAll(&error);
        QVERIFY2(old, qPrintable(error));
        QCOMPARE(old->swimmers.size(), size_t{3});
        QVERIFY(old->evaluations.empty());
        QVERIFY(store->ListEvaluations(2, 1).empty());
        if (server) {
            // A backup of a server not yet upgraded is a file of this
            // program's version: its swimmers get the tests the upgrade gives.
            const QString backup = QDir(program.folder()).filePath(QStringLiteral("copia.mdb"));
            QVERIFY2(StoreFactory::copyToFile(*store, backup, rawTestKey, &error),
                     qPrintable(error));
            const auto copy = StoreFactory::openFile(backup, rawTestKey, &error, fatalError);
            QVERIFY2(copy, qPrintable(error));
            QCOMPARE(copy->IntegrityCheck(), QStringList{QStringLiteral("ok")});
            for (const SwimmerRecord& row : old->swimmers) {
                const auto tests = copy->ListEvaluations(row.id, row.user_id);
                QCOMPARE(tests.size(), size_t{1});
                QCOMPARE(static_cast<const EvaluationTexts&>(tests[0]), EvaluationTexts::of(row));
                QVERIFY(!tests[0].taken_on.isValid());
            }
        }

        QVERIFY2(store->Upgrade({}, &error), qPrintable(error));
        QCOMPARE(store->schemaVersion(), Schema::currentVersion);
        const auto now = store->ReadAll(&error);
        QVERIFY2(now, qPrintable(error));
        QCOMPARE(rowTexts(now->swimmers), rowTexts(old->swimmers));
        QCOMPARE(now->evaluations.size(), old->swimmers.size());
        for (const SwimmerRecord& row : old->swimmers) {
            const auto tests = store->ListEvaluations(row.id, row.user_id);
            QCOMPARE(tests.size(), size_t{1});
            QCOMPARE(static_cast<const EvaluationTexts&>(tests[0]), EvaluationTexts::of(row));
            QCOMPARE(tests[0].swimmer_id, row.id);
            QCOMPARE(tests[0].user_id, row.user_id);
            QVERIFY(!tests[0].taken_on.isValid());
            QVERIFY(tests[0].written_at.isValid());
            // Not another account's.
            QVERIFY(store->ListEvaluations(row.id, row.user_id == 1 ? 3 : 1).empty());
        }
        QCOMPARE(now->lastEvaluationId, qint64{3});
        QCOMPARE(store->IntegrityCheck(), QStringList{QStringLiteral("ok")});
    }

    // Tables of a version this program does not know: refused by every way
    // in, naming both versions, and nothing is written.
    void newerStoreIsRefusedUnwritten_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("file") << false << false;
        QTest::newRow("file, read-only") << false << true;
        QTest::newRow("server") << true << false;
        QTest::newRow("server, as it is") << true << true;
    }
    void newerStoreIsRefusedUnwritten()
    {
        QFETCH(bool, server);
        QFETCH(bool, readOnly);
        StoreOptions options = asIs();
        options.readOnly = readOnly;
        const int newer = Schema::currentVersion + 1;
        QString error;
        if (server) {
            ServerDatabase db;
            db.execSql(QStringLiteral("UPDATE zelvora_schema SET version = %1").arg(newer));
            const QString before = serverRowsText(db);
            QVERIFY(!StoreFactory::openServer(db.connection(), &error, fatalError, options));
            QCOMPARE(serverRowsText(db), before);
            QCOMPARE(db.execSql(QStringLiteral("SELECT version FROM zelvora_schema")),
                     QString::number(newer));
        } else {
            TempProgram program(rawTestKey, TempProgram::Database::None);
            const QString path = program.databasePath();
            QVERIFY(StoreFactory::createFile(path, rawTestKey, &error));
            program.execSql(QStringLiteral("PRAGMA user_version = %1").arg(newer));
            const QByteArray before = fileDigest(path);
            QVERIFY(!StoreFactory::openFile(path, rawTestKey, &error, fatalError, options));
            QVERIFY(!StoreFactory::openFile(path, rawTestKey, &error, fatalError));
            QCOMPARE(fileDigest(path), before);
            QVERIFY(FileStore::upgradeCopies(path).isEmpty());
        }
        QVERIFY2(error.contains(QStringLiteral("version %1").arg(newer)) &&
                     error.contains(QStringLiteral("version %1").arg(Schema::currentVersion)),
                 qPrintable(error));
    }

    // Two copies of the program starting on one old file: the version is
    // read again under the write lock, so the second finds it done.
    void twoCopiesUpgradeOnce()
    {
        TempProgram program(rawTestKey, TempProgram::Database::None);
        const QString path = program.databasePath();
        makeVersion1File(path, rawTestKey, fileRows);
        QString error;
        auto first = StoreFactory::openFile(path, rawTestKey, &error, fatalError, asIs());
        auto second = StoreFactory::openFile(path, rawTestKey, &error, fatalError, asIs());
        QVERIFY(first && second);
        QCOMPARE(second->schemaVersion(), 1);
        QVERIFY2(first->Upgrade({}, &error), qPrintable(error));
        int copied = 0;
        UpgradeHooks hooks;
        hooks.afterPoint = [&](int point) { copied += point == 0; };
        QVERIFY2(second->Upgrade(hooks, &error), qPrintable(error));
        QCOMPARE(copied, 0);
        QCOMPARE(second->schemaVersion(), Schema::currentVersion);
        QCOMPARE(FileStore::upgradeCopies(path).size(), 1);
    }

    // A column of the file's own whose type is not a plain one is not put
    // into the rebuild's SQL: the upgrade refuses and the file stays as it
    // was.
    void oddColumnTypeLeavesTheFileAsItWas()
    {
        TempProgram program(rawTestKey, TempProgram::Database::None);
        const QString path = program.databasePath();
        makeVersion1File(path, rawTestKey,
                         "ALTER TABLE friends ADD COLUMN nota \"TEXT); DROP TABLE users; --\";"
                         "INSERT INTO friends (id, user_id, fullname) VALUES (4, 1, 'X');");
        const QStringList before = dumpRows(path, rawTestKey);
        QString error;
        QVERIFY(!StoreFactory::openFile(path, rawTestKey, &error, fatalError));
        QVERIFY2(error.contains(QLatin1String("nota")), qPrintable(error));
        QCOMPARE(dumpRows(path, rawTestKey), before);
        QCOMPARE(fileValue(path, rawTestKey, "PRAGMA user_version"), QStringLiteral("0"));
    }

    // A copy into a new file is its owner's alone, whatever the umask, page
    // by page from a file as row by row from a server.
    void copyToANewFileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("from a file") << false;
        QTest::newRow("from a server") << true;
    }
    void copyToANewFileIsOwnerOnly()
    {
        QFETCH(bool, server);
        TempProgram program;
        ServerDatabase db;
        QString error;
        const std::unique_ptr<Store> from =
            server ? std::unique_ptr<Store>(
                         StoreFactory::openServer(db.connection(), &error, fatalError))
                   : std::unique_ptr<Store>(program.openFileStore());
        QVERIFY2(from, qPrintable(error));
        const QString target = QDir(program.folder()).filePath(QStringLiteral("copia.mdb"));
        const mode_t previous = ::umask(022);
        const bool copied = StoreFactory::copyToFile(*from, target, rawTestKey, &error);
        ::umask(previous);
        QVERIFY2(copied, qPrintable(error));
        QCOMPARE(QFileInfo(target).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A copy carries the last id each table handed out, so an id deleted
    // before the copy is not handed out again after it: file to server and
    // back.
    void copiesKeepDeletedIdsUnused()
    {
        TempProgram program(rawTestKey, TempProgram::Database::None);
        const QString path = program.databasePath();
        QString error;
        QVERIFY(StoreFactory::createFile(path, rawTestKey, &error));
        auto file = StoreFactory::openFile(path, rawTestKey, &error, fatalError);
        UserRecord ana;
        ana.username = QStringLiteral("ana");
        QVERIFY(file->InsertUser(ana));
        const qint32 coach = file->FindUserByUsername(QStringLiteral("ana")).first.user_id;
        const qint32 kept = file->InsertSwimmer(coach, swimmer(QStringLiteral("Queda")));
        const qint32 deleted = file->InsertSwimmer(coach, swimmer(QStringLiteral("Se va")));
        QCOMPARE(file->DeleteSwimmer(deleted, coach, SwimmerRecord::firstVersion),
                 SwimmerWrite::Written);
        // Tests, dated and not, the last one deleted.
        const EvaluationTexts texts = EvaluationTexts::of(swimmer(QStringLiteral("Otra vez")));
        QVERIFY(file->InsertEvaluation(kept, coach, QDate(2026, 2, 1), texts) > 0);
        QVERIFY(file->InsertEvaluation(kept, coach, QDate(), texts) > 0);
        const qint32 deletedTest = file->InsertEvaluation(kept, coach, QDate(2026, 3, 1), texts);
        QCOMPARE(file->DeleteEvaluation(deletedTest, coach), EvaluationWrite::Written);
        const auto original = file->ReadAll(&error);
        QVERIFY2(original, qPrintable(error));
        QCOMPARE(original->evaluations.size(), size_t{3});
        QCOMPARE(original->lastEvaluationId, qint64{deletedTest});

        ServerDatabase db(ServerDatabase::Schema::Create);
        auto server = StoreFactory::openServer(db.connection(), &error, fatalError);
        QVERIFY2(StoreFactory::copyInto(*file, *server, &error), qPrintable(error));
        const auto onTheServer = server->ReadAll(&error);
        QVERIFY2(onTheServer, qPrintable(error));
        QCOMPARE(compareContents(*original, *onTheServer), QString());
        QCOMPARE(server->IntegrityCheck(), QStringList{QStringLiteral("ok")});
        const qint32 onServer = server->InsertSwimmer(coach, swimmer(QStringLiteral("Nuevo")));
        QVERIFY(onServer > deleted);
        const qint32 testOnServer = server->ListEvaluations(onServer, coach).at(0).id;
        QVERIFY(testOnServer > deletedTest);
        QCOMPARE(server->DeleteSwimmer(onServer, coach, SwimmerRecord::firstVersion),
                 SwimmerWrite::Written);

        const QString back = QDir(program.folder()).filePath(QStringLiteral("vuelta.mdb"));
        QVERIFY2(StoreFactory::copyToFile(*server, back, rawTestKey, &error), qPrintable(error));
        auto copy = StoreFactory::openFile(back, rawTestKey, &error, fatalError);
        QVERIFY2(copy, qPrintable(error));
        QCOMPARE(copy->ListSwimmers(coach).size(), size_t{1});
        const auto backAgain = copy->ReadAll(&error);
        QVERIFY2(backAgain, qPrintable(error));
        QCOMPARE(compareContents(*original, *backAgain),
                 QStringLiteral("the copy has handed out evaluation ids up to %1, the original up "
                                "to %2")
                     .arg(testOnServer)
                     .arg(deletedTest));
        QCOMPARE(copy->IntegrityCheck(), QStringList{QStringLiteral("ok")});
        const qint32 after = copy->InsertSwimmer(coach, swimmer(QStringLiteral("Tras la copia")));
        QVERIFY(after > onServer);
        QVERIFY(copy->ListEvaluations(after, coach).at(0).id > testOnServer);
        QVERIFY(kept < deleted);
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
