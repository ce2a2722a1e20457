// SPDX-License-Identifier: GPL-3.0-or-later
// Several copies of the program on one file. Four copies adding swimmers at
// once (each add followed by the reload of the list, as the evaluation
// window does, and one account name tried by all four, as the creation
// window does) all finish with every row there and no "database is locked";
// a copy that keeps reloading its list does not stop another from saving.
// With the busy timeout at 0 the same runs fail, which shows they bite.
#include "fixture.h"
#include "probe.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <set>

using namespace ZelvoraTest;

namespace {

// Taken from a default-built StoreOptions, so the passing rows of both tests use whatever timeout
// the store itself defaults to.
const int defaultBusyTimeoutMs = StoreOptions{}.busyTimeoutMs;

// One child process and what it printed. The text is collected in finish(), so locked() and
// added() say nothing useful before that call. QProcess can be neither copied nor moved; holding
// it by pointer lets a Copy move.
struct Copy {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QStringList lines;

    void start(const QStringList& args)
    {
        // Error output joins standard output, so locked() finds the lock message on whichever
        // channel the child wrote it.
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(helperProgram(QStringLiteral("child_faults")), args);
    }
    // Gives the child two minutes and returns false if it is still running then. Whatever output
    // is left is gathered either way, without lines already taken from the process.
    bool finish()
    {
        const bool done = process->waitForFinished(120000);
        lines += QString::fromUtf8(process->readAll()).split(u'\n', Qt::SkipEmptyParts);
        return done;
    }
    bool ok() const
    {
        // Both halves are needed: the exit code means nothing after a crash, and a child that
        // gives up through die() exits normally, with status 3.
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
    bool locked() const { return lines.join(u'\n').contains(QLatin1String("database is locked")); }
    // The ids from the "+ID" lines: "+17" gives 17. A repeated id collapses in the set, so a size
    // below the number of inserts reveals it.
    std::set<qint32> added() const
    {
        std::set<qint32> ids;
        for (const QString& line : lines)
            if (line.startsWith(u'+'))
                ids.insert(line.mid(1).toInt());
        return ids;
    }
};

} // namespace

class TestCopies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fourCopiesAddAtOnce_data();
    void fourCopiesAddAtOnce();
    void reloadingCopyDoesNotStopASave_data();
    void reloadingCopyDoesNotStopASave();

private:
};

// Pins the default: were it 0, the two rows of each test would run the same set-up and expect
// opposite results.
void TestCopies::initTestCase() { QCOMPARE(defaultBusyTimeoutMs, 5000); }

void TestCopies::fourCopiesAddAtOnce_data()
{
    QTest::addColumn<int>("busyTimeoutMs");
    QTest::addColumn<bool>("allFinish");

    QTest::newRow("the store's busy timeout") << defaultBusyTimeoutMs << true;
    QTest::newRow("no busy timeout") << 0 << false;
}

void TestCopies::fourCopiesAddAtOnce()
{
    QFETCH(int, busyTimeoutMs);
    QFETCH(bool, allFinish);

    TempProgram program;
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("x"),
                        QDate(1980, 1, 1), 0, QStringLiteral("y"));
    // A constant expression, so that size_t{perCopy} below is not a narrowing conversion. Each
    // adder tries the shared name after insert number 75 (index 150 / 2), in the middle of its
    // run.
    constexpr int perCopy = 150;
    std::vector<Copy> copies(4);
    // All four are started before any is waited for; waiting inside this loop would run them one
    // after another.
    for (size_t i = 0; i < copies.size(); ++i)
        copies[i].start({QStringLiteral("adder"), program.databasePath(),
                         QString::fromUtf8(program.password()), QString::number(coach),
                         QStringLiteral("copia%1").arg(i), QString::number(perCopy),
                         QString::number(busyTimeoutMs)});
    for (Copy& copy : copies)
        QVERIFY(copy.finish());

    // Which copy meets the lock depends on timing, so one is enough. The row counts are then
    // unpredictable and are not checked.
    if (!allFinish) {
        QVERIFY2(
            std::any_of(copies.begin(), copies.end(), [](const Copy& c) { return c.locked(); }),
            "without a busy timeout no copy ran into a lock: the test does not bite");
        QVERIFY(std::any_of(copies.begin(), copies.end(), [](const Copy& c) { return !c.ok(); }));
        return;
    }
    std::set<qint32> added;
    int accounts = 0;
    for (const Copy& copy : copies) {
        QVERIFY2(copy.ok(), qPrintable(copy.lines.join(u'\n')));
        QVERIFY(!copy.locked());
        QVERIFY(copy.lines.contains(QStringLiteral("done")));
        const std::set<qint32> mine = copy.added();
        QCOMPARE(mine.size(), size_t{perCopy});
        added.insert(mine.begin(), mine.end());
        // Counts whole lines equal to "user-added", so a copy that printed "user-taken" adds 0.
        accounts += copy.lines.count(QStringLiteral("user-added"));
    }
    // Ids were never handed out twice, and every one is in the file.
    QCOMPARE(added.size(), size_t{4 * perCopy});
    const QList<qint32> present = swimmerIds(program.databasePath(), program.password());
    // Equality works both ways: a reported insert missing from the file fails, and so does a row
    // no copy reported.
    QCOMPARE(std::set<qint32>(present.begin(), present.end()), added);
    // The shared account name went to exactly one copy.
    QCOMPARE(accounts, 1);
    const auto store = program.openStore();
    // Asks the file itself, where the count above relied on what the copies reported.
    QCOMPARE(store->FindUserByUsername(QStringLiteral("compartido")).count, 1);
    QCOMPARE(integrityCheck(program.databasePath(), program.password()), QStringLiteral("ok"));
}

void TestCopies::reloadingCopyDoesNotStopASave_data()
{
    QTest::addColumn<int>("busyTimeoutMs");
    QTest::addColumn<bool>("saves");

    QTest::newRow("the store's busy timeout") << defaultBusyTimeoutMs << true;
    QTest::newRow("no busy timeout") << 0 << false;
}

void TestCopies::reloadingCopyDoesNotStopASave()
{
    QFETCH(int, busyTimeoutMs);
    QFETCH(bool, saves);

    TempProgram program;
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("x"),
                        QDate(1980, 1, 1), 0, QStringLiteral("y"));
    // A long list, so that each reload holds its read for a while.
    program.execSql(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO friends (user_id, fullname, direccion, mobile, email, folio, phone, "
            "accesorios, estado, fecha, condiciones, modelo, entrega) "
            "SELECT %1, 'Nadador ' || i, '55 1234 5678', 'Calle Mayor ' || i, '18.5', '180', "
            "'180', '0.55', '1.51', '3.42', 'bueno', 'regular', '200' FROM n")
            .arg(coach));

    Copy reader;
    reader.start({QStringLiteral("reader"), program.databasePath(),
                  QString::fromUtf8(program.password()), QString::number(coach),
                  QString::number(busyTimeoutMs)});
    // The writer must not start before the reader's first reload is done, or it might finish
    // unopposed. Reading the "ready" line here also removes it from what finish() collects.
    QVERIFY(reader.process->waitForReadyRead(60000));
    QVERIFY(reader.process->readLine().startsWith("ready"));

    Copy writer;
    writer.start({QStringLiteral("adder"), program.databasePath(),
                  QString::fromUtf8(program.password()), QString::number(coach),
                  QStringLiteral("escritor"), QStringLiteral("40"),
                  QString::number(busyTimeoutMs)});
    QVERIFY(writer.finish());
    // End of input is the reader's only signal to stop. Sent before the writer ends, it would
    // leave later saves unopposed; never sent, finish() would time out.
    reader.process->closeWriteChannel();
    QVERIFY(reader.finish());

    if (!saves) {
        // Either side can be the one refused, so a lock in one of them is enough.
        QVERIFY2(writer.locked() || reader.locked(),
                 "without a busy timeout the reads never got in the way: the test does not bite");
        return;
    }
    QVERIFY2(writer.ok(), qPrintable(writer.lines.join(u'\n')));
    QVERIFY2(reader.ok(), qPrintable(reader.lines.join(u'\n')));
    QVERIFY(!writer.locked() && !reader.locked());
    // The reader was reloading all along.
    const QString done = reader.lines.filter(QStringLiteral("done")).value(0);
    // For "done 37", mid(5) leaves "37". The reader counts the reload before "ready" as 1, so more
    // than 1 means it reloaded again afterwards. A missing line gives 0 and fails.
    QVERIFY2(done.mid(5).toInt() > 1, qPrintable(done));
    const std::set<qint32> added = writer.added();
    QCOMPARE(added.size(), size_t{40});
    // The file also holds the 4000 rows inserted at the start, so this looks for each added id
    // instead of comparing whole sets.
    const QList<qint32> present = swimmerIds(program.databasePath(), program.password());
    for (qint32 id : added)
        QVERIFY(present.contains(id));
}

QTEST_GUILESS_MAIN(TestCopies)
#include "test_copies.moc"
