// The "导入EXCEL" and "导入TXT" buttons of the stocktake and transfer query
// windows, clicked as a user would: the question, the count in the status
// line while the lines post, "导入完成", the status line cleared, and the
// grids showing their whole views again; the peer push's guards.  Set
// VKT_KEEP_SHOTS to a folder to keep pictures.
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "db/paged_query_model.h"
#include "documents/document_file_import.h"
#include "app/all_windows.h"
#include "stock/order_check_query_window.h"
#include "stock/order_entry_window.h"
#include "stock/stocktake_query_window.h"
#include "stock/transfer_query_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTimer>
#include <QtTest>

using namespace vkt;

namespace
{

// Answers every message box with Yes (or OK) and keeps its text together
// with what the window's status line showed while it was up.
class BoxAndStatus
{
  public:
    explicit BoxAndStatus(QLabel *status) : status_(status)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this]() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << box->text() + QStringLiteral(" | ") + status_->text();
                if (QAbstractButton *b = box->button(QMessageBox::Yes))
                    b->click();
                else
                    box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    QStringList seen;

  private:
    QLabel *status_;
    QTimer timer_;
};

QString Fixture(const QString &name) { return QStringLiteral(VKT_TEST_DATA_DIR "/") + name; }

int Rows(QAbstractItemModel *model)
{
    if (auto *paged = qobject_cast<PagedQueryModel *>(model))
        paged->WaitUntilCounted();
    while (model->canFetchMore({}))
        model->fetchMore({});
    return model->rowCount();
}

const QStringList kSeed = {
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P1', 'P1', 5, 'CK001', 'A1', '2026-01-02 09:00:00', '07')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P2', 'P2', 1, 'CK001', 'A10', '2026-01-02 09:00:00', '07')",
    "INSERT INTO PDTJ (条码, 盘点库存, 仓库) VALUES ('P1', 5, 'CK001')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P1', 'P1', 2, '2026-01-02 09:00:00', 'Y1', 'CK001', 'CK002', '07')",
    "INSERT INTO KC (条码, 仓库, 入库数量, 出库数量, 库存) VALUES ('P1', 'CK001', 0, 0, 10)",
};

} // namespace

class FileImportWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

  private slots:
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        new TForm1();
        new TForm9();
        new TForm10();
        new TForm11();
        new TForm34();
        ConnectWindows();
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        Form1->ViewSql = ViewSqlTexts();
        QVERIFY2(test::RunStatements(Form1->Db(), kSeed, &error), qPrintable(error));
        Form1->CurrentEmployee = QStringLiteral(" 07 ");
        Form1->PriceRight = QStringLiteral("unshow");
        for (VktForm *w : {(VktForm *)Form34, (VktForm *)Form9}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
    }

    void cleanup() { Shared().PeerPush.SyncMode = QStringLiteral("0"); }

    void stocktakeSpreadsheet()
    {
        QVERIFY(QFile::copy(Fixture("doc_import_stocktake.xls"), folder_->File("盘点导入.xls")));
        // The grid filtered on one document before the import.
        Form34->CheckPDdate->setChecked(false);
        Form34->CheckPDdj->setChecked(true);
        Form34->Check_PD_dj->setText(QStringLiteral("A10"));
        Form34->Button1Click();
        QCOMPARE(Form34->DBGrid1->Source()->rowCount(), 1);
        QVERIFY(Form34->Button4->isEnabled());
        QVERIFY(Form34->Button5->isEnabled());

        BoxAndStatus boxes(Form34->StatusBar1);
        QTest::mouseClick(Form34->Button4, Qt::LeftButton);
        QTRY_COMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.at(0).section(QStringLiteral(" | "), 0, 0),
                 QStringLiteral("是否确认导入 盘点单文件'盘点导入.xls' ？"));
        // While "导入完成" is up the status line holds the last count.
        QCOMPARE(boxes.seen.at(1), QStringLiteral("导入完成 | 正在导入资料    条数： 3"));
        QCOMPARE(Form34->StatusBar1->text(), QString());
        // The whole PD view again: two lines before, three imported.
        QCOMPARE(Rows(Form34->DBGrid1->Source()), 5);
        QCOMPARE(Rows(Form1->PDTJ_ADOQuery), 3);
        QCOMPARE(Form34->DBGrid1->Source()->Value(4, QStringLiteral("员工编号")).toString(), QStringLiteral("07"));
        test::KeepShot(Form34, QStringLiteral("stocktake-imported"));
    }

    void stocktakeGuard()
    {
        Shared().PeerPush.SyncMode = QStringLiteral("4");
        QVERIFY(QFile::copy(Fixture("doc_import_stocktake.txt"), folder_->File("盘点导入.txt")));
        for (QPushButton *b : {Form34->Button4, Form34->Button5}) {
            test::BoxCatcher boxes(QMessageBox::Yes);
            QTest::mouseClick(b, Qt::LeftButton);
            QTRY_COMPARE(boxes.texts.size(), 2);
            QCOMPARE(boxes.texts.at(1), QStringLiteral("正在同步盘点数据"));
        }
        QCOMPARE(Rows(Form34->DBGrid1->Source()), 5);
        Shared().PeerPush.SyncMode = QStringLiteral("0");
        // Declined: nothing.
        test::BoxCatcher no(QMessageBox::No);
        QTest::mouseClick(Form34->Button5, Qt::LeftButton);
        QTRY_COMPARE(no.texts.size(), 1);
        QTest::qWait(50);
        QCOMPARE(no.texts.size(), 1);
        QCOMPARE(Rows(Form34->DBGrid1->Source()), 5);
    }

    void transferText()
    {
        QVERIFY(QFile::copy(Fixture("doc_import_transfer.txt"), folder_->File("移库导入.txt")));
        QVERIFY(QFile::copy(Fixture("doc_import_transfer.xlsx"), folder_->File("移库导入.xlsx")));
        Form9->CheckBox6->setChecked(false);
        Form9->CheckBox7->setChecked(true);
        Form9->Edit6->setText(QStringLiteral("Y1"));
        Form9->BitBtn1Click();
        QCOMPARE(Form9->DBGrid1->Source()->rowCount(), 1);
        // A transfer push refuses the spreadsheet member only.
        Shared().PeerPush.SyncMode = QStringLiteral("5");
        {
            test::BoxCatcher boxes(QMessageBox::Yes);
            QTest::mouseClick(Form9->Button2, Qt::LeftButton);
            QTRY_COMPARE(boxes.texts.size(), 2);
            QCOMPARE(boxes.texts, (QStringList{QStringLiteral("是否确认导入 移库单文件'移库导入.xls' ？"),
                                               QStringLiteral("正在同步移库数据")}));
        }
        QCOMPARE(Form9->DBGrid1->Source()->rowCount(), 1);

        BoxAndStatus boxes(Form9->StatusBar1);
        QTest::mouseClick(Form9->Button3, Qt::LeftButton);
        QTRY_COMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.at(0).section(QStringLiteral(" | "), 0, 0),
                 QStringLiteral("是否确认导入 移库单文件'移库导入.txt' ？"));
        QCOMPARE(boxes.seen.at(1), QStringLiteral("导入完成 | 正在导入资料    条数： 3"));
        QCOMPARE(Form9->StatusBar1->text(), QString());
        QCOMPARE(Rows(Form9->DBGrid1->Source()), 4);
        // The stock view is the whole KC view again: P1 at CK001 and the rows the lines made.
        QCOMPARE(Rows(Form1->KC_ADOQuery), 5);
        test::KeepShot(Form9, QStringLiteral("transfer-imported"));
    }

    // What the order, check and stock windows' imports reopen and count.
    void sharedViews()
    {
        QCOMPARE(SharedViewRowCount(*Form1, QStringLiteral("KC")), 5);
        {
            // Counted beside the event loop, on a connection of its own: a
            // table of the gateway's own hides the stock from it alone.
            QVERIFY(test::RunStatements(Form1->Db(), {"CREATE TEMP TABLE KC AS SELECT * FROM KC WHERE 1 = 0"}));
            const auto dropOwn = qScopeGuard([] { test::RunStatements(Form1->Db(), {"DROP TABLE temp.KC"}); });
            QCOMPARE(SharedViewRowCount(*Form1, QStringLiteral("KC")), 5);
        }
        {
            // A transaction open: its own rows count, so the count is read through the gateway.
            DbTransaction tx(Form1->Db());
            QVERIFY(test::RunStatements(Form1->Db(), {"INSERT INTO KC (条码, 仓库, 库存) VALUES ('MINE', 'CK001', 1)"}));
            QCOMPARE(SharedViewRowCount(*Form1, QStringLiteral("KC")), 6);
        }
        QCOMPARE(SharedViewRowCount(*Form1, QStringLiteral("KC")), 5);
        QVERIFY(Form1->ReopenView(QStringLiteral("YD")));
        QVERIFY(Form1->ReopenView(QStringLiteral("KC")));
        QCOMPARE(Rows(Form1->KC_ADOQuery), 5);
        QString error;
        QVERIFY(!Form1->ReopenView(QStringLiteral("XX"), &error));
        QVERIFY(!error.isEmpty());
    }

    // An order file import re-opens the order lines the order-check query
    // shows: with their product names, joined as that window joins them.
    void orderImportKeepsNames()
    {
        QVERIFY(test::RunStatements(
            Form1->Db(), {"INSERT INTO JBZL (条码, 名称, 货号) VALUES ('6901234567890', '电饭煲', 'DF-1')"}));
        Form10->CheckBox5->setChecked(false);
        Form10->BitBtn1Click();
        QVERIFY(QFile::copy(Fixture("doc_import_order.xls"), folder_->File("订单.xls")));
        Form11->show();
        BoxAndStatus boxes(Form11->StatusBar1);
        QTest::mouseClick(Form11->BitBtn2, Qt::LeftButton);
        QTRY_COMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.at(1).section(QStringLiteral(" | "), 0, 0), QStringLiteral("导入完成"));
        PagedQueryModel *lines = Form10->DBGrid1->Source();
        QVERIFY(Rows(lines) >= 1);
        bool found = false;
        for (int r = 0; r < lines->rowCount(); ++r)
            if (lines->Value(r, QStringLiteral("条码")).toString() == QStringLiteral("6901234567890")) {
                found = true;
                QCOMPARE(lines->Value(r, QStringLiteral("名称")).toString(), QStringLiteral("电饭煲"));
                QCOMPARE(lines->Value(r, QStringLiteral("货号")).toString(), QStringLiteral("DF-1"));
            }
        QVERIFY(found);
        Form10->show();
        test::KeepShot(Form10, QStringLiteral("i51_order_lines_after_import"));
        Form10->hide();
        Form11->hide();
    }

    // A refused file: its reason named, nothing posted, the grid as it was.
    void transferRefused()
    {
        test::BoxCatcher boxes(QMessageBox::Yes);
        QFile f(folder_->File("移库导入.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ToGbk(QStringLiteral("条码\t数量\n"))); // three captions missing
        f.close();
        QTest::mouseClick(Form9->Button3, Qt::LeftButton);
        QTRY_COMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts.at(1), QStringLiteral("格式不对"));
        QCOMPARE(Form9->StatusBar1->text(), QString());
        QCOMPARE(Rows(Form9->DBGrid1->Source()), 4);
    }
};

QTEST_MAIN(FileImportWindowTest)
#include "test_file_import_window.moc"
