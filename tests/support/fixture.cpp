// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "testserver.h"

#include "store/storefactory.h"
#include "store/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <optional>

namespace ZelvoraTest {

// Gives a test its own program folder and database, on the backend that an environment variable
// selects once per process, with the file as the choice when it is unset or empty. TempProgram
// switches the settings to a temporary folder, writes them, then creates the database, and its
// destructor undoes this. Accounts and swimmers go through one store connection that is kept open,
// while execSql opens its own on the file backend. The remaining helpers record fatal errors, hash
// files and turn rows into comparable text.
Backend testedBackend()
{
    static const Backend backend = [] {
        const QByteArray name = qgetenv("ZELVORA_TEST_STORE");
        if (name.isEmpty() || name == "file")
            return Backend::File;
        if (name == "server")
            return Backend::Server;
        qFatal("ZELVORA_TEST_STORE must be file or server, not %s", name.constData());
    }();
    return backend;
}

namespace {
// The newest living TempProgram. Each one remembers its predecessor and puts it back, so nested
// ones must be destroyed in the reverse order of their creation.
TempProgram* currentProgram = nullptr;
} // namespace

TempProgram* TempProgram::current() { return currentProgram; }

TempProgram::TempProgram(const QByteArray& password, Database database)
    : m_password(password), m_previousFolder(Settings::programFolder()),
      m_previousProgram(currentProgram)
{
    // The initialiser list has already saved the earlier program and folder, so overwriting them
    // from here on loses nothing.
    currentProgram = this;
    if (!m_dir.isValid())
        qFatal("TempProgram: no temporary folder: %s", qUtf8Printable(m_dir.errorString()));
    // Switched before iniPath() is asked for, so that the settings land in the temporary folder
    // and not in the previous one.
    Settings::setProgramFolder(m_dir.path());
    QString error;
    if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                              QString::fromUtf8(password), &error))
        qFatal("TempProgram: cannot write the settings: %s", qUtf8Printable(error));
    if (testedBackend() == Backend::Server) {
        // From here on a non-null m_server is what sends openStore and execSql to the server
        // instead of the file.
        m_server = std::make_unique<ServerDatabase>(database == Database::Create
                                                        ? ServerDatabase::Schema::Create
                                                        : ServerDatabase::Schema::None);
        if (!Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                                  m_server->clientConnection(), &error))
            qFatal("TempProgram: cannot write the settings: %s", qUtf8Printable(error));
        // No database file is created on the server backend.
        return;
    }
    if (database == Database::Create &&
        !StoreFactory::createFile(databasePath(), m_password, &error))
        qFatal("TempProgram: cannot create the database: %s", qUtf8Printable(error));
}

TempProgram::~TempProgram()
{
    // The connection closes before the server database goes away, since PostgreSQL normally
    // refuses to drop a database that is in use. The temporary folder goes last, when the members
    // are destroyed after this body.
    m_store.reset();
    m_server.reset();
    Settings::setProgramFolder(m_previousFolder);
    currentProgram = m_previousProgram;
}

QString TempProgram::databasePath() const
{
    return QDir(m_dir.path()).filePath(QString::fromLatin1(StoreFiles::databaseFileName));
}

std::unique_ptr<Store> TempProgram::openStore() const
{
    if (m_server)
        return m_server->open(fatalError);
    return openFileStore();
}

// A failure to open ends the test program here, so callers get a usable store. Failures in later
// operations go to fatalError, which a FatalRecorder can intercept.
std::unique_ptr<FileStore> TempProgram::openFileStore() const
{
    QString error;
    auto store = StoreFactory::openFile(databasePath(), m_password, &error, fatalError);
    if (!store)
        qFatal("TempProgram: cannot open the database: %s", qUtf8Printable(error));
    return store;
}

Store& TempProgram::ownerStore()
{
    // Also opens a new connection after closeStore, so references returned before that call must
    // not be used any more.
    if (!m_store)
        m_store = openStore();
    return *m_store;
}

qint32 TempProgram::addUser(const QString& fullname, const QString& username,
                            const QString& password, QDate dob, qint16 secretq,
                            const QString& secreta)
{
    // The record carries 0 as its id; the real one is read back by the lookup below.
    if (!ownerStore().InsertUser({0, fullname, username, password, dob, secretq, secreta}))
        return 0;
    // User names are unique ignoring case, so this finds just the new account.
    const UserLookup found = ownerStore().FindUserByUsername(username);
    if (found.count != 1)
        qFatal("TempProgram: the new account was not found");
    return found.first.user_id;
}

qint32 TempProgram::addSwimmer(qint32 userId, const SwimmerTexts& texts)
{
    return ownerStore().InsertSwimmer(userId, texts);
}

QString TempProgram::execSql(const QString& sql)
{
    if (m_server)
        return m_server->execSql(sql);
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(databasePath());
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The key has to be set before any SQL makes the engine read the encrypted file.
    if (rc == SQLITE_OK)
        rc = sqlite3_key(db, m_password.constData(), static_cast<int>(m_password.size()));
    // The optional tells "no row yet" from "the first value was empty or NULL", so a later row
    // cannot replace an empty first value.
    std::optional<QString> first;
    // SQLite calls this once per row. It captures nothing, so it converts to a plain function
    // pointer, and the result travels through context. For rows 7 and 8 it keeps 7.
    const auto keepFirst = [](void* context, int columns, char** values, char**) {
        auto* value = static_cast<std::optional<QString>*>(context);
        if (!*value && columns > 0)
            *value = QString::fromUtf8(values[0] ? values[0] : "");
        // Zero lets the execution go on, so later rows and further statements in the same text
        // still run.
        return 0;
    };
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.toUtf8().constData(), keepFirst, &first, nullptr);
    // Copied before the close, because the message belongs to the connection. Without a handle,
    // the text comes from the result code alone.
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A handle can exist even when opening failed, so it is closed on both paths; a null one is
    // ignored.
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        qFatal("TempProgram::execSql: %s\n%s", qUtf8Printable(message), qUtf8Printable(sql));
    return first.value_or(QString());
}

// The handler holds a pointer to this object, which must therefore stay in place until the
// destructor restores the previous handler. m_messages is declared first, so it exists before the
// handler is set.
FatalRecorder::FatalRecorder()
    : m_previous(
          setFatalHandler([this](const QString& description) { m_messages.append(description); }))
{
}

FatalRecorder::~FatalRecorder() { setFatalHandler(std::move(m_previous)); }

// An empty file still gives a 32-byte digest, so it differs from the empty result for a file that
// cannot be opened.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

namespace {
// Checks the length before copying by index, so value i always goes to column i and no column is
// left unfilled.
template <class Texts> Texts textsOf(const QStringList& values)
{
    if (values.size() != Texts::count)
        qFatal("%d texts where %d were expected", static_cast<int>(values.size()), Texts::count);
    Texts texts;
    for (int i = 0; i < Texts::count; ++i)
        texts.at(i) = values.at(i);
    return texts;
}
} // namespace

SwimmerTexts swimmerTexts(const QStringList& values) { return textsOf<SwimmerTexts>(values); }

EvaluationTexts evaluationTexts(const QStringList& values)
{
    return textsOf<EvaluationTexts>(values);
}

// The values are in column order with the name first, and their number must match
// SwimmerTexts::count, or textsOf ends the program.
SwimmerTexts swimmer(const QString& name)
{
    return swimmerTexts(
        {name, QStringLiteral("55 1234 5678"), QStringLiteral("Calle de Alcalá 123, 4º B, Madrid"),
         QStringLiteral("18.5"), QStringLiteral("180"), QStringLiteral("180"),
         QStringLiteral("0.55"), QStringLiteral("1.51"), QStringLiteral("3.42"),
         QStringLiteral("bueno"), QStringLiteral("regular"), QStringLiteral("200")});
}

QStringList rowTexts(const std::vector<SwimmerRecord>& rows)
{
    QStringList result;
    for (const SwimmerRecord& row : rows) {
        // The numbers come before the texts: id 7, owner 2 and version 1 give a row starting
        // "7|2|1|". Including the version makes an edit visible even when the texts end up the
        // same.
        QStringList fields{QString::number(row.id), QString::number(row.user_id),
                           QString::number(row.version)};
        for (int i = 0; i < SwimmerTexts::count; ++i)
            fields.append(row.at(i));
        result.append(fields.join(u'|'));
    }
    return result;
}

QStringList swimmerNames(const std::vector<SwimmerRecord>& rows)
{
    QStringList names;
    for (const SwimmerRecord& row : rows)
        names.append(row.fullname);
    return names;
}

} // namespace ZelvoraTest
