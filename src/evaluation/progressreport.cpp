// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/progressreport.h"

#include "evaluation/history.h"
#include "evaluation/progresschart.h"
#include "shell/printing.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ProgressReport {
namespace {

// Lays out and paints a swimmer's progress report on a painter: the chart on the first page, then
// the table of tests carried over as many pages as it needs. The layout turns the records into
// rows and points through the same functions as the history window, then fixes column edges, row
// height, chart height and page starts before anything is drawn. Drawing only reads those
// measures, so the heights it advances by must match the ones pagination subtracted. Heading,
// table headers and page number are repeated on each page.
constexpr qreal chartPoints = 8;
// The chart's share of the first page, and its most for a wide page.
constexpr qreal chartShare = 0.4;
constexpr qreal chartAspect = 0.6;

const QString programName = QStringLiteral("Zelvora");

class Layout {
public:
    // The order of the steps matters: pagination divides by the row height and subtracts the chart
    // height, so both must be set first. The painter must already be active on its target, because
    // the fonts are measured against its device.
    Layout(QPainter& painter, const QRect& area, const std::vector<EvaluationRecord>& tests,
           const QLocale& locale)
        : m_painter(painter), m_area(area), m_style(painter), m_rows(History::rows(tests, locale)),
          m_points(History::points(tests, locale)), m_locale(locale)
    {
        m_chart = m_style.table;
        m_chart.setPointSizeF(chartPoints);

        columnWidths();
        m_rowHeight = lineHeight(m_style.table) + 2 * m_style.pad;
        // The smaller limit wins: an area 1000 wide and 700 high gives min(280, 600) = 280, one
        // 600 wide and 1000 high gives min(400, 360) = 360.
        m_chartHeight = std::min(area.height() * chartShare, area.width() * chartAspect);
        paginate();
    }

    int pageCount() const { return static_cast<int>(m_pageStarts.size()); }

    // Takes a page index from zero; the printed number is one higher. The outer save and restore
    // give the painter back with its own pen and font.
    void drawPage(int page, const Heading& heading)
    {
        QPainter& p = m_painter;
        p.save();
        p.setPen(Qt::black);
        qreal y = drawHeading(m_area.top(), heading);
        if (page == 0) {
            ProgressChart chart;
            chart.setPoints(m_points, m_locale);
            // The chart takes its ink and base font from the painter, so both are set here and
            // undone before the table is drawn.
            p.save();
            p.setFont(m_chart);
            p.setPen(Qt::black);
            chart.paint(p, QRectF(m_area.left(), y, m_area.width(), m_chartHeight));
            p.restore();
            // This advance is the same amount that pagination takes off the first page's room;
            // changing one alone would push rows into the footer or leave a gap.
            y += m_chartHeight + 2 * m_style.pad;
        }
        std::vector<QString> headers = History::headers();
        y = drawRow(y, headers, m_style.bold, QColor(220, 220, 220));
        const size_t first = m_pageStarts[static_cast<size_t>(page)];
        // A page ends where the next one starts, and the last page ends with the rows. Two equal
        // starts give a page with headers but no rows.
        const size_t last =
            page + 1 < pageCount() ? m_pageStarts[static_cast<size_t>(page) + 1] : m_rows.size();
        std::vector<QString> cells(headers.size());
        for (size_t r = first; r < last; ++r) {
            for (size_t c = 0; c < cells.size(); ++c)
                cells[c] = m_rows[r].cell(static_cast<int>(c));
            // The shading goes by the row's index in the whole table, so the stripes carry on
            // across a page break instead of starting over.
            y = drawRow(y, cells, m_style.table,
                        r % 2 == 1 ? QColor(240, 240, 240) : QColor(Qt::white));
        }

        Printing::drawPageNumber(p, m_style, m_area, page + 1, pageCount());
        p.restore();
    }

private:
    qreal lineHeight(const QFont& font) const { return Printing::lineHeight(m_painter, font); }
    // Must equal what drawHeading adds to y: one title line, two heading lines, and pads of one,
    // one and two.
    qreal headingHeight() const
    {
        return lineHeight(m_style.title) + 2 * lineHeight(m_style.heading) + 4 * m_style.pad;
    }
    qreal footerHeight() const { return Printing::footerHeight(m_painter, m_style); }

    // Every column as wide as its widest text, the spare width shared in
    // proportion.
    void columnWidths()
    {
        const QFontMetricsF table(m_style.table, m_painter.device());
        const QFontMetricsF bold(m_style.bold, m_painter.device());
        const std::vector<QString>& headers = History::headers();
        std::vector<qreal> widths;
        for (size_t c = 0; c < headers.size(); ++c) {
            qreal width = bold.horizontalAdvance(headers[c]);
            for (const History::Row& row : m_rows)
                width = std::max(width, table.horizontalAdvance(row.cell(static_cast<int>(c))));
            // Rounded up with one unit to spare, so that a text that just fits is not elided; the
            // two pads are those drawRow takes off again.
            widths.push_back(std::ceil(width) + 1 + 2 * m_style.pad);
        }
        // Total width of the columns when none may exceed the cap.
        const auto sum = [&widths](qreal cap) {
            qreal total = 0;
            for (const qreal width : widths)
                total += std::min(width, cap);
            return total;
        };
        const qreal page = m_area.width();
        qreal cap = page;
        if (sum(page) > page) {
            // Too wide: the widest columns give up width first, down to one
            // common cap, so that a text far too long for any column
            // (written by other means) elides rather than squeezing the rest.
            std::vector<qreal> sorted = widths;
            std::sort(sorted.begin(), sorted.end());
            qreal below = 0;
            cap = page / qreal(sorted.size());
            // Narrowest first, each column is held against an equal share of the width still left.
            // Those below it keep their width and leave more for the rest; the first that reaches
            // it sets the cap. With widths 50, 100 and 400 on a page of 300 the shares are 100,
            // 125 and 150, so the cap is 150 and the columns fill the page exactly.
            for (size_t i = 0; i < sorted.size(); ++i) {
                const qreal share = (page - below) / qreal(sorted.size() - i);
                if (sorted[i] >= share) {
                    cap = share;
                    break;
                }
                below += sorted[i];
            }
        }
        const qreal total = sum(cap);
        // Columns are only ever stretched here, as the cap has already done the shrinking: widths
        // adding up to 300 on a page of 600 are doubled.
        const qreal scale = total < page ? page / total : 1;
        qreal x = m_area.left();
        for (const qreal width : widths) {
            m_left.push_back(x);
            x += std::min(width, cap) * scale;
        }
        // The last edge is set from the area, not from the running sum, so rounding cannot move
        // it. QRect::right() would fall one unit short.
        m_left.push_back(m_area.left() + m_area.width());
    }

    void paginate()
    {
        // The room for rows on a page without the chart, once heading, header row and footer are
        // taken off.
        const qreal table = m_area.height() - headingHeight() - m_rowHeight - footerHeight();
        const qreal firstRoom = table - m_chartHeight - 2 * m_style.pad;
        // At least one row even when the room is too small; with zero the loop below would never
        // end.
        const auto fits = [this](qreal room) {
            return std::max<size_t>(1, static_cast<size_t>(std::floor(room / m_rowHeight)));
        };
        m_pageStarts.push_back(0);
        // The first page may be too short for a row under the chart.
        size_t next = firstRoom >= m_rowHeight ? fits(firstRoom) : 0;
        // When no row fits under the chart, next is still 0, so 0 is pushed twice: the first page
        // holds the chart and the headers, the second starts with row 0. Otherwise, with 19 rows
        // fitting on the first page and 40 on later ones, 100 rows start pages at 0, 19, 59 and
        // 99. Without tests the single page remains.
        while (next < m_rows.size()) {
            m_pageStarts.push_back(next);
            next += fits(table);
        }
    }

    qreal drawHeading(qreal y, const Heading& heading)
    {
        QPainter& p = m_painter;
        const qreal left = m_area.left();
        const qreal width = m_area.width();
        const auto text = [&](const QFont& font, const QRectF& rect, const QString& line,
                              Qt::Alignment align) {
            p.setFont(font);
            const QFontMetricsF metrics(font, p.device());
            p.drawText(rect, align | Qt::AlignTop | Qt::TextSingleLine,
                       metrics.elidedText(line, Qt::ElideRight, rect.width()));
        };
        text(m_style.title, QRectF(left, y, width, lineHeight(m_style.title)), programName,
             Qt::AlignLeft);
        y += lineHeight(m_style.title) + m_style.pad;
        const qreal line = lineHeight(m_style.heading);
        text(m_style.heading, QRectF(left, y, width, line),
             QStringLiteral("Nadador: ") + heading.swimmer, Qt::AlignLeft);
        y += line + m_style.pad;
        // The coach and the date share a line; each keeps to its half.
        const qreal half = width / 2;
        text(m_style.heading, QRectF(left, y, half - m_style.pad, line),
             QStringLiteral("Entrenador: ") + heading.coach, Qt::AlignLeft);
        // One pad is left free on either side of the middle, so a long coach's name is elided
        // before it touches the date.
        text(m_style.heading, QRectF(left + half + m_style.pad, y, half - m_style.pad, line),
             heading.date, Qt::AlignRight);
        y += line + 2 * m_style.pad;
        return y;
    }

    // Draws the header row as well as the tests, and returns the y at which the next row begins.
    // Needs no more cells than there are columns, since each cell reads the edge to its right.
    qreal drawRow(qreal y, const std::vector<QString>& cells, const QFont& font,
                  const QColor& background)
    {
        QPainter& p = m_painter;
        const qreal left = m_left.front();
        const qreal right = m_left.back();
        p.fillRect(QRectF(left, y, right - left, m_rowHeight), background);
        p.setFont(font);
        const QFontMetricsF metrics(font, p.device());
        for (size_t c = 0; c < cells.size(); ++c) {
            const qreal width = m_left[c + 1] - m_left[c] - 2 * m_style.pad;
            p.drawText(
                QRectF(m_left[c] + m_style.pad, y + m_style.pad, width, metrics.lineSpacing()),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                metrics.elidedText(cells[c], Qt::ElideRight, width));
        }
        p.save();
        p.setPen(QPen(QColor(128, 128, 128), m_style.line));
        // Half the pen's width up, the rule lies wholly inside its row; otherwise the next row's
        // background would paint over its lower half.
        const qreal inset = m_style.line / 2;
        p.drawLine(QPointF(left, y + m_rowHeight - inset), QPointF(right, y + m_rowHeight - inset));
        p.restore();
        return y + m_rowHeight;
    }

    // Held by reference, so the painter must outlive the layout.
    QPainter& m_painter;
    QRect m_area;
    Printing::PageStyle m_style;
    std::vector<History::Row> m_rows;
    std::vector<History::Point> m_points;
    QLocale m_locale;
    QFont m_chart;
    qreal m_rowHeight = 0;
    qreal m_chartHeight = 0;
    std::vector<qreal> m_left; // column edges, one more than the columns
    // Index of the first row on each page; never empty, as page one is there even without tests.
    std::vector<size_t> m_pageStarts;
};

} // namespace

// The whole report is measured before the first page is drawn, because every page prints the total
// number of pages. The result is passed on from drawPages as it is.
int render(QPainter& painter, const QRect& area, const Heading& heading,
           const std::vector<EvaluationRecord>& tests, const QLocale& locale,
           const std::function<bool()>& newPage)
{
    Layout layout(painter, area, tests, locale);
    return Printing::drawPages(
        layout.pageCount(), [&](int page) { layout.drawPage(page, heading); }, newPage);
}

} // namespace ProgressReport
