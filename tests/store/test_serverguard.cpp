// SPDX-License-Identifier: GPL-3.0-or-later
// What the computers' role may do on a server: call the functions and
// nothing else; each function acts only for the account of an open session,
// throttles failed sign-ins and recoveries, and writes the audit, which holds
// no secret.
#include "fixture.h"
#include "gui.h"
#include "storecases.h"
#include "testserver.h"

#include "accounts/frmlogin.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/storefactory.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

#include <libpq-fe.h>

using namespace ZelvoraTest;

namespace {

// Checks, against a real PostgreSQL server, what the restricted role of the client computers can
// do there. ServerDatabase gives a test its own database and a way to run SQL with full rights,
// ClientSql sends raw SQL as the restricted role, and a store from computerStore takes the
// program's own path through the server functions. The usual flow is to set up accounts and rows
// as owner, act as a client, then read the tables or the audit as owner to see what really
// happened. Session tokens tie calls to an account, so a sign-in has to come before calls on that
// account's rows.
const QString throttled =
    QStringLiteral("Demasiados intentos fallidos. Espere un minuto e intente de nuevo.");

// A connection of its own as the computers' role, for SQL no store sends.
class ClientSql {
public:
    // A failed connection ends the whole test program through qFatal, so run() can count on an
    // open connection. The temporary UTF-8 bytes live until PQconnectdb has returned, which is
    // long enough because libpq keeps its own copy.
    explicit ClientSql(const ServerDatabase& db)
        : m_conn(PQconnectdb(db.clientConnection().toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            qFatal("ClientSql: %s", PQerrorMessage(m_conn));
    }
    ~ClientSql() { PQfinish(m_conn); }
    // The destructor closes the connection, so a copy would finish the same PGconn a second time.
    ClientSql(const ClientSql&) = delete;
    ClientSql& operator=(const ClientSql&) = delete;

    // The rows' values joined by ',' and the rows by ';', or the error as
    // "ERROR: ...".
    QString run(const QString& sql)
    {
        PGresult* result = PQexec(m_conn, sql.toUtf8().constData());
        QString text;
        const ExecStatusType status = PQresultStatus(result);
        // A statement that returns no rows, such as an UPDATE, ends as PGRES_COMMAND_OK and yields
        // an empty text, the same as a SELECT that finds nothing. Anything else becomes the error
        // text, so that a test can compare refusals like ordinary answers.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            text = QStringLiteral("ERROR: ") + QString::fromUtf8(PQresultErrorMessage(result));
        } else {
            QStringList rows;
            for (int row = 0; row < PQntuples(result); ++row) {
                QStringList values;
                // PQgetvalue gives an empty string for an SQL NULL, so NULL and '' look alike in
                // the result. Two rows (1, a) and (2, b) come out as "1,a;2,b".
                for (int column = 0; column < PQnfields(result); ++column)
                    values.append(QString::fromUtf8(PQgetvalue(result, row, column)));
                rows.append(values.join(u','));
            }
            text = rows.join(u';');
        }
        // The values were copied into QStrings above, so the result can be freed before the text
        // is returned.
        PQclear(result);
        return text;
    }

private:
    PGconn* m_conn;
};

// Every row of the program's tables, to show that nothing was written.
QString contents(const ServerDatabase& db)
{
    // Hashes the users, friends and evaluations tables in a fixed row order, so equal contents
    // give equal hashes. string_agg over an empty table is NULL, and joining NULL with || would
    // make the whole text NULL; coalesce prevents that. Sessions and the audit are not covered, so
    // a sign-in between two calls doesn't by itself change the hash through them.
    return db.execSql(QStringLiteral(
        "SELECT md5(coalesce((SELECT string_agg(u::text, ';' ORDER BY user_id) FROM users u), '') "
        "|| coalesce((SELECT string_agg(f::text, ';' ORDER BY id) FROM friends f), '') || "
        "coalesce((SELECT string_agg(e::text, ';' ORDER BY id) FROM evaluations e), ''))"));
}

UserRecord account(const QString& name, const QString& password, const QString& answer)
{
    // The values go by position: id 0, full name, user name, password, birth date, question number
    // and answer. The recoveries in the tests repeat the date 1 May 1980 and the number 1, so a
    // change here must be made there too.
    return {0, name.toUpper(), name, password, QDate(1980, 5, 1), 1, answer};
}

// The actions of the audit's lines, with the swimmer's id where one is
// named, as "action" or "action #id".
QStringList actions(const QStringList& lines)
{
    // Fields are separated by tabs; the action is at index 4 and the swimmer's id at index 5.
    // value() returns an empty string for an index past the end, so a short line doesn't stop the
    // program. "swimmer added" with id 7 becomes "swimmer added #7".
    QStringList list;
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        list.append(fields.value(5).isEmpty()
                        ? fields.value(4)
                        : fields.value(4) + QStringLiteral(" #") + fields.value(5));
    }
    return list;
}

} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase first, and calls a test
// once for each row that its _data slot adds. Each test creates its own ServerDatabase, so none
// depends on rows left by another.
class TestServerGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { clearLibpqEnvironment(); }

    void clientRoleIsCheckedGrantedAndRemembered();
    void computerConnectionHasItsSettingsAndListens();
    void sessionKeepsOnlyTheTokensHashAndEndsAtClose();
    void clientRoleReachesNoTable_data();
    void clientRoleReachesNoTable();
    void noSessionOfTheAccountReadsOrWritesNothing_data();
    void noSessionOfTheAccountReadsOrWritesNothing();
    void eleventhFailedTryIsThrottled();
    void loginWindowSaysWhenThrottled();
    void auditRecordsEveryWriteAndNoSecret();
    void hostileTextsPassThroughTheFunctions_data();
    void hostileTextsPassThroughTheFunctions();
};

// A role that does not exist is refused before anything is made; the one
// given is granted and remembered, so that a later upgrade keeps it.
void TestServerGuard::clientRoleIsCheckedGrantedAndRemembered()
{
    // Roles belong to the whole PostgreSQL server and not to one database, so the process id keeps
    // two runs at the same time from using the same name.
    const QString role = QStringLiteral("zt_client_%1").arg(QCoreApplication::applicationPid());
    {
        ServerDatabase db(ServerDatabase::Schema::None);
        QString error;
        QVERIFY(!StoreFactory::createServer(db.connection(), &error, role));
        QVERIFY2(error.contains(QStringLiteral("createuser")), qPrintable(error));
        // pg_class lists the tables of the database; a count of 0 for "users" shows that the
        // refusal came before the schema was created.
        QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = "
                                           "'users'")),
                 QStringLiteral("0"));

        db.execSql(QStringLiteral("CREATE ROLE %1").arg(role));
        // Starts one version below the guarded schema, so that the Upgrade below has to cross the
        // step that brings in the functions and their grants.
        makeServerOfVersion(db, Schema::guardedServer - 1, {});
        StoreOptions asIs;
        // Opens the older schema as it stands, which leaves the upgrade to the explicit call after
        // the role has been set.
        asIs.olderSchema = SchemaUse::AsIs;
        auto owner = StoreFactory::openServer(db.connection(), &error, fatalError, asIs);
        QVERIFY2(owner, qPrintable(error));
        owner->setClientRole(role);
        QVERIFY2(owner->Upgrade({}, &error), qPrintable(error));
        QCOMPARE(owner->grantedRole(), role);
        const QString mayCall = QStringLiteral(
            "SELECT has_function_privilege('%1', 'zelvora_api.name_taken(text)', 'EXECUTE')");
        // PostgreSQL writes a boolean as "t" or "f". The second check uses another existing role,
        // to show that the right went to the named role and not to everyone.
        QCOMPARE(db.execSql(mayCall.arg(role)), QStringLiteral("t"));
        QCOMPARE(db.execSql(mayCall.arg(TestServer::shared().clientUser)), QStringLiteral("f"));
        QCOMPARE(db.execSql(QStringLiteral("SELECT name FROM zelvora_client_role")), role);

        // Named again at this version: the new role takes the old one's place.
        owner->setClientRole(TestServer::shared().clientUser);
        QVERIFY2(owner->Upgrade({}, &error), qPrintable(error));
        QCOMPARE(db.execSql(mayCall.arg(role)), QStringLiteral("f"));
        QCOMPARE(db.execSql(mayCall.arg(TestServer::shared().clientUser)), QStringLiteral("t"));
        // PostgreSQL refuses to drop a role that still holds rights, and DROP OWNED clears those
        // in the current database, so it has to run on this connection before the DROP ROLE below.
        db.execSql(QStringLiteral("DROP OWNED BY %1").arg(role));
    }
    // Runs from a second database, after the block has ended the first one and the owner's store.
    // A role can be dropped from any database of the server.
    ServerDatabase(ServerDatabase::Schema::None).execSql(QStringLiteral("DROP ROLE %1").arg(role));
}

// Signs in twice, once by raw SQL and once through a store, to look at what the sessions table
// holds and which row goes away when the store closes.
void TestServerGuard::sessionKeepsOnlyTheTokensHashAndEndsAtClose()
{
    ServerDatabase db;
    QVERIFY(db.open()->InsertUser(account(QStringLiteral("ana"), QStringLiteral("a1"), {})));
    ClientSql client(db);
    const QString token =
        client.run(QStringLiteral("SELECT token FROM zelvora_api.sign_in('ana', 'a1', NULL)"));
    // 32 hexadecimal digits stand for 16 bytes. The stored hash is taken over those decoded bytes
    // and not over the text, hence the decode() in the queries below.
    QCOMPARE(token.size(), 32);
    const QString stored = QStringLiteral("SELECT count(*) FROM sessions WHERE token_hash = %1");
    QCOMPARE(db.execSql(stored.arg("sha256(decode('" + token + "', 'hex'))")), QStringLiteral("1"));
    // Looks for the undecorated token bytes in the same column: finding none shows that the table
    // can't be used to read back a working token.
    QCOMPARE(db.execSql(stored.arg("decode('" + token + "', 'hex')")), QStringLiteral("0"));

    const auto store = computerStore(db);
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("a1")).count, 1);
    // One session is from ClientSql and one from the store. Closing the store removes its own, and
    // the count of 1 afterwards shows that the other one was left alone.
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM sessions")), QStringLiteral("2"));
    store->close();
    QCOMPARE(db.execSql(QStringLiteral("SELECT count(*) FROM sessions")), QStringLiteral("1"));
}

void TestServerGuard::clientRoleReachesNoTable_data()
{
    QTest::addColumn<QString>("sql");
    // The statements cover reading and writing tables, taking a number from a sequence, and
    // calling the private function that writes audit lines. Each statement also serves as the name
    // of its row in the test output.
    for (const char* sql : {"SELECT * FROM users", "SELECT * FROM friends", "SELECT * FROM audit",
                            "SELECT * FROM evaluations", "SELECT * FROM sessions",
                            "UPDATE friends SET fullname = 'x'", "DELETE FROM users",
                            "INSERT INTO audit (at, action) VALUES (now(), 'signed in')",
                            "SELECT nextval(pg_get_serial_sequence('friends', 'id'))",
                            "SELECT zelvora_private.record('signed in', 1)"})
        QTest::newRow(sql) << QString::fromLatin1(sql);
}

// Also after an upgrade of a database whose role had every right on the
// tables: the upgrade takes them away.
void TestServerGuard::clientRoleReachesNoTable()
{
    QFETCH(QString, sql);
    ServerDatabase db(ServerDatabase::Schema::None);
    // Builds the database as it was before the guard, with wide rights already given to the client
    // role. Both places of %1 are filled by the one arg(). The user 'ana' is there for the
    // name_taken call below to find.
    makeServerOfVersion(db, Schema::guardedServer - 1,
                        QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO %1; "
                                       "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO %1; "
                                       "INSERT INTO users (username) VALUES ('ana');")
                            .arg(TestServer::shared().clientUser));
    QString error;
    StoreOptions asIs;
    asIs.olderSchema = SchemaUse::AsIs;
    const auto owner = StoreFactory::openServer(db.connection(), &error, fatalError, asIs);
    QVERIFY2(owner, qPrintable(error));
    QVERIFY2(owner->Upgrade({}, &error), qPrintable(error));

    // Connects after the upgrade and first makes a call that has to succeed. Without it, a role
    // that could reach nothing at all would pass the refusal check too. 'ANA' finds the stored
    // 'ana', so the lookup ignores case.
    ClientSql client(db);
    // The role does reach the server and its functions.
    QCOMPARE(client.run(QStringLiteral("SELECT zelvora_api.name_taken('ANA')")),
             QStringLiteral("1"));
    const QString refused = client.run(sql);
    // Both parts are needed: a misspelt table would also give "ERROR: ", but not for lack of
    // permission.
    QVERIFY2(refused.startsWith(QStringLiteral("ERROR: ")) &&
                 refused.contains(QStringLiteral("permission denied")),
             qPrintable(refused));
}

void TestServerGuard::noSessionOfTheAccountReadsOrWritesNothing_data()
{
    QTest::addColumn<QString>("token"); // forged, expired, or ana's for luis's rows
    QTest::newRow("forged token") << "forged";
    QTest::newRow("expired token") << "expired";
    QTest::newRow("another account's ids") << "other";
}

// Gives luis a swimmer and a test, then tries to read and change them with a token that doesn't
// entitle the caller to them. The answers are checked one by one, and the tables are compared at
// the end in case a call wrote something while answering as if it had not.
void TestServerGuard::noSessionOfTheAccountReadsOrWritesNothing()
{
    QFETCH(QString, token);
    ServerDatabase db;
    {
        const auto owner = db.open();
        QVERIFY(owner->InsertUser(account(QStringLiteral("ana"), QStringLiteral("a1"), {})));
        QVERIFY(owner->InsertUser(account(QStringLiteral("luis"), QStringLiteral("l1"), {})));
    }
    const QString luis = db.execSql(QStringLiteral("SELECT user_id FROM users WHERE username = "
                                                   "'luis'"));
    {
        const auto owner = db.open();
        const qint32 eva = owner->InsertSwimmer(luis.toInt(), swimmer(QStringLiteral("Eva")));
        QVERIFY(owner->InsertEvaluation(eva, luis.toInt(), QDate(2026, 1, 5),
                                        EvaluationTexts::of(ZelvoraTest::swimmer({}))) > 0);
    }
    // Taken after the setup and before the first client call, so that any difference at the end
    // comes from the calls.
    const QString before = contents(db);

    ClientSql client(db);
    // Has the same form as a real token, 32 hexadecimal digits, so it is refused for matching no
    // session and not for being malformed.
    QString session = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Both other cases start from a real sign-in as ana; the expired one is then aged in the
    // table.
    if (token != u"forged") {
        const QString signedIn =
            client.run(QStringLiteral("SELECT token FROM zelvora_api.sign_in('ana', 'a1', NULL)"));
        QCOMPARE(signedIn.size(), 32);
        session = signedIn;
    }
    if (token == u"expired")
        db.execSql(QStringLiteral("UPDATE sessions SET last_used = now() - interval '13 hours'"));
    // On luis's rows, also as if they were ana's.
    const QString owner =
        db.execSql(QStringLiteral("SELECT user_id FROM users WHERE username = 'ana'"));
    // The first two arguments shared by several functions: the token in quotes, then luis's id.
    // With luis as 2, the text is '<token>', 2.
    const QString l = QStringLiteral("'%1', %2").arg(session, luis);
    // The setup added a single swimmer, so the lowest id is Eva's. The highest evaluation id below
    // picks the newest test.
    const QString swimmerId = db.execSql(QStringLiteral("SELECT min(id) FROM friends"));
    const QString testId = db.execSql(QStringLiteral("SELECT max(id) FROM evaluations"));
    const QString texts = QStringLiteral("ARRAY['x','x','x','x','x','x','x','x','x','x','x','x']");
    // update_swimmer is called twice: with luis's id, which is not the session's account, and with
    // ana's own id, which is, so that the refusal then has to come from the swimmer not being
    // hers.
    const QStringList calls{
        QStringLiteral("SELECT * FROM zelvora_api.list_swimmers(%1)").arg(l),
        QStringLiteral("SELECT * FROM zelvora_api.load_account(%1)").arg(l),
        QStringLiteral("SELECT * FROM zelvora_api.list_evaluations('%1', %2, %3)")
            .arg(session, swimmerId, luis),
        QStringLiteral("SELECT zelvora_api.update_account(%1, 'new', 0::smallint, 'new')").arg(l),
        QStringLiteral("SELECT zelvora_api.insert_swimmer(%1, %2, NULL, now())").arg(l, texts),
        QStringLiteral("SELECT * FROM zelvora_api.update_swimmer('%1', %2, %3, 1, %4, now())")
            .arg(session, swimmerId, luis, texts),
        QStringLiteral("SELECT * FROM zelvora_api.update_swimmer('%1', %2, %3, 1, %4, now())")
            .arg(session, swimmerId, owner, texts),
        QStringLiteral("SELECT * FROM zelvora_api.delete_swimmer('%1', %2, %3, 1)")
            .arg(session, swimmerId, luis),
        QStringLiteral("SELECT zelvora_api.insert_evaluation('%1', %2, %3, NULL, %4, now())")
            .arg(session, swimmerId, luis, texts),
        QStringLiteral("SELECT zelvora_api.date_evaluation('%1', %2, %3, NULL, now())")
            .arg(session, testId, luis),
        QStringLiteral("SELECT * FROM zelvora_api.delete_evaluation('%1', %2, %3)")
            .arg(session, testId, luis),
    };
    // Refused as an ended session, or answered with nothing read or written.
    static const QRegularExpression nothing(QStringLiteral("^(|0|0,f|0,0)$"));
    // With ana's valid session the calls answer without an error, and the pattern accepts just an
    // empty result, "0", "0,f" or "0,0". A returned row such as "7,Eva" would fail it. The forged
    // and expired tokens must raise the ended-session error instead.
    for (const QString& call : calls) {
        const QString answer = client.run(call);
        if (token == u"other")
            QVERIFY2(nothing.match(answer).hasMatch(), qPrintable(call + u'\n' + answer));
        else
            QVERIFY2(answer.contains(QStringLiteral("La sesion en el servidor ha terminado")),
                     qPrintable(call + u'\n' + answer));
    }
    QCOMPARE(contents(db), before);
}

// Ten failed tries for a name (sign-ins and recoveries alike) refuse the
// eleventh, even with the right password, for a minute; other names go on,
// and the audit shows each try.
void TestServerGuard::eleventhFailedTryIsThrottled()
{
    ServerDatabase db;
    QVERIFY(db.open()->InsertUser(
        account(QStringLiteral("ana"), QStringLiteral("a1"), QStringLiteral("rex"))));
    QVERIFY(db.open()->InsertUser(account(QStringLiteral("luis"), QStringLiteral("l1"), {})));
    // Declared before the store whose callback writes to it by reference, so it is destroyed after
    // the store.
    QStringList refusals;
    StoreOptions options;
    options.onRefused = [&](const QString& message) { refusals.append(message); };
    const auto store = computerStore(db, options);

    // Nine failures under "ANA"; the tenth below is a recovery for "ana" with the answer in the
    // wrong case. The limit is reached only if both spellings and both kinds of try are counted
    // together.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(store->FindUserByLogin(QStringLiteral("ANA"), QStringLiteral("wrong")).count, 0);
    QCOMPARE(
        store->RecoverPassword(QStringLiteral("ana"), QDate(1980, 5, 1), 1, QStringLiteral("REX"))
            .outcome,
        RecoveryOutcome::Answer);
    // Ten failures are still answered in the ordinary way, without a refusal message. The next try
    // has the right password, so its count of 0 can come only from the throttle.
    QVERIFY(refusals.isEmpty());
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("a1")).count, 0);
    QCOMPARE(refusals, QStringList{throttled});
    QCOMPARE(
        store->RecoverPassword(QStringLiteral("ana"), QDate(1980, 5, 1), 1, QStringLiteral("rex"))
            .outcome,
        RecoveryOutcome::Throttled);
    // The limit goes by name: luis signs in through the same store while ana is held back.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("luis"), QStringLiteral("l1")).count, 1);

    QString error;
    const auto lines = db.open()->ReadAudit({}, QStringLiteral("ana"), &error);
    QVERIFY2(lines, qPrintable(error));
    // Nine refused sign-ins, one refused recovery and two throttled tries make 12 lines, oldest
    // first. The filter on 'ana' leaves out luis's sign-in and takes in the tries spelt "ANA".
    QStringList expected(9, QStringLiteral("sign-in refused"));
    expected << QStringLiteral("recovery refused") << QStringLiteral("sign-in throttled")
             << QStringLiteral("recovery throttled");
    QCOMPARE(actions(*lines), expected);

    // A minute after the last failure the name signs in again.
    db.execSql(QStringLiteral("UPDATE failed_tries SET at = at - interval '61 seconds'"));
    // Moving the recorded failures back 61 seconds puts them just past the minute, without making
    // the test wait for it.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("a1")).count, 1);
}

// The login window shows the server's refusal in a box of its own and stays.
void TestServerGuard::loginWindowSaysWhenThrottled()
{
    ServerDatabase db;
    QVERIFY(db.open()->InsertUser(account(QStringLiteral("ana"), QStringLiteral("a1"), {})));
    TempProgram program(rawTestKey, TempProgram::Database::None);
    QString error;
    // Written before the window is loaded, so that its sign-ins go to this test's server, with the
    // client role's connection.
    QVERIFY(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::serverKey),
                                 db.clientConnection(), &error));
    const GuiSession session;
    frmLogin* login = Flow::load<frmLogin>();
    Flow::showModeless(login);
    FIND_CONTROL(enter, QPushButton, login, "cmdLogin");
    box(login, "txtUsername")->setText(QStringLiteral("ana"));
    box(login, "txtPassword")->setText(QStringLiteral("wrong"));
    // Waits for the button to become enabled, since clicking a disabled button does nothing and no
    // try would be counted.
    QTRY_VERIFY(enter->isEnabled());
    // click() runs the button's handler before it returns, so ten tries have been made when the
    // loop ends. None of them may bring up a message box; that is kept for the throttled one.
    for (int i = 0; i < 10; ++i)
        enter->click();
    QVERIFY(MessageBox::Testing::shown().empty());

    box(login, "txtPassword")->setText(QStringLiteral("a1"));
    enter->click();
    QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
    QCOMPARE(MessageBox::Testing::shown()[0].text, throttled);
    QCOMPARE(MessageBox::Testing::shown()[0].title, QStringLiteral("Zelvora"));
    // The password was right this time, so these two checks show that the refusal kept the user at
    // the login window and did not open the main one.
    QVERIFY(Flow::isLoaded(login));
    QVERIFY(!Flow::find<frmMain>());
}

// A session of every write the windows make, and the audit's line of each,
// in order, naming the account and the swimmer; none of its texts, the
// passwords or the answers is anywhere in it.
void TestServerGuard::auditRecordsEveryWriteAndNoSecret()
{
    // The writes go through the client's store, and the audit is read back through the owner's.
    // The texts used are distinctive words, so that a search of the audit can't match them by
    // chance.
    ServerDatabase db;
    const auto store = computerStore(db);
    QVERIFY(store->InsertUser(account(QStringLiteral("marta"), QStringLiteral("Contrasena1"),
                                      QStringLiteral("RespuestaUno"))));
    // A mistyped password is often close to the real one, so the failed try's text is among the
    // words that must not turn up in the audit.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("marta"), QStringLiteral("Intento9")).count, 0);
    QCOMPARE(store
                 ->RecoverPassword(QStringLiteral("marta"), QDate(1980, 5, 1), 1,
                                   QStringLiteral("RespuestaUno"))
                 .password,
             QStringLiteral("Contrasena1"));
    const UserLookup signedIn =
        store->FindUserByLogin(QStringLiteral("marta"), QStringLiteral("Contrasena1"));
    QCOMPARE(signedIn.count, 1);
    const qint32 me = signedIn.first.user_id;
    QVERIFY(store->UpdateUserSecrets(me, QStringLiteral("Contrasena2"), 2,
                                     QStringLiteral("RespuestaDos")));
    const qint32 id = store->InsertSwimmer(me, swimmer(QStringLiteral("NadadorSecreto")));
    QVERIFY(id > 0);
    // A new swimmer is at version 0, which the update has to name. The update may change it, so
    // the deletion further down takes the version from a fresh list.
    QCOMPARE(store->UpdateSwimmer(id, me, 0, swimmer(QStringLiteral("NadadorOtro"))),
             SwimmerWrite::Written);
    const qint32 test = store->InsertEvaluation(id, me, QDate(2026, 2, 1),
                                                EvaluationTexts::of(swimmer(QStringLiteral("T"))));
    QVERIFY(test > 0);
    QCOMPARE(store->UpdateEvaluationDate(test, me, QDate(2026, 2, 2)), EvaluationWrite::Written);
    QCOMPARE(store->DeleteEvaluation(test, me), EvaluationWrite::Written);
    const auto rows = store->ListSwimmers(me);
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(store->DeleteSwimmer(id, me, rows[0].version), SwimmerWrite::Written);

    QString error;
    const auto lines = db.open()->ReadAudit({}, {}, &error);
    QVERIFY2(lines, qPrintable(error));
    const QString s = QString::number(id);
    // Evaluation lines carry the swimmer's id, not the test's. Listing the swimmers adds no line,
    // and adding a swimmer gives just one.
    QCOMPARE(actions(*lines),
             (QStringList{"account created", "sign-in refused", "recovery shown", "signed in",
                          "account changed", "swimmer added #" + s, "swimmer changed #" + s,
                          "evaluation added #" + s, "evaluation changed #" + s,
                          "evaluation deleted #" + s, "swimmer deleted #" + s}));
    for (const QString& line : *lines) {
        const QStringList fields = line.split(u'\t');
        // The size check comes first because the indexes below need it: QCOMPARE leaves the test
        // when it fails. Index 1 is the account's id, present even on the refused sign-in, and
        // index 3 is the computer's name.
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields[1], QString::number(me));
        QCOMPARE(fields[3], QSysInfo::machineHostName());
    }
    // Casts whole rows of the table to text, so that columns ReadAudit might not show are searched
    // as well.
    const QString everything =
        db.execSql(QStringLiteral("SELECT string_agg(a::text, ' ') FROM audit a"));
    // Word stems cover several values at once: "Contrasena" finds both passwords, "Respuesta" both
    // answers and "Nadador" both swimmers. Ignoring case also catches a text stored in capitals.
    for (const char* secret : {"Contrasena", "Intento9", "Respuesta", "Nadador"})
        QVERIFY2(!everything.contains(QLatin1String(secret), Qt::CaseInsensitive),
                 qPrintable(everything));
}

// The program's session settings hold beside the string's own options,
// and the connection listens for the other computers' notices from its
// start.
void TestServerGuard::computerConnectionHasItsSettingsAndListens()
{
    ServerDatabase db;
    StoreOptions options;
    options.serverFunctions = true;
    options.busyTimeoutMs = 1234;
    QString error;
    const auto store = StoreFactory::openServer(
        db.clientConnection(QStringLiteral("options='-c statement_timeout=4321'")), &error,
        fatalError, options);
    QVERIFY2(store, qPrintable(error));
    // Asks over the store's own connection, because session settings and listened channels belong
    // to one connection and a second one would show its own. A failed query gives "(failed)",
    // which then shows up in the comparison.
    const auto value = [&](const char* sql, const char* name) {
        const char* values[] = {name};
        PGresult* result =
            PQexecParams(store->handle(), sql, 1, nullptr, values, nullptr, nullptr, 0);
        const QString text = PQresultStatus(result) == PGRES_TUPLES_OK
                                 ? QString::fromUtf8(PQgetvalue(result, 0, 0))
                                 : QStringLiteral("(failed)");
        PQclear(result);
        return text;
    };
    const auto setting = [&](const char* name) {
        return value("SELECT current_setting($1)", name);
    };
    // PostgreSQL shows a time in the largest unit that divides it evenly: 4321 stays "4321ms",
    // while 5000 would read "5s". Odd numbers here keep the expected text in milliseconds, and
    // tell the string's own timeout from the store's 1234.
    QCOMPARE(setting("statement_timeout"), QStringLiteral("4321ms"));
    QCOMPARE(setting("lock_timeout"), QStringLiteral("1234ms"));
    QCOMPARE(setting("default_transaction_read_only"), QStringLiteral("off"));
    QCOMPARE(
        value("SELECT count(*) FROM pg_listening_channels() c WHERE c = $1", "zelvora_changes"),
        QStringLiteral("1"));
}

void TestServerGuard::hostileTextsPassThroughTheFunctions_data() { addHostileTextRows(); }

// Each text reaches the functions as it was typed and comes back the same:
// as the user name, password and answer of a sign-in and a recovery, and as
// every text of a swimmer and its tests (sent as one array).
void TestServerGuard::hostileTextsPassThroughTheFunctions()
{
    QFETCH(QString, text);
    ServerDatabase db;
    const auto store = computerStore(db);
    // The leading letter gives the user name a fixed start whatever the row's text is.
    const QString name = QStringLiteral("u") + text;
    QVERIFY(store->InsertUser({0, text, name, text, QDate(1980, 5, 1), 3, text}));
    QCOMPARE(store->RecoverPassword(name, QDate(1980, 5, 1), 3, text).password, text);
    const UserLookup signedIn = store->FindUserByLogin(name, text);
    QCOMPARE(signedIn.count, 1);
    QCOMPARE(signedIn.first.fullname, text);
    const qint32 me = signedIn.first.user_id;

    SwimmerTexts texts;
    // Adds the index to each text, so "x" becomes "x0", "x1" and so on. With equal texts, two
    // fields swapped on the way through the array would go unnoticed.
    for (int i = 0; i < SwimmerTexts::count; ++i)
        texts.at(i) = text + QString::number(i);
    const qint32 id = store->InsertSwimmer(me, texts);
    QVERIFY(id > 0);
    auto rows = store->ListSwimmers(me);
    QCOMPARE(rows.size(), size_t{1});
    // Compares just the texts of the row, leaving out what it holds besides them, such as its
    // version.
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[0]), texts);
    // Changes two of the texts, one at its start and one at its end, so that the update has
    // something to write and the second listing can't match the old row.
    texts.fullname.prepend(u'!');
    texts.entrega.append(u'!');
    QCOMPARE(store->UpdateSwimmer(id, me, rows[0].version, texts), SwimmerWrite::Written);
    rows = store->ListSwimmers(me);
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[0]), texts);
    const auto tests = store->ListEvaluations(id, me);
    // No evaluation was inserted here: adding the swimmer made one, and the update changed that
    // one to the new texts and did not add a second.
    QCOMPARE(tests.size(), size_t{1});
    QCOMPARE(static_cast<const EvaluationTexts&>(tests[0]), EvaluationTexts::of(texts));
}

// Makes the main function with a QApplication when Qt Widgets is in use, which the login window
// needs. The included .moc file is required because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(TestServerGuard)
#include "test_serverguard.moc"
