// SPDX-License-Identifier: GPL-3.0-or-later
// The engine in the process is SQLCipher and only SQLCipher: a second copy of
// SQLite in one process would keep its own file locks, and two copies of the
// program could then write the file at the same time.
#include "fixture.h"
#include "probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sqlite3.h>

using namespace ZelvoraTest;

namespace {

QString readProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool holdsFile(qint64 pid, const QString& path)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == path)
            return true;
    return false;
}

const QRegularExpression& plainSqlite()
{
    static const QRegularExpression pattern(QStringLiteral("libsqlite3\\.so"));
    return pattern;
}

} // namespace

class TestLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void executablesLinkOnlySqlcipher_data();
    void executablesLinkOnlySqlcipher();
    void runningProgramHasSqlcipherLoaded();
    void engineIsSqlcipher();
};

void TestLibrary::executablesLinkOnlySqlcipher_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("zelvora") << "zelvora";
    QTest::newRow("zelvora-admin") << "zelvora-admin";
}

void TestLibrary::executablesLinkOnlySqlcipher()
{
    QFETCH(QString, executable);
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QDir(buildFolder()).filePath(executable)});
    QVERIFY(ldd.waitForFinished(30000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains(QLatin1String("libsqlcipher.so")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(plainSqlite()), qPrintable(libraries));
}

// The real program, started in a program folder of its own on the offscreen
// platform: once it has the database open (the login window is up), its
// memory map holds SQLCipher and no plain SQLite, and core dumps are off.
void TestLibrary::runningProgramHasSqlcipherLoaded()
{
    TempProgram program;
    const QString binary = QDir(program.folder()).filePath(QStringLiteral("zelvora"));
    QVERIFY(QFile::copy(QDir(buildFolder()).filePath(QStringLiteral("zelvora")), binary));
    QProcess zelvora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zelvora.setProcessEnvironment(environment);
    zelvora.start(binary, {});
    QVERIFY2(zelvora.waitForStarted(), qPrintable(zelvora.errorString()));
    const qint64 pid = zelvora.processId();
    QTRY_VERIFY_WITH_TIMEOUT(
        holdsFile(pid, program.databasePath()) || zelvora.state() != QProcess::Running, 30000);
    QVERIFY2(zelvora.state() == QProcess::Running, zelvora.readAllStandardError().constData());

    const QString maps = readProcFile(pid, "maps");
    QVERIFY2(!maps.isEmpty(), "cannot read the program's memory map");
    QVERIFY2(maps.contains(QLatin1String("libsqlcipher.so")), "SQLCipher is not loaded");
    QVERIFY2(!maps.contains(plainSqlite()), "plain SQLite is loaded");
    const QString limits = readProcFile(pid, "limits");
    static const QRegularExpression noCore(QStringLiteral("Max core file size\\s+0\\s+0\\s"));
    QVERIFY2(noCore.match(limits).hasMatch(), qPrintable(limits));

    zelvora.kill();
    QVERIFY(zelvora.waitForFinished(10000));
}

// In this process too (the tests link what the program links): the engine
// was built with the codec and answers as SQLCipher on a keyed connection.
void TestLibrary::engineIsSqlcipher()
{
    QVERIFY(sqlite3_compileoption_used("SQLITE_HAS_CODEC"));
    TempProgram program;
    const auto store = program.openFileStore();
    sqlite3_stmt* version = nullptr;
    QCOMPARE(sqlite3_prepare_v2(store->handle(), "PRAGMA cipher_version", -1, &version, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(version), SQLITE_ROW);
    const QString cipher =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(version, 0)));
    sqlite3_finalize(version);
    QVERIFY2(cipher.startsWith(QLatin1String("3.")), qPrintable(cipher));
    QVERIFY(!readProcFile(QCoreApplication::applicationPid(), "maps").contains(plainSqlite()));
}

QTEST_GUILESS_MAIN(TestLibrary)
#include "test_library.moc"
