// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/printing.h"

#include "shell/filedialog.h"
#include "shell/messagebox.h"
#include "store/outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace Printing {
namespace {

// Carries a Job to a printer, a PDF file or, for tests, images in memory. The function print
// chooses the way from the process-wide TestState: images are drawn straight onto an ImageSheet,
// while real printers, the simulated one and an accepted PDF offer go through run, which wraps a
// QPrinter in a PrinterSheet, calls the job's render and gives back a failure text, empty on
// success. printOn and saveAsPdf turn that text into an Outcome and a message box. The functions
// after print are layout helpers for drawing pages, and Testing writes the state that print reads.
enum class Target { System, None, File, Images };

// Only Target::File uses file, and only Target::Images uses pageSize and pages. saveAnswer does
// not depend on the target: while it is set it replaces the save dialog, with the system's
// printers too.
struct TestState {
    Target target = Target::System;
    QString file;
    QSize pageSize;
    QList<QImage> pages;
    std::function<QString(const QString&)> saveAnswer;
};

// Created at the first call and kept until the program ends, so what one test sets stays in force
// for the next until it is changed.
TestState& testState()
{
    static TestState state;
    return state;
}

class PrinterSheet : public Sheet {
public:
    explicit PrinterSheet(QPrinter& printer) : m_printer(printer) {}

    bool begin() { return m_painter.begin(&m_printer); }
    void end() { m_painter.end(); }
    bool pagesOk() const { return m_pagesOk; }

    QPainter& painter() override { return m_painter; }
    QRect area() const override
    {
        // pageRect starts at the margins' offset within the paper, but the painter's origin
        // already lies at the corner of the printable area, so only the size is taken.
        return QRect(QPoint(0, 0), m_printer.pageRect(QPrinter::DevicePixel).size().toSize());
    }
    int resolution() const override { return m_printer.resolution(); }
    bool newPage() override
    {
        // A failure sticks: after the first one the printer is not asked again, even if the
        // callback goes on calling newPage. render returns nothing, so run learns of the failure
        // through pagesOk.
        m_pagesOk = m_pagesOk && m_printer.newPage();
        return m_pagesOk;
    }

private:
    QPrinter& m_printer;
    QPainter m_painter;
    bool m_pagesOk = true;
};

// The pages a test keeps instead of printing them.
class ImageSheet : public Sheet {
public:
    ImageSheet(QList<QImage>& pages, const QSize& size) : m_pages(pages), m_size(size) { start(); }
    ~ImageSheet() override { m_painter.end(); }
    ImageSheet(const ImageSheet&) = delete;
    ImageSheet& operator=(const ImageSheet&) = delete;

    QPainter& painter() override { return m_painter; }
    QRect area() const override { return QRect(QPoint(0, 0), m_size); }
    int resolution() const override { return 96; }
    bool newPage() override
    {
        // The painter must let go of the finished image before start appends the next, since a
        // growing list may move the images it holds.
        m_painter.end();
        start();
        return true;
    }

private:
    void start()
    {
        QImage page(m_size, QImage::Format_RGB32);
        page.fill(Qt::white);
        m_pages.append(page);
        // Paints on the image inside the list, not on the local one: QImage shares its data until
        // written to, so strokes on the local copy would never reach the list.
        m_painter.begin(&m_pages.last());
    }

    QList<QImage>& m_pages;
    QSize m_size;
    QPainter m_painter;
};

// Why a PDF file cannot be written, in the system's words where it has them.
QString fileFailure(const QString& path)
{
    // Opening in Append mode leaves an existing file's content alone but creates a missing one.
    // Whether it existed is noted first, so that only a file made by this probe is removed again.
    const bool existed = QFileInfo::exists(path);
    QFile probe(path);
    if (!probe.open(QIODevice::Append))
        return probe.errorString();
    probe.close();
    if (!existed)
        probe.remove();
    return QStringLiteral("no se pudo escribir el archivo.");
}

bool endsLikeAPdf(const QString& path)
{
    // Reads only the last 16 bytes, from byte 984 of a file of 1000, and trims the line break that
    // may follow the mark. A file that cannot be opened or is shorter than that counts as
    // incomplete.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16 || !file.seek(file.size() - 16))
        return false;
    return file.read(16).trimmed().endsWith("%%EOF");
}

// Draws the job on the printer; returns why it failed, or empty text.
QString run(QPrinter& printer, const Job& job)
{
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString path = printer.outputFileName();
    const QString cannotStart = toFile ? QString()
                                       : QStringLiteral("la impresora \"%1\" no acepto el trabajo.")
                                             .arg(printer.printerName());
    // The orientation must be set before the painter begins, or the first page would keep the old
    // one.
    printer.setPageOrientation(job.orientation);
    PrinterSheet sheet(printer);
    if (!sheet.begin())
        return toFile ? fileFailure(path) : cannotStart;
    if (job.render)
        job.render(sheet);
    // Ending the painter finishes the document, so the printer's state and the file are examined
    // only after it.
    sheet.end();
    if (!sheet.pagesOk())
        return toFile ? fileFailure(path) : cannotStart;
    switch (printer.printerState()) {
    case QPrinter::Error:
        return QStringLiteral("la impresora \"%1\" informo un error.").arg(printer.printerName());
    case QPrinter::Aborted:
        return QStringLiteral("el trabajo se cancelo.");
    default:
        break;
    }
    if (toFile && !QFileInfo::exists(path))
        return fileFailure(path);
    // The PDF engine does not report a failed write (a full disk): a file
    // cut short lacks the end-of-file mark that the engine writes last.
    if (toFile && !endsLikeAPdf(path))
        return QStringLiteral("el archivo quedo incompleto (el disco puede estar lleno).");
    return {};
}

// A file name made from a document's name: no folder separators or other
// characters that file systems refuse, and no leading dot that would hide it.
QString cleanFileName(const QString& name)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString clean;
    // Each refused character becomes an underscore, so "acta 3/4" gives "acta 3_4". Blanks at the
    // ends and all leading dots go afterwards; a name such as ".." ends up empty and becomes
    // "documento".
    for (const QChar c : name)
        clean += (c.category() == QChar::Other_Control || refused.contains(c)) ? QChar(u'_') : c;
    clean = clean.trimmed();
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    return clean.isEmpty() ? QStringLiteral("documento") : clean;
}

QString askFileName(QWidget* parent, const Job& job)
{
    const QString proposed = QDir(FileDialog::proposedFolder())
                                 .filePath(cleanFileName(job.fileName) + QStringLiteral(".pdf"));
    if (const auto& answer = testState().saveAnswer)
        return answer(proposed);
    return FileDialog::saveFileName(parent, job.title, proposed, QStringLiteral("PDF (*.pdf)"),
                                    QStringLiteral("pdf"));
}

Outcome saveAsPdf(QWidget* parent, const Job& job, QString path)
{
    // The extension is compared without regard to case: "lista.PDF" stays as it is, "lista"
    // becomes "lista.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // Drawn into an owner-only file beside the chosen one, which it replaces
    // only once the document is whole.
    OutputFile::Replacement file(path, OutputFile::Language::Spanish, {});
    QString failure;
    if (file.open(&failure)) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file.temporaryPath());
        printer.setDocName(job.title);
        failure = run(printer, job);
        // commit is reached only with an empty failure, so a document that run could not finish
        // does not replace the chosen file. commit writes its own reason into the same text, which
        // alone decides the outcome below.
        if (failure.isEmpty())
            file.commit(&failure);
    }
    if (failure.isEmpty())
        return Outcome::SavedAsPdf;
    MessageBox::show(parent,
                     QStringLiteral("No se pudo guardar \"%1\": %2")
                         .arg(QDir::toNativeSeparators(path), failure),
                     MessageBox::Critical, MessageBox::Ok, job.title);
    return Outcome::Failed;
}

// Both a No to the question and an empty path from the save dialog count as Declined, which shows
// no error message.
Outcome offerPdf(QWidget* parent, const Job& job)
{
    const MessageBox::Button answer = MessageBox::show(
        parent, noPrinterText + QStringLiteral("\nQuieres guardarlo como archivo PDF?"),
        MessageBox::Question, MessageBox::Yes | MessageBox::No, job.title, MessageBox::Yes);
    if (answer != MessageBox::Yes)
        return Outcome::Declined;
    const QString path = askFileName(parent, job);
    if (path.isEmpty())
        return Outcome::Declined;
    return saveAsPdf(parent, job, path);
}

Outcome printOn(QWidget* parent, const Job& job, QPrinter& printer)
{
    printer.setDocName(job.title);
    const QString failure = run(printer, job);
    if (failure.isEmpty())
        return Outcome::Printed;
    MessageBox::show(parent, QStringLiteral("No se pudo imprimir: ") + failure,
                     MessageBox::Critical, MessageBox::Ok, job.title);
    return Outcome::Failed;
}

} // namespace

Outcome print(QWidget* parent, const Job& job)
{
    // The target is read anew for each job, so a test can change it between two prints.
    TestState& state = testState();
    switch (state.target) {
    case Target::Images: {
        // Only the pages of the latest job are kept.
        state.pages.clear();
        {
            // The size is given for an upright page: 800 by 1000 becomes 1000 by 800 for a
            // landscape job.
            const bool turned = job.orientation == QPageLayout::Landscape;
            // The sheet's constructor starts the first page and its destructor ends the painter on
            // the last one, so the images are finished when this block closes.
            ImageSheet sheet(state.pages, turned ? state.pageSize.transposed() : state.pageSize);
            if (job.render)
                job.render(sheet);
        }
        return Outcome::Printed;
    }
    case Target::File: {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(state.file);
        return printOn(parent, job, printer);
    }
    case Target::None:
        return offerPdf(parent, job);
    case Target::System:
        break;
    }

    // Without a default printer the first installed one serves.
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        const QList<QPrinterInfo> installed = QPrinterInfo::availablePrinters();
        if (installed.isEmpty())
            return offerPdf(parent, job);
        info = installed.first();
    }
    QPrinter printer(info, QPrinter::HighResolution);
    return printOn(parent, job, printer);
}

// The page is printed as given, while drawPages counts from 0; a callback that passes its index on
// has to add one.
QString pageNumberText(int page, int pages)
{
    return QStringLiteral("Pagina %1 de %2").arg(page).arg(pages);
}

// The painter must already be active, because the resolution comes from its device. At 96 dots per
// inch pad is 2.88 and line is held at 1 instead of 0.67; at 1200 they are 36 and about 8.3. The
// fonts are derived in order: title starts from bold and so is bold too, while heading starts from
// table and keeps its weight.
PageStyle::PageStyle(const QPainter& painter)
{
    constexpr qreal tablePoints = 8;
    constexpr qreal titlePoints = 14;
    constexpr qreal headingPoints = 10;
    const qreal dpi = painter.device()->logicalDpiY();
    pad = dpi * 0.03;
    line = std::max<qreal>(1, dpi / 144);
    table = QFont(painter.font());
    table.setPointSizeF(tablePoints);
    bold = table;
    bold.setBold(true);
    title = bold;
    title.setPointSizeF(titlePoints);
    heading = table;
    heading.setPointSizeF(headingPoints);
}

// Measuring against the painter's device matters: metrics for the screen would be far too small at
// a printer's resolution.
qreal lineHeight(const QPainter& painter, const QFont& font)
{
    return QFontMetricsF(font, painter.device()).lineSpacing();
}

qreal footerHeight(const QPainter& painter, const PageStyle& style)
{
    return lineHeight(painter, style.table) + 2 * style.pad;
}

void drawPageNumber(QPainter& painter, const PageStyle& style, const QRect& area, int page,
                    int pages)
{
    const qreal height = footerHeight(painter, style);
    painter.setFont(style.table);
    // The top is computed from the height because QRect::bottom() is one pixel short of the edge:
    // in an area 1000 high from 0, a footer of 20 starts at 980.
    const QRectF foot(area.left(), area.top() + area.height() - height, area.width(), height);
    painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                     pageNumberText(page, pages));
}

// The result is below pageCount exactly when newPage failed: with 3 pages and a failure before the
// last, it is 2. A count of zero draws nothing and does not call newPage.
int drawPages(int pageCount, const std::function<void(int page)>& drawPage,
              const std::function<bool()>& newPage)
{
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0 && !newPage())
            return page;
        drawPage(page);
    }
    return pageCount;
}

void drawFitted(Sheet& sheet, const QImage& image)
{
    if (image.isNull())
        return;
    const QRect area = sheet.area();
    // Small images are enlarged as well. In an area of 800 by 1000, an image of 100 by 200 becomes
    // 500 by 1000 and starts 150 from the left.
    const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(QPoint(area.left() + (area.width() - size.width()) / 2, area.top()), size);
    QPainter& painter = sheet.painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

namespace Testing {

// Changes only the target; an answer given to answerSaveDialog stays until an empty function
// replaces it.
void useSystemPrinters() { testState().target = Target::System; }

void simulateNoPrinter() { testState().target = Target::None; }

void simulatePrinterToFile(const QString& path)
{
    testState().target = Target::File;
    testState().file = path;
}

void simulatePrinterToImages(const QSize& pageSize)
{
    testState().target = Target::Images;
    testState().pageSize = pageSize;
    testState().pages.clear();
}

// Refers to the live list, which the next print to images empties; copy it to compare two jobs.
const QList<QImage>& pages() { return testState().pages; }

void answerSaveDialog(std::function<QString(const QString& proposedPath)> answer)
{
    testState().saveAnswer = std::move(answer);
}

} // namespace Testing

} // namespace Printing
