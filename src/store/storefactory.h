// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/settings.h"
#include "store/store.h"

#include <QByteArray>

#include <QString>

#include <memory>

class FileStore;
class ServerStore;

// The one place that chooses between the stores: the PostgreSQL server of
// DatabaseServer when it is set, otherwise the encrypted file. The callers
// do not depend on which store they get; the typed opens are for the admin
// tool's commands that concern one of them (rekey the file, copy-to-server
// both).
namespace StoreFactory {

// The store connection names: its server, or else the file at its
// databasePath under its password. On failure returns null and sets *error; failures of later
// operations go to onFailure.
std::unique_ptr<Store> open(const Settings::Connection& connection, QString* error,
                            StoreFailure onFailure, const StoreOptions& options = {});

// The store for a session of the program, from the settings file. Besides
// open's refusals, a disk too full for a session's first save is refused at
// the start, and a refusal says so when a change of the database password
// was interrupted.
// The store is opened with options (an upgrade of an old file at the start
// tells options.upgrade on its way); a server's through its functions.
std::unique_ptr<Store> openForSession(QString* error, StoreFailure onFailure,
                                      const StoreOptions& options = {});

// The encrypted file at path under key (FileStore::open).
std::unique_ptr<FileStore> openFile(const QString& path, const QByteArray& key, QString* error,
                                    StoreFailure onFailure, const StoreOptions& options = {});
// The server of a libpq connection string (ServerStore::open).
std::unique_ptr<ServerStore> openServer(const QString& connection, QString* error,
                                        StoreFailure onFailure, const StoreOptions& options = {});

// Makes the empty tables of the program's version in the store connection
// names: a new file (refused when one exists) or an empty server database.
// On a server, clientRole is the computers' role (ServerStore::create).
bool create(const Settings::Connection& connection, QString* error,
            const QString& clientRole = QString());
bool createFile(const QString& path, const QByteArray& key, QString* error);
// The same inside an empty regular file that exists (the temporary of a
// backup).
bool createFileIn(const QString& path, const QByteArray& key, QString* error);
bool createServer(const QString& connection, QString* error, const QString& clientRole = QString());

// The connection as it may be shown: the file's path, or the server's
// connection string without any secret.
QString describe(const Settings::Connection& connection);

// A copy of every row of from, of one moment, into the empty store to,
// keeping the ids and the last ids handed out; checked against the original
// before it commits, so a copy that fails leaves to empty.
bool copyInto(Store& from, Store& to, QString* error);
// A copy of from, of one moment, into the empty or new file at path under
// key, which the program opens as its own; a failed copy leaves the file as
// it was. A file is copied page by page, as it is (its version, and any
// table or column beyond the program's); a server row by row into a file of
// the program's version.
bool copyToFile(Store& from, const QString& path, const QByteArray& key, QString* error);

} // namespace StoreFactory
