// SPDX-License-Identifier: GPL-3.0-or-later
#include "workbook.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace ZelvoraTest {
namespace {

// Runs the unzip program to test an archive and take single parts out of it, then walks their XML
// in one pass each to build a Workbook. readWorkbook drives it: the style and shared string parts
// first become lists, because a cell carries just numbers that index them, and then the sheet is
// walked row by row. Shared and inline strings go through the same text reader and the same escape
// decoder. Failures are reported as text in Workbook::error, so a caller looks at that before it
// trusts the rows, which may be partly filled when an error is set.
std::optional<QByteArray> member(const QString& path, const QString& name, QString* error)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
    // A program that cannot be started also makes waitForFinished return false, so a machine
    // without unzip ends here too. The exit status is tested before the exit code because the code
    // means nothing after a crash.
    if (!unzip.waitForFinished(-1) || unzip.exitStatus() != QProcess::NormalExit ||
        unzip.exitCode() != 0) {
        *error = QStringLiteral("unzip -p %1 %2 failed: %3")
                     .arg(path, name, QString::fromLocal8Bit(unzip.readAllStandardError()));
        return std::nullopt;
    }
    return unzip.readAllStandardOutput();
}

// The format's escapes, read left to right as a spreadsheet reads them:
// "_x005F_" is an underscore, so "_x005F_x0041_" reads "_x0041_".
QString decoded(const QString& text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    // The search goes on from the end of the last match and does not look at its own output. In
    // "_x005F_x0041_" the first seven characters match, and the rest, "x0041_", has lost its
    // leading underscore and stays as it is.
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(from, match.capturedStart() - from);
        out += QChar(static_cast<char16_t>(match.captured(1).toUShort(nullptr, 16)));
        from = match.capturedEnd();
    }
    return out + text.mid(from);
}

// The texts of the <t> elements inside the current element, phonetic runs
// left out; the reader ends on its end tag.
QString textsUntilEnd(QXmlStreamReader& xml)
{
    // Copied, because name() is a view into the reader that the next readNext makes invalid.
    const QString end = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == end)
            break;
        // A phonetic run has <t> elements of its own, which would be added to the text if the walk
        // went into it.
        if (xml.isStartElement() && xml.name() == u"rPh")
            xml.skipCurrentElement();
        else if (xml.isStartElement() && xml.name() == u"t") {
            // Without xml:space="preserve" a spreadsheet drops the blanks
            // around a text.
            const bool preserved =
                xml.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"),
                                       QStringLiteral("space")) == u"preserve";
            const QString run = xml.readElementText();
            text += preserved ? run : run.trimmed();
        }
    }
    // Decoded after the trimming, so that a blank written as "_x0020_" stays.
    return decoded(text);
}

// The position in the list is the number a cell refers to, so an <si> with no text still adds an
// empty string. Empty or broken XML ends the loop early and gives a shorter list, which
// readWorkbook notices when an index lies outside it.
QStringList sharedStrings(const QByteArray& contents)
{
    QStringList strings;
    QXmlStreamReader xml(contents);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si")
            strings.append(textsUntilEnd(xml));
    }
    return strings;
}

// For each cell style (the s of a cell), whether its font is bold.
QList<bool> boldStyles(const QByteArray& contents)
{
    QList<bool> boldFonts;
    QList<bool> styles;
    QXmlStreamReader xml(contents);
    // <font> also occurs under dxfs and <xf> under cellStyleXfs. Counting those would shift the
    // indexes, so the last section entered decides whether an element counts.
    QString section;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"fonts" || name == u"cellXfs" || name == u"cellStyleXfs" || name == u"dxfs")
            section = name.toString();
        else if (name == u"font" && section == u"fonts")
            boldFonts.append(false);
        else if (name == u"b" && section == u"fonts" && !boldFonts.isEmpty()) {
            // <b/> without a val means bold, while val="0" turns it off.
            const QString value = xml.attributes().value(QLatin1String("val")).toString();
            boldFonts.last() = value.isEmpty() || value == u"1" || value == u"true";
        } else if (name == u"xf" && section == u"cellXfs") {
            const int font = xml.attributes().value(QLatin1String("fontId")).toInt();
            styles.append(font >= 0 && font < boldFonts.size() && boldFonts[font]);
        }
    }
    return styles;
}

// "C12" as its zero-based column, or -1.
int columnOf(const QString& reference)
{
    // Letters are digits from 1 to 26 in base 26: "C12" gives 3, so column 2, and "AA1" gives 1 *
    // 26 + 1 = 27, so column 26.
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i)
        column = column * 26 + (reference[i].unicode() - u'A' + 1);
    return i == 0 ? -1 : column - 1;
}

} // namespace

bool looksLikeWorkbook(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("PK\x03\x04");
}

Workbook readWorkbook(const QString& path)
{
    Workbook book;
    QString& error = book.error;
    // The archive whole, before any part of it is read.
    QProcess test;
    test.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), path});
    if (!test.waitForFinished(-1) || test.exitCode() != 0) {
        error = QStringLiteral("not a sound zip archive: ") +
                QString::fromLocal8Bit(test.readAllStandardOutput() + test.readAllStandardError());
        return book;
    }
    const auto styles = member(path, QStringLiteral("xl/styles.xml"), &error);
    const auto sheet = member(path, QStringLiteral("xl/worksheets/sheet1.xml"), &error);
    if (!styles || !sheet)
        return book;
    // A workbook without shared strings has only inline ones.
    QString ignored;
    // A missing part leaves its message in ignored, so book.error stays empty, and the empty
    // contents give an empty list.
    const QStringList shared =
        sharedStrings(member(path, QStringLiteral("xl/sharedStrings.xml"), &ignored).value_or(""));
    const QList<bool> bold = boldStyles(*styles);

    QXmlStreamReader xml(*sheet);
    int row = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == u"pane") {
            book.headerFrozen = attributes.value(QLatin1String("state")) == u"frozen" &&
                                attributes.value(QLatin1String("ySplit")) == u"1" &&
                                attributes.value(QLatin1String("xSplit")).toInt() == 0;
        } else if (xml.name() == u"row") {
            row = attributes.value(QLatin1String("r")).toInt() - 1;
            if (row < 0) {
                error = QStringLiteral("a row without its number");
                return book;
            }
            // Rows the sheet skips become empty lists, so a row's index stays its number less one.
            while (book.rows.size() <= row)
                book.rows.append(QList<WorkbookCell>());
        } else if (xml.name() == u"c" && row >= 0) {
            const int column = columnOf(attributes.value(QLatin1String("r")).toString());
            if (column < 0) {
                error = QStringLiteral("a cell without its reference");
                return book;
            }
            const QString type = attributes.value(QLatin1String("t")).toString();
            const int style = attributes.value(QLatin1String("s")).toInt();
            WorkbookCell cell;
            cell.bold = style >= 0 && style < bold.size() && bold[style];
            bool formula = false;
            QString value;
            // This loop reads up to the cell's own end tag, so the outer loop does not meet the
            // children of a cell.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == u"c")
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == u"f") {
                    formula = true;
                    xml.skipCurrentElement();
                } else if (xml.name() == u"v") {
                    value = xml.readElementText();
                } else if (xml.name() == u"is") {
                    value = textsUntilEnd(xml);
                }
            }
            if (type == u"s") {
                bool ok = false;
                const int index = value.toInt(&ok);
                if (!ok || index < 0 || index >= shared.size()) {
                    error = QStringLiteral("a shared string that is not there: ") + value;
                    return book;
                }
                cell.text = shared[index];
            } else {
                cell.text = value;
            }
            cell.isText = !formula && (type == u"s" || type == u"inlineStr");
            QList<WorkbookCell>& cells = book.rows[row];
            // Cells left out of the XML are filled with empty ones up to this column.
            while (cells.size() <= column)
                cells.append(WorkbookCell());
            cells[column] = cell;
        }
    }
    // The rows read before the XML broke off stay in the book beside the error.
    if (xml.hasError())
        error = xml.errorString();
    return book;
}

} // namespace ZelvoraTest
