// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include <QtTest>

#include <algorithm>
#include <random>

using namespace ZelvoraTest;

// Tests a store's swimmer rows against a database made anew for each test: the order and content
// of lists, the result of inserts, updates and deletes, and the notice of writes made elsewhere.
// Two users are registered beforehand, so a test can act as a row's owner and as somebody else. A
// write names the row, the owner and the version last listed; the tests carry that version from
// ListSwimmers into UpdateSwimmer or DeleteSwimmer and then list again to see the effect. Where
// two computers are played, two stores are opened on the same TempProgram.
class TestSwimmers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before and cleanup after each test function, and again for each row of a
    // data table, so no row finds swimmers left by another.
    void init();
    void cleanup();

    void listsInSpanishOrder_data();
    void listsInSpanishOrder();
    void equalNamesKeepIdOrder();
    void textsComeBackExactly_data();
    void textsComeBackExactly();
    void identicalSwimmersGetTheirOwnIds();
    void nullColumnsListAsEmpty();
    void listsOnlyTheOwnersRows();
    void updateAndDeleteOnlyTheOwnersRow();
    void missingRowsWriteNothing_data();
    void missingRowsWriteNothing();
    void eachEditRaisesTheVersion();
    void writesOnlyOverWhatWasRead_data();
    void writesOnlyOverWhatWasRead();
    void changesOfOtherConnectionsAreSeen_data();
    void changesOfOtherConnectionsAreSeen();

private:
    // Keeps the listed order, so one comparison with a QStringList checks the order and the number
    // of rows together.
    static QStringList names(const std::vector<SwimmerRecord>& rows);

    // Made before m_program and checked after it is gone, so it covers the program's whole life,
    // teardown included.
    std::unique_ptr<FatalRecorder> m_fatal;
    std::unique_ptr<TempProgram> m_program;
    // Both ids are set by init. 0 belongs to no user, and listsOnlyTheOwnersRows relies on that.
    qint32 m_coach = 0;
    qint32 m_otherCoach = 0;
};

void TestSwimmers::init()
{
    m_fatal = std::make_unique<FatalRecorder>();
    m_program = std::make_unique<TempProgram>();
    m_coach =
        m_program->addUser(QStringLiteral("Ramón Íñiguez"), QStringLiteral("ramon"),
                           QStringLiteral("clave"), QDate(1975, 4, 12), 0, QStringLiteral("Toby"));
    m_otherCoach =
        m_program->addUser(QStringLiteral("Begoña Ruiz"), QStringLiteral("begona"),
                           QStringLiteral("clave"), QDate(1980, 1, 1), 0, QStringLiteral("Rex"));
    // When this fails, Qt Test skips the test function, so no test runs with an id that belongs to
    // nobody.
    QVERIFY(m_coach > 0 && m_otherCoach > 0);
}

void TestSwimmers::cleanup()
{
    // The program has to go first: what its teardown reports is then still in the recorder when
    // the messages are compared.
    m_program.reset();
    QCOMPARE(m_fatal->messages(), QStringList());
    m_fatal.reset();
}

QStringList TestSwimmers::names(const std::vector<SwimmerRecord>& rows)
{
    QStringList result;
    for (const SwimmerRecord& row : rows)
        result.append(row.fullname);
    return result;
}

void TestSwimmers::listsInSpanishOrder_data()
{
    QTest::addColumn<QLocale>("locale");

    // The order is the store's own; the user's locale must not change it.
    QTest::newRow("es_ES") << QLocale(QLocale::Spanish, QLocale::Spain);
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("C") << QLocale::c();
}

void TestSwimmers::listsInSpanishOrder()
{
    QFETCH(QLocale, locale);
    // A default-constructed QLocale takes the default in force, so this must come before
    // setDefault or the old locale is lost.
    const QLocale previous;
    QLocale::setDefault(locale);
    // QCOMPARE and QVERIFY return from the function when they fail, so only a guard puts the
    // locale back on every way out. Otherwise a failed row would change the locale for the tests
    // after it.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });

    // Accented letters with their base letter, n-tilde as the letter after n,
    // capitals and small letters together.
    const QStringList expected{
        QStringLiteral("Álvarez Ana"), QStringLiteral("alvaro luis"), QStringLiteral("Avendaño"),
        QStringLiteral("Ávila"),       QStringLiteral("Azcona"),      QStringLiteral("bravo"),
        QStringLiteral("Cano"),        QStringLiteral("castro"),      QStringLiteral("Nunez"),
        QStringLiteral("Nuñez"),       QStringLiteral("Núñez"),       QStringLiteral("nuño"),
        QStringLiteral("Ñandú"),       QStringLiteral("ñu"),          QStringLiteral("Ortega"),
        QStringLiteral("Zúñiga")};
    QStringList shuffled = expected;
    // The fixed seed gives the same shuffle on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // Opened after setDefault, so the store does all its work, opening included, under the row's
    // locale.
    const auto store = m_program->openStore();
    for (const QString& name : shuffled)
        QVERIFY(store->InsertSwimmer(m_coach, swimmer(name)) > 0);

    // Some pairs that decide the order: "Álvarez Ana" comes before "alvaro luis" because e
    // precedes o in the sixth letter, whatever the accent and the capital. "Nunez" comes before
    // "Nuñez" because n precedes ñ, and "Nuñez" before "Núñez" because an accent counts once the
    // letters are equal. "nuño" comes before "Ñandú" because no word in n follows one in ñ. Plain
    // code point order would put "Ávila" after "Zúñiga".
    QCOMPARE(names(store->ListSwimmers(m_coach)), expected);
}

void TestSwimmers::equalNamesKeepIdOrder()
{
    // The three spellings of one name tie in the sort. "Amparo" and "Anabel" are inserted last but
    // must list around them, which shows that the id decides only between equal names.
    const auto store = m_program->openStore();
    // Inserted against the order of their bytes, so only the ids order them.
    const QStringList inserted{QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("ANA")};
    std::vector<qint32> ids;
    for (const QString& name : inserted)
        ids.push_back(store->InsertSwimmer(m_coach, swimmer(name)));
    QVERIFY(store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Anabel"))) > 0);
    QVERIFY(store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Amparo"))) > 0);

    // Listing twice shows that the order among equal names holds from one call to the next.
    for (int reload = 0; reload < 2; ++reload) {
        const auto rows = store->ListSwimmers(m_coach);
        QCOMPARE(names(rows), QStringList({QStringLiteral("Amparo"), QStringLiteral("ana"),
                                           QStringLiteral("Ana"), QStringLiteral("ANA"),
                                           QStringLiteral("Anabel")}));
        // Row 0 is "Amparo", so the three tied names start at row 1: ids[0] belongs to rows[1],
        // and ids[2] to rows[3].
        for (size_t i = 0; i < ids.size(); ++i)
            QCOMPARE(rows[i + 1].id, ids[i]);
    }
}

void TestSwimmers::textsComeBackExactly_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("quote") << "O'Higgins";
    QTest::newRow("semicolon") << "a; b";
    QTest::newRow("statement") << "x'); DELETE FROM friends; --";
    QTest::newRow("blanks") << "  dos  espacios  ";
    QTest::newRow("empty") << "";
    QTest::newRow("accents") << "Íñigo Ibáñez, 4º B";
    QTest::newRow("line break") << "uno\ndos";
}

// Each text goes into one column in turn, the others keep their values.
void TestSwimmers::textsComeBackExactly()
{
    QFETCH(QString, text);

    const auto store = m_program->openStore();
    // A fresh row for each column means that a text damaged in one column, or written into its
    // neighbour, shows up as a difference from texts.
    for (int column = 0; column < SwimmerTexts::count; ++column) {
        SwimmerTexts texts = swimmer(QStringLiteral("Nadador %1").arg(column));
        // For the "empty" row the name becomes "." while each other column does get the empty
        // text.
        texts.at(column) = column == 0 ? text + u'.' : text; // the name is never empty
        const qint32 id = store->InsertSwimmer(m_coach, texts);
        QVERIFY(id > 0);
        const auto rows = store->ListSwimmers(m_coach);
        // Found by id, so that a missing row fails the QVERIFY below instead of being read out of
        // range.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const SwimmerRecord& r) { return r.id == id; });
        QVERIFY(row != rows.end());
        // The cast leaves just the text columns to compare. Id, owner and version are not part of
        // SwimmerTexts, so owner and version get their own checks.
        QCOMPARE(static_cast<const SwimmerTexts&>(*row), texts);
        QCOMPARE(row->user_id, m_coach);
        QCOMPARE(row->version, SwimmerRecord::firstVersion);
        // Removes the row before the next column's turn, so each pass lists a single swimmer.
        QCOMPARE(store->DeleteSwimmer(id, m_coach, row->version), SwimmerWrite::Written);
    }
}

void TestSwimmers::identicalSwimmersGetTheirOwnIds()
{
    // Two swimmers may agree in every text, so nothing but the id tells them apart. A store that
    // merged them or refused the second would fail here.
    const auto store = m_program->openStore();
    const SwimmerTexts texts = swimmer(QStringLiteral("Lucía Pérez"));
    const qint32 first = store->InsertSwimmer(m_coach, texts);
    const qint32 second = store->InsertSwimmer(m_coach, texts);
    QVERIFY(first > 0);
    QVERIFY(second > 0);
    QVERIFY(first != second);

    const auto rows = store->ListSwimmers(m_coach);
    QCOMPARE(rows.size(), size_t{2});
    QCOMPARE(rows[0].id, first);
    QCOMPARE(rows[1].id, second);
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[1]), texts);
}

void TestSwimmers::nullColumnsListAsEmpty()
{
    // Goes round InsertSwimmer to get Nulls into the table: this row leaves the columns out, the
    // next one names folio and sets it to NULL.
    m_program->execSql(
        QStringLiteral("INSERT INTO friends (user_id, fullname) VALUES (%1, 'Sin datos')")
            .arg(m_coach));
    m_program->execSql(QStringLiteral("INSERT INTO friends (user_id, fullname, folio, entrega) "
                                      "VALUES (%1, 'Algunos', NULL, '200')")
                           .arg(m_coach));

    const auto rows = m_program->openStore()->ListSwimmers(m_coach);
    QCOMPARE(rows.size(), size_t{2});
    QCOMPARE(rows[0].fullname, QStringLiteral("Algunos"));
    // QString treats a null and an empty string as equal, so this accepts either.
    QCOMPARE(rows[0].folio, QString());
    QCOMPARE(rows[0].entrega, QStringLiteral("200"));
    SwimmerTexts empty;
    empty.fullname = QStringLiteral("Sin datos");
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[1]), empty);
    // Starts at 1 because column 0 is the name, which this row does have.
    for (int i = 1; i < SwimmerTexts::count; ++i)
        QVERIFY2(rows[1].at(i).isEmpty(), qPrintable(QString::number(i)));
}

void TestSwimmers::listsOnlyTheOwnersRows()
{
    const auto store = m_program->openStore();
    // A user without swimmers gets an empty list, not an error.
    QCOMPARE(store->ListSwimmers(m_coach).size(), size_t{0});
    QVERIFY(store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Mío"))) > 0);
    // The other coach's row goes in between the two own ones, so a list that merely took
    // neighbouring rows would not pass.
    QVERIFY(store->InsertSwimmer(m_otherCoach, swimmer(QStringLiteral("Suyo"))) > 0);
    QVERIFY(store->InsertSwimmer(m_coach, swimmer(QStringLiteral("También mío"))) > 0);

    QCOMPARE(names(store->ListSwimmers(m_coach)),
             QStringList({QStringLiteral("Mío"), QStringLiteral("También mío")}));
    QCOMPARE(names(store->ListSwimmers(m_otherCoach)), QStringList({QStringLiteral("Suyo")}));
    QCOMPARE(store->ListSwimmers(0).size(), size_t{0});
}

void TestSwimmers::updateAndDeleteOnlyTheOwnersRow()
{
    const auto store = m_program->openStore();
    const SwimmerTexts original = swimmer(QStringLiteral("Inés Soto"));
    const qint32 id = store->InsertSwimmer(m_coach, original);
    SwimmerTexts changed = swimmer(QStringLiteral("Inés Soto Vidal"));
    changed.condiciones = QStringLiteral("excelente");

    // The version as read does not make another coach's row one's own.
    const qint64 read = store->ListSwimmers(m_coach).at(0).version;
    // The version is right and the owner wrong, and the answer is Gone, not Changed: for this
    // coach the row does not exist, and the result does not reveal that it does for another.
    QCOMPARE(store->UpdateSwimmer(id, m_otherCoach, read, changed), SwimmerWrite::Gone);
    QCOMPARE(store->DeleteSwimmer(id, m_otherCoach, read), SwimmerWrite::Gone);
    auto rows = store->ListSwimmers(m_coach);
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[0]), original);
    // The refused calls must not raise the version either, or the owner's own write with read
    // would fail further down.
    QCOMPARE(rows[0].version, read);
    QCOMPARE(store->ListSwimmers(m_otherCoach).size(), size_t{0});

    QCOMPARE(store->UpdateSwimmer(id, m_coach, read, changed), SwimmerWrite::Written);
    rows = store->ListSwimmers(m_coach);
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(rows[0].id, id);
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[0]), changed);

    QCOMPARE(store->DeleteSwimmer(id, m_coach, rows[0].version), SwimmerWrite::Written);
    QCOMPARE(store->ListSwimmers(m_coach).size(), size_t{0});
}

void TestSwimmers::missingRowsWriteNothing_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("idZero");

    QTest::newRow("update id 0") << true << true;
    QTest::newRow("update a deleted id") << true << false;
    QTest::newRow("delete id 0") << false << true;
    QTest::newRow("delete a deleted id") << false << false;
}

void TestSwimmers::missingRowsWriteNothing()
{
    QFETCH(bool, update);
    QFETCH(bool, idZero);

    // One swimmer stays as a witness and one is deleted, so a write that hits the wrong row shows
    // in the final list.
    const auto store = m_program->openStore();
    const SwimmerTexts kept = swimmer(QStringLiteral("Queda"));
    const qint32 keptId = store->InsertSwimmer(m_coach, kept);
    const qint32 gone = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Se va")));
    // A new row starts with firstVersion, so the version is known without listing.
    const qint64 read = SwimmerRecord::firstVersion;
    QCOMPARE(store->DeleteSwimmer(gone, m_coach, read), SwimmerWrite::Written);
    // Id 0 was given to no row, while gone did exist with this very version. Both must end the
    // same way.
    const qint32 id = idZero ? 0 : gone;

    const SwimmerWrite written = update ? store->UpdateSwimmer(id, m_coach, read, swimmer("X"))
                                        : store->DeleteSwimmer(id, m_coach, read);
    QCOMPARE(written, SwimmerWrite::Gone);
    const auto rows = store->ListSwimmers(m_coach);
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(rows[0].id, keptId);
    QCOMPARE(static_cast<const SwimmerTexts&>(rows[0]), kept);
}

// A new row lists with the first version; each edit lists one more, and
// only the version last listed writes.
void TestSwimmers::eachEditRaisesTheVersion()
{
    const auto store = m_program->openStore();
    const qint32 id = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Eva")));
    const qint32 other = store->InsertSwimmer(m_coach, swimmer(QStringLiteral("Otra")));
    // The list goes by name, and "Eva", later "Eva 1" to "Eva 3", sorts before "Otra". So at(0)
    // stays the edited row and at(1) the other one.
    qint64 listed = store->ListSwimmers(m_coach).at(0).version;
    QCOMPARE(listed, SwimmerRecord::firstVersion);
    for (int edit = 1; edit <= 3; ++edit) {
        const SwimmerTexts texts = swimmer(QStringLiteral("Eva %1").arg(edit));
        QCOMPARE(store->UpdateSwimmer(id, m_coach, listed, texts), SwimmerWrite::Written);
        const auto rows = store->ListSwimmers(m_coach);
        QCOMPARE(rows.at(0).id, id);
        QCOMPARE(static_cast<const SwimmerTexts&>(rows.at(0)), texts);
        QCOMPARE(rows.at(0).version, listed + 1);
        // Only the edited row.
        QCOMPARE(rows.at(1).id, other);
        QCOMPARE(rows.at(1).version, SwimmerRecord::firstVersion);
        // Each pass writes with the version the last pass listed. With firstVersion as v, the
        // three edits leave the row at v + 3, and the calls after the loop try v + 4.
        listed = rows.at(0).version;
    }
    // A version that was never read (ahead of the row's) writes nothing.
    QCOMPARE(store->UpdateSwimmer(id, m_coach, listed + 1, swimmer("Eva")), SwimmerWrite::Changed);
    QCOMPARE(store->DeleteSwimmer(id, m_coach, listed + 1), SwimmerWrite::Changed);
    // The same version as before shows that neither refused call touched the row.
    QCOMPARE(store->ListSwimmers(m_coach).at(0).version, listed);
}

void TestSwimmers::writesOnlyOverWhatWasRead_data()
{
    QTest::addColumn<QString>("meanwhile"); // what another computer did after the list was read
    QTest::addColumn<bool>("update");       // this one's write: an edit, or else a delete
    QTest::addColumn<SwimmerWrite>("expected");

    QTest::newRow("edit, nothing meanwhile") << "" << true << SwimmerWrite::Written;
    QTest::newRow("delete, nothing meanwhile") << "" << false << SwimmerWrite::Written;
    QTest::newRow("edit over an edit") << "edit" << true << SwimmerWrite::Changed;
    QTest::newRow("delete over an edit") << "edit" << false << SwimmerWrite::Changed;
    // The texts end up as they were read, but the version has gone up by one, and the version is
    // what decides.
    QTest::newRow("edit over an edit back to the same texts")
        << "same texts" << true << SwimmerWrite::Changed;
    QTest::newRow("edit of a deleted row") << "delete" << true << SwimmerWrite::Gone;
    QTest::newRow("delete of a deleted row") << "delete" << false << SwimmerWrite::Gone;
}

// Two computers read the list; the other writes the row first. This one's
// write goes through only when the row is still as it read it, and
// otherwise leaves the other's write as it is.
void TestSwimmers::writesOnlyOverWhatWasRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, update);
    QFETCH(SwimmerWrite, expected);

    // Two stores on one database stand for the two computers. Each reads the list before either
    // writes again.
    const auto here = m_program->openStore();
    const auto there = m_program->openStore();
    const SwimmerTexts original = swimmer(QStringLiteral("Inés"));
    const qint32 id = here->InsertSwimmer(m_coach, original);
    const SwimmerRecord read = here->ListSwimmers(m_coach).at(0);
    const SwimmerRecord readThere = there->ListSwimmers(m_coach).at(0);
    // Both start from the same version; otherwise the second write could be refused for another
    // reason than the first write.
    QCOMPARE(readThere.version, read.version);

    SwimmerTexts theirs = swimmer(QStringLiteral("Inés de allá"));
    if (meanwhile == u"same texts")
        theirs = original;
    if (meanwhile == u"delete")
        QCOMPARE(there->DeleteSwimmer(id, m_coach, readThere.version), SwimmerWrite::Written);
    else if (!meanwhile.isEmpty())
        QCOMPARE(there->UpdateSwimmer(id, m_coach, readThere.version, theirs),
                 SwimmerWrite::Written);
    // Taken after the other's write and before this one's, so it is the state that a refused write
    // must leave.
    const auto before = there->ListSwimmers(m_coach);

    const SwimmerTexts mine = swimmer(QStringLiteral("Inés de aquí"));
    QCOMPARE(update ? here->UpdateSwimmer(id, m_coach, read.version, mine)
                    : here->DeleteSwimmer(id, m_coach, read.version),
             expected);

    // Read through the other connection, so a write counts only once it is visible there too.
    const auto after = there->ListSwimmers(m_coach);
    if (expected != SwimmerWrite::Written) {
        QCOMPARE(rowTexts(after), rowTexts(before));
    } else if (update) {
        QCOMPARE(after.size(), size_t{1});
        QCOMPARE(static_cast<const SwimmerTexts&>(after[0]), mine);
        QCOMPARE(after[0].version, read.version + 1);
    } else {
        QVERIFY(after.empty());
    }
}

void TestSwimmers::changesOfOtherConnectionsAreSeen_data()
{
    QTest::addColumn<bool>("elsewhere"); // written through another connection, or this one
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("seen");

    // Makes eight rows, each kind of write once from elsewhere and once from here. The expected
    // result follows the connection alone: seen is true exactly where elsewhere is.
    for (const char* write : {"insert", "update", "delete", "another coach's insert"}) {
        QTest::addRow("another connection's %s", write) << true << write << true;
        QTest::addRow("this connection's own %s", write) << false << write << false;
    }
}

// A write of another connection (another computer, or another copy of the
// program on the file) is seen once, at the next check, whoever's swimmer
// it wrote; the connection's own writes are not.
void TestSwimmers::changesOfOtherConnectionsAreSeen()
{
    QFETCH(bool, elsewhere);
    QFETCH(QString, write);
    QFETCH(bool, seen);

    const auto here = m_program->openStore();
    const auto there = m_program->openStore();
    // Inserted through there, so that here has a foreign change to notice before the real case
    // starts.
    const qint32 id = there->InsertSwimmer(m_coach, swimmer(QStringLiteral("Eva")));
    // The other connection's insert is seen (a notice may take a moment);
    // after it nothing is new.
    bool started = false;
    // changedSinceLastCheck uses up the change it reports. Once started is true, the || skips the
    // call, so repeated evaluation can neither lose the answer nor use up a later change.
    QTRY_VERIFY_WITH_TIMEOUT(started = started || here->changedSinceLastCheck(), 2000);
    // Nothing may be pending here, or the row's own write could not be told from the setup insert.
    QVERIFY(!here->changedSinceLastCheck());

    Store& writer = elsewhere ? *there : *here;
    // Eva was never edited, so firstVersion is still current for the update and the delete. The
    // last branch takes "another coach's insert".
    if (write == u"insert")
        QVERIFY(writer.InsertSwimmer(m_coach, swimmer(QStringLiteral("Nueva"))) > 0);
    else if (write == u"update")
        QCOMPARE(writer.UpdateSwimmer(id, m_coach, SwimmerRecord::firstVersion, swimmer("Eva R")),
                 SwimmerWrite::Written);
    else if (write == u"delete")
        QCOMPARE(writer.DeleteSwimmer(id, m_coach, SwimmerRecord::firstVersion),
                 SwimmerWrite::Written);
    else
        QVERIFY(writer.InsertSwimmer(m_otherCoach, swimmer(QStringLiteral("Suya"))) > 0);

    // A notice may take a moment to reach the other connection. (A check
    // tells a change once, and QTRY_ checks its condition again at the end.)
    if (seen) {
        bool noticed = false;
        QTRY_VERIFY_WITH_TIMEOUT(noticed = noticed || here->changedSinceLastCheck(), 2000);
    } else {
        // Asked once, straight after the write, with no wait for a notice.
        QVERIFY(!here->changedSinceLastCheck());
    }
    // Holds for both cases: a seen change is not told twice, and an own write does not turn up at
    // the second check.
    QVERIFY(!here->changedSinceLastCheck());
}

// The tests need no windows, so a QCoreApplication is enough. The moc file is included below
// because a class with Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSwimmers)
#include "test_swimmers.moc"
