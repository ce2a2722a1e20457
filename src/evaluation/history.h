// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// What a swimmer's tests say over time: the rows of the history table, the
// points of the progress chart and the sentence a screen reader hears. Pure:
// the history window, its chart and the printed report all read from here,
// so the three never disagree.
namespace History {

// The history table's headers, left to right.
const std::vector<QString>& headers();

// One test as the history table and the report show it.
struct Row {
    qint32 evaluationId = 0;
    QDate takenOn;      // invalid for an undated test
    QString date;       // the locale's short date, or "sin fecha"
    QString time;       // the 1000 m time as stored
    QString kick;       // as stored
    QString pull;       // as stored
    QString average50;  // as stored
    QString average100; // as stored
    QString average200; // as stored
    QString level;      // as stored
    QString strength;   // as stored
    // Against the previous dated test whose time reads as a number, e.g.
    // "-0:35 mejor", "+0:12 peor", "igual"; empty for the first such test,
    // an undated one, or one whose time is not a number.
    QString change;
    bool personalBest = false; // the best (lowest) 1000 m time among all tests

    // The texts of the table's columns, in headers() order.
    QString cell(int column) const;
};

// The tests newest first, as the table lists them; tests come oldest first
// in the order of takenBefore (records.h), as the store lists them.
std::vector<Row> rows(const std::vector<EvaluationRecord>& tests, const QLocale& locale);

// A point of the chart: a dated test whose 1000 m time reads as a number in
// the locale's format (the rules' own conversion).
struct Point {
    QDate date;
    double minutes = 0;
    // Kick plus pull, where both read as numbers.
    std::optional<double> strength;
};
// The points, oldest first.
std::vector<Point> points(const std::vector<EvaluationRecord>& tests, const QLocale& locale);

// "m:ss" with a sign for a change of time in seconds ("-0:35", "+1:02"),
// and the word that goes with it ("mejor" faster, "peor" slower, "igual"
// within one second, which stands alone).
QString changeText(double seconds);

// The chart's description for screen readers, numbers in the locale's format,
// for example "1000 m: 19,5 → 16,6 min en 5 pruebas"; what it says when no
// test is dated.
QString accessibleDescription(const std::vector<Point>& points, const QLocale& locale);

} // namespace History
