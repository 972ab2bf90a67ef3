#include "line_import.h"

#include "core/barcode_cut.h"
#include "db/gateway.h"
#include "documents/document_posting.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace vkt {

namespace {

QString Stem(DocumentKind kind)
{
    return kind == DocumentKind::Inbound ? QStringLiteral("入库导入") : QStringLiteral("出库导入");
}

QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

} // namespace

QString ImportFileName(DocumentKind kind, ImportSource source)
{
    return Stem(kind) + (source == ImportSource::Text ? QStringLiteral(".txt") : QStringLiteral(".xls"));
}

QString ImportFileIn(const QString &folder, const QString &name, ImportSource source)
{
    const QString path = QDir(folder).filePath(name);
    if (source == ImportSource::Spreadsheet && !QFileInfo::exists(path)) {
        const QString xlsx = path + QLatin1Char('x');
        if (QFileInfo::exists(xlsx))
            return xlsx;
    }
    return path;
}

SheetReadResult ReadImportSource(ImportSource source, const QString &path, const QStringList &captions)
{
    return source == ImportSource::Text ? ReadTabText(path, captions) : ReadSpreadsheet(path);
}

QString ImportLineFailure(int fileRow, const QString &barcode, const QString &error)
{
    return QStringLiteral("第%1行（条码 %2）导入失败，没有导入任何数据：%3").arg(fileRow).arg(barcode, error);
}

ImportResult PostImportLines(DbGateway &db, const QVector<ImportLineRef> &lines,
                             const std::function<PostingResult(int index)> &post, const ImportProgressFn &progress)
{
    ImportResult result;
    DbTransaction tx(db);
    if (!tx.Active()) {
        result.error = QStringLiteral("没有导入任何数据：%1").arg(db.LastErrorText());
        return result;
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i + 1);
        const PostingResult posted = post(i);
        if (!posted.ok) {
            result.failedRow = lines[i].fileRow;
            result.error = ImportLineFailure(lines[i].fileRow, lines[i].barcode, posted.error);
            return result; // tx rolls every line back
        }
    }
    if (!tx.Commit()) {
        result.error = QStringLiteral("没有导入任何数据：%1").arg(db.LastErrorText());
        return result;
    }
    result.ok = true;
    result.posted = int(lines.size());
    return result;
}

QString ImportFilePath(DocumentKind kind, ImportSource source, const QString &folder)
{
    return ImportFileIn(folder, ImportFileName(kind, source), source);
}

QString ImportQuestion(DocumentKind kind, ImportSource source)
{
    return QStringLiteral("是否确认导入 %1文件'%2' ？")
        .arg(kind == DocumentKind::Inbound ? QStringLiteral("入库单") : QStringLiteral("出库单"),
             ImportFileName(kind, source));
}

bool ImportGuardFirst(DocumentKind kind, ImportSource source)
{
    return kind == DocumentKind::Inbound && source == ImportSource::Spreadsheet;
}

QString ImportProgressText(int count) { return QStringLiteral("正在导入资料    条数： %1").arg(count); }
QString ImportDoneText() { return QStringLiteral("导入完成"); }
QString ImportFormatErrorText() { return QStringLiteral("格式不对"); }

QStringList ImportCaptions(DocumentKind kind)
{
    if (kind == DocumentKind::Inbound)
        return {QStringLiteral("条码"), QStringLiteral("入库数量"), QStringLiteral("入库仓库"), QStringLiteral("入库单据")};
    return {QStringLiteral("条码"), QStringLiteral("出库数量"), QStringLiteral("出库仓库"), QStringLiteral("出库单据"),
            QStringLiteral("售价")};
}

ImportPlan PlanLineImport(DocumentKind kind, ImportSource source, const SheetTable &table,
                          const BarcodeToCodeFn &toCode)
{
    ImportPlan plan;
    plan.kind = kind;
    plan.source = source;

    // Each caption's first column; a cell matches when, trimmed, it equals
    // the caption (a blank inside it does not).
    const QStringList captions = ImportCaptions(kind);
    QVector<int> column(captions.size(), -1);
    for (int c = 0; c < table.header.size(); ++c) {
        const int i = captions.indexOf(TrimControl(table.header.at(c)));
        if (i >= 0 && column[i] < 0)
            column[i] = c;
    }
    if (column.contains(-1)) {
        plan.error = ImportFormatErrorText();
        return plan;
    }

    for (int r = 0; r < table.rows.size(); ++r) {
        auto cell = [&](int i) { return TrimControl(table.Cell(r, column[i])); };
        ImportRow row;
        row.barcode = cell(0);
        if (row.barcode.isEmpty())
            continue;
        row.fileRow = r + 2;
        row.quantityText = cell(1);
        row.warehouse = cell(2);
        if (row.warehouse.isEmpty())
            row.warehouse = QStringLiteral("CK001");
        row.document = cell(3);
        if (row.document.isEmpty())
            row.document = QStringLiteral("DH001");
        if (kind == DocumentKind::Outbound)
            row.priceText = cell(4);
        row.productCode = toCode ? toCode(row.barcode) : row.barcode;
        plan.rows.append(row);
    }
    plan.ok = true;
    return plan;
}

ImportPlan ReadLineImport(DocumentKind kind, ImportSource source, const QString &path,
                          const BarcodeToCodeFn &toCode)
{
    const SheetReadResult read = ReadImportSource(source, path, ImportCaptions(kind));
    if (!read.ok) {
        ImportPlan plan;
        plan.kind = kind;
        plan.source = source;
        plan.error = read.error;
        return plan;
    }
    ImportPlan plan = PlanLineImport(kind, source, read.table, toCode);
    if (!plan.ok && plan.error == ImportFormatErrorText())
        plan.error += EncodingsTriedText(read.encodingsTried);
    return plan;
}

ImportResult PostLineImport(DbGateway &db, const ImportPlan &plan, const QString &employee,
                            const ImportProgressFn &progress)
{
    if (!plan.ok) {
        ImportResult result;
        result.error = plan.error;
        return result;
    }
    const QuantityRule quantityRule =
        plan.source == ImportSource::Text ? QuantityRule::TextImport : QuantityRule::SheetImport;
    const QString who = TrimControl(employee);
    QVector<ImportLineRef> refs;
    for (const ImportRow &row : plan.rows)
        refs.append({row.fileRow, row.barcode});
    auto post = [&](int i) {
        const ImportRow &row = plan.rows[i];
        if (plan.kind == DocumentKind::Inbound) {
            InboundOptions options;
            options.quantityRule = quantityRule;
            return PostInboundLine(db, nullptr,
                                   {row.barcode, row.productCode, row.quantityText, Now(), row.warehouse,
                                    row.document, who},
                                   options);
        }
        QString error;
        const ProductPrices prices = ReadProductPrices(db, row.productCode, &error);
        if (!error.isEmpty()) {
            PostingResult failed;
            failed.ok = false;
            failed.error = error;
            return failed;
        }
        OutboundLine line;
        line.barcode = row.barcode;
        line.productCode = row.productCode;
        line.quantityText = row.quantityText;
        line.time = Now();
        line.warehouse = row.warehouse;
        line.document = row.document;
        line.employee = who;
        line.priceText = row.priceText;
        line.listSalePrice = prices.salePrice;
        line.costPrice = prices.costPrice;
        OutboundOptions options;
        options.quantityRule = quantityRule;
        options.priceRule = PriceRule::Import;
        // A new line never re-prices the document's older lines.
        options.salesFiguresPerLine = true;
        return PostOutboundLine(db, nullptr, line, options);
    };
    return PostImportLines(db, refs, post, progress);
}

ImportResult RunLineImport(DbGateway &db, DocumentKind kind, ImportSource source, const QString &folder,
                           const QString &employee, const BarcodeToCodeFn &toCode,
                           const ImportProgressFn &progress)
{
    const ImportPlan plan = ReadLineImport(kind, source, ImportFilePath(kind, source, folder), toCode);
    return PostLineImport(db, plan, employee, progress);
}

} // namespace vkt
