/*
 * Holds, as data, where each chooser's result goes, and turns a chosen row into the texts to
 * write. Each table is a function-local static built on its first call. The Find functions scan
 * their table and return a pointer into it, or null when nothing matches, and that pointer stays
 * valid for the life of the program. TakeWarehousePick reads and resets the caller's pick mode in
 * one step. CellWrites and FieldText read fields from a QSqlRecord by name.
 */
#include "pick_protocol.h"

#include "core/number_format.h"

namespace vkt
{

const char *const kCustomerCallerWindow = "TForm5";
const char *const kOrderLineCallerWindow = "TForm25";
const char *const kCallerGrid = "sgPurDetail";

const std::vector<WarehouseCaller> &WarehouseCallers()
{
    // "TForm8" and "TEditData" each appear twice with different controls, so a caller must be
    // found by its name, not by its window.
    static const std::vector<WarehouseCaller> callers = {
        {"Form3", "TForm3", "RK_ck"},        {"Form4", "TForm4", "Check_RK_ck"},   {"Form5", "TForm5", "CK_ck"},
        {"Form6", "TForm6", "Check_CK_ck"},  {"Form22", "TForm22", "Edit1"},       {"Form34", "TForm34", "Check_PD_ck"},
        {"Form8_YCK", "TForm8", "YK_yck"},   {"Form8_MDCK", "TForm8", "YK_mck"},   {"Form12", "TForm12", "KC_ck"},
        {"EditData", "TEditData", "Edit10"}, {"EditData2", "TEditData", "Edit12"},
    };
    return callers;
}

const WarehouseCaller *FindWarehouseCaller(const QString &name)
{
    // An exact, case-sensitive match on name; the first match in the table is returned.
    for (const WarehouseCaller &c : WarehouseCallers())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

const std::vector<ProductCaller> &ProductCallers()
{
    // Tag "5" writes the sale price to column 3 and the purchase price to column 5, leaving column
    // 4 untouched.
    static const std::vector<ProductCaller> callers = {
        {"3", "TForm3", true, {{1, "条码"}, {2, "名称"}, {3, "进价"}}},
        {"5", "TForm5", true, {{1, "条码"}, {2, "名称"}, {3, "售价"}, {5, "进价"}}},
        {"22", "TForm22", false, {{1, "条码"}, {2, "名称"}, {3, "货号"}}},
        {"8", "TForm8", false, {{1, "条码"}, {2, "名称"}, {3, "货号"}, {4, "规格"}, {5, "型号"}}},
        {"11", "TForm11", false, {{1, "条码"}, {2, "名称"}, {3, "售价"}}},
    };
    return callers;
}

const ProductCaller *FindProductCaller(const QString &tag)
{
    for (const ProductCaller &c : ProductCallers())
        if (tag == QLatin1String(c.tag))
            return &c;
    return nullptr;
}

const std::vector<ControlFromField> &CustomerPickControls()
{
    static const std::vector<ControlFromField> controls = {{"CK_khbh", "客户编号"}, {"CK_kh", "公司名称"}};
    return controls;
}

const std::vector<CellFromField> &OrderLinePickCells()
{
    static const std::vector<CellFromField> cells = {{1, "条码"}, {2, "名称"}, {3, "应扫数量"}, {4, "已扫数量"}};
    return cells;
}

WarehousePickStep TakeWarehousePick(QString &storePickMode, const QString &storePickCaller)
{
    WarehousePickStep step;
    // Any mode other than kPickSelect returns picks false with a null target and leaves the mode
    // as it is.
    if (storePickMode != kPickSelect)
        return step;
    step.picks = true;
    // picks is true even when the target is null, so the list still closes for an unknown caller
    // name.
    step.target = FindWarehouseCaller(storePickCaller);
    // The mode is reset here, so a later call returns picks false until a caller sets kPickSelect
    // again.
    storePickMode = kPickNormal;
    return step;
}

QString FieldText(const QSqlRecord &row, const char *field)
{
    const int i = row.indexOf(QString::fromUtf8(field));
    return i < 0 ? QString() : VariantText(row.value(i));
}

QList<QPair<int, QString>> CellWrites(const std::vector<CellFromField> &cells, const QSqlRecord &row)
{
    QList<QPair<int, QString>> out;
    for (const CellFromField &c : cells) {
        const int i = row.indexOf(QString::fromUtf8(c.field));
        // Skipped cells shorten the result: for tag "5" with a NULL 进价, three pairs come back and
        // column 5 keeps its old text.
        if (i < 0 || row.isNull(i))
            continue;
        out.append({c.column, VariantText(row.value(i))});
    }
    return out;
}

} // namespace vkt
