// SPDX-License-Identifier: GPL-3.0-or-later
// What the program and the tool may write: the refusals themselves are
// tables in the tests of each writer (exports, PDF files, backups); here the
// targets that must still work, the engine's files beside every database,
// and what a replacement leaves behind.
#include "fixture.h"
#include "gui.h"
#include "targets.h"

#include "store/outputfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace ZelvoraTest;

class TestOutputFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ordinary targets are written, the file a symbolic link names through
    // the link (which stays), and a file is no database just for its name.
    void ordinaryTargetsAreWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("new file") << "new";
        QTest::newRow("existing file") << "existing";
        QTest::newRow("symlink to a file elsewhere") << "symlink";
        QTest::newRow("dravel.mdb of another folder") << "other database";
        QTest::newRow("copy of the database") << "copy";
    }
    void ordinaryTargetsAreWritten()
    {
        QFETCH(QString, kind);
        const TempProgram program;
        QTemporaryDir elsewhere;
        const QByteArray database = fileHash(program.databasePath());
        QString path = elsewhere.filePath(QStringLiteral("lista.csv"));
        QString written = path;
        if (kind == u"existing") {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        } else if (kind == u"symlink") {
            path = QDir(program.folder()).filePath(QStringLiteral("enlace.csv"));
            QVERIFY(QFile::link(written, path));
        } else if (kind == u"other database") {
            path = written = elsewhere.filePath(QStringLiteral("dravel.mdb"));
            QVERIFY(QFile::copy(program.databasePath(), path));
        } else if (kind == u"copy") {
            path = written = QDir(program.folder()).filePath(QStringLiteral("copia.mdb"));
            QVERIFY(QFile::copy(program.databasePath(), path));
        }
        QCOMPARE(OutputFile::refusal(path, OutputFile::Language::English, {}), QString());
        QString error;
        QVERIFY2(OutputFile::save(path, "new", OutputFile::Language::English, {}, &error),
                 qPrintable(error));
        QFile result(written);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), QByteArray("new"));
        if (kind == u"symlink")
            QCOMPARE(QFileInfo(path).symLinkTarget(), written);
        QCOMPARE(fileHash(program.databasePath()), database);
    }

    // The files an engine keeps beside a database are refused by name, also
    // before the engine has made them (a new -wal would be read as the
    // database's own): those of the database the settings name and those of
    // each database a writer names, in both languages, and nothing is
    // written.
    void engineFilesAreRefused_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("suffix");
        for (const char* database : {"settings", "named"})
            for (const char* suffix : {"-journal", "-wal", "-shm"})
                QTest::addRow("%s database, %s", database, suffix)
                    << QString::fromLatin1(database) << QString::fromLatin1(suffix);
    }
    void engineFilesAreRefused()
    {
        QFETCH(QString, database);
        QFETCH(QString, suffix);
        const TempProgram program;
        QTemporaryDir elsewhere;
        const QString named = elsewhere.filePath(QStringLiteral("registro.mdb"));
        QVERIFY(QFile::copy(program.databasePath(), named));
        const QString base = database == u"settings" ? program.databasePath() : named;
        const QString path = base + suffix;
        const QString name = QFileInfo(path).fileName();
        const QStringList before = folderState(program.folder()) + folderState(elsewhere.path());

        QCOMPARE(OutputFile::refusal(path, OutputFile::Language::English, {named}),
                 QStringLiteral("it is a working file of the database (%1)").arg(name));
        QCOMPARE(OutputFile::refusal(path, OutputFile::Language::Spanish, {named}),
                 QStringLiteral("es un archivo de trabajo de la base de datos (%1).").arg(name));
        QString error;
        QVERIFY(!OutputFile::save(path, "new", OutputFile::Language::English, {named}, &error));
        QCOMPARE(error, QStringLiteral("it is a working file of the database (%1)").arg(name));
        QCOMPARE(folderState(program.folder()) + folderState(elsewhere.path()), before);
    }

    // The temporary is its owner's alone from the moment it exists, under
    // the usual umask, and goes away, with what an engine made beside it,
    // unless committed.
    void temporaryIsOwnerOnlyAndGoesAway()
    {
        const Umask usual(022);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("copia.mdb"));
        {
            OutputFile::Replacement file(path, OutputFile::Language::English, {});
            QString error;
            QVERIFY2(file.open(&error), qPrintable(error));
            QCOMPARE(QString::number(fileMode(file.temporaryPath()), 8), QStringLiteral("600"));
            QCOMPARE(QFileInfo(file.temporaryPath()).size(), 0);
            QFile journal(file.temporaryPath() + QStringLiteral("-journal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            QVERIFY(file.write("half", &error));
        }
        QCOMPARE(
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
    }

    // A temporary that could not be put on disk is never renamed over the
    // target: the target keeps its old bytes and the temporary goes away.
    void failedSyncRenamesNothing()
    {
        const Seams seams;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lista.csv"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        int syncs = 0;
        OutputFile::Testing::setSync([&](int) {
            ++syncs;
            errno = EIO;
            return -1;
        });
        const auto contents = [&] {
            QFile target(path);
            return target.open(QIODevice::ReadOnly) ? target.readAll() : QByteArray("<missing>");
        };
        {
            OutputFile::Replacement file(path, OutputFile::Language::English, {});
            QString error;
            QVERIFY2(file.open(&error), qPrintable(error));
            QVERIFY2(file.write("new", &error), qPrintable(error));
            QVERIFY(!file.commit(&error));
            QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EIO)));
            QCOMPARE(syncs, 1);
            QCOMPARE(contents(), QByteArray("old"));
        }
        QCOMPARE(
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("lista.csv")});
        QCOMPARE(contents(), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "test_outputfile.moc"
