// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/history.h"

#include "shell/conversions.h"

#include <algorithm>
#include <cmath>

namespace History {
namespace {

const QString undatedText = QStringLiteral("sin fecha");
const QString bestMarker = QStringLiteral(" (mejor marca)");

// A 1000 m time as the rules could have taken it: a number above zero in the
// locale's format. Anything else (a slip, a text written by other means, a
// zero) is listed as it stands and left out of the chart, the change and the
// personal best.
std::optional<double> timeMinutes(const QString& text, const QLocale& locale)
{
    const auto minutes = Convert::toNumber(text, locale);
    if (!minutes || *minutes <= 0)
        return std::nullopt;
    return minutes;
}

// Kick plus pull as the rules add them: each rounded to a whole number first.
std::optional<double> strengthSum(const EvaluationRecord& test, const QLocale& locale)
{
    const auto kick = Convert::textToInt16(test.folio, locale);
    const auto pull = Convert::textToInt16(test.entrega, locale);
    if (!kick || !pull)
        return std::nullopt;
    return double(*kick) + double(*pull);
}

std::vector<EvaluationRecord> inOrder(const std::vector<EvaluationRecord>& tests)
{
    std::vector<EvaluationRecord> sorted = tests;
    std::stable_sort(sorted.begin(), sorted.end(), takenBefore);
    return sorted;
}

} // namespace

const std::vector<QString>& headers()
{
    static const std::vector<QString> texts{
        QStringLiteral("Fecha"),     QStringLiteral("1000 m"),   QStringLiteral("Patada"),
        QStringLiteral("Brazada"),   QStringLiteral("Prom. 50"), QStringLiteral("Prom. 100"),
        QStringLiteral("Prom. 200"), QStringLiteral("Nivel"),    QStringLiteral("Fuerza"),
        QStringLiteral("Cambio")};
    return texts;
}

QString Row::cell(int column) const
{
    switch (column) {
    case 0:
        return date;
    case 1:
        return personalBest ? time + bestMarker : time;
    case 2:
        return kick;
    case 3:
        return pull;
    case 4:
        return average50;
    case 5:
        return average100;
    case 6:
        return average200;
    case 7:
        return level;
    case 8:
        return strength;
    case 9:
        return change;
    }
    return {};
}

std::vector<Row> rows(const std::vector<EvaluationRecord>& tests, const QLocale& locale)
{
    const std::vector<EvaluationRecord> sorted = inOrder(tests);
    std::vector<Row> result;
    result.reserve(sorted.size());

    // Every test that reached the lowest time is marked, so a best equalled
    // later shows on both.
    std::optional<double> best;
    for (const EvaluationRecord& test : sorted)
        if (const auto minutes = timeMinutes(test.email, locale))
            best = best ? std::min(*best, *minutes) : *minutes;

    std::optional<double> previous; // the last dated test with a time
    for (const EvaluationRecord& test : sorted) {
        Row row;
        row.evaluationId = test.id;
        row.takenOn = test.taken_on;
        row.date = test.taken_on.isValid() ? locale.toString(test.taken_on, QLocale::ShortFormat)
                                           : undatedText;
        row.time = test.email;
        row.kick = test.folio;
        row.pull = test.entrega;
        row.average50 = test.accesorios;
        row.average100 = test.estado;
        row.average200 = test.fecha;
        row.level = test.condiciones;
        row.strength = test.modelo;
        const auto minutes = timeMinutes(test.email, locale);
        row.personalBest = minutes && best && *minutes == *best;
        if (minutes && test.taken_on.isValid()) {
            if (previous)
                row.change = changeText((*minutes - *previous) * 60.0);
            previous = minutes;
        }
        result.push_back(std::move(row));
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::vector<Point> points(const std::vector<EvaluationRecord>& tests, const QLocale& locale)
{
    std::vector<Point> result;
    for (const EvaluationRecord& test : inOrder(tests)) {
        if (!test.taken_on.isValid())
            continue;
        const auto minutes = timeMinutes(test.email, locale);
        if (!minutes)
            continue;
        result.push_back(Point{test.taken_on, *minutes, strengthSum(test, locale)});
    }
    return result;
}

QString changeText(double seconds)
{
    // A difference of times typed in hundredths of a minute carries binary
    // noise; a millisecond is far below anything a stopwatch gives.
    const double clean = std::round(seconds * 1000.0) / 1000.0;
    if (!std::isfinite(clean) || std::abs(clean) < 1.0)
        return QStringLiteral("igual");
    // Whole seconds rounded as the rules round; past 32-bit seconds (no
    // real time) the nearest in 64 bits will do.
    const auto rounded = Convert::toInt32(std::abs(clean));
    const qint64 whole = rounded ? qint64(*rounded) : std::llround(std::min(std::abs(clean), 1e15));
    const QString text = QStringLiteral("%1%2:%3")
                             .arg(clean < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(whole / 60)
                             .arg(whole % 60, 2, 10, QChar(u'0'));
    return text + (clean < 0 ? QStringLiteral(" mejor") : QStringLiteral(" peor"));
}

QString accessibleDescription(const std::vector<Point>& points, const QLocale& locale)
{
    // The times as they read, in the locale's format.
    const auto number = [&locale](double minutes) { return Convert::toText(minutes, locale); };
    if (points.empty())
        return QStringLiteral("1000 m: sin pruebas con fecha");
    if (points.size() == 1)
        return QStringLiteral("1000 m: %1 min en 1 prueba").arg(number(points.front().minutes));
    return QStringLiteral("1000 m: %1 \u2192 %2 min en %3 pruebas")
        .arg(number(points.front().minutes), number(points.back().minutes),
             locale.toString(qulonglong(points.size())));
}

} // namespace History
