#include "product_store.h"

#include "core/commit_failure_text.h"
#include "core/event_pump.h"
#include "core/import_header_map.h"
#include "core/number_format.h"
#include "core/product_lines.h"
#include "db/beside_wait.h"
#include "db/gateway.h"
#include "db/key_locks.h"
#include "db/own_write_lock.h"
#include "db/statement_builder.h"
#include "masterdata/edited_row_update.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace vkt
{

const QString kImportNoPath = QStringLiteral("请先 选择 要导入的文件！");

bool ShowsPurchasePrice(const QString &priceRight)
{
    return priceRight == QLatin1String("show");
}

const FixedColumns &ProductSearchColumns()
{
    static const FixedColumns columns(ProductFieldNames().mid(1));
    return columns;
}

ProductQuery ProductSearch(const SqlDialect &dialect, const QString &codeText, int entry, const QString &containsText)
{
    StatementBuilder b(dialect);
    if (!codeText.trimmed().isEmpty())
        b.Pattern(QStringLiteral("条码"), codeText.trimmed());
    if (!containsText.trimmed().isEmpty())
        b.Contains(ProductSearchColumns(), entry, containsText.trimmed());
    return {b.Statement(QStringLiteral("SELECT * FROM JBZL")), b.Values()};
}

ProductDeleteOutcome DeleteProduct(DbGateway &db, const QString &employee, const QString &code, QString *error)
{
    if (!IsSuperAccount(employee))
        return ProductDeleteOutcome::Refused;
    if (code.trimmed().isEmpty())
        return ProductDeleteOutcome::NoRow;
    switch (RunSingleWrite(db, QStringLiteral("DELETE FROM JBZL WHERE 条码 = ?"), {code.trimmed()}, error)) {
    case SingleWrite::Done:
        return ProductDeleteOutcome::Deleted;
    case SingleWrite::Unknown:
        return ProductDeleteOutcome::Unknown;
    case SingleWrite::Failed:
        break;
    }
    return ProductDeleteOutcome::Failed;
}

namespace
{
const QString kInsertProducts =
    QStringLiteral("INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位,备注一,备注二,备注三) VALUES ");

// rows groups of perRow value marks: "(?,?),(?,?)".
QString Marks(size_t rows, int perRow)
{
    const QString one = QLatin1Char('(') + QStringLiteral("?,").repeated(perRow - 1) + QStringLiteral("?)");
    QStringList all;
    for (size_t i = 0; i < rows; ++i)
        all << one;
    return all.join(QLatin1Char(','));
}

// The values of one JBZL row in column order.
void AppendProductValues(QVariantList *values, const ProductRow &row, double purchase)
{
    for (int f = 0; f < 11; ++f) {
        if (f == kPurchasePriceField)
            *values << purchase;
        else if (f == kSalePriceField)
            *values << row.salePrice;
        else if (const QString t = row.texts.value(f); t.isNull())
            *values << QStringLiteral(""); // an empty text, not NULL
        else
            *values << t;
    }
}
} // namespace

bool ReplaceProduct(DbGateway &db, const QString &oldCode, const ProductRow &row, bool keepStoredPrice, QString *error)
{
    auto fail = [&](const DbResult *r) {
        if (error)
            *error = r ? r->errorText : db.LastErrorText();
        return false;
    };
    DbTransaction tx(db);
    if (!tx.Active())
        return fail(nullptr);
    const QString code = row.texts.value(0);
    double purchase = row.purchasePrice;
    if (keepStoredPrice) {
        DbResult stored = db.Exec(QStringLiteral("SELECT 进价 FROM JBZL WHERE 条码 = ?"),
                                  {oldCode.isEmpty() ? code : oldCode});
        if (!stored.Ok())
            return fail(&stored);
        purchase = stored.Next() ? stored.Value(0).toDouble() : 0;
    }
    if (!oldCode.isEmpty()) {
        DbResult del = db.Exec(QStringLiteral("DELETE FROM JBZL WHERE 条码 = ?"), {oldCode});
        if (!del.Ok())
            return fail(&del);
    }
    QVariantList values;
    AppendProductValues(&values, row, purchase);
    DbResult ins = db.Exec(kInsertProducts + Marks(1, 11), values);
    if (!ins.Ok())
        return fail(&ins);
    if (!tx.Commit()) {
        if (error)
            *error = CommitFailedText(db, db.LastErrorText());
        return false;
    }
    return true;
}

bool ProductPrice(const QString &typed, double *value)
{
    *value = 0;
    if (typed.trimmed().isEmpty())
        return true;
    // A price beyond the postings' bound would enter every outbound line.
    return ParseNumber(typed.trimmed(), value) && !FigureTooLarge(typed);
}

QString PriceProblem(const QString &caption, const QString &typed)
{
    double v = 0;
    if (ProductPrice(typed, &v))
        return QString();
    return caption + (FigureTooLarge(typed) ? QStringLiteral(" 过大！") : QStringLiteral(" 只能填数字！"));
}

ProductSaveResult SaveProduct(DbGateway &db, const QStringList &captions, const QString &priceRight,
                              const QStringList &typed, const QString &id, const QStringList &shown)
{
    using O = ProductSaveOutcome;
    ProductRow row;
    for (int f = 0; f < 11; ++f)
        row.texts << typed.value(f).trimmed();
    const QString code = row.texts.at(0);
    if (code.isEmpty())
        return {O::EmptyCode, captions.value(0) + QStringLiteral(" 不能为空！")};
    const bool show = ShowsPurchasePrice(priceRight);
    // Without the price right the box is hidden: whatever it holds is not
    // the user's, so it is neither checked nor saved.
    if (show && !ProductPrice(typed.value(kPurchasePriceField), &row.purchasePrice))
        return {O::BadPurchasePrice,
                PriceProblem(captions.value(kPurchasePriceField), typed.value(kPurchasePriceField))};
    if (!ProductPrice(typed.value(kSalePriceField), &row.salePrice))
        return {O::BadSalePrice, PriceProblem(captions.value(kSalePriceField), typed.value(kSalePriceField))};
    const ProductSaveResult failed{O::Failed, QStringLiteral("发生错误，保存失败！")};
    const QString oldCode = id.trimmed();
    DbTransaction tx(db);
    if (!tx.Active())
        return failed;
    // 条码 has no unique index: a terminal's upload of the code saved (or of
    // the one an edit renames) waits for this transaction, or this one for it.
    QStringList codes{code};
    if (!oldCode.isEmpty() && oldCode != code)
        codes << oldCode;
    if (!LockRowKeys(db, QStringLiteral("JBZL"), codes).Ok())
        return failed;
    // A new code, or an edit that renames the product, must not be another
    // product's: 条码 has no unique index, and two rows of one code would
    // double that product's lines in every list joined to JBZL.  Under the
    // code's lock: a terminal's upload of the same code cannot come between.
    if (oldCode.isEmpty() || code != oldCode) {
        DbResult dup = db.Exec(QStringLiteral("SELECT 条码 FROM JBZL WHERE 条码 = ?"), {code});
        if (!dup.Ok())
            return failed;
        if (dup.Next())
            return {O::Duplicate, captions.value(0) + typed.value(0) + QStringLiteral(" 已存在，请重新输入！")};
    }
    if (!oldCode.isEmpty() && shown.size() == 11) {
        // A terminal's upload may have changed the product since the editor
        // opened it: only what the user changed is written, and not over
        // someone else's change of the same field.
        QList<EditedColumn> columns;
        for (int f = 0; f < 11; ++f) {
            if (f == kPurchasePriceField && !show)
                continue;
            const bool price = f == kPurchasePriceField || f == kSalePriceField;
            const QVariant value = f == kPurchasePriceField ? QVariant(row.purchasePrice)
                                   : f == kSalePriceField   ? QVariant(row.salePrice)
                                                            : QVariant(row.texts.at(f));
            columns.append({ProductFieldNames().at(f), shown.at(f), value, price});
        }
        const EditedRowResult r = UpdateEditedColumns(db, QStringLiteral("JBZL"), QStringLiteral("条码"), oldCode, columns);
        if (r.outcome == EditedRowOutcome::Stale)
            return {O::Changed, kStoredRowChanged};
        if (r.outcome != EditedRowOutcome::Written)
            return failed;
        if (!tx.Commit())
            return {O::Failed, CommitFailedText(db, failed.message)};
        return {O::Saved, QStringLiteral(" 保存成功！")};
    }
    if (!ReplaceProduct(db, oldCode, row, !show))
        return failed;
    if (!tx.Commit())
        return {O::Failed, CommitFailedText(db, failed.message)};
    return {O::Saved, QStringLiteral(" 保存成功！")};
}

QStringList ProductExportFields(const QString &priceRight)
{
    QStringList fields = ProductFieldNames();
    if (!ShowsPurchasePrice(priceRight))
        fields.removeAt(kPurchasePriceField);
    return fields;
}

ListExport ProductExport(const QString &folder, const QString &stamp, const QString &priceRight)
{
    ListExport e;
    e.kind = QStringLiteral("JBZL");
    e.fields = ProductExportFields(priceRight);
    e.format.delimited = false;
    e.fileBase = QDir(folder.trimmed()).filePath(QStringLiteral("商品资料-") + stamp);
    return e;
}

QStringList ProductImportCaptions(const QStringList &captions, const QString &priceRight)
{
    QStringList needed = captions.mid(0, 11);
    if (!ShowsPurchasePrice(priceRight))
        needed.removeAt(kPurchasePriceField);
    return needed;
}

namespace
{
// Rows per statement of the import: 50 rows of 11 values stay under the
// 999 values an older SQLite binds.
constexpr size_t kImportChunkRows = 50;

// ReplaceProduct for rows of distinct codes at once: three statements for
// the chunk instead of three a row.  The caller holds the transaction.
bool ReplaceProducts(DbGateway &db, const std::vector<const ProductRow *> &rows, bool keepStoredPrice)
{
    QVariantList codes;
    for (const ProductRow *row : rows)
        codes << row->texts.value(0);
    const QString in = Marks(1, int(rows.size()));
    QHash<QString, double> stored;
    if (keepStoredPrice) {
        DbResult r = db.Exec(QStringLiteral("SELECT 条码, 进价 FROM JBZL WHERE 条码 IN ") + in, codes);
        if (!r.Ok())
            return false;
        while (r.Next()) {
            const QString code = r.Value(0).toString();
            if (!stored.contains(code))
                stored.insert(code, r.Value(1).toDouble());
        }
    }
    if (!db.Exec(QStringLiteral("DELETE FROM JBZL WHERE 条码 IN ") + in, codes).Ok())
        return false;
    QVariantList values;
    values.reserve(qsizetype(rows.size()) * 11);
    for (const ProductRow *row : rows)
        AppendProductValues(&values, *row, keepStoredPrice ? stored.value(row->texts.at(0), 0) : row->purchasePrice);
    return db.Exec(kInsertProducts + Marks(rows.size(), 11), values).Ok();
}
} // namespace

// How many times an import's batch runs when another writer's lock undid it.
constexpr int kImportRuns = 5;

ProductImportResult ImportProducts(DbGateway &db, const QString &path, const QStringList &captions,
                                   const QString &priceRight, const std::function<bool(int count)> &progress,
                                   const std::function<void(const std::function<void()> &read)> &beside)
{
    using O = ProductImportOutcome;
    ProductImportResult result;
    const QString file = path.trimmed();
    if (file.isEmpty()) {
        result.outcome = O::NoPath;
        result.message = kImportNoPath;
        return result;
    }
    const QString suffix = QFileInfo(file).suffix().toLower();
    ImportFileKind kind;
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx"))
        kind = ImportFileKind::Spreadsheet;
    else if (suffix == QLatin1String("txt"))
        kind = ImportFileKind::TabText;
    else {
        result.outcome = O::UnknownKind;
        result.message = QStringLiteral("只支持导入 Excel文件（.xls、.xlsx）和 制表符分隔的文本文件（.txt）");
        return result;
    }
    const bool show = ShowsPurchasePrice(priceRight);
    const QStringList needed = ProductImportCaptions(captions, priceRight);
    // Field f of the product is needed caption neededOf[f], or -1 (进价
    // without the price right).
    QList<int> neededOf;
    for (int f = 0, n = 0; f < 11; ++f)
        neededOf << ((!show && f == kPurchasePriceField) ? -1 : n++);
    struct Item {
        ProductRow row; // its texts made only for the batch that writes it
        int line;       // the file's line, the header being line 1
        // Till then the eleven texts end to end, with where each ends: a list
        // of eleven strings costs several times the text it holds, and every
        // product of the file is held until its batch is written.
        QString packed;
        std::array<int, 11> ends{};
    };
    std::vector<Item> items;
    // A price beyond the postings' bound (a barcode in the price column)
    // refuses the file before anything is written: taken as 0 it would be lost.
    struct Oversized {
        int line = 0;
        int field = 0;
        QString text;
    } oversized;
    ImportFile in;
    // The file is read and its rows made into products in one step, which
    // the window runs beside its event loop: a large sheet takes seconds.
    // Only the products are kept, never the sheet.
    const std::function<void()> read = [&] {
        in = ReadImportFileRows(file, kind, needed, [&](int line, const QStringList &cells) {
            auto text = [&](int f) { return neededOf.at(f) < 0 ? QString() : cells.value(neededOf.at(f)); };
            if (text(0).isEmpty())
                return; // a row without a code is no product
            for (int f : {kPurchasePriceField, kSalePriceField})
                if (oversized.line == 0 && FigureTooLarge(text(f)))
                    oversized = {line, f, text(f)};
            Item item;
            item.line = line;
            // A price that is no number is 0, as the file's user expects of a blank.
            if (!ParseNumber(text(kPurchasePriceField), &item.row.purchasePrice))
                item.row.purchasePrice = 0;
            if (!ParseNumber(text(kSalePriceField), &item.row.salePrice))
                item.row.salePrice = 0;
            for (int f = 0; f < 11; ++f) {
                item.packed += text(f);
                item.ends[size_t(f)] = int(item.packed.size());
            }
            item.packed.squeeze();
            items.push_back(std::move(item));
        });
        if (!in.Ok())
            items = {};
    };
    if (beside)
        beside(read);
    else
        read();
    if (in.outcome == ImportFile::Unreadable) {
        result.outcome = O::Unreadable;
        result.message = in.error;
        return result;
    }
    if (in.outcome == ImportFile::HeaderRefused) {
        result.outcome = O::HeaderRefused;
        result.message = (kind == ImportFileKind::Spreadsheet
                              ? QStringLiteral("字段名不匹配！请查看导入模板!")
                              : QStringLiteral("字段名不匹配！请查看导入模板!并确定文件分隔符为制表符！")) +
                         QLatin1Char('\n') + in.map.Problem();
        return result;
    }
    if (oversized.line > 0) {
        result.outcome = O::RowFailed;
        result.failedRow = oversized.line;
        result.message = QStringLiteral("第%1行导入失败，没有导入任何数据：%2过大（%3）")
                             .arg(oversized.line)
                             .arg(captions.value(oversized.field), oversized.text.trimmed());
        return result;
    }
    auto unpack = [](Item &item) {
        if (!item.row.texts.isEmpty())
            return;
        int from = 0;
        for (const int end : item.ends) {
            item.row.texts << item.packed.mid(from, end - from);
            from = end;
        }
        item.packed = QString();
    };
    auto fail = [&](const Item &item, const QString &error) {
        result.outcome = O::RowFailed;
        result.failedRow = item.line;
        result.message =
            QStringLiteral("第%1行导入失败，已导入%2条：%3").arg(item.line).arg(result.count).arg(error);
        return result;
    };
    // A batch whose COMMIT's answer was lost and could not be looked up may
    // be in: not "导入失败" for its rows, first to last.
    auto commitFailed = [&](size_t from, size_t to) {
        if (!db.LastCommitUnknown())
            return fail(items[from], db.LastErrorText());
        result.outcome = O::RowFailed;
        result.failedRow = items[from].line;
        result.message =
            QStringLiteral("第%1至%2行：%3已导入%4条")
                .arg(QString::number(items[from].line), QString::number(items[std::max(from + 1, to) - 1].line),
                     CommitUnknownText(), QString::number(result.count));
        return result;
    };
    // Rows are committed a batch at a time (a commit each made a large sheet
    // take minutes); a batch ends after 500 rows or 50 ms, so progress, where
    // the window lets events in, never runs inside a transaction for long.
    // A batch goes in a chunk of rows per statement (a statement per row made
    // PostgreSQL wait for a round trip each); a chunk the database refuses
    // sends its batch back to be written a row at a time, which finds the
    // failing row.  The rows before a failing one still go in, as when each
    // was its own.
    const size_t n = items.size();
    // A stop asked for while the file was read writes nothing.
    if (n > 0 && progress && !progress(0)) {
        result.outcome = O::Cancelled;
        result.message = QStringLiteral("导入已取消，已导入0条");
        return result;
    }
    // 条码 has no unique index: the codes a transaction replaces are locked at
    // its start, in one order, so a terminal's upload of one of them waits
    // for the batch (or the batch for it) instead of adding a second row.
    // A batch is at most 500 rows: as many locks, whatever the file's size.
    auto lockCodes = [&](size_t from, size_t to) {
        QStringList codes;
        for (size_t i = from; i < to; ++i)
            codes << items[i].row.texts.at(0);
        return LockRowKeys(db, QStringLiteral("JBZL"), codes);
    };
    std::vector<const ProductRow *> chunk;
    int runs = 1;
    // On the database file an upload that finds a batch's lock waits for
    // its end to be told (not polled), and gets the lock before the next
    // batch: a handheld's line waits for one batch at most.
    const QString lockFile = db.Kind() == DbKind::Access ? db.Params().file : QString();
    for (size_t start = 0; start < n;) {
        size_t end = start;
        bool bulkFailed = false;
        // PostgreSQL ends one of two transactions that wait for each other's
        // locks (a terminal's upload of the same codes in another order):
        // not a row's fault.  The batch went back whole and runs again, as
        // often as a desktop job does; the rows before it stay as they are.
        const quint64 transientBefore = db.TransientFailures();
        const auto passing = [&] { return runs < kImportRuns && db.TransientFailures() != transientBefore; };
        bool again = false;
        int uploadsWaiting = 0;
        {
            // Said before the lock is taken, let go once the transaction has
            // ended: an upload turned away by the batch is always told.
            std::optional<OwnWriteLock> held;
            if (!lockFile.isEmpty())
                held.emplace(lockFile);
            DbTransaction tx(db);
            if (!tx.Active())
                return fail(items[start], db.LastErrorText());
            QElapsedTimer batch;
            batch.start();
            const size_t last = std::min(n, start + 500);
            for (size_t i = start; i < last; ++i)
                unpack(items[i]);
            if (const DbResult held = lockCodes(start, last); !held.Ok()) {
                if (!passing())
                    return fail(items[start], held.errorText);
                again = true;
            }
            while (!again && end < last && batch.elapsed() < 50) {
                // A code met twice ends the chunk: the later row replaces the earlier, in order.
                chunk.clear();
                QSet<QString> codes;
                size_t next = end;
                for (; next < last && chunk.size() < kImportChunkRows; ++next) {
                    const ProductRow &row = items[next].row;
                    if (codes.contains(row.texts.at(0)))
                        break;
                    codes.insert(row.texts.at(0));
                    chunk.push_back(&row);
                }
                if (!ReplaceProducts(db, chunk, !show)) {
                    bulkFailed = true;
                    again = passing();
                    end = next;
                    break;
                }
                end = next;
            }
            if (!lockFile.isEmpty())
                uploadsWaiting = OwnWriteLock::Waiting(lockFile);
            if (!again && !bulkFailed && !tx.Commit()) {
                if (db.LastCommitUnknown() || !passing())
                    return commitFailed(start, end);
                again = true;
            }
        }
        // Told of the end, the uploads that waited take the lock first.
        if (uploadsWaiting > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (bulkFailed && !again) {
            // The batch went back: its rows again, one at a time, up to the refused chunk's end.
            size_t failedAt = end;
            QString error;
            {
                DbTransaction rows(db);
                if (!rows.Active())
                    return fail(items[start], db.LastErrorText());
                if (const DbResult held = lockCodes(start, end); !held.Ok()) {
                    if (!passing())
                        return fail(items[start], held.errorText);
                    again = true;
                }
                for (size_t i = start; !again && i < end && failedAt == end; ++i)
                    if (!ReplaceProduct(db, items[i].row.texts.at(0), items[i].row, !show, &error)) {
                        failedAt = i;
                        again = passing();
                    }
                if (!again && failedAt == end && !rows.Commit()) {
                    if (db.LastCommitUnknown() || !passing())
                        return commitFailed(start, end);
                    again = true;
                }
            }
            if (!again && failedAt < end) {
                // That one went back with its batch: the rows before it again.
                {
                    DbTransaction before(db);
                    QString beforeError;
                    if (const DbResult held = lockCodes(start, failedAt); !held.Ok()) {
                        if (!passing())
                            return fail(items[start], held.errorText);
                        again = true;
                    }
                    for (size_t i = start; !again && i < failedAt; ++i)
                        if (!ReplaceProduct(db, items[i].row.texts.at(0), items[i].row, !show, &beforeError)) {
                            if (!passing())
                                return fail(items[i], beforeError);
                            again = true;
                        }
                    if (!again && !before.Commit()) {
                        if (db.LastCommitUnknown() || !passing())
                            return commitFailed(start, failedAt);
                        again = true;
                    }
                }
                if (!again) {
                    result.count += int(failedAt - start);
                    return fail(items[failedAt], error);
                }
            }
        }
        if (again) {
            ++runs;
            continue;
        }
        runs = 1;
        if (result.count == 0) {
            // The planner learns that codes are keys (a new shop's table has
            // no figures yet), so the next batches' lists of codes go
            // through the index.  Only a hint: a failure changes nothing.
            if (const QString analyze = db.Dialect().RefreshStatistics(QStringLiteral("JBZL")); !analyze.isEmpty()) {
                std::optional<OwnWriteLock> held; // a write too
                if (!lockFile.isEmpty())
                    held.emplace(lockFile);
                db.Exec(analyze);
            }
        }
        result.count += int(end - start);
        // What is in needs no copy any more; freed here, a batch at a time, not all at the end.
        for (size_t i = start; i < end; ++i)
            items[i].row = {};
        start = end;
        if (progress && !progress(result.count) && start < n) {
            result.outcome = O::Cancelled;
            result.message = QStringLiteral("导入已取消，已导入%1条").arg(result.count);
            return result;
        }
    }
    result.message = QStringLiteral("导入完成（%1条）").arg(result.count);
    return result;
}

ProductImportResult ImportProductsBesideEventLoop(DbGateway &db, const QString &path, const QStringList &captions,
                                                  const QString &priceRight, const std::function<void(int count)> &progress,
                                                  const std::function<bool()> &stopped)
{
    {
        // The file is read and checked, and the batches written, on a
        // connection of its own beside the event loop: a batch on the loop's
        // thread kept the terminals' answers waiting for it.  On SQLite an
        // upload waits at most for the batch under way (50 ms), the writer's
        // lock being given up between batches.
        const DbConnectParams params = db.Params();
        // Copies: events run on this thread meanwhile, and may change the session's.
        const QString file = path, right = priceRight;
        const QStringList names = captions;
        ProductImportResult r;
        if (RunOnOwnConnection(params, progress, stopped,
                               [&](DbGateway &side, BesideCount &shown, const std::atomic<bool> &stop) {
                                   // The worker waits for the answer (no transaction is open then):
                                   // a stop takes effect after the batch under way, not the next.
                                   r = ImportProducts(side, file, names, right, [&](int count) {
                                       shown.Wait(count);
                                       return !stop.load();
                                   });
                               }))
            return r;
        // No second connection: the batches go through db, the file still read beside.
    }
    return ImportProducts(
        db, path, captions, priceRight,
        [&](int count) {
            if (progress)
                progress(count);
            // Each batch is committed by now: events may run.
            QCoreApplication::processEvents();
            return !(stopped && stopped());
        },
        [](const std::function<void()> &read) { RunBesideEventLoop(read); });
}

} // namespace vkt
