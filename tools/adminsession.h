// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "admin.h"
#include "store/filestore.h"
#include "store/serverstore.h"
#include "store/store.h"
#include "store/settings.h"
#include "store/storefactory.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <termios.h>

// What the commands of zelvora-admin share: the session of one command and
// the reading of secrets from standard input.
namespace AdminTool {

struct Command;

inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// text as UTF-8 on stream, flushed at once.
void print(std::FILE* stream, const QString& text);

// bytes as UTF-8; nullopt when they are not valid UTF-8, which a plain
// conversion would turn into U+FFFD without a word.
std::optional<QString> strictUtf8(QByteArrayView bytes);

// One line without its line end, or nullopt at the end of the input; *valid
// says whether it was valid UTF-8 (an invalid line is returned empty). The
// buffer is wiped, since the line is a password or an answer.
std::optional<QString> readLine(std::FILE* in, bool* valid);

// Turns off echo on a terminal for its lifetime; does nothing on a pipe or
// file.
class EchoOff {
public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

// What one command works with: the streams, the test seams and what its
// command line gave.
class Session {
public:
    Session(std::FILE* in, std::FILE* out, std::FILE* err, const AdminHooks& hooks);

    std::FILE* in() const { return m_in; }
    std::FILE* out() const { return m_out; }
    std::FILE* err() const { return m_err; }
    const AdminHooks& hooks() const { return m_hooks; }

    // Takes the arguments after the command's name: "--name value" pairs of
    // its options and its FILE; false with *error set when they do not fit.
    bool takeArguments(const Command& command, const QStringList& args, QString* error);
    // The value given for --name; empty when it was not given.
    QString option(const QString& name) const { return m_options.value(name); }
    // The FILE of a command that takes one.
    const QString& file() const { return m_file; }

    // One line of standard input, as readLine; on a terminal prompt is shown
    // on stderr first and the line end that echo would have shown after it.
    std::optional<QString> ask(const QString& prompt, bool* valid) const;

    // Prints message on stderr and returns the status of a failed command.
    int failure(const QString& message) const;
    // Prints message on stderr as a note on the way, not a failure.
    void note(const QString& message) const;

    // The connection zelvora.ini holds, read once per command; nullopt after a
    // failure, which has been reported.
    std::optional<Settings::Connection> settings() const;
    // The settings' connection, with the file --db names (which is then the
    // store, whatever the settings say about a server); nullopt after a
    // failure, which has been reported.
    std::optional<Settings::Connection> connection() const;
    // Whether settings give the database file its password; false has been
    // reported.
    bool hasFilePassword(const Settings::Connection& settings) const;
    // Whether the caller may change zelvora.ini, which commands that read or
    // change every account's data require; false has been reported.
    bool mayChangeSettings(const QString& command) const;
    // The store the settings name: the server of DatabaseServer, or else the
    // file as openFileStore opens it. Null after any failure, reported.
    std::unique_ptr<Store> openStore(const StoreOptions& options = {});
    // The database file. Refuses (null, reported) while a rekey of the
    // database is interrupted: only rekey finishes it. Null after any
    // failure, which has been reported.
    std::unique_ptr<FileStore> openFileStore(const StoreOptions& options = {});
    // Names --db as given, so that the commands after it use the file.
    void setDatabaseFile(const QString& path) { m_options.insert(QStringLiteral("db"), path); }
    // The file at path opened with key, as the tool opens every file: an
    // engine failure inside an operation ends the tool. Null with *error set
    // when it does not open.
    std::unique_ptr<FileStore> openFile(const QString& path, const QByteArray& key, QString* error,
                                        const StoreOptions& options = {}) const;
    // The server of connection, opened as the tool opens every store. Null
    // with *error set when it does not open.
    std::unique_ptr<ServerStore> openServer(const QString& connection, QString* error,
                                            const StoreOptions& options = {}) const;

private:
    // options, with the upgrade's lines as notes and the test seam.
    StoreOptions withUpgradeNotes(StoreOptions options) const;

    std::FILE* m_in;
    std::FILE* m_out;
    std::FILE* m_err;
    AdminHooks m_hooks;
    // What the stores the command opens do on an engine failure.
    StoreFailure m_onFailure;
    // What readConnection gave (or its error), kept so that no command reads
    // zelvora.ini more than once for it.
    mutable std::optional<std::optional<Settings::Connection>> m_settings;
    mutable QString m_settingsError;
    QMap<QString, QString> m_options;
    QString m_file;
};

} // namespace AdminTool
