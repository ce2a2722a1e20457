// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/listprint.h"

#include "register/swimmerlistmodel.h"
#include "shell/printing.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ListPrint {
namespace {

// Lays out a list model as a ruled, paged table and paints it through the caller's QPainter.
// render builds a Layout, whose constructor does the measuring: it reads the texts, fixes the
// column edges, breaks cells into lines and splits the rows into pages. Drawing then replays those
// results one page at a time without going back to the model. Measuring and drawing use the same
// fonts, padding and column edges, so a change of spacing on one side has to be made on the other
// as well.
constexpr int maxLinesPerCell = 3;

// A cell's text broken into the lines it prints as.
QStringList cellLines(const QString& text, const QFont& font, const QPaintDevice* device,
                      qreal width)
{
    QString flat = text;
    // The pair goes first: replaced one by one, CR and LF would give two breaks and a blank line
    // between them. QTextLayout breaks a line at LineSeparator.
    flat.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    flat.replace(u'\r', QChar::LineSeparator);
    flat.replace(u'\n', QChar::LineSeparator);
    // Measured for the paint device, since the same font has other widths at a printer's
    // resolution than on the screen.
    const QFontMetricsF metrics(font, device);
    if (!flat.contains(QChar::LineSeparator) && metrics.horizontalAdvance(flat) <= width)
        return {flat};

    QTextLayout layout(flat, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // How much text the line takes is settled by its width, so this comes before textLength is
        // read.
        line.setLineWidth(width);
        if (lines.size() == maxLinesPerCell - 1) {
            // The last line takes the rest of the text, elided.
            QString rest = flat.mid(line.textStart());
            // elidedText yields a single line, so the breaks left in the remainder become blanks.
            rest.replace(QChar::LineSeparator, u' ');
            lines.append(metrics.elidedText(rest.trimmed(), Qt::ElideRight, width));
            break;
        }
        // A line's range can include the separator that ended it and the blanks where it wrapped;
        // neither should print.
        lines.append(
            flat.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{QString()} : lines;
}

// A row ready to draw: the broken lines of each cell by column, and the height of its tallest cell
// with the padding above and below.
struct Row {
    std::vector<QStringList> cells;
    qreal height = 0;
};

// Holds everything measured for one print run. The constructor's steps depend on each other:
// makeRow needs the column edges in m_left, and paginate needs the heights of the header and of
// the rows.
class Layout {
public:
    Layout(QPainter& painter, const QRect& area, const QAbstractItemModel& model)
        : m_painter(painter), m_area(area), m_style(painter)
    {
        const int columns = model.columnCount();
        QStringList headers;
        for (int column = 0; column < columns; ++column)
            headers.append(model.headerData(column, Qt::Horizontal).toString());
        // All texts are read before any width is chosen, because the widths depend on every row.
        // Without a role, data gives the display text, so a cell prints as the list shows it.
        std::vector<QStringList> texts(static_cast<size_t>(model.rowCount()));
        for (int r = 0; r < model.rowCount(); ++r)
            for (int column = 0; column < columns; ++column)
                texts[static_cast<size_t>(r)].append(model.data(model.index(r, column)).toString());

        const std::vector<qreal> widths = columnWidths(headers, texts);
        qreal x = area.left();
        for (const qreal width : widths) {
            m_left.push_back(x);
            x += width;
        }
        // The last edge is taken from the area, not from the running sum, so rounding in the
        // widths cannot move the table's right border. left() + width() is used because
        // QRect::right() is one less.
        m_left.push_back(area.left() + area.width());

        m_header = makeRow(headers, m_style.bold);
        for (const QStringList& row : texts)
            m_rows.push_back(makeRow(row, m_style.table));
        paginate();
    }

    int pageCount() const { return static_cast<int>(m_pageStarts.size()); }

    void drawPage(int page, const Heading& heading)
    {
        QPainter& p = m_painter;
        p.save();
        p.setPen(Qt::black);
        qreal y = m_area.top();
        y = drawHeading(y, heading);
        y = drawRow(y, m_header, QColor(220, 220, 220));
        // page counts from 0 and must be below pageCount(). A page runs up to the first row of the
        // next one, the last page to the end of the list.
        const size_t first = m_pageStarts[static_cast<size_t>(page)];
        const size_t last =
            page + 1 < pageCount() ? m_pageStarts[static_cast<size_t>(page) + 1] : m_rows.size();
        // The shading goes by the row's place in the whole list, so the alternation carries on
        // across a page break.
        for (size_t r = first; r < last; ++r)
            y = drawRow(y, m_rows[r], r % 2 == 1 ? QColor(240, 240, 240) : QColor(Qt::white));

        Printing::drawPageNumber(p, m_style, m_area, page + 1, pageCount());
        p.restore();
    }

private:
    qreal lineHeight(const QFont& font) const { return Printing::lineHeight(m_painter, font); }
    qreal headingHeight() const
    {
        // Has to equal what drawHeading adds to y: the title, the coach, and the line shared by
        // date and count, each followed by one pad. paginate relies on it to keep rows clear of
        // the footer.
        return lineHeight(m_style.title) + 2 * lineHeight(m_style.heading) + 3 * m_style.pad;
    }
    qreal footerHeight() const { return Printing::footerHeight(m_painter, m_style); }

    // Column widths, tried in this order:
    // 1. every text on one line, headers included, with the space to spare
    //    spread in the list's proportions;
    // 2. every cell on one line, headers wrapping at their blanks;
    // 3. each column as wide as nine in ten of its cells need, and the rest
    //    of the page shared by what the longer cells still lack, so that a
    //    few long names wrap rather than every address;
    // 4. each column's share of the page in the list's proportions, what
    //    the narrow columns leave going to the wide ones.
    // A header's longest word stays whole while the page allows; when not,
    // every column gives up the same fraction, so nothing passes the edge.
    std::vector<qreal> columnWidths(const QStringList& headers,
                                    const std::vector<QStringList>& rows) const
    {
        const QPaintDevice* device = m_painter.device();
        const QFontMetricsF table(m_style.table, device);
        const QFontMetricsF bold(m_style.bold, device);
        // A pixel more, as the line breaker measures with its own rounding.
        const auto room = [this](qreal textWidth) {
            // The two pads added here are taken off again in makeRow and drawRow, which leaves the
            // text its own width and the spare pixel.
            return std::ceil(textWidth) + 1 + 2 * m_style.pad;
        };
        const size_t columns = static_cast<size_t>(headers.size());
        std::vector<qreal> whole(columns), wanted(columns), typical(columns), least(columns),
            weight(columns);
        for (size_t c = 0; c < columns; ++c) {
            const QString& header = headers[static_cast<qsizetype>(c)];
            qreal word = 0;
            for (const QString& part : header.split(u' ', Qt::SkipEmptyParts))
                word = std::max(word, bold.horizontalAdvance(part));
            // The least width is that of the header's longest word, so the header can wrap at
            // blanks without breaking inside a word.
            least[c] = room(word);
            std::vector<qreal> cells;
            cells.reserve(rows.size());
            for (const QStringList& row : rows) {
                qreal cell = 0;
                for (const QString& line : row[static_cast<qsizetype>(c)].split(u'\n'))
                    cell = std::max(cell, table.horizontalAdvance(line));
                cells.push_back(cell);
            }
            std::sort(cells.begin(), cells.end());
            const qreal longest = cells.empty() ? 0 : cells.back();
            // With 20 rows this is index 18, the second longest cell. With ten rows or fewer it is
            // the longest, so typical equals wanted and the third way is never taken.
            const qreal ninth = cells.empty() ? 0 : cells[cells.size() * 9 / 10];
            wanted[c] = std::max(room(longest), least[c]);
            typical[c] = std::max(room(ninth), least[c]);
            whole[c] = std::max(wanted[c], room(bold.horizontalAdvance(header)));
            // Columns beyond the list's own reuse the weight of its last one.
            weight[c] = SwimmerListModel::widthInTwips(
                std::min(static_cast<int>(c), SwimmerListModel::columnCount_ - 1));
        }
        const qreal page = m_area.width();
        const auto sum = [](const std::vector<qreal>& values) {
            qreal total = 0;
            for (const qreal value : values)
                total += value;
            return total;
        };
        const qreal sumWeight = sum(weight);
        std::vector<qreal> widths(columns);

        for (const std::vector<qreal>* fit : {&whole, &wanted}) {
            const qreal spare = page - sum(*fit);
            if (spare >= 0) {
                // The shares of the spare space add up to all of it, so the table fills the page
                // exactly.
                for (size_t c = 0; c < columns; ++c)
                    widths[c] = (*fit)[c] + spare * weight[c] / sumWeight;
                return widths;
            }
        }

        // Getting here means that wanted did not fit, so some column has wanted above typical and
        // lacking is not zero. With a page of 1000, typical widths of 900 and wanted ones of 1100,
        // each column gets half of what it lacks.
        if (sum(typical) <= page) {
            const qreal rest = page - sum(typical);
            qreal lacking = 0;
            for (size_t c = 0; c < columns; ++c)
                lacking += wanted[c] - typical[c];
            for (size_t c = 0; c < columns; ++c)
                widths[c] = typical[c] + rest * (wanted[c] - typical[c]) / lacking;
            return widths;
        }

        std::vector<bool> settled(columns, false);
        // Each pass shares out what the settled columns leave. For a page of 900, equal weights,
        // typical widths 100, 500 and 600 and small least widths, the first share is 300 and
        // settles the first column at 100; the next is 400 for each of the others, and nothing
        // changes. A pass that changes something settles at least one column, so the loop ends.
        for (bool changed = true; changed;) {
            changed = false;
            qreal left = page;
            qreal openWeight = 0;
            for (size_t c = 0; c < columns; ++c) {
                if (settled[c])
                    left -= widths[c];
                else
                    openWeight += weight[c];
            }
            for (size_t c = 0; c < columns; ++c) {
                if (settled[c])
                    continue;
                const qreal share = left * weight[c] / openWeight;
                // A column settles when it needs no more than its share, or when its header word
                // needs at least that much. The second case can take more than the share, which
                // the next pass takes from the open columns.
                if (typical[c] <= share || least[c] >= share) {
                    widths[c] = std::max(std::min(typical[c], share), least[c]);
                    settled[c] = true;
                    changed = true;
                } else {
                    widths[c] = share;
                }
            }
        }
        const qreal total = sum(widths);
        // Only the least widths can push the sum past the page; the cut then applies to all
        // columns alike.
        if (total > page)
            for (qreal& width : widths)
                width *= page / total;
        return widths;
    }

    Row makeRow(const QStringList& texts, const QFont& font) const
    {
        Row row;
        int lines = 1;
        for (qsizetype column = 0; column < texts.size(); ++column) {
            const qreal width = m_left[static_cast<size_t>(column) + 1] -
                                m_left[static_cast<size_t>(column)] - 2 * m_style.pad;
            // Columns scaled down to fit may be narrower than their padding; the line breaker
            // still gets a positive width.
            row.cells.push_back(
                cellLines(texts[column], font, m_painter.device(), std::max<qreal>(width, 1)));
            lines = std::max(lines, static_cast<int>(row.cells.back().size()));
        }
        row.height = lines * lineHeight(font) + 2 * m_style.pad;
        return row;
    }

    void paginate()
    {
        const qreal room = m_area.height() - headingHeight() - m_header.height - footerHeight();
        // The first page exists even without rows, so an empty list prints its heading and column
        // headers.
        m_pageStarts.push_back(0);
        qreal used = 0;
        for (size_t r = 0; r < m_rows.size(); ++r) {
            // A row taller than the room still goes on a page of its own, as used is 0 there;
            // without that test an empty page would come before it. With room for 100 and three
            // rows of 40, the third starts page two.
            if (used > 0 && used + m_rows[r].height > room) {
                m_pageStarts.push_back(r);
                used = 0;
            }
            used += m_rows[r].height;
        }
    }

    qreal drawHeading(qreal y, const Heading& heading)
    {
        QPainter& p = m_painter;
        const qreal left = m_area.left();
        const qreal width = m_area.width();
        // y is captured by reference, so each call draws at the position reached so far.
        const auto text = [&](const QFont& font, const QString& line, Qt::Alignment align) {
            p.setFont(font);
            const QFontMetricsF metrics(font, p.device());
            p.drawText(QRectF(left, y, width, metrics.lineSpacing()),
                       align | Qt::AlignTop | Qt::TextSingleLine,
                       metrics.elidedText(line, Qt::ElideRight, width));
        };
        text(m_style.title, heading.title, Qt::AlignLeft);
        y += lineHeight(m_style.title) + m_style.pad;
        text(m_style.heading, heading.coach, Qt::AlignLeft);
        y += lineHeight(m_style.heading) + m_style.pad;
        // The date and the count share a line; each keeps to its half.
        const qreal half = width / 2;
        p.setFont(m_style.heading);
        const QFontMetricsF metrics(m_style.heading, p.device());
        p.drawText(QRectF(left, y, half, metrics.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(heading.date, Qt::ElideRight, half - m_style.pad));
        p.drawText(QRectF(left + half, y, half, metrics.lineSpacing()),
                   Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(heading.count, Qt::ElideRight, half - m_style.pad));
        y += lineHeight(m_style.heading) + m_style.pad;
        return y;
    }

    qreal drawRow(qreal y, const Row& row, const QColor& background)
    {
        QPainter& p = m_painter;
        // The header is recognised by its address, so m_header itself has to be passed, not a
        // copy.
        const bool header = &row == &m_header;
        const QFont& font = header ? m_style.bold : m_style.table;
        const qreal lineSpacing = lineHeight(font);
        const qreal left = m_left.front();
        const qreal right = m_left.back();
        // The background goes first, or it would cover the text and the grid.
        p.fillRect(QRectF(left, y, right - left, row.height), background);
        p.setFont(font);
        for (size_t column = 0; column < row.cells.size(); ++column) {
            const qreal x = m_left[column] + m_style.pad;
            const qreal width = m_left[column + 1] - m_left[column] - 2 * m_style.pad;
            qreal lineY = y + m_style.pad;
            for (const QString& line : row.cells[column]) {
                p.drawText(QRectF(x, lineY, width, lineSpacing),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
                lineY += lineSpacing;
            }
        }
        // Grid: the row's bottom edge, and the column edges inside the area.
        p.save();
        p.setPen(QPen(QColor(128, 128, 128), m_style.line));
        // Half the pen's width inwards keeps the whole stroke inside the row, where the next row's
        // background does not paint over it.
        const qreal inset = m_style.line / 2;
        // Only the header draws a top edge; any other row has the bottom edge of the row above it.
        if (header)
            p.drawLine(QPointF(left, y + inset), QPointF(right, y + inset));
        p.drawLine(QPointF(left, y + row.height - inset), QPointF(right, y + row.height - inset));
        for (size_t edge = 0; edge < m_left.size(); ++edge) {
            const qreal x = std::clamp(m_left[edge], left + inset, right - inset);
            p.drawLine(QPointF(x, y), QPointF(x, y + row.height));
        }
        p.restore();
        return y + row.height;
    }

    // Borrowed from the caller; it must outlive the layout.
    QPainter& m_painter;
    QRect m_area;
    Printing::PageStyle m_style;
    std::vector<qreal> m_left; // column edges, one more than the columns
    Row m_header;
    std::vector<Row> m_rows;
    std::vector<size_t> m_pageStarts; // first row of each page
};

} // namespace

QString pageNumberText(int page, int pages) { return Printing::pageNumberText(page, pages); }

// The painter must already be active on its device, as the layout measures with it before the
// first page is drawn.
int render(QPainter& painter, const QRect& area, const Heading& heading,
           const QAbstractItemModel& model, const std::function<bool()>& newPage)
{
    Layout layout(painter, area, model);
    return Printing::drawPages(
        layout.pageCount(), [&](int page) { layout.drawPage(page, heading); }, newPage);
}

} // namespace ListPrint
