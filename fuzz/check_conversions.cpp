// SPDX-License-Identifier: GPL-3.0-or-later
#include "checks.h"
#include "input.h"

#include "shell/conversions.h"

#include <cmath>
#include <limits>

namespace FuzzChecks {
namespace {

// Checks Convert against arithmetic done here: rounding to 16 and 32 bits, writing a double as
// text and reading it back, and division with remainder. The entry point, conversions, first
// settles how a fuzzed text reads as a number, then puts both that number and a raw fuzzed double
// through the rounding and text checks, and ends with the division. Each helper returns an empty
// string when its rules hold, and the first failure text ends the run.
template <typename Int>
QString checkRounding(double value, std::optional<Int> rounded, const QLocale& locale)
{
    const double low = static_cast<double>(std::numeric_limits<Int>::min());
    const double high = static_cast<double>(std::numeric_limits<Int>::max());
    // In range exactly when the value lies within half a step of the type's
    // ends (a half at the top goes to the even value above it).
    const bool fits = std::isfinite(value) && value >= low - 0.5 && value < high + 0.5;
    // For 16 bits, -32768.5 must round, to the even -32768, while 32767.5 must fail because its
    // even neighbour is 32768. Hence the lower end is included and the upper one is not.
    if (fits != rounded.has_value())
        return broken(
            QStringLiteral("%1 rounds %2 to a %3-bit integer")
                .arg(rounded ? QStringLiteral("gives a value when") : QStringLiteral("fails when"))
                .arg(value, 0, 'g', 17)
                .arg(sizeof(Int) * 8),
            locale);
    if (!rounded)
        return {};
    // An exact half has two nearest integers and only the even one is accepted: 2.5 must give 2
    // and 3.5 must give 4.
    const double distance = std::fabs(static_cast<double>(*rounded) - value);
    if (distance > 0.5 || (distance == 0.5 && *rounded % 2 != 0))
        return broken(QStringLiteral("%1 rounds to %2").arg(value, 0, 'g', 17).arg(*rounded),
                      locale);
    return {};
}

// Holds the text of a value to three rules: no characters beyond those of a plain or exponent
// number, a reading close to the value, and the same text when that reading is written again.
QString checkText(double value, const QLocale& locale)
{
    // A value whose 15-digit rounding lies beyond the largest double has no
    // text that reads back.
    if (!std::isfinite(value) || std::fabs(value) > 1.79769313486231e308)
        return {};
    const QString text = Convert::toText(value, locale);
    const QString point = locale.decimalPoint();
    QString rest = text;
    // With the decimal point gone, a group separator is caught by the loop: 1.234,5 in a comma
    // locale still has its point.
    rest.remove(point);
    for (const QChar c : rest)
        if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'E'))
            return broken(QStringLiteral("%1 is written %2").arg(value, 0, 'g', 17).arg(show(text)),
                          locale);
    const auto back = Convert::toNumber(text, locale);
    if (!back)
        return broken(QStringLiteral("%1, written %2, does not read back")
                          .arg(value, 0, 'g', 17)
                          .arg(show(text)),
                      locale);
    // Fifteen significant digits: a relative error below 5e-15, and a
    // little more where subnormal numbers have fewer digits of their own.
    if (std::fabs(*back - value) > 1e-14 * std::fabs(value) + 1e-320)
        return broken(QStringLiteral("%1, written %2, reads back as %3")
                          .arg(value, 0, 'g', 17)
                          .arg(show(text))
                          .arg(*back, 0, 'g', 17),
                      locale);
    // The number read may be a different double, but its text must be stable: 0.30000000000000004
    // is 0.3 at fifteen digits, and 0.3 is written 0.3 again.
    if (Convert::toText(*back, locale) != text)
        return broken(QStringLiteral("%1 is written %2 but reads back as %3, written %4")
                          .arg(value, 0, 'g', 17)
                          .arg(show(text))
                          .arg(*back, 0, 'g', 17)
                          .arg(show(Convert::toText(*back, locale))),
                      locale);
    return {};
}

// The rules are those of division truncated toward zero: -7 / 2 gives -3 rest -1. No locale plays
// a part, so the failure texts are returned without one.
QString checkDivision(qint32 dividend, qint32 divisor)
{
    const auto q = Convert::quotient(dividend, divisor);
    const auto r = Convert::remainder(dividend, divisor);
    if (divisor == 0)
        return q || r ? QStringLiteral("division by zero gave a result") : QString();
    if (!r)
        return QStringLiteral("no remainder for %1 / %2").arg(dividend).arg(divisor);
    // The sizes are compared in 64 bits because the absolute value of -2147483648 does not fit in
    // 32. A remainder other than zero takes the dividend's sign.
    if (std::llabs(*r) >= std::llabs(qint64{divisor}) || (*r != 0 && (*r < 0) != (dividend < 0)))
        return QStringLiteral("remainder of %1 / %2 is %3").arg(dividend).arg(divisor).arg(*r);
    // -2147483648 / -1 would be 2147483648, one more than a qint32 holds, so the quotient must be
    // missing; the remainder must still be there, and be 0.
    const bool overflows = dividend == std::numeric_limits<qint32>::min() && divisor == -1;
    if (q.has_value() == overflows)
        return QStringLiteral("quotient of %1 / %2 wrongly %3")
            .arg(dividend)
            .arg(divisor)
            .arg(q ? "given" : "missing");
    // Widening before the multiplication keeps the comparison exact even for a wrong, very large
    // quotient.
    if (q && qint64{*q} * divisor + *r != dividend)
        return QStringLiteral("%1 / %2 gives %3 rest %4")
            .arg(dividend)
            .arg(divisor)
            .arg(*q)
            .arg(*r);
    return {};
}

} // namespace

QString conversions(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const QLocale locale = input.locale();
    const double raw = input.value<double>();
    const qint32 dividend = input.value<qint32>();
    const qint32 divisor = input.value<qint32>();
    const QString text = input.texts(1).first();

    QString failure;
    const auto number = Convert::toNumber(text, locale);
    // A text too large for a double, such as 1e999, must be refused and not read as infinity.
    if (number && !std::isfinite(*number))
        return broken(QStringLiteral("%1 reads as %2").arg(show(text)).arg(*number), locale);
    // Reading a whole number must equal reading a double and then rounding it: 40000 has no 16-bit
    // result but does have a 32-bit one.
    if (Convert::textToInt16(text, locale) != (number ? Convert::toInt16(*number) : std::nullopt) ||
        Convert::textToInt32(text, locale) != (number ? Convert::toInt32(*number) : std::nullopt))
        return broken(QStringLiteral("%1 reads differently as a whole number").arg(show(text)),
                      locale);
    // A text that is no number sends 0 through the checks in its place.
    for (const double value : {raw, number.value_or(0.0)}) {
        // Each assignment keeps its check's text, and the chain stops at the first that is not
        // empty, so no later check overwrites it.
        if (!(failure = checkRounding<qint16>(value, Convert::toInt16(value), locale)).isEmpty() ||
            !(failure = checkRounding<qint32>(value, Convert::toInt32(value), locale)).isEmpty() ||
            !(failure = checkText(value, locale)).isEmpty())
            return failure;
    }
    return checkDivision(dividend, divisor);
}

} // namespace FuzzChecks
