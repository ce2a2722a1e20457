// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/outputfile.h"

#include "store/settings.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OutputFile {
namespace {

// The names an engine gives the files it keeps beside a database.
const QStringList engineSuffixes{QStringLiteral("-journal"), QStringLiteral("-wal"),
                                 QStringLiteral("-shm")};

// "<name>.zelvora-XXXXXX.tmp": distinctive enough that a user's own file is
// never taken for one.
const QRegularExpression& temporaryName()
{
    // Compiled once and shared. Group 1 tells the two kinds apart for removeAbandoned:
    // "list.csv.zelvora-aB3dE9.tmp-wal" captures "-wal", while the temporary itself captures
    // nothing. The six characters must stay in step with randomTag.
    static const QRegularExpression pattern(
        QStringLiteral("^.*\\.zelvora-[A-Za-z0-9]{6}\\.tmp(-journal|-wal|-shm)?$"));
    return pattern;
}

// Reads errno, so it has to come before any other call that could change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

std::function<int(int)>& syncStandIn()
{
    static std::function<int(int)> standIn;
    return standIn;
}

int syncFile(int fd) { return syncStandIn() ? syncStandIn()(fd) : ::fsync(fd); }

QString realFolder(const QString& folder)
{
    char real[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), real))
        return QString();
    return QFile::decodeName(real);
}

QString joined(const QString& folder, const QString& name)
{
    // The root already ends in a slash: "/" and "a" give "/a", not "//a", which matters because
    // samePlace compares paths as text.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The path that a write to path reaches: its folder with every link and
// "." or ".." resolved as the system resolves them, and a symbolic link (or
// a chain of them) at its end followed. Where the folder does not exist the
// path is returned as it stands; writing there fails.
QString resolved(const QString& path)
{
    QString current = QDir::isAbsolutePath(path) ? path : joined(QDir::currentPath(), path);
    // Each turn follows one link at the end of the path. If /data/out links to "../x/list.csv",
    // the next turn starts from /data/../x/list.csv, whose folder resolves to /x, and ends at
    // /x/list.csv when that is no link. The limit of 40 stops links that lead round to each other.
    for (int hop = 0; hop < 40; ++hop) {
        const qsizetype slash = current.lastIndexOf(u'/');
        const QString name = current.mid(slash + 1);
        // With a trailing slash, "." or ".." there is no last name to keep apart, so the whole
        // path is resolved as a folder.
        if (name.isEmpty() || name == u"." || name == u"..") {
            const QString whole = realFolder(current);
            return whole.isEmpty() ? current : whole;
        }
        // For "/a" the slash is at 0 and the part to its left would be empty, so the root is named
        // outright.
        const QString folder = realFolder(slash == 0 ? QStringLiteral("/") : current.left(slash));
        if (folder.isEmpty())
            return current;
        const QString candidate = joined(folder, name);
        const QByteArray encoded = QFile::encodeName(candidate);
        struct stat info {};
        // A name that does not exist yet ends here as well, which is how a new target gets its
        // full path.
        if (::lstat(encoded.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return candidate;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(encoded.constData(), link, sizeof link - 1);
        if (length <= 0)
            return candidate;
        // readlink writes no terminating null, so the length it returned marks the end of the
        // text.
        const QString next = QFile::decodeName(QByteArray(link, length));
        // A relative link counts from the folder that holds it, not from the current directory.
        current = QDir::isAbsolutePath(next) ? next : joined(folder, next);
    }
    return current; // a loop of links: opening it fails
}

// What a path reached when it was looked at. Device, inode and mode mean something only while
// exists is true.
struct Place {
    QString path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
};

Place placeOf(const QString& path)
{
    Place place;
    place.path = resolved(path);
    struct stat info {};
    if (::stat(QFile::encodeName(place.path).constData(), &info) == 0) {
        place.exists = true;
        place.device = info.st_dev;
        place.inode = info.st_ino;
        place.mode = info.st_mode;
    }
    return place;
}

bool samePlace(const Place& a, const Place& b)
{
    // Equal paths catch a guarded file that is not there yet, such as a "-wal" the engine has
    // still to create. Device and inode catch a second name for the same file, such as a hard
    // link.
    return a.path == b.path || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

// Chooses only the wording of a refusal; a file in any of these roles is refused as a target.
enum class Role { Database, EngineFile, Settings, RekeyRecord };

struct Guarded {
    QString path;
    Role role;
};

// Built anew for each check, so it follows the settings as they are then. When they cannot be
// read, the default database name in the program's folder is guarded instead. Each database brings
// four entries, itself and three engine files: one passed in and one from the settings make 8, and
// the last two files 10.
std::vector<Guarded> guardedFiles(const QStringList& databases)
{
    QStringList all = databases;
    QString ignored;
    if (const auto settings = Settings::readConnection(&ignored))
        all.append(settings->databasePath);
    else
        all.append(QDir(Settings::programFolder())
                       .filePath(QString::fromLatin1(StoreFiles::databaseFileName)));
    std::vector<Guarded> files;
    for (const QString& database : all) {
        files.push_back({database, Role::Database});
        for (const QString& suffix : engineSuffixes)
            files.push_back({database + suffix, Role::EngineFile});
    }
    files.push_back({Settings::iniPath(), Role::Settings});
    files.push_back({Settings::pendingRekeyPath(), Role::RekeyRecord});
    return files;
}

QString describe(const Guarded& file, Language language)
{
    const bool spanish = language == Language::Spanish;
    const QString name = QFileInfo(file.path).fileName();
    switch (file.role) {
    case Role::Database:
        return spanish ? QStringLiteral("es el archivo de la base de datos (%1).").arg(name)
                       : QStringLiteral("it is the database file (%1)").arg(name);
    case Role::EngineFile:
        return spanish
                   ? QStringLiteral("es un archivo de trabajo de la base de datos (%1).").arg(name)
                   : QStringLiteral("it is a working file of the database (%1)").arg(name);
    case Role::Settings:
        return spanish ? QStringLiteral("es el archivo de configuracion (%1).").arg(name)
                       : QStringLiteral("it is the settings file (%1)").arg(name);
    case Role::RekeyRecord:
        return spanish ? QStringLiteral("es el registro de un cambio de la contrasena de la base "
                                        "de datos (%1).")
                             .arg(name)
                       : QStringLiteral("it is the record of a change of the database password "
                                        "(%1)")
                             .arg(name);
    }
    return {};
}

// Expects the mode of something that exists and is not a regular file; the last text serves
// whatever the tests before it do not recognise.
QString describeKind(mode_t mode, Language language)
{
    const bool spanish = language == Language::Spanish;
    if (S_ISDIR(mode))
        return spanish ? QStringLiteral("es una carpeta.") : QStringLiteral("it is a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return spanish ? QStringLiteral("es un dispositivo, no un archivo.")
                       : QStringLiteral("it is a device, not a file");
    if (S_ISFIFO(mode))
        return spanish ? QStringLiteral("es una tuberia (FIFO), no un archivo.")
                       : QStringLiteral("it is a pipe (FIFO), not a file");
    if (S_ISSOCK(mode))
        return spanish ? QStringLiteral("es un socket, no un archivo.")
                       : QStringLiteral("it is a socket, not a file");
    return spanish ? QStringLiteral("no es un archivo normal.")
                   : QStringLiteral("it is not a regular file");
}

// Whether path is a regular file of this user that no writer holds.
bool isAbandoned(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW makes it fail on a symbolic
    // link. A file that cannot be opened counts as not abandoned and stays.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    // The lock is tried only on a regular file of this user, and without waiting, so a live
    // writer's lock makes this false at once. The last comparison makes sure the name still leads
    // to the file that was locked.
    const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                           opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           ::lstat(encoded.constData(), &named) == 0 &&
                           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    ::close(fd);
    return abandoned;
}

// Removes what killed writers left in folder: each temporary that no live
// writer locks, with its engine files, and engine files whose temporary is
// gone. The live writer's lock is what tells them apart.
void removeAbandoned(const QString& folder)
{
    const QDir dir(folder);
    // Hidden files are needed because a target such as ".list" gets a temporary whose name starts
    // with a dot too.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const auto match = temporaryName().match(name);
        if (!match.hasMatch())
            continue;
        const QString path = dir.filePath(name);
        if (!match.captured(1).isEmpty()) {
            const QString base = path.chopped(match.captured(1).size());
            struct stat info {};
            // Only ENOENT proves that the temporary is gone. Any other error, such as a denied
            // permission, says nothing about it, so the engine file is left.
            if (::lstat(QFile::encodeName(base).constData(), &info) != 0 && errno == ENOENT &&
                ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_uid == ::geteuid())
                QFile::remove(path);
            continue;
        }
        if (!isAbandoned(path))
            continue;
        // The list of names was taken before, so an engine file removed here may still come up
        // later in the loop; its lstat then fails and it is passed over.
        for (const QString& suffix : engineSuffixes)
            QFile::remove(path + suffix);
        QFile::remove(path);
    }
}

QString randomTag()
{
    // 26 + 26 + 10 = 62 characters, so bounded(62) yields indexes 0 to 61 and never reaches the
    // terminating null.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QChar::fromLatin1(letters[QRandomGenerator::global()->bounded(62)]);
    return tag;
}

// refusal, for a target already resolved to its place.
QString refusalAt(const Place& wanted, Language language, const QStringList& databases)
{
    // Guarded files are compared before the kind of file is looked at, and the first match gives
    // the text. Each is resolved like the target, so a link to the database is refused as the
    // database. An empty result means the target may be written.
    for (const Guarded& file : guardedFiles(databases))
        if (samePlace(wanted, placeOf(file.path)))
            return describe(file, language);
    if (wanted.exists && !S_ISREG(wanted.mode))
        return describeKind(wanted.mode, language);
    return {};
}

} // namespace

void syncFolder(const QString& folder)
{
    // Makes a rename in the folder last through a crash. It is a best effort: failures are not
    // reported to the caller.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString refusal(const QString& target, Language language, const QStringList& databases)
{
    return refusalAt(placeOf(target), language, databases);
}

Replacement::Replacement(const QString& target, Language language, const QStringList& databases)
    : m_requested(target), m_language(language), m_databases(databases)
{
}

// Without a successful commit this removes the temporary. After one, commit has already reset the
// object and nothing is left to do.
Replacement::~Replacement() { discard(); }

bool Replacement::open(QString* error)
{
    // Opening again drops an earlier temporary that was not committed.
    discard();
    const Place wanted = placeOf(m_requested);
    if (const QString refused = refusalAt(wanted, m_language, m_databases); !refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // The resolved path is kept because a rename onto a link would replace the link itself, not
    // the file behind it. m_requested stays as given, so that commit can resolve it afresh.
    m_target = wanted.path;
    const qsizetype slash = m_target.lastIndexOf(u'/');
    // The temporary goes in the target's own folder, since rename cannot move a file to another
    // file system.
    const QString folder = slash <= 0 ? QStringLiteral("/") : m_target.left(slash);
    removeAbandoned(folder);

    // Short enough that the tag always fits in a file name.
    QString stem = m_target.mid(slash + 1);
    // Measured in encoded bytes, as an accented letter takes two in UTF-8. At most 200 + 9 for
    // ".zelvora-" + 6 + 4 for ".tmp" makes 219, and "-journal" brings it to 227, below the usual
    // limit of 255.
    while (QFile::encodeName(stem).size() > 200)
        stem.chop(1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = joined(folder, stem + QStringLiteral(".zelvora-") + randomTag() +
                                                     QStringLiteral(".tmp"));
        const QByteArray encoded = QFile::encodeName(candidate);
        // Owner-only from the first moment: a mode changed later would not
        // take back a descriptor opened in between.
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes a name already taken fail with EEXIST, so an existing file is never opened
        // here; another tag is tried. Other errors would come back with every tag, so they end the
        // attempt.
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *error = systemError();
            return false;
        }
        // Only widens what a strict umask took from the owner; never adds
        // others. The file is still empty.
        ::fchmod(fd, 0600);
        // A cleaner in another process may have taken the new file for an
        // abandoned one before the lock: then the name is gone, try another.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &opened) != 0 ||
            ::lstat(encoded.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // The descriptor stays open until discard because it carries the lock; closed earlier, the
        // file would look abandoned to the next removeAbandoned.
        m_fd = fd;
        m_temporary = candidate;
        return true;
    }
    *error = QStringLiteral("no temporary file could be made beside the target");
    return false;
}

bool Replacement::write(const QByteArray& bytes, QString* error)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // One call may take fewer bytes than asked: if 4096 of 10000 are written, the loop goes on
        // with the other 5904. Empty contents succeed without a call.
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? systemError() : QStringLiteral("nothing could be written");
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool Replacement::commit(QString* error)
{
    if (m_fd < 0) {
        *error = QStringLiteral("the file was not opened");
        return false;
    }
    // Synced before the rename, so that after a crash the target's name does not lead to contents
    // that never reached the disk.
    if (syncFile(m_fd) != 0) {
        *error = systemError();
        return false;
    }
    // The target may have changed since the check; the rename replaces the
    // name that was checked, never what a new link there points at.
    if (const QString refused = refusal(m_requested, m_language, m_databases); !refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // The name passes from the old file to the new one in a single step, so a reader finds one or
    // the other whole. The target is then the temporary's own file, with its mode of 0600.
    if (::rename(QFile::encodeName(m_temporary).constData(),
                 QFile::encodeName(m_target).constData()) != 0) {
        *error = systemError();
        return false;
    }
    // Set before discard, which from here on must only close the descriptor and reset the fields.
    m_committed = true;
    syncFolder(QFileInfo(m_target).absolutePath());
    discard();
    return true;
}

void Replacement::discard()
{
    // The files are removed while the descriptor is still open, and so still locked against other
    // writers' cleaning.
    if (!m_committed && !m_temporary.isEmpty()) {
        for (const QString& suffix : engineSuffixes)
            QFile::remove(m_temporary + suffix);
        QFile::remove(m_temporary);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    // Back to the state before open, where commit refuses to run and a second discard does
    // nothing.
    m_fd = -1;
    m_temporary.clear();
    m_committed = false;
}

bool save(const QString& target, const QByteArray& contents, Language language,
          const QStringList& databases, QString* error)
{
    Replacement file(target, language, databases);
    // The first step to fail ends the chain and leaves its reason in error. The destructor then
    // removes the temporary, and the target keeps its old contents.
    return file.open(error) && file.write(contents, error) && file.commit(error);
}

namespace Testing {
void setSync(std::function<int(int fd)> sync) { syncStandIn() = std::move(sync); }
} // namespace Testing

} // namespace OutputFile
