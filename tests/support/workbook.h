// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Reads the first sheet of an .xlsx file back from its XML (unpacked with
// unzip), as a spreadsheet would show it, for the tests of the exports.
namespace ZelvoraTest {

struct WorkbookCell {
    // The text as a reader shows it: XML entities and the format's escapes
    // ("_x0041_") decoded.
    QString text;
    // A string cell, shared or inline, with no formula: what a spreadsheet
    // keeps as typed. False for a number, a formula or an empty cell.
    bool isText = false;
    bool bold = false;
};

struct Workbook {
    // Why the file could not be read; empty when it was.
    QString error;
    // By row, then column; empty cells where a row has none.
    QList<QList<WorkbookCell>> rows;
    // The first row, and it alone, stays in view while the rest scrolls.
    bool headerFrozen = false;
};

Workbook readWorkbook(const QString& path);

// Whether the file starts as a zip archive, as a workbook does.
bool looksLikeWorkbook(const QString& path);

} // namespace ZelvoraTest
