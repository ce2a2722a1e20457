// SPDX-License-Identifier: GPL-3.0-or-later
// Replays the corpus the fuzzers found (tests/fuzz-corpus/<target>/) through
// the same checks, without libFuzzer, so that every input that once mattered
// keeps being checked in the normal build.
#include "checks.h"

#include <QDir>
#include <QtTest>

// Each fuzz target becomes one data row holding its index, and the test body looks the target up
// again and runs its check on the files of its folder, so a failure ends that target's row while
// the other rows still run.
class TestCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replay_data();
    void replay();
};

void TestCorpus::replay_data()
{
    QTest::addColumn<int>("target");
    for (size_t i = 0; i < std::size(FuzzChecks::targets); ++i)
        QTest::newRow(FuzzChecks::targets[i].name) << static_cast<int>(i);
}

void TestCorpus::replay()
{
    QFETCH(int, target);
    const FuzzChecks::Target& fuzz = FuzzChecks::targets[target];
    // The target's name is also its folder's name; an unfound folder comes back as an empty
    // string.
    const QString folder =
        QFINDTESTDATA(QStringLiteral("fuzz-corpus/%1").arg(QLatin1String(fuzz.name)));
    QVERIFY2(!folder.isEmpty(), "no corpus kept for this target");
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    // Without this floor an empty folder would pass, the loop below never running; 9 files fail,
    // 10 do.
    QVERIFY2(files.size() >= 10, "the corpus is too small to be the fuzzer's");
    for (const QFileInfo& file : files) {
        QFile input(file.filePath());
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        // The length goes along, so zero bytes inside an input count. An empty result means the
        // check passed.
        const QString failure = fuzz.check(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size()));
        QVERIFY2(failure.isEmpty(), qPrintable(file.fileName() + QStringLiteral(": ") + failure));
    }
    qInfo("%s: %lld inputs replayed", fuzz.name, static_cast<long long>(files.size()));
}

QTEST_GUILESS_MAIN(TestCorpus)
#include "test_corpus.moc"
