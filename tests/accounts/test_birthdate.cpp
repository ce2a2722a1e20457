// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/birthdate.h"

#include <QTest>

#include <cmath>

// Runs BirthDate over tables of typed texts and compares the results with fixed values. The tables
// follow a typed date on its way: value() reads a number, checkDay() and checkYear() answer with a
// message or an empty string, pack() joins day, month position and year into a date or nothing,
// and show() turns a date back into texts. Locale and today's date are arguments, so those results
// do not hang on the machine or the calendar. Qt Test runs a slot once per row of the slot with
// the same name plus _data; the metatype lets an optional date be a column.
Q_DECLARE_METATYPE(std::optional<QDate>)

namespace {
// The two locales differ in the decimal sign: 1.5 is a number here and 1,5 in the German one,
// where the point separates groups.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);
// The latest accepted birth year is the current year minus 12: 2026 - 12 = 2014, although it is
// only March.
const QDate today2026(2026, 3, 15);
// 2006 - 12 = 1994 on the last day of the year as well, so month and day do not move the bound.
const QDate today2006(2006, 12, 31);
} // namespace

class TestBirthDate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void value_data();
    void value();
    void dayCheck_data();
    void dayCheck();
    void yearCheck_data();
    void yearCheck();
    void pack_data();
    void pack();
    void showRoundTrip_data();
    void showRoundTrip();
    void monthLists();
};

void TestBirthDate::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("digits") << "31" << 31.0;
    QTest::newRow("fraction") << "1.5" << 1.5;
    QTest::newRow("blanks around") << " 7 " << 7.0;
    // Blanks and tabs are skipped and do not end the number: 1, 2 and 3 join into 123.
    QTest::newRow("blanks and tabs inside") << "1 2\t3" << 123.0;
    QTest::newRow("stops at letters") << "31abc" << 31.0;
    QTest::newRow("comma stops it") << "1,5" << 1.0;
    QTest::newRow("second point stops it") << "1.2.3" << 1.2;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("negative") << "-4" << -4.0;
    QTest::newRow("sign then blank") << "- 4" << -4.0;
    QTest::newRow("plus") << "+4" << 4.0;
    QTest::newRow("exponent E") << "1.5E1" << 15.0;
    // The letter d marks an exponent as E does: 25 times 10 to the power of -1 is 2.5.
    QTest::newRow("exponent d with sign") << "25d-1" << 2.5;
    // An exponent without digits is dropped and the number before it kept, with or without a sign
    // after the letter.
    QTest::newRow("exponent letter without digits") << "3e" << 3.0;
    QTest::newRow("exponent sign without digits") << "3e+x" << 3.0;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("lone point") << "." << 0.0;
    // One sign is taken; a second one where a digit should stand leaves no number. The result 0 is
    // the same as for empty text, so value() alone cannot tell a typed 0 from a text that is no
    // number.
    QTest::newRow("double sign") << "--5" << 0.0;
}

void TestBirthDate::value()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(BirthDate::value(text), expected);
}

void TestBirthDate::dayCheck_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString notNumeric = BirthDate::dayNotNumericMessage;
    const QString range = BirthDate::dayRangeMessage;
    QTest::newRow("empty") << english << "" << notNumeric;
    QTest::newRow("blanks") << english << "  " << notNumeric;
    // The whole text has to be a number. value() would read 7 here, just as it reads 31 from
    // 31abc.
    QTest::newRow("letters") << english << "7a" << notNumeric;
    QTest::newRow("0") << english << "0" << range;
    // An empty string means that the check passed.
    QTest::newRow("1") << english << "1" << QString();
    QTest::newRow("31") << english << "31" << QString();
    QTest::newRow("32") << english << "32" << range;
    // The day is not rounded before the comparison: 0.5 is below 1, and 31.5 is above 31.
    QTest::newRow("0.5") << english << "0.5" << range;
    QTest::newRow("blanks around 7") << english << " 7 " << QString();
    QTest::newRow("1.5") << english << "1.5" << QString();
    QTest::newRow("31.5 is above 31") << english << "31.5" << range;
    QTest::newRow("-1") << english << "-1" << range;
    QTest::newRow("1.5 in a comma locale is not a number") << german << "1.5" << notNumeric;
    QTest::newRow("1,5 in a comma locale") << german << "1,5" << QString();
    // The value stops at the comma: 31,5 is checked as 31 and passes, though
    // it packs to day 32 (see pack).
    QTest::newRow("31,5 in a comma locale") << german << "31,5" << QString();
    // Two readings take part: the locale accepts 0,5 as a number, then the value stops at the
    // comma and gives 0, which is below 1.
    QTest::newRow("0,5 in a comma locale") << german << "0,5" << range;
}

void TestBirthDate::dayCheck()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(BirthDate::checkDay(text, locale), message);
}

void TestBirthDate::yearCheck_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString notNumeric = BirthDate::yearNotNumericMessage;
    // The upper bound in this message comes from the date passed in, so the full text is written
    // out for both years.
    const QString range2026 = QStringLiteral("The year value must be between 1900 and 2014.");
    const QString range2006 = QStringLiteral("The year value must be between 1900 and 1994.");
    QTest::newRow("empty") << english << today2026 << "" << notNumeric;
    QTest::newRow("letters") << english << today2026 << "19x4" << notNumeric;
    QTest::newRow("1899") << english << today2026 << "1899" << range2026;
    QTest::newRow("1900") << english << today2026 << "1900" << QString();
    QTest::newRow("2014") << english << today2026 << "2014" << QString();
    QTest::newRow("2015") << english << today2026 << "2015" << range2026;
    QTest::newRow("1994.4") << english << today2026 << "1994.4" << QString();
    QTest::newRow("far beyond 16 bits") << english << today2026 << "99999" << range2026;
    QTest::newRow("bound moves with the calendar") << english << today2006 << "1995" << range2006;
    // The year is checked as it will be stored: 1994.4 is 1994, at the bound.
    QTest::newRow("1994.4 at the 2006 bound") << english << today2006 << "1994.4" << QString();
    // A tie goes to the even neighbour, so 1994.5 becomes 1994 and passes. Rounding halves up
    // would give 1995 and a refusal.
    QTest::newRow("1994.5 ties to 1994") << english << today2006 << "1994.5" << QString();
    QTest::newRow("1994.6 is 1995") << english << today2006 << "1994.6" << range2006;
    QTest::newRow("1899.6 is 1900") << english << today2006 << "1899.6" << QString();
    QTest::newRow("comma locale") << german << today2026 << "1980,4" << QString();
    // The point is the German group separator, but grouped numbers are not accepted, so this is
    // not read as 1980.
    QTest::newRow("group separator refused") << german << today2026 << "1.980" << notNumeric;
}

void TestBirthDate::yearCheck()
{
    QFETCH(QLocale, locale);
    QFETCH(QDate, today);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(BirthDate::checkYear(text, locale, today), message);
}

void TestBirthDate::pack_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("year");
    QTest::addColumn<std::optional<QDate>>("expected");

    // Months are list positions counted from 0, so 6 is July.
    QTest::newRow("plain") << english << "7" << 6 << "1980" << std::optional(QDate(1980, 7, 7));
    QTest::newRow("blanks around day")
        << english << " 7 " << 0 << "1980" << std::optional(QDate(1980, 1, 7));
    QTest::newRow("31 Abril runs into May")
        << english << "31" << 3 << "1980" << std::optional(QDate(1980, 5, 1));
    // Days past the end of a month carry over: February 1990 has 28 days, so day 30 is 2 March.
    QTest::newRow("30 Febrero 1990")
        << english << "30" << 1 << "1990" << std::optional(QDate(1990, 3, 2));
    QTest::newRow("29 Febrero 1992 leap")
        << english << "29" << 1 << "1992" << std::optional(QDate(1992, 2, 29));
    // 1900 divides by 100 but not by 400, so it is no leap year and day 29 is 1 March.
    QTest::newRow("29 Febrero 1900 not leap")
        << english << "29" << 1 << "1900" << std::optional(QDate(1900, 3, 1));
    QTest::newRow("31 Deciembre") << english << "31" << 11 << "1999"
                                  << std::optional(QDate(1999, 12, 31));
    QTest::newRow("32 Deciembre runs into next year")
        << english << "32" << 11 << "1999" << std::optional(QDate(2000, 1, 1));
    QTest::newRow("day 1.5 is 2") << english << "1.5" << 4 << "1980"
                                  << std::optional(QDate(1980, 5, 2));
    // Halves go to the even number, so 1.5 and 2.5 both become 2.
    QTest::newRow("day 2.5 is 2") << english << "2.5" << 4 << "1980"
                                  << std::optional(QDate(1980, 5, 2));
    QTest::newRow("year 1994.4 is 1994")
        << english << "1" << 0 << "1994.4" << std::optional(QDate(1994, 1, 1));
    QTest::newRow("comma locale 1,5 is 2")
        << german << "1,5" << 4 << "1980" << std::optional(QDate(1980, 5, 2));
    // Packing reads the fraction that the check ignores: 31,5 is 31.5, the tie goes to 32, and 32
    // January is 1 February.
    QTest::newRow("comma locale 31,5 is 32")
        << german << "31,5" << 0 << "1980" << std::optional(QDate(1980, 2, 1));
    // The carry works downwards too: day 0 of March is the last day of February, the 29th in the
    // leap year 1980.
    QTest::newRow("day 0 is the day before")
        << english << "0" << 2 << "1980" << std::optional(QDate(1980, 2, 29));
    // Only reachable by Enter in a box that has not passed its check.
    QTest::newRow("empty day") << english << "" << 0 << "1980" << std::optional<QDate>();
    QTest::newRow("day abc") << english << "abc" << 0 << "1980" << std::optional<QDate>();
    QTest::newRow("empty year") << english << "1" << 0 << "" << std::optional<QDate>();
    // 40000 is above 32767, the largest signed 16-bit number, so no date results.
    QTest::newRow("year beyond 16 bits")
        << english << "1" << 0 << "40000" << std::optional<QDate>();
    QTest::newRow("year 0 does not exist") << english << "1" << 0 << "0" << std::optional<QDate>();
    // -1 is the position of a list without a choice; valid positions run from 0 to 11.
    QTest::newRow("no month") << english << "1" << -1 << "1980" << std::optional<QDate>();
    QTest::newRow("month position 12") << english << "1" << 12 << "1980" << std::optional<QDate>();
}

void TestBirthDate::pack()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, day);
    QFETCH(int, month);
    QFETCH(QString, year);
    QFETCH(std::optional<QDate>, expected);
    QCOMPARE(BirthDate::pack(day, month, year, locale), expected);
}

void TestBirthDate::showRoundTrip_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("year");

    QTest::newRow("first of May") << QDate(1980, 5, 1) << "1" << 4 << "1980";
    QTest::newRow("end of year") << QDate(1999, 12, 31) << "31" << 11 << "1999";
    QTest::newRow("leap day") << QDate(1992, 2, 29) << "29" << 1 << "1992";
}

// What the account window shows packs back to the same date.
void TestBirthDate::showRoundTrip()
{
    QFETCH(QDate, date);
    QFETCH(QString, day);
    QFETCH(int, month);
    QFETCH(QString, year);

    const auto shown = BirthDate::show(date);
    QCOMPARE(shown.day, day);
    QCOMPARE(shown.monthPosition, month);
    QCOMPARE(shown.year, year);
    // The shown day and year are plain digits without separators, so the comma locale reads them
    // unchanged.
    QCOMPARE(BirthDate::pack(shown.day, shown.monthPosition, shown.year, german),
             std::optional(date));
}

// The two lists differ in one spelling, at position 7. The order has to agree, because pack() and
// show() exchange positions and not names.
void TestBirthDate::monthLists()
{
    const QStringList creation = BirthDate::creationMonthNames();
    const QStringList account = BirthDate::accountMonthNames();
    // The sizes come first: a failed QCOMPARE leaves the test before at() could read past the end
    // of a short list.
    QCOMPARE(creation.size(), 12);
    QCOMPARE(account.size(), 12);
    QCOMPARE(creation.at(7), QStringLiteral("Agosto"));
    QCOMPARE(account.at(7), QStringLiteral("Augosto"));
    for (int i = 0; i < 12; ++i) {
        if (i != 7)
            QCOMPARE(account.at(i), creation.at(i));
    }
    QCOMPARE(creation.at(0), QStringLiteral("Enero"));
    QCOMPARE(creation.at(3), QStringLiteral("Abril"));
    QCOMPARE(creation.at(11), QStringLiteral("Deciembre"));
    // 31 Abril 1980 packs to 1 May, so show() gives the position of Mayo, one after the position
    // put in. The cast gives both sides of QCOMPARE the type int.
    QCOMPARE(BirthDate::show(
                 BirthDate::pack(QStringLiteral("31"), 3, QStringLiteral("1980"), english).value())
                 .monthPosition,
             int(creation.indexOf(QStringLiteral("Mayo"))));
}

// A QCoreApplication is enough, since no test here makes a widget.
QTEST_GUILESS_MAIN(TestBirthDate)
#include "test_birthdate.moc"
