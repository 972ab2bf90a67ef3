// The two print-information dialogs: what they put on the forms and the
// template holder, the paper their preview opens on, and a missing template.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/shared_views.h"
#include "printing/inbound_241_report_window.h"
#include "printing/inbound_a4_report_window.h"
#include "printing/inbound_print_info_dialog.h"
#include "printing/outbound_print_info_dialog.h"
#include "printing/print_templates.h"
#include "printing/report_preview_widget.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTimer>
#include <QtTest>
#include <utility>

using namespace vkt;

class PrintInfoDialogTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();
    void inboundDialog_data();
    void inboundDialog();
    void outboundDialog();
    void outboundCustomerOfCurrentRow_data();
    void outboundCustomerOfCurrentRow();
    void outboundMissingTemplate();
    void queriesNeverRun();
    void printKeepsItsDocument();

  private:
    QList<ReportPreviewDialog *> Previews() const;
    std::unique_ptr<test::TempDataFolder> folder_;
};

// Visible previews are gathered from the top-level widgets and then from all widgets, skipping
// ones already found, so a preview with a parent is counted once.
QList<ReportPreviewDialog *> PrintInfoDialogTest::Previews() const
{
    QList<ReportPreviewDialog *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ReportPreviewDialog *>(w); p && p->isVisible())
            out << p;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *p = qobject_cast<ReportPreviewDialog *>(w); p && p->isVisible() && !out.contains(p))
            out << p;
    return out;
}

void PrintInfoDialogTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // RK3 and CK3 supply the inbound and outbound report titles checked later.
    folder_->WriteSettings(QStringLiteral("[Sys]\nRK3=入库标题公司\nCK3=出库标题公司\n"));
    const QDir shipped(QStringLiteral(VKT_TEST_DATA_DIR "/../../PrintTemplate"));
    QDir().mkpath(folder_->File(QStringLiteral("PrintTemplate")));
    for (const QString &f : shipped.entryList({QStringLiteral("*.vkr")}, QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), folder_->File(QStringLiteral("PrintTemplate/") + f)));
    // Only the A5 outbound template is removed from the copied set, for outboundMissingTemplate;
    // the other page kinds still find theirs.
    QFile::remove(folder_->File(QStringLiteral("PrintTemplate/CK_Print__A5.vkr")));

    new TForm1();
    new TRKprint();
    new TRKprint241_2();
    new TForm26();
    new TForm27();
    // ConnectWindows runs after every window it links has been created.
    ConnectWindows();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    Form1->ViewSql = ViewSqlTexts();
    Form1->PriceRight = QStringLiteral("show");
    Form1->ColumnCaptions[0] = QStringLiteral("商品条码");
    DbGateway &db = Form1->Db();
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO JBZL (条码,名称,进价,售价) VALUES ('P1','电视机',2000,2599)")).Ok());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO KH (客户编号,公司名称) VALUES ('KH9','九号电器行')")).Ok());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO KH (客户编号,公司名称) VALUES ('KH7','七号家电')")).Ok());
    QVERIFY(
        db.Exec(QStringLiteral("INSERT INTO RK (条码,入库数量,入库单据,员工编号,编码) VALUES ('P1',4,'DH1','01','P1')"))
            .Ok());
    // Two outbound lines with different customers are added, DH2 for KH9 first, so ordering by 编号
    // puts KH9 in row 0.
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO CK (条码,出库数量,出库单据,员工编号,售价,客户编号,编码) "
                                   "VALUES ('P1',1,'DH2','01',2599,'KH9','P1')"))
                .Ok());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO CK (条码,出库数量,出库单据,员工编号,售价,客户编号,编码) "
                                   "VALUES ('P1',2,'DH3','01',2599,'KH7','P1')"))
                .Ok());
    // The dialogs read their lines and customer from these shared models.
    QVERIFY(Form1->OpenQuery(Form1->RK_ADOQuery, Form1->ViewSql.value("RK")));
    QVERIFY(Form1->OpenQuery(Form1->CK_ADOQuery, Form1->ViewSql.value("CK")));
}

void PrintInfoDialogTest::cleanup()
{
    // Closing the previews and flushing deferred deletes leaves Previews empty for the next slot.
    for (ReportPreviewDialog *p : Previews())
        p->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PrintInfoDialogTest::inboundDialog_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("length");
    QTest::addColumn<QString>("totalLabel");
    // Page kinds 5 and 2 open no preview. Continuous paper is 240 by 140 and puts the total in
    // QRLabel11 instead of TotalQTY.
    QTest::newRow("A5 paper") << 4 << 210.0 << 148.0 << "TotalQTY";
    QTest::newRow("A4 after A5") << 0 << 210.0 << 297.0 << "TotalQTY";
    QTest::newRow("continuous") << 1 << 240.0 << 140.0 << "QRLabel11";
    QTest::newRow("80mm prints nothing") << 5 << 0.0 << 0.0 << QString();
    QTest::newRow("58mm is the query window's") << 2 << 0.0 << 0.0 << QString();
}

void PrintInfoDialogTest::inboundDialog()
{
    QFETCH(int, pageKind);
    QFETCH(double, width);
    QFETCH(double, length);
    QFETCH(QString, totalLabel);
    // The last two arguments are the quantity and amount totals, checked in the total label and
    // QRLabel13.
    Form27->ShowFor(pageKind, -1, QStringLiteral("4"), QStringLiteral("8000"));
    QVERIFY(Form27->isVisible());
    Form27->Edit1->setText(QStringLiteral("  供应商乙  "));
    Form27->Edit2->setText(QStringLiteral("夜间到货"));
    // The printed supplier is trimmed; the remark gets the 备    注： prefix.
    Form27->Button1->click();
    QVERIFY(!Form27->isVisible());
    const QList<ReportPreviewDialog *> previews = Previews();
    if (width == 0) {
        QVERIFY(previews.isEmpty());
        return;
    }
    QCOMPARE(previews.size(), 1);
    const PreparedReport &r = previews.first()->Report();
    QCOMPARE(r.pageWidth, width);
    QCOMPARE(r.pageHeight, length);
    QCOMPARE(r.texts.value("QRLabel5"), QStringLiteral("入库标题公司"));
    QCOMPARE(r.texts.value("QRLabel15"), QStringLiteral("供应商乙"));
    QCOMPARE(r.texts.value("QRLabel16"), QStringLiteral("备    注：夜间到货"));
    QCOMPARE(r.texts.value("QRLabel6"), QStringLiteral("商品条码"));
    QCOMPARE(r.texts.value(totalLabel), QStringLiteral("4"));
    QCOMPARE(r.texts.value("QRLabel13"), QStringLiteral("8000"));
    QCOMPARE(r.data.Rows().Count(), 1);
    // The edits keep their text for the next use.
    QCOMPARE(Form27->Edit1->text(), QStringLiteral("  供应商乙  "));
}

void PrintInfoDialogTest::outboundDialog()
{
    Form26->Edit1->setText(QStringLiteral("old"));
    Form26->ShowFor(0, -1, 0);
    // The outbound dialog empties Edit1 at every show, unlike the inbound one.
    QCOMPARE(Form26->Edit1->text(), QString()); // emptied at every show
    Form26->Edit1->setText(QStringLiteral("客户订单 88"));
    Form26->Edit2->setText(QStringLiteral("送货上门"));
    Form26->Button1->click();
    QVERIFY2(Form26->LastError().isEmpty(), qPrintable(Form26->LastError()));
    QVERIFY(!Form26->isVisible());
    PrintTemplateHolder &h = TemplateHolder();
    QCOMPARE(h.ReportTitle, QStringLiteral("出库标题公司"));
    QCOMPARE(h.ReportInfo, QStringLiteral("客户订单 88"));
    QCOMPARE(h.ReportRemark, QStringLiteral("送货上门"));
    // Index 0 of ReportCustomer is the number and index 3 the company, both taken from the current
    // line's customer.
    QCOMPARE(h.ReportCustomer.value(0), QStringLiteral("KH9"));
    QCOMPARE(h.ReportCustomer.value(3), QStringLiteral("九号电器行"));
    const QList<ReportPreviewDialog *> previews = Previews();
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews.first()->Report().pageWidth, 210.0);
    QCOMPARE(previews.first()->Report().pageHeight, 297.0);
    QCOMPARE(previews.first()->Report().data.Text(QStringLiteral("客户信息"), QStringLiteral("公司名称"), 0),
             QStringLiteral("九号电器行"));
    // With VKT_KEEP_PRINTS set to a folder, the preview is saved there as a picture.
    const QByteArray keep = qgetenv("VKT_KEEP_PRINTS");
    if (!keep.isEmpty()) {
        previews.first()->resize(1000, 760);
        QTest::qWait(200);
        previews.first()->grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/preview-outbound.png"));
    }
}

void PrintInfoDialogTest::outboundCustomerOfCurrentRow_data()
{
    QTest::addColumn<int>("row"); // the query window's current row of CK_ADOQuery
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("company");
    QTest::newRow("first row") << 0 << "KH9" << "九号电器行";
    QTest::newRow("second row") << 1 << "KH7" << "七号家电";
    // A row of -1, or one past the end, falls back to the first line's customer.
    QTest::newRow("no current row") << -1 << "KH9" << "九号电器行";
    QTest::newRow("past the rows") << 9 << "KH9" << "九号电器行";
}

// The customer printed is the one of the line under the query window's cursor.
void PrintInfoDialogTest::outboundCustomerOfCurrentRow()
{
    QFETCH(int, row);
    QFETCH(QString, number);
    QFETCH(QString, company);
    // Ordering by 编号 makes row 0 DH2/KH9 and row 1 DH3/KH7.
    QVERIFY(Form1->OpenQuery(Form1->CK_ADOQuery, Form1->ViewSql.value("CK") + QStringLiteral(" ORDER BY CK.编号")));
    Form26->ShowFor(0, -1, row);
    Form26->Button1->click();
    QVERIFY2(Form26->LastError().isEmpty(), qPrintable(Form26->LastError()));
    QCOMPARE(TemplateHolder().ReportCustomer.value(0), number);
    const QList<ReportPreviewDialog *> previews = Previews();
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews.first()->Report().data.Text(QStringLiteral("客户信息"), QStringLiteral("公司名称"), 0), company);
}

// 确定 on either dialog before any query ran on the shared models: the print
// goes on with no lines instead of spinning for ever.
void PrintInfoDialogTest::queriesNeverRun()
{
    QSqlQueryModel neverRunRK, neverRunCK;
    // Models that never ran are swapped in, and the originals are restored before any check, so a
    // failed check cannot leave Form1 pointing at these locals.
    QSqlQueryModel *rk = std::exchange(Form1->RK_ADOQuery, &neverRunRK);
    QSqlQueryModel *ck = std::exchange(Form1->CK_ADOQuery, &neverRunCK);
    Form27->ShowFor(0, -1, QString(), QString());
    Form27->Button1->click();
    Form26->ShowFor(0, -1, 0);
    Form26->Button1->click();
    Form1->RK_ADOQuery = rk;
    Form1->CK_ADOQuery = ck;
    QVERIFY2(Form26->LastError().isEmpty(), qPrintable(Form26->LastError()));
    // Without lines, no customer is taken, and both previews open with zero rows.
    QCOMPARE(TemplateHolder().ReportCustomer.value(0), QString());
    const QList<ReportPreviewDialog *> previews = Previews();
    QCOMPARE(previews.size(), 2);
    for (ReportPreviewDialog *p : previews)
        QCOMPARE(p->Report().data.Rows().Count(), 0);
}

void PrintInfoDialogTest::outboundMissingTemplate()
{
    Form26->ShowFor(4, -1, 0); // the A5 template was removed from this data folder
    // The error box is modal; close it once it is up.
    QTimer::singleShot(0, []() {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    Form26->Button1->click();
    QVERIFY(Form26->LastError().contains(QStringLiteral("CK_Print__A5.vkr")));
    QVERIFY(Form26->isVisible()); // the dialog stays open
    QVERIFY(Previews().isEmpty());
    Form26->close();
}

// The dialogs are not modal: while one waits, a terminal posts a line of
// another document and the shared query is opened again over every line (an
// entry window's save does so).  "确定" prints the document whose totals the
// dialog took, with its customer.
void PrintInfoDialogTest::printKeepsItsDocument()
{
    DbGateway terminal;
    QString error;
    QVERIFY2(terminal.Open(Form1->Db().Params(), &error), qPrintable(error));
    // Each dialog is opened while its model holds a single document: DH1 for inbound and DH3 for
    // outbound.
    QVERIFY(Form1->OpenQuery(Form1->RK_ADOQuery, Form1->ViewSql.value("RK") + " WHERE RK.入库单据 = 'DH1'"));
    Form27->ShowFor(0, -1, QStringLiteral("4"), QStringLiteral("8000"));
    QVERIFY(Form1->OpenQuery(Form1->CK_ADOQuery, Form1->ViewSql.value("CK") + " WHERE CK.出库单据 = 'DH3'"));
    Form26->ShowFor(0, -1, 0);
    // The terminal writes over its own connection. The models are then reopened in descending
    // order, so the new lines DH8 and DH9 come first.
    QVERIFY(terminal.Exec("INSERT INTO RK (条码,入库数量,入库单据,员工编号,编码) VALUES ('P1',6,'DH8','02','P1')").Ok());
    QVERIFY(terminal.Exec("INSERT INTO CK (条码,出库数量,出库单据,员工编号,售价,客户编号,编码) "
                          "VALUES ('P1',5,'DH9','02',2599,'KH9','P1')")
                .Ok());
    QVERIFY(Form1->OpenQuery(Form1->RK_ADOQuery, Form1->ViewSql.value("RK") + " ORDER BY RK.编号 DESC"));
    QVERIFY(Form1->OpenQuery(Form1->CK_ADOQuery, Form1->ViewSql.value("CK") + " ORDER BY CK.编号 DESC"));
    Form27->Button1->click();
    Form26->Button1->click();
    QVERIFY2(Form26->LastError().isEmpty(), qPrintable(Form26->LastError()));
    QCOMPARE(TemplateHolder().ReportCustomer.value(0), QStringLiteral("KH7"));
    const QList<ReportPreviewDialog *> previews = Previews();
    QCOMPARE(previews.size(), 2);
    QStringList documents;
    for (ReportPreviewDialog *p : previews) {
        const ReportRows &rows = p->Report().data.Rows();
        QCOMPARE(rows.Count(), 1);
        // The inbound rows name the column 入库单据 and the outbound rows @出库单据. Column gives -1 for
        // the absent one, so max picks the present one.
        const int column = std::max(rows.Column("入库单据"), rows.Column("@出库单据"));
        QVERIFY(column >= 0);
        documents << rows.rows.first().value(column).toString();
    }
    documents.sort();
    QCOMPARE(documents, (QStringList{"DH1", "DH3"}));
    // The terminal's lines are removed and the full views reopened, so later slots see the initial
    // data.
    QVERIFY(terminal.Exec("DELETE FROM RK WHERE 入库单据 = 'DH8'").Ok());
    QVERIFY(terminal.Exec("DELETE FROM CK WHERE 出库单据 = 'DH9'").Ok());
    QVERIFY(Form1->OpenQuery(Form1->RK_ADOQuery, Form1->ViewSql.value("RK")));
    QVERIFY(Form1->OpenQuery(Form1->CK_ADOQuery, Form1->ViewSql.value("CK")));
}

QTEST_MAIN(PrintInfoDialogTest)
#include "test_print_info_dialog.moc"
