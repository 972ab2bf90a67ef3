// The products as the user meets them right after the login: the product
// list opened from the main window and the product chooser show every
// product, painted by their grids, before any search; 编辑 on the first row
// opens that product.  A clearing or a restore shows them afresh.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/list_frame_widget.h"
#include "core/modal_widget.h"
#include "db/schema.h"
#include "core/password_check_dialog.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_entry_window.h"
#include "masterdata/product_chooser_window.h"
#include "masterdata/product_editor_window.h"
#include "masterdata/product_list_window.h"
#include "reports/database_maintenance.h"
#include "reports/maintenance_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QtTest>

using namespace vkt;

namespace
{

// The text of every cell a grid paints, each painted by the grid's own
// delegate as before.
class PaintedCells : public QStyledItemDelegate
{
  public:
    explicit PaintedCells(QAbstractItemView *view) : view_(view), own_(view->itemDelegate())
    {
        view_->setItemDelegate(this);
    }
    ~PaintedCells() override { view_->setItemDelegate(own_); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        texts[{index.row(), index.column()}] = index.data().toString();
        own_->paint(p, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return own_->sizeHint(option, index);
    }

    // The painted texts of a row, in the order of fields; "<not painted>" for a cell never painted.
    QStringList Row(const DataGrid &grid, int row, const QStringList &fields) const
    {
        QStringList out;
        for (const QString &f : fields)
            out << texts.value({row, grid.ColumnOf(f)}, QStringLiteral("<not painted>"));
        return out;
    }
    void Clear() { texts.clear(); }

    mutable QMap<QPair<int, int>, QString> texts;

  private:
    QAbstractItemView *view_;
    QAbstractItemDelegate *own_;
};

const QStringList kCodeName{QStringLiteral("条码"), QStringLiteral("名称")};

} // namespace

class ProductsAfterLoginTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void listShowsProductsWhenFirstOpened();
    void editOpensTheFirstProduct();
    void chooserShowsProducts();
    void clearingShowsWhatIsLeft();
    void longListCountedWhenShown();
    void countsFollowAClearing();

  private:
    std::unique_ptr<test::TempDataFolder> folder_;
};

void ProductsAfterLoginTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    folder_->WriteSettings(test::FreePortSettings());
    {
        DbGateway db;
        DbConnectParams p;
        p.file = folder_->File(QStringLiteral("VKT.db"));
        QVERIFY(db.Open(p));
        QVERIFY(CreateFreshSchema(db, QStringLiteral("604827")));
        QString error;
        QVERIFY2(test::RunStatements(
                     db,
                     {"INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位) VALUES('6901','电饭煲','H1','5L','X',80,99.5,'台')",
                      "INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位) VALUES('6902','水壶','H2','1L','Y',20,35,'个')",
                      "INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位) VALUES('6903','电风扇','H3','', 'Z',60,88,'台')"},
                     &error),
                 qPrintable(error));
        db.Close();
    }
    CreateAllWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->password->setText(QStringLiteral("604827"));
    Form1->BitBtn1Click();
    QVERIFY2(Form1->LoggedIn, qPrintable(Form1->warn->text()));
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
}

void ProductsAfterLoginTest::listShowsProductsWhenFirstOpened()
{
    PaintedCells painted(Form14->DBGrid1);
    auto *button = Form2->MianShow->findChild<QPushButton *>(QStringLiteral("SPZL_Key"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("商品资料"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(Form14));
    QTRY_COMPARE(painted.Row(*Form14->DBGrid1, 0, kCodeName), (QStringList{"6901", "电饭煲"}));
    QTRY_COMPARE(painted.Row(*Form14->DBGrid1, 2, kCodeName), (QStringList{"6903", "电风扇"}));
    QCOMPARE(Form14->DBGrid1->model()->rowCount(), 3);
    QTRY_COMPARE(Form14->StatusBar1->text(), QStringLiteral("查询结果    条数： 3"));
    test::KeepShot(Form14, QStringLiteral("products_after_login"));
}

void ProductsAfterLoginTest::editOpensTheFirstProduct()
{
    Form14->show();
    Form14->DBGrid1->SetCurrentRow(0);
    QStringList seen;
    QString panel;
    test::WhileModal(EditJBZL, [&] {
        panel = EditJBZL->Panel1->text();
        for (QLineEdit *e : EditJBZL->Edits)
            seen << e->text();
    });
    Form14->N2->trigger();
    QCOMPARE(panel, QStringLiteral("编辑商品资料"));
    QCOMPARE(seen, (QStringList{"6901", "电饭煲", "H1", "5L", "X", "80", "99.5", "台", "", "", ""}));
    Form14->hide();
}

void ProductsAfterLoginTest::chooserShowsProducts()
{
    // The outbound entry shows the chooser without a search of its own.
    PaintedCells painted(Form32->DBGrid1);
    QStringList firstRow;
    test::WhileModal(Form32, [&] {
        QTRY_COMPARE(painted.Row(*Form32->DBGrid1, 1, kCodeName), (QStringList{"6902", "水壶"}));
        firstRow = painted.Row(*Form32->DBGrid1, 0, kCodeName);
    });
    Form5->ShowProductChooser();
    QCOMPARE(firstRow, (QStringList{"6901", "电饭煲"}));
}

void ProductsAfterLoginTest::clearingShowsWhatIsLeft()
{
    // A search narrowed the list; the clearing of the products shows none,
    // not the rows that are gone.
    Form14->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form14));
    Form14->query_bardata->setText(QStringLiteral("6902"));
    QCOMPARE(Form14->DBGrid1->model()->rowCount(), 1);
    const MaintenanceResult r = ClearTables(*Form1, {QStringLiteral("CheckBox1")}, QStringLiteral("604827"));
    QVERIFY2(r.ok, qPrintable(r.reason));
    QVERIFY(Form1->ADOQuery1->IsOpen());
    QCOMPARE(Form14->DBGrid1->model()->rowCount(), 0);
    // Another clearing shows every product again, the one added since too.
    QVERIFY(Form1->Db().Exec(QStringLiteral("INSERT INTO JBZL(条码,名称) VALUES('7001','台灯')")).Ok());
    QVERIFY(Form1->Db().Exec(QStringLiteral("INSERT INTO JBZL(条码,名称) VALUES('7002','插座')")).Ok());
    Form14->query_bardata->setText(QStringLiteral("7002"));
    QCOMPARE(Form14->DBGrid1->model()->rowCount(), 1);
    PaintedCells painted(Form14->DBGrid1);
    QVERIFY(ClearTables(*Form1, {QStringLiteral("CheckBox9")}, QStringLiteral("604827")).ok);
    QTRY_COMPARE(painted.Row(*Form14->DBGrid1, 0, kCodeName), (QStringList{"7001", "台灯"}));
    QCOMPARE(Form14->DBGrid1->model()->rowCount(), 2);
    Form14->hide();
}

void ProductsAfterLoginTest::longListCountedWhenShown()
{
    // More products than a page: shown before their count is in, the
    // status says so, and then gives the count.
    Form14->hide();
    {
        DbTransaction tx(Form1->Db());
        for (int i = 0; i < 700; ++i)
            QVERIFY(Form1->Db().Exec(QStringLiteral("INSERT INTO JBZL(条码,名称) VALUES(?, 'x')"), {8000 + i}).Ok());
        QVERIFY(tx.Commit());
    }
    QVERIFY(Form1->OpenEveryProduct());
    Form14->show();
    QTRY_COMPARE(Form14->StatusBar1->text(), QStringLiteral("查询结果    条数： 702"));
    Form14->hide();
}

// 数据维护 clears the products and the inbound lines while the product list
// and the inbound query are open: each count says what its grid shows now.
void ProductsAfterLoginTest::countsFollowAClearing()
{
    QVERIFY(Form1->Db()
                .Exec(QStringLiteral("INSERT INTO RK(条码,编码,入库数量,入库时间,入库仓库,入库单据,员工编号) "
                                     "VALUES('7001','7001',2,'2026-12-01 08:00:00','CK001','A1','01')"))
                .Ok());
    Form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4));
    for (QCheckBox *c : {Form4->CheckBar, Form4->CheckCk, Form4->CheckDj, Form4->CheckBh, Form4->CheckNm, Form4->CheckDate})
        c->setChecked(false); // every line
    Form4->BitBtn1Click();
    QTRY_VERIFY2(Form4->StatusBar1->text().startsWith(QStringLiteral("查询结果    总条数： 1 ")),
                 qPrintable(Form4->StatusBar1->text()));
    Form14->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form14));
    Form14->query_bardata->clear();
    Form14->Edit1->clear();
    Form14->BitBtn1Click();
    QTRY_COMPARE(Form14->StatusBar1->text(), QStringLiteral("查询结果    条数： 702"));

    // As the administrator does it: the boxes ticked, 清空, 是, the password, OK.
    Form16->show();
    for (QCheckBox *box : Form16->CheckBoxes)
        if (box)
            box->setChecked(false);
    Form16->CheckBoxes[1]->setChecked(true); // 基本资料表
    Form16->CheckBoxes[2]->setChecked(true); // 入库明细表
    QStringList boxes;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxes << box->text();
            box->button(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok)->click();
        } else if (w == TestPW && TestPW->isVisible()) {
            TestPW->PW->setText(QStringLiteral("604827"));
            TestPW->OkClick();
        }
    });
    answer.start();
    Form16->BitBtn3Click();
    answer.stop();
    Form16->hide();
    QVERIFY2(boxes.size() == 2 && boxes.last() == QStringLiteral("清空完成"), qPrintable(boxes.join('|')));
    {
        DbResult left = Form1->Db().ExecFew(QStringLiteral("SELECT COUNT(*) FROM JBZL"));
        QVERIFY(left.Next());
        QCOMPARE(left.Value(0).toInt(), 0);
    }

    QCOMPARE(Form14->DBGrid1->model()->rowCount(), 0);
    QTRY_COMPARE(Form14->StatusBar1->text(), QStringLiteral("查询结果    条数： 0"));
    QCOMPARE(Form4->DBGrid1->model()->rowCount(), 0);
    QTRY_VERIFY2(Form4->StatusBar1->text().startsWith(QStringLiteral("查询结果    总条数： 0 ")),
                 qPrintable(Form4->StatusBar1->text()));
    test::KeepShot(Form14, QStringLiteral("products_after_clearing"));
    Form4->hide();
    Form14->hide();
}

QTEST_MAIN(ProductsAfterLoginTest)
#include "test_products_after_login_window.moc"
