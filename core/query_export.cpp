/*
 * Builds the column lists and file stems for the query windows' fixed exports, and runs a
 * statement's export through a paged model. FixedExport combines FixedExportFields and
 * ExportFileBase into a non-delimited ListExport. ExportQueryRows opens the statement in a
 * PagedQueryModel and hands it to ExportList, or returns Failed with the model's error text.
 */
#include "query_export.h"

#include "db/paged_query_model.h"

#include <QDir>

namespace vkt
{

namespace
{
QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList ProductFields(bool withPrice)
{
    QStringList out{S("条码"), S("名称"), S("货号"), S("规格"), S("型号")};
    if (withPrice)
        out << S("进价");
    // This gives eleven fields with 進价 and ten without; 进价 sits just before 售价.
    return out << S("售价") << S("单位") << S("备注一") << S("备注二") << S("备注三");
}
} // namespace

QStringList FixedExportFields(const QString &tag, const ExportSessionInfo &rights)
{
    // Rights are compared against the exact text "show"; any other value, including an empty one,
    // hides the column.
    const bool p = rights.priceRight == QLatin1String("show");
    const bool s = rights.stockRight == QLatin1String("show");
    if (tag == QLatin1String("PDTJ")) {
        QStringList f = ProductFields(p) << S("盘点库存");
        if (s)
            f << S("库存");
        return f << S("仓库");
    }
    if (tag == QLatin1String("YK"))
        return ProductFields(p) << S("原仓库") << S("目的仓库") << S("数量") << S("移库时间") << S("员工编号")
                                << S("员工姓名");
    if (tag == QLatin1String("YD"))
        return QStringList{S("单据")} + ProductFields(p) +
               QStringList{S("应扫数量"), S("已扫数量"), S("时间"), S("员工编号"), S("员工姓名")};
    if (tag == QLatin1String("KC"))
        return ProductFields(p) << S("入库数量") << S("出库数量") << S("仓库") << S("库存");
    // XSTJ rows hold no product fields; the price right adds only 成本 and 利润.
    if (tag == QLatin1String("XSTJ")) {
        if (p)
            return {S("出库单据"), S("成本"), S("销售额"), S("利润"), S("时间"), S("员工编号"), S("员工姓名")};
        return {S("出库单据"), S("销售额"), S("时间"), S("员工编号"), S("员工姓名")};
    }
    // An unknown tag gives no fields, and FixedExport still returns a ListExport with that empty
    // list.
    return {};
}

QString ExportFileBase(const QString &folder, const QString &title, const QDateTime &stamp)
{
    // The folder is trimmed of blanks. The stamp stops at seconds, so two exports of one title in
    // the same second share a stem.
    return QDir(folder.trimmed()).filePath(title + QLatin1Char('-') + stamp.toString(QStringLiteral("yyyyMMddHHmmss")));
}

ListExport FixedExport(const QString &tag, const QString &title, const QString &folder, const QDateTime &stamp,
                       const ExportSessionInfo &rights)
{
    ListExport what;
    what.kind = tag;
    what.fields = FixedExportFields(tag, rights);
    what.format.delimited = false;
    what.fileBase = ExportFileBase(folder, title, stamp);
    return what;
}

ExportResult ExportQueryRows(DbGateway &db, const QString &select, const QVariantList &values,
                             const QStringList &keyFields, const ListExport &what, const ExportSessionInfo &info,
                             const IniSettings &settings, const std::function<bool(int rows)> &progress)
{
    PagedQueryModel rows(db);
    if (!rows.SetQuery(select, values, keyFields)) {
        ExportResult out;
        out.status = ExportStatus::Failed;
        out.message = QStringLiteral("导出失败：%1").arg(rows.ErrorText());
        return out;
    }
    return ExportList(rows, what, info, settings, progress);
}

} // namespace vkt
