// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The program's one settings file, zelvora.ini beside the executable, and the
// one reader for it. Lines are "key=value"; blanks around both are dropped,
// lines starting with ';' or '#' and [section] lines are ignored. Values are
// taken literally (no quoting or escapes), so any password can stand there.
namespace Settings {

inline constexpr const char* fileName = "zelvora.ini";
inline constexpr const char* passwordKey = "DatabasePassword";
inline constexpr const char* pathKey = "DatabasePath";
// A libpq connection string or URI; when set, the program and the admin tool
// use that server instead of the file.
inline constexpr const char* serverKey = "DatabaseServer";
// Written by zelvora-admin rekey while it changes the database password and
// removed when it is done: both passwords, so that an interrupted change
// never locks the club out.
inline constexpr const char* pendingRekeyFileName = "zelvora.ini.rekey";

// The folder that holds the program; tests and the admin tool's --db may
// point it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder);
QString iniPath();
// The folder that really holds zelvora.ini: the program folder, or where a
// link of that name there leads (a package keeps its settings in
// /etc/zelvora, out of the program's folder).
QString settingsFolder();
// The record of an interrupted rekey, beside the settings.
QString pendingRekeyPath();

// No real settings file comes near this; a larger one is refused unread.
inline constexpr qint64 maxFileBytes = 1024 * 1024;

// The whole text of the ini file at path (a link to one is followed);
// nullopt when it cannot be read, is not a regular file or is larger than
// maxFileBytes (error says which). Never waits on a FIFO or a device.
std::optional<QString> readText(const QString& path, QString* error);
// The value of key in text read by readText; nullopt when it has none.
std::optional<QString> valueIn(const QString& text, const QString& key);
// The value of key in the ini file at path; nullopt when the file cannot be
// read (as readText) or has no such key (error says which).
std::optional<QString> readValue(const QString& path, const QString& key, QString* error);
// Whether writeValue then readValue give value back unchanged: the reader
// drops blanks around a value and reads no control character (tab, line
// ends) as part of one.
bool keepsValue(const QString& value);
// Replaces (or appends) key=value, writing the file atomically and readable
// by its owner only.
bool writeValue(const QString& path, const QString& key, const QString& value, QString* error);

struct Connection {
    QString server;       // the DatabaseServer connection; empty: the file
    QString databasePath; // absolute
    QByteArray password;  // UTF-8
};
// With a non-empty DatabaseServer, the store is that server and the database
// password plays no part in it; the file's path and password are still read
// as far as they are set, for the admin tool's copies between the two.
// Otherwise DatabasePassword is required. DatabasePath is optional (relative
// paths are taken from the program folder) and defaults to dravel.mdb in that
// folder. A file with a key the program does not know, a key given twice or
// a line that is neither a value nor a comment is refused; the error names
// the line by its number and text, with any password in it as ***.
std::optional<Connection> readConnection(QString* error);

} // namespace Settings
