// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QPainter;
class QRect;

namespace ZelvoraTest {

// How a document is drawn: on the painter, within the printable area, asking
// newPage before each page but the first; returns the pages it drew.
using DrawDocument =
    std::function<int(QPainter& painter, const QRect& area, const std::function<bool()>& newPage)>;

// Draws the document into a PDF file of A4 pages with 10 mm margins at the
// resolution, as printing to a file does; returns what draw returned.
int writePdf(const QString& path, int dpi, QPageLayout::Orientation orientation,
             const DrawDocument& draw);

// The pages of a PDF file, counted by its page objects; -1 when it cannot be read.
int pdfPageCount(const QString& path);

} // namespace ZelvoraTest
