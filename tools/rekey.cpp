// SPDX-License-Identifier: GPL-3.0-or-later
// zelvora-admin rekey: the change of the database password.
//
// The password is in two places, the file's key and DatabasePassword in
// zelvora.ini, and no single write changes both. So the change goes in steps,
// each reported to AdminHooks::afterRekeyStep (tests kill the tool there).
// Once the record of step 1 is complete, a kill at any point leaves a file
// that one of the two passwords in it opens:
//
// 1. The record (zelvora.ini.rekey, owner-only like zelvora.ini) gets the
//    database and the old and new passwords, each written atomically and the
//    new one last. Killed before that, the record lacks the new password and
//    the next command removes it: neither the file nor zelvora.ini was
//    touched yet.
// 2. The engine rewrites the file under the new key in one transaction.
//    Killed in the middle, its journal rolls the file back at the next open
//    with the old key, which is why a finish tries the old password first.
//    Another copy that holds the write lock makes the engine change nothing:
//    that is reported as the lock, and the record goes once the old key is
//    seen to still open the file.
// 3. The file is opened again with the new key, which proves the change
//    before zelvora.ini is touched.
// 4. zelvora.ini gets the new password. The record goes only once the
//    password read back from zelvora.ini opens the file, so a failed or
//    killed write of zelvora.ini leaves the record to finish from.
//
// While a record names the settings' database, every other command refuses
// to open it, so nothing works on the file under a key zelvora.ini does not
// hold; only rekey, run again, finishes the change, reading no new password:
// with the old key still opening the file it goes on from step 2, with the
// new one it goes on from step 4, which may be done twice.
#include "rekey.h"

#include "adminsession.h"
#include "store/outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace AdminTool {

namespace {

// The record of a change of the database password in progress, beside
// zelvora.ini (where a link of that name leads) and readable by its owner
// only, as zelvora.ini is.
struct PendingRekey {
    QString databasePath;
    QByteArray oldPassword;
    QByteArray newPassword;
};

constexpr const char* pendingPathKey = "DatabasePath";
constexpr const char* pendingOldKey = "OldDatabasePassword";
constexpr const char* pendingNewKey = "NewDatabasePassword";

QString pendingRekeyPath() { return Settings::pendingRekeyPath(); }

// One text for every name of one file (links and relative paths resolved).
QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

// Where a test may stop the tool.
void reachedStep(const Session& session, RekeyStep step)
{
    if (session.hooks().afterRekeyStep)
        session.hooks().afterRekeyStep(static_cast<int>(step));
}

// A new database password, typed twice on a terminal; nullopt (reported)
// when none is given or the two differ.
std::optional<QString> readNewPassword(Session& session)
{
    const int fd = ::fileno(session.in());
    const bool terminal = ::isatty(fd);
    const EchoOff quiet(fd);
    bool valid = true;
    const std::optional<QString> typed =
        session.ask(QStringLiteral("New database password: "), &valid);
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
    if (terminal && session.ask(QStringLiteral("Repeat the new password: "), &valid) != typed) {
        session.failure(QStringLiteral("the two passwords differ; nothing was changed"));
        return std::nullopt;
    }
    return typed;
}

// The steps after the file opens with the new key.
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
    OutputFile::syncFolder(Settings::settingsFolder());
    reachedStep(session, RekeyStep::settingsWritten);
    // The record goes only once what the program will read opens the file.
    const auto readBack = Settings::readValue(Settings::iniPath(),
                                              QString::fromLatin1(Settings::passwordKey), &error);
    if (!readBack || !session.openFile(pending.databasePath, readBack->toUtf8(), &error,
                                       StoreOptions{.checkPages = false})) {
        session.failure(QStringLiteral("the password read back from zelvora.ini does not open the "
                                       "database (%1); %2")
                            .arg(error, keptBoth));
        return false;
    }
    QFile::remove(pendingRekeyPath());
    OutputFile::syncFolder(Settings::settingsFolder());
    return true;
}

// The steps from the change of the key on; the store is open with the old
// key and is closed on return.
bool completeRekey(Session& session, std::unique_ptr<FileStore> store, const PendingRekey& pending)
{
    QString error;
    bool locked = false;
    if (!store->ChangeKey(pending.newPassword, &error, &locked)) {
        store->close();
        // The engine changed nothing: no change is pending, so the record
        // goes, unless the file proves otherwise.
        QString ignored;
        const bool unchanged = session.openFile(pending.databasePath, pending.oldPassword, &ignored,
                                                StoreOptions{.checkPages = false}) != nullptr;
        if (unchanged) {
            QFile::remove(pendingRekeyPath());
            OutputFile::syncFolder(Settings::settingsFolder());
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
    reachedStep(session, RekeyStep::fileRekeyed);
    const auto proved = session.openFile(pending.databasePath, pending.newPassword, &error);
    if (!proved) {
        session.failure(
            QStringLiteral("the database does not open with the new password: %1").arg(error));
        return false;
    }
    proved->close();
    reachedStep(session, RekeyStep::newKeyProved);
    return storeNewPassword(session, pending);
}

// Reads the record of an interrupted rekey into *pending, which stays
// empty when there is none (an incomplete record, written before the
// rekey began, is removed); false (reported) when the record is there
// but cannot be read.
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
        session.note(QStringLiteral("removed an incomplete record of a password "
                                    "change that had not begun"));
        return true;
    }
    *pending = PendingRekey{*path, oldPassword->toUtf8(), newPassword->toUtf8()};
    return true;
}

// False when the pending rekey could not be finished (reported).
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
    session.note(QStringLiteral("a change of the database password was interrupted; "
                                "finishing it"));
    // The old password first: while the change of the key had not committed,
    // only it can roll the file back to a whole state.
    QString oldError;
    auto store = session.openFile(pending.databasePath, pending.oldPassword, &oldError);
    if (store) {
        session.note(QStringLiteral("the database opens with the old password "
                                    "(recorded in %1); changing it now")
                         .arg(QString::fromLatin1(Settings::pendingRekeyFileName)));
        return completeRekey(session, std::move(store), pending);
    }
    QString newError;
    store = session.openFile(pending.databasePath, pending.newPassword, &newError);
    if (store) {
        store->close();
        session.note(QStringLiteral("the database opens with the new password "
                                    "(recorded in %1); writing it into zelvora.ini")
                         .arg(QString::fromLatin1(Settings::pendingRekeyFileName)));
        return storeNewPassword(session, pending);
    }
    session.failure(
        QStringLiteral("neither password recorded in %1 opens the database (old: %2; new: %3); "
                       "the record is kept")
            .arg(QString::fromLatin1(Settings::pendingRekeyFileName), oldError, newError));
    return false;
}

} // namespace

int rekey(Session& session)
{
    const auto settings = session.connection();
    if (!settings)
        return exitFailure;
    if (!settings->server.isEmpty())
        return session.failure(
            QStringLiteral("rekey changes the password of the encrypted file, but zelvora.ini "
                           "names a DatabaseServer: the server's own password is changed on the "
                           "server (ALTER ROLE ... PASSWORD) and in the connection or password "
                           "file; nothing was changed"));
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
    auto store = session.openFileStore();
    if (!store)
        return exitFailure;

    const auto typed = readNewPassword(session);
    if (!typed)
        return exitFailure;
    if (!Settings::keepsValue(*typed))
        return session.failure(
            QStringLiteral("the password may not begin or end with a blank nor hold a "
                           "control character (tab, line end): zelvora.ini would not "
                           "give it back; nothing was changed"));
    if (typed->toUtf8() == settings->password)
        return session.failure(
            QStringLiteral("the new password is the current one; nothing was changed"));

    const PendingRekey pending{comparablePath(settings->databasePath), settings->password,
                               typed->toUtf8()};
    // The record comes first: from here on, whatever stops the tool, one of
    // the two passwords opens the file and the record says both. The new
    // password is written last, so a record that has it is complete.
    const QString record = pendingRekeyPath();
    QFile::remove(record);
    QString error;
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
    reachedStep(session, RekeyStep::recordWritten);
    if (!completeRekey(session, std::move(store), pending))
        return exitFailure;
    print(session.out(),
          QStringLiteral("The database password was changed and zelvora.ini holds the new one.\n"));
    return 0;
}

bool noRekeyPending(Session& session, const QString& databasePath)
{
    std::optional<PendingRekey> pending;
    if (!readPendingRekey(session, &pending))
        return false;
    if (!pending)
        return true;
    if (comparablePath(databasePath) == comparablePath(pending->databasePath)) {
        session.failure(QStringLiteral("a change of the database password was interrupted; run "
                                       "\"zelvora-admin rekey\" to finish it first"));
        return false;
    }
    session.note(QStringLiteral("a change of the password of %1 was "
                                "interrupted; \"zelvora-admin rekey\" finishes it")
                     .arg(QDir::toNativeSeparators(pending->databasePath)));
    return true;
}

} // namespace AdminTool
