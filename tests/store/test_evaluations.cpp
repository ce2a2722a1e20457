// SPDX-License-Identifier: GPL-3.0-or-later
// A swimmer's dated tests on either store: the swimmer's row always holds
// its latest test, each write reaches only its owner's rows, and the ids of
// tests are never handed out twice.
#include "fixture.h"

#include "shell/clock.h"

#include <QTimeZone>
#include <QtTest>

#include <algorithm>

using namespace ZelvoraTest;

// Drives a Store through inserts, re-tests, date changes, edits and deletes, and compares its
// answers and rows with what the test itself expects. init runs before each test function and each
// data row, so every case starts with a new program, two coaches and a recorder of fatal messages;
// cleanup ends the program and requires the recorder to be empty. The main test keeps its own
// model of the evaluations and replays scripted steps against model and store together. The others
// check dates, owners, ids, integrity findings and change notices, opening a second connection or
// running plain SQL where the store's own calls can't show the effect.
Q_DECLARE_METATYPE(EvaluationWrite)

namespace {

// The nine texts of a test named label, each its own.
EvaluationTexts testTexts(const QString& label)
{
    // Label A gives A.0, A.1 and so on; the number in each text makes a swap of two columns show
    // up as a difference.
    EvaluationTexts texts;
    for (int i = 0; i < EvaluationTexts::count; ++i)
        texts.at(i) = QStringLiteral("%1.%2").arg(label).arg(i);
    return texts;
}

QDate dateOf(const QString& text)
{
    // Text that is not an ISO date also gives an invalid QDate, so a mistyped date in a step would
    // pass as an undated test.
    return text == u"-" ? QDate() : QDate::fromString(text, Qt::ISODate);
}

// A test as comparable text: id, date ("-" for none) and its first text.
QString testText(const EvaluationRecord& test)
{
    // The date and the text go in through one arg call with two values, so a percent marker inside
    // the text is not taken for a place to fill.
    return QStringLiteral("%1 %2 %3")
        .arg(test.id)
        .arg(test.taken_on.isValid() ? test.taken_on.toString(Qt::ISODate) : QStringLiteral("-"),
             test.email);
}

// The order is kept, so comparing two of these lists checks the order of the tests as well as
// their contents.
QStringList testsText(const std::vector<EvaluationRecord>& tests)
{
    QStringList list;
    for (const EvaluationRecord& test : tests)
        list.append(testText(test));
    return list;
}

} // namespace

class TestEvaluations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // Qt Test finds the rows of a function by its name with _data added; rename the two together
    // or the QFETCH calls find no data.
    void rowFollowsTheLatestTest_data();
    void rowFollowsTheLatestTest();
    void datesAndMomentsComeBackExactly();
    void deletingASwimmerDeletesItsTests();
    void anotherCoachsIdsWriteNothing_data();
    void anotherCoachsIdsWriteNothing();
    void idsAreNeverHandedOutAgain();
    void integrityCheckFindsWhatOtherMeansLeft_data();
    void integrityCheckFindsWhatOtherMeansLeft();
    void testWritesOfOtherConnectionsAreSeen_data();
    void testWritesOfOtherConnectionsAreSeen();

private:
    // Goes through the owner's list, so it sees a swimmer only as that coach would. When the id is
    // not listed, the result is a default record.
    SwimmerRecord row(Store& store, qint32 id, qint32 owner) const;

    // Declared before the program and so destroyed after it, should cleanup not have released
    // them.
    std::unique_ptr<FatalRecorder> m_fatal;
    std::unique_ptr<TempProgram> m_program;
    qint32 m_coach = 0;
    qint32 m_otherCoach = 0;
};

void TestEvaluations::init()
{
    // In place before the program is built, and released after it in cleanup.
    m_fatal = std::make_unique<FatalRecorder>();
    m_program = std::make_unique<TempProgram>();
    m_coach =
        m_program->addUser(QStringLiteral("Ramón"), QStringLiteral("ramon"),
                           QStringLiteral("clave"), QDate(1975, 4, 12), 0, QStringLiteral("T"));
    m_otherCoach =
        m_program->addUser(QStringLiteral("Begoña"), QStringLiteral("begona"),
                           QStringLiteral("clave"), QDate(1980, 1, 1), 0, QStringLiteral("R"));
    // A failure here makes Qt Test skip the test function, which would otherwise run with ids of
    // no account.
    QVERIFY(m_coach > 0 && m_otherCoach > 0);
}

void TestEvaluations::cleanup()
{
    // datesAndMomentsComeBackExactly sets a source that refers to one of its local variables. It
    // has to go before anything reads the clock again, and doing it here covers a test that
    // returned early on a failed check too.
    Clock::setSource({});
    // The program ends before the messages are compared, so that what its teardown reports counts
    // as well.
    m_program.reset();
    QCOMPARE(m_fatal->messages(), QStringList());
    m_fatal.reset();
}

SwimmerRecord TestEvaluations::row(Store& store, qint32 id, qint32 owner) const
{
    for (const SwimmerRecord& swimmer : store.ListSwimmers(owner))
        if (swimmer.id == id)
            return swimmer;
    return {};
}

void TestEvaluations::rowFollowsTheLatestTest_data()
{
    // Steps, one a line: "new DATE LABEL" adds the swimmer with its first
    // test, "retest DATE LABEL" adds one, "edit LABEL" edits the swimmer's
    // row, "date N DATE" dates the N-th test added anew, "delete N" deletes
    // it; DATE "-" for none. The row must hold the latest test after each.
    QTest::addColumn<QStringList>("steps");

    // The row moves on to B here, while in the next case the older B leaves it at A and the
    // version stays as it was.
    QTest::newRow("newer re-test") << QStringList{"new 2026-01-10 A", "retest 2026-03-01 B"};
    QTest::newRow("older re-test") << QStringList{"new 2026-03-01 A", "retest 2026-01-10 B"};
    // With equal dates the choice of the latest is left to takenBefore, both in the model and in
    // the order expected of the list.
    QTest::newRow("re-test of the same date")
        << QStringList{"new 2026-03-01 A", "retest 2026-03-01 B", "retest 2026-03-01 C"};
    // An undated test sorts before any dated one: neither the undated B nor C of 2025-12-31 takes
    // the row from A of 2026-01-10.
    QTest::newRow("undated re-test")
        << QStringList{"new 2026-01-10 A", "retest - B", "retest 2025-12-31 C"};
    QTest::newRow("undated first test, then dated")
        << QStringList{"new - A", "retest - B", "retest 2000-02-29 C"};
    // B of 1 March is the latest when D is written, although C was added after it. F then goes
    // into E of 2 March, and B must still hold D.
    QTest::newRow("edit writes into the latest only")
        << QStringList{"new 2026-01-10 A", "retest 2026-03-01 B", "retest 2026-02-01 C",
                       "edit D",           "retest 2026-03-02 E", "edit F"};
    // Test 1 becomes the latest with April and gives way to B when it loses its date. B then moves
    // to 1 January and stays the latest, since an undated test comes first. The last step repeats
    // that date: the write is still answered Written, but the version doesn't move.
    QTest::newRow("date changes that reorder")
        << QStringList{"new 2026-01-10 A", "retest 2026-03-01 B", "date 1 2026-04-01",
                       "date 1 -",         "date 2 2026-01-01",   "date 2 2026-01-01"};
    // The row falls back to A, and the edit after it must land in the test that is left.
    QTest::newRow("delete of the latest")
        << QStringList{"new 2026-01-10 A", "retest 2026-03-01 B", "delete 2", "edit C"};
    QTest::newRow("delete of an older one")
        << QStringList{"new 2026-01-10 A", "retest 2026-03-01 B", "delete 1"};
    // The first delete is refused as the only test. With B added, test 2 can go, and the last step
    // is refused again because test 1 is once more alone.
    QTest::newRow("delete of the only one")
        << QStringList{"new 2026-01-10 A", "delete 1", "retest - B", "delete 2", "delete 1"};
    // The latest test changes twice here but its texts don't, so the row keeps its version
    // throughout.
    QTest::newRow("same texts as the row")
        << QStringList{"new 2026-01-10 A", "retest 2026-03-01 A", "date 2 2025-01-01"};
}

// Replays the steps on the store and on a model, the vector done, and after each step compares the
// list of tests, the swimmer's row and its version. A deleted test stays in the model with id 0,
// so that the N of later steps still points at the same test.
void TestEvaluations::rowFollowsTheLatestTest()
{
    QFETCH(QStringList, steps);

    const auto store = m_program->openStore();
    // What was done, in the order of addition, and the row's texts beyond
    // the nine.
    std::vector<EvaluationRecord> done;
    SwimmerTexts row = swimmer(QStringLiteral("Inés"));
    qint32 id = 0;
    // The version the row should have by now, counted by the test and not read from the store;
    // edits are sent with it.
    qint64 version = SwimmerRecord::firstVersion;
    for (const QString& step : std::as_const(steps)) {
        const QStringList word = step.split(u' ');
        // The latest of those not deleted (id 0).
        const auto latest = [&] {
            // A linear search with takenBefore that skips deleted entries; it gives end() when no
            // test is left.
            auto found = done.end();
            for (auto test = done.begin(); test != done.end(); ++test)
                if (test->id > 0 && (found == done.end() || takenBefore(*found, *test)))
                    found = test;
            return found;
        };
        const auto latestTexts = [&] {
            // Returned as a copy, since the step that follows may change the model's entry and the
            // old texts are still needed for the comparison.
            const auto found = latest();
            return found == done.end() ? EvaluationTexts()
                                       : static_cast<const EvaluationTexts&>(*found);
        };
        // Taken before the step runs; the version check below needs to know whether the latest
        // texts changed. For "new" there is no test yet, and these are empty texts.
        const EvaluationTexts before = latestTexts();
        if (word[0] == u"new") {
            // Only the texts of a test are overwritten in the row; the name and the swimmer's
            // other texts stay.
            testTexts(word[2]).applyTo(row);
            id = store->InsertSwimmer(m_coach, row, dateOf(word[1]));
            QVERIFY(id > 0);
            // InsertSwimmer gives the swimmer's id, not the test's, so an empty entry holds the
            // place until the list is read.
            done.push_back({});
        } else if (word[0] == u"retest") {
            const qint32 test =
                store->InsertEvaluation(id, m_coach, dateOf(word[1]), testTexts(word[2]));
            // Ids must grow: the new one has to exceed that of the entry added last.
            QVERIFY2(test > done.back().id, qPrintable(step));
            done.push_back({});
            done.back().id = test;
        } else if (word[0] == u"edit") {
            testTexts(word[1]).applyTo(row);
            QCOMPARE(store->UpdateSwimmer(id, m_coach, version, row), SwimmerWrite::Written);
            // The model's counterpart of the edit: the texts go into the latest test alone, and
            // its date and id stay.
            static_cast<EvaluationTexts&>(*latest()) = EvaluationTexts::of(row);
        } else if (word[0] == u"date") {
            EvaluationRecord& test = done.at(word[1].toUInt() - 1);
            // A deleted test has id 0 in the model, for which the store must answer Gone.
            QCOMPARE(store->UpdateEvaluationDate(test.id, m_coach, dateOf(word[2])),
                     test.id > 0 ? EvaluationWrite::Written : EvaluationWrite::Gone);
            test.taken_on = dateOf(word[2]);
        } else {
            // Steps count tests from 1, the vector from 0.
            const size_t index = word[1].toUInt() - 1;
            const size_t left =
                std::count_if(done.begin(), done.end(), [](const auto& t) { return t.id > 0; });
            // Gone is decided first: a test already deleted is Gone even when a single other one
            // is left. OnlyOne applies just to the last remaining test.
            const EvaluationWrite expected = done.at(index).id == 0 ? EvaluationWrite::Gone
                                             : left == 1            ? EvaluationWrite::OnlyOne
                                                                    : EvaluationWrite::Written;
            QCOMPARE(store->DeleteEvaluation(done.at(index).id, m_coach), expected);
            if (expected == EvaluationWrite::Written)
                done.at(index).id = 0;
        }
        // The first test is known once listed; the steps fill in the rest.
        const auto listed = store->ListEvaluations(id, m_coach);
        // The swimmer's insert must have made exactly one test, and the model takes its id, date
        // and texts from the list.
        if (word[0] == u"new") {
            QCOMPARE(listed.size(), size_t{1});
            done.back() = listed.front();
        } else if (word[0] == u"retest") {
            // Looked up by id, because a re-test with an older date is not at the end of the list.
            auto added = std::find_if(listed.begin(), listed.end(),
                                      [&](const auto& t) { return t.id == done.back().id; });
            QVERIFY2(added != listed.end(), qPrintable(step));
            // Texts and date are checked against the step before the record is copied into the
            // model. Copied unchecked, it would later be compared with itself.
            QCOMPARE(static_cast<const EvaluationTexts&>(*added), testTexts(word[2]));
            QCOMPARE(added->taken_on, dateOf(word[1]));
            done.back() = *added;
        }
        std::vector<EvaluationRecord> expected;
        std::copy_if(done.begin(), done.end(), std::back_inserter(expected),
                     [](const auto& t) { return t.id > 0; });
        // takenBefore gives the expected order, oldest first, which puts the latest test at the
        // back of the list.
        std::sort(expected.begin(), expected.end(), takenBefore);
        // A failed comparison returns from the test, so the loop below can index both vectors by
        // the same i.
        QCOMPARE(testsText(listed), testsText(expected));
        for (size_t i = 0; i < listed.size(); ++i) {
            QCOMPARE(static_cast<const EvaluationTexts&>(listed[i]),
                     static_cast<const EvaluationTexts&>(expected[i]));
            QCOMPARE(listed[i].swimmer_id, id);
            QCOMPARE(listed[i].user_id, m_coach);
        }
        // The row is its latest test, its other texts as they were; it
        // counts a version more whenever it changed.
        const SwimmerRecord now = this->row(*store, id, m_coach);
        QCOMPARE(now.id, id);
        // Starts from the row as it was before the step and lays the latest test's texts over it,
        // so a change to any other text shows.
        SwimmerTexts wanted = row;
        listed.back().applyTo(wanted);
        QCOMPARE(static_cast<const SwimmerTexts&>(now), wanted);
        // An edit adds a version in any case, "new" starts at firstVersion, and the other steps
        // add one only if the latest texts differ from those before. A retest dated earlier than
        // the latest therefore adds none, and a refused delete neither.
        if (word[0] == u"edit" || (word[0] != u"new" && latestTexts() != before))
            ++version;
        QCOMPARE(now.version, version);
        // Keeps the texts as read, the base for the next edit.
        row = now;
    }
}

// Dates at the edges of the calendar and the moment a test was written,
// from the program's clock in UTC to the millisecond, come back as written.
void TestEvaluations::datesAndMomentsComeBackExactly()
{
    const QDateTime moment(QDate(2026, 3, 14), QTime(9, 26, 53, 120), QTimeZone::utc());
    // The same instant in a zone five hours ahead, 14:26:53.120 there. A store that kept the local
    // time without turning it into UTC would be five hours off.
    Clock::setSource([&] { return moment.toTimeZone(QTimeZone(3600 * 5)); });
    const auto store = m_program->openStore();
    const qint32 id = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Eva")));
    // Out of order on purpose for the check below: a list in order of insertion would not match
    // the sorted dates.
    const std::vector<QDate> dates{QDate(2000, 2, 29), QDate(1999, 12, 31), QDate(2026, 1, 1),
                                   QDate(9999, 12, 31), QDate(1900, 1, 1)};
    for (const QDate& date : dates)
        QVERIFY(store->InsertEvaluation(id, m_coach, date, testTexts(QStringLiteral("x"))) > 0);
    const auto tests = store->ListEvaluations(id, m_coach);
    // The one more is the undated test that came with the swimmer; it is listed first, hence the i
    // + 1 below.
    QCOMPARE(tests.size(), dates.size() + 1);
    QVERIFY(!tests.front().taken_on.isValid());
    std::vector<QDate> sorted = dates;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        QCOMPARE(tests[i + 1].taken_on, sorted[i]);
    for (const EvaluationRecord& test : tests) {
        QCOMPARE(test.written_at, moment);
        // Equality of QDateTime compares instants whatever their zone, so the time spec needs its
        // own check.
        QCOMPARE(test.written_at.timeSpec(), Qt::UTC);
    }
}

// A swimmer's tests go with it, and nothing of another swimmer's or of
// another coach's; another coach's delete takes nothing.
void TestEvaluations::deletingASwimmerDeletesItsTests()
{
    const auto store = m_program->openStore();
    const qint32 gone =
        store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Se va")), QDate(2026, 1, 1));
    const qint32 kept = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Queda")));
    const qint32 theirs = store->InsertSwimmer(m_otherCoach, swimmer(QStringLiteral("Suya")));
    for (const qint32 swimmerId : {gone, kept})
        QVERIFY(store->InsertEvaluation(swimmerId, m_coach, QDate(2026, 2, 1),
                                        testTexts(QStringLiteral("B"))) > 0);
    QVERIFY(store->InsertEvaluation(theirs, m_otherCoach, QDate(2026, 2, 1),
                                    testTexts(QStringLiteral("C"))) > 0);
    // Read after the re-test, which may have raised the version, so that the deletes below carry
    // the current one.
    const SwimmerRecord read = row(*store, gone, m_coach);

    // The version is right and only the coach is wrong, so the owner alone can be the reason for
    // the refusal.
    QCOMPARE(store->DeleteSwimmer(gone, m_otherCoach, read.version), SwimmerWrite::Gone);
    QCOMPARE(store->ListEvaluations(gone, m_coach).size(), size_t{2});

    QCOMPARE(store->DeleteSwimmer(gone, m_coach, read.version), SwimmerWrite::Written);
    QVERIFY(store->ListEvaluations(gone, m_coach).empty());
    // Counted in the table itself, so that rows left behind can't be hidden by the way the store
    // lists tests.
    QCOMPARE(
        m_program->execSql(
            QStringLiteral("SELECT count(*) FROM evaluations WHERE swimmer_id = %1").arg(gone)),
        QStringLiteral("0"));
    QCOMPARE(store->ListEvaluations(kept, m_coach).size(), size_t{2});
    QCOMPARE(store->ListEvaluations(theirs, m_otherCoach).size(), size_t{2});
    QCOMPARE(store->IntegrityCheck(), QStringList{QStringLiteral("ok")});
}

void TestEvaluations::anotherCoachsIdsWriteNothing_data()
{
    QTest::addColumn<QString>("write");

    QTest::newRow("re-test of their swimmer") << "retest";
    QTest::newRow("new date of their test") << "date";
    QTest::newRow("delete of their test") << "delete";
    // Expects Gone and not OnlyOne: the answer must be the same as for any other test of another
    // coach.
    QTest::newRow("delete of their swimmer's only test") << "delete only";
    QTest::newRow("edit of their swimmer") << "edit";
    QTest::newRow("re-test of a swimmer deleted") << "retest deleted";
    QTest::newRow("new date of a test deleted") << "date deleted";
    QTest::newRow("delete of id 0") << "delete 0";
}

// Ids of another coach's swimmers and tests, as a forged request or a stale
// window would send them, and ids that are gone: nothing is written, in
// either table, and the answer says so.
void TestEvaluations::anotherCoachsIdsWriteNothing()
{
    QFETCH(QString, write);

    const auto store = m_program->openStore();
    const qint32 theirs =
        store->InsertSwimmer(m_otherCoach, swimmer(QStringLiteral("Suya")), QDate(2026, 1, 1));
    const qint32 theirTest = store->InsertEvaluation(theirs, m_otherCoach, QDate(2026, 2, 1),
                                                     testTexts(QStringLiteral("B")));
    const qint32 only = store->InsertSwimmer(m_otherCoach, swimmer(QStringLiteral("Una")));
    // The test that InsertSwimmer made along with the swimmer.
    const qint32 onlyTest = store->ListEvaluations(only, m_otherCoach).at(0).id;
    const qint32 mine = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Mía")));
    const qint32 deletedTest =
        store->InsertEvaluation(mine, m_coach, QDate(2026, 3, 1), testTexts(QStringLiteral("D")));
    // Allowed because the swimmer still has its first test.
    QCOMPARE(store->DeleteEvaluation(deletedTest, m_coach), EvaluationWrite::Written);
    const qint32 deleted = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Borrada")));
    QCOMPARE(store->DeleteSwimmer(deleted, m_coach, SwimmerRecord::firstVersion),
             SwimmerWrite::Written);
    QString error;
    // Taken after all the preparation, so that any difference found later comes from the one write
    // under test.
    const auto before = store->ReadAll(&error);
    QVERIFY2(before, qPrintable(error));
    QVERIFY(store->ListEvaluations(theirs, m_coach).empty());

    const QDate date(2026, 5, 5);
    const EvaluationTexts texts = testTexts(QStringLiteral("X"));
    // One refused write for each data row. The edit sends firstVersion + 1, which is the row's
    // current version, since the re-test of 1 February put other texts into it; the refusal then
    // rests on the owner and not on a stale version.
    if (write == u"retest")
        QCOMPARE(store->InsertEvaluation(theirs, m_coach, date, texts), 0);
    else if (write == u"date")
        QCOMPARE(store->UpdateEvaluationDate(theirTest, m_coach, date), EvaluationWrite::Gone);
    else if (write == u"delete")
        QCOMPARE(store->DeleteEvaluation(theirTest, m_coach), EvaluationWrite::Gone);
    else if (write == u"delete only")
        QCOMPARE(store->DeleteEvaluation(onlyTest, m_coach), EvaluationWrite::Gone);
    else if (write == u"edit")
        QCOMPARE(store->UpdateSwimmer(theirs, m_coach, SwimmerRecord::firstVersion + 1,
                                      swimmer(QStringLiteral("X"))),
                 SwimmerWrite::Gone);
    else if (write == u"retest deleted")
        QCOMPARE(store->InsertEvaluation(deleted, m_coach, date, texts), 0);
    else if (write == u"date deleted")
        QCOMPARE(store->UpdateEvaluationDate(deletedTest, m_coach, date), EvaluationWrite::Gone);
    else
        QCOMPARE(store->DeleteEvaluation(0, m_coach), EvaluationWrite::Gone);

    const auto after = store->ReadAll(&error);
    QVERIFY2(after, qPrintable(error));
    // Compares the whole contents, so a write that strayed into another swimmer or table shows
    // too.
    QCOMPARE(compareContents(*before, *after), QString());
}

// Neither a deleted test's id nor the largest one is handed out again: not
// by the same connection, not after the store is opened anew.
void TestEvaluations::idsAreNeverHandedOutAgain()
{
    qint32 largest = 0;
    {
        const auto store = m_program->openStore();
        const qint32 id = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Eva")));
        largest =
            store->InsertEvaluation(id, m_coach, QDate(2026, 1, 1), testTexts(QStringLiteral("B")));
        // The largest id is the telling one to delete: a store that took the highest id present
        // and added one would hand it out again.
        QCOMPARE(store->DeleteEvaluation(largest, m_coach), EvaluationWrite::Written);
        const qint32 next =
            store->InsertEvaluation(id, m_coach, QDate(2026, 1, 1), testTexts(QStringLiteral("C")));
        QVERIFY(next > largest);
        largest = next;
        // With the swimmer, its tests go; their ids stay used.
        QCOMPARE(store->DeleteSwimmer(id, m_coach, row(*store, id, m_coach).version),
                 SwimmerWrite::Written);
    }
    // No test is left in the store by now, so the last id used can't be worked out from the rows
    // and has to have been kept apart from them.
    const auto store = m_program->openStore();
    const qint32 id = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Ana")));
    QVERIFY(store->ListEvaluations(id, m_coach).at(0).id > largest);
    QString error;
    const auto contents = store->ReadAll(&error);
    QVERIFY2(contents, qPrintable(error));
    // One test exists at this point, and the number kept as the last one used must be its id.
    QCOMPARE(contents->lastEvaluationId, qint64{contents->evaluations.back().id});
}

void TestEvaluations::integrityCheckFindsWhatOtherMeansLeft_data()
{
    // SQL run on the store by other means, with %1 the swimmer and %2 its
    // latest test, %3 the other coach; the findings that follow.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("findings");

    // Both tests lose their swimmer, so each gives a finding; %4 is the id of the first test.
    QTest::newRow("swimmer deleted without its tests")
        << "DELETE FROM friends WHERE id = %1"
        << QStringList{"evaluation whose swimmer is gone or another account's: id %4 (swimmer "
                       "id %1)",
                       "evaluation whose swimmer is gone or another account's: id %2 (swimmer "
                       "id %1)"};
    QTest::newRow("row changed without its test")
        << "UPDATE friends SET modelo = 'otro' WHERE id = %1"
        << QStringList{"swimmer whose row differs from its latest evaluation: id %1 (evaluation "
                       "id %2)"};
    QTest::newRow("tests deleted without their swimmer")
        << "DELETE FROM evaluations WHERE swimmer_id = %1"
        << QStringList{"swimmer without an evaluation: id %1"};
    // One change with two findings: the moved test no longer matches its swimmer's owner, and the
    // row, which still holds that test's texts, is now measured against the first test.
    QTest::newRow("test moved to another account")
        << "UPDATE evaluations SET user_id = %3 WHERE id = %2"
        << QStringList{"evaluation whose swimmer is gone or another account's: id %2 (swimmer "
                       "id %1)",
                       "swimmer whose row differs from its latest evaluation: id %1 (evaluation "
                       "id %4)"};
}

// Rows left by other means (the standard shell, a hand on the server) that
// break the bond of the row and its tests are findings, by id, never by a
// text.
void TestEvaluations::integrityCheckFindsWhatOtherMeansLeft()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, findings);

    const auto store = m_program->openStore();
    // A second swimmer left intact, which no finding may name.
    QVERIFY(store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Otra"))) > 0);
    const qint32 id =
        store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Eva")), QDate(2026, 1, 1));
    const qint32 first = store->ListEvaluations(id, m_coach).at(0).id;
    const qint32 latest =
        store->InsertEvaluation(id, m_coach, QDate(2026, 2, 1), testTexts(QStringLiteral("B")));
    // Nothing is found before the SQL runs, so the findings afterwards are its doing.
    QCOMPARE(store->IntegrityCheck(), QStringList{QStringLiteral("ok")});

    // Replaces the markers by name because arg fills the lowest one present: in a finding with
    // only %4 and %1, a second arg call would put the latest test's id where the first one's
    // belongs. Markers that a text lacks are passed over.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("%1"), QString::number(id))
            .replace(QStringLiteral("%2"), QString::number(latest))
            .replace(QStringLiteral("%3"), QString::number(m_otherCoach))
            .replace(QStringLiteral("%4"), QString::number(first));
    };
    m_program->execSql(fill(sql));
    QStringList expected;
    for (const QString& finding : std::as_const(findings))
        expected.append(fill(finding));
    QStringList found = store->IntegrityCheck();
    // Both lists are sorted, so the test doesn't depend on the order in which the store reports
    // its findings.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

void TestEvaluations::testWritesOfOtherConnectionsAreSeen_data()
{
    QTest::addColumn<bool>("elsewhere"); // written through another connection, or this one
    QTest::addColumn<QString>("write");

    // Both the older retest and the delete are run through each connection, so writes that leave
    // the swimmer's row alone are covered as well as those that change it.
    for (const char* write : {"retest", "older retest", "date", "delete"}) {
        QTest::addRow("another connection's %s", write) << true << write;
        QTest::addRow("this connection's own %s", write) << false << write;
    }
}

// A write of a test counts as a change of the swimmers for the other
// connections, as a swimmer's write does, even one that leaves the row as
// it was; the connection's own do not.
void TestEvaluations::testWritesOfOtherConnectionsAreSeen()
{
    QFETCH(bool, elsewhere);
    QFETCH(QString, write);

    const auto here = m_program->openStore();
    const auto there = m_program->openStore();
    // Written here, so that nothing of it is pending for the check.
    const qint32 id =
        here->InsertSwimmer(m_coach, swimmer(QStringLiteral("Eva")), QDate(2026, 1, 1));
    const qint32 test =
        here->InsertEvaluation(id, m_coach, QDate(2026, 2, 1), testTexts(QStringLiteral("B")));
    // Settles the check after the preparation: a notice seen later belongs to the write below.
    QVERIFY(!here->changedSinceLastCheck());

    // The same write goes through either connection, while the question is put to here in both
    // cases.
    Store& writer = elsewhere ? *there : *here;
    if (write == u"retest")
        QVERIFY(writer.InsertEvaluation(id, m_coach, QDate(2026, 3, 1), testTexts("C")) > 0);
    else if (write == u"older retest")
        QVERIFY(writer.InsertEvaluation(id, m_coach, QDate(2025, 3, 1), testTexts("C")) > 0);
    else if (write == u"date")
        QCOMPARE(writer.UpdateEvaluationDate(test, m_coach, QDate(2025, 1, 1)),
                 EvaluationWrite::Written);
    else
        QCOMPARE(writer.DeleteEvaluation(test, m_coach), EvaluationWrite::Written);

    if (elsewhere) {
        bool noticed = false;
        // The notice may take a while to arrive, so it is waited for, up to two seconds. The macro
        // evaluates its expression more than once and a change is reported a single time; keeping
        // the first true in noticed stops a later false from undoing it.
        QTRY_VERIFY_WITH_TIMEOUT(noticed = noticed || here->changedSinceLastCheck(), 2000);
    } else {
        QVERIFY(!here->changedSinceLastCheck());
    }
    // A change already reported is not reported again.
    QVERIFY(!here->changedSinceLastCheck());
}

// Runs with a QCoreApplication and so needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEvaluations)
#include "test_evaluations.moc"
