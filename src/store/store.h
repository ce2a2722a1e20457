#pragma once

#include "store/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct sqlite3;

// How Store::open sets up a connection. The defaults are the program's; the
// admin tool and tests change them.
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
    // through it fails.
    bool readOnly = false;
};

// The one connection to the encrypted database file and the operations through
// which the windows read and change data. All SQL of the program lives in
// store.cpp. Every value travels as a statement parameter.
//
// An engine failure inside an operation goes to fatalError() (shell/fatal.h),
// which ends the program; when a test replaces that handler and it returns,
// the operation returns its empty result.
class Store {
public:
    // Opens an existing file read-write (or read-only, as options say; never
    // creates one), applies the key and proves it by reading the schema, then
    // checks that both tables have their columns and (unless options say not
    // to) that every page reads. For a read-write open a file or folder that
    // cannot be written is refused, since every change needs both. On failure returns null and sets *error to the engine's
    // message or to what is wrong; *error never holds the key.
    static std::unique_ptr<Store> open(const QString& path, const QByteArray& key, QString* error,
                                       const StoreOptions& options = {});

    // Creates a new, empty encrypted file with both tables. Refuses to touch a
    // file that already exists.
    static bool create(const QString& path, const QByteArray& key, QString* error);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    // Closes the file; later operations fail. Safe to call twice.
    void close();

    // Sign-in: user name ignoring letter case (every alphabet), password exact.
    UserLookup FindUserByLogin(const QString& username, const QString& password);
    // Accounts whose user name equals this one ignoring letter case.
    UserLookup FindUserByUsername(const QString& username);
    UserLookup LoadUser(qint32 userId);
    // Checks for a user name equal ignoring case and inserts in one immediate
    // transaction, so that two copies of the program cannot both add it.
    // Returns false, writing nothing, when the name is taken.
    bool InsertUser(const UserRecord& user);
    // Returns whether a row was written (false for an unknown id).
    bool UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                           const QString& secreta);

    // Every account's id, full name and user name, by id; for the admin tool,
    // so never the password or the answer.
    std::vector<UserRecord> ListUsers();

    // Maintenance, for the admin tool. These report failures to their caller
    // instead of the fatal path.
    // The engine's integrity check: {"ok"} for a sound file, otherwise its
    // findings, with a last line saying why when a page the engine cannot
    // read stopped the check itself.
    QStringList IntegrityCheck();
    // Writes a copy of the database into the empty or new file at path,
    // encrypted with key: the engine's own backup, page by page in one step
    // under one read lock, so the copy is of one moment and copies of the
    // program can still save once it is done.
    bool CopyTo(const QString& path, const QByteArray& key, QString* error);
    // Encrypts every page again under key, in one transaction of the engine:
    // the file opens with the old key until it commits, with the new one
    // after. When it fails, *locked (if given) says whether another
    // connection's lock was the cause; the file then has its old key.
    bool ChangeKey(const QByteArray& key, QString* error, bool* locked = nullptr);

    // The user's swimmers sorted by name, ignoring letter case, in Spanish
    // order (accents with their base letter, n-tilde after n). Null columns
    // read as empty text.
    std::vector<SwimmerRecord> ListSwimmers(qint32 userId);
    // Returns the new row's id.
    qint32 InsertSwimmer(qint32 userId, const SwimmerTexts& texts);
    // Both write only a row that belongs to ownerId; they return whether a
    // row was written or deleted.
    bool UpdateSwimmer(qint32 id, qint32 ownerId, const SwimmerTexts& texts);
    bool DeleteSwimmer(qint32 id, qint32 ownerId);

    // The raw handle, for the admin tool's maintenance commands and tests.
    sqlite3* handle() const { return m_db; }

private:
    explicit Store(sqlite3* db);
    // Hands an engine failure to the fatal path; returns so the caller can
    // return its empty result.
    void fail(const char* what);

    sqlite3* m_db = nullptr;
};

// The store's fixed names, shared with the admin tool.
namespace StoreFiles {
inline constexpr const char* databaseFileName = "dravel.mdb";
}
