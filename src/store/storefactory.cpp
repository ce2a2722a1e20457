// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/storefactory.h"

#include "store/filestore.h"
#include "store/serverstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace {

// Below this much free space the first save of the session could already
// fail; refusing at the start is clearer than ending in the middle of one.
constexpr qint64 minimumFreeBytes = 1024 * 1024;

// Empty when the disk that holds the database has room for a session's
// changes and their journal.
QString checkFreeSpace(const QString& databasePath)
{
    const QString folder = QFileInfo(databasePath).absolutePath();
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return QString(); // Opening the file reports what is wrong with it.
    const qint64 available =
        static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
    if (available >= minimumFreeBytes)
        return QString();
    return QStringLiteral("No queda espacio en el disco de la base de datos (%1): hay %2 KiB "
                          "libres y hacen falta al menos %3 KiB para guardar cambios.")
        .arg(QDir::toNativeSeparators(folder))
        .arg(available / 1024)
        .arg(minimumFreeBytes / 1024);
}

// An interrupted change of the database password leaves its record beside
// the settings; the admin tool's rekey knows which password opens the file
// and finishes the change.
QString withRekeyHint(const QString& error)
{
    if (!QFileInfo::exists(Settings::pendingRekeyPath()))
        return error;
    return error + QStringLiteral("\n\nUn cambio de la contrasena de la base de datos quedo a "
                                  "medias: \"zelvora-admin rekey\" lo termina.");
}

} // namespace

namespace StoreFactory {

std::unique_ptr<Store> open(const Settings::Connection& connection, QString* error,
                            StoreFailure onFailure, const StoreOptions& options)
{
    if (!connection.server.isEmpty())
        return openServer(connection.server, error, std::move(onFailure), options);
    return openFile(connection.databasePath, connection.password, error, std::move(onFailure),
                    options);
}

std::unique_ptr<FileStore> openFile(const QString& path, const QByteArray& key, QString* error,
                                    StoreFailure onFailure, const StoreOptions& options)
{
    return FileStore::open(path, key, error, std::move(onFailure), options);
}

std::unique_ptr<ServerStore> openServer(const QString& connection, QString* error,
                                        StoreFailure onFailure, const StoreOptions& options)
{
    return ServerStore::open(connection, error, std::move(onFailure), options);
}

bool create(const Settings::Connection& connection, QString* error, const QString& clientRole)
{
    if (!connection.server.isEmpty())
        return createServer(connection.server, error, clientRole);
    return createFile(connection.databasePath, connection.password, error);
}

bool createFile(const QString& path, const QByteArray& key, QString* error)
{
    return FileStore::create(path, key, error);
}

bool createFileIn(const QString& path, const QByteArray& key, QString* error)
{
    return FileStore::createIn(path, key, error);
}

bool createServer(const QString& connection, QString* error, const QString& clientRole)
{
    return ServerStore::create(connection, error, clientRole);
}

QString describe(const Settings::Connection& connection)
{
    if (!connection.server.isEmpty())
        return ServerStore::displayConnection(connection.server);
    return QDir::toNativeSeparators(connection.databasePath);
}

bool copyInto(Store& from, Store& to, QString* error)
{
    std::optional<StoreContents> original = from.ReadAll(error);
    if (!original)
        return false;
    addUpgradeTests(*original, from.schemaVersion());
    return to.InsertAll(*original, error);
}

bool copyToFile(Store& from, const QString& path, const QByteArray& key, QString* error)
{
    // Page by page is several times faster than row by row, and keeps the
    // file whole.
    const bool isNew = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    if (auto* file = dynamic_cast<FileStore*>(&from)) {
        // The engine would create a new file as the umask says.
        if (isNew && !FileStore::createEmptyFile(path, error))
            return false;
        if (file->PageCopyTo(path, key, error))
            return true;
        if (isNew)
            QFile::remove(path);
        return false;
    }
    std::optional<StoreContents> contents = from.ReadAll(error);
    if (!contents)
        return false;
    addUpgradeTests(*contents, from.schemaVersion());
    if (!(isNew ? createFile(path, key, error) : createFileIn(path, key, error)))
        return false;
    bool copied = false;
    {
        const auto target = openFile(
            path, key, error, [](const QString&) {},
            StoreOptions{.busyTimeoutMs = 0, .checkPages = false, .fileLock = FileLock::None});
        copied = target && target->InsertAll(*contents, error);
    }
    // A copy failing half-way is no copy: the file is as it was before.
    if (!copied && isNew)
        QFile::remove(path);
    else if (!copied)
        QFile::resize(path, 0);
    return copied;
}

std::unique_ptr<Store> openForSession(QString* error, StoreFailure onFailure,
                                      const StoreOptions& options)
{
    const auto settings = Settings::readConnection(error);
    if (!settings)
        return nullptr;
    // A session on a server goes through its functions, as the signed-in
    // account.
    StoreOptions session = options;
    session.serverFunctions = true;
    auto store = open(*settings, error, std::move(onFailure), session);
    if (!store) {
        // A change of the file's password concerns only the file.
        if (settings->server.isEmpty())
            *error = withRekeyHint(*error);
        return nullptr;
    }
    if (!settings->server.isEmpty())
        return store; // the server keeps its own disk
    const QString full = checkFreeSpace(settings->databasePath);
    if (!full.isEmpty()) {
        store->close();
        *error = full;
        return nullptr;
    }
    return store;
}

} // namespace StoreFactory
