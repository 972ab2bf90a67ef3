// Creates every window once, in the fixed order of the window set.  Each
// constructor stores itself in its global first, so a window may use its own
// global and those of the windows before it.
#include "app/all_windows.h"

#include "app/login_window.h"
#include "app/main_window.h"
#include "core/database_files_dialog.h"
#include "core/exit_signals.h"
#include "core/session.h"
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
#include "app/detail_print_windows.h"
#include "printing/inbound_241_report_window.h"
#include "printing/outbound_241_report_window.h"
#include "printing/stocktake_241_report_window.h"
#include "printing/transfer_241_report_window.h"
#include "printing/order_check_241_report_window.h"
#include "masterdata/barcode_rule_dialog.h"
#include "printing/print_template_holder_window.h"

#include "core/ini_settings.h"
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/modal_widget.h"
#include "core/query_export.h"
#include "documents/file_import_widget.h"
#include "core/shared_state.h"
#include "exchange/offline_download_widget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSqlRecord>
#include <cstdio>

namespace
{
// The figure windows' fixed exports: the window's query again, a folder,
// then the grid's rows in the grid's order under the tag's header.
void ExportFigures(QWidget *window, const std::function<bool()> &run, const std::function<QString()> &chooseFolder,
                   vkt::DataGrid *grid, QLabel *status, QPushButton *button, const QString &tag,
                   const std::function<QString()> &title)
{
    // The window's own query runs again first, so the export reflects the tables as they are now.
    // A failed query stops before any folder is asked for and nothing is written.
    if (!run())
        return;
    // A window with no folder callback and a cancelled or all-blank answer are treated alike. Both
    // end the export quietly, because trimming turns an answer of only spaces into an empty
    // string.
    const QString folder = chooseFolder ? chooseFolder().trimmed() : QString();
    if (folder.isEmpty())
        return;
    // This dereferences the shared session, which TForm1's constructor sets, so the login window
    // must already exist.
    const vkt::ExportSessionInfo info = vkt::ExportSessionInfo::From(*vkt::Shared().Session);
    const vkt::IniSettings ini;
    // The title is computed only now, after the query has run. The fixed export combines the tag,
    // that title, the chosen folder and the current time. The status label and the single button
    // are handed on for ExportGridRows to report through.
    vkt::ExportGridRows(window, *grid, vkt::FixedExport(tag, title(), folder, QDateTime::currentDateTime(), info),
                        status, {button}, info, ini);
}
} // namespace

bool AskPasswordAgain(const QString &reason)
{
    // With no password dialog there is no way to check, so the guarded operation is refused.
    if (!TestPW)
        return false;
    // The reason goes into the dialog's warning label before the dialog opens.
    TestPW->Warn->setText(reason);
    vkt::ShowModal(TestPW);
    // The dialog reports its verdict through shared state rather than a return value. Only the
    // exact text "Y" counts as verified.
    return vkt::Shared().PasswordVerified == QLatin1String("Y");
}

namespace
{
// The close of a logged-in program (its main window's) or of the login
// window, and then every event loop ends: no window can keep the program.
void EndProgram()
{
    // The main window is closed only while a session exists and is logged in. Otherwise the login
    // window is closed, and its closeEvent quits the application.
    if (Form2 && vkt::Shared().Session && vkt::Shared().Session->LoggedIn)
        Form2->close();
    else if (Form1)
        Form1->close();
    // Exit code 0, so an end asked for by the system counts as a normal exit.
    QCoreApplication::exit(0);
}
} // namespace

void EndOnSignal(int signalNumber)
{
    // Written to stderr before anything is decided, so the log names the signal even when the stop
    // below is refused.
    std::fprintf(stderr, "Info|%s received: the program ends as after a close answered 是\n",
                 vkt::ExitSignals::Name(signalNumber));
    // If Form16 exists and cannot stop its job without asking, the signal is ignored and the
    // program keeps running. If Form16 was never made, the program ends at once.
    if (Form16 && !Form16->StopWithoutAsking())
        return;
    EndProgram();
}

void StopJobsAtExit()
{
    // Does nothing when Form16 was never made.
    if (Form16)
        Form16->StopJob();
}

void CreateAllWindows()
{
    // Before any window can open a file dialog on the data folder.
    vkt::GuardDatabaseFilesInDialogs();
    // TForm1 comes first because its constructor installs itself as the shared session. Later
    // windows, the exports and EndProgram all read that session.
    new TForm1();  // 1
    new TForm2();  // 2
    new TForm3();  // 3
    new TForm4();  // 4
    new TForm5();  // 5
    new TForm6();  // 6
    new TForm7();  // 7
    new TForm8();  // 8
    new TForm9();  // 9
    new TForm10();  // 10
    new TForm11();  // 11
    new TForm12();  // 12
    new TForm13();  // 13
    new TForm14();  // 14
    new TForm15();  // 15
    new TForm16();  // 16
    new TForm17();  // 17
    new TForm18();  // 18
    new TRKprint();  // 19
    new TCKprint();  // 20
    new TForm21();  // 21
    new TForm22();  // 22
    new TForm23();  // 23
    new TForm24();  // 24
    new TForm25();  // 25
    new TForm26();  // 26
    new TForm27();  // 27
    new TYKprint();  // 28
    new TForm29();  // 29
    new TYDprint();  // 30
    new TForm31();  // 31
    new TForm32();  // 32
    new TForm33();  // 33
    new TForm34();  // 34
    new TPDprint();  // 35
    new TForm36();  // 36
    new TForm38();  // 37
    new TForm39();  // 38
    new TForm40();  // 39
    new TForm41();  // 40
    new TForm42();  // 41
    new TForm43();  // 42
    new TForm44();  // 43
    new TForm45();  // 44
    new TJBZLIMP();  // 45
    new TEditJBZL();  // 46
    new TUploadData();  // 47
    new TStore();  // 48
    new TEditStore();  // 49
    new TUpdataINVSelect();  // 50
    new TTestPW();  // 51
    new TEditData();  // 52
    new TPrintSet();  // 53
    new TCKPrint58();  // 54
    new TRKPrint58();  // 55
    new TRKprint241_2();  // 56
    new TCKprint241_2();  // 57
    new TPDprint241_2();  // 58
    new TYKprint241_2();  // 59
    new TYDprint241_2();  // 60
    new TSetSPBarLen();  // 61
    new TPrintModeSet();  // 62
    // The links are made only after all 62 windows exist. Each callback below reads the globals
    // when it runs.
    ConnectWindows();
}

void ConnectWindows()
{
    // Each link is guarded by null checks, so a program or test that made only some windows can
    // still call this. A missing partner just leaves that callback unset.
    if (Form23 && Form2) {
        Form23->Server = Form2->ServerSocket1;
        // When the port dialog moves the port, the main window's PORT field shows the new value
        // too.
        Form23->PortMoved = [](const QString &port) {
            if (Form2 && Form2->PORT)
                Form2->PORT->setText(port);
        };
    }
    if (UploadData && Form2) {
        // The file name has to reach Form2's ImportFileName field before BitBtn3Click runs,
        // because the click reads it from there. The click's result is returned as the import's
        // result.
        UploadData->ImportFile = [](const QString &fileName) {
            Form2->ImportFileName = fileName;
            return Form2->BitBtn3Click();
        };
        // The folder is read from FileAddr each time Form2 asks, so later edits in that field are
        // seen.
        Form2->ImportFolder = [] { return UploadData->FileAddr->text(); };
    }
    if (JBZLIMP && Form1)
        JBZLIMP->WriteTemplates = [] { return Form1->WriteImportTemplates(); };
    if (Form27) {
        // The chosen printer index is stored on the report window before Preview is called. The A4
        // and 241 routes differ only in which report window they use.
        Form27->PreviewA4 = [](int printerIndex, QSizeF paperMm, const vkt::ReportData &rows) {
            RKprint->PrinterIndex = printerIndex;
            RKprint->Preview(paperMm, rows);
        };
        Form27->Preview241 = [](int printerIndex, QSizeF paperMm, const vkt::ReportData &rows) {
            RKprint241_2->PrinterIndex = printerIndex;
            RKprint241_2->Preview(paperMm, rows);
        };
    }
    // The transfer, order-check and stocktake dialogs open their kind's report windows.
    auto previewOn = [](VktStockReport *report) {
        // The report pointer is captured by value, so each dialog keeps the window that was passed
        // in here.
        return [report](int printerIndex, QSizeF paperMm, const vkt::ReportData &rows) {
            report->PrinterIndex = printerIndex;
            report->Preview(paperMm, rows);
        };
    };
    // All three windows must exist. If either report window is missing, neither preview is set.
    if (Form29 && YKprint && YKprint241_2) {
        Form29->PreviewA4 = previewOn(YKprint);
        Form29->Preview241 = previewOn(YKprint241_2);
    }
    if (Form31 && YDprint && YDprint241_2) {
        Form31->PreviewA4 = previewOn(YDprint);
        Form31->Preview241 = previewOn(YDprint241_2);
    }
    if (Form36 && PDprint && PDprint241_2) {
        Form36->PreviewA4 = previewOn(PDprint);
        Form36->Preview241 = previewOn(PDprint241_2);
    }
    // The stocktake, transfer and order-check queries print through their dialogs.
    if (Form34 && Form36)
        Form34->ShowPrint = [](int pageKind, int printerIndex, const QString &total) {
            Form36->ShowFor(pageKind, printerIndex, total);
        };
    if (Form9 && Form29)
        Form9->ShowPrint = [](int pageKind, int printerIndex, const QString &total) {
            Form29->ShowFor(pageKind, printerIndex, total);
        };
    // The order-check query passes two totals, expected and scanned, where the other queries pass
    // one.
    if (Form10 && Form31)
        Form10->ShowPrint = [](int pageKind, int printerIndex, const QString &expected, const QString &scanned) {
            Form31->ShowFor(pageKind, printerIndex, expected, scanned);
        };
    if (Form16) {
        Form16->CheckPassword = AskPasswordAgain;
        // The main window reports skipped records first. The sweep over every registered form
        // follows.
        Form16->TablesChanged = [] {
            if (Form2)
                Form2->ShowSkippedRecords();
            // Every list, open or hidden, follows what the tables hold now.
            const QList<VktForm *> windows = VktForm::CreationOrder();
            // The registry is copied into windows before the loop, so a form made or destroyed
            // during TablesReplaced does not disturb the iteration.
            for (VktForm *w : windows)
                w->TablesReplaced();
        };
    }
    if (Form16)
        Form16->EndProgram = EndProgram;
    if (Form2) {
        Form2->CheckPassword = AskPasswordAgain;
        // With no Form16 nothing blocks the exit. Otherwise Form16 decides, and the window asking
        // is passed along.
        Form2->StopJobsForExit = [](QWidget *asker) { return !Form16 || Form16->StopForExit(asker); };
    }
    if (PrintSet)
        PrintSet->EditTemplate = [](const QString &path) {
            // The settings window may ask for the designer before it exists, and then nothing
            // happens.
            if (PrintModeSet)
                PrintModeSet->DesignTemplate(path);
        };
    if (EditData && Store)
        EditData->PickWarehouse = [](const QString &) {
            // Modal over the modal editor, so the list takes the click; its pick
            // writes the editor's field itself (the "EditData" targets) and closes it.
            vkt::ShowModal(Store);
            return QString();
        };
    // The lists open their editors, and a save searches the list again.
    if (Form14 && EditJBZL) {
        Form14->OpenEditor = [](const QSqlRecord &row) { EditJBZL->Open(row); };
        EditJBZL->Saved = [] { Form14->BitBtn1Click(); };
    }
    if (Form43 && Form44) {
        Form43->OpenEditor = [](const QSqlRecord &row) { Form44->Open(row); };
        Form44->Saved = [] { Form43->BitBtn1Click(); };
    }
    if (Store && EditStore) {
        Store->OpenEditor = [](const QSqlRecord &row) { EditStore->Open(row); };
        EditStore->Saved = [] { Store->BitBtn1Click(); };
    }
    // The stocktake statistics open the stock update with the summary's totals;
    // the update re-checks the password.
    if (Form7 && UpdataINVSelect)
        Form7->ShowStockUpdate = [](const QString &bookTotal, const QString &countedTotal) {
            // Start receives both totals before ShowModal, so they are already in place when the
            // dialog appears.
            UpdataINVSelect->Start(bookTotal, countedTotal);
            vkt::ShowModal(UpdataINVSelect);
        };
    // After the stock update the statistics and a stock screen that was
    // queried show the new stock.
    if (UpdataINVSelect)
        UpdataINVSelect->Updated = [] {
            // Only windows whose query is already open run it again. A window that was never
            // queried is left alone.
            if (Form7 && Form7->PDTJ_Query->IsOpen())
                Form7->BitBtn1Click();
            if (Form12 && Form12->Query->IsOpen())
                Form12->BitBtn1Click();
        };
    if (UpdataINVSelect)
        UpdataINVSelect->CheckPassword = AskPasswordAgain;
    // The stock screen picks a warehouse from the list (not modally).
    if (Form12 && Store)
        Form12->ShowWarehouseList = [] {
            // Not modal: show, raise and activate bring the list to the front even when it is
            // already open behind another window.
            Store->show();
            Store->raise();
            Store->activateWindow();
        };
    if (Form21 && Form24)
        Form21->ShowDocument = [](const QString &document) { Form24->ShowDocument(document); };
    // The handheld files: the list windows' download buttons and the settings' templates.
    if (Form14 && Form1)
        Form14->DownloadToHandheld = [] {
            // The product download also takes the ini settings. The contact and warehouse
            // downloads take only the session window. Each one reports through its own window's
            // status line.
            vkt::DownloadProductFile(*Form1, vkt::IniSettings(), vkt::HandheldDownloadUiFor(Form14, Form14->ShowWarn));
        };
    if (Form43 && Form1)
        Form43->DownloadToHandheld = [] {
            vkt::DownloadContactFile(*Form1, vkt::HandheldDownloadUiFor(Form43, Form43->StatusBar1));
        };
    if (Store && Form1)
        Store->DownloadToHandheld = [] {
            vkt::DownloadWarehouseFile(*Form1, vkt::HandheldDownloadUiFor(Store, Store->StatusBar1));
        };
    if (Form41 && Form42)
        Form41->ShowTemplate = [] {
            Form42->show();
            Form42->raise();
        };
    if (Form18 && Form1)
        Form18->WriteTemplates = [] { return Form1->WriteImportTemplates(); };
    // The entry windows: choosers, the customer list and the print of a saved document.
    auto showList = [](QWidget *w) {
        return [w] {
            w->show();
            w->raise();
            w->activateWindow();
        };
    };
    if (Form3 && Form32 && Store && Form4) {
        Form3->ShowProductChooser = [] {
            // The caller is written as text before the modal chooser opens: "3" here and "5" for
            // Form5. The chooser sees which window asked.
            Form32->ProductPickCaller = QStringLiteral("3");
            vkt::ShowModal(Form32);
        };
        Form3->ShowWarehouseList = showList(Store);
        Form3->PrintDocument = [](const QString &number, bool show) { Form4->PrintDocument(number, show); };
        Form3->PrintReceipt = [](const QString &number, bool show) { Form4->PrintReceipt(number, show); };
    }
    // Outbound entry also needs the customer list Form43, so all five windows must exist before
    // any of these links are made.
    if (Form5 && Form32 && Store && Form43 && Form6) {
        Form5->ShowProductChooser = [] {
            Form32->ProductPickCaller = QStringLiteral("5");
            vkt::ShowModal(Form32);
        };
        Form5->ShowWarehouseList = showList(Store);
        Form5->ShowCustomerList = showList(Form43);
        Form5->PrintDocument = [](const QString &number, bool show) { Form6->PrintDocument(number, show); };
        Form5->PrintReceipt = [](const QString &number, bool show) { Form6->PrintReceipt(number, show); };
    }
    // The stock screen's imports; its own rows then show the new stock, under
    // the import's last word.
    if (Form12) {
        auto importStock = [](vkt::ImportSource source) {
            vkt::ImportDocumentFile(Form12, Form12->StatusBar1, vkt::FileImportKind::Stock, source);
            // The import's message is saved before BitBtn1Click runs the query again, because the
            // query would replace it. An empty message leaves the query's own status in place.
            const QString said = Form12->StatusBar1->text();
            Form12->BitBtn1Click();
            if (!said.isEmpty())
                Form12->StatusBar1->setText(said);
        };
        // Spreadsheet and text imports follow the same steps and differ only in the source passed.
        Form12->BitBtn2Click = [importStock] { importStock(vkt::ImportSource::Spreadsheet); };
        Form12->BitBtn4Click = [importStock] { importStock(vkt::ImportSource::Text); };
    }
    if (Form7)
        Form7->BitBtn2Click = [] {
            // The title is a callback, so it names whichever view Form7 shows at the moment of
            // export. The tag selects the fixed header.
            ExportFigures(Form7, [] { return Form7->BitBtn1Click(); }, Form7->ChooseFolder, Form7->DBGrid1,
                          Form7->StatusBar1, Form7->BitBtn2, QStringLiteral("PDTJ"),
                          [] { return vkt::StocktakeViewCaption(Form7->CurrentView()); });
        };
    if (Form12)
        Form12->BitBtn3Click = [] {
            ExportFigures(Form12, [] { return Form12->BitBtn1Click(); }, Form12->ChooseFolder, Form12->DBGrid1,
                          Form12->StatusBar1, Form12->BitBtn3, QStringLiteral("KC"),
                          [] { return QStringLiteral("库存表"); });
        };
    if (Form21)
        Form21->BitBtn2Click = [] {
            ExportFigures(Form21, [] { return Form21->BitBtn1Click(); }, Form21->ChooseFolder, Form21->DBGrid1,
                          Form21->StatusBar1, Form21->BitBtn2, QStringLiteral("XSTJ"),
                          [] { return QStringLiteral("销售利润统计表"); });
        };
    // The stocktake, transfer and order entries pick through the product
    // chooser, the check through the order-line chooser; the saved transfer
    // and check print through their query windows.
    for (VktStockEntryForm *entry :
         {(VktStockEntryForm *)Form22, (VktStockEntryForm *)Form8, (VktStockEntryForm *)Form11})
        if (entry && Form32)
            entry->ShowProductChooser = [](const QString &tag) {
                // Unlike the entry windows above, this chooser opens without a modal loop. Its
                // search runs first, so it opens with current products, and the tag the entry
                // passes is stored as the caller.
                Form32->ProductPickCaller = tag;
                Form32->BitBtn1Click();
                Form32->show();
                Form32->raise();
            };
    if (Form25 && Form33)
        Form25->ShowOrderLineChooser = [] {
            // The order-line chooser runs its search before showing, so it opens with current
            // lines.
            Form33->Button1Click();
            Form33->show();
            Form33->raise();
        };
    if (Form8 && Form9)
        Form8->PrintDocument = [](const QString &number) { Form9->PrintDocument(number); };
    if (Form25 && Form10)
        Form25->PrintDocument = [](const QString &number) { Form10->PrintDocument(number); };
    // The order and order-check entries' file imports.
    if (Form11) {
        Form11->ImportSheetClick = [] {
            // Order and check imports differ only in kind. Each one reports through its own
            // window's status bar.
            vkt::ImportDocumentFile(Form11, Form11->StatusBar1, vkt::FileImportKind::Order, vkt::ImportSource::Spreadsheet);
        };
        Form11->ImportTextClick = [] {
            vkt::ImportDocumentFile(Form11, Form11->StatusBar1, vkt::FileImportKind::Order, vkt::ImportSource::Text);
        };
    }
    if (Form25) {
        Form25->ImportSheetClick = [] {
            vkt::ImportDocumentFile(Form25, Form25->StatusBar1, vkt::FileImportKind::Check, vkt::ImportSource::Spreadsheet);
        };
        Form25->ImportTextClick = [] {
            vkt::ImportDocumentFile(Form25, Form25->StatusBar1, vkt::FileImportKind::Check, vkt::ImportSource::Text);
        };
    }
    // The detail print hooks go in last. They reach Form26, Form27 and RKPrint58 through the same
    // globals.
    ConnectDetailPrints();
}
