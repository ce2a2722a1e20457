// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

// Printing on the default printer. When no printer is installed the user may
// save the document as a PDF file instead; a failure is reported with its
// reason. The caller draws the document through a callback, so a one-page
// sheet and a list of many pages print the same way.
namespace Printing {

// What a document is drawn on: a painter over the printable area of the
// current page, in device pixels, with the origin at the area's top left.
class Sheet {
public:
    virtual ~Sheet() = default;
    virtual QPainter& painter() = 0;
    // The printable area of a page, in the painter's coordinates.
    virtual QRect area() const = 0;
    // Dots per inch, for sizing fonts and lines.
    virtual int resolution() const = 0;
    // Ends the current page and starts the next; false when the device failed,
    // in which case the document should stop drawing.
    virtual bool newPage() = 0;
};

struct Job {
    // The job's name in the print queue, and the title of the messages about it.
    QString title;
    // The name proposed for the PDF file, without folder or ".pdf".
    QString fileName;
    // Draws the whole document, once per print.
    std::function<void(Sheet&)> render;
    // How the pages are turned; a wide table prints across the page.
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

enum class Outcome { Printed, SavedAsPdf, Declined, Failed };

// Prints the job, asking through message boxes and a file dialog when no
// printer is installed. Returns once the output is complete.
Outcome print(QWidget* parent, const Job& job);

// The text at the foot of each page of a document of several, e.g.
// "Pagina 2 de 7".
QString pageNumberText(int page, int pages);

// The fonts and measures that the printed tables share: the fonts from the
// painter's, the padding and the width of rules from the device's resolution.
struct PageStyle {
    explicit PageStyle(const QPainter& painter);
    QFont table;   // the cells
    QFont bold;    // the column headers
    QFont title;   // the first line of the heading
    QFont heading; // the other lines of the heading
    qreal pad = 0;
    qreal line = 1;
};

// The height of a line of text in font on the painter's device.
qreal lineHeight(const QPainter& painter, const QFont& font);
// The height that drawPageNumber keeps at the foot of a page.
qreal footerHeight(const QPainter& painter, const PageStyle& style);
// Draws pageNumberText at the bottom right of the area.
void drawPageNumber(QPainter& painter, const PageStyle& style, const QRect& area, int page,
                    int pages);
// Draws the pages of a document one after another, asking newPage before
// each but the first, and stops when it fails. Returns the pages drawn.
int drawPages(int pageCount, const std::function<void(int page)>& drawPage,
              const std::function<bool()>& newPage);

// Draws an image as large as the area allows, keeping its proportions,
// centred at the top of the area.
void drawFitted(Sheet& sheet, const QImage& image);

// The message shown when no printer is installed, before the offer of a PDF.
inline const QString noPrinterText = QStringLiteral("No hay ninguna impresora instalada.");

// Test support: stand-ins for the installed printers and for the save dialog.
namespace Testing {
// The system's printers (the default).
void useSystemPrinters();
// As if no printer were installed.
void simulateNoPrinter();
// A default printer that writes PDF to the given file.
void simulatePrinterToFile(const QString& path);
// A default printer that keeps each page as an image of the given size (turned
// for a landscape job), in pixels at 96 dots per inch; read them with pages().
void simulatePrinterToImages(const QSize& pageSize);
const QList<QImage>& pages();
// Answers the save dialog instead of the user: gets the proposed path and
// returns the chosen one, or empty text to cancel. An empty function brings
// the dialog back.
void answerSaveDialog(std::function<QString(const QString& proposedPath)> answer);
} // namespace Testing

} // namespace Printing
