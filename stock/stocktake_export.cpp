/*
 * Turns the export-format settings into the plan for the stocktake detail export, or into a
 * refusal text. Every setting and every list entry is checked before plan.what is filled in, so a
 * refused plan carries only its refusal. The list's numbers index kStocktakeExportColumns, and the
 * first -1 after the first position ends the field list.
 */
#include "stocktake_export.h"

#include "core/ini_settings.h"
#include "core/query_export.h"

#include <optional>

namespace vkt
{

// Seventeen names, indexed 0 to 16 by the PD list; index 11 is 进价.
const QStringList kStocktakeExportColumns = {"条码",     "盘点库存", "盘点时间", "仓库",   "单号",  "员工编号",
                                             "员工姓名", "名称",     "货号",     "规格",   "型号",  "进价",
                                             "售价",     "单位",     "备注一",   "备注二", "备注三"};

namespace
{
constexpr int kPriceColumn = 11;

// Examples: " 7 " gives 7 and "-1" gives -1, while "", "-", "+3" and "1.5" give nothing.
std::optional<int> WholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    // Digits with an optional minus: toInt alone would take "+3".
    if (t.isEmpty() || t == QLatin1String("-") || t.startsWith(QLatin1Char('+')))
        return std::nullopt;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

QString NotANumber(const QString &what, const QString &value)
{
    return QStringLiteral("导出格式设置中的%1“%2”不是整数，请修改导出格式！").arg(what, value);
}
} // namespace

ExportPlan PlanStocktakeExport(const IniSettings &settings, const QString &priceRight, const QString &folder,
                               const QDateTime &stamp)
{
    ExportPlan plan;
    // Appending ",-1" gives the field loop an end in every case. The default lists 0 to 15, so 备注三
    // (16) is left out unless the setting names it.
    const QString list = settings.Read(QStringLiteral("PD"), QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15")) +
                         QStringLiteral(",-1");
    const QString type = settings.Read(QStringLiteral("type"), QStringLiteral("0"));
    const QString sep = settings.Read(QStringLiteral("sep"), QStringLiteral("0"));
    const QString sepother = settings.Read(QStringLiteral("sepother"), QStringLiteral("~"));
    if (!WholeNumber(type)) {
        plan.refusal = NotANumber(QStringLiteral("文件类型"), type);
        return plan;
    }
    if (!WholeNumber(sep)) {
        plan.refusal = NotANumber(QStringLiteral("分隔符"), sep);
        return plan;
    }
    QList<int> entries;
    // Empty parts are kept by split, so "1,,2" has an empty entry and is refused.
    for (const QString &entry : list.split(QLatin1Char(','))) {
        const std::optional<int> n = WholeNumber(entry);
        if (!n) {
            plan.refusal = NotANumber(QStringLiteral("盘点导出列"), entry);
            return plan;
        }
        // Only a hand-edited file holds such a number: never read past the columns.
        if (*n < -1 || *n >= kStocktakeExportColumns.size()) {
            plan.refusal = QStringLiteral("导出格式设置中的盘点导出列“%1”不存在，请修改导出格式！").arg(*n);
            return plan;
        }
        entries << *n;
    }
    // Scans every entry, also those after the first -1, so "0,-1,11" is refused without the price
    // right.
    if (priceRight == QLatin1String("unshow") && entries.contains(kPriceColumn)) {
        plan.refusal = QStringLiteral("您没有权限导出进价，请修改导出格式！");
        return plan;
    }

    plan.what.kind = QStringLiteral("PD");
    // The texts decide, as the settings window writes them: "0" is a text
    // file and the comma, anything else a spreadsheet or the own separator.
    plan.what.format.delimited = type == QLatin1String("0");
    plan.what.format.separator = ExportSeparator(sep, sepother);
    // Example: "-1,2" gives an empty first field and then 盘点时间. "3,-1,5" gives 仓库 alone, because
    // the loop stops at index 1.
    plan.what.fields << (entries.first() == -1 ? QString() : kStocktakeExportColumns.at(entries.first()));
    for (int i = 1; i < entries.size() && entries.at(i) != -1; ++i)
        plan.what.fields << kStocktakeExportColumns.at(entries.at(i));
    // The file name is built from the folder, "盘点明细" and the stamp.
    plan.what.fileBase = ExportFileBase(folder, QStringLiteral("盘点明细"), stamp);
    return plan;
}

} // namespace vkt
