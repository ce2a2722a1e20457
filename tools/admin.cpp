// SPDX-License-Identifier: GPL-3.0-or-later
// zelvora-admin: the table of commands, the help made from it and the
// dispatch of a command line to one of them.
#include "admin.h"
#include "admincommands.h"
#include "adminsession.h"
#include "rekey.h"

#include "shell/coredumps.h"
#include "store/records.h"

#include <QByteArrayView>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace AdminTool {

// One row for each form of a command, in the order in which usageText prints them. findCommand
// also goes by that order: when the options settle nothing, the first row of a name wins, so the
// export of one account's list has to stay ahead of the export of the history. Whatever run,
// findCommand and usageText know of a command comes from its row, so a new command needs just a
// row and a function that takes the Session and returns the exit status.
const std::vector<Command>& commands()
{
    // Built at the first call and kept until the program ends, so the pointers that findCommand
    // returns into it stay valid. The named fields of a row must keep the order in which Command
    // declares them, and a field left out takes Command's default. The third value of an option
    // marks it as one that may be omitted. Help texts are broken into lines by hand, as nothing
    // wraps them later.
    static const std::vector<Command> table{
        {.name = QStringLiteral("init"),
         .options = {{QStringLiteral("client-role"), QStringLiteral("NAME"), true}},
         .help = QStringLiteral("create an empty encrypted database; an existing file is\n"
                                "never overwritten. On a server, the computers' role\n"
                                "(zelvora_client unless --client-role names another, created\n"
                                "beforehand with createuser) is granted the functions, and\n"
                                "nothing on the tables"),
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
         .help = QStringLiteral("run the engine's integrity check and the checks of the\n"
                                "tables (an evaluation whose swimmer is gone, a swimmer whose\n"
                                "row differs from its latest evaluation); prints \"ok\" or the\n"
                                "problems found, and exits with status 0 only for \"ok\""),
         .run = check},
        {.name = QStringLiteral("upgrade"),
         .options = {{QStringLiteral("client-role"), QStringLiteral("NAME"), true}},
         .restricted = true,
         .help = QStringLiteral("bring the database's tables up to this program's version, step\n"
                                "by step in one transaction, printing each step; a file is\n"
                                "copied beside itself first (FILE.vN-YYYYMMDD-HHMMSS). The\n"
                                "program upgrades an old file at its start; a server only\n"
                                "this command upgrades, once every computer has the new\n"
                                "program. On a server it grants the computers' role the\n"
                                "functions (--client-role, else the role it was given\n"
                                "before, else zelvora_client) and remembers it"),
         .run = upgrade},
        {.name = QStringLiteral("backup"),
         .takesFile = true,
         .restricted = true,
         .help = QStringLiteral("write a consistent encrypted copy (same password) to FILE,\n"
                                "also while copies of the program are running; what check\n"
                                "finds in the database itself comes along, and is named"),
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
        {.name = QStringLiteral("copy-to-server"),
         .restricted = true,
         .help = QStringLiteral("copy every account, swimmer and evaluation of the database\n"
                                "file into the empty server database that DatabaseServer\n"
                                "names, keeping their ids, in one transaction; the counts and\n"
                                "contents are checked afterwards. Refused while any copy of the\n"
                                "program has the file open. The file is then marked as moved:\n"
                                "the program refuses it, naming the server; backup, export and\n"
                                "check still read it"),
         .run = copyToServer},
        {.name = QStringLiteral("unmark-moved"),
         .restricted = true,
         .help = QStringLiteral("clear the mark that copy-to-server left on the database file,\n"
                                "so that the program opens the file again; it holds nothing\n"
                                "that was saved on the server since the copy"),
         .run = unmarkMoved},
        {.name = QStringLiteral("export"),
         .options = {{QStringLiteral("username"), QStringLiteral("USER")}},
         .takesFile = true,
         .restricted = true,
         .help = QStringLiteral("write the account's swimmer list to FILE, as the program's\n"
                                "\"Exportar lista...\" does: a spreadsheet workbook whose cells\n"
                                "are all text when FILE ends in .xlsx, else CSV, whose field\n"
                                "separator follows the locale (';' where decimals take a comma)"),
         .run = exportList},
        // The other form of export, told apart by its option.
        {.name = QStringLiteral("export"),
         .options = {{QStringLiteral("history"), QStringLiteral("FILE")}},
         .restricted = true,
         .help = QStringLiteral("write every evaluation of every account to FILE as export\n"
                                "writes the list (a workbook when FILE ends in .xlsx, else\n"
                                "CSV): the account's user name, the swimmer's id and name,\n"
                                "the date of the test (YYYY-MM-DD, empty for an undated one)\n"
                                "and the nine texts of the evaluation; oldest first for each\n"
                                "swimmer"),
         .run = exportHistory},
        {.name = QStringLiteral("audit"),
         .options = {{QStringLiteral("since"), QStringLiteral("DATE"), true},
                     {QStringLiteral("user"), QStringLiteral("NAME"), true}},
         .takesDb = false,
         .restricted = true,
         .help = QStringLiteral("print the server's audit, oldest first, one tab-separated line\n"
                                "a row: time (UTC), account id, the computer's address and\n"
                                "host name, action, swimmer id; from DATE (YYYY-MM-DD) and of\n"
                                "the account NAME only, where given. It never holds a\n"
                                "password, an answer or a text"),
         .run = audit},
        {.name = QStringLiteral("demo"),
         .help = QStringLiteral("create a new database holding a demo account, whose password\n"
                                "and secret answer are made at random and printed once, and\n"
                                "a handful of swimmers, each with 3 to 8 dated tests over the\n"
                                "last year"),
         .run = demo},
    };
    return table;
}

// Paragraphs printed below the commands, written by hand and not derived from the table. The first
// names the rows with takesDb false (rekey and audit) and the last repeats which rows are
// restricted, so a change to either flag in commands() needs the same change here.
QStringList usageNotes()
{
    return {
        QStringLiteral(
            "Each command but rekey and audit takes --db PATH to use that database file\n"
            "instead of the one the settings file beside the program names. The database\n"
            "password is always the DatabasePassword of that settings file."),
        QStringLiteral(
            "When the settings file has DatabaseServer (a PostgreSQL connection string),\n"
            "the commands work on that server instead, unless --db names a file: init\n"
            "creates the tables in its empty database, check checks its tables, indexes\n"
            "and ids, and backup FILE writes the usual encrypted file under the\n"
            "DatabasePassword. rekey concerns the file only and is refused; audit concerns\n"
            "a server only. On a server the tool connects as the tables' owner; the\n"
            "computers connect as the client role, which may only call the functions."),
        QStringLiteral(
            "export, list-users, add-user, backup, copy-to-server, unmark-moved, upgrade,\n"
            "audit and rekey read or change every account's data: they run only for a user\n"
            "who may change zelvora.ini (in a packaged install, root). init, demo, check\n"
            "and help run for anyone."),
    };
}

// Builds the whole help from the table, the notes and the secret questions. It needs no session,
// settings or database, so it can be printed for a command line that failed before any of these
// were looked at.
QString usageText()
{
    // A name short enough shares its line with the first line of its help.
    constexpr qsizetype helpColumn = 14;
    const QString indent(helpColumn, u' ');
    QString text = QStringLiteral("usage: zelvora-admin COMMAND [OPTIONS]\n"
                                  "       zelvora-admin --version\n"
                                  "\n"
                                  "Commands:\n");
    for (const Command& command : commands()) {
        // The two leading spaces count towards the width compared with helpColumn below.
        QString synopsis = QStringLiteral("  ") + command.name;
        // An optional option is shown in brackets: init reads "init [--client-role NAME]", while
        // the export of the history reads "export --history FILE". The name and the value are
        // filled in by one call of arg, so a percent sign in the name could not be taken for a
        // place marker.
        for (const Option& option : command.options)
            synopsis +=
                (option.optional ? QStringLiteral(" [--%1 %2]") : QStringLiteral(" --%1 %2"))
                    .arg(option.name, option.value);
        if (command.takesFile)
            synopsis += QStringLiteral(" FILE");
        // Splitting gives at least one line even for an empty text, so takeFirst below always has
        // something to take.
        QStringList help = command.help.split(u'\n');
        // The comparison is strict so that at least one space parts the two columns. "  backup
        // FILE" has 13 characters and is padded to 14, with its help beginning on the same line; "
        // unmark-moved" has exactly 14 and gets a line to itself.
        if (synopsis.size() < helpColumn)
            text += synopsis.leftJustified(helpColumn) + help.takeFirst() + u'\n';
        else
            text += synopsis + u'\n';
        // takeFirst has already removed a line that was printed beside the synopsis, so what is
        // left is the rest of the help in the one case and all of it in the other.
        for (const QString& line : help)
            text += indent + line + u'\n';
    }
    text += u'\n';
    for (const QString& paragraph : usageNotes())
        text += paragraph + QStringLiteral("\n\n");
    text += QStringLiteral("Secret questions (--question):\n");
    const auto& questions = secretQuestions();
    // The numbers count from 0 because addUser takes the value of --question as an index into this
    // same list; the last one shown is the highest it accepts.
    for (size_t i = 0; i < questions.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(i).arg(questions[i]);
    return text;
}

} // namespace AdminTool

using namespace AdminTool;

namespace {

// The row of the command called name; of several forms of it, the first
// whose options args all name, otherwise the first form.
const Command* findCommand(const QString& name, const QStringList& args)
{
    // Remembered as the fallback, so that an export with neither --username nor --history still
    // finds a row and is not reported as an unknown command. It stays null when no row has the
    // name.
    const Command* first = nullptr;
    for (const Command& command : commands()) {
        if (command.name != name)
            continue;
        if (!first)
            first = &command;
        // Optional options count here too. With "export --history out.csv" the first export row
        // fails for want of --username and the second is returned; with both options given, the
        // first row wins because it is met first.
        const bool named =
            std::all_of(command.options.begin(), command.options.end(), [&](const Option& option) {
                // The argument must equal the dashes and the name exactly. Its value is not looked
                // at here; takeArguments deals with the arguments once the row is chosen.
                return args.contains(QStringLiteral("--") + option.name);
            });
        // all_of is true for an empty list, so without the second test a row with no options would
        // be returned at once and hide a later form of the same name.
        if (named && !command.options.empty())
            return &command;
    }
    return first;
}

// For a command line that cannot be carried out as typed: the message and then the full help go to
// the error stream, whereas help that was asked for goes to standard output.
int usageError(std::FILE* err, const QString& message)
{
    // Both texts go into one call of arg, because the message can quote what the user typed: an
    // unknown command called "%2" is printed as it stands and not replaced by the help.
    print(err, QStringLiteral("zelvora-admin: %1\n\n%2").arg(message, usageText()));
    return exitUsage;
}

// Takes the command line without the program's name and returns the exit status. The order is
// fixed: version and help are answered first, then the row is found, the right to use it is
// checked, the arguments are handed to the session, and last the command runs.
int run(Session& session, const QStringList& args)
{
    // Must come before args.first(), which may not be called on an empty list.
    if (args.isEmpty())
        return usageError(session.err(), QStringLiteral("no command given"));
    const QString& name = args.first();
    // The project's one version number, which the package carries too.
    if (name == u"--version" && args.size() == 1) {
        print(session.out(),
              QStringLiteral("zelvora-admin %1\n").arg(QStringLiteral(ZELVORA_VERSION)));
        return 0;
    }
    // Answered before the restriction check, so help is there for anyone. Further words are
    // ignored, so "help init" prints the same text, while "--version" with a further word ends as
    // an unknown command.
    if (name == u"help" || name == u"--help" || name == u"-h") {
        print(session.out(), usageText());
        return 0;
    }
    // The form is chosen from the same arguments that takeArguments gets below, so the row and the
    // options read by it belong together.
    const Command* command = findCommand(name, args.mid(1));
    if (!command)
        return usageError(session.err(), QStringLiteral("unknown command '%1'").arg(name));
    // Checked before the arguments are taken, so a user who is refused gets exitFailure whether or
    // not the options were right.
    if (command->restricted && !session.mayChangeSettings(name))
        return exitFailure;
    QString error;
    // Has to precede the command, which gets nothing but the session and reads its options and its
    // file from there.
    if (!session.takeArguments(*command, args.mid(1), &error))
        return usageError(session.err(), error);
    return command->run(session);
}

} // namespace

int runAdmin(const QStringList& args, std::FILE* in, std::FILE* out, std::FILE* err,
             const AdminHooks& hooks)
{
    // The tool reads passwords and decrypts the file: a core file would hold
    // them.
    QString error;
    // Done before the session exists, hence the message printed straight to err. A failure stops
    // everything, even help, rather than going on with core files possible.
    if (!StartUp::disableCoreDumps(&error)) {
        print(err, QStringLiteral("zelvora-admin: %1\n").arg(error));
        return exitFailure;
    }
    Session session(in, out, err, hooks);
    return run(session, args);
}

// Turns the raw arguments into text for the other runAdmin. argv must begin after the program's
// name, since run takes the first entry as the command; an argc of 0 gives an empty list and so
// "no command given".
int runAdmin(int argc, const char* const argv[], std::FILE* in, std::FILE* out, std::FILE* err,
             const AdminHooks& hooks)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        // Strict, so that a name or path with broken bytes is refused and not altered on its way
        // to a command.
        const auto arg = strictUtf8(QByteArrayView(argv[i]));
        if (!arg) {
            // The argument is named by its place, counted from 1 with the command as the first,
            // because its bytes cannot be shown as text.
            print(err, QStringLiteral("zelvora-admin: argument %1 is not valid UTF-8\n\n%2")
                           .arg(i + 1)
                           .arg(usageText()));
            return exitUsage;
        }
        args.append(*arg);
    }
    return runAdmin(args, in, out, err, hooks);
}
