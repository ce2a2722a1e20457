// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

// The one set of number/text conversions that every window and rule uses, so
// that a value typed in one place reads the same everywhere else.
namespace Convert {

// Reads text as a number in the locale's format: its decimal separator, an
// optional sign and exponent, blanks around the number ignored. Group
// separators are refused: in a comma locale "1.000" is not a thousand but a
// typing slip, and taking it as 1000 would silently turn a 1000 metre time of
// "15.5" into 155 minutes. For the same reason a full stop is not accepted as
// a decimal point in a comma locale ("15.5" fails under es_ES / de_DE).
// Empty, non-numeric, NaN or infinite text gives nullopt.
std::optional<double> toNumber(const QString& text, const QLocale& locale);

// The nearest integer, an exact half going to the even neighbour
// (14.5 -> 14, 15.5 -> 16, -2.5 -> -2). nullopt when the rounded value lies
// outside the type's range or value is NaN / infinite. Independent of the
// floating-point rounding mode.
std::optional<qint16> toInt16(double value);
std::optional<qint32> toInt32(double value);

// toNumber followed by toInt16 / toInt32.
std::optional<qint16> textToInt16(const QString& text, const QLocale& locale);
std::optional<qint32> textToInt32(const QString& text, const QLocale& locale);

// Up to 15 significant digits, no trailing zeros, no decimal separator for a
// whole number, the locale's decimal separator, no group separator, an ASCII
// '-' for a negative value and ASCII digits (both read back by toNumber in
// every locale). Plain positional notation for magnitudes from 1e-15 up to
// below 1e15; outside that range the digits are written as mantissa 'E' sign
// exponent ("1.5E+20"). Zero (also -0) gives "0". toNumber(toText(x)) gives
// x rounded to 15 significant digits.
QString toText(double value, const QLocale& locale);

// Integer division truncating toward zero (-7 / 2 = -3) and the remainder
// with the sign of the dividend (-7 mod 2 = -1). nullopt for a zero divisor;
// the quotient is also nullopt for the one overflowing case, the lowest value
// divided by -1 (whose remainder is 0).
std::optional<qint32> quotient(qint32 dividend, qint32 divisor);
std::optional<qint32> remainder(qint32 dividend, qint32 divisor);

} // namespace Convert
