// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/artwork.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Artwork {
namespace {

// Draws each wave line as one path of eight joined curves across the width of r. The pen and brush
// it sets stay on the painter, so whatever is drawn next must set its own.
void drawWaves(QPainter& p, const QRectF& r, const QColor& color, int rows)
{
    p.setPen(QPen(color, std::max(1.0, r.height() / 40.0)));
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < rows; ++row) {
        // With three rows the lines lie at 0.45, about 0.62 and about 0.78 of the height, which
        // leaves the upper part free of waves.
        const double y = r.top() + r.height() * (0.45 + 0.5 * row / std::max(1, rows));
        QPainterPath path(QPointF(r.left(), y));
        const double step = r.width() / 8.0;
        for (int i = 0; i < 8; ++i) {
            const double x = r.left() + i * step;
            // The control point sits a quarter step above the ends, so the crest rises an eighth:
            // in a picture 320 wide a step is 40 and a crest 5 high.
            path.quadTo(QPointF(x + step / 2, y - step / 4), QPointF(x + step, y));
        }
        p.drawPath(path);
    }
}

// Positions and thicknesses are fractions of the shorter side, measured from the centre, so the
// figure keeps its proportions in a wide or tall picture.
void drawSwimmer(QPainter& p, const QRectF& r)
{
    const double s = std::min(r.width(), r.height());
    const QPointF c = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 224, 189));
    p.drawEllipse(QPointF(c.x() + s * 0.25, c.y() - s * 0.05), s * 0.08, s * 0.08);
    p.setBrush(QColor(255, 0, 0));
    // Angles count sixteenths of a degree, so this is the upper half of the ellipse. It is drawn
    // after the head in order to cover its top.
    p.drawChord(QRectF(c.x() + s * 0.16, c.y() - s * 0.14, s * 0.18, s * 0.14), 0, 180 * 16);
    p.setPen(QPen(QColor(255, 224, 189), s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() + s * 0.18, c.y()), QPointF(c.x() - s * 0.3, c.y() + s * 0.02));
    p.drawLine(QPointF(c.x() + s * 0.2, c.y() - s * 0.02),
               QPointF(c.x() + s * 0.05, c.y() - s * 0.3));
    // Starts where the line before it ends; the round caps fill the joint between the two.
    p.drawLine(QPointF(c.x() + s * 0.05, c.y() - s * 0.3),
               QPointF(c.x() + s * 0.42, c.y() - s * 0.22));
}

} // namespace

QPixmap scene(Scene which, const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    switch (which) {
    case Scene::Pool: {
        QLinearGradient sky(r.topLeft(), r.bottomLeft());
        sky.setColorAt(0, QColor(120, 200, 255));
        sky.setColorAt(1, QColor(0, 90, 200));
        p.fillRect(r, sky);
        drawWaves(p, r, Qt::white, 3);
        break;
    }
    case Scene::Swimmer:
        p.fillRect(r, QColor(0, 120, 220));
        drawWaves(p, r, QColor(200, 240, 255), 2);
        drawSwimmer(p, r);
        break;
    case Scene::Lanes: {
        p.fillRect(r, QColor(0, 150, 230));
        const int lanes = 5;
        // Five lanes need four dividing lines, at one to four fifths of the height; starting at 0
        // would put one on the top edge.
        for (int i = 1; i < lanes; ++i) {
            const double y = r.height() * i / lanes;
            for (double x = 0; x < r.width(); x += 10) {
                p.setPen(Qt::NoPen);
                // Each float is 8 wide in a fixed slot of 10, and the parity of the slot number
                // picks its colour: slot 0 is white, slot 1 red.
                p.setBrush((static_cast<int>(x / 10) % 2) ? QColor(255, 0, 0)
                                                          : QColor(255, 255, 255));
                p.drawEllipse(QPointF(x + 5, y), 4, 3);
            }
        }
        break;
    }
    case Scene::Waves:
        p.fillRect(r, QColor(0, 60, 160));
        drawWaves(p, r, QColor(0, 255, 255), 4);
        break;
    case Scene::Clock: {
        p.fillRect(r, QColor(255, 255, 255));
        // Half the pen's width falls outside this radius, so the rim reaches 0.425 of the shorter
        // side and still fits the picture.
        const double s = std::min(r.width(), r.height()) * 0.4;
        p.setPen(QPen(QColor(0, 0, 128), s / 8));
        p.drawEllipse(r.center(), s, s);
        p.drawLine(r.center(), r.center() + QPointF(0, -s * 0.7));
        p.drawLine(r.center(), r.center() + QPointF(s * 0.5, 0));
        break;
    }
    }
    return pixmap;
}

QIcon appIcon() { return QIcon(QStringLiteral(":/zelvora.png")); }

QIcon toolIcon(Tool which)
{
    // Indexed by the value of Tool, so the names must stay in the enum's order; a tool added
    // without a name here would read past the end.
    static const char* const themeNames[] = {
        "list-add", "document-edit",  "edit-delete",  "edit-find",
        "go-home",  "document-print", "view-refresh", "x-office-spreadsheet"};
    const int index = static_cast<int>(which);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 3, Qt::SolidLine, Qt::RoundCap));
    switch (which) {
    case Tool::Add:
        p.drawLine(16, 6, 16, 26);
        p.drawLine(6, 16, 26, 16);
        break;
    case Tool::Edit:
        p.drawLine(8, 24, 24, 8);
        p.drawLine(6, 26, 10, 26);
        break;
    case Tool::Delete:
        p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 8, 24, 24);
        p.drawLine(24, 8, 8, 24);
        break;
    case Tool::Find:
        p.drawEllipse(QPointF(13, 13), 7, 7);
        p.drawLine(18, 18, 26, 26);
        break;
    case Tool::Home:
        p.drawPolyline(QPolygonF({QPointF(6, 16), QPointF(16, 6), QPointF(26, 16)}));
        p.drawRect(10, 16, 12, 10);
        break;
    case Tool::Print:
        p.drawRect(8, 6, 16, 8);
        p.drawRect(5, 14, 22, 10);
        break;
    case Tool::Retest:
        // A lap: a circle nearly closed, its arrow head at the open end.
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 300 * 16);
        // The arc starts at 60 degrees and turns 300 counter-clockwise, leaving the upper right
        // open. Its starting end is near (21, 7), where the arrow's tip at (22, 8) meets it.
        p.drawPolyline(QPolygonF({QPointF(19, 4), QPointF(22, 8), QPointF(18, 11)}));
        break;
    case Tool::History:
        // Axes and a rising line: faster times, as the chart draws them.
        p.drawPolyline(QPolygonF({QPointF(6, 5), QPointF(6, 26), QPointF(27, 26)}));
        p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(
            QPolygonF({QPointF(9, 21), QPointF(15, 16), QPointF(19, 18), QPointF(25, 9)}));
        break;
    }
    p.end();
    return QIcon::fromTheme(QString::fromLatin1(themeNames[index]), QIcon(pixmap));
}

} // namespace Artwork
