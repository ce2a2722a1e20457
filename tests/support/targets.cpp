// SPDX-License-Identifier: GPL-3.0-or-later
#include "targets.h"

#include "fixture.h"
#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ZelvoraTest {

// Builds the targets that a writer has to refuse and the surroundings in which tests watch it do
// so. The kind names listed here are the table rows, and makeRefusedTarget() turns one into a real
// path with the words its refusal should name. A folderState() taken before and after the attempt
// then shows whether the folder changed. The classes save a process-wide setting in the
// constructor and put it back in the destructor, so nested ones of the same class have to end in
// reverse order.
QStringList refusedTargetKinds(const QString& suffix)
{
    // Kinds with a fixed name are left out: with ".pdf" added, dravel.mdb would become
    // dravel.mdb.pdf, a different file that nothing protects.
    if (!suffix.isEmpty())
        return {QStringLiteral("database named by DatabasePath"),
                QStringLiteral("database through a symlink"),
                QStringLiteral("database through a hard link"),
                QStringLiteral("journal through a dangling symlink"),
                QStringLiteral("FIFO"),
                QStringLiteral("folder"),
                QStringLiteral("device")};
    return {QStringLiteral("database"),
            QStringLiteral("database named by DatabasePath"),
            QStringLiteral("database through a symlink"),
            QStringLiteral("database through a hard link"),
            QStringLiteral("database as dir/../dravel.mdb"),
            QStringLiteral("database through a linked folder"),
            QStringLiteral("journal"),
            QStringLiteral("wal"),
            QStringLiteral("journal through a dangling symlink"),
            QStringLiteral("settings"),
            QStringLiteral("rekey record"),
            QStringLiteral("FIFO"),
            QStringLiteral("folder"),
            QStringLiteral("device")};
}

// The kind has to be spelled as in refusedTargetKinds(); an unknown one ends the test program.
// Several kinds share the stem "lista", and making a link fails when its name is taken, so use a
// fresh program folder for each target.
std::optional<RefusedTarget> makeRefusedTarget(const QString& kind, const TempProgram& program,
                                               const QString& suffix)
{
    // A name the target chooses itself.
    const auto named = [&](const char* stem) {
        // For example, "lista" gives lista.csv without a suffix and lista.pdf with ".pdf".
        return QDir(program.folder())
            .filePath(QString::fromLatin1(stem) +
                      (suffix.isEmpty() ? QStringLiteral(".csv") : suffix));
    };
    const QDir folder(program.folder());
    const QString database = program.databasePath();
    const auto encoded = [](const QString& path) { return QFile::encodeName(path); };
    const RefusedTarget databaseFile{QString(), QStringLiteral("database file"),
                                     QStringLiteral("base de datos")};
    const RefusedTarget engineFile{QString(), QStringLiteral("working file of the database"),
                                   QStringLiteral("archivo de trabajo de la base de datos")};
    RefusedTarget target;
    if (kind == u"database") {
        target = databaseFile;
        target.path = database;
    } else if (kind == u"database named by DatabasePath") {
        target = databaseFile;
        target.path = folder.filePath(QStringLiteral("registro") +
                                      (suffix.isEmpty() ? QStringLiteral(".mdb") : suffix));
        QString error;
        // The rename comes first, so the settings are not touched if it fails. They receive the
        // bare file name, such as registro.mdb, not the full path.
        if (!QFile::rename(database, target.path) ||
            !Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::pathKey),
                                  QFileInfo(target.path).fileName(), &error))
            qFatal("cannot move the database");
    } else if (kind == u"database through a symlink") {
        target = databaseFile;
        target.path = named("lista");
        // A relative link is resolved from the folder that holds it, so this reaches the database
        // beside it. symlink() does not check that its target exists.
        if (::symlink("dravel.mdb", encoded(target.path).constData()) != 0)
            qFatal("cannot make a symlink");
    } else if (kind == u"database through a hard link") {
        target = databaseFile;
        target.path = named("lista");
        // A hard link is a second name for the same inode, with no link to resolve: comparing
        // paths cannot reveal it, comparing device and inode can.
        if (::link(encoded(database).constData(), encoded(target.path).constData()) != 0)
            qFatal("cannot make a hard link");
    } else if (kind == u"database as dir/../dravel.mdb") {
        target = databaseFile;
        // The folder has to exist, because the system looks up dir before it steps back through
        // "..".
        folder.mkdir(QStringLiteral("dir"));
        target.path = program.folder() + QStringLiteral("/dir/../dravel.mdb");
    } else if (kind == u"database through a linked folder") {
        target = databaseFile;
        const QString linked = folder.filePath(QStringLiteral("enlace"));
        // The link points at the folder that holds it, so enlace/dravel.mdb is the database under
        // another path.
        if (::symlink(".", encoded(linked).constData()) != 0)
            qFatal("cannot make a symlink");
        target.path = linked + QStringLiteral("/dravel.mdb");
    } else if (kind == u"journal") {
        target = engineFile;
        // Just the path is given and no file is made, so the refusal cannot depend on the journal
        // being there.
        target.path = database + QStringLiteral("-journal");
    } else if (kind == u"wal") {
        target = engineFile;
        target.path = database + QStringLiteral("-wal");
    } else if (kind == u"journal through a dangling symlink") {
        target = engineFile;
        target.path = named("lista");
        // Nothing is made at the link's end. An existence check that follows the link finds no
        // file, yet writing through it would create the journal.
        if (::symlink("dravel.mdb-journal", encoded(target.path).constData()) != 0)
            qFatal("cannot make a symlink");
    } else if (kind == u"settings") {
        target = {Settings::iniPath(), QStringLiteral("settings file"),
                  QStringLiteral("configuracion")};
    } else if (kind == u"rekey record") {
        target = {folder.filePath(QString::fromLatin1(Settings::pendingRekeyFileName)),
                  QStringLiteral("database password"), QStringLiteral("contrasena")};
    } else if (kind == u"FIFO") {
        target = {named("tuberia"), QStringLiteral("FIFO"), QStringLiteral("FIFO")};
        // Opening a pipe for writing normally blocks until a reader comes, so a writer that fails
        // to refuse it can hang the test.
        if (::mkfifo(encoded(target.path).constData(), 0600) != 0)
            qFatal("cannot make a FIFO");
    } else if (kind == u"folder") {
        target = {named("carpeta"), QStringLiteral("folder"), QStringLiteral("carpeta")};
        if (!folder.mkdir(QFileInfo(target.path).fileName()))
            qFatal("cannot make a folder");
    } else if (kind == u"device") {
        // A node of the null device, as /dev/null is.
        target = {named("nulo"), QStringLiteral("device"), QStringLiteral("dispositivo")};
        // Making a device node needs a privilege that ordinary users lack, so failure here gives
        // nullopt where the other kinds end the program.
        if (::mknod(encoded(target.path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            return std::nullopt;
    } else {
        qFatal("unknown target kind %s", qUtf8Printable(kind));
    }
    return target;
}

// Looks at the top level alone: a subfolder counts by its name and mode, not by what it holds.
// Times and owners are not recorded, so a file rewritten with the same bytes and mode looks
// unchanged.
QStringList folderState(const QString& folder)
{
    QStringList state;
    const QDir dir(folder);
    // QDir::System is what brings in pipes, devices and dangling links, which the listing would
    // otherwise drop.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        struct stat info {};
        // lstat() describes a link itself, so a dangling one still gets an entry, and replacing a
        // link by a regular file shows.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            state.append(name + QStringLiteral(" gone"));
            continue;
        }
        // The octal mode includes the type bits: a regular file with 0644 reads 100644, a pipe
        // with 0600 reads 10600.
        QString entry = name + QStringLiteral(" mode %1").arg(info.st_mode, 0, 8);
        if (S_ISREG(info.st_mode))
            entry += u' ' + QString::fromLatin1(fileHash(path).toHex());
        else if (S_ISLNK(info.st_mode))
            entry += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        state.append(entry);
    }
    return state;
}

// Check active() before relying on the limit: it stays false when the system refuses the change,
// for instance when bytes is above the hard limit.
FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // Ignored before the limit drops, because the default action of SIGXFSZ ends the process; with
    // it ignored, the write fails with EFBIG instead.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_saved;
    // The hard limit stays as it was, since an unprivileged process could not raise it again in
    // the destructor.
    lowered.rlim_cur = bytes;
    m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    // Restored after the limit, so that no write can meet the low limit while the signal is deadly
    // again.
    std::signal(SIGXFSZ, m_previousHandler);
}

// m_dir is declared before m_saved and so is created under the old TMPDIR, before the variable is
// changed.
ScratchFolder::ScratchFolder() : m_saved(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
}

ScratchFolder::~ScratchFolder()
{
    // A null value means that the variable was unset; one that was set but empty comes back as
    // empty.
    if (m_saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_saved);
}

QStringList ScratchFolder::entries() const
{
    return QDir(m_dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// umask() sets the new mask and returns the old one in a single call. With 077, a file created
// with 0666 gets 0600.
Umask::Umask(unsigned mask) : m_saved(::umask(static_cast<mode_t>(mask))) {}

Umask::~Umask() { ::umask(static_cast<mode_t>(m_saved)); }

TempHome::TempHome() : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    // XDG_CONFIG_HOME takes precedence over .config under HOME, so leaving it set would lead back
    // to the real user's settings.
    qunsetenv("XDG_CONFIG_HOME");
}

TempHome::~TempHome()
{
    qputenv("HOME", m_home);
    if (m_config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_config);
}

// The mask drops the type bits and keeps setuid, setgid and sticky: 0100600 becomes 0600. Compare
// the result with octal constants.
int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

} // namespace ZelvoraTest
