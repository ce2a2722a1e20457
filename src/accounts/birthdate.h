// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QLatin1String>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The birth-date trio (txtDay, cboMonth, txtYear) shared by the account
// windows: the readings of a box's text, the checks run when a box loses the
// focus, and the conversion between the trio and a date.
namespace BirthDate {

// The whole text, blanks around it aside, reads as a number in the locale's
// format (Convert::toNumber); the empty text is not a number.
bool isNumber(const QString& text, const QLocale& locale);

// The number at the start of the text, read the old BASIC way whatever the
// locale: blanks, tabs and line feeds are skipped anywhere, then an optional
// sign, digits, a full stop as the decimal point, digits and an optional
// exponent (E, e, D or d, optional sign, digits). Reading stops at the first
// character that cannot continue the number; a text that does not begin with
// a number is 0. "1,5" is 1 and "31abc" is 31. A number too large for a
// double is +/- infinity.
double value(const QString& text);

// The text as a signed 16-bit integer in the locale's format, an exact half
// going to the even neighbour; nullopt when it is not a number or out of range.
std::optional<qint16> wholeNumber(const QString& text, const QLocale& locale);

inline constexpr QLatin1String dayNotNumericMessage{
    "You must enter a numeric value in the Day field."};
inline constexpr QLatin1String dayRangeMessage{"The day value must be between 1 and 31."};
inline constexpr QLatin1String yearNotNumericMessage{
    "You must enter a numeric value in the Year field."};

inline constexpr int minYear = 1900;
// Account holders are at least twelve years old: the latest birth year moves
// with the calendar.
int maxYear(const QDate& today);
// "The year value must be between 1900 and <maxYear>."
QString yearRangeMessage(int maxYear);

// The message for lblError when the box loses the focus; the empty text when
// the box passes (the window then empties lblError).
// Day: a number whose value lies in 1..31.
QString checkDay(const QString& dayText, const QLocale& locale);
// Year: a number whose whole number lies in 1900..maxYear(today), so that
// every year that passes is one the packing stores in that range.
QString checkYear(const QString& yearText, const QLocale& locale, const QDate& today);

// The first day of month monthPosition + 1 of the year's whole number, moved
// on by the day's whole number minus one days: 31 "Abril" is the 1st of May.
// nullopt when a text has no 16-bit whole number, the position is outside
// 0..11 or the year does not exist (year 0).
std::optional<QDate> pack(const QString& dayText, int monthPosition, const QString& yearText,
                          const QLocale& locale);

struct Shown {
    QString day;            // digits, no leading zero
    int monthPosition = -1; // month - 1, the cboMonth index
    QString year;           // digits
};
// The trio's contents for a stored date; empty texts and -1 for an invalid date.
Shown show(const QDate& date);

// The entries of cboMonth. The creation window spells August "Agosto", the
// recovery and account information windows "Augosto"; only the position counts.
QStringList creationMonthNames();
QStringList accountMonthNames();

} // namespace BirthDate
