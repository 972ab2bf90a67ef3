/*
 * Builds the two fixed tables that tie each menu item and each navigation button to a window's
 * global, and opens an entry according to its OpenHow. Both tables are function-local statics,
 * built on first call and kept until the program ends, so the main window can keep pointers to
 * their entries. OpenEntry reads the window through the entry's accessor at call time. It then
 * refuses, or sets a pick mode on Form1, or hides a button, before it shows the window in front. A
 * Modal entry is shown modally instead.
 */
#include "main_menu_windows.h"
#include "core/startup.h"

#include "app/about_dialog.h"
#include "app/login_window.h"
#include "core/modal_widget.h"
#include "documents/inbound_entry_window.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_entry_window.h"
#include "documents/outbound_query_window.h"
#include "exchange/customer_download_window.h"
#include "exchange/handheld_import_window.h"
#include "exchange/peer_push_window.h"
#include "masterdata/barcode_rule_dialog.h"
#include "masterdata/customer_list_window.h"
#include "masterdata/employee_list_window.h"
#include "masterdata/product_list_window.h"
#include "masterdata/rights_window.h"
#include "masterdata/warehouse_list_window.h"
#include "printing/label_settings_window.h"
#include "printing/print_settings_window.h"
#include "reports/export_format_window.h"
#include "reports/interface_settings_window.h"
#include "reports/maintenance_window.h"
#include "reports/sales_profit_window.h"
#include "reports/stock_screen_window.h"
#include "stock/order_check_entry_window.h"
#include "stock/order_check_query_window.h"
#include "stock/order_entry_window.h"
#include "stock/stocktake_entry_window.h"
#include "stock/stocktake_query_window.h"
#include "stock/stocktake_statistics_window.h"
#include "stock/transfer_entry_window.h"
#include "stock/transfer_query_window.h"
#include "terminal/server_port_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

namespace vkt
{

// The refusal text for an entry that needs the stock right; the header repeats it so callers can
// match it.
const QString kNoStockRight = QStringLiteral("您没有权限查看库存！");

namespace
{
// Each instantiation is bound to one global pointer and returns that pointer's value when it is
// called, not when a table is built. A table filled before the windows exist still reaches them
// later.
template <auto &Global> QWidget *W()
{
    return Global;
}
} // namespace

const std::vector<NavEntry> &MenuEntries()
{
    // Order here is menu order, and a top-level menu appears at the first entry that names it. An
    // entry with an empty caption becomes a bare action on the menu bar. The handler becomes the
    // action's object name, which TForm2::FormShow uses to find N36 and N30.
    static const std::vector<NavEntry> entries = {
        {"商品入库", "新建入库单", "N11", W<Form3>, OpenHow::Show, "", ""},
        {"商品入库", "入库明细查询", "N12", W<Form4>, OpenHow::HidePeerPush, "BitBtn6", ""},
        {"商品出库", "新建出库单", "N13", W<Form5>, OpenHow::Show, "", ""},
        {"商品出库", "出库明细查询", "N14", W<Form6>, OpenHow::HidePeerPush, "BitBtn6", ""},
        {"商品出库", "销售利润查询", "N24", W<Form21>, OpenHow::Show, "", ""},
        {"商品盘点", "商品盘点", "N26", W<Form22>, OpenHow::Show, "", ""},
        {"商品盘点", "盘点明细查询", "N27", W<Form34>, OpenHow::HidePeerPush, "BitBtn1", ""},
        {"商品盘点", "盘点统计表", "N28", W<Form7>, OpenHow::Show, "", ""},
        {"商品移库", "商品移库", "N15", W<Form8>, OpenHow::Show, "", ""},
        {"商品移库", "移库查询", "N16", W<Form9>, OpenHow::HidePeerPush, "BitBtn3", ""},
        {"商品验单", "添加订单", "N18", W<Form11>, OpenHow::Show, "", ""},
        {"商品验单", "商品验单", "N23", W<Form25>, OpenHow::Show, "", ""},
        {"商品验单", "验单查询", "N19", W<Form10>, OpenHow::ShowRestore, "", ""},
        {"库存管理", "", "N3", W<Form12>, OpenHow::StockRight, "", ""},
        {"基本资料", "商品资料管理", "N6", W<Form14>, OpenHow::HidePeerPush, "BitBtn6", ""},
        {"基本资料", "员工资料管理", "N7", W<Form13>, OpenHow::Show, "", ""},
        {"基本资料", "客户资料管理", "N33", W<Form43>, OpenHow::CustomerList, "", ""},
        {"基本资料", "仓库信息管理", "N35", W<Store>, OpenHow::StoreList, "", ""},
        {"基本资料", "客户资料下载", "N36", W<Form41>, OpenHow::Show, "", ""}, // hidden, see TForm2::FormShow
        {"系统维护", "权限设置", "N9", W<Form15>, OpenHow::Show, "", ""},
        {"系统维护", "数据维护", "N10", W<Form16>, OpenHow::Show, "", ""},
        {"系统维护", "条形码打印设置", "N31", W<Form40>, OpenHow::Show, "", ""},
        {"系统维护", "界面设置与打印设置", "N20", W<Form18>, OpenHow::Show, "", ""},
        {"系统维护", "导出格式设置", "N21", W<Form17>, OpenHow::Show, "", ""},
        {"系统维护", "通信端口设置", "N22", W<Form23>, OpenHow::Show, "",
         "设置本软件与移动设备(WIFI手持机/APP客户端)的通信端口号"},
        {"系统维护", "导入手持机数据", "N34", W<UploadData>, OpenHow::Modal, "", "手动上传手持机采集的条码数据"},
        {"系统维护", "条码截取设置", "N40", W<SetSPBarLen>, OpenHow::Show, "", ""},
        {"系统维护", "打印设置", "N37", W<PrintSet>, OpenHow::Show, "", ""},
        // Shown only with [Sys] ShowHiddenFunctions=1 (the main window's show).
        {"系统维护", "进销存网络应用", "N30", W<Form38>, OpenHow::Show, "", ""},
        {"系统维护", "关于我们", "N29", W<Form39>, OpenHow::Show, "", ""},
    };
    return entries;
}

const std::vector<NavEntry> &NavigationEntries()
{
    // Each handler matches an object name that TForm2::BuildNavigation gives a button. A button
    // whose name is absent here, such as the handheld ones, is drawn but opens nothing. CKGL_Key
    // has no caption because its face is the painted block behind it.
    static const std::vector<NavEntry> entries = {
        {"", "采购入库", "CGRK_Key", W<Form3>, OpenHow::Show, "", ""},
        {"", "仓库调拨", "CKDB_Key", W<Form8>, OpenHow::Show, "", ""},
        {"", "销售出库", "SSCK_Key", W<Form5>, OpenHow::Show, "", ""},
        {"", "仓库盘点", "CKPD_Key", W<Form22>, OpenHow::Show, "", ""},
        {"", "", "CKGL_Key", W<Form12>, OpenHow::StockRight, "", ""},
        {"", "商品资料", "SPZL_Key", W<Form14>, OpenHow::HidePeerPush, "BitBtn6", ""},
        {"", "仓库信息", "CKXX_Key", W<Store>, OpenHow::StoreList, "", ""},
        {"", "客户信息", "KHXX_Key", W<Form43>, OpenHow::CustomerList, "", ""},
        {"", "员工资料", "YGZL_Key", W<Form13>, OpenHow::Show, "", ""},
        {"", "入库明细", "RKMX_Key", W<Form4>, OpenHow::HidePeerPush, "BitBtn6", ""},
        {"", "出库明细", "CKMX_Key", W<Form6>, OpenHow::HidePeerPush, "BitBtn6", ""},
        {"", "盘点明细", "PDMX_Key", W<Form34>, OpenHow::HidePeerPush, "BitBtn1", ""},
        {"", "调拨明细", "DBMX_Key", W<Form9>, OpenHow::HidePeerPush, "BitBtn3", ""},
        {"", "盘盈盘亏", "PYMX_Key", W<Form7>, OpenHow::Show, "", ""},
        {"", "利润统计", "LRMX_Key", W<Form21>, OpenHow::Show, "", ""},
    };
    return entries;
}

namespace
{
// Show, raise and activate together bring a window that is already open behind others to the
// front, not just make it visible.
void ShowInFront(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

// The order-check query restores itself through its own SetMaxClick when it
// has one; otherwise the restore is done here.
void Restore(QWidget *w)
{
    // The method is looked up by signature in the widget's meta-object, so only a slot or
    // invokable SetMaxClick() is found. It runs at once, on this thread.
    if (w->metaObject()->indexOfMethod("SetMaxClick()") >= 0)
        QMetaObject::invokeMethod(w, "SetMaxClick", Qt::DirectConnection);
    else
        w->showNormal();
}
} // namespace

void OpenEntry(const NavEntry &entry, QWidget *parent)
{
    // A window whose global is still null gives a null pointer, and the entry then does nothing.
    QWidget *w = entry.window();
    if (!w)
        return;
    switch (entry.how) {
    case OpenHow::StockRight:
        // Only the exact text "show" grants the right; any other value, empty included, shows the
        // refusal and opens nothing.
        if (Form1->StockRight != QLatin1String("show")) {
            QMessageBox box(QMessageBox::NoIcon, vkt::kAppTitle, kNoStockRight, QMessageBox::Ok,
                            parent);
            box.exec();
            return;
        }
        break;
    case OpenHow::CustomerList:
        // Set before ShowInFront below, so the mode is already in place when the window is shown.
        Form1->CustomerPickMode = QStringLiteral("NOR");
        break;
    case OpenHow::StoreList:
        Form1->StorePickMode = QStringLiteral("NOR");
        break;
    case OpenHow::HidePeerPush:
        // The peer push is not offered from the main window's entries.
        if (auto *b = w->findChild<QWidget *>(QString::fromLatin1(entry.peerButton)))
            b->setVisible(false);
        break;
    case OpenHow::Modal:
        // A modal entry returns here and skips ShowInFront and the restore.
        ShowModal(w);
        return;
    case OpenHow::Show:
    case OpenHow::ShowRestore:
        break;
    }
    ShowInFront(w);
    // The restore comes after the show, so a window left minimized or maximized comes back at
    // normal size.
    if (entry.how == OpenHow::ShowRestore)
        Restore(w);
}

} // namespace vkt
