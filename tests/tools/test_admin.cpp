// SPDX-License-Identifier: GPL-3.0-or-later
#include "adminrun.h"
#include "fixture.h"
#include "probe.h"
#include "targets.h"
#include "workbook.h"

#include "admin.h"
#include "admincommands.h"
#include "evaluation/evaluation.h"
#include "register/listfile.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "store/storefactory.h"
#include "store/settings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <map>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace ZelvoraTest;

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
using Run = AdminRun;

// Today is a fixed day in the middle of 2026 while it lives, so that the
// latest birth year the windows take is 2014.
struct FixedClock {
    // The source is set through a static call, so the fixed day holds for code in this process
    // that asks Clock, which includes the tool when admin() runs it here. A child process keeps
    // the real date.
    FixedClock()
    {
        Clock::setSource([] { return QDateTime(QDate(2026, 6, 15), QTime(12, 0)); });
    }
    // An empty source is handed over, not the one that was set before. Two of these alive at once
    // therefore do not nest: the first to go ends the fixed day for both.
    ~FixedClock() { Clock::setSource({}); }
    // A copy's destructor would take the fixed day away while the first object still counts on it.
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

// The account every refusal must leave alone.
void addAna(TempProgram& program)
{
    // qFatal rather than QVERIFY, since a failed QVERIFY in a helper returns from the helper alone
    // and the test would go on without its account.
    if (!program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("suya"),
                         QDate(1970, 1, 1), 0, QStringLiteral("Rex")))
        qFatal("cannot add ana");
}

// Part of the refusal's text. The test of callers demands it from the restricted commands and
// demands its absence from the others.
const QString callerRefusal = QStringLiteral("runs only for a user who may change");

// The defaults form a valid command: 1980 was a leap year, so its 29 February exists. The
// positions matter, because the row without a date in addUserRefusals_data cuts out items 5 and 6,
// which are "--dob" and its value.
QStringList addUserArgs(const QString& username, const QString& dob = QStringLiteral("1980-02-29"),
                        const QString& question = QStringLiteral("3"))
{
    return {QStringLiteral("add-user"),
            QStringLiteral("--fullname"),
            QStringLiteral("José Pérez"),
            QStringLiteral("--username"),
            username,
            QStringLiteral("--dob"),
            dob,
            QStringLiteral("--question"),
            question};
}

// A test's nine texts, its time and kick given, the rest as a sheet leaves
// them.
EvaluationTexts test(const QString& time, const QString& kick = QStringLiteral("6"))
{
    // The fields do not hold what they are called: the time is in email and the kick in folio, and
    // phone repeats the kick. The six others come from swimmer(), and the expected CSV lines below
    // spell out their values.
    EvaluationTexts texts = EvaluationTexts::of(swimmer(QString()));
    texts.email = time;
    texts.folio = kick;
    texts.phone = kick;
    return texts;
}

// The evaluations of every swimmer of the demo account, by name.
std::map<QString, std::vector<EvaluationRecord>> demoTests(Store& store)
{
    // Keyed by name and not by id, so that the tests of two separately made databases can be laid
    // side by side. Of two swimmers with the same name the later one would replace the earlier.
    std::map<QString, std::vector<EvaluationRecord>> tests;
    const qint32 account = store.FindUserByUsername(QStringLiteral("Administrador")).first.user_id;
    for (const SwimmerRecord& swimmer : store.ListSwimmers(account))
        tests[swimmer.fullname] = store.ListEvaluations(swimmer.id, account);
    return tests;
}

// The names a sentence of the help lists, as "a, b and c".
QStringList namesIn(const QString& list)
{
    // simplified() turns a line break in the wrapped help into a blank before the split.
    // "init,\ndemo and check" becomes "init, demo, check" and then three names.
    QString names = list.simplified();
    return names.replace(QStringLiteral(" and "), QStringLiteral(", ")).split(QStringLiteral(", "));
}

} // namespace

// Qt Test runs the private slots. One whose name ends in _data fills a table, and the slot of the
// same name without the ending runs once for each row and takes its values with QFETCH. Each test
// makes a TempProgram of its own, so none depends on what another left behind. Most runs go
// through admin() inside this process; childAdmin or a QProcess is used where the test needs
// another user, raw argument bytes or the built program.
class TestAdmin : public QObject {
    Q_OBJECT

private Q_SLOTS:

    void initCreatesTheDatabase();
    void initWithDbCreatesThatFile();
    void addUserReadsSecretsFromInput();
    void addUserRefusals_data();
    void addUserRefusals();
    void addUserTakesTheYearBounds_data();
    void addUserTakesTheYearBounds();
    void invalidUtf8Arguments_data();
    void invalidUtf8Arguments();
    void callerWhoCannotChangeTheSettings_data();
    void callerWhoCannotChangeTheSettings();
    void listUsersPrintsNoSecrets();
    void demoCreatesAnAccountThatSignsIn();
    void demoSwimmersHaveDatedTests();
    void exportHistoryWritesEveryTest_data();
    void exportHistoryWritesEveryTest();
    void exportHistoryAsAWorkbook();
    void exportHistoryWritesAsEveryExport_data();
    void exportHistoryWritesAsEveryExport();
    void settingsErrors_data();
    void settingsErrors();
    void usageErrors_data();
    void usageErrors();
    void versionIsTheProjects();
    void everyCommandInTheTable_data();
    void everyCommandInTheTable();
    void restoresTheFatalHandler();
    void terminalInputIsNotEchoed();
    void builtToolUsesTheSettingsBesideIt();
};

// The new file is opened with the password from the settings and then queried, since opening alone
// would not show that it has a table of users. A second init must then fail and leave the bytes of
// the file as they were.
void TestAdmin::initCreatesTheDatabase()
{
    TempProgram program("clave del club", TempProgram::Database::None);
    const Run first = admin({QStringLiteral("init")});
    QCOMPARE(first.status, 0);
    QVERIFY(first.out.contains(program.databasePath()));
    QString error;
    const auto store =
        StoreFactory::openFile(program.databasePath(), program.password(), &error, fatalError);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->FindUserByUsername(QStringLiteral("nadie")).count, 0);

    // Taken after the store has opened and queried the file, so that the comparison below spans
    // the second init.
    const QByteArray before = fileHash(program.databasePath());
    const Run again = admin({QStringLiteral("init")});
    QVERIFY(again.status != 0);
    QVERIFY2(again.err.contains(QStringLiteral("ya existe")), qPrintable(again.err));
    QCOMPARE(fileHash(program.databasePath()), before);
}

void TestAdmin::initWithDbCreatesThatFile()
{
    TempProgram program("clave", TempProgram::Database::None);
    // The folder is made by the test; init is asked for the file in it.
    const QString other = QDir(program.folder()).filePath(QStringLiteral("otra/club.mdb"));
    QVERIFY(QDir(program.folder()).mkdir(QStringLiteral("otra")));

    QCOMPARE(admin({QStringLiteral("init"), QStringLiteral("--db"), other}).status, 0);
    // The file at the usual path must not appear as well. If init made both, the later commands
    // could work on the wrong one without being noticed.
    QVERIFY(!QFile::exists(program.databasePath()));
    QString error;
    QVERIFY2(StoreFactory::openFile(other, program.password(), &error, fatalError),
             qPrintable(error));

    // The same option has to lead add-user and list-users to the file that init made: ana is
    // written through one run and read back through another.
    const Run added = admin(addUserArgs(QStringLiteral("ana")) << QStringLiteral("--db") << other,
                            "clave\nToby\n");
    QCOMPARE(added.status, 0);
    const Run listed = admin({QStringLiteral("list-users"), QStringLiteral("--db"), other});
    QCOMPARE(listed.status, 0);
    QVERIFY(listed.out.contains(QStringLiteral("\tana\n")));
    // Without --db the tool looks for the program's own file, which is missing.
    QVERIFY(admin({QStringLiteral("list-users")}).status != 0);
}

void TestAdmin::addUserReadsSecretsFromInput()
{
    TempProgram program;
    // Blanks are part of what was typed; only the line ends are not.
    const Run run = admin(addUserArgs(QStringLiteral("josé")), " Mi Clave \r\nperro  Toby \n");
    QCOMPARE(run.status, 0);
    // The input is not a terminal here, so no prompt is written either; terminalInputIsNotEchoed
    // covers the prompts.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral("Clave")));
    QVERIFY(!run.out.contains(QStringLiteral("Toby")));

    // The lookup succeeds only if the blanks at both ends of the password were kept and the "\r\n"
    // after it was dropped. The name is given in capitals to show that upper and lower case match
    // for É too, not just for the plain letters.
    const UserLookup found =
        program.openStore()->FindUserByLogin(QStringLiteral("JOSÉ"), QStringLiteral(" Mi Clave "));
    QCOMPARE(found.count, 1);
    QVERIFY(run.out.contains(QStringLiteral("id %1").arg(found.first.user_id)));
    QCOMPARE(found.first.fullname, QStringLiteral("José Pérez"));
    QCOMPARE(found.first.username, QStringLiteral("josé"));
    QCOMPARE(found.first.dob, QDate(1980, 2, 29));
    QCOMPARE(found.first.secretq, std::optional<qint16>(3));
    // The answer keeps its two inner blanks and the one at its end.
    QCOMPARE(found.first.secreta, QStringLiteral("perro  Toby "));
}

// The demo's password is printed once and signs in; its swimmers carry the
// evaluation the sheet would have computed.
void TestAdmin::demoCreatesAnAccountThatSignsIn()
{
    // Starts without a database, because demo makes the file itself and refuses one that exists,
    // as the end of this test shows.
    TempProgram program("clave", TempProgram::Database::None);
    const Run run = admin({QStringLiteral("demo")});
    QCOMPARE(run.status, 0);
    // The captured word is then used to sign in, so a printed password that differs from the
    // stored one fails the test.
    const QRegularExpression password(QStringLiteral("Password: (\\S+)\n"));
    const QRegularExpressionMatch match = password.match(run.out);
    QVERIFY2(match.hasMatch(), qPrintable(run.out));
    const auto store = program.openStore();
    const UserLookup found =
        store->FindUserByLogin(QStringLiteral("Administrador"), match.captured(1));
    QCOMPARE(found.count, 1);
    const std::vector<SwimmerRecord> swimmers = store->ListSwimmers(found.first.user_id);
    QVERIFY(swimmers.size() >= 5);
    for (const SwimmerRecord& swimmer : swimmers) {
        QVERIFY(!swimmer.accesorios.isEmpty());
        // phone repeats the kick that folio holds, as the sheet writes it.
        QCOMPARE(swimmer.phone, swimmer.folio);
    }
    // A second demo never touches the existing file.
    const QByteArray before = fileHash(program.databasePath());
    QVERIFY(admin({QStringLiteral("demo")}).status != 0);
    QCOMPARE(fileHash(program.databasePath()), before);
}

// Each demo swimmer has 3 to 8 tests, each dated within the year up to
// today and on a day of its own, whose texts are what the sheet computes from
// the time, kick and pull; the row shows the latest, the earliest time is
// slower than the latest. Two demos made on the same day hold the same tests.
void TestAdmin::demoSwimmersHaveDatedTests()
{
    // Lives through both runs. The tests are dated back from today, so with the real clock a
    // midnight between the two runs would make them differ.
    const FixedClock clock;
    const QDate today = Clock::now().date();
    std::map<QString, std::vector<EvaluationRecord>> first;
    for (int run = 0; run < 2; ++run) {
        TempProgram program("clave", TempProgram::Database::None);
        QCOMPARE(admin({QStringLiteral("demo")}).status, 0);
        const auto store = program.openStore();
        const qint32 account =
            store->FindUserByUsername(QStringLiteral("Administrador")).first.user_id;
        const std::vector<SwimmerRecord> swimmers = store->ListSwimmers(account);
        QVERIFY(swimmers.size() >= 5);
        for (const SwimmerRecord& swimmer : swimmers) {
            const std::vector<EvaluationRecord> tests = store->ListEvaluations(swimmer.id, account);
            QVERIFY2(tests.size() >= 3 && tests.size() <= 8, qPrintable(swimmer.fullname));
            // The cast leaves out the date and the ids and compares the texts alone. back() is the
            // latest test because the list comes oldest first, which the loop below checks.
            QCOMPARE(EvaluationTexts::of(swimmer),
                     static_cast<const EvaluationTexts&>(tests.back()));
            for (size_t i = 0; i < tests.size(); ++i) {
                const EvaluationRecord& test = tests[i];
                QVERIFY(test.taken_on.isValid());
                // With today at 2026-06-15 this admits 2025-06-16 up to and including 2026-06-15;
                // the same day a year ago is already too old.
                QVERIFY2(test.taken_on <= today && test.taken_on > today.addYears(-1),
                         qPrintable(test.taken_on.toString(Qt::ISODate)));
                // Strictly earlier, so this proves both the order and that no two tests share a
                // day. The first test has nothing before it, and i - 1 would wrap round there
                // since i is unsigned.
                if (i > 0)
                    QVERIFY(tests[i - 1].taken_on < test.taken_on);
                // Computes the result again from the three texts a user types, the time, the kick
                // and the pull. The six other texts are then compared with it one by one, which
                // makes up the nine.
                const Evaluation::Result result =
                    Evaluation::EvaluateSwimmer(test.email, test.folio, test.entrega, QLocale());
                QVERIFY2(result.ok(), qPrintable(test.email));
                QCOMPARE(test.phone, result.kickCopy);
                QCOMPARE(test.accesorios, result.splits[0].result);
                QCOMPARE(test.estado, result.splits[1].result);
                QCOMPARE(test.fecha, result.splits[2].result);
                QCOMPARE(test.condiciones, result.level);
                QCOMPARE(test.modelo, result.strength);
            }
            // Compared as numbers, since as text "9.5" would count as greater than "10.0".
            QVERIFY(QLocale().toDouble(tests.front().email) >
                    QLocale().toDouble(tests.back().email));
        }
        // The first run just fills the map; the second one compares itself with it.
        if (run == 0) {
            first = demoTests(*store);
            continue;
        }
        const auto second = demoTests(*store);
        // With equal sizes, a name that the first run lacks still fails: first[name] then adds an
        // empty list, whose size cannot equal the three or more tests of this swimmer.
        QCOMPARE(second.size(), first.size());
        for (const auto& [name, tests] : second) {
            QCOMPARE(tests.size(), first[name].size());
            for (size_t i = 0; i < tests.size(); ++i) {
                QCOMPARE(tests[i].taken_on, first[name][i].taken_on);
                QCOMPARE(static_cast<const EvaluationTexts&>(tests[i]),
                         static_cast<const EvaluationTexts&>(first[name][i]));
            }
        }
    }
}

void TestAdmin::exportHistoryWritesEveryTest_data()
{
    // The separator follows the locale because a decimal comma would clash with a comma between
    // the fields. es_ES therefore gets a semicolon and es_MX a comma.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("separator");

    QTest::newRow("decimal comma") << "es_ES"
                                   << ";";
    QTest::newRow("decimal point") << "es_MX"
                                   << ",";
}

// Every test of every account, account by account, each account's swimmers
// in list order and each swimmer's tests oldest first (undated ones before
// dated ones), with the list export's separator, quoting and formula guard;
// a test whose swimmer is gone is left out and said to be.
void TestAdmin::exportHistoryWritesEveryTest()
{
    QFETCH(QString, locale);
    QFETCH(QString, separator);

    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    // The default locale belongs to the whole process. The guard puts it back even when a failed
    // check returns from the middle of the test, so that the next row and the other tests do not
    // inherit it.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    TempProgram program;
    const qint32 ana =
        program.addUser(QStringLiteral("Ana Ruiz"), QStringLiteral("ana"), QStringLiteral("x"),
                        QDate(1980, 1, 1), 0, QStringLiteral("y"));
    const qint32 luis =
        program.addUser(QStringLiteral("Luis"), QStringLiteral("Luis"), QStringLiteral("x"),
                        QDate(1980, 1, 1), 0, QStringLiteral("y"));
    // Declared outside the block because the store is gone at its end, while the expected lines
    // still need the ids.
    qint32 zoe = 0;
    qint32 angel = 0;
    qint32 beto = 0;
    qint32 gone = 0;
    {
        const auto store = program.openStore();
        // Undated, as the tests that came before dates.
        SwimmerTexts zoeTexts = swimmer(QStringLiteral("Zoe \"la rápida\"; Pérez, Díaz"));
        test(QStringLiteral("19.5")).applyTo(zoeTexts);
        // No date is given here, which makes the swimmer's first test an undated one.
        zoe = store->InsertSwimmer(ana, zoeTexts);
        // March goes in before January, so the order in the file cannot be just the order of
        // insertion.
        QVERIFY(store->InsertEvaluation(zoe, ana, QDate(2025, 3, 1), test(QStringLiteral("=1+1"))));
        QVERIFY(store->InsertEvaluation(zoe, ana, QDate(2025, 1, 15),
                                        test(QStringLiteral("18.25"), QStringLiteral("@A1"))));
        SwimmerTexts angelTexts = swimmer(QStringLiteral("Ángel"));
        // The blanks around the number have to come through the export as they are, which puts the
        // field in quotes.
        test(QStringLiteral(" 17 ")).applyTo(angelTexts);
        angel = store->InsertSwimmer(ana, angelTexts, QDate(2024, 12, 31));
        SwimmerTexts betoTexts = swimmer(QStringLiteral("-Beto"));
        // A line break inside a field has to stay inside its quotes and not start a new record.
        test(QStringLiteral("línea\notra")).applyTo(betoTexts);
        beto = store->InsertSwimmer(luis, betoTexts, QDate(2025, 2, 2));
        gone = store->InsertSwimmer(luis, swimmer(QStringLiteral("Borrado")), QDate(2025, 2, 3));
    }
    // The store is closed before the statement below and the tool open the same file.
    program.closeStore();
    // Its row deleted by other means: its test has no swimmer.
    program.execSql(QStringLiteral("DELETE FROM friends WHERE id = %1").arg(gone));

    const QString path = QDir(program.folder()).filePath(QStringLiteral("historial.csv"));
    const Run run = admin({QStringLiteral("export"), QStringLiteral("--history"), path});
    // Leaving a test out does not make the run fail: the status stays 0. The five that count are
    // one of Ángel's, three of Zoe's and one of Beto's, in the accounts ana and Luis; the sixth
    // belongs to the deleted swimmer and is reported on standard error.
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Exported 5 evaluations of 3 swimmers of 2 accounts")),
             qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("1 evaluations left out")), qPrintable(run.err));

    // The six texts that test() leaves as swimmer() gives them, the same at the end of each
    // expected line.
    const QString rest = separator + QStringLiteral("0.55") + separator + QStringLiteral("1.51") +
                         separator + QStringLiteral("3.42") + separator + QStringLiteral("bueno") +
                         separator + QStringLiteral("regular") + separator + QStringLiteral("200");
    const auto line = [&](const QStringList& fields) { return fields.join(separator); };
    // The name holds a comma and a semicolon, so it needs quotes under either separator, and the
    // quotes inside it are doubled.
    const QString quotedZoe = QStringLiteral("\"Zoe \"\"la rápida\"\"; Pérez, Díaz\"");
    // Ángel comes before Zoe although added after her, so the accented letter sorts with the plain
    // A. A text that starts with "=", "@" or "-" gets an apostrophe before it and quotes around
    // it, which keeps a spreadsheet from running it as a formula; "18.25" needs neither.
    const QStringList expected{
        line({QStringLiteral("Usuario"), QStringLiteral("Id"), QStringLiteral("Nombre"),
              QStringLiteral("Fecha"), QStringLiteral("1000mts"), QStringLiteral("250mts tabla"),
              QStringLiteral("250mts brazada"), QStringLiteral("promedio 50"),
              QStringLiteral("promedio 100"), QStringLiteral("promedio 200"),
              QStringLiteral("nivel de nadador"), QStringLiteral("Perfil"), QStringLiteral("L-N")}),
        line({QStringLiteral("ana"), QString::number(angel), QStringLiteral("Ángel"),
              QStringLiteral("2024-12-31"), QStringLiteral("\" 17 \""), QStringLiteral("6"),
              QStringLiteral("6")}) +
            rest,
        line({QStringLiteral("ana"), QString::number(zoe), quotedZoe, QString(),
              QStringLiteral("19.5"), QStringLiteral("6"), QStringLiteral("6")}) +
            rest,
        line({QStringLiteral("ana"), QString::number(zoe), quotedZoe, QStringLiteral("2025-01-15"),
              QStringLiteral("18.25"), QStringLiteral("\"'@A1\""), QStringLiteral("\"'@A1\"")}) +
            rest,
        line({QStringLiteral("ana"), QString::number(zoe), quotedZoe, QStringLiteral("2025-03-01"),
              QStringLiteral("\"'=1+1\""), QStringLiteral("6"), QStringLiteral("6")}) +
            rest,
        line({QStringLiteral("Luis"), QString::number(beto), QStringLiteral("\"'-Beto\""),
              QStringLiteral("2025-02-02"), QStringLiteral("\"línea\notra\""), QStringLiteral("6"),
              QStringLiteral("6")}) +
            rest,
    };
    // Opened without the Text flag, so the bytes are compared as they lie in the file: the UTF-8
    // mark in front, "\r\n" after each record, the last one included, and the bare "\n" inside
    // Beto's field.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("\xEF\xBB\xBF") +
                 (expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

// The history as a workbook, for a name ending in .xlsx: the same rows as
// text cells under a bold and frozen header row, a pace such as "1.10" and
// a formula-looking time as typed (a text cell is never a formula, so no
// guard), an escape-looking name as written, and a text too long for a cell
// cut and said to be.
void TestAdmin::exportHistoryAsAWorkbook()
{
    TempProgram program;
    const qint32 ana =
        program.addUser(QStringLiteral("Ana Ruiz"), QStringLiteral("ana"), QStringLiteral("x"),
                        QDate(1980, 1, 1), 0, QStringLiteral("y"));
    // The CSV test expects an apostrophe before this same time; here it must come back without
    // one.
    EvaluationTexts first = test(QStringLiteral("=1+1"));
    // A cell stored as a number would show 1.1, so the last zero tells whether the text was kept.
    first.estado = QStringLiteral("1.10");
    // One character over the limit, the smallest text that has to be cut.
    EvaluationTexts second = test(QString(ListFile::cellLimit + 1, u'x'));
    second.estado = QStringLiteral("2.0");
    // A reader that decodes escapes would show this name as "Zoe A" if it were written plainly.
    // The underscore has to be escaped in the file, and readWorkbook then gives the name back
    // unchanged.
    const QString name = QStringLiteral("Zoe _x0041_");
    qint32 zoe = 0;
    {
        const auto store = program.openStore();
        SwimmerTexts texts = swimmer(name);
        first.applyTo(texts);
        zoe = store->InsertSwimmer(ana, texts, QDate(2025, 1, 15));
        QVERIFY(store->InsertEvaluation(zoe, ana, QDate(2025, 3, 1), second));
    }
    program.closeStore();

    const QString path = QDir(program.folder()).filePath(QStringLiteral("historial.xlsx"));
    const Run run = admin({QStringLiteral("export"), QStringLiteral("--history"), path});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Exported 2 evaluations of 1 swimmers of 1 accounts")),
             qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("1 cell held more than 32767 characters")),
             qPrintable(run.err));

    const Workbook book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QVERIFY(book.headerFrozen);
    QCOMPARE(book.rows.size(), 3);
    // The first four columns are the history's own. The rest are taken from the headers of the
    // swimmer list, so the two exports cannot drift apart unnoticed.
    const QStringList headers = QStringList{QStringLiteral("Usuario"), QStringLiteral("Id"),
                                            QStringLiteral("Nombre"), QStringLiteral("Fecha")} +
                                SwimmerListModel::headers().mid(4);
    // The cut text ends in an ellipsis that counts towards the limit: cellLimit - 1 letters and
    // the one character U+2026 fill the cell exactly.
    second.email = QString(ListFile::cellLimit - 1, u'x') + QChar(0x2026);
    const QList<QStringList> expected{headers,
                                      QStringList{QStringLiteral("ana"), QString::number(zoe), name,
                                                  QStringLiteral("2025-01-15")},
                                      QStringList{QStringLiteral("ana"), QString::number(zoe), name,
                                                  QStringLiteral("2025-03-01")}};
    for (int row = 0; row < 3; ++row) {
        QStringList wanted = expected[row];
        // The row > 0 in the condition keeps the header line as it is. Row 1 gets the texts of the
        // January test and row 2 those of March.
        for (int i = 0; row > 0 && i < EvaluationTexts::count; ++i)
            wanted.append((row == 1 ? first : second).at(i));
        // Compared before the cells are visited, so that a missing cell is a failed check and not
        // an index out of range, and an extra one is noticed.
        QCOMPARE(book.rows[row].size(), wanted.size());
        for (int column = 0; column < wanted.size(); ++column) {
            const WorkbookCell& cell = book.rows[row][column];
            QCOMPARE(cell.text, wanted[column]);
            QVERIFY2(cell.isText, qPrintable(cell.text));
            QCOMPARE(cell.bold, row == 0);
        }
    }
    // Column 8 is "promedio 100", the text set through estado: four columns of the history's own
    // come first, then the time and two more texts, then "promedio 50".
    QCOMPARE(book.rows[1][8].text, QStringLiteral("1.10"));
}

void TestAdmin::exportHistoryWritesAsEveryExport_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("CSV") << ".csv";
    QTest::newRow("workbook") << ".xlsx";
}

// The history goes through the same checks of its target as every file the
// tool writes, in either format: never over the database, always
// owner-only.
void TestAdmin::exportHistoryWritesAsEveryExport()
{
    QFETCH(QString, suffix);
    TempProgram program;
    program.addSwimmer(program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"),
                                       QStringLiteral("x"), QDate(1980, 1, 1), 0,
                                       QStringLiteral("y")),
                       swimmer(QStringLiteral("Zoe")));
    program.closeStore();
    // The target is a symlink that leads to the database, so comparing the two paths as text would
    // not be enough to refuse it.
    const auto target =
        makeRefusedTarget(QStringLiteral("database through a symlink"), program, suffix);
    QVERIFY(target);
    // Taken after the link was made, so the link belongs to the state that has to stay. A
    // temporary file left behind by the refused run would show up here too.
    const QStringList before = folderState(program.folder());
    const Run refused =
        admin({QStringLiteral("export"), QStringLiteral("--history"), target->path});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(target->english), qPrintable(refused.err));
    QCOMPARE(folderState(program.folder()), before);

    // Under this mask a newly made file would usually get mode 644. The 600 checked below
    // therefore has to come from the tool itself and not from the caller's setting.
    const Umask usual(022);
    const QString path = QDir(program.folder()).filePath(QStringLiteral("historial") + suffix);
    QCOMPARE(admin({QStringLiteral("export"), QStringLiteral("--history"), path}).status, 0);
    // Ties the format to the name: the .xlsx file has to start as a zip archive and the .csv file
    // must not.
    QCOMPARE(looksLikeWorkbook(path), suffix == u".xlsx");
    // Compared as octal text, so that a failure prints a mode one can read.
    QCOMPARE(QString::number(fileMode(path), 8), QStringLiteral("600"));
}

// Each row has the arguments, what is typed on standard input and a piece of the expected message.
// Rows about a bad option still give valid secrets, so that a complaint about missing input cannot
// stand in for the one that is meant.
void TestAdmin::addUserRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    const QByteArray secrets = "clave\nToby\n";
    // The test puts "ana" into the database first, so this row checks that names are compared
    // without regard to case.
    QTest::newRow("name taken, other case")
        << addUserArgs(QStringLiteral("ANA")) << secrets << "taken";
    // 1981 was not a leap year, so the text has the right form but names no day.
    QTest::newRow("day that does not exist")
        << addUserArgs(QStringLiteral("luis"), QStringLiteral("1981-02-29")) << secrets
        << "1981-02-29";
    QTest::newRow("day first") << addUserArgs(QStringLiteral("luis"), QStringLiteral("17/05/1990"))
                               << secrets << "YYYY-MM-DD";
    QTest::newRow("one-digit month")
        << addUserArgs(QStringLiteral("luis"), QStringLiteral("1990-5-17")) << secrets
        << "YYYY-MM-DD";
    QTest::newRow("question 5") << addUserArgs(QStringLiteral("luis"), QStringLiteral("1990-05-17"),
                                               QStringLiteral("5"))
                                << secrets << "0 to 4";
    QTest::newRow("question -1") << addUserArgs(QStringLiteral("luis"),
                                                QStringLiteral("1990-05-17"), QStringLiteral("-1"))
                                 << secrets << "0 to 4";
    QTest::newRow("question not a number")
        << addUserArgs(QStringLiteral("luis"), QStringLiteral("1990-05-17"), QStringLiteral("uno"))
        << secrets << "0 to 4";
    // The two rows after this one go on from it: an empty line counts as no password, and a
    // password alone leaves the answer missing.
    QTest::newRow("no input") << addUserArgs(QStringLiteral("luis")) << QByteArray() << "password";
    QTest::newRow("empty password")
        << addUserArgs(QStringLiteral("luis")) << QByteArray("\nToby\n") << "password";
    QTest::newRow("no answer") << addUserArgs(QStringLiteral("luis")) << QByteArray("clave\n")
                               << "answer";
    QTest::newRow("empty user name") << addUserArgs(QString()) << secrets << "--username";
    QStringList noDob = addUserArgs(QStringLiteral("luis"));
    // Takes out "--dob" together with its value; removing the name alone would leave a stray
    // argument and a different error.
    noDob.remove(5, 2);
    QTest::newRow("no date") << noDob << secrets << "--dob";
    // The windows' year rule, with today fixed in the middle of 2026.
    const QString yearRange = QStringLiteral("between 1900 and 2014");
    QTest::newRow("year 9999") << addUserArgs(QStringLiteral("luis"), QStringLiteral("9999-12-31"))
                               << secrets << yearRange;
    QTest::newRow("year 1899") << addUserArgs(QStringLiteral("luis"), QStringLiteral("1899-12-31"))
                               << secrets << yearRange;
    // The limit goes by the year: 2026 - 12 = 2014, so the first day of 2015 is one day too late.
    QTest::newRow("younger than twelve")
        << addUserArgs(QStringLiteral("luis"), QStringLiteral("2015-01-01")) << secrets
        << yearRange;
    // Standard input that is not UTF-8 is refused, not stored as U+FFFD.
    QTest::newRow("password not UTF-8") << addUserArgs(QStringLiteral("luis"))
                                        << QByteArray("cl\xff\xfe"
                                                      "\nToby\n")
                                        << "not valid UTF-8";
    // 0xC3 starts a character of two bytes, but the line ends before the second one comes.
    QTest::newRow("answer cut inside a character")
        << addUserArgs(QStringLiteral("luis")) << QByteArray("clave\nTob\xc3\n")
        << "not valid UTF-8";
    // These three bytes would spell U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("answer with an encoded surrogate")
        << addUserArgs(QStringLiteral("luis")) << QByteArray("clave\n\xed\xa0\x80\n")
        << "not valid UTF-8";
}

void TestAdmin::addUserRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    TempProgram program;
    addAna(program);
    // Hashed once Ana is stored, so the comparison at the end covers the refused run and nothing
    // before it.
    const QByteArray before = fileHash(program.databasePath());
    const FixedClock clock;

    const Run run = admin(args, input);
    QVERIFY(run.status != 0);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(fileHash(program.databasePath()), before);
}

void TestAdmin::addUserTakesTheYearBounds_data()
{
    QTest::addColumn<QString>("dob");

    // With addUserRefusals_data this fixes both edges: 1899-12-31 and 2015-01-01 are refused, the
    // days next to them are taken. Someone born on 2014-12-31 is still eleven on the fixed day,
    // which shows that the year decides and not the exact age.
    QTest::newRow("first day of 1900") << "1900-01-01";
    QTest::newRow("last day of the latest year") << "2014-12-31";
}

void TestAdmin::addUserTakesTheYearBounds()
{
    QFETCH(QString, dob);

    TempProgram program;
    const FixedClock clock;
    const Run run = admin(addUserArgs(QStringLiteral("luis"), dob), "clave\nToby\n");
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // Read back from the store, since a status of 0 alone would not show that the right day was
    // written.
    QCOMPARE(program.openStore()->FindUserByUsername(QStringLiteral("luis")).first.dob,
             QDate::fromString(dob, Qt::ISODate));
}

void TestAdmin::invalidUtf8Arguments_data()
{
    // The arguments after the command, in the shell's words: the bytes come
    // from printf, since a QString cannot hold them.
    QTest::addColumn<QString>("words");

    // The octal escapes give the bytes 0xFF and 0xFE, which occur nowhere in valid UTF-8.
    QTest::newRow("user name")
        << R"sh(add-user --fullname Luis --username "$(printf 'lu\377\376')" )sh"
           R"sh(--dob 1980-01-01 --question 0)sh";
    QTest::newRow("full name cut inside a character")
        << R"sh(add-user --fullname "$(printf 'Jos\303')" --username luis --dob 1980-01-01 )sh"
           R"sh(--question 0)sh";
    // The bytes 0xED 0xA0 0x80, the same encoded surrogate as in the input rows of
    // addUserRefusals_data, this time in a path.
    QTest::newRow("encoded surrogate in --db")
        << R"sh(list-users --db "$(printf '\355\240\200.mdb')")sh";
}

// Invalid UTF-8 on the command line is a usage error, never turned into
// U+FFFD: two different byte strings would otherwise be one user name.
void TestAdmin::invalidUtf8Arguments()
{
    QFETCH(QString, words);

    TempProgram program;
    addAna(program);
    const QByteArray before = fileHash(program.databasePath());
    QProcess child;
    // The helper's path becomes $0 and the folder $1, so neither has to be quoted inside the
    // script. exec puts the helper in the shell's place, which makes the exit code its own. The 0
    // is its STEP argument, with which it is not stopped on the way.
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral(R"(exec "$0" "$1" 0 )") + words,
                 helperProgram(QStringLiteral("child_admin")), program.folder()});
    child.write("clave\nToby\n");
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    // 2 is the status for a command line that cannot be read; a command that was understood and
    // then refused gives 1.
    QCOMPARE(child.exitCode(), 2);
    QVERIFY2(err.contains(QStringLiteral("is not valid UTF-8")), qPrintable(err));
    QCOMPARE(fileHash(program.databasePath()), before);
}

void TestAdmin::callerWhoCannotChangeTheSettings_data()
{
    // "@" stands for a folder that everybody may write, so that nothing but
    // the check itself stops a command.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    // Whether the command must be refused. check and help change no account, and init and demo
    // make a new file, so those four have to run for anyone.
    QTest::addColumn<bool>("restricted");

    QTest::newRow("list-users") << QStringList{QStringLiteral("list-users")} << QByteArray()
                                << true;
    QTest::newRow("add-user") << addUserArgs(QStringLiteral("luis")) << QByteArray("clave\nToby\n")
                              << true;
    QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("--username"),
                                           QStringLiteral("ana"), QStringLiteral("@/lista.csv")}
                            << QByteArray() << true;
    QTest::newRow("export --history")
        << QStringList{QStringLiteral("export"), QStringLiteral("--history"),
                       QStringLiteral("@/historial.csv")}
        << QByteArray() << true;
    QTest::newRow("backup") << QStringList{QStringLiteral("backup"), QStringLiteral("@/copia.mdb")}
                            << QByteArray() << true;
    QTest::newRow("rekey") << QStringList{QStringLiteral("rekey")} << QByteArray("nueva\n") << true;
    QTest::newRow("check") << QStringList{QStringLiteral("check")} << QByteArray() << false;
    QTest::newRow("help") << QStringList{QStringLiteral("help")} << QByteArray() << false;
    QTest::newRow("init") << QStringList{QStringLiteral("init"), QStringLiteral("--db"),
                                         QStringLiteral("@/nueva.mdb")}
                          << QByteArray() << false;
    QTest::newRow("demo") << QStringList{QStringLiteral("demo"), QStringLiteral("--db"),
                                         QStringLiteral("@/demo.mdb")}
                          << QByteArray() << false;
}

// The commands that read or change every account's data refuse a caller who
// may not change zelvora.ini (a member of the group of a packaged install);
// the others run. Under root the caller is a child that has dropped to
// nobody, and root itself passes; any other user is the caller, with
// zelvora.ini made read-only.
void TestAdmin::callerWhoCannotChangeTheSettings()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(bool, restricted);

    TempProgram program;
    addAna(program);
    const QString open = QDir(program.folder()).filePath(QStringLiteral("abierta"));
    QVERIFY(QDir().mkdir(open));
    // Qt gives owner, user, group and others one hexadecimal digit each, so 0x7777 lets all of
    // them read, write and enter the folder.
    QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
    args.replaceInStrings(QStringLiteral("@"), open);
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Root may write a file whatever its mode, so taking rights away would not turn root into a
    // caller who is refused. That is why the two cases are set up differently.
    const bool root = ::geteuid() == 0;
    if (root) {
        // nobody reaches the folder and reads both files, but writes neither.
        QVERIFY(QFile::setPermissions(program.folder(),
                                      readable | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(Settings::iniPath(), readable | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(program.databasePath(), readable | QFileDevice::WriteOwner));
    } else {
        QVERIFY(QFile::setPermissions(Settings::iniPath(), readable));
    }
    // Both files are hashed after their rights are set and before the child starts, for the checks
    // in the restricted branch.
    const QByteArray database = fileHash(program.databasePath());
    const QByteArray settings = fileHash(Settings::iniPath());

    // The last argument asks for the child to give up root before it runs the command.
    const ToolRun run = childAdmin(program.folder(), args, input, root);
    if (restricted) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(callerRefusal), qPrintable(run.err));
        QCOMPARE(fileHash(program.databasePath()), database);
        QCOMPARE(fileHash(Settings::iniPath()), settings);
        // The folder takes files from anyone, so an export or backup begun before the check would
        // have left something in it.
        QCOMPARE(QDir(open).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY(!QFileInfo::exists(Settings::iniPath() + QStringLiteral(".rekey")));
    } else {
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY(!run.err.contains(callerRefusal));
    }
    // Runs the command for real, a rekey included, so it has to come after the hashes of the
    // refused run were compared. It goes through admin() because this process itself is root.
    if (root && restricted) {
        // Root may write any file, whatever its mode.
        QVERIFY(QFile::setPermissions(Settings::iniPath(), QFileDevice::ReadOwner));
        const Run asRoot = admin(args, input);
        QVERIFY2(asRoot.status == 0, qPrintable(asRoot.err));
    }
}

void TestAdmin::listUsersPrintsNoSecrets()
{
    TempProgram program;
    // The secrets of both users share the beginnings "Clave-De" and "Respuesta-De", so one search
    // for each finds a leak of either user's.
    const qint32 ana = program.addUser(QStringLiteral("Ana Ruiz"), QStringLiteral("ana"),
                                       QStringLiteral("Clave-De-Ana"), QDate(1970, 1, 1), 0,
                                       QStringLiteral("Respuesta-De-Ana"));
    const qint32 luis = program.addUser(QStringLiteral("Luis Núñez"), QStringLiteral("LUIS"),
                                        QStringLiteral("Clave-De-Luis"), QDate(1971, 1, 1), 4,
                                        QStringLiteral("Respuesta-De-Luis"));

    const Run run = admin({QStringLiteral("list-users")});
    QCOMPARE(run.status, 0);
    // Compared whole, so another column, a heading or a different order would fail. The line is
    // id, full name and user name with tabs between them, the user name in the case it was
    // entered.
    QCOMPARE(run.out,
             QStringLiteral("%1\tAna Ruiz\tana\n%2\tLuis Núñez\tLUIS\n").arg(ana).arg(luis));
    QVERIFY(!run.out.contains(QStringLiteral("Clave-De")));
    QVERIFY(!run.out.contains(QStringLiteral("Respuesta-De")));
    QVERIFY(!run.err.contains(QStringLiteral("Clave-De")));
}

void TestAdmin::settingsErrors_data()
{
    QTest::addColumn<QString>("ini"); // what zelvora.ini holds; empty: no file at all
    QTest::addColumn<QString>("message");

    // The database is encrypted with "la-buena". Under another password its contents make no sense
    // to the engine, which then reports that the file is not a database.
    QTest::newRow("wrong password") << "DatabasePassword=otra-clave\n"
                                    << "not a database";
    QTest::newRow("no password setting") << "DatabasePath=dravel.mdb\n"
                                         << "DatabasePassword";
    QTest::newRow("no settings file") << ""
                                      << "zelvora.ini";
    QTest::newRow("misspelt key")
        << "# la base de datos\nDatabasePassword=la-buena\nDatabasePth=la-buena.mdb\n"
        << "en la linea 3 un valor que el programa no conoce: DatabasePth=***.";
    // Both lines give the same value, so it is the repetition that is refused and not a conflict.
    QTest::newRow("key twice")
        << "DatabasePath=dravel.mdb\nDatabasePassword=la-buena\nDatabasePassword=la-buena\n"
        << "da el valor DatabasePassword dos veces, en la linea 2 y en la linea 3";
}

void TestAdmin::settingsErrors()
{
    QFETCH(QString, ini);
    QFETCH(QString, message);

    TempProgram program("la-buena");
    QFile settings(Settings::iniPath());
    // An empty column stands for a missing file, so the one TempProgram made is removed rather
    // than emptied.
    if (ini.isEmpty()) {
        QVERIFY(settings.remove());
    } else {
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(ini.toUtf8());
        settings.close();
    }
    const QByteArray before = fileHash(program.databasePath());

    // Three kinds of command have to fail alike: one that reads the database, one that writes to
    // it and one that makes a new file.
    for (const QStringList& args :
         {QStringList{QStringLiteral("list-users")}, addUserArgs(QStringLiteral("luis")),
          QStringList{QStringLiteral("init"), QStringLiteral("--db"),
                      QDir(program.folder()).filePath(QStringLiteral("nueva.mdb"))}}) {
        // True for the "wrong password" row alone, as the other texts start with a different key,
        // with a comment or are empty.
        if (ini.startsWith(u"DatabasePassword") && args.first() == u"init")
            continue; // a new file takes whatever password the settings give
        const Run run = admin(args, "clave\nToby\n");
        QVERIFY2(run.status != 0, qPrintable(args.first()));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("la-buena")));
    }
    QCOMPARE(fileHash(program.databasePath()), before);
    // init was refused or left out above, so its target must not exist in either case.
    QVERIFY(!QFile::exists(QDir(program.folder()).filePath(QStringLiteral("nueva.mdb"))));
}

void TestAdmin::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");

    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("drop-users")};
    QTest::newRow("unknown option") << QStringList{
        QStringLiteral("list-users"), QStringLiteral("--password"), QStringLiteral("x")};
    QTest::newRow("option without value")
        << QStringList{QStringLiteral("init"), QStringLiteral("--db")};
    QTest::newRow("option of another command")
        << QStringList{QStringLiteral("init"), QStringLiteral("--username"), QStringLiteral("x")};
    // --history needs a file of its own after it. The next row shows that it takes that one and no
    // second.
    QTest::newRow("history without its file")
        << QStringList{QStringLiteral("export"), QStringLiteral("--history")};
    QTest::newRow("history with a list's file")
        << QStringList{QStringLiteral("export"), QStringLiteral("--history"),
                       QStringLiteral("a.csv"), QStringLiteral("b.csv")};
    QTest::newRow("version with an argument")
        << QStringList{QStringLiteral("--version"), QStringLiteral("init")};
}

// The version the build's project gives, which the package carries too.
void TestAdmin::versionIsTheProjects()
{
    TempProgram program("clave", TempProgram::Database::None);
    const Run run = admin({QStringLiteral("--version")});
    QCOMPARE(run.status, 0);
    // Compared whole, and with standard error empty, so that a script can read the version from
    // the line.
    QCOMPARE(run.out,
             QStringLiteral("zelvora-admin %1\n").arg(QStringLiteral(ZELVORA_PROJECT_VERSION)));
    QCOMPARE(run.err, QString());
    QVERIFY(!QFile::exists(program.databasePath()));
}

void TestAdmin::usageErrors()
{
    QFETCH(QStringList, args);

    // No database exists at the start, so the check at the end shows that the faulty lines with
    // init did not make one.
    TempProgram program("clave", TempProgram::Database::None);
    const Run run = admin(args);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(QStringLiteral("usage: zelvora-admin")), qPrintable(run.err));
    QVERIFY(!QFile::exists(program.databasePath()));
}

void TestAdmin::everyCommandInTheTable_data()
{
    // The row's index is passed and not the command itself, which Qt Test could not store without
    // registering its type.
    QTest::addColumn<int>("row");

    // A command of several forms has a row for each, told apart by its
    // options.
    const auto& table = AdminTool::commands();
    for (size_t row = 0; row < table.size(); ++row) {
        QString tag = table[row].name;
        for (const AdminTool::Option& option : table[row].options)
            tag += QStringLiteral(" --") + option.name;
        QTest::newRow(qPrintable(tag)) << static_cast<int>(row);
    }
}

// Each command of the table has its lines in the help, under the synopsis
// its row makes, where the sentences on --db and on who may run it name it
// as its row says, and refuses an option that is not its own as a usage
// error, before anything is opened or made.
void TestAdmin::everyCommandInTheTable()
{
    // Ties the help to the table the tool works from: a command that is added or changed there
    // without matching help fails here. The second half gives the same row a wrong option.
    QFETCH(int, row);

    const AdminTool::Command* command = &AdminTool::commands().at(static_cast<size_t>(row));
    const QString& name = command->name;
    const Run help = admin({QStringLiteral("help")});
    QCOMPARE(help.status, 0);
    // Builds the synopsis as the help should print it: an option that may be left out in brackets,
    // a required one bare, and FILE at the end.
    QString words = name;
    for (const AdminTool::Option& option : command->options)
        words += (option.optional ? QStringLiteral(" [--%1 %2]") : QStringLiteral(" --%1 %2"))
                     .arg(option.name, option.value);
    if (command->takesFile)
        words += QStringLiteral(" FILE");
    // Escaped because the brackets mean something in a pattern. The multiline option lets ^ match
    // at the start of any line, and the blank or line end that must follow keeps a name from
    // matching the beginning of a longer one.
    const QRegularExpression synopsis(
        QStringLiteral("^  %1( |\\n)").arg(QRegularExpression::escape(words)),
        QRegularExpression::MultilineOption);
    QVERIFY2(synopsis.match(help.out).hasMatch(), qPrintable(help.out));
    QVERIFY(help.out.contains(command->help.section(u'\n', 0, 0)));

    const QRegularExpression withoutDb(QStringLiteral("Each command but (.*) takes --db PATH"));
    const QStringList noDb = namesIn(withoutDb.match(help.out).captured(1));
    // The sentence lists the exceptions, so a name has to be in it exactly when the command does
    // not take --db.
    QCOMPARE(noDb.contains(name), !command->takesDb);
    // The list of names may wrap, as the sentence after it does.
    const QRegularExpression restricted(
        QStringLiteral("\\n\\n([^.]*?)\\s+read\\s+or\\s+change\\s+every\\s+account's\\s+data"));
    const QRegularExpression anyone(
        QStringLiteral("root\\)\\.\\s+([^.]*?)\\s+run\\s+for\\s+anyone"));
    // Two checks and not one, so that a command has to stand in the list where it belongs and be
    // absent from the other.
    QCOMPARE(namesIn(restricted.match(help.out).captured(1)).contains(name), command->restricted);
    QCOMPARE(namesIn(anyone.match(help.out).captured(1)).contains(name), !command->restricted);

    TempProgram program("clave", TempProgram::Database::None);
    // The form's own option first, so that the line is read as that form.
    QStringList args{name};
    // "v" is a mere placeholder: the line is refused before any value is used.
    if (!command->options.empty())
        args << QStringLiteral("--") + command->options.front().name << QStringLiteral("v");
    const Run run = admin(args << QStringLiteral("--no-such-option") << QStringLiteral("x"));
    QCOMPARE(run.status, 2);
    // startsWith and not contains, because the complaint has to come first and name the wrong
    // option, with the usage after it.
    QVERIFY2(run.err.startsWith(QStringLiteral("zelvora-admin: unexpected argument "
                                               "'--no-such-option'\n\nusage: zelvora-admin")),
             qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // For init and demo this shows that the whole line is read before the work starts.
    QVERIFY(!QFile::exists(program.databasePath()));
}

// The tool's own failure handler ends the process; a program that ran the
// tool in-process keeps its fatal handler.
void TestAdmin::restoresTheFatalHandler()
{
    TempProgram program;
    // Set up before the tool runs, so it is the handler that the tool has to put back. If the
    // tool's own handler stayed in place, the call below would end the whole test program.
    const FatalRecorder fatal;
    QCOMPARE(admin({QStringLiteral("list-users")}).status, 0);
    fatalError(QStringLiteral("after the tool"));
    QCOMPARE(fatal.messages(), QStringList{QStringLiteral("after the tool")});
}

// Typed on a terminal, the password and answer are not echoed back to it.
void TestAdmin::terminalInputIsNotEchoed()
{
    TempProgram program;
    int master = -1;
    int slave = -1;
    // A pair of ends: the tool reads from slave as from a terminal, while the test types into
    // master and reads there what the terminal would show.
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The stream now owns slave and closes it at the end of the test. It is declared before the
    // guard below, so the thread has been joined by the time the stream goes.
    File in(::fdopen(slave, "r"), std::fclose);
    QVERIFY(in);

    Run run;
    std::atomic<bool> done = false;
    // The tool waits for input, so it needs a thread of its own while the test types. done is set
    // after run is filled, and since it is atomic the test may read run once it sees true.
    std::thread tool([&] {
        run = admin(addUserArgs(QStringLiteral("eco")), in.get());
        done = true;
    });
    // Closing the terminal ends a read the tool might still be waiting in.
    const auto finish = qScopeGuard([&] {
        ::close(master);
        tool.join();
    });
    const auto echoing = [&] {
        termios mode{};
        ::tcgetattr(slave, &mode);
        return (mode.c_lflag & ECHO) != 0;
    };
    // Typing has to wait for this: the terminal echoes a byte when it arrives, so a password sent
    // before the echo is off would show however the tool reads it later.
    QTRY_VERIFY(!echoing());
    const QByteArray typed = "Oculta-1\nOculta-2\n";
    // Both lines go in at once, and the second waits in the terminal until the tool asks for the
    // answer.
    QCOMPARE(::write(master, typed.constData(), static_cast<size_t>(typed.size())),
             static_cast<ssize_t>(typed.size()));
    QTRY_VERIFY(done);

    QCOMPARE(run.status, 0);
    QVERIFY(run.err.contains(QStringLiteral("Password: ")));
    QVERIFY(run.err.contains(QStringLiteral("Secret answer: ")));
    // The tool has to put the echo back, or the user's shell would stay silent after it. slave is
    // still open through in, so its mode can still be asked for.
    QVERIFY(echoing());
    QByteArray shown(4096, '\0');
    // master does not block, so when nothing was shown this returns -1 at once instead of waiting,
    // and the buffer is cut to nothing.
    const ssize_t n = ::read(master, shown.data(), static_cast<size_t>(shown.size()));
    shown.truncate(n > 0 ? n : 0);
    QVERIFY2(!shown.contains("Oculta"), shown.constData());
    // Signs in with what was typed, which proves that the silent input reached the store and the
    // echo check did not pass on a run that read nothing.
    QCOMPARE(program.openStore()
                 ->FindUserByLogin(QStringLiteral("eco"), QStringLiteral("Oculta-1"))
                 .first.secreta,
             QStringLiteral("Oculta-2"));
}

// The built tool, copied into a program folder, reads the zelvora.ini beside
// it, takes the secrets on standard input and reports an engine failure on
// stderr with a non-zero status.
void TestAdmin::builtToolUsesTheSettingsBesideIt()
{
    const QString buildDir = qEnvironmentVariable("ZELVORA_BUILD_DIR");
    if (buildDir.isEmpty())
        QSKIP("ZELVORA_BUILD_DIR is not set (ctest sets it)");
    TempProgram program("clave del binario", TempProgram::Database::None);
    const QString tool = QDir(program.folder()).filePath(QStringLiteral("zelvora-admin"));
    // Copied into the folder because the tool looks for zelvora.ini beside its own program file.
    QVERIFY(QFile::copy(QDir(buildDir).filePath(QStringLiteral("zelvora-admin")), tool));

    const auto runTool = [&](const QStringList& args, const QByteArray& input) {
        QProcess process;
        // Some other folder on purpose: a tool that looked for its settings in the working
        // directory would not find them.
        process.setWorkingDirectory(QDir::tempPath());
        process.start(tool, args);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(30000);
        Run run;
        // A crash is reported as -1, so it cannot be taken for one of the tool's own statuses.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    };

    QCOMPARE(runTool({QStringLiteral("init")}, {}).status, 0);
    QVERIFY(QFile::exists(program.databasePath()));
    QCOMPARE(runTool(addUserArgs(QStringLiteral("ana")), "clave\nToby\n").status, 0);
    const Run listed = runTool({QStringLiteral("list-users")}, {});
    QCOMPARE(listed.status, 0);
    // The first account of a new database gets id 1, and the full name is the one that addUserArgs
    // gives.
    QCOMPARE(listed.out, QStringLiteral("1\tJosé Pérez\tana\n"));

    // Makes the engine itself fail on the next insert, with arguments that are in order. The text
    // "refused" has to come through to standard error behind the tool's name.
    program.execSql(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const Run failed = runTool(addUserArgs(QStringLiteral("luis")), "clave\nToby\n");
    QCOMPARE(failed.status, 1);
    QVERIFY2(failed.err.contains(QStringLiteral("zelvora-admin: refused")), qPrintable(failed.err));

    QString error;
    // Changes the setting and not the database, so the two no longer agree and the next run cannot
    // read the file.
    QVERIFY2(Settings::writeValue(Settings::iniPath(), QString::fromLatin1(Settings::passwordKey),
                                  QStringLiteral("otra"), &error),
             qPrintable(error));
    const Run wrong = runTool({QStringLiteral("list-users")}, {});
    QCOMPARE(wrong.status, 1);
    QVERIFY2(wrong.err.contains(QStringLiteral("not a database")), qPrintable(wrong.err));
}

// Gives the program a QCoreApplication and no window system, so the tests also run on a machine
// without a display.
QTEST_GUILESS_MAIN(TestAdmin)
#include "test_admin.moc"
