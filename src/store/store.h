#pragma once

#include "store/records.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;

// The one connection to the encrypted database file and the operations through
// which the windows read and change data. All SQL of the program lives in
// store.cpp. Every value travels as a statement parameter.
//
// An engine failure inside an operation goes to fatalError() (shell/fatal.h),
// which ends the program; when a test replaces that handler and it returns,
// the operation returns its empty result.
class Store {
public:
    // Opens an existing file read-write (never creates one), applies the key
    // and proves it by reading the schema, then checks that both tables have
    // their columns. On failure returns null and sets *error to the engine's
    // message or to what is missing; *error never holds the key.
    static std::unique_ptr<Store> open(const QString& path, const QByteArray& key, QString* error);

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
