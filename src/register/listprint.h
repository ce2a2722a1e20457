// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QAbstractItemModel;
class QPainter;
class QRect;

// The printed swimmer list: a table over as many pages as it needs, meant
// for a landscape page. Every page repeats the heading and the column
// headers and carries its number; the columns keep the list's proportions
// scaled to the page's width, and a cell too long for its column wraps onto
// up to three lines, the last one elided.
namespace ListPrint {

struct Heading {
    QString title; // the main window's caption
    QString coach; // the signed-in coach's full name
    QString date;  // today in the locale's long form
    QString count; // as status-bar panel 1 says it
};

// The text at the foot of each page, e.g. "Pagina 2 de 7".
QString pageNumberText(int page, int pages);

// Draws the horizontal headers and display texts of model on pages whose
// printable area is area (in painter coordinates; fonts are sized in points,
// so in the painter's device resolution). newPage ends the current page and
// starts the next; when it returns false drawing stops. Returns the number
// of pages drawn.
int render(QPainter& painter, const QRect& area, const Heading& heading,
           const QAbstractItemModel& model, const std::function<bool()>& newPage);

} // namespace ListPrint
