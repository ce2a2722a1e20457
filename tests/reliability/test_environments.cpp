// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up in a bad environment: a missing, empty, cut or damaged database
// file, a plain one, a wrong or empty password, no settings file, a file or
// folder that cannot be written, a full disk. Each ends with its own clear
// fatal message before any window shows, leaves every file's bytes as they
// were, and never makes a database.
#include "gui.h"
#include "probe.h"

#include "shell/flow.h"
#include "shell/modphone.h"
#include "app/startup.h"
#include "store/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZelvoraTest;

namespace {

// Every file under folder with the digest of its bytes; a link or anything
// else that is not a regular file by what it is, never read.
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files[QDir(folder).relativeFilePath(path)] =
            info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget())
            : info.isFile()  ? fileDigest(path)
                             : QByteArray("not a regular file");
    }
    return files;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(path));
}

// The same tables in a file the engine writes without any key.
void writePlainDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const int rc =
        sqlite3_exec(db,
                     "CREATE TABLE users (user_id INTEGER PRIMARY KEY, fullname TEXT, "
                     "username TEXT, password TEXT, dob TEXT, secretq INTEGER, "
                     "secreta TEXT);"
                     "CREATE TABLE friends (id INTEGER PRIMARY KEY, user_id INTEGER, "
                     "fullname TEXT, direccion TEXT, mobile TEXT, email TEXT, folio "
                     "TEXT, phone TEXT, accesorios TEXT, estado TEXT, fecha TEXT, "
                     "condiciones TEXT, modelo TEXT, entrega TEXT);"
                     "INSERT INTO users VALUES (1, 'Ana', 'ana', 'x', '1980-01-01', 0, 'y');",
                     nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        qFatal("cannot write the plain database");
}

void setPassword(const QString& password)
{
    QString error;
    if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                              password, &error))
        qFatal("%s", qUtf8Printable(error));
}

// A program folder with an account and enough swimmers for several pages.
std::unique_ptr<TempProgram> preparedProgram(const QByteArray& password = "clave de prueba")
{
    auto program = std::make_unique<TempProgram>(password);
    const qint32 coach =
        program->addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("x"),
                         QDate(1980, 1, 1), 0, QStringLiteral("y"));
    const auto store = program->openStore();
    for (int i = 0; i < 60; ++i)
        store->InsertSwimmer(coach, swimmer(QStringLiteral("Nadador %1").arg(i)));
    return program;
}

struct BadEnvironment {
    const char* name;
    std::function<void(TempProgram&)> spoil;
};

const std::vector<BadEnvironment>& badEnvironments()
{
    const auto database = [](TempProgram& p) { return p.databasePath(); };
    static const std::vector<BadEnvironment> list{
        {"missing file", [=](TempProgram& p) { QFile::remove(database(p)); }},
        {"0-byte file", [=](TempProgram& p) { writeFile(database(p), {}); }},
        {"cut to half its size",
         [=](TempProgram& p) { QFile::resize(database(p), QFileInfo(database(p)).size() / 2); }},
        {"cut inside the first page", [=](TempProgram& p) { QFile::resize(database(p), 600); }},
        {"flipped byte in the salt", [=](TempProgram& p) { flipByte(database(p), 7); }},
        {"flipped byte in page 2", [=](TempProgram& p) { flipByte(database(p), 1024 + 300); }},
        {"flipped byte in the last page",
         [=](TempProgram& p) { flipByte(database(p), QFileInfo(database(p)).size() - 700); }},
        {"plain unencrypted file",
         [=](TempProgram& p) {
             QFile::remove(database(p));
             writePlainDatabase(database(p));
         }},
        {"text file", [=](TempProgram& p) { writeFile(database(p), QByteArray(5000, 'a')); }},
        {"wrong password", [](TempProgram&) { setPassword(QStringLiteral("otra clave")); }},
        {"empty password", [](TempProgram&) { setPassword(QString()); }},
        {"password with the wrong case",
         [](TempProgram&) { setPassword(QStringLiteral("Clave de prueba")); }},
        {"missing zelvora.ini", [](TempProgram&) { QFile::remove(Settings::iniPath()); }},
        {"no DatabasePassword line",
         [](TempProgram&) { writeFile(Settings::iniPath(), "DatabasePath=dravel.mdb\n"); }},
        // Lines the reader would otherwise pass over without a word.
        {"misspelt key",
         [](TempProgram& p) {
             writeFile(Settings::iniPath(), "DatabasePassword=" + p.password() +
                                                "\nDatabseServer=host=db.club.example "
                                                "password=clave\n");
         }},
        {"DatabaseServer twice",
         [](TempProgram& p) {
             writeFile(Settings::iniPath(),
                       "DatabasePassword=" + p.password() +
                           "\n; el servidor\nDatabaseServer=host=a.example password=clave\n\n"
                           "[otra]\ndatabaseserver=postgresql://zelvora:clave@b.example/zelvora\n");
         }},
        {"DatabasePassword twice",
         [](TempProgram& p) {
             writeFile(Settings::iniPath(), "DatabasePassword=" + p.password() +
                                                "\nDatabasePassword=" + p.password() + '\n');
         }},
        {"line without =",
         [](TempProgram& p) {
             // The = forgotten: the line holds the password, so it is not quoted.
             writeFile(Settings::iniPath(),
                       "DatabasePath=dravel.mdb\nDatabasePassword " + p.password() + '\n');
         }},
        // Settings files no one would write, read without waiting or
        // filling memory.
        {"zelvora.ini a FIFO",
         [](TempProgram&) {
             QFile::remove(Settings::iniPath());
             ::mkfifo(QFile::encodeName(Settings::iniPath()).constData(), 0600);
         }},
        {"zelvora.ini a link to /dev/zero",
         [](TempProgram&) {
             QFile::remove(Settings::iniPath());
             QFile::link(QStringLiteral("/dev/zero"), Settings::iniPath());
         }},
        {"zelvora.ini a folder",
         [](TempProgram&) {
             QFile::remove(Settings::iniPath());
             QDir().mkdir(Settings::iniPath());
         }},
        {"zelvora.ini of 2 MiB",
         [](TempProgram& p) {
             // The right password first: only the size is wrong.
             QByteArray bytes = "DatabasePassword=" + p.password() + '\n';
             for (int i = 0; i < 32 * 1024; ++i)
                 bytes += '#' + QByteArray(63, 'x') + '\n';
             writeFile(Settings::iniPath(), bytes);
         }},
    };
    return list;
}

const BadEnvironment& badEnvironment(const QString& name)
{
    for (const BadEnvironment& e : badEnvironments())
        if (name == QLatin1String(e.name))
            return e;
    qFatal("unknown environment %s", qUtf8Printable(name));
}

// Counts the windows shown while it is installed.
class ShowCounter : public QObject {
public:
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            ++shown;
        return false;
    }
};

struct ChildRun {
    int exitCode = -1;
    QStringList lines;
    QString unavailable;
};

ChildRun runStartUp(const QStringList& args)
{
    QProcess child;
    child.start(helperProgram(QStringLiteral("child_faults")),
                QStringList{QStringLiteral("start-up")} + args);
    ChildRun run;
    if (!child.waitForFinished(60000))
        return run;
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : run.lines)
        if (line.startsWith(QLatin1String("unavailable: ")))
            run.unavailable = line.mid(13);
    return run;
}

QStringList fatalLines(const QStringList& lines)
{
    QStringList fatal;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("fatal: ")))
            fatal.append(line.mid(7));
    return fatal;
}

} // namespace

class TestEnvironments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goodEnvironmentStarts_data();
    void goodEnvironmentStarts();
    void badFileOrSettings_data();
    void badFileOrSettings();
    void unwritableOrFull_data();
    void unwritableOrFull();
    void diskFillsDuringASave();
    void realStartUpExits_data();
    void realStartUpExits();
    void coreDumpsAreOff();

private:
    int m_badFilesTried = 0;
};

void TestEnvironments::goodEnvironmentStarts_data()
{
    QTest::addColumn<bool>("linkedSettings");

    QTest::newRow("zelvora.ini a file") << false;
    // As a packaged install may have it.
    QTest::newRow("zelvora.ini a link to a file") << true;
}

// The yardstick for the rows below: the same start in a good folder shows
// the login window.
void TestEnvironments::goodEnvironmentStarts()
{
    QFETCH(bool, linkedSettings);

    const auto program = preparedProgram();
    if (linkedSettings) {
        const QString real = QDir(program->folder()).filePath(QStringLiteral("real.ini"));
        QVERIFY(QFile::rename(Settings::iniPath(), real));
        QVERIFY(QFile::link(real, Settings::iniPath()));
    }
    const GuiSession session;
    const FatalRecorder fatal;
    const ShowCounter counter;
    QVERIFY(startUp());
    QCOMPARE(fatal.messages(), QStringList());
    QCOMPARE(counter.shown, 1);
    QVERIFY(modPhone.DbConnection);
}

void TestEnvironments::badFileOrSettings_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("message");

    const QString notADatabase = QStringLiteral("file is encrypted or is not a database");
    const QString damaged = QStringLiteral("La base de datos esta danada");
    QTest::newRow("missing file") << "missing file"
                                  << "unable to open database file";
    QTest::newRow("0-byte file") << "0-byte file"
                                 << "La base de datos no tiene la tabla users.";
    QTest::newRow("cut to half its size") << "cut to half its size" << damaged;
    QTest::newRow("cut inside the first page") << "cut inside the first page" << notADatabase;
    QTest::newRow("flipped byte in the salt") << "flipped byte in the salt" << notADatabase;
    QTest::newRow("flipped byte in page 2") << "flipped byte in page 2" << damaged;
    QTest::newRow("flipped byte in the last page") << "flipped byte in the last page" << damaged;
    QTest::newRow("plain unencrypted file") << "plain unencrypted file" << notADatabase;
    QTest::newRow("text file") << "text file" << notADatabase;
    QTest::newRow("wrong password") << "wrong password" << notADatabase;
    QTest::newRow("empty password") << "empty password"
                                    << "La contrasena de la base de datos esta vacia.";
    QTest::newRow("password with the wrong case") << "password with the wrong case" << notADatabase;
    QTest::newRow("missing zelvora.ini") << "missing zelvora.ini"
                                         << "No se puede leer el archivo de configuracion";
    QTest::newRow("no DatabasePassword line") << "no DatabasePassword line"
                                              << "Falta el valor DatabasePassword";
    QTest::newRow("misspelt key") << "misspelt key"
                                  << "tiene en la linea 2 un valor que el programa no conoce: "
                                     "DatabseServer=password=*** host=db.club.example. Los "
                                     "valores son DatabasePassword, DatabasePath y DatabaseServer.";
    QTest::newRow("DatabaseServer twice")
        << "DatabaseServer twice"
        << "da el valor DatabaseServer dos veces, en la linea 3 y en la linea 6: "
           "databaseserver=user=zelvora password=*** dbname=zelvora host=b.example. Deje una sola.";
    QTest::newRow("DatabasePassword twice")
        << "DatabasePassword twice"
        << "da el valor DatabasePassword dos veces, en la linea 1 y en la linea 2: "
           "DatabasePassword=***.";
    QTest::newRow("line without =") << "line without ="
                                    << "tiene en la linea 2 un texto sin signo =, que no es un "
                                       "valor ni un comentario.";
    QTest::newRow("zelvora.ini a folder") << "zelvora.ini a folder"
                                          << "no es un archivo normal";
    QTest::newRow("zelvora.ini of 2 MiB") << "zelvora.ini of 2 MiB"
                                          << "mide mas de 1024 KiB";
}

void TestEnvironments::badFileOrSettings()
{
    QFETCH(QString, environment);
    QFETCH(QString, message);

    const auto program = preparedProgram();
    badEnvironment(environment).spoil(*program);
    const auto before = snapshot(program->folder());

    const GuiSession session;
    const FatalRecorder fatal;
    const ShowCounter counter;
    QVERIFY(!startUp());
    settle();
    QCOMPARE(fatal.messages().size(), 1);
    QVERIFY2(fatal.messages().first().contains(message), qPrintable(fatal.messages().first()));
    // The message never quotes the password.
    QVERIFY(!fatal.messages().first().contains(QLatin1String("clave")));
    QCOMPARE(counter.shown, 0);
    QVERIFY(!Flow::anyLoaded());
    QVERIFY(!modPhone.DbConnection);
    // Not a byte changed, no file made (no new database, no journal).
    QCOMPARE(snapshot(program->folder()), before);
    ++m_badFilesTried;
    if (QString::fromLatin1(QTest::currentDataTag()) == badEnvironments().back().name)
        qInfo("bad files and settings tried: %d", m_badFilesTried);
}

void TestEnvironments::unwritableOrFull_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("message");

    QTest::newRow("read-only file") << "ro-file"
                                    << "es de solo lectura";
    QTest::newRow("read-only folder") << "ro-folder"
                                      << "No se puede escribir en la carpeta";
    QTest::newRow("full disk") << "full-disk"
                               << "No queda espacio en el disco";
}

// Run in a child, which makes the file or folder read-only with a bind mount
// or fills a small disk of its own, in a mount namespace of its own: the
// tests run as root, which file modes do not stop. Any other user gets the
// read-only cases from file modes.
void TestEnvironments::unwritableOrFull()
{
    QFETCH(QString, environment);
    QFETCH(QString, message);

    const auto program = preparedProgram();
    QString childEnvironment = environment;
    if (::geteuid() != 0 && environment != u"full-disk") {
        const QString target =
            environment == u"ro-file" ? program->databasePath() : program->folder();
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        childEnvironment.clear();
    }
    const auto before = snapshot(program->folder());
    const ChildRun run = runStartUp({program->folder(), childEnvironment});
    QFile::setPermissions(program->folder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The copy the child kept beside the folder for its mounts.
    QFile::remove(program->folder() + QStringLiteral(".file"));
    if (!run.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private mount namespace (root or user "
                                        "namespaces), which this system refuses: %1")
                             .arg(run.unavailable)));
    QCOMPARE(run.exitCode, 1);
    const QStringList fatal = fatalLines(run.lines);
    QCOMPARE(fatal.size(), 1);
    QVERIFY2(fatal.first().contains(message), qPrintable(fatal.first()));
    QVERIFY2(run.lines.contains(QStringLiteral("windows-shown 0")),
             qPrintable(run.lines.join(u'\n')));
    QVERIFY(run.lines.contains(QStringLiteral("started 0")));
    QCOMPARE(snapshot(program->folder()), before);
}

// A disk that fills up after the start: the save fails down the fatal path
// with the engine's message and leaves nothing of itself in the file.
void TestEnvironments::diskFillsDuringASave()
{
    const auto program = preparedProgram(rawTestKey);
    QProcess child;
    child.start(helperProgram(QStringLiteral("child_faults")),
                {QStringLiteral("full-disk-save"), program->folder(),
                 QString::fromLatin1(rawTestKey), QStringLiteral("1")});
    QVERIFY(child.waitForFinished(60000));
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("unavailable: ")))
        QSKIP(qPrintable(QStringLiteral("needs a private mount namespace for a small disk: %1")
                             .arg(lines.first().mid(13))));
    QCOMPARE(child.exitCode(), 0);
    const QStringList fatal = fatalLines(lines);
    QCOMPARE(fatal.size(), 1);
    QVERIFY2(fatal.first().contains(QLatin1String("database or disk is full")),
             qPrintable(fatal.first()));
    QVERIFY2(lines.contains(QStringLiteral("returned 0")), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(QStringLiteral("integrity ok")), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(QStringLiteral("rows-unchanged 1")), qPrintable(lines.join(u'\n')));
}

void TestEnvironments::realStartUpExits_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << "missing file"
                                  << "unable to open database file";
    QTest::newRow("flipped byte in page 2") << "flipped byte in page 2"
                                            << "esta danada";
    QTest::newRow("wrong password") << "wrong password"
                                    << "file is encrypted or is not a database";
    QTest::newRow("missing zelvora.ini") << "missing zelvora.ini"
                                         << "configuracion";
    // These would hang an in-process start, or fill its memory.
    QTest::newRow("zelvora.ini a FIFO") << "zelvora.ini a FIFO"
                                        << "no es un archivo normal";
    QTest::newRow("zelvora.ini a link to /dev/zero") << "zelvora.ini a link to /dev/zero"
                                                     << "no es un archivo normal";
}

// The program's own fatal path in a process of its own: the message box
// (answered there) and a non-zero exit status before the start-up returns.
void TestEnvironments::realStartUpExits()
{
    QFETCH(QString, environment);
    QFETCH(QString, message);

    const auto program = preparedProgram();
    badEnvironment(environment).spoil(*program);
    const auto before = snapshot(program->folder());
    const ChildRun run = runStartUp({QStringLiteral("--real"), program->folder()});
    QCOMPARE(run.exitCode, 1);
    const QStringList fatal = fatalLines(run.lines);
    QCOMPARE(fatal.size(), 1);
    QVERIFY2(fatal.first().contains(message), qPrintable(fatal.first()));
    // It ended inside the start-up, before any window.
    QVERIFY2(!run.lines.join(u'\n').contains(QLatin1String("started")),
             qPrintable(run.lines.join(u'\n')));
    QCOMPARE(snapshot(program->folder()), before);
}

void TestEnvironments::coreDumpsAreOff()
{
    const auto program = preparedProgram();
    const GuiSession session;
    const FatalRecorder fatal;
    QVERIFY(startUp());
    rlimit core{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
    QCOMPARE(core.rlim_cur, rlim_t{0});
    QCOMPARE(core.rlim_max, rlim_t{0});
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

QTEST_MAIN(TestEnvironments)
#include "test_environments.moc"
