#pragma once
// The grid of every list and query window: read-only columns bound by field
// name to a paged model, titles from the captions, sorting by the database
// on a title click (one direction toggle per grid), the wheel moving the
// current row by one, and the current row's values by field name.
#include "core/list_export.h"
#include "db/paged_query_model.h"

#include <QAbstractTableModel>
#include <functional>
#include <QPointer>
#include <QTableView>

class QAction;
class QCheckBox;
class QMenu;
class QTimer;
class QLineEdit;
class QLabel;

namespace vkt
{

struct GridColumn {
    QString field;
    QString title;
    bool visible = true;
};

// The grid's columns over the model's fields, by name: a field the result
// lacks shows empty cells.
class GridColumnsModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    explicit GridColumnsModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}
    void SetSource(PagedQueryModel *source);
    PagedQueryModel *Source() const { return source_; }
    void SetColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &Columns() const { return columns_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    void Reset();
    QPointer<PagedQueryModel> source_;
    QList<GridColumn> columns_;
    QList<int> sourceColumn_; // per grid column: the model's column, or -1
};

// The rows of a grid that its view is told of: those on screen, from the
// grid's top row.  A view keeps a header section for each row it is told
// of, and lays them out: told of five million rows as a count read beside
// grew them, the GUI thread stopped for a second.  The grid's own scroll bar
// spans all the rows and moves this window over them.
class GridRowsOnScreen : public QAbstractTableModel
{
    Q_OBJECT
  public:
    explicit GridRowsOnScreen(GridColumnsModel *rows, QObject *parent = nullptr);
    int Top() const { return top_; }
    // At most `count` rows from `top`: fewer at the end of the rows.
    void Show(int top, int count);
    // The row, of all the rows, of one of these.
    int RowOf(const QModelIndex &index) const { return index.isValid() ? top_ + index.row() : -1; }
    // The titles of columns first to last in the bold a title takes over a
    // selection: the grid's selected row (or cell) is off screen, where the
    // view's titles cannot see it.  first > last: none.
    void HighlightTitles(const QFont &bold, int first, int last);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    // The rows shown follow the rows there are; moved: they show other rows.
    void Follow(bool moved);
    GridColumnsModel *rows_;
    int top_ = 0;
    int wanted_ = 1;
    int shown_ = 0; // the rows the view was told of
    QFont bold_;
    int boldFirst_ = 0, boldLast_ = -1;
};

// The grid: a table view whose rows are all of its model's (model(),
// currentIndex(), rowAt() and the scroll bar count them from the first),
// while the view inside holds only those on screen (GridRowsOnScreen): its
// cost on the GUI thread does not grow with the rows.  An index the view
// hands out (clicked(), indexAt(), a delegate's) is one of the rows on
// screen: RowOf() tells which row it is.
class DataGrid : public QTableView
{
    Q_OBJECT
  public:
    explicit DataGrid(QWidget *parent = nullptr);

    void SetSource(PagedQueryModel *source);
    PagedQueryModel *Source() const { return columns_->Source(); }
    void SetColumns(const QList<GridColumn> &columns);
    void SetColumnVisible(const QString &field, bool visible);
    bool ColumnVisible(const QString &field) const;
    int ColumnOf(const QString &field) const;
    QString FieldAt(int column) const;

    // Every column, hidden or not, gets (width - 50) / number of columns, or
    // more where its title or the texts of the first rows need it; a new
    // result sizes them again.
    void SizeColumns();

    // The sort direction toggle: 0 the next title click sorts ascending.
    int SortTag() const { return sortTag_; }
    // A title click: ORDER BY the column's field, then the toggle flips,
    // and the first row of the new order becomes current (when it comes, if
    // the model reads it beside).  Nothing happens while the model is closed.
    // A new order whose read fails leaves the order shown, and the toggle.
    void TitleClick(int column);

    int CurrentRow() const;
    void SetCurrentRow(int row);
    // A new result (a 查询): its first row becomes current and shows at the
    // top, once the result's rows are in (when they come, if the model
    // reads them beside).
    void ShowFromTop();
    // The current row's value: null when there is no row or no such field.
    QVariant CurrentValue(const QString &field) const;
    QSqlRecord CurrentRecord() const;

    // All the rows, counted from the first (the view's own model holds those
    // on screen).
    GridColumnsModel *model() const { return columns_; }
    // The current cell among all the rows.
    QModelIndex currentIndex() const;
    // A cell of model() (or of the view's own) becomes current, as a click
    // makes it.
    void setCurrentIndex(const QModelIndex &index);
    // The row at a height in the viewport, among all the rows; -1 below the last.
    int rowAt(int y) const;
    // The row, among all the rows, of an index of the view's own model.
    int RowOf(const QModelIndex &viewIndex) const;
    // A cell of model() or of the view's own; empty for a row not on screen.
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // A move waits for a new order's rows: a Ctrl+End for its end (and the
    // moves pressed after it), or rows in view of an order being read that
    // are not read yet (they show empty; until they are, even once its keys
    // came); or, in any order, rows in view that show empty until their
    // page is read (a far jump over millions of lines).
    // WaitingChanged() says when this changes; ShowOrderWaits puts it in
    // words.
    bool Waiting() const { return waiting_; }
    // What waits is a new order's rows (not only a page of the order shown).
    bool WaitingForOrder() const { return waiting_ && waitingForOrder_; }

  signals:
    void WaitingChanged(bool waiting);

  protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void SortFailed();
    // A Ctrl+End that waited: the last row current once its page is in,
    // then the moves pressed meanwhile, in order.
    void EndWhenRead();
    // What waits is dropped: a new result or order, a move of the scroll
    // bar's own, a row made current by the window.
    void DropWaiting();
    // Waiting() as it is now; WaitingChanged() when it changed.
    void CheckWaiting();
    // The first row current and at the top, where a new result or order
    // asked for it and its rows are in.
    void TopWhenRead();
    int RowHeight() const;
    // The rows that fit the viewport whole.
    int RowsFit() const;
    // The scroll bar over all the rows, and the rows on screen from its value.
    void FitRows();
    // The rows on screen for a value of the scroll bar.
    void ShowFrom(int value);
    // The view inside keeps its rows where ShowFrom placed them.
    void KeepOffset();
    // The view's current cell and selection over the rows now on screen.
    void FollowCurrent();
    void ScrollToRow(int row, ScrollHint hint);
    void SetCurrentCell(int row, int column);
    // The first (or last) column shown, as the title row orders them.
    int EdgeColumn(bool first) const;
    GridColumnsModel *columns_;
    GridRowsOnScreen *onScreen_;
    int sortTag_ = 0;
    bool topWhenRead_ = false;
    bool sortPending_ = false; // a title click's order is being read
    bool endWhenRead_ = false; // a Ctrl+End waits for a new order's last page
    QList<QKeyCombination> waitingKeys_; // the moves pressed since, carried out after it
    bool waiting_ = false;
    bool waitingForOrder_ = false;
    bool orderWait_ = false;     // what is said waits for a new order's rows: said so until they come
    int value_ = 0;            // the scroll bar's value the rows on screen are shown for
    int offset_ = 0;           // how far the first row on screen is cut at the top
    int current_ = -1;         // the current row, among all the rows
    int currentColumn_ = 0;
    bool currentSelected_ = false;
    bool following_ = false;    // the view's current cell is being set to current_
    bool viewGeometry_ = false; // inside the table view's own layout
    bool scrollOnShow_ = false; // the current row is shown once the grid is
    bool dragLeft_ = false;     // a drag of the thumb held when a new result or order showed from its top
};

// The grid's pop-up menu of the master-data lists: "新增" (N3), "删除" (N1),
// "编辑" (N2), in that order, opened by a right click in the grid.
struct GridMenu {
    QMenu *menu = nullptr;
    QAction *add = nullptr, *remove = nullptr, *edit = nullptr;
};
GridMenu AttachGridMenu(DataGrid *grid, QWidget *owner);

// Writes the current row's fields into edit boxes; a NULL or missing field
// leaves its box as it was.
void CopyRowInto(const DataGrid &grid, const QList<QPair<QString, QLineEdit *>> &targets);

// The field chooser's guard while PriceRight is "unshow": the entry that
// stands for the purchase price (by index, whatever its caption) hides the
// text box and unticks and disables its check box; any other entry empties
// and shows the box and enables the check box.  A list without the check
// box passes null.
void GuardPriceEntry(const QString &priceRight, int entry, int priceEntry, QLineEdit *text, QCheckBox *tick);

// "查询结果    条数： " and the row count, for a status panel.
QString RowCountText(int rows);
// A query window's status line while its count and totals are still read.
inline const QString kCountingText = QStringLiteral("查询结果    正在统计...");
// "读取数据失败：" and why, for a status panel.
QString ReadFailedText(const QString &error);
// A read of the list's that failed beside shows in status with why, over the
// line it showed; that line comes back as soon as a read succeeds again, and
// a new result or count writes its own.
void ShowReadFailures(PagedQueryModel *model, QLabel *status);
// A list window's status line while a move of its grid waits for a new
// order's rows (DataGrid::Waiting).
inline const QString kOrderReadingText = QStringLiteral("查询结果    正在按新的顺序读取...");
// The same while rows in view of the order shown are still being read.
inline const QString kRowsReadingText = QStringLiteral("查询结果    正在读取...");
// The grid's waits show in status (kOrderReadingText, kRowsReadingText) over the line it
// showed, which comes back when the rows come; a failure's words stay over
// them.  After ShowReadFailures, and after the window's own writer of its
// count (its Counted), so that a count that comes while rows wait is written
// under the word.
void ShowOrderWaits(DataGrid *grid, QLabel *status);
// A query window's status line once the rows it counted are no longer
// those of the tables (a clearing or a restore) and it cannot read them again.
inline const QString kSearchAgainText = QStringLiteral("查询结果    数据已清空或恢复，请重新查询");

// What a list's delete came to: the row went (or was not to be deleted),
// nothing went, or the answer to its COMMIT was lost and it may have gone.
enum class RowDelete { Gone, Failed, MaybeGone };
// A store's delete outcome (its enum has Failed and Unknown) as the list
// sees it.
template <typename Outcome>
RowDelete RowDeleteOf(Outcome outcome)
{
    return outcome == Outcome::Failed    ? RowDelete::Failed
           : outcome == Outcome::Unknown ? RowDelete::MaybeGone
                                         : RowDelete::Gone;
}

// A list's delete of its current row: the super account only (else the
// refusal), nothing without a row, then the question; `remove` deletes and
// fills in why it could not, which is shown.  True when the list is to
// search again: a row went, or may have gone (the list shows whether).
bool DeleteCurrentRow(QWidget *window, const QString &employee, bool hasRow, const QString &question,
                      const std::function<RowDelete(QString *error)> &remove);

// A list's export as long work: the rows are written on a thread of their
// own (ExportListBeside) while the window repaints and the terminals are
// served; the buttons that start it are disabled meanwhile, its progress
// shows in the status label (whose text comes back afterwards) and, after a
// second, in a box whose "取消" leaves no file; then a box says "导出完成" or
// why not.  afterRow: tests only (ExportWatch).
ExportResult ExportGridRows(QWidget *window, const DataGrid &grid, const ListExport &what, QLabel *status,
                            const QList<QWidget *> &buttons, const ExportSessionInfo &info, const IniSettings &settings,
                            const std::function<bool(int rows)> &afterRow = {});

} // namespace vkt
