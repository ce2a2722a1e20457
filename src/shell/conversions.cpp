// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/conversions.h"

#include <cmath>
#include <limits>

namespace Convert {

namespace {

// Rounds to the nearest integer with ties to even without relying on the
// floating-point environment's rounding mode. x - floor(x) is exact for every
// finite double, so the comparison with 0.5 sees true halves only.
double roundHalfEven(double value)
{
    // Floor also serves negative values: -2.5 gives below -3 and fraction 0.5, and as -3 is odd
    // the result is -2.
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

template <typename Int> std::optional<Int> toInteger(double value)
{
    // Must come before the range test: NaN compares false with both limits, would pass, and its
    // cast to an integer is undefined.
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = roundHalfEven(value);
    // The limits apply to the rounded value. For qint16, 32767.4 becomes 32767 and passes, while
    // 32767.5 goes to the even 32768 and is refused. Both limits of a 16 or 32 bit type are exact
    // as doubles.
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(rounded);
}

} // namespace

std::optional<double> toNumber(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QLocale strict = locale;
    // Works on a copy, adding the refusal to whatever options the caller's locale already has.
    strict.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint16> toInt16(double value) { return toInteger<qint16>(value); }

std::optional<qint32> toInt32(double value) { return toInteger<qint32>(value); }

std::optional<qint16> textToInt16(const QString& text, const QLocale& locale)
{
    const auto number = toNumber(text, locale);
    // An empty result does not tell whether the text was no number or the number was out of range.
    return number ? toInt16(*number) : std::nullopt;
}

std::optional<qint32> textToInt32(const QString& text, const QLocale& locale)
{
    const auto number = toNumber(text, locale);
    return number ? toInt32(*number) : std::nullopt;
}

QString toText(double value, const QLocale& locale)
{
    if (!std::isfinite(value))
        return locale.toString(value);
    if (value == 0.0)
        return QStringLiteral("0");

    // Qt's own formatting is locale-independent and rounds correctly; it
    // gives "d.dddddddddddddde[+-]XX", 15 significant digits.
    const QString scientific = QString::number(std::fabs(value), 'e', 14);
    // Splits the text into bare digits and a power of ten: 1234.5 comes as "1.23450000000000e+03"
    // and leaves digits "12345" and exponent 3. The exponent is read after rounding, so a value
    // just below 1e15 that rounds up to it takes the 'E' form.
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(1, 1); // the '.'
    int exponent = scientific.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    const QString point = locale.decimalPoint();
    QString text;
    if (exponent >= 15 || exponent < -15) {
        text = digits.left(1);
        if (digits.size() > 1)
            text += point + digits.mid(1);
        text += QLatin1String(exponent < 0 ? "E-" : "E+") +
                QString::number(std::abs(exponent)).rightJustified(2, QLatin1Char('0'));
    } else if (exponent < 0) {
        // For 0.0025 the digits are "25" and the exponent -3, so two zeros go between the
        // separator and the digits.
        text = QLatin1Char('0') + point + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        // A whole number: 1500 has digits "15" and exponent 3, so two zeros restore its size.
        text = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    } else {
        // The separator falls after exponent + 1 digits: "12345" with exponent 3 gives "1234", the
        // separator and "5".
        text = digits.left(exponent + 1) + point + digits.mid(exponent + 1);
    }
    return value < 0 ? QLatin1String("-") + text : text;
}

std::optional<qint32> quotient(qint32 dividend, qint32 divisor)
{
    if (divisor == 0)
        return std::nullopt;
    // The true result, 2147483648, is one more than qint32 can hold, and the division would be
    // undefined.
    if (dividend == std::numeric_limits<qint32>::min() && divisor == -1)
        return std::nullopt;
    return dividend / divisor; // C++ truncates toward zero
}

std::optional<qint32> remainder(qint32 dividend, qint32 divisor)
{
    if (divisor == 0)
        return std::nullopt;
    if (divisor == -1)
        return 0;              // avoids the trapping lowest / -1
    return dividend % divisor; // C++ gives it the dividend's sign
}

} // namespace Convert
