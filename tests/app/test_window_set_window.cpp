// The window set: every window created once at start-up, in its fixed
// order, each in its global, all hidden; the login window ends the program.
#include "app/all_windows.h"
#include "core/form_base_widget.h"
#include "app/login_window.h"

#include "app/login_window.h"
#include "app/main_window.h"
#include "documents/inbound_entry_window.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_entry_window.h"
#include "documents/outbound_query_window.h"
#include "stock/stocktake_statistics_window.h"
#include "stock/transfer_entry_window.h"
#include "stock/transfer_query_window.h"
#include "stock/order_check_query_window.h"
#include "stock/order_entry_window.h"
#include "reports/stock_screen_window.h"
#include "masterdata/employee_list_window.h"
#include "masterdata/product_list_window.h"
#include "masterdata/rights_window.h"
#include "reports/maintenance_window.h"
#include "reports/export_format_window.h"
#include "reports/interface_settings_window.h"
#include "printing/inbound_a4_report_window.h"
#include "printing/outbound_a4_report_window.h"
#include "reports/sales_profit_window.h"
#include "stock/stocktake_entry_window.h"
#include "terminal/server_port_dialog.h"
#include "reports/sale_document_window.h"
#include "stock/order_check_entry_window.h"
#include "printing/outbound_print_info_dialog.h"
#include "printing/inbound_print_info_dialog.h"
#include "printing/transfer_report_window.h"
#include "printing/transfer_print_info_dialog.h"
#include "printing/order_check_report_window.h"
#include "printing/order_check_print_info_dialog.h"
#include "masterdata/product_chooser_window.h"
#include "masterdata/order_line_chooser_window.h"
#include "stock/stocktake_query_window.h"
#include "printing/stocktake_report_window.h"
#include "printing/stocktake_print_info_dialog.h"
#include "exchange/peer_push_window.h"
#include "app/about_dialog.h"
#include "printing/label_settings_window.h"
#include "exchange/customer_download_window.h"
#include "exchange/template_view_window.h"
#include "masterdata/customer_list_window.h"
#include "masterdata/customer_editor_window.h"
#include "masterdata/customer_import_window.h"
#include "masterdata/product_import_window.h"
#include "masterdata/product_editor_window.h"
#include "exchange/handheld_import_window.h"
#include "masterdata/warehouse_list_window.h"
#include "masterdata/warehouse_editor_window.h"
#include "stock/stock_update_dialog.h"
#include "core/password_check_dialog.h"
#include "documents/record_editor_window.h"
#include "printing/print_settings_window.h"
#include "printing/outbound_58mm_report_window.h"
#include "printing/inbound_58mm_report_window.h"
#include "printing/inbound_241_report_window.h"
#include "printing/outbound_241_report_window.h"
#include "printing/stocktake_241_report_window.h"
#include "printing/transfer_241_report_window.h"
#include "printing/order_check_241_report_window.h"
#include "masterdata/barcode_rule_dialog.h"
#include "printing/print_template_holder_window.h"

#include <QApplication>
#include <QtTest>

// Slots run in declared order: initTestCase creates the windows once, the middle slots read or
// briefly show them, and closingLoginEndsProgram comes last because it runs the event loop until
// the program quits.
class WindowSetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void order_data();
    void order();
    void globalsAndHidden();
    void dialogsAndFrames_data();
    void dialogsAndFrames();
    void closingLoginEndsProgram();
};

void WindowSetTest::initTestCase()
{
    // Qt's own rule that closing the last window quits is off, so the quit seen in
    // closingLoginEndsProgram has to come from closing the login window itself.
    QApplication::setQuitOnLastWindowClosed(false);
    CreateAllWindows();
    // 62 is also the row count of order_data and the length of the list in globalsAndHidden;
    // adding a window means changing all three.
    QCOMPARE(VktForm::CreationOrder().size(), 62);
}

// Each row holds a position in the creation order, the class name and the title; row names count
// from 1 while positions count from 0, and the class numbers skip 37, so position 36 is TForm38,
// not TForm37.
void WindowSetTest::order_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << 0 << "TForm1" << "进销存服务器（家电版）--员工登录";
    QTest::newRow("2") << 1 << "TForm2" << "进销存服务器";
    QTest::newRow("3") << 2 << "TForm3" << "新建入库单";
    QTest::newRow("4") << 3 << "TForm4" << "入库明细查询";
    QTest::newRow("5") << 4 << "TForm5" << "新建出库单";
    QTest::newRow("6") << 5 << "TForm6" << "出库明细查询";
    QTest::newRow("7") << 6 << "TForm7" << "盘点统计表";
    QTest::newRow("8") << 7 << "TForm8" << "商品移库";
    QTest::newRow("9") << 8 << "TForm9" << "移库查询";
    QTest::newRow("10") << 9 << "TForm10" << "验单查询";
    QTest::newRow("11") << 10 << "TForm11" << "添加订单";
    QTest::newRow("12") << 11 << "TForm12" << "库存查询与导入导出";
    QTest::newRow("13") << 12 << "TForm13" << "员工资料管理";
    QTest::newRow("14") << 13 << "TForm14" << "商品资料管理";
    QTest::newRow("15") << 14 << "TForm15" << "权限设置";
    QTest::newRow("16") << 15 << "TForm16" << "数据维护";
    QTest::newRow("17") << 16 << "TForm17" << "导出格式设置";
    QTest::newRow("18") << 17 << "TForm18" << "界面设置";
    QTest::newRow("19") << 18 << "TRKprint" << "入库单打印";
    QTest::newRow("20") << 19 << "TCKprint" << "出库单打印";
    QTest::newRow("21") << 20 << "TForm21" << "销售利润查询";
    QTest::newRow("22") << 21 << "TForm22" << "商品盘点";
    QTest::newRow("23") << 22 << "TForm23" << "服务器端口设置";
    QTest::newRow("24") << 23 << "TForm24" << "销售单据";
    QTest::newRow("25") << 24 << "TForm25" << "商品验单";
    QTest::newRow("26") << 25 << "TForm26" << "出库单据打印信息输入";
    QTest::newRow("27") << 26 << "TForm27" << "入库单据打印信息输入";
    QTest::newRow("28") << 27 << "TYKprint" << "移库单打印";
    QTest::newRow("29") << 28 << "TForm29" << "移库单据打印信息输入";
    QTest::newRow("30") << 29 << "TYDprint" << "验单打印";
    QTest::newRow("31") << 30 << "TForm31" << "验单明细打印信息输入";
    // Two windows share this title, and the 241_2 print windows share titles with the ones at
    // positions 18 to 34, so only the class name tells such windows apart.
    QTest::newRow("32") << 31 << "TForm32" << "请选择";
    QTest::newRow("33") << 32 << "TForm33" << "请选择";
    QTest::newRow("34") << 33 << "TForm34" << "盘点明细查询";
    QTest::newRow("35") << 34 << "TPDprint" << "盘点单打印";
    QTest::newRow("36") << 35 << "TForm36" << "盘点单据打印信息输入";
    QTest::newRow("37") << 36 << "TForm38" << "进销存网络应用";
    QTest::newRow("38") << 37 << "TForm39" << "关于我们";
    QTest::newRow("39") << 38 << "TForm40" << "条形码打印设置";
    QTest::newRow("40") << 39 << "TForm41" << "客户资料下载";
    QTest::newRow("41") << 40 << "TForm42" << "模板查看";
    QTest::newRow("42") << 41 << "TForm43" << "客户资料管理";
    QTest::newRow("43") << 42 << "TForm44" << "客户资料编辑";
    QTest::newRow("44") << 43 << "TForm45" << "客户资料导入";
    QTest::newRow("45") << 44 << "TJBZLIMP" << "商品资料导入";
    QTest::newRow("46") << 45 << "TEditJBZL" << "商品资料编辑";
    QTest::newRow("47") << 46 << "TUploadData" << "手持机数据导入";
    QTest::newRow("48") << 47 << "TStore" << "仓库信息管理";
    QTest::newRow("49") << 48 << "TEditStore" << "仓库信息编辑";
    QTest::newRow("50") << 49 << "TUpdataINVSelect" << "更新库存 选择";
    QTest::newRow("51") << 50 << "TTestPW" << "登录密码验证";
    QTest::newRow("52") << 51 << "TEditData" << "编辑";
    QTest::newRow("53") << 52 << "TPrintSet" << "打印设置";
    QTest::newRow("54") << 53 << "TCKPrint58" << "出库小票打印";
    QTest::newRow("55") << 54 << "TRKPrint58" << "入库小票打印";
    QTest::newRow("56") << 55 << "TRKprint241_2" << "入库单打印";
    QTest::newRow("57") << 56 << "TCKprint241_2" << "出库单打印";
    QTest::newRow("58") << 57 << "TPDprint241_2" << "盘点单打印";
    QTest::newRow("59") << 58 << "TYKprint241_2" << "移库单打印";
    QTest::newRow("60") << 59 << "TYDprint241_2" << "验单打印";
    QTest::newRow("61") << 60 << "TSetSPBarLen" << "条码规则设置（截取商品码）";
    // This title is the class name without its leading T.
    QTest::newRow("62") << 61 << "TPrintModeSet" << "PrintModeSet";
}

void WindowSetTest::order()
{
    QFETCH(int, index);
    QFETCH(QString, className);
    QFETCH(QString, title);
    // Safe to index because initTestCase has already checked there are 62 windows.
    VktForm *f = VktForm::CreationOrder().at(index);
    // The meta object reports the most derived class declaring Q_OBJECT, so a window class without
    // it would show its base class's name here.
    QCOMPARE(QString::fromLatin1(f->metaObject()->className()), className);
    QCOMPARE(f->windowTitle(), title);
}

// Each global pointer must be the window at the same position in the creation order, and none may
// be visible straight after creation.
void WindowSetTest::globalsAndHidden()
{
    const QList<QWidget *> globals = {
        (QWidget *)Form1,
        (QWidget *)Form2,
        (QWidget *)Form3,
        (QWidget *)Form4,
        (QWidget *)Form5,
        (QWidget *)Form6,
        (QWidget *)Form7,
        (QWidget *)Form8,
        (QWidget *)Form9,
        (QWidget *)Form10,
        (QWidget *)Form11,
        (QWidget *)Form12,
        (QWidget *)Form13,
        (QWidget *)Form14,
        (QWidget *)Form15,
        (QWidget *)Form16,
        (QWidget *)Form17,
        (QWidget *)Form18,
        (QWidget *)RKprint,
        (QWidget *)CKprint,
        (QWidget *)Form21,
        (QWidget *)Form22,
        (QWidget *)Form23,
        (QWidget *)Form24,
        (QWidget *)Form25,
        (QWidget *)Form26,
        (QWidget *)Form27,
        (QWidget *)YKprint,
        (QWidget *)Form29,
        (QWidget *)YDprint,
        (QWidget *)Form31,
        (QWidget *)Form32,
        (QWidget *)Form33,
        (QWidget *)Form34,
        (QWidget *)PDprint,
        (QWidget *)Form36,
        (QWidget *)Form38,
        (QWidget *)Form39,
        (QWidget *)Form40,
        (QWidget *)Form41,
        (QWidget *)Form42,
        (QWidget *)Form43,
        (QWidget *)Form44,
        (QWidget *)Form45,
        (QWidget *)JBZLIMP,
        (QWidget *)EditJBZL,
        (QWidget *)UploadData,
        (QWidget *)Store,
        (QWidget *)EditStore,
        (QWidget *)UpdataINVSelect,
        (QWidget *)TestPW,
        (QWidget *)EditData,
        (QWidget *)PrintSet,
        (QWidget *)CKPrint58,
        (QWidget *)RKPrint58,
        (QWidget *)RKprint241_2,
        (QWidget *)CKprint241_2,
        (QWidget *)PDprint241_2,
        (QWidget *)YKprint241_2,
        (QWidget *)YDprint241_2,
        (QWidget *)SetSPBarLen,
        (QWidget *)PrintModeSet,
    };
    // Pinning the length makes a missing or extra entry fail here instead of shifting every
    // comparison after it.
    QCOMPARE(globals.size(), 62);
    for (int i = 0; i < globals.size(); ++i) {
        QCOMPARE(globals.at(i), (QWidget *)VktForm::CreationOrder().at(i));
        // Holds because order() shows nothing and this slot runs before dialogsAndFrames shows any
        // window.
        QVERIFY(!globals.at(i)->isVisible());
    }
}

// Positions 22, 37, 26 and 50 are TForm23, TForm39, TForm27 and TTestPW, all dialogs; position 7
// is TForm8, the one non-dialog row.
void WindowSetTest::dialogsAndFrames_data()
{
    QTest::addColumn<int>("index"); // in the creation order
    QTest::addColumn<bool>("dialog");
    QTest::newRow("port dialog, fixed size") << 22 << true;
    QTest::newRow("about box, fixed size") << 37 << true;
    QTest::newRow("print information dialog") << 26 << true;
    QTest::newRow("password check") << 50 << true;
    QTest::newRow("entry window") << 7 << false;
}

// Escape closes a dialog and nothing else; a window that cannot grow offers
// no maximise button once shown.  The login and the main window never close
// on Escape: closing them ends the program.
void WindowSetTest::dialogsAndFrames()
{
    QFETCH(int, index);
    QFETCH(bool, dialog);
    // The login and the main window never count as dialogs, which is what keeps Escape from
    // closing them.
    QVERIFY(!Form1->IsDialog());
    QVERIFY(!Form2->IsDialog());
    VktForm *w = VktForm::CreationOrder().at(index);
    w->show();
    QVERIFY(w->isVisible());
    // Only a window whose minimum and maximum sizes match counts as unable to grow; with
    // CustomizeWindowHint set, only the hints listed take effect, so the close button stays and
    // the maximise one is gone.
    if (w->minimumSize() == w->maximumSize()) {
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    }
    QCOMPARE(w->IsDialog(), dialog);
    QTest::keyClick(w, Qt::Key_Escape);
    // A dialog is hidden by Escape, any other window stays shown.
    QCOMPARE(w->isVisible(), !dialog);
    // Hidden again so the next row and the last slot start with every window hidden.
    w->hide();
}

void WindowSetTest::closingLoginEndsProgram()
{
    // Closing another window only hides it.
    Form3->show();
    // Closing an ordinary window only hides it; the global still points at the window.
    Form3->close();
    QVERIFY(Form3 != nullptr);
    bool quit = false;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { quit = true; });
    // Runs once exec has started the loop, so the login window's close handling is what must end
    // it.
    QTimer::singleShot(0, [] { Form1->close(); });
    // If closing the login window does not end the loop, this ends it with code 1 after five
    // seconds, so the test fails instead of hanging.
    QTimer::singleShot(5000, [] { qApp->exit(1); });
    // Exit code 0 shows the quit came from the login window and not from the five-second guard.
    QCOMPARE(qApp->exec(), 0);
    QVERIFY(quit);
}

QTEST_MAIN(WindowSetTest)
#include "test_window_set_window.moc"
