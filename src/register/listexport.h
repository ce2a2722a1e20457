// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

class QAbstractItemModel;
class QLocale;

// The swimmer list as a CSV file that spreadsheets open as they show it:
// UTF-8 with a byte-order mark, one line of column headers, then one line
// per row in list order, CRLF line ends. Shared by the main window and the
// admin tool, so both write the same file.
namespace ListExport {

// ';' where the locale writes decimals with a comma (its spreadsheets split
// fields on ';' there), ',' otherwise.
QChar separatorFor(const QLocale& locale);

// One field as written. Texts that a spreadsheet would run as a formula
// (first character '=', '+', '-', '@', tab or carriage return) get a leading
// apostrophe and are quoted; texts holding the separator, a quote, a line
// break or leading or trailing blanks are quoted with inner quotes doubled.
QString field(const QString& text, QChar separator);

// The whole file for the horizontal headers and display texts of model;
// written with OutputFile::save.
QByteArray document(const QAbstractItemModel& model, QChar separator);
// The same file for headers and rows of texts given whole, each row as many
// texts as headers.
QByteArray document(const QStringList& headers, const std::vector<QStringList>& rows,
                    QChar separator);

} // namespace ListExport
