// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"
#include "store/storecontents.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Called with a clear description of every failure inside an operation; the
// program passes its fatal path, which ends the process. When the handler
// returns, the operation returns its empty result.
using StoreFailure = std::function<void(const QString& description)>;

// What opening a store does with tables older than the program's.
enum class SchemaUse {
    // The file is upgraded in place at open, a copy of it kept beside it;
    // a server is refused, since only the admin tool upgrades one (several
    // computers may have it open).
    Upgrade,
    // Opened as it is (the admin tool's check, backup and upgrade).
    AsIs,
    // Refused with a pointer to "zelvora-admin upgrade".
    RequireCurrent,
};

// The lock a file store holds on its file from open to close.
enum class FileLock {
    // Every copy of the program; a connection that only reads takes none.
    Shared,
    // copy-to-server: refused while any copy of the program has the file.
    Exclusive,
    // A file that nothing else opens yet (the temporary of a backup).
    None,
};

// What an upgrade tells on its way; each may be empty.
struct UpgradeHooks {
    // One line for each thing the upgrade does (the admin tool prints them).
    std::function<void(const QString& line)> report;
    // Called often while it works, so that a window can keep painting.
    std::function<void()> working;
    // A test seam, called with 0 once the copy of the old file is in place,
    // with each step's version once the step ran (before the commit) and
    // with -1 after the commit.
    std::function<void(int point)> afterPoint;
};

// How a store sets up its connection. The defaults are the program's; the
// admin tool and tests change them. A backend takes what applies to it.
struct StoreOptions {
    // How long an operation waits for a lock another copy of the program
    // holds before it fails with "database is locked".
    int busyTimeoutMs = 5000;
    // Whether open reads every page of the file (PRAGMA quick_check), so that
    // a damaged page is refused at the start and not when a query first
    // reaches it. It costs about 30 ms on a file of 32,767 swimmers and
    // leaves the pages in the cache for the first list.
    bool checkPages = true;
    // A connection that only reads (the admin tool's check and backup): it
    // works on a file or folder that cannot be written, and every change
    // through it fails. It never upgrades: an older store is read as it is.
    bool readOnly = false;
    // What open does with a store whose tables are of an older version than
    // this program's (schema.h). A newer one is always refused.
    SchemaUse olderSchema = SchemaUse::Upgrade;
    // Told of an upgrade at open, step by step.
    UpgradeHooks upgrade{};
    // Whether a file that copy-to-server marked as moved to a server opens
    // (the admin tool's check, backup and export). The program refuses one,
    // naming the server, so that a stale copy of the register never stands
    // in for the server's.
    bool openMoved = false;
    // The file's lock, which tells copy-to-server whether a copy of the
    // program has the file open (the engine holds none while it is idle).
    FileLock fileLock = FileLock::Shared;
    // How long a server operation may take, connecting included: past it the
    // connection is given up and the operation fails, so that a server that
    // stops answering holds no window for longer.
    int serverDeadlineMs = 15000;
    // Where set, a failure of an operation that wrote nothing and after which
    // the store can be used again goes here instead of to the failure
    // handler: the server could not be reached (nor reached again once), or
    // a text holds a character the server cannot store; or, through a
    // computer's session, a change whose answer was lost and whose server
    // could not be reached again, which is not known to be stored but,
    // made again unchanged, lands once. A window that saves can then keep
    // its texts for another try.
    StoreFailure onNothingWritten{};
    // A server store from Schema::guardedServer on: true (a session of the
    // program, StoreFactory::openForSession) calls the functions of
    // zelvora_api, which act only for the account signed in through the
    // store; false (the admin tool, as the tables' owner) reads and writes
    // the tables themselves.
    bool serverFunctions = false;
    // Told, with its message for the user, of a sign-in or a recovery that
    // the server refused for a while after too many failed tries for the
    // name; the operation then finds no account.
    std::function<void(const QString& message)> onRefused{};
    // A test seam of the server store, called once each statement of a write
    // outside a transaction has been sent and before its answer is read: 1
    // the start of the write's own transaction, 2 the write, 3 the commit;
    // again at each repeat of the write.
    std::function<void(int step)> afterWriteSent{};
};

// What an edit or a delete of a swimmer came to. Either writes only the row
// of that id and owner that still has the version the caller read.
enum class SwimmerWrite {
    Written,
    // The row is there but was written since it was read (on another
    // computer, or by another copy of the program): nothing was written.
    Changed,
    // The owner has no row of that id (none was chosen, it was deleted, or
    // it is another account's): nothing was written. A failed operation
    // returns it as well.
    Gone,
};

// What a change of one test came to.
enum class EvaluationWrite {
    Written,
    // The owner has no test of that id (it was deleted, or it is another
    // account's): nothing was written. A failed operation returns it as well.
    Gone,
    // The test is its swimmer's only one, which is not deleted: nothing was
    // written.
    OnlyOne,
};

// The operations through which the windows and the admin tool read and
// change data, whichever store holds it: the encrypted file (FileStore) or a
// server. Every value travels as a statement parameter; an operation
// completes or leaves nothing behind. A failure inside an operation goes to
// the handler given at open.
class Store {
public:
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    virtual bool isOpen() const = 0;
    // Closes the connection; later operations fail. Safe to call twice.
    virtual void close() = 0;

    // Sign-in: user name ignoring letter case (every alphabet), password exact.
    virtual UserLookup FindUserByLogin(const QString& username, const QString& password) = 0;
    // Accounts whose user name equals this one ignoring letter case.
    virtual UserLookup FindUserByUsername(const QString& username) = 0;
    virtual UserLookup LoadUser(qint32 userId) = 0;
    // The recovery of a forgotten password: the account of the user name
    // (ignoring letter case, as FindUserByUsername), then its birth date,
    // its secret question and its answer (exact), the first that differs
    // ending the checks (checkRecovery); the password only when all four
    // agree. Changes no account.
    virtual Recovery RecoverPassword(const QString& username, const QDate& dob, qint16 question,
                                     const QString& answer) = 0;
    // Checks for a user name equal ignoring case and inserts as one step, so
    // that two copies of the program cannot both add it. Returns false,
    // writing nothing, when the name is taken.
    virtual bool InsertUser(const UserRecord& user) = 0;
    // Returns whether a row was written (false for an unknown id).
    virtual bool UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                                   const QString& secreta) = 0;

    // Every account's id, full name and user name, by id; for the admin tool,
    // so never the password or the answer.
    virtual std::vector<UserRecord> ListUsers() = 0;

    // The user's swimmers sorted by name, ignoring letter case, in Spanish
    // order (accents with their base letter, n-tilde after n). Null columns
    // read as empty text.
    virtual std::vector<SwimmerRecord> ListSwimmers(qint32 userId) = 0;
    // Returns the new row's id; the row has SwimmerRecord::firstVersion. The
    // swimmer's first test, dated takenOn (invalid for none), is added with it.
    virtual qint32 InsertSwimmer(qint32 userId, const SwimmerTexts& texts,
                                 const QDate& takenOn = QDate()) = 0;
    // Both write only the row of id that belongs to ownerId and still has
    // the version the caller read (ListSwimmers); an edit raises it by one.
    virtual SwimmerWrite UpdateSwimmer(qint32 id, qint32 ownerId, qint64 version,
                                       const SwimmerTexts& texts) = 0;
    virtual SwimmerWrite DeleteSwimmer(qint32 id, qint32 ownerId, qint64 version) = 0;

    // A swimmer's tests. Every swimmer has at least one: InsertSwimmer adds
    // its first, with the date given (none for an undated one), in the same
    // transaction as the row; UpdateSwimmer writes the same nine texts into
    // the latest one; DeleteSwimmer deletes them all with the row. Each
    // change below that makes another test the latest writes that test's
    // texts into the swimmer's row (raising its version) in the same
    // transaction, so the list and the history never disagree. Each acts only
    // on rows of ownerId; another account's ids write nothing.
    //
    // The owner's swimmer's tests, oldest first in the order of takenBefore
    // (records.h): the last is the one the swimmer's row holds. Empty for a
    // swimmer that is not the owner's.
    virtual std::vector<EvaluationRecord> ListEvaluations(qint32 swimmerId, qint32 ownerId) = 0;
    // Adds a test of the owner's swimmer dated takenOn (invalid for none).
    // Returns the new row's id, or 0, writing nothing, when the owner has no
    // swimmer of that id.
    virtual qint32 InsertEvaluation(qint32 swimmerId, qint32 ownerId, const QDate& takenOn,
                                    const EvaluationTexts& texts) = 0;
    // Dates a test anew (invalid for none).
    virtual EvaluationWrite UpdateEvaluationDate(qint32 evaluationId, qint32 ownerId,
                                                 const QDate& takenOn) = 0;
    // Deletes a test; a swimmer's only test is refused (the swimmer is
    // deleted instead).
    virtual EvaluationWrite DeleteEvaluation(qint32 evaluationId, qint32 ownerId) = 0;

    // Whether another connection (another computer, or another copy of the
    // program on the same file) may have changed the swimmers since the
    // previous call, so that a list read before is out of date; the store's
    // own writes do not count. It cannot tell whose swimmers changed. Cheap
    // enough for every second; a store that cannot tell (closed, or its
    // connection lost) says no change, and the next operation reports why.
    virtual bool changedSinceLastCheck() = 0;

    // The version of the store's tables (schema.h), as open found it or an
    // upgrade left it.
    virtual int schemaVersion() const = 0;
    // Brings the tables to this program's version in one transaction, step
    // by step (nothing to do when they are); a file keeps a copy of itself
    // beside it first. Reads the version again under the write lock, so of
    // two copies starting at once only one upgrades. False with *error set
    // after a failure, which leaves the store as it was.
    virtual bool Upgrade(const UpgradeHooks& hooks, QString* error) = 0;

    // Maintenance, for the admin tool. These report failures to their caller
    // instead of the failure handler.
    // {"ok"} for a sound store, otherwise its findings, one a line.
    virtual QStringList IntegrityCheck() = 0;
    // Every row of both tables and the last id each has handed out, read in
    // one snapshot.
    virtual std::optional<StoreContents> ReadAll(QString* error) = 0;
    // Adds every row, keeping the ids and the last ids handed out, into a
    // store of this program's version whose tables are empty, then reads
    // them back and compares, all in one transaction: a failed check leaves
    // the store empty. Refuses a store that holds any row.
    virtual bool InsertAll(const StoreContents& contents, QString* error) = 0;

protected:
    Store() = default;
};

// The store's fixed names, shared with the admin tool.
namespace StoreFiles {
inline constexpr const char* databaseFileName = "dravel.mdb";
}
