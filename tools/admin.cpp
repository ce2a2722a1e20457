#include "admin.h"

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

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

QString usageText()
{
    QString text = QStringLiteral(
        "usage: zelvora-admin COMMAND [OPTIONS]\n"
        "\n"
        "Commands:\n"
        "  init        create an empty encrypted database; an existing file is\n"
        "              never overwritten\n"
        "  add-user --fullname NAME --username USER --dob YYYY-MM-DD --question N\n"
        "              add an account; its password and then its secret answer are\n"
        "              read from standard input, one line each\n"
        "  list-users  print the id, full name and user name of every account\n"
        "  check       run the engine's integrity check; prints \"ok\" or the problems\n"
        "              found, and exits with status 0 only for \"ok\"\n"
        "  backup FILE write a consistent encrypted copy (same password) to FILE,\n"
        "              also while copies of the program are running\n"
        "  rekey       change the database password: the new one is read from\n"
        "              standard input; the file is rekeyed first and zelvora.ini\n"
        "              gets the new password once the file opens with it. Run it\n"
        "              while no copy of the program is open. If a change was\n"
        "              interrupted, rekey finishes that change (reading no new\n"
        "              password) and nothing else does: the commands that open\n"
        "              the database refuse until it is finished.\n"
        "  export --username USER FILE\n"
        "              write the account's swimmer list to FILE as CSV, as the\n"
        "              program's \"Exportar lista...\" does; the field separator\n"
        "              follows the locale (';' where decimals take a comma)\n"
        "  demo        create a new database holding a demo account, whose password\n"
        "              and secret answer are made at random and printed once, and\n"
        "              a handful of evaluated swimmers\n"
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

class Admin {
public:
    Admin(std::FILE* in, std::FILE* out, std::FILE* err, const AdminHooks& hooks)
        : m_in(in), m_out(out), m_err(err), m_hooks(hooks),
          m_onFailure(endOnStoreFailure(err))
    {}

    int run(const QStringList& args);

private:
    int init();
    int addUser();
    int listUsers();
    int exportList(const QString& path);
    int demo();
    int check();
    int backup(const QString& path);
    int rekey();

    // Takes "--name value" pairs whose name is allowed; a positional argument
    // is accepted only when positional is given.
    bool parseOptions(const QStringList& args, const QStringList& allowed,
                      QStringList* positional = nullptr);
    std::optional<Settings::Connection> connection();
    // Whether the caller may change zelvora.ini, which commands that read or
    // change every account's data require; false has been reported.
    bool mayChangeSettings(const QString& command);
    // Refuses (null, reported) while a rekey of the database is interrupted:
    // only rekey finishes it. Null after any failure, which has been reported.
    std::unique_ptr<FileStore> openStore(const StoreOptions& options = {});
    // The password and then the answer, one line each; false (reported) when
    // either is missing or empty.
    bool readSecrets(UserRecord& user);
    // A new database password, typed twice on a terminal; nullopt (reported)
    // when none is given or the two differ.
    std::optional<QString> readNewPassword();

    // Reads the record of an interrupted rekey into *pending, which stays
    // empty when there is none (an incomplete record, written before the
    // rekey began, is removed); false (reported) when the record is there
    // but cannot be read.
    bool readPendingRekey(std::optional<PendingRekey>* pending);
    // False when the pending rekey could not be finished (reported).
    bool finishPendingRekey(const Settings::Connection& settings, const PendingRekey& pending);
    // The steps from the change of the key on; the store is open with the old
    // key and is closed on return.
    bool completeRekey(std::unique_ptr<FileStore> store, const PendingRekey& pending);
    // The steps after the file opens with the new key.
    bool storeNewPassword(const PendingRekey& pending);
    void reachedRekeyStep(int step)
    {
        if (m_hooks.afterRekeyStep)
            m_hooks.afterRekeyStep(step);
    }

    int failure(const QString& message)
    {
        print(m_err, QStringLiteral("zelvora-admin: %1\n").arg(message));
        return exitFailure;
    }
    int usageError(const QString& message)
    {
        print(m_err, QStringLiteral("zelvora-admin: %1\n\n%2").arg(message, usageText()));
        return exitUsage;
    }

    std::FILE* m_in;
    std::FILE* m_out;
    std::FILE* m_err;
    AdminHooks m_hooks;
    StoreFailure m_onFailure;
    QMap<QString, QString> m_options;
    QString m_optionError;
};

int Admin::run(const QStringList& args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString& command = args.first();
    const QStringList rest = args.mid(1);
    if (command == u"help" || command == u"--help" || command == u"-h") {
        print(m_out, usageText());
        return 0;
    }
    const QString db = QStringLiteral("db");
    static const QStringList restricted{QStringLiteral("add-user"), QStringLiteral("list-users"),
                                        QStringLiteral("export"), QStringLiteral("backup"),
                                        QStringLiteral("rekey")};
    if (restricted.contains(command) && !mayChangeSettings(command))
        return exitFailure;
    if (command == u"init") {
        if (!parseOptions(rest, {db}))
            return usageError(m_optionError);
        return init();
    }
    if (command == u"add-user") {
        if (!parseOptions(rest, {QStringLiteral("fullname"), QStringLiteral("username"),
                                 QStringLiteral("dob"), QStringLiteral("question"), db}))
            return usageError(m_optionError);
        return addUser();
    }
    if (command == u"list-users") {
        if (!parseOptions(rest, {db}))
            return usageError(m_optionError);
        return listUsers();
    }
    if (command == u"export") {
        QStringList files;
        if (!parseOptions(rest, {QStringLiteral("username"), db}, &files))
            return usageError(m_optionError);
        if (m_options.value(QStringLiteral("username")).isEmpty())
            return usageError(QStringLiteral("export needs a non-empty --username"));
        if (files.size() != 1)
            return usageError(files.isEmpty() ? QStringLiteral("export needs the FILE to write")
                                              : QStringLiteral("export writes one FILE, not %1")
                                                    .arg(files.size()));
        return exportList(files.first());
    }
    if (command == u"demo") {
        if (!parseOptions(rest, {db}))
            return usageError(m_optionError);
        return demo();
    }
    if (command == u"check") {
        if (!parseOptions(rest, {db}))
            return usageError(m_optionError);
        return check();
    }
    if (command == u"backup") {
        QStringList files;
        if (!parseOptions(rest, {db}, &files))
            return usageError(m_optionError);
        if (files.size() != 1)
            return usageError(
                files.isEmpty()
                    ? QStringLiteral("backup needs the FILE to write")
                    : QStringLiteral("backup writes one FILE, not %1").arg(files.size()));
        return backup(files.first());
    }
    if (command == u"rekey") {
        // The new password goes into zelvora.ini, which names one database.
        if (!parseOptions(rest, {}))
            return usageError(m_optionError);
        return rekey();
    }
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}

bool Admin::parseOptions(const QStringList& args, const QStringList& allowed,
                         QStringList* positional)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const QString name = arg.startsWith(u"--") ? arg.mid(2) : QString();
        if (positional && !arg.startsWith(u"-")) {
            positional->append(arg);
            continue;
        }
        if (!allowed.contains(name)) {
            m_optionError = QStringLiteral("unexpected argument '%1'").arg(arg);
            return false;
        }
        if (i + 1 == args.size()) {
            m_optionError = QStringLiteral("option '%1' needs a value").arg(arg);
            return false;
        }
        m_options.insert(name, args[++i]);
    }
    return true;
}

std::optional<Settings::Connection> Admin::connection()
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

bool Admin::mayChangeSettings(const QString& command)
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

std::unique_ptr<FileStore> Admin::openStore(const StoreOptions& options)
{
    auto settings = connection();
    if (!settings)
        return nullptr;
    std::optional<PendingRekey> pending;
    if (!readPendingRekey(&pending))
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

bool Admin::readSecrets(UserRecord& user)
{
    const int fd = ::fileno(m_in);
    const bool terminal = ::isatty(fd);
    // One stretch without echo for both lines, so that a line typed ahead is
    // not shown while the tool is between them.
    const EchoOff quiet(fd);
    const auto readSecret = [&](const QString& prompt, QString& into, const QString& what) {
        if (terminal)
            print(m_err, prompt);
        bool valid = true;
        const std::optional<QString> line = readLine(m_in, &valid);
        if (terminal)
            print(m_err, QStringLiteral("\n"));
        if (!valid) {
            failure(QStringLiteral("the %1 on standard input is not valid UTF-8").arg(what));
            return false;
        }
        if (!line || line->isEmpty()) {
            failure(QStringLiteral("no %1 given on standard input").arg(what));
            return false;
        }
        into = *line;
        return true;
    };
    return readSecret(QStringLiteral("Password: "), user.password, QStringLiteral("password")) &&
           readSecret(QStringLiteral("Secret answer: "), user.secreta,
                      QStringLiteral("secret answer"));
}

std::optional<QString> Admin::readNewPassword()
{
    const int fd = ::fileno(m_in);
    const bool terminal = ::isatty(fd);
    const EchoOff quiet(fd);
    bool valid = true;
    const auto ask = [&](const QString& prompt) {
        if (terminal)
            print(m_err, prompt);
        std::optional<QString> line = readLine(m_in, &valid);
        if (terminal)
            print(m_err, QStringLiteral("\n"));
        return line;
    };
    const std::optional<QString> typed = ask(QStringLiteral("New database password: "));
    if (!valid) {
        failure(QStringLiteral("the new password on standard input is not valid UTF-8; nothing "
                               "was changed"));
        return std::nullopt;
    }
    if (!typed || typed->isEmpty()) {
        failure(QStringLiteral("no new password given on standard input"));
        return std::nullopt;
    }
    if (terminal && ask(QStringLiteral("Repeat the new password: ")) != typed) {
        failure(QStringLiteral("the two passwords differ; nothing was changed"));
        return std::nullopt;
    }
    return typed;
}

int Admin::init()
{
    const auto settings = connection();
    if (!settings)
        return exitFailure;
    QString error;
    if (!FileStore::create(settings->databasePath, settings->password, &error))
        return failure(error);
    print(m_out, QStringLiteral("Created %1\n").arg(settings->databasePath));
    return 0;
}

int Admin::addUser()
{
    UserRecord user;
    user.fullname = m_options.value(QStringLiteral("fullname"));
    user.username = m_options.value(QStringLiteral("username"));
    for (const char* required : {"fullname", "username", "dob", "question"})
        if (m_options.value(QString::fromLatin1(required)).isEmpty())
            return usageError(QStringLiteral("add-user needs a non-empty --%1")
                                  .arg(QString::fromLatin1(required)));

    const QString dob = m_options.value(QStringLiteral("dob"));
    static const QRegularExpression isoDay(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    user.dob = QDate::fromString(dob, Qt::ISODate);
    if (!isoDay.match(dob).hasMatch() || !user.dob.isValid())
        return failure(QStringLiteral("'%1' is not a date of the form YYYY-MM-DD").arg(dob));
    // The windows' own rule, so that the recovery window accepts the year.
    const QString yearProblem = BirthDate::checkYear(QString::number(user.dob.year()), QLocale::c(),
                                                     Clock::now().date());
    if (!yearProblem.isEmpty())
        return failure(QStringLiteral("'%1': %2").arg(dob, yearProblem));

    const QString question = m_options.value(QStringLiteral("question"));
    bool isNumber = false;
    const int index = question.toInt(&isNumber);
    const int last = static_cast<int>(secretQuestions().size()) - 1;
    if (!isNumber || index < 0 || index > last)
        return failure(QStringLiteral("the question must be a number from 0 to %1, not '%2'")
                           .arg(last)
                           .arg(question));
    user.secretq = static_cast<qint16>(index);

    const auto store = openStore();
    if (!store)
        return exitFailure;
    const QString taken =
        QStringLiteral("the user name '%1' is taken (names compare without regard to case)")
            .arg(user.username);
    // Asked before the secrets are typed; InsertUser checks again atomically.
    if (store->FindUserByUsername(user.username).count > 0)
        return failure(taken);

    if (!readSecrets(user))
        return exitFailure;

    if (!store->InsertUser(user))
        return failure(taken);
    const UserLookup added = store->FindUserByUsername(user.username);
    print(m_out, QStringLiteral("Added user %1 (id %2)\n")
                     .arg(user.username, QString::number(added.first.user_id)));
    return 0;
}

int Admin::listUsers()
{
    const auto store = openStore();
    if (!store)
        return exitFailure;
    QString listing;
    for (const UserRecord& user : store->ListUsers())
        listing += QStringLiteral("%1\t%2\t%3\n")
                       .arg(user.user_id)
                       .arg(user.fullname, user.username);
    print(m_out, listing);
    return 0;
}

int Admin::exportList(const QString& path)
{
    const auto settings = connection();
    if (!settings)
        return exitFailure;
    const auto store = openStore();
    if (!store)
        return exitFailure;
    const QString username = m_options.value(QStringLiteral("username"));
    const UserLookup user = store->FindUserByUsername(username);
    if (user.count == 0)
        return failure(QStringLiteral("no account has the user name '%1'").arg(username));
    // The main window's list model, so the file matches the program's export.
    SwimmerListModel list;
    list.setRows(store->ListSwimmers(user.first.user_id));
    QString error;
    const QString target = QFileInfo(path).absoluteFilePath();
    if (!OutputFile::save(path, ListExport::document(list, ListExport::separatorFor(QLocale())),
                          OutputFile::Language::English, {settings->databasePath}, &error))
        return failure(QStringLiteral("cannot write %1: %2; nothing was written")
                           .arg(QDir::toNativeSeparators(target), error));
    print(m_out, QStringLiteral("Exported %1 swimmers of %2 to %3\n")
                     .arg(list.rowCount())
                     .arg(user.first.username, QDir::toNativeSeparators(target)));
    return 0;
}

int Admin::demo()
{
    if (const int status = init(); status != 0)
        return status;
    const auto store = openStore();
    if (!store)
        return exitFailure;
    if (!addDemoData(*store, m_out))
        return failure(QStringLiteral("the demo account exists already"));
    return 0;
}

int Admin::check()
{
    // The check itself reports damaged pages, in full.
    StoreOptions options;
    options.checkPages = false;
    options.readOnly = true;
    const auto store = openStore(options);
    if (!store)
        return exitFailure;
    const QStringList findings = store->IntegrityCheck();
    print(m_out, findings.join(u'\n') + u'\n');
    return findings == QStringList{QStringLiteral("ok")} ? 0 : exitFailure;
}

int Admin::backup(const QString& path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const auto settings = connection();
    if (!settings)
        return exitFailure;
    // Written beside the target and renamed over it only once complete and
    // proved, so FILE is always either the old backup or the whole new one;
    // a failed or killed copy leaves nothing behind once the next one runs.
    OutputFile::Replacement copy(path, OutputFile::Language::English, {settings->databasePath});
    QString error;
    if (!copy.open(&error))
        return failure(QStringLiteral("cannot write %1: %2; nothing was written")
                           .arg(QDir::toNativeSeparators(target), error));
    StoreOptions options;
    options.readOnly = true;
    const auto store = openStore(options);
    if (!store)
        return exitFailure;
    const auto password = Settings::readValue(Settings::iniPath(),
                                              QString::fromLatin1(Settings::passwordKey), &error);
    if (!password)
        return failure(error);
    const QByteArray key = password->toUtf8();

    if (!store->CopyTo(copy.temporaryPath(), key, &error))
        return failure(QStringLiteral("the copy failed: %1").arg(error));
    if (m_hooks.afterBackupCopy)
        m_hooks.afterBackupCopy();

    // Proved before it replaces anything: it opens with the password and
    // passes the engine's check.
    const auto proof = FileStore::open(copy.temporaryPath(), key, &error, m_onFailure);
    if (!proof)
        return failure(QStringLiteral("the copy does not open: %1").arg(error));
    const QStringList findings = proof->IntegrityCheck();
    proof->close();
    if (findings != QStringList{QStringLiteral("ok")})
        return failure(QStringLiteral("the copy fails the integrity check: %1")
                           .arg(findings.join(QStringLiteral("; "))));
    if (!copy.commit(&error))
        return failure(QStringLiteral("cannot put the copy in place at %1: %2")
                           .arg(QDir::toNativeSeparators(target), error));
    print(m_out, QStringLiteral("Backed up to %1\n").arg(target));
    return 0;
}

int Admin::rekey()
{
    const auto settings = connection();
    if (!settings)
        return exitFailure;
    std::optional<PendingRekey> interrupted;
    if (!readPendingRekey(&interrupted))
        return exitFailure;
    if (interrupted) {
        if (!finishPendingRekey(*settings, *interrupted))
            return exitFailure;
        print(m_out, QStringLiteral("The interrupted change of the database password was "
                                    "finished and zelvora.ini holds the new password.\n"));
        return 0;
    }
    auto store = openStore();
    if (!store)
        return exitFailure;
    QString error;
    const auto current = Settings::readValue(Settings::iniPath(),
                                             QString::fromLatin1(Settings::passwordKey), &error);
    if (!current)
        return failure(error);

    const auto typed = readNewPassword();
    if (!typed)
        return exitFailure;
    if (!Settings::keepsValue(*typed))
        return failure(QStringLiteral("the password may not begin or end with a blank nor hold a "
                                      "control character (tab, line end): zelvora.ini would not "
                                      "give it back; nothing was changed"));
    if (*typed == *current)
        return failure(QStringLiteral("the new password is the current one; nothing was changed"));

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
        return failure(
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(record), error));
    }
    reachedRekeyStep(1);
    if (!completeRekey(std::move(store), pending))
        return exitFailure;
    print(m_out,
          QStringLiteral("The database password was changed and zelvora.ini holds the new one.\n"));
    return 0;
}

bool Admin::readPendingRekey(std::optional<PendingRekey>* pending)
{
    pending->reset();
    const QString record = pendingRekeyPath();
    if (!QFileInfo::exists(record) && !QFileInfo(record).isSymLink())
        return true;
    QString error;
    // Anything but a readable record is left for a person to look at.
    const auto text = Settings::readText(record, &error);
    if (!text) {
        failure(error);
        return false;
    }
    const auto path = Settings::valueIn(*text, QString::fromLatin1(pendingPathKey));
    const auto oldPassword = Settings::valueIn(*text, QString::fromLatin1(pendingOldKey));
    const auto newPassword = Settings::valueIn(*text, QString::fromLatin1(pendingNewKey));
    if (!path || !oldPassword || !newPassword) {
        // Written before the key was touched: the file still has its password.
        QFile::remove(record);
        print(m_err, QStringLiteral("zelvora-admin: removed an incomplete record of a password "
                                    "change that had not begun\n"));
        return true;
    }
    *pending = PendingRekey{*path, oldPassword->toUtf8(), newPassword->toUtf8()};
    return true;
}

bool Admin::finishPendingRekey(const Settings::Connection& settings, const PendingRekey& pending)
{
    if (comparablePath(settings.databasePath) != comparablePath(pending.databasePath)) {
        failure(QStringLiteral("the interrupted change of the password was of %1, but zelvora.ini "
                               "names %2; set its DatabasePath back and run rekey again (the "
                               "record in %3 is kept)")
                    .arg(QDir::toNativeSeparators(pending.databasePath),
                         QDir::toNativeSeparators(settings.databasePath),
                         QString::fromLatin1(Settings::pendingRekeyFileName)));
        return false;
    }
    print(m_err, QStringLiteral("zelvora-admin: a change of the database password was interrupted; "
                                "finishing it\n"));
    // The old password first: while the change of the key had not committed,
    // only it can roll the file back to a whole state.
    QString oldError;
    auto store =
        FileStore::open(pending.databasePath, pending.oldPassword, &oldError, m_onFailure);
    if (store) {
        print(m_err, QStringLiteral("zelvora-admin: the database opens with the old password "
                                    "(recorded in %1); changing it now\n")
                         .arg(QString::fromLatin1(Settings::pendingRekeyFileName)));
        return completeRekey(std::move(store), pending);
    }
    QString newError;
    store = FileStore::open(pending.databasePath, pending.newPassword, &newError, m_onFailure);
    if (store) {
        store->close();
        print(m_err, QStringLiteral("zelvora-admin: the database opens with the new password "
                                    "(recorded in %1); writing it into zelvora.ini\n")
                         .arg(QString::fromLatin1(Settings::pendingRekeyFileName)));
        return storeNewPassword(pending);
    }
    failure(QStringLiteral("neither password recorded in %1 opens the database (old: %2; new: %3); "
                           "the record is kept")
                .arg(QString::fromLatin1(Settings::pendingRekeyFileName), oldError, newError));
    return false;
}

bool Admin::completeRekey(std::unique_ptr<FileStore> store, const PendingRekey& pending)
{
    QString error;
    bool locked = false;
    if (!store->ChangeKey(pending.newPassword, &error, &locked)) {
        store->close();
        // The engine changed nothing: no change is pending, so the record
        // goes, unless the file proves otherwise.
        QString ignored;
        const bool unchanged = FileStore::open(pending.databasePath, pending.oldPassword,
                                               &ignored, m_onFailure,
                                               StoreOptions{.checkPages = false}) != nullptr;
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
            failure(QStringLiteral("database is locked: another copy of the program or tool is "
                                   "using the file; close it and run rekey again (%1)")
                        .arg(outcome));
        else
            failure(QStringLiteral("the key could not be changed: %1 (%2)").arg(error, outcome));
        return false;
    }
    store->close();
    reachedRekeyStep(2);
    const auto proved =
        FileStore::open(pending.databasePath, pending.newPassword, &error, m_onFailure);
    if (!proved) {
        failure(QStringLiteral("the database does not open with the new password: %1").arg(error));
        return false;
    }
    proved->close();
    reachedRekeyStep(3);
    return storeNewPassword(pending);
}

bool Admin::storeNewPassword(const PendingRekey& pending)
{
    QString error;
    const QString keptBoth = QStringLiteral("the record in %1 keeps both passwords; run rekey "
                                            "again once that is mended")
                                 .arg(QString::fromLatin1(Settings::pendingRekeyFileName));
    if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                              QString::fromUtf8(pending.newPassword), &error)) {
        failure(QStringLiteral("the database has the new password but zelvora.ini could not be "
                               "written (%1); %2")
                    .arg(error, keptBoth));
        return false;
    }
    syncFolder(Settings::programFolder());
    reachedRekeyStep(4);
    // The record goes only once what the program will read opens the file.
    const auto readBack = Settings::readValue(Settings::iniPath(),
                                              QString::fromLatin1(Settings::passwordKey), &error);
    if (!readBack ||
        !FileStore::open(pending.databasePath, readBack->toUtf8(), &error, m_onFailure,
                         StoreOptions{.checkPages = false})) {
        failure(QStringLiteral("the password read back from zelvora.ini does not open the "
                               "database (%1); %2")
                    .arg(error, keptBoth));
        return false;
    }
    QFile::remove(pendingRekeyPath());
    syncFolder(Settings::programFolder());
    return true;
}

} // namespace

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
    return Admin(in, out, err, hooks).run(args);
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
