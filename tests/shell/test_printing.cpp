#include "shell/printing.h"

#include "shell/messagebox.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

class TestPrinting : public QObject {
    Q_OBJECT

private:
    // The bounding box of the pixels of the colour on the page.
    static QRect extent(const QImage& page, const QColor& colour)
    {
        QRect box;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y) == colour)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

private Q_SLOTS:
    void init()
    {
        MessageBox::Testing::clear();
        MessageBox::Testing::answerAutomatically(true);
    }
    void cleanup()
    {
        Printing::Testing::useSystemPrinters();
        Printing::Testing::answerSaveDialog({});
        MessageBox::Testing::clear();
    }

    // The image fills the page as far as its proportions allow, at the top,
    // centred across.
    void imageFitsThePageKeepingItsProportions_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QRect>("drawn");
        QTest::newRow("same size") << QSize(100, 50) << QRect(0, 0, 100, 50);
        QTest::newRow("wide page") << QSize(400, 100) << QRect(100, 0, 200, 100);
        QTest::newRow("tall page") << QSize(300, 600) << QRect(0, 0, 300, 150);
        QTest::newRow("smaller page") << QSize(50, 50) << QRect(0, 0, 50, 25);
    }
    void imageFitsThePageKeepingItsProportions()
    {
        QFETCH(QSize, page);
        QFETCH(QRect, drawn);
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(Qt::red);
        Printing::Testing::simulatePrinterToImages(page);
        const auto outcome = Printing::print(nullptr, {QStringLiteral("Hoja"), QStringLiteral("hoja"),
                                                       [&](Printing::Sheet& sheet) {
                                                           Printing::drawFitted(sheet, image);
                                                       }});
        QCOMPARE(outcome, Printing::Outcome::Printed);
        QCOMPARE(Printing::Testing::pages().size(), 1);
        QCOMPARE(extent(Printing::Testing::pages().front(), Qt::red), drawn);
    }

    // A document of several pages, as the printed list is: each page is its
    // own, and a PDF file holds them all.
    void documentOfSeveralPages()
    {
        const auto render = [](Printing::Sheet& sheet) {
            const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
            for (int page = 0; page < 3; ++page) {
                if (page > 0)
                    QVERIFY(sheet.newPage());
                sheet.painter().fillRect(QRect(QPoint(0, 0), sheet.area().size() / 2),
                                         colours[page]);
            }
        };
        const Printing::Job job{QStringLiteral("Lista"), QStringLiteral("lista"), render};

        Printing::Testing::simulatePrinterToImages(QSize(40, 40));
        QCOMPARE(Printing::print(nullptr, job), Printing::Outcome::Printed);
        const QList<QImage>& pages = Printing::Testing::pages();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(extent(pages[0], Qt::red), QRect(0, 0, 20, 20));
        QVERIFY(extent(pages[0], Qt::blue).isNull());
        QCOMPARE(extent(pages[2], Qt::blue), QRect(0, 0, 20, 20));

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lista.pdf"));
        Printing::Testing::simulateNoPrinter();
        MessageBox::Testing::queueAnswer(MessageBox::Yes);
        Printing::Testing::answerSaveDialog([&](const QString&) { return path; });
        QCOMPARE(Printing::print(nullptr, job), Printing::Outcome::SavedAsPdf);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                     pdf.count("/Type /Page "),
                 3);
    }
};

QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
