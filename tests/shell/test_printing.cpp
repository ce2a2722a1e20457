// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/printing.h"

#include "gui.h"
#include "targets.h"

#include "shell/messagebox.h"

#include <QDir>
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

    std::unique_ptr<ZelvoraTest::Seams> seams;

private Q_SLOTS:
    void init() { seams = std::make_unique<ZelvoraTest::Seams>(); }
    void cleanup() { seams.reset(); }

    // Saves a one-page job as a PDF at path (no printer installed); returns
    // the outcome.
    static Printing::Outcome saveAsPdf(const QString& path,
                                       std::function<void(Printing::Sheet&)> render = {})
    {
        Printing::Testing::simulateNoPrinter();
        MessageBox::Testing::queueAnswer(MessageBox::Yes);
        Printing::Testing::answerSaveDialog([&](const QString&) { return path; });
        if (!render)
            render = [](Printing::Sheet& sheet) { sheet.painter().drawLine(0, 0, 10, 10); };
        return Printing::print(nullptr, {QStringLiteral("Ficha"), QStringLiteral("ficha"), render});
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
        const auto outcome = Printing::print(
            nullptr, {QStringLiteral("Hoja"), QStringLiteral("hoja"),
                      [&](Printing::Sheet& sheet) { Printing::drawFitted(sheet, image); }});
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
        QCOMPARE(
            pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 3);
    }
    // The PDF instead of a print (of the evaluation sheet and of the list)
    // never replaces the database, its journal, the settings or the record
    // of a password change, under any name, nor writes into what is not a
    // regular file; it says why and every file keeps its bytes.
    void pdfRefusesProtectedTargets_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : ZelvoraTest::refusedTargetKinds(QStringLiteral(".pdf")))
            QTest::newRow(qPrintable(kind)) << kind;
    }
    void pdfRefusesProtectedTargets()
    {
        QFETCH(QString, kind);
        const ZelvoraTest::TempProgram program;
        // Named with the ".pdf" that the save adds to a name without it.
        const auto target = ZelvoraTest::makeRefusedTarget(kind, program, QStringLiteral(".pdf"));
        if (!target)
            QSKIP("this system cannot make the target");
        const QStringList before = ZelvoraTest::folderState(program.folder());
        QCOMPARE(saveAsPdf(target->path), Printing::Outcome::Failed);
        const auto& shown = MessageBox::Testing::shown();
        QCOMPARE(shown.size(), size_t{2});
        QCOMPARE(shown[1].icon, MessageBox::Critical);
        QVERIFY2(shown[1].text.startsWith(QStringLiteral("No se pudo guardar ")),
                 qPrintable(shown[1].text));
        QVERIFY2(shown[1].text.contains(target->spanish), qPrintable(shown[1].text));
        QCOMPARE(ZelvoraTest::folderState(program.folder()), before);
    }

    // The PDF is its owner's alone from its first byte, whatever the umask,
    // also where it replaces a file that others could read; the file is
    // whole when it appears under its name.
    void pdfIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("replaces");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a 0644 file") << true;
    }
    void pdfIsOwnerOnly()
    {
        QFETCH(bool, replaces);
        const ZelvoraTest::Umask usual(022);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("ficha.pdf"));
        if (replaces) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            QCOMPARE(ZelvoraTest::fileMode(path), 0644);
        }
        QStringList whileDrawing;
        const auto outcome = saveAsPdf(path, [&](Printing::Sheet& sheet) {
            sheet.painter().drawLine(0, 0, 10, 10);
            for (const QFileInfo& file : QDir(folder.path()).entryInfoList(QDir::Files))
                whileDrawing.append(QStringLiteral("%1 %2")
                                        .arg(file.fileName())
                                        .arg(ZelvoraTest::fileMode(file.filePath()), 0, 8));
        });
        QCOMPARE(outcome, Printing::Outcome::SavedAsPdf);
        // While it is drawn: the old file as it was, and the new one beside
        // it, owner-only already.
        QCOMPARE(whileDrawing.size(), replaces ? 2 : 1);
        for (const QString& file : whileDrawing)
            if (!file.startsWith(QStringLiteral("ficha.pdf ")))
                QVERIFY2(file.endsWith(QStringLiteral(" 600")), qPrintable(file));
        QCOMPARE(QString::number(ZelvoraTest::fileMode(path), 8), QStringLiteral("600"));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("ficha.pdf")});
    }

    // A PDF cut short by a full disk is a failure, reported as one; it leaves
    // nothing behind, and the old file as it was.
    void failedPdfLeavesTheOldFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("ficha.pdf"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'x'));
        old.close();
        const QByteArray before = ZelvoraTest::fileHash(path);
        auto limit = std::make_unique<ZelvoraTest::FileSizeLimit>(2048);
        if (!limit->active())
            QSKIP("cannot lower the file-size limit here");
        const auto outcome = saveAsPdf(path, [](Printing::Sheet& sheet) {
            QImage noise(400, 400, QImage::Format_RGB32);
            for (int y = 0; y < noise.height(); ++y)
                for (int x = 0; x < noise.width(); ++x)
                    noise.setPixel(x, y, static_cast<QRgb>(x * 7919 + y * 104729));
            sheet.painter().drawImage(0, 0, noise);
        });
        limit.reset();
        QCOMPARE(outcome, Printing::Outcome::Failed);
        QCOMPARE(ZelvoraTest::fileHash(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("ficha.pdf")});
    }

    // The PDF offer proposes a folder that exists: Documents when there is
    // one, else the home folder.
    void pdfProposesAnExistingFolder_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("with Documents") << true;
        QTest::newRow("without Documents") << false;
    }
    void pdfProposesAnExistingFolder()
    {
        QFETCH(bool, documents);
        const ZelvoraTest::TempHome home;
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        QString proposed;
        Printing::Testing::simulateNoPrinter();
        MessageBox::Testing::queueAnswer(MessageBox::Yes);
        Printing::Testing::answerSaveDialog([&](const QString& offered) {
            proposed = offered;
            return QString();
        });
        QCOMPARE(Printing::print(nullptr, {QStringLiteral("Ficha"), QStringLiteral("Ana"), {}}),
                 Printing::Outcome::Declined);
        const QFileInfo file(proposed);
        QCOMPARE(file.fileName(), QStringLiteral("Ana.pdf"));
        QCOMPARE(file.absolutePath(),
                 documents ? QDir(home.path()).filePath(QStringLiteral("Documents")) : home.path());
        QVERIFY(file.absoluteDir().exists());
    }
};

QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
