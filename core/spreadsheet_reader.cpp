/*
 * Reads the worksheet named Sheet1, or else the first worksheet, of an .xlsx or .xls file, and
 * reads tab-separated text files, handing rows to a SheetRowHandler as they are parsed.
 * ReadSpreadsheetRows chooses the reader by the file's first bytes. The .xlsx path opens the zip
 * package and follows its relationships to the workbook, sheet, shared strings and styles, then
 * streams the sheet's XML into a RowStream. The .xls path runs freexl in a child copy of this
 * program and decodes the records it sends through a pipe into the same RowStream. ReadSpreadsheet
 * and ReadTabText gather the handed rows into a SheetTable, which is emptied on failure.
 */
#include "spreadsheet_reader.h"

#include "gbk.h"
#include "number_format.h"
#include "text_helpers.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QMap>
#include <QTime>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <functional>
#include <vector>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#include <cmath>
#include <freexl.h>
#include <zip.h>

namespace vkt {

namespace {

// The limit is checked several ways: against a part's declared size, the bytes actually inflated,
// the bytes arriving from the .xls child and the size of a text file.
constexpr qint64 kMaxPartBytes = 256ll * 1024 * 1024; // one part of a workbook, or a text file
constexpr qint64 kMaxCellSlots = 10'000'000;          // cells kept, counted to each row's last one
constexpr int kMaxRows = 1048576;
// A part that unpacks to more than this many times its packed size, beyond
// the floor, is a compression bomb: worksheets of real shops pack about ten
// to one.  Told from the zip directory, before anything is inflated.
constexpr qint64 kBombFloorBytes = 16ll * 1024 * 1024;
constexpr qint64 kMaxPackRatio = 100;
constexpr int kMaxColumns = 16384;

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }
QString MissingMessage(const QString &path) { return QStringLiteral("文件不存在：%1").arg(Native(path)); }
QString UnreadableMessage(const QString &path, const QString &why)
{
    return QStringLiteral("无法读取文件：%1（%2）").arg(Native(path), why);
}
QString CorruptMessage(const QString &path)
{
    return QStringLiteral("文件已损坏或不是Excel工作簿：%1").arg(Native(path));
}
QString NoSheetMessage(const QString &path) { return QStringLiteral("工作簿中没有工作表：%1").arg(Native(path)); }
QString TooLargeMessage(const QString &path) { return QStringLiteral("文件过大，无法读取：%1").arg(Native(path)); }

// A file that can be opened at all, with the message for one that cannot.
bool CheckReadable(const QString &path, QString *error)
{
    // A missing path, a folder and a file that open refuses each get their own message. The file
    // opened here is closed again when f goes out of scope.
    const QFileInfo fi(path);
    if (!fi.exists()) {
        *error = MissingMessage(path);
        return false;
    }
    if (fi.isDir()) {
        *error = UnreadableMessage(path, QStringLiteral("这是一个文件夹"));
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = UnreadableMessage(path, f.errorString());
        return false;
    }
    return true;
}

// Cells as they come, handed on a row at a time: a worksheet keeps its rows
// in order, so only the row under way is held, never the sheet.
class RowStream {
public:
    // to_ is held by reference, so the handler must outlive the stream.
    explicit RowStream(const SheetRowHandler &to) : to_(to) {}

    enum PutOutcome { kPut, kTooLarge, kOutOfOrder };
    // 0-based.  Past what we accept: kTooLarge; a row before one handed on
    // already: kOutOfOrder.
    PutOutcome Put(int row, int column, const QString &value)
    {
        // Cells of one row may arrive in any column order, and a later value overwrites an earlier
        // one; a higher row first hands on the row under way. slots_ grows by each row's widest
        // column and is never reset, so it counts the whole sheet. For example, 1000 rows whose
        // last cells sit in column index 9999 reach 10,000,000 slots exactly, and the next
        // widening fails.
        if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
            return kTooLarge;
        if (row != current_) {
            if (row < current_)
                return kOutOfOrder;
            HandOn();
            current_ = row;
        }
        if (column >= cells_.size()) {
            slots_ += column + 1 - cells_.size();
            if (slots_ > kMaxCellSlots)
                return kTooLarge;
            while (cells_.size() <= column)
                cells_.append(QString());
        }
        cells_[column] = value;
        return kPut;
    }

    // The last row; the header, empty, when no cell held a value.
    void Finish()
    {
        // Call once all cells are put. The header callback is called exactly once in all, with an
        // empty list when the sheet had no cell.
        HandOn();
        if (!headerSent_ && to_.header)
            to_.header({});
        headerSent_ = true;
    }

private:
    void HandOn()
    {
        // A row with no cell put is never handed on. So the first row holding any cell becomes the
        // header wherever it sits, and blank rows above it are not reported.
        if (current_ < 0 || cells_.isEmpty())
            return;
        if (!headerSent_) {
            headerSent_ = true;
            headerRow_ = current_;
            if (to_.header)
                to_.header(cells_);
        } else if (to_.row) {
            // Blank rows between are kept as empty rows.
            for (int r = sent_ + 1; r < current_; ++r)
                to_.row(r - headerRow_ - 1, {});
            // Rows are numbered from just below the header. With the header in sheet row 2 and
            // cells in rows 3 and 5, row 0 is handed with its cells, row 1 empty from the loop
            // above, then row 2.
            to_.row(current_ - headerRow_ - 1, cells_);
        }
        sent_ = current_;
        cells_.clear();
    }

    const SheetRowHandler &to_;
    QStringList cells_; // of row current_
    // current_ is the sheet row being filled, sent_ the last one handed on and headerRow_ the
    // sheet row that became the header; -1 means none yet.
    int current_ = -1, sent_ = -1, headerRow_ = -1;
    bool headerSent_ = false;
    qint64 slots_ = 0;
};

// --- .xlsx ---------------------------------------------------------------

class ZipArchive {
public:
    explicit ZipArchive(const QString &path)
    {
        int err = 0;
        // A failed open leaves zip_ null, which IsOpen reports. The archive is opened read-only
        // and discarded, never written, on destruction.
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    }
    ~ZipArchive()
    {
        if (zip_)
            zip_discard(zip_);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool IsOpen() const { return zip_ != nullptr; }
    // From the directory alone: a part larger than we read, or one that
    // unpacks far beyond what it packs.
    bool DirectoryShowsTooLarge() const
    {
        // Entries whose size the directory does not give are passed over. A part of 20 MiB packed
        // into 100 KiB counts as too large: 20 MiB / 100 is about 205 KiB, above the packed 100
        // KiB. A part of 16 MiB or less is never judged by its ratio.
        const zip_int64_t n = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(zip_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                continue;
            // Sizes beyond qint64 are clamped so that the comparisons below cannot wrap.
            const auto size = qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(LLONG_MAX)));
            if (size > kMaxPartBytes)
                return true;
            if ((st.valid & ZIP_STAT_COMP_SIZE) && size > kBombFloorBytes &&
                size / kMaxPackRatio > qint64(st.comp_size))
                return true;
        }
        return false;
    }
    bool Has(const QString &name) const { return zip_name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    enum ReadOutcome { kRead, kMissing, kBroken, kTooLarge };
    // Reads the whole part into out, which is cleared first. The declared size is checked on open
    // and the inflated bytes again as they come, so a part whose declared size is wrong or absent
    // still stops at kMaxPartBytes.
    ReadOutcome Read(const QString &name, QByteArray *out) const
    {
        out->clear();
        zip_file_t *f = nullptr;
        ReadOutcome outcome = Open(name, &f);
        if (outcome != kRead)
            return outcome;
        char buf[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                outcome = kBroken;
                break;
            }
            if (got == 0)
                break;
            if (out->size() + got > kMaxPartBytes) {
                outcome = kTooLarge;
                break;
            }
            out->append(buf, qsizetype(got));
        }
        if (zip_fclose(f) != 0 && outcome == kRead)
            outcome = kBroken; // a checksum that does not match
        return outcome;
    }

    // A part read as it is parsed, never held whole: the worksheet of a large
    // sheet is tens of megabytes of XML.  parse reads the device; what it
    // leaves is read too, so the checksum is checked all the same.
    ReadOutcome Parse(const QString &name, const std::function<void(QIODevice *)> &parse) const
    {
        zip_file_t *f = nullptr;
        const ReadOutcome opened = Open(name, &f);
        if (opened != kRead)
            return opened;
        // PartDevice reads straight from zip_fread. Once its outcome records a read error or too
        // many bytes, readData returns -1 from then on, so the parser sees the data end there.
        PartDevice part(f);
        part.open(QIODevice::ReadOnly);
        parse(&part);
        char buf[65536];
        // Draining to the end lets zip_fclose compare the checksum; a device that has already
        // failed returns -1 at once and ends the loop.
        while (part.read(buf, sizeof buf) > 0) {
        }
        ReadOutcome outcome = part.outcome;
        if (zip_fclose(f) != 0 && outcome == kRead)
            outcome = kBroken;
        return outcome;
    }

private:
    // kMissing only when the name is not in the archive. A part too large by its declared size is
    // refused before any byte is inflated.
    ReadOutcome Open(const QString &name, zip_file_t **f) const
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, n.constData(), 0, &st) != 0)
            return kMissing;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(kMaxPartBytes))
            return kTooLarge;
        *f = zip_fopen(zip_, n.constData(), 0);
        return *f ? kRead : kBroken;
    }

    // Sequential and read-only: writes fail, and the running total of bytes read is checked
    // against kMaxPartBytes.
    class PartDevice : public QIODevice {
    public:
        explicit PartDevice(zip_file_t *f) : file_(f) {}
        bool isSequential() const override { return true; }
        ReadOutcome outcome = kRead;

    protected:
        qint64 readData(char *data, qint64 max) override
        {
            if (outcome != kRead)
                return -1;
            const zip_int64_t got = zip_fread(file_, data, zip_uint64_t(max));
            if (got < 0) {
                outcome = kBroken;
                return -1;
            }
            size_ += got;
            if (size_ > kMaxPartBytes) {
                outcome = kTooLarge;
                return -1;
            }
            return got;
        }
        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        zip_file_t *file_;
        qint64 size_ = 0;
    };

    zip_t *zip_ = nullptr;
};

struct Relationship {
    QString id, type, target;
};

// A part name from a relationship target, relative to the folder of the source part.
QString ResolvePart(const QString &sourceFolder, const QString &target)
{
    // "/xl/workbook.xml" loses its leading slash. "worksheets/sheet1.xml" from folder "xl" becomes
    // "xl/worksheets/sheet1.xml", and cleanPath folds ".." steps, so "../media/a.png" from
    // "xl/worksheets" becomes "xl/media/a.png".
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    const QString joined = sourceFolder.isEmpty() ? target : sourceFolder + QLatin1Char('/') + target;
    return QDir::cleanPath(joined);
}

QString FolderOf(const QString &part)
{
    const int slash = int(part.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : part.left(slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a top-level "a.xml" gives
// "_rels/a.xml.rels".
QString RelsPathOf(const QString &part)
{
    const QString folder = FolderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file
           + QStringLiteral(".rels");
}

// Collects every Relationship element anywhere in the document. On a parse error, those read
// before it stay in out and false is returned; ReadXlsx ignores the result, so a damaged
// relationships part only loses relationships.
bool ParseRelationships(const QByteArray &xml, QVector<Relationship> *out)
{
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship")) {
            const auto a = x.attributes();
            out->append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                         a.value(QLatin1String("Target")).toString()});
        }
    }
    return !x.hasError();
}

// OOXML writes characters that XML cannot carry as _xHHHH_ (and a literal
// "_x" sequence as _x005F_x...).
QString UnescapeOoxml(const QString &s)
{
    // "_x000D_" becomes a carriage return and is consumed whole. In "_x005F_x0041_" the first
    // escape gives '_' and scanning resumes at "x0041_", which is copied as it is, so the result
    // is "_x0041_". Four characters that are not hex digits leave the underscore as ordinary text.
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        if (i + 6 < s.size() && s.at(i) == QLatin1Char('_') && s.at(i + 1) == QLatin1Char('x')
            && s.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 7;
                continue;
            }
        }
        out += s.at(i++);
    }
    return out;
}

// The text of a string item (<si> or <is>): its <t> runs, leaving out the
// phonetic guide (<rPh>).  The reader stands on the item's start element.
QString ReadStringItem(QXmlStreamReader &x)
{
    // end holds the item's own element name, si or is, so the loop stops at that end tag. The rPh
    // counter is a depth, so a <t> anywhere inside a phonetic run is dropped.
    const QString end = x.name().toString();
    QString text;
    int phonetic = 0;
    while (!x.atEnd()) {
        const auto tok = x.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            if (x.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (x.name() == QLatin1String("t")) {
                const QString t = x.readElementText();
                if (!phonetic)
                    text += t;
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return UnescapeOoxml(text);
}

bool ParseSharedStrings(const QByteArray &xml, QStringList *out)
{
    // Items are appended in document order, so a cell's shared-string index is its position in
    // out.
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si"))
            out->append(ReadStringItem(x));
    }
    return !x.hasError();
}

enum DateKind { kNotDate = 0, kDate = 1, kTime = 2, kDateTime = 3 };

// What a number format shows: a date, a time, both, or a plain number.
int FormatCodeKind(const QString &code)
{
    // "yyyy-mm-dd" is a date. "h:mm" and "mm:ss" are times, since an m beside an hour or second
    // counts as minutes. "[Red]0.00" skips its bracket whole, so the d of Red counts for nothing,
    // and it is a plain number. Quoted text and the character after a backslash, underscore or
    // asterisk are also skipped.
    bool y = false, d = false, m = false, h = false, s = false;
    bool inQuote = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (inQuote) {
            if (c == QLatin1Char('"'))
                inQuote = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuote = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is literal or padding
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            const QString inner = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            if (!inner.isEmpty() && (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m')
                                     || inner.at(0) == QLatin1Char('s'))
                && inner.count(inner.at(0)) == inner.size())
                h = true; // elapsed time: [h]:mm:ss
            if (close < 0)
                break;
            i = close;
        } else if (c == QLatin1Char(';')) {
            break; // only the first section decides
        } else {
            switch (c.toLower().unicode()) {
            case 'y': y = true; break;
            case 'd': d = true; break;
            case 'm': m = true; break;
            case 'h': h = true; break;
            case 's': s = true; break;
            default: break;
            }
        }
    }
    const bool time = h || s;
    // An m alone means months; with h or s present it means minutes and marks no date.
    const bool date = y || d || (m && !time);
    return (date ? kDate : 0) | (time ? kTime : 0);
}

int BuiltinFormatKind(int id)
{
    // Used only for ids with no numFmt of their own in the styles part; any id outside the listed
    // ranges is a plain number.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return kDate;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return kTime;
    if (id == 22)
        return kDateTime;
    return kNotDate;
}

// The date kind of every cell style (index into cellXfs).
bool ParseStyles(const QByteArray &xml, QVector<int> *xfKinds)
{
    // Only xf entries inside cellXfs count, in order, because a cell's s attribute indexes that
    // list; those under cellStyleXfs are passed over. A custom numFmt with the same id takes
    // precedence over the built-in meaning. The kinds are resolved only after the whole part is
    // read, so each xf finds its numFmt wherever that stands.
    QHash<int, QString> custom;
    QVector<int> xfFormats;
    QXmlStreamReader x(xml);
    bool inCellXfs = false;
    while (!x.atEnd()) {
        const auto tok = x.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            if (x.name() == QLatin1String("numFmt")) {
                const auto a = x.attributes();
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              a.value(QLatin1String("formatCode")).toString());
            } else if (x.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && x.name() == QLatin1String("xf")) {
                xfFormats.append(x.attributes().value(QLatin1String("numFmtId")).toInt());
            }
        } else if (tok == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (x.hasError())
        return false;
    for (int id : xfFormats)
        xfKinds->append(custom.contains(id) ? FormatCodeKind(custom.value(id)) : BuiltinFormatKind(id));
    return true;
}

// A serial day number as the date and time it stands for.
QString SerialDateText(double serial, bool date1904, int kind)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) // past 9999-12-31
        return SpreadsheetNumberText(serial);
    // Serial 45000.5 rounds to 3,888,043,200 seconds: day 45000 plus 43,200 seconds, so 12:00:00,
    // with the date 45000 days after 1899-12-30. Days below 60 count from 1899-12-31, which fits
    // the 1900 system up to its day 60; from day 61 the later base absorbs that extra day. The
    // 1904 system counts from 1904-01-01.
    const qint64 total = qint64(std::llround(serial * 86400.0));
    const qint64 days = total / 86400;
    const int secs = int(total % 86400);
    QString date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    else if (days == 60)
        date = QStringLiteral("1900-02-29"); // the day that the 1900 system counts and the calendar has not
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    else
        date = QDate(1899, 12, 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    const QString time = QTime(0, 0).addSecs(secs).toString(QStringLiteral("HH:mm:ss"));
    if (kind == kDate)
        return date;
    if (kind == kTime)
        return time;
    return date + QLatin1Char(' ') + time;
}

// A cell reference such as "AB12" as 0-based column and row.
bool ParseCellRef(QStringView ref, int *column, int *row)
{
    // For "AB12", A gives 1 and B gives 1*26+2 = 28, so the result is column 27 and row 11. Only
    // ASCII letters count. A reference with no letters, no digits, trailing non-digits or a row
    // below 1 is refused, and so is a column past kMaxColumns, which is checked as the letters
    // accumulate so a long run cannot overflow.
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref.at(i).isLetter() && ref.at(i).unicode() < 128) {
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1)
        return false;
    *column = int(col - 1);
    *row = r - 1;
    return true;
}

// What a worksheet's cells need from the rest of the package: the shared texts by index, the date
// kind of each style index and the 1904 flag from workbookPr.
struct XlsxContext {
    QStringList sharedStrings;
    QVector<int> xfKinds;
    bool date1904 = false;
};

enum class SheetParse { kOk, kBroken, kTooLarge };

SheetParse ParseWorksheet(QIODevice *xml, const XlsxContext &ctx, RowStream *sink)
{
    // A row element without r follows the previous row, and a cell without r takes the column
    // after the previous cell of its row, so files that omit references still place their cells.
    // Cells holding neither v nor is are skipped. Rows out of order, a bad reference, a bad
    // shared-string index or an XML error make the sheet broken, and Finish runs only on success.
    QXmlStreamReader x(xml);
    int row = -1;
    int nextColumn = 0;
    while (!x.atEnd()) {
        const auto tok = x.readNext();
        if (tok != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = x.attributes().value(QLatin1String("r")).toInt(&ok);
            row = ok ? r - 1 : row + 1;
            nextColumn = 0;
            continue;
        }
        if (x.name() != QLatin1String("c"))
            continue;

        const auto a = x.attributes();
        // A cell with an r reference takes its row from that reference, not from the enclosing row
        // element.
        int column = nextColumn, cellRow = row;
        const QStringView ref = a.value(QLatin1String("r"));
        if (!ref.isEmpty() && !ParseCellRef(ref, &column, &cellRow))
            return SheetParse::kBroken;
        // A cell with no reference before any row element goes to row 0.
        if (ref.isEmpty() && cellRow < 0)
            cellRow = 0;
        nextColumn = column + 1;
        const QString type = a.value(QLatin1String("t")).toString();
        const int style = a.value(QLatin1String("s")).toInt();

        bool hasValue = false;
        QString raw;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == QLatin1String("v")) {
                    raw = x.readElementText();
                    hasValue = true;
                } else if (x.name() == QLatin1String("is")) {
                    raw = ReadStringItem(x);
                    hasValue = true;
                } else {
                    x.skipCurrentElement(); // formulas and extensions
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("c")) {
                break;
            }
        }
        if (!hasValue)
            continue;

        QString value;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = raw.trimmed().toInt(&ok);
            if (!ok || i < 0 || i >= ctx.sharedStrings.size())
                return SheetParse::kBroken;
            value = ctx.sharedStrings.at(i);
        } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr")) {
            // A formula's string result may carry _xHHHH_ escapes; an inline string has already
            // been unescaped by ReadStringItem.
            value = type == QLatin1String("str") ? UnescapeOoxml(raw) : raw;
        } else if (type == QLatin1String("e")) {
            value = raw;
        } else if (type == QLatin1String("b")) {
            value = raw.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("d")) {
            // A value without a T is shown as a date alone, while one with a T keeps its time even
            // at midnight; text that is not ISO stays as written.
            const QDateTime dt = QDateTime::fromString(raw.trimmed(), Qt::ISODate);
            if (!dt.isValid())
                value = raw;
            else if (dt.time() == QTime(0, 0) && !raw.contains(QLatin1Char('T')))
                value = dt.toString(QStringLiteral("yyyy-MM-dd"));
            else
                value = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        } else {
            // Cells of type n or with no type are parsed in the C locale, so the decimal separator
            // is always a point. A style whose format shows a date or time turns the serial into
            // that text; other numbers go through SpreadsheetNumberText, and an unparsable value
            // stays raw. A style index outside cellXfs counts as a plain number.
            bool ok = false;
            const double v = QLocale::c().toDouble(raw.trimmed(), &ok);
            const int kind = ctx.xfKinds.value(style, kNotDate);
            if (!ok)
                value = raw;
            else if (kind != kNotDate)
                value = SerialDateText(v, ctx.date1904, kind);
            else
                value = SpreadsheetNumberText(v);
        }
        switch (sink->Put(cellRow, column, value)) {
        case RowStream::kPut:
            break;
        case RowStream::kTooLarge:
            return SheetParse::kTooLarge;
        case RowStream::kOutOfOrder:
            return SheetParse::kBroken; // rows out of order break the format
        }
    }
    if (x.hasError())
        return SheetParse::kBroken;
    sink->Finish();
    return SheetParse::kOk;
}

SheetReadStatus ReadXlsx(const QString &path, const SheetRowHandler &rows)
{
    // The steps run in a fixed order: directory sizes; the workbook found through _rels/.rels, or
    // xl/workbook.xml when that gives none; its sheets and date system; its relationships; shared
    // strings and styles; and last the chosen sheet, whose text needs both. A missing
    // shared-strings or styles part is allowed, but any other read failure or parse error refuses
    // the file.
    SheetReadStatus out;
    ZipArchive zip(path);
    if (!zip.IsOpen()) {
        out.error = CorruptMessage(path);
        return out;
    }
    auto fail = [&out, &path](ZipArchive::ReadOutcome r) {
        out.error = r == ZipArchive::kTooLarge ? TooLargeMessage(path) : CorruptMessage(path);
        return out;
    };
    if (zip.DirectoryShowsTooLarge())
        return fail(ZipArchive::kTooLarge);

    // The workbook part, through the package relationships.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    QByteArray bytes;
    // When several officeDocument relationships exist, the last one wins.
    if (zip.Read(QStringLiteral("_rels/.rels"), &bytes) == ZipArchive::kRead) {
        QVector<Relationship> rels;
        ParseRelationships(bytes, &rels);
        for (const Relationship &r : rels)
            if (r.type.endsWith(QLatin1String("/officeDocument")))
                workbookPart = ResolvePart(QString(), r.target);
    }
    ZipArchive::ReadOutcome got = zip.Read(workbookPart, &bytes);
    if (got != ZipArchive::kRead)
        return fail(got);

    struct SheetEntry {
        QString name, relId;
    };
    QVector<SheetEntry> sheets;
    XlsxContext ctx;
    {
        QXmlStreamReader x(bytes);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == QLatin1String("workbookPr")) {
                const auto v = x.attributes().value(QLatin1String("date1904"));
                ctx.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.name() == QLatin1String("sheet")) {
                SheetEntry e;
                // The sheet's name comes from the unprefixed name attribute, and its relationship
                // id from an id attribute in any namespace.
                for (const QXmlStreamAttribute &a : x.attributes()) {
                    if (a.name() == QLatin1String("name") && a.prefix().isEmpty())
                        e.name = a.value().toString();
                    else if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                        e.relId = a.value().toString();
                }
                sheets.append(e);
            }
        }
        if (x.hasError()) {
            out.error = CorruptMessage(path);
            return out;
        }
    }

    const QString folder = FolderOf(workbookPart);
    QVector<Relationship> rels;
    // Without a workbook relationships part, each sheet falls back to worksheets/sheet<N>.xml by
    // its position, and the other parts fall back to their usual names.
    if (zip.Read(RelsPathOf(workbookPart), &bytes) == ZipArchive::kRead)
        ParseRelationships(bytes, &rels);
    auto relOf = [&rels](const QString &id) -> const Relationship * {
        for (const Relationship &r : rels)
            if (r.id == id)
                return &r;
        return nullptr;
    };
    auto partOfType = [&](const char *suffix, const QString &fallback) {
        for (const Relationship &r : rels)
            if (r.type.endsWith(QLatin1String(suffix)))
                return ResolvePart(folder, r.target);
        return fallback;
    };

    // Worksheets only: a chart sheet has no cells.
    QVector<QPair<QString, QString>> worksheets; // name, part
    for (int i = 0; i < sheets.size(); ++i) {
        const Relationship *r = relOf(sheets.at(i).relId);
        // A sheet whose relationship names another type is skipped; a sheet with no relationship
        // at all is kept under the guessed path.
        if (r && !r->type.endsWith(QLatin1String("/worksheet")))
            continue;
        const QString part = r ? ResolvePart(folder, r->target)
                               : folder + QStringLiteral("/worksheets/sheet%1.xml").arg(i + 1);
        worksheets.append({sheets.at(i).name, part});
    }
    if (worksheets.isEmpty()) {
        out.error = NoSheetMessage(path);
        return out;
    }
    int chosen = 0;
    // The first worksheet named Sheet1, in any case, is read; otherwise the first worksheet.
    for (int i = 0; i < worksheets.size(); ++i) {
        if (worksheets.at(i).first.compare(QLatin1String("Sheet1"), Qt::CaseInsensitive) == 0) {
            chosen = i;
            break;
        }
    }

    const QString sstPart = partOfType("/sharedStrings", folder + QStringLiteral("/sharedStrings.xml"));
    got = zip.Read(sstPart, &bytes);
    if (got == ZipArchive::kRead) {
        if (!ParseSharedStrings(bytes, &ctx.sharedStrings)) {
            out.error = CorruptMessage(path);
            return out;
        }
    } else if (got != ZipArchive::kMissing) {
        return fail(got);
    }
    const QString stylesPart = partOfType("/styles", folder + QStringLiteral("/styles.xml"));
    got = zip.Read(stylesPart, &bytes);
    if (got == ZipArchive::kRead) {
        if (!ParseStyles(bytes, &ctx.xfKinds)) {
            out.error = CorruptMessage(path);
            return out;
        }
    } else if (got != ZipArchive::kMissing) {
        return fail(got);
    }

    // The earlier buffers are no longer needed while the sheet streams.
    bytes.clear();
    RowStream sink(rows);
    SheetParse parsed = SheetParse::kBroken;
    got = zip.Parse(worksheets.at(chosen).second, [&](QIODevice *xml) { parsed = ParseWorksheet(xml, ctx, &sink); });
    // The zip outcome is checked before the parse result: a part cut off for size or failing its
    // checksum makes the XML fail too, and the zip's reason is the more exact message. A sheet
    // part that the package lacks is reported as corrupt.
    if (got != ZipArchive::kRead)
        return fail(got == ZipArchive::kMissing ? ZipArchive::kBroken : got);
    switch (parsed) {
    case SheetParse::kBroken:
        out.error = CorruptMessage(path);
        return out;
    case SheetParse::kTooLarge:
        out.error = TooLargeMessage(path);
        return out;
    case SheetParse::kOk:
        break;
    }
    out.ok = true;
    out.sheetName = worksheets.at(chosen).first;
    return out;
}

// --- .xls ----------------------------------------------------------------
//
// freexl falls over (SIGSEGV) on some damaged files, so it runs in a child
// process: a bad file costs an error message, never the program.  The child
// is this same program started again (a fork of a program with threads may
// hang on a lock another thread held); it reads the file before main runs,
// writes plain records to its standard output, a pipe, and ends.  The parent
// turns them into text.  Records: 'N' len name | 'C' row col type payload |
// 'E' code | 'Z'.

enum XlsChildError : quint8 { kXlsCorrupt = 1, kXlsEncrypted = 2, kXlsNoSheet = 3 };

// Buffers up to 64 KiB between writes, retrying after EINTR and after partial writes. A write that
// returns 0 or another error makes Put and Flush return false.
class PipeWriter {
public:
    explicit PipeWriter(int fd) : fd_(fd) {}
    bool Put(const void *data, size_t n)
    {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            if (used_ == sizeof buf_ && !Flush())
                return false;
            const size_t k = qMin(n, sizeof buf_ - used_);
            memcpy(buf_ + used_, p, k);
            used_ += k;
            p += k;
            n -= k;
        }
        return true;
    }
    template <typename T> bool Put(T v) { return Put(&v, sizeof v); }
    bool Flush()
    {
        size_t off = 0;
        while (off < used_) {
            const ssize_t w = ::write(fd_, buf_ + off, used_ - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            off += size_t(w);
        }
        used_ = 0;
        return true;
    }

private:
    int fd_;
    char buf_[65536];
    size_t used_ = 0;
};

// Runs in the child; returns its exit status.
int XlsChild(const char *path, int fd)
{
    // Errors go out as an E record with exit status 0, so the parent can tell a bad file from a
    // child that died; status 1 only means the pipe refused a write. The sheet choice matches the
    // .xlsx reader. Values are written in this process's own byte order, which the parent shares
    // since it runs the same binary. The N record always precedes every cell.
    PipeWriter out(fd);
    auto fail = [&out](quint8 code) {
        out.Put('E');
        out.Put(code);
        out.Flush();
        return 0;
    };
    const void *h = nullptr;
    if (freexl_open(path, &h) != FREEXL_OK || !h)
        return fail(kXlsCorrupt);
    unsigned int info = 0;
    if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return fail(kXlsEncrypted);
    unsigned int count = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return fail(kXlsCorrupt);
    if (count == 0)
        return fail(kXlsNoSheet);
    unsigned short chosen = 0;
    const char *chosenName = nullptr;
    // Bounded by 0xFFFF because freexl takes sheet indices as unsigned short.
    for (unsigned int i = 0; i < count && i < 0xFFFF; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name) != FREEXL_OK || !name)
            continue;
        if (i == 0)
            chosenName = name;
        if (strcasecmp(name, "Sheet1") == 0) {
            chosen = static_cast<unsigned short>(i);
            chosenName = name;
            break;
        }
    }
    const quint32 nameLen = chosenName ? quint32(strlen(chosenName)) : 0;
    out.Put('N');
    out.Put(nameLen);
    out.Put(chosenName ? chosenName : "", nameLen);

    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(h, chosen) != FREEXL_OK
        || freexl_worksheet_dimensions(h, &rows, &columns) != FREEXL_OK)
        return fail(kXlsCorrupt);
    // Cells go out row by row and in column order within a row, the order RowStream needs on the
    // parent's side.
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                return fail(kXlsCorrupt);
            if (v.type == FREEXL_CELL_NULL)
                continue;
            bool ok = out.Put('C') && out.Put(quint32(r)) && out.Put(quint16(c)) && out.Put(quint8(v.type));
            switch (v.type) {
            case FREEXL_CELL_INT:
                ok = ok && out.Put(qint32(v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                ok = ok && out.Put(v.value.double_value);
                break;
            default: {
                // Text, shared text and date cells go out as a length followed by the bytes, which
                // the parent reads as UTF-8.
                const char *t = v.value.text_value ? v.value.text_value : "";
                const quint32 len = quint32(strlen(t));
                ok = ok && out.Put(len) && out.Put(t, len);
                break;
            }
            }
            if (!ok)
                return 1; // the parent stopped listening
        }
    }
    freexl_close(h);
    out.Put('Z');
    return out.Flush() ? 0 : 1;
}

// The child's entry: before anything of the program runs.
__attribute__((constructor)) void XlsChildEntry()
{
    // Runs as a static constructor in every start of the program. Only when VKT_XLS_CHILD is set
    // does it read that file and leave through _exit, so no other startup or static destruction of
    // the program runs in the child.
    if (const char *path = getenv("VKT_XLS_CHILD"))
        _exit(XlsChild(path, STDOUT_FILENO));
}

// The child's records as they arrive through the pipe: a record the pipe
// cut waits in the buffer for the rest of its bytes.
class RecordReader {
public:
    // Drops the bytes already taken first, so the buffer holds only unread data.
    void Append(const char *data, qsizetype n)
    {
        if (pos_ > 0) {
            d_.remove(0, pos_);
            pos_ = 0;
        }
        d_.append(data, n);
    }
    // Where a record starts: Rewind() goes back there when its bytes are not all in.
    void Mark() { mark_ = pos_; }
    void Rewind() { pos_ = mark_; }
    bool AtEnd() const { return pos_ == d_.size(); }
    template <typename T> bool Get(T *v)
    {
        if (pos_ + qsizetype(sizeof(T)) > d_.size())
            return false;
        memcpy(v, d_.constData() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool Text(QString *s)
    {
        quint32 len = 0;
        if (!Get(&len))
            return false;
        // On short bytes the length is backed out too, leaving pos_ where the length began.
        if (pos_ + qsizetype(len) > d_.size()) {
            pos_ -= sizeof len;
            return false;
        }
        *s = QString::fromUtf8(d_.constData() + pos_, qsizetype(len));
        pos_ += len;
        return true;
    }

private:
    QByteArray d_;
    qsizetype pos_ = 0, mark_ = 0;
};

SheetReadStatus ReadXls(const QString &path, const SheetRowHandler &rows)
{
    SheetReadStatus out;
    const QByteArray native = QFile::encodeName(path);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 action gives the child's standard
    // output a copy of the write end, and that copy does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out.error = UnreadableMessage(path, QString::fromLocal8Bit(strerror(errno)));
        return out;
    }
    // The child gets the parent's environment, with any inherited VKT_XLS_CHILD replaced by this
    // file's path; that variable is how XlsChildEntry knows it is the child.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "VKT_XLS_CHILD=", 14) != 0)
            env.emplace_back(*e);
    env.push_back("VKT_XLS_CHILD=" + native.toStdString());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char arg0[] = "vkt-xls-reader";
    char *argv[] = {arg0, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    // /proc/self/exe names the running binary, so the child runs exactly this program's code.
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or the read below would never see end of file after the
    // child exits.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        out.error = UnreadableMessage(path, QString::fromLocal8Bit(strerror(spawned)));
        return out;
    }

    // The records, turned into rows as they come, within a time and size limit.
    enum class Ended { Running, Done, ChildError, Malformed, TooManyCells, TooLarge, TimedOut, Closed };
    Ended ended = Ended::Running;
    quint8 childError = 0;
    RecordReader in;
    RowStream sink(rows);
    // Whole records from the buffer; Running when the rest has not come yet.
    auto take = [&]() -> Ended {
        // Each pass decodes one record from its mark. Running with the reader rewound means more
        // bytes are needed, and any other value ends the reading. An N record fills sheetName
        // directly.
        for (;;) {
            in.Mark();
            char tag = 0;
            if (!in.Get(&tag))
                return Ended::Running;
            if (tag == 'Z')
                return Ended::Done;
            if (tag == 'E') {
                if (!in.Get(&childError)) {
                    in.Rewind();
                    return Ended::Running;
                }
                return Ended::ChildError;
            }
            if (tag == 'N') {
                if (!in.Text(&out.sheetName)) {
                    in.Rewind();
                    return Ended::Running;
                }
                continue;
            }
            if (tag != 'C')
                return Ended::Malformed;
            quint32 row = 0;
            quint16 col = 0;
            quint8 type = 0;
            QString value;
            bool whole = in.Get(&row) && in.Get(&col) && in.Get(&type);
            if (whole && type == FREEXL_CELL_INT) {
                qint32 v = 0;
                whole = in.Get(&v);
                value = QString::number(v);
            } else if (whole && type == FREEXL_CELL_DOUBLE) {
                double v = 0;
                whole = in.Get(&v);
                value = SpreadsheetNumberText(v);
            } else if (whole) {
                // Text, shared text, and dates that freexl already writes as
                // YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or HH:MM:SS.
                whole = in.Text(&value);
            }
            if (!whole) {
                in.Rewind();
                return Ended::Running;
            }
            // A row past INT_MAX is clamped, and RowStream then refuses it as too large.
            switch (sink.Put(int(qMin<quint32>(row, INT_MAX)), int(col), value)) {
            case RowStream::kPut:
                break;
            case RowStream::kTooLarge:
                return Ended::TooManyCells;
            case RowStream::kOutOfOrder:
                return Ended::Malformed;
            }
        }
    };
    // Two minutes for the whole file, measured across all polls rather than per read.
    constexpr int kTimeoutMs = 120000;
    qint64 total = 0;
    QElapsedTimer clock;
    clock.start();
    char buf[65536];
    while (ended == Ended::Running) {
        const qint64 left = kTimeoutMs - clock.elapsed();
        if (left <= 0) {
            ended = Ended::TimedOut;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ended = Ended::TimedOut;
            break;
        }
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file before a Z or E record, as when the child is killed by a signal, ends as
        // Closed and is reported as corrupt.
        if (got <= 0) {
            ended = Ended::Closed;
            break;
        }
        total += got;
        if (total > kMaxPartBytes) {
            ended = Ended::TooLarge;
            break;
        }
        in.Append(buf, qsizetype(got));
        ended = take();
    }
    // Closing the read end first means a child still writing gets a broken pipe. Any end other
    // than Done, ChildError or Closed also kills the child, so waitpid cannot hang.
    close(fds[0]);
    // A child cut short may be writing still, or hanging on its file.
    if (ended != Ended::Done && ended != Ended::ChildError && ended != Ended::Closed)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A Z or E record counts only with a clean exit; anything else is reported as corrupt.
    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    switch (ended) {
    case Ended::Done:
        if (exitedWell) {
            // The last row is handed on only here, so a read that fails never finishes its last
            // row.
            sink.Finish();
            out.ok = true;
            return out;
        }
        break;
    case Ended::ChildError:
        if (!exitedWell)
            break;
        if (childError == kXlsEncrypted)
            out.error = QStringLiteral("文件已加密，无法读取：%1").arg(Native(path));
        else if (childError == kXlsNoSheet)
            out.error = NoSheetMessage(path);
        else
            out.error = CorruptMessage(path);
        return out;
    case Ended::TooLarge:
    case Ended::TooManyCells:
        out.error = TooLargeMessage(path);
        return out;
    default:
        break;
    }
    out.error = CorruptMessage(path);
    return out;
}

} // namespace

int SheetTable::ColumnCount() const
{
    // The widest of the header and every row, because rows may differ in length.
    qsizetype n = header.size();
    for (const QStringList &r : rows)
        n = qMax(n, r.size());
    return int(n);
}

QString SheetTable::Cell(int row, int column) const
{
    // A row out of range, or a column past that row's end, gives an empty text.
    if (row < 0 || row >= rows.size())
        return QString();
    return rows.at(row).value(column);
}

QString SpreadsheetNumberText(double value)
{
    // Fifteen significant digits, the precision a spreadsheet keeps, then
    // written out in full.
    return FormatFull15(value);
}

SheetReadStatus ReadSpreadsheetRows(const QString &path, const SheetRowHandler &rows)
{
    // The reader is chosen by the first bytes, not by the file name's extension, and any other
    // start is refused as corrupt.
    SheetReadStatus out;
    if (!CheckReadable(path, &out.error))
        return out;
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray magic = f.read(8);
    f.close();
    if (magic.startsWith("PK\x03\x04"))
        return ReadXlsx(path, rows);
    if (magic == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return ReadXls(path, rows);
    out.error = CorruptMessage(path);
    return out;
}

namespace {

// The rows gathered into a table.
SheetReadResult Gathered(const std::function<SheetReadStatus(const SheetRowHandler &)> &read)
{
    // On failure the table is emptied, so rows handed before the error are never returned with it.
    SheetReadResult out;
    const SheetRowHandler gather{[&out](const QStringList &header) { out.table.header = header; },
                                 [&out](int, const QStringList &cells) { out.table.rows.append(cells); }};
    static_cast<SheetReadStatus &>(out) = read(gather);
    if (!out.ok)
        out.table = {};
    return out;
}

// Each line of text: a line ends at CR LF, LF or a lone CR; a break at the
// very end opens no further line.
void ForEachLine(const QString &text, const std::function<void(const QString &line)> &line)
{
    // "a\r\nb\rc\n" gives a, b and c; "a\n\nb" keeps the empty middle line; empty text gives no
    // line at all.
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('\r'))
            ++i;
        line(text.mid(start, i - start));
        if (i < n && text.at(i) == QLatin1Char('\r'))
            ++i;
        if (i < n && text.at(i) == QLatin1Char('\n'))
            ++i;
        start = i;
    }
}

// The decoded text of a file, or the message why there is none.
bool ReadText(const QString &path, QString *text, QString *error,
              const std::function<bool(const QString &firstLine)> &tryUtf8, QStringList *encodingsTried)
{
    // The file is read whole after the size check and handed to DecodeTextFile together with
    // tryUtf8. The encodings it tried are reported even when decoding fails.
    QString why;
    if (!CheckReadable(path, &why)) {
        if (error)
            *error = why;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = UnreadableMessage(path, f.errorString());
        return false;
    }
    if (f.size() > kMaxPartBytes) {
        if (error)
            *error = TooLargeMessage(path);
        return false;
    }
    DecodedText decoded = DecodeTextFile(f.readAll(), tryUtf8);
    if (encodingsTried)
        *encodingsTried = decoded.tried;
    if (!decoded.ok) {
        // Like every other bad line: the file is refused whole, nothing taken from it.
        if (error)
            *error = QStringLiteral("%1，没有导入任何数据：%2").arg(UndecodableLineText(decoded), Native(path));
        return false;
    }
    *text = std::move(decoded.text);
    return true;
}

} // namespace

SheetReadResult ReadSpreadsheet(const QString &path)
{
    return Gathered([&path](const SheetRowHandler &rows) { return ReadSpreadsheetRows(path, rows); });
}

bool ReadTextLines(const QString &path, QStringList *lines, QString *error,
                   const std::function<bool(const QString &firstLine)> &tryUtf8, QStringList *encodingsTried)
{
    lines->clear();
    QString text;
    if (!ReadText(path, &text, error, tryUtf8, encodingsTried))
        return false;
    ForEachLine(text, [lines](const QString &line) { lines->append(line); });
    return true;
}

QString EncodingsTriedText(const QStringList &encodingsTried)
{
    // A file read as GBK alone (as the Parts have it) keeps the Parts' own words.
    if (encodingsTried.isEmpty() || encodingsTried == QStringList{QStringLiteral("GBK")})
        return QString();
    // With two encodings tried, the note joins them with 、 and adds 都. With a single one other
    // than GBK, it names only that one.
    return QStringLiteral("（文本文件按 %1 编码读取，%2没有找到所需字段）")
        .arg(encodingsTried.join(QStringLiteral("、")), encodingsTried.size() > 1 ? QStringLiteral("都") : QString());
}

SheetReadStatus ReadTabTextRows(const QString &path, const SheetRowHandler &rows, const QStringList &captions)
{
    // holdsCaptions answers whether a first line carries every caption, trimmed, among its
    // tab-separated fields, and it is handed to the decoder as tryUtf8. Without captions it stays
    // empty. The first line becomes the header and each later line a row numbered from 0.
    SheetReadStatus out;
    std::function<bool(const QString &)> holdsCaptions;
    if (!captions.isEmpty())
        holdsCaptions = [&captions](const QString &firstLine) {
            QStringList header;
            SplitText(firstLine, header, QLatin1Char('\t'));
            for (QString &cell : header)
                cell = cell.trimmed();
            for (const QString &caption : captions)
                if (!header.contains(caption))
                    return false;
            return true;
        };
    QString text;
    if (!ReadText(path, &text, &out.error, holdsCaptions, &out.encodingsTried))
        return out;
    // The lines split one at a time: the text is all that is held.
    int index = -1;
    QStringList fields;
    ForEachLine(text, [&](const QString &line) {
        SplitText(line, fields, QLatin1Char('\t'));
        if (index < 0) {
            if (rows.header)
                rows.header(fields);
        } else if (rows.row) {
            rows.row(index, fields);
        }
        ++index;
    });
    // Only empty text leaves index at -1; a file holding a single line break still gives an empty
    // header and counts as read.
    if (index < 0) {
        out.error = QStringLiteral("文件中没有任何内容：%1").arg(Native(path));
        return out;
    }
    out.ok = true;
    return out;
}

SheetReadResult ReadTabText(const QString &path, const QStringList &captions)
{
    return Gathered([&](const SheetRowHandler &rows) { return ReadTabTextRows(path, rows, captions); });
}

} // namespace vkt
