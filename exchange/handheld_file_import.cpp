#include "handheld_file_import.h"

#include "core/barcode_cut.h"
#include "core/gbk.h"
#include "core/session.h"
#include "core/text_helpers.h"
#include "db/gateway.h"
#include "db/beside_wait.h"
#include "documents/document_posting.h"
#include "documents/line_set_posting.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QStorageInfo>
#include <algorithm>
#include <atomic>
#include <map>

namespace vkt
{

HandheldFile ReadHandheldFile(const QString &path)
{
    HandheldFile f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        f.error = file.errorString();
        return f;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        f.error = file.errorString();
        return f;
    }
    // Handheld files are GBK: UTF-8 only with its mark.  A line that does not
    // decode would post a garbage barcode; the file is refused naming it.
    const DecodedText decoded = DecodeTextFile(bytes, [](const QString &) { return false; });
    if (!decoded.ok) {
        f.error = UndecodableLineText(decoded) + QStringLiteral("，没有导入任何数据");
        return f;
    }
    f.ok = true;
    f.size = bytes.size();
    f.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    f.lines = SplitHandheldLines(decoded.text);
    // The breaks as bytes: in GBK and UTF-8 no CR or LF byte is part of
    // another character, so these are the text's breaks.
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        if (bytes[i] == '\r' || bytes[i] == '\n')
            f.lineEnds << i + 1;
    }
    f.bytes = bytes;
    return f;
}

QStringList SplitHandheldLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

int HandheldCutLength(const QStringList &fields)
{
    if (fields.size() < 7)
        return 0;
    bool ok = false;
    const int n = TrimControl(fields.at(6)).toInt(&ok, 10);
    return ok && n > 0 ? n : 0;
}

namespace
{

// Head parts and fields each kind reads (positions from 1): a record whose
// lists, split with the separator appended, do not reach them lacks one.
struct KindNeeds {
    const char *kind;
    int heads; // the kind is head part 1
    int fields;
};
constexpr KindNeeds kNeeds[] = {
    {"RK", 3, 4}, {"CK", 4, 6}, {"PD", 3, 4}, {"YD", 2, 4}, {"YK", 4, 4}, {"UD", 1, 1},
};

const KindNeeds *NeedsOf(const QString &kind)
{
    for (const KindNeeds &k : kNeeds)
        if (kind == QLatin1String(k.kind))
            return &k;
    return nullptr;
}

} // namespace

namespace
{

// One line read as a record: its kind, head and fields, and whether it is to
// be applied, only logged, or skipped for a missing part.
struct HandheldRecord {
    QString kind;
    QStringList head, fields;
    QString barcode, code;
    HandheldLineResult check; // Applied: to be applied
    QString h(int k) const { return TrimControl(head.value(k - 1)); }
    QString f(int k) const { return TrimControl(fields.value(k - 1)); }
};

// The pieces of text between separators, each a text of its own, and one
// empty piece after them: SplitText of text with the separator appended.
void SplitClosed(QStringView text, QStringList &list, QChar separator)
{
    list.clear();
    list.reserve(std::count(text.cbegin(), text.cend(), separator) + 2);
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            list.append(text.sliced(from, i - from).toString());
            from = i + 1;
        }
    }
    list.append(text.sliced(from).toString());
    list.append(QStringLiteral(""));
}

HandheldRecord ReadHandheldRecord(const QString &line)
{
    HandheldRecord r;
    // Each list ends with one empty piece, as if split with its separator
    // appended: the field after the last one written reads as empty.  The
    // head (before the first "|") and the fields (up to the next) are split
    // as views of the line: copying the line and its parts to append the
    // separators cost a 10,000-record drive more than the pieces themselves.
    const QStringView text = line.isNull() ? QStringView(u"") : QStringView(line);
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    QStringView fields = bar < 0 ? QStringView(u"") : text.sliced(bar + 1);
    const qsizetype next = fields.indexOf(QLatin1Char('|'));
    if (next >= 0)
        fields = fields.first(next);
    SplitClosed(bar < 0 ? text : text.first(bar), r.head, QLatin1Char('-'));
    SplitClosed(fields, r.fields, QLatin1Char(','));
    r.kind = r.head.value(0);
    // The product code: the first n characters of the barcode, n the seventh
    // field; not the configured barcode rule.
    r.barcode = r.f(1);
    const int cut = HandheldCutLength(r.fields);
    r.code = cut == 0 || cut > r.barcode.size() ? r.barcode : r.barcode.left(cut);
    const KindNeeds *needs = NeedsOf(r.kind);
    if (!needs)
        r.check = {HandheldLineResult::LoggedOnly, QString()};
    else if (r.head.size() < needs->heads)
        r.check = {HandheldLineResult::Skipped, QStringLiteral("记录头缺少第%1项").arg(r.head.size() + 1)};
    else if (r.fields.size() < needs->fields)
        r.check = {HandheldLineResult::Skipped, QStringLiteral("缺少第%1个字段").arg(r.fields.size() + 1)};
    return r;
}

InboundLine InboundOf(const HandheldRecord &r)
{
    return {r.barcode, r.code, r.f(2), r.f(3), r.h(3), r.h(2), r.f(4)};
}

OutboundLine OutboundOf(const HandheldRecord &r, const ProductPrices &prices)
{
    // A head without customer, or one of blanks, is the walk-in customer.
    QString customer = r.h(4);
    if (customer.isEmpty())
        customer = QStringLiteral("普通客户");
    return {r.barcode, r.code, r.f(2), r.f(3), r.h(3), r.h(2), r.f(4), r.f(5), r.f(6), prices.salePrice,
            prices.costPrice, customer};
}

StocktakeLine StocktakeOf(const HandheldRecord &r) { return {r.barcode, r.code, r.h(3), r.h(2), r.f(2), r.f(3), r.f(4)}; }

CheckLine CheckOf(const HandheldRecord &r) { return {r.barcode, r.h(2), r.f(2), r.f(3), r.f(4)}; }

TransferLine TransferOf(const HandheldRecord &r)
{
    return {r.barcode, r.code, r.h(3), r.h(4), r.h(2), r.f(2), r.f(3), r.f(4)};
}

QStringList ProductValues(const HandheldRecord &r)
{
    QStringList values;
    for (int k = 1; k <= 11; ++k)
        values << r.f(k);
    return values;
}

} // namespace

HandheldLineResult ApplyHandheldLine(LoginSession &s, const QString &line, const ProductUpload &product)
{
    const HandheldRecord rec = ReadHandheldRecord(line);
    const QString &kind = rec.kind;
    DbGateway &db = s.Db();
    // Read for every line, whatever its kind; a failed read gives 0.
    const ProductPrices prices = ReadProductPrices(db, rec.code);
    if (rec.check.outcome != HandheldLineResult::Applied)
        return rec.check;

    DbTransaction tx(db);
    if (!tx.Active())
        return {HandheldLineResult::Failed, db.LastErrorText()};
    PostingResult r;
    CommLog *log = &s.Log();
    if (kind == QLatin1String("UD")) {
        const ProductUploadOutcome o = product ? product(s, ProductValues(rec))
                                               : ProductUploadOutcome{false, QStringLiteral("no product upload")};
        if (!o.ok)
            return {HandheldLineResult::Failed, o.error};
    } else {
        StockRow stock;
        if (kind == QLatin1String("RK") || kind == QLatin1String("CK") || kind == QLatin1String("YK")) {
            QString error;
            stock = ReadStockRow(db, rec.code, rec.h(3), &error);
            if (!error.isEmpty())
                return {HandheldLineResult::Failed, error};
        }
        if (kind == QLatin1String("RK")) {
            InboundOptions o;
            o.stockRow = stock;
            r = PostInboundLine(db, log, InboundOf(rec), o);
        } else if (kind == QLatin1String("CK")) {
            OutboundOptions o;
            o.customerInKey = true;
            o.warnLowStock = true;
            o.stockRow = stock;
            r = PostOutboundLine(db, log, OutboundOf(rec, prices), o);
        } else if (kind == QLatin1String("PD")) {
            r = PostStocktakeLine(db, log, StocktakeOf(rec), {});
        } else if (kind == QLatin1String("YD")) {
            r = PostCheckLine(db, log, CheckOf(rec), {});
        } else {
            TransferOptions o;
            o.sourceStockRow = stock;
            r = PostTransferLine(db, log, TransferOf(rec), o);
        }
        if (!r.ok)
            return {HandheldLineResult::Failed, r.error};
    }
    if (!tx.Commit())
        return {HandheldLineResult::Failed, db.LastErrorText()};
    return {};
}

namespace
{

// Records of one document kind, in file order, posted as one set: the same
// rows and figures as ApplyHandheldLine one after another.
LineSetResult PostHandheldSet(DbGateway &db, CommLog *log, const QString &kind, const QVector<HandheldRecord> &run)
{
    if (kind == QLatin1String("RK")) {
        QList<InboundLine> lines;
        lines.reserve(run.size());
        for (const HandheldRecord &r : run)
            lines << InboundOf(r);
        return PostInboundLineSet(db, log, lines, QuantityRule::Upload);
    }
    if (kind == QLatin1String("CK")) {
        QStringList codes;
        for (const HandheldRecord &r : run)
            codes << r.code;
        // As line by line: prices that cannot be read count 0.
        const std::map<QString, ProductPrices> prices = ReadProductPriceSet(db, codes, nullptr);
        QList<OutboundLine> lines;
        lines.reserve(run.size());
        for (const HandheldRecord &r : run) {
            const auto p = prices.find(r.code);
            lines << OutboundOf(r, p == prices.end() ? ProductPrices{} : p->second);
        }
        OutboundSetOptions o;
        o.warnLowStock = true;
        return PostOutboundLineSet(db, log, lines, o);
    }
    if (kind == QLatin1String("PD")) {
        QList<StocktakeLine> lines;
        lines.reserve(run.size());
        for (const HandheldRecord &r : run)
            lines << StocktakeOf(r);
        return PostStocktakeLineSet(db, log, lines, QuantityRule::Upload);
    }
    if (kind == QLatin1String("YD")) {
        QList<CheckLine> lines;
        lines.reserve(run.size());
        for (const HandheldRecord &r : run)
            lines << CheckOf(r);
        return PostCheckLineSet(db, log, lines, QuantityRule::Upload);
    }
    QList<TransferLine> lines;
    lines.reserve(run.size());
    for (const HandheldRecord &r : run)
        lines << TransferOf(r);
    return PostTransferLineSet(db, log, lines, QuantityRule::Upload);
}

// What one pass over the lines came to.
struct HandheldPass {
    bool ok = true;
    int failedLine = 0; // from 1; 0 when no line is to blame (a statement of a set)
    QString error;
    int applied = 0;
    int skipped = 0;
    bool commitUnknown = false; // the COMMIT's answer was lost and not found out: it may stand
};

// Applies lines[from..] inside the caller's transaction, each line logged
// before what it causes.  Set-based, the records between two product
// records or two kinds go as one set (a product record may change the
// prices the next outbound lines take, an inbound set the stock the next
// outbound set warns on); else one by one, to name a failing line.
// read: the records from from on, read already (or empty: read here).
HandheldPass ApplyHandheldLines(LoginSession &work, const QString &fileName, const QStringList &lines, int from,
                                const ProductUpload &product, bool oneByOne, const std::function<void(int)> &taken,
                                QVector<HandheldRecord> read = {})
{
    CommLog &log = work.Log();
    HandheldPass pass;
    auto fail = [&pass](int index, const QString &error) {
        pass.ok = false;
        pass.failedLine = index + 1;
        pass.error = error;
        return pass;
    };
    auto take = [&](const HandheldLineResult &r) {
        if (r.outcome == HandheldLineResult::Applied)
            ++pass.applied;
        if (r.outcome == HandheldLineResult::Skipped)
            ++pass.skipped;
    };
    auto logLine = [&](int i) {
        log.Add(lines.at(i));
        if (taken)
            taken(i + 1);
    };
    auto logSkip = [&](int i, const HandheldLineResult &r) {
        if (r.outcome == HandheldLineResult::Skipped)
            log.Add(QStringLiteral("Warn|%1 第%2条未导入（%3）：%4").arg(fileName).arg(i + 1).arg(r.reason, lines.at(i)));
    };
    int i = from;
    while (i < lines.size()) {
        if (oneByOne) {
            logLine(i);
            const HandheldLineResult r = ApplyHandheldLine(work, lines.at(i), product);
            if (r.outcome == HandheldLineResult::Failed)
                return fail(i, r.reason);
            take(r);
            logSkip(i, r);
            ++i;
            continue;
        }
        QString kind;
        QVector<HandheldRecord> run;
        QVector<int> at;
        for (; i < lines.size(); ++i) {
            HandheldRecord rec = read.isEmpty() ? ReadHandheldRecord(lines.at(i)) : std::move(read[i - from]);
            const bool applies = rec.check.outcome == HandheldLineResult::Applied;
            if (applies && (rec.kind == QLatin1String("UD") ? !run.isEmpty() : !kind.isEmpty() && rec.kind != kind))
                break;
            logLine(i);
            if (applies && rec.kind == QLatin1String("UD")) {
                const ProductUploadOutcome o =
                    product ? product(work, ProductValues(rec))
                            : ProductUploadOutcome{false, QStringLiteral("no product upload")};
                if (!o.ok)
                    return fail(i, o.error);
                take(rec.check);
                ++i;
                break;
            }
            take(rec.check);
            logSkip(i, rec.check);
            if (applies) {
                kind = rec.kind;
                run << std::move(rec);
                at << i;
            }
        }
        if (run.isEmpty())
            continue;
        const LineSetResult r = PostHandheldSet(work.Db(), &log, kind, run);
        if (!r.ok)
            return fail(r.failedIndex < 0 ? -1 : at.at(r.failedIndex), r.error);
    }
    return pass;
}

HandheldImportRecord RecordOf(DbResult &r, int first)
{
    HandheldImportRecord rec;
    rec.found = true;
    rec.id = r.Value(first).toLongLong();
    rec.fileName = r.Value(first + 1).toString();
    rec.time = r.Value(first + 2).toString();
    rec.lineCount = r.Value(first + 3).toInt();
    rec.linesDone = r.Value(first + 4).toInt();
    rec.linesApplied = r.Value(first + 5).toInt();
    return rec;
}

} // namespace

HandheldImportRecord FindHandheldImport(DbGateway &db, qint64 size, const QString &sha256, QString *error)
{
    HandheldImportRecord rec;
    DbResult r = db.Exec(QStringLiteral("SELECT TOP 1 Id, FileName, ImportTime, LineCount, LinesDone, LinesApplied "
                                        "FROM HHFILE WHERE Sha256 = ? AND FileSize = ? ORDER BY Id DESC"),
                         {sha256, size});
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return rec;
    }
    if (r.Next())
        rec = RecordOf(r, 0);
    return rec;
}

namespace
{

std::function<void()> &BeforeWriteHook()
{
    static std::function<void()> hook;
    return hook;
}

// What earlier imports took of a file: an import of these very bytes, or
// else the longest import of bytes that begin the file and end at one of
// its line breaks, with its lines taken (all, or as far as an older
// version's stopped run came).
struct HandheldEarlier {
    HandheldImportRecord same;
    HandheldImportRecord prefix;
    int taken = 0; // the first lines of the file that prefix took
    bool SameAs(const HandheldEarlier &o) const
    {
        auto eq = [](const HandheldImportRecord &a, const HandheldImportRecord &b) {
            return a.found == b.found && a.id == b.id && a.linesDone == b.linesDone && a.linesApplied == b.linesApplied;
        };
        return eq(same, o.same) && eq(prefix, o.prefix) && taken == o.taken;
    }
};

// hashes: the SHA-256 of the file's first bytes by their count, kept
// between calls (the check in the write transaction then hashes nothing).
HandheldEarlier FindEarlierImports(DbGateway &db, const HandheldFile &file, std::map<qint64, QString> &hashes,
                                   QString *error)
{
    HandheldEarlier e;
    e.same = FindHandheldImport(db, file.size, file.sha256, error);
    if (e.same.found || !error->isEmpty())
        return e;
    // A few rows: those of shorter files.  Longest first; among rows of one
    // size the latest.
    DbResult r = db.Exec(QStringLiteral("SELECT FileSize, Sha256, Id, FileName, ImportTime, LineCount, LinesDone, "
                                        "LinesApplied FROM HHFILE WHERE FileSize < ? AND LineCount > 0 AND "
                                        "LinesDone > 0 ORDER BY FileSize DESC, Id DESC"),
                         {file.size});
    if (!r.Ok()) {
        *error = r.errorText;
        return e;
    }
    while (r.Next()) {
        const qint64 size = r.Value(0).toLongLong();
        const int lines = r.Value(5).toInt();
        const int taken = qMin(r.Value(6).toInt(), lines);
        // Its bytes are the file's first lines only when they end at the
        // break of the line it counted last.
        if (taken <= e.taken || lines > file.lineEnds.size() || file.lineEnds.at(lines - 1) != size)
            continue;
        QString &hash = hashes[size];
        if (hash.isEmpty())
            hash = QString::fromLatin1(
                QCryptographicHash::hash(QByteArrayView(file.bytes).first(size), QCryptographicHash::Sha256).toHex());
        if (hash != r.Value(1).toString())
            continue;
        e.prefix = RecordOf(r, 2);
        e.taken = taken;
    }
    return e;
}

} // namespace

void SetBeforeHandheldWriteHook(std::function<void()> hook)
{
    BeforeWriteHook() = std::move(hook);
}

QString FindHandheldFile(const QString &folder, const QString &name)
{
    if (TrimControl(folder).isEmpty() || name.isEmpty())
        return {};
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile())
        return dir.filePath(name);
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return {};
}

QString HandheldDriveGuess()
{
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady())
            continue;
        const QString root = v.rootPath();
        const QByteArray fs = v.fileSystemType().toLower();
        if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
            fs == "vfat" || fs == "exfat" || fs == "msdos")
            return root;
    }
    return {};
}

namespace
{

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

HandheldFileImport::HandheldFileImport(LoginSession &session, QString folder, QString fileName, ProductUpload product,
                                       QObject *parent)
    : QObject(parent), session_(session), folder_(TrimControl(folder)), fileName_(std::move(fileName)),
      product_(std::move(product))
{
}

void HandheldFileImport::SetStatus(const QString &text)
{
    status_ = text;
    emit StatusChanged(text);
}

void HandheldFileImport::End(Outcome outcome)
{
    ended_ = true;
    outcome_ = outcome;
    switch (outcome) {
    case Outcome::Done: {
        QString text = QStringLiteral("%1 导入完成（%2条）").arg(fileName_).arg(position_);
        if (skipped_ > 0)
            text += QStringLiteral("，其中%1条未导入（见通信日志）").arg(skipped_);
        SetStatus(text);
        break;
    }
    case Outcome::Unreadable:
        SetStatus(QStringLiteral("%1 无法读取：%2").arg(fileName_, error_));
        break;
    case Outcome::Declined:
        SetStatus(QStringLiteral("%1 未导入：内容已导入过").arg(fileName_));
        break;
    case Outcome::ImportedElsewhere:
        SetStatus(QStringLiteral("%1 未导入：此期间内容已由其他服务器导入").arg(fileName_));
        break;
    case Outcome::Failed:
        // Not "导入失败" when the import may stand.
        SetStatus(failedLine_ > 0
                      ? QStringLiteral("%1 第%2条导入失败，已停止：%3").arg(fileName_).arg(failedLine_).arg(error_)
                  : commitUnknown_ ? QStringLiteral("%1 %2").arg(fileName_, error_)
                                   : QStringLiteral("%1 导入失败：%2").arg(fileName_, error_));
        break;
    case Outcome::Cancelled:
        SetStatus(QStringLiteral("%1 导入已停止（%2/%3条）").arg(fileName_).arg(position_).arg(lines_.size()));
        break;
    case Outcome::Running:
    case Outcome::NoFolder:
    case Outcome::Empty:
        break;
    }
    emit Finished(outcome);
}

namespace
{

// What a run writes with, read from the session on the GUI thread.
struct HandheldWork {
    DbConnectParams params;
    QStringList captions;
    QString priceRight;
    QString fileName;
    HandheldFile file;
    HandheldEarlier earlier; // as read before: the write transaction checks it still stands
    std::map<qint64, QString> hashes;
    bool resume = false; // go on after the last line of earlier.same, in its row
    int from = 0;        // the lines taken before
    ProductUpload product;
};

struct HandheldWorkResult {
    HandheldPass pass;
    bool elsewhere = false; // another server imported the content meanwhile
    QStringList log; // the lines and what they caused, for the session's log
};

// Any number: the key that serialises handheld imports on the server.
constexpr qint64 kHandheldImportKey = 0x766b7468686669;

// The whole file in one transaction with its HHFILE row, on a connection
// (and a session) of its own: nothing of it stays unless all of it does.
HandheldWorkResult WriteHandheldFile(const HandheldWork &w, const std::function<void(int)> &taken)
{
    HandheldWorkResult out;
    LoginSession work;
    work.PriceRight = w.priceRight;
    work.ColumnCaptions = w.captions;
    work.LoggedIn = true;
    DbGateway &db = work.Db();
    QString error;
    if (!db.Open(w.params, &error)) {
        out.pass = {false, 0, error};
        return out;
    }
    const int from = w.from;
    qint64 id = w.earlier.same.id;
    const int appliedBefore = w.resume ? w.earlier.same.linesApplied : w.earlier.prefix.linesApplied;
    std::map<qint64, QString> hashes = w.hashes;
    QString failure;
    bool elsewhere = false;
    auto claimFile = [&] {
        // The check before ran outside this transaction: another server may
        // have imported the file since.  Under the lock that serialises
        // imports (on the database file the write lock this transaction
        // holds) what earlier imports took must still stand as read, or the
        // lines would be posted twice.
        const QString lock = db.Dialect().KeyLock();
        if (!lock.isEmpty()) {
            DbResult r = db.Exec(lock, {kHandheldImportKey});
            if (!r.Ok()) {
                failure = r.errorText;
                return false;
            }
        }
        QString readError;
        const HandheldEarlier found = FindEarlierImports(db, w.file, hashes, &readError);
        if (!readError.isEmpty()) {
            failure = readError;
            return false;
        }
        if (!found.SameAs(w.earlier)) {
            elsewhere = true;
            failure = QStringLiteral("此期间内容已由其他服务器导入");
            return false;
        }
        if (w.resume)
            return true;
        const QString now = Now();
        DbResult r = db.Exec(QStringLiteral("INSERT INTO HHFILE (FileName, FileSize, Sha256, ImportTime, "
                                            "LineCount, LinesDone, LinesApplied) VALUES (?, ?, ?, ?, ?, 0, 0)"),
                             {w.fileName, w.file.size, w.file.sha256, now, int(w.file.lines.size())});
        DbResult last;
        if (r.Ok())
            last = db.Exec(QStringLiteral("SELECT MAX(Id) FROM HHFILE WHERE Sha256 = ? AND ImportTime = ?"),
                           {w.file.sha256, now});
        if (!r.Ok() || !last.Ok() || !last.Next()) {
            failure = !r.Ok() ? r.errorText : last.Ok() ? db.LastErrorText() : last.errorText;
            return false;
        }
        id = last.Value(0).toLongLong();
        return true;
    };
    auto updateFile = [&](int applied) {
        DbResult u = db.Exec(QStringLiteral("UPDATE HHFILE SET LinesDone = ?, LinesApplied = ? WHERE Id = ?"),
                             {int(w.file.lines.size()), appliedBefore + applied, id});
        if (!u.Ok())
            failure = u.errorText;
        return u.Ok();
    };
    // A drive of one kind of record (no product, no prices read) is one set.
    // On the database file that set is staged before the write lock and the
    // HHFILE rows go into its transaction: the lock is held for the copying
    // only.  applied: the records the set takes.
    // The records read to tell are the set's: not read twice.
    int applied = 0;
    QVector<HandheldRecord> read;
    auto oneSet = [&] {
        if (db.Kind() != DbKind::Access)
            return false;
        QString kind;
        read.clear();
        read.reserve(w.file.lines.size() - from);
        for (int i = from; i < w.file.lines.size(); ++i) {
            read << ReadHandheldRecord(w.file.lines.at(i));
            const HandheldRecord &rec = read.last();
            if (rec.check.outcome != HandheldLineResult::Applied)
                continue;
            if (rec.kind == QLatin1String("UD") || rec.kind == QLatin1String("CK") ||
                (!kind.isEmpty() && rec.kind != kind)) {
                read.clear();
                return false;
            }
            kind = rec.kind;
            ++applied;
        }
        if (kind.isEmpty())
            read.clear();
        return !kind.isEmpty();
    };
    auto attempt = [&](bool oneByOne) {
        HandheldPass failed{false, 0, QString()};
        if (!oneByOne && oneSet()) {
            LineSetAround around(db, claimFile, [&] { return updateFile(applied); });
            return ApplyHandheldLines(work, w.fileName, w.file.lines, from, w.product, false, taken, std::move(read));
        }
        DbTransaction tx(db);
        if (!tx.Active()) {
            failed.error = db.LastErrorText();
            return failed;
        }
        if (!claimFile()) {
            failed.error = failure;
            return failed;
        }
        HandheldPass pass = ApplyHandheldLines(work, w.fileName, w.file.lines, from, w.product, oneByOne, taken);
        if (!pass.ok)
            return pass;
        if (!updateFile(pass.applied)) {
            failed.error = failure;
            return failed;
        }
        if (!tx.Commit()) {
            failed.commitUnknown = db.LastCommitUnknown();
            failed.error = CommitFailedText(db, db.LastErrorText());
            return failed;
        }
        return pass;
    };
    if (BeforeWriteHook())
        BeforeWriteHook()();
    out.pass = attempt(false);
    out.elsewhere = elsewhere;
    // Not after a COMMIT that may have stood: the user is told so instead.
    if (!out.pass.ok && out.pass.failedLine == 0 && !elsewhere && !out.pass.commitUnknown) {
        // A set's statement names no line: the lines again one by one, so the
        // message names the one that fails (rare; its cost no matter).
        work.Log().Clear();
        out.pass = attempt(true);
    }
    out.log = work.Log().Lines();
    return out;
}

} // namespace

HandheldFileImport::Outcome HandheldFileImport::Run(bool beside)
{
    if (folder_.isEmpty()) {
        End(Outcome::NoFolder);
        return outcome_;
    }
    auto besideOrHere = [beside](const std::function<void()> &work) {
        if (beside)
            RunBesideEventLoop(work, QEventLoop::ExcludeUserInputEvents);
        else
            work();
    };
    const QString found = FindHandheldFile(folder_, fileName_);
    const QString path = found.isEmpty() ? QDir(folder_).filePath(fileName_) : found;
    HandheldWork w;
    besideOrHere([&] { w.file = ReadHandheldFile(path); });
    if (!w.file.ok) {
        error_ = w.file.error;
        End(Outcome::Unreadable);
        return outcome_;
    }
    lines_ = w.file.lines;
    if (lines_.isEmpty()) {
        End(Outcome::Empty);
        return outcome_;
    }
    if (!session_.PostingRefusal.isEmpty()) {
        // Without the one-row-per-key indexes the stock upserts cannot run:
        // the file stays on the drive for a later import.
        error_ = QStringLiteral("数据库缺少唯一索引（%1）").arg(session_.PostingRefusal);
        End(Outcome::Failed);
        return outcome_;
    }
    w.earlier = FindEarlierImports(session_.Db(), w.file, w.hashes, &error_);
    if (!error_.isEmpty()) {
        End(Outcome::Failed);
        return outcome_;
    }
    const HandheldImportRecord &before = w.earlier.same;
    if (before.found && !before.Complete()) {
        // An earlier run stopped after its last committed line: go on there.
        w.resume = true;
        w.from = position_ = qMin(before.linesDone, int(lines_.size()));
        session_.Log().Add(QStringLiteral("Warn|%1 上次导入到第%2条停止，从第%3条继续")
                               .arg(fileName_)
                               .arg(position_)
                               .arg(position_ + 1));
    } else if (w.earlier.prefix.found) {
        // The handheld wrote on after an import of the file: the lines
        // after those it took are new.
        w.from = position_ = w.earlier.taken;
        session_.Log().Add(QStringLiteral("Warn|%1 前%2条已于 %3 导入，从第%4条继续")
                               .arg(fileName_)
                               .arg(position_)
                               .arg(w.earlier.prefix.time)
                               .arg(position_ + 1));
    } else if (before.found) {
        const QString question =
            QStringLiteral("%1 的内容已于 %2 导入过（当时的文件 %3，%4条，导入%5条）。\n再次导入会把这些记录再记一遍，"
                           "是否再次导入？")
                .arg(fileName_, before.time, before.fileName)
                .arg(before.lineCount)
                .arg(before.linesApplied);
        if (!AskAgain || !AskAgain(question)) {
            End(Outcome::Declined);
            return outcome_;
        }
    }
    if (cancel_) {
        End(Outcome::Cancelled);
        return outcome_;
    }
    w.params = session_.Db().Params();
    w.captions = session_.ColumnCaptions;
    w.priceRight = session_.PriceRight;
    w.fileName = fileName_;
    w.product = product_;

    // The count of lines taken, shown as they go: at once here, through
    // the event loop from beside it.
    QObject here;
    std::atomic<int> latest{0};
    int shown = 0;
    auto show = [&](int n) {
        if (n > shown) {
            shown = n;
            SetStatus(QStringLiteral("正在导入 %1 ...   条数： %2").arg(fileName_).arg(n));
        }
    };
    HandheldWorkResult r;
    besideOrHere([&] {
        r = WriteHandheldFile(w, [&](int n) {
            latest = n;
            if (n > 10 && n % 100 != 0)
                return;
            if (beside)
                QMetaObject::invokeMethod(&here, [&show, n] { show(n); }, Qt::QueuedConnection);
            else
                show(n);
        });
    });
    QCoreApplication::sendPostedEvents(&here);
    show(latest);

    CommLog &log = session_.Log();
    for (const QString &line : r.log)
        log.Add(line);
    log.ScrollToEnd();
    if (r.elsewhere) {
        End(Outcome::ImportedElsewhere);
        return outcome_;
    }
    if (!r.pass.ok) {
        failedLine_ = r.pass.failedLine;
        commitUnknown_ = r.pass.commitUnknown;
        error_ = r.pass.error.isEmpty() ? QStringLiteral("数据库操作失败") : r.pass.error;
        log.Add(failedLine_ > 0   ? QStringLiteral("Warn|%1 第%2条导入失败（%3）：%4")
                                        .arg(fileName_)
                                        .arg(failedLine_)
                                        .arg(error_, lines_.value(failedLine_ - 1))
                : commitUnknown_ ? QStringLiteral("Warn|%1 %2").arg(fileName_, error_)
                                  : QStringLiteral("Warn|%1 导入失败：%2").arg(fileName_, error_));
        End(Outcome::Failed);
        return outcome_;
    }
    position_ = int(lines_.size());
    applied_ = r.pass.applied;
    skipped_ = r.pass.skipped;
    End(Outcome::Done);
    return outcome_;
}

void HandheldFileImport::Start() { Run(true); }

HandheldFileImport::Outcome HandheldFileImport::RunToEnd() { return Run(false); }

} // namespace vkt
