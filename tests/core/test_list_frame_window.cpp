// The list windows' shared frame: the grid's widths, sort toggle, wheel and
// current row, the copy of a row into filter boxes and the price guard.  A
// window test: these are widget behaviours.
#include "core/ini_settings.h"
#include "core/list_frame_widget.h"
#include "core/number_format.h"
#include "commit_cut_proxy.h"
#include "order_reads_held.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <atomic>

using namespace vkt;

class ListFrameTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void widths();
    void sortToggle();
    void closedModel();
    void rowIntoBoxes();
    void priceGuard_data();
    void priceGuard();
    void exportAsLongLoop_data();
    void exportAsLongLoop();
    void cellsAsStock_data();
    void cellsAsStock();
    void displayTexts_data();
    void displayTexts();
    void displayTextsFollowRows();
    void pagesReadBesideArePainted();
    void titleClickReadBeside();
    void rowsGrowInSteps();
    void manyRowsOnScreenOnly();
    void looksAsATableView_data();
    void looksAsATableView();
    void sortedPagesReadByKeys();
    void failedTitleClickKeepsRows();
    void keysWhileNewOrderRead();
    void failedReadsMendThemselves();
    void readAgainWhenTheDatabaseAnswers_data();
    void readAgainWhenTheDatabaseAnswers();
    void showFromTop();
    void movesAfterWaitingEnd();
    void rowsNextToEndCome_data();
    void rowsNextToEndCome();
    void wordWhileMoveWaits();
    void dragBeforeFirstRows_data();
    void dragBeforeFirstRows();
    void wordUntilRowsAfterKeys_data();
    void wordUntilRowsAfterKeys();

  private:
    std::unique_ptr<test::TempDataFolder> folder_;
    DbGateway db_;
};

namespace
{
// What a grid paints: each row's text in one column as it was last painted,
// through the view's own delegate, and whether it was painted selected.
// "Shown" is what this saw, not what the model would answer.
class PaintLog : public QStyledItemDelegate
{
  public:
    PaintLog(DataGrid *grid, int column)
        : QStyledItemDelegate(grid), grid_(grid), inner_(grid->itemDelegate()), column_(column)
    {
        grid->setItemDelegate(this);
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() == column_) {
            const int row = grid_->RowOf(index);
            painted_[row] = index.data().toString();
            selected_[row] = option.state & QStyle::State_Selected;
        }
        inner_->paint(p, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return inner_->sizeHint(option, index);
    }
    QString Painted(int row) const { return painted_.value(row); }
    bool PaintedSelected(int row) const { return selected_.value(row); }

  private:
    DataGrid *grid_;
    QAbstractItemDelegate *inner_;
    int column_;
    mutable QHash<int, QString> painted_;
    mutable QHash<int, bool> selected_;
};

// many(k, v): k from 0, v = k + 0.5.
bool FillMany(DbGateway &db, int rows)
{
    return db.Exec("CREATE TABLE IF NOT EXISTS many(k INTEGER, v REAL)").Ok() && db.Exec("DELETE FROM many").Ok() &&
           db.Exec("INSERT INTO many(k, v) WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                   "SELECT x, x + 0.5 FROM c",
                   {rows - 1})
               .Ok();
}
// many's rows counted beside, in a grid shown on screen.
bool ShowCountedBeside(PagedQueryModel &m, DataGrid &g)
{
    m.SetCountsBeside(true);
    if (!m.SetQuery("SELECT * FROM many", {}, {"k"}) || !m.WaitUntilCounted())
        return false;
    g.SetSource(&m);
    g.SetColumns({{"k", "k"}, {"v", "v"}});
    g.resize(600, 240); // both columns whole: no sideways scroll
    g.show();
    return QTest::qWaitForWindowExposed(&g);
}
// A list window's grid and status line over a table counted beside, placed
// and wired as the list windows place and wire them; the status line says
// the count once it is read, and a failed read or a wait over it.
struct StatusWindow {
    QWidget window;
    DataGrid *grid = new DataGrid(&window);
    QLabel *status = new QLabel(&window);
    bool Show(PagedQueryModel &m, const QString &table)
    {
        status->setFrameShape(QFrame::StyledPanel);
        grid->setGeometry(0, 0, 600, 274);
        status->setGeometry(0, 274, 600, 26);
        grid->SetSource(&m);
        QObject::connect(&m, &PagedQueryModel::Counted, status,
                         [this, &m] { status->setText(RowCountText(m.rowCount())); });
        ShowReadFailures(&m, status);
        ShowOrderWaits(grid, status);
        m.SetCountsBeside(true);
        if (!m.SetQuery("SELECT * FROM " + table, {}, {"k"}))
            return false;
        grid->SetColumns({{"k", "k"}, {"v", "v"}});
        window.resize(600, 300);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // The status line says a read failed.
    bool FailureShown() const { return status->text().startsWith(ReadFailedText(QString())); }
};
using test::ReadsHeld;

// many's rows counted beside in a grid on screen and focused, what it paints
// logged, and a new order's reads held as a test sets them: released before
// the model's readers are joined.
struct HeldGrid {
    ReadsHeld holds;
    PagedQueryModel m;
    DataGrid g;
    PaintLog &log = *new PaintLog(&g, 0); // the grid's
    explicit HeldGrid(DbGateway &db) : m(db) {}
    ~HeldGrid() { holds.Release(); }
    bool Show()
    {
        if (!ShowCountedBeside(m, g))
            return false;
        g.setFocus();
        return true;
    }
};

// The rows whole in the grid's view.
int RowsInView(const DataGrid &g)
{
    return g.viewport()->height() / g.verticalHeader()->defaultSectionSize();
}

// many by v descending (k from the greatest down), shown from a click on
// v's title over v ascending, whose keys came: its end and keys held, its
// first rows painted.
bool ClickedDescending(DataGrid &g, PagedQueryModel &m, const PaintLog &log, ReadsHeld &holds, int rows)
{
    g.TitleClick(1); // v ascending
    m.WaitUntilSorted();
    if (!m.WaitUntilCounted())
        return false;
    holds.end = holds.keys = true;
    holds.seen = 0;
    g.TitleClick(1); // v descending
    return QTest::qWaitFor([&] { return (holds.seen & 4) && log.Painted(0) == QString::number(rows - 1); }, 10000);
}
} // namespace

void ListFrameTest::initTestCase()
{
    folder_ = std::make_unique<test::TempDataFolder>();
    QString error;
    QVERIFY2(test::OpenFreshDatabase(db_, DbKind::Access, folder_->Path(), &error), qPrintable(error));
    QVERIFY(db_.Exec("INSERT INTO YG(员工编号,员工姓名,密码) VALUES('02','张三','')").Ok());
    QVERIFY(db_.Exec("INSERT INTO YG(员工编号,员工姓名,密码) VALUES('03',NULL,'')").Ok());
}

void ListFrameTest::widths()
{
    DataGrid g;
    QList<GridColumn> cols;
    for (int i = 0; i < 17; ++i)
        cols.append({QString("f%1").arg(i), QString::number(i), i != 5});
    g.resize(1084, 300);
    g.SetColumns(cols);
    for (int i = 0; i < 17; ++i)
        if (i != 5)
            QCOMPARE(g.columnWidth(i), 60);
    QVERIFY(g.isColumnHidden(5));
    g.SetColumnVisible("f5", true); // the purchase price for "show"
    QVERIFY(g.ColumnVisible("f5"));
    QCOMPARE(g.model()->headerData(3, Qt::Horizontal).toString(), QString("3"));
}

// One toggle per grid: A ascending, then B descending, then A ascending.
void ListFrameTest::sortToggle()
{
    PagedQueryModel m(db_);
    QVERIFY(m.SetQuery("SELECT * FROM YG", {}, {"员工编号"}));
    DataGrid g;
    g.SetSource(&m);
    g.SetColumns({{"员工编号", "员工编号"}, {"员工姓名", "员工姓名"}});
    g.TitleClick(0);
    QCOMPARE(m.SortOrder(), Qt::AscendingOrder);
    QCOMPARE(g.SortTag(), 1);
    g.TitleClick(1);
    QCOMPARE(m.SortField(), QString("员工姓名"));
    QCOMPARE(m.SortOrder(), Qt::DescendingOrder);
    g.TitleClick(0);
    QCOMPARE(m.SortField(), QString("员工编号"));
    QCOMPARE(m.SortOrder(), Qt::AscendingOrder);
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(g.CurrentValue("员工编号").toString(), QString("01"));
    QVERIFY(g.CurrentValue("没有").isNull());
}

// A closed list: title clicks and the wheel do nothing of their own.
void ListFrameTest::closedModel()
{
    PagedQueryModel m(db_);
    DataGrid g;
    g.SetSource(&m);
    g.SetColumns({{"员工编号", "员工编号"}});
    g.TitleClick(0);
    QCOMPARE(g.SortTag(), 0);
    const QPoint at(5, 5);
    QWheelEvent wheel(at, g.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.viewport(), &wheel);
    QCOMPARE(g.CurrentRow(), -1);
    QVERIFY(g.CurrentRecord().isEmpty());
}

void ListFrameTest::rowIntoBoxes()
{
    PagedQueryModel m(db_);
    QVERIFY(m.SetQuery("SELECT * FROM YG", {}, {"员工编号"}));
    DataGrid g;
    g.SetSource(&m);
    g.SetColumns({{"员工编号", "员工编号"}, {"员工姓名", "员工姓名"}});
    QLineEdit number, name, missing;
    name.setText("keep");
    missing.setText("keep");
    g.SetCurrentRow(2); // 03, whose name is NULL
    CopyRowInto(g, {{"员工编号", &number}, {"员工姓名", &name}, {"没有", &missing}});
    QCOMPARE(number.text(), QString("03"));
    QCOMPARE(name.text(), QString("keep"));
    QCOMPARE(missing.text(), QString("keep"));
    g.SetCurrentRow(1);
    CopyRowInto(g, {{"员工姓名", &name}});
    QCOMPARE(name.text(), QString("张三"));
    QCOMPARE(RowCountText(m.rowCount()), QString("查询结果    条数： 3"));
}

void ListFrameTest::priceGuard_data()
{
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<bool>("tickEnabled");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("text");
    QTest::newRow("unshow, price entry") << "unshow" << 5 << false << false << false << "typed";
    QTest::newRow("unshow, other entry") << "unshow" << 1 << true << true << true << "";
    QTest::newRow("show, price entry") << "show" << 5 << true << true << true << "typed";
}

// The guard goes by the entry's index, so a renamed price caption is still
// guarded.
void ListFrameTest::priceGuard()
{
    QFETCH(QString, right);
    QFETCH(int, entry);
    QFETCH(bool, boxShown);
    QFETCH(bool, tickEnabled);
    QFETCH(bool, ticked);
    QFETCH(QString, text);
    QWidget parent;
    auto *box = new QLineEdit("typed", &parent);
    auto *tick = new QCheckBox(&parent);
    tick->setChecked(true);
    parent.show();
    GuardPriceEntry(right, entry, 5, box, tick);
    QCOMPARE(box->isVisible(), boxShown);
    QCOMPARE(tick->isEnabled(), tickEnabled);
    QCOMPARE(tick->isChecked(), ticked);
    QCOMPARE(box->text(), text);
}

void ListFrameTest::exportAsLongLoop_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("byBox"); // "取消" in the progress box instead of the caller's flag
    QTest::newRow("written") << "" << false << true << false;
    QTest::newRow("cancelled") << "" << true << false << false;
    QTest::newRow("cancelled in its box") << "" << true << false << true;
    QTest::newRow("unwritable folder") << "none/" << false << false << false;
}

// While the rows go out (on a thread of their own) the button is off and the
// status counts; afterwards the button is back and the box says "导出完成"
// only for a written file.
void ListFrameTest::exportAsLongLoop()
{
    QFETCH(QString, folder);
    QFETCH(bool, cancel);
    QFETCH(bool, written);
    QFETCH(bool, byBox);
    PagedQueryModel m(db_);
    QVERIFY(m.SetQuery("SELECT * FROM YG", {}, {"员工编号"}));
    QWidget window;
    DataGrid g(&window);
    g.SetSource(&m);
    QPushButton button(&window);
    QLabel status(&window);
    bool sawDisabled = false;
    QString sawStatus;
    bool passBeside = false;
    // At its first row the pass waits while this thread looks at the window
    // and cancels as the case says: the progress of that row is shown first.
    const auto afterRow = [&](int rows) {
        if (rows != 1)
            return true;
        passBeside = QThread::currentThread() != window.thread();
        bool go = true;
        QMetaObject::invokeMethod(
            &window,
            [&] {
                sawDisabled = !button.isEnabled();
                sawStatus = status.text();
                if (!byBox)
                    go = !cancel;
                else if (auto *box = window.findChild<QProgressDialog *>())
                    for (auto *b : box->findChildren<QPushButton *>())
                        if (b->text() == "取消")
                            b->click();
            },
            passBeside ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        return go;
    };
    QStringList boxes;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    watcher.start(5);
    const QString base = folder_->Path() + "/" + folder + QString("员工-%1").arg(QTest::currentDataTag());
    const ListExport what{"YG", {"员工编号", "员工姓名"}, {true, ","}, base};
    const ExportResult r = ExportGridRows(&window, g, what, &status, {&button}, {}, IniSettings(base + ".ini"), afterRow);
    if (folder.isEmpty()) { // an unwritable file fails before the first row
        QVERIFY(passBeside);
        QVERIFY(sawDisabled);
        QVERIFY(sawStatus.startsWith("正在导出...   1 / 3"));
    }
    QVERIFY(button.isEnabled());
    QVERIFY(status.text().isEmpty());
    QCOMPARE(r.Ok(), written);
    QCOMPARE(QFile::exists(base + ".TXT"), written);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first() == "导出完成", written);
}

// The grid paints its cells itself (faster): every pixel must be the one
// Qt's own delegate paints, for short, cut, wrapped, empty and NULL texts,
// Chinese and Latin, a selected row, the current cell, a disabled grid,
// after a column was made narrower.
void ListFrameTest::cellsAsStock_data()
{
    QTest::addColumn<int>("selectRow");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("plain") << -1 << false << true << true << 20;
    QTest::newRow("selected row") << 2 << false << true << true << 20;
    QTest::newRow("current cell") << 4 << true << true << true << 20;
    QTest::newRow("disabled") << 1 << false << false << true << 20;
    QTest::newRow("no wrap") << 6 << false << true << false << 20;
    QTest::newRow("tall rows, wrapped lines") << 7 << false << true << true << 45;
}

void ListFrameTest::cellsAsStock()
{
    QFETCH(int, selectRow);
    QFETCH(bool, focused);
    QFETCH(bool, enabled);
    QFETCH(bool, wrap);
    QFETCH(int, rowHeight);
    const QStringList texts{"abc", "海尔冰箱 BCD-215", "A long product name that cannot fit its column at all",
                            "长长的商品名称放不下这一列的宽度还要更长", "1234.5", "", "SingleWordMuchTooLongForTheColumn",
                            "word wrapped text over several lines here", "one\ntwo", "tab\there", "2026-06-15",
                            "苏泊尔 燃气热水器 JSQ-651N", "美的 波轮洗衣机 XQB-57F", "a b", "x  y  z  w  v  u  t  s  r  q"};
    QVERIFY(db_.Exec("CREATE TABLE IF NOT EXISTS cells(k INTEGER, t TEXT)").Ok());
    QVERIFY(db_.Exec("DELETE FROM cells").Ok());
    for (int i = 0; i < texts.size(); ++i)
        QVERIFY(db_.Exec("INSERT INTO cells(k, t) VALUES(?, ?)", {i, texts.at(i)}).Ok());
    QVERIFY(db_.Exec("INSERT INTO cells(k, t) VALUES(?, NULL)", {int(texts.size())}).Ok());
    PagedQueryModel m(db_);
    QVERIFY(m.SetQuery("SELECT k, t, t AS t2, t AS t3 FROM cells", {}, {"k"}));
    DataGrid g;
    g.SetSource(&m);
    g.resize(760, 16 * rowHeight + 60);
    g.SetColumns({{"k", "k"}, {"t", "t"}, {"t2", "t2"}, {"t3", "t3"}, {"none", "none"}});
    g.setColumnWidth(1, 60);
    g.setColumnWidth(2, 130);
    g.setColumnWidth(3, 400);
    g.setWordWrap(wrap);
    g.verticalHeader()->setDefaultSectionSize(rowHeight);
    g.setEnabled(enabled);
    g.show();
    QApplication::processEvents();
    g.grab(); // the grid keeps the texts it painted: they must show right in a new state too
    g.setColumnWidth(2, 120);
    if (selectRow >= 0)
        g.SetCurrentRow(selectRow);
    if (focused) {
        g.activateWindow();
        g.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&g));
    }
    QApplication::processEvents();
    const QImage ours = g.grab().toImage();
    test::KeepShot(&g, QString("grid_cells_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    g.setItemDelegate(new QStyledItemDelegate(&g));
    QApplication::processEvents();
    const QImage stock = g.grab().toImage();
    if (ours != stock) {
        ours.save(QDir::temp().filePath("grid_cells_ours.png"));
        stock.save(QDir::temp().filePath("grid_cells_stock.png"));
    }
    QVERIFY2(ours == stock, "the grid's cells differ from Qt's own (grid_cells_*.png in the temporary folder)");
}

// The texts the grid shows of each kind of value, as the session's lists
// format them and as a list without a format of its own shows them.
void ListFrameTest::displayTexts_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("formatted");
    QTest::addColumn<QString>("text");
    QTest::newRow("real") << QVariant(1234.5) << true << "1234.5";
    QTest::newRow("whole real") << QVariant(2.0) << true << "2";
    QTest::newRow("tenth") << QVariant(0.1) << true << "0.1";
    QTest::newRow("sum of tenths") << QVariant(0.1 + 0.2) << true << "0.3";
    QTest::newRow("negative") << QVariant(-7.25) << true << "-7.25";
    QTest::newRow("large") << QVariant(1e20) << true << "1E20";
    QTest::newRow("tiny") << QVariant(1e-6) << true << "1E-6";
    QTest::newRow("integer") << QVariant(qlonglong(6910222049784)) << true << "6910222049784";
    QTest::newRow("day") << QVariant("2026-06-15") << true << "2026-06-15";
    QTest::newRow("text") << QVariant("海尔 冰箱") << true << "海尔 冰箱";
    QTest::newRow("null") << QVariant() << true << "";
    QTest::newRow("empty") << QVariant("") << true << "";
    QTest::newRow("real, unformatted") << QVariant(2.5) << false << "2.5";
    QTest::newRow("whole real, unformatted") << QVariant(2.0) << false << "2";
    QTest::newRow("null, unformatted") << QVariant() << false << "";
}

void ListFrameTest::displayTexts()
{
    QFETCH(QVariant, value);
    QFETCH(bool, formatted);
    QFETCH(QString, text);
    PagedQueryModel m(db_);
    if (formatted)
        m.SetDisplayText(VariantText);
    QVERIFY(m.SetQuery("SELECT 1 AS k, ? AS v", {value}, {"k"}));
    DataGrid g;
    g.SetSource(&m);
    g.SetColumns({{"k", "k"}, {"v", "v"}, {"none", "none"}});
    QCOMPARE(m.data(m.index(0, 1)).toString(), text);
    QCOMPARE(g.model()->data(g.model()->index(0, 1)).toString(), text);
    QCOMPARE(g.model()->data(g.model()->index(0, 2)).toString(), QString()); // a field the result lacks
    QCOMPARE(m.data(m.index(0, 1)).toString(), text);                      // asked again
}

// The texts are made once per page read: they follow the rows through the
// pages dropped and read again, a rerun after a change, a sort, a new
// format and a close.
void ListFrameTest::displayTextsFollowRows()
{
    const int rows = PagedQueryModel::kPageRows * (PagedQueryModel::kPagesKept + 3);
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    m.SetDisplayText(VariantText);
    QVERIFY(m.SetQuery("SELECT * FROM many", {}, {"k"}));
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(m.rowCount(), rows);
    const auto text = [&](int row) { return m.data(m.index(row, 1)).toString(); };
    QCOMPARE(text(0), QString("0.5"));
    for (int r = 0; r < rows; r += 101)
        QCOMPARE(text(r), QString("%1.5").arg(r));
    QCOMPARE(text(rows - 1), QString("%1.5").arg(rows - 1));
    QCOMPARE(text(0), QString("0.5")); // its page was dropped on the way
    QCOMPARE(text(rows), QString());  // beyond the rows

    QVERIFY(db_.Exec("UPDATE many SET v = v + 1").Ok());
    QVERIFY(m.Rerun());
    QCOMPARE(text(0), QString("1.5"));
    QVERIFY(m.SortBy("v", Qt::DescendingOrder));
    QCOMPARE(text(0), QString("%1.5").arg(rows));
    m.SetDisplayText({});
    QCOMPARE(text(1), QString("%1.5").arg(rows - 1));
    m.Close();
    QCOMPARE(text(0), QString());
}

// A page read beside the event loop after a far jump (Ctrl+End, the scroll
// bar's thumb moved to the middle) is painted when it comes, without a
// resize or a scroll to make the grid paint again.
void ListFrameTest::pagesReadBesideArePainted()
{
    const int rows = PagedQueryModel::kPageRows * 40;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    DataGrid g;
    QVERIFY(ShowCountedBeside(m, g));
    PaintLog log(&g, 0);
    g.setFocus();
    g.SetCurrentRow(0);
    QTRY_COMPARE(log.Painted(0), QString("0"));

    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g.CurrentRow(), rows - 1);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString::number(rows - 1), 10000);

    QScrollBar *bar = g.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int top = g.rowAt(0);
    QVERIFY(top > PagedQueryModel::kPageRows && top < rows - PagedQueryModel::kPageRows);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(top), QString::number(top), 10000);
}

// A title click over a list counted beside: the new order is read beside,
// the rows shown before stay painted meanwhile and the loop turns; then the
// new order's rows are painted and its first row is the current one.
void ListFrameTest::titleClickReadBeside()
{
    const int rows = PagedQueryModel::kPageRows * 8;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    DataGrid g;
    QVERIFY(ShowCountedBeside(m, g));
    PaintLog log(&g, 0);
    g.TitleClick(1); // v ascending: the order it has
    m.WaitUntilSorted();
    QTRY_COMPARE(log.Painted(0), QString("0"));

    std::atomic<bool> release{false}, read{false};
    PagedQueryModel::SetPageReadHook([&](int) {
        read = true;
        for (int i = 0; i < 20000 && !release; ++i)
            QThread::msleep(1);
    });
    QHeaderView *titles = g.horizontalHeader();
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(1) + 5, titles->height() / 2));
    QTRY_VERIFY(read); // v descending, read beside and held there
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QTRY_VERIFY(fired);
    g.viewport()->repaint();
    QCOMPARE(log.Painted(0), QString("0")); // the rows before
    release = true;
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString::number(rows - 1), 10000);
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(g.CurrentValue("k").toInt(), rows - 1);
    PagedQueryModel::SetPageReadHook({});
}

// A count read beside grows the grid's rows a step a turn of the event loop:
// a growth begins with a small step and none is past kGrowRows; a second
// query's growth begins small again.  The grid's view is told of the rows on
// screen only: its header keeps a section for each of those, not one for
// every row (which cost the GUI thread more the more rows there were).
void ListFrameTest::rowsGrowInSteps()
{
    const int rows = 100000;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    m.SetCountsBeside(true);
    DataGrid g;
    g.SetSource(&m);
    g.SetColumns({{"k", "k"}, {"v", "v"}});
    g.resize(600, 240);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QList<int> grown; // the grid's rows after each step
    int sections = 0; // the most the view's header kept
    connect(g.model(), &QAbstractItemModel::rowsInserted, &g, [&] {
        grown << g.model()->rowCount();
        sections = std::max(sections, g.verticalHeader()->count());
    });
    for (int query = 1; query <= 2; ++query) {
        grown.clear();
        QVERIFY(m.SetQuery("SELECT * FROM many", {}, {"k"}));
        QCOMPARE(g.model()->rowCount(), PagedQueryModel::kPageRows);
        QTRY_VERIFY_WITH_TIMEOUT(m.IsCounted(), 20000);
        QCOMPARE(g.model()->rowCount(), rows);
        QVERIFY2(grown.size() >= 2, qPrintable(QString::number(grown.size())));
        QVERIFY2(grown.first() - PagedQueryModel::kPageRows <= PagedQueryModel::kGrowRows / 8,
                 qPrintable(QString::number(grown.first())));
        for (int i = 1; i < grown.size(); ++i)
            QVERIFY(grown.at(i) - grown.at(i - 1) <= PagedQueryModel::kGrowRows);
        QCOMPARE(grown.last(), rows);
    }
    // The rows partly or wholly on screen, and a few more.
    const int onScreen = g.viewport()->height() / g.verticalHeader()->defaultSectionSize() + 1;
    sections = std::max(sections, g.verticalHeader()->count());
    QVERIFY2(sections <= onScreen + 3, qPrintable(QString::number(sections)));
}

// Five million rows counted beside: the grid's view is told of the rows on
// screen only, while the scroll bar, the keys, a click, the current row and
// its selection go by all the rows: Ctrl+End paints the last row at the
// bottom, a drag of the thumb the rows it reaches with the current row left
// where it was, and the current row is painted selected wherever it shows.
void ListFrameTest::manyRowsOnScreenOnly()
{
    const int rows = 5000000;
    QVERIFY(db_.Exec("CREATE TABLE IF NOT EXISTS big(k INTEGER PRIMARY KEY, v REAL)").Ok());
    QVERIFY(db_.Exec("DELETE FROM big").Ok());
    QVERIFY(db_.Exec("INSERT INTO big(k, v) WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c "
                     "WHERE x < ?) SELECT x, x + 0.5 FROM c",
                     {rows - 1})
                .Ok());
    const auto dropBig = qScopeGuard([&] { db_.Exec("DROP TABLE big"); });
    PagedQueryModel m(db_);
    m.SetCountsBeside(true);
    DataGrid g;
    g.SetSource(&m);
    g.SetColumns({{"k", "k"}, {"v", "v"}});
    g.resize(600, 240); // both columns whole: no sideways scroll
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    PaintLog log(&g, 0);
    int sections = 0; // the most the view's header kept
    connect(g.model(), &QAbstractItemModel::rowsInserted, &g,
            [&] { sections = std::max(sections, g.verticalHeader()->count()); });
    QVERIFY(m.SetQuery("SELECT * FROM big", {}, {"k"}));
    g.ShowFromTop();
    sections = std::max(sections, g.verticalHeader()->count());
    QTRY_VERIFY_WITH_TIMEOUT(m.IsCounted(), 60000);
    QCOMPARE(g.model()->rowCount(), rows);
    const int height = g.verticalHeader()->defaultSectionSize();
    const int fit = g.viewport()->height() / height; // rows whole on screen
    sections = std::max(sections, g.verticalHeader()->count());
    QVERIFY2(sections <= fit + 4, qPrintable(QString::number(sections)));
    QScrollBar *bar = g.verticalScrollBar();
    QCOMPARE(bar->maximum(), rows - fit);
    QCOMPARE(bar->pageStep(), fit);
    QTRY_COMPARE(log.Painted(0), QString("0"));
    QCOMPARE(g.CurrentRow(), 0);
    QTRY_VERIFY(log.PaintedSelected(0));

    g.setFocus();
    const auto bottomRow = [&] { return g.rowAt((fit - 1) * height + height / 2); };
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g.CurrentRow(), rows - 1);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bottomRow(), rows - 1);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString::number(rows - 1), 10000);
    QVERIFY(log.PaintedSelected(rows - 1));
    QCOMPARE(g.CurrentValue("k").toInt(), rows - 1);
    QCOMPARE(g.currentIndex().row(), rows - 1);
    QCOMPARE(g.model()->data(g.model()->index(rows - 1, 0)).toString(), QString::number(rows - 1));
    test::KeepShot(&g, "grid-five-million-end");

    // Page Up by the rows whole on screen, Up by one, each brought to the top.
    QTest::keyClick(&g, Qt::Key_PageUp);
    QCOMPARE(g.CurrentRow(), rows - 1 - fit);
    QCOMPARE(g.rowAt(0), rows - 1 - fit);
    QTest::keyClick(&g, Qt::Key_Up);
    const int chosen = rows - 2 - fit;
    QCOMPARE(g.CurrentRow(), chosen);
    QCOMPARE(g.rowAt(0), chosen);

    // The thumb to the middle: its rows painted, none of them selected, the
    // current row the one it was.
    bar->setValue(rows / 2);
    QCOMPARE(g.rowAt(0), rows / 2);
    QCOMPARE(g.CurrentRow(), chosen);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows / 2 + fit - 1), QString::number(rows / 2 + fit - 1), 10000);
    g.viewport()->repaint();
    for (int r = rows / 2; r < rows / 2 + fit; ++r)
        QVERIFY2(!log.PaintedSelected(r), qPrintable(QString::number(r)));
    QCOMPARE(g.CurrentValue("k").toInt(), chosen);
    test::KeepShot(&g, "grid-five-million-thumb-in-the-middle");

    // Down: the row after the current one, brought on screen at the bottom.
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(g.CurrentRow(), chosen + 1);
    QCOMPARE(bottomRow(), chosen + 1);
    QTRY_VERIFY(log.PaintedSelected(chosen + 1));
    QCOMPARE(log.Painted(chosen + 1), QString::number(chosen + 1));
    QVERIFY(!log.PaintedSelected(chosen));

    // A click on the third row on screen, wherever the thumb is.
    bar->setValue(1000);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(5, 2 * height + height / 2));
    QCOMPARE(g.CurrentRow(), 1002);
    QCOMPARE(g.CurrentValue("k").toInt(), 1002);
    QTRY_VERIFY(log.PaintedSelected(1002));
    QVERIFY(!log.PaintedSelected(1000));

    QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(bar->value(), 0);
    QTRY_VERIFY(log.PaintedSelected(0));
    QVERIFY(!log.PaintedSelected(2));
}

// The grid as the clerk sees it, after the same keys, clicks and drags, is
// the picture of a table view over all the rows: the row indicator, the
// current row's highlight, the scroll bars and the rows painted.
void ListFrameTest::looksAsATableView_data()
{
    QTest::addColumn<bool>("rowsSelected");
    QTest::addColumn<QString>("moves"); // keys: E Ctrl+End, H Ctrl+Home, D Down, U Up, N Page Down, P Page Up,
                                        // R Right; M the thumb to the middle, C a click on the third row
    QTest::newRow("first row") << true << "";
    QTest::newRow("end") << true << "E";
    QTest::newRow("end, page up, up") << true << "EPU";
    QTest::newRow("pages down") << true << "NNN";
    QTest::newRow("thumb to the middle") << true << "EPM";
    QTest::newRow("thumb, then down") << true << "EPMD";
    QTest::newRow("thumb, then a click") << true << "MC";
    QTest::newRow("a cell, end") << false << "RRE";
    QTest::newRow("a cell, thumb, right") << false << "RMR";
}

void ListFrameTest::looksAsATableView()
{
    QFETCH(bool, rowsSelected);
    QFETCH(QString, moves);
    const int rows = 3000;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    QVERIFY(m.SetQuery("SELECT k, v, k AS k2, v AS v2, k AS k3, v AS v3 FROM many", {}, {"k"}));
    QWidget window;
    auto *g = new DataGrid(&window);
    g->SetSource(&m);
    g->SetColumns({{"k", "k"}, {"v", "v"}, {"k2", "k2"}, {"v2", "v2"}, {"k3", "k3"}, {"v3", "v3"}});
    auto *table = new QTableView(&window);
    table->setModel(g->model());
    for (QTableView *v : {static_cast<QTableView *>(g), table}) {
        v->setItemDelegate(new QStyledItemDelegate(v));
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setSelectionBehavior(rowsSelected ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setFocusPolicy(Qt::NoFocus); // neither paints a focus frame
        v->verticalHeader()->setDefaultSectionSize(20);
        v->verticalHeader()->setFixedWidth(12);
        v->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        for (int c = 0; c < 6; ++c)
            v->setColumnWidth(c, 110); // wider than the view: a sideways scroll bar
    }
    g->setGeometry(0, 0, 500, 247);
    table->setGeometry(0, 250, 500, 247);
    window.resize(500, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g->SetCurrentRow(0);
    table->setCurrentIndex(table->model()->index(0, 0));
    for (const QChar move : moves) {
        for (QTableView *v : {static_cast<QTableView *>(g), table}) {
            switch (move.toLatin1()) {
            case 'E': QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier); break;
            case 'H': QTest::keyClick(v, Qt::Key_Home, Qt::ControlModifier); break;
            case 'D': QTest::keyClick(v, Qt::Key_Down); break;
            case 'U': QTest::keyClick(v, Qt::Key_Up); break;
            case 'N': QTest::keyClick(v, Qt::Key_PageDown); break;
            case 'P': QTest::keyClick(v, Qt::Key_PageUp); break;
            case 'R': QTest::keyClick(v, Qt::Key_Right); break;
            case 'M': v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2); break;
            case 'C': QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(30, 2 * 20 + 10)); break;
            }
        }
        QCOMPARE(g->CurrentRow(), table->currentIndex().row());
        QCOMPARE(g->currentIndex().column(), table->currentIndex().column());
        QCOMPARE(g->verticalScrollBar()->value(), table->verticalScrollBar()->value());
    }
    QVERIFY(m.WaitUntilCounted());
    if (QWidget *focused = QApplication::focusWidget()) // a key gives a view the focus no widget holds
        focused->clearFocus();
    if (g->grab().toImage() != table->grab().toImage()) {
        QTest::qWait(500);
        g->grab().save(QDir::temp().filePath("grid_as_table_ours.png"));
        table->grab().save(QDir::temp().filePath("grid_as_table_stock.png"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(g->grab().toImage() == table->grab().toImage(), 3000);
    QCOMPARE(g->verticalScrollBar()->maximum(), table->verticalScrollBar()->maximum());
    QCOMPARE(g->rowAt(0), table->rowAt(0));
}

// After a title click every page the grid jumps or scrolls to in the new
// order is read by its rows' keys, kept from the order's one read, not by
// sorting the rows again: Ctrl+End, Page Up across a page's edge and a drag
// of the thumb paint the new order's rows.
void ListFrameTest::sortedPagesReadByKeys()
{
    const int rows = PagedQueryModel::kPageRows * 20;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    DataGrid g;
    QVERIFY(ShowCountedBeside(m, g));
    PaintLog log(&g, 0);
    g.setFocus();
    g.TitleClick(1); // v ascending
    m.WaitUntilSorted();
    g.TitleClick(1); // v descending: k from the greatest down
    m.WaitUntilSorted();
    QTRY_COMPARE(log.Painted(0), QString::number(rows - 1));
    QTRY_VERIFY(m.IsCounted());
    const auto shows = [&](int row) { return log.Painted(row) == QString::number(rows - 1 - row); };

    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g.CurrentRow(), rows - 1);
    QTRY_VERIFY_WITH_TIMEOUT(shows(rows - 1), 10000);
    const int edge = rows - PagedQueryModel::kPageRows; // the last page's first row
    while (g.CurrentRow() >= edge - 1)
        QTest::keyClick(&g, Qt::Key_PageUp);
    QTRY_VERIFY_WITH_TIMEOUT(shows(g.CurrentRow()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shows(edge - 1), 10000);

    QScrollBar *bar = g.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int top = g.rowAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(shows(top), 10000);
    QVERIFY(!m.PageReads().isEmpty());
    for (const QString &sql : m.PageReads())
        QVERIFY2(!sql.contains("ORDER BY") && sql.contains(" IN ("), qPrintable(sql));
}

// PostgreSQL stops while a title click's order is read: the grid goes on
// painting the rows of the order shown under their count, the status line
// says what failed, and the toggle is left as it was; once the database
// answers, the next key shows rows not held, the same click the new order.
void ListFrameTest::failedTitleClickKeepsRows()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const int rows = 3000;
    DbGateway direct;
    QString error;
    QVERIFY2(test::OpenEmptyDatabase(direct, DbKind::Mssql, folder_->Path(), &error), qPrintable(error));
    QVERIFY(FillMany(direct, rows));
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway db;
    QVERIFY2(proxy.Open(db, direct.Params(), &error), qPrintable(error));
    PagedQueryModel m(db);
    StatusWindow w;
    QVERIFY(w.Show(m, "many"));
    QWidget &window = w.window;
    DataGrid *g = w.grid;
    QLabel *status = w.status;
    PaintLog log(g, 0);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QHeaderView *titles = g->horizontalHeader();
    const auto click = [&] {
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(5, titles->height() / 2));
    };
    click(); // k ascending: the order shown
    QTRY_VERIFY(!m.IsSorting());
    QVERIFY(m.WaitUntilCounted());
    QCOMPARE(g->SortTag(), 1);

    proxy.CutOn(QString("\"k\" DESC").toUtf8(), 1, true);
    click(); // k descending, read while the server stops
    QTRY_VERIFY(w.FailureShown());
    QVERIFY2(status->text().size() > ReadFailedText(QString()).size(), qPrintable(status->text()));
    g->viewport()->repaint();
    QCOMPARE(log.Painted(0), QString("0"));
    QCOMPARE(log.Painted(5), QString("5"));
    QCOMPARE(g->model()->rowCount(), rows);
    QCOMPARE(g->SortTag(), 1);
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(window.grab().save(QDir(out).filePath("failed_title_click.png")));

    // Ctrl+End while it is stopped: the last rows, not held, show empty and
    // nothing waits; once it answers, the next key shows them.
    QSignalSpy failed(&m, &PagedQueryModel::ReadFailed);
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(failed.count() > 0);
    g->viewport()->repaint();
    QCOMPARE(g->CurrentRow(), rows - 1);
    QCOMPARE(log.Painted(rows - 1), QString());
    QVERIFY(w.FailureShown());
    if (!out.isEmpty())
        QVERIFY(window.grab().save(QDir(out).filePath("failed_page.png")));
    proxy.Up();
    QTest::keyClick(g, Qt::Key_Up);
    // A new connection after the outage: on a loaded machine once past 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString::number(rows - 1), 20000);
    QCOMPARE(status->text(), RowCountText(rows)); // the line before, once rows come
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);

    click(); // k descending again
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString::number(rows - 1), 10000);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QCOMPARE(g->model()->rowCount(), rows);
    QCOMPARE(g->SortTag(), 0);
}

// While a title click's new order is read the rows stay painted and the keys
// move through the order shown, its pages read as any page; the new order
// shows from its top as soon as its first page comes, before its keys, and
// a key then moves through it read by its values; once the keys are in, by
// them.
void ListFrameTest::keysWhileNewOrderRead()
{
    const int rows = PagedQueryModel::kPageRows * 20;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    DataGrid g;
    QVERIFY(ShowCountedBeside(m, g));
    PaintLog log(&g, 0);
    g.setFocus();
    g.TitleClick(1); // v ascending: k's order, its keys kept
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QTRY_COMPARE(log.Painted(0), QString("0"));

    std::atomic<bool> holdFirst{true}, holdEnd{true}, holdKeys{true};
    std::atomic<int> held{0};
    PagedQueryModel::SetPageReadHook([&](int page) { // -2: the order's first page, -3: its last, -1: its keys
        if (page >= 0)
            return;
        std::atomic<bool> &hold = page == -2 ? holdFirst : page == -3 ? holdEnd : holdKeys;
        held |= page == -2 ? 1 : page == -3 ? 4 : 2;
        for (int i = 0; i < 20000 && hold; ++i)
            QThread::msleep(1);
    });
    int rowsShown = -1; // as the new order shows: its count kept, so that Ctrl+End goes to its end
    connect(&m, &QAbstractItemModel::modelReset, &g, [&] { rowsShown = m.rowCount(); });
    g.TitleClick(1); // v descending: its first page held
    QTRY_VERIFY(held & 1);
    QVERIFY(m.IsSorting());
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g.CurrentRow(), rows - 1);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString::number(rows - 1), 10000); // the order shown
    QTest::keyClick(&g, Qt::Key_PageUp);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(g.CurrentRow()), QString::number(g.CurrentRow()), 10000);
    QVERIFY(m.IsSorting());
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(g.grab().save(QDir(out).filePath("keys_while_sorting.png")));

    holdFirst = false; // the first page comes; its last page and the keys are held
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString::number(rows - 1), 10000);
    QCOMPARE(rowsShown, rows);
    QTRY_VERIFY(held & 4);
    QVERIFY(m.IsReadingKeys());
    QVERIFY(m.IsReadingEnd());
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(g.rowAt(0), 0);
    QCOMPARE(m.rowCount(), rows);
    // Ctrl+End while the last page is read waits for it, the rows shown
    // painted; then the end shows without another key.
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    g.viewport()->repaint();
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(g.rowAt(0), 0);
    QCOMPARE(log.Painted(0), QString::number(rows - 1));
    holdEnd = false;
    QTRY_COMPARE_WITH_TIMEOUT(g.CurrentRow(), rows - 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString("0"), 10000);
    QTRY_VERIFY(held & 2);
    QVERIFY(m.IsReadingKeys());
    QVERIFY2(m.PageReads().constLast().contains("ORDER BY"), qPrintable(m.PageReads().constLast()));
    if (!out.isEmpty())
        QVERIFY(g.grab().save(QDir(out).filePath("new_order_end_before_keys.png")));

    holdKeys = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingKeys(), 10000);
    QVERIFY(m.IsCounted());
    const int edge = rows - PagedQueryModel::kPageRows;
    while (g.CurrentRow() >= edge - 1)
        QTest::keyClick(&g, Qt::Key_PageUp);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(edge - 1), QString::number(rows - edge), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString("0"), 10000); // read again by its keys
    QVERIFY(!m.PageReads().isEmpty());
    for (const QString &sql : m.PageReads())
        QVERIFY2(!sql.contains("ORDER BY") && sql.contains(" IN ("), qPrintable(sql));

    // A key pressed while a Ctrl+End waits waits too: carried out after
    // the end, once its page comes.
    held = 0;
    holdEnd = true;
    QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier);
    g.TitleClick(1); // v ascending
    QTRY_VERIFY(held & 4);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString("0"), 10000);
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&g, Qt::Key_Up);
    QCOMPARE(g.CurrentRow(), 0);
    holdEnd = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingEnd(), 10000);
    QTRY_COMPARE(g.CurrentRow(), rows - 2);
    PagedQueryModel::SetPageReadHook({});
}

// PostgreSQL cuts or stops under the grid's reads: a page whose read failed
// is read again by itself while it is shown, the failure's words leave the
// status line as soon as a read succeeds, and a click after an outage sorts
// and shows its figures.
void ListFrameTest::failedReadsMendThemselves()
{
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const int rows = 3000;
    DbGateway direct;
    QString error;
    QVERIFY2(test::OpenEmptyDatabase(direct, DbKind::Mssql, folder_->Path(), &error), qPrintable(error));
    // v runs against k: its ascending order is k's descending.
    QVERIFY(direct.Exec("CREATE TABLE mend(k INTEGER, v INTEGER)").Ok());
    QVERIFY(direct.Exec("INSERT INTO mend(k, v) SELECT x, ? - x FROM generate_series(0, ?) AS x", {rows - 1, rows - 1})
                .Ok());
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway db;
    QVERIFY2(proxy.Open(db, direct.Params(), &error), qPrintable(error));
    PagedQueryModel m(db);
    StatusWindow w;
    QVERIFY(w.Show(m, "mend"));
    DataGrid *g = w.grid;
    QLabel *status = w.status;
    PaintLog log(g, 0);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QSignalSpy failed(&m, &PagedQueryModel::ReadFailed);

    // A drag to the middle whose page read is ended three times, the server
    // up throughout: the rows come without a key.
    proxy.CutOn(" OFFSET ", 3, false);
    QScrollBar *bar = g->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int top = g->rowAt(0);
    QVERIFY(top > PagedQueryModel::kPageRows);
    QTRY_VERIFY(failed.count() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(top), QString::number(top), 15000);
    QTRY_COMPARE(status->text(), RowCountText(rows));

    // A click whose order read the server's stop cuts; Ctrl+End and Page Up
    // while it is down; the rows come once it answers, without a key, and
    // the status line says the count again.
    g->setFocus();
    proxy.CutOn(QString("\"v\" ASC").toUtf8(), 1, true);
    failed.clear();
    QHeaderView *titles = g->horizontalHeader();
    const auto clickV = [&] {
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(1) + 5, titles->height() / 2));
    };
    clickV();
    QTRY_VERIFY(failed.count() > 0);
    QTRY_VERIFY(!m.IsSorting());
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(g, Qt::Key_PageUp);
    const int shown = g->CurrentRow();
    QTRY_VERIFY(w.FailureShown());
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath("outage_rows.png")));
    QTest::qWait(1500); // a try again while it is down fails too
    proxy.Up();
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(shown), QString::number(shown), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1), QString::number(rows - 1), 20000);
    QTRY_VERIFY(!w.FailureShown());
    QCOMPARE(status->text(), RowCountText(rows));
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath("outage_mended.png")));

    // The next click sorts by v, and its figures come.
    status->setText(QString());
    clickV();
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString::number(rows - 1), 20000);
    QCOMPARE(m.SortField(), QString("v"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), RowCountText(rows), 20000);
}

// PostgreSQL out of reach until a failed page's or count's next try is
// 8 s away (tried again after 1, 2 and 4 s): within 5 s of its return the
// rows are painted and the status line says the count again, no key
// pressed.  Cut by a relay that stops passing connections, or a server of
// the test's own stopped and started again.  Where only a title click's
// order read failed (its first page, or its keys once that page shows), the
// rows shown stay painted throughout, and the count said at the return is
// read again: lines added before the click count in it.  An order kept by
// its keys (a title's, a summary's own) says the count its keys came with.
void ListFrameTest::readAgainWhenTheDatabaseAnswers_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("serverStops");
    QTest::newRow("page") << "page" << false;
    QTest::newRow("count") << "count" << false;
    QTest::newRow("new order, then Ctrl+End and Page Up") << "new order" << false;
    QTest::newRow("page, server stopped") << "page" << true;
    QTest::newRow("new order's first page, no key") << "first page" << false;
    QTest::newRow("new order's first page, no key, server stopped") << "first page" << true;
    QTest::newRow("new order's keys, no key, server stopped") << "keys" << true;
    QTest::newRow("new order's first page over a kept order, no key, server stopped")
        << "first page, kept order" << true;
}

void ListFrameTest::readAgainWhenTheDatabaseAnswers()
{
    QFETCH(QString, read);
    QFETCH(bool, serverStops);
    if (!test::TestKinds().contains(DbKind::Mssql))
        QSKIP("no PostgreSQL");
    const int rows = 3000;
    DbGateway direct;
    QString error;
    std::unique_ptr<test::PgServer> pg;
    if (serverStops) {
        pg = std::make_unique<test::PgServer>();
        QVERIFY2(pg->Available() && pg->CreateDatabase("back"), qPrintable(pg->Error()));
        QVERIFY2(direct.Open(pg->Params("back"), &error), qPrintable(error));
    } else {
        QVERIFY2(test::OpenEmptyDatabase(direct, DbKind::Mssql, folder_->Path(), &error), qPrintable(error));
    }
    QVERIFY(FillMany(direct, rows));
    test::CommitCutProxy proxy(direct.Params().port);
    DbGateway db;
    if (serverStops)
        QVERIFY2(db.Open(direct.Params(), &error), qPrintable(error));
    else
        QVERIFY2(proxy.Open(db, direct.Params(), &error), qPrintable(error));
    direct.Close();
    test::ReadsHeld holds;
    PagedQueryModel m(db);
    StatusWindow w;
    QVERIFY(w.Show(m, "many"));
    DataGrid *g = w.grid;
    QLabel *status = w.status;
    PaintLog log(g, 0);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QSignalSpy failed(&m, &PagedQueryModel::ReadFailed);
    // The read with text in it is the first that fails.
    const auto stopAt = [&](const QString &text) {
        if (serverStops)
            QVERIFY(pg->Stop());
        else
            proxy.CutOn(text.toUtf8(), 1, true);
    };

    int row = 0;
    const bool kept = read == "first page, kept order";
    const bool rowsStay = read == "first page" || read == "keys" || kept;
    const int added = rowsStay && !kept ? 10 : 0;
    QHeaderView *titles = g->horizontalHeader();
    const auto clickV = [&] {
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(1) + 5, titles->height() / 2));
    };
    if (kept) {
        // v ascending, its keys kept, then a click for v descending whose
        // first page the stop cuts, and no key while it is down.
        clickV();
        QTRY_VERIFY_WITH_TIMEOUT(!m.IsSorting() && !m.IsReadingKeys(), 10000);
        QVERIFY(m.WaitUntilCounted());
        QTRY_COMPARE(status->text(), RowCountText(rows));
        holds.first = true;
        holds.seen = 0;
        clickV();
        QTRY_VERIFY_WITH_TIMEOUT(holds.seen & 1, 10000);
        stopAt(QString());
        holds.Release();
    } else if (rowsStay) {
        // Lines added, then a click on v's title whose read the stop cuts,
        // and no key while it is down.
        const DbResult more = db.Exec("INSERT INTO many(k, v) SELECT x, x + 0.5 FROM "
                                      "generate_series(CAST(? AS INTEGER), CAST(? AS INTEGER)) AS x",
                                      {rows, rows + added - 1});
        QVERIFY2(more.Ok(), qPrintable(more.errorText));
        const bool first = read == "first page";
        if (serverStops)
            (first ? holds.first : holds.keys) = true;
        else
            stopAt("\"v\" ASC");
        clickV();
        if (serverStops) {
            QTRY_VERIFY_WITH_TIMEOUT(holds.seen & (first ? 1 : 2), 10000);
            stopAt(QString());
            holds.Release();
        }
    } else if (read == "page") {
        // A drag into one page's rows, read as the server stops.
        stopAt(" OFFSET ");
        g->verticalScrollBar()->setValue(5 * PagedQueryModel::kPageRows + 100);
        row = g->rowAt(0);
        QCOMPARE(row / PagedQueryModel::kPageRows, g->rowAt(g->viewport()->height() - 1) / PagedQueryModel::kPageRows);
    } else if (read == "count") {
        // 查询 again: its first rows come, its count is read as the server stops.
        stopAt("COUNT(*)");
        status->clear();
        QVERIFY(m.SetQuery("SELECT * FROM many", {}, {"k"}));
        QVERIFY(!m.IsCounted());
    } else {
        // A title click whose order is read as the server stops, then
        // Ctrl+End and Page Up while it is down: the order shown stays.
        g->setFocus();
        stopAt("\"v\" ASC");
        clickV();
        QTRY_VERIFY(failed.count() > 0);
        QTRY_VERIFY(!m.IsSorting());
        QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(g, Qt::Key_PageUp);
        row = g->CurrentRow();
        QVERIFY(row < rows - 1);
        failed.clear();
    }
    QTRY_VERIFY(failed.count() > 0);
    // Tried again after 1, 2 and 4 s, each try failing.  Where only the
    // order read failed, what is tried is the order shown's figures: the
    // return says whether they were waited for.
    failed.clear();
    QElapsedTimer down;
    down.start();
    const bool tried = QTest::qWaitFor([&] { return failed.count() >= 3 && down.elapsed() >= 7000; }, 60000);
    if (!rowsStay)
        QVERIFY(tried);
    QVERIFY(w.FailureShown());
    if (rowsStay) {
        g->viewport()->repaint();
        QCOMPARE(log.Painted(row), QString::number(row));
    } else if (read != "count") {
        QCOMPARE(log.Painted(row), QString());
    }
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath(QString(QTest::currentDataTag()) + ".png")));

    if (serverStops)
        QVERIFY(pg->Start());
    else
        proxy.Up();
    QTRY_VERIFY_WITH_TIMEOUT(!w.FailureShown(), 5000);
    if (read != "count")
        QTRY_COMPARE_WITH_TIMEOUT(log.Painted(row), QString::number(row), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), RowCountText(rows + added), 5000);
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath(QString(QTest::currentDataTag()) + ", back.png")));
}

// A new result's first row becomes current at the top: at once where its
// rows are in, else when they come.
void ListFrameTest::showFromTop()
{
    const int rows = PagedQueryModel::kPageRows * 4;
    QVERIFY(FillMany(db_, rows));
    PagedQueryModel m(db_);
    DataGrid g;
    QVERIFY(ShowCountedBeside(m, g));
    QScrollBar *bar = g.verticalScrollBar();
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g.CurrentRow(), rows - 1);

    QVERIFY(m.SetQuery("SELECT * FROM many", {}, {"k"}));
    QVERIFY(bar->value() > 0);
    g.ShowFromTop();
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(g.rowAt(0), 0);

    QVERIFY(m.SetQuery("SELECT * FROM many WHERE k < 0", {}, {"k"}));
    g.ShowFromTop();
    QCOMPARE(g.CurrentRow(), -1);
    QVERIFY(m.SetQuery("SELECT * FROM many WHERE k >= 7", {}, {"k"}));
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(g.CurrentValue("k").toInt(), 7);
    QCOMPARE(bar->value(), 0);
}

// Keys pressed (and the wheel turned) while a Ctrl+End waits for a new
// order's end are carried out after it, in the order pressed, once the end
// comes; until then nothing moves.  A title click drops what waits.
void ListFrameTest::movesAfterWaitingEnd()
{
    const int rows = PagedQueryModel::kPageRows * 20 + 5;
    QVERIFY(FillMany(db_, rows));
    HeldGrid shown(db_);
    QVERIFY(shown.Show());
    auto &[holds, m, g, log] = shown;
    QVERIFY(ClickedDescending(g, m, log, holds, rows));
    const int fit = RowsInView(g);
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&g, Qt::Key_PageUp);
    QTest::keyClick(&g, Qt::Key_Up);
    QTest::keyClick(&g, Qt::Key_Up);
    QTest::keyClick(&g, Qt::Key_Down);
    const QPoint at(5, 5);
    QWheelEvent wheel(at, g.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false); // away from the user: the row before
    QApplication::sendEvent(g.viewport(), &wheel);
    QCOMPARE(g.CurrentRow(), 0); // each waits for the end
    QCOMPARE(g.rowAt(0), 0);
    QVERIFY(m.IsReadingEnd());
    holds.end = false;
    const int row = rows - 1 - fit - 2;
    QTRY_COMPARE_WITH_TIMEOUT(g.CurrentRow(), row, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(row), QString::number(rows - 1 - row), 10000);
    QVERIFY(m.IsReadingKeys());
    // Nothing waits any more: the next key moves at once.
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(g.CurrentRow(), row + 1);

    // Ctrl+End and then Ctrl+Home: the end comes and the view goes back to
    // the top, as pressed.
    holds.keys = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingKeys(), 10000);
    holds.end = true;
    holds.seen = 0;
    QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier);
    g.TitleClick(1); // v ascending again
    QTRY_VERIFY(holds.seen & 4);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString("0"), 10000);
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&g, Qt::Key_Down);
    holds.end = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingEnd(), 10000);
    QTRY_COMPARE(g.CurrentRow(), 1);
    QCOMPARE(g.rowAt(0), 0);

    // A title click while a Ctrl+End waits drops it and the keys after it.
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingKeys(), 10000);
    holds.end = true;
    holds.seen = 0;
    g.TitleClick(1); // v descending
    QTRY_VERIFY(holds.seen & 4);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString::number(rows - 1), 10000);
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&g, Qt::Key_Down);
    g.TitleClick(1); // v ascending: read while the end of the order before is held
    holds.end = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsSorting() && !m.IsReadingEnd(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString("0"), 10000);
    QCOMPARE(g.CurrentRow(), 0);
    QCOMPARE(g.rowAt(0), 0);
}

void ListFrameTest::rowsNextToEndCome_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("ctrlEndFirst"); // pressed before the end came (it waits), or after
    QTest::newRow("5 past 20 pages, waiting") << PagedQueryModel::kPageRows * 20 + 5 << true;
    QTest::newRow("5 past 20 pages, after") << PagedQueryModel::kPageRows * 20 + 5 << false;
    QTest::newRow("1 past 9 pages, after") << PagedQueryModel::kPageRows * 9 + 1 << false;
    QTest::newRow("5 past 1 page, waiting") << PagedQueryModel::kPageRows + 5 << true;
}

// Before a new order's keys are in, Ctrl+End and then Page Up across the
// last page's edge paint every row in view at once: the rows before the end
// came with it (the grid's own page reads are held throughout).
void ListFrameTest::rowsNextToEndCome()
{
    QFETCH(int, rows);
    QFETCH(bool, ctrlEndFirst);
    QVERIFY(FillMany(db_, rows));
    HeldGrid shown(db_);
    QVERIFY(shown.Show());
    auto &[holds, m, g, log] = shown;
    QVERIFY(ClickedDescending(g, m, log, holds, rows));
    holds.pages = true;
    if (ctrlEndFirst)
        QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    holds.end = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingEnd(), 10000);
    if (!ctrlEndFirst)
        QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(g.CurrentRow(), rows - 1);
    const int lastPage = (rows - 1) / PagedQueryModel::kPageRows * PagedQueryModel::kPageRows;
    while (g.CurrentRow() >= lastPage - 1)
        QTest::keyClick(&g, Qt::Key_PageUp);
    QVERIFY(m.IsReadingKeys());
    g.viewport()->repaint();
    const int top = g.rowAt(0);
    QCOMPARE(top, g.CurrentRow());
    for (int r = top; r < top + RowsInView(g); ++r)
        QCOMPARE(log.Painted(r), QString::number(rows - 1 - r));
}

// While a move waits for a new order's rows the status line says so
// ("正在按新的顺序读取..."), painted under the rows: a Ctrl+End that waits
// for the end, rows in view empty after a drag before the keys; once the
// rows come the line says the count again.
void ListFrameTest::wordWhileMoveWaits()
{
    const int rows = PagedQueryModel::kPageRows * 20 + 5;
    QVERIFY(FillMany(db_, rows));
    ReadsHeld holds;
    PagedQueryModel m(db_);
    const auto released = qScopeGuard([&] { holds.Release(); });
    StatusWindow w;
    QVERIFY(w.Show(m, "many"));
    DataGrid *g = w.grid;
    QLabel *status = w.status;
    PaintLog log(g, 0);
    g->setFocus();
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QVERIFY(ClickedDescending(*g, m, log, holds, rows));
    const QString out = qEnvironmentVariable("VKT_SCREENSHOT_DIR");
    // Its first rows in view: nothing waits, no word.
    QCOMPARE(status->text(), RowCountText(rows));

    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(g, Qt::Key_PageUp);
    QCOMPARE(status->text(), kOrderReadingText);
    QVERIFY(status->isVisible());
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath("order_end_waits.png")));
    holds.end = false;
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(rows - 1 - RowsInView(*g)), QString::number(RowsInView(*g)), 10000);
    QTRY_COMPARE(status->text(), RowCountText(rows));

    // A drag to the middle before the keys: its rows empty while their page
    // is read (held here), and the word with them.
    holds.pages = true;
    QScrollBar *bar = g->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int top = g->rowAt(0);
    g->viewport()->repaint();
    QCOMPARE(log.Painted(top), QString());
    QCOMPARE(status->text(), kOrderReadingText);
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath("order_rows_wait.png")));
    holds.pages = false;
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(top), QString::number(rows - 1 - top), 10000);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QVERIFY(m.IsReadingKeys());

    // Back at the top, no word; the keys come, nor then.
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(status->text(), RowCountText(rows));
    holds.keys = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingKeys(), 10000);
    QTRY_COMPARE(status->text(), RowCountText(rows));

    // In the order shown, rows in view that show empty (a far jump over
    // millions of lines) are said too, at once, and not after they came.
    holds.pages = true;
    bar->setValue(bar->maximum() / 3);
    const int far = g->rowAt(0);
    g->viewport()->repaint();
    QCOMPARE(log.Painted(far), QString());
    QCOMPARE(status->text(), kRowsReadingText);
    if (!out.isEmpty())
        QVERIFY(w.window.grab().save(QDir(out).filePath("rows_wait.png")));
    holds.pages = false;
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(far), QString::number(rows - 1 - far), 10000);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    // The next page's read: its rows painted, the line as before.
    QTest::keyClick(g, Qt::Key_PageDown);
    QTRY_COMPARE(log.Painted(g->rowAt(0)), QString::number(rows - 1 - g->rowAt(0)));
    QCOMPARE(status->text(), RowCountText(rows));
}

void ListFrameTest::dragBeforeFirstRows_data()
{
    QTest::addColumn<bool>("held"); // the thumb still held when the first rows come, and moved on
    QTest::newRow("let go") << false;
    QTest::newRow("held") << true;
}

// A drag of the scroll bar's thumb made while a title click's order is read,
// before its first rows come: the new order shows from its top when they
// do, the thumb let go or still held (the rest of that drag moves nothing).
void ListFrameTest::dragBeforeFirstRows()
{
    QFETCH(bool, held);
    const int rows = PagedQueryModel::kPageRows * 20;
    QVERIFY(FillMany(db_, rows));
    HeldGrid shown(db_);
    QVERIFY(shown.Show());
    auto &[holds, m, g, log] = shown;
    g.TitleClick(1); // v ascending
    m.WaitUntilSorted();
    QVERIFY(m.WaitUntilCounted());
    QTRY_COMPARE(log.Painted(0), QString("0"));
    holds.first = true;
    g.TitleClick(1); // v descending: its first page held
    QTRY_VERIFY(holds.seen & 1);

    // The thumb taken and let go half way down, as a mouse does.
    QScrollBar *bar = g.verticalScrollBar();
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    QVERIFY(thumb.isValid());
    const QPoint middle(thumb.center().x(), bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(bar, middle);
    if (!held)
        QTest::mouseRelease(bar, Qt::LeftButton, {}, middle);
    const int top = g.rowAt(0);
    QVERIFY2(top > rows / 4, qPrintable(QString::number(top)));
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(top), QString::number(top), 10000); // the order shown
    QVERIFY(m.IsSorting());

    holds.first = false;
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(0), QString::number(rows - 1), 10000);
    if (held) {
        QTest::mouseMove(bar, middle + QPoint(0, 10));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, middle + QPoint(0, 10));
        g.viewport()->repaint();
    }
    QCOMPARE(g.rowAt(0), 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(g.CurrentRow(), 0);
}

void ListFrameTest::wordUntilRowsAfterKeys_data()
{
    QTest::addColumn<bool>("drag"); // to the middle; else Page Downs until the rows in view cross a page's edge
    QTest::newRow("drag to the middle") << true;
    QTest::newRow("Page Down across a page's edge") << false;
}

// A new order's keys that come while rows in view are still empty (their
// page held here): from then until the rows are painted, every look at the
// window finds a wait's word in its status line whenever a row in view is
// painted empty, also at the keys' very arrival (their count written).
void ListFrameTest::wordUntilRowsAfterKeys()
{
    QFETCH(bool, drag);
    const int rows = PagedQueryModel::kPageRows * 20 + 5;
    QVERIFY(FillMany(db_, rows));
    ReadsHeld holds;
    PagedQueryModel m(db_);
    const auto released = qScopeGuard([&] { holds.Release(); });
    StatusWindow w;
    QVERIFY(w.Show(m, "many"));
    DataGrid *g = w.grid;
    QLabel *status = w.status;
    PaintLog log(g, 0);
    g->setFocus();
    QTRY_COMPARE(status->text(), RowCountText(rows));
    QVERIFY(ClickedDescending(*g, m, log, holds, rows));
    holds.end = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingEnd(), 10000);
    QCOMPARE(status->text(), RowCountText(rows));

    holds.pages = true;
    if (drag) {
        QScrollBar *bar = g->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
    } else {
        while (g->rowAt(0) + RowsInView(*g) <= PagedQueryModel::kPageRows)
            QTest::keyClick(g, Qt::Key_PageDown);
    }
    const int top = g->rowAt(0);
    const int bottom = top + RowsInView(*g) - 1;
    g->viewport()->repaint();
    QCOMPARE(log.Painted(bottom), QString());
    QCOMPARE(status->text(), kOrderReadingText);
    QVERIFY(m.IsReadingKeys());

    // Looked at as the keys' count is written, and every few milliseconds.
    int emptyLooks = 0;
    QStringList lapses;
    const auto look = [&] {
        g->viewport()->repaint();
        bool empty = false;
        for (int r = g->rowAt(0); r < g->rowAt(0) + RowsInView(*g) && !empty; ++r)
            empty = log.Painted(r).isEmpty();
        if (!empty)
            return;
        ++emptyLooks;
        if (status->text() != kOrderReadingText && status->text() != kRowsReadingText && lapses.size() < 5)
            lapses << status->text();
    };
    QTimer looks; // both looks end with it, before what they note
    QObject::connect(&m, &PagedQueryModel::Counted, &looks, look);
    QObject::connect(&looks, &QTimer::timeout, &looks, look);
    looks.start(5);
    holds.keys = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m.IsReadingKeys(), 10000);
    // A while on, the rows still held back.
    const int before = emptyLooks;
    QTest::qWait(600);
    QVERIFY(emptyLooks > before);
    QCOMPARE(log.Painted(bottom), QString());
    holds.pages = false;
    QTRY_COMPARE_WITH_TIMEOUT(log.Painted(bottom), QString::number(rows - 1 - bottom), 10000);
    QTRY_COMPARE(status->text(), RowCountText(rows));
    looks.stop();
    QVERIFY2(lapses.isEmpty(), qPrintable(lapses.join(" | ")));
    QVERIFY(emptyLooks > 0);
    for (int r = top; r <= bottom; ++r)
        QCOMPARE(log.Painted(r), QString::number(rows - 1 - r));
}

QTEST_MAIN(ListFrameTest)
#include "test_list_frame_window.moc"
