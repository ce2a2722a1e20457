// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on accounts: add-user, list-users and export.
#include "admincommands.h"
#include "adminsession.h"

#include "accounts/birthdate.h"
#include "register/listfile.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "store/nameorder.h"
#include "store/outputfile.h"
#include "store/records.h"
#include "store/storecontents.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace AdminTool {

namespace {

// The password and then the answer, one line each; false (reported) when
// either is missing or empty.
bool readSecrets(Session& session, UserRecord& user)
{
    // One stretch without echo for both lines, so that a line typed ahead is
    // not shown while the tool is between them.
    const EchoOff quiet(::fileno(session.in()));
    const auto readSecret = [&](const QString& prompt, QString& into, const QString& what) {
        bool valid = true;
        const std::optional<QString> line = session.ask(prompt, &valid);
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

} // namespace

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

namespace {

// What an export reads: the settings named and their store.
struct ExportSource {
    Settings::Connection settings;
    std::unique_ptr<Store> store;
};

// The settings and the store an export reads, also a file moved to a server,
// said to be; nothing when either cannot be had, said why.
std::optional<ExportSource> openForExport(Session& session)
{
    auto settings = session.connection();
    if (!settings)
        return std::nullopt;
    StoreOptions options;
    options.openMoved = true;
    auto store = session.openStore(options);
    if (!store)
        return std::nullopt;
    if (const auto* file = dynamic_cast<const FileStore*>(store.get()); file && file->movedMark())
        session.note(QStringLiteral("%1 is marked as moved to the server %2 (database %3) on %4; "
                                    "this list is the file's, not the server's")
                         .arg(QDir::toNativeSeparators(settings->databasePath),
                              file->movedMark()->host, file->movedMark()->database,
                              file->movedMark()->movedAt));
    return ExportSource{std::move(*settings), std::move(store)};
}

// What an export writes: through ListFile::save to the path in the format
// and among the protected databases given.
using ExportWriter = std::function<bool(const QString& path, ListFile::Format format,
                                        const QStringList& databases, int* cut, QString* error)>;

// Writes to path as every export does, a workbook when its name ends in
// .xlsx and CSV otherwise, prints what done says of the file written and
// notes the cells cut; the status of the command.
int writeExport(Session& session, const Settings::Connection& settings, const QString& path,
                const ExportWriter& write, const std::function<QString(const QString&)>& done)
{
    QString error;
    int cut = 0;
    const QString target = QFileInfo(path).absoluteFilePath();
    const ListFile::Format format = ListFile::formatOf(path).value_or(ListFile::Format::Csv);
    if (!write(path, format, {settings.databasePath}, &cut, &error))
        return session.failure(QStringLiteral("cannot write %1: %2; nothing was written")
                                   .arg(QDir::toNativeSeparators(target), error));
    print(session.out(), done(QDir::toNativeSeparators(target)) + u'\n');
    const QString limit = QString::number(ListFile::cellLimit);
    if (cut == 1)
        session.note(QStringLiteral("1 cell held more than %1 characters, the most a cell holds: "
                                    "it was cut, ending in \"\u2026\"; the database keeps the "
                                    "whole text")
                         .arg(limit));
    else if (cut > 1)
        session.note(QStringLiteral("%1 cells held more than %2 characters, the most a cell "
                                    "holds: they were cut, each ending in \"\u2026\"; the "
                                    "database keeps the whole texts")
                         .arg(QString::number(cut), limit));
    return 0;
}

struct HistoryTable {
    std::vector<QStringList> rows;
    qsizetype swimmers = 0;
    // Evaluations without a swimmer of their own account.
    qsizetype leftOut = 0;
};

// Account by account in the order of their ids, each account's swimmers in
// list order, each swimmer's tests oldest first.
HistoryTable historyRows(StoreContents contents)
{
    std::unordered_map<qint32, std::vector<const EvaluationRecord*>> tests;
    for (const EvaluationRecord& test : contents.evaluations)
        tests[test.swimmer_id].push_back(&test);
    sortByName(contents.swimmers);
    std::unordered_map<qint32, std::vector<const SwimmerRecord*>> swimmersOf;
    for (const SwimmerRecord& swimmer : contents.swimmers)
        swimmersOf[swimmer.user_id].push_back(&swimmer);

    HistoryTable table;
    for (const UserRecord& user : contents.users) {
        for (const SwimmerRecord* swimmer : swimmersOf[user.user_id]) {
            std::vector<const EvaluationRecord*> own;
            for (const EvaluationRecord* test : tests[swimmer->id])
                if (test->user_id == user.user_id)
                    own.push_back(test);
            std::sort(own.begin(), own.end(),
                      [](const auto* a, const auto* b) { return takenBefore(*a, *b); });
            for (const EvaluationRecord* test : own) {
                QStringList row{user.username, QString::number(swimmer->id), swimmer->fullname,
                                test->taken_on.isValid() ? test->taken_on.toString(Qt::ISODate)
                                                         : QString()};
                for (int i = 0; i < EvaluationTexts::count; ++i)
                    row.append(test->at(i));
                table.rows.push_back(std::move(row));
            }
            ++table.swimmers;
        }
    }
    table.leftOut = static_cast<qsizetype>(contents.evaluations.size()) -
                    static_cast<qsizetype>(table.rows.size());
    return table;
}

// The headers of the history: the account, the swimmer, the date, then the
// list's own headers of the nine texts.
QStringList historyHeaders()
{
    QStringList headers{QStringLiteral("Usuario"), QStringLiteral("Id"), QStringLiteral("Nombre"),
                        QStringLiteral("Fecha")};
    headers += SwimmerListModel::headers().mid(1 + EvaluationTexts::firstSwimmerText);
    return headers;
}

} // namespace

int exportList(Session& session)
{
    const auto source = openForExport(session);
    if (!source)
        return exitFailure;
    Store& store = *source->store;
    const QString username = session.option(QStringLiteral("username"));
    const UserLookup user = store.FindUserByUsername(username);
    if (user.count == 0)
        return session.failure(QStringLiteral("no account has the user name '%1'").arg(username));
    // The main window's list model, so the file matches the program's export.
    SwimmerListModel list;
    list.setRows(store.ListSwimmers(user.first.user_id));
    const ExportWriter write = [&](const QString& path, ListFile::Format format,
                                   const QStringList& databases, int* cut, QString* error) {
        return ListFile::save(path, list, format, OutputFile::Language::English, databases, cut,
                              error);
    };
    return writeExport(session, source->settings, session.file(), write,
                       [&](const QString& target) {
                           return QStringLiteral("Exported %1 swimmers of %2 to %3")
                               .arg(list.rowCount())
                               .arg(user.first.username, target);
                       });
}

int exportHistory(Session& session)
{
    const auto source = openForExport(session);
    if (!source)
        return exitFailure;
    Store& store = *source->store;
    // One snapshot of every table, so that no test is written twice or
    // missed while a program saves.
    QString error;
    std::optional<StoreContents> contents = store.ReadAll(&error);
    if (!contents)
        return session.failure(
            QStringLiteral("cannot read the evaluations: %1; nothing was written").arg(error));
    const qsizetype accounts = static_cast<qsizetype>(contents->users.size());
    const HistoryTable table = historyRows(std::move(*contents));
    if (table.leftOut > 0)
        session.note(QStringLiteral("%1 evaluations left out: their swimmer is gone or is another "
                                    "account's; \"zelvora-admin check\" lists them")
                         .arg(table.leftOut));
    const ExportWriter write = [&](const QString& path, ListFile::Format format,
                                   const QStringList& databases, int* cut, QString* error) {
        return ListFile::save(path, QStringLiteral("Historial"), historyHeaders(), table.rows,
                              format, OutputFile::Language::English, databases, cut, error);
    };
    return writeExport(session, source->settings, session.option(QStringLiteral("history")), write,
                       [&](const QString& target) {
                           return QStringLiteral(
                                      "Exported %1 evaluations of %2 swimmers of %3 accounts to %4")
                               .arg(table.rows.size())
                               .arg(table.swimmers)
                               .arg(accounts)
                               .arg(target);
                       });
}

} // namespace AdminTool
