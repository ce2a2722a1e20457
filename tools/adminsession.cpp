// SPDX-License-Identifier: GPL-3.0-or-later
#include "adminsession.h"

#include "admincommands.h"
#include "rekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace AdminTool {

namespace {

// The failure handler of the tool's stores: an engine failure inside an
// operation prints its description and ends the tool; a command-line tool
// has no window to show it in.
StoreFailure endOnStoreFailure(std::FILE* err)
{
    // The lambda keeps the stream pointer and not the session, so err must stay open for as long
    // as a store may call this handler.
    return [err](const QString& description) {
        print(err, QStringLiteral("zelvora-admin: %1\n").arg(description));
        // _Exit runs no destructors and does not flush stdio, so lines already written to any
        // output stream are pushed out first. No store is closed on the way out, as one of them is
        // still inside the failed operation.
        std::fflush(nullptr);
        std::_Exit(exitFailure);
    };
}

} // namespace

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of bytes an error, instead of state held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion happens when its result becomes a QString, so
    // hasError() has an answer only after this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readLine(std::FILE* in, bool* valid)
{
    *valid = true;
    char* raw = nullptr;
    size_t capacity = 0;
    const ssize_t read = ::getline(&raw, &capacity, in);
    // Owns the buffer before the result is tested, since getline may allocate even when it then
    // reads nothing. It comes from malloc, hence free.
    const std::unique_ptr<char, void (*)(void*)> buffer(raw, std::free);
    if (read < 0)
        return std::nullopt;
    // "abc\r\n" reads as 5 bytes and is cut to 4, then 3. An empty line is cut to 0 and returned
    // as an empty string, which callers can tell from nullopt at the end of the input.
    ssize_t length = read;
    if (length > 0 && raw[length - 1] == '\n')
        --length;
    if (length > 0 && raw[length - 1] == '\r')
        --length;
    // Decoded into its own string before the wipe below, which covers the whole capacity and not
    // just the bytes of this line.
    std::optional<QString> line = strictUtf8(QByteArrayView(raw, length));
    ::explicit_bzero(raw, capacity);
    *valid = line.has_value();
    return line.value_or(QString());
}

EchoOff::EchoOff(int fd) : m_fd(fd)
{
    if (!::isatty(fd) || ::tcgetattr(fd, &m_saved) != 0)
        return;
    // A changed copy, so that m_saved keeps the state to restore. Clearing ECHO alone leaves line
    // editing and the interrupt key working.
    termios quiet = m_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops input typed but not yet read, which was echoed before the change. If the
    // call fails, m_active stays false and the destructor leaves the terminal alone.
    m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

// TCSANOW: what was typed ahead of the next read stays there.
EchoOff::~EchoOff()
{
    if (m_active)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
}

// The hooks are copied, as the default argument of runAdmin is a temporary; the streams are
// borrowed and must outlive the session.
Session::Session(std::FILE* in, std::FILE* out, std::FILE* err, const AdminHooks& hooks)
    : m_in(in), m_out(out), m_err(err), m_hooks(hooks), m_onFailure(endOnStoreFailure(err))
{
}

std::optional<QString> Session::ask(const QString& prompt, bool* valid) const
{
    // Input decides whether to prompt, and the prompt goes to stderr, so redirected results stay
    // free of it.
    const bool terminal = ::isatty(::fileno(m_in));
    if (terminal)
        print(m_err, prompt);
    std::optional<QString> line = readLine(m_in, valid);
    if (terminal)
        print(m_err, QStringLiteral("\n"));
    return line;
}

int Session::failure(const QString& message) const
{
    print(m_err, QStringLiteral("zelvora-admin: %1\n").arg(message));
    return exitFailure;
}

void Session::note(const QString& message) const
{
    print(m_err, QStringLiteral("zelvora-admin: %1\n").arg(message));
}

bool Session::takeArguments(const Command& command, const QStringList& args, QString* error)
{
    QStringList allowed;
    for (const Option& option : command.options)
        allowed.append(option.name);
    if (command.takesDb)
        allowed.append(QStringLiteral("db"));
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An argument without the dashes gets an empty name, which is in no command's list, so a
        // stray word is refused below.
        const QString name = arg.startsWith(u"--") ? arg.mid(2) : QString();
        // A FILE that begins with a dash is taken for an option; it has to be given as ./-name.
        if (command.takesFile && !arg.startsWith(u"-")) {
            files.append(arg);
            continue;
        }
        if (!allowed.contains(name)) {
            *error = QStringLiteral("unexpected argument '%1'").arg(arg);
            return false;
        }
        if (i + 1 == args.size()) {
            *error = QStringLiteral("option '%1' needs a value").arg(arg);
            return false;
        }
        // The next argument is the value whatever it looks like: "--user --db" sets user to
        // "--db". An option given twice keeps its last value.
        m_options.insert(name, args[++i]);
    }
    for (const Option& required : command.options) {
        if (!required.optional && option(required.name).isEmpty()) {
            *error = QStringLiteral("%1 needs a non-empty --%2").arg(command.name, required.name);
            return false;
        }
    }
    if (command.takesFile) {
        if (files.size() != 1) {
            *error = files.isEmpty()
                         ? QStringLiteral("%1 needs the FILE to write").arg(command.name)
                         : QStringLiteral("%1 writes one FILE, not %2")
                               .arg(command.name)
                               .arg(files.size());
            return false;
        }
        m_file = files.first();
    }
    return true;
}

std::optional<Settings::Connection> Session::settings() const
{
    // The outer optional says whether the file was read, the inner one whether that worked, so a
    // failed read is remembered too and reported again from m_settingsError.
    if (!m_settings)
        m_settings = Settings::readConnection(&m_settingsError);
    if (!*m_settings)
        failure(m_settingsError);
    return *m_settings;
}

std::optional<Settings::Connection> Session::connection() const
{
    // A copy: the changes below do not reach the cached settings, so copy-to-server still finds
    // the server there after it has set --db.
    auto settings = this->settings();
    if (!settings)
        return std::nullopt;
    if (const auto db = m_options.constFind(QStringLiteral("db")); db != m_options.cend()) {
        settings->databasePath = QFileInfo(*db).absoluteFilePath();
        // An empty server is what sends openStore to the file.
        settings->server.clear();
    }
    return settings;
}

bool Session::hasFilePassword(const Settings::Connection& settings) const
{
    if (!settings.password.isEmpty())
        return true;
    failure(QStringLiteral("%1 has no DatabasePassword, which the database file needs")
                .arg(QDir::toNativeSeparators(Settings::iniPath())));
    return false;
}

bool Session::mayChangeSettings(const QString& command) const
{
    // Whoever may change the settings may change the password in them, so
    // the check is on zelvora.ini and not on the database. A member of the
    // group that only reads it is refused; root passes, as it may write it.
    // A missing file is left to the settings reader to report.
    const QString ini = Settings::iniPath();
    if (::access(QFile::encodeName(ini).constData(), W_OK) == 0)
        return true;
    // Saved at once, since building the message could change errno.
    const int why = errno;
    if (why == ENOENT)
        return true;
    failure(QStringLiteral("%1 reads or changes every account's data and runs only for a user "
                           "who may change %2 (%3); in a packaged install, run it as root")
                .arg(command, QDir::toNativeSeparators(ini),
                     QString::fromLocal8Bit(std::strerror(why))));
    return false;
}

std::unique_ptr<Store> Session::openStore(const StoreOptions& options)
{
    const auto settings = connection();
    if (!settings)
        return nullptr;
    if (settings->server.isEmpty())
        return openFileStore(options);
    QString error;
    std::unique_ptr<Store> store = openServer(settings->server, &error, options);
    if (!store)
        failure(error);
    return store;
}

std::unique_ptr<FileStore> Session::openFileStore(const StoreOptions& options)
{
    auto settings = connection();
    if (!settings)
        return nullptr;
    if (!hasFilePassword(*settings))
        return nullptr;
    // Comes before the open, so that an interrupted rekey is reported as such and not as a failure
    // to open the file.
    if (!noRekeyPending(*this, settings->databasePath))
        return nullptr;
    QString error;
    auto store = openFile(settings->databasePath, settings->password, &error, options);
    // A read-only open cannot roll back the journal of a change a crash
    // interrupted; where the file can be written, open it as the program
    // would.
    if (!store && options.readOnly &&
        ::access(QFile::encodeName(settings->databasePath).constData(), W_OK) == 0) {
        // The other options stay as the caller set them, such as openMoved; a file that cannot be
        // written keeps the error of the first try.
        StoreOptions readWrite = options;
        readWrite.readOnly = false;
        store = openFile(settings->databasePath, settings->password, &error, readWrite);
    }
    if (!store)
        failure(error);
    return store;
}

std::unique_ptr<FileStore> Session::openFile(const QString& path, const QByteArray& key,
                                             QString* error, const StoreOptions& options) const
{
    // Neither reports a failure nor looks for a pending rekey; that is left to the caller, as in
    // backup, which opens its unfinished copy here.
    return StoreFactory::openFile(path, key, error, m_onFailure, withUpgradeNotes(options));
}

std::unique_ptr<ServerStore> Session::openServer(const QString& connection, QString* error,
                                                 const StoreOptions& options) const
{
    StoreOptions withSeams = withUpgradeNotes(options);
    if (m_hooks.serverDeadlineMs > 0)
        withSeams.serverDeadlineMs = m_hooks.serverDeadlineMs;
    auto store = StoreFactory::openServer(connection, error, m_onFailure, withSeams);
    if (store && m_hooks.afterServerOpen)
        m_hooks.afterServerOpen(*store);
    return store;
}

// Works on its own copy and fills in just what the caller left unset, each of the two by itself.
// The report captures this, so the session must outlive a store that may still call it.
StoreOptions Session::withUpgradeNotes(StoreOptions options) const
{
    // A command that opens an old file upgrades it as the program would, and
    // says so; the upgrade command prints its steps itself.
    if (!options.upgrade.report)
        options.upgrade.report = [this](const QString& line) { note(line); };
    if (!options.upgrade.afterPoint)
        options.upgrade.afterPoint = m_hooks.afterUpgradePoint;
    return options;
}

} // namespace AdminTool
