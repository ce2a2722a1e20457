// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/progresschart.h"

#include "evaluation/chartgeometry.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

const QString accessibleNameText = QStringLiteral("Grafica de progreso");

// Light, translucent band colours, best first, so that the text over them
// keeps the palette's contrast on light and on dark windows alike.
QColor bandColour(size_t band)
{
    static const std::array<QColor, 4> colours{QColor(60, 170, 90, 60), QColor(70, 140, 230, 60),
                                               QColor(235, 185, 40, 70), QColor(225, 80, 60, 60)};
    return colours[std::min(band, colours.size() - 1)];
}
// Mid tones that stand out on white and on a dark grey.
const QColor timeColour(35, 120, 235);
const QColor strengthColour(235, 125, 25);

void drawSeries(QPainter& painter, const std::vector<QPointF>& points, const QColor& colour,
                const QRectF& plot, qreal unit)
{
    if (points.empty())
        return;
    painter.save();
    painter.setClipRect(plot.adjusted(-4 * unit, -4 * unit, 4 * unit, 4 * unit));
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (points.size() > 1) {
        // A line one unit wide: the raster engine draws a one-pixel line
        // directly, a wider one through its stroker at many times the cost.
        painter.setPen(QPen(colour, unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    // Markers shrink as the points crowd, down to a dot that still shows.
    const qreal room = plot.width() / qreal(points.size());
    const qreal radius = std::clamp(room / 3, 1.5 * unit, 3.5 * unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPointF& point : points)
        painter.drawEllipse(point, radius, radius);
    painter.restore();
}

// Lines across and along the plot are thin rectangles inside it: the raster
// engine draws a translucent pen's line without antialiasing many times slower
// than it fills the same pixels, and the grid is all such lines.
void drawAcross(QPainter& painter, const QRectF& plot, qreal y, const QColor& colour, qreal unit)
{
    painter.fillRect(QRectF(plot.left(), y - unit / 2, plot.width(), unit).intersected(plot),
                     colour);
}

void drawAlong(QPainter& painter, const QRectF& plot, qreal x, const QColor& colour, qreal unit)
{
    painter.fillRect(QRectF(x - unit / 2, plot.top(), unit, plot.height()).intersected(plot),
                     colour);
}

void drawFrame(QPainter& painter, const QRectF& plot, const QColor& ink, qreal unit)
{
    QColor frame = ink;
    frame.setAlphaF(0.5);
    // Inside the plot's edges, the sides between the top and the bottom, so
    // that no corner is inked twice.
    const qreal w = std::min(unit, plot.height() / 2);
    painter.fillRect(QRectF(plot.left(), plot.top(), plot.width(), w), frame);
    painter.fillRect(QRectF(plot.left(), plot.bottom() - w, plot.width(), w), frame);
    const QRectF between = plot.adjusted(0, w, 0, -w);
    painter.fillRect(QRectF(between.left(), between.top(), w, between.height()), frame);
    painter.fillRect(QRectF(between.right() - w, between.top(), w, between.height()), frame);
}

void drawGrid(QPainter& painter, const QRectF& plot, const std::vector<ChartGeometry::Tick>& rows,
              const std::vector<ChartGeometry::Tick>& columns, const QColor& ink, qreal unit)
{
    QColor grid = ink;
    grid.setAlphaF(0.18);
    for (const auto& tick : rows)
        drawAcross(painter, plot, tick.at, grid, unit);
    for (const auto& tick : columns)
        drawAlong(painter, plot, tick.at, grid, unit);
}

void drawLabels(QPainter& painter, const std::vector<ChartGeometry::Tick>& ticks,
                Qt::Alignment align)
{
    for (const auto& tick : ticks)
        painter.drawText(tick.rect, align | Qt::AlignVCenter | Qt::TextSingleLine, tick.text);
}

void drawCaption(QPainter& painter, const QRectF& rect, const QString& text)
{
    const QFontMetricsF metrics(painter.font(), painter.device());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

ProgressChart::ProgressChart(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(accessibleNameText);
    setAccessibleDescription(History::accessibleDescription(m_points, m_locale));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ProgressChart::setPoints(std::vector<History::Point> points, const QLocale& locale)
{
    m_points = std::move(points);
    m_locale = locale;
    setAccessibleName(accessibleNameText);
    setAccessibleDescription(History::accessibleDescription(m_points, m_locale));
    update();
}

void ProgressChart::paint(QPainter& painter, const QRectF& area) const
{
    painter.save();
    const QFontMetricsF metrics(painter.font(), painter.device());
    // One unit is a pixel of a 96 dpi screen, so lines and markers keep their
    // size on paper.
    const qreal unit = std::max<qreal>(1, painter.device()->logicalDpiY() / 96.0);
    // The tick search measures the same labels many times over.
    QHash<QString, qreal> widths;
    const ChartGeometry::Layout layout =
        ChartGeometry::layout(m_points, area, m_locale,
                              {metrics.lineSpacing(), [&metrics, &widths](const QString& text) {
                                   auto known = widths.constFind(text);
                                   if (known == widths.constEnd())
                                       // A pixel more, as drawText measures with its own rounding.
                                       known =
                                           widths.insert(text, metrics.horizontalAdvance(text) + 1);
                                   return *known;
                               }});
    const QColor ink = painter.pen().color();

    for (size_t i = 0; i < layout.bands.size(); ++i)
        painter.fillRect(layout.bands[i].rect, bandColour(i));
    drawGrid(painter, layout.timePlot, layout.timeTicks, layout.dateTicks, ink, unit);
    if (!layout.strengthPlot.isEmpty())
        drawGrid(painter, layout.strengthPlot, layout.strengthTicks, layout.dateTicks, ink, unit);

    painter.setPen(ink);
    for (const auto& band : layout.bands)
        if (!band.label.isEmpty())
            painter.drawText(band.label, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString(band.word));
    drawCaption(painter, layout.timeCaption, ChartGeometry::timeCaption());
    drawLabels(painter, layout.timeTicks, Qt::AlignRight);
    drawLabels(painter, layout.dateTicks, Qt::AlignHCenter);
    if (!layout.strengthPlot.isEmpty()) {
        drawCaption(painter, layout.strengthCaption, ChartGeometry::strengthCaption());
        drawLabels(painter, layout.strengthTicks, Qt::AlignRight);
    }
    if (!layout.message.isEmpty())
        painter.drawText(layout.message, Qt::AlignCenter | Qt::TextSingleLine,
                         ChartGeometry::noPointsText());

    drawFrame(painter, layout.timePlot, ink, unit);
    drawSeries(painter, layout.timePoints, timeColour, layout.timePlot, unit);
    if (!layout.strengthPlot.isEmpty()) {
        drawFrame(painter, layout.strengthPlot, ink, unit);
        drawSeries(painter, layout.strengthPoints, strengthColour, layout.strengthPlot, unit);
    }
    painter.restore();
}

QSize ProgressChart::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 80, metrics.lineSpacing() * 20};
}

QSize ProgressChart::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 30, metrics.lineSpacing() * 10};
}

void ProgressChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2));
}
