// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/chartgeometry.h"

#include "evaluation/evaluation.h"
#include "shell/conversions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ChartGeometry {
namespace {

// The share of the plots' height the time plot takes when the strength
// panel shows.
constexpr double timeShare = 0.7;
// Ticks of a vertical axis stand this many lines apart at least.
constexpr double tickLines = 1.8;

// Steps of the time axis, in seconds: the usual stopwatch steps, then hours.
std::vector<double> timeSteps()
{
    // The steps must ascend, since timeRange takes the first one that fits. Beyond one hour each
    // round of the loop adds 2, 5 and 10 hours times a power of ten, so the list runs on 2, 5, 10,
    // 20, 50, 100 hours up to a million.
    std::vector<double> steps{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double hours = 2; hours <= 1e6; hours *= 10) {
        steps.push_back(hours * 3600);
        steps.push_back(hours * 2.5 * 3600);
        steps.push_back(hours * 5 * 3600);
    }
    return steps;
}

// 1, 2, 5, 10, 20, 50 ... whole steps for the strength.
double countStep(double range, double height, double minSpacing)
{
    // Tries steps from fine to coarse. The span counts one step more than the range needs, because
    // the caller rounds both ends outwards, so real ticks stand at least as far apart as tested
    // here. With range 12, height 100 and spacing 27, step 5 gives 100 * 5 / 20 = 25, too tight,
    // and step 10 gives 100 * 10 / 30 = 33, which is taken.
    for (double decade = 1; decade < 1e9; decade *= 10)
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = decade * factor;
            const double span = std::ceil(range / step) * step + step;
            // With no room even for two ticks, one step over the whole range.
            if (height * step / span >= minSpacing || step >= range)
                return step;
        }
    return 1e9;
}

// The ticks at multiples of step in [low, high] mapped by scale, with their
// labels right-aligned in [left, right]; a tick whose label would reach past
// [top, bottom] or into the one before it is left out.
std::vector<Tick> verticalTicks(double low, double high, double step, const Scale& scale,
                                double left, double right, double top, double bottom,
                                double lineHeight, const std::function<QString(double)>& label)
{
    std::vector<Tick> ticks;
    // The negated comparison also turns away a NaN limit, and a step of zero would divide by zero
    // below.
    if (step <= 0 || !(high > low))
        return ticks;
    // The small tolerance keeps a tick at the very end of the axis: a limit that is a multiple of
    // the step may divide to a hair above or below the whole number.
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    // Each value is computed as k * step rather than by adding up steps, so rounding errors do not
    // pile up along the axis.
    for (double k = first; k <= last && ticks.size() < 1000; ++k) {
        const double value = k * step;
        Tick tick;
        tick.at = scale.map(value);
        tick.text = label(value);
        tick.rect = QRectF(left, tick.at - lineHeight / 2, std::max(0.0, right - left), lineHeight);
        if (tick.rect.top() < top - 0.01 || tick.rect.bottom() > bottom + 0.01)
            continue;
        // Compared with the last tick kept, not the last one tried, and on both edges, so the test
        // holds whether the scale runs up or down the screen.
        if (!ticks.empty()) {
            const QRectF& before = ticks.back().rect;
            if (tick.rect.top() < before.bottom() && tick.rect.bottom() > before.top())
                continue;
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

// An empty list gives 0, so an axis that is not drawn takes no part in the left margin.
double widest(const std::vector<Tick>& ticks, const Metrics& metrics)
{
    double width = 0;
    for (const Tick& tick : ticks)
        width = std::max(width, metrics.textWidth(tick.text));
    return width;
}

enum class Unit { Day, Month, Year };

struct DateStep {
    Unit unit;
    int count;
};

// Months and years go through the calendar, as their lengths vary. Ticks of these units start on
// the first of a month, a day that exists in each month, so stepping does not shift them.
QDate stepFrom(const QDate& date, const DateStep& step)
{
    switch (step.unit) {
    case Unit::Day:
        return date.addDays(step.count);
    case Unit::Month:
        return date.addMonths(step.count);
    case Unit::Year:
        return date.addYears(step.count);
    }
    return date;
}

// The first tick on or after day: weeks start on Mondays, months and years
// on the first of a month that is a multiple of the step.
QDate firstTick(qint64 day, const DateStep& step)
{
    const QDate date = QDate::fromJulianDay(day);
    switch (step.unit) {
    // The outer remainder leaves a day that is already a multiple where it is. For a step of 7,
    // day 2460000 leaves 4, so the tick falls 3 days later, on 2460003.
    case Unit::Day:
        // Julian day 0 was a Monday.
        return QDate::fromJulianDay(day + (step.count - day % step.count) % step.count);
    // Months are counted from January as 0, so a step of 3 gives January, April, July and October:
    // 15 February moves to 1 March, then to 1 April. The month steps in use divide 12, which keeps
    // the pattern the same from year to year.
    case Unit::Month: {
        QDate start(date.year(), date.month(), 1);
        if (start < date)
            start = start.addMonths(1);
        while ((start.month() - 1) % step.count != 0)
            start = start.addMonths(1);
        return start;
    }
    // A date after 1 January belongs to a year whose tick has passed, so the search starts at the
    // next: 10 May 2023 with a step of 5 goes through 2024 to 1 January 2025.
    case Unit::Year: {
        int year = date.year();
        if (QDate(year, 1, 1) < date)
            ++year;
        while (year % step.count != 0)
            ++year;
        return QDate(year, 1, 1);
    }
    }
    return date;
}

QString dateLabel(const QDate& date, const DateStep& step, const QLocale& locale)
{
    switch (step.unit) {
    case Unit::Day:
        return locale.toString(date, QLocale::ShortFormat);
    case Unit::Month:
        return locale.toString(date, QStringLiteral("MMM yyyy"));
    case Unit::Year:
        return locale.toString(date, QStringLiteral("yyyy"));
    }
    return {};
}

} // namespace

// Linear and unclamped: a value outside value0 to value1 lands outside the coordinates in
// proportion. A range of no length maps to the middle instead of dividing by zero.
double Scale::map(double value) const
{
    if (value1 == value0)
        return (coord0 + coord1) / 2;
    return coord0 + (value - value0) * (coord1 - coord0) / (value1 - value0);
}

QString timeCaption() { return QStringLiteral("1000 m (min:seg)"); }
QString strengthCaption() { return QStringLiteral("Fuerza (patada + brazada)"); }
QString noPointsText() { return QStringLiteral("Sin pruebas con fecha"); }

QString minutesText(double minutes)
{
    // Rounded to whole seconds before the split into minutes and seconds, so 1.9999 minutes reads
    // 2:00 and not 1:60. The check below must come before the cast, since NaN, infinity or a huge
    // value has no valid qint64.
    const double seconds = std::round(std::abs(minutes) * 60.0);
    if (!std::isfinite(seconds) || seconds > 1e15)
        return QStringLiteral("?");
    const qint64 whole = static_cast<qint64>(seconds);
    // The sign depends on the rounded seconds, so a tiny negative time reads 0:00 without a minus.
    // Minutes are not split into hours: 75 minutes reads 75:00.
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 && whole > 0 ? QStringLiteral("-") : QString())
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QChar(u'0'));
}

TimeRange timeRange(const std::vector<double>& minutes, double height, double minSpacing)
{
    // The bands' limits come from the rules; the last band has none.
    const auto& bands = Evaluation::levelBands();
    // Needs at least two bands, because the last limit is read from the band before the final,
    // open one.
    const double firstLimit = Evaluation::levelTimeLimit(bands.front().highestMinutes).minutes;
    const double lastLimit =
        Evaluation::levelTimeLimit(bands[bands.size() - 2].highestMinutes).minutes;
    // One minute beyond the outer limits leaves part of the first and last bands in view even when
    // there are no times; times further out only widen this range.
    double low = firstLimit - 1;
    double high = lastLimit + 1;
    double dataLow = std::numeric_limits<double>::infinity();
    double dataHigh = -dataLow;
    for (const double value : minutes) {
        dataLow = std::min(dataLow, value);
        dataHigh = std::max(dataHigh, value);
    }
    if (!minutes.empty()) {
        // A little room around the times, so that no point sits on the frame.
        const double pad = std::max(0.05 * (dataHigh - dataLow), 0.1);
        low = std::min(low, dataLow - pad);
        high = std::max(high, dataHigh + pad);
    }
    low = std::max(low, 0.0);

    // The range is rewritten on each pass, so the coarsest step stands if none fits. For 9.8 to
    // 14.2 minutes, height 200 and spacing 27, half a minute gives 9.5 to 14.5 with ticks 20
    // apart, too close; one minute gives 9 to 15 with ticks 33 apart and is taken.
    TimeRange range;
    for (const double seconds : timeSteps()) {
        const double step = seconds / 60.0;
        range.fastest = std::floor(low / step) * step;
        range.slowest = std::ceil(high / step) * step;
        range.step = step;
        const double span = range.slowest - range.fastest;
        // With no room even for two ticks, one step over the whole range.
        if (span > 0 && (height * step / span >= minSpacing || step >= high - low))
            break;
    }
    return range;
}

std::vector<Tick> dateTicks(double firstDay, double lastDay, const Scale& scale, double left,
                            double right, double top, const QLocale& locale, const Metrics& metrics,
                            double gap)
{
    std::vector<DateStep> steps{{Unit::Day, 1},   {Unit::Day, 2},   {Unit::Day, 7},
                                {Unit::Day, 14},  {Unit::Month, 1}, {Unit::Month, 2},
                                {Unit::Month, 3}, {Unit::Month, 6}};
    // Adds year steps until they outgrow the span, so that a coarse enough one exists: three years
    // get 1, 2, 5, 10, 20 and 50. The second limit ends the loop before count can overflow.
    const double years = (lastDay - firstDay) / 365.0;
    for (int count = 1;; count *= 10) {
        for (const int factor : {1, 2, 5})
            steps.push_back({Unit::Year, count * factor});
        if (count > years || count > 100000)
            break;
    }

    // Builds the ticks of one step from the first whole day in range. The cap of 400 bounds the
    // work for fine steps over long spans; a list that reaches it may be cut short, so the search
    // below passes over it.
    const auto ticksFor = [&](const DateStep& step) {
        std::vector<Tick> ticks;
        const qint64 first = static_cast<qint64>(std::ceil(firstDay));
        for (QDate date = firstTick(first, step);
             date.isValid() && date.toJulianDay() <= lastDay && ticks.size() < 400;
             date = stepFrom(date, step)) {
            Tick tick;
            tick.at = scale.map(double(date.toJulianDay()));
            tick.text = dateLabel(date, step, locale);
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires, when a label is wider than the area. Only the label moves;
            // tick.at stays at the true date.
            const double width = metrics.textWidth(tick.text);
            // Kept within the area: the first and last labels lean inwards.
            const double x = std::clamp(tick.at - width / 2, left, std::max(left, right - width));
            tick.rect = QRectF(x, top, width, metrics.lineHeight);
            ticks.push_back(std::move(tick));
        }
        return ticks;
    };
    const auto apart = [gap](const std::vector<Tick>& ticks) {
        for (size_t i = 1; i < ticks.size(); ++i)
            if (ticks[i].rect.left() < ticks[i - 1].rect.right() + gap)
                return false;
        return true;
    };

    // Finest step first, and the first whose labels stand clear of each other wins. A step with no
    // tick in range ends the search, leaving in coarsest the last list that was complete but too
    // crowded.
    std::vector<Tick> coarsest;
    for (const DateStep& step : steps) {
        std::vector<Tick> ticks = ticksFor(step);
        if (ticks.empty())
            break;
        if (ticks.size() >= 400)
            continue;
        if (apart(ticks) && ticks.front().rect.width() <= right - left)
            return ticks;
        coarsest = std::move(ticks);
    }
    // Not even the coarsest step fits (a very narrow chart): keep what does.
    std::vector<Tick> kept;
    // Thins from left to right, measuring each label against the last one kept. The result is
    // empty when no label fits the width.
    for (Tick& tick : coarsest) {
        if (tick.rect.width() > right - left)
            continue;
        if (!kept.empty() && tick.rect.left() < kept.back().rect.right() + gap)
            continue;
        kept.push_back(std::move(tick));
    }
    return kept;
}

// Works in order of dependence: heights first, then the value ranges and tick labels that depend
// on them, then the left margin from the label widths, and last whatever needs the plots'
// horizontal place.
Layout layout(const std::vector<History::Point>& points, const QRectF& area, const QLocale& locale,
              const Metrics& metrics)
{
    Layout result;
    const double line = metrics.lineHeight;
    const double gap = line / 2;
    const double minSpacing = tickLines * line;

    std::vector<double> minutes;
    std::vector<double> strengths;
    for (const History::Point& point : points) {
        minutes.push_back(point.minutes);
        if (point.strength)
            strengths.push_back(*point.strength);
    }

    // From the top: the time caption, the time plot, the strength caption and
    // plot, the date labels.
    // The date labels start half a line under the plot, below the lowest
    // tick label beside it.
    const double dateRow = points.empty() ? 0 : line / 2 + line;
    const double plots = std::max(0.0, area.height() - line - dateRow);
    // With a line of 20, a height of 400 and some points, the caption takes 20 and the date row
    // 30, leaving 350 for plots. The gap and second caption take 30 more; strength gets 0.3 of the
    // remaining 320, or 96, and time 224.
    const double strengthRoom = (plots - gap - line) * (1 - timeShare);
    // A strength plot under two lines high is dropped, and the time plot takes its room. The flag
    // governs the axis, the caption and the points alike, so they appear or vanish together.
    const bool strength = !strengths.empty() && strengthRoom >= 2 * line;
    const double timeHeight = strength ? plots - gap - line - strengthRoom : plots;
    const double timeTop = area.top() + line;

    const TimeRange range = timeRange(minutes, timeHeight, minSpacing);
    // The fastest time maps to the top edge, so better times stand higher.
    result.timeScale = Scale{range.fastest, range.slowest, timeTop, timeTop + timeHeight};

    // The left margin holds the widest tick label of either axis.
    const auto timeLabels = [](double value) { return minutesText(value); };
    // A first pass just to measure the labels: the margin is not known yet, so the rectangles have
    // no width. The second pass uses the same range, scale and vertical limits and therefore keeps
    // the same ticks.
    std::vector<Tick> timeTicks =
        verticalTicks(range.fastest, range.slowest, range.step, result.timeScale, 0, 0, area.top(),
                      area.bottom(), line, timeLabels);
    double strengthLow = 0;
    double strengthHigh = 0;
    double strengthStep = 0;
    double strengthTop = 0;
    std::vector<Tick> strengthTicks;
    const auto countLabel = [&locale](double value) { return locale.toString(qint64(value)); };
    if (strength) {
        strengthTop = timeTop + timeHeight + gap + line;
        const auto [lowest, highest] = std::minmax_element(strengths.begin(), strengths.end());
        // The 2 is one unit of room on either side, which also gives equal strengths a range.
        // Strengths 30 and 42 in a room of 96 with spacing 36 make a range of 14 and a step of 20,
        // so the axis runs from 20 to 60.
        strengthStep = countStep(*highest - *lowest + 2, strengthRoom, minSpacing);
        strengthLow = std::floor((*lowest - 1) / strengthStep) * strengthStep;
        strengthHigh = std::ceil((*highest + 1) / strengthStep) * strengthStep;
        result.strengthScale =
            Scale{strengthLow, strengthHigh, strengthTop, strengthTop + strengthRoom};
        strengthTicks = verticalTicks(strengthLow, strengthHigh, strengthStep, result.strengthScale,
                                      0, 0, area.top(), area.bottom(), line, countLabel);
    }
    // Capped at a third of the width, so that long labels in a narrow chart still leave the plots
    // most of it.
    const double margin =
        std::min(std::max(widest(timeTicks, metrics), widest(strengthTicks, metrics)) + gap,
                 area.width() / 3);
    const double plotLeft = area.left() + margin;
    const double plotWidth = std::max(0.0, area.right() - plotLeft);

    result.timeCaption = QRectF(plotLeft, area.top(), plotWidth, line);
    result.timePlot = QRectF(plotLeft, timeTop, plotWidth, timeHeight);
    result.timeTicks =
        verticalTicks(range.fastest, range.slowest, range.step, result.timeScale, area.left(),
                      plotLeft - gap, area.top(), area.bottom(), line, timeLabels);
    if (strength) {
        result.strengthCaption = QRectF(plotLeft, strengthTop - line, plotWidth, line);
        result.strengthPlot = QRectF(plotLeft, strengthTop, plotWidth, strengthRoom);
        result.strengthTicks =
            verticalTicks(strengthLow, strengthHigh, strengthStep, result.strengthScale,
                          area.left(), plotLeft - gap, area.top(), area.bottom(), line, countLabel);
    }

    // The level bands, their limits as the rules round, clipped to the plot.
    const auto& bands = Evaluation::levelBands();
    // The lower edge of the band to come, carried from limit to limit. Clamping gives a band
    // outside the axis zero height but keeps it in the list, so result.bands has one entry per
    // level in the rules' order.
    double upper = range.fastest;
    for (size_t i = 0; i < bands.size(); ++i) {
        const double limit = i + 1 < bands.size()
                                 ? Evaluation::levelTimeLimit(bands[i].highestMinutes).minutes
                                 : range.slowest;
        const double from = std::clamp(upper, range.fastest, range.slowest);
        const double to = std::clamp(limit, range.fastest, range.slowest);
        Band band{bands[i].word, {}, {}};
        const double top = result.timeScale.map(from);
        const double bottom = result.timeScale.map(to);
        band.rect = QRectF(plotLeft, top, plotWidth, std::max(0.0, bottom - top));
        const double labelWidth = metrics.textWidth(band.word);
        // A label without room keeps its null rectangle, while the band itself is still added.
        if (band.rect.height() >= line && labelWidth + 2 * gap <= plotWidth)
            band.label = QRectF(plotLeft + plotWidth - gap - labelWidth,
                                band.rect.center().y() - line / 2, labelWidth, line);
        result.bands.push_back(band);
        upper = std::max(upper, limit);
    }

    // Without points there is no date axis; dateRow was 0 above, so the plot and its message reach
    // down to the area's bottom.
    if (points.empty()) {
        result.message = result.timePlot;
        return result;
    }

    // Dates: the span of the tests and a little more; a single date, a month
    // around it.
    double first = std::numeric_limits<double>::infinity();
    // Found by a scan, so the points need not come sorted by date.
    double last = -first;
    for (const History::Point& point : points) {
        first = std::min(first, double(point.date.toJulianDay()));
        last = std::max(last, double(point.date.toJulianDay()));
    }
    // Tests 100 days apart get 4 days on each side, tests 10 days apart the minimum of 1. Tests on
    // one single date get 15, so the date scale has a length in each case.
    const double pad = last > first ? std::max(0.04 * (last - first), 1.0) : 15.0;
    result.dateScale = Scale{first - pad, last + pad, plotLeft, plotLeft + plotWidth};
    const double dateTop = (strength ? result.strengthPlot : result.timePlot).bottom() + line / 2;
    // The labels may use the whole width of the area, left margin included, so the first one can
    // reach under the vertical axis labels.
    result.dateTicks = dateTicks(first - pad, last + pad, result.dateScale, area.left(),
                                 area.right(), dateTop, locale, metrics, line);

    // timePoints matches points index by index; strengthPoints skips tests without a strength, so
    // its indexes can differ.
    for (const History::Point& point : points) {
        const double x = result.dateScale.map(double(point.date.toJulianDay()));
        result.timePoints.emplace_back(x, result.timeScale.map(point.minutes));
        if (strength && point.strength)
            result.strengthPoints.emplace_back(x, result.strengthScale.map(*point.strength));
    }
    return result;
}

} // namespace ChartGeometry
