// SPDX-License-Identifier: GPL-3.0-or-later
#include "checks.h"
#include "input.h"

#include "accounts/birthdate.h"
#include "shell/conversions.h"

#include <cmath>

namespace FuzzChecks {

// Turns the fuzzer's bytes into a day text, a year text, a month and a current date, and returns a
// failure text for the first BirthDate rule they break, or an empty string when none is broken.
// Each text's readings are first compared with Convert's, then the day and year checks with the
// ranges they stand for, then the packed date with one computed here. The year number and both
// check messages are kept and used again once a date is packed. A trio that does not pack, and is
// not expected to, ends the run early.
QString birthDate(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const QLocale locale = input.locale();
    // The signed cast brings in months below the valid range as well as above it: byte 255 becomes
    // -1 and byte 12 stays 12, one past December.
    const int month = static_cast<int8_t>(input.byte());
    const QDate today = QDate(1900, 1, 1).addDays(input.value<quint16>() % 80000);
    const QStringList texts = input.texts(2);
    const QString& day = texts[0];
    const QString& year = texts[1];
    const auto inputs = [&] {
        return QStringLiteral("day %1, month %2, year %3, today %4")
            .arg(show(day))
            .arg(month)
            .arg(show(year), today.toString(Qt::ISODate));
    };

    for (const QString& text : texts) {
        // A NaN would make both range comparisons of the day check below false, so a passed day
        // with that value would go unnoticed there.
        if (std::isnan(BirthDate::value(text)))
            return broken(QStringLiteral("%1 has the value NaN").arg(show(text)), locale);
        if (BirthDate::isNumber(text, locale) != Convert::toNumber(text, locale).has_value())
            return broken(
                QStringLiteral("%1 is a number one way and not the other").arg(show(text)), locale);
        if (BirthDate::wholeNumber(text, locale) != Convert::textToInt16(text, locale))
            return broken(QStringLiteral("%1 has two whole numbers").arg(show(text)), locale);
    }

    const QString dayCheck = BirthDate::checkDay(day, locale);
    if (!dayCheck.isEmpty() && dayCheck != BirthDate::dayNotNumericMessage &&
        dayCheck != BirthDate::dayRangeMessage)
        return broken(QStringLiteral("day check says %1").arg(dayCheck), locale);
    // A pass needs a number from 1 to 31, not a whole one: a value of 30.5 meets this test.
    if (dayCheck.isEmpty() && (!BirthDate::isNumber(day, locale) || BirthDate::value(day) < 1 ||
                               BirthDate::value(day) > 31))
        return broken(QStringLiteral("day check passes %1").arg(inputs()), locale);
    const QString yearCheck = BirthDate::checkYear(year, locale, today);
    const int latest = BirthDate::maxYear(today);
    // The range message names the latest year allowed, so it is compared with the one built for
    // the same today.
    if (!yearCheck.isEmpty() && yearCheck != BirthDate::yearNotNumericMessage &&
        yearCheck != BirthDate::yearRangeMessage(latest))
        return broken(QStringLiteral("year check says %1").arg(yearCheck), locale);
    const auto yearNumber = BirthDate::wholeNumber(year, locale);
    if (yearCheck.isEmpty() &&
        (!yearNumber || *yearNumber < BirthDate::minYear || *yearNumber > latest))
        return broken(QStringLiteral("year check passes %1").arg(inputs()), locale);

    // Packing: a date exactly when both texts have 16-bit whole numbers, the
    // month is one of twelve and the year exists; then it is the first of the
    // month moved on by the day minus one.
    const auto dayNumber = BirthDate::wholeNumber(day, locale);
    const auto packed = BirthDate::pack(day, month, year, locale);
    const bool expected = dayNumber && yearNumber && month >= 0 && month <= 11 && *yearNumber != 0;
    if (packed.has_value() != expected)
        return broken(
            QStringLiteral("pack %1 for %2").arg(packed ? "gives a date" : "fails").arg(inputs()),
            locale);
    if (!packed)
        return {};
    // QDate counts months from 1, the trio from 0. Day 31 with month 1 and year 2023 starts at 1
    // February and must give 3 March, 30 days on.
    const QDate first(*yearNumber, month + 1, 1);
    if (!packed->isValid() || first.daysTo(*packed) != *dayNumber - 1)
        return broken(
            QStringLiteral("pack gives %1 for %2").arg(packed->toString(Qt::ISODate), inputs()),
            locale);
    if (dayCheck.isEmpty() && yearCheck.isEmpty() && packed->year() < BirthDate::minYear)
        return broken(QStringLiteral("checked trio packs to %1").arg(packed->toString(Qt::ISODate)),
                      locale);

    // What the trio shows for the packed date packs back to it, in every
    // locale.
    const BirthDate::Shown shown = BirthDate::show(*packed);
    // Dates are compared, not texts: a typed 31 February 2023 is shown as 3 March, and that must
    // pack to 3 March again.
    const auto again = BirthDate::pack(shown.day, shown.monthPosition, shown.year, locale);
    if (!again || *again != *packed)
        return broken(QStringLiteral("%1 shows as %2 / %3 / %4, which packs to %5")
                          .arg(packed->toString(Qt::ISODate), show(shown.day))
                          .arg(shown.monthPosition)
                          .arg(show(shown.year),
                               again ? again->toString(Qt::ISODate) : QStringLiteral("nothing")),
                      locale);
    return {};
}

} // namespace FuzzChecks
