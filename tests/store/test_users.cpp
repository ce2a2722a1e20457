// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "storecases.h"
#include "testserver.h"

#include <QtTest>

using namespace ZelvoraTest;

namespace {

// A text as an SQL literal, for the rows another writer adds.
QString sqlText(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

} // namespace

// Tests a store's user accounts: looking them up by name, login or id, adding them, changing their
// secrets, listing them and recovering a password. Each test builds its own TempProgram, puts
// accounts in through addUser, InsertUser or plain SQL, and reads them back through the store.
// Lookups return a count and a first record, so the tests can tell no match, one match and several
// apart. Some expectations depend on whether the program runs on a server database, whose unique
// index refuses names that differ only in case. The recorder of fatal messages is shared by init
// and cleanup and outlives each test's program.
class TestUsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void userNameIgnoresCase_data();
    void userNameIgnoresCase();
    void passwordMatchesExactly_data();
    void passwordMatchesExactly();
    void insertedUserReadsBack();
    void nullColumnsReadAsEmpty();
    void countsEveryMatchingRow();
    void updateUserSecrets();
    void missingUser();
    void listUsersCarriesNoSecrets();
    void recoveryStopsAtFirstFailedCheck_data();
    void recoveryStopsAtFirstFailedCheck();

private:
    std::unique_ptr<FatalRecorder> m_fatal;
};

void TestUsers::init() { m_fatal = std::make_unique<FatalRecorder>(); }

void TestUsers::cleanup()
{
    // The test's TempProgram is a local and already destroyed by now, so messages from its
    // teardown count as well.
    QCOMPARE(m_fatal->messages(), QStringList());
    m_fatal.reset();
}

// The rows must supply the columns stored, typed and same, which the test fetches by name.
void TestUsers::userNameIgnoresCase_data() { addUserNameRows(); }

// One rule for the sign-in, the look-up and the duplicate check.
void TestUsers::userNameIgnoresCase()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, same);

    TempProgram program;
    const qint32 id = program.addUser(QStringLiteral("José Pérez"), stored, QStringLiteral("clave"),
                                      QDate(1980, 2, 29), 1, QStringLiteral("Toby"));
    QVERIFY(id > 0);
    const auto store = program.openStore();

    const UserLookup byName = store->FindUserByUsername(typed);
    // A typed name of another user must find nothing, so the count is checked for both values of
    // same.
    QCOMPARE(byName.count, same ? 1 : 0);
    const UserLookup login = store->FindUserByLogin(typed, QStringLiteral("clave"));
    QCOMPARE(login.count, same ? 1 : 0);
    if (same) {
        QCOMPARE(login.first.user_id, id);
        QCOMPARE(login.first.fullname, QStringLiteral("José Pérez"));
        // The record carries the name as stored, not as typed.
        QCOMPARE(byName.first.username, stored);
    }

    UserRecord other{0, QStringLiteral("Otra"), typed, QStringLiteral("x"), QDate(1990, 1, 1),
                     0, QStringLiteral("y")};
    // When the names agree, the insert must report false and leave one row. When they differ, it
    // adds a second row, and the stored name still finds exactly one.
    QCOMPARE(store->InsertUser(other), !same);
    QCOMPARE(store->FindUserByUsername(stored).count, 1);
    QCOMPARE(program.execSql(QStringLiteral("SELECT count(*) FROM users")),
             QString::number(same ? 1 : 2));
    // On the server the unique index refuses the duplicate, whoever writes it.
    if (same && program.serverDatabase()) {
        // The refusal has to name the unique index, since a mistake in the statement would also
        // make runs return false. sqlText doubles the quotes in the name, so that O'Hara is
        // written as 'O''Hara'.
        QString error;
        QVERIFY(!program.serverDatabase()->runs(
            QStringLiteral("INSERT INTO users (username) VALUES (%1)").arg(sqlText(typed)),
            &error));
        QVERIFY2(error.contains(QStringLiteral("users_username_key")), qPrintable(error));
    }
}

void TestUsers::passwordMatchesExactly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("signsIn");

    QTest::newRow("exact") << "Secreto 1" << true;
    QTest::newRow("small letters") << "secreto 1" << false;
    QTest::newRow("capitals") << "SECRETO 1" << false;
    QTest::newRow("blank added") << "Secreto 1 " << false;
    QTest::newRow("blank dropped") << "Secreto1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUsers::passwordMatchesExactly()
{
    QFETCH(QString, typed);
    QFETCH(bool, signsIn);

    TempProgram program;
    QVERIFY(program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"),
                            QStringLiteral("Secreto 1"), QDate(1980, 1, 1), 0,
                            QStringLiteral("Toby")));
    // The name is typed in another case than it was stored, so the one thing left to decide each
    // row is the password.
    QCOMPARE(program.openStore()->FindUserByLogin(QStringLiteral("ANA"), typed).count,
             signsIn ? 1 : 0);
}

void TestUsers::insertedUserReadsBack()
{
    TempProgram program;
    const auto store = program.openStore();
    // The leading, doubled and trailing blanks are there to be kept: a store that trimmed or
    // joined them would fail the comparisons below.
    const UserRecord user{0,
                          QStringLiteral("  María  Núñez "),
                          QStringLiteral("maria"),
                          QStringLiteral(" Pa ss "),
                          QDate(1975, 12, 31),
                          0,
                          QStringLiteral("Toby ")};
    QVERIFY(store->InsertUser(user));

    const UserLookup found = store->FindUserByUsername(QStringLiteral("MARIA"));
    QCOMPARE(found.count, 1);
    // The record went in with user_id 0, so the id read back was given by the store.
    QVERIFY(found.first.user_id > 0);
    QCOMPARE(found.first.fullname, user.fullname);
    QCOMPARE(found.first.username, user.username);
    QCOMPARE(found.first.password, user.password);
    QCOMPARE(found.first.dob, user.dob);
    // Question 0 is the first question, not a missing one.
    QCOMPARE(found.first.secretq, std::optional<qint16>(0));
    QCOMPARE(found.first.secreta, user.secreta);

    // Stored as an ISO date, so that the engine's own shell shows one.
    QCOMPARE(program.execSql(QStringLiteral("SELECT dob FROM users")),
             QStringLiteral("1975-12-31"));
}

// Rows written by other means may hold Null anywhere; none of it may match
// what a user types, and none of it may fail.
void TestUsers::nullColumnsReadAsEmpty()
{
    TempProgram program;
    // Gives a user name and nothing else, so the other columns read below have no value.
    program.execSql(QStringLiteral("INSERT INTO users (username) VALUES ('nulos')"));
    const auto store = program.openStore();

    const UserLookup found = store->FindUserByUsername(QStringLiteral("NULOS"));
    QCOMPARE(found.count, 1);
    QCOMPARE(found.first.fullname, QString());
    QCOMPARE(found.first.password, QString());
    QVERIFY(!found.first.dob.isValid());
    // A missing question is nullopt, which differs from 0, the first question.
    QCOMPARE(found.first.secretq, std::nullopt);
    QCOMPARE(found.first.secreta, QString());
    // The missing password reads back as an empty string, yet an empty typed password must not
    // sign in.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("nulos"), QString()).count, 0);
    QCOMPARE(store->LoadUser(found.first.user_id).count, 1);
    // The name is found, so the check of the birth date is the first that can fail: a missing date
    // does not agree with any typed one.
    QCOMPARE(
        store->RecoverPassword(QStringLiteral("nulos"), QDate(2000, 1, 1), 0, QStringLiteral("x"))
            .outcome,
        RecoveryOutcome::BirthDate);
}

void TestUsers::countsEveryMatchingRow()
{
    TempProgram program;
    // Another program can write names that differ only in case into the file;
    // the server itself refuses the second one.
    program.execSql(
        QStringLiteral("INSERT INTO users (user_id, fullname, username, password) VALUES "
                       "(7, 'Segunda', 'PEPE', 'clave'), (5, 'Otra', 'pepa', 'clave')"));
    const QString sameInOtherCase =
        QStringLiteral("INSERT INTO users (user_id, fullname, username, password) VALUES "
                       "(3, 'Primera', 'pepe', 'clave')");
    // The expected values below follow from this. In a file both spellings of the name exist; on
    // the server the second insert fails and only id 7 has it.
    const bool refused = program.serverDatabase() != nullptr;
    if (refused) {
        QString error;
        QVERIFY(!program.serverDatabase()->runs(sameInOtherCase, &error));
        QVERIFY2(error.contains(QStringLiteral("users_username_key")), qPrintable(error));
    } else {
        program.execSql(sameInOtherCase);
    }
    const auto store = program.openStore();

    const UserLookup found = store->FindUserByUsername(QStringLiteral("Pepe"));
    QCOMPARE(found.count, refused ? 1 : 2);
    // Id 3 is inserted last and still comes first, so the first record is the one with the lowest
    // id, not the oldest. 'pepa', id 5, must not count as a match.
    QCOMPARE(found.first.user_id, refused ? 7 : 3);
    const UserLookup login =
        store->FindUserByLogin(QStringLiteral("pEPE"), QStringLiteral("clave"));
    QCOMPARE(login.count, refused ? 1 : 2);
    QCOMPARE(login.first.fullname, refused ? QStringLiteral("Segunda") : QStringLiteral("Primera"));
}

void TestUsers::updateUserSecrets()
{
    TempProgram program;
    const qint32 id =
        program.addUser(QStringLiteral("Ana Ruiz"), QStringLiteral("ana"), QStringLiteral("vieja"),
                        QDate(1980, 6, 15), 3, QStringLiteral("Toby"));
    const qint32 other =
        program.addUser(QStringLiteral("Luis"), QStringLiteral("luis"), QStringLiteral("suya"),
                        QDate(1970, 1, 1), 1, QStringLiteral("Rex"));
    const auto store = program.openStore();

    // The quote and the dashes would end the text and start a comment if they were pasted into the
    // statement; they must arrive as part of the password. Question 0 must be stored as a value,
    // not taken as none.
    QVERIFY(store->UpdateUserSecrets(id, QStringLiteral("nueva'; --"), 0, QStringLiteral("Michi")));
    const UserRecord after = store->LoadUser(id).first;
    QCOMPARE(after.password, QStringLiteral("nueva'; --"));
    QCOMPARE(after.secretq, std::optional<qint16>(0));
    QCOMPARE(after.secreta, QStringLiteral("Michi"));
    QCOMPARE(after.fullname, QStringLiteral("Ana Ruiz"));
    QCOMPARE(after.username, QStringLiteral("ana"));
    QCOMPARE(after.dob, QDate(1980, 6, 15));
    // The old password must stop working at once.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("vieja")).count, 0);

    // A second account shows that the update is limited to the given id.
    const UserRecord untouched = store->LoadUser(other).first;
    QCOMPARE(untouched.password, QStringLiteral("suya"));
    QCOMPARE(untouched.secretq, std::optional<qint16>(1));
}

// Unknown ids write nothing and report it only by the result.
void TestUsers::missingUser()
{
    TempProgram program;
    const qint32 id =
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("clave"),
                        QDate(1980, 1, 1), 2, QStringLiteral("Toby"));
    const auto store = program.openStore();

    // The database holds a single account, so id + 1 belongs to nobody.
    QCOMPARE(store->LoadUser(id + 1).count, 0);
    QCOMPARE(store->LoadUser(0).count, 0);
    QVERIFY(!store->UpdateUserSecrets(0, QStringLiteral("x"), 1, QStringLiteral("y")));
    QVERIFY(!store->UpdateUserSecrets(id + 1, QStringLiteral("x"), 1, QStringLiteral("y")));
    // The old login still works, so neither refused update reached the existing account.
    QCOMPARE(store->FindUserByLogin(QStringLiteral("ana"), QStringLiteral("clave")).count, 1);
}

// The admin tool's list: every account by id, never a password or an answer.
void TestUsers::listUsersCarriesNoSecrets()
{
    TempProgram program;
    const qint32 luis =
        program.addUser(QStringLiteral("Luis"), QStringLiteral("luis"), QStringLiteral("suya"),
                        QDate(1970, 1, 1), 1, QStringLiteral("Rex"));
    const qint32 ana =
        program.addUser(QStringLiteral("  Ana  Ruiz "), QStringLiteral("ANA"),
                        QStringLiteral("clave"), QDate(1980, 6, 15), 3, QStringLiteral("Toby"));
    const std::vector<UserRecord> users = program.openStore()->ListUsers();
    QCOMPARE(users.size(), size_t{2});
    // Luis was added first, while Ana would come first by name, so this order can only come from
    // the ids.
    QCOMPARE(users[0].user_id, luis);
    QCOMPARE(users[1].user_id, ana);
    QCOMPARE(users[1].fullname, QStringLiteral("  Ana  Ruiz "));
    QCOMPARE(users[1].username, QStringLiteral("ANA"));
    // Ana has question 3 and Luis question 1, so an unset secretq shows that the list leaves it
    // out and not that there was none.
    for (const UserRecord& user : users)
        QVERIFY(user.password.isEmpty() && user.secreta.isEmpty() && !user.secretq);
}

// addColumn and QFETCH need the type known to Qt's meta-type system. The declaration has to stand
// outside any namespace and before their first use.
Q_DECLARE_METATYPE(RecoveryOutcome)

void TestUsers::recoveryStopsAtFirstFailedCheck_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QDate>("dob");
    QTest::addColumn<int>("question");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<RecoveryOutcome>("outcome");
    // The date and the answer must agree with the account the test adds, or the rows would fail at
    // another check than the one they name.
    const QDate dob(1980, 5, 1);
    const QString answer = QStringLiteral("Firulais");
    // Each row is wrong from its check on, so only the order can pass it.
    QTest::newRow("all agree, name in other case")
        << QStringLiteral("MARTA") << dob << 2 << answer << RecoveryOutcome::Passed;
    QTest::newRow("unknown name, all else wrong")
        << QStringLiteral("marto") << dob.addDays(1) << 3 << QStringLiteral("x")
        << RecoveryOutcome::UserName;
    QTest::newRow("date, question and answer wrong")
        << QStringLiteral("marta") << dob.addDays(1) << 3 << QStringLiteral("x")
        << RecoveryOutcome::BirthDate;
    QTest::newRow("question and answer wrong")
        << QStringLiteral("marta") << dob << 3 << QStringLiteral("x") << RecoveryOutcome::Question;
    // The answer must match in case, although the user name in the first row need not.
    QTest::newRow("answer in other case") << QStringLiteral("marta") << dob << 2
                                          << QStringLiteral("firulais") << RecoveryOutcome::Answer;
}

void TestUsers::recoveryStopsAtFirstFailedCheck()
{
    QFETCH(QString, username);
    QFETCH(QDate, dob);
    QFETCH(int, question);
    QFETCH(QString, answer);
    QFETCH(RecoveryOutcome, outcome);
    TempProgram program;
    QVERIFY(program.addUser(QStringLiteral("Marta"), QStringLiteral("marta"),
                            QStringLiteral("s3creta"), QDate(1980, 5, 1), 2,
                            QStringLiteral("Firulais")) > 0);
    const auto store = program.openStore();
    // The table holds the question as an int, so that plain numbers fit the column;
    // RecoverPassword is given a qint16.
    const Recovery recovery =
        store->RecoverPassword(username, dob, static_cast<qint16>(question), answer);
    QCOMPARE(recovery.outcome, outcome);
    // The password may come back only when all checks agree. For each other outcome it must be
    // empty.
    QCOMPARE(recovery.password,
             outcome == RecoveryOutcome::Passed ? QStringLiteral("s3creta") : QString());
}

QTEST_GUILESS_MAIN(TestUsers)
#include "test_users.moc"
