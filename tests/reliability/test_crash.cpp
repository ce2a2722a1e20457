// SPDX-License-Identifier: GPL-3.0-or-later
// The program killed mid-save: a child adds and deletes swimmers without a
// pause and is killed with SIGKILL at a random moment, round after round on
// the same file. After every kill the file passes the integrity check under
// its key, every swimmer whose insert had returned is there with its texts,
// every one whose delete had returned is gone, and nothing else is.
#include "fixture.h"
#include "probe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <map>
#include <set>
#include <unistd.h>

using namespace ZelvoraTest;

class TestCrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSaving();
};

namespace {

// What the child said before it died, line by line.
struct Reported {
    std::vector<QString> lines;
    QByteArray partial;

    void take(const QByteArray& bytes)
    {
        partial += bytes;
        qsizetype end;
        while ((end = partial.indexOf('\n')) >= 0) {
            lines.push_back(QString::fromUtf8(partial.left(end)));
            partial.remove(0, end + 1);
        }
    }
};

} // namespace

void TestCrash::killedWhileSaving()
{
    const int rounds = qEnvironmentVariableIntValue("ZELVORA_CRASH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("ZELVORA_CRASH_ROUNDS")
                           : 150;
    const quint32 seed =
        qEnvironmentVariableIsSet("ZELVORA_CRASH_SEED")
            ? static_cast<quint32>(qEnvironmentVariableIntValue("ZELVORA_CRASH_SEED"))
            : QRandomGenerator::global()->generate();
    qInfo("seed %u (set ZELVORA_CRASH_SEED to repeat), %d rounds", seed, rounds);
    QRandomGenerator random(seed);

    TempProgram program(rawTestKey);
    const qint32 coach =
        program.addUser(QStringLiteral("Ramón"), QStringLiteral("ramon"), QStringLiteral("clave"),
                        QDate(1975, 4, 12), 0, QStringLiteral("Toby"));
    const QString path = program.databasePath();
    // The swimmers that must be in the file, with the number in their name.
    std::map<qint32, int> expected;
    int insertsSeen = 0;
    int deletesSeen = 0;
    int killedInFlight = 0;
    int journalsLeft = 0;

    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.start(helperProgram(QStringLiteral("child_faults")),
                    {QStringLiteral("crash-loop"), path, QString::fromLatin1(rawTestKey),
                     QString::number(coach), QString::number(random.generate())});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        Reported reported;
        // The kill comes after a random number of finished operations (none
        // at all in some rounds) and a random fraction of the next one.
        const size_t killAfter = 1 + random.bounded(40u);
        while (reported.lines.size() < killAfter && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            reported.take(child.readAllStandardOutput());
        }
        QVERIFY2(
            child.state() == QProcess::Running,
            qPrintable(QString::fromUtf8(child.readAllStandardError()) + reported.lines.back()));
        ::usleep(random.bounded(3000u));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        reported.take(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // A journal left behind means the kill came inside a transaction,
        // which the next open rolls back.
        if (QFileInfo(path + QStringLiteral("-journal")).size() > 0)
            ++journalsLeft;

        // An insert or delete that had not returned may or may not be in the
        // file; one that had returned must be.
        qint32 deleting = 0;
        for (const QString& line : reported.lines) {
            if (line == u"ready")
                continue;
            const QStringList parts = line.mid(1).split(u' ');
            const qint32 id = parts.value(0).toInt();
            if (line.startsWith(u'+')) {
                expected[id] = parts.value(1).toInt();
                ++insertsSeen;
            } else if (line.startsWith(u'~')) {
                deleting = id;
            } else if (line.startsWith(u'-')) {
                QCOMPARE(id, deleting);
                QVERIFY(expected.erase(id) == 1);
                deleting = 0;
                ++deletesSeen;
            } else {
                QFAIL(qPrintable(line));
            }
        }
        QCOMPARE(integrityCheck(path, rawTestKey), QStringLiteral("ok"));
        const QList<qint32> present = swimmerIds(path, rawTestKey);
        std::set<qint32> found(present.begin(), present.end());
        // A delete the kill cut short may have been committed.
        if (deleting != 0 && found.count(deleting) == 0) {
            expected.erase(deleting);
            ++killedInFlight;
        }
        for (const auto& [id, number] : expected)
            QVERIFY2(found.count(id) == 1,
                     qPrintable(QStringLiteral("round %1: swimmer %2 lost").arg(round).arg(id)));
        // At most one insert was cut short, of an id above all others.
        std::vector<qint32> extra;
        for (qint32 id : found)
            if (expected.count(id) == 0)
                extra.push_back(id);
        QVERIFY2(
            extra.size() <= 1,
            qPrintable(
                QStringLiteral("round %1: %2 rows nobody added").arg(round).arg(extra.size())));
        if (!extra.empty()) {
            QVERIFY2(expected.empty() || extra.front() > expected.rbegin()->first,
                     "a row appeared below the ids handed out");
            ++killedInFlight;
        }
        // The next round starts from what the file holds now.
        for (qint32 id : extra)
            expected[id] = -1;
    }

    // The texts of every surviving swimmer are whole.
    const QStringList rows = dumpRows(path, rawTestKey);
    int checked = 0;
    for (const auto& [id, number] : expected) {
        if (number < 0)
            continue;
        const QString prefix =
            QStringLiteral("'friends'|%1|%2|'Nadador %3'|").arg(id).arg(coach).arg(number);
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [&](const QString& row) { return row.startsWith(prefix); }),
                 qPrintable(prefix));
        ++checked;
    }
    qInfo("%d kills survived (%d inside a transaction, journal rolled back): %d inserts and %d "
          "deletes reported, %d operations cut short that had committed, %d swimmers checked "
          "at the end",
          rounds, journalsLeft, insertsSeen, deletesSeen, killedInFlight, checked);
}

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
