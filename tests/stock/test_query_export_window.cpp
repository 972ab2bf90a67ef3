// The exports of the stocktake, transfer and order-check query windows from
// their buttons: the busy guard, the query run first, the folder, the file
// as the settings and rights make it, and what the user is told.  A window
// test because the steps are the buttons' handlers; the files themselves
// are tested in test_stocktake_export and test_query_export.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/shared_state.h"
#include "core/shared_views.h"
#include "core/spreadsheet_reader.h"
#include "stock/order_check_query_window.h"
#include "stock/stocktake_query_window.h"
#include "stock/transfer_query_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{
const QStringList kSeed = {
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P1', '电冰箱,双门', 'BX-1', 1000, 1500)",
    "INSERT INTO JBZL (条码, 名称, 货号, 进价, 售价) VALUES ('P2', '洗衣机', 'XY-2', 800, 1200)",
    "INSERT INTO YG (员工编号, 员工姓名) VALUES ('07', '张三')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P1', 'P1', 5, 'CK001', 'A1', '2026-12-12 09:00:00', '07')",
    "INSERT INTO PD (条码, 编码, 盘点库存, 仓库, 单号, 盘点时间, 员工编号) VALUES "
    "('P2', 'P2', 2.5, 'CK002', 'A2', '2026-12-12 09:30:00', '07')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P1', 'P1', 2, '2026-12-12 09:00:00', 'DH1', 'CK001', 'CK002', '07')",
    "INSERT INTO YK (条码, 编码, 数量, 移库时间, 移库单号, 原仓库, 目的仓库, 员工编号) VALUES "
    "('P2', 'P2', 1, '2026-12-12 09:10:00', 'DH2', 'CK001', 'CK002', '07')",
    "INSERT INTO YD (条码, 应扫数量, 已扫数量, 时间, 单据, 员工编号) VALUES ('P2', 5, 4, '2026-12-12 10:00:00', 'O1', "
    "'07')",
};

QStringList Files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files);
}

QStringList Sheet(const QString &path)
{
    const SheetReadResult t = ReadSpreadsheet(path);
    QStringList out{t.ok ? t.table.header.join('|') : "error: " + t.error};
    for (const QStringList &row : t.table.rows)
        out << row.join('|');
    return out;
}
} // namespace

class QueryExportWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;
    std::unique_ptr<QTemporaryDir> out_;
    QString folderAnswer_;

    // The one file an export left, and the folder emptied for the next.
    QString TakeFile()
    {
        const QStringList files = Files(out_->path());
        if (files.size() != 1)
            return "files: " + files.join(';');
        return out_->filePath(files.first());
    }

  private slots:
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        folder_->WriteSettings("[Sys]\n");
        new TForm1();
        new TForm9();
        new TForm10();
        new TForm34();
        ConnectWindows();
        QString error;
        QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
        Form1->ViewSql = ViewSqlTexts();
        QVERIFY2(test::RunStatements(Form1->Db(), kSeed, &error), qPrintable(error));
        Form1->CurrentEmployee = "07";
        Form1->PriceRight = "unshow";
        Form1->StockRight = "unshow";
        for (VktLineQueryForm *w :
             {(VktLineQueryForm *)Form34, (VktLineQueryForm *)Form9, (VktLineQueryForm *)Form10}) {
            w->ChooseFolder = [this]() { return folderAnswer_; };
            w->show();
        }
        // Every line, whatever its day.
        Form34->CheckPDdate->setChecked(false);
        Form9->CheckBox6->setChecked(false);
        Form10->CheckBox5->setChecked(false);
    }

    void init()
    {
        out_ = std::make_unique<QTemporaryDir>();
        folderAnswer_ = out_->path();
        Shared().PeerPush.SyncMode = "0";
        folder_->WriteSettings("[Sys]\n");
    }

    void stocktakeButton()
    {
        QVERIFY(Form34->Button2->isEnabled());
        folder_->WriteSettings("[Sys]\nPD=0,7,1,-1,3\n");
        // The query runs first: a filter set after the last query counts.
        Form34->CheckPDck->setChecked(true);
        Form34->Check_PD_ck->setText("CK001");
        {
            BoxCatcher boxes;
            Form34->Button2->click();
            QCOMPARE(boxes.texts, QStringList{"导出完成"});
        }
        Form34->CheckPDck->setChecked(false);
        const QString file = TakeFile();
        QVERIFY2(QFileInfo(file).fileName().startsWith("盘点明细-"), qPrintable(file));
        QVERIFY(file.endsWith(".TXT"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(FromGbk(f.readAll()), QString("P1,\"电冰箱,双门\",5\r\n"));
        // The query's line stays after the progress.
        QCOMPARE(Form34->StatusBar1->text(), QString("查询结果    总条数： 1        盘点总库存： 5"));
    }

    void stocktakeRefusals()
    {
        // The purchase price without its right: told, nothing written.
        folder_->WriteSettings("[Sys]\nPD=0,-1,11\n");
        BoxCatcher boxes;
        Form34->Button2->click();
        QCOMPARE(boxes.texts, QStringList{"您没有权限导出进价，请修改导出格式！"});
        // A hand-edited entry: told, nothing written.
        folder_->WriteSettings("[Sys]\nPD=0,99\n");
        Form34->Button2->click();
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts.last().contains("99"));
        // The folder dialog cancelled: nothing, and nothing said.
        folderAnswer_.clear();
        folder_->WriteSettings("[Sys]\n");
        Form34->Button2->click();
        QCOMPARE(boxes.texts.size(), 2);
        // A stocktake push running: its busy text, not even the query.
        folderAnswer_ = out_->path();
        Shared().PeerPush.SyncMode = "4";
        Form34->StatusBar1->setText("before");
        Form34->Button2->click();
        QCOMPARE(boxes.texts.size(), 3);
        QCOMPARE(boxes.texts.last(), QString("正在同步盘点数据"));
        QCOMPARE(Form34->StatusBar1->text(), QString("before"));
        QCOMPARE(Files(out_->path()), QStringList{});
    }

    void transferButton()
    {
        QVERIFY(Form9->BitBtn2->isEnabled());
        // The export-format settings do not touch the fixed exports.
        folder_->WriteSettings("[Sys]\ntype=0\nsep=1\n");
        BoxCatcher boxes;
        Form9->BitBtn2->click();
        QCOMPARE(boxes.texts, QStringList{"导出完成"});
        const QString file = TakeFile();
        QVERIFY2(QFileInfo(file).fileName().startsWith("移库表-") && file.endsWith(".xlsx"), qPrintable(file));
        const QString captions = Form1->ColumnCaptions.join('|').remove("|进价");
        QCOMPARE(Sheet(file), (QStringList{captions + "|原仓库|目的仓库|数量|移库时间|员工编号|员工姓名",
                                           "P1|电冰箱,双门|BX-1|||1500|||||CK001|CK002|2|2026-12-12 09:00:00|07|张三",
                                           "P2|洗衣机|XY-2|||1200|||||CK001|CK002|1|2026-12-12 09:10:00|07|张三"}));
        QFile::remove(file);
        Shared().PeerPush.SyncMode = "5";
        Form9->BitBtn2->click();
        QCOMPARE(boxes.texts.last(), QString("正在同步移库数据"));
        QCOMPARE(Files(out_->path()), QStringList{});
    }

    void orderCheckButton()
    {
        QVERIFY(Form10->BitBtn2->isEnabled());
        Form1->PriceRight = "show";
        // The order check has no busy guard.
        Shared().PeerPush.SyncMode = "5";
        BoxCatcher boxes;
        Form10->BitBtn2->click();
        Form1->PriceRight = "unshow";
        QCOMPARE(boxes.texts, QStringList{"导出完成"});
        const QString file = TakeFile();
        QVERIFY2(QFileInfo(file).fileName().startsWith("验单表-") && file.endsWith(".xlsx"), qPrintable(file));
        QCOMPARE(Sheet(file),
                 (QStringList{"单据|" + Form1->ColumnCaptions.join('|') + "|应扫数量|已扫数量|时间|员工编号|员工姓名",
                              "O1|P2|洗衣机|XY-2|||800|1200|||||5|4|2026-12-12 10:00:00|07|张三"}));
    }

    // After an export no progress box appears: none is shown while
    // "导出完成" is up, and none waits to show itself later (its delayed
    // show is a timer of the box; Qt starts it when the box is made).
    void noProgressBoxAfterExport()
    {
        QStringList pending;
        QStringList texts;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QProgressDialog *p : Form34->findChildren<QProgressDialog *>()) {
                if (p->isVisible())
                    pending << "shown";
                for (QTimer *t : p->findChildren<QTimer *>())
                    if (t->isActive())
                        pending << "timer";
            }
            texts << box->text();
            box->done(QMessageBox::Ok);
        });
        watcher.start(5);
        folder_->WriteSettings("[Sys]\nPD=0,7,1\n");
        Form34->Button2->click();
        QCOMPARE(texts, QStringList{"导出完成"});
        QCOMPARE(pending, QStringList{});
        QVERIFY(Form34->Button2->isEnabled());
    }

    // A folder that cannot take the file: the reason, no "导出完成".
    void unwritableFolder()
    {
        folderAnswer_ = out_->filePath("gone");
        BoxCatcher boxes;
        Form10->BitBtn2->click();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first() != "导出完成");
        QVERIFY2(boxes.texts.first().contains("gone"), qPrintable(boxes.texts.first()));
    }
};

QTEST_MAIN(QueryExportWindowTest)
#include "test_query_export_window.moc"
