/*
 * Builds the inbound or outbound entry form and drives its grid from the keyboard, handing all
 * figures and saves to the plain calls of sales_entry.h. Rows are 1-based in this class and
 * 0-based in QTableWidget, so Cell, SetCell and MoveCursor subtract one. Keys reach GridKey two
 * ways: through the form's filter on the grid itself and through the delegate's filter on an open
 * editor, which also passes the editor's text. Enter goes to EnterInGrid, which reads LastCol and
 * LastRow, kept by the currentCellChanged handler, to choose the next cell. Totals copy the grid
 * out with Rows, run UpdateEntryTotal and write changes back with SetRows.
 */
#include "sales_entry_grid_widget.h"

#include "core/barcode_cut.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "core/shared_views.h"

#include <QBrush>
#include <QCheckBox>
#include <QDateTime>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>

using namespace vkt;
using namespace vkt::entry_col;

namespace
{
LoginSession &Session()
{
    // Dereferences the shared session pointer, so Shared().Session has to be set before any form
    // call that uses it.
    return *Shared().Session;
}
} // namespace

// The in-place editor of the grid: only the editable columns get one, and
// its keys go through the window's filter and Enter first.
class SalesEntryDelegate : public QStyledItemDelegate
{
  public:
    // The form is the parent QObject, so the delegate is deleted with the form.
    SalesEntryDelegate(SalesEntryForm *form) : QStyledItemDelegate(form), form_(form) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // Returning nullptr means Qt opens no editor for that column, so the number and name
        // cells, and the columns Editable refuses for this kind, cannot be typed into.
        if (!form_->Editable(index.column()))
            return nullptr;
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        // Remembered so an Enter can commit it. The QPointer turns null once Qt deletes the
        // editor.
        open_ = edit;
        return edit;
    }

    // Enter reached the grid while an editor is open (the focus elsewhere):
    // its text goes into the cell before Enter acts on it.
    void CommitOpenEditor()
    {
        QLineEdit *edit = open_.data();
        // Cleared first, so the second call GridKey makes right after the Enter branch below finds
        // nothing to commit.
        open_.clear();
        if (edit && edit->isVisible()) { // a closed editor is hidden until deleted
            emit commitData(edit);
            emit closeEditor(edit, QAbstractItemDelegate::NoHint);
            form_->sgPurDetail->setFocus(); // the keys go on into the grid
        }
    }

  protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Qt installs the delegate as the event filter of each editor it creates, so editor keys
        // arrive here before the QLineEdit handles them.
        auto *edit = qobject_cast<QLineEdit *>(object);
        if (edit && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Committed before GridKey, so EnterInGrid reads the typed text from the cell.
                // Returning true keeps the QLineEdit from handling Enter itself.
                CommitOpenEditor();
                form_->GridKey(key, nullptr);
                return true;
            }
            // Typing replaces the selection, so the rules judge what stays.
            QString stays = edit->text();
            if (edit->hasSelectedText())
                stays.remove(edit->selectionStart(), edit->selectedText().size());
            // True means the rules refuse the key, and it is eaten. Example: with "4" selected in
            // "12.34", what stays is "12.3", so a digit is admitted.
            if (form_->GridKey(key, &stays))
                return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    SalesEntryForm *form_;
    // Mutable because createEditor, which sets it, is const.
    mutable QPointer<QLineEdit> open_;
};

SalesEntryForm::SalesEntryForm(EntryKind kind, const QString &caption) : VktForm(caption), kind_(kind)
{
    const bool in = kind == EntryKind::Inbound;
    // Prefix of the header edits' object names: "RK" inbound, "CK" outbound.
    const QString k = in ? QStringLiteral("RK") : QStringLiteral("CK");
    // The fixed size is set first because the grid and hint label take their geometry from
    // height().
    setFixedSize(800, in ? 500 : 600);

    auto label = [this](const QString &text, int x, int y, int w) {
        auto *l = new QLabel(text, this);
        l->setGeometry(x, y, w, 24);
        return l;
    };
    label(in ? QStringLiteral("入库单号：") : QStringLiteral("出库单号："), 12, 12, 72);
    DocumentEdit = new QLineEdit(this);
    DocumentEdit->setObjectName(k + QStringLiteral("_dj"));
    DocumentEdit->setGeometry(84, 12, 160, 24);
    label(QStringLiteral("仓库号："), 256, 12, 60);
    WarehouseEdit = new QLineEdit(this);
    WarehouseEdit->setObjectName(k + QStringLiteral("_ck"));
    WarehouseEdit->setGeometry(316, 12, 110, 24);
    SearchStore = new QToolButton(this);
    SearchStore->setObjectName(QStringLiteral("SearchStore"));
    SearchStore->setText(QStringLiteral("…"));
    SearchStore->setToolTip(QStringLiteral("浏览仓库列表，选择仓库"));
    SearchStore->setGeometry(428, 12, 26, 24);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(620, 10, 80, 28);
    NewButton = new QPushButton(QStringLiteral("新建单据"), this);
    NewButton->setObjectName(in ? QStringLiteral("Button2") : QStringLiteral("Button3"));
    NewButton->setGeometry(706, 10, 84, 28);

    CheckBox1 = new QCheckBox(in ? QStringLiteral("pos入库") : QStringLiteral("pos出库"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setStyleSheet(QStringLiteral("QCheckBox { color: green; font-weight: bold; }"));
    const int choiceY = in ? 46 : 80;
    CheckBox1->setGeometry(12, choiceY, 90, 24);
    const QStringList choices = {QStringLiteral("不打印"), QStringLiteral("打印小票"), QStringLiteral("打印单据"),
                                 QStringLiteral("打印小票和打印单据")};
    // Pointers to the members let one loop create, name and place all four buttons.
    QRadioButton **radios[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4};
    const int radioX[] = {110, 190, 280, 370};
    for (int i = 0; i < 4; ++i) {
        *radios[i] = new QRadioButton(choices[i], this);
        (*radios[i])->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        (*radios[i])->setGeometry(radioX[i], choiceY, i == 3 ? 150 : 88, 24);
    }
    // "不打印" is checked by default; ConfirmOrPrint treats RadioButton1 as printing nothing.
    RadioButton1->setChecked(true);

    TotailMoney = new QLabel(QStringLiteral("￥0"), this);
    TotailMoney->setObjectName(QStringLiteral("TotailMoney"));
    TotailMoney->setFrameShape(QFrame::Panel);
    TotailMoney->setFrameShadow(QFrame::Sunken);
    TotailMoney->setAlignment(Qt::AlignCenter);
    TotailMoney->setStyleSheet(QStringLiteral("QLabel { color: maroon; font-weight: bold; font-size: 24px; }"));
    TotailMoney->setGeometry(560, choiceY - 6, 230, 36);

    sgPurDetail = new QTableWidget(this);
    sgPurDetail->setObjectName(QStringLiteral("sgPurDetail"));
    sgPurDetail->setColumnCount(EntryColumnCount(kind));
    sgPurDetail->verticalHeader()->hide();
    sgPurDetail->verticalHeader()->setDefaultSectionSize(20);
    sgPurDetail->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // AnyKeyPressed opens the editor when a key is typed on a cell; GridKey relies on this for
    // filtered keys that arrive without editor text.
    sgPurDetail->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed);
    sgPurDetail->setItemDelegate(new SalesEntryDelegate(this));
    // The form filters the grid's own key presses; editor keys go through the delegate instead.
    sgPurDetail->installEventFilter(this);
    const int gridTop = choiceY + 38;
    // Leaves 34 px under the grid for the hint label placed at height() - 28.
    sgPurDetail->setGeometry(8, gridTop, 784, height() - gridTop - 34);

    HintLabel = new QLabel(QStringLiteral("温馨提示：敲击回车键跳到下一个输入格"), this);
    HintLabel->setObjectName(in ? QStringLiteral("Label4") : QStringLiteral("Label7"));
    HintLabel->setStyleSheet(QStringLiteral("QLabel { color: blue; }"));
    HintLabel->setGeometry(12, height() - 28, 400, 22);

    connect(SearchStore, &QToolButton::clicked, this, &SalesEntryForm::SearchStoreClick);
    connect(NewButton, &QPushButton::clicked, this, &SalesEntryForm::NewDocumentClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &SalesEntryForm::CheckBox1Click);
    connect(sgPurDetail, &QTableWidget::cellClicked, this, &SalesEntryForm::sgPurDetailClick);
    connect(sgPurDetail, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // A row or column of -1 (no current cell) is skipped, so LastCol and LastRow keep the last
        // real position; LastRow is stored 1-based like this class's rows.
        if (row >= 0 && column >= 0) {
            LastCol = column;
            LastRow = row + 1;
        }
    });
    // Enter in the header edits walks on to the next input.
    connect(DocumentEdit, &QLineEdit::returnPressed, WarehouseEdit, qOverload<>(&QWidget::setFocus));
    connect(WarehouseEdit, &QLineEdit::returnPressed, sgPurDetail, qOverload<>(&QWidget::setFocus));
    // Starts with one numbered line and the cursor on its barcode cell.
    ResetGrid();
}

// ---------------------------------------------------------------- cells

int SalesEntryForm::LineCount() const
{
    return sgPurDetail->rowCount();
}

QString SalesEntryForm::Cell(int column, int row) const
{
    // Row is 1-based; a cell that never got an item reads as empty.
    const QTableWidgetItem *item = sgPurDetail->item(row - 1, column);
    return item ? item->text() : QString();
}

void SalesEntryForm::SetCell(int column, int row, const QString &text)
{
    QTableWidgetItem *item = sgPurDetail->item(row - 1, column);
    // Items are created on first write only.
    if (!item) {
        item = new QTableWidgetItem;
        if (column == kNumber) { // the fixed column of line numbers
            // Only ItemIsEnabled, so the number cells can be neither selected nor edited.
            item->setFlags(Qt::ItemIsEnabled);
            item->setBackground(palette().button());
        }
        sgPurDetail->setItem(row - 1, column, item);
    }
    item->setText(text);
}

QList<EntryRow> SalesEntryForm::Rows() const
{
    QList<EntryRow> rows;
    // Every column is copied, the number column included, so each row's indices match entry_col.
    for (int r = 1; r <= LineCount(); ++r) {
        EntryRow row;
        for (int c = 0; c < sgPurDetail->columnCount(); ++c)
            row << Cell(c, r);
        rows << row;
    }
    return rows;
}

void SalesEntryForm::SetRows(const QList<EntryRow> &rows)
{
    // Column 0 is never rewritten, rows beyond the grid are dropped, and only differing cells are
    // written, so a cell that stays empty gets no item.
    for (int r = 0; r < rows.size() && r < LineCount(); ++r)
        for (int c = 1; c < sgPurDetail->columnCount(); ++c)
            if (Cell(c, r + 1) != rows[r].value(c))
                SetCell(c, r + 1, rows[r].value(c));
}

int SalesEntryForm::CursorRow() const
{
    // Converted to 1-based; 0 when there is no current row.
    return sgPurDetail->currentRow() + 1;
}

int SalesEntryForm::CursorCol() const
{
    return sgPurDetail->currentColumn();
}

void SalesEntryForm::MoveCursor(int column, int row)
{
    sgPurDetail->setCurrentCell(row - 1, column);
}

bool SalesEntryForm::Editable(int column) const
{
    // Number and name are never typed into; the name comes from the barcode look-up or the
    // chooser.
    if (column == kNumber || column == kName)
        return false;
    // Inbound accepts only barcode and quantity; outbound accepts barcode, price and quantity.
    if (kind_ == EntryKind::Inbound)
        return column == kBarcode || column == kQuantity;
    return column != kSubtotal && column != kCost;
}

bool SalesEntryForm::Filtered(int column) const
{
    // These cells get the EntryKeyAdmitted rules; the inbound price is left out, as it takes no
    // typing anyway.
    return column == kQuantity || (kind_ == EntryKind::Outbound && column == kPrice);
}

// ---------------------------------------------------------------- show, new

void SalesEntryForm::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Each show resets header, grid and total through FormShow.
    FormShow();
}

void SalesEntryForm::ResetGrid()
{
    // clearContents keeps the header labels and drops every item, numbers included.
    sgPurDetail->clearContents();
    sgPurDetail->setRowCount(1);
    SetCell(kNumber, 1, QStringLiteral("1"));
    // LastCol and LastRow are set on both sides of the move, so they read 1 whether or not the
    // move fires currentCellChanged.
    LastCol = 1;
    LastRow = 1;
    MoveCursor(1, 1);
    LastCol = 1;
    LastRow = 1;
}

void SalesEntryForm::AppendLine()
{
    const int row = LineCount() + 1;
    sgPurDetail->setRowCount(row);
    SetCell(kNumber, row, QString::number(row));
}

QString SalesEntryForm::NextNumber()
{
    // Passing the last issued number keeps two documents begun in the same second apart.
    lastIssued_ = NewDocumentNumber(QDateTime::currentDateTime(), lastIssued_);
    return lastIssued_;
}

void SalesEntryForm::FormShow()
{
    const bool in = kind_ == EntryKind::Inbound;
    // Only the inbound form clears its number here; the outbound form keeps its number when the
    // scanning box is checked.
    if (in)
        DocumentEdit->clear();
    WarehouseEdit->clear();
    const QStringList &captions = Session().ColumnCaptions;
    // Session captions 0 and 1 title barcode and name, and caption 5 (inbound) or 6 (outbound)
    // titles the price; value() gives an empty title for a missing index.
    QStringList headers = {QStringLiteral("序号"), captions.value(0),
                           captions.value(1) + QStringLiteral("        （单击此列可选择商品）"),
                           captions.value(in ? 5 : 6), QStringLiteral("数量")};
    if (!in)
        headers << QString() << QStringLiteral("小计");
    sgPurDetail->setHorizontalHeaderLabels(headers);
    // The name column's title in red: it is the one to click for the chooser.
    sgPurDetail->horizontalHeaderItem(kName)->setForeground(QBrush(Qt::red));
    // Seven widths cover the outbound columns, and the inbound loop uses the first five; the cost
    // column is width 0 and hidden as well.
    const int widths[] = {32, 200, 250, 64, 100, 0, 100};
    for (int c = 0; c < sgPurDetail->columnCount(); ++c)
        sgPurDetail->setColumnWidth(c, widths[c]);
    // The inbound purchase price shows only with the price right "show"; outbound prices always
    // show.
    const bool priceShown = !in || Session().PriceRight == QLatin1String("show");
    sgPurDetail->setColumnHidden(kPrice, !priceShown);
    if (!in)
        sgPurDetail->setColumnHidden(kCost, true);
    ResetGrid();
    TotailMoney->setText(QStringLiteral("￥0"));
    // Unchecked: a fresh number with the focus on it. Checked (scanning): any existing number and
    // warehouse stay, empty ones get defaults, and the focus goes to the grid for scanning.
    if (!CheckBox1->isChecked()) {
        DocumentEdit->setText(NextNumber());
        DocumentEdit->setFocus();
    } else {
        if (DocumentEdit->text().trimmed().isEmpty())
            DocumentEdit->setText(NextNumber());
        if (WarehouseEdit->text().trimmed().isEmpty())
            WarehouseEdit->setText(QStringLiteral("CK001"));
        sgPurDetail->setFocus();
    }
}

void SalesEntryForm::CheckBox1Click()
{
    // Unchecking the box changes nothing.
    if (!CheckBox1->isChecked())
        return;
    if (DocumentEdit->text().trimmed().isEmpty())
        DocumentEdit->setText(NextNumber());
    if (WarehouseEdit->text().trimmed().isEmpty())
        WarehouseEdit->setText(QStringLiteral("CK001"));
    sgPurDetail->setFocus();
}

void SalesEntryForm::NewDocumentClick()
{
    TotailMoney->setText(QStringLiteral("￥0"));
    ResetGrid();
    DocumentEdit->setText(NextNumber());
    DocumentEdit->setFocus();
    Button1->setEnabled(true);
}

void SalesEntryForm::SearchStoreClick()
{
    // The session carries the pick mode and the caller name ("Form3" inbound, "Form5" outbound) to
    // the warehouse list, so both are set before it is shown.
    Session().StorePickMode = kPickSelect;
    Session().StorePickCaller = kind_ == EntryKind::Inbound ? QStringLiteral("Form3") : QStringLiteral("Form5");
    if (ShowWarehouseList)
        ShowWarehouseList();
}

void SalesEntryForm::sgPurDetailClick()
{
    const int column = CursorCol();
    // The name column opens the chooser for both kinds; the price column opens it only on the
    // inbound form.
    const bool opens = column == kName || (kind_ == EntryKind::Inbound && column == kPrice);
    if (!opens || !ShowProductChooser)
        return;
    // Taken before the chooser runs and used after it for the price clearing and the cursor move.
    const int row = CursorRow();
    ShowProductChooser();
    // Without the price right no purchase price stays in the inbound grid,
    // whatever the chooser wrote.
    if (kind_ == EntryKind::Inbound && Session().PriceRight != QLatin1String("show"))
        SetCell(kPrice, row, QString());
    // On success the cursor goes to that row's quantity; on a bad figure the message has been
    // shown and the cursor stays.
    if (UpdateTotal())
        MoveCursor(kQuantity, row);
}

// ---------------------------------------------------------------- total

void SalesEntryForm::ShowTotal(double total)
{
    TotailMoney->setText(QStringLiteral("￥") + FormatGeneral(total));
}

bool SalesEntryForm::UpdateTotal()
{
    QList<EntryRow> rows = Rows();
    const EntryTotal t = UpdateEntryTotal(rows, kind_);
    // Written back before ok is checked, so defaults and subtotals filled up to the failing row
    // stay in the grid.
    SetRows(rows);
    if (!t.ok) {
        QMessageBox::warning(this, QStringLiteral("错误"), t.error);
        return false;
    }
    ShowTotal(t.total);
    return true;
}

// ---------------------------------------------------------------- keys

bool SalesEntryForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sgPurDetail && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only with a current cell; otherwise the key takes the default handling.
        if (sgPurDetail->currentIndex().isValid() && GridKey(key, nullptr))
            return true;
    }
    return VktForm::eventFilter(watched, event);
}

bool SalesEntryForm::GridKey(QKeyEvent *event, const QString *cellText)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter on the grid can find an editor still open, and its text is committed before
        // EnterInGrid reads the cells.
        static_cast<SalesEntryDelegate *>(sgPurDetail->itemDelegate())->CommitOpenEditor();
        EnterInGrid();
        return true;
    }
    const QString text = event->text();
    // Keys without text (arrows, modifiers), Escape and Tab keep their default handling.
    if (text.isEmpty() || event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab)
        return false;
    const int column = CursorCol();
    // Every printable key on the outbound subtotal is eaten.
    if (kind_ == EntryKind::Outbound && column == kSubtotal)
        return true;
    // A key on a cell that is not being edited opens its editor, which
    // then judges the key against its own text.
    if (!Filtered(column) || !cellText)
        return false;
    // Backspace is mapped to '\b' explicitly, so it meets EntryKeyAdmitted's backspace case.
    const QChar c = event->key() == Qt::Key_Backspace ? QLatin1Char('\b') : text.at(0);
    // Returning true eats a refused key.
    return !EntryKeyAdmitted(*cellText, c);
}

void SalesEntryForm::LookUpBarcode(int row)
{
    // The barcode is mapped to a product code through ToCode, the same mapping the saves get.
    const QString code = ToCode()(TrimControl(Cell(kBarcode, row)));
    const EntryProduct p = LookUpEntryProduct(Session().Db(), code);
    // A failed read is shown, and the cells below are still written, with the empty fields of the
    // failed look-up.
    if (!p.error.isEmpty())
        Tell(p.error);
    SetCell(kName, row, p.name);
    if (kind_ == EntryKind::Inbound) {
        // Inbound: the purchase price only with the price right. Outbound: the sale price into the
        // price and the purchase price into the hidden cost cell, which FillCost later reads.
        SetCell(kPrice, row, Session().PriceRight == QLatin1String("show") ? p.costPrice : QString());
    } else {
        SetCell(kPrice, row, p.salePrice);
        SetCell(kCost, row, p.costPrice);
    }
}

void SalesEntryForm::EnterInGrid()
{
    const int row = CursorRow();
    const bool scanning = CheckBox1->isChecked();
    // Checks the grid's last line, not the cursor's.
    auto lastBarcodeFilled = [this] { return !TrimControl(Cell(kBarcode, LineCount())).isEmpty(); };
    auto stepDown = [this] {
        if (CursorRow() < LineCount())
            MoveCursor(CursorCol(), CursorRow() + 1);
    };
    // LastCol is the column the cursor stood in when Enter came, kept by the currentCellChanged
    // handler and by the end of this method.
    switch (LastCol) {
    case kBarcode:
        LookUpBarcode(row);
        // The till sells what was scanned: Return on an empty barcode cell is
        // no unit and opens no row, so the next scan lands in this one.  (The
        // inbound scanning mode books it and the save skips the row.)
        if (scanning && kind_ == EntryKind::Outbound && TrimControl(Cell(kBarcode, row)).isEmpty()) {
            SetCell(kQuantity, row, QString());
            SetCell(kSubtotal, row, QString());
            UpdateTotal();
            MoveCursor(kBarcode, row);
            break;
        }
        // Scanning counts each scan as one unit and opens a new line. Otherwise the cursor goes to
        // the quantity (inbound) or the price (outbound).
        if (scanning) {
            SetCell(kQuantity, row, QStringLiteral("1"));
            AppendLine();
            MoveCursor(kBarcode, LastRow + 1);
            UpdateTotal();
        } else {
            MoveCursor(kind_ == EntryKind::Inbound ? kQuantity : kPrice, row);
        }
        break;
    case kPrice:
        // On the inbound form the price is not typed into, so Enter there does nothing.
        if (kind_ == EntryKind::Outbound)
            MoveCursor(kQuantity, row);
        break;
    case kQuantity:
        // A figure that is no number stops here: the cursor, LastCol and LastRow stay as they
        // were.
        if (!UpdateTotal())
            return;
        if (lastBarcodeFilled()) {
            AppendLine();
            MoveCursor(CursorCol(), LastRow + 1);
        }
        stepDown();
        MoveCursor(kBarcode, CursorRow());
        break;
    case kSubtotal:
        if (kind_ == EntryKind::Outbound) {
            // On the outbound form Enter on a subtotal steps down and goes to that line's barcode.
            stepDown();
            MoveCursor(kBarcode, CursorRow());
        }
        break;
    default:
        break;
    }
    // Recorded here, so the next Enter's switch starts from wherever this one left the cursor.
    LastCol = CursorCol();
    LastRow = CursorRow();
}

// ---------------------------------------------------------------- save helpers

void SalesEntryForm::Tell(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

BarcodeToCodeFn SalesEntryForm::ToCode() const
{
    // Taken once per call; the lambda holds the set by value, so later grid edits do not change
    // it.
    const QSet<QString> chosen = ChosenProductCodes(*sgPurDetail->model(), kBarcode);
    return [chosen](const QString &barcode) {
        // A barcode in the chosen set passes through as its own code; any other goes through the
        // session's mapping.
        return chosen.contains(barcode) ? barcode : Session().BarcodeToCode(barcode);
    };
}

bool SalesEntryForm::ConfirmHeader(const QString &question, bool defaultNumber)
{
    const bool noNumber = DocumentEdit->text().trimmed().isEmpty();
    const bool noWarehouse = WarehouseEdit->text().trimmed().isEmpty();
    // With both filled, the caller goes ahead without a question.
    if (!noNumber && !noWarehouse)
        return true;
    // "DH001" is filled only when the caller asks for a default number, "CK001" for any empty
    // warehouse; the defaults stay in the edits even after a No.
    if (noNumber && defaultNumber)
        DocumentEdit->setText(QStringLiteral("DH001"));
    if (noWarehouse)
        WarehouseEdit->setText(QStringLiteral("CK001"));
    return QMessageBox::information(this, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void SalesEntryForm::RunPrintChoice(const QString &number, bool showQuery)
{
    // RadioButton4 selects both prints and RadioButton1 neither; each print runs only when its
    // callback is set.
    const bool receipt = RadioButton2->isChecked() || RadioButton4->isChecked();
    const bool document = RadioButton3->isChecked() || RadioButton4->isChecked();
    if (receipt && PrintReceipt)
        PrintReceipt(number, showQuery);
    if (document && PrintDocument)
        PrintDocument(number, showQuery);
}

void SalesEntryForm::ConfirmOrPrint(const QString &number, const QString &linesView)
{
    LoginSession &s = Session();
    // No printing: the shared query ("RK" picks the inbound one, any other text the outbound one)
    // gets the document's lines and success is shown; otherwise the chosen prints run.
    if (RadioButton1->isChecked()) {
        // The shared lines get the saved document's lines, read beside the
        // event loop: the whole view is a million lines in a busy shop, seconds
        // with the terminals unanswered, and every print reads its one
        // document again before it prints anyway.
        s.OpenQueryBeside(linesView == QLatin1String("RK") ? s.RK_ADOQuery : s.CK_ADOQuery,
                          DocumentLinesSql(s, linesView), {number});
        Tell(QStringLiteral("单据建立成功！"));
    } else {
        RunPrintChoice(number);
    }
}

void SalesEntryForm::TellSaveFailure(const EntrySaveResult &result)
{
    // The cursor moves to the failed line's barcode before the message; failedRow 0, as after a
    // failed commit, leaves it where it was.
    if (result.failedRow > 0)
        MoveCursor(kBarcode, result.failedRow);
    Tell(result.error);
}

QString SalesEntryForm::EntryTime()
{
    // Local time to the second with a 24-hour hour.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
