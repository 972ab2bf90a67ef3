#pragma once
// Reading rendered prints back: pdftotext, pdfinfo and pdftoppm (poppler-utils).
#include <QList>
#include <QString>
#include <QStringList>

namespace vkt::test
{

QString RunTool(const QString &tool, const QStringList &args);

// Text of a PDF (pages first..last, 0 = all) with every blank removed, so the
// checks do not depend on how pdftotext spaces the columns.
QString PdfText(const QString &path, int first = 0, int last = 0);

struct PageSize {
    double w = 0, h = 0; // points
};
// The sizes of the first nine pages.
QList<PageSize> PdfPageSizes(const QString &path);
// The number of pages (pdfinfo's "Pages:").
int PdfPages(const QString &path);

inline double Mm(double pts)
{
    return pts * 25.4 / 72.0;
}

// With VKT_KEEP_PRINTS set to a folder: copies the PDF there as name.pdf and,
// with png, its first page as name.png (pdftoppm, 60 dpi).
void Keep(const QString &path, const QString &name, bool png = false);

} // namespace vkt::test
