// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile texts in every field: quotes, semicolons, the LIKE wildcards,
// control characters, very long texts, right-to-left and combining
// characters. Each is stored and read back byte for byte, matches only
// itself, and never changes the SQL the store runs: the statements traced
// with hostile values are the ones traced with plain ones.
#include "fixture.h"
#include "storecases.h"

#include "store/serverstore.h"

#include <QtTest>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <set>

using namespace ZelvoraTest;

namespace {

// Records the text of every statement the store starts, as prepared (with
// its parameters, never their values): the file's through the engine's
// trace, the server's from the Parse messages of the client library's trace
// (the values travel apart, in Bind).
class SqlTrace {
public:
    explicit SqlTrace(Store& store)
    {
        if (auto* file = dynamic_cast<FileStore*>(&store)) {
            m_db = file->handle();
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &SqlTrace::onStatement, this);
        } else if (auto* server = dynamic_cast<ServerStore*>(&store)) {
            m_conn = server->handle();
            m_stream = open_memstream(&m_buffer, &m_size);
            PQtrace(m_conn, m_stream);
            PQsetTraceFlags(m_conn, PQTRACE_SUPPRESS_TIMESTAMPS);
        }
    }
    ~SqlTrace()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        if (m_conn)
            PQuntrace(m_conn);
        if (m_stream)
            std::fclose(m_stream);
        std::free(m_buffer);
    }
    SqlTrace(const SqlTrace&) = delete;
    SqlTrace& operator=(const SqlTrace&) = delete;

    std::set<QString> statements() const
    {
        if (!m_stream)
            return m_statements;
        std::fflush(m_stream);
        std::set<QString> parsed;
        // F, the length, Parse, then the statement's name and text.
        const QByteArray trace(m_buffer, static_cast<qsizetype>(m_size));
        for (const QByteArray& line : trace.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 4 && fields[0] == "F" && fields[2] == "Parse")
                parsed.insert(QString::fromUtf8(fields.mid(3).join('\t')));
        }
        return parsed;
    }

private:
    static int onStatement(unsigned, void* context, void* statement, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<SqlTrace*>(context)->m_statements.insert(QString::fromUtf8(sql ? sql : ""));
        return 0;
    }

    sqlite3* m_db = nullptr;
    std::set<QString> m_statements;
    pg_conn* m_conn = nullptr;
    FILE* m_stream = nullptr;
    char* m_buffer = nullptr;
    size_t m_size = 0;
};

// The same text with the field's number, so a mix-up of two columns shows.
QString inField(const QString& text, int field)
{
    return field == 0 ? text : text + QString::number(field);
}

SwimmerTexts allFields(const QString& text)
{
    SwimmerTexts texts;
    for (int i = 0; i < SwimmerTexts::count; ++i)
        texts.at(i) = inField(text, i);
    return texts;
}

} // namespace

class TestHostileTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void storedAndReadBackExactly_data();
    void storedAndReadBackExactly();

private:
    // Runs every operation with text in every field, checking each result;
    // returns the SQL the connection ran.
    std::set<QString> exercise(const QString& text);

    std::unique_ptr<TempProgram> m_program;
    std::unique_ptr<FatalRecorder> m_fatal;
    std::set<QString> m_plainSql;
};

void TestHostileTexts::initTestCase()
{
    m_program = std::make_unique<TempProgram>();
    m_plainSql = exercise(QStringLiteral("Ana"));
    QVERIFY(m_plainSql.size() >= 8);
}

void TestHostileTexts::init() { m_fatal = std::make_unique<FatalRecorder>(); }

void TestHostileTexts::cleanup()
{
    QCOMPARE(m_fatal->messages(), QStringList());
    m_fatal.reset();
}

std::set<QString> TestHostileTexts::exercise(const QString& text)
{
    // A fresh store for each text, with a bystander account and swimmer that
    // no wildcard may reach.
    m_program = std::make_unique<TempProgram>();
    const qint32 bystander =
        m_program->addUser(QStringLiteral("Otro"), QStringLiteral("otro"), QStringLiteral("otra"),
                           QDate(1970, 1, 1), 0, QStringLiteral("nada"));
    m_program->addSwimmer(bystander, swimmer(QStringLiteral("Otro nadador")));

    const auto store = m_program->openStore();
    const SqlTrace trace(*store);
    const auto fail = [&](const char* what) {
        QTest::qFail(what, __FILE__, __LINE__);
        return trace.statements();
    };

    // Accounts: every text field holds the text.
    const UserRecord user{0, text, text, text, QDate(1999, 12, 31), qint16{4}, text};
    if (!store->InsertUser(user))
        return fail("InsertUser refused the text");
    // A second account of the same name is the duplicate it is.
    if (store->InsertUser(user))
        return fail("InsertUser took the same name twice");
    const UserLookup login = store->FindUserByLogin(text, text);
    if (login.count != 1 || login.first.username.toUtf8() != text.toUtf8() ||
        login.first.fullname.toUtf8() != text.toUtf8() ||
        login.first.password.toUtf8() != text.toUtf8() ||
        login.first.secreta.toUtf8() != text.toUtf8())
        return fail("FindUserByLogin did not give the account back exactly");
    const qint32 id = login.first.user_id;
    if (store->FindUserByUsername(text).count != 1)
        return fail("FindUserByUsername matched more or less than the account");
    if (store->FindUserByLogin(text, text + u'x').count != 0 ||
        store->FindUserByLogin(QStringLiteral("otro"), text).count != 0)
        return fail("a password matched that is not the account's");
    const QString changed = text + QStringLiteral("ñ");
    if (!store->UpdateUserSecrets(id, changed, 2, changed))
        return fail("UpdateUserSecrets wrote nothing");
    const UserLookup loaded = store->LoadUser(id);
    if (loaded.first.password.toUtf8() != changed.toUtf8() ||
        loaded.first.secreta.toUtf8() != changed.toUtf8() || loaded.first.secretq != 2)
        return fail("LoadUser did not give the new secrets back exactly");

    // Swimmers: the text in all twelve fields.
    const SwimmerTexts texts = allFields(text);
    const qint32 swimmerId = store->InsertSwimmer(id, texts);
    if (swimmerId <= 0)
        return fail("InsertSwimmer failed");
    std::vector<SwimmerRecord> list = store->ListSwimmers(id);
    if (list.size() != 1 || list.front().id != swimmerId)
        return fail("ListSwimmers did not give just the swimmer");
    for (int i = 0; i < SwimmerTexts::count; ++i)
        if (list.front().at(i).toUtf8() != texts.at(i).toUtf8())
            return fail("a swimmer's text did not read back byte for byte");
    const SwimmerTexts other = allFields(changed);
    if (store->UpdateSwimmer(swimmerId, id, list.front().version, other) != SwimmerWrite::Written)
        return fail("UpdateSwimmer wrote nothing");
    list = store->ListSwimmers(id);
    for (int i = 0; i < SwimmerTexts::count; ++i)
        if (list.size() != 1 || list.front().at(i).toUtf8() != other.at(i).toUtf8())
            return fail("an updated text did not read back byte for byte");
    if (store->DeleteSwimmer(swimmerId, id, list.front().version) != SwimmerWrite::Written ||
        !store->ListSwimmers(id).empty())
        return fail("DeleteSwimmer did not remove the swimmer");

    // The bystander is untouched.
    if (store->ListSwimmers(bystander).size() != 1 ||
        store->FindUserByLogin(QStringLiteral("otro"), QStringLiteral("otra")).count != 1)
        return fail("the other account changed");
    if (const auto* file = dynamic_cast<const FileStore*>(store.get()); file && file->recordset())
        return fail("a result outlived its operation");
    return trace.statements();
}

void TestHostileTexts::storedAndReadBackExactly_data() { addHostileTextRows(); }

void TestHostileTexts::storedAndReadBackExactly()
{
    QFETCH(QString, text);
    const std::set<QString> sql = exercise(text);
    if (QTest::currentTestFailed())
        return;
    // The store ran exactly the statements it runs for plain text.
    QCOMPARE(sql, m_plainSql);
}

QTEST_GUILESS_MAIN(TestHostileTexts)
#include "test_hostiletexts.moc"
