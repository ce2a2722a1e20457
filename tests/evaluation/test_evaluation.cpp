// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/evaluation.h"

#include <QTest>

using Evaluation::BadInput;

// Checks the swimmer evaluator by feeding it typed texts for a 1000 metre time, a kick value and a
// pull value under a fixed locale. Accepted inputs are compared with the split times, the level
// word and the strength word they should give; refused inputs must name the offending value and
// leave the result texts unset. Most cases live in tables: Qt Test calls a function ending in
// _data first, then runs the matching test once for each row. The metatype declaration below lets
// the refusal reason be a column of such a table.
Q_DECLARE_METATYPE(BadInput)

namespace {
// Passing explicit locales keeps the rows independent of the machine's regional settings. The two
// differ in what matters here: English reads a point as the decimal separator, Spanish a comma.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale spanish(QLocale::Spanish, QLocale::Spain);
} // namespace

// Qt Test finds the cases through the meta-object, so each must stay a private slot, and a table
// function must keep its test's name plus _data. Without that pairing the test would run once with
// no row to fetch from.
class TestEvaluation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splits_data();
    void splits();
    void bands_data();
    void bands();
    void splitWorkingTexts();
    void badInput_data();
    void badInput();
    void messages();
};

// Result texts of the three splits for a 1000 metre time.
void TestEvaluation::splits_data()
{
    // Values in a row are streamed in the order the columns are added, and their types must match.
    // The test later fetches each column by this name, so a rename has to be made in both places.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("totalSeconds");
    // Each result is minutes, a full stop and seconds without a leading zero: 186 s gives 3.6,
    // meaning 3 min 6 s. Seconds are rounded to the nearest whole number with ties going to the
    // even one, which is why 94.5 becomes 94 while 313.5, in the 52.25 row, becomes 314.
    QTest::addColumn<QStringList>("results"); // 50 m, 100 m, 200 m

    // 1200 s over 20, 10 and 5 lengths gives 60, 120 and 240 s, so a full minute must carry over
    // and leave 0 seconds.
    QTest::newRow("20 minutes") << english << "20" << 1200 << QStringList{"1.0", "2.0", "4.0"};
    // 46.5 s for 50 m splits like any other average: 46 whole seconds.
    QTest::newRow("15.5 minutes") << english << "15.5" << 930 << QStringList{"0.46", "1.33", "3.6"};
    // Same expectations as the row above: the input follows the locale, but the result keeps its
    // full stop.
    QTest::newRow("15,5 in a comma locale")
        << spanish << "15,5" << 930 << QStringList{"0.46", "1.33", "3.6"};
    // 100 m: 94.5 s, a tie, goes to 94.
    QTest::newRow("15.75 minutes")
        << english << "15.75" << 945 << QStringList{"0.47", "1.34", "3.9"};
    // 1041 s gives 52.05, 104.1 and 208.2 s, all rounded down to 52, 104 and 208.
    QTest::newRow("17.35 minutes")
        << english << "17.35" << 1041 << QStringList{"0.52", "1.44", "3.28"};
    // 200 m: 627 s; the result is not cut to four characters.
    QTest::newRow("52.25 minutes")
        << english << "52.25" << 3135 << QStringList{"2.37", "5.14", "10.27"};
    QTest::newRow("blanks around the time")
        << english << " 20 " << 1200 << QStringList{"1.0", "2.0", "4.0"};
    // The smallest time that still gives a second: every split under one.
    QTest::newRow("one second") << english << "0.01" << 1 << QStringList{"0.0", "0.0", "0.0"};
    // 546.11 minutes are 32766.6 s, rounded to 32767, the largest signed 16-bit value. The 200 m
    // split is 6553.4 s, so 109 min 13 s: minutes are not turned into hours.
    QTest::newRow("largest total")
        << english << "546.11" << 32767 << QStringList{"27.18", "54.37", "109.13"};
}

void TestEvaluation::splits()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    QFETCH(int, totalSeconds);
    QFETCH(QStringList, results);

    // Kick and pull are fixed valid values here, so the time alone decides whether a row passes.
    const auto result =
        Evaluation::EvaluateSwimmer(time, QStringLiteral("6"), QStringLiteral("6"), locale);
    // A failed check returns from the test function at once, so the fields below are compared only
    // for an accepted input.
    QVERIFY(result.ok());
    QCOMPARE(result.totalSeconds, totalSeconds);
    const QStringList got{result.splits[0].result, result.splits[1].result,
                          result.splits[2].result};
    QCOMPARE(got, results);
}

// Rows sit on both sides of each band edge. For the level, 16 rounded minutes are still excelente,
// 18 bueno, 20 regular, and 21 is bajo nivel. For the strength sum the last values are 10, 12 and
// 14, and 15 is bajo nivel. Lower is better in both.
void TestEvaluation::bands_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("kick");
    QTest::addColumn<QString>("pull");
    QTest::addColumn<int>("levelMinutes");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("sum");
    QTest::addColumn<QString>("strength");

    QTest::newRow("20 / 6+6") << "20"
                              << "6"
                              << "6" << 20 << "regular" << 12 << "bueno";
    QTest::newRow("15.5 / 5+5") << "15.5"
                                << "5"
                                << "5" << 16 << "excelente" << 10 << "excelente";
    // Faster than the best band, or stronger, is still the best word.
    QTest::newRow("14.5 ties down to 14") << "14.5"
                                          << "4"
                                          << "4" << 14 << "excelente" << 8 << "excelente";
    QTest::newRow("16.5 ties down to 16") << "16.5"
                                          << "5"
                                          << "6" << 16 << "excelente" << 11 << "bueno";
    // Just past the tie at 16.5, so the minutes round up and the level leaves the best band.
    QTest::newRow("16.6 is 17") << "16.6"
                                << "7"
                                << "6" << 17 << "bueno" << 13 << "regular";
    QTest::newRow("18.5 ties down to 18") << "18.5"
                                          << "7"
                                          << "7" << 18 << "bueno" << 14 << "regular";
    QTest::newRow("18.6 is 19") << "18.6"
                                << "8"
                                << "7" << 19 << "regular" << 15 << "bajo nivel";
    QTest::newRow("20.5 ties down to 20") << "20.5"
                                          << "6"
                                          << "6" << 20 << "regular" << 12 << "bueno";
    QTest::newRow("20.6 is 21") << "20.6"
                                << "6"
                                << "6" << 21 << "bajo nivel" << 12 << "bueno";
    // Level from the typed minutes: 16.508 is 17, though its 990 whole
    // seconds are 16.5 minutes, which would tie down to 16.
    QTest::newRow("16.508 from the text") << "16.508"
                                          << "5"
                                          << "5" << 17 << "bueno" << 10 << "excelente";
    // Kick is rounded before it is added: 4 + 6 = 10 stays excelente, whereas the unrounded 10.5
    // would lie beyond that band.
    QTest::newRow("kick 4.5 counts as 4") << "20"
                                          << "4.5"
                                          << "6" << 20 << "regular" << 10 << "excelente";
    // The tie goes to the even number, here upwards: 6 + 5 = 11.
    QTest::newRow("kick 5.5 counts as 6") << "20"
                                          << "5.5"
                                          << "5" << 20 << "regular" << 11 << "bueno";
    QTest::newRow("kick 0.6 counts as 1") << "20"
                                          << "0.6"
                                          << "9" << 20 << "regular" << 10 << "excelente";
    // 32000 + 767 is exactly 32767, the highest sum accepted; the refused counterpart is one more.
    QTest::newRow("largest sum") << "20"
                                 << "32000"
                                 << "767" << 20 << "regular" << 32767 << "bajo nivel";
}

void TestEvaluation::bands()
{
    QFETCH(QString, time);
    QFETCH(QString, kick);
    QFETCH(QString, pull);
    QFETCH(int, levelMinutes);
    QFETCH(QString, level);
    QFETCH(int, sum);
    QFETCH(QString, strength);

    const auto result = Evaluation::EvaluateSwimmer(time, kick, pull, english);
    QVERIFY(result.ok());
    QCOMPARE(result.levelMinutes, levelMinutes);
    QCOMPARE(result.level, level);
    QCOMPARE(result.strengthSum, sum);
    QCOMPARE(result.strength, strength);
    // The copy is the typed text, so a kick of 4.5 comes back as 4.5 even though 4 was used in the
    // sum.
    QCOMPARE(result.kickCopy, kick);
}

// The hidden labels' texts of one evaluation, in a comma locale so that the
// average shows the locale's separator while the result keeps its full stop.
void TestEvaluation::splitWorkingTexts()
{
    const auto result = Evaluation::EvaluateSwimmer(QStringLiteral("15,5"), QStringLiteral(" 5,4 "),
                                                    QStringLiteral("5"), spanish);
    QVERIFY(result.ok());
    struct Expected {
        double divisor;
        const char* average;
        const char* minutes;
        const char* seconds;
        const char* result;
    };
    // The average is shown unrounded, while minutes and seconds come from the rounded value: 46.5
    // s gives 0 and 46. For 186 s, three minutes take 180 and leave 6.
    const Expected expected[] = {
        {20, "46,5", "0", "46", "0.46"},
        {10, "93", "1", "33", "1.33"},
        {5, "186", "3", "6", "3.6"},
    };
    for (int i = 0; i < 3; ++i) {
        const auto& split = result.splits[i];
        QCOMPARE(split.divisor, expected[i].divisor);
        QCOMPARE(split.average, QLatin1String(expected[i].average));
        QCOMPARE(split.minutes, QLatin1String(expected[i].minutes));
        QCOMPARE(split.seconds, QLatin1String(expected[i].seconds));
        QCOMPARE(split.result, QLatin1String(expected[i].result));
    }
    QCOMPARE(result.kickCopy, QStringLiteral(" 5,4 ")); // as typed, not the integer
}

void TestEvaluation::badInput_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("kick");
    QTest::addColumn<QString>("pull");
    QTest::addColumn<BadInput>("bad");

    QTest::newRow("empty time") << english << ""
                                << "5"
                                << "5" << BadInput::Time;
    QTest::newRow("time abc") << english << "abc"
                              << "5"
                              << "5" << BadInput::Time;
    QTest::newRow("negative time") << english << "-1"
                                   << "5"
                                   << "5" << BadInput::Time;
    QTest::newRow("zero time") << english << "0"
                               << "5"
                               << "5" << BadInput::Time;
    // 0.008 minutes are 0.48 s, which rounds to 0 seconds; a positive number alone is not enough.
    QTest::newRow("time under a second") << english << "0.008"
                                         << "5"
                                         << "5" << BadInput::Time;
    // 546.125 minutes are 32767.5 s, and the tie goes to the even 32768, one above the limit.
    QTest::newRow("total seconds beyond 16 bits") << english << "546.125"
                                                  << "5"
                                                  << "5" << BadInput::Time;
    // The point is the grouping character in Spanish, so this must be refused and not read as 155.
    QTest::newRow("point time in a comma locale") << spanish << "15.5"
                                                  << "5"
                                                  << "5" << BadInput::Time;
    // Even a correctly placed group separator is refused, so 1.000 can be taken neither for one
    // minute nor for a thousand.
    QTest::newRow("thousands group in a time") << spanish << "1.000"
                                               << "5"
                                               << "5" << BadInput::Time;
    // All three texts are unusable, and the first in the order time, kick, pull is the one
    // reported.
    QTest::newRow("time checked before kick") << english << ""
                                              << ""
                                              << "" << BadInput::Time;
    QTest::newRow("empty kick") << english << "20"
                                << ""
                                << "5" << BadInput::Kick;
    QTest::newRow("kick abc") << english << "20"
                              << "abc"
                              << "5" << BadInput::Kick;
    QTest::newRow("zero kick") << english << "20"
                               << "0"
                               << "5" << BadInput::Kick;
    QTest::newRow("kick 0.4 rounds to zero") << english << "20"
                                             << "0.4"
                                             << "5" << BadInput::Kick;
    QTest::newRow("kick 0.5 ties to zero") << english << "20"
                                           << "0.5"
                                           << "5" << BadInput::Kick;
    QTest::newRow("negative kick") << english << "20"
                                   << "-3"
                                   << "5" << BadInput::Kick;
    // Rounding comes before the range check: 32767.5 ties to 32768 and no longer fits.
    QTest::newRow("kick beyond 16 bits") << english << "20"
                                         << "32767.5"
                                         << "5" << BadInput::Kick;
    QTest::newRow("kick checked before pull") << english << "20"
                                              << "x"
                                              << "x" << BadInput::Kick;
    QTest::newRow("empty pull") << english << "20"
                                << "5"
                                << "" << BadInput::Pull;
    QTest::newRow("negative pull") << english << "20"
                                   << "5"
                                   << "-1" << BadInput::Pull;
    QTest::newRow("pull beyond 16 bits") << english << "20"
                                         << "5"
                                         << "40000" << BadInput::Pull;
    // The zero pull is what gets reported; the sum of 30000 would have fitted.
    QTest::newRow("pull checked before sum") << english << "20"
                                             << "30000"
                                             << "0" << BadInput::Pull;
    // Each value fits by itself, but together they make 40000.
    QTest::newRow("sum beyond 16 bits") << english << "20"
                                        << "20000"
                                        << "20000" << BadInput::Sum;
    QTest::newRow("sum one over") << english << "20"
                                  << "32000"
                                  << "768" << BadInput::Sum;
}

void TestEvaluation::badInput()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    QFETCH(QString, kick);
    QFETCH(QString, pull);
    QFETCH(BadInput, bad);

    const auto result = Evaluation::EvaluateSwimmer(time, kick, pull, locale);
    QCOMPARE(result.badInput, std::optional(bad));
    QVERIFY(!result.ok());
    // Nothing is produced for a refused input: the window keeps what it shows.
    QVERIFY(result.kickCopy.isNull());
    // Null is stricter than empty: a text that was assigned an empty string literal would fail
    // here.
    QVERIFY(result.level.isNull());
    QVERIFY(result.strength.isNull());
    for (const auto& split : result.splits)
        QVERIFY(split.result.isNull() && split.average.isNull());
}

void TestEvaluation::messages()
{
    // The texts are compared exactly, so the double space in the title and the spelling of the
    // field names count.
    QCOMPARE(QString(Evaluation::messageTitle), QStringLiteral("Ficha de  Evaluacion del nadador"));
    QCOMPARE(
        Evaluation::messageFor(BadInput::Time),
        QStringLiteral(
            "Revise 1000 metros crawl: escriba el tiempo en minutos, un numero mayor que cero."));
    QCOMPARE(
        Evaluation::messageFor(BadInput::Kick),
        QStringLiteral("Revise 250metros patada/crawl: escriba un numero entero mayor que cero."));
    QCOMPARE(
        Evaluation::messageFor(BadInput::Pull),
        QStringLiteral("Revise 250 metros brazada/cawl: escriba un numero entero mayor que cero."));
    QCOMPARE(Evaluation::messageFor(BadInput::Sum),
             QStringLiteral("Revise 250metros patada/crawl y 250 metros brazada/cawl: la suma es "
                            "demasiado grande."));
    using Evaluation::TestInput;
    QCOMPARE(Evaluation::inputToCorrect(BadInput::Time), TestInput::Time);
    QCOMPARE(Evaluation::inputToCorrect(BadInput::Kick), TestInput::Kick);
    QCOMPARE(Evaluation::inputToCorrect(BadInput::Pull), TestInput::Pull);
    // A sum involves two inputs, and the kick is the one the user is sent back to.
    QCOMPARE(Evaluation::inputToCorrect(BadInput::Sum), TestInput::Kick);
}

// Starts the tests with a core application and no GUI, which is enough because the evaluator is
// called directly.
QTEST_GUILESS_MAIN(TestEvaluation)
#include "test_evaluation.moc"
