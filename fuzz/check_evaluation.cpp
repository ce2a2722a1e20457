// SPDX-License-Identifier: GPL-3.0-or-later
#include "checks.h"
#include "input.h"

#include "evaluation/evaluation.h"
#include "shell/conversions.h"

#include <cmath>

namespace FuzzChecks {
namespace {

// Evaluates a fuzzed time, kick and pull and returns a failure text when the result contradicts
// the inputs or itself, or an empty string when it does not. A refused trio must name its first
// bad input, which is found by evaluating again with 1 in place of the others. An accepted trio
// must have positive values, words that match its own numbers, and three splits that checkSplit
// can recompute from the total seconds. Numbers are read back through Convert in the locale the
// evaluation used.
bool isWord(const QString& word)
{
    return word == Evaluation::wordExcelente || word == Evaluation::wordBueno ||
           word == Evaluation::wordRegular || word == Evaluation::wordBajoNivel;
}

// Recomputes one split from the total, which the caller has already found to be positive. For 1230
// s and divisor 20 the average is 61.5, which rounds to the even 62 and so must be split as 1 min
// 2 s.
QString checkSplit(const Evaluation::Split& split, double divisor, qint16 totalSeconds,
                   const QLocale& locale)
{
    if (split.divisor != divisor)
        return broken(QStringLiteral("split divisor %1, not %2").arg(split.divisor).arg(divisor),
                      locale);
    const auto average = Convert::toNumber(split.average, locale);
    const double exact = totalSeconds / divisor;
    // The tolerance is relative because the average was written as text and may have lost its last
    // digits.
    if (!average || std::fabs(*average - exact) > 1e-12 * exact)
        return broken(QStringLiteral("average %1 for %2 s / %3")
                          .arg(show(split.average))
                          .arg(totalSeconds)
                          .arg(divisor),
                      locale);
    const auto minutes = Convert::textToInt32(split.minutes, locale);
    const auto seconds = Convert::textToInt32(split.seconds, locale);
    // Without the limit of 59, 0 min 62 s would pass the sum below just as 1 min 2 s does.
    if (!minutes || !seconds || *minutes < 0 || *seconds < 0 || *seconds > 59)
        return broken(
            QStringLiteral("split %1 min %2 s").arg(show(split.minutes), show(split.seconds)),
            locale);
    // Minutes and seconds are the average's whole seconds, rounded.
    if (Convert::toInt32(*average) != *minutes * 60 + *seconds)
        return broken(QStringLiteral("split %1 min %2 s for an average of %3")
                          .arg(show(split.minutes), show(split.seconds), show(split.average)),
                      locale);
    // The result joins two texts and is not a decimal number: minutes 1 and seconds 2 make 1.2,
    // with a point in every locale.
    if (split.result != split.minutes + u'.' + split.seconds)
        return broken(QStringLiteral("split result %1").arg(show(split.result)), locale);
    return {};
}

} // namespace

QString evaluation(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const QLocale locale = input.locale();
    const QStringList texts = input.texts(3);
    const QString& time = texts[0];
    const QString& kick = texts[1];
    const QString& pull = texts[2];
    const QString one = QStringLiteral("1");

    const Evaluation::Result result = Evaluation::EvaluateSwimmer(time, kick, pull, locale);
    const auto inputs = [&] {
        return QStringLiteral("%1, %2, %3").arg(show(time), show(kick), show(pull));
    };
    if (!result.ok()) {
        const Evaluation::BadInput bad = *result.badInput;
        if (Evaluation::messageFor(bad).isEmpty())
            return broken(QStringLiteral("no message for the bad input of %1").arg(inputs()),
                          locale);
        // The first bad input is the one reported. An input is good on its
        // own when, with sound values in the others, nothing is found wrong
        // with it (a sum too large is the pair's fault, not the input's).
        using Bad = Evaluation::BadInput;
        // Evaluates a trio again and gives the bad input it reports, or nothing when the trio is
        // accepted.
        const auto badWith = [&](const QString& t, const QString& k, const QString& p) {
            return Evaluation::EvaluateSwimmer(t, k, p, locale).badInput;
        };
        // The time is judged first because the kick and pull trials reuse it, and a bad time could
        // be reported in their place.
        const bool timeGood = !badWith(time, one, one);
        // A sum fault still counts as a good kick: 32767 is sound on its own, yet with a pull of 1
        // it makes 32768, one too many.
        const bool kickGood = timeGood && badWith(time, kick, one).value_or(Bad::Sum) == Bad::Sum;
        const bool pullGood = timeGood && badWith(time, one, pull).value_or(Bad::Sum) == Bad::Sum;
        bool consistent = true;
        // An input may be blamed only when those before it are good, in the order time, kick,
        // pull, sum; kickGood and pullGood already include timeGood. A bad kick says nothing about
        // the pull, which may be bad too.
        switch (bad) {
        case Bad::Time:
            consistent = !timeGood;
            break;
        case Bad::Kick:
            consistent = timeGood && !kickGood;
            break;
        case Bad::Pull:
            consistent = kickGood && !pullGood;
            break;
        case Bad::Sum:
            // The flags come first, so the texts are read as numbers only once both are good. The
            // sum is taken as int: 20000 and 20000 make 40000, past the 16-bit limit.
            consistent = kickGood && pullGood &&
                         int(*Convert::textToInt16(kick, locale)) +
                                 int(*Convert::textToInt16(pull, locale)) >
                             32767;
            break;
        }
        if (!consistent)
            return broken(QStringLiteral("wrong bad input reported for %1").arg(inputs()), locale);
        return {};
    }

    const auto kickValue = Convert::textToInt16(kick, locale);
    const auto pullValue = Convert::textToInt16(pull, locale);
    // The tests for missing values stand before the dereferences that rely on them.
    if (result.totalSeconds <= 0 || !kickValue || !pullValue || *kickValue <= 0 ||
        *pullValue <= 0 || result.strengthSum != *kickValue + *pullValue)
        return broken(QStringLiteral("values out of range for %1").arg(inputs()), locale);
    // The words are derived again from the result's own minutes and sum, so this holds them to
    // those numbers without repeating the thresholds.
    if (!isWord(result.level) || !isWord(result.strength) ||
        result.level != Evaluation::levelWord(result.levelMinutes) ||
        result.strength != Evaluation::strengthWord(result.strengthSum))
        return broken(
            QStringLiteral("words %1 / %2 for %3").arg(result.level, result.strength, inputs()),
            locale);
    // The copy is the text as typed, not the number written anew: a kick accepted as 007 must come
    // back as 007.
    if (result.kickCopy != kick)
        return broken(QStringLiteral("kick copy %1 for %2").arg(show(result.kickCopy), inputs()),
                      locale);
    // The order matters: each divisor is matched with the split at the same index.
    const double divisors[] = {20.0, 10.0, 5.0};
    for (size_t i = 0; i < 3; ++i)
        if (const QString failure =
                checkSplit(result.splits[i], divisors[i], result.totalSeconds, locale);
            !failure.isEmpty())
            return failure + QStringLiteral(" for ") + inputs();
    return {};
}

} // namespace FuzzChecks
