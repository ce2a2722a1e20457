#include "admin.h"
#include "admincommands.h"

#include "accounts/birthdate.h"
#include "demo.h"
#include "register/listexport.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "shell/coredumps.h"
#include "store/filestore.h"
#include "store/outputfile.h"
#include "store/records.h"
#include "store/settings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace AdminTool {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

// The failure handler of the tool's stores: an engine failure inside an
// operation prints its description and ends the tool; a command-line tool
// has no window to show it in.
StoreFailure endOnStoreFailure(std::FILE* err)
{
    return [err](const QString& description) {
        print(err, QStringLiteral("zelvora-admin: %1\n").arg(description));
        std::fflush(nullptr);
        std::_Exit(exitFailure);
    };
}

// Turns off echo on a terminal for its lifetime; does nothing on a pipe or
// file.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (!::isatty(fd) || ::tcgetattr(fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    // TCSANOW: what was typed ahead of the next read stays there.
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

// bytes as UTF-8; nullopt when they are not valid UTF-8, which a plain
// conversion would turn into U+FFFD without a word.
std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// One line without its line end, or nullopt at the end of the input; *valid
// says whether it was valid UTF-8 (an invalid line is returned empty). The
// buffer is wiped, since the line is a password or an answer.
std::optional<QString> readLine(std::FILE* in, bool* valid)
{
    *valid = true;
    char* raw = nullptr;
    size_t capacity = 0;
    const ssize_t read = ::getline(&raw, &capacity, in);
    const std::unique_ptr<char, void (*)(void*)> buffer(raw, std::free);
    if (read < 0)
        return std::nullopt;
    ssize_t length = read;
    if (length > 0 && raw[length - 1] == '\n')
        --length;
    if (length > 0 && raw[length - 1] == '\r')
        --length;
    std::optional<QString> line = strictUtf8(QByteArrayView(raw, length));
    ::explicit_bzero(raw, capacity);
    *valid = line.has_value();
    return line.value_or(QString());
}

// The record of a change of the database password in progress, beside
// zelvora.ini and readable by its owner only (as zelvora.ini is).
struct PendingRekey {
    QString databasePath;
    QByteArray oldPassword;
    QByteArray newPassword;
};

constexpr const char* pendingPathKey = "DatabasePath";
constexpr const char* pendingOldKey = "OldDatabasePassword";
constexpr const char* pendingNewKey = "NewDatabasePassword";

QString pendingRekeyPath()
{
    return QDir(Settings::programFolder())
        .filePath(QString::fromLatin1(Settings::pendingRekeyFileName));
}

// One text for every name of one file (links and relative paths resolved).
QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

// Makes a rename or a new file in folder survive a power cut.
void syncFolder(const QString& folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What one command works with: the streams, the test seams and what its
// command line gave.
class Session {
public:
    Session(std::FILE* in, std::FILE* out, std::FILE* err, const AdminHooks& hooks)
        : m_in(in), m_out(out), m_err(err), m_hooks(hooks), m_onFailure(endOnStoreFailure(err))
    {
    }

    std::FILE* in() const { return m_in; }
    std::FILE* out() const { return m_out; }
    std::FILE* err() const { return m_err; }
    const AdminHooks& hooks() const { return m_hooks; }
    // What every store the command opens does on an engine failure.
    const StoreFailure& onStoreFailure() const { return m_onFailure; }

    // Takes the arguments after the command's name: "--name value" pairs of
    // its options and its FILE; false with *error set when they do not fit.
    bool takeArguments(const Command& command, const QStringList& args, QString* error);
    // The value given for --name; empty when it was not given.
    QString option(const QString& name) const { return m_options.value(name); }
    // The FILE of a command that takes one.
    const QString& file() const { return m_file; }

    // Prints message on stderr and returns the status of a failed command.
    int failure(const QString& message) const
    {
        print(m_err, QStringLiteral("zelvora-admin: %1\n").arg(message));
        return exitFailure;
    }

    // The settings' connection, with the file --db names; nullopt after a
    // failure, which has been reported.
    std::optional<Settings::Connection> connection() const;
    // Whether the caller may change zelvora.ini, which commands that read or
    // change every account's data require; false has been reported.
    bool mayChangeSettings(const QString& command) const;
    // Refuses (null, reported) while a rekey of the database is interrupted:
    // only rekey finishes it. Null after any failure, which has been reported.
    std::unique_ptr<FileStore> openStore(const StoreOptions& options = {});

private:
    std::FILE* m_in;
    std::FILE* m_out;
    std::FILE* m_err;
    AdminHooks m_hooks;
    StoreFailure m_onFailure;
    QMap<QString, QString> m_options;
    QString m_file;
};

int init(Session& session);
int addUser(Session& session);
int listUsers(Session& session);
int exportList(Session& session);
int demo(Session& session);
int check(Session& session);
int backup(Session& session);
int rekey(Session& session);

const std::vector<Command>& commands()
{
    static const std::vector<Command> table{
        {.name = QStringLiteral("init"),
         .help = QStringLiteral("create an empty encrypted database; an existing file is\n"
                                "never overwritten"),
         .run = init},
        {.name = QStringLiteral("add-user"),
         .options = {{QStringLiteral("fullname"), QStringLiteral("NAME")},
                     {QStringLiteral("username"), QStringLiteral("USER")},
                     {QStringLiteral("dob"), QStringLiteral("YYYY-MM-DD")},
                     {QStringLiteral("question"), QStringLiteral("N")}},
         .restricted = true,
         .help = QStringLiteral("add an account; its password and then its secret answer are\n"
                                "read from standard input, one line each"),
         .run = addUser},
        {.name = QStringLiteral("list-users"),
         .restricted = true,
         .help = QStringLiteral("print the id, full name and user name of every account"),
         .run = listUsers},
        {.name = QStringLiteral("check"),
         .help = QStringLiteral("run the engine's integrity check; prints \"ok\" or the problems\n"
                                "found, and exits with status 0 only for \"ok\""),
         .run = check},
        {.name = QStringLiteral("backup"),
         .takesFile = true,
         .restricted = true,
         .help = QStringLiteral("write a consistent encrypted copy (same password) to FILE,\n"
                                "also while copies of the program are running"),
         .run = backup},
        {.name = QStringLiteral("rekey"),
         // The new password goes into zelvora.ini, which names one database.
         .takesDb = false,
         .restricted = true,
         .help = QStringLiteral("change the database password: the new one is read from\n"
                                "standard input; the file is rekeyed first and zelvora.ini\n"
                                "gets the new password once the file opens with it. Run it\n"
                                "while no copy of the program is open. If a change was\n"
                                "interrupted, rekey finishes that change (reading no new\n"
                                "password) and nothing else does: the commands that open\n"
                                "the database refuse until it is finished."),
         .run = rekey},
        {.name = QStringLiteral("export"),
         .options = {{QStringLiteral("username"), QStringLiteral("USER")}},
         .takesFile = true,
         .restricted = true,
         .help = QStringLiteral("write the account's swimmer list to FILE as CSV, as the\n"
                                "program's \"Exportar lista...\" does; the field separator\n"
                                "follows the locale (';' where decimals take a comma)"),
         .run = exportList},
        {.name = QStringLiteral("demo"),
         .help = QStringLiteral("create a new database holding a demo account, whose password\n"
                                "and secret answer are made at random and printed once, and\n"
                                "a handful of evaluated swimmers"),
         .run = demo},
    };
    return table;
}

const Command* findCommand(const QString& name)
{
    for (const Command& command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

QString usageText()
{
    // A name short enough shares its line with the first line of its help.
    constexpr qsizetype helpColumn = 14;
    const QString indent(helpColumn, u' ');
    QString text = QStringLiteral("usage: zelvora-admin COMMAND [OPTIONS]\n"
                                  "\n"
                                  "Commands:\n");
    for (const Command& command : commands()) {
        QString synopsis = QStringLiteral("  ") + command.name;
        for (const Option& option : command.options)
            synopsis += QStringLiteral(" --%1 %2").arg(option.name, option.value);
        if (command.takesFile)
            synopsis += QStringLiteral(" FILE");
        QStringList help = command.help.split(u'\n');
        if (synopsis.size() < helpColumn)
            text += synopsis.leftJustified(helpColumn) + help.takeFirst() + u'\n';
        else
            text += synopsis + u'\n';
        for (const QString& line : help)
            text += indent + line + u'\n';
    }
    text += QStringLiteral(
        "\n"
        "Each command but rekey takes --db PATH to use that database file instead of\n"
        "the one the settings file beside the program names. The database password is\n"
        "always the DatabasePassword of that settings file.\n"
        "\n"
        "export, list-users, add-user, backup and rekey read or change every account's\n"
        "data: they run only for a user who may change zelvora.ini (in a packaged\n"
        "install, root). init, demo, check and help run for anyone.\n"
        "\n"
        "Secret questions (--question):\n");
    const auto& questions = secretQuestions();
    for (size_t i = 0; i < questions.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(i).arg(questions[i]);
    return text;
}

int usageError(std::FILE* err, const QString& message)
{
    print(err, QStringLiteral("zelvora-admin: %1\n\n%2").arg(message, usageText()));
    return exitUsage;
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
        const QString name = arg.startsWith(u"--") ? arg.mid(2) : QString();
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
        m_options.insert(name, args[++i]);
    }
    for (const Option& required : command.options) {
        if (option(required.name).isEmpty()) {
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

void reachedRekeyStep(const Session& session, int step)
{
    if (session.hooks().afterRekeyStep)
        session.hooks().afterRekeyStep(step);
}

// Reads the record of an interrupted rekey into *pending, which stays
// empty when there is none (an incomplete record, written before the
// rekey began, is removed); false (reported) when the record is there
// but cannot be read.
bool readPendingRekey(Session& session, std::optional<PendingRekey>* pending);
// False when the pending rekey could not be finished (reported).
bool finishPendingRekey(Session& session, const Settings::Connection& settings,
                        const PendingRekey& pending);
// The steps from the change of the key on; the store is open with the old
// key and is closed on return.
bool completeRekey(Session& session, std::unique_ptr<FileStore> store, const PendingRekey& pending);
// The steps after the file opens with the new key.
bool storeNewPassword(Session& session, const PendingRekey& pending);

std::optional<Settings::Connection> Session::connection() const
{
    QString error;
    auto settings = Settings::readConnection(&error);
    if (!settings) {
        failure(error);
        return std::nullopt;
    }
    if (const auto db = m_options.constFind(QStringLiteral("db")); db != m_options.cend())
        settings->databasePath = QFileInfo(*db).absoluteFilePath();
    return settings;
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
    const int why = errno;
    if (why == ENOENT)
        return true;
    failure(QStringLiteral("%1 reads or changes every account's data and runs only for a user "
                           "who may change %2 (%3); in a packaged install, run it as root")
                .arg(command, QDir::toNativeSeparators(ini),
                     QString::fromLocal8Bit(std::strerror(why))));
    return false;
}

std::unique_ptr<FileStore> Session::openStore(const StoreOptions& options)
{
    auto settings = connection();
    if (!settings)
        return nullptr;
    std::optional<PendingRekey> pending;
    if (!readPendingRekey(*this, &pending))
        return nullptr;
    if (pending) {
        if (comparablePath(settings->databasePath) == comparablePath(pending->databasePath)) {
            failure(QStringLiteral("a change of the database password was interrupted; run "
                                   "\"zelvora-admin rekey\" to finish it first"));
            return nullptr;
        }
        print(m_err, QStringLiteral("zelvora-admin: a change of the password of %1 was "
                                    "interrupted; \"zelvora-admin rekey\" finishes it\n")
                         .arg(QDir::toNativeSeparators(pending->databasePath)));
    }
    QString error;
    auto store =
        FileStore::open(settings->databasePath, settings->password, &error, m_onFailure, options);
    // A read-only open cannot roll back the journal of a change a crash
    // interrupted; where the file can be written, open it as the program
    // would.
    if (!store && options.readOnly &&
        ::access(QFile::encodeName(settings->databasePath).constData(), W_OK) == 0) {
        StoreOptions readWrite = options;
        readWrite.readOnly = false;
        store = FileStore::open(settings->databasePath, settings->password, &error, m_onFailure,
                                readWrite);
    }
    if (!store)
        failure(error);
    return store;
}

bool readSecrets(Session& session, UserRecord& user)
{
    const int fd = ::fileno(session.in());
    const bool terminal = ::isatty(fd);
    // One stretch without echo for both lines, so that a line typed ahead is
    // not shown while the tool is between them.
    const EchoOff quiet(fd);
    const auto readSecret = [&](const QString& prompt, QString& into, const QString& what) {
        if (terminal)
            print(session.err(), prompt);
        bool valid = true;
        const std::optional<QString> line = readLine(session.in(), &valid);
        if (terminal)
            print(session.err(), QStringLiteral("\n"));
        if (!valid) {
            session.failure(
                QStringLiteral("the %1 on standard input is not valid UTF-8").arg(what));
            return false;
        }
        if (!line || line->isEmpty()) {
            session.failure(QStringLiteral("no %1 given on standard input").arg(what));
            return false;
        }
        into = *line;
        return true;
    };
    return readSecret(QStringLiteral("Password: "), user.password, QStringLiteral("password")) &&
           readSecret(QStringLiteral("Secret answer: "), user.secreta,
                      QStringLiteral("secret answer"));
}

std::optional<QString> readNewPassword(Session& session)
{
    const int fd = ::fileno(session.in());
    const bool terminal = ::isatty(fd);
    const EchoOff quiet(fd);
    bool valid = true;
    const auto ask = [&](const QString& prompt) {
        if (terminal)
            print(session.err(), prompt);
        std::optional<QString> line = readLine(session.in(), &valid);
        if (terminal)
            print(session.err(), QStringLiteral("\n"));
        return line;
    };
    const std::optional<QString> typed = ask(QStringLiteral("New database password: "));
    if (!valid) {
        session.failure(
            QStringLiteral("the new password on standard input is not valid UTF-8; nothing "
                           "was changed"));
        return std::nullopt;
    }
    if (!typed || typed->isEmpty()) {
        session.failure(QStringLiteral("no new password given on standard input"));
        return std::nullopt;
    }
    if (terminal && ask(QStringLiteral("Repeat the new password: ")) != typed) {
        session.failure(QStringLiteral("the two passwords differ; nothing was changed"));
        return std::nullopt;
    }
    return typed;
}

int init(Session& session)
{
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    QString error;
    if (!FileStore::create(settings->databasePath, settings->password, &error))
        return session.failure(error);
    print(session.out(), QStringLiteral("Created %1\n").arg(settings->databasePath));
    return 0;
}

int addUser(Session& session)
{
    UserRecord user;
    user.fullname = session.option(QStringLiteral("fullname"));
    user.username = session.option(QStringLiteral("username"));
    const QString dob = session.option(QStringLiteral("dob"));
    static const QRegularExpression isoDay(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    user.dob = QDate::fromString(dob, Qt::ISODate);
    if (!isoDay.match(dob).hasMatch() || !user.dob.isValid())
        return session.failure(
            QStringLiteral("'%1' is not a date of the form YYYY-MM-DD").arg(dob));
    // The windows' own rule, so that the recovery window accepts the year.
    const QString yearProblem =
        BirthDate::checkYear(QString::number(user.dob.year()), QLocale::c(), Clock::now().date());
    if (!yearProblem.isEmpty())
        return session.failure(QStringLiteral("'%1': %2").arg(dob, yearProblem));

    const QString question = session.option(QStringLiteral("question"));
    bool isNumber = false;
    const int index = question.toInt(&isNumber);
    const int last = static_cast<int>(secretQuestions().size()) - 1;
    if (!isNumber || index < 0 || index > last)
        return session.failure(
            QStringLiteral("the question must be a number from 0 to %1, not '%2'")
                .arg(last)
                .arg(question));
    user.secretq = static_cast<qint16>(index);

    const auto store = session.openStore();
    if (!store)
        return exitFailure;
    const QString taken =
        QStringLiteral("the user name '%1' is taken (names compare without regard to case)")
            .arg(user.username);
    // Asked before the secrets are typed; InsertUser checks again atomically.
    if (store->FindUserByUsername(user.username).count > 0)
        return session.failure(taken);

    if (!readSecrets(session, user))
        return exitFailure;

    if (!store->InsertUser(user))
        return session.failure(taken);
    const UserLookup added = store->FindUserByUsername(user.username);
    print(session.out(), QStringLiteral("Added user %1 (id %2)\n")
                             .arg(user.username, QString::number(added.first.user_id)));
    return 0;
}

int listUsers(Session& session)
{
    const auto store = session.openStore();
    if (!store)
        return exitFailure;
    QString listing;
    for (const UserRecord& user : store->ListUsers())
        listing +=
            QStringLiteral("%1\t%2\t%3\n").arg(user.user_id).arg(user.fullname, user.username);
    print(session.out(), listing);
    return 0;
}

int exportList(Session& session)
{
    const QString& path = session.file();
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    const auto store = session.openStore();
    if (!store)
        return exitFailure;
    const QString username = session.option(QStringLiteral("username"));
    const UserLookup user = store->FindUserByUsername(username);
    if (user.count == 0)
        return session.failure(QStringLiteral("no account has the user name '%1'").arg(username));
    // The main window's list model, so the file matches the program's export.
    SwimmerListModel list;
    list.setRows(store->ListSwimmers(user.first.user_id));
    QString error;
    const QString target = QFileInfo(path).absoluteFilePath();
    if (!OutputFile::save(path, ListExport::document(list, ListExport::separatorFor(QLocale())),
                          OutputFile::Language::English, {settings->databasePath}, &error))
        return session.failure(QStringLiteral("cannot write %1: %2; nothing was written")
                                   .arg(QDir::toNativeSeparators(target), error));
    print(session.out(), QStringLiteral("Exported %1 swimmers of %2 to %3\n")
                             .arg(list.rowCount())
                             .arg(user.first.username, QDir::toNativeSeparators(target)));
    return 0;
}

int demo(Session& session)
{
    if (const int status = init(session); status != 0)
        return status;
    const auto store = session.openStore();
    if (!store)
        return exitFailure;
    if (!addDemoData(*store, session.out()))
        return session.failure(QStringLiteral("the demo account exists already"));
    return 0;
}

int check(Session& session)
{
    // The check itself reports damaged pages, in full.
    StoreOptions options;
    options.checkPages = false;
    options.readOnly = true;
    const auto store = session.openStore(options);
    if (!store)
        return exitFailure;
    const QStringList findings = store->IntegrityCheck();
    print(session.out(), findings.join(u'\n') + u'\n');
    return findings == QStringList{QStringLiteral("ok")} ? 0 : exitFailure;
}

int backup(Session& session)
{
    const QString& path = session.file();
    const QString target = QFileInfo(path).absoluteFilePath();
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    // Written beside the target and renamed over it only once complete and
    // proved, so FILE is always either the old backup or the whole new one;
    // a failed or killed copy leaves nothing behind once the next one runs.
    OutputFile::Replacement copy(path, OutputFile::Language::English, {settings->databasePath});
    QString error;
    if (!copy.open(&error))
        return session.failure(QStringLiteral("cannot write %1: %2; nothing was written")
                                   .arg(QDir::toNativeSeparators(target), error));
    StoreOptions options;
    options.readOnly = true;
    const auto store = session.openStore(options);
    if (!store)
        return exitFailure;
    const auto password = Settings::readValue(Settings::iniPath(),
                                              QString::fromLatin1(Settings::passwordKey), &error);
    if (!password)
        return session.failure(error);
    const QByteArray key = password->toUtf8();

    if (!store->CopyTo(copy.temporaryPath(), key, &error))
        return session.failure(QStringLiteral("the copy failed: %1").arg(error));
    if (session.hooks().afterBackupCopy)
        session.hooks().afterBackupCopy();

    // Proved before it replaces anything: it opens with the password and
    // passes the engine's check.
    const auto proof = FileStore::open(copy.temporaryPath(), key, &error, session.onStoreFailure());
    if (!proof)
        return session.failure(QStringLiteral("the copy does not open: %1").arg(error));
    const QStringList findings = proof->IntegrityCheck();
    proof->close();
    if (findings != QStringList{QStringLiteral("ok")})
        return session.failure(QStringLiteral("the copy fails the integrity check: %1")
                                   .arg(findings.join(QStringLiteral("; "))));
    if (!copy.commit(&error))
        return session.failure(QStringLiteral("cannot put the copy in place at %1: %2")
                                   .arg(QDir::toNativeSeparators(target), error));
    print(session.out(), QStringLiteral("Backed up to %1\n").arg(target));
    return 0;
}

int rekey(Session& session)
{
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    std::optional<PendingRekey> interrupted;
    if (!readPendingRekey(session, &interrupted))
        return exitFailure;
    if (interrupted) {
        if (!finishPendingRekey(session, *settings, *interrupted))
            return exitFailure;
        print(session.out(), QStringLiteral("The interrupted change of the database password was "
                                            "finished and zelvora.ini holds the new password.\n"));
        return 0;
    }
    auto store = session.openStore();
    if (!store)
        return exitFailure;
    QString error;
    const auto current = Settings::readValue(Settings::iniPath(),
                                             QString::fromLatin1(Settings::passwordKey), &error);
    if (!current)
        return session.failure(error);

    const auto typed = readNewPassword(session);
    if (!typed)
        return exitFailure;
    if (!Settings::keepsValue(*typed))
        return session.failure(
            QStringLiteral("the password may not begin or end with a blank nor hold a "
                           "control character (tab, line end): zelvora.ini would not "
                           "give it back; nothing was changed"));
    if (*typed == *current)
        return session.failure(
            QStringLiteral("the new password is the current one; nothing was changed"));

    const PendingRekey pending{comparablePath(settings->databasePath), current->toUtf8(),
                               typed->toUtf8()};
    // The record comes first: from here on, whatever stops the tool, one of
    // the two passwords opens the file and the record says both. The new
    // password is written last, so a record that has it is complete.
    const QString record = pendingRekeyPath();
    QFile::remove(record);
    if (!Settings::writeValue(record, QString::fromLatin1(pendingPathKey), pending.databasePath,
                              &error) ||
        !Settings::writeValue(record, QString::fromLatin1(pendingOldKey),
                              QString::fromUtf8(pending.oldPassword), &error) ||
        !Settings::writeValue(record, QString::fromLatin1(pendingNewKey),
                              QString::fromUtf8(pending.newPassword), &error)) {
        QFile::remove(record);
        return session.failure(
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(record), error));
    }
    reachedRekeyStep(session, 1);
    if (!completeRekey(session, std::move(store), pending))
        return exitFailure;
    print(session.out(),
          QStringLiteral("The database password was changed and zelvora.ini holds the new one.\n"));
    return 0;
}

bool readPendingRekey(Session& session, std::optional<PendingRekey>* pending)
{
    pending->reset();
    const QString record = pendingRekeyPath();
    if (!QFileInfo::exists(record) && !QFileInfo(record).isSymLink())
        return true;
    QString error;
    // Anything but a readable record is left for a person to look at.
    const auto text = Settings::readText(record, &error);
    if (!text) {
        session.failure(error);
        return false;
    }
    const auto path = Settings::valueIn(*text, QString::fromLatin1(pendingPathKey));
    const auto oldPassword = Settings::valueIn(*text, QString::fromLatin1(pendingOldKey));
    const auto newPassword = Settings::valueIn(*text, QString::fromLatin1(pendingNewKey));
    if (!path || !oldPassword || !newPassword) {
        // Written before the key was touched: the file still has its password.
        QFile::remove(record);
        print(session.err(),
              QStringLiteral("zelvora-admin: removed an incomplete record of a password "
                             "change that had not begun\n"));
        return true;
    }
    *pending = PendingRekey{*path, oldPassword->toUtf8(), newPassword->toUtf8()};
    return true;
}

bool finishPendingRekey(Session& session, const Settings::Connection& settings,
                        const PendingRekey& pending)
{
    if (comparablePath(settings.databasePath) != comparablePath(pending.databasePath)) {
        session.failure(
            QStringLiteral("the interrupted change of the password was of %1, but zelvora.ini "
                           "names %2; set its DatabasePath back and run rekey again (the "
                           "record in %3 is kept)")
                .arg(QDir::toNativeSeparators(pending.databasePath),
                     QDir::toNativeSeparators(settings.databasePath),
                     QString::fromLatin1(Settings::pendingRekeyFileName)));
        return false;
    }
    print(session.err(),
          QStringLiteral("zelvora-admin: a change of the database password was interrupted; "
                         "finishing it\n"));
    // The old password first: while the change of the key had not committed,
    // only it can roll the file back to a whole state.
    QString oldError;
    auto store = FileStore::open(pending.databasePath, pending.oldPassword, &oldError,
                                 session.onStoreFailure());
    if (store) {
        print(session.err(),
              QStringLiteral("zelvora-admin: the database opens with the old password "
                             "(recorded in %1); changing it now\n")
                  .arg(QString::fromLatin1(Settings::pendingRekeyFileName)));
        return completeRekey(session, std::move(store), pending);
    }
    QString newError;
    store = FileStore::open(pending.databasePath, pending.newPassword, &newError,
                            session.onStoreFailure());
    if (store) {
        store->close();
        print(session.err(),
              QStringLiteral("zelvora-admin: the database opens with the new password "
                             "(recorded in %1); writing it into zelvora.ini\n")
                  .arg(QString::fromLatin1(Settings::pendingRekeyFileName)));
        return storeNewPassword(session, pending);
    }
    session.failure(
        QStringLiteral("neither password recorded in %1 opens the database (old: %2; new: %3); "
                       "the record is kept")
            .arg(QString::fromLatin1(Settings::pendingRekeyFileName), oldError, newError));
    return false;
}

bool completeRekey(Session& session, std::unique_ptr<FileStore> store, const PendingRekey& pending)
{
    QString error;
    bool locked = false;
    if (!store->ChangeKey(pending.newPassword, &error, &locked)) {
        store->close();
        // The engine changed nothing: no change is pending, so the record
        // goes, unless the file proves otherwise.
        QString ignored;
        const bool unchanged =
            FileStore::open(pending.databasePath, pending.oldPassword, &ignored,
                            session.onStoreFailure(), StoreOptions{.checkPages = false}) != nullptr;
        if (unchanged) {
            QFile::remove(pendingRekeyPath());
            syncFolder(Settings::programFolder());
        }
        const QString outcome =
            unchanged ? QStringLiteral("nothing was changed")
                      : QStringLiteral("run rekey again to finish the change (the record in %1 "
                                       "keeps both passwords)")
                            .arg(QString::fromLatin1(Settings::pendingRekeyFileName));
        if (locked)
            session.failure(
                QStringLiteral("database is locked: another copy of the program or tool is "
                               "using the file; close it and run rekey again (%1)")
                    .arg(outcome));
        else
            session.failure(
                QStringLiteral("the key could not be changed: %1 (%2)").arg(error, outcome));
        return false;
    }
    store->close();
    reachedRekeyStep(session, 2);
    const auto proved = FileStore::open(pending.databasePath, pending.newPassword, &error,
                                        session.onStoreFailure());
    if (!proved) {
        session.failure(
            QStringLiteral("the database does not open with the new password: %1").arg(error));
        return false;
    }
    proved->close();
    reachedRekeyStep(session, 3);
    return storeNewPassword(session, pending);
}

bool storeNewPassword(Session& session, const PendingRekey& pending)
{
    QString error;
    const QString keptBoth = QStringLiteral("the record in %1 keeps both passwords; run rekey "
                                            "again once that is mended")
                                 .arg(QString::fromLatin1(Settings::pendingRekeyFileName));
    if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                              QString::fromUtf8(pending.newPassword), &error)) {
        session.failure(
            QStringLiteral("the database has the new password but zelvora.ini could not be "
                           "written (%1); %2")
                .arg(error, keptBoth));
        return false;
    }
    syncFolder(Settings::programFolder());
    reachedRekeyStep(session, 4);
    // The record goes only once what the program will read opens the file.
    const auto readBack = Settings::readValue(Settings::iniPath(),
                                              QString::fromLatin1(Settings::passwordKey), &error);
    if (!readBack ||
        !FileStore::open(pending.databasePath, readBack->toUtf8(), &error, session.onStoreFailure(),
                         StoreOptions{.checkPages = false})) {
        session.failure(QStringLiteral("the password read back from zelvora.ini does not open the "
                                       "database (%1); %2")
                            .arg(error, keptBoth));
        return false;
    }
    QFile::remove(pendingRekeyPath());
    syncFolder(Settings::programFolder());
    return true;
}

int run(Session& session, const QStringList& args)
{
    if (args.isEmpty())
        return usageError(session.err(), QStringLiteral("no command given"));
    const QString& name = args.first();
    if (name == u"help" || name == u"--help" || name == u"-h") {
        print(session.out(), usageText());
        return 0;
    }
    const Command* command = findCommand(name);
    if (!command)
        return usageError(session.err(), QStringLiteral("unknown command '%1'").arg(name));
    if (command->restricted && !session.mayChangeSettings(name))
        return exitFailure;
    QString error;
    if (!session.takeArguments(*command, args.mid(1), &error))
        return usageError(session.err(), error);
    return command->run(session);
}

} // namespace AdminTool

using namespace AdminTool;

int runAdmin(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err,
             const AdminHooks& hooks)
{
    // The tool reads passwords and decrypts the file: a core file would hold
    // them.
    QString error;
    if (!StartUp::disableCoreDumps(&error)) {
        print(err, QStringLiteral("zelvora-admin: %1\n").arg(error));
        return exitFailure;
    }
    Session session(in, out, err, hooks);
    return run(session, args);
}

int runAdmin(int argc, const char* const argv[], std::FILE* in, std::FILE* out, std::FILE* err,
             const AdminHooks& hooks)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        const auto arg = strictUtf8(QByteArrayView(argv[i]));
        if (!arg) {
            print(err, QStringLiteral("zelvora-admin: argument %1 is not valid UTF-8\n\n%2")
                           .arg(i + 1)
                           .arg(usageText()));
            return exitUsage;
        }
        args.append(*arg);
    }
    return runAdmin(args, in, out, err, hooks);
}
