// SPDX-License-Identifier: GPL-3.0-or-later
// TEMPORARY placeholder of the interface branch, replaced by the chart's work.
#include "evaluation/progresschart.h"

ProgressChart::ProgressChart(QWidget* parent) : QWidget(parent) {}
void ProgressChart::setPoints(std::vector<History::Point> points, const QLocale& locale)
{
    m_points = std::move(points);
    m_locale = locale;
}
void ProgressChart::paint(QPainter&, const QRectF&) const {}
QSize ProgressChart::sizeHint() const { return {600, 300}; }
QSize ProgressChart::minimumSizeHint() const { return {200, 120}; }
void ProgressChart::paintEvent(QPaintEvent*) {}
