// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/outputfile.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QAbstractItemModel;

// The swimmer list as the file a user asks for: the CSV of ListExport, or a
// spreadsheet workbook (.xlsx) whose cells are all text, so that a pace such
// as "1.10" stays as typed whatever the spreadsheet's locale. Shared by the
// main window and the admin tool, so both write the same files.
namespace ListFile {

enum class Format { Csv, Workbook };

// The format a file name asks for by its extension (any case); nullopt for
// any other name.
std::optional<Format> formatOf(const QString& path);

// The most characters a workbook cell holds, as the library checks them:
// the text as written, escapes included.
inline constexpr qsizetype cellLimit = 32767;

// text as a workbook cell holds it. What a reader would take for one of the
// format's escapes ("_x0041_") gets its underscore escaped, and the
// characters that XML cannot carry (U+0000, other controls but tab and line
// feed, U+FFFE, U+FFFF) are escaped, so that it reads back as given; a text
// longer than the cell holds is cut, ending in U+2026, and *cut says so.
QString cellText(const QString& text, bool* cut);

// Writes the horizontal headers and the edit-role texts of model to target
// in format, through OutputFile (the protected targets refused, owner-only,
// the old file kept after a failure). In a workbook the header row is bold
// and frozen and every value a text cell; *cutCells is how many cells were
// cut (always 0 for CSV, which keeps every text whole). The CSV's separator
// follows the current locale. The list's sheet is "Nadadores".
bool save(const QString& target, const QAbstractItemModel& model, Format format,
          OutputFile::Language language, const QStringList& databases, int* cutCells,
          QString* error);
// The same for headers and rows of texts given whole, each row as many texts
// as headers; a workbook's sheet is named sheetName.
bool save(const QString& target, const QString& sheetName, const QStringList& headers,
          const std::vector<QStringList>& rows, Format format, OutputFile::Language language,
          const QStringList& databases, int* cutCells, QString* error);

} // namespace ListFile
