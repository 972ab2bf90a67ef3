// The product list, editor and import windows driven as a user would.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "core/gbk.h"
#include "core/list_frame_widget.h"
#include "core/shared_views.h"
#include "masterdata/product_chooser_window.h"
#include "masterdata/product_editor_window.h"
#include "masterdata/product_import_window.h"
#include "masterdata/product_list_window.h"
#include "printing/product_labels.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace vkt;
using test::BoxCatcher;
using test::WhileModal;

namespace
{
QStringList Codes()
{
    QStringList out;
    for (int r = 0; r < Form1->ADOQuery1->rowCount(); ++r)
        out << Form1->ADOQuery1->Value(r, "条码").toString();
    return out;
}

// A GBK import file of n products P1.. (code and name), the captions first.
bool WriteProductRows(const QString &path, const QString &prefix, int n)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString text = Form1->ColumnCaptions.join('\t') + "\r\n";
    for (int i = 1; i <= n; ++i)
        text += QString("%1%2\t%3%2\r\n").arg(prefix).arg(i).arg(prefix.toLower());
    return f.write(ToGbk(text)) > 0;
}

// The label's text, wrapped as the label wraps it, inside the label.
bool WholeInLabel(QLabel *label)
{
    // Measures the label's text at the label's own content width, with 10000 as a height that
    // never limits it, wrapping only if the label wraps; a text cut at the edge needs more width
    // or height than the room, so this returns false.
    const QRect room = label->contentsRect();
    const QRect need = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, room.width(), 10000),
                                         label->wordWrap() ? int(Qt::TextWordWrap) : 0, label->text());
    return need.width() <= room.width() && need.height() <= room.height();
}
} // namespace

// Each private slot is one QtTest case; initTestCase runs once before them all and init runs
// before every case, so each case starts from the same two products and a reset list window.
class ProductWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void searchAsTypedSharedWithChooser();
    void priceColumnByRight();
    void pricesInTheNumberForm_data();
    void pricesInTheNumberForm();
    void deleteBySuperAccountOnly();
    void editThroughTheEditor();
    void editorWithoutPriceRight();
    void editorOverTerminalUpload();
    void importFromTheWindow();
    void importMessagesWhole_data();
    void importMessagesWhole();
    void closeDuringImportStopsIt();
    void largeImportBesideTheLoop();
    void longSearchCountedBeside();
    void templatesThroughTheHook();
    void labelButtonsAsk_data();
    void labelButtonsAsk();
    void screenshots();

  private:
    // Made once in initTestCase and held for the whole run, so the database file and every import
    // file written under it stay available to all cases.
    std::unique_ptr<test::TempDataFolder> folder_;
};

void ProductWindowTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    // The settings are written before the windows are created and before the database is opened.
    folder_->WriteSettings("[Sys]\nport=0\n");
    CreateAllWindows();
    QString error;
    // On failure the error filled in by OpenFreshDatabase becomes the failure message.
    QVERIFY2(test::OpenFreshDatabase(Form1->Db(), DbKind::Access, folder_->Path(), &error), qPrintable(error));
    SetViewSql(*Form1);
}

void ProductWindowTest::init()
{
    // Several cases switch to account "02" without price right, so every case begins again as "01"
    // with prices shown.
    Form1->CurrentEmployee = "01";
    Form1->PriceRight = "show";
    QString error;
    // JBZL is reset to exactly two products, A_1 and AB1, whose codes, names and prices the later
    // expectations depend on.
    QVERIFY2(test::RunStatements(
                 Form1->Db(),
                 {"DELETE FROM JBZL",
                  "INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位) VALUES('A_1','电饭煲','H1','5L','X',80,99.5,'台')",
                  "INSERT INTO JBZL(条码,名称,货号,规格,型号,进价,售价,单位) VALUES('AB1','水壶','H2','1L','Y',20,35,'个')"},
                 &error),
             qPrintable(error));
    // The search fields return to their starting state; Edit1 is shown again because
    // priceColumnByRight can leave it hidden. The search then reloads both rows into the list.
    Form14->query_bardata->clear();
    Form14->ComboBox1->setCurrentIndex(0);
    Form14->Edit1->clear();
    Form14->Edit1->show();
    Form14->BitBtn1Click();
    Form14->hide();
}

void ProductWindowTest::searchAsTypedSharedWithChooser()
{
    Form14->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form14));
    // The first combo entry is 名称, which is why setting index 0 elsewhere means a search by name.
    QCOMPARE(Form14->query_bar->text(), QString("条码:"));
    QCOMPARE(Form14->ComboBox1->count(), 10);
    QCOMPARE(Form14->ComboBox1->itemText(0), QString("名称"));
    Form14->query_bardata->setFocus();
    // keyClicks types one character at a time, and the search runs as the text changes: Codes is
    // read without pressing any search button.
    QTest::keyClicks(Form14->query_bardata, "AB1");
    QCOMPARE(Codes(), QStringList{"AB1"});
    // Searching as typed must not take the focus out of the box the user is typing in.
    QCOMPARE(Form14->focusWidget(), Form14->query_bardata);
    QCOMPARE(Form14->StatusBar1->text(), QString("查询结果    条数： 1"));
    // The chooser shows the same rows, and its search shows here.
    QCOMPARE(Form32->DBGrid1->Source(), Form14->DBGrid1->Source());
    Form32->Edit1->setText("电饭");
    Form32->BitBtn1Click();
    QCOMPARE(Codes(), QStringList{"A_1"});
    // % works as a wildcard, so both codes match. AB1 comes before A_1 because 'B' (0x42) sorts
    // before '_' (0x5F).
    Form14->query_bardata->setText("A%");
    QCOMPARE(Codes(), (QStringList{"AB1", "A_1"}));
    Form14->hide();
}

void ProductWindowTest::priceColumnByRight()
{
    // Account "02" without price right: the 进价 column is hidden and the grid selects whole rows.
    Form1->CurrentEmployee = "02";
    Form1->PriceRight = "unshow";
    Form14->show();
    QVERIFY(!Form14->DBGrid1->ColumnVisible("进价"));
    QCOMPARE(Form14->DBGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
    Form14->Edit1->setText("8"); // 进价 80 holds an 8; 售价 does not
    // For this account the combo entry at index 4 hides Edit1, and the "8" left in the box is not
    // applied, so both rows come back.
    Form14->ComboBox1->setCurrentIndex(4);
    Form14->ComboBox1Change();
    QVERIFY(Form14->Edit1->isHidden());
    Form14->BitBtn1Click();
    QCOMPARE(Codes(), (QStringList{"AB1", "A_1"})); // the hidden box searches nothing
    // Going back to index 0 shows Edit1 again and empties it.
    Form14->ComboBox1->setCurrentIndex(0);
    Form14->ComboBox1Change();
    QVERIFY(!Form14->Edit1->isHidden());
    QVERIFY(Form14->Edit1->text().isEmpty());
    Form14->hide();
    Form1->CurrentEmployee = "01";
    Form1->PriceRight = "show";
    // With the right restored, the same window shows 进价 again and selects single cells.
    Form14->show();
    QVERIFY(Form14->DBGrid1->ColumnVisible("进价"));
    QCOMPARE(Form14->DBGrid1->selectionBehavior(), QAbstractItemView::SelectItems);
    Form14->hide();
}

void ProductWindowTest::pricesInTheNumberForm_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("shown");
    // The kind column is filled through test::KindRows and read back as a DbKind. 0.1 + 0.2 is
    // 0.30000000000000004 in binary yet must show as 0.3; 1e15 has sixteen integer digits and
    // 0.000001 is below the fixed range, so both show as exponents.
    test::KindRows("whole", 80.0, QString("80"));
    test::KindRows("decimals", 99.5, QString("99.5"));
    test::KindRows("smallest fixed", 0.00001, QString("0.00001"));
    test::KindRows("below it", 0.000001, QString("1E-6"));
    test::KindRows("largest fixed", 999999999999999.0, QString("999999999999999"));
    test::KindRows("beyond it", 1e15, QString("1E15"));
    test::KindRows("binary noise", 0.1 + 0.2, QString("0.3"));
    test::KindRows("negative small", -0.00002, QString("-0.00002"));
}

// The grid writes prices as the terminals get them: fixed from 0.00001 up to
// fifteen integer digits, a bare exponent beyond ("1e-05", "1e+15" before).
void ProductWindowTest::pricesInTheNumberForm()
{
    QFETCH(int, kind);
    QFETCH(double, price);
    // Kinds other than Access open a seeded database that holds only AB1 at 20. The guard reopens
    // the saved Access connection on every exit, failures included, so later cases keep the shared
    // database.
    const DbConnectParams file = Form1->Db().Params();
    auto back = qScopeGuard([&] {
        if (DbKind(kind) != DbKind::Access)
            Form1->Db().Open(file);
    });
    if (DbKind(kind) != DbKind::Access) {
        QString error;
        QVERIFY2(test::OpenSeededDatabase(Form1->Db(), DbKind(kind), folder_->Path(),
                                          {"INSERT INTO JBZL(条码,名称,进价) VALUES('AB1','水壶',20)"}),
                 qPrintable(error));
    }
    // The price is bound as a parameter, so the stored value is the row's double itself.
    QVERIFY(Form1->Db().Exec("UPDATE JBZL SET 进价 = ? WHERE 条码 = 'AB1'", {price}).Ok());
    Form14->BitBtn1Click();
    QAbstractItemModel *grid = Form14->DBGrid1->model();
    // The row is looked up by code because the row order can differ between database kinds.
    const int row = int(Codes().indexOf("AB1"));
    QVERIFY(row >= 0);
    QTEST(grid->data(grid->index(row, Form14->DBGrid1->ColumnOf("进价"))).toString(), "shown");
}

void ProductWindowTest::deleteBySuperAccountOnly()
{
    Form14->show();
    // Row 1 is A_1, since AB1 sorts first.
    Form14->DBGrid1->SetCurrentRow(1); // A_1 (codes sort by their bytes)
    {
        Form1->CurrentEmployee = "02";
        // Account "02" gets only the refusal box, even though the box is answered Yes, and both
        // rows stay.
        BoxCatcher boxes(QMessageBox::Yes);
        Form14->N1->trigger();
        QCOMPARE(boxes.texts, QStringList{"当前登陆账号 没有删除的权限!"});
        QCOMPARE(Codes(), (QStringList{"AB1", "A_1"}));
    }
    {
        Form1->CurrentEmployee = "01";
        // Account "01" is asked first, the Yes answer deletes A_1, and the list then holds only
        // AB1.
        BoxCatcher boxes(QMessageBox::Yes);
        Form14->N1->trigger();
        QCOMPARE(boxes.texts, QStringList{"是否删除该条数据？"});
        QCOMPARE(Codes(), QStringList{"AB1"});
    }
    Form14->hide();
}

void ProductWindowTest::editThroughTheEditor()
{
    Form14->show();
    Form14->DBGrid1->SetCurrentRow(0); // AB1
    QStringList seen;
    bool locked = false;
    // WhileModal arranges for the lambda to run once the editor is modal; the editor itself is
    // opened later by the N2 trigger, so the checks are set up first.
    WhileModal(EditJBZL, [&]() {
        for (QLineEdit *e : EditJBZL->Edits)
            seen << e->text();
        // When an existing product is edited, its code box is locked.
        locked = !EditJBZL->Edits.at(0)->isEnabled();
        QCOMPARE(EditJBZL->Panel1->text(), QString("编辑商品资料"));
        QCOMPARE(EditJBZL->Labels.at(1)->text(), QString("名称     "));
        // Edits[6] holds 售价 (35 for AB1); typing letters shows the warning straight away.
        EditJBZL->Edits.at(6)->setText("abc");
        QCOMPARE(EditJBZL->Warn->text(), QString("售价 只能填数字！"));
        EditJBZL->Edits.at(6)->setText("36");
        EditJBZL->Edits.at(1)->setText("大水壶");
        // The save writes the new name and 售价 36 and leaves 进价 at 20.
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString(" 保存成功！"));
        // Emptied, code still locked: a second save has no code.
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString("条码 不能为空！"));
    });
    // N2 opens the editor on the current row. seen then holds AB1's eight fields and three empty
    // boxes, eleven in all.
    Form14->N2->trigger();
    QCOMPARE(seen, (QStringList{"AB1", "水壶", "H2", "1L", "Y", "20", "35", "个", "", "", ""}));
    QVERIFY(locked);
    // After the editor closes, the code box is enabled again and the hidden Id is empty.
    QVERIFY(EditJBZL->Edits.at(0)->isEnabled());
    QVERIFY(EditJBZL->Id->text().isEmpty());
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 名称, 进价, 售价 FROM JBZL WHERE 条码 = 'AB1'"),
             QStringList{"大水壶|20|36"});
    // A new product: the fields empty and the code open.
    WhileModal(EditJBZL, [&]() {
        QCOMPARE(EditJBZL->Panel1->text(), QString("新增商品资料"));
        QVERIFY(EditJBZL->Edits.at(0)->isEnabled());
        EditJBZL->Edits.at(0)->setText("AB1");
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString("条码AB1 已存在，请重新输入！"));
        EditJBZL->Edits.at(0)->setText("N9");
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString(" 保存成功！"));
    });
    Form14->Add->click();
    // The list is read again after the save, with N9 sorting last.
    QCOMPARE(Codes(), (QStringList{"AB1", "A_1", "N9"}));
    Form14->hide();
}

void ProductWindowTest::editorWithoutPriceRight()
{
    Form1->CurrentEmployee = "02";
    Form1->PriceRight = "unshow";
    Form14->show();
    Form14->DBGrid1->SetCurrentRow(1); // A_1
    WhileModal(EditJBZL, [&]() {
        // Edits[5] is 进价 (80 for A_1). For this account it is hidden and empty, yet saving the
        // name leaves the stored 80 unchanged.
        QVERIFY(EditJBZL->Edits.at(5)->isHidden());
        QVERIFY(EditJBZL->Edits.at(5)->text().isEmpty());
        EditJBZL->Edits.at(1)->setText("锅");
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString(" 保存成功！"));
    });
    Form14->N2->trigger();
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 名称, 进价 FROM JBZL WHERE 条码 = 'A_1'"), QStringList{"锅|80"});
    Form14->hide();
}

// A terminal's upload lands while the editor is open: what it changed
// stays, and the same field changed by both refuses the save.
void ProductWindowTest::editorOverTerminalUpload()
{
    Form14->show();
    Form14->DBGrid1->SetCurrentRow(0); // AB1
    WhileModal(EditJBZL, [&]() {
        // The direct UPDATE stands in for an upload from a terminal while the editor is open. The
        // editor changes only 售价, so the save succeeds and keeps the 单位 that arrived meanwhile.
        QVERIFY(Form1->Db().Exec("UPDATE JBZL SET 单位 = '把' WHERE 条码 = 'AB1'").Ok());
        EditJBZL->Edits.at(6)->setText("36");
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString(" 保存成功！"));
    });
    Form14->N2->trigger();
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 名称, 售价, 单位 FROM JBZL WHERE 条码 = 'AB1'"),
             QStringList{"水壶|36|把"});
    // The list is searched again so the editor opens on the row as it now stands.
    Form14->BitBtn1Click();
    Form14->DBGrid1->SetCurrentRow(0);
    QString kept;
    WhileModal(EditJBZL, [&]() {
        // Both sides change 售价: the save is refused, the typed 38 stays in the box, and the stored
        // 40 is kept.
        QVERIFY(Form1->Db().Exec("UPDATE JBZL SET 售价 = 40 WHERE 条码 = 'AB1'").Ok());
        EditJBZL->Edits.at(6)->setText("38");
        EditJBZL->Button1->click();
        QCOMPARE(EditJBZL->Warn->text(), QString("数据已被修改，请重新查询"));
        test::KeepShot(EditJBZL, "product_editor_changed_meanwhile");
        kept = EditJBZL->Edits.at(6)->text();
    });
    Form14->N2->trigger();
    QCOMPARE(kept, QString("38"));
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 名称, 售价, 单位 FROM JBZL WHERE 条码 = 'AB1'"),
             QStringList{"水壶|40|把"});
    Form14->hide();
}

void ProductWindowTest::importFromTheWindow()
{
    Form14->show();
    // Setting the text runs an N% search, which must show nothing before the import.
    Form14->query_bardata->setText("N%");
    QVERIFY(Codes().isEmpty());
    const QString path = folder_->File("p.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file has the captions line and two rows that give only code and name.
    f.write(ToGbk(Form1->ColumnCaptions.join('\t') + "\r\nN1\t一\r\nN2\t二\r\n"));
    f.close();
    WhileModal(JBZLIMP, [&]() {
        // An empty path makes the import ask for a file.
        JBZLIMP->FileAddr->clear();
        JBZLIMP->BitBtn1->click();
        QCOMPARE(JBZLIMP->Panel1->text(), QString("请先 选择 要导入的文件！"));
        JBZLIMP->FileAddr->setText(path);
        JBZLIMP->BitBtn1->click();
        QCOMPARE(JBZLIMP->Panel1->text(), QString("导入完成（2条）"));
        JBZLIMP->BitBtn2->click(); // "关闭" empties the path and the panel
    });
    // DataIMP opens the import window. After it closes, the list shows N1 and N2 under the N%
    // search still in the box, and the path has been emptied.
    Form14->DataIMP->click();
    QCOMPARE(Codes(), (QStringList{"N1", "N2"}));
    QVERIFY(JBZLIMP->FileAddr->text().isEmpty());
    Form14->hide();
}

void ProductWindowTest::importMessagesWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("says"); // what the message, read whole, holds
    QTest::addColumn<QStringList>("codes");
    // Foreign captions: the message says the fields don't match, lists what is missing and names
    // both encodings. Nothing is imported.
    QTest::newRow("UTF-8 with other captions")
        << QStringLiteral("编码\t名字\r\nU1\t一\r\n").toUtf8()
        << QStringList{"字段名不匹配！请查看导入模板!并确定文件分隔符为制表符！", "缺少字段：", "UTF-8、GBK"}
        << QStringList{"AB1", "A_1"};
    QTest::newRow("Latin-1: neither UTF-8 nor GBK")
        << QByteArray("code\tnom\r\nU1\tcaf\xE9\t1\r\n")
        << QStringList{"第2行既不是有效的UTF-8文字，也不是有效的GBK文字", "没有导入任何数据"}
        << QStringList{"AB1", "A_1"};
    // The FF FE mark followed by UTF-16LE text of the eleven captions and one row: U1 is imported
    // and sorts after A_1.
    QTest::newRow("UTF-16 with its mark is read")
        << QByteArray("\xFF\xFE") +
               QStringEncoder(QStringConverter::Utf16LE)
                   .encode(QStringList{"条码", "名称", "货号", "规格", "型号", "进价", "售价", "单位", "备注一", "备注二",
                                       "备注三"}
                               .join('\t') +
                           "\r\nU1\t一\r\n")
        << QStringList{"导入完成（1条）"} << QStringList{"AB1", "A_1", "U1"};
}

// Whatever the import ends with is read whole at the window's own size:
// in its panel when it fits there, else in a box beside the panel's part;
// the panel never holds a message cut at its edge.
void ProductWindowTest::importMessagesWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, says);
    QFETCH(QStringList, codes);
    // The data rows depend on the first two captions being 条码 and 名称.
    QCOMPARE(Form1->ColumnCaptions.mid(0, 2), (QStringList{"条码", "名称"}));
    const QString path = folder_->File("message.txt");
    QFile f(path);
    // Truncate drops the bytes of the previous data row's file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QString shown;
    QStringList boxed;
    WhileModal(JBZLIMP, [&]() {
        JBZLIMP->FileAddr->setText(path);
        // The catcher is made inside the lambda, so it catches only boxes raised while this import
        // runs.
        BoxCatcher boxes;
        JBZLIMP->BitBtn1->click();
        // The button is enabled again once the import has ended; the short wait lets the panel lay
        // out before it is measured.
        QTRY_VERIFY(JBZLIMP->BitBtn1->isEnabled());
        QTest::qWait(30);
        boxed = boxes.texts;
        shown = JBZLIMP->Panel1->text();
        QVERIFY2(WholeInLabel(JBZLIMP->Panel1), qPrintable(shown));
        // The shot is named after the tag before any ':' with spaces turned into underscores;
        // "Latin-1: neither…" becomes i68_product_import_Latin-1.
        test::KeepShot(JBZLIMP, "i68_product_import_" + QString(QTest::currentDataTag()).section(':', 0, 0).replace(' ', '_'));
        JBZLIMP->BitBtn2->click();
    });
    Form14->DataIMP->click();
    QVERIFY(boxed.size() <= 1);
    // The panel shows a start of the message; the box, when there is one, all of it.
    const QString whole = boxed.isEmpty() ? shown : boxed.first();
    // A panel that is cut ends in an ellipsis (U+2026); the text before it must start the whole
    // message, which is the box's text when a box was shown.
    QVERIFY2(whole.startsWith(shown.section(QChar(0x2026), 0, 0)), qPrintable(shown + " | " + whole));
    for (const QString &part : says)
        QVERIFY2(whole.contains(part), qPrintable(whole));
    QCOMPARE(test::DumpRows(Form1->Db(), "SELECT 条码 FROM JBZL ORDER BY 条码"), codes);
    Form14->hide();
}

// A file of some batches goes in beside the event loop: the panel shows
// the reading and then the count, a second press meanwhile starts nothing,
// and the end reads as before.
void ProductWindowTest::largeImportBesideTheLoop()
{
    const QString path = folder_->File("large.txt");
    // 1200 rows are written with prefix L, as in "L3\tl3".
    QVERIFY(WriteProductRows(path, "L", 1200));
    WhileModal(JBZLIMP, [&]() {
        JBZLIMP->FileAddr->setText(path);
        QStringList shown;
        QTimer watch;
        // A timer with a zero interval fires whenever the event loop gets to run during the
        // import. shown.value(-1) on the empty list gives an empty string, so the first panel text
        // is always recorded.
        connect(&watch, &QTimer::timeout, [&] {
            if (shown.value(shown.size() - 1) != JBZLIMP->Panel1->text())
                shown << JBZLIMP->Panel1->text();
            if (!JBZLIMP->BitBtn1->isEnabled())
                JBZLIMP->BitBtn1->click(); // a second press: nothing starts
        });
        watch.start(0);
        // This click returns only when the import has ended; the timer is meant to fire during it.
        JBZLIMP->BitBtn1->click();
        watch.stop();
        QCOMPARE(JBZLIMP->Panel1->text(), QString("导入完成（1200条）"));
        test::KeepShot(JBZLIMP, "product_import_large");
        int last = -1;
        // Skipping the reading text, every recorded text must be a count that rises strictly and
        // never exceeds 1200.
        for (const QString &t : std::as_const(shown)) {
            if (t == "正在读取文件...")
                continue;
            QVERIFY2(t.startsWith("正在导入...   条数： "), qPrintable(t));
            const int count = t.mid(QString("正在导入...   条数： ").size()).toInt();
            QVERIFY2(count > last && count <= 1200, qPrintable(t));
            last = count;
        }
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM JBZL WHERE 条码 LIKE 'L%'"), QStringList{"1200"});
        QVERIFY(JBZLIMP->BitBtn1->isEnabled());
        JBZLIMP->BitBtn2->click();
    });
    Form14->show();
    Form14->DataIMP->click();
    QVERIFY(!JBZLIMP->isVisible());
    Form14->hide();
}

// A search of more than a page (the list's search again after an import of
// 200,000 products) is counted on a connection of its own, beside the event
// loop: a table of the gateway's own hides the products from it alone.
void ProductWindowTest::longSearchCountedBeside()
{
    QString error;
    // The CTE adds C1 to C300, so the full list holds 302 rows. The empty temp JBZL exists only on
    // this connection and hides the products from it alone.
    QVERIFY2(test::RunStatements(Form1->Db(),
                                 {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                  "INSERT INTO JBZL(条码,名称) SELECT 'C' || i, 'c' FROM n",
                                  "CREATE TEMP TABLE JBZL AS SELECT * FROM JBZL WHERE 1 = 0"},
                                 &error),
             qPrintable(error));
    // The guard drops the temp table on every exit, so the later cases see the real JBZL.
    const auto dropOwn = qScopeGuard([] { test::RunStatements(Form1->Db(), {"DROP TABLE temp.JBZL"}); });
    Form14->show();
    Form14->BitBtn1Click();
    // The count arrives later, from the other connection, so the test polls until the status bar
    // shows 302.
    QTRY_COMPARE(Form14->StatusBar1->text(), QString("查询结果    条数： 302"));
    QCOMPARE(Form1->ADOQuery1->rowCount(), 302);
    test::KeepShot(Form14, "product_list_counted_beside");
    Form14->hide();
}

void ProductWindowTest::closeDuringImportStopsIt()
{
    const QString path = folder_->File("many.txt");
    // 3000 rows make the reading take long enough for the close to land during it.
    QVERIFY(WriteProductRows(path, "M", 3000));
    WhileModal(JBZLIMP, [&]() {
        JBZLIMP->FileAddr->setText(path);
        // "关闭" as soon as events run, while the file is read: nothing of it goes in.
        QTimer::singleShot(0, JBZLIMP->BitBtn2, &QPushButton::click);
        JBZLIMP->BitBtn1->click();
        QVERIFY2(JBZLIMP->Panel1->text().startsWith("导入已取消，已导入"), qPrintable(JBZLIMP->Panel1->text()));
        // Closing during the import stops it but leaves the window open to show that 0 rows went
        // in; the second 关闭 at the end really closes it.
        QVERIFY(JBZLIMP->isVisible()); // it shows how many went in
        test::KeepShot(JBZLIMP, "product_import_cancelled");
        QVERIFY(JBZLIMP->BitBtn1->isEnabled());
        QCOMPARE(JBZLIMP->Panel1->text(), QString("导入已取消，已导入0条"));
        QCOMPARE(test::DumpRows(Form1->Db(), "SELECT COUNT(*) FROM JBZL WHERE 条码 LIKE 'M%'"), QStringList{"0"});
        JBZLIMP->BitBtn2->click();
    });
    Form14->show();
    Form14->DataIMP->click();
    QVERIFY(!JBZLIMP->isVisible());
    Form14->hide();
}

void ProductWindowTest::templatesThroughTheHook()
{
    QVERIFY(JBZLIMP->WriteTemplates); // the shell hands over the login's writer
    // The hook is saved and put back at the end, so the cases after this one see the writer from
    // the login.
    const auto saved = JBZLIMP->WriteTemplates;
    JBZLIMP->WriteTemplates = [] { return false; };
    JBZLIMP->Panel1->clear();
    JBZLIMP->Button2->click();
    // A writer that returns false leaves the panel empty.
    QVERIFY(JBZLIMP->Panel1->text().isEmpty());
    JBZLIMP->WriteTemplates = [] { return true; };
    JBZLIMP->Button2->click();
    QCOMPARE(JBZLIMP->Panel1->text(), QString("模板文件已下载到目标路径"));
    JBZLIMP->WriteTemplates = saved;
}

void ProductWindowTest::labelButtonsAsk_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("question");
    QTest::newRow("QR") << "BarPrintTwo" << kQrLabelQuestion;
    QTest::newRow("barcode") << "BarPrintOne" << kBarcodeLabelQuestion;
}

void ProductWindowTest::labelButtonsAsk()
{
    QFETCH(QString, button);
    QFETCH(QString, question);
    Form14->show();
    // Every box is answered No, so the question is only checked and nothing is printed.
    BoxCatcher boxes(QMessageBox::No);
    // The button is found by its object name, which comes from the data row.
    Form14->findChild<QToolButton *>(button)->click();
    QCOMPARE(boxes.texts, QStringList{question});
    Form14->hide();
}

void ProductWindowTest::screenshots()
{
    const QString dir = qEnvironmentVariable("VKT_SHOTS");
    // Runs only when VKT_SHOTS names a folder to save into.
    if (dir.isEmpty())
        QSKIP("VKT_SHOTS not set");
    // Shows the window, waits until it is exposed plus 50 ms for painting, then saves the grab as
    // name.png.
    auto shoot = [&](QWidget *w, const QString &name) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50);
        QVERIFY(w->grab().save(dir + "/" + name + ".png"));
    };
    Form14->BitBtn1Click();
    shoot(Form14, "TForm14");
    Form14->hide();
    EditJBZL->Panel1->setText("新增商品资料");
    EditJBZL->Edits.at(0)->setText("6901234567890");
    EditJBZL->Edits.at(1)->setText("电饭煲");
    // The letters in 售价 make the editor show its warning in the shot; all the boxes are cleared
    // afterwards.
    EditJBZL->Edits.at(6)->setText("abc");
    shoot(EditJBZL, "TEditJBZL");
    EditJBZL->hide();
    for (QLineEdit *e : EditJBZL->Edits)
        e->clear();
    JBZLIMP->FileAddr->setText("/home/shop/商品资料.xls");
    JBZLIMP->Panel1->setText("导入完成（12条）");
    shoot(JBZLIMP, "TJBZLIMP");
    JBZLIMP->hide();
}

// QTEST_MAIN builds the application and runs the slots in order. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ProductWindowTest)
#include "test_product_window.moc"
