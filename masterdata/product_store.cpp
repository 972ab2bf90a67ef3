#include "product_store.h"

#include "core/import_header_map.h"
#include "core/number_format.h"
#include "core/product_lines.h"
#include "db/gateway.h"
#include "db/statement_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
    DbResult r = db.Exec(QStringLiteral("DELETE FROM JBZL WHERE 条码 = ?"), {code.trimmed()});
    if (!r.Ok()) {
        if (error)
            *error = r.errorText;
        return ProductDeleteOutcome::Failed;
    }
    return ProductDeleteOutcome::Deleted;
}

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
    for (int f = 0; f < 11; ++f) {
        if (f == kPurchasePriceField)
            values << purchase;
        else if (f == kSalePriceField)
            values << row.salePrice;
        else if (const QString t = row.texts.value(f); t.isNull())
            values << QStringLiteral(""); // an empty text, not NULL
        else
            values << t;
    }
    DbResult ins = db.Exec(QStringLiteral("INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位,备注一,备注二,备注三) "
                                          "VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
                           values);
    if (!ins.Ok())
        return fail(&ins);
    if (!tx.Commit())
        return fail(nullptr);
    return true;
}

bool ProductPrice(const QString &typed, double *value)
{
    *value = 0;
    if (typed.trimmed().isEmpty())
        return true;
    return ParseNumber(typed.trimmed(), value);
}

QString PriceProblem(const QString &caption, const QString &typed)
{
    double v = 0;
    return ProductPrice(typed, &v) ? QString() : caption + QStringLiteral(" 只能填数字！");
}

ProductSaveResult SaveProduct(DbGateway &db, const QStringList &captions, const QString &priceRight,
                              const QStringList &typed, const QString &id)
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
        return {O::BadPurchasePrice, captions.value(kPurchasePriceField) + QStringLiteral(" 只能填数字！")};
    if (!ProductPrice(typed.value(kSalePriceField), &row.salePrice))
        return {O::BadSalePrice, captions.value(kSalePriceField) + QStringLiteral(" 只能填数字！")};
    const ProductSaveResult failed{O::Failed, QStringLiteral("发生错误，保存失败！")};
    const QString oldCode = id.trimmed();
    if (oldCode.isEmpty()) {
        DbResult dup = db.Exec(QStringLiteral("SELECT 条码 FROM JBZL WHERE 条码 = ?"), {code});
        if (!dup.Ok())
            return failed;
        if (dup.Next())
            return {O::Duplicate, captions.value(0) + typed.value(0) + QStringLiteral(" 已存在，请重新输入！")};
    }
    if (!ReplaceProduct(db, oldCode, row, !show))
        return failed;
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

ProductImportResult ImportProducts(DbGateway &db, const QString &path, const QStringList &captions,
                                   const QString &priceRight, const std::function<void(int count)> &progress,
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
        ProductRow row;
        int line; // the file's line, the header being line 1
    };
    std::vector<Item> items;
    ImportFile in;
    // The file is read and its rows made into products in one step, which
    // the window runs beside its event loop: a large sheet takes seconds.
    const std::function<void()> read = [&] {
        in = ReadImportFile(file, kind, needed);
        if (!in.Ok())
            return;
        items.reserve(size_t(in.table.rows.size()));
        for (int r = 0; r < in.table.rows.size(); ++r) {
            ProductRow row;
            for (int f = 0; f < 11; ++f)
                row.texts << (neededOf.at(f) < 0 ? QString() : in.Cell(r, neededOf.at(f)));
            if (row.texts.at(0).isEmpty())
                continue; // a row without a code is no product
            // A price that is no number is 0, as the file's user expects of a blank.
            if (!ParseNumber(row.texts.at(kPurchasePriceField), &row.purchasePrice))
                row.purchasePrice = 0;
            if (!ParseNumber(row.texts.at(kSalePriceField), &row.salePrice))
                row.salePrice = 0;
            items.push_back({std::move(row), r + 2});
        }
        in.table.rows.clear(); // the products hold what is needed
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
    auto fail = [&](const Item &item, const QString &error) {
        result.outcome = O::RowFailed;
        result.failedRow = item.line;
        result.message =
            QStringLiteral("第%1行导入失败，已导入%2条：%3").arg(item.line).arg(result.count).arg(error);
        return result;
    };
    // Rows are committed a batch at a time (a commit each made a large sheet
    // take minutes); a batch ends after 500 rows or 50 ms, so progress, where
    // the window lets events in, never runs inside a transaction for long.
    // The rows before a failing one still go in, as when each was its own.
    const size_t n = items.size();
    for (size_t start = 0; start < n;) {
        size_t end = start;
        QString error;
        bool failed = false;
        {
            DbTransaction tx(db);
            if (!tx.Active())
                return fail(items[start], db.LastErrorText());
            QElapsedTimer batch;
            batch.start();
            while (end < n && end - start < 500 && batch.elapsed() < 50) {
                const Item &item = items[end];
                if (!ReplaceProduct(db, item.row.texts.at(0), item.row, !show, &error)) {
                    failed = true;
                    break;
                }
                ++end;
            }
            if (!failed && !tx.Commit())
                return fail(items[start], db.LastErrorText());
        }
        if (failed) {
            // The batch went back with the failing row: its rows before that one again.
            DbTransaction again(db);
            QString againError;
            for (size_t i = start; i < end; ++i)
                if (!ReplaceProduct(db, items[i].row.texts.at(0), items[i].row, !show, &againError))
                    return fail(items[i], againError);
            if (!again.Commit())
                return fail(items[start], db.LastErrorText());
            result.count += int(end - start);
            return fail(items[end], error);
        }
        result.count += int(end - start);
        start = end;
        if (progress)
            progress(result.count);
    }
    result.message = QStringLiteral("导入完成（%1条）").arg(result.count);
    return result;
}

} // namespace vkt
