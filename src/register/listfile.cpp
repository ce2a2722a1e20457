// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/listfile.h"

#include "register/listexport.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <functional>

namespace ListFile {
namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether a reader would decode the text at i as an escape "_xHHHH_". The
// capital X too: escaping its underscore costs nothing where a reader would
// not have decoded it.
bool looksLikeEscape(const QString& text, qsizetype i)
{
    if (i + 6 >= text.size() || text[i] != u'_' || (text[i + 1] != u'x' && text[i + 1] != u'X') ||
        text[i + 6] != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!isHexDigit(text[k]))
            return false;
    return true;
}

// Characters that XML 1.0 cannot carry, and the carriage return, which an
// XML reader would turn into a line feed.
bool needsEscape(QChar c)
{
    return (c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.unicode() == 0xFFFE ||
           c.unicode() == 0xFFFF;
}

QString escaped(QChar c)
{
    return QStringLiteral("_x") +
           QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u'_';
}

QString libraryError(lxw_error error) { return QString::fromUtf8(lxw_strerror(error)); }

// The texts of a table to write: its headers, and each row's texts by
// column.
struct Table {
    const QStringList& headers;
    qsizetype rows;
    std::function<QString(qsizetype row, int column)> text;
};

bool saveWorkbook(const QString& target, const QString& sheetName, const Table& table,
                  OutputFile::Language language, const QStringList& databases, int* cutCells,
                  QString* error)
{
    // The library creates its file itself, readable by everyone, and needs
    // scratch files too: both live in a folder of this user's alone, and the
    // finished file reaches the target through OutputFile.
    // An empty path is Qt's answer for a TMPDIR that does not exist, which
    // would put the folder in the current one.
    const QString temporary = QDir::tempPath();
    if (temporary.isEmpty() || !QFileInfo(temporary).isDir()) {
        *error = language == OutputFile::Language::Spanish
                     ? QStringLiteral("no existe la carpeta temporal (TMPDIR) donde se arma el "
                                      "libro de calculo")
                     : QStringLiteral("the temporary folder (TMPDIR) where the workbook is made "
                                      "does not exist");
        return false;
    }
    QTemporaryDir folder(QDir(temporary).filePath(QStringLiteral("zelvora-XXXXXX")));
    if (!folder.isValid()) {
        *error = folder.errorString();
        return false;
    }
    const QString made = folder.filePath(QStringLiteral("lista.xlsx"));
    QByteArray scratch = QFile::encodeName(folder.path());
    lxw_workbook_options options{};
    options.tmpdir = scratch.data();
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(made).constData(), &options);
    if (!book) {
        *error = language == OutputFile::Language::Spanish
                     ? QStringLiteral("no se pudo empezar el libro de calculo")
                     : QStringLiteral("the workbook could not be started");
        return false;
    }
    lxw_error failed = LXW_NO_ERROR;
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.toUtf8().constData());
    lxw_format* bold = workbook_add_format(book);
    if (!sheet || !bold)
        failed = LXW_ERROR_MEMORY_MALLOC_FAILED;
    int cut = 0;
    const auto put = [&](qsizetype row, int column, const QString& text, lxw_format* format) {
        if (failed != LXW_NO_ERROR)
            return;
        bool shortened = false;
        const QByteArray utf8 = cellText(text, &shortened).toUtf8();
        cut += shortened ? 1 : 0;
        // An empty text is an empty cell.
        if (utf8.isEmpty())
            return;
        failed = worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                                        static_cast<lxw_col_t>(column), utf8.constData(), format);
    };
    if (failed == LXW_NO_ERROR) {
        format_set_bold(bold);
        worksheet_freeze_panes(sheet, 1, 0);
    }
    const auto columns = static_cast<int>(table.headers.size());
    for (int column = 0; column < columns; ++column)
        put(0, column, table.headers[column], bold);
    for (qsizetype row = 0; row < table.rows; ++row)
        for (int column = 0; column < columns; ++column)
            put(row + 1, column, table.text(row, column), nullptr);
    // Closing writes the file and frees the workbook, also after a failure.
    const lxw_error closed = workbook_close(book);
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        *error = libraryError(failed);
        return false;
    }
    QFile file(made);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray contents = file.readAll();
    file.close();
    if (!OutputFile::save(target, contents, language, databases, error))
        return false;
    *cutCells = cut;
    return true;
}

} // namespace

std::optional<Format> formatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(u"xlsx", Qt::CaseInsensitive) == 0)
        return Format::Workbook;
    if (suffix.compare(u"csv", Qt::CaseInsensitive) == 0)
        return Format::Csv;
    return std::nullopt;
}

QString cellText(const QString& text, bool* cut)
{
    *cut = false;
    QString written;
    // The longest run of whole pieces that leaves room for the ellipsis.
    qsizetype fits = 0;
    for (qsizetype i = 0; i < text.size();) {
        QString piece;
        if (looksLikeEscape(text, i)) {
            piece = QStringLiteral("_x005F_");
            ++i;
        } else if (needsEscape(text[i])) {
            piece = escaped(text[i]);
            ++i;
        } else if (text[i].isHighSurrogate() && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            // A pair is never split by the cut.
            piece = text.mid(i, 2);
            i += 2;
        } else {
            piece = text[i];
            ++i;
        }
        if (written.size() + piece.size() > cellLimit) {
            *cut = true;
            return written.left(fits) + QChar(0x2026);
        }
        written += piece;
        if (written.size() < cellLimit)
            fits = written.size();
    }
    return written;
}

bool save(const QString& target, const QAbstractItemModel& model, Format format,
          OutputFile::Language language, const QStringList& databases, int* cutCells,
          QString* error)
{
    *cutCells = 0;
    if (format == Format::Csv)
        return OutputFile::save(target,
                                ListExport::document(model, ListExport::separatorFor(QLocale())),
                                language, databases, error);
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers.append(model.headerData(column, Qt::Horizontal).toString());
    const Table table{
        headers, model.rowCount(), [&model](qsizetype row, int column) {
            // Whole texts, not as a cell of the window shows a long one.
            return model.data(model.index(static_cast<int>(row), column), Qt::EditRole).toString();
        }};
    return saveWorkbook(target, QStringLiteral("Nadadores"), table, language, databases, cutCells,
                        error);
}

bool save(const QString& target, const QString& sheetName, const QStringList& headers,
          const std::vector<QStringList>& rows, Format format, OutputFile::Language language,
          const QStringList& databases, int* cutCells, QString* error)
{
    *cutCells = 0;
    if (format == Format::Csv)
        return OutputFile::save(
            target, ListExport::document(headers, rows, ListExport::separatorFor(QLocale())),
            language, databases, error);
    const Table table{headers, static_cast<qsizetype>(rows.size()),
                      [&rows](qsizetype row, int column) {
                          return rows[static_cast<size_t>(row)].value(column);
                      }};
    return saveWorkbook(target, sheetName, table, language, databases, cutCells, error);
}

} // namespace ListFile
