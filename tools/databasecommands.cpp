// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on the database as a whole: init, demo, check, upgrade,
// backup, copy-to-server and unmark-moved.
#include "admincommands.h"
#include "adminsession.h"

#include "demo.h"
#include "shell/clock.h"
#include "store/filestore.h"
#include "store/outputfile.h"
#include "store/schema.h"
#include "store/storecontents.h"
#include "store/storefactory.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace AdminTool {

int init(Session& session)
{
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    if (settings->server.isEmpty() && !session.hasFilePassword(*settings))
        return exitFailure;
    QString error;
    const QString role = session.option(QStringLiteral("client-role"));
    if (!StoreFactory::create(*settings, &error, role))
        return session.failure(error);
    print(session.out(), (settings->server.isEmpty() ? QStringLiteral("Created %1\n")
                                                     : QStringLiteral("Created the tables in %1\n"))
                             .arg(settings->server.isEmpty() ? settings->databasePath
                                                             : StoreFactory::describe(*settings)));
    if (!settings->server.isEmpty())
        print(session.out(),
              QStringLiteral("Granted the client role %1 the functions of zelvora_api; the "
                             "computers connect as that role\n")
                  .arg(role.isEmpty() ? QString::fromLatin1(Schema::defaultClientRole) : role));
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

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Where the mark of a move says the file went, as the tool's lines name it.
QString movedTo(const MovedMark& mark)
{
    return QStringLiteral("the server %1 (database %2) on %3")
        .arg(mark.host, mark.database, mark.movedAt);
}

} // namespace

int check(Session& session)
{
    // The check itself reports damaged pages, in full, and reads a file
    // moved to a server.
    StoreOptions options;
    options.checkPages = false;
    options.readOnly = true;
    options.openMoved = true;
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    const auto store = session.openStore(options);
    if (!store)
        return exitFailure;
    const QStringList findings = store->IntegrityCheck();
    print(session.out(), findings.join(u'\n') + u'\n');
    if (auto* server = dynamic_cast<ServerStore*>(store.get())) {
        QString error;
        const auto guard = server->ReadGuardState(&error);
        if (!guard)
            return session.failure(error);
        // Only a count: the rows name no one who could still be asked.
        if (guard->auditOfGoneAccounts > 0)
            print(session.out(), QStringLiteral("audit rows whose account is gone: %1\n")
                                     .arg(guard->auditOfGoneAccounts));
        if (guard->ownerConnection && store->schemaVersion() >= Schema::guardedServer)
            session.note(QStringLiteral(
                "warning: this connection is the tables' owner, for zelvora-admin only; no "
                "computer should use it: their zelvora.ini names the client role"));
    }
    // After the findings, so that a sound store's output still begins with "ok".
    const int version = store->schemaVersion();
    print(session.out(),
          version == Schema::currentVersion
              ? QStringLiteral("schema version %1, this program's\n").arg(version)
              : QStringLiteral("schema version %1, older than this program's %2: \"zelvora-admin "
                               "upgrade\" brings it up to date\n")
                    .arg(version)
                    .arg(Schema::currentVersion));
    if (const auto* file = dynamic_cast<const FileStore*>(store.get()); file && file->movedMark())
        print(session.out(),
              QStringLiteral("marked as moved to %1 by copy-to-server: the program refuses this "
                             "file; \"zelvora-admin unmark-moved\" lets it open the file again\n")
                  .arg(movedTo(*file->movedMark())));
    if (settings->server.isEmpty())
        for (const QString& copy : FileStore::upgradeCopies(settings->databasePath))
            print(session.out(), QStringLiteral("copy kept before an upgrade: %1\n")
                                     .arg(QDir::toNativeSeparators(copy)));
    // Installs used to ship one password for all; anyone with the program
    // knows it. New installs get one of their own.
    if (settings->password == QByteArrayLiteral(ZELVORA_SHIPPED_PASSWORD))
        session.note(QStringLiteral("warning: DatabasePassword in zelvora.ini is still the one "
                                    "every install used to ship; give the database a password "
                                    "of its own with \"zelvora-admin rekey\""));
    return findings == QStringList{QStringLiteral("ok")} ? 0 : exitFailure;
}

int audit(Session& session)
{
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    if (settings->server.isEmpty())
        return session.failure(QStringLiteral("audit concerns a server; the database file keeps "
                                              "no audit"));
    QDate since;
    if (const QString text = session.option(QStringLiteral("since")); !text.isEmpty()) {
        since = QDate::fromString(text, Qt::ISODate);
        if (!since.isValid())
            return session.failure(
                QStringLiteral("--since needs a date as YYYY-MM-DD, not '%1'").arg(text));
    }
    StoreOptions options;
    options.readOnly = true;
    QString error;
    const auto store = session.openServer(settings->server, &error, options);
    if (!store)
        return session.failure(error);
    const auto lines = store->ReadAudit(since, session.option(QStringLiteral("user")), &error);
    if (!lines)
        return session.failure(error);
    for (const QString& line : *lines)
        print(session.out(), line + u'\n');
    return 0;
}

int upgrade(Session& session)
{
    StoreOptions options;
    options.olderSchema = SchemaUse::AsIs;
    options.upgrade.report = [&session](const QString& line) {
        print(session.out(), line + u'\n');
    };
    const auto store = session.openStore(options);
    if (!store)
        return exitFailure;
    if (auto* server = dynamic_cast<ServerStore*>(store.get()))
        server->setClientRole(session.option(QStringLiteral("client-role")));
    const int from = store->schemaVersion();
    if (from == Schema::currentVersion &&
        !session.option(QStringLiteral("client-role")).isEmpty()) {
        UpgradeHooks hooks = options.upgrade;
        QString error;
        if (!store->Upgrade(hooks, &error))
            return session.failure(error);
    }
    if (from == Schema::currentVersion) {
        print(session.out(), QStringLiteral("The tables are at version %1, this program's; "
                                            "nothing to do\n")
                                 .arg(from));
        return 0;
    }
    UpgradeHooks hooks = options.upgrade;
    hooks.afterPoint = session.hooks().afterUpgradePoint;
    QString error;
    if (!store->Upgrade(hooks, &error))
        return session.failure(QStringLiteral("the upgrade from version %1 to %2 failed, nothing "
                                              "was changed: %3")
                                   .arg(from)
                                   .arg(Schema::currentVersion)
                                   .arg(error));
    return 0;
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
    options.openMoved = true;
    const auto store = session.openStore(options);
    if (!store)
        return exitFailure;
    const auto password = Settings::readValue(Settings::iniPath(),
                                              QString::fromLatin1(Settings::passwordKey), &error);
    if (!password)
        return session.failure(settings->server.isEmpty()
                                   ? error
                                   : QStringLiteral("a backup of the server is an encrypted file "
                                                    "under the DatabasePassword of zelvora.ini: %1")
                                         .arg(error));
    const QByteArray key = password->toUtf8();

    if (!StoreFactory::copyToFile(*store, copy.temporaryPath(), key, &error))
        return session.failure(QStringLiteral("the copy failed: %1").arg(error));
    if (session.hooks().afterBackupCopy)
        session.hooks().afterBackupCopy();

    // Proved before it replaces anything: it opens with the password and
    // passes the engine's check. Read only, since its writer holds the
    // temporary's lock; the copy of a file moved to a server is marked as
    // the file is.
    const auto proof =
        session.openFile(copy.temporaryPath(), key, &error, {.readOnly = true, .openMoved = true});
    if (!proof)
        return session.failure(QStringLiteral("the copy does not open: %1").arg(error));
    const QStringList findings = proof->IntegrityCheck();
    proof->close();
    if (findings != QStringList{QStringLiteral("ok")}) {
        // A faithful copy carries what the database's own check finds (a test
        // whose swimmer is gone, say): only a problem of the copy's own
        // refuses it. The database was read again only now, as it costs a
        // read of every page.
        const QStringList own = store->IntegrityCheck();
        if (!std::all_of(findings.begin(), findings.end(),
                         [&](const QString& finding) { return own.contains(finding); }))
            return session.failure(QStringLiteral("the copy fails the integrity check: %1")
                                       .arg(findings.join(QStringLiteral("; "))));
        session.note(QStringLiteral("the copy holds what \"zelvora-admin check\" finds in the "
                                    "database itself: %1")
                         .arg(findings.join(QStringLiteral("; "))));
    }
    if (!copy.commit(&error))
        return session.failure(QStringLiteral("cannot put the copy in place at %1: %2")
                                   .arg(QDir::toNativeSeparators(target), error));
    print(session.out(), QStringLiteral("Backed up to %1\n").arg(target));
    if (const auto* file = dynamic_cast<const FileStore*>(store.get()); file && file->movedMark())
        print(session.out(), QStringLiteral("The copy is marked as moved to %1, as the file is\n")
                                 .arg(movedTo(*file->movedMark())));
    return 0;
}

int copyToServer(Session& session)
{
    // The settings as they stand: --db names the source, not the server.
    const auto settings = session.settings();
    if (!settings)
        return exitFailure;
    const QString& server = settings->server;
    if (server.isEmpty())
        return session.failure(QStringLiteral("copy-to-server copies into the server that "
                                              "DatabaseServer of %1 names, and it names none")
                                   .arg(native(Settings::iniPath())));
    const auto source = session.connection();
    if (!source)
        return exitFailure;
    // The source is the file, although the settings name a server. It is
    // opened to be written, since it takes the mark of the move, and under
    // its exclusive lock: what a copy of the program that has it open saved
    // afterwards would never reach the server.
    session.setDatabaseFile(source->databasePath);
    StoreOptions options;
    options.openMoved = true;
    options.fileLock = FileLock::Exclusive;
    const auto file = session.openFileStore(options);
    if (!file)
        return exitFailure;
    const QString from = native(source->databasePath);
    if (const auto& moved = file->movedMark())
        return session.failure(QStringLiteral("%1 was copied to %2 already and is marked as moved; "
                                              "nothing was copied")
                                   .arg(from, movedTo(*moved)));
    QString error;
    auto target = session.openServer(server, &error);
    if (!target)
        return session.failure(error);
    const std::optional<StoreContents> contents = file->ReadAll(&error);
    if (!contents)
        return session.failure(
            QStringLiteral("cannot read %1: %2; nothing was copied").arg(from, error));
    const QString to = StoreFactory::describe(*settings);
    const MovedMark mark{target->host(), target->database(),
                         Clock::now().toUTC().toString(Qt::ISODate)};
    // One transaction on the server, inside the file's own that holds the
    // mark: an empty database gets every row or none, read back and compared
    // before it commits, and the mark commits only after it.
    target->setCopyProgress([&](qint64 sent, qint64 total) {
        print(session.out(),
              QStringLiteral("Sent %1 of %2 rows to the server\n").arg(sent).arg(total));
    });
    const auto copy = [&](QString* why) {
        if (!target->InsertAll(*contents, why))
            return false;
        if (session.hooks().afterServerCopy)
            session.hooks().afterServerCopy();
        return true;
    };
    switch (file->MarkMoved(mark, copy, &error)) {
    case FileStore::MoveResult::NotMarked:
        return session.failure(QStringLiteral("%1 cannot take the mark of the move to the server, "
                                              "so nothing was copied: %2")
                                   .arg(from, error));
    case FileStore::MoveResult::NotCopied:
        return session.failure(QStringLiteral("the copy to %1 failed: %2").arg(to, error));
    case FileStore::MoveResult::CopiedNotMarked:
        return session.failure(
            QStringLiteral("the copy to %1 is committed and checked, but %2 could not be marked "
                           "as moved: %3. Do not use %2 any more: the register is on the server "
                           "now, and whatever a program saved in the file would be missing "
                           "there. Make sure that DatabaseServer names the server on every "
                           "computer")
                .arg(to, from, error));
    case FileStore::MoveResult::Moved:
        break;
    }
    print(session.out(), QStringLiteral("Copied %1 accounts and %2 swimmers with %3 evaluations "
                                        "from %4 to %5, ids kept; counts and contents checked\n")
                             .arg(contents->users.size())
                             .arg(contents->swimmers.size())
                             .arg(contents->evaluations.size())
                             .arg(from, to));
    print(session.out(), QStringLiteral("Marked %1 as moved to the server %2 (database %3): the "
                                        "program no longer opens it; backup, export and check "
                                        "still read it\n")
                             .arg(from, mark.host, mark.database));
    return 0;
}

int unmarkMoved(Session& session)
{
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    StoreOptions options;
    options.openMoved = true;
    const auto file = session.openFileStore(options);
    if (!file)
        return exitFailure;
    const QString path = native(settings->databasePath);
    if (!file->movedMark()) {
        print(session.out(),
              QStringLiteral("%1 is not marked as moved; nothing to do\n").arg(path));
        return 0;
    }
    const MovedMark mark = *file->movedMark();
    QString error;
    if (!file->ClearMovedMark(&error))
        return session.failure(
            QStringLiteral("cannot clear the mark of %1, which stays marked: %2").arg(path, error));
    print(session.out(), QStringLiteral("Cleared the mark of the move to %1: the program opens %2 "
                                        "again; it holds nothing that was saved on the server "
                                        "since\n")
                             .arg(movedTo(mark), path));
    return 0;
}

} // namespace AdminTool
