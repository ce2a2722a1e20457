// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/conversions.h"

#include <QTest>

#include <cmath>
#include <limits>

// Makes the optional known to Qt's meta-type system, through which QTest stores table cells and
// QFETCH reads them back. An empty optional in a column stands for a refused conversion.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint16>)
Q_DECLARE_METATYPE(std::optional<qint32>)

namespace {
// Every locale is passed explicitly, so results do not depend on the machine's settings. The three
// differ in separators: English writes 1,000.5 where German writes 1.000,5, and Spanish also uses
// the decimal comma.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale spanish(QLocale::Spanish, QLocale::Spain);
const QLocale german(QLocale::German, QLocale::Germany);
} // namespace

class TestConversions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textToNumber_data();
    void textToNumber();
    void toInt16_data();
    void toInt16();
    void toInt32_data();
    void toInt32();
    void numberToText_data();
    void numberToText();
    void textRoundTripsInManyLocales();
    void division_data();
    void division();
};

void TestConversions::textToNumber_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");

    // Cells must follow the order and exact types of the columns. std::optional(15.5) deduces
    // optional<double>, while a refused text needs the type spelled out because there is no value
    // to deduce from.
    QTest::newRow("point decimal") << english << "15.5" << std::optional(15.5);
    QTest::newRow("comma decimal") << spanish << "15,5" << std::optional(15.5);
    QTest::newRow("point refused in a comma locale")
        << spanish << "15.5" << std::optional<double>();
    QTest::newRow("comma refused in a point locale")
        << english << "15,5" << std::optional<double>();
    // Group separators are refused, not skipped: "1.000" in German gives nothing instead of 1000,
    // and neither is the point taken as a decimal sign, which would give 1.
    QTest::newRow("thousands in a comma locale refused")
        << german << "1.000" << std::optional<double>();
    QTest::newRow("thousands in a point locale refused")
        << english << "1,000" << std::optional<double>();
    // The same characters as the English row above, but here the comma is the decimal sign, so the
    // three zeros are decimals and the result is 1.
    QTest::newRow("1,000 is one in a comma locale") << german << "1,000" << std::optional(1.0);
    QTest::newRow("blanks and tabs around") << english << " \t 7 \t" << std::optional(7.0);
    QTest::newRow("blank inside refused") << english << "1 000" << std::optional<double>();
    QTest::newRow("negative") << spanish << "-2,5" << std::optional(-2.5);
    QTest::newRow("plus sign") << english << "+5" << std::optional(5.0);
    QTest::newRow("exponent") << english << "1e3" << std::optional(1000.0);
    QTest::newRow("empty") << english << "" << std::optional<double>();
    QTest::newRow("only blanks") << english << "   " << std::optional<double>();
    QTest::newRow("letters") << english << "abc" << std::optional<double>();
    QTest::newRow("trailing letters") << english << "12abc" << std::optional<double>();
    // Only finite numbers count as a result. The words are refused, and so is 1e400, which is
    // above the largest double (about 1.8e308).
    QTest::newRow("nan refused") << english << "nan" << std::optional<double>();
    QTest::newRow("inf refused") << english << "inf" << std::optional<double>();
    QTest::newRow("overflow refused") << english << "1e400" << std::optional<double>();
}

void TestConversions::textToNumber()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(Convert::toNumber(text, locale), expected);
}

void TestConversions::toInt16_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<std::optional<qint16>>("expected");

    // Ties go to the even neighbour: 14.5 lies between 14 and 15 and gives 14, while 15.5 gives
    // 16. Rounding halves up or away from zero would fail the first row.
    QTest::newRow("14.5 to even below") << 14.5 << std::optional<qint16>(14);
    QTest::newRow("15.5 to even above") << 15.5 << std::optional<qint16>(16);
    QTest::newRow("-2.5 to even") << -2.5 << std::optional<qint16>(-2);
    QTest::newRow("-3.5 to even") << -3.5 << std::optional<qint16>(-4);
    QTest::newRow("0.5 to zero") << 0.5 << std::optional<qint16>(0);
    // These are the doubles directly next to 2.5, so only an exact half may be treated as a tie.
    QTest::newRow("just above a half") << 2.5000000000000004 << std::optional<qint16>(3);
    QTest::newRow("just below a half") << 2.4999999999999996 << std::optional<qint16>(2);
    QTest::newRow("-0.4 to zero") << -0.4 << std::optional<qint16>(0);
    QTest::newRow("top") << 32767.0 << std::optional<qint16>(32767);
    QTest::newRow("rounds down to top") << 32767.4 << std::optional<qint16>(32767);
    // The range applies to the rounded value, not the input. 32767.5 ties to the even 32768, which
    // does not fit, whereas -32768.5 ties to -32768, which does.
    QTest::newRow("rounds over top") << 32767.5 << std::optional<qint16>();
    QTest::newRow("bottom half to even") << -32768.5 << std::optional<qint16>(-32768);
    QTest::newRow("below bottom") << -32769.0 << std::optional<qint16>();
    // NaN and infinity have no integer counterpart, and casting them to an integer type is
    // undefined in C++, so the result must be empty.
    QTest::newRow("nan") << std::nan("") << std::optional<qint16>();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << std::optional<qint16>();
}

void TestConversions::toInt16()
{
    QFETCH(double, value);
    QFETCH(std::optional<qint16>, expected);
    QCOMPARE(Convert::toInt16(value), expected);
}

void TestConversions::toInt32_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<std::optional<qint32>>("expected");

    QTest::newRow("94.5 to even") << 94.5 << std::optional<qint32>(94);
    QTest::newRow("beyond 16 bits") << 40000.0 << std::optional<qint32>(40000);
    QTest::newRow("top") << 2147483647.4 << std::optional<qint32>(2147483647);
    // The tie goes to the even 2147483648, one past the top; 2147483647.4 in the row above still
    // rounds down into range.
    QTest::newRow("over top") << 2147483647.5 << std::optional<qint32>();
    // The lowest value is written as a subtraction because 2147483648 does not fit in a 32-bit
    // int, so the plain literal would take a wider type.
    QTest::newRow("bottom") << -2147483648.0 << std::optional<qint32>(-2147483647 - 1);
    QTest::newRow("below bottom") << -2147483649.0 << std::optional<qint32>();
    QTest::newRow("huge") << 1e300 << std::optional<qint32>();
    QTest::newRow("negative infinity")
        << -std::numeric_limits<double>::infinity() << std::optional<qint32>();
}

void TestConversions::toInt32()
{
    QFETCH(double, value);
    QFETCH(std::optional<qint32>, expected);
    QCOMPARE(Convert::toInt32(value), expected);
}

void TestConversions::numberToText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fraction, point") << english << 46.5 << "46.5";
    QTest::newRow("fraction, comma") << spanish << 46.5 << "46,5";
    QTest::newRow("whole number") << spanish << 93.0 << "93";
    // The sum is stored as roughly 0.30000000000000004. Fifteen significant digits drop that tail
    // and leave 0.3.
    QTest::newRow("binary noise cut at 15 digits") << english << 0.1 + 0.2 << "0.3";
    QTest::newRow("15 digits kept") << english << 1.23456789012345 << "1.23456789012345";
    // The digits 1.23456789012345|6 are cut after the fifteenth, and the 6 rounds the last 5 up.
    QTest::newRow("16th digit rounds") << english << 1.234567890123456 << "1.23456789012346";
    QTest::newRow("no thousands separator") << german << 1234567.25 << "1234567,25";
    QTest::newRow("large whole") << english << 100000000000000.0 << "100000000000000";
    QTest::newRow("trailing zeros of a whole") << english << 627.0 << "627";
    QTest::newRow("small") << spanish << 0.000125 << "0,000125";
    QTest::newRow("negative") << spanish << -2.5 << "-2,5";
    QTest::newRow("negative whole") << english << -32768.0 << "-32768";
    QTest::newRow("zero") << english << 0.0 << "0";
    // The sign of a negative zero must not reach the text, although the double itself carries it.
    QTest::newRow("negative zero") << english << -0.0 << "0";
    // 1.5e20 has 21 integer digits, more than the 15 available, so the text switches to an
    // exponent and keeps the locale's decimal comma. 100000000000000 has exactly 15 and stays
    // plain.
    QTest::newRow("beyond 15 integer digits") << spanish << 1.5e20 << "1,5E+20";
    QTest::newRow("tiny") << english << -2e-20 << "-2E-20";
}

void TestConversions::numberToText()
{
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(Convert::toText(value, locale), expected);
}

// The evaluation reads its own average texts back; that must work wherever
// the program runs, whatever the locale's separators, minus sign or digits.
void TestConversions::textRoundTripsInManyLocales()
{
    // Each value has at most 15 significant digits, so the text loses nothing and the comparison
    // can be exact. -1234.75 brings in the minus sign and is long enough for a group separator,
    // which toNumber would refuse.
    const QList<double> values{46.5, 0.05, -1234.75, 6553.4, 93.0};
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        for (double value : values) {
            const QString text = Convert::toText(value, locale);
            const auto back = Convert::toNumber(text, locale);
            // An empty result also differs from the value, so refused and wrongly read texts both
            // fail here. QFAIL returns from the test, so the first bad pair of locale and value
            // ends the loop.
            if (back != std::optional(value))
                QFAIL(qPrintable(QStringLiteral("%1: %2 -> \"%3\" does not read back")
                                     .arg(locale.name())
                                     .arg(value)
                                     .arg(text)));
        }
    }
}

void TestConversions::division_data()
{
    QTest::addColumn<qint32>("dividend");
    QTest::addColumn<qint32>("divisor");
    QTest::addColumn<std::optional<qint32>>("quotient");
    QTest::addColumn<std::optional<qint32>>("remainder");

    QTest::newRow("positive") << 94 << 60 << std::optional<qint32>(1) << std::optional<qint32>(34);
    // Quotients truncate toward zero and the remainder takes the dividend's sign: -7 = 2 * -3 - 1.
    // Flooring would give -4 and 1. In each row with a quotient, dividend = divisor * quotient +
    // remainder.
    QTest::newRow("negative dividend")
        << -7 << 2 << std::optional<qint32>(-3) << std::optional<qint32>(-1);
    QTest::newRow("negative divisor")
        << 7 << -2 << std::optional<qint32>(-3) << std::optional<qint32>(1);
    QTest::newRow("both negative")
        << -7 << -2 << std::optional<qint32>(3) << std::optional<qint32>(-1);
    QTest::newRow("below one divisor")
        << 46 << 60 << std::optional<qint32>(0) << std::optional<qint32>(46);
    QTest::newRow("by zero") << 5 << 0 << std::optional<qint32>() << std::optional<qint32>();
    // The quotient would be 2147483648, one above the qint32 maximum, so it is empty, yet the
    // remainder is a valid 0. The built-in / and % are both undefined for this pair, so neither
    // can be applied to it directly.
    QTest::newRow("lowest by -1") << std::numeric_limits<qint32>::min() << -1
                                  << std::optional<qint32>() << std::optional<qint32>(0);
}

void TestConversions::division()
{
    QFETCH(qint32, dividend);
    QFETCH(qint32, divisor);
    QFETCH(std::optional<qint32>, quotient);
    QFETCH(std::optional<qint32>, remainder);
    // The two results are checked separately because one can be empty while the other has a value.
    // A failed QCOMPARE returns, so the remainder is compared only once the quotient matches.
    QCOMPARE(Convert::quotient(dividend, divisor), quotient);
    QCOMPARE(Convert::remainder(dividend, divisor), remainder);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConversions)
#include "test_conversions.moc"
