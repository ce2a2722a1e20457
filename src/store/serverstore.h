// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/store.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct ServerParam;
struct MarkedCall;

// The store on a PostgreSQL server that several computers share: the same
// operations, with the same meaning, as the encrypted file's. Every value
// travels as a text parameter; every operation is one statement or one
// transaction, so it commits whole or leaves nothing.
//
// User names compare through the collation zelvora_name (ICU, secondary
// strength: letter case ignored in every alphabet, accents counting), and a
// unique index under it lets the server itself refuse a name taken in other
// letter case, even when two computers add it at once.
class ServerStore final : public Store {
public:
    // Connects with a libpq connection string or URI. One that says nothing
    // about sslmode, or gives it no value, gets verify-full: over TCP the
    // link is encrypted and the server's certificate checked against the
    // root certificate and the host name; a weaker mode only where the
    // string names it. Then checks that both tables have their columns. On
    // failure returns null and sets *error to the cause in Spanish and the
    // server's own words (host, reason); *error never holds a secret of the
    // string (serverconnection.h). Failures of later operations go to
    // onFailure. Of the options it takes the lock wait and read-only (the
    // server refuses every change); the pages are the server's own business.
    static std::unique_ptr<ServerStore> open(const QString& connection, QString* error,
                                             StoreFailure onFailure,
                                             const StoreOptions& options = {});

    // Creates the collation, both tables and their indexes of the program's
    // version, and the table of the version, in the database the connection
    // names, in one transaction. Refuses a database that already has any of
    // them.
    // From Schema::guardedServer on, clientRole (Schema::defaultClientRole
    // when empty), which the administrator creates beforehand, gets what the
    // computers may do; a role that does not exist is refused.
    static bool create(const QString& connection, QString* error,
                       const QString& clientRole = QString());
    // The role the next Upgrade grants the computers' rights to; the one the
    // database remembers (or Schema::defaultClientRole) when none is set. An
    // upgrade of a database at this program's version grants a role other
    // than the one it remembers, and remembers it.
    void setClientRole(const QString& role) { m_clientRole = role; }
    // What the last create or Upgrade granted, for the admin tool to say.
    QString grantedRole() const { return m_grantedRole; }

    // The connection string as it may be shown: parsed, every secret masked.
    static QString displayConnection(const QString& connection);

    ~ServerStore() override;

    // Whether the operations go through the server's functions, with the
    // session of the account signed in (StoreOptions::serverFunctions).
    bool usesFunctions() const { return m_functions; }

    // Open until close(), also while a lost connection waits to be made again.
    bool isOpen() const override { return !m_closed; }
    // Ends the session of the account signed in, then the connection.
    void close() override;

    UserLookup FindUserByLogin(const QString& username, const QString& password) override;
    UserLookup FindUserByUsername(const QString& username) override;
    UserLookup LoadUser(qint32 userId) override;
    Recovery RecoverPassword(const QString& username, const QDate& dob, qint16 question,
                             const QString& answer) override;
    // The server's unique index decides, so two computers cannot both add
    // the name.
    bool InsertUser(const UserRecord& user) override;
    bool UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                           const QString& secreta) override;
    std::vector<UserRecord> ListUsers() override;
    // In the order of sortByName (nameorder.h), the same as from the file.
    std::vector<SwimmerRecord> ListSwimmers(qint32 userId) override;
    qint32 InsertSwimmer(qint32 userId, const SwimmerTexts& texts,
                         const QDate& takenOn = QDate()) override;
    SwimmerWrite UpdateSwimmer(qint32 id, qint32 ownerId, qint64 version,
                               const SwimmerTexts& texts) override;
    SwimmerWrite DeleteSwimmer(qint32 id, qint32 ownerId, qint64 version) override;
    std::vector<EvaluationRecord> ListEvaluations(qint32 swimmerId, qint32 ownerId) override;
    qint32 InsertEvaluation(qint32 swimmerId, qint32 ownerId, const QDate& takenOn,
                            const EvaluationTexts& texts) override;
    EvaluationWrite UpdateEvaluationDate(qint32 evaluationId, qint32 ownerId,
                                         const QDate& takenOn) override;
    EvaluationWrite DeleteEvaluation(qint32 evaluationId, qint32 ownerId) override;
    // By the notices that every write of a swimmer or a test sends on the channel
    // zelvora_changes, but for this connection's own. The first call on a
    // connection starts listening, and says changed: what came before it
    // is unknown.
    bool changedSinceLastCheck() override;

    // {"ok"} when the schema is sound, otherwise one finding per line: both
    // tables with their columns; the collation and the unique index on user
    // names present and valid; no two user names equal under it; every id
    // within 1..2147483647; each id sequence ahead of the largest id, so the
    // next insert cannot collide; no swimmer without a name; and the checks
    // of the tests against the swimmers (Columns::testChecks).
    QStringList IntegrityCheck() override;
    int schemaVersion() const override { return m_version; }
    // Under a lock of its own, so two administrators cannot both upgrade.
    bool Upgrade(const UpgradeHooks& hooks, QString* error) override;
    std::optional<StoreContents> ReadAll(QString* error) override;
    // Takes a lock on both tables first, so no computer adds a row while the
    // copy runs; the id sequences follow the copied ids afterwards.
    bool InsertAll(const StoreContents& contents, QString* error) override;

    // The audit's rows, oldest first, as tab-separated lines: the moment (UTC),
    // the account id, the client's address, its application name (the
    // computer's host name), the action and the swimmer id, each empty where
    // the row has none. Only those from since (invalid for all) and of the
    // account of username (empty for all). For the tables' owner; nullopt
    // with *error set on a failure.
    std::optional<QStringList> ReadAudit(const QDate& since, const QString& username,
                                         QString* error);
    // What the admin tool's check tells besides the findings: how many
    // audit rows name an account that is gone, and whether this connection
    // is the tables' owner (which no computer should use). nullopt with
    // *error set on a failure; both nothing before Schema::guardedServer.
    struct GuardState {
        qint64 auditOfGoneAccounts = 0;
        bool ownerConnection = false;
    };
    std::optional<GuardState> ReadGuardState(QString* error);

    // The raw connection, for tests and benchmarks; null while a lost one
    // has not been made again.
    // Told, during a long InsertAll, how many of its rows have gone to the
    // server so far and of how many.
    void setCopyProgress(std::function<void(qint64 sent, qint64 total)> progress)
    {
        m_copyProgress = std::move(progress);
    }
    pg_conn* handle() const { return m_conn; }
    // The host (or socket folder) and the database the connection reached,
    // as libpq reports them; for the mark of a file moved here.
    QString host() const;
    QString database() const;

private:
    class Result;
    class Editor;
    struct Attempt;
    struct Query;
    struct ListCopy;
    // The isolation of a write outside a transaction.
    enum class Isolation { ReadCommitted, Serializable };

    ServerStore(pg_conn* conn, StoreFailure onFailure);
    // Runs one statement with its parameters as text, within the deadline.
    // Outside a transaction, a connection that was lost (or never made
    // again after an earlier loss) is made again once, and the statement
    // repeated only when it cannot have been applied: a read, or a write
    // whose transaction the server did not commit, which is asked of the
    // server and never guessed. A write outside a transaction runs in one
    // of its own for that, of the isolation given; a serializable one that
    // the server refused for a conflict with another's transaction (it wrote
    // nothing) is repeated whole a few times within the same deadline.
    Result run(const char* sql, const std::vector<ServerParam>& params = {},
               Isolation isolation = Isolation::ReadCommitted, bool write = false);
    // A call of a function that writes: a write, though it reads as a
    // SELECT. The functions lock what they change, so read committed
    // serves them.
    Result runCall(const char* sql, const std::vector<ServerParam>& params);
    // Sends sql (several statements without params; one with them) and
    // waits for its results until deadline, which the connection that
    // overran does not outlive. step is told to the test seam after sending.
    Result exchange(const char* sql, const std::vector<ServerParam>* params,
                    const QDeadlineTimer& deadline, int step = 0);
    // Runs a COPY ... FROM STDIN in the transaction the caller holds: sends
    // the text each call of next appends to its buffer (false once it has
    // appended the last), then the end. Each wait for the server has a
    // deadline of its own, so a long copy that keeps moving is never cut.
    Result copyIn(const char* sql, const std::function<bool(QByteArray& chunk)>& next);
    // Sends sql (several statements, no parameters) in one round trip and
    // gives the result of each that ran; a trouble result alone when the
    // connection failed.
    std::vector<Result> exchangeEach(const char* sql, const QDeadlineTimer& deadline);
    // Sends the statements as one pipeline, in one round trip, and gives a
    // result for each: the server's, or a failed one for each skipped after
    // a failure. A trouble result alone when the connection failed. step is
    // told to the test seam once all is sent.
    std::vector<Result> exchangePipeline(const std::vector<Query>& queries,
                                         const QDeadlineTimer& deadline, int step = 0);
    // A computer's change of the owner's data from Schema::changeNumbers on:
    // the call under a mark of its own, and the owner's changed rows after
    // it where a list was read, all in one round trip; the rows are kept for
    // the next ListSwimmers. After a lost connection the same call, under the
    // same mark, goes once more on a connection made again: stored before,
    // it is not written twice, and its outcome is read. When the server
    // cannot be reached again the outcome is not known, and the mark is kept
    // for the same call made again. momentParam is the parameter that
    // differs between two tries of one change (its moment), or -1.
    Result runMarked(const MarkedCall& call, std::vector<ServerParam> params, qint32 owner,
                     int momentParam);
    // A computer's change: runMarked from Schema::changeNumbers on, else
    // the call alone.
    Result runChange(const QByteArray& call, const MarkedCall& marked,
                     std::vector<ServerParam> params, qint32 owner, int momentParam);
    // The owner's list through the rows that changed since it was last read,
    // or whole; empty after a failure, which has gone to the handler.
    std::vector<SwimmerRecord> listChanged(qint32 owner);
    // Brings m_list up to what the results of list_state and list_changed
    // say; false when they are not those.
    bool applyChanges(const Result& state, const Result& changed, qint32 owner);
    // The pipeline's statements that read the owner's changes since m_list.
    void appendListQueries(std::vector<Query>& queries, qint32 owner) const;
    // Takes in the notices that came in, without waiting; whether one is of
    // another connection's write.
    bool takeOthersNotices();
    // Waits until libpq has sent all it holds; a trouble result otherwise.
    std::optional<Result> flushAll(const QDeadlineTimer& deadline);
    // Every result of what was sent: the first failure stands for them,
    // else the last.
    Result collect(const QDeadlineTimer& deadline);
    // One try of a write outside a transaction, in a transaction of its own.
    Attempt writeOnce(const char* sql, const std::vector<ServerParam>& params,
                      const QDeadlineTimer& deadline, Isolation isolation);
    // The isolation of the writes that keep a swimmer's row and its tests
    // together (the file has one writer at a time).
    Isolation testsIsolation() const;
    // Whether the server committed the transaction xid: "committed",
    // "aborted", "in progress", or empty when it cannot tell.
    QString transactionState(const QString& xid, const QDeadlineTimer& deadline);
    // Connects again with the same string and session settings; false with
    // *why set when the server cannot be reached.
    bool connectAgain(const QDeadlineTimer& deadline, QString* why);
    // The session settings of open, as the connection's start-up options.
    static QByteArray sessionOptions(const QString& lockTimeout, bool readOnly);
    // What the connection just made needs besides them: the LISTEN.
    Result setUpSession(const QDeadlineTimer& deadline);
    // Gives up the connection (lost or overrun), keeping libpq's last words.
    QString dropConnection();
    // The version zelvora_schema holds (1 without the table); nullopt with
    // *error set when it cannot be read or holds no single version.
    std::optional<int> readVersion(QString* error);
    // Whether role exists on the server; false with *error saying how to
    // create it otherwise.
    bool roleExists(const QString& role, QString* error);
    // The client role the database remembers; empty before Schema::guardedServer.
    QString rememberedRole(QString* error);
    // Records version, in the transaction the caller holds.
    bool writeVersion(int version, QString* error);
    // Every row and the last ids, in the transaction the caller holds.
    bool readRows(StoreContents& contents, QString* error);
    // The server's message for a failed result, with the host when the
    // connection was lost.
    QString failureText(const Result& result) const;
    // Hands a failure to the handler; returns so the caller can return its
    // empty result.
    void fail(const char* what, const Result& result);
    UserLookup lookup(const char* what, const Result& result);
    // What the result of an edit or a delete of a swimmer says.
    SwimmerWrite swimmerWrite(const char* what, const Result& result);
    void rollback();
    // The session's token as a parameter; Null before a sign-in, which the
    // server refuses as an ended session.
    ServerParam token() const;
    static QString throttledMessage();

    pg_conn* m_conn = nullptr;
    int m_version = 0;
    // The server process of the connection that listens for changes; 0
    // before the first check, and another connection listens anew.
    int m_listeningProcess = 0;
    StoreFailure m_onFailure;
    StoreFailure m_onNothingWritten;
    std::function<void(int step)> m_afterWriteSent;
    std::function<void(qint64 sent, qint64 total)> m_copyProgress;
    // What connecting again needs: the string, the session's settings.
    QString m_connection;
    QString m_lockTimeout = QStringLiteral("0");
    bool m_readOnly = false;
    int m_deadlineMs = 15000;
    // The server's host and port, for messages while there is no connection.
    QString m_host;
    QString m_port;
    // The connection was lost inside a transaction: every statement fails
    // until the caller's rollback, so that none runs outside it.
    bool m_transactionLost = false;
    // libpq's words when the connection was last lost.
    QString m_lastLoss;
    bool m_closed = false;
    QString m_clientRole;
    QString m_grantedRole;
    // The operations go through the functions of zelvora_api, with the
    // token of the session the last sign-in opened (empty before one).
    bool m_functions = false;
    QString m_token;
    std::function<void(const QString& message)> m_onRefused;
    // The owner's list as the last read left it, sorted, and what the last
    // change read with it for the next ListSwimmers (nothing when another
    // connection wrote since).
    std::unique_ptr<ListCopy> m_list;
    // A change whose outcome was not known: its key and mark, for the same
    // change made again.
    QByteArray m_pendingKey;
    QString m_pendingMark;
};
