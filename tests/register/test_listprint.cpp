// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"
#include "paintrecorder.h"
#include "pdfpages.h"

#include "register/frmmain.h"
#include "register/listprint.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"

#include <QtTest>

#include <QLabel>

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace ZelvoraTest;

namespace {

// Exercises the printed list at three levels: drawn straight onto a recording paint device,
// through a PDF writer, and from the main window with a simulated printer or none. On the
// recorder, each drawn text keeps its baseline, so the helpers here rebuild lines and cells from
// positions alone and compare them with the model. The render call draws onto the page already
// begun and asks a callback for each further one; its return value is checked against the pages
// that really came out. The painter is ended before the recorded pages are read.
SwimmerRecord numbered(int i)
{
    SwimmerRecord row;
    // Assigns only the SwimmerTexts part of the record, which leaves the ids to be set separately.
    // The number is padded to four digits, so 7 gives "Nadador 0007".
    static_cast<SwimmerTexts&>(row) =
        swimmer(QStringLiteral("Nadador %1").arg(i, 4, 10, QChar(u'0')));
    row.id = i;
    row.user_id = 1;
    return row;
}

// The texts of a page in reading order: by baseline, then left to right.
QList<PaintRecorder::Text> inReadingOrder(QList<PaintRecorder::Text> texts)
{
    // Baselines up to 0.5 apart count as one line: texts at y 100.0 and 100.4 are ordered by x.
    // This is a consistent order only while separate lines lie further apart than that. Texts at
    // the same place keep their drawing order.
    std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        if (qAbs(a.baseline.y() - b.baseline.y()) > 0.5)
            return a.baseline.y() < b.baseline.y();
        return a.baseline.x() < b.baseline.x();
    });
    return texts;
}

// Drops the positions but keeps the order and any repeats, so callers can look for a text or count
// rows.
QStringList textsOf(const PaintRecorder::Page& page)
{
    QStringList texts;
    for (const auto& text : inReadingOrder(page.texts))
        texts.append(text.text);
    return texts;
}

// The cells of the table line whose first column reads first (the headers
// for "Num.", a row for its number), left to right. A cell that wraps is
// read back with its lines joined by a blank.
QStringList tableLine(const PaintRecorder::Page& page, const QString& first)
{
    const auto texts = inReadingOrder(page.texts);
    // The x of the "Num." header identifies the first column. On a page without that header it
    // stays at -1 and no line is normally found.
    qreal firstColumn = -1;
    for (const auto& text : texts)
        if (text.text == u"Num.")
            firstColumn = text.baseline.x();
    // A negative top means the line has not been found yet; the huge bottom means that nothing has
    // ended it.
    qreal top = -1;
    qreal bottom = 1e9;
    for (const auto& text : texts) {
        const bool inFirstColumn = qAbs(text.baseline.x() - firstColumn) <= 0.5;
        // Only the first match sets top. From then on the nearest lower text in the first column,
        // or the page footer, ends the line, so the wrapped lines of its other cells still fall
        // inside.
        if (top < 0 && inFirstColumn && text.text == first)
            top = text.baseline.y();
        else if (top >= 0 && text.baseline.y() > top + 0.5 &&
                 (inFirstColumn || text.text.startsWith(u"Pagina")))
            bottom = std::min(bottom, text.baseline.y());
    }
    // An unknown line gives an empty list, which fails the caller's comparison instead of matching
    // by chance.
    if (top < 0)
        return {};
    // Keyed by the rounded x, the map sorts the cells from left to right and gathers the wrapped
    // lines of one cell under one key. The texts arrive in reading order, so those lines are
    // joined from top to bottom. A column without recorded text adds no entry.
    QMap<int, QStringList> columns;
    for (const auto& text : texts)
        if (text.baseline.y() >= top - 0.5 && text.baseline.y() < bottom - 0.5)
            columns[qRound(text.baseline.x())].append(text.text);
    QStringList cells;
    for (const QStringList& lines : std::as_const(columns))
        cells.append(lines.join(u' '));
    return cells;
}

// The count is plain text that is drawn as given; tests with two rows or none use the same
// heading.
const ListPrint::Heading heading{
    QStringLiteral("Lista de Nadadores Evaluados"), QStringLiteral("Ana Pérez"),
    QStringLiteral("martes, 1 de junio de 2027"), QStringLiteral("Zelvora tiene 300 nadadores.")};

// A4 landscape at 300 dpi with 10 mm margins.
constexpr int dpi = 300;
const QSize pageSize(3508, 2480);
// Ten millimetres are 10 / 25.4 * 300, about 118 dots, taken off at both sides: 236 in all, which
// leaves 3272 by 2244.
const QRect area(118, 118, 3508 - 236, 2480 - 236);

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without it.
class TestListPrint : public SeamsTest {
    Q_OBJECT

private Q_SLOTS:
    // A long list spreads over pages that each repeat the heading and the
    // column headers and carry "Pagina k de n"; the rows come in list order,
    // each once, full pages alike, and nothing reaches past the area.
    void longListPaginatesWithHeadingsOnEveryPage()
    {
        // The list must fill at least three pages, because only then is there a middle page to
        // compare with the first.
        std::vector<SwimmerRecord> rows;
        for (int i = 1; i <= 300; ++i)
            rows.push_back(numbered(i));
        SwimmerListModel model;
        model.setRows(std::move(rows));

        PaintRecorder device(pageSize, dpi);
        QPainter painter(&device);
        const int pages =
            ListPrint::render(painter, area, heading, model, [&] { return device.newPage(); });
        painter.end();
        QCOMPARE(device.pages().size(), pages);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));

        QList<int> rowsPerPage;
        // Runs on across the pages, so a row that is lost, repeated or out of order fails at the
        // first name that differs.
        int expectedRow = 1;
        for (int page = 0; page < pages; ++page) {
            const PaintRecorder::Page& recorded = device.pages()[page];
            const QStringList texts = textsOf(recorded);
            for (const QString& part : {heading.title, heading.coach, heading.date, heading.count,
                                        QStringLiteral("Pagina %1 de %2").arg(page + 1).arg(pages)})
                QVERIFY2(texts.contains(part),
                         qPrintable(QStringLiteral("page %1 lacks %2").arg(page + 1).arg(part)));
            QCOMPARE(tableLine(recorded, QStringLiteral("Num.")), SwimmerListModel::headers());
            // QRect::right() is left + width - 1, here 3389, so the added 1 gives the true edge at
            // 3390. The same holds for bottom().
            QVERIFY2(recorded.reach.right() <= area.right() + 1 &&
                         recorded.reach.bottom() <= area.bottom() + 1,
                     qPrintable(QStringLiteral("page %1 reaches %2, %3")
                                    .arg(page + 1)
                                    .arg(recorded.reach.right())
                                    .arg(recorded.reach.bottom())));
            int onPage = 0;
            for (const QString& text : texts) {
                // Heading texts such as "Lista de Nadadores Evaluados" do not start with this
                // prefix, so only the name cells are counted.
                if (!text.startsWith(u"Nadador "))
                    continue;
                QCOMPARE(text, QStringLiteral("Nadador %1").arg(expectedRow, 4, 10, QChar(u'0')));
                ++expectedRow;
                ++onPage;
            }
            rowsPerPage.append(onPage);
        }
        QCOMPARE(expectedRow, 301);
        // The bound leaves out the last page, which may be partly filled; with three pages only
        // page index 1 is compared.
        for (int page = 1; page + 1 < pages; ++page)
            QCOMPARE(rowsPerPage[page], rowsPerPage[0]);
        // The last page must hold at least one row, which rules out a blank page after a list that
        // ends at a page's edge.
        QVERIFY(rowsPerPage.last() > 0 && rowsPerPage.last() <= rowsPerPage[0]);

        // The first and last rows with every column, the row number first.
        QStringList first{QStringLiteral("1")};
        QStringList last{QStringLiteral("300")};
        // The printed line has the row number before the texts, so both expected lists start with
        // it. A cell wrapped at a blank still matches, since tableLine joins its lines with a
        // blank.
        for (int i = 0; i < SwimmerTexts::count; ++i) {
            first.append(model.row(0).at(i));
            last.append(model.row(299).at(i));
        }
        QCOMPARE(tableLine(device.pages().first(), QStringLiteral("1")), first);
        QCOMPARE(tableLine(device.pages().last(), QStringLiteral("300")), last);
    }

    // Over-long cells wrap within their column, at most three lines, the
    // last one elided; a line break in a text starts a new line.
    void longCellsWrapAndElideWithinTheirColumn()
    {
        // The name has words to break between, a run of 40 letters without a blank and 200
        // characters of repeated surname, far more than three lines can take.
        SwimmerRecord row = numbered(1);
        row.fullname = QStringLiteral("María de los Ángeles ") + QString(40, u'x') +
                       QStringLiteral(" del Río ") + QStringLiteral("Fernández ").repeated(20);
        row.mobile = QStringLiteral("Calle Mayor 1\nMadrid");
        SwimmerListModel model;
        // The second swimmer marks where the first row ends when the name's lines are collected
        // below.
        model.setRows({row, numbered(2)});

        PaintRecorder device(pageSize, dpi);
        QPainter painter(&device);
        QCOMPARE(ListPrint::render(painter, area, heading, model, [&] { return device.newPage(); }),
                 1);
        painter.end();
        const PaintRecorder::Page& page = device.pages().first();
        QVERIFY(page.reach.right() <= area.right() + 1);

        // The name's lines start at the name column's left edge, which the
        // header "Nombre" shows, and end before "Telefono" begins.
        qreal nameLeft = -1;
        qreal phoneLeft = -1;
        qreal headerY = -1;
        qreal secondRowY = -1;
        for (const auto& text : page.texts) {
            if (text.text == u"Nombre") {
                nameLeft = text.baseline.x();
                headerY = text.baseline.y();
            }
            if (text.text == u"Telefono")
                phoneLeft = text.baseline.x();
            if (text.text == u"Nadador 0002")
                secondRowY = text.baseline.y();
        }
        // Fails if a marker was not found, since each starts at -1, before the positions are used
        // as bounds.
        QVERIFY(nameLeft >= 0 && phoneLeft > nameLeft && secondRowY > headerY);
        QStringList nameLines;
        for (const auto& text : inReadingOrder(page.texts)) {
            // Keeps what starts at the name column's left edge strictly between the header and the
            // second row, which leaves the wrapped lines of the long name.
            if (qAbs(text.baseline.x() - nameLeft) > 0.5 || text.baseline.y() <= headerY ||
                text.baseline.y() >= secondRowY)
                continue;
            nameLines.append(text.text);
            QVERIFY2(text.baseline.x() + text.box.width() <= phoneLeft, qPrintable(text.text));
        }
        QCOMPARE(nameLines.size(), 3);
        QVERIFY2(nameLines[0].startsWith(u"María de los"), qPrintable(nameLines[0]));
        QVERIFY2(nameLines[2].endsWith(QChar(0x2026)), qPrintable(nameLines[2]));

        // The list is searched for whole texts, so the two parts of the mobile text must have been
        // drawn separately; "Calle Mayor 1 Madrid" on one line would fail.
        const QStringList texts = textsOf(page);
        QVERIFY(texts.contains(u"Calle Mayor 1"));
        QVERIFY(texts.contains(u"Madrid"));
        QVERIFY(texts.contains(u"Nadador 0002"));
    }

    // An empty list still prints its heading and column headers on one page.
    void emptyListPrintsOnePage()
    {
        // No rows are set, so the model is empty. The single page expected must come from the page
        // already begun.
        SwimmerListModel model;
        PaintRecorder device(pageSize, dpi);
        QPainter painter(&device);
        QCOMPARE(ListPrint::render(painter, area, heading, model, [&] { return device.newPage(); }),
                 1);
        painter.end();
        QCOMPARE(tableLine(device.pages().first(), QStringLiteral("Num.")),
                 SwimmerListModel::headers());
        QVERIFY(textsOf(device.pages().first()).contains(u"Pagina 1 de 1"));
    }

    // Through a PDF writer, as printing to a file does: one PDF page per
    // page drawn, and a refused new page stops the drawing.
    void pdfHasOnePagePerPageDrawn()
    {
        // Enough rows for several pages, so that a count of one cannot pass by accident.
        std::vector<SwimmerRecord> rows;
        for (int i = 1; i <= 250; ++i)
            rows.push_back(numbered(i));
        SwimmerListModel model;
        model.setRows(std::move(rows));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lista.pdf"));
        const int pages =
            writePdf(path, dpi, QPageLayout::Landscape,
                     [&](QPainter& painter, const QRect& paint, const auto& newPage) {
                         return ListPrint::render(painter, paint, heading, model, newPage);
                     });
        QVERIFY(pages >= 3);
        // Counts the pages in the finished file, independently of the number render returned.
        QCOMPARE(pdfPageCount(path), pages);

        PaintRecorder device(pageSize, dpi);
        QPainter painter(&device);
        // The first request finds 1 > 0 and leaves 0, so a page is added. The second finds 0 > 0
        // false and never reaches the device. Two pages have then been drawn, and render must
        // return 2, not the number the whole list would need.
        int allowed = 1;
        QCOMPARE(ListPrint::render(painter, area, heading, model,
                                   [&] { return allowed-- > 0 && device.newPage(); }),
                 2);
        QCOMPARE(device.pages().size(), 2);
    }

    // "&Imprimir", its tool-bar button and Ctrl+I print the signed-in
    // coach's list across landscape pages: the heading names the coach, the
    // date of the clock in the locale's long form and the count of the
    // status bar, in the same pages that the list printout draws for them.
    void mainWindowPrintsTheCoachsList_data()
    {
        // Two rows name actions to trigger; the third is a key combination, which the test sends
        // as a real key press.
        QTest::addColumn<QString>("command");
        QTest::newRow("menu") << "mPhItem_6";
        QTest::newRow("tool bar") << "Toolbar1_6";
        QTest::newRow("Ctrl+I") << "Ctrl+I";
    }
    void mainWindowPrintsTheCoachsList()
    {
        QFETCH(QString, command);
        TempProgram program;
        const QLocale spanish(QLocale::Spanish, QLocale::Spain);
        GuiSession session(spanish);
        const QDate today(2027, 6, 1);
        // A fixed clock makes the date in the heading predictable. The date is captured by value,
        // so the stored source does not refer to this function's local.
        Clock::setSource([today] { return QDateTime(today, QTime(9, 0)); });
        const qint32 ana =
            program.addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                            QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
        const qint32 luis =
            program.addUser(QStringLiteral("Luis"), QStringLiteral("luis"), QStringLiteral("pw"),
                            QDate(1980, 1, 2), 1, QStringLiteral("x"));
        // Adds the 300 swimmers in one statement. Adding 10000 and dropping the first character
        // pads the number: 7 becomes 10007 and then "0007".
        program.execSql(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO friends (user_id, fullname, direccion) "
                "SELECT %1, 'Nadador ' || substr(CAST(10000 + i AS TEXT), 2), '55 1234 5678' FROM "
                "n")
                .arg(ana));
        // A swimmer of another coach, who must affect neither the printed rows nor the count of
        // 300.
        program.addSwimmer(luis, swimmer(QStringLiteral("De otro entrenador")));
        frmMain* main = signInAs(ana, QStringLiteral("Ana Pérez"));

        const QSize a4(794, 1123);
        Printing::Testing::simulatePrinterToImages(a4);
        if (command == u"Ctrl+I") {
            // A shortcut only works in the active window, so the key is sent after the window has
            // become active.
            main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main));
            QTest::keyClick(main, Qt::Key_I, Qt::ControlModifier);
        } else {
            TRIGGER_ACTION(main, command);
        }
        const QList<QImage> printed = Printing::Testing::pages();
        QVERIFY(MessageBox::Testing::shown().empty());
        QVERIFY2(printed.size() >= 3, qPrintable(QString::number(printed.size())));
        QCOMPARE(printed.first().size(), a4.transposed());

        // The same list drawn from the store's rows with the heading spelt
        // out here.
        SwimmerListModel expected;
        expected.setRows(program.openStore()->ListSwimmers(ana));
        // Hides the file's heading of the same name, because the date here has to follow the
        // session's locale.
        const ListPrint::Heading heading{QStringLiteral("Lista de Nadadores Evaluados"),
                                         QStringLiteral("Ana Pérez"),
                                         spanish.toString(today, QLocale::LongFormat),
                                         QStringLiteral("Zelvora tiene 300 nadadores.")};
        QList<QImage> pages;
        const auto blank = [&] {
            pages.append(QImage(a4.transposed(), QImage::Format_RGB32));
            pages.last().fill(Qt::white);
        };
        // The first image must exist before the painter can begin on it.
        blank();
        QPainter painter(&pages.last());
        // The painter has to end before blank() appends, since growing the list may move the image
        // it is drawing on. The result of begin() tells render whether it may go on.
        ListPrint::render(painter, QRect(QPoint(0, 0), a4.transposed()), heading, expected, [&] {
            painter.end();
            blank();
            return painter.begin(&pages.last());
        });
        painter.end();
        // The sizes are compared first, so the loop below cannot index past either list. Each page
        // must then match pixel for pixel.
        QCOMPARE(printed.size(), pages.size());
        for (qsizetype page = 0; page < pages.size(); ++page)
            QVERIFY2(printed[page] == pages[page],
                     qPrintable(QStringLiteral("page %1").arg(page + 1)));
    }

    // With no printer installed the list is offered as a PDF file, of
    // landscape pages.
    void withoutPrinterTheListIsSavedAsPdf()
    {
        TempProgram program;
        GuiSession session;
        const qint32 ana =
            program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                            QDate(1980, 1, 2), 1, QStringLiteral("x"));
        program.addSwimmer(ana, swimmer(QStringLiteral("Zoe")));
        frmMain* main = signInAs(ana, QStringLiteral("Ana"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lista.pdf"));
        QString proposed;
        // The missing printer, the file name and the answer Yes are all set before the action is
        // triggered, because the dialogs come up while it runs.
        Printing::Testing::simulateNoPrinter();
        Printing::Testing::answerSaveDialog([&](const QString& offered) {
            proposed = offered;
            return path;
        });
        MessageBox::Testing::queueAnswer(MessageBox::Yes);
        TRIGGER_ACTION(main, "mPhItem_6");
        // Exactly one box was shown, the offer itself, so no failure was reported after saving.
        QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
        QVERIFY(MessageBox::Testing::shown()[0].text.startsWith(Printing::noPrinterText));
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("nadadores.pdf"));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Latin-1 turns every byte into one character, so the binary parts of the PDF do not
        // disturb the search. The box reads [0 0 width height]; landscape means that the first
        // captured number is the larger.
        const QRegularExpressionMatch box =
            QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                .match(QString::fromLatin1(pdf.readAll()));
        QVERIFY(box.hasMatch());
        QVERIFY2(box.captured(1).toDouble() > box.captured(2).toDouble(),
                 qPrintable(box.captured(0)));
    }
};

// Supplies main() with an application object. The generated moc code is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestListPrint)
#include "test_listprint.moc"
