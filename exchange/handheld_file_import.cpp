#include "handheld_file_import.h"

#include "core/barcode_cut.h"
#include "core/gbk.h"
#include "core/session.h"
#include "core/text_helpers.h"
#include "db/gateway.h"
#include "documents/document_posting.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStorageInfo>
#include <QTimer>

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

HandheldLineResult ApplyHandheldLine(LoginSession &s, const QString &line, const ProductUpload &product)
{
    // Each split gets its separator appended first, so a list ends with one
    // empty piece: the field after the last one written reads as empty.
    QStringList parts, head, fields;
    SplitText(line + QLatin1Char('|'), parts, QLatin1Char('|'));
    SplitText(parts.value(0) + QLatin1Char('-'), head, QLatin1Char('-'));
    SplitText(parts.value(1) + QLatin1Char(','), fields, QLatin1Char(','));
    const QString kind = head.value(0);
    auto h = [&](int k) { return TrimControl(head.value(k - 1)); };
    auto f = [&](int k) { return TrimControl(fields.value(k - 1)); };

    DbGateway &db = s.Db();
    // The product code: the first n characters of the barcode, n the seventh
    // field; not the configured barcode rule.
    const QString barcode = f(1);
    const int cut = HandheldCutLength(fields);
    const QString code = cut == 0 || cut > barcode.size() ? barcode : barcode.left(cut);
    // Read for every line, whatever its kind; a failed read gives 0.
    const ProductPrices prices = ReadProductPrices(db, code);

    const KindNeeds *needs = NeedsOf(kind);
    if (!needs)
        return {HandheldLineResult::LoggedOnly, QString()};
    if (head.size() < needs->heads)
        return {HandheldLineResult::Skipped, QStringLiteral("记录头缺少第%1项").arg(head.size() + 1)};
    if (fields.size() < needs->fields)
        return {HandheldLineResult::Skipped, QStringLiteral("缺少第%1个字段").arg(fields.size() + 1)};

    DbTransaction tx(db);
    if (!tx.Active())
        return {HandheldLineResult::Failed, db.LastErrorText()};
    PostingResult r;
    CommLog *log = &s.Log();
    if (kind == QLatin1String("UD")) {
        QStringList values;
        for (int k = 1; k <= 11; ++k)
            values << f(k);
        const ProductUploadOutcome o =
            product ? product(s, values) : ProductUploadOutcome{false, QStringLiteral("no product upload")};
        if (!o.ok)
            return {HandheldLineResult::Failed, o.error};
    } else {
        StockRow stock;
        if (kind == QLatin1String("RK") || kind == QLatin1String("CK") || kind == QLatin1String("YK")) {
            QString error;
            stock = ReadStockRow(db, code, h(3), &error);
            if (!error.isEmpty())
                return {HandheldLineResult::Failed, error};
        }
        const QString quantity = f(2), time = f(3), employee = f(4);
        if (kind == QLatin1String("RK")) {
            InboundOptions o;
            o.stockRow = stock;
            r = PostInboundLine(db, log, {barcode, code, quantity, time, h(3), h(2), employee}, o);
        } else if (kind == QLatin1String("CK")) {
            // A head without customer, or one of blanks, is the walk-in customer.
            QString customer = h(4);
            if (customer.isEmpty())
                customer = QStringLiteral("普通客户");
            OutboundOptions o;
            o.customerInKey = true;
            o.warnLowStock = true;
            o.stockRow = stock;
            r = PostOutboundLine(db, log,
                                 {barcode, code, quantity, time, h(3), h(2), employee, f(5), f(6), prices.salePrice,
                                  prices.costPrice, customer},
                                 o);
        } else if (kind == QLatin1String("PD")) {
            r = PostStocktakeLine(db, log, {barcode, code, h(3), h(2), quantity, time, employee}, {});
        } else if (kind == QLatin1String("YD")) {
            r = PostCheckLine(db, log, {barcode, h(2), quantity, time, employee}, {});
        } else {
            TransferOptions o;
            o.sourceStockRow = stock;
            r = PostTransferLine(db, log, {barcode, code, h(3), h(4), h(2), quantity, time, employee}, o);
        }
        if (!r.ok)
            return {HandheldLineResult::Failed, r.error};
    }
    if (!tx.Commit())
        return {HandheldLineResult::Failed, db.LastErrorText()};
    return {};
}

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
    if (r.Next()) {
        rec.found = true;
        rec.id = r.Value(0).toLongLong();
        rec.fileName = r.Value(1).toString();
        rec.time = r.Value(2).toString();
        rec.lineCount = r.Value(3).toInt();
        rec.linesDone = r.Value(4).toInt();
        rec.linesApplied = r.Value(5).toInt();
    }
    return rec;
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
    case Outcome::Failed:
        SetStatus(failedLine_ > 0
                      ? QStringLiteral("%1 第%2条导入失败，已停止：%3").arg(fileName_).arg(failedLine_).arg(error_)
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

bool HandheldFileImport::Open()
{
    if (folder_.isEmpty()) {
        End(Outcome::NoFolder);
        return false;
    }
    const QString path = FindHandheldFile(folder_, fileName_);
    const HandheldFile file = ReadHandheldFile(path.isEmpty() ? QDir(folder_).filePath(fileName_) : path);
    if (!file.ok) {
        error_ = file.error;
        End(Outcome::Unreadable);
        return false;
    }
    lines_ = file.lines;
    if (lines_.isEmpty()) {
        End(Outcome::Empty);
        return false;
    }
    if (!session_.PostingRefusal.isEmpty()) {
        // Without the one-row-per-key indexes the stock upserts cannot run:
        // the file stays on the drive for a later import.
        error_ = QStringLiteral("数据库缺少唯一索引（%1）").arg(session_.PostingRefusal);
        End(Outcome::Failed);
        return false;
    }
    DbGateway &db = session_.Db();
    const HandheldImportRecord before = FindHandheldImport(db, file.size, file.sha256, &error_);
    if (!error_.isEmpty()) {
        End(Outcome::Failed);
        return false;
    }
    if (before.found && !before.Complete()) {
        // An earlier run stopped after its last committed line: go on there.
        recordId_ = before.id;
        position_ = qMin(before.linesDone, int(lines_.size()));
        appliedBefore_ = before.linesApplied;
        session_.Log().Add(QStringLiteral("Warn|%1 上次导入到第%2条停止，从第%3条继续")
                               .arg(fileName_)
                               .arg(position_)
                               .arg(position_ + 1));
        return true;
    }
    if (before.found) {
        const QString question =
            QStringLiteral("%1 的内容已于 %2 导入过（当时的文件 %3，%4条，导入%5条）。\n再次导入会把这些记录再记一遍，"
                           "是否再次导入？")
                .arg(fileName_, before.time, before.fileName)
                .arg(before.lineCount)
                .arg(before.linesApplied);
        if (!AskAgain || !AskAgain(question)) {
            End(Outcome::Declined);
            return false;
        }
    }
    DbTransaction tx(db);
    const QString now = Now();
    DbResult r = db.Exec(QStringLiteral("INSERT INTO HHFILE (FileName, FileSize, Sha256, ImportTime, LineCount, "
                                        "LinesDone, LinesApplied) VALUES (?, ?, ?, ?, ?, 0, 0)"),
                         {fileName_, file.size, file.sha256, now, int(lines_.size())});
    DbResult id;
    if (r.Ok())
        id = db.Exec(QStringLiteral("SELECT MAX(Id) FROM HHFILE WHERE Sha256 = ? AND ImportTime = ?"),
                     {file.sha256, now});
    if (!r.Ok() || !id.Ok() || !id.Next() || !tx.Commit()) {
        error_ = r.Ok() ? (id.Ok() ? db.LastErrorText() : id.errorText) : r.errorText;
        End(Outcome::Failed);
        return false;
    }
    recordId_ = id.Value(0).toLongLong();
    return true;
}

bool HandheldFileImport::Step()
{
    if (ended_)
        return false;
    if (cancel_) {
        End(Outcome::Cancelled);
        return false;
    }
    if (position_ >= lines_.size()) {
        End(Outcome::Done);
        return false;
    }
    const int n = position_ + 1;
    const QString &line = lines_.at(position_);
    CommLog &log = session_.Log();
    log.Add(line);
    log.ScrollToEnd();
    SetStatus(QStringLiteral("正在导入 %1 ...   条数： %2").arg(fileName_).arg(n));

    DbGateway &db = session_.Db();
    HandheldLineResult r;
    {
        // The line and the file's progress together, or neither.
        DbTransaction tx(db);
        r = tx.Active() ? ApplyHandheldLine(session_, line, product_)
                        : HandheldLineResult{HandheldLineResult::Failed, db.LastErrorText()};
        if (r.outcome != HandheldLineResult::Failed) {
            const int applied = appliedBefore_ + applied_ + (r.outcome == HandheldLineResult::Applied ? 1 : 0);
            DbResult u = db.Exec(QStringLiteral("UPDATE HHFILE SET LinesDone = ?, LinesApplied = ? WHERE Id = ?"),
                                 {n, applied, recordId_});
            if (!u.Ok())
                r = {HandheldLineResult::Failed, u.errorText};
            else if (!tx.Commit())
                r = {HandheldLineResult::Failed, db.LastErrorText()};
        }
    }
    if (r.outcome == HandheldLineResult::Failed) {
        failedLine_ = n;
        error_ = r.reason.isEmpty() ? QStringLiteral("数据库操作失败") : r.reason;
        log.Add(QStringLiteral("Warn|%1 第%2条导入失败（%3）：%4").arg(fileName_).arg(n).arg(error_, line));
        End(Outcome::Failed);
        return false;
    }
    position_ = n;
    if (r.outcome == HandheldLineResult::Applied)
        ++applied_;
    if (r.outcome == HandheldLineResult::Skipped) {
        ++skipped_;
        log.Add(QStringLiteral("Warn|%1 第%2条未导入（%3）：%4").arg(fileName_).arg(n).arg(r.reason, line));
    }
    if (position_ >= lines_.size()) {
        End(Outcome::Done);
        return false;
    }
    return true;
}

void HandheldFileImport::Turn()
{
    // A few lines per turn, then the event loop: terminals are answered and
    // the window repaints between them.
    QElapsedTimer clock;
    clock.start();
    while (Step())
        if (clock.elapsed() >= 20)
            break;
    if (!ended_)
        QTimer::singleShot(0, this, &HandheldFileImport::Turn);
}

void HandheldFileImport::Start()
{
    if (Open())
        QTimer::singleShot(0, this, &HandheldFileImport::Turn);
}

HandheldFileImport::Outcome HandheldFileImport::RunToEnd()
{
    if (Open())
        while (Step()) {
        }
    return outcome_;
}

} // namespace vkt
