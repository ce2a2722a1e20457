// SPDX-License-Identifier: GPL-3.0-or-later
// The admin tool's maintenance commands: check, backup and rekey, including a
// rekey stopped between any two of its steps or in the middle of the change
// of the key.
#include "adminrun.h"
#include "fixture.h"
#include "probe.h"
#include "shard.h"
#include "targets.h"

#include "admin.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/filestore.h"
#include "store/schema.h"
#include "store/storecontents.h"
#include "store/storefactory.h"
#include "store/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZelvoraTest;

namespace {

bool opensWith(const QString& path, const QByteArray& password)
{
    QString error;
    return StoreFactory::openFile(path, password, &error, fatalError) != nullptr;
}

QString iniPassword()
{
    QString error;
    return Settings::readValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                               &error)
        .value_or(QStringLiteral("<none: %1>").arg(error));
}

QString pendingRecord()
{
    return QDir(Settings::programFolder())
        .filePath(QString::fromLatin1(Settings::pendingRekeyFileName));
}

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool ownerOnlyFile(const QString& path)
{
    return (QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser)) ==
           ownerOnly;
}

// A coach and forty swimmers whose ids leave gaps, as a file of version 1.
constexpr const char* version1Rows =
    "INSERT INTO users VALUES (1, 'Ana', 'ana', 'x', '1980-01-01', 0, 'y');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
    "INSERT INTO friends (id, user_id, fullname, mobile) "
    "SELECT i * 2, 1, 'Nadador ' || i, 'Calle Mayor ' || i FROM n;";

QString current() { return QString::number(Schema::currentVersion); }

} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initMakesOwnerOnlyFile();
    void check_data();
    void check();
    void checkWarnsOfTheShippedPassword_data();
    void checkWarnsOfTheShippedPassword();
    void rekeyThroughALinkedSettingsFile();
    void backupIsAWholeCopy();
    void backupCarriesEvaluations();
    void backupWhileAnotherCopyWrites();
    void backupRefuses_data();
    void backupRefuses();
    void failedBackupLeavesNothing();
    void killedBackupsLeaveNothingAfterTheNext();
    void backupKeepsTheTemporaryOfARunningOne();
    void rekeyChangesFileThenSettings();
    void rekeyRefuses_data();
    void rekeyRefuses();
    void rekeyWhileAnotherCopyHoldsTheWriteLock();
    void rekeyKilledAfterStep_data();
    void rekeyKilledAfterStep();
    void rekeyKilledWhileChangingTheKey();
    void upgradeSaysWhatItDoes();
    void upgradeKilledAfterStep_data();
    void upgradeKilledAfterStep();
    void readOnlyDatabase_data();
    void readOnlyDatabase();
    void badRekeyRecord_data();
    void badRekeyRecord();

private:
    // The program's database replaced by a file of version 1.
    void makeVersion1Database();

    std::unique_ptr<TempProgram> m_program;
    qint32 m_coach = 0;
};

void TestMaintenance::makeVersion1Database()
{
    m_program->closeStore();
    QVERIFY(QFile::remove(m_program->databasePath()));
    makeVersion1File(m_program->databasePath(), m_program->password(), version1Rows);
}

void TestMaintenance::init()
{
    // A passphrase costs a key derivation at every open, of the tool and of
    // the checks: the rekeys and one backup, which must open with the
    // passphrase, have one; the rest take the raw key.
    const QByteArray function = QTest::currentTestFunction();
    const bool keyPath = function.startsWith("rekey") || function == "backupIsAWholeCopy";
    m_program = std::make_unique<TempProgram>(keyPath ? QByteArray("clave vieja") : rawTestKey);
    m_coach = m_program->addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("x"),
                                 QDate(1980, 1, 1), 0, QStringLiteral("y"));
    // On the fixture's connection, opened once, and closed before the test.
    for (int i = 0; i < 40; ++i)
        m_program->addSwimmer(m_coach, swimmer(QStringLiteral("Nadador %1").arg(i)));
    m_program->closeStore();
}

void TestMaintenance::cleanup() { m_program.reset(); }

void TestMaintenance::initMakesOwnerOnlyFile()
{
    TempProgram empty("clave", TempProgram::Database::None);
    const AdminRun run = admin({QStringLiteral("init")});
    QCOMPARE(run.status, 0);
    QVERIFY(ownerOnlyFile(empty.databasePath()));
    QVERIFY(ownerOnlyFile(Settings::iniPath()));
    QVERIFY(opensWith(empty.databasePath(), "clave"));
}

void TestMaintenance::check_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");

    QTest::newRow("sound file")
        << "" << 0
        << QStringLiteral("ok\nschema version %1, this program's\n").arg(Schema::currentVersion);
    QTest::newRow("damaged table page") << "page of friends" << 1 << "unable to get the page";
    QTest::newRow("damaged index page") << "page of friends_user_id" << 1 << "the check stopped";
    QTest::newRow("damaged page of the mark of a move")
        << "page of zelvora_moved" << 1 << "unable to get the page";
    // What other means than the program may leave: SQL run on the file.
    QTest::newRow("evaluation whose swimmer is gone")
        << "sql:DELETE FROM friends WHERE fullname = 'Nadador 7'" << 1
        << "evaluation whose swimmer is gone or another account's: id ";
    QTest::newRow("swimmer whose row is not its latest evaluation")
        << "sql:UPDATE friends SET email = '99' WHERE fullname = 'Nadador 7'" << 1
        << "swimmer whose row differs from its latest evaluation: id ";
    QTest::newRow("cut file") << "cut" << 1 << "";
    QTest::newRow("wrong password") << "password" << 1 << "";
    QTest::newRow("missing file") << "missing" << 1 << "";
}

void TestMaintenance::check()
{
    QFETCH(QString, damage);
    QFETCH(int, status);
    QFETCH(QString, output);

    const QString path = m_program->databasePath();
    QString error;
    // The root page of the table or index named, wherever the steps that
    // made the file put it.
    if (damage.startsWith(u"page of ")) {
        const QByteArray root =
            "SELECT rootpage FROM sqlite_master WHERE name = '" + damage.mid(8).toLatin1() + "'";
        const int page = fileValue(path, m_program->password(), root.constData()).toInt();
        QVERIFY(page > 1);
        flipByte(path, qint64(page - 1) * 1024 + 200);
    } else if (damage == u"cut")
        QFile::resize(path, QFileInfo(path).size() / 2);
    else if (damage == u"password")
        Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                             QStringLiteral("otra"), &error);
    else if (damage == u"missing")
        QFile::remove(path);
    else if (damage.startsWith(u"sql:"))
        m_program->execSql(damage.mid(4));
    const QByteArray before = fileDigest(path);

    const AdminRun run = admin({QStringLiteral("check")});
    QCOMPARE(run.status, status);
    if (status == 0)
        QCOMPARE(run.out, output);
    else
        QVERIFY2(!run.out.startsWith(QLatin1String("ok")) && run.out.contains(output) &&
                     (run.out + run.err).size() > 0,
                 qPrintable(run.out + run.err));
    QCOMPARE(fileDigest(path), before);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
}

void TestMaintenance::checkWarnsOfTheShippedPassword_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("warned");

    // The value the settings template has always held.
    QFile shipped(QStringLiteral(ZELVORA_SOURCE_DIR "/resources/zelvora.ini.in"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray line = shipped.readLine().trimmed();
    QVERIFY(line.startsWith("DatabasePassword="));
    QTest::newRow("the shipped password") << line.mid(17) << true;
    QTest::newRow("a password of its own") << QByteArray("clave propia") << false;
}

void TestMaintenance::checkWarnsOfTheShippedPassword()
{
    QFETCH(QByteArray, password);
    QFETCH(bool, warned);

    const TempProgram program(password);
    const AdminRun run = admin({QStringLiteral("check")});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith(QLatin1String("ok\n")), qPrintable(run.out));
    QCOMPARE(run.err.contains(QLatin1String("\"zelvora-admin rekey\"")), warned);
    QVERIFY(!(run.out + run.err).contains(QString::fromUtf8(password)));
}

void TestMaintenance::backupIsAWholeCopy()
{
    const QString target = QDir(m_program->folder()).filePath(QStringLiteral("copia.mdb"));
    AdminRun run = admin({QStringLiteral("backup"), target});
    QCOMPARE(run.status, 0);
    QVERIFY(ownerOnlyFile(target));
    QCOMPARE(integrityCheck(target, m_program->password()), QStringLiteral("ok"));
    QCOMPARE(dumpRows(target, m_program->password()),
             dumpRows(m_program->databasePath(), m_program->password()));
    // Encrypted: no text of a row shows in its bytes, and no key opens it
    // but the database's.
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(!copy.readAll().contains("Nadador"));
    QVERIFY(!opensWith(target, "otra"));

    // A second backup replaces the first whole, and leaves nothing else.
    m_program->addSwimmer(m_coach, swimmer(QStringLiteral("Nueva")));
    run = admin({QStringLiteral("backup"), target});
    QCOMPARE(run.status, 0);
    QCOMPARE(dumpRows(target, m_program->password()),
             dumpRows(m_program->databasePath(), m_program->password()));
    QCOMPARE(QDir(m_program->folder()).entryList(QDir::Files).size(), 3); // ini, database, copy
}

// The tests, dated and undated, and the last id handed out are in the
// backup as in the file; a test whose swimmer is gone comes along, found by
// the copy's check as by the file's, and does not refuse the backup.
void TestMaintenance::backupCarriesEvaluations()
{
    {
        const auto file = m_program->openFileStore();
        const qint32 zoe = file->InsertSwimmer(m_coach, swimmer(QStringLiteral("Zoe")));
        EvaluationTexts retest = EvaluationTexts::of(swimmer(QString()));
        retest.email = QStringLiteral("17.5");
        QVERIFY(file->InsertEvaluation(zoe, m_coach, QDate(2025, 6, 1), retest));
        const qint32 last = file->InsertEvaluation(zoe, m_coach, QDate(2025, 7, 1), retest);
        QCOMPARE(file->DeleteEvaluation(last, m_coach), EvaluationWrite::Written);
    }
    m_program->closeStore();
    // A test whose swimmer is gone is carried as it is, and found in the copy
    // as in the file.
    m_program->execSql(QStringLiteral("DELETE FROM friends WHERE fullname = 'Nadador 3'"));
    const QString target = QDir(m_program->folder()).filePath(QStringLiteral("copia.mdb"));
    const AdminRun run = admin({QStringLiteral("backup"), target});
    QVERIFY2(run.status == 0, qPrintable(run.err));

    QString error;
    const auto read = [&](const QString& path) {
        const auto store = StoreFactory::openFile(path, m_program->password(), &error, fatalError);
        return store ? store->ReadAll(&error) : std::nullopt;
    };
    const QString finding = QStringLiteral("evaluation whose swimmer is gone");
    QVERIFY2(run.err.contains(finding), qPrintable(run.err));
    {
        const auto copy = StoreFactory::openFile(target, m_program->password(), &error, fatalError);
        QVERIFY2(copy, qPrintable(error));
        QCOMPARE(copy->IntegrityCheck(), m_program->openFileStore()->IntegrityCheck());
    }
    const std::optional<StoreContents> original = read(m_program->databasePath());
    const std::optional<StoreContents> copy = read(target);
    QVERIFY2(original && copy, qPrintable(error));
    QCOMPARE(original->evaluations.size(), size_t{42});
    QCOMPARE(compareContents(*original, *copy), QString());
    QCOMPARE(copy->lastEvaluationId, original->lastEvaluationId);
    QVERIFY(copy->lastEvaluationId > copy->evaluations.back().id);
    const auto dated =
        std::count_if(copy->evaluations.begin(), copy->evaluations.end(),
                      [](const EvaluationRecord& test) { return test.taken_on.isValid(); });
    QCOMPARE(dated, 1);
}

// A copy of the program keeps adding swimmers while backups are taken: each
// backup opens with the key, passes the check and holds the rows of one
// moment (the ids the writer got, in order, up to some point, none skipped),
// and the writer never fails on a lock.
void TestMaintenance::backupWhileAnotherCopyWrites()
{
    const QString path = m_program->databasePath();
    const QList<qint32> initial = swimmerIds(path, m_program->password());
    QProcess writer;
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(helperProgram(QStringLiteral("child_faults")),
                 {QStringLiteral("adder"), path, QString::fromUtf8(m_program->password()),
                  QString::number(m_coach), QStringLiteral("escritor"), QStringLiteral("200"),
                  QStringLiteral("5000")});
    QVERIFY(writer.waitForReadyRead(30000));

    std::vector<QString> backups;
    for (int i = 0; writer.state() == QProcess::Running && i < 15; ++i) {
        const QString target =
            QDir(m_program->folder()).filePath(QStringLiteral("copia%1.mdb").arg(i));
        const AdminRun run = admin({QStringLiteral("backup"), target});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        backups.push_back(target);
    }
    QVERIFY(writer.waitForFinished(120000));
    const QString written = QString::fromUtf8(writer.readAll());
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY2(!written.contains(QLatin1String("locked")), qPrintable(written));
    QVERIFY2(backups.size() >= 2, "the writer finished before a second backup");

    QList<qint32> added;
    for (const QString& line : written.split(u'\n'))
        if (line.startsWith(u'+'))
            added.append(line.mid(1).toInt());
    std::set<size_t> moments;
    for (const QString& backup : backups) {
        QCOMPARE(integrityCheck(backup, m_program->password()), QStringLiteral("ok"));
        QList<qint32> ids = swimmerIds(backup, m_program->password());
        QCOMPARE(ids.mid(0, initial.size()), initial);
        ids = ids.mid(initial.size());
        QCOMPARE(ids, added.mid(0, ids.size()));
        moments.insert(static_cast<size_t>(ids.size()));
    }
    qInfo("%zu backups taken while a copy added 200 swimmers, at %zu different moments",
          backups.size(), moments.size());
}

void TestMaintenance::backupRefuses_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");

    // "@kind": a target of that kind that must never be written.
    for (const QString& kind : refusedTargetKinds())
        QTest::newRow(qPrintable(kind)) << u'@' + kind << 1;
    QTest::newRow("a folder that does not exist") << "no/such/folder/copia.mdb" << 1;
    QTest::newRow("no file named") << "" << 2;
}

// Refused with a message, and every file of the folder as it was: nothing
// written, replaced or left behind.
void TestMaintenance::backupRefuses()
{
    QFETCH(QString, target);
    QFETCH(int, status);

    QStringList args{QStringLiteral("backup")};
    std::optional<RefusedTarget> refused;
    if (target.startsWith(u'@')) {
        refused = makeRefusedTarget(target.mid(1), *m_program);
        if (!refused)
            QSKIP("this system cannot make the target");
        args.append(refused->path);
    } else if (!target.isEmpty()) {
        args.append(QDir(m_program->folder()).filePath(target));
    }
    const QStringList before = folderState(m_program->folder());
    const AdminRun run = admin(args);
    QCOMPARE(run.status, status);
    QVERIFY(!run.err.isEmpty());
    if (refused)
        QVERIFY2(run.err.contains(refused->english), qPrintable(run.err));
    QCOMPARE(folderState(m_program->folder()), before);
}

// A copy that fails (the disk fills) leaves neither its temporary nor the
// engine's journal of it.
void TestMaintenance::failedBackupLeavesNothing()
{
    const QString target = QDir(m_program->folder()).filePath(QStringLiteral("copia.mdb"));
    const QStringList before = folderState(m_program->folder());
    AdminRun run;
    {
        const FileSizeLimit full(QFileInfo(m_program->databasePath()).size() / 2);
        if (!full.active())
            QSKIP("cannot lower the file-size limit here");
        run = admin({QStringLiteral("backup"), target});
    }
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QLatin1String("the copy failed")), qPrintable(run.err));
    QCOMPARE(folderState(m_program->folder()), before);
}

namespace {
// The temporaries (and the engine's files beside them) that backups left.
QStringList temporaries(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.zelvora-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}
} // namespace

// A backup killed before it finishes leaves its temporary (here also the
// journal that a kill in the middle of the engine's copy leaves); the next
// backup into that folder removes what earlier ones left, whatever target
// they were for.
void TestMaintenance::killedBackupsLeaveNothingAfterTheNext()
{
    const QDir folder(m_program->folder());
    for (const char* name : {"copia.mdb", "otra.mdb"}) {
        QProcess child;
        child.start(helperProgram(QStringLiteral("child_admin")),
                    {m_program->folder(), QStringLiteral("1"), QStringLiteral("backup"),
                     folder.filePath(QString::fromLatin1(name))});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Only this one's: the killed backup before it was cleaned away.
        const QStringList left = temporaries(folder.path());
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().startsWith(QLatin1String(name)), qPrintable(left.first()));
    }
    const QString left = folder.filePath(temporaries(folder.path()).first());
    QFile journal(left + QStringLiteral("-journal"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.write(QByteArray(4096, 'j'));
    journal.close();
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("copia.mdb"))));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("otra.mdb"))));

    const AdminRun run =
        admin({QStringLiteral("backup"), folder.filePath(QStringLiteral("copia.mdb"))});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{"copia.mdb", "dravel.mdb", "zelvora.ini"}));
    QCOMPARE(integrityCheck(folder.filePath(QStringLiteral("copia.mdb")), m_program->password()),
             QStringLiteral("ok"));
}

// A backup running in another process keeps its temporary while a second
// one runs into the same folder, and then finishes whole.
void TestMaintenance::backupKeepsTheTemporaryOfARunningOne()
{
    const QDir folder(m_program->folder());
    QProcess child;
    child.start(helperProgram(QStringLiteral("child_admin")),
                {m_program->folder(), QStringLiteral("-1"), QStringLiteral("backup"),
                 folder.filePath(QStringLiteral("copia1.mdb"))});
    QByteArray seen;
    while (!seen.contains("step 1") && child.waitForReadyRead(30000))
        seen += child.readAllStandardOutput();
    QVERIFY2(seen.contains("step 1"), seen.constData());
    const QStringList running = temporaries(folder.path());
    QCOMPARE(running.size(), 1);

    const AdminRun run =
        admin({QStringLiteral("backup"), folder.filePath(QStringLiteral("copia2.mdb"))});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(temporaries(folder.path()), running);

    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(temporaries(folder.path()), QStringList());
    for (const char* name : {"copia1.mdb", "copia2.mdb"})
        QCOMPARE(integrityCheck(folder.filePath(QString::fromLatin1(name)), m_program->password()),
                 QStringLiteral("ok"));
}

void TestMaintenance::rekeyChangesFileThenSettings()
{
    const QString path = m_program->databasePath();
    const QStringList rows = dumpRows(path, "clave vieja");
    const AdminRun run = admin({QStringLiteral("rekey")}, "clave nueva\n");
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(iniPassword(), QStringLiteral("clave nueva"));
    QVERIFY(ownerOnlyFile(Settings::iniPath()));
    QVERIFY(!QFileInfo::exists(pendingRecord()));
    QVERIFY(opensWith(path, "clave nueva"));
    QVERIFY(!opensWith(path, "clave vieja"));
    QCOMPARE(dumpRows(path, "clave nueva"), rows);
    // Neither password is ever printed.
    QVERIFY(!(run.out + run.err).contains(QLatin1String("clave")));
    // The program opens it from the settings.
    const FatalRecorder fatal;
    QVERIFY(OpenStore());
    CloseStore();
}

// A package keeps the settings out of the program folder, behind a link: the
// new password goes into the file the link leads to, the link stays, and the
// record of a change lives beside that file.
void TestMaintenance::rekeyThroughALinkedSettingsFile()
{
    const QTemporaryDir etc;
    const QString target = QDir(etc.path()).filePath(QStringLiteral("zelvora.ini"));
    QVERIFY(QFile::rename(Settings::iniPath(), target));
    QVERIFY(QFile::link(target, Settings::iniPath()));
    const QString programRecord =
        QDir(m_program->folder()).filePath(QString::fromLatin1(Settings::pendingRekeyFileName));
    const QString settingsRecord = target + QStringLiteral(".rekey");

    QProcess child;
    child.start(helperProgram(QStringLiteral("child_admin")),
                {m_program->folder(), QStringLiteral("2"), QStringLiteral("rekey")});
    child.write("clave nueva\n");
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(settingsRecord));
    QVERIFY(ownerOnlyFile(settingsRecord));
    QVERIFY(!QFileInfo::exists(programRecord));
    // The program points to rekey, which finds the record there and ends it.
    {
        const FatalRecorder fatal;
        QVERIFY(!OpenStore());
        QVERIFY2(fatal.messages().value(0).contains(QLatin1String("\"zelvora-admin rekey\"")),
                 qPrintable(fatal.messages().value(0)));
    }
    const AdminRun run = admin({QStringLiteral("rekey")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(Settings::iniPath()).isSymLink());
    QCOMPARE(iniPassword(), QStringLiteral("clave nueva"));
    QVERIFY(ownerOnlyFile(target));
    QVERIFY(!QFileInfo::exists(settingsRecord));
    QVERIFY(opensWith(m_program->databasePath(), "clave nueva"));
}

void TestMaintenance::rekeyRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString unkept = QStringLiteral("zelvora.ini would not give it back");
    QTest::newRow("no input") << QStringList{} << QByteArray() << 1 << "no new password";
    QTest::newRow("empty line") << QStringList{} << QByteArray("\n") << 1 << "no new password";
    QTest::newRow("the current password")
        << QStringList{} << QByteArray("clave vieja\n") << 1 << "the current one";
    QTest::newRow("another database")
        << QStringList{QStringLiteral("--db"), QStringLiteral("x.mdb")} << QByteArray("nueva\n")
        << 2 << "usage";
    QTest::newRow("not UTF-8") << QStringList{} << QByteArray("nue\xffva\n") << 1
                               << "not valid UTF-8";
    // What the settings reader would not give back.
    QTest::newRow("leading blank") << QStringList{} << QByteArray(" nueva\n") << 1 << unkept;
    QTest::newRow("trailing blank") << QStringList{} << QByteArray("nueva \n") << 1 << unkept;
    QTest::newRow("trailing no-break space")
        << QStringList{} << QByteArray("nueva\xc2\xa0\n") << 1 << unkept;
    QTest::newRow("carriage return inside")
        << QStringList{} << QByteArray("nueva\rclave\n") << 1 << unkept;
    QTest::newRow("carriage return left before the line end")
        << QStringList{} << QByteArray("nueva\r\r\n") << 1 << unkept;
    QTest::newRow("tab inside") << QStringList{} << QByteArray("nueva\tclave\n") << 1 << unkept;
    QTest::newRow("NUL inside") << QStringList{} << QByteArray("nueva\0clave\n", 12) << 1 << unkept;
    QTest::newRow("escape") << QStringList{} << QByteArray("\x1b[0mnueva\n") << 1 << unkept;
    QTest::newRow("delete") << QStringList{} << QByteArray("nueva\x7f\n") << 1 << unkept;
    QTest::newRow("next line (C1 control)") << QStringList{}
                                            << QByteArray("nueva\xc2\x85"
                                                          "clave\n")
                                            << 1 << unkept;
}

void TestMaintenance::rekeyRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, message);

    const QByteArray before = fileDigest(m_program->databasePath());
    const AdminRun run = admin(QStringList{QStringLiteral("rekey")} + args, input);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(fileDigest(m_program->databasePath()), before);
    QCOMPARE(iniPassword(), QStringLiteral("clave vieja"));
    QVERIFY(!QFileInfo::exists(pendingRecord()));
}

void TestMaintenance::rekeyKilledAfterStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("fileHasNewKey");
    QTest::addColumn<bool>("settingsHaveNewKey");

    QTest::newRow("after the record of both passwords") << 1 << false << false;
    QTest::newRow("after the change of the key") << 2 << true << false;
    QTest::newRow("after the proof with the new key") << 3 << true << false;
    QTest::newRow("after the new password in zelvora.ini") << 4 << true << true;
}

// A kill between two steps leaves a file that one of the two passwords opens.
// No other command finishes the change (each points to rekey and changes
// nothing); rekey run again says which password opens the file and finishes it.
void TestMaintenance::rekeyKilledAfterStep()
{
    QFETCH(int, step);
    QFETCH(bool, fileHasNewKey);
    QFETCH(bool, settingsHaveNewKey);

    const QString path = m_program->databasePath();
    const QStringList rows = dumpRows(path, "clave vieja");
    QProcess child;
    child.start(helperProgram(QStringLiteral("child_admin")),
                {m_program->folder(), QString::number(step), QStringLiteral("rekey")});
    child.write("clave nueva\n");
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // What the kill left.
    QCOMPARE(opensWith(path, "clave nueva"), fileHasNewKey);
    QCOMPARE(opensWith(path, "clave vieja"), !fileHasNewKey);
    const QString leftInIni =
        settingsHaveNewKey ? QStringLiteral("clave nueva") : QStringLiteral("clave vieja");
    QCOMPARE(iniPassword(), leftInIni);
    QVERIFY(QFileInfo::exists(pendingRecord()));
    QVERIFY(ownerOnlyFile(pendingRecord()));
    if (fileHasNewKey && !settingsHaveNewKey) {
        // The program cannot open it, and says where to turn.
        const FatalRecorder fatal;
        QVERIFY(!OpenStore());
        QCOMPARE(fatal.messages().size(), 1);
        QVERIFY2(fatal.messages().first().contains(QLatin1String("\"zelvora-admin rekey\"")),
                 qPrintable(fatal.messages().first()));
    }

    const QByteArray left = fileDigest(path);
    const QString copy = QDir(m_program->folder()).filePath(QStringLiteral("copia.mdb"));
    for (const QStringList& args :
         {QStringList{QStringLiteral("list-users")}, QStringList{QStringLiteral("check")},
          QStringList{QStringLiteral("backup"), copy},
          QStringList{QStringLiteral("export"), QStringLiteral("--username"), QStringLiteral("ana"),
                      QDir(m_program->folder()).filePath(QStringLiteral("lista.csv"))}}) {
        const AdminRun refused = admin(args);
        QVERIFY2(refused.status == 1, qPrintable(args.first()));
        QVERIFY2(refused.err.contains(QLatin1String("run \"zelvora-admin rekey\" to finish it")),
                 qPrintable(refused.err));
        QCOMPARE(fileDigest(path), left);
        QCOMPARE(iniPassword(), leftInIni);
        QVERIFY(QFileInfo::exists(pendingRecord()));
    }
    QCOMPARE(QDir(m_program->folder()).entryList(QDir::Files).size(), 3); // ini, record, database

    // rekey finishes it without a new password.
    const AdminRun run = admin({QStringLiteral("rekey")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(fileHasNewKey ? QLatin1String("opens with the new password")
                                            : QLatin1String("opens with the old password")),
             qPrintable(run.err));
    QVERIFY(run.out.contains(QLatin1String("interrupted change")));
    QVERIFY(!(run.out + run.err).contains(QLatin1String("clave")));

    // The change is finished: file and settings agree on the new password.
    QCOMPARE(iniPassword(), QStringLiteral("clave nueva"));
    QVERIFY(!QFileInfo::exists(pendingRecord()));
    QVERIFY(opensWith(path, "clave nueva"));
    QCOMPARE(dumpRows(path, "clave nueva"), rows);
    QCOMPARE(integrityCheck(path, "clave nueva"), QStringLiteral("ok"));
    const AdminRun listed = admin({QStringLiteral("list-users")});
    QVERIFY2(listed.status == 0, qPrintable(listed.err));
    QVERIFY(listed.out.contains(QLatin1String("\tana\n")));
}

// Kills at random moments while the engine rewrites every page under the new
// key: rekey run again still opens the file with one of the two passwords and
// finishes the change.
void TestMaintenance::rekeyKilledWhileChangingTheKey()
{
    const QString path = m_program->databasePath();
    // Big enough that the rewrite of every page takes a while.
    m_program->execSql(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
            "INSERT INTO friends (user_id, fullname, mobile, condiciones) "
            "SELECT %1, 'Nadador ' || i, 'Calle Mayor ' || i, hex(randomblob(60)) FROM n")
            .arg(m_coach));
    const QStringList rows = dumpRows(path, "clave vieja");
    QByteArray current = "clave vieja";

    // Starts a rekey to next that reports its steps; returns once it has
    // written the record of both passwords, with how long the change of the
    // key then took when it is let run (or -1).
    const auto startRekey = [&](QProcess& child, const QByteArray& next) {
        child.start(helperProgram(QStringLiteral("child_admin")),
                    {m_program->folder(), QStringLiteral("0"), QStringLiteral("rekey")});
        child.waitForStarted();
        child.write(next + '\n');
        child.closeWriteChannel();
        QByteArray seen;
        while (!seen.contains("step 1") && child.waitForReadyRead(30000))
            seen += child.readAll();
        return seen.contains("step 1");
    };

    // One rekey let run, to learn how long the change of the key takes here.
    qint64 changeMs = 0;
    {
        QProcess child;
        QVERIFY(startRekey(child, "clave medida"));
        QElapsedTimer timer;
        timer.start();
        QByteArray seen;
        while (!seen.contains("step 2") && child.waitForReadyRead(30000))
            seen += child.readAll();
        changeMs = timer.elapsed();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        current = "clave medida";
    }

    QRandomGenerator random(QRandomGenerator::global()->generate());
    int oldKept = 0;
    int newReached = 0;
    int journalsLeft = 0;
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray next = "clave " + QByteArray::number(round);
        QProcess child;
        QVERIFY(startRekey(child, next));
        ::usleep(
            static_cast<useconds_t>(random.bounded(static_cast<quint32>(changeMs * 1300 + 1))));
        child.kill();
        QVERIFY(child.waitForFinished(10000));

        if (QFileInfo(path + QStringLiteral("-journal")).size() > 0)
            ++journalsLeft;
        QVERIFY(opensWith(path, current) || opensWith(path, next));
        // On a busy machine the kill may come after the whole change: then
        // nothing is pending and a rekey would ask for another password.
        if (QFileInfo::exists(pendingRecord())) {
            const AdminRun run = admin({QStringLiteral("rekey")});
            QVERIFY2(run.status == 0, qPrintable(run.err + run.out));
            if (run.err.contains(QLatin1String("old password")))
                ++oldKept;
            else if (run.err.contains(QLatin1String("new password")))
                ++newReached;
        }
        QCOMPARE(iniPassword(), QString::fromUtf8(next));
        QVERIFY(!QFileInfo::exists(pendingRecord()));
        QCOMPARE(dumpRows(path, next), rows);
        current = next;
    }
    qInfo("%d rekeys killed at random within %lld ms of the change of the key (%d in the middle "
          "of rewriting the pages): %d found the old key, %d the new one, %d had finished",
          rounds, changeMs, journalsLeft, oldKept, newReached, rounds - oldKept - newReached);
}

// Another copy inside a write transaction: the engine's rekey would report
// success and change nothing. The lock is named as the cause, nothing is
// changed or left behind, and a rekey once the lock is gone works.
void TestMaintenance::rekeyWhileAnotherCopyHoldsTheWriteLock()
{
    const QString path = m_program->databasePath();
    const QByteArray before = fileDigest(path);
    auto other = m_program->openFileStore();
    QCOMPARE(sqlite3_exec(other->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
             SQLITE_OK);

    const AdminRun locked = admin({QStringLiteral("rekey")}, "clave nueva\n");
    QCOMPARE(locked.status, 1);
    QVERIFY2(locked.err.contains(QLatin1String("database is locked: another copy of the program "
                                               "or tool is using the file")),
             qPrintable(locked.err));
    QVERIFY2(locked.err.contains(QLatin1String("nothing was changed")), qPrintable(locked.err));
    QVERIFY2(!locked.err.contains(QLatin1String("new password")), qPrintable(locked.err));
    QVERIFY(!QFileInfo::exists(pendingRecord()));
    QCOMPARE(iniPassword(), QStringLiteral("clave vieja"));
    QVERIFY(opensWith(path, "clave vieja"));

    sqlite3_exec(other->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    other.reset();
    QCOMPARE(fileDigest(path), before);
    // Nothing pending, so the next command simply runs.
    QCOMPARE(admin({QStringLiteral("list-users")}).status, 0);
    const AdminRun run = admin({QStringLiteral("rekey")}, "clave nueva\n");
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(opensWith(path, "clave nueva"));
    QCOMPARE(iniPassword(), QStringLiteral("clave nueva"));
}

// upgrade prints each thing it does, keeps the old file beside the new one,
// and check lists that copy.
void TestMaintenance::upgradeSaysWhatItDoes()
{
    makeVersion1Database();
    const QString path = m_program->databasePath();
    const QStringList rows = dumpRows(path, m_program->password());

    const AdminRun run = admin({QStringLiteral("upgrade")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QStringList copies = FileStore::upgradeCopies(path);
    QCOMPARE(copies.size(), 1);
    QString steps;
    for (const Schema::Step& step : Schema::steps())
        steps += QStringLiteral("Step %1: %2\n").arg(step.version).arg(step.description);
    QCOMPARE(run.out, QStringLiteral("Upgrading %1 from version 1 to %3\n"
                                     "Kept a copy of version 1 at %2\n"
                                     "%4"
                                     "Upgraded to version %3\n")
                          .arg(path, copies.first(), current(), steps));
    QVERIFY(
        steps.contains(QLatin1String("Step 2: ids of deleted rows are never handed out again\n")));
    QCOMPARE(dumpRows(path, m_program->password(), columnsAddedAfter(Schema::unversioned)), rows);
    QCOMPARE(dumpRows(copies.first(), m_program->password()), rows);
    QVERIFY(ownerOnlyFile(copies.first()));

    const AdminRun again = admin({QStringLiteral("upgrade")});
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out,
             QStringLiteral("The tables are at version %1, this program's; nothing to do\n")
                 .arg(current()));
    const AdminRun check = admin({QStringLiteral("check")});
    QCOMPARE(check.status, 0);
    QCOMPARE(check.out, QStringLiteral("ok\nschema version %2, this program's\n"
                                       "copy kept before an upgrade: %1\n")
                            .arg(copies.first(), current()));
}

void TestMaintenance::upgradeKilledAfterStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("upgraded");

    // child_admin's steps: 1 the copy, N the step to version N, then the commit.
    QTest::newRow("after the copy of the old file") << 1 << false;
    QTest::newRow("after the first step") << 2 << false;
    QTest::newRow("after the last step, before the commit") << Schema::currentVersion << false;
    QTest::newRow("after the commit") << Schema::currentVersion + 1 << true;
}

// A kill at any point of an upgrade leaves the old tables or the new ones,
// every row in them either way, and the copy of the old file; the program's
// next start upgrades what is left and loses nothing.
void TestMaintenance::upgradeKilledAfterStep()
{
    QFETCH(int, step);
    QFETCH(bool, upgraded);
    makeVersion1Database();
    const QString path = m_program->databasePath();
    const QByteArray key = m_program->password();
    const QStringList rows = dumpRows(path, key);

    QProcess child;
    child.start(helperProgram(QStringLiteral("child_admin")),
                {m_program->folder(), QString::number(step), QStringLiteral("upgrade")});
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(fileValue(path, key, "PRAGMA user_version"),
             upgraded ? current() : QStringLiteral("0"));
    QCOMPARE(dumpRows(path, key, columnsAddedAfter(Schema::unversioned)), rows);
    QCOMPARE(integrityCheck(path, key), QStringLiteral("ok"));
    const QStringList copies = FileStore::upgradeCopies(path);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(dumpRows(copies.first(), key), rows);
    {
        // The copy opens with the program, as the file it was.
        QString error;
        StoreOptions options;
        options.olderSchema = SchemaUse::AsIs;
        const auto old = StoreFactory::openFile(copies.first(), key, &error, fatalError, options);
        QVERIFY2(old, qPrintable(error));
        QCOMPARE(old->schemaVersion(), 1);
        QCOMPARE(old->ListSwimmers(m_coach).size(), size_t{40});
    }

    // The program's start.
    QVERIFY(OpenStore());
    QCOMPARE(modPhone.DbConnection->schemaVersion(), Schema::currentVersion);
    QCOMPARE(modPhone.DbConnection->ListSwimmers(m_coach).size(), size_t{40});
    CloseStore();
    QCOMPARE(fileValue(path, key, "PRAGMA user_version"), current());
    QCOMPARE(dumpRows(path, key, columnsAddedAfter(Schema::unversioned)), rows);
}

void TestMaintenance::readOnlyDatabase_data()
{
    QTest::addColumn<QString>("command");

    QTest::newRow("check") << "check";
    QTest::newRow("backup") << "backup";
}

// check and backup only read, so a file the caller may not write does for
// them. Under root, which writes any file, the caller is a child that has
// dropped to nobody, with zelvora.ini its own (so that backup may run).
void TestMaintenance::readOnlyDatabase()
{
    QFETCH(QString, command);

    const QString path = m_program->databasePath();
    const QString folder = m_program->folder();
    const QString target = QDir(folder).filePath(QStringLiteral("copia.mdb"));
    const QByteArray before = fileDigest(path);
    const bool root = ::geteuid() == 0;
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(path, readable));
    if (root) {
        const OtherUser nobody = nobodyUser();
        QVERIFY(::chown(QFile::encodeName(Settings::iniPath()).constData(), nobody.uid,
                        nobody.gid) == 0);
        // The copy goes beside the database, so the folder is open to all.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    }
    QStringList args{command};
    if (command == u"backup")
        args.append(target);
    const ToolRun run = childAdmin(folder, args, {}, root);
    QVERIFY2(run.status == 0, qPrintable(run.err + run.out));
    if (command == u"check")
        QVERIFY2(run.out.startsWith(QLatin1String("ok\n")), qPrintable(run.out));
    else
        QCOMPARE(dumpRows(target, m_program->password()), dumpRows(path, m_program->password()));
    QCOMPARE(fileDigest(path), before);
}

void TestMaintenance::badRekeyRecord_data()
{
    QTest::addColumn<QString>("record");

    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
    QTest::newRow("2 MiB file") << "large";
}

// The record of a change goes through the settings reader: one that is not a
// regular file or is far too large is refused at once (the tool runs in a
// child, so that a hang shows as a timeout) and left for a person to look at.
void TestMaintenance::badRekeyRecord()
{
    QFETCH(QString, record);

    const QString path = pendingRecord();
    const QByteArray native = QFile::encodeName(path);
    if (record == u"fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (record == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (record == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        large.write("DatabasePath=x\nOldDatabasePassword=a\nNewDatabasePassword=b\n");
        large.write(QByteArray(2 * 1024 * 1024, '#'));
    }
    const QByteArray before = fileDigest(m_program->databasePath());
    for (const QString& command : {QStringLiteral("list-users"), QStringLiteral("rekey")}) {
        const ToolRun run = childAdmin(m_program->folder(), {command}, "clave nueva\n");
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QLatin1String("No se puede leer el archivo de configuracion")),
                 qPrintable(run.err));
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        QCOMPARE(iniPassword(), QString::fromUtf8(m_program->password()));
        QCOMPARE(fileDigest(m_program->databasePath()), before);
    }
}

ZELVORA_SHARDED_GUILESS_MAIN(TestMaintenance)
#include "test_maintenance.moc"
