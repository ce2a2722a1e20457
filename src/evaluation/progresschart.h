// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/history.h"

#include <QLocale>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

// The progress chart of one swimmer: the 1000 m time over the test dates,
// faster up, on the level bands of the evaluation rules, and the strength
// (kick plus pull) as a second series below it. The widget paints on screen
// what paint() draws on any painter, so the printed report shows the same
// chart. The mapping of values to the plot is plain functions (ChartGeometry)
// so that it can be checked without pixels.
class ProgressChart : public QWidget {
    Q_OBJECT
public:
    explicit ProgressChart(QWidget* parent = nullptr);

    // Shows these points (History::points) and updates the accessible name
    // and description.
    void setPoints(std::vector<History::Point> points, const QLocale& locale);
    const std::vector<History::Point>& points() const { return m_points; }

    // Draws the chart into area with the painter's font as the base font.
    void paint(QPainter& painter, const QRectF& area) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<History::Point> m_points;
    QLocale m_locale;
};
