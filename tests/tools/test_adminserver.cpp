// SPDX-License-Identifier: GPL-3.0-or-later
// The admin tool with a DatabaseServer in zelvora.ini: init on an empty
// server database, the everyday commands on the server, copy-to-server from
// the club's file and a backup from the server into the usual encrypted
// file, each against a database of the test server.
#include "adminrun.h"
#include "faultvfs.h"
#include "fixture.h"
#include "probe.h"
#include "testserver.h"

#include "admin.h"
#include "store/storefactory.h"
#include "store/filestore.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>

using namespace ZelvoraTest;

namespace {

using Run = AdminRun;

// Names db in DatabaseServer, with extra options after the test's own.
void nameServer(const ServerDatabase& db, const QString& extra = QString())
{
    // The helper stops the whole run with qFatal because a failed QVERIFY here would return only
    // from the helper, and the test would go on with the wrong target. Calls to admin made after
    // this find the server through the settings, so it has to run before them.
    QString error;
    if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                              db.connection(extra), &error))
        qFatal("cannot write the settings: %s", qUtf8Printable(error));
}

// A client key's pass phrase, as secret as the password; without a client
// certificate libpq does not use it.
const QString keyPhrase = QStringLiteral("Frase-De-Paso-31");

// The settings as a typo in DatabaseServer, or a line commented out, leave
// them: the program falls back to the file.
void forgetServer()
{
    QString error;
    if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                              QString(), &error))
        qFatal("cannot write the settings: %s", qUtf8Printable(error));
}

// How the tool's check, backup and export read a file moved to a server.
StoreOptions movedReader() { return {.readOnly = true, .openMoved = true}; }

// A program with one coach and a swimmer in its file, closed.
qint32 addCoachAndSwimmer(TempProgram& program)
{
    // The store is closed before returning because copy-to-server refuses a file that a copy of
    // the program still has open. Callers that look the swimmer up later, in the file or on the
    // server, do so under the returned id, since the copy keeps ids.
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    program.addSwimmer(coach, swimmer(QStringLiteral("Zoe")));
    program.closeStore();
    return coach;
}

// What the mark on a file moved to db says, as the tool prints it.
QString markedFor(const ServerDatabase& db)
{
    // Host and database name are the two parts the tool prints, so a test can look for this text
    // within a longer message without knowing the time that follows it.
    return QStringLiteral("the server %1 (database %2)").arg(TestServer::shared().host, db.name());
}

// The count comes back as text, as psql would show it. Tests use it to tell whether a copy was
// committed: "0" after a refusal, "1" once the file's single account has arrived.
QString usersOn(const ServerDatabase& db)
{
    return db.execSql(QStringLiteral("SELECT count(*) FROM users"));
}

// Tests as comparable text: ids, owner, date ("-" for none), when written
// and the nine texts.
QStringList testTexts(const std::vector<EvaluationRecord>& tests)
{
    // One string for each test lets QCOMPARE show the first row that differs. The order is that of
    // the vector, so two stores must also return their tests in the same order to compare equal.
    QStringList result;
    for (const EvaluationRecord& test : tests) {
        // The time of writing is taken to the millisecond, so a copy that rounded it to seconds,
        // or stamped its own time, would show as a difference.
        QStringList fields{QString::number(test.id), QString::number(test.swimmer_id),
                           QString::number(test.user_id),
                           test.taken_on.isValid() ? test.taken_on.toString(Qt::ISODate)
                                                   : QStringLiteral("-"),
                           test.written_at.toString(Qt::ISODateWithMs)};
        // The loop runs to EvaluationTexts::count, so a text added to the type later is compared
        // without a change here.
        for (int i = 0; i < EvaluationTexts::count; ++i)
            fields.append(test.at(i));
        result.append(fields.join(u'|'));
    }
    return result;
}

// A test's nine texts with its time given.
EvaluationTexts test(const QString& time)
{
    // The other texts come from a swimmer with an empty name; only the email member gets the given
    // time. Tests that carry different times can therefore be told apart by that one field.
    EvaluationTexts texts = EvaluationTexts::of(swimmer(QString()));
    texts.email = time;
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test of its own, once for every row that its _data slot
// adds. The slots share the settings file's path, the fault layer and the shared test server. Each
// one therefore makes its own TempProgram and its own ServerDatabase and names the server anew,
// and none relies on what another left behind.
class TestAdminServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void initCreatesTheTablesOnce();
    void everydayCommandsUseTheServer();
    void copyToServerKeepsEveryRow();
    void copiesCarryEvaluations();
    void checkFindsAnOrphanEvaluation();
    void auditOfTheComputersSessions();
    void copyToServerRefuses_data();
    void copyToServerRefuses();
    void copyToServerRefusesWhileTheFileIsOpen_data();
    void copyToServerRefusesWhileTheFileIsOpen();
    void copyToServerMarksTheFile();
    void copyToServerUpgradesAnOldFileToMarkIt();
    void markedFileIsReadByTheTool_data();
    void markedFileIsReadByTheTool();
    void markFailsAfterTheServerCopy_data();
    void markFailsAfterTheServerCopy();
    void backupWritesAnEncryptedFile();
    void rekeyIsRefused();
    void upgradeOfAnOldServer();
    void stoppedServerEndsTheTool_data();
    void stoppedServerEndsTheTool();
};

void TestAdminServer::initTestCase()
{
    // libpq fills in options missing from a connection string from PG* variables such as PGHOST or
    // PGPASSWORD. They must be gone before the first connection, or the developer's own
    // environment could change what the tests connect to.
    clearLibpqEnvironment();
    // The fault layer goes in before any test opens a database file, so that a test can later arm
    // it for files opened afterwards.
    QVERIFY(FaultVfs::install());
}

void TestAdminServer::cleanupTestCase() { FaultVfs::uninstall(); }

// This runs after every test and every data row, also when a check failed and the test returned
// early. A fault that was still armed then cannot reach the file of the next test.
void TestAdminServer::cleanup() { FaultVfs::reset(); }

void TestAdminServer::initCreatesTheTablesOnce()
{
    TempProgram program;
    // The hash is taken before the server is named. Comparing it at the end shows that neither the
    // init that works nor the one that is refused wrote to the local file.
    const QByteArray file = fileHash(program.databasePath());
    ServerDatabase db(ServerDatabase::Schema::None);
    // The pass phrase puts a second secret into the connection string, so the checks on the output
    // below cover both it and the password.
    nameServer(db, QStringLiteral("sslpassword=") + keyPhrase);

    const Run first = admin({QStringLiteral("init")});
    QCOMPARE(first.status, 0);
    QVERIFY2(first.out.contains(QStringLiteral("Created the tables in")), qPrintable(first.out));
    // The message has to name the database so the admin sees where the tables went, while the two
    // secrets of the same connection string must not appear with it.
    QVERIFY2(first.out.contains(db.name()), qPrintable(first.out));
    QVERIFY2(!first.out.contains(TestServer::shared().password), qPrintable(first.out));
    QVERIFY2(!first.out.contains(keyPhrase), qPrintable(first.out));
    // The count needs the users table to exist, so "0" shows both that init made the table and
    // that it added no account.
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM users")), QStringLiteral("0"));

    // The tables are still without rows here, so the refusal depends on the tables being there and
    // not on accounts in them.
    const Run second = admin({QStringLiteral("init")});
    QCOMPARE(second.status, 1);
    QVERIFY2(second.err.contains(QStringLiteral("already holds")), qPrintable(second.err));
    // The file was never the target.
    QCOMPARE(fileHash(program.databasePath()), file);
}

void TestAdminServer::everydayCommandsUseTheServer()
{
    TempProgram program;
    ServerDatabase db;
    nameServer(db);

    // The password and the answer to the security question go in through standard input, one line
    // each, and not as arguments.
    const Run added =
        admin({QStringLiteral("add-user"), QStringLiteral("--fullname"), QStringLiteral("Ana Ruiz"),
               QStringLiteral("--username"), QStringLiteral("ana"), QStringLiteral("--dob"),
               QStringLiteral("1980-06-15"), QStringLiteral("--question"), QStringLiteral("2")},
              "clave\nToby\n");
    QCOMPARE(added.status, 0);
    // ANA differs from the stored ana only in case. Login names are unique without regard to case,
    // so the second account must be refused and the count below must stay at one.
    const Run taken =
        admin({QStringLiteral("add-user"), QStringLiteral("--fullname"), QStringLiteral("Otra"),
               QStringLiteral("--username"), QStringLiteral("ANA"), QStringLiteral("--dob"),
               QStringLiteral("1981-01-01"), QStringLiteral("--question"), QStringLiteral("0")},
              "x\ny\n");
    QCOMPARE(taken.status, 1);
    QVERIFY2(taken.err.contains(QStringLiteral("is taken")), qPrintable(taken.err));
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM users")), QStringLiteral("1"));
    // The file holds nothing of it.
    QCOMPARE(program.openFileStore()->ListUsers().size(), size_t{0});

    // Each account is one line: id, full name and login name with tabs between them. The refused
    // account must not show up here either.
    const Run list = admin({QStringLiteral("list-users")});
    QCOMPARE(list.status, 0);
    QCOMPARE(list.out, QStringLiteral("1\tAna Ruiz\tana\n"));

    const Run check = admin({QStringLiteral("check")});
    QCOMPARE(check.status, 0);
    QCOMPARE(check.out,
             QStringLiteral("ok\nschema version %1, this program's\n").arg(Schema::currentVersion));
    // Dropping the index leaves the rows and the recorded schema version as they were. The check
    // can notice it only by looking at the index itself, and without that index two accounts could
    // take the same name.
    db.execSql(QStringLiteral("DROP INDEX users_username_key"));
    const Run broken = admin({QStringLiteral("check")});
    QCOMPARE(broken.status, 1);
    QVERIFY2(broken.out.contains(QStringLiteral("unique index")), qPrintable(broken.out));
}

// A file of a few hundred swimmers and two coaches goes to the server whole,
// ids kept; then both stores give the same lists, row for row.
void TestAdminServer::copyToServerKeepsEveryRow()
{
    TempProgram program;
    const qint32 ana =
        program.addUser(QStringLiteral("Ana Ruiz"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 6, 15), 3, QStringLiteral("Toby"));
    const qint32 luis =
        program.addUser(QStringLiteral("Luis"), QStringLiteral("LUIS"), QStringLiteral("suya"),
                        QDate(1970, 1, 1), 0, QStringLiteral("Rex"));
    {
        const auto file = program.openFileStore();
        // The fixed seed gives the same sequence on every run, so a failure can be repeated with
        // the same rows.
        std::mt19937 random(5);
        for (int i = 0; i < 400; ++i) {
            // About one swimmer in four goes to the second coach, so the ids of the two coaches
            // are interleaved and a copy that mixed up the owners would show in the lists.
            const qint32 owner = random() % 4 == 0 ? luis : ana;
            // Names are drawn from a thousand numbers and may repeat, and their accented letters
            // also test the encoding and the order of the lists in both stores.
            const qint32 id = file->InsertSwimmer(
                owner, swimmer(QStringLiteral("Nadador %1 Ñúñez").arg(random() % 1000)));
            // Deleting leaves gaps in the ids, which a copy that numbered its rows afresh would
            // close. The indexes 0, 9, 18 and so on up to 396 are 45 swimmers, so 400 - 45 = 355
            // remain for the message checked below. Each row was never changed since its insert,
            // so its version is still the first one.
            if (i % 9 == 0)
                QCOMPARE(file->DeleteSwimmer(id, owner, SwimmerRecord::firstVersion),
                         SwimmerWrite::Written);
        }
    }
    // The store must be closed before the tool runs, since an open one would make the copy refuse.
    program.closeStore();
    ServerDatabase db;
    nameServer(db, QStringLiteral("sslpassword=") + keyPhrase);

    const Run copy = admin({QStringLiteral("copy-to-server")});
    QCOMPARE(copy.status, 0);
    QVERIFY2(copy.out.contains(QStringLiteral("Copied 2 accounts and 355 swimmers")),
             qPrintable(copy.out));
    QVERIFY2(!copy.out.contains(TestServer::shared().password), qPrintable(copy.out));
    QVERIFY2(!copy.out.contains(keyPhrase), qPrintable(copy.out));

    QString error;
    // The copy has marked the file as moved, so the ordinary way of opening it would be refused.
    // These options let the test read it as the tool does.
    const auto file = StoreFactory::openFile(program.databasePath(), program.password(), &error,
                                             fatalError, movedReader());
    QVERIFY2(file, qPrintable(error));
    const auto server = db.open();
    for (const qint32 coach : {ana, luis})
        QCOMPARE(rowTexts(server->ListSwimmers(coach)), rowTexts(file->ListSwimmers(coach)));
    // The account is stored as LUIS and asked for as luis. The sign-in on the server must ignore
    // case, accept the password that came over from the file and return the id the account had
    // there.
    QCOMPARE(server->FindUserByLogin(QStringLiteral("luis"), QStringLiteral("suya")).first.user_id,
             luis);
    QVERIFY(admin({QStringLiteral("check")}).out.startsWith(QLatin1String("ok\n")));
}

// A file's tests, dated and undated, go to the server with their ids and the
// last id handed out, and from the server into a backup file the same way:
// a test added afterwards gets an id never used before.
void TestAdminServer::copiesCarryEvaluations()
{
    TempProgram program;
    const qint32 ana =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    qint32 zoe = 0;
    {
        const auto file = program.openFileStore();
        // A swimmer added without a date brings an undated test of its own. Zoe has that one and
        // the two dated tests below, and Beto has the dated test added with him.
        zoe = file->InsertSwimmer(ana, swimmer(QStringLiteral("Zoe")));
        QVERIFY(file->InsertEvaluation(zoe, ana, QDate(2025, 1, 10), test(QStringLiteral("19"))));
        QVERIFY(file->InsertEvaluation(zoe, ana, QDate(2025, 2, 10), test(QStringLiteral("18"))));
        const qint32 beto =
            file->InsertSwimmer(ana, swimmer(QStringLiteral("Beto")), QDate(2025, 3, 1));
        // This test takes the highest id and is then deleted. The last id handed out is now above
        // that of every remaining test, which is the case a copy that looked only at the rows
        // would get wrong.
        const qint32 last =
            file->InsertEvaluation(beto, ana, QDate(2025, 4, 1), test(QStringLiteral("17")));
        QCOMPARE(file->DeleteEvaluation(last, ana), EvaluationWrite::Written);
    }
    // From here on the file is opened only within short scopes, so that no store is left open when
    // the copy starts.
    program.closeStore();
    QString error;
    std::optional<StoreContents> original;
    {
        // The contents are read before the copy, to have something to compare with that the tool
        // has not touched.
        const auto file = StoreFactory::openFile(program.databasePath(), program.password(), &error,
                                                 fatalError, movedReader());
        QVERIFY2(file, qPrintable(error));
        original = file->ReadAll(&error);
    }
    QVERIFY2(original, qPrintable(error));
    // Three tests of Zoe's and one of Beto's make four; the fifth was deleted.
    QCOMPARE(original->evaluations.size(), size_t{4});
    QVERIFY(!original->evaluations.front().taken_on.isValid());
    // This confirms that the data really has the gap at the end. Without it the later comparisons
    // of the last id would prove nothing.
    QVERIFY(original->lastEvaluationId > original->evaluations.back().id);
    ServerDatabase db;
    nameServer(db);

    const Run copy = admin({QStringLiteral("copy-to-server")});
    QCOMPARE(copy.status, 0);
    QVERIFY2(copy.out.contains(QStringLiteral("1 accounts and 2 swimmers with 4 evaluations")),
             qPrintable(copy.out));
    // Reading everything back through the server's store compares ids, owners, dates, times of
    // writing and texts, which the counts in the tool's message cannot vouch for.
    const std::optional<StoreContents> onServer = db.open()->ReadAll(&error);
    QVERIFY2(onServer, qPrintable(error));
    QCOMPARE(testTexts(onServer->evaluations), testTexts(original->evaluations));
    QCOMPARE(onServer->lastEvaluationId, original->lastEvaluationId);

    // DatabaseServer still names the server, so the backup takes its rows from there and not from
    // the file that was copied.
    const QString backup = QDir(program.folder()).filePath(QStringLiteral("copia.mdb"));
    const Run saved = admin({QStringLiteral("backup"), backup});
    QCOMPARE(saved.status, 0);
    {
        // The backup is opened with the password of the program's own file, which is the one the
        // tool encrypts it with.
        const auto copied =
            StoreFactory::openFile(backup, program.password(), &error, fatalError, movedReader());
        QVERIFY2(copied, qPrintable(error));
        const std::optional<StoreContents> inBackup = copied->ReadAll(&error);
        QVERIFY2(inBackup, qPrintable(error));
        QCOMPARE(testTexts(inBackup->evaluations), testTexts(original->evaluations));
        QCOMPARE(inBackup->lastEvaluationId, original->lastEvaluationId);
    }
    {
        // Had the server continued from the highest id among its rows, it would now hand out the
        // deleted test's id again. The new id must be above the last one the file ever gave.
        const auto server = db.open();
        QVERIFY(server->InsertEvaluation(zoe, ana, QDate(2025, 5, 1), test(QStringLiteral("16"))) >
                original->lastEvaluationId);
    }
}

// check on the server reports a test whose swimmer was deleted by other
// means, naming the test, and fails.
void TestAdminServer::checkFindsAnOrphanEvaluation()
{
    TempProgram program;
    ServerDatabase db;
    qint32 orphan = 0;
    {
        const auto server = db.open();
        // The id given is 0 because the server assigns it. The first account of a new database
        // gets 1, which the calls below use as the owner.
        QVERIFY(server->InsertUser({0, QStringLiteral("Ana"), QStringLiteral("ana"),
                                    QStringLiteral("clave"), QDate(1980, 1, 1), 1,
                                    QStringLiteral("Toby")}));
        const qint32 zoe = server->InsertSwimmer(1, swimmer(QStringLiteral("Zoe")));
        // Beto and his test stay in place, so the check also has a sound pair to pass over.
        QVERIFY(server->InsertSwimmer(1, swimmer(QStringLiteral("Beto")), QDate(2025, 1, 1)) > 0);
        orphan = server->InsertEvaluation(zoe, 1, QDate(2025, 2, 1), test(QStringLiteral("17")));
        QVERIFY(orphan > 0);
    }
    nameServer(db);
    // A clean result first shows that the failure below comes from the deletion alone.
    QCOMPARE(admin({QStringLiteral("check")}).status, 0);
    // Plain SQL goes around the store, which would take a swimmer's tests along. The swimmers are
    // kept in the table friends.
    db.execSql(QStringLiteral("DELETE FROM friends WHERE fullname = 'Zoe'"));

    const Run check = admin({QStringLiteral("check")});
    QCOMPARE(check.status, 1);
    // The space after the id is part of the text sought, so that id 3, say, is not taken as found
    // in a line about id 31.
    QVERIFY2(check.out.contains(
                 QStringLiteral("evaluation whose swimmer is gone or another account's: id %1 ")
                     .arg(orphan)),
             qPrintable(check.out));
}

// What the computers did, as the audit command prints it and the check
// counts it; the check through the owner's connection warns that it is not a
// computer's.
void TestAdminServer::auditOfTheComputersSessions()
{
    TempProgram program;
    ServerDatabase db;
    {
        // The accounts are made through the owner's connection, in this order, so ana gets id 1.
        // This adds nothing to the audit rows counted below.
        const auto server = db.open();
        for (const char* name : {"ana", "luis"})
            QVERIFY(server->InsertUser({0, QString::fromLatin1(name), QString::fromLatin1(name),
                                        QStringLiteral("clave"), QDate(1980, 1, 1), 1,
                                        QStringLiteral("Toby")}));
    }
    {
        QString error;
        StoreOptions options;
        // With this option and the client's connection the store works through the server's
        // functions, as the computers do. The three calls that follow leave one audit row each: a
        // failed sign-in of luis, the sign-in of ana and her new swimmer.
        options.serverFunctions = true;
        const auto computer =
            StoreFactory::openServer(db.clientConnection(), &error, fatalError, options);
        QVERIFY2(computer, qPrintable(error));
        QCOMPARE(computer->FindUserByLogin(QStringLiteral("luis"), QStringLiteral("x")).count, 0);
        const qint32 ana =
            computer->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("clave")).first.user_id;
        QVERIFY(computer->InsertSwimmer(ana, swimmer(QStringLiteral("Zoe"))) > 0);
    }
    nameServer(db);

    // The name is given in capitals to show that the filter ignores case as the sign-in does. Of
    // the three rows two are ana's.
    const Run ofAna =
        admin({QStringLiteral("audit"), QStringLiteral("--user"), QStringLiteral("ANA")});
    QCOMPARE(ofAna.status, 0);
    const QStringList lines = ofAna.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Taking the fields from index 1 leaves out the first one, which the test does not pin down.
    // The line ends in a tab because a sign-in has nothing to put in the last field.
    QVERIFY2(lines[0].section(u'\t', 1) ==
                 QStringLiteral("1\t127.0.0.1\t%1\tsigned in\t").arg(QSysInfo::machineHostName()),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].section(u'\t', 4) == QStringLiteral("swimmer added\t1"),
             qPrintable(lines[1]));
    // Without a filter the failed sign-in of luis is listed as well, which makes three lines.
    QCOMPARE(admin({QStringLiteral("audit")}).out.count(u'\n'), 3);
    // A date far ahead leaves no rows. That is an ordinary empty result and not an error.
    QCOMPARE(
        admin({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("2999-01-01")})
            .out,
        QString());
    // A value that is not a date must be refused. Treating it as no limit would list every row and
    // look like an answer to the question.
    QCOMPARE(
        admin({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("ayer")}).status,
        1);

    // The warning about the owner's connection goes to standard error and leaves the status at 0,
    // so a script that looks at the status is not stopped by it.
    const Run check = admin({QStringLiteral("check")});
    QCOMPARE(check.status, 0);
    QVERIFY(!check.out.contains(QStringLiteral("audit rows")));
    QVERIFY2(check.err.contains(QStringLiteral("no computer should use it")),
             qPrintable(check.err));
    // Audit rows outlive their account. The single row of luis, his failed sign-in, is now without
    // one, so the count is 1.
    db.execSql(QStringLiteral("DELETE FROM users WHERE username = 'luis'"));
    QVERIFY2(admin({QStringLiteral("check")})
                 .out.contains(QStringLiteral("audit rows whose account is gone: 1\n")),
             qPrintable(check.out));
}

void TestAdminServer::copyToServerRefuses_data()
{
    // Each row prepares the server, the file or neither with SQL of its own and gives the text the
    // refusal must contain. An empty string means that this side stays as it was made.
    QTest::addColumn<QString>("serverSql"); // run on the target first
    QTest::addColumn<QString>("fileSql");   // run on the source file first
    QTest::addColumn<QString>("message");

    // A single account is enough to refuse. The copy keeps the ids of the file, which could
    // collide with those of rows already there.
    QTest::newRow("server with rows") << "INSERT INTO users (username) VALUES ('ya estaba')"
                                      << ""
                                      << "not empty";
    // CASCADE also drops what depends on the table. The message is in Spanish because it comes
    // from the store and not from the tool.
    QTest::newRow("server without tables") << "DROP TABLE friends CASCADE"
                                           << ""
                                           << "no tiene la tabla friends";
    // The copy's check reads every test back.
    QTest::newRow("server that changes a test as it stores it")
        << "CREATE FUNCTION retime() RETURNS trigger LANGUAGE plpgsql AS "
           "$$ BEGIN NEW.email := NEW.email || '0'; RETURN NEW; END $$; "
           "CREATE TRIGGER retime BEFORE INSERT ON evaluations FOR EACH ROW "
           "EXECUTE FUNCTION retime()"
        << ""
        << "the evaluation with id 1 differs in the copy (column email)";
    // The rows go in by SQL, which puts two names into the file that differ only in case. The
    // unique index on the server counts them as the same name, so the refusal names that index.
    QTest::newRow("names the server takes as one")
        << ""
        << "INSERT INTO users (user_id, username) VALUES (11, 'pepe'), (12, 'PEPE')"
        << "users_username_key";
    // The server would keep the text only up to the character.
    QTest::newRow("swimmer's text with U+0000")
        << ""
        << "UPDATE friends SET mobile = 'Calle' || char(0) || 'Mayor'"
        << "row id 1 of table friends holds a NUL character (U+0000) in column mobile";
    // The message gives the table, the row and the column, which is enough for the admin to find
    // the text.
    QTest::newRow("password with U+0000")
        << ""
        << "UPDATE users SET password = 'cla' || char(0) || 've'"
        << "row id 1 of table users holds a NUL character (U+0000) in column password";
}

// Each refusal leaves the server database as it was.
void TestAdminServer::copyToServerRefuses()
{
    QFETCH(QString, serverSql);
    QFETCH(QString, fileSql);
    QFETCH(QString, message);

    TempProgram program;
    program.addSwimmer(program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"),
                                       QStringLiteral("clave"), QDate(1980, 1, 1), 0,
                                       QStringLiteral("Toby")),
                       swimmer(QStringLiteral("Zoe")));
    // The SQL below changes the file from outside the store, so the store is closed first. That
    // also keeps the copy from being refused for an open file, which would hide the reason under
    // test.
    program.closeStore();
    if (!fileSql.isEmpty())
        program.execSql(fileSql);
    ServerDatabase db;
    if (!serverSql.isEmpty())
        db.execSql(serverSql);
    // The text joins the number of relations called friends with the number of accounts, or with
    // "-" where the table was dropped. to_regclass gives NULL for a missing table instead of an
    // error, so the same query serves every row and can be repeated unchanged after the refusal.
    const QString before = db.execSql(
        QStringLiteral("SELECT (SELECT count(*) FROM pg_class WHERE relname = 'friends') || ' ' || "
                       "CASE WHEN to_regclass('friends') IS NULL THEN '-' ELSE "
                       "(SELECT count(*)::text FROM users) END"));
    nameServer(db);

    // Some of these refusals come only once rows are being written or read back, so the comparison
    // below also shows that the copy was rolled back as a whole.
    const Run copy = admin({QStringLiteral("copy-to-server")});
    QCOMPARE(copy.status, 1);
    QVERIFY2(copy.err.contains(message), qPrintable(copy.err));
    QCOMPARE(db.execSql(QStringLiteral(
                 "SELECT (SELECT count(*) FROM pg_class WHERE relname = 'friends') || ' ' || "
                 "CASE WHEN to_regclass('friends') IS NULL THEN '-' ELSE "
                 "(SELECT count(*)::text FROM users) END")),
             before);
    // And the file unmarked: the program still opens it.
    QVERIFY(program.openFileStore());
}

void TestAdminServer::copyToServerRefusesWhileTheFileIsOpen_data()
{
    QTest::addColumn<QString>("holder"); // what has the file open during the copy
    QTest::addColumn<bool>("refused");

    // The first two rows differ in where the holder runs. The lock must be seen within one process
    // as well as between two, which file locks do not give by themselves on each platform.
    QTest::newRow("a copy of the program") << "program" << true;
    QTest::newRow("a copy of the program in another process") << "child" << true;
    // Having been open earlier must leave nothing behind that still blocks the copy.
    QTest::newRow("a copy of the program, closed again") << "closed" << false;
    QTest::newRow("the tool reading it (check, backup)") << "reader" << false;
}

// Whatever a copy of the program that has the file open saved after the
// copy would stay in the file alone: the copy waits until every copy of the
// program is closed. The tool's own reading does not count.
void TestAdminServer::copyToServerRefusesWhileTheFileIsOpen()
{
    QFETCH(QString, holder);
    QFETCH(bool, refused);

    TempProgram program;
    const qint32 coach = addCoachAndSwimmer(program);
    const QString path = program.databasePath();
    ServerDatabase db;
    nameServer(db);
    QString error;
    // The store is kept in a variable of the whole test, so the file stays open while the copy
    // runs and can be used again after the refusal.
    std::unique_ptr<FileStore> held;
    QProcess child;
    if (holder == u"program" || holder == u"closed")
        held = program.openFileStore();
    else if (holder == u"reader")
        held = StoreFactory::openFile(path, program.password(), &error, fatalError,
                                      {.readOnly = true});
    // The file was opened just above and is closed here, before the copy starts.
    if (holder == u"closed")
        held.reset();
    if (holder == u"child") {
        child.start(helperProgram(QStringLiteral("child_faults")),
                    {QStringLiteral("reader"), path, QString::fromUtf8(program.password()),
                     QString::number(coach), QStringLiteral("5000")});
        // The child prints its line once it has the file open. Starting the copy before that would
        // race with it, and the copy could go through.
        QVERIFY(child.waitForReadyRead(30000));
        QCOMPARE(child.readLine(), QByteArray("ready\n"));
    }

    const Run copy = admin({QStringLiteral("copy-to-server")});
    QCOMPARE(copy.status, refused ? 1 : 0);
    // The status alone would not show whether a refused copy had already written to the server, so
    // the accounts there are counted too.
    QCOMPARE(usersOn(db), refused ? QStringLiteral("0") : QStringLiteral("1"));
    if (!refused) {
        // A copy that went through has also marked the file, so there is nothing to close and
        // repeat, and the test ends here.
        QVERIFY2(copy.out.contains(QStringLiteral("Marked")), qPrintable(copy.out));
        return;
    }
    QVERIFY2(copy.err.contains(QStringLiteral("close every copy of the program that uses it, "
                                              "then run this command again")),
             qPrintable(copy.err));
    // The copy that has the file goes on saving there, as before.
    if (held)
        QVERIFY(held->InsertSwimmer(coach, swimmer(QStringLiteral("Eva"))) > 0);
    // Both kinds of holder are let go without asking which one was used: resetting an empty
    // pointer does nothing, and closing its input is what ends the child.
    held.reset();
    child.closeWriteChannel();
    // waitForFinished returns false for a process that is not running, as when the holder was no
    // child or has ended already. The state is therefore asked first.
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(30000));

    // Once it is closed, the copy runs, with what it saved.
    const Run again = admin({QStringLiteral("copy-to-server")});
    QVERIFY2(again.status == 0, qPrintable(again.err));
    // With the program as holder the server has Zoe and also Eva, who was saved after the refusal.
    // The child adds nobody, so there it is Zoe alone.
    QCOMPARE(db.open()->ListSwimmers(coach).size(), size_t(holder == u"program" ? 2 : 1));
}

// After the copy the file is marked: a program that still names the file
// (a typo in DatabaseServer, a line commented out) refuses it, naming the
// server, instead of showing the stale register as the club's. While the
// copy runs, a program that starts is refused as well.
void TestAdminServer::copyToServerMarksTheFile()
{
    TempProgram program;
    const qint32 coach = addCoachAndSwimmer(program);
    const QString path = program.databasePath();
    // The rows are dumped before the copy, so the later comparison shows that marking the file
    // leaves its data as it was.
    const QStringList rows = dumpRows(path, program.password());
    ServerDatabase db;
    nameServer(db);
    QString duringCopy;
    AdminHooks hooks;
    // The hook runs when the server has the rows but the mark is not yet committed. A program that
    // started in this gap could save into a file about to be given up.
    hooks.afterServerCopy = [&] {
        // One string serves both outcomes: a refused open leaves its message in it, and one that
        // succeeds overwrites it with "opened", which fails the check further down.
        if (StoreFactory::openFile(path, program.password(), &duringCopy, fatalError))
            duringCopy = QStringLiteral("opened");
    };

    const Run copy = adminWithHooks({QStringLiteral("copy-to-server")}, hooks);
    QVERIFY2(copy.status == 0, qPrintable(copy.err));
    QVERIFY2(duringCopy.contains(QStringLiteral("\"zelvora-admin copy-to-server\" esta copiando "
                                                "el archivo de la base de datos a un servidor")),
             qPrintable(duringCopy));
    // The line must be the last of the output, and it tells the admin what the mark prevents and
    // which commands still work.
    QVERIFY2(copy.out.endsWith(QStringLiteral("Marked %1 as moved to %2: the program no longer "
                                              "opens it; backup, export and check still read it\n")
                                   .arg(path, markedFor(db))),
             qPrintable(copy.out));
    QCOMPARE(dumpRows(path, program.password()), rows);
    QCOMPARE(db.open()->ListSwimmers(coach).size(), size_t{1});

    // The server has to leave the settings before the session is opened, or openForSession would
    // connect to it and never meet the marked file.
    forgetServer();
    QString error;
    QVERIFY(!StoreFactory::openForSession(&error, fatalError));
    QVERIFY2(error.contains(QStringLiteral("se copio al servidor %1 (base de datos %2)")
                                .arg(TestServer::shared().host, db.name())),
             qPrintable(error));
    // The message names the host and the database from the mark, and the password must not come
    // along with them.
    QVERIFY(!error.contains(TestServer::shared().password));
}

// A file from before the mark's table is brought up to the program's
// version first, as the program would at its start, keeping its copy.
void TestAdminServer::copyToServerUpgradesAnOldFileToMarkIt()
{
    // The program starts without a database, so that a file of the first version can be put in its
    // place.
    TempProgram program(rawTestKey, TempProgram::Database::None);
    const QString path = program.databasePath();
    makeVersion1File(path, rawTestKey,
                     "INSERT INTO users (user_id, fullname, username) VALUES (4, 'Ana', 'ana');"
                     "INSERT INTO friends (id, user_id, fullname) VALUES (7, 4, 'Uno');");
    // The dump is made from the old tables, before the tool upgrades them.
    const QStringList rows = dumpRows(path, rawTestKey);
    ServerDatabase db;
    nameServer(db);

    const Run copy = admin({QStringLiteral("copy-to-server")});
    QVERIFY2(copy.status == 0, qPrintable(copy.err));
    // The notice of the upgrade is expected on standard error, and the result of the copy on
    // standard output.
    QVERIFY2(copy.err.contains(QStringLiteral("from version 1 to %1").arg(Schema::currentVersion)),
             qPrintable(copy.err));
    QVERIFY2(copy.out.contains(QStringLiteral("Marked %1 as moved").arg(path)),
             qPrintable(copy.out));
    // The columns that later versions added are given so that the dump can be compared with the
    // one made from the old tables.
    QCOMPARE(dumpRows(path, rawTestKey, columnsAddedAfter(Schema::unversioned)), rows);
    // The upgrade keeps one copy of the file as it was before, and no more than one.
    QCOMPARE(FileStore::upgradeCopies(path).size(), 1);
    QString error;
    const auto file = StoreFactory::openFile(path, rawTestKey, &error, fatalError, movedReader());
    QVERIFY2(file, qPrintable(error));
    QCOMPARE(file->schemaVersion(), Schema::currentVersion);
    // A file of the current version can hold the mark, which is why the upgrade has to come first.
    QVERIFY(file->movedMark());
    // The id 7 from the old file must arrive unchanged on the server.
    QCOMPARE(db.execSql(QStringLiteral("SELECT string_agg(id || ':' || fullname, ',') FROM "
                                       "friends")),
             QStringLiteral("7:Uno"));
}

void TestAdminServer::markedFileIsReadByTheTool_data()
{
    QTest::addColumn<QStringList>("args"); // %file: the moved file, %out: a new file
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");           // in its output; %server: where it went
    QTest::addColumn<bool>("programOpensAfter"); // the moved file, by the program

    // The commands that read the file work on it and mention the mark, so the admin is not misled
    // into taking it for the club's current data.
    QTest::newRow("check") << QStringList{"check", "--db", "%file"} << 0
                           << "marked as moved to %server on " << false;
    QTest::newRow("backup") << QStringList{"backup", "--db", "%file", "%out"} << 0
                            << "The copy is marked as moved to %server on " << false;
    QTest::newRow("export") << QStringList{"export", "--username", "ana", "--db", "%file", "%out"}
                            << 0 << "is marked as moved to %server on " << false;
    // This command opens the file as the program does, so it gets the store's own refusal, in
    // Spanish, and not a notice from the tool.
    QTest::newRow("list-users, as the program would")
        << QStringList{"list-users", "--db", "%file"} << 1 << "se copio al servidor" << false;
    // A second copy is refused because of the mark, whatever the server holds by then.
    QTest::newRow("copy-to-server again") << QStringList{"copy-to-server", "--db", "%file"} << 1
                                          << "was copied to %server on " << false;
    // Clearing the mark is the one row after which the program can open the file again.
    QTest::newRow("unmark-moved") << QStringList{"unmark-moved", "--db", "%file"} << 0
                                  << "Cleared the mark of the move to %server on " << true;
}

void TestAdminServer::markedFileIsReadByTheTool()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(bool, programOpensAfter);

    TempProgram program;
    addCoachAndSwimmer(program);
    const QString path = program.databasePath();
    ServerDatabase db;
    nameServer(db);
    // The copy is what puts the mark on the file. If it failed, the rows below would be testing an
    // ordinary file.
    QCOMPARE(admin({QStringLiteral("copy-to-server")}).status, 0);
    const QString out = QDir(program.folder()).filePath(QStringLiteral("salida"));
    // The placeholders stand in the table because the paths are known only once the temporary
    // folder exists. A row without one of them is left as it is.
    args.replaceInStrings(QStringLiteral("%file"), path);
    args.replaceInStrings(QStringLiteral("%out"), out);

    // DatabaseServer still names the server here. The --db argument takes precedence, so each
    // command works on the file.
    const Run run = admin(args);
    QCOMPARE(run.status, status);
    // The two outputs are joined because the rows differ in where the text appears: notices and
    // errors go to one stream, results to the other.
    QVERIFY2((run.out + run.err).contains(says.replace(QStringLiteral("%server"), markedFor(db))),
             qPrintable(run.out + run.err));
    QString error;
    // The options are left at their defaults, as the program uses them, so a file that is still
    // marked must be refused.
    QCOMPARE(bool(StoreFactory::openFile(path, program.password(), &error, fatalError)),
             programOpensAfter);
    if (args.first() == u"backup") {
        // The copy is marked as the file is, and holds its rows.
        QVERIFY(!StoreFactory::openFile(out, program.password(), &error, fatalError));
        // The refusal above shows that the backup took over the mark. This comparison shows that
        // it took over the rows as well.
        QCOMPARE(dumpRows(out, program.password()), dumpRows(path, program.password()));
    }
    if (args.first() == u"unmark-moved") {
        // Running it twice does no harm: with no mark left to clear, the command says so and still
        // ends with status 0.
        const Run again = admin(args);
        QCOMPARE(again.status, 0);
        QCOMPARE(again.out, QStringLiteral("%1 is not marked as moved; nothing to do\n").arg(path));
    }
    if (args.first() == u"export") {
        // The file must hold the coach's swimmer and not just a header.
        QFile csv(out);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(csv.readAll().contains("Zoe"));
    }
    // Only the server got a row, once.
    QCOMPARE(usersOn(db), QStringLiteral("1"));
}

void TestAdminServer::markFailsAfterTheServerCopy_data()
{
    QTest::addColumn<bool>("beforeTheCopy"); // the file's writes fail from the start
    QTest::addColumn<int>("mode");           // FaultVfs::Mode
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("marked");

    // The write fails before anything is sent, so the server stays empty and the file stays
    // unmarked.
    QTest::newRow("a file that cannot take the mark")
        << true << int(FaultVfs::Mode::Persistent) << 1
        << "cannot take the mark of the move to the server, so nothing was copied" << false
        << false;
    // The first attempt to commit fails and the next one succeeds, so the admin sees an ordinary
    // copy with status 0.
    QTest::newRow("one write of the mark fails")
        << false << int(FaultVfs::Mode::Once) << 0 << "Marked" << true << true;
    // The rows are on the server but the file is still unmarked, so the status must be 1 even
    // though the copy itself was committed.
    QTest::newRow("every write of the mark fails")
        << false << int(FaultVfs::Mode::Persistent) << 1
        << "is committed and checked, but %file could not be marked as moved: " << true << false;
}

// The mark is written before the copy and commits after it. A file that
// cannot take it stops the move before the server is touched; a commit
// that fails once is tried again; one that keeps failing leaves the server
// with the register and the admin told, in no uncertain words, not to use
// the file.
void TestAdminServer::markFailsAfterTheServerCopy()
{
    QFETCH(bool, beforeTheCopy);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(bool, copied);
    QFETCH(bool, marked);

    TempProgram program;
    addCoachAndSwimmer(program);
    const QString path = program.databasePath();
    ServerDatabase db;
    nameServer(db);
    // The fault begins at the first write after this call. What it hits depends on when it is
    // armed: before the tool starts it meets the attempt to write the mark, and in the hook it
    // meets the commit.
    const auto fail = [&] { FaultVfs::arm(FaultVfs::Kind::Write, 1, FaultVfs::Mode(mode)); };
    AdminHooks hooks;
    if (beforeTheCopy)
        fail();
    else
        hooks.afterServerCopy = fail;

    const Run copy = adminWithHooks({QStringLiteral("copy-to-server")}, hooks);
    // The fault is lifted before the checks, because the test opens the file itself below.
    FaultVfs::disarm();
    // At least one write must really have failed. Otherwise a row could pass without having tried
    // what it is named for.
    QVERIFY(FaultVfs::failures() > 0);
    QCOMPARE(copy.status, status);
    QVERIFY2((copy.out + copy.err).contains(says.replace(QStringLiteral("%file"), path)),
             qPrintable(copy.out + copy.err));
    // This applies to the last row alone. The program would still open the unmarked file, so the
    // warning is what keeps the admin from using both.
    if (status != 0 && copied)
        QVERIFY2(copy.err.contains(QStringLiteral("Do not use %1 any more").arg(path)),
                 qPrintable(copy.err));
    QCOMPARE(usersOn(db), copied ? QStringLiteral("1") : QStringLiteral("0"));
    QString error;
    const auto reopened =
        StoreFactory::openFile(path, program.password(), &error, fatalError, {.openMoved = true});
    // The file is opened in a way that works with or without the mark, so that movedMark can be
    // asked in each row.
    QVERIFY2(reopened, qPrintable(error));
    QCOMPARE(bool(reopened->movedMark()), marked);
    // A write that failed halfway must not leave a damaged file: the integrity check passes and
    // the account is still there.
    QCOMPARE(reopened->IntegrityCheck(), QStringList{QStringLiteral("ok")});
    QCOMPARE(reopened->ListUsers().size(), size_t{1});
}

// The way back to one computer: the server's rows in a new encrypted file
// under the DatabasePassword, which the program opens as its own.
void TestAdminServer::backupWritesAnEncryptedFile()
{
    TempProgram program;
    ServerDatabase db;
    {
        // The rows are written to the server alone. The program's own file stays without them, so
        // whatever the backup holds must come from the server.
        const auto server = db.open();
        QVERIFY(server->InsertUser({0, QStringLiteral("Ana"), QStringLiteral("ana"),
                                    QStringLiteral("clave"), QDate(1980, 1, 1), 1,
                                    QStringLiteral("Toby")}));
        for (int i = 0; i < 50; ++i)
            QVERIFY(server->InsertSwimmer(1, swimmer(QStringLiteral("Nadador %1").arg(i))) > 0);
        // The gap at id 7 shows whether the backup keeps the ids or numbers the 49 remaining
        // swimmers afresh.
        QCOMPARE(server->DeleteSwimmer(7, 1, SwimmerRecord::firstVersion), SwimmerWrite::Written);
    }
    nameServer(db);
    const QString backup = QDir(program.folder()).filePath(QStringLiteral("copia.mdb"));

    const Run run = admin({QStringLiteral("backup"), backup});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Backed up to")), qPrintable(run.out));
    QString error;
    // The default options are used on purpose: a backup made from the server carries no mark and
    // opens as an ordinary database.
    const auto copy = StoreFactory::openFile(backup, program.password(), &error, fatalError);
    QVERIFY2(copy, qPrintable(error));
    QCOMPARE(copy->IntegrityCheck(), QStringList{QStringLiteral("ok")});
    QCOMPARE(rowTexts(copy->ListSwimmers(1)), rowTexts(db.open()->ListSwimmers(1)));
    // The name is asked for in capitals and with the password, so the sign-in must work on the new
    // file as it did on the server.
    QCOMPARE(copy->FindUserByLogin(QStringLiteral("ANA"), QStringLiteral("clave")).count, 1);

    // Never over the database itself.
    const QByteArray file = fileHash(program.databasePath());
    const Run refused = admin({QStringLiteral("backup"), program.databasePath()});
    QCOMPARE(refused.status, 1);
    QCOMPARE(fileHash(program.databasePath()), file);
}

void TestAdminServer::rekeyIsRefused()
{
    TempProgram program;
    const QByteArray file = fileHash(program.databasePath());
    ServerDatabase db;
    nameServer(db);
    // The new password is on the input although the command refuses, so the refusal cannot be put
    // down to missing input.
    const Run run = admin({QStringLiteral("rekey")}, "otra clave\n");
    QCOMPARE(run.status, 1);
    // The password of a PostgreSQL role is changed on the server with ALTER ROLE, so the message
    // points there.
    QVERIFY2(run.err.contains(QStringLiteral("ALTER ROLE")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("nothing was changed")), qPrintable(run.err));
    QCOMPARE(fileHash(program.databasePath()), file);
    QString error;
    // The password in the settings must stay as well, because a new one beside an unchanged file
    // would lock the program out of it. Comparing with an optional also catches an entry that was
    // removed.
    QCOMPARE(Settings::readValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                                 &error),
             std::optional<QString>(QString::fromUtf8(program.password())));
}

// Programs refuse a server whose tables are older than theirs and point to
// the tool; the tool's upgrade says what it does, keeps every row and finds
// nothing to do the second time.
void TestAdminServer::upgradeOfAnOldServer()
{
    TempProgram program;
    ServerDatabase db(ServerDatabase::Schema::None);
    // The rows bring their own ids, which does not move the sequences in PostgreSQL. setval puts
    // them at 4 and 7, so that the tables look like ones in use and the next ids would be 5 and 8.
    db.execSql(QString::fromUtf8(serverVersion1Sql) +
               QStringLiteral("INSERT INTO users (user_id, fullname, username) VALUES (4, 'Ana', "
                              "'ana'); INSERT INTO friends (id, user_id, fullname) VALUES (7, 4, "
                              "'Uno');"
                              "SELECT setval(pg_get_serial_sequence('users', 'user_id'), 4), "
                              "setval(pg_get_serial_sequence('friends', 'id'), 7);"));
    nameServer(db);

    const Run refused = admin({QStringLiteral("list-users")});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QLatin1String("\"zelvora-admin upgrade\"")),
             qPrintable(refused.err));
    // Older tables are no damage, so the check ends with status 0 and only says how to bring them
    // up to date.
    const Run check = admin({QStringLiteral("check")});
    QVERIFY2(check.status == 0, qPrintable(check.out));
    QVERIFY2(check.out.endsWith(QStringLiteral("schema version 1, older than this program's %1: "
                                               "\"zelvora-admin upgrade\" brings it up to date\n")
                                    .arg(Schema::currentVersion)),
             qPrintable(check.out));

    const Run upgraded = admin({QStringLiteral("upgrade")});
    QVERIFY2(upgraded.status == 0, qPrintable(upgraded.err));
    // The expected text is built from the program's own list of steps, so a new step needs no
    // change in this test.
    QString steps;
    for (const Schema::Step& step : Schema::steps())
        steps += QStringLiteral("Step %1: %2\n").arg(step.version).arg(step.description);
    // The version fills both places of %1 first. The steps and the role then go in with a single
    // call, which fills %2 and %3 at the same time, so a percent sign in a step's description is
    // not taken for a placeholder.
    QCOMPARE(upgraded.out, QStringLiteral("Upgrading the server's tables from version 1 to %1\n"
                                          "%2"
                                          "Upgraded to version %1\n"
                                          "Granted the client role %3 the functions of "
                                          "zelvora_api\n")
                               .arg(Schema::currentVersion)
                               .arg(steps, QString::fromLatin1(Schema::defaultClientRole)));
    // The version is read from the table itself, so the message is not the only evidence that the
    // upgrade was recorded.
    QCOMPARE(db.execSql(QStringLiteral("SELECT version FROM zelvora_schema")),
             QString::number(Schema::currentVersion));
    QCOMPARE(admin({QStringLiteral("upgrade")}).out,
             QStringLiteral("The tables are at version %1, this program's; nothing to do\n")
                 .arg(Schema::currentVersion));
    // The command that was refused at the start now works, and the account kept its id.
    const Run list = admin({QStringLiteral("list-users")});
    QCOMPARE(list.status, 0);
    QCOMPARE(list.out, QStringLiteral("4\tAna\tana\n"));
    QCOMPARE(
        db.execSql(QStringLiteral("SELECT string_agg(id || ':' || fullname, ',') FROM friends")),
        QStringLiteral("7:Uno"));
}

void TestAdminServer::stoppedServerEndsTheTool_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");

    // One command waits for an answer to a read and the other to a write, so the deadline is
    // tested on both ways through the store.
    QTest::newRow("list-users, a read")
        << QStringList{QStringLiteral("list-users")} << QByteArray();
    QTest::newRow("add-user, a write")
        << QStringList{QStringLiteral("add-user"),   QStringLiteral("--fullname"),
                       QStringLiteral("Eva"),        QStringLiteral("--username"),
                       QStringLiteral("eva"),        QStringLiteral("--dob"),
                       QStringLiteral("1990-01-01"), QStringLiteral("--question"),
                       QStringLiteral("1")}
        << QByteArray("clave\nRex\n");
}

// The server process of the tool's connection stops answering once it is
// open: the command ends at the deadline with the lost connection, status
// 1, instead of waiting as long as the server does.
void TestAdminServer::stoppedServerEndsTheTool()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    // A server of its own is used because stopping a process of the shared one could hold up other
    // tests. It is declared before the database, so it is destroyed after it.
    const PrivateServer own;
    TempProgram program(rawTestKey, TempProgram::Database::None);
    ServerDatabase db(ServerDatabase::Schema::Create, own.server());
    nameServer(db);

    QProcess tool;
    // The child gets the whole environment of the test with two variables added, and the test's
    // own process is not affected by them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The 2000 milliseconds are the 2 seconds that the message checked at the end must name.
    environment.insert(QStringLiteral("ZELVORA_TEST_SERVER_DEADLINE_MS"), QStringLiteral("2000"));
    environment.insert(QStringLiteral("ZELVORA_TEST_STOP_BACKEND"), QStringLiteral("1"));
    tool.setProcessEnvironment(environment);
    // The tool runs as a separate process so that the test can time its end and see how it exits.
    tool.start(helperProgram(QStringLiteral("child_admin")),
               QStringList{program.folder(), QStringLiteral("0")} + args);
    tool.write(input);
    // Closing the input lets a command that reads to the end go on, and the read command gets an
    // empty input.
    tool.closeWriteChannel();
    qint64 stopped = 0;
    // The guard wakes the stopped process however the test ends, also when a check returns early.
    // It is destroyed before the database and the server, which may need that process to answer in
    // order to shut down. The test for a positive number matters because kill with 0 would signal
    // the test's own process group.
    const auto goOn = qScopeGuard([&] {
        if (stopped > 0)
            ::kill(static_cast<pid_t>(stopped), SIGCONT);
    });
    QByteArray out;
    // The line may arrive in pieces, so reading goes on up to the line break. If the child ends or
    // stays silent for 20 seconds the loop stops, and the next check shows what had come.
    while (!out.contains('\n') && tool.waitForReadyRead(20000))
        out += tool.readAllStandardOutput();
    QVERIFY2(out.startsWith("stopped "), out.constData());
    // The word and its space take 8 characters. In "stopped 4321" the line break is at index 12,
    // so 12 - 8 = 4 characters are taken, which give 4321. Text that is no number gives 0, and the
    // guard then sends nothing.
    stopped = out.mid(8, out.indexOf('\n') - 8).toLongLong();

    // Well past the deadline, to show that the wait ended by itself.
    QVERIFY2(tool.waitForFinished(20000), "the tool still waits for the stopped server");
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    // The message must name the loss of the connection, the deadline that passed and the port,
    // which tells the admin which server did not answer.
    QVERIFY2(err.contains(QStringLiteral("zelvora-admin: Se perdio la conexion con el servidor")) &&
                 err.contains(QStringLiteral("no ha respondido en 2 segundos")) &&
                 err.contains(QString::number(own.server().port)),
             qPrintable(err));
    // The description of the lost connection must not carry the password with it.
    QVERIFY(!err.contains(own.server().password));
}

// The tests need no window, so this main runs them without a display. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAdminServer)
#include "test_adminserver.moc"
