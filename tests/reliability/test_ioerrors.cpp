// SPDX-License-Identifier: GPL-3.0-or-later
// A disk that fails: every write, sync and truncation an operation makes is
// failed in turn, once and from then on. The operation must end down the
// fatal path with the engine's message, and the file must afterwards pass the
// integrity check with the operation wholly absent. While that message is up
// other copies of the program can save.
#include "faultvfs.h"
#include "fixture.h"
#include "probe.h"

#include "store/storefactory.h"
#include "store/filestore.h"

#include <QProcess>
#include <QtTest>

#include <functional>

using namespace ZelvoraTest;
namespace Fault = ZelvoraTest::FaultVfs;

Q_DECLARE_METATYPE(ZelvoraTest::FaultVfs::Kind)
Q_DECLARE_METATYPE(ZelvoraTest::FaultVfs::Mode)

namespace {

// The owner of the swimmers in the prepared file and the swimmer the update
// and delete work on.
constexpr qint32 coach = 1;
constexpr qint32 someSwimmer = 7;

SwimmerTexts longSwimmer()
{
    // Long enough to need overflow pages, so the file grows and a rollback
    // has to cut it back.
    SwimmerTexts texts = swimmer(QString(10000, u'ñ'));
    texts.mobile = QString(10000, u'x');
    return texts;
}

struct Operation {
    const char* name;
    // Runs the operation; returns whether it reported success.
    std::function<bool(Store&)> run;
};

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> list{
        {"InsertSwimmer",
         [](Store& s) { return s.InsertSwimmer(coach, swimmer(QStringLiteral("Nueva"))) > 0; }},
        {"InsertSwimmer long texts",
         [](Store& s) { return s.InsertSwimmer(coach, longSwimmer()) > 0; }},
        {"UpdateSwimmer",
         [](Store& s) {
             return s.UpdateSwimmer(someSwimmer, coach, SwimmerRecord::firstVersion,
                                    swimmer(QStringLiteral("Cambiada"))) == SwimmerWrite::Written;
         }},
        {"DeleteSwimmer",
         [](Store& s) {
             return s.DeleteSwimmer(someSwimmer, coach, SwimmerRecord::firstVersion) ==
                    SwimmerWrite::Written;
         }},
        {"InsertUser",
         [](Store& s) {
             return s.InsertUser({0, QStringLiteral("Nuevo"), QStringLiteral("nuevo"),
                                  QStringLiteral("clave"), QDate(1990, 5, 6), qint16{2},
                                  QStringLiteral("Rex")});
         }},
        {"UpdateUserSecrets",
         [](Store& s) {
             return s.UpdateUserSecrets(coach, QStringLiteral("otra"), 3, QStringLiteral("Lola"));
         }},
    };
    return list;
}

const Operation& operation(const QString& name)
{
    for (const Operation& op : operations())
        if (name == QLatin1String(op.name))
            return op;
    qFatal("unknown operation %s", qUtf8Printable(name));
}

} // namespace

class TestIoErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void failedOperationIsAbsent_data();
    void failedOperationIsAbsent();
    void rollbackTruncationFails_data();
    void rollbackTruncationFails();
    void failureEndsTheProgram_data();
    void failureEndsTheProgram();
    void failureLetsGoOfTheFileBeforeTheMessage_data();
    void failureLetsGoOfTheFileBeforeTheMessage();

private:
    // A fresh copy of the prepared file in a folder of its own.
    QString copyOfPrepared(const QTemporaryDir& folder) const;

    std::unique_ptr<TempProgram> m_prepared;
    QStringList m_preparedRows;
    int m_pointsTried = 0;
};

void TestIoErrors::initTestCase()
{
    QVERIFY(Fault::install());
    m_prepared = std::make_unique<TempProgram>(rawTestKey);
    const qint32 id =
        m_prepared->addUser(QStringLiteral("Ramón"), QStringLiteral("ramon"),
                            QStringLiteral("clave"), QDate(1975, 4, 12), 0, QStringLiteral("Toby"));
    QCOMPARE(id, coach);
    const auto store = m_prepared->openStore();
    for (int i = 1; i <= 20; ++i)
        QVERIFY(store->InsertSwimmer(coach, swimmer(QStringLiteral("Nadador %1").arg(i))) > 0);
    store->close();
    m_preparedRows = dumpRows(m_prepared->databasePath(), rawTestKey);
    QCOMPARE(m_preparedRows.size(), 21);
}

void TestIoErrors::cleanupTestCase()
{
    qInfo("I/O error points tried: %d", m_pointsTried);
    Fault::uninstall();
}

QString TestIoErrors::copyOfPrepared(const QTemporaryDir& folder) const
{
    const QString path = folder.filePath(QString::fromLatin1(StoreFiles::databaseFileName));
    if (!QFile::copy(m_prepared->databasePath(), path))
        qFatal("cannot copy the prepared database");
    return path;
}

void TestIoErrors::failedOperationIsAbsent_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<Fault::Mode>("mode");
    QTest::addColumn<int>("n");

    // How many calls of each kind every operation makes, measured on a copy:
    // each of them is failed in turn.
    for (const Operation& op : operations()) {
        const QTemporaryDir folder;
        const QString path = copyOfPrepared(folder);
        QString error;
        auto store = StoreFactory::openFile(path, rawTestKey, &error, fatalError);
        QVERIFY2(store, qPrintable(error));
        Fault::reset();
        QVERIFY(op.run(*store));
        const Fault::Counts made = Fault::counts();
        store.reset();
        qInfo("%s: %d writes, %d syncs, %d truncations", op.name, made.writes, made.syncs,
              made.truncates);
        QVERIFY2(made.writes > 0 && made.syncs > 0, op.name);
        for (Fault::Kind kind : {Fault::Kind::Write, Fault::Kind::Sync, Fault::Kind::Truncate})
            for (Fault::Mode mode : {Fault::Mode::Once, Fault::Mode::Persistent})
                for (int n = 1; n <= made.of(kind); ++n)
                    QTest::addRow("%s, %s %d %s", op.name, qPrintable(Fault::name(kind)), n,
                                  qPrintable(Fault::name(mode)))
                        << QString::fromLatin1(op.name) << kind << mode << n;
    }
}

void TestIoErrors::failedOperationIsAbsent()
{
    QFETCH(QString, op);
    QFETCH(Fault::Kind, kind);
    QFETCH(Fault::Mode, mode);
    QFETCH(int, n);

    const QTemporaryDir folder;
    const QString path = copyOfPrepared(folder);
    QString error;
    auto store = StoreFactory::openFile(path, rawTestKey, &error, fatalError);
    QVERIFY2(store, qPrintable(error));
    bool succeeded = true;
    {
        const FatalRecorder fatal;
        Fault::reset();
        Fault::arm(kind, n, mode);
        succeeded = operation(op).run(*store);
        QVERIFY(Fault::failures() >= 1);
        QVERIFY2(!succeeded, "the operation reported success on a failing disk");
        QCOMPARE(fatal.messages().size(), 1);
        QVERIFY2(fatal.messages().first().contains(QLatin1String("disk I/O error")),
                 qPrintable(fatal.messages().first()));
        // A disk that keeps failing is still failing when the connection
        // closes, which leaves the journal for the next open.
        store.reset();
        Fault::disarm();
    }
    ++m_pointsTried;

    QCOMPARE(integrityCheck(path, rawTestKey), QStringLiteral("ok"));
    QCOMPARE(dumpRows(path, rawTestKey), m_preparedRows);
    // And the store itself opens it, every page read.
    QVERIFY2(StoreFactory::openFile(path, rawTestKey, &error, fatalError), qPrintable(error));
}

void TestIoErrors::rollbackTruncationFails_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("n");

    // No operation truncates a file when it succeeds; the rollback after a
    // failed write does, when the file had grown. Those are the points where
    // a disk that also refuses truncations is tried.
    for (const Operation& op : operations()) {
        for (int n = 1;; ++n) {
            const QTemporaryDir folder;
            const QString path = copyOfPrepared(folder);
            QString error;
            auto store = StoreFactory::openFile(path, rawTestKey, &error, fatalError);
            QVERIFY2(store, qPrintable(error));
            const FatalRecorder fatal;
            Fault::reset();
            Fault::arm(Fault::Kind::Write, n, Fault::Mode::Once);
            op.run(*store);
            store.reset();
            const bool failed = Fault::failures() > 0;
            const int truncates = Fault::counts().truncates;
            Fault::disarm();
            if (!failed)
                break;
            if (truncates > 0)
                QTest::addRow("%s, write %d", op.name, n) << QString::fromLatin1(op.name) << n;
        }
    }
}

void TestIoErrors::rollbackTruncationFails()
{
    QFETCH(QString, op);
    QFETCH(int, n);

    const QTemporaryDir folder;
    const QString path = copyOfPrepared(folder);
    QString error;
    auto store = StoreFactory::openFile(path, rawTestKey, &error, fatalError);
    QVERIFY2(store, qPrintable(error));
    {
        const FatalRecorder fatal;
        Fault::reset();
        Fault::arm(Fault::Kind::Write, n, Fault::Mode::Once);
        Fault::arm(Fault::Kind::Truncate, 1, Fault::Mode::Persistent);
        QVERIFY(!operation(op).run(*store));
        store.reset();
        QVERIFY(Fault::failures() >= 2);
        QCOMPARE(fatal.messages().size(), 1);
        Fault::disarm();
    }
    ++m_pointsTried;

    QCOMPARE(integrityCheck(path, rawTestKey), QStringLiteral("ok"));
    QCOMPARE(dumpRows(path, rawTestKey), m_preparedRows);
}

void TestIoErrors::failureEndsTheProgram_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("n");

    QTest::newRow("first write") << "write" << 1;
    QTest::newRow("third write") << "write" << 3;
    QTest::newRow("first sync") << "sync" << 1;
    QTest::newRow("second sync") << "sync" << 2;
}

// The same failure in a program of its own, with the program's own fatal
// path: its message box (answered) and a non-zero exit.
void TestIoErrors::failureEndsTheProgram()
{
    QFETCH(QString, kind);
    QFETCH(int, n);

    const QTemporaryDir folder;
    const QString path = copyOfPrepared(folder);
    QProcess child;
    child.start(helperProgram(QStringLiteral("child_faults")),
                {QStringLiteral("fault-insert"), folder.path(), QString::fromLatin1(rawTestKey),
                 QString::number(coach), kind, QString::number(n)});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() != 0, qPrintable(output));
    // What the fatal path showed, as the child's message box recorded it.
    QVERIFY2(output.contains(QLatin1String("disk I/O error")), qPrintable(output));

    QCOMPARE(integrityCheck(path, rawTestKey), QStringLiteral("ok"));
    QCOMPARE(dumpRows(path, rawTestKey), m_preparedRows);
}

void TestIoErrors::failureLetsGoOfTheFileBeforeTheMessage_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("fault");

    // After a disk error the engine rolls back by itself; a refused row
    // leaves the immediate transaction of the account check open, write lock
    // and all, for the store to end.
    QTest::newRow("InsertSwimmer, a write fails") << "InsertSwimmer"
                                                  << "write";
    QTest::newRow("InsertUser, a sync fails") << "InsertUser"
                                              << "sync";
    QTest::newRow("InsertUser, ids run out") << "InsertUser"
                                             << "ids run out";
}

// While the failure's message is up, another copy of the program saves to
// the same file at once, with a busy timeout much shorter than the store's:
// the failed operation has let go of its statement, its transaction and the
// file's write lock before the message, not when the user closes it.
void TestIoErrors::failureLetsGoOfTheFileBeforeTheMessage()
{
    QFETCH(QString, op);
    QFETCH(QString, fault);

    TempProgram program(rawTestKey, TempProgram::Database::None);
    const QString path = program.databasePath();
    QVERIFY(QFile::copy(m_prepared->databasePath(), path));
    if (fault == u"ids run out") // the next account's id would be 2^31, refused by a CHECK
        program.execSql(QStringLiteral("INSERT INTO users (user_id, fullname, username) "
                                       "VALUES (2147483647, 'Última', 'ultima')"));
    const QStringList before = dumpRows(path, rawTestKey);

    StoreOptions quick;
    quick.busyTimeoutMs = 100;
    QStringList messages;
    QString otherOpenError;
    QStringList otherFailures;
    qint32 savedMeanwhile = 0;
    const StoreFailure showMessage = [&](const QString& description) {
        messages.append(description);
        const auto other = FileStore::open(
            path, rawTestKey, &otherOpenError,
            [&](const QString& failure) { otherFailures.append(failure); }, quick);
        if (other)
            savedMeanwhile =
                other->InsertSwimmer(coach, swimmer(QStringLiteral("Guardada mientras tanto")));
    };
    QString error;
    auto store = FileStore::open(path, rawTestKey, &error, showMessage);
    QVERIFY2(store, qPrintable(error));
    Fault::reset();
    if (fault != u"ids run out")
        Fault::arm(fault == u"write" ? Fault::Kind::Write : Fault::Kind::Sync, 1,
                   Fault::Mode::Once);
    const bool succeeded = operation(op).run(*store);
    Fault::disarm();
    store.reset();

    QVERIFY2(!succeeded, "the operation reported success");
    QCOMPARE(messages.size(), 1);
    QVERIFY2(otherOpenError.isEmpty(), qPrintable(otherOpenError));
    QVERIFY2(otherFailures.isEmpty(), qPrintable(otherFailures.join(u'\n')));
    QVERIFY(savedMeanwhile > 0);
    // The other copy's row is kept, and the failed operation is absent.
    const QStringList after = dumpRows(path, rawTestKey);
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.mid(0, before.size()), before);
    QVERIFY2(after.last().contains(QLatin1String("Guardada mientras tanto")),
             qPrintable(after.last()));
    QCOMPARE(integrityCheck(path, rawTestKey), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestIoErrors)
#include "test_ioerrors.moc"
