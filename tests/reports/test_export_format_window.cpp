// The export-format settings window as the user meets it: what it shows for
// the stored keys, what "保存格式" writes, the own separator's edit, and
// hand-edited values shown as no choice.  A window test because showing and
// saving are the window's handlers.  Set VKT_KEEP_SHOTS to keep a picture.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/ini_settings.h"
#include "core/shared_state.h"
#include "reports/export_format_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;

namespace
{
QString Numbers(int first, int last)
{
    QStringList out;
    for (int n = first; first <= last ? n <= last : n >= last; n += first <= last ? 1 : -1)
        out << QString::number(n);
    return out.join(',');
}
} // namespace

class ExportFormatWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

    QString Key(const QString &key) { return IniSettings().Read(key, "<missing>"); }
    QStringList Save()
    {
        BoxCatcher boxes;
        Form17->BitBtn1->click();
        return boxes.texts;
    }
    void Show(const QString &settings)
    {
        Form17->hide();
        folder_->WriteSettings("[Sys]\n" + settings);
        Form17->show();
    }

  private slots:
    void initTestCase()
    {
        folder_ = std::make_unique<test::TempDataFolder>();
        folder_->WriteSettings("[Sys]\n");
        new TForm1();
        new TForm17();
        ConnectWindows();
        // An untrimmed caption stays as it is in the chooser.
        Form1->ColumnCaptions = {"商品条码", "名称 ", "货号",   "规格",   "型号",  "进价",
                                 "售价",     "单位",  "备注一", "备注二", "备注三"};
        Form1->CustomerColumnNames = {" 客户编号 ", "联系人",   "拼音码", "公司名称", "公司职位", "联系电话",
                                      "地址",       "电子邮箱", "QQ号码", "微信",     "备注一",   "备注二"};
    }

    void layout()
    {
        Show("");
        QCOMPARE(Form17->windowTitle(), QString("导出格式设置"));
        QCOMPARE(Form17->GroupBox1->title(), QString("导出文件类型与分隔符"));
        QCOMPARE(Form17->GroupBox2->title(), QString("入库导出"));
        QCOMPARE(Form17->GroupBox3->title(), QString("出库导出"));
        QCOMPARE(Form17->GroupBox4->title(), QString("盘点导出"));
        QCOMPARE(Form17->BitBtn1->text(), QString("保存格式"));
        // Names by position; rows of six, six and five, left to right.
        QCOMPARE(Form17->Choosers[TForm17::RK][0]->objectName(), QString("ComboBox2"));
        QCOMPARE(Form17->Choosers[TForm17::RK][14]->objectName(), QString("ComboBox16"));
        QCOMPARE(Form17->Choosers[TForm17::RK][15]->objectName(), QString("ComboBox48"));
        QCOMPARE(Form17->Choosers[TForm17::CK][0]->objectName(), QString("ComboBox17"));
        QCOMPARE(Form17->Choosers[TForm17::CK][16]->objectName(), QString("ComboBox51"));
        QCOMPARE(Form17->Choosers[TForm17::PD][14]->objectName(), QString("ComboBox46"));
        QCOMPARE(Form17->Choosers[TForm17::PD][16]->objectName(), QString("ComboBox53"));
        for (int k = 0; k < 3; ++k) {
            QComboBox *const *c = Form17->Choosers[k];
            QVERIFY(c[1]->x() > c[0]->x() && c[1]->y() == c[0]->y());
            QVERIFY(c[6]->y() > c[5]->y() && c[6]->x() == c[0]->x());
            QVERIFY(c[16]->y() > c[11]->y() && c[16]->x() == c[4]->x());
            for (int p = 0; p < TForm17::kPositions; ++p)
                QVERIFY(c[p]->parentWidget()->rect().contains(c[p]->geometry()));
        }
        // The items of each kind.
        QComboBox *rk = Form17->Choosers[TForm17::RK][16];
        QComboBox *ck = Form17->Choosers[TForm17::CK][3];
        QComboBox *pd = Form17->Choosers[TForm17::PD][0];
        // The columns, then the empty entry.
        QCOMPARE(rk->count(), 18);
        QCOMPARE(ck->count(), 21);
        QCOMPARE(pd->count(), 18);
        QCOMPARE(rk->itemText(17), QString());
        QCOMPARE(ck->itemText(20), QString());
        QCOMPARE(rk->itemText(0), QString("商品条码"));
        QCOMPARE(rk->itemText(1), QString("入库数量"));
        QCOMPARE(rk->itemText(7), QString("名称 "));
        QCOMPARE(rk->itemText(11), QString("进价"));
        QCOMPARE(ck->itemText(7), QString("客户编号"));
        QCOMPARE(ck->itemText(9), QString("公司名称"));
        QCOMPARE(ck->itemText(14), QString("进价"));
        QCOMPARE(ck->itemText(19), QString("备注三"));
        QCOMPARE(pd->itemText(3), QString("仓库"));
        QCOMPARE(pd->itemText(4), QString("单号"));
        test::KeepShot(Form17, "i34_export_format_window");
    }

    // No keys: the defaults shown; saving at once writes them in full.
    void defaultsSaved()
    {
        Show("");
        QVERIFY(Form17->RadioButton4->isChecked());
        QCOMPARE(Form17->ComboBox47->currentText(), QString("逗号"));
        QVERIFY(!Form17->Edit18->isVisible());
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < TForm17::kPositions; ++p)
                QCOMPARE(Form17->Choosers[k][p]->currentIndex(), p < 15 ? p : -1);
        QCOMPARE(Save(), QStringList{"保存成功"});
        const QString list = Numbers(0, 14) + ",-1,-1";
        QCOMPARE(Key("type"), QString("0"));
        QCOMPARE(Key("sep"), QString("0"));
        QCOMPARE(Key("sepother"), QString());
        QCOMPARE(Key("RK"), list);
        QCOMPARE(Key("CK"), list);
        QCOMPARE(Key("PD"), list);
        QCOMPARE(Key("RKxls"),
                 QString("商品条码,入库数量,入库时间,入库仓库,入库单据,员工编号,员工姓名,名称,货号,规格,型号,"
                         "进价,售价,单位,备注一,,"));
        QCOMPARE(Key("CKxls"), QString("商品条码,出库数量,出库时间,出库仓库,出库单据,员工编号,员工姓名,客户编号,联系人,"
                                       "公司名称,名称,货号,规格,型号,进价,,"));
        QCOMPARE(Key("PDxls").split(',').size(), 17);
        // The keys in the order they are written.
        QFile f(folder_->File("configinfo.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        int at = -1;
        for (const char *k : {"type=", "sep=", "sepother=", "RKxls=", "CKxls=", "PDxls=", "RK=", "CK=", "PD="}) {
            const int next = text.indexOf(QRegularExpression(QString("(^|\\n)") + k));
            QVERIFY2(next > at, k);
            at = next;
        }
    }

    // A list of 17 comes back whole, and saves unchanged.
    void fullListRoundTrip()
    {
        const QString rk = Numbers(16, 0), ck = Numbers(19, 3), pd = "0,16,1,15,2,14,3,13,4,12,5,11,6,10,7,9,8";
        Show("type=1\nsep=3\nRK=" + rk + "\nCK=" + ck + "\nPD=" + pd + "\n");
        QVERIFY(Form17->RadioButton5->isChecked());
        QCOMPARE(Form17->ComboBox47->currentText(), QString("空格"));
        QCOMPARE(Form17->Choosers[TForm17::CK][0]->currentText(), QString("备注三"));
        QCOMPARE(Form17->Choosers[TForm17::PD][16]->currentIndex(), 8);
        QCOMPARE(Save(), QStringList{"保存成功"});
        QCOMPARE(Key("type"), QString("1"));
        QCOMPARE(Key("sep"), QString("3"));
        QCOMPARE(Key("RK"), rk);
        QCOMPARE(Key("CK"), ck);
        QCOMPARE(Key("PD"), pd);
        QCOMPARE(Key("CKxls").split(',').first(), QString("备注三"));
    }

    // "其他" shows the own separator's edit; its text is stored trimmed.
    void ownSeparator()
    {
        Show("sep=4\nsepother=#|\n");
        QCOMPARE(Form17->ComboBox47->currentText(), QString("其他"));
        QVERIFY(Form17->Edit18->isVisible());
        QCOMPARE(Form17->Edit18->text(), QString("#|"));
        test::KeepShot(Form17, "i34_export_format_window_other");
        Form17->ComboBox47->setCurrentIndex(1);
        QVERIFY(!Form17->Edit18->isVisible());
        Form17->ComboBox47->setCurrentIndex(4);
        QVERIFY(Form17->Edit18->isVisible());
        Form17->Edit18->setText(" \t ");
        QCOMPARE(Save(), QStringList{"保存成功"});
        QCOMPARE(Key("sep"), QString("4"));
        QCOMPARE(Key("sepother"), QString());
        // A showing with another separator hides the edit, whatever was left.
        Form17->ComboBox47->setCurrentIndex(4);
        Show("sep=1\n");
        QVERIFY(!Form17->Edit18->isVisible());
    }

    void noChoice_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("separator");
        QTest::addColumn<QList<int>>("rk"); // the first four positions
        QTest::newRow("sep -1") << "sep=-1\n" << -1 << QList<int>{0, 1, 2, 3};
        QTest::newRow("sep 5") << "sep=5\n" << -1 << QList<int>{0, 1, 2, 3};
        QTest::newRow("sep not a number") << "sep=x\nRK=0,1\n" << -1 << QList<int>{0, 1, -1, -1};
        QTest::newRow("entries not numbers or items") << "RK=3,x,17,-1,2\n" << 0 << QList<int>{3, -1, -1, -1};
        QTest::newRow("type unknown keeps the choice") << "type=x\nRK=\n" << 0 << QList<int>{-1, -1, -1, -1};
    }

    // Values a hand-edited file may hold show as no choice instead of stopping.
    void noChoice()
    {
        QFETCH(QString, settings);
        QFETCH(int, separator);
        QFETCH(QList<int>, rk);
        Show(settings);
        QCOMPARE(Form17->ComboBox47->currentIndex(), separator);
        for (int p = 0; p < rk.size(); ++p)
            QCOMPARE(Form17->Choosers[TForm17::RK][p]->currentIndex(), rk.at(p));
        // The rest of the showing still happened.
        QCOMPARE(Form17->Choosers[TForm17::PD][14]->currentIndex(), 14);
        QVERIFY(Form17->RadioButton4->isChecked());
        if (separator == -1) {
            QCOMPARE(Save(), QStringList{"保存成功"});
            QCOMPARE(Key("sep"), QString("-1"));
        }
    }

    // A chooser emptied between chosen ones writes -1 and an empty caption.
    void gap()
    {
        Show("RK=0,7,1\n");
        Form17->Choosers[TForm17::RK][1]->setCurrentIndex(-1);
        QCOMPARE(Save(), QStringList{"保存成功"});
        QCOMPARE(Key("RK"), QString("0,-1,1") + QString(",-1").repeated(14));
        QCOMPARE(Key("RKxls"), QString("商品条码,,入库数量") + QString(",").repeated(14));
    }

    // The user empties choosers again with the empty entry, from the
    // keyboard (End) and from the list: the example of three columns and
    // the rest empty is stored as -1 and empty captions.
    void emptiedByTheUser()
    {
        Show("");
        QComboBox *const *rk = Form17->Choosers[TForm17::RK];
        rk[1]->setCurrentIndex(7);
        rk[2]->setCurrentIndex(1);
        // From the list: the empty entry is the last row of the pop-up.
        rk[3]->showPopup();
        QAbstractItemView *view = rk[3]->view();
        const QModelIndex empty = view->model()->index(rk[3]->count() - 1, 0);
        view->scrollTo(empty);
        QTRY_VERIFY(view->isVisible());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(empty).center());
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(rk[3]->currentText(), QString());
        for (int p = 4; p < TForm17::kPositions; ++p) {
            rk[p]->setFocus();
            QTest::keyClick(rk[p], Qt::Key_End);
            QCOMPARE(rk[p]->currentText(), QString());
        }
        test::KeepShot(Form17, "i51_export_format_emptied");
        QCOMPARE(Save(), QStringList{"保存成功"});
        QCOMPARE(Key("RK"), QString("0,7,1") + QString(",-1").repeated(14));
        QCOMPARE(Key("RKxls"), QString("商品条码,名称,入库数量") + QString(",").repeated(14));
        // Shown again: the emptied positions show no column.
        Show("RK=0,7,1" + QString(",-1").repeated(14) + "\n");
        QCOMPARE(rk[2]->currentIndex(), 1);
        QCOMPARE(rk[3]->currentText(), QString());
        // A sub-account's list holding 进价 can lose it again.
        Show("PD=0,11\n");
        QComboBox *pd = Form17->Choosers[TForm17::PD][1];
        QCOMPARE(pd->currentText(), QString("进价"));
        pd->setFocus();
        QTest::keyClick(pd, Qt::Key_End);
        QCOMPARE(Save(), QStringList{"保存成功"});
        QVERIFY(!Key("PD").split(',').contains("11"));
    }

    // Shown again, unsaved changes are gone.
    void unsavedChangesDropped()
    {
        Show("RK=5\n");
        Form17->Choosers[TForm17::RK][0]->setCurrentIndex(9);
        Form17->RadioButton5->setChecked(true);
        Form17->hide();
        Form17->show();
        QCOMPARE(Form17->Choosers[TForm17::RK][0]->currentIndex(), 5);
        QVERIFY(Form17->RadioButton4->isChecked());
    }
};

QTEST_MAIN(ExportFormatWindowTest)
#include "test_export_format_window.moc"
