/*
 * Lays a report out into pages, then paints those pages onto a printer, a PDF writer or an image,
 * measuring in millimetres and scaling to device pixels. PrepareReport copies the layout, data and
 * texts into a PreparedReport and stacks band placements page by page. PaintReportPage walks each
 * page's placed bands and their elements, and asks ElementText what each element prints.
 * RenderReport runs PaintReportPage over all pages on any paged device; the printer and PDF entry
 * points first set the paper with PageLayoutForPaper. A file-scope redirect folder, set by
 * RedirectPrintsToFolder, makes SendReportToPrinter write numbered PDF files and record them
 * instead of printing.
 */
#include "report_renderer.h"

#include "core/database_file_names.h"
#include "core/number_format.h"
#include "core/text_helpers.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <limits>

namespace vkt
{

namespace
{

// When non-empty, SendReportToPrinter writes PDF files here instead of printing;
// RedirectPrintsToFolder sets it.
QString g_redirectFolder;
// One record for each redirected print whose file was written, in order; its size gives the next
// file number.
QList<RedirectedPrint> g_redirected;

// A set that data.IsRows does not report as row data is always read at row 0; row sets read the
// row asked for.
int RowForSet(const PreparedReport &r, const QString &set, int row)
{
    return r.data.IsRows(set) ? row : 0;
}

QFont MakeFont(const ReportFontSpec &font)
{
    QFont f;
    f.setFamily(font.family);
    f.setPointSizeF(font.size);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

} // namespace

// Named elements ignore their parts: they print the caller's text under that name, or the written
// source when none was set. Otherwise each part's output is appended in order.
QString PreparedReport::ElementText(const ReportElement &e, int row, int page) const
{
    if (!e.name.isEmpty())
        return texts.value(e.name, e.source);
    QString out;
    for (const TextPart &p : e.parts) {
        switch (p.kind) {
        case TextPart::Literal:
            out += p.text;
            break;
        case TextPart::Field:
            out += data.Text(p.set1, p.field1, RowForSet(*this, p.set1, row));
            break;
        case TextPart::Product: {
            const int r1 = RowForSet(*this, p.set1, row), r2 = RowForSet(*this, p.set2, row);
            // A product that would read a row set outside the data's rows prints nothing, e.g. a
            // header band placed with row -1 when there are no detail rows.
            if ((data.IsRows(p.set1) && (r1 < 0 || r1 >= data.Rows().Count())) ||
                (data.IsRows(p.set2) && (r2 < 0 || r2 >= data.Rows().Count())))
                break;
            out += FormatGeneral(data.Number(p.set1, p.field1, r1) * data.Number(p.set2, p.field2, r2));
            break;
        }
        case TextPart::Sum:
        case TextPart::SumProduct: {
            double sum = 0;
            const int n = data.Rows().Count();
            // Sums run over every data row. A non-row operand reads row 0 each time, so SUM of a
            // header field of 5 over 3 rows gives 15.
            for (int i = 0; i < n; ++i) {
                double v = data.Number(p.set1, p.field1, RowForSet(*this, p.set1, i));
                if (p.kind == TextPart::SumProduct)
                    v *= data.Number(p.set2, p.field2, RowForSet(*this, p.set2, i));
                sum += v;
            }
            out += FormatGeneral(sum);
            break;
        }
        case TextPart::LineNo:
            // Row -1 (bands placed without a detail row) prints no line number; rows count from 1,
            // as do pages below.
            if (row >= 0)
                out += QString::number(row + 1);
            break;
        case TextPart::Page:
            out += QString::number(page + 1);
            break;
        case TextPart::Pages:
            out += QString::number(PageCount());
            break;
        case TextPart::Date:
            out += now.toString(QStringLiteral("yyyy-MM-dd"));
            break;
        case TextPart::Time:
            out += now.toString(QStringLiteral("HH:mm:ss"));
            break;
        case TextPart::Now:
            out += now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            break;
        }
    }
    return out;
}

PreparedReport PrepareReport(const ReportLayout &layout, const ReportData &data, const QHash<QString, QString> &texts,
                             QSizeF paperMm, const QDateTime &now)
{
    PreparedReport r;
    r.layout = layout;
    r.data = data;
    r.texts = texts;
    r.now = now;
    // A width of 0 or less keeps the layout's width. QSizeF() is invalid (both -1), so the default
    // keeps the layout's length too; QSizeF(80, 0) gives an 80 mm page of length 0, which is laid
    // out endless.
    r.pageWidth = paperMm.width() > 0 ? paperMm.width() : layout.pageWidth;
    r.pageHeight = paperMm.isValid() ? paperMm.height() : layout.pageHeight;
    const ReportLayout &L = r.layout; // bands are addressed inside the copy we own
    const ReportBand *title = L.Band(BandKind::Title);
    const ReportBand *pageHeader = L.Band(BandKind::PageHeader);
    const ReportBand *columnHeader = L.Band(BandKind::ColumnHeader);
    const ReportBand *detail = L.Band(BandKind::Detail);
    const ReportBand *summary = L.Band(BandKind::Summary);
    const ReportBand *footer = L.Band(BandKind::PageFooter);
    // Placements store band indices, not pointers, so a copied PreparedReport still resolves them;
    // the subtraction is valid because every band pointer comes from r.layout itself.
    auto indexOf = [&](const ReportBand *b) { return int(b - L.bands.constData()); };

    // An endless page has no limit: every row goes on the one page, and its length is set at the
    // end.
    const bool endless = r.pageHeight <= 0;
    const double footerHeight = footer ? footer->height : 0;
    // Body bands must end above the footer. With 297 mm paper, a 10 mm bottom margin and a 15 mm
    // footer the limit is 272, so an 8 mm row at y = 268 starts a new page.
    const double limit = endless ? std::numeric_limits<double>::max() : r.pageHeight - L.marginBottom - footerHeight;
    const int rows = detail ? r.data.Rows().Count() : 0;

    PreparedPage page;
    double y = 0;
    bool pageHasBody = false; // a detail row or the summary stands on the page
    int lastRowOnPage = -1;

    auto place = [&](const ReportBand *band, int row) {
        page.bands.append({indexOf(band), y, row});
        y += band->height;
    };
    // The title goes only on the first page; the page and column headers go on every page. Header
    // bands read nextRow, the first detail row the page will hold (-1 with no rows).
    auto startPage = [&](bool first, int nextRow) {
        page = PreparedPage();
        y = L.marginTop;
        pageHasBody = false;
        if (first && title)
            place(title, nextRow);
        if (pageHeader)
            place(pageHeader, nextRow);
        if (columnHeader)
            place(columnHeader, nextRow);
    };
    // On paper the footer sits at a fixed place above the bottom margin, whatever the body's
    // height; on an endless page it follows the body. Its row is the last detail row placed so
    // far, which carries over, so a page holding only the summary reads the previous page's last
    // row.
    auto finishPage = [&]() {
        if (footer) {
            const double top = endless ? y : r.pageHeight - L.marginBottom - footerHeight;
            page.bands.append({indexOf(footer), top, lastRowOnPage});
            if (endless)
                y += footerHeight;
        }
        r.pages.append(page);
    };

    startPage(true, rows > 0 ? 0 : -1);
    for (int row = 0; row < rows; ++row) {
        // A page with no body yet always takes the next row, even one taller than the space left,
        // so an oversized row cannot start empty pages forever.
        if (pageHasBody && y + detail->height > limit) {
            finishPage();
            startPage(false, row);
        }
        place(detail, row);
        pageHasBody = true;
        lastRowOnPage = row;
    }
    // The summary moves to a new page, with headers, only when it does not fit; it reads the last
    // row (-1 with no rows).
    if (summary) {
        if (pageHasBody && y + summary->height > limit) {
            finishPage();
            startPage(false, rows - 1);
        }
        place(summary, rows - 1);
    }
    finishPage();
    // The endless page's length becomes its content plus the bottom margin.
    if (endless)
        r.pageHeight = y + L.marginBottom;
    return r;
}

QPageLayout PageLayoutForPaper(double widthMm, double lengthMm)
{
    // The paper as it runs through the printer: width across, length down,
    // also where it is wider than long (241 mm forms, A5 across, a short
    // receipt).  Portrait is said outright: a page handed over as a turned
    // portrait size makes the print queue turn it back, sideways on the paper.
    return QPageLayout(QPageSize(QSizeF(widthMm, lengthMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Each element is placed at the left margin plus its x, and at its band's top plus its y; all
// values are millimetres, multiplied by sx and sy.
void PaintReportPage(QPainter &painter, const PreparedReport &report, int pageIndex, double sx, double sy)
{
    // A page index out of range paints nothing.
    if (pageIndex < 0 || pageIndex >= report.pages.size())
        return;
    const ReportLayout &L = report.layout;
    const PreparedPage &page = report.pages.at(pageIndex);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PlacedBand &pb : page.bands) {
        for (const ReportElement &e : L.bands.at(pb.band).elements) {
            const double x = (L.marginLeft + e.x) * sx;
            const double y = (pb.top + e.y) * sy;
            QPen pen(Qt::black);
            // Widths below 0.05 mm are raised to it, so a width of 0 still draws a thin line,
            // scaled like x.
            pen.setWidthF(qMax(0.05, e.lineWidth) * sx);
            if (e.kind == ElementKind::Line) {
                if (e.dashed) {
                    pen.setStyle(Qt::CustomDashLine);
                    // Qt reads dash patterns in units of the pen's width: 6 widths drawn, 4 left
                    // out.
                    pen.setDashPattern({6, 4});
                }
                painter.setPen(pen);
                painter.drawLine(QPointF(x, y), QPointF(x + e.w * sx, y + e.h * sy));
                continue;
            }
            const QRectF rect(x, y, e.w * sx, e.h * sy);
            if (e.frame != FrameNone) {
                painter.setPen(pen);
                if (e.frame & FrameTop)
                    painter.drawLine(rect.topLeft(), rect.topRight());
                if (e.frame & FrameBottom)
                    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
                if (e.frame & FrameLeft)
                    painter.drawLine(rect.topLeft(), rect.bottomLeft());
                if (e.frame & FrameRight)
                    painter.drawLine(rect.topRight(), rect.bottomRight());
            }
            QString text = report.ElementText(e, pb.row, pageIndex);
            // Wrapping by wrapBytePixels happens before drawing and measures in 96-dpi pixels: w =
            // 50 mm gives int(50 * 96 / 25.4) = 188.
            if (e.wrapBytePixels > 0) // the label's width in screen pixels, as the form was designed
                text = WrapToWidth(text, int(e.w * 96 / 25.4), e.wrapBytePixels);
            // Empty text skips only the drawing; the frame lines are already drawn.
            if (text.isEmpty())
                continue;
            // Framed text keeps 0.8 mm away from the left and right frame lines.
            const double pad = (e.frame != FrameNone ? 0.8 : 0.0) * sx;
            const QRectF inner = rect.adjusted(pad, 0, -pad, 0);
            int flags = e.wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
            flags |= e.align == HAlign::Left     ? Qt::AlignLeft
                     : e.align == HAlign::Center ? Qt::AlignHCenter
                                                 : Qt::AlignRight;
            flags |= e.valign == VAlign::Top      ? Qt::AlignTop
                     : e.valign == VAlign::Middle ? Qt::AlignVCenter
                                                  : Qt::AlignBottom;
            painter.setFont(MakeFont(e.font));
            painter.setPen(Qt::black);
            painter.save();
            // Clipping to the element's rectangle keeps long text inside it; save and restore drop
            // the clip before the next element.
            painter.setClipRect(rect);
            painter.drawText(inner, flags, text);
            painter.restore();
        }
    }
    painter.restore();
}

bool RenderReport(QPagedPaintDevice *device, const PreparedReport &report, QString *error)
{
    QPainter painter;
    if (!painter.begin(device)) {
        if (error)
            *error = QStringLiteral("无法开始打印");
        return false;
    }
    // Device pixels per millimetre: at 1200 dpi, 1200 / 25.4 ≈ 47.24.
    const double sx = device->logicalDpiX() / 25.4;
    const double sy = device->logicalDpiY() / 25.4;
    for (int i = 0; i < report.PageCount(); ++i) {
        // The first page is the one begin() opened; each later page asks the device for a new one,
        // and ends the painter if that fails.
        if (i > 0 && !device->newPage()) {
            if (error)
                *error = QStringLiteral("无法开始新的一页");
            painter.end();
            return false;
        }
        PaintReportPage(painter, report, i, sx, sy);
    }
    return painter.end();
}

QString PrintFileRefusal(const QString &path)
{
    if (!IsLiveDatabaseFile(path))
        return QString();
    return QStringLiteral("不能打印到数据库文件（会覆盖正在使用的数据库），请换一个文件名：%1").arg(path);
}

bool RenderReportOnPrinter(QPrinter *printer, const PreparedReport &report, QString *error)
{
    // Only PDF output names a file that could be the database; native printing skips the check.
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        const QString refusal = PrintFileRefusal(printer->outputFileName());
        if (!refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return false;
        }
    }
    // Full page puts the painter's origin at the paper's corner, so margins come only from the
    // layout. The paper is set from the report, replacing whatever the printer had.
    printer->setFullPage(true);
    printer->setPageLayout(PageLayoutForPaper(report.pageWidth, report.pageHeight));
    return RenderReport(printer, report, error);
}

QImage RenderReportPage(const PreparedReport &report, int page, double dpi)
{
    // A4 at 96 dpi is 794 by 1123 pixels (210 * 96 / 25.4 and 297 * 96 / 25.4, rounded); sizes of
    // 0 are raised to 1 pixel.
    const double s = dpi / 25.4;
    QImage image(qMax(1, qRound(report.pageWidth * s)), qMax(1, qRound(report.pageHeight * s)), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, report, page, s, s);
    return image;
}

bool ExportReportPdf(const PreparedReport &report, const QString &path, QString *error)
{
    QPdfWriter pdf(path);
    // At 600 dots per inch the painter scale is about 23.6 pixels per millimetre.
    pdf.setResolution(600);
    pdf.setCreator(QStringLiteral("进销存服务器"));
    pdf.setTitle(report.layout.title);
    // A paper size that QPdfWriter refuses fails before anything is painted.
    if (!pdf.setPageLayout(PageLayoutForPaper(report.pageWidth, report.pageHeight))) {
        if (error)
            *error = QStringLiteral("纸张尺寸不对");
        return false;
    }
    return RenderReport(&pdf, report, error);
}

void AskPortraitOfTheQueue(QPrinter *printer)
{
    // PDF or any other non-native output has no queue to tell.
    if (printer->outputFormat() != QPrinter::NativeFormat)
        return;
    // Qt's CUPS job options (its own print dialog sets them the same way);
    // the list holds option names and values in turn.
    const auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    QStringList options = printer->printEngine()->property(cupsOptions).toStringList();
    const qsizetype at = options.indexOf(QStringLiteral("orientation-requested"));
    // Names sit at even places with their values after them: an existing option has its value
    // replaced rather than listed twice; otherwise the pair is added at the end.
    if (at >= 0 && at % 2 == 0 && at + 1 < options.size())
        options[at + 1] = QStringLiteral("3");
    else
        options << QStringLiteral("orientation-requested") << QStringLiteral("3");
    printer->printEngine()->setProperty(cupsOptions, options);
}

QString PrinterNameAt(const QStringList &printerNames, int index)
{
    if (index < 0 || index >= printerNames.size())
        return QString();
    return printerNames.at(index);
}

bool SendReportToPrinter(const PreparedReport &report, const QString &printerName, QString *error)
{
    // When redirected, each print becomes print-N.pdf in the folder, with N one past the prints
    // recorded so far. Only a written file is recorded, so a failed export leaves N for the next
    // try.
    if (!g_redirectFolder.isEmpty()) {
        RedirectedPrint rec;
        rec.printerName = printerName;
        rec.pageWidth = report.pageWidth;
        rec.pageHeight = report.pageHeight;
        rec.pages = report.PageCount();
        rec.file = QDir(g_redirectFolder).filePath(QStringLiteral("print-%1.pdf").arg(g_redirected.size() + 1));
        if (!ExportReportPdf(report, rec.file, error))
            return false;
        g_redirected.append(rec);
        return true;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.isEmpty())
        printer.setPrinterName(printerName);
    // No valid printer, or a QPrinter that resolved to something other than a native printer, is
    // an error naming the printer.
    if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat) {
        if (error)
            *error = printerName.isEmpty() ? QStringLiteral("没有可用的打印机")
                                           : QStringLiteral("打印机不可用：%1").arg(printerName);
        return false;
    }
    // The document name and the portrait request come first; RenderReportOnPrinter then sets the
    // paper and paints.
    printer.setDocName(report.layout.title);
    AskPortraitOfTheQueue(&printer);
    return RenderReportOnPrinter(&printer, report, error);
}

void RedirectPrintsToFolder(const QString &folder)
{
    // Clearing the records restarts numbering at print-1.pdf.
    g_redirectFolder = folder;
    g_redirected.clear();
}

RedirectedPrint LastRedirectedPrint()
{
    // Returns an empty record when nothing was redirected.
    return g_redirected.isEmpty() ? RedirectedPrint() : g_redirected.last();
}

QList<RedirectedPrint> RedirectedPrints()
{
    return g_redirected;
}

} // namespace vkt
