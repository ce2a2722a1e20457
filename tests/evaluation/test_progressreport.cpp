// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/chartgeometry.h"
#include "evaluation/history.h"
#include "evaluation/progressreport.h"
#include "paintrecorder.h"
#include "pdfpages.h"
#include "shell/printing.h"

#include <QtTest>

#include <QPainter>
#include <QTemporaryDir>

using namespace ZelvoraTest;

namespace {

const QLocale spanish(QLocale::Spanish, QLocale::Spain);
const ProgressReport::Heading heading{QStringLiteral("Ana Pérez"), QStringLiteral("Zoe Martínez"),
                                      QStringLiteral("martes, 1 de junio de 2027")};

// count weekly tests from 2024 on, the first one undated.
std::vector<EvaluationRecord> history(int count)
{
    std::vector<EvaluationRecord> tests;
    for (int i = 0; i < count; ++i) {
        EvaluationRecord test;
        test.id = i + 1;
        if (i > 0)
            test.taken_on = QDate(2024, 1, 1).addDays(qint64(i) * 7);
        test.email = spanish.toString(17 + (i % 9) * 0.4, 'f', 1);
        test.folio = QStringLiteral("6");
        test.entrega = QStringLiteral("7");
        test.condiciones = QStringLiteral("bueno");
        test.modelo = QStringLiteral("regular");
        tests.push_back(test);
    }
    return tests;
}

// A4 portrait at 300 dpi with 10 mm margins.
constexpr int dpi = 300;
const QSize pageSize(2480, 3508);
const QRect area(118, 118, 2480 - 236, 3508 - 236);

} // namespace

class TestProgressReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every page has the heading, the table's header and its number; the
    // chart is on the first; the rows come newest first, each once, and
    // nothing reaches past the printable area.
    void pages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fewestPages");
        QTest::addColumn<int>("mostPages");
        QTest::addColumn<QString>("longText");
        QTest::newRow("short") << 3 << 1 << 1 << QString();
        QTest::newRow("long") << 200 << 3 << 6 << QString();
        // A level written by other means far wider than the page: it elides
        // within its column, and the other columns keep their headers whole.
        QTest::newRow("overlong text") << 3 << 1 << 1 << QStringLiteral("muy ").repeated(300);
    }
    void pages()
    {
        QFETCH(int, count);
        QFETCH(int, fewestPages);
        QFETCH(int, mostPages);
        QFETCH(QString, longText);
        auto tests = history(count);
        if (!longText.isEmpty())
            tests.back().condiciones = longText;
        PaintRecorder device(pageSize, dpi);
        QPainter painter(&device);
        const int pages = ProgressReport::render(painter, area, heading, tests, spanish,
                                                 [&] { return device.newPage(); });
        painter.end();
        QCOMPARE(device.pages().size(), pages);
        QVERIFY2(pages >= fewestPages && pages <= mostPages, qPrintable(QString::number(pages)));

        QStringList dates;
        for (int page = 0; page < pages; ++page) {
            const auto& recorded = device.pages()[page];
            const QStringList texts = PaintRecorder::textsOf(recorded);
            for (const QString& part :
                 {QStringLiteral("Zelvora"), QStringLiteral("Nadador: Zoe Martínez"),
                  QStringLiteral("Entrenador: Ana Pérez"), heading.date,
                  Printing::pageNumberText(page + 1, pages)})
                QVERIFY2(texts.contains(part),
                         qPrintable(QStringLiteral("page %1 lacks %2").arg(page + 1).arg(part)));
            // The header on one line, left to right.
            const QRectF fecha = PaintRecorder::boxOf(recorded, QStringLiteral("Fecha"));
            qreal left = -1;
            for (const QString& header : History::headers()) {
                const QRectF box = PaintRecorder::boxOf(recorded, header);
                QVERIFY2(!box.isNull(), qPrintable(header));
                QCOMPARE(box.top(), fecha.top());
                QVERIFY(box.left() > left);
                left = box.left();
            }
            QCOMPARE(texts.contains(ChartGeometry::timeCaption()), page == 0);
            QVERIFY2(QRectF(area).adjusted(-1, -1, 1, 1).contains(recorded.reach),
                     qPrintable(QStringLiteral("page %1").arg(page + 1)));
            // The first column under the header.
            for (const auto& text : recorded.texts)
                if (qAbs(text.box.left() - fecha.left()) < 0.5 && text.box.top() > fecha.top())
                    dates.append(text.text);
        }
        QStringList expected;
        for (const History::Row& row : History::rows(tests, spanish))
            expected.append(row.date);
        QCOMPARE(dates, expected);
    }

    // Through a PDF writer, as printing to a file does: one PDF page per
    // page drawn; a refused new page stops the drawing.
    void pdfHasOnePagePerPageDrawn()
    {
        const auto tests = history(200);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("progreso.pdf"));
        const int pages = writePdf(path, dpi, QPageLayout::Portrait,
                                   [&](QPainter& painter, const QRect& paint, const auto& newPage) {
                                       return ProgressReport::render(painter, paint, heading, tests,
                                                                     spanish, newPage);
                                   });
        QVERIFY(pages >= 3);
        QCOMPARE(pdfPageCount(path), pages);

        PaintRecorder device(pageSize, dpi);
        QPainter painter(&device);
        int allowed = 1;
        QCOMPARE(ProgressReport::render(painter, area, heading, tests, spanish,
                                        [&] { return allowed-- > 0 && device.newPage(); }),
                 2);
        QCOMPARE(device.pages().size(), 2);
    }
};

QTEST_MAIN(TestProgressReport)
#include "test_progressreport.moc"
