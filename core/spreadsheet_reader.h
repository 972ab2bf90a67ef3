#pragma once
// The files that imports read: a spreadsheet (.xlsx or .xls, told apart by
// their content) from the worksheet "Sheet1", else the first worksheet; or a
// tab-separated GBK text file.  Either way a header row of captions, then rows
// of text.  Nothing here throws: every failure comes back as a message.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace vkt {

struct SheetTable {
    QStringList header;        // the first row, cells as found (not trimmed)
    QVector<QStringList> rows; // the following rows; a row ends at its last cell
    int ColumnCount() const;   // widest of header and rows
    // Empty for a cell past the end of its row.
    QString Cell(int row, int column) const;
};

struct SheetReadStatus {
    bool ok = false;
    QString error;     // set when !ok, ready to show
    QString sheetName; // the worksheet read (spreadsheets only)
    QStringList encodingsTried; // text files: "UTF-8", "UTF-16", "GBK" as tried
};

struct SheetReadResult : SheetReadStatus {
    SheetTable table; // empty when !ok
};

// A file read a row at a time, never held whole: header once, before any
// row (an empty list for a sheet without any value), then row(index, cells)
// for every following row in order, index 0 being the row after the header,
// as SheetTable's rows.  A read that fails may have passed rows already: the
// caller keeps nothing of them then.
struct SheetRowHandler {
    std::function<void(const QStringList &header)> header;
    std::function<void(int index, const QStringList &cells)> row;
};

// Cells as text: numbers in plain decimal form (up to 15 significant digits,
// no exponent, no trailing zeros), dates "yyyy-MM-dd", date-times
// "yyyy-MM-dd HH:mm:ss", times "HH:mm:ss", text as written.  The header is
// the first row holding a value; rows run to the last row holding one, blank
// rows in between kept as empty rows.
SheetReadResult ReadSpreadsheet(const QString &path);
// The same, a row at a time: the rows of a worksheet come in order.
SheetReadStatus ReadSpreadsheetRows(const QString &path, const SheetRowHandler &rows);

// A text file, GBK, UTF-8 or UTF-16 with its mark (DecodeTextFile's rule): lines end at CR LF, LF
// or CR; the first line split at tabs is the header, every further line split
// at tabs is a row.  A file without any line is an error, and so is a line
// that does not decode (named).  With captions, a UTF-8 file is read as such
// only when its header holds them.
SheetReadResult ReadTabText(const QString &path, const QStringList &captions = {});
// The same, a row at a time.
SheetReadStatus ReadTabTextRows(const QString &path, const SheetRowHandler &rows, const QStringList &captions = {});

// The lines of a text file, as above; tryUtf8 as DecodeTextFile's.
bool ReadTextLines(const QString &path, QStringList *lines, QString *error,
                   const std::function<bool(const QString &firstLine)> &tryUtf8 = {},
                   QStringList *encodingsTried = nullptr);

// The hint added where a text file's captions are not found: which
// encodings it was read in, e.g. "（文本文件按 UTF-8、GBK 编码读取，都没有找到所需字段）";
// none for a file read as GBK alone.
QString EncodingsTriedText(const QStringList &encodingsTried);

// A spreadsheet number as text: plain decimal, no exponent, no trailing zeros.
QString SpreadsheetNumberText(double value);

} // namespace vkt
