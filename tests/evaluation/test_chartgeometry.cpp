// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/chartgeometry.h"
#include "evaluation/evaluation.h"
#include "shell/conversions.h"

#include <QTest>

#include <cmath>

namespace {

// The two locales differ in decimal sign and date format, so the layout rows that take spanish
// test its labels as well. Typed times are made and read back in english.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale spanish(QLocale::Spanish, QLocale::Spain);

// A plain font: seven units a character, lines of fifteen.
const ChartGeometry::Metrics metrics{15,
                                     [](const QString& text) { return 7.0 * double(text.size()); }};

// count tests from first, every step days, the times wandering over every
// band (never on a band's limit) and strengths from 8 to 20.
std::vector<History::Point> series(int count, QDate first, int step)
{
    std::vector<History::Point> points;
    for (int i = 0; i < count; ++i) {
        // The times run from 15.2 to just under 22.2 and fall back when the remainder wraps: test
        // 5 gives 15.2 + 6.85 = 22.05 and test 6 gives 15.2 + 1.22 = 16.42. Both slower and faster
        // neighbours therefore occur in a long series. A step of 0 puts all the tests on the first
        // date.
        const double minutes = 15.2 + std::fmod(i * 1.37, 7.0);
        points.push_back({first.addDays(qint64(i) * step), minutes, double(8 + i % 13)});
    }
    return points;
}

bool overlap(const QRectF& a, const QRectF& b)
{
    // The comparisons are strict, so rectangles that merely share an edge do not overlap: a label
    // may end exactly where the plot or the next label begins.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() &&
           b.top() < a.bottom();
}

} // namespace

class TestChartGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The table of bands is the rules' own: levelWord gives each band's word
    // up to its highest minutes and the next band's word beyond.
    void bandsAreTheRules()
    {
        const auto& bands = Evaluation::levelBands();
        QCOMPARE(bands.front().word, Evaluation::wordExcelente);
        QCOMPARE(bands.back().word, Evaluation::wordBajoNivel);
        // Each band covers the whole minutes from below + 1 to its highest. Checking the word at
        // both ends shows that neighbouring bands meet without a gap, provided the highest minutes
        // rise from band to band.
        qint16 below = 0;
        for (size_t i = 0; i < bands.size(); ++i) {
            QVERIFY(bands[i].highestMinutes > below);
            QCOMPARE(Evaluation::levelWord(bands[i].highestMinutes), bands[i].word);
            QCOMPARE(Evaluation::levelWord(qint16(below + 1)), bands[i].word);
            below = bands[i].highestMinutes;
        }
    }

    // Where a band ends on the typed time, checked against what the rules
    // make of times at and around that limit.
    void limitsFollowTheRulesRounding_data()
    {
        QTest::addColumn<int>("highest");
        QTest::addColumn<double>("limit");
        QTest::addColumn<bool>("inclusive");
        // A tie rounds to the even minute: down from 16.5, up from 17.5.
        QTest::newRow("even") << 16 << 16.5 << true;
        QTest::newRow("odd") << 17 << 17.5 << false;
        // A band that reaches 1000 minutes or more gets no row here; the others are expected to
        // end half a minute past their highest, with the limit itself inside when that highest is
        // even.
        for (const auto& band : Evaluation::levelBands())
            if (band.highestMinutes < 1000)
                QTest::addRow("band %d", int(band.highestMinutes))
                    << int(band.highestMinutes) << band.highestMinutes + 0.5
                    << (band.highestMinutes % 2 == 0);
    }
    void limitsFollowTheRulesRounding()
    {
        QFETCH(int, highest);
        QFETCH(double, limit);
        QFETCH(bool, inclusive);
        const auto got = Evaluation::levelTimeLimit(qint16(highest));
        QCOMPARE(got.minutes, limit);
        QCOMPARE(got.inclusive, inclusive);
        // The time goes through the same text conversion and evaluation as a typed one. The text
        // must keep the thousandths: 17.499 written as 17.5 would round to 18 and fail the check
        // just below the limit.
        const auto level = [](double minutes) {
            return Evaluation::EvaluateSwimmer(Convert::toText(minutes, english), "6", "6", english)
                .levelMinutes;
        };
        QVERIFY(level(limit - 0.001) <= highest);
        QVERIFY(level(limit + 0.001) > highest);
        // On the limit itself the tie decides. For 16, a time of 16.5 rounds to 16 and stays in
        // the band, so inclusive is true; for 17, a time of 17.5 rounds to 18 and leaves it.
        QCOMPARE(level(limit) <= highest, inclusive);
    }

    void minutesText_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 16.0 << "16:00";
        QTest::newRow("half") << 16.5 << "16:30";
        QTest::newRow("seconds") << 18.25 << "18:15";
        // 19.999 minutes are 1199.94 seconds, which round to 1200. The rounding has to carry into
        // the minutes, or the text would end in 60 seconds.
        QTest::newRow("nearest second") << 19.999 << "20:00";
        QTest::newRow("under a minute") << 0.75 << "0:45";
        // There is no hours part: 125.1 minutes are 7506 seconds, that is 125 full minutes and 6
        // seconds.
        QTest::newRow("long") << 125.1 << "125:06";
    }
    void minutesText()
    {
        QFETCH(double, minutes);
        QFETCH(QString, text);
        QCOMPARE(ChartGeometry::minutesText(minutes), text);
    }

    // Whatever the points and the size: every point inside its plot, faster
    // up; the bands of the rules in their order, end to end over the plot,
    // each point on the band of its level; ticks whose labels neither
    // overlap nor leave the area.
    void layout_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QLocale>("locale");
        const QSizeF large(1200, 600);
        const QSizeF small(260, 160);
        QTest::newRow("none") << 0 << 1 << large << english;
        QTest::newRow("one") << 1 << 1 << large << spanish;
        QTest::newRow("one, small") << 1 << 1 << small << english;
        QTest::newRow("five over a year") << 5 << 80 << large << spanish;
        // Three tests on one date give a date range of zero days, which the layout must place
        // without dividing by that range.
        QTest::newRow("same day") << 3 << 0 << large << english;
        QTest::newRow("200 weekly") << 200 << 7 << large << spanish;
        QTest::newRow("200 weekly, small") << 200 << 7 << small << english;
        QTest::newRow("200 daily") << 200 << 1 << large << english;
        // 199 steps of 73 days make 14527 days, close to 40 years, squeezed into the small size.
        QTest::newRow("200 over 40 years") << 200 << 73 << small << spanish;
    }
    void layout()
    {
        QFETCH(int, count);
        QFETCH(int, step);
        QFETCH(QSizeF, size);
        QFETCH(QLocale, locale);
        // The area does not start at the origin, so a layout that forgot to add the offset would
        // fall outside it.
        const QRectF area(QPointF(10, 20), size);
        const auto points = series(count, QDate(2026, 9, 1), step);
        const auto layout = ChartGeometry::layout(points, area, locale, metrics);

        QVERIFY(area.contains(layout.timePlot));
        QCOMPARE(layout.timePoints.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const QPointF& at = layout.timePoints[i];
            QVERIFY2(layout.timePlot.contains(at), qPrintable(QString::number(i)));
            // Vertical coordinates grow downwards, so the faster of two neighbours must have the
            // smaller y. Equal dates are left out of the horizontal check below, since they may
            // share an x.
            if (i > 0 && points[i].minutes < points[i - 1].minutes)
                QVERIFY(at.y() < layout.timePoints[i - 1].y());
            if (i > 0 && points[i].date > points[i - 1].date)
                QVERIFY(at.x() > layout.timePoints[i - 1].x());
            // The converted value is used without a check, which holds because the times of series
            // stay between 15.2 and 22.2.
            const QLatin1String level = Evaluation::levelWord(*Convert::toInt16(points[i].minutes));
            // The test against a band's edges is strict, so a point exactly on a shared edge would
            // count for no band and fail the check for exactly one.
            int on = 0;
            for (const auto& band : layout.bands)
                if (at.y() > band.rect.top() && at.y() < band.rect.bottom()) {
                    QCOMPARE(band.word, level);
                    ++on;
                }
            QCOMPARE(on, 1);
        }
        if (!layout.strengthPlot.isEmpty()) {
            QVERIFY(area.contains(layout.strengthPlot));
            QVERIFY(layout.strengthPlot.top() > layout.timePlot.bottom());
            QCOMPARE(layout.strengthPoints.size(), points.size());
            for (const QPointF& at : layout.strengthPoints)
                QVERIFY(layout.strengthPlot.contains(at));
        }
        // The strength plot is missing precisely when there are no tests; even the small size has
        // to make room for it.
        QCOMPARE(layout.strengthPlot.isEmpty(), count == 0);

        const auto& rules = Evaluation::levelBands();
        // Equal sizes are checked first because the loop below indexes both lists together. The
        // first top, the last bottom and each shared edge between them then prove that the bands
        // fill the plot.
        QCOMPARE(layout.bands.size(), rules.size());
        QCOMPARE(layout.bands.front().rect.top(), layout.timePlot.top());
        QCOMPARE(layout.bands.back().rect.bottom(), layout.timePlot.bottom());
        for (size_t i = 0; i < rules.size(); ++i) {
            const auto& band = layout.bands[i];
            QCOMPARE(band.word, rules[i].word);
            QVERIFY2(band.rect.height() > 0, band.word.data());
            QCOMPARE(band.rect.left(), layout.timePlot.left());
            QCOMPARE(band.rect.width(), layout.timePlot.width());
            if (i > 0)
                QCOMPARE(band.rect.top(), layout.bands[i - 1].rect.bottom());
            // An empty label rectangle is accepted as a band without a label; any other must lie
            // within its band.
            if (!band.label.isEmpty())
                QVERIFY(band.rect.contains(band.label));
        }

        // The labels of the three axes go into one list, so that a date label is also compared
        // with a time or strength label and not just with its own kind.
        std::vector<ChartGeometry::Tick> labels;
        for (const auto* ticks : {&layout.timeTicks, &layout.strengthTicks, &layout.dateTicks})
            labels.insert(labels.end(), ticks->begin(), ticks->end());
        QVERIFY(layout.timeTicks.size() >= 2);
        QCOMPARE(layout.dateTicks.empty(), count == 0);
        for (size_t i = 0; i < labels.size(); ++i) {
            QVERIFY2(area.contains(labels[i].rect), qPrintable(labels[i].text));
            QVERIFY(!overlap(labels[i].rect, layout.timePlot));
            for (size_t j = 0; j < i; ++j)
                QVERIFY2(!overlap(labels[i].rect, labels[j].rect),
                         qPrintable(labels[i].text + u'/' + labels[j].text));
        }
        // Time ticks read as m:ss and grow downwards.
        for (size_t i = 1; i < layout.timeTicks.size(); ++i) {
            QVERIFY(layout.timeTicks[i].at > layout.timeTicks[i - 1].at);
            QVERIFY(layout.timeTicks[i].text.contains(u':'));
        }
        for (const auto& tick : layout.dateTicks)
            QVERIFY(tick.at >= layout.timePlot.left() && tick.at <= layout.timePlot.right());
    }

    // The date labels thin out as the chart narrows, never overlapping, and
    // take the coarser unit a long span needs.
    void dateTicks_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("sample"); // a label the ticks must hold
        QTest::newRow("two weeks, wide") << 14 << 2000.0 << "9/8/26";
        // The unit depends on the room: in the plain font "Oct 2026" takes 56 units and "2027"
        // takes 28. At a width of 100 the year from September 2026 has to fall back to its one New
        // Year.
        QTest::newRow("a year, wide") << 365 << 1500.0 << "Oct 2026";
        QTest::newRow("a year, narrow") << 365 << 100.0 << "2027";
        // Forty years over 800 units leave about 20 a year. A label of 28 and a gap of 15 need 43,
        // so the years shown must be at least three apart.
        QTest::newRow("forty years") << 14600 << 800.0 << "2040";
    }
    void dateTicks()
    {
        QFETCH(int, days);
        QFETCH(double, width);
        QFETCH(QString, sample);
        // Dates become Julian day numbers, so the scale maps plain days: the first to 0 and the
        // last to the full width.
        const double first = double(QDate(2026, 9, 1).toJulianDay());
        const double last = first + days;
        const ChartGeometry::Scale scale{first, last, 0, width};
        const auto ticks =
            ChartGeometry::dateTicks(first, last, scale, 0, width, 0, english, metrics, 15);
        QVERIFY(!ticks.empty());
        QStringList texts;
        for (size_t i = 0; i < ticks.size(); ++i) {
            texts.append(ticks[i].text);
            QVERIFY(ticks[i].rect.left() >= 0 && ticks[i].rect.right() <= width);
            // Neighbouring labels must stay 15 units apart, which is stricter than not
            // overlapping.
            if (i > 0)
                QVERIFY(ticks[i].rect.left() >= ticks[i - 1].rect.right() + 15);
        }
        QVERIFY2(texts.contains(sample), qPrintable(texts.join(u", ")));
    }
};

// No GUI application is needed, since text widths come from the metrics above and not from a real
// font.
QTEST_GUILESS_MAIN(TestChartGeometry)
#include "test_chartgeometry.moc"
