// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QRect;

// The printed progress report of one swimmer: the program's name, the coach,
// the swimmer, the date printed, the progress chart and the history table;
// a long history goes on over further pages, the table's header repeated.
namespace ProgressReport {

struct Heading {
    QString coach;   // the signed-in coach's full name
    QString swimmer; // the swimmer's name
    QString date;    // today in the locale's long form
};

// Draws the report on pages whose printable area is area (painter
// coordinates); newPage ends a page and starts the next, and drawing stops
// when it returns false. tests come oldest first, as the store lists them.
// Returns the number of pages drawn.
int render(QPainter& painter, const QRect& area, const Heading& heading,
           const std::vector<EvaluationRecord>& tests, const QLocale& locale,
           const std::function<bool()>& newPage);

} // namespace ProgressReport
