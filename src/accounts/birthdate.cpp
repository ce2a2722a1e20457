// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/birthdate.h"

#include "shell/conversions.h"

namespace BirthDate {

bool isNumber(const QString& text, const QLocale& locale)
{
    return Convert::toNumber(text, locale).has_value();
}

// Works as a one-way state machine: stage only moves forward, and number collects a cleaned copy
// of the accepted characters. For example, " 1 .5D2x" is gathered as "1.5e2" and gives 150; the x
// ends the reading.
double value(const QString& text)
{
    // Gathers the characters that make up the number, blanks dropped, and
    // lets Qt's C-locale reader do the arithmetic.
    QByteArray number;
    enum class Stage { Sign, Integer, Fraction, ExponentSign, Exponent };
    Stage stage = Stage::Sign;
    bool mantissaDigits = false;
    qsizetype beforeExponent = 0;
    bool exponentDigits = false;

    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            continue;
        const char ch = c.toLatin1(); // 0 for anything outside Latin-1
        const bool digit = ch >= '0' && ch <= '9';
        if (stage == Stage::Sign) {
            // The first character that is not blank ends the sign stage, sign or not, so a second
            // sign stops the reading: "--5" gives 0.
            stage = Stage::Integer;
            if (ch == '+' || ch == '-') {
                number += ch;
                continue;
            }
        }
        if (stage == Stage::Integer || stage == Stage::Fraction) {
            if (digit) {
                number += ch;
                mantissaDigits = true;
                continue;
            }
            // Accepted only before the fraction has begun, so a second full stop ends the number:
            // "1.2.3" is 1.2.
            if (stage == Stage::Integer && ch == '.') {
                number += ch;
                stage = Stage::Fraction;
                continue;
            }
            // An exponent letter needs a mantissa digit before it, so "E5" is 0 rather than a bare
            // exponent.
            if (mantissaDigits && (ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd')) {
                beforeExponent = number.size();
                number += 'e';
                stage = Stage::ExponentSign;
                continue;
            }
            break;
        }
        if (stage == Stage::ExponentSign) {
            stage = Stage::Exponent;
            if (ch == '+' || ch == '-') {
                number += ch;
                continue;
            }
        }
        // Stage::Exponent
        if (!digit)
            break;
        number += ch;
        exponentDigits = true;
    }

    if (!mantissaDigits)
        return 0.0;
    if (stage == Stage::ExponentSign || (stage == Stage::Exponent && !exponentDigits))
        number.truncate(beforeExponent); // an exponent letter with no digits is not part of it
    // Overflow gives +/- infinity, underflow 0; both are fine for the checks.
    return number.toDouble();
}

std::optional<qint16> wholeNumber(const QString& text, const QLocale& locale)
{
    return Convert::textToInt16(text, locale);
}

int maxYear(const QDate& today) { return today.year() - 12; }

QString yearRangeMessage(int maxYear)
{
    return QStringLiteral("The year value must be between %1 and %2.").arg(minYear).arg(maxYear);
}

QString checkDay(const QString& dayText, const QLocale& locale)
{
    // This test comes first because value() gives 0 for text that is no number, which would
    // otherwise get the range message.
    if (!isNumber(dayText, locale))
        return dayNotNumericMessage;
    const double day = value(dayText);
    // Compares the unrounded value, so 31.5 is refused although 30.5 passes.
    if (day < 1 || day > 31)
        return dayRangeMessage;
    return {};
}

QString checkYear(const QString& yearText, const QLocale& locale, const QDate& today)
{
    if (!isNumber(yearText, locale))
        return yearNotNumericMessage;
    const int latest = maxYear(today);
    const auto year = wholeNumber(yearText, locale);
    // Rounding comes before the range test, so 1899.5 passes as 1900. A number beyond 16 bits,
    // such as 40000, has no whole number and gets the range message too.
    if (!year || *year < minYear || *year > latest)
        return yearRangeMessage(latest);
    return {};
}

std::optional<QDate> pack(const QString& dayText, int monthPosition, const QString& yearText,
                          const QLocale& locale)
{
    const auto day = wholeNumber(dayText, locale);
    const auto year = wholeNumber(yearText, locale);
    // A month position of -1 is what a combo box reports with nothing selected.
    if (!day || !year || monthPosition < 0 || monthPosition > 11)
        return std::nullopt;
    const QDate first(*year, monthPosition + 1, 1);
    if (!first.isValid())
        return std::nullopt;
    // Counting on from the 1st lets a day past the month's end roll over: day 31 of February 2023
    // becomes 3 March. The day's range is not checked here; checkedDate() runs checkDay first.
    return first.addDays(*day - 1);
}

Shown show(const QDate& date)
{
    // The default Shown holds position -1, which clears the month box's selection.
    if (!date.isValid())
        return {};
    return {QString::number(date.day()), date.month() - 1, QString::number(date.year())};
}

namespace {

QStringList monthNames(const QString& august)
{
    // The order must stay January to December, since pack() and show() use an entry's index as the
    // month minus one.
    return {QStringLiteral("Enero"),      QStringLiteral("Febrero"),
            QStringLiteral("Marzo"),      QStringLiteral("Abril"),
            QStringLiteral("Mayo"),       QStringLiteral("Junio"),
            QStringLiteral("Julio"),      august,
            QStringLiteral("Septiembre"), QStringLiteral("Octubre"),
            QStringLiteral("Noviembre"),  QStringLiteral("Deciembre")};
}

} // namespace

QStringList creationMonthNames() { return monthNames(QStringLiteral("Agosto")); }

QStringList accountMonthNames() { return monthNames(QStringLiteral("Augosto")); }

} // namespace BirthDate
