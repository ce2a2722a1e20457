// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/history.h"

#include <QDate>
#include <QLatin1String>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

// Where the progress chart puts everything, as plain values: the plots, the
// level bands, the ticks with their labels and the points. The chart's
// painting only draws what this says, so the placing can be checked without
// pixels; texts are measured by the caller's function, in the area's units.
namespace ChartGeometry {

// The width of a text in the base font.
using TextWidth = std::function<double(const QString&)>;

struct Metrics {
    double lineHeight = 0; // the base font's line spacing
    TextWidth textWidth;
};

// A linear map of values onto a coordinate.
struct Scale {
    double value0 = 0;
    double value1 = 1;
    double coord0 = 0;
    double coord1 = 1;
    double map(double value) const;
};

// A tick of an axis: its coordinate along the axis (y for the vertical axes,
// x for the dates), its label and where the label goes.
struct Tick {
    double at = 0;
    QString text;
    QRectF rect;
};

// A level band on the time plot, with its word; label is empty when the band
// is too thin to carry it.
struct Band {
    QLatin1String word;
    QRectF rect;
    QRectF label;
};

struct Layout {
    QRectF timeCaption;
    QRectF timePlot;
    Scale timeScale; // minutes to y, faster up
    std::vector<Tick> timeTicks;
    std::vector<Band> bands; // every band of the rules, best first
    std::vector<QPointF> timePoints;

    // The strength panel under the time plot, empty when no point has a
    // strength or the area has no room for it.
    QRectF strengthCaption;
    QRectF strengthPlot;
    Scale strengthScale; // kick plus pull to y, stronger (lower) up
    std::vector<Tick> strengthTicks;
    std::vector<QPointF> strengthPoints;

    Scale dateScale; // Julian day to x, shared by both plots
    std::vector<Tick> dateTicks;

    // With no point, where the chart says so.
    QRectF message;
};

// The chart's captions and the text shown without points.
QString timeCaption();
QString strengthCaption();
QString noPointsText();

// "m:ss" for a time in minutes, to the nearest second ("16:30", "-0:05").
QString minutesText(double minutes);

// The vertical range of the time plot: it holds every time and a minute of
// the best and of the last band beyond their limits, so that every band shows;
// it is widened to whole steps, the step being the finest of the usual minute
// and second steps whose ticks stand at least minSpacing apart over height.
struct TimeRange {
    double fastest = 0; // at the top
    double slowest = 0; // at the bottom
    double step = 0;    // minutes between ticks
};
TimeRange timeRange(const std::vector<double>& minutes, double height, double minSpacing);

// Date ticks over [firstDay, lastDay] (Julian days) mapped by scale: days,
// weeks, months or years, the finest step whose labels, centred on their tick
// and kept within [left, right], leave at least gap between one another.
std::vector<Tick> dateTicks(double firstDay, double lastDay, const Scale& scale, double left,
                            double right, double top, const QLocale& locale, const Metrics& metrics,
                            double gap);

// The whole chart in area.
Layout layout(const std::vector<History::Point>& points, const QRectF& area, const QLocale& locale,
              const Metrics& metrics);

} // namespace ChartGeometry
