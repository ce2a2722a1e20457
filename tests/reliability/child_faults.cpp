// SPDX-License-Identifier: GPL-3.0-or-later
// The helper program the fault tests start as a child process. Each mode is
// one kind of child; all report on standard output, one line per event, and
// write each line with a single write() so that a kill never tears one.
//
//   fault-insert FOLDER KEY USER KIND N
//       opens FOLDER/dravel.mdb, fails the N-th write or sync (once) and adds
//       a swimmer through the program's own fatal path (message box answered,
//       non-zero exit); prints "fatal: <message>" first.
//   crash-loop PATH KEY USER SEED
//       adds and deletes swimmers until killed; prints "+ID I" once the
//       insert of "Nadador I" has returned, "~ID" before a delete and "-ID"
//       once it has returned.
//   adder PATH KEY USER TAG COUNT BUSY_MS
//       adds COUNT swimmers as the evaluation window does (insert, then the
//       reload of the list), and tries the account name "compartido" once,
//       as the creation window does (look-up, then the checked insert);
//       prints "+ID", "user-added" or "user-taken", and "done".
//   reader PATH KEY USER BUSY_MS
//       reloads the list without a pause until standard input closes;
//       prints "ready" after the first reload and "done N" at the end.
//   full-disk-save FOLDER KEY USER
//       opens FOLDER/dravel.mdb on a small disk of its own, fills the disk and
//       adds a swimmer; prints "fatal: <message>", then frees the disk and
//       prints "integrity <result>" and "rows-unchanged 0|1".
//   start-up FOLDER [ro-file|ro-folder|full-disk]
//       runs the program's start-up in FOLDER, after making the database
//       file or its folder read-only or the disk full in a private mount
//       namespace; prints "fatal: <message>" for each fatal message,
//       "windows-shown N" and "started 0|1". With "--real" first, the
//       program's own fatal path runs instead (answered box, exit status 1).
#include "faultvfs.h"

#include "fixture.h"
#include "probe.h"
#include "app/startup.h"
#include "shell/fatal.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "store/storefactory.h"
#include "store/filestore.h"
#include "store/settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using ZelvoraTest::report;

[[noreturn]] void die(const QString& what)
{
    report(QStringLiteral("error: %1").arg(what));
    ::_exit(3);
}

std::unique_ptr<FileStore> openOrDie(const QString& path, const QByteArray& key, int busyMs = 5000)
{
    QString error;
    StoreOptions options;
    options.busyTimeoutMs = busyMs;
    auto store = StoreFactory::openFile(path, key, &error, fatalError, options);
    if (!store)
        die(error);
    return store;
}

// Prints every fatal message before the handler it replaces runs.
void reportFatalMessages()
{
    auto previous = std::make_shared<FatalHandler>(setFatalHandler(nullptr));
    setFatalHandler([previous](const QString& description) {
        report(QStringLiteral("fatal: %1").arg(QString(description).replace(u'\n', u' ')));
        (*previous)(description);
    });
}

int faultInsert(const QStringList& args)
{
    const QString folder = args.value(0);
    const QByteArray key = args.value(1).toUtf8();
    const qint32 user = args.value(2).toInt();
    const QString kind = args.value(3);
    const int n = args.value(4).toInt();
    if (!ZelvoraTest::FaultVfs::install())
        die(QStringLiteral("no fault layer"));
    MessageBox::Testing::answerAutomatically(true);
    reportFatalMessages();
    modPhone.DbConnection =
        openOrDie(QDir(folder).filePath(QString::fromLatin1(StoreFiles::databaseFileName)), key);
    ZelvoraTest::FaultVfs::arm(kind == u"sync" ? ZelvoraTest::FaultVfs::Kind::Sync
                                               : ZelvoraTest::FaultVfs::Kind::Write,
                               n, ZelvoraTest::FaultVfs::Mode::Once);
    const qint32 id =
        modPhone.DbConnection->InsertSwimmer(user, ZelvoraTest::swimmer(QStringLiteral("Nueva")));
    report(QStringLiteral("returned %1").arg(id));
    return 0;
}

int crashLoop(const QStringList& args)
{
    const auto store = openOrDie(args.value(0), args.value(1).toUtf8());
    const qint32 user = args.value(2).toInt();
    QRandomGenerator random(args.value(3).toUInt());
    std::vector<qint32> alive;
    report(QStringLiteral("ready"));
    for (int i = 0;; ++i) {
        if (!alive.empty() && random.bounded(3) == 0) {
            const size_t at = random.bounded(static_cast<quint32>(alive.size()));
            const qint32 id = alive[at];
            report(QStringLiteral("~%1").arg(id));
            if (store->DeleteSwimmer(id, user, SwimmerRecord::firstVersion) !=
                SwimmerWrite::Written)
                die(QStringLiteral("delete %1 wrote nothing").arg(id));
            report(QStringLiteral("-%1").arg(id));
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        // Now and then a long one, whose texts spill over several pages.
        SwimmerTexts texts = ZelvoraTest::swimmer(QStringLiteral("Nadador %1").arg(i));
        if (random.bounded(8) == 0)
            texts.mobile = QString(static_cast<qsizetype>(random.bounded(2000, 9000)), u'é');
        const qint32 id = store->InsertSwimmer(user, texts);
        if (id <= 0)
            die(QStringLiteral("insert returned %1").arg(id));
        report(QStringLiteral("+%1 %2").arg(id).arg(i));
        alive.push_back(id);
    }
}

int adder(const QStringList& args)
{
    const auto store = openOrDie(args.value(0), args.value(1).toUtf8(), args.value(5).toInt());
    const qint32 user = args.value(2).toInt();
    const QString tag = args.value(3);
    const int count = args.value(4).toInt();
    for (int i = 0; i < count; ++i) {
        const qint32 id = store->InsertSwimmer(
            user, ZelvoraTest::swimmer(QStringLiteral("%1 %2").arg(tag).arg(i)));
        if (id <= 0)
            die(QStringLiteral("insert returned %1").arg(id));
        report(QStringLiteral("+%1").arg(id));
        store->ListSwimmers(user);
        if (i == count / 2) {
            // The creation window: the look-up first, then the insert that
            // checks again inside its transaction.
            const QString name = QStringLiteral("compartido");
            const bool free = store->FindUserByUsername(name).count == 0;
            const bool added =
                free && store->InsertUser({0, tag, name, QStringLiteral("clave"), QDate(1990, 1, 1),
                                           qint16{0}, QStringLiteral("Rex")});
            report(added ? QStringLiteral("user-added") : QStringLiteral("user-taken"));
        }
    }
    report(QStringLiteral("done"));
    return 0;
}

int reader(QCoreApplication& app, const QStringList& args)
{
    const auto store = openOrDie(args.value(0), args.value(1).toUtf8(), args.value(3).toInt());
    const qint32 user = args.value(2).toInt();
    store->ListSwimmers(user);
    report(QStringLiteral("ready"));
    // Reload until the parent closes our standard input.
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
    int reloads = 1;
    for (;;) {
        char byte;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 0)
            break;
        store->ListSwimmers(user);
        ++reloads;
    }
    report(QStringLiteral("done %1").arg(reloads));
    (void)app;
    return 0;
}

bool writeProcFile(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A mount namespace of this process alone, so the mounts below vanish with
// it; false when the system does not allow one. Without the right to mount,
// a user namespace of its own (where this user is root) gives that right.
bool enterPrivateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (errno != EPERM || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool bindReadOnly(const QString& source, const QString& target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    return ::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, to.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
               0;
}

bool bindWritable(const QString& source, const QString& target)
{
    return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                   nullptr, MS_BIND, nullptr) == 0;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes a file until the disk holding folder has no room left.
QString fillDisk(const QString& folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot fill the disk");
    const QByteArray block(4096, 'z');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // The last partial block, byte by byte.
    while (filler.putChar('z') && filler.flush()) {
    }
    return QString();
}

// Makes the environment; returns an empty text or why it could not. Runs
// before the application object exists, while the process has one thread.
QString prepare(const QString& folder, const QString& environment)
{
    if (environment.isEmpty())
        return QString();
    const QString database =
        QDir(folder).filePath(QString::fromLatin1(StoreFiles::databaseFileName));
    if (!enterPrivateMounts())
        return QStringLiteral("no private mount namespace: %1").arg(systemError());
    if (environment == u"ro-file") {
        if (!bindReadOnly(database, database))
            return QStringLiteral("read-only bind mount of the file: %1").arg(systemError());
        return QString();
    }
    if (environment == u"ro-folder") {
        // The folder read-only, the file itself still writable through a
        // second bind mount of a copy kept outside.
        const QString outside = folder + QStringLiteral(".file");
        QFile::remove(outside);
        if (!QFile::copy(database, outside))
            return QStringLiteral("cannot copy the file out");
        if (!bindReadOnly(folder, folder) || !bindWritable(outside, database))
            return QStringLiteral("read-only bind mount of the folder: %1").arg(systemError());
        return QString();
    }
    if (environment == u"full-disk" || environment == u"small-disk") {
        // A small disk of its own holding the program's files, then filled.
        // The files wait in memory while the disk is mounted over them.
        std::vector<std::pair<QString, QByteArray>> files;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read %1").arg(name);
            files.emplace_back(name, file.readAll());
        }
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") != 0)
            return QStringLiteral("tmpfs: %1").arg(systemError());
        for (const auto& [name, bytes] : files) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return QStringLiteral("cannot write %1 on the small disk").arg(name);
        }
        if (environment == u"small-disk")
            return QString();
        return fillDisk(folder);
    }
    return QStringLiteral("unknown environment %1").arg(environment);
}

int fullDiskSave(const QStringList& args)
{
    const QString folder = args.value(0);
    const QByteArray key = args.value(1).toUtf8();
    const qint32 user = args.value(2).toInt();
    const QString problem = prepare(folder, QStringLiteral("small-disk"));
    if (!problem.isEmpty()) {
        report(QStringLiteral("unavailable: %1").arg(problem));
        return 4;
    }
    const QString path = QDir(folder).filePath(QString::fromLatin1(StoreFiles::databaseFileName));
    const QStringList before = ZelvoraTest::dumpRows(path, key);
    auto store = openOrDie(path, key);
    if (const QString full = fillDisk(folder); !full.isEmpty())
        die(full);
    setFatalHandler([](const QString& description) {
        report(QStringLiteral("fatal: %1").arg(QString(description).replace(u'\n', u' ')));
    });
    SwimmerTexts texts = ZelvoraTest::swimmer(QStringLiteral("Nueva"));
    texts.mobile = QString(20000, u'x');
    report(QStringLiteral("returned %1").arg(store->InsertSwimmer(user, texts)));
    store.reset();
    QFile::remove(QDir(folder).filePath(QStringLiteral("filler")));
    report(QStringLiteral("integrity %1").arg(ZelvoraTest::integrityCheck(path, key)));
    report(QStringLiteral("rows-unchanged %1")
               .arg(ZelvoraTest::dumpRows(path, key) == before ? 1 : 0));
    return 0;
}

// Counts the windows that are shown while it lives.
class ShowCounter : public QObject {
public:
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

int startUpIn(int argc, char* argv[], QStringList args)
{
    const bool real = !args.isEmpty() && args.first() == u"--real";
    if (real)
        args.removeFirst();
    const QString folder = args.value(0);
    const QString problem = prepare(folder, args.value(1));
    if (!problem.isEmpty()) {
        report(QStringLiteral("unavailable: %1").arg(problem));
        return 4;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Settings::setProgramFolder(folder);
    ShowCounter counter;
    app.installEventFilter(&counter);
    if (real) {
        MessageBox::Testing::answerAutomatically(true);
        reportFatalMessages();
    } else {
        setFatalHandler([](const QString& description) {
            report(QStringLiteral("fatal: %1").arg(QString(description).replace(u'\n', u' ')));
        });
    }
    const bool started = startUp();
    report(QStringLiteral("windows-shown %1").arg(counter.shown));
    report(QStringLiteral("started %1").arg(started ? 1 : 0));
    return started ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QString mode = args.value(0);
    args.removeFirst();
    if (mode == u"start-up")
        return startUpIn(argc, argv, args);
    if (mode == u"full-disk-save") {
        QCoreApplication app(argc, argv);
        return fullDiskSave(args);
    }
    if (mode == u"fault-insert") {
        QApplication app(argc, argv);
        return faultInsert(args);
    }
    QCoreApplication app(argc, argv);
    if (mode == u"crash-loop")
        return crashLoop(args);
    if (mode == u"adder")
        return adder(args);
    if (mode == u"reader")
        return reader(app, args);
    die(QStringLiteral("unknown mode %1").arg(mode));
}
