// The transfer, order-check and stocktake print dialogs and the label
// settings window: what they put on the forms, the paper their preview opens
// on, the page kinds they refuse, and the label choice saved and shown back.
// Set VKT_KEEP_SHOTS to a folder to keep pictures of the windows.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/ini_settings.h"
#include "core/shared_views.h"
#include "printing/label_print_widget.h"
#include "printing/label_settings_window.h"
#include "printing/order_check_241_report_window.h"
#include "printing/order_check_print_info_dialog.h"
#include "printing/order_check_report_window.h"
#include "printing/report_preview_widget.h"
#include "printing/stocktake_241_report_window.h"
#include "printing/stocktake_print_info_dialog.h"
#include "printing/stocktake_report_window.h"
#include "printing/transfer_241_report_window.h"
#include "printing/transfer_print_info_dialog.h"
#include "printing/transfer_report_window.h"
#include "test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace vkt;

namespace
{

// Walks every widget of the application and keeps the visible report previews. A successful
// confirm must leave exactly one, and a refusal none.
QList<ReportPreviewDialog *> Previews()
{
    QList<ReportPreviewDialog *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *p = qobject_cast<ReportPreviewDialog *>(w); p && p->isVisible())
            out << p;
    return out;
}

// Returns the first visible message box whose object name matches, or nullptr. Callers can
// therefore QVERIFY that a box came up, and cleanup can loop until none is left.
QMessageBox *Box(const QString &name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->objectName() == name)
            return b;
    return nullptr;
}

// Does nothing unless the folder variable is set. The 100 ms wait lets the window paint before it
// is grabbed into <folder>/<name>.png.
void Shot(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("VKT_KEEP_SHOTS");
    if (dir.isEmpty())
        return;
    QTest::qWait(100);
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// Windows are created once in initTestCase and shared by every test function and data row. State
// left by one row, such as Edit1's text or the saved label choice, is seen by the next.
class StockPrintInfoDialogTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();
    void dialogs_data();
    void dialogs();
    void refusedPageKinds_data();
    void refusedPageKinds();
    void labelSettings();
    void labelButtonsAskThenCheckThePort();
    void printKeepsItsDocument_data();
    void printKeepsItsDocument();

  private:
    // Owns the temporary data folder, so the settings file and the database stay in place for all
    // test functions.
    std::unique_ptr<test::TempDataFolder> folder_;
};

void StockPrintInfoDialogTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // The three title keys are what the A4 and A5 rows expect in QRLabel5 of the transfer,
    // order-check and stocktake forms.
    folder_->WriteSettings(QStringLiteral("[Sys]\nYK3=移库标题公司\nYD3=验单标题公司\nPD3=盘点标题公司\n"));
    // The windows are created with new and never deleted, so they live until the process ends.
    new TForm1();
    new TYKprint();
    new TForm29();
    new TYDprint();
    new TForm31();
    new TPDprint();
    new TForm36();
    new TForm40();
    new TPDprint241_2();
    new TYKprint241_2();
    new TYDprint241_2();
    ConnectWindows();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    Form1->ViewSql = ViewSqlTexts();
    // Caption 0 shows up as QRLabel6 on transfer forms and as Form40's Edit1. Caption 6 is the
    // text labelSettings expects as the third codexls entry.
    Form1->ColumnCaptions[0] = QStringLiteral("商品条码");
    Form1->ColumnCaptions[6] = QStringLiteral("零售价");
    DbGateway &db = Form1->Db();
    // One product P1, then one line of it in each of YK, YD and PD. Their document numbers DH5,
    // DD1 and PD1 are what the page-header checks look for.
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO JBZL (条码,名称,货号) VALUES ('P1','电视机','TV-1')")).Ok());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO YK (条码,数量,移库单号,原仓库,目的仓库,员工编号,编码) "
                                   "VALUES ('P1',3,'DH5','CK001','CK002','01','P1')"))
                .Ok());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO YD (条码,应扫数量,已扫数量,单据,员工编号,编码) "
                                   "VALUES ('P1',5,4,'DD1','01','P1')"))
                .Ok());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO PD (条码,盘点库存,仓库,单号,员工编号,编码) "
                                   "VALUES ('P1',7,'CK001','PD1','01','P1')"))
                .Ok());
    // The shared queries are opened over the whole views. Each holds the single line inserted
    // above, which the one-row checks rely on.
    QVERIFY(Form1->OpenQuery(Form1->YK_ADOQuery, Form1->ViewSql.value("YK")));
    QVERIFY(Form1->OpenQuery(Form1->YD_ADOQuery, Form1->ViewSql.value("YD")));
    QVERIFY(Form1->OpenQuery(Form1->PD_ADOQuery, Form1->ViewSql.value("PD")));
}

// Runs after every row, closing previews and the two named boxes so the next row's Previews() and
// Box() see only its own windows. Posting DeferredDelete runs pending deleteLater calls, so
// widgets whose deletion was queued leave allWidgets.
void StockPrintInfoDialogTest::cleanup()
{
    for (ReportPreviewDialog *p : Previews())
        p->close();
    for (const QString &name : {QStringLiteral("RefusalBox"), QStringLiteral("SavedBox")})
        while (QMessageBox *b = Box(name))
            b->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void StockPrintInfoDialogTest::dialogs_data()
{
    // Page kinds as the rows use them: 0 gives A4 210×297, 2 gives A5 210×148, and 1 gives the 241
    // form on 240×140 paper.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("length");
    // Each pair is split at its first '=' only, so a text that itself holds '=' stays whole.
    QTest::addColumn<QStringList>("labels"); // name=text pairs expected on the form
    QTest::addColumn<QString>("number");     // the document number of the data set
    // QRLabel13 carries the total passed to ShowFor ("3"), and QRLabel16 the remark from Edit2
    // behind its fixed prefix.
    QTest::newRow("transfer A4") << "29" << 0 << 210.0 << 297.0
                                 << QStringList{"QRLabel5=移库标题公司", "QRLabel13=3", "QRLabel16=备    注：轻放",
                                                "QRLabel6=商品条码"}
                                 << "DH5";
    QTest::newRow("transfer A5") << "29" << 2 << 210.0 << 148.0 << QStringList{"QRLabel13=3"} << "DH5";
    QTest::newRow("transfer 241") << "29" << 1 << 240.0 << 140.0 << QStringList{"QRLabel11=3", "QRLabel6=商品条码"}
                                  << "DH5";
    QTest::newRow("check A4") << "31" << 0 << 210.0 << 297.0
                              << QStringList{"QRLabel5=验单标题公司", "QRLabel13=5", "QRLabel17=4"} << "DD1";
    QTest::newRow("check 241") << "31" << 1 << 240.0 << 140.0
                               << QStringList{"QRLabel11=5", "QRLabel13=4", "QRLabel18=货号"} << "DD1";
    QTest::newRow("stocktake A5") << "36" << 2 << 210.0 << 148.0
                                  << QStringList{"QRLabel5=盘点标题公司", "QRLabel13=7", "QRLabel8=货号"} << "PD1";
    // Follows the A5 row on the same window, so it checks that A4 paper comes back after A5 was
    // used.
    QTest::newRow("stocktake A4 after A5") << "36" << 0 << 210.0 << 297.0 << QStringList{"QRLabel13=7"} << "PD1";
    QTest::newRow("stocktake 241") << "36" << 1 << 240.0 << 140.0 << QStringList{"QRLabel13=7"} << "PD1";
}

// Opens the chosen dialog with the row's page kind and totals, fills both edits and confirms with
// Return. It then reads the single preview's prepared report for paper size, labels, row count and
// document number.
void StockPrintInfoDialogTest::dialogs()
{
    QFETCH(QString, dialog);
    QFETCH(int, pageKind);
    QFETCH(double, width);
    QFETCH(double, length);
    QFETCH(QStringList, labels);
    QFETCH(QString, number);
    VktStockPrintInfoForm *d = nullptr;
    if (dialog == QLatin1String("29")) {
        // Every call passes -1 as the second argument. The total "3" matches the YK line's 数量.
        Form29->ShowFor(pageKind, -1, QStringLiteral("3"));
        d = Form29;
    } else if (dialog == QLatin1String("31")) {
        // The order-check dialog takes two totals: 5 and 4 match the YD line's 应扫数量 and 已扫数量.
        Form31->ShowFor(pageKind, -1, QStringLiteral("5"), QStringLiteral("4"));
        d = Form31;
    } else {
        Form36->ShowFor(pageKind, -1, QStringLiteral("7"));
        d = Form36;
    }
    QVERIFY(d->isVisible());
    // The spaces are deliberate: QRLabel15 must carry the trimmed text, while Edit1 itself keeps
    // them (checked at the end).
    d->Edit1->setText(QStringLiteral("  调拨给门店  "));
    d->Edit2->setText(QStringLiteral("轻放"));
    Shot(d, QStringLiteral("dialog-") + dialog);
    QTest::keyClick(d->Edit2, Qt::Key_Return); // Enter in the remark acts as 确定
    QVERIFY(!d->isVisible());
    QCOMPARE(d->LastMessage(), QString());
    const QList<ReportPreviewDialog *> previews = Previews();
    QCOMPARE(previews.size(), 1);
    // Only the 241 preview is resized, to 1000×700, before its picture is kept.
    if (pageKind == 1) {
        previews.first()->resize(1000, 700);
        Shot(previews.first(), QStringLiteral("preview-241-") + dialog);
    }
    const PreparedReport &r = previews.first()->Report();
    QCOMPARE(r.pageWidth, width);
    QCOMPARE(r.pageHeight, length);
    QCOMPARE(r.texts.value("QRLabel15"), QStringLiteral("调拨给门店"));
    for (const QString &pair : labels) {
        const QString name = pair.section(QLatin1Char('='), 0, 0), text = pair.section(QLatin1Char('='), 1);
        QCOMPARE(r.texts.value(name), text);
    }
    QCOMPARE(r.data.Rows().Count(), 1);
    QCOMPARE(r.PageCount(), 1);
    // True if any page-header element, read at arguments 0 and 0, is "单号：" followed by the row's
    // number, e.g. "单号：DH5" for the transfer rows.
    bool numberShown = false;
    for (const ReportElement &e : r.layout.Band(BandKind::PageHeader)->elements)
        numberShown |= r.ElementText(e, 0, 0) == QStringLiteral("单号：") + number;
    QVERIFY(numberShown);
    QCOMPARE(d->Edit1->text(), QStringLiteral("  调拨给门店  ")); // kept for the next use
}

void StockPrintInfoDialogTest::refusedPageKinds_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("pageKind");
    QTest::newRow("stocktake 80mm") << "36" << 3;
    QTest::newRow("check 80mm") << "31" << 3;
    QTest::newRow("transfer nothing chosen") << "29" << -1;
}

// A page kind without a form closes the dialog with a short message, no preview.
void StockPrintInfoDialogTest::refusedPageKinds()
{
    QFETCH(QString, dialog);
    QFETCH(int, pageKind);
    // The casts give all three branches of the conditional one common pointer type.
    VktStockPrintInfoForm *d = dialog == QLatin1String("29")   ? static_cast<VktStockPrintInfoForm *>(Form29)
                               : dialog == QLatin1String("31") ? static_cast<VktStockPrintInfoForm *>(Form31)
                                                               : static_cast<VktStockPrintInfoForm *>(Form36);
    if (d == Form29)
        Form29->ShowFor(pageKind, -1, QStringLiteral("3"));
    else if (d == Form31)
        Form31->ShowFor(pageKind, -1, QStringLiteral("5"), QStringLiteral("4"));
    else
        Form36->ShowFor(pageKind, -1, QStringLiteral("7"));
    // Button1 is clicked directly here, whereas the dialogs test confirms with Return. The
    // refusal's message must appear both in LastMessage and in the box named RefusalBox.
    d->Button1->click();
    QVERIFY(!d->isVisible());
    QVERIFY(Previews().isEmpty());
    QVERIFY(d->LastMessage().contains(QStringLiteral("所选纸张格式不能打印")));
    QMessageBox *box = Box(QStringLiteral("RefusalBox"));
    QVERIFY(box);
    QCOMPARE(box->text(), d->LastMessage());
}

// On fresh settings CB1 starts at index 2. Choosing index 6 and saving stores code "0,1,6" and
// codexls "条码,名称,零售价", the third entry being caption 6.
void StockPrintInfoDialogTest::labelSettings()
{
    Form40->show();
    QCOMPARE(Form40->Edit1->text(), QStringLiteral("商品条码"));
    QCOMPARE(Form40->Edit2->text(), QStringLiteral("名称"));
    QCOMPARE(Form40->CB1->count(), 11);
    QCOMPARE(Form40->CB1->currentIndex(), 2); // "0,1,2,3" when never saved
    Form40->CB1->setCurrentIndex(6);
    Shot(Form40, QStringLiteral("label-settings"));
    Form40->Button1->click();
    QMessageBox *saved = Box(QStringLiteral("SavedBox"));
    QVERIFY(saved);
    QCOMPARE(saved->text(), QStringLiteral("保存成功"));
    saved->close();
    // A new IniSettings reads back what Button1 just wrote.
    IniSettings ini;
    QCOMPARE(ini.Read(QStringLiteral("code")), QStringLiteral("0,1,6"));
    QCOMPARE(ini.Read(QStringLiteral("codexls")), QStringLiteral("条码,名称,零售价"));
    Form40->hide();
    // The index is set to 0 while the window is hidden. Seeing 6 after show means showing reloads
    // the saved choice rather than keeping the combo's state.
    Form40->CB1->setCurrentIndex(0);
    Form40->show();
    QCOMPARE(Form40->CB1->currentIndex(), 6);
    // Nothing chosen saves -1, which ends the list after 条码 and 名称.
    Form40->CB1->setCurrentIndex(-1);
    Form40->Button1->click();
    QCOMPARE(IniSettings().Read(QStringLiteral("code")), QStringLiteral("0,1,-1"));
    QCOMPARE(IniSettings().Read(QStringLiteral("codexls")), QStringLiteral("条码,名称,"));
    Form40->hide();
    // Reopening shows -1, so the empty choice survives a save and reload.
    Form40->show();
    QCOMPARE(Form40->CB1->currentIndex(), -1);
    Form40->hide();
}

// The glue of the product list's label buttons: the question in a box, Yes,
// then the closed port's message in a box; nothing printed.
void StockPrintInfoDialogTest::labelButtonsAskThenCheckThePort()
{
    // Polls every 10 ms for the active modal message box and records its text. If the box has a
    // Yes button, it clicks Yes and keeps polling for the next box. Otherwise it clicks Ok and
    // stops, which ends the chain after the port message.
    QStringList shown;
    int searches = 0;
    std::function<void()> answer = [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // The lambda reschedules itself through the captured std::function. That works because
            // answer lives until this function returns, after LabelButtonClick's modal loops have
            // ended.
            QTimer::singleShot(10, answer);
            return;
        }
        shown << box->text();
        if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
            yes->click();
            QTimer::singleShot(10, answer);
        } else {
            box->button(QMessageBox::Ok)->click();
        }
    };
    QTimer::singleShot(10, answer);
    // The search callback counts its calls and hands back Form1's ADOQuery1 as the model to print
    // from.
    const LabelRunResult r = LabelButtonClick(LabelKind::Barcode, Form40, [&]() -> PagedQueryModel * {
        ++searches;
        return Form1->ADOQuery1;
    });
    QCOMPARE(shown, (QStringList{kBarcodeLabelQuestion, kLabelPortClosed}));
    QCOMPARE(searches, 1);
    QCOMPARE(r.printed, 0);
}

void StockPrintInfoDialogTest::printKeepsItsDocument_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("number"); // the document printed
    QTest::addColumn<QString>("other");  // a terminal's line of another document
    // The "other" lines carry no 员工编号 and belong to a different document (DH6, DD2, PD2) than the
    // one printed.
    QTest::newRow("transfer") << "29" << "YK" << "DH5"
                              << "INSERT INTO YK (条码,数量,移库单号,原仓库,目的仓库,编码) VALUES ('P1',9,'DH6','CK001','CK003','P1')";
    QTest::newRow("order check") << "31" << "YD" << "DD1"
                                 << "INSERT INTO YD (条码,应扫数量,已扫数量,单据,编码) VALUES ('P1',9,9,'DD2','P1')";
    QTest::newRow("stocktake") << "36" << "PD" << "PD1"
                               << "INSERT INTO PD (条码,盘点库存,仓库,单号,编码) VALUES ('P1',9,'CK001','PD2','P1')";
}

// The dialog is not modal: while it waits, a terminal posts a line of
// another document and the shared data set is opened again over every line
// (an entry's commit, the order-line chooser's search).  "确定" still prints
// the one document the totals were taken from.
void StockPrintInfoDialogTest::printKeepsItsDocument()
{
    QFETCH(QString, dialog);
    QFETCH(QString, view);
    QFETCH(QString, number);
    QFETCH(QString, other);
    // numberColumn is qualified by the view name for the filtered open. Its part after the dot
    // names the bare column for the DELETE at the end.
    PagedQueryModel *shared = view == "YK" ? Form1->YK_ADOQuery : view == "YD" ? Form1->YD_ADOQuery : Form1->PD_ADOQuery;
    const QString numberColumn = view == "YK" ? "YK.移库单号" : view == "YD" ? "YD.单据" : "PD.单号";
    // The shared query is first opened on just the printed document, bound through the ?
    // parameter, as it is when its totals are taken.
    QVERIFY(Form1->OpenQuery(shared, Form1->ViewSql.value(view) + " WHERE " + numberColumn + " = ?", {number}));
    VktStockPrintInfoForm *d = nullptr;
    if (dialog == "29") {
        // Every row prints on page kind 0, A4.
        Form29->ShowFor(0, -1, QStringLiteral("3"));
        d = Form29;
    } else if (dialog == "31") {
        Form31->ShowFor(0, -1, QStringLiteral("5"), QStringLiteral("4"));
        d = Form31;
    } else {
        Form36->ShowFor(0, -1, QStringLiteral("7"));
        d = Form36;
    }
    // A second connection, the terminal, writes the other document's line while the dialog is
    // open.
    DbGateway terminal;
    QString error;
    QVERIFY2(terminal.Open(Form1->Db().Params(), &error), qPrintable(error));
    QVERIFY(terminal.Exec(other).Ok());
    // Reopened without the filter, the shared query now holds both documents' lines. The preview
    // must still show one row and the first document's number.
    QVERIFY(Form1->OpenQuery(shared, Form1->ViewSql.value(view)));
    d->Button1->click();
    const QList<ReportPreviewDialog *> previews = Previews();
    QCOMPARE(previews.size(), 1);
    const PreparedReport &r = previews.first()->Report();
    QCOMPARE(r.data.Rows().Count(), 1);
    bool numberShown = false;
    for (const ReportElement &e : r.layout.Band(BandKind::PageHeader)->elements)
        numberShown |= r.ElementText(e, 0, 0) == QStringLiteral("单号：") + number;
    QVERIFY(numberShown);
    // The terminal's line goes again, for the tests after this one.
    QVERIFY(terminal.Exec("DELETE FROM " + view + " WHERE " + numberColumn.section('.', 1) + " <> ?", {number}).Ok());
    QVERIFY(Form1->OpenQuery(shared, Form1->ViewSql.value(view)));
}

// QTEST_MAIN creates a QApplication, which the widgets and message boxes of these tests need.
QTEST_MAIN(StockPrintInfoDialogTest)
#include "test_stock_print_info_dialog.moc"
