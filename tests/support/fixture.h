// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "probe.h"
#include "shell/fatal.h"
#include "store/filestore.h"
#include "store/records.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(SwimmerWrite)

// How QCOMPARE shows the outcome of an edit or a delete.
inline char* toString(SwimmerWrite write)
{
    switch (write) {
    case SwimmerWrite::Written:
        return qstrdup("Written");
    case SwimmerWrite::Changed:
        return qstrdup("Changed");
    case SwimmerWrite::Gone:
        return qstrdup("Gone");
    }
    return qstrdup("?");
}

namespace ZelvoraTest {

class ServerDatabase;

// The store a run of the tests uses: the encrypted file, or with
// ZELVORA_TEST_STORE=server a database of its own on the test PostgreSQL
// server. The test command runs the store's tests and the windows' tests
// once with each.
enum class Backend { File, Server };
Backend testedBackend();

// A program folder of its own for one test: a fresh temporary folder that the
// settings reader takes as the program's folder, with a zelvora.ini holding
// the database password and, unless asked not to, a new empty dravel.mdb.
// On the server backend the settings name a new database of the test
// server instead, as the computers' role, with the tables unless asked not
// to, dropped again at the end. The previous program folder comes back when it is destroyed. Setup
// failures end the test program with a message, since nothing after them could pass. The password
// is the raw test key unless a test gives one: a passphrase costs a key derivation at every open,
// and only tests of the key path need one.
class TempProgram {
public:
    enum class Database { Create, None };

    explicit TempProgram(const QByteArray& password = rawTestKey,
                         Database database = Database::Create);
    ~TempProgram();
    TempProgram(const TempProgram&) = delete;
    TempProgram& operator=(const TempProgram&) = delete;

    QString folder() const { return m_dir.path(); }
    QString databasePath() const;
    QByteArray password() const { return m_password; }

    // Both go through one connection of the fixture's, opened at the first
    // call and kept. addUser returns the new account's id, or 0 when the name
    // was taken.
    qint32 addUser(const QString& fullname, const QString& username, const QString& password,
                   QDate dob, qint16 secretq, const QString& secreta);
    qint32 addSwimmer(qint32 userId, const SwimmerTexts& texts);
    // Runs SQL on a connection of its own, as another program would: on the
    // file with the key, on the server as its superuser. Returns the first
    // value a query gives, empty when there is none.
    QString execSql(const QString& sql);
    // Closes the fixture's own connection, for tests that replace, rekey or
    // take away the file; the next addUser or addSwimmer opens it again.
    void closeStore() { m_store.reset(); }

    // The store of the tested backend, failures to the fatal path; on the
    // server as the tables' owner, as the admin tool opens it.
    std::unique_ptr<Store> openStore() const;
    // The fixture's own connection of openStore, opened at its first use.
    Store& ownerStore();
    // The program folder made last and not yet destroyed; null when none.
    static TempProgram* current();
    // The file alone, for the tests of what only the file has.
    std::unique_ptr<FileStore> openFileStore() const;
    // The server database; null on the file backend.
    const ServerDatabase* serverDatabase() const { return m_server.get(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_password;
    QString m_previousFolder;
    TempProgram* m_previousProgram;
    std::unique_ptr<ServerDatabase> m_server;
    std::unique_ptr<Store> m_store;
};

// Replaces the fatal handler for its lifetime and records every description
// it receives; the replaced handler returns, so the failing operation returns
// its empty result.
class FatalRecorder {
public:
    FatalRecorder();
    ~FatalRecorder();
    FatalRecorder(const FatalRecorder&) = delete;
    FatalRecorder& operator=(const FatalRecorder&) = delete;

    const QStringList& messages() const { return m_messages; }

private:
    QStringList m_messages;
    FatalHandler m_previous;
};

// A digest of a file's bytes, to show that something left it untouched;
// empty when the file cannot be read.
QByteArray fileHash(const QString& path);

// The swimmers' names, in the rows' order.
QStringList swimmerNames(const std::vector<SwimmerRecord>& rows);

// Texts from their values in column order (SwimmerTexts tells which column
// holds what), for tests that spell out every text; a list of another length
// ends the test program.
SwimmerTexts swimmerTexts(const QStringList& values);
EvaluationTexts evaluationTexts(const QStringList& values);

// A swimmer as the evaluation window would register one, every text filled.
SwimmerTexts swimmer(const QString& name);

// Rows as comparable text: id, owner, version and the twelve texts.
QStringList rowTexts(const std::vector<SwimmerRecord>& rows);

} // namespace ZelvoraTest
