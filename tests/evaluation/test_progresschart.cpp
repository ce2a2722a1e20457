// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/chartgeometry.h"
#include "evaluation/evaluation.h"
#include "evaluation/progresschart.h"
#include "paintrecorder.h"

#include <QtTest>

#include <QPainter>

using namespace ZelvoraTest;

namespace {

// Paints the chart on a recording device and checks the recorded texts, their boxes and fonts, and
// how far the drawing reaches, so no pixels are compared. The chart is tried both ways it can be
// drawn: by paint on a given painter and area, and as a widget rendered at its own size. Recorded
// pages are read only after painting has ended.
const QLocale spanish(QLocale::Spanish, QLocale::Spain);

// Repeatable points five days apart, with times from 15.2 up to just under 22.2 and strengths from
// 8 to 20. For i = 6 the time is 15.2 + (8.22 mod 7) = 16.42 and the strength 14.
std::vector<History::Point> series(int count)
{
    std::vector<History::Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back({QDate(2026, 9, 1).addDays(qint64(i) * 5), 15.2 + std::fmod(i * 1.37, 7.0),
                          double(8 + i % 13)});
    return points;
}

// Fails unless every text lies inside area and no two texts overlap.
void checkTexts(const PaintRecorder::Page& page, const QRectF& area)
{
    // One unit of slack on each side allows for rounding in text boxes.
    const QRectF inside = area.adjusted(-1, -1, 1, 1);
    for (qsizetype i = 0; i < page.texts.size(); ++i) {
        const auto& text = page.texts[i];
        QVERIFY2(inside.contains(text.box), qPrintable(text.text));
        // Comparing only with earlier texts takes each pair once and never a text with itself.
        for (qsizetype j = 0; j < i; ++j) {
            const QRectF both = text.box.intersected(page.texts[j].box);
            // Boxes that merely touch, or overlap by less than half a unit one way, count as
            // apart.
            QVERIFY2(both.width() < 0.5 || both.height() < 0.5,
                     qPrintable(text.text + QStringLiteral(" / ") + page.texts[j].text));
        }
    }
}

} // namespace

class TestProgressChart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Drawn on any painter in its font: with one point and with 200, large
    // and small, no text overlaps another or leaves the area, every band
    // of the rules is labelled, best at the top, and both captions show.
    void paintedTextsStayReadable_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        // The font's point size, not a number of chart points; that is count.
        QTest::addColumn<int>("points");
        for (const int count : {1, 200})
            for (const auto& [size, font] :
                 {std::pair{QSize(1000, 500), 9}, std::pair{QSize(1000, 700), 18},
                  std::pair{QSize(420, 300), 8}})
                QTest::addRow("%d points, %dx%d, %d pt", count, size.width(), size.height(), font)
                    << count << size << font;
    }
    void paintedTextsStayReadable()
    {
        QFETCH(int, count);
        QFETCH(QSize, size);
        QFETCH(int, points);
        ProgressChart chart;
        chart.setPoints(series(count), spanish);
        PaintRecorder device(size, 96);
        QFont font;
        font.setPointSize(points);
        // Inset by 5 on each side, so a chart that drew from the device's corner instead of the
        // area's would be caught.
        const QRectF area(QPointF(5, 5), QSizeF(size) - QSizeF(10, 10));
        {
            // The inner block ends the painter, and with it the painting, before the pages are
            // read.
            QPainter painter(&device);
            painter.setFont(font);
            chart.paint(painter, area);
        }
        const auto& page = device.pages().first();
        checkTexts(page, area);
        // The chart must fit its texts by placing or leaving out, not by shrinking the font.
        for (const auto& text : page.texts)
            QCOMPARE(text.font.pointSize(), points);
        const QStringList texts = PaintRecorder::textsOf(page);
        QVERIFY(texts.contains(ChartGeometry::timeCaption()));
        QVERIFY(texts.contains(ChartGeometry::strengthCaption()));
        qreal above = -1;
        for (const auto& band : Evaluation::levelBands()) {
            const QRectF box = PaintRecorder::boxOf(page, band.word);
            QVERIFY2(!box.isNull(), band.word.data());
            // Bands run from best to worst and y grows downwards, so each label must start
            // strictly below the one before; -1 lets the first start at 0.
            QVERIFY(box.top() > above);
            above = box.top();
        }
        // The reach is drawn in by one unit to allow for line widths at the edge.
        QVERIFY(area.contains(page.reach.adjusted(1, 1, -1, -1)));
    }

    // Without a dated time the chart still shows the bands, and says why
    // it has no line.
    void withoutPointsSaysSo()
    {
        ProgressChart chart;
        chart.setPoints({}, spanish);
        PaintRecorder device(QSize(600, 300), 96);
        {
            QPainter painter(&device);
            chart.paint(painter, QRectF(0, 0, 600, 300));
        }
        const QStringList texts = PaintRecorder::textsOf(device.pages().first());
        QVERIFY(texts.contains(ChartGeometry::noPointsText()));
        for (const auto& band : Evaluation::levelBands())
            QVERIFY(texts.contains(band.word));
        // With no points there is no strength to plot, so its caption must not appear.
        QVERIFY(!texts.contains(ChartGeometry::strengthCaption()));
    }

    // The widget: its accessible name and description follow the points,
    // and it paints in its own font over its own size.
    void widgetFollowsPointsFontAndSize()
    {
        ProgressChart chart;
        // Holds before any points are set. The locale makes no difference here, as the text for no
        // tests has no formatted number.
        QCOMPARE(chart.accessibleDescription(), History::accessibleDescription({}, spanish));
        const auto points = series(5);
        chart.setPoints(points, spanish);
        QCOMPARE(chart.accessibleName(), QStringLiteral("Grafica de progreso"));
        QCOMPARE(chart.accessibleDescription(), History::accessibleDescription(points, spanish));
        QCOMPARE(chart.points().size(), points.size());

        QFont font = chart.font();
        font.setPointSize(15);
        chart.setFont(font);
        // The minimum height must grow with the font: more than six lines of it.
        QVERIFY(chart.minimumSizeHint().height() > QFontMetrics(font).lineSpacing() * 6);
        for (const QSize size : {QSize(500, 300), QSize(900, 450)}) {
            chart.resize(size);
            // Uses the widget's own resolution, so point sizes mean the same on the recorder as on
            // the widget.
            PaintRecorder device(size, chart.logicalDpiY());
            // DrawChildren alone leaves out the window background, which would otherwise fill the
            // widget and make the reach check below pass by itself.
            chart.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
            const auto& page = device.pages().first();
            QVERIFY(!page.texts.isEmpty());
            for (const auto& text : page.texts)
                QCOMPARE(text.font.pointSize(), 15);
            checkTexts(page, QRectF(QPointF(0, 0), QSizeF(size)));
            // At 500 by 300 the drawing must pass 450 across and 270 down, so a chart that kept an
            // earlier size fails.
            QVERIFY2(
                page.reach.right() > size.width() * 0.9 &&
                    page.reach.bottom() > size.height() * 0.9,
                qPrintable(
                    QStringLiteral("%1, %2").arg(page.reach.right()).arg(page.reach.bottom())));
        }
    }
};

QTEST_MAIN(TestProgressChart)
#include "test_progresschart.moc"
