// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Where copy-to-server moved a file's register: the server's host and
// database (never a password) and when, in UTC as ISO 8601.
struct MovedMark {
    QString host;
    QString database;
    QString movedAt;
};

// The store in one encrypted database file (SQLCipher), the program's
// default, which needs nothing installed. All SQL of the file lives in
// filestore.cpp.
class FileStore final : public Store {
public:
    // Opens an existing file read-write (or read-only, as options say; never
    // creates one), applies the key and proves it by reading the schema, then
    // refuses tables of a version newer than the program's, checks that both
    // tables have their columns, (unless options say not to) that every page
    // reads and that every id fits 32 bits, and brings older tables to the
    // program's version as options say (see Upgrade). For a read-write
    // open a file or folder that cannot be written is refused, since every
    // change needs both. A read-write open holds the file's lock shared
    // until close (as options say), so that copy-to-server can tell that no
    // copy of the program has the file open; a file that copy-to-server
    // marked as moved is refused unless options say otherwise. On failure
    // returns null and sets *error to the engine's message or to what is
    // wrong; *error never holds the key. Failures of later operations go to
    // onFailure.
    static std::unique_ptr<FileStore> open(const QString& path, const QByteArray& key,
                                           QString* error, StoreFailure onFailure,
                                           const StoreOptions& options = {});

    // Creates a new, empty encrypted file with both tables of the program's
    // version. Refuses to touch a file that already exists.
    static bool create(const QString& path, const QByteArray& key, QString* error);
    // A new, empty file readable by its owner only, whatever the umask;
    // refuses one that exists.
    static bool createEmptyFile(const QString& path, QString* error);
    // The same inside an empty regular file that exists (a temporary that a
    // backup made for its copy); the file stays when this fails.
    static bool createIn(const QString& path, const QByteArray& key, QString* error);

    ~FileStore() override;

    bool isOpen() const override { return m_db != nullptr; }
    void close() override;

    UserLookup FindUserByLogin(const QString& username, const QString& password) override;
    UserLookup FindUserByUsername(const QString& username) override;
    UserLookup LoadUser(qint32 userId) override;
    Recovery RecoverPassword(const QString& username, const QDate& dob, qint16 question,
                             const QString& answer) override;
    // The check and the insert run in one immediate transaction.
    bool InsertUser(const UserRecord& user) override;
    bool UpdateUserSecrets(qint32 userId, const QString& password, qint16 secretq,
                           const QString& secreta) override;
    std::vector<UserRecord> ListUsers() override;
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
    // By the engine's count of the commits of other connections (PRAGMA
    // data_version), which this connection's own commits leave as it is.
    bool changedSinceLastCheck() override;

    int schemaVersion() const override { return m_version; }
    // Before the first step the file is copied, page by page, to
    // "<file>.v<version>-YYYYMMDD-HHMMSS" beside it (local time, owner-only,
    // through OutputFile like a backup), under the same key; then every step
    // and the new version commit as one transaction of the engine, so a
    // kill at any point leaves the old tables or the new ones.
    bool Upgrade(const UpgradeHooks& hooks, QString* error) override;
    // The copies that upgrades kept beside the file at path, oldest first.
    static QStringList upgradeCopies(const QString& path);

    // The engine's integrity check, with a last line saying why when a page
    // the engine cannot read stopped the check itself; once every page
    // reads, the checks of the tests against the swimmers
    // (Columns::testChecks).
    QStringList IntegrityCheck() override;
    // The engine's own backup into the empty or new file at path under key,
    // page by page in one step under one read lock, so the copy is of one
    // moment and copies of the program can still save once it is done. It
    // keeps the file as it is: its version and any table or column beyond
    // the program's.
    bool PageCopyTo(const QString& path, const QByteArray& key, QString* error);
    std::optional<StoreContents> ReadAll(QString* error) override;
    bool InsertAll(const StoreContents& contents, QString* error) override;
    // Encrypts every page again under key, in one transaction of the engine:
    // the file opens with the old key until it commits, with the new one
    // after. When it fails, *locked (if given) says whether another
    // connection's lock was the cause; the file then has its old key.
    bool ChangeKey(const QByteArray& key, QString* error, bool* locked = nullptr);

    // The mark of a move to a server, as open found it or MarkMoved and
    // ClearMovedMark left it; nullopt for a file that was not moved.
    const std::optional<MovedMark>& movedMark() const { return m_moved; }
    enum class MoveResult {
        Moved,           // copied, and the mark committed
        NotMarked,       // the mark could not be written; copy did not run
        NotCopied,       // copy failed; the mark was taken back
        CopiedNotMarked, // copied, but the mark did not commit
    };
    // Writes mark, then runs copy (the copy to the server, which commits
    // there) and commits the mark once copy returned true, all in one write
    // transaction of the file: a file that cannot take the mark stops the
    // move before the server is touched. *error says why for every result
    // but Moved.
    MoveResult MarkMoved(const MovedMark& mark, const std::function<bool(QString* error)>& copy,
                         QString* error);
    // Takes the mark away, so that the program opens the file again; false
    // with *error set.
    bool ClearMovedMark(QString* error);

    // The raw handle, for tests and benchmarks.
    sqlite3* handle() const { return m_db; }
    // The result the running operation works on; null between operations.
    sqlite3_stmt* recordset() const { return m_recordset; }

private:
    FileStore(sqlite3* db, QString path, QByteArray key, int version, StoreFailure onFailure);
    // The refusal of tables older than the program's where only an upgrade
    // by the admin tool may change them.
    static QString olderMessage(int version);
    class Editor;
    // Hands an engine failure to the failure handler; returns so the caller
    // can return its empty result.
    void fail(const char* what);
    // Why an edit or a delete of the owner's row id matched nothing.
    SwimmerWrite unwritten(qint32 id, qint32 ownerId, const char* what);
    // A change of the owner's test evaluationId by change (false on an
    // engine failure) and the swimmer's row following its latest test, in
    // one transaction. A delete of a swimmer's only test is refused.
    EvaluationWrite changeTest(qint32 evaluationId, qint32 ownerId, const char* what, bool deletes,
                               const std::function<bool()>& change);
    // The swimmer's row takes its latest test's texts when they differ, in
    // the transaction the caller holds; false after a failure, which rolled
    // it back.
    bool followLatest(qint32 swimmerId, qint32 ownerId, const char* what);

    sqlite3* m_db = nullptr;
    QString m_path;
    // Only for the copy an upgrade keeps, which needs the same key.
    QByteArray m_key;
    int m_version = 0;
    // The engine's count of other connections' commits at the last check.
    qint64 m_commitsSeen = -1;
    // Each operation keeps its open result here while it works (Statement
    // sets and restores it), so that a failure can let go of it, and of the
    // locks it holds, before the handler runs.
    sqlite3_stmt* m_recordset = nullptr;
    // How many rows the last ListSwimmers read.
    size_t m_listedBefore = 0;
    // And how many bytes of text.
    size_t m_listedBytesBefore = 0;
    StoreFailure m_onFailure;
    std::optional<MovedMark> m_moved;
    // The descriptor whose flock says that this copy has the file open; -1
    // when it holds none (a connection that only reads).
    int m_lockFd = -1;
};
