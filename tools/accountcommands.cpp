// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on accounts: add-user, list-users and export.
#include "admincommands.h"
#include "adminsession.h"

#include "accounts/birthdate.h"
#include "register/listfile.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "store/outputfile.h"
#include "store/records.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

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

int exportList(Session& session)
{
    const QString& path = session.file();
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    // A file moved to a server is read as well, and said to be.
    StoreOptions options;
    options.openMoved = true;
    const auto store = session.openStore(options);
    if (!store)
        return exitFailure;
    if (const auto* file = dynamic_cast<const FileStore*>(store.get()); file && file->movedMark())
        session.note(QStringLiteral("%1 is marked as moved to the server %2 (database %3) on %4; "
                                    "this list is the file's, not the server's")
                         .arg(QDir::toNativeSeparators(settings->databasePath),
                              file->movedMark()->host, file->movedMark()->database,
                              file->movedMark()->movedAt));
    const QString username = session.option(QStringLiteral("username"));
    const UserLookup user = store->FindUserByUsername(username);
    if (user.count == 0)
        return session.failure(QStringLiteral("no account has the user name '%1'").arg(username));
    // The main window's list model, so the file matches the program's export.
    SwimmerListModel list;
    list.setRows(store->ListSwimmers(user.first.user_id));
    QString error;
    int cut = 0;
    const QString target = QFileInfo(path).absoluteFilePath();
    // A workbook by its extension, CSV for any other name, as before.
    const ListFile::Format format = ListFile::formatOf(path).value_or(ListFile::Format::Csv);
    if (!ListFile::save(path, list, format, OutputFile::Language::English, {settings->databasePath},
                        &cut, &error))
        return session.failure(QStringLiteral("cannot write %1: %2; nothing was written")
                                   .arg(QDir::toNativeSeparators(target), error));
    print(session.out(), QStringLiteral("Exported %1 swimmers of %2 to %3\n")
                             .arg(list.rowCount())
                             .arg(user.first.username, QDir::toNativeSeparators(target)));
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

} // namespace AdminTool
