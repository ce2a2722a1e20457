// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/listexport.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QLocale>

namespace ListExport {

QChar separatorFor(const QLocale& locale) { return locale.decimalPoint() == u"," ? u';' : u','; }

QString field(const QString& text, QChar separator)
{
    // The usual formula guard: a spreadsheet reads a field that starts with
    // one of these as a formula (tab and CR are swallowed by some importers,
    // exposing what follows). The apostrophe makes it text. This also marks
    // texts such as "-1" or "-Ana"; the register holds typed texts, and a
    // visible apostrophe is cheaper than a formula run by accident.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const bool guarded = !text.isEmpty() && formulaStarts.contains(text.front());
    const bool quoted = guarded || text.contains(separator) || text.contains(u'"') ||
                        text.contains(u'\n') || text.contains(u'\r') ||
                        (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quoted)
        return text;
    QString inner = text;
    inner.replace(u'"', QStringLiteral("\"\""));
    return QStringLiteral("\"") + (guarded ? QStringLiteral("'") : QString()) + inner +
           QStringLiteral("\"");
}

namespace {

// One line of fields and its CRLF.
void appendLine(QString& text, qsizetype fields, QChar separator, const auto& cell)
{
    for (qsizetype column = 0; column < fields; ++column) {
        if (column > 0)
            text += separator;
        text += field(cell(column), separator);
    }
    text += QStringLiteral("\r\n");
}

QByteArray withMark(const QString& text)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace

QByteArray document(const QAbstractItemModel& model, QChar separator)
{
    const int columns = model.columnCount();
    QString text;
    appendLine(text, columns, separator, [&](qsizetype column) {
        return model.headerData(static_cast<int>(column), Qt::Horizontal).toString();
    });
    for (int row = 0; row < model.rowCount(); ++row)
        appendLine(text, columns, separator, [&](qsizetype column) {
            // Whole texts, not as a cell shows a long one.
            return model.data(model.index(row, static_cast<int>(column)), Qt::EditRole).toString();
        });
    return withMark(text);
}

QByteArray document(const QStringList& headers, const std::vector<QStringList>& rows,
                    QChar separator)
{
    QString text;
    appendLine(text, headers.size(), separator,
               [&](qsizetype column) { return headers.at(column); });
    for (const QStringList& row : rows)
        appendLine(text, headers.size(), separator,
                   [&](qsizetype column) { return row.value(column); });
    return withMark(text);
}

} // namespace ListExport
