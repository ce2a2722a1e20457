#include "admin.h"
#include "admincommands.h"
#include "adminsession.h"
#include "rekey.h"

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

int init(Session& session);
int addUser(Session& session);
int listUsers(Session& session);
int exportList(Session& session);
int demo(Session& session);
int check(Session& session);
int backup(Session& session);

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
