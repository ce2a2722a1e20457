// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/evaluation.h"

#include "shell/conversions.h"

#include <limits>

namespace Evaluation {

QString messageFor(BadInput input)
{
    switch (input) {
    case BadInput::Time:
        return QStringLiteral(
            "Revise 1000 metros crawl: escriba el tiempo en minutos, un numero mayor que cero.");
    case BadInput::Kick:
        return QStringLiteral(
            "Revise 250metros patada/crawl: escriba un numero entero mayor que cero.");
    case BadInput::Pull:
        return QStringLiteral(
            "Revise 250 metros brazada/cawl: escriba un numero entero mayor que cero.");
    case BadInput::Sum:
        return QStringLiteral("Revise 250metros patada/crawl y 250 metros brazada/cawl: la suma es "
                              "demasiado grande.");
    }
    return {};
}

TestInput inputToCorrect(BadInput input)
{
    switch (input) {
    case BadInput::Time:
        return TestInput::Time;
    case BadInput::Kick:
    case BadInput::Sum:
        return TestInput::Kick;
    case BadInput::Pull:
        return TestInput::Pull;
    }
    return TestInput::Time;
}

const std::array<LevelBand, 4>& levelBands()
{
    static const std::array<LevelBand, 4> bands{
        LevelBand{16, wordExcelente}, LevelBand{18, wordBueno}, LevelBand{20, wordRegular},
        LevelBand{std::numeric_limits<qint16>::max(), wordBajoNivel}};
    return bands;
}

QLatin1String levelWord(qint16 levelMinutes)
{
    for (const LevelBand& band : levelBands())
        if (levelMinutes <= band.highestMinutes)
            return band.word;
    return levelBands().back().word;
}

TimeLimit levelTimeLimit(qint16 highestMinutes)
{
    TimeLimit limit;
    limit.minutes = highestMinutes + 0.5;
    // The tie is decided by the same rounding that turns a time into level
    // minutes, not assumed here.
    const auto tie = Convert::toInt16(limit.minutes);
    limit.inclusive = tie && *tie <= highestMinutes;
    return limit;
}

QLatin1String strengthWord(qint16 strengthSum)
{
    if (strengthSum <= 10)
        return wordExcelente;
    if (strengthSum <= 12)
        return wordBueno;
    if (strengthSum <= 14)
        return wordRegular;
    return wordBajoNivel;
}

namespace {

// A 250 metre result: a number that rounds to a 16-bit integer above zero.
std::optional<qint16> positiveInt16(const QString& text, const QLocale& locale)
{
    const auto value = Convert::textToInt16(text, locale);
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

struct Time {
    qint16 totalSeconds;
    qint16 levelMinutes;
};

// The 1000 metre time: minutes above zero whose seconds, rounded to 16 bits,
// are above zero too. The level comes straight from the typed minutes, not
// from the seconds; it always fits once the seconds do.
std::optional<Time> timeSeconds(const QString& text, const QLocale& locale)
{
    const auto minutes = Convert::toNumber(text, locale);
    if (!minutes || *minutes <= 0)
        return std::nullopt;
    const auto totalSeconds = Convert::toInt16(*minutes * 60.0);
    const auto levelMinutes = Convert::toInt16(*minutes);
    if (!totalSeconds || *totalSeconds <= 0 || !levelMinutes)
        return std::nullopt;
    return Time{*totalSeconds, *levelMinutes};
}

Split makeSplit(qint16 totalSeconds, double divisor, const QLocale& locale)
{
    Split split;
    split.divisor = divisor;
    const double average = totalSeconds / divisor;
    split.average = Convert::toText(average, locale);
    // The whole seconds come from the average as shown, so that what the
    // sheet says and what it splits agree. The text always reads back; the
    // fallback only keeps this total should a locale ever not.
    const auto shown = Convert::toNumber(split.average, locale);
    const qint32 whole = Convert::toInt32(shown.value_or(average)).value_or(0);
    // The divisor is 60, so neither can fail.
    split.minutes = Convert::toText(Convert::quotient(whole, 60).value_or(0), locale);
    split.seconds = Convert::toText(Convert::remainder(whole, 60).value_or(0), locale);
    // Always a full stop: this is minutes and seconds, not a decimal number.
    split.result = split.minutes + QLatin1Char('.') + split.seconds;
    return split;
}

} // namespace

Result EvaluateSwimmer(const QString& timeText, const QString& kickText, const QString& pullText,
                       const QLocale& locale)
{
    Result result;

    const auto time = timeSeconds(timeText, locale);
    if (!time) {
        result.badInput = BadInput::Time;
        return result;
    }
    const auto kick = positiveInt16(kickText, locale);
    if (!kick) {
        result.badInput = BadInput::Kick;
        return result;
    }
    const auto pull = positiveInt16(pullText, locale);
    if (!pull) {
        result.badInput = BadInput::Pull;
        return result;
    }
    const int sum = int(*kick) + int(*pull);
    if (sum > std::numeric_limits<qint16>::max()) {
        result.badInput = BadInput::Sum;
        return result;
    }

    result.totalSeconds = time->totalSeconds;
    result.levelMinutes = time->levelMinutes;
    result.strengthSum = static_cast<qint16>(sum);
    result.splits = {makeSplit(time->totalSeconds, 20.0, locale),
                     makeSplit(time->totalSeconds, 10.0, locale),
                     makeSplit(time->totalSeconds, 5.0, locale)};
    result.level = levelWord(result.levelMinutes);
    result.strength = strengthWord(result.strengthSum);
    result.kickCopy = kickText;
    return result;
}

} // namespace Evaluation
