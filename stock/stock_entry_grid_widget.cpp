/*
 * Builds the shared window of the four stock entry kinds around one editable grid: column 0
 * numbers the rows, column 1 takes the barcode and the layout's quantity column takes the count.
 * Enter and, except for transfers, Space are caught both in the grid and inside a cell editor and
 * routed to sgPurDetailKeyPress, which looks the row up, moves to the quantity cell or a new row,
 * or commits. RememberedRow (counted from 1) and RememberedColumn record the current position and
 * decide what Enter does. FormShow resets headers, widths, grid and number on each programmatic
 * show. CommitDocument hands the grid to CommitStockEntry, then reloads views, prints or tells,
 * and readies the next document.
 */
#include "stock_entry_grid_widget.h"

#include "core/barcode_cut.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTableWidget>

using namespace vkt;

namespace
{

bool IsEnter(int key)
{
    // The main and the keypad Enter keys both count.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The grid's keys go to the window first, also while a cell is edited.
class EntryGrid : public QTableWidget
{
  public:
    // onKey_ returns true when the window took the key; only then is the grid's own handling
    // skipped.
    EntryGrid(QWidget *parent, std::function<bool(int)> onKey) : QTableWidget(parent), onKey_(std::move(onKey)) {}

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (onKey_(event->key())) {
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

  private:
    std::function<bool(int)> onKey_;
};

// No editor in read-only columns; Enter in an editor first ends the edit,
// so the window reads what was typed.
class EntryDelegate : public QStyledItemDelegate
{
  public:
    EntryDelegate(QObject *parent, QList<int> readOnly, std::function<bool(int)> wants, std::function<void(int)> onKey)
        : QStyledItemDelegate(parent), readOnly_(std::move(readOnly)), wants_(std::move(wants)),
          onKey_(std::move(onKey))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Column 0 and the layout's read-only columns never get an editor, so they cannot be typed
        // into even though the edit triggers cover any key.
        if (index.column() == 0 || readOnly_.contains(index.column()))
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

  protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            auto *editor = qobject_cast<QWidget *>(object);
            if (editor && wants_(key)) {
                // commitData before closeEditor writes the editor's text into the item, so the key
                // handler reads the typed value from the cell; returning true keeps the key from
                // the editor.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                onKey_(key);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    QList<int> readOnly_;
    std::function<bool(int)> wants_;
    std::function<void(int)> onKey_;
};

} // namespace

VktStockEntryForm::VktStockEntryForm(const QString &caption, const Layout &layout) : VktForm(caption), layout_(layout)
{
    setFixedSize(layout.width, layout.height);
    // Of fixed size, yet no dialog: Escape must not drop a grid being scanned.
    SetClosesOnEscape(false);
    // Space confirms where the hint line says so: all but the transfer.
    const bool spaceCommits = layout.kind != StockEntryKind::Transfer;
    // Shared by the grid and by every cell editor, so both react to the same keys.
    auto wants = [spaceCommits](int key) { return IsEnter(key) || (spaceCommits && key == Qt::Key_Space); };
    sgPurDetail = new EntryGrid(this, [this, wants](int key) {
        if (!wants(key))
            return false;
        sgPurDetailKeyPress(key);
        return true;
    });
    sgPurDetail->setObjectName(QStringLiteral("sgPurDetail"));
    sgPurDetail->setItemDelegate(
        new EntryDelegate(sgPurDetail, layout.readOnly, wants, [this](int key) { sgPurDetailKeyPress(key); }));
    sgPurDetail->setColumnCount(layout.columns);
    sgPurDetail->verticalHeader()->hide();
    sgPurDetail->verticalHeader()->setDefaultSectionSize(20);
    sgPurDetail->horizontalHeader()->setHighlightSections(false);
    sgPurDetail->setShowGrid(true);
    sgPurDetail->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sgPurDetail->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed);
    // Creation: every header cell holds a single blank until the first show.
    for (int c = 0; c < layout.columns; ++c)
        sgPurDetail->setHorizontalHeaderItem(c, new QTableWidgetItem(QStringLiteral(" ")));
    connect(sgPurDetail, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Moves made while resetting_ is set are not recorded; a real move records the column and
        // the row counted from 1, then may open a chooser.
        if (resetting_ || row < 0 || column < 0)
            return;
        RememberedColumn = column;
        RememberedRow = row + 1;
        sgPurDetailClick();
    });
    // A click on the cell that is already current emits no currentCellChanged, so the click opens
    // the chooser as well.
    connect(sgPurDetail, &QTableWidget::cellClicked, this, [this](int, int) { sgPurDetailClick(); });

    CheckBox1 = new QCheckBox(layout.posCaption, this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    HintLine = new QLabel(layout.hint, this);
    HintLine->setObjectName(QStringLiteral("HintLine"));
    HintLine->setStyleSheet(QStringLiteral("color: blue;"));
    // The grid starts with its one numbered row before the first show.
    EmptyGrid();
}

bool VktStockEntryForm::PosMode() const
{
    return CheckBox1->isChecked();
}

QCheckBox *VktStockEntryForm::AddPosTick(int x, int y)
{
    CheckBox1->setGeometry(x, y, 140, 24);
    return CheckBox1;
}

QRadioButton *VktStockEntryForm::AddRadio(const char *name, const QString &text, int x, int y, int w)
{
    auto *r = new QRadioButton(text, this);
    r->setObjectName(QString::fromLatin1(name));
    r->setGeometry(x, y, w, 24);
    return r;
}

QPushButton *VktStockEntryForm::AddButton(const char *name, const QString &text, int x, int y, int w, int h)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, h);
    return b;
}

QLineEdit *VktStockEntryForm::AddField(const char *name, const QString &label, int x, int y, int labelWidth, int width)
{
    auto *l = new QLabel(label, this);
    l->setGeometry(x, y, labelWidth, 24);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x + labelWidth + 2, y, width, 24);
    return e;
}

void VktStockEntryForm::OpenWarehouseList(const QString &caller)
{
    // The pick mode and caller are set before the list is shown, so its pick knows which field to
    // fill.
    Shared().Session->StorePickMode = kPickSelect;
    Shared().Session->StorePickCaller = caller;
    // The warehouse list, found by its class; its pick writes our field.
    if (VktForm *list = VktForm::Find("TStore")) {
        list->show();
        list->raise();
    }
}

void VktStockEntryForm::HookButton(QPushButton *button, std::function<void()> *hook)
{
    // A hooked button starts disabled; FormShow enables it only when its hook holds a function,
    // and the click reads the hook when it happens, so a function assigned later still runs.
    hooked_.append({button, hook});
    button->setEnabled(false);
    connect(button, &QPushButton::clicked, this, [hook]() {
        if (*hook)
            (*hook)();
    });
}

QString VktStockEntryForm::Cell(int column, int row) const
{
    // row counts from 1 as in the rest of the window; a cell never written has no item and reads
    // as an empty text.
    const QTableWidgetItem *item = sgPurDetail->item(row - 1, column);
    return item ? item->text() : QString();
}

void VktStockEntryForm::SetCell(int column, int row, const QString &text)
{
    QTableWidgetItem *item = sgPurDetail->item(row - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        // The first write to a column-0 cell makes it enabled but neither selectable nor editable,
        // which keeps the row numbers fixed.
        if (column == 0)
            item->setFlags(Qt::ItemIsEnabled); // the fixed column
        sgPurDetail->setItem(row - 1, column, item);
    }
    item->setText(text);
}

void VktStockEntryForm::EmptyGrid()
{
    // resetting_ silences the currentCellChanged handler while the contents are cleared and the
    // cursor is set, so no chooser opens; the position is then recorded by hand as row 1, column
    // 1.
    resetting_ = true;
    sgPurDetail->clearContents();
    sgPurDetail->setRowCount(1);
    SetCell(0, 1, QStringLiteral("1"));
    sgPurDetail->setCurrentCell(0, 1);
    resetting_ = false;
    RememberedColumn = 1;
    RememberedRow = 1;
}

void VktStockEntryForm::AppendRow()
{
    // n is both the new row count and the new row's number counted from 1, written into column 0.
    const int n = sgPurDetail->rowCount() + 1;
    sgPurDetail->setRowCount(n);
    SetCell(0, n, QString::number(n));
}

// To column 1 of the current row (which records it), then one row down.
void VktStockEntryForm::MoveToNextRow()
{
    // After the first move RememberedRow holds the current row counted from 1, which as a 0-based
    // index is the row below, clamped to the last row. Example: on the third row with four rows,
    // RememberedRow is 3 and the cursor goes to index 3, the fourth row.
    sgPurDetail->setCurrentCell(sgPurDetail->currentRow(), 1);
    sgPurDetail->setCurrentCell(qMin(RememberedRow, sgPurDetail->rowCount() - 1), 1);
}

void VktStockEntryForm::Remember()
{
    // Without a current cell the recorded position stays as it was.
    if (sgPurDetail->currentRow() < 0)
        return;
    RememberedColumn = sgPurDetail->currentColumn();
    RememberedRow = sgPurDetail->currentRow() + 1;
}

EntryBarcodeToCode VktStockEntryForm::ToCode() const
{
    // A code the product chooser put into the grid is cut no more.
    const QSet<QString> chosen = ChosenProductCodes(*sgPurDetail->model(), 1);
    return [chosen](const QString &barcode) {
        return chosen.contains(barcode) ? barcode : Shared().Session->BarcodeToCode(barcode);
    };
}

void VktStockEntryForm::LookUpCurrentRow(int row)
{
    LoginSession &s = *Shared().Session;
    // The look-up's texts fill columns 2 onward in order; a miss writes empty texts, clearing what
    // an earlier look-up left in the row.
    const QStringList cells = LookUpEntryRow(s.Db(), layout_.kind, Cell(1, row), NumberField()->text(), ToCode());
    for (int i = 0; i < cells.size(); ++i)
        SetCell(2 + i, row, cells[i]);
}

void VktStockEntryForm::sgPurDetailKeyPress(int key)
{
    // The check needs its order number before any key, since the look-up searches that order's
    // lines.
    if (layout_.kind == StockEntryKind::Check) {
        if (NumberField()->text().trimmed().isEmpty()) {
            Tell(kOrderNumberRequired);
            return;
        }
    }
    if (key == Qt::Key_Space) {
        // A disabled confirm button means the grid is posted already.
        if (layout_.kind != StockEntryKind::Transfer && Button1->isEnabled())
            Commit();
        return;
    }
    if (!IsEnter(key))
        return;
    // The current row counted from 1, or the recorded one when the grid has no current cell.
    const int row = sgPurDetail->currentRow() >= 0 ? sgPurDetail->currentRow() + 1 : RememberedRow;
    // Enter in the barcode column looks the row up, then in pos mode counts one piece and moves to
    // a fresh row, otherwise moves to the quantity cell; Enter in the quantity column starts the
    // next row.
    if (RememberedColumn == 1) {
        LookUpCurrentRow(row);
        if (PosMode()) {
            SetCell(layout_.quantityColumn, row, QStringLiteral("1"));
            AppendRow();
            MoveToNextRow();
        } else {
            sgPurDetail->setCurrentCell(row - 1, layout_.quantityColumn);
        }
    } else if (RememberedColumn == layout_.quantityColumn) {
        AppendRow();
        MoveToNextRow();
    }
    // The position after the move is recorded for the next key.
    Remember();
}

void VktStockEntryForm::sgPurDetailClick()
{
    // Only the layout's chooser columns open a chooser; an empty productTag picks the order-line
    // chooser, otherwise the product chooser of that tag, each only when the window has set it.
    if (resetting_ || !layout_.chooserColumns.contains(sgPurDetail->currentColumn()))
        return;
    if (layout_.productTag.isEmpty()) {
        if (ShowOrderLineChooser)
            ShowOrderLineChooser();
    } else if (ShowProductChooser) {
        ShowProductChooser(layout_.productTag);
    }
}

QList<StockEntryRow> VktStockEntryForm::GridRows() const
{
    QList<StockEntryRow> rows;
    // Every row goes in, blank ones included; CommitStockEntry skips those without a barcode.
    for (int r = 1; r <= sgPurDetail->rowCount(); ++r)
        rows << StockEntryRow{r, Cell(1, r), Cell(layout_.quantityColumn, r)};
    return rows;
}

void VktStockEntryForm::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only a show the program asked for resets the window; a spontaneous one keeps the grid as it
    // is.
    if (!event->spontaneous())
        FormShow();
}

void VktStockEntryForm::FormShow()
{
    // Each hooked button is enabled only when its hook holds a function.
    for (const auto &[button, hook] : hooked_)
        button->setEnabled(bool(*hook));
    ClearHeaderFields();
    const LoginSession &s = *Shared().Session;
    QStringList headers = {QStringLiteral("序号"), s.Caption(1),
                           s.Caption(2) + QStringLiteral("        （单击此列可选择商品）")};
    headers += LaterHeaders();
    QList<int> widths = ColumnWidths();
    // Every column within the grid, so the quantity column is never off the
    // screen: what they need beyond it comes from the barcode column (down to
    // what a barcode needs), then from the name column.
    {
        int total = 0;
        for (int c = 0; c < layout_.columns; ++c)
            total += widths.value(c, 100);
        // room is the grid's width less both frames, a vertical scroll bar and two pixels.
        const int room = sgPurDetail->width() - 2 * sgPurDetail->frameWidth() -
                         sgPurDetail->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2;
        int over = total - room;
        // The barcode column keeps at least a 14-digit sample's width plus 12 pixels, the name
        // column at least 100. Example: widths totalling 900 in a room of 800 leave 100 over; a
        // barcode column of 200 with a least of 130 gives up 70, and the name column gives the
        // other 30 when it is at least 130 wide.
        const int barcodeLeast = sgPurDetail->fontMetrics().horizontalAdvance(QStringLiteral("69012345678901")) + 12;
        for (int c : {1, 2}) {
            // A width list shorter than the columns ends the shrinking; columns without a width
            // take 100.
            if (over <= 0 || c >= widths.size())
                break;
            const int take = std::min(over, std::max(0, widths[c] - (c == 1 ? barcodeLeast : 100)));
            widths[c] -= take;
            over -= take;
        }
    }
    for (int c = 0; c < layout_.columns; ++c) {
        QTableWidgetItem *h = sgPurDetail->horizontalHeaderItem(c);
        h->setText(headers.value(c));
        h->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (c == 2)
            h->setForeground(Qt::red);
        sgPurDetail->setColumnWidth(c, widths.value(c, 100));
    }
    // The grid is emptied and a fresh number proposed on every programmatic show.
    EmptyGrid();
    ProposeNumber();
}

void VktStockEntryForm::WriteFreshNumber()
{
    // lastNumber_ keeps the window's own last proposal, so two proposals within one second still
    // differ.
    lastNumber_ = NextEntryNumber(lastNumber_, QDateTime::currentDateTime());
    NumberField()->setText(lastNumber_);
}

void VktStockEntryForm::ResetDocument(const std::function<void()> &numberStep)
{
    // The grid is cleared before numberStep runs; focus then goes to the number field, the confirm
    // button is enabled again and the position is restated as row 1, column 1.
    EmptyGrid();
    numberStep();
    NumberField()->setFocus();
    RememberedColumn = 1;
    RememberedRow = 1;
    Button1->setEnabled(true);
}

void VktStockEntryForm::Tell(const QString &text)
{
    QMessageBox::information(this, windowTitle(), text);
}

bool VktStockEntryForm::Ask(const QString &question)
{
    QMessageBox box(QMessageBox::Information, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    // Only an explicit Yes counts; closing the box counts as No.
    return box.exec() == QMessageBox::Yes;
}

void VktStockEntryForm::CommitDocument(StockEntryHeader header, QRadioButton *printChoice,
                                       const std::function<void(const QString &)> &setNumber,
                                       const std::function<void(const QString &)> &setWarehouse, const QString &success,
                                       const std::function<void(const QString &)> &print)
{
    LoginSession &s = *Shared().Session;
    // The employee is always the session's current one, whatever the caller put into header.
    header.employee = s.CurrentEmployee.trimmed();
    StockEntryUi ui{[this](const QString &q) { return Ask(q); }, [this](const QString &t) { Tell(t); }, setNumber,
                    setWarehouse};
    const EntryCommitResult r = CommitStockEntry(s.Db(), &s.Log(), layout_.kind, header, GridRows(), ToCode(), ui);
    // A refusal has already shown its own message or question, so nothing more is shown.
    if (r.outcome == EntryCommitOutcome::Refused)
        return;
    if (r.outcome == EntryCommitOutcome::Failed) {
        // Nothing of the document stays; the grid waits for a retry.
        QMessageBox::critical(this, QStringLiteral("错误"),
                              r.commitUnknown ? r.error : QStringLiteral("单据没有保存：") + r.error);
        return;
    }
    const bool printing = printChoice && printChoice->isChecked();
    ReloadEntryViews(s, layout_.kind, printing);
    // Stocktake tells its success only after the window is readied, even when printing; the other
    // kinds tell it before, and only when not printing.
    const bool tellLast = layout_.kind == StockEntryKind::Stocktake;
    // header holds any default HeaderAccepted wrote, so the print gets the number that was posted.
    if (printing) {
        if (print)
            print(header.number.trimmed());
    } else if (!tellLast) {
        Tell(success);
    }
    // The end of a commit: pos mode starts the next document at once.
    if (PosMode())
        NewDocumentClick();
    else
        Button1->setEnabled(false);
    if (tellLast)
        Tell(success);
}
