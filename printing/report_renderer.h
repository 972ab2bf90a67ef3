#pragma once
// Turns a layout and its data into pages, and the pages into paint: on a
// system printer, on a preview's printer, or into a PDF file.  Needs a
// QGuiApplication (fonts), no widgets.
#include "report_layout.h"

#include <QDateTime>
#include <QPageLayout>
#include <QSizeF>

class QImage;
class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace vkt
{

struct PlacedBand {
    int band = -1;  // index into the layout's bands (the report may be copied)
    double top = 0; // mm from the paper's top edge
    int row = -1;   // the detail row the band's fields read
};

struct PreparedPage {
    QList<PlacedBand> bands;
};

// A report laid out into pages; owns the layout and data it paints from.
struct PreparedReport {
    ReportLayout layout;
    ReportData data;
    QHash<QString, QString> texts; // named texts
    QDateTime now;
    double pageWidth = 0, pageHeight = 0; // mm, the paper of this print
    QList<PreparedPage> pages;

    int PageCount() const { return int(pages.size()); }
    // What an element prints on a page for a row (tests and the renderer).
    QString ElementText(const ReportElement &e, int row, int page) const;
};

// Lays the report out.  paperMm overrides the layout's page (width, length);
// a length of 0 makes the page as long as its content.
PreparedReport PrepareReport(const ReportLayout &layout, const ReportData &data,
                             const QHash<QString, QString> &texts = {}, QSizeF paperMm = QSizeF(),
                             const QDateTime &now = QDateTime::currentDateTime());

// The page layout of a paper given in millimetres (width across, length down).
QPageLayout PageLayoutForPaper(double widthMm, double lengthMm);

void PaintReportPage(QPainter &painter, const PreparedReport &report, int page, double pxPerMmX, double pxPerMmY);
// Paints every page on a device whose page layout is already set.
bool RenderReport(QPagedPaintDevice *device, const PreparedReport &report, QString *error = nullptr);
// The refusal of a print file name that would write over the database (its
// file or a journal in the data folder); empty when the name may be written.
QString PrintFileRefusal(const QString &path);
// For a preview: sets the paper on the printer and paints.  A PDF printer
// whose file PrintFileRefusal refuses paints nothing.
bool RenderReportOnPrinter(QPrinter *printer, const PreparedReport &report, QString *error = nullptr);

// One page as a picture (white paper), for the template editor's live view.
QImage RenderReportPage(const PreparedReport &report, int page, double dpi);

bool ExportReportPdf(const PreparedReport &report, const QString &path, QString *error = nullptr);

// Tells the print queue that the page comes portrait, as laid out: a queue
// whose default is landscape would otherwise turn every print.  Only for a
// system printer; a PDF file needs nothing.
void AskPortraitOfTheQueue(QPrinter *printer);

// The printer a printer index names: the entry of the list, or an empty name
// (the system's default printer) for -1, any other negative index, or an
// index past the end.
QString PrinterNameAt(const QStringList &printerNames, int index);

// Prints straight to a system printer (empty name: the default printer), no
// dialog.  False with a message when there is no such printer: without one,
// a QPrinter would quietly write a PDF nobody asked for.
bool SendReportToPrinter(const PreparedReport &report, const QString &printerName, QString *error = nullptr);

// For tests and machines without printers: every print goes into a PDF file in
// that folder instead (empty: printers again).  LastRedirectedPrint() tells
// the file and the printer the print was meant for.
struct RedirectedPrint {
    QString file;
    QString printerName;
    double pageWidth = 0, pageHeight = 0;
    int pages = 0;
};
void RedirectPrintsToFolder(const QString &folder);
RedirectedPrint LastRedirectedPrint();
QList<RedirectedPrint> RedirectedPrints();

} // namespace vkt
