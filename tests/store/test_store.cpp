// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/storefactory.h"
#include "store/settings.h"
#include "store/statement.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

#include <sqlite3.h>

#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace ZelvoraTest;

namespace {

// The users table as a file written elsewhere might have it.
QString usersWithout(const QString& dropped)
{
    // The first word of each entry is the bare column name, which the filter below compares. Only
    // user_id has more after it: INTEGER PRIMARY KEY makes it the row's own number in SQLite.
    QStringList columns{QStringLiteral("user_id INTEGER PRIMARY KEY"),
                        "fullname",
                        "username",
                        "password",
                        "dob",
                        "secretq",
                        "secreta"};
    // section() cuts at the first space, so "user_id INTEGER PRIMARY KEY" is compared as
    // "user_id". Dropping "dob" leaves six columns; a name that matches none leaves all seven and
    // would give a table with nothing missing.
    columns.removeIf([&](const QString& c) { return c.section(u' ', 0, 0) == dropped; });
    // The old table has to go first, since CREATE TABLE fails on a name in use. Its rows go with
    // it, so the new table is empty.
    return QStringLiteral("DROP TABLE users; CREATE TABLE users (%1);").arg(columns.join(u", "));
}

// How each kind of open reaches the file: a copy of the program, the admin
// tool reading (check, backup) and copy-to-server.
StoreOptions openedAs(const QString& kind)
{
    // The kinds are the words in the rows of fileLockTellsCopyToServerApart_data. "program" is not
    // compared here: it, like a misspelt kind, falls through to the default options.
    if (kind == u"reader")
        return {.readOnly = true};
    if (kind == u"copy-to-server")
        return {.fileLock = FileLock::Exclusive};
    return {};
}

} // namespace

// Each test builds a TempProgram of its own, so none depends on rows, settings or locks left by
// another. A slot ending in _data fills the table from which QTest runs the slot of the same name
// once per row.
class TestStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createsAnEncryptedPrivateFile();
    void createRefusesAnExistingFile();
    void openDoesNotCreateAMissingFile();
    void openRefusesAWrongPassword();
    void openChecksTablesAndColumns_data();
    void openChecksTablesAndColumns();
    void openRefusesIdsBeyond32Bits_data();
    void openRefusesIdsBeyond32Bits();
    void openStoreUsesTheSettings();
    void rewrittenSettingsKeepModeAndGroup();
    void settingsSavedWithAByteOrderMarkRead();
    void standardShellReadsAndWritesTheFile();
    void engineFailuresGoToTheFatalPath();
    void failuresGoToTheHandlerGivenAtOpen();
    void failedInsertUserLeavesNoTransaction();
    void closedStoreFailsEveryOperation();
    void shortLockIsWaitedFor();
    void fileLockTellsCopyToServerApart_data();
    void fileLockTellsCopyToServerApart();
    void markOfAMove_data();
    void markOfAMove();
    void recordsetHoldsTheWorkingStatement();
};

void TestStore::createsAnEncryptedPrivateFile()
{
    // Database::None leaves the path free. With the default TempProgram a file is already there,
    // and createFile refuses it, as the next test shows.
    TempProgram program("clave de prueba", TempProgram::Database::None);
    QString error;
    QVERIFY2(StoreFactory::createFile(program.databasePath(), program.password(), &error),
             qPrintable(error));

    // The word struct is needed because the function stat hides the type of the same name.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(program.databasePath()).constData(), &info), 0);
    // st_mode also holds the kind of file; the mask keeps the nine permission bits. 0600 is read
    // and write for the owner and nothing for group and others.
    QCOMPARE(info.st_mode & 0777, 0600u);
    QFile file(program.databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // An empty file would pass both of the negative checks that follow, so there must be bytes to
    // look at.
    QVERIFY(bytes.size() > 0);
    // An unencrypted SQLite file starts with this text and keeps its CREATE TABLE statements
    // readable in the schema. Finding neither shows that the header and the schema are both
    // encrypted.
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains("CREATE TABLE"));

    // Opening with the same password proves that the bytes are a usable database and not just
    // noise. The two lookups then reach both tables, friends and users, and find them empty.
    const auto store =
        StoreFactory::openFile(program.databasePath(), program.password(), &error, fatalError);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->ListSwimmers(1).size(), size_t{0});
    QCOMPARE(store->FindUserByUsername(QStringLiteral("nadie")).count, 0);
}

void TestStore::createRefusesAnExistingFile()
{
    TempProgram program;
    const QByteArray before = fileHash(program.databasePath());
    QString error;
    // The password differs from the file's own on purpose: had the file been replaced, the open
    // with program.password() at the end would fail as well as the hash comparison.
    QVERIFY(!StoreFactory::createFile(program.databasePath(), "otra clave", &error));
    QVERIFY(error.contains(program.databasePath()));
    QCOMPARE(fileHash(program.databasePath()), before);
    QVERIFY(StoreFactory::openFile(program.databasePath(), program.password(), &error, fatalError));
}

void TestStore::openDoesNotCreateAMissingFile()
{
    TempProgram program("test-key", TempProgram::Database::None);
    QString error;
    QVERIFY(
        !StoreFactory::openFile(program.databasePath(), program.password(), &error, fatalError));
    // This is SQLite's own message for a file it cannot open, passed on in the error text.
    QVERIFY2(error.contains(QStringLiteral("unable to open database file")), qPrintable(error));
    // SQLite can create a missing database as it opens it. A mistyped path must give an error and
    // not a new, empty file.
    QVERIFY(!QFile::exists(program.databasePath()));
}

void TestStore::openRefusesAWrongPassword()
{
    TempProgram program("la-buena");
    program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                    QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    const QByteArray before = fileHash(program.databasePath());
    QString error;
    // The second wrong password differs from "la-buena" in case alone, so the key has to match
    // exactly.
    for (const QByteArray& wrong : {QByteArray("la-mala"), QByteArray("LA-BUENA")}) {
        QVERIFY(!StoreFactory::openFile(program.databasePath(), wrong, &error, fatalError));
        // SQLCipher cannot tell a wrong key from a damaged file: the first page does not decrypt
        // to a database header, and the engine says that the file is not a database.
        QVERIFY2(error.contains(QStringLiteral("not a database")), qPrintable(error));
        // The message may be shown or logged, so it must not repeat the password tried. Ignoring
        // case also makes the search for "LA-BUENA" find the right password, "la-buena".
        QVERIFY(!error.contains(QString::fromUtf8(wrong), Qt::CaseInsensitive));
    }
    // The engine would take an empty key as none at all.
    QVERIFY(!StoreFactory::openFile(program.databasePath(), QByteArray(), &error, fatalError));
    // The text is the store's own and not the engine's "not a database", so the empty password is
    // told apart from a wrong one.
    QVERIFY2(error.contains(QStringLiteral("vacia")), qPrintable(error));
    QCOMPARE(fileHash(program.databasePath()), before);
}

void TestStore::openChecksTablesAndColumns_data()
{
    // The SQL is run on a complete file before the store opens it; the other column is the table
    // or column name that the error must contain.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("missing"); // empty: the file opens

    QTest::newRow("no users") << "DROP TABLE users"
                              << "users";
    QTest::newRow("no friends") << "DROP TABLE friends"
                                << "friends";
    // Here the table exists and one column is gone, so a check of table names alone would let the
    // file open and fail later, in the middle of an operation.
    QTest::newRow("users without secreta") << usersWithout("secreta") << "secreta";
    QTest::newRow("users without dob") << usersWithout("dob") << "dob";
    QTest::newRow("friends without entrega")
        << "DROP TABLE friends; CREATE TABLE friends (id INTEGER PRIMARY KEY, user_id, fullname, "
           "direccion, mobile, email, folio, phone, accesorios, estado, fecha, condiciones, "
           "modelo)"
        << "entrega";
    // SQLite ignores case in column names, so the queries work on this table and the check at open
    // has to ignore case too. The row inserted gives the test a user to sign in with.
    QTest::newRow("column names in capitals")
        << "DROP TABLE users; CREATE TABLE users (USER_ID INTEGER PRIMARY KEY, FullName, "
           "UserName, PASSWORD, Dob, SecretQ, SECRETA); INSERT INTO users VALUES "
           "(4, 'Ana', 'ana', 'clave', '1980-01-01', 2, 'Toby')"
        << "";
}

void TestStore::openChecksTablesAndColumns()
{
    QFETCH(QString, sql);
    QFETCH(QString, missing);

    TempProgram program;
    program.execSql(sql);
    QString error;
    const auto store =
        StoreFactory::openFile(program.databasePath(), program.password(), &error, fatalError);
    if (missing.isEmpty()) {
        QVERIFY2(store, qPrintable(error));
        // Signing in as "ANA" finds the row stored as "ana": the user name is matched without
        // regard to case, and the query works on the columns named in capitals.
        QCOMPARE(store->FindUserByLogin(QStringLiteral("ANA"), QStringLiteral("clave")).count, 1);
    } else {
        QVERIFY(!store);
        QVERIFY2(error.contains(missing), qPrintable(error));
    }
}

void TestStore::openRefusesIdsBeyond32Bits_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refused"); // "table column"; empty: the file opens

    // Another program may write rows with the CHECKs off.
    const QString user = QStringLiteral("INSERT INTO users (user_id, fullname, username, "
                                        "password) VALUES (%1, 'Otro', 'otro', 'x')");
    // %1 becomes the swimmer's own id and %2 the user_id of its owner, so either can be put out of
    // range while the other stays valid.
    const QString friendRow =
        QStringLiteral("INSERT INTO friends (id, user_id, fullname) VALUES (%1, %2, 'Beto')");
    // Cut to 32 bits, 4294967297 (2^32 + 1) becomes 1, the id of a likely real row, and 2147483648
    // (2^31) becomes -2147483648. The values -1 and 0 fit in 32 bits but lie below the lowest id
    // allowed, so a check of the upper end alone would miss them.
    const std::pair<const char*, const char*> beyond[] = {{"above 32 bits", "4294967297"},
                                                          {"above 31 bits", "2147483648"},
                                                          {"negative", "-1"},
                                                          {"zero", "0"}};
    for (const auto& [name, id] : beyond) {
        // Four values in three columns give twelve rows. In each one a single column is at fault,
        // so the error must name exactly that one.
        QTest::addRow("users.user_id %s", name) << user.arg(id) << "users user_id";
        QTest::addRow("friends.id %s", name) << friendRow.arg(id, "1") << "friends id";
        QTest::addRow("friends.user_id %s", name) << friendRow.arg("5", id) << "friends user_id";
    }
    // An INTEGER PRIMARY KEY refuses a text, but an ordinary column can keep one. Reading it as a
    // number would give 0, so the check has to treat a value that is no integer as out of range.
    QTest::newRow("friends.user_id a text") << friendRow.arg("5", "'uno'") << "friends user_id";
    // The upper limit itself, 2147483647 (2^31 - 1), goes into all three columns at once. It must
    // be accepted, or the check would be one too strict.
    QTest::newRow("largest ids") << user.arg("2147483647") + u';' +
                                        friendRow.arg("2147483647", "2147483647")
                                 << "";
}

// An id the windows cannot carry would be cut and reach another row (Del of a
// swimmer deleting another, a sign-in seeing another's swimmers): such a file
// is refused at open with the table and column named, and left as it was.
void TestStore::openRefusesIdsBeyond32Bits()
{
    QFETCH(QString, sql);
    QFETCH(QString, refused);
    TempProgram program;
    program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                    QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    program.execSql(QStringLiteral("PRAGMA ignore_check_constraints=ON; ") + sql);
    // Taken after the row is written, so a difference at the end could come only from the refused
    // open.
    const QByteArray before = fileHash(program.databasePath());
    QString error;
    const auto store =
        StoreFactory::openFile(program.databasePath(), program.password(), &error, fatalError);
    if (refused.isEmpty()) {
        QVERIFY2(store, qPrintable(error));
        // The owner's id goes into the query and the swimmer's id comes out of it at the limit,
        // both unchanged. at() throws if the list is empty, where an index would read past its
        // end.
        QCOMPARE(store->ListSwimmers(2147483647).at(0).id, 2147483647);
        return;
    }
    QVERIFY(!store);
    // refused is split at its space: "friends user_id" gives "La tabla friends ... valores de
    // user_id ...".
    const QString expected = QStringLiteral("La tabla %1 de la base de datos tiene valores de %2 "
                                            "fuera del intervalo de 1 a 2147483647")
                                 .arg(refused.section(u' ', 0, 0), refused.section(u' ', 1, 1));
    QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY2(error.contains(program.databasePath()), qPrintable(error));
    QCOMPARE(fileHash(program.databasePath()), before);
}

// The program's start: the connection comes from zelvora.ini, and a missing
// file or a wrong password reaches the fatal path with the engine's message.
void TestStore::openStoreUsesTheSettings()
{
    TempProgram program("clave-del-club");
    // It records for the whole test, so the count of two near the end also shows that the
    // successful opens reported nothing.
    const FatalRecorder fatal;
    QVERIFY(OpenStore());
    QVERIFY(modPhone.DbConnection && modPhone.DbConnection->isOpen());
    QCOMPARE(modPhone.DbConnection->ListSwimmers(1).size(), size_t{0});
    CloseStore();
    // Closing also empties the session's pointer, so a later use cannot reach a closed connection
    // by mistake.
    QVERIFY(!modPhone.DbConnection);

    QString error;
    const QString elsewhere = QDir(program.folder()).filePath(QStringLiteral("otro.mdb"));
    // The setting is a bare file name while elsewhere is a full path in the program's folder: a
    // relative path must be taken from that folder and not from the working directory.
    QVERIFY(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::pathKey),
                                 QStringLiteral("otro.mdb"), &error));
    QVERIFY(!OpenStore());
    QVERIFY(!modPhone.DbConnection);
    QVERIFY(!QFile::exists(elsewhere));
    // With the real database moved to the configured name, the setting that has just failed now
    // works. This shows that the failure came from the missing file alone.
    QVERIFY(QFile::rename(program.databasePath(), elsewhere));
    QVERIFY(OpenStore());
    CloseStore();

    // The path is right by now, so the one thing wrong is the password, and the second message
    // must be about the key.
    QVERIFY(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                                 QStringLiteral("clave-de-otro"), &error));
    QVERIFY(!OpenStore());
    QVERIFY(!modPhone.DbConnection);
    QCOMPARE(fatal.messages().size(), 2);
    QVERIFY2(fatal.messages()[0].contains(QStringLiteral("unable to open database file")),
             qPrintable(fatal.messages()[0]));
    QVERIFY2(fatal.messages()[1].contains(QStringLiteral("not a database")),
             qPrintable(fatal.messages()[1]));
    // Both "clave-del-club" and "clave-de-otro" contain this word, so one search shows that
    // neither the file's password nor the one tried is in the message.
    QVERIFY(!fatal.messages()[1].contains(QStringLiteral("clave")));
}

// A packaged installation lets a group read the settings; changing a value
// there must not take that away. A new file is its owner's alone.
void TestStore::rewrittenSettingsKeepModeAndGroup()
{
    TempProgram program;
    const QByteArray ini = QFile::encodeName(Settings::iniPath());
    // Root can give the file to a group other than its own, which shows that the group is really
    // carried over. Another user may be unable to do that and falls back on the group it runs as.
    const gid_t group = ::getuid() == 0 ? 65534 : ::getgid();
    // An owner of -1 tells chown to leave the owner as it is and change the group alone.
    QVERIFY(::chown(ini.constData(), static_cast<uid_t>(-1), group) == 0);
    // 0640 differs from the 0600 that a new file gets, so a rewrite that puts a new file in place
    // without copying the mode would be noticed.
    QVERIFY(::chmod(ini.constData(), 0640) == 0);
    QString error;
    QVERIFY2(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                                  QStringLiteral("otra clave"), &error),
             qPrintable(error));
    struct stat after {};
    QCOMPARE(::stat(ini.constData(), &after), 0);
    // The wider mask takes in the set-id and sticky bits too, so the rewrite may not add those
    // either.
    QCOMPARE(after.st_mode & 07777, mode_t{0640});
    QCOMPARE(after.st_gid, group);
    QCOMPARE(Settings::readValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                                 &error),
             std::optional<QString>(QStringLiteral("otra clave")));

    // There is no file of this name yet and so no mode to keep: writeValue creates it and has to
    // choose the private one itself.
    const QString fresh = QDir(program.folder()).filePath(QStringLiteral("nuevo.ini"));
    QVERIFY(Settings::writeValue(fresh, QStringLiteral("Clave"), QStringLiteral("x"), &error));
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t{0600});
}

// An editor may save the settings with a byte-order mark before the first key.
void TestStore::settingsSavedWithAByteOrderMarkRead()
{
    TempProgram program;
    QFile ini(Settings::iniPath());
    // Truncating leaves the password line as the whole file. With no path key in it, the open also
    // relies on what the program uses when the path is not set.
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The mark stands directly before the key name. If its three bytes were read as part of the
    // name, the password would not be found and OpenStore would fail.
    ini.write("\xEF\xBB\xBF" + QByteArray(Settings::passwordKey) + "=" + program.password() + "\n");
    ini.close();
    const FatalRecorder fatal;
    QVERIFY(OpenStore());
    CloseStore();
    QVERIFY(fatal.messages().isEmpty());
}

// The file must stay a plain SQLCipher database: the engine's shell, given
// the key, reads what the store wrote and writes rows (Nulls included) that
// the store reads.
void TestStore::standardShellReadsAndWritesTheFile()
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        QSKIP("the sqlcipher shell is not installed");

    // The quotes in the password show that both sides agree on the key even when it has to be
    // escaped in SQL.
    TempProgram program("clave con 'comilla'");
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 2, 29), 0, QStringLiteral("Toby"));
    program.addSwimmer(coach, swimmer(QStringLiteral("Zoe")));

    // Runs SQL in a new process of the shell, fed through standard input. The key comes first
    // because SQLCipher needs it before anything reads the file.
    const auto runShell = [&](const QString& sql) {
        QProcess process;
        process.start(shell, {program.databasePath()});
        QByteArray key = program.password();
        // Inside an SQL string a quote is written twice: clave con 'comilla' is sent as 'clave con
        // ''comilla'''.
        key.replace('\'', "''");
        process.write("PRAGMA key='" + key + "';\n" + sql.toUtf8() + "\n");
        // The end of the input is what makes the shell finish. Left open, the shell would go on
        // waiting for commands until the timeout.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return QStringLiteral("<timeout>");
        // Errors are joined to the normal output, so a failed statement cannot pass for one with
        // no result.
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    };

    // The shell prints columns with a bar between them. With a coach id of 1 the line is
    // "1|ana|1980-02-29|0", so the date is stored as readable ISO text.
    QCOMPARE(runShell(QStringLiteral("SELECT user_id, username, dob, secretq FROM users;")),
             QStringLiteral("%1|ana|1980-02-29|0\n").arg(coach));
    const QString schema = runShell(QStringLiteral(".schema"));
    QVERIFY2(schema.contains(QStringLiteral("CREATE TABLE friends")), qPrintable(schema));
    // A collation or function that only the program registers would be unknown to the shell, and
    // statements touching it would fail there. Matching without regard to case must therefore not
    // leave a trace in the schema.
    QVERIFY2(!schema.contains(QStringLiteral("casefold"), Qt::CaseInsensitive), qPrintable(schema));
    QVERIFY2(!schema.contains(QStringLiteral("COLLATE"), Qt::CaseInsensitive), qPrintable(schema));
    QVERIFY2(!schema.contains(QStringLiteral("TRIGGER"), Qt::CaseInsensitive), qPrintable(schema));

    // Statements that succeed print nothing, so an empty output means that both rows went in.
    QCOMPARE(
        runShell(QStringLiteral(
                     "INSERT INTO friends (user_id, fullname, direccion) VALUES (%1, 'Álex', NULL);"
                     "INSERT INTO users (fullname, username) VALUES ('Luis', 'LUIS');")
                     .arg(coach)),
        QString());

    const auto store = program.openFileStore();
    const auto rows = store->ListSwimmers(coach);
    QCOMPARE(rows.size(), size_t{2});
    // "Álex" comes first although it was added last and although its first UTF-8 byte (0xC3) is
    // above that of "Z" (0x5A). A plain byte order would put "Zoe" first.
    QCOMPARE(rows[0].fullname, QStringLiteral("Álex"));
    // One column was set to NULL and the next was left out of the insert; both must read as an
    // empty text and not as a failure.
    QCOMPARE(rows[0].direccion, QString());
    QCOMPARE(rows[0].entrega, QString());
    QCOMPARE(rows[1].fullname, QStringLiteral("Zoe"));
    // The shell stored "LUIS" without knowing of any rule about case, and the store still finds it
    // as "luis". The lookup therefore needs nothing extra written beside the name.
    QCOMPARE(store->FindUserByUsername(QStringLiteral("luis")).count, 1);
}

void TestStore::engineFailuresGoToTheFatalPath()
{
    TempProgram program;
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    const auto store = program.openFileStore();
    // Inserted while the tables still exist, so the update and the delete below name a row that
    // was really there.
    const qint32 id = store->InsertSwimmer(coach, swimmer(QStringLiteral("Zoe")));
    // Another program breaks the file while this connection is open.
    program.execSql(QStringLiteral("DROP TABLE friends; DROP TABLE users"));

    const FatalRecorder fatal;
    QCOMPARE(store->ListSwimmers(coach).size(), size_t{0});
    QCOMPARE(fatal.messages(), QStringList{QStringLiteral("no such table: friends")});
    // From here on each call must return its own value for failure (0, Gone, a count of 0 or
    // false), because the recorder lets the test run on after a fatal report.
    QCOMPARE(store->InsertSwimmer(coach, swimmer(QStringLiteral("Eva"))), 0);
    QCOMPARE(store->UpdateSwimmer(id, coach, SwimmerRecord::firstVersion,
                                  swimmer(QStringLiteral("Eva"))),
             SwimmerWrite::Gone);
    QCOMPARE(store->DeleteSwimmer(id, coach, SwimmerRecord::firstVersion), SwimmerWrite::Gone);
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("clave")).count, 0);
    QCOMPARE(store->LoadUser(coach).count, 0);
    QVERIFY(!store->UpdateUserSecrets(coach, QStringLiteral("nueva"), 1, QStringLiteral("Rex")));
    // Seven operations and seven messages: each failure is reported once, neither swallowed nor
    // repeated by an inner and an outer step.
    QCOMPARE(fatal.messages().size(), 7);
    QCOMPARE(fatal.messages().last(), QStringLiteral("no such table: users"));
}

// The store reports to the handler it was opened with and to nothing else;
// the program's session store is opened with the fatal path.
void TestStore::failuresGoToTheHandlerGivenAtOpen()
{
    TempProgram program;
    const FatalRecorder fatal;
    QVERIFY(OpenStore());
    // Closing the connection under the session is a simple way to make its next operation fail.
    modPhone.DbConnection->close();
    QCOMPARE(modPhone.DbConnection->LoadUser(1).count, 0);
    CloseStore();
    QCOMPARE(fatal.messages(),
             QStringList{QStringLiteral("La conexion con la base de datos esta cerrada.")});

    QString error;
    // Declared before the store, whose handler refers to it, so it is destroyed after the store.
    QStringList handed;
    auto store =
        StoreFactory::openFile(program.databasePath(), program.password(), &error,
                               [&](const QString& description) { handed.append(description); });
    QVERIFY2(store, qPrintable(error));
    program.execSql(QStringLiteral("DROP TABLE friends"));
    QCOMPARE(store->ListSwimmers(1).size(), size_t{0});
    QCOMPARE(handed, QStringList{QStringLiteral("no such table: friends")});
    // Still the one message from the session store: the missing table was reported to the lambda
    // and not to the fatal path as well.
    QCOMPARE(fatal.messages().size(), 1);

    // Without a handler a failure would reach no one: open refuses.
    QVERIFY(!StoreFactory::openFile(program.databasePath(), program.password(), &error, nullptr));
    // There is no handler to call, so the refusal is reported through the error text, like other
    // failures of openFile.
    QVERIFY2(error.contains(QStringLiteral("No failure handler")), qPrintable(error));
}

// A failure between the check and the insert must not leave the write
// transaction open, or every later write of the program would fail.
void TestStore::failedInsertUserLeavesNoTransaction()
{
    TempProgram program;
    // The trigger lets the user name check pass and then stops the insert. RAISE(ABORT) undoes
    // that statement but leaves the surrounding transaction open, so the store has to roll back
    // itself.
    program.execSql(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const auto store = program.openFileStore();
    const UserRecord user{0,
                          QStringLiteral("Ana"),
                          QStringLiteral("ana"),
                          QStringLiteral("clave-secreta"),
                          QDate(1980, 1, 1),
                          1,
                          QStringLiteral("respuesta-secreta")};
    {
        const FatalRecorder fatal;
        QVERIFY(!store->InsertUser(user));
        // The whole message is compared, which also shows that neither the password nor the secret
        // answer of the record is in it.
        QCOMPARE(fatal.messages(), QStringList{QStringLiteral("refused")});
    }
    // Dropping the trigger needs the write lock, which a transaction left open could still hold.
    program.execSql(QStringLiteral("DROP TRIGGER refuse"));

    const FatalRecorder fatal;
    // SQLite refuses a BEGIN inside an open transaction, so this second insert on the same
    // connection works only if the first one was rolled back.
    QVERIFY(store->InsertUser(user));
    QCOMPARE(fatal.messages(), QStringList());
    // Read through a new connection, which sees committed rows alone: the insert was not just
    // visible to the store that made it.
    QCOMPARE(program.openFileStore()->FindUserByUsername(QStringLiteral("ANA")).count, 1);
}

void TestStore::closedStoreFailsEveryOperation()
{
    TempProgram program;
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    const qint32 id = program.addSwimmer(coach, swimmer(QStringLiteral("Zoe")));
    const auto store = program.openFileStore();
    store->close();
    // The second close must do nothing, as an owner may close a store that has been closed
    // already.
    store->close();
    QVERIFY(!store->isOpen());

    // Each entry returns true when the operation gives its value for failure, so one loop can
    // check them all, whatever their return types.
    const std::vector<std::pair<const char*, std::function<bool()>>> operations{
        {"FindUserByLogin", [&] { return store->FindUserByLogin("ana", "clave").count == 0; }},
        {"FindUserByUsername", [&] { return store->FindUserByUsername("ana").count == 0; }},
        {"LoadUser", [&] { return store->LoadUser(coach).count == 0; }},
        {"InsertUser",
         [&] {
             return !store->InsertUser({0, "Luis", "luis", "x", QDate(1990, 1, 1), 0, "y"});
         }},
        {"UpdateUserSecrets", [&] { return !store->UpdateUserSecrets(coach, "x", 1, "y"); }},
        {"ListSwimmers", [&] { return store->ListSwimmers(coach).empty(); }},
        {"InsertSwimmer", [&] { return store->InsertSwimmer(coach, swimmer("Eva")) == 0; }},
        {"UpdateSwimmer",
         [&] {
             return store->UpdateSwimmer(id, coach, SwimmerRecord::firstVersion, swimmer("Eva")) ==
                    SwimmerWrite::Gone;
         }},
        {"DeleteSwimmer",
         [&] {
             return store->DeleteSwimmer(id, coach, SwimmerRecord::firstVersion) ==
                    SwimmerWrite::Gone;
         }},
    };
    for (const auto& [name, operation] : operations) {
        // A new recorder for each round starts empty, so exactly one message is expected each time
        // and a failure names the operation at fault.
        const FatalRecorder fatal;
        QVERIFY2(operation(), name);
        QVERIFY2(fatal.messages().size() == 1, name);
        QVERIFY2(!store->recordset(), name);
    }
    // The swimmer is still there and alone: the insert and the delete tried on the closed store
    // did not reach the file.
    QCOMPARE(program.openFileStore()->ListSwimmers(coach).size(), size_t{1});
}

// Another copy of the program holding the write lock for a moment delays a
// write; it does not fail it.
void TestStore::shortLockIsWaitedFor()
{
    TempProgram program;
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    const auto store = program.openFileStore();
    const auto other = program.openFileStore();
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take no lock until its first
    // write, and there would be nothing to wait for.
    QCOMPARE(sqlite3_exec(other->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
             SQLITE_OK);
    // The lock has to be released from another thread, since this one is about to block inside
    // InsertSwimmer.
    std::thread holder([&] {
        // The other copy's short write, well inside the store's patience.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other->handle(), "COMMIT", nullptr, nullptr, nullptr);
    });
    const FatalRecorder fatal;
    // This write meets the lock and has to wait it out. InsertUser follows because it opens a
    // transaction of its own, which must work just after the wait.
    const qint32 id = store->InsertSwimmer(coach, swimmer(QStringLiteral("Zoe")));
    const bool inserted =
        store->InsertUser({0, QStringLiteral("Luis"), QStringLiteral("luis"), QStringLiteral("x"),
                           QDate(1990, 1, 1), 0, QStringLiteral("y")});
    // Joined before the first check, because a failed check returns from the function, and
    // destroying a thread that is still joinable ends the process.
    holder.join();
    QCOMPARE(fatal.messages(), QStringList());
    QVERIFY(id > 0);
    QVERIFY(inserted);
}

// While an operation runs, the store's result slot holds its statement, and
// it is empty again when the operation returns. (InsertUser also runs the
// transaction's BEGIN and COMMIT, which hold no result.)
void TestStore::recordsetHoldsTheWorkingStatement()
{
    TempProgram program;
    const qint32 coach =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    const qint32 zoe = program.addSwimmer(coach, swimmer(QStringLiteral("Zoe")));
    const qint32 eva = program.addSwimmer(coach, swimmer(QStringLiteral("Eva")));
    const auto store = program.openFileStore();

    // What the callback counts: calls is how often the engine called it, held how often the result
    // slot then contained the running statement.
    struct Seen {
        const FileStore* store;
        int calls = 0;
        int held = 0;
    } seen{store.get()};
    // Called by the engine every few instructions of a running statement.
    sqlite3_progress_handler(
        store->handle(), 1,
        [](void* context) {
            // The engine's C interface carries the struct through as an untyped pointer, since a
            // lambda passed to it cannot capture anything.
            auto* s = static_cast<Seen*>(context);
            ++s->calls;
            // A null second argument asks for the first prepared statement of the connection. It
            // must be the very one in the slot: an empty slot or a statement left from before does
            // not count as held.
            const sqlite3_stmt* running = sqlite3_next_stmt(s->store->handle(), nullptr);
            if (running && s->store->recordset() == running)
                ++s->held;
            // Zero lets the statement go on; any other value would make the engine interrupt it.
            return 0;
        },
        &seen);

    const FatalRecorder fatal;
    // The order matters, as they all work on the same rows. The sign-in comes before
    // UpdateUserSecrets changes the password to "x", and ListSwimmers expects two before "Luz" is
    // added. Zoe and Eva have not been changed when their turn comes, so firstVersion is still
    // their version.
    const std::vector<std::pair<const char*, std::function<bool()>>> operations{
        {"FindUserByLogin", [&] { return store->FindUserByLogin("ANA", "clave").count == 1; }},
        {"FindUserByUsername", [&] { return store->FindUserByUsername("ana").count == 1; }},
        {"LoadUser", [&] { return store->LoadUser(coach).count == 1; }},
        {"UpdateUserSecrets", [&] { return store->UpdateUserSecrets(coach, "x", 1, "y"); }},
        {"ListUsers", [&] { return store->ListUsers().size() == 1; }},
        {"ListSwimmers", [&] { return store->ListSwimmers(coach).size() == 2; }},
        {"InsertSwimmer", [&] { return store->InsertSwimmer(coach, swimmer("Luz")) > 0; }},
        {"UpdateSwimmer",
         [&] {
             return store->UpdateSwimmer(zoe, coach, SwimmerRecord::firstVersion, swimmer("Zoa")) ==
                    SwimmerWrite::Written;
         }},
        {"DeleteSwimmer",
         [&] {
             return store->DeleteSwimmer(eva, coach, SwimmerRecord::firstVersion) ==
                    SwimmerWrite::Written;
         }},
        {"IntegrityCheck", [&] { return store->IntegrityCheck() == QStringList{"ok"}; }},
    };
    for (const auto& [name, operation] : operations) {
        // The counts start again for each operation, so one that does not fill the slot is not
        // hidden by the others.
        seen.calls = seen.held = 0;
        QVERIFY2(operation(), name);
        // Without this, an operation that ran no statement would pass the next check with 0 equal
        // to 0.
        QVERIFY2(seen.calls > 0, name);
        // Equal counts mean that the slot was filled from the first step of the statement to the
        // last, not just at some moment.
        QVERIFY2(seen.held == seen.calls, name);
        QVERIFY2(!store->recordset(), name);
    }
    // Takes the callback out while seen still exists: it is destroyed before the store, which was
    // declared earlier and would keep a pointer to it.
    sqlite3_progress_handler(store->handle(), 0, nullptr, nullptr);
    QCOMPARE(fatal.messages(), QStringList());
}

void TestStore::fileLockTellsCopyToServerApart_data()
{
    // first and second are words for openedAs; refusal is a piece of the message that the second
    // open must give.
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("firstClosed"); // before the second opens
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("refusal"); // empty: the second opens

    const QString inUse = QStringLiteral("close every copy of the program that uses it");
    const QString copying =
        QStringLiteral("\"zelvora-admin copy-to-server\" esta copiando el archivo de la base de "
                       "datos a un servidor; el programa no puede abrirlo mientras tanto.");
    // Both take the lock shared, and shared locks do not shut each other out.
    QTest::newRow("two copies of the program") << "program" << false << "program"
                                               << "";
    QTest::newRow("copy-to-server while a copy has the file")
        << "program" << false << "copy-to-server" << inUse;
    QTest::newRow("copy-to-server once the copy closed it") << "program" << true << "copy-to-server"
                                                            << "";
    // A reader gets on with copy-to-server in either order, here and two rows below, so opening to
    // read takes no lock that conflicts with the exclusive one.
    QTest::newRow("copy-to-server while the tool reads the file")
        << "reader" << false << "copy-to-server"
        << "";
    QTest::newRow("a copy of the program while copy-to-server runs")
        << "copy-to-server" << false << "program" << copying;
    QTest::newRow("the tool reads while copy-to-server runs")
        << "copy-to-server" << false << "reader"
        << "";
    // An exclusive lock shuts out another exclusive one. The message is the one about copies in
    // use, because it depends on what is being opened and not on who holds the lock.
    QTest::newRow("two copy-to-server") << "copy-to-server" << false << "copy-to-server" << inUse;
    QTest::newRow("a copy of the program once copy-to-server ended")
        << "copy-to-server" << true << "program"
        << "";
}

// An idle program holds no lock of the engine, so each copy holds the file's
// own lock shared from open to close, and copy-to-server takes it alone.
// (Each open is a descriptor of its own, so they meet as other processes'.)
void TestStore::fileLockTellsCopyToServerApart()
{
    QFETCH(QString, first);
    QFETCH(bool, firstClosed);
    QFETCH(QString, second);
    QFETCH(QString, refusal);

    TempProgram program;
    const QString path = program.databasePath();
    QString error;
    const auto held =
        StoreFactory::openFile(path, program.password(), &error, fatalError, openedAs(first));
    QVERIFY2(held, qPrintable(error));
    // Only the connection is closed; the object lives on to the end of the test. The lock must
    // therefore go with close() and not wait for the destructor.
    if (firstClosed)
        held->close();
    // Neither an open that works nor one that is refused may change the file, so the hash is
    // compared in both cases.
    const QByteArray before = fileHash(path);
    const auto other =
        StoreFactory::openFile(path, program.password(), &error, fatalError, openedAs(second));
    QCOMPARE(bool(other), refusal.isEmpty());
    // Reading a table shows that the second store is really usable beside the first, and not just
    // created.
    if (other)
        QCOMPARE(other->ListUsers().size(), size_t{0});
    else
        QVERIFY2(error.contains(refusal) && error.contains(path), qPrintable(error));
    QCOMPARE(fileHash(path), before);
    // A refused open leaves the other copy's lock in place.
    if (!other)
        QVERIFY(!StoreFactory::openFile(path, program.password(), &error, fatalError,
                                        openedAs(second)));
}

void TestStore::markOfAMove_data()
{
    QTest::addColumn<QString>("fileSql"); // run on the file first
    QTest::addColumn<bool>("copies");     // what the copy to the server returns
    // Carried as an int, so that the column and the comparison need no registration of the enum
    // with Qt's type system.
    QTest::addColumn<int>("result");      // FileStore::MoveResult
    QTest::addColumn<bool>("copyRan");

    QTest::newRow("copied") << "" << true << int(FileStore::MoveResult::Moved) << true;
    QTest::newRow("the copy fails") << "" << false << int(FileStore::MoveResult::NotCopied) << true;
    // The trigger refuses the row that marks the file. Although the copy would succeed here, it is
    // expected not to run: a file that cannot take the mark must not be copied, or two databases
    // would both pass for the club's register.
    QTest::newRow("the file cannot take the mark")
        << "CREATE TRIGGER refuse BEFORE INSERT ON zelvora_moved "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END"
        << true << int(FileStore::MoveResult::NotMarked) << false;
}

// The mark goes in with the copy or not at all, and is never written before
// the copy may run. A marked file is refused by the program, naming the
// server it went to, and read by the tool; cleared, the program opens it.
void TestStore::markOfAMove()
{
    QFETCH(QString, fileSql);
    QFETCH(bool, copies);
    QFETCH(int, result);
    QFETCH(bool, copyRan);

    TempProgram program;
    program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                    QDate(1980, 1, 1), 0, QStringLiteral("Toby"));
    program.closeStore();
    if (!fileSql.isEmpty())
        program.execSql(fileSql);
    const QString path = program.databasePath();
    // The host and the database name must come back in the refusal below, and all three values
    // when the tool reads the mark.
    const MovedMark mark{QStringLiteral("pool.club.example"), QStringLiteral("zelvora_club"),
                         QStringLiteral("2026-03-14T08:26:53Z")};
    QString error;
    bool ran = false;
    {
        // The scope closes this store before the file is opened again, so what follows is read
        // from the file and not from this connection.
        const auto store = program.openFileStore();
        QVERIFY(!store->movedMark());
        // MarkMoved runs the callback as its copy step. The callback returns whether the copy
        // succeeded and, if not, puts the reason in why.
        const auto outcome = store->MarkMoved(
            mark,
            [&](QString* why) {
                // Set before the result is decided, so a copy that failed is told apart from one
                // that was never started.
                ran = true;
                if (!copies)
                    *why = QStringLiteral("the server said no");
                return copies;
            },
            &error);
        QCOMPARE(int(outcome), result);
        QCOMPARE(ran, copyRan);
        // Checked on the same connection: after a failed copy the mark must be gone at once, not
        // just when the file is next opened.
        QCOMPARE(bool(store->movedMark()), outcome == FileStore::MoveResult::Moved);
        if (outcome != FileStore::MoveResult::Moved)
            QVERIFY(!error.isEmpty());
        // The reason given by the copy reaches the caller word for word, with nothing put in its
        // place.
        if (outcome == FileStore::MoveResult::NotCopied)
            QCOMPARE(error, QStringLiteral("the server said no"));
    }
    const auto reopened = StoreFactory::openFile(path, program.password(), &error, fatalError);
    // A move that failed must cost nothing: the program opens the file as before and Ana is still
    // in it.
    if (result != int(FileStore::MoveResult::Moved)) {
        QVERIFY2(reopened, qPrintable(error));
        QCOMPARE(reopened->FindUserByUsername(QStringLiteral("ana")).count, 1);
        return;
    }
    QVERIFY(!reopened);
    // The message names the server and database from the mark and the setting to correct, so that
    // the user can find the live data. The path is looked for apart, as its place in the text does
    // not matter here.
    QVERIFY2(error.startsWith(QStringLiteral(
                 "Este archivo de la base de datos se copio al servidor pool.club.example (base "
                 "de datos zelvora_club) con \"zelvora-admin copy-to-server\" y ya no es el "
                 "registro del club: el programa no lo abre. Revise DatabaseServer en "
                 "zelvora.ini, que debe nombrar ese servidor.")) &&
                 error.contains(path),
             qPrintable(error));
    // Read-only alone is not enough: the tool's commands say that they read it.
    QVERIFY(
        !StoreFactory::openFile(path, program.password(), &error, fatalError, {.readOnly = true}));
    {
        // openMoved is given without readOnly, since ClearMovedMark has to write to the file.
        const auto tool = StoreFactory::openFile(path, program.password(), &error, fatalError,
                                                 {.openMoved = true});
        QVERIFY2(tool, qPrintable(error));
        QCOMPARE(tool->movedMark()->host, mark.host);
        QCOMPARE(tool->movedMark()->database, mark.database);
        QCOMPARE(tool->movedMark()->movedAt, mark.movedAt);
        // The move left the rows in the local file: the mark stops the program from using them but
        // deletes nothing.
        QCOMPARE(tool->ListUsers().size(), size_t{1});
        QVERIFY2(tool->ClearMovedMark(&error), qPrintable(error));
        QVERIFY(!tool->movedMark());
    }
    // The tool's store was closed at the end of the scope above, so this open reads the cleared
    // mark from the file itself.
    QVERIFY2(program.openFileStore(), qPrintable(error));
}

// This main makes a QCoreApplication, so the tests run without a display. The .moc included next
// is needed because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
