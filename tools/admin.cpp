#include "admin.h"

#include "demo.h"
#include "register/listexport.h"
#include "register/swimmerlistmodel.h"
#include "shell/fatal.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/store.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>


#include <cstdlib>
#include <cstring>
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
        "  export --username USER FILE\n"
        "              write the account's swimmer list to FILE as CSV, as the\n"
        "              program's \"Exportar lista...\" does; the field separator\n"
        "              follows the locale (';' where decimals take a comma)\n"
        "  demo        create a new database holding a demo account, whose password\n"
        "              and secret answer are made at random and printed once, and\n"
        "              a handful of evaluated swimmers\n"
        "\n"
        "Each command takes --db PATH to use that database file instead of the one\n"
        "the settings file beside the program names. The database password is always\n"
        "the DatabasePassword of that settings file.\n"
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

// While it lives, a fatal engine failure prints its description and ends the
// tool; a command-line tool has no window to show it in.
class FatalToStderr {
public:
    explicit FatalToStderr(std::FILE* err)
        : m_previous(setFatalHandler([err](const QString& description) {
              print(err, QStringLiteral("zelvora-admin: %1\n").arg(description));
              std::fflush(nullptr);
              std::_Exit(exitFailure);
          }))
    {
    }
    ~FatalToStderr() { setFatalHandler(std::move(m_previous)); }
    FatalToStderr(const FatalToStderr&) = delete;
    FatalToStderr& operator=(const FatalToStderr&) = delete;

private:
    FatalHandler m_previous;
};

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

// One line without its line end, or nullopt at the end of the input. The
// buffer is wiped, since the line is a password or an answer.
std::optional<QString> readLine(std::FILE* in)
{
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
    QString line = QString::fromUtf8(raw, length);
    ::explicit_bzero(raw, capacity);
    return line;
}

class Admin {
public:
    Admin(std::FILE* in, std::FILE* out, std::FILE* err) : m_in(in), m_out(out), m_err(err) {}

    int run(const QStringList& args);

private:
    int init();
    int addUser();
    int listUsers();
    int exportList(const QString& path);
    int demo();

    // Takes "--name value" pairs whose name is allowed; a positional argument
    // is accepted only when positional is given.
    bool parseOptions(const QStringList& args, const QStringList& allowed,
                      QStringList* positional = nullptr);
    std::optional<Settings::Connection> connection();
    std::unique_ptr<Store> openStore();
    // The password and then the answer, one line each; false (reported) when
    // either is missing or empty.
    bool readSecrets(UserRecord& user);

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

std::unique_ptr<Store> Admin::openStore()
{
    const auto settings = connection();
    if (!settings)
        return nullptr;
    QString error;
    auto store = Store::open(settings->databasePath, settings->password, &error);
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
        const std::optional<QString> line = readLine(m_in);
        if (terminal)
            print(m_err, QStringLiteral("\n"));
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

int Admin::init()
{
    const auto settings = connection();
    if (!settings)
        return exitFailure;
    QString error;
    if (!Store::create(settings->databasePath, settings->password, &error))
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
    if (!ListExport::save(target, ListExport::document(list, ListExport::separatorFor(QLocale())),
                          &error))
        return failure(QStringLiteral("cannot write %1: %2")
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

} // namespace

int runAdmin(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    const FatalToStderr fatal(err);
    return Admin(in, out, err).run(args);
}
