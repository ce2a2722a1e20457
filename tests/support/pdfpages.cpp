// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdfpages.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace ZelvoraTest {

// Draws a document into a PDF through a callback and counts a PDF's pages from its raw bytes.
int writePdf(const QString& path, int dpi, QPageLayout::Orientation orientation,
             const DrawDocument& draw)
{
    QPdfWriter writer(path);
    writer.setResolution(dpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    QPainter painter(&writer);
    // Only the size is taken, as the painter's origin already lies at the margins' inner corner.
    const QRect area(QPoint(0, 0), writer.pageLayout().paintRectPixels(dpi).size());
    return draw(painter, area, [&writer] { return writer.newPage(); });
}

int pdfPageCount(const QString& path)
{
    QFile pdf(path);
    if (!pdf.open(QIODevice::ReadOnly))
        return -1;
    // Latin-1 turns each byte into one character, so binary data does no harm. The lookahead
    // leaves out the page tree's /Pages nodes.
    return static_cast<int>(QString::fromLatin1(pdf.readAll())
                                .count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

} // namespace ZelvoraTest
