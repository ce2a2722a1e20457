#pragma once

#include "store/records.h"
#include "store/storecontents.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;

// Called with a clear description for every failure inside an operation;
// when it returns, the operation returns its empty result.
using StoreFailureHandler = std::function<void(const QString& description)>;

// The store on a PostgreSQL server that several computers share: the same
// operations, with the same meaning, as the encrypted file's Store. Every
// value travels as a text parameter; every operation is one statement or one
// transaction, so it commits whole or leaves nothing.
//
// User names compare through the collation zelvora_name (ICU, secondary
// strength: letter case ignored in every alphabet, accents counting), and a
// unique index under it lets the server itself refuse a name taken in other
// letter case, even when two computers add it at once.
class ServerStore {
public:
    // Connects with a libpq connection string or URI. One that says nothing
    // about sslmode gets verify-full: over TCP the link is encrypted and the
    // server's certificate checked against the root certificate and the host
    // name; a weaker mode only where the string names it. Then checks that
    // both tables have their columns. On failure returns null and sets
    // *error to the server's own words (host, reason); *error never holds
    // the password.
    static std::unique_ptr<ServerStore> open(const QString& connection, QString* error,
                                             StoreFailureHandler onFailure);

    // Creates the collation, both tables and their indexes in the database
    // the connection names, in one transaction. Refuses a database that
    // already has any of them.
    static bool create(const QString& connection, QString* error);

    // The connection string as it may be shown: parsed, without the password.
    static QString displayConnection(const QString& connection);

    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    bool isOpen() const { return m_conn != nullptr; }
    // Closes the connection; later operations fail. Safe to call twice.
    void close();

    // Sign-in: user name ignoring letter case (every alphabet), password exact.
    UserLookup FindUserByLogin(const QString& username, const QString& password);
    // Accounts whose user name equals this one ignoring letter case.
    UserLookup FindUserByUsername(const QString& username);
    UserLookup LoadUser(qint32 userId);
    // Returns false, writing nothing, when the name is taken in any letter
    // case; the server's unique index decides, so two computers cannot both
    // add it.
    bool InsertUser(const UserRecord& user);
    // Returns whether a row was written (false for an unknown id).
    bool UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                           const QString& secreta);

    // Every account's id, full name and user name, by id; never the password
    // or the answer.
    std::vector<UserRecord> ListUsers();

    // The user's swimmers in the order of sortByName (nameorder.h), the same
    // as from the file. Null columns read as empty text.
    std::vector<SwimmerRecord> ListSwimmers(qint32 userId);
    // Returns the new row's id.
    qint32 InsertSwimmer(qint32 userId, const SwimmerTexts& texts);
    // Both write only a row that belongs to ownerId; they return whether a
    // row was written or deleted.
    bool UpdateSwimmer(qint32 id, qint32 ownerId, const SwimmerTexts& texts);
    bool DeleteSwimmer(qint32 id, qint32 ownerId);

    // Maintenance, for the admin tool. These report failures to their caller
    // instead of the failure handler.
    // {"ok"} when the schema is sound, otherwise one finding per line: both
    // tables with their columns; the collation and the unique index on user
    // names present and valid; no two user names equal under it; every id
    // within 1..2147483647; each id sequence ahead of the largest id, so the
    // next insert cannot collide; no swimmer without a name.
    QStringList IntegrityCheck();
    // Every row of both tables, read in one snapshot.
    std::optional<StoreContents> ReadAll(QString* error);
    // Adds every row, keeping the ids, into a store whose tables are empty,
    // in one transaction; refuses a store that holds any row.
    bool InsertAll(const StoreContents& contents, QString* error);

private:
    class Result;
    struct Param;

    ServerStore(pg_conn* conn, StoreFailureHandler onFailure);
    // Runs one statement with its parameters as text.
    Result run(const char* sql, std::initializer_list<Param> params = {});
    // The server's message for a failed result, with the host when the
    // connection was lost.
    QString failureText(const Result& result) const;
    // Hands a failure to the handler; returns so the caller can return its
    // empty result.
    void fail(const char* what, const Result& result);
    UserLookup lookup(const char* what, const Result& result);
    void rollback();

    pg_conn* m_conn = nullptr;
    StoreFailureHandler m_onFailure;
    QString m_password; // only to keep it out of messages
};
