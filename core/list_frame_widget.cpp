#include "list_frame_widget.h"

#include "core/session.h"

#include <QApplication>
#include <QHash>
#include <algorithm>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <memory>
#include <optional>
#include <QWheelEvent>

namespace vkt
{

namespace
{

// A cell of the grid painted as QStyledItemDelegate paints it under the
// Fusion style, with one text layout where the stock path makes four (to
// size the text, to elide it, and again to draw it), and that layout kept
// for the next paint of the same text: a query's first paint was mostly
// text shaping, and a page repeats its dates, warehouses and names.  A cell
// it cannot paint the same way (another style, the focused cell, a text
// with line breaks) goes the stock way; the grid's model answers the
// display text alone, so no font, colour or alignment of the model's is
// lost.
class GridCellDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  private:
    // A text as it shows in a box: the lines left after cutting, laid out
    // with their glyphs kept, and where they start within the box.
    struct Shown {
        QTextLayout layout;
        QPointF at;
    };
    static bool OneLine(const QString &text);
    static std::unique_ptr<Shown> Place(const QString &text, const QStyleOptionViewItem &opt, QSize box);

    static constexpr int kKept = 2000; // texts kept (two screens of cells and more)
    using Key = QPair<QString, int>; // the text and its box's width
    mutable QHash<Key, std::shared_ptr<Shown>> kept_;
    mutable QList<Key> keptOrder_;
    mutable QFont keptFont_;
    mutable int keptHeight_ = -1;
    mutable int keptFlags_ = -1;
};

bool GridCellDelegate::OneLine(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x9c || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

std::unique_ptr<GridCellDelegate::Shown> GridCellDelegate::Place(const QString &text, const QStyleOptionViewItem &opt,
                                                                 QSize box)
{
    QTextOption how;
    how.setWrapMode(opt.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap : QTextOption::ManualWrap);
    how.setTextDirection(opt.direction);
    how.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    // Lines as the style makes them; given a height, it stops at the last
    // line before one that would not fit, which is cut with an ellipsis
    // when more text follows (a wrapped product name shows its first line).
    const auto layOut = [&](QTextLayout &layout, int maxHeight, int *lastVisible) {
        layout.setTextOption(how);
        layout.beginLayout();
        qreal y = 0;
        for (int i = 0;; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
            if (maxHeight > 0 && y + line.height() > maxHeight) {
                *lastVisible = layout.createLine().isValid() ? i : -1;
                break;
            }
        }
        layout.endLayout();
    };
    auto shown = std::make_unique<Shown>();
    QTextLayout &layout = shown->layout;
    layout.setText(text);
    layout.setFont(opt.font);
    layout.setCacheEnabled(true);
    int lastVisible = -1;
    layOut(layout, box.height(), &lastVisible);
    const QRect inBox(QPoint(0, 0), box);
    const QRect placed =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, layout.boundingRect().size().toSize(), inBox);
    shown->at = QPointF(0, placed.top());
    QString cut;
    qreal height = 0;
    const int lines = layout.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        height += line.height();
        if (height + placed.top() <= inBox.top()) { // above the cell
            shown->at.ry() += line.height();
            continue;
        }
        const bool tooWide = line.naturalTextWidth() > box.width();
        bool lastShown = lastVisible == i;
        if (!tooWide && i + 1 < lines) {
            // less than half of the next line would show
            const int nextHeight = height + layout.lineAt(i + 1).height() / 2;
            if (nextHeight + placed.top() > inBox.height() + inBox.top())
                lastShown = true;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        if (tooWide || lastShown) {
            if (lastShown)
                part += QChar(0x2026);
            cut += QFontMetricsF(opt.font).elidedText(part, opt.textElideMode, box.width());
            if (height + placed.top() >= inBox.bottom())
                break;
        } else {
            cut += part;
        }
        if (height + placed.top() >= inBox.bottom() ||
            (i + 1 < lines && height + layout.lineAt(i + 1).height() + placed.top() > inBox.bottom()))
            break;
    }
    if (cut != text || lines != 1) {
        layout.clearLayout();
        layout.setText(cut);
        layOut(layout, 0, nullptr);
    }
    return shown;
}

void GridCellDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QVariant value = index.data(Qt::DisplayRole);
    const bool plain = value.typeId() == QMetaType::QString && option.direction == Qt::LeftToRight &&
                       qstrcmp(style->metaObject()->className(), "QFusionStyle") == 0 &&
                       !(option.state & (QStyle::State_HasFocus | QStyle::State_Editing)) &&
                       !(option.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration)) &&
                       option.showDecorationSelected && option.backgroundBrush.style() == Qt::NoBrush &&
                       option.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter) &&
                       qobject_cast<const GridRowsOnScreen *>(index.model());
    const QString text = plain ? value.toString() : QString();
    if (!plain || !OneLine(text)) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    opt.index = index;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    opt.text = text;
    opt.styleObject = nullptr;

    p->save();
    if (p->hasClipping())
        p->setClipRegion(p->clipRegion() & opt.rect);
    else
        p->setClipRect(opt.rect);
    // A plain cell has no panel of its own to draw (the style works out its
    // colours on every call all the same).
    if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver) ||
        opt.features & QStyleOptionViewItem::Alternate)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);
    if (!text.isEmpty()) {
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        p->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        // The cell less the style's margins.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect box = opt.rect.adjusted(margin, 0, -margin, 0);
        // The kept texts are for one font, row height and way of cutting.
        const int flags = int(opt.textElideMode) | (opt.features & QStyleOptionViewItem::WrapText ? 0x100 : 0);
        if (box.height() != keptHeight_ || flags != keptFlags_ || opt.font != keptFont_ ||
            opt.font.resolveMask() != keptFont_.resolveMask()) {
            kept_.clear();
            keptOrder_.clear();
            keptHeight_ = box.height();
            keptFlags_ = flags;
            keptFont_ = opt.font;
        }
        const Key key(text, box.width());
        std::shared_ptr<Shown> shown = kept_.value(key);
        if (!shown) {
            if (keptOrder_.size() >= kKept)
                kept_.remove(keptOrder_.takeFirst());
            shown = Place(text, opt, box.size());
            kept_.insert(key, shown);
            keptOrder_ << key;
        }
        shown->layout.draw(p, box.topLeft() + shown->at);
    }
    p->restore();
}

} // namespace

void GridColumnsModel::SetSource(PagedQueryModel *source)
{
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source_, &QAbstractItemModel::modelReset, this, [this] {
            Reset();
            endResetModel();
        });
        // The rows grow when a count read beside comes in.
        connect(source_, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
        connect(source_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        connect(source_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
        connect(source_, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        // A page read beside comes this way: without it the grid painted its
        // rows empty until something else made it paint them again.
        connect(source_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    if (columns_.isEmpty() || !topLeft.isValid() || !bottomRight.isValid())
                        return;
                    emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), int(columns_.size()) - 1),
                                     roles);
                });
    }
    beginResetModel();
    Reset();
    endResetModel();
}

void GridColumnsModel::SetColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    columns_ = columns;
    Reset();
    endResetModel();
}

void GridColumnsModel::Reset()
{
    sourceColumn_.clear();
    for (const GridColumn &c : columns_)
        sourceColumn_ << (source_ ? source_->FieldIndex(c.field) : -1);
}

int GridColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !source_ ? 0 : source_->rowCount();
}

int GridColumnsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant GridColumnsModel::data(const QModelIndex &index, int role) const
{
    if (!source_ || !index.isValid() || role != Qt::DisplayRole)
        return {};
    const int c = sourceColumn_.value(index.column(), -1);
    return c < 0 ? QVariant(QString()) : source_->data(source_->index(index.row(), c), role);
}

QVariant GridColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return columns_.value(section).title;
    return QVariant();
}

GridRowsOnScreen::GridRowsOnScreen(GridColumnsModel *rows, QObject *parent) : QAbstractTableModel(parent), rows_(rows)
{
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        shown_ = std::clamp(rows_->rowCount() - top_, 0, wanted_);
        endResetModel();
    });
    // Rows grown at the end (a count read beside) show where the rows on
    // screen were short of them; rows put in or taken out above the last on
    // screen move those.
    connect(rows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first) { Follow(first < top_ + shown_); });
    connect(rows_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first) { Follow(first < top_ + shown_); });
    connect(rows_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                const int first = std::max(topLeft.row(), top_) - top_;
                const int last = std::min(bottomRight.row(), top_ + shown_ - 1) - top_;
                if (first <= last)
                    emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
            });
}

void GridRowsOnScreen::Show(int top, int count)
{
    const bool moved = top != top_;
    top_ = std::max(0, top);
    wanted_ = std::max(1, count);
    Follow(moved);
}

void GridRowsOnScreen::Follow(bool moved)
{
    const int want = std::clamp(rows_->rowCount() - top_, 0, wanted_);
    if (want < shown_) {
        beginRemoveRows({}, want, shown_ - 1);
        shown_ = want;
        endRemoveRows();
    } else if (want > shown_) {
        beginInsertRows({}, shown_, want - 1);
        shown_ = want;
        endInsertRows();
    }
    if (moved && shown_ > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1));
}

int GridRowsOnScreen::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shown_;
}

int GridRowsOnScreen::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_->columnCount();
}

QVariant GridRowsOnScreen::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    return rows_->data(rows_->index(top_ + index.row(), index.column()), role);
}

QVariant GridRowsOnScreen::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::FontRole && section >= boldFirst_ && section <= boldLast_)
        return bold_;
    return rows_->headerData(section, orientation, role);
}

void GridRowsOnScreen::HighlightTitles(const QFont &bold, int first, int last)
{
    if (first > last && boldFirst_ > boldLast_)
        return;
    if (first == boldFirst_ && last == boldLast_ && bold == bold_)
        return;
    bold_ = bold;
    boldFirst_ = first;
    boldLast_ = last;
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent), columns_(new GridColumnsModel(this)), onScreen_(new GridRowsOnScreen(columns_, this))
{
    QTableView::setModel(onScreen_);
    setItemDelegate(new GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(12); // the row indicator
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::TitleClick);
    // The current row is one of all the rows: it moves with rows put in or
    // taken out before it (as a view's current index does), and a new
    // result has none.  The scroll bar spans the rows there are.
    connect(columns_, &QAbstractItemModel::modelReset, this, [this] {
        current_ = -1;
        FitRows();
    });
    connect(columns_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (current_ >= first)
            current_ += last - first + 1;
        FitRows();
    });
    connect(columns_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (current_ > last)
            current_ -= last - first + 1;
        else if (current_ >= first)
            current_ = first > 0 ? first - 1 : columns_->rowCount() > 0 ? 0 : -1;
        FitRows();
    });
    // A new result (or its rows grown by the count read beside) is laid out
    // at once, not on the loop's next turn: laid out after the paint that
    // showed it, the grid was painted whole a second time.
    const auto layOutNow = [this] {
        if (isVisible())
            executeDelayedItemsLayout();
    };
    connect(columns_, &QAbstractItemModel::modelReset, this, layOutNow);
    connect(columns_, &QAbstractItemModel::rowsInserted, this, layOutNow);
    // A new result's first rows size the columns; rows fetched later by
    // scrolling leave them as they are.
    connect(columns_, &QAbstractItemModel::modelReset, this, &DataGrid::SizeColumns);
    connect(columns_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        if (first == 0)
            SizeColumns();
    });
    connect(columns_, &QAbstractItemModel::rowsRemoved, this, layOutNow);
    connect(columns_, &QAbstractItemModel::modelReset, this, &DataGrid::TopWhenRead);
    // A new result shows from its top: a Ctrl+End waiting on the order
    // before is forgotten, and the moves after it; a move of the scroll
    // bar's own also (the clerk looks where the bar is: a jump afterwards
    // would take the rows from under the eye).
    connect(columns_, &QAbstractItemModel::modelReset, this, [this] { orderWait_ = false; });
    connect(columns_, &QAbstractItemModel::modelReset, this, &DataGrid::DropWaiting);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &DataGrid::DropWaiting);
    connect(columns_, &QAbstractItemModel::dataChanged, this, &DataGrid::EndWhenRead);
    connect(columns_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        if (first == 0)
            TopWhenRead();
    });
    connect(columns_, &QAbstractItemModel::rowsInserted, this, &DataGrid::CheckWaiting);
    connect(columns_, &QAbstractItemModel::rowsRemoved, this, &DataGrid::CheckWaiting);
    verticalScrollBar()->installEventFilter(this);
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The rest of a drag of the thumb begun over the rows before moves
    // nothing: the new order shows from its top, the thumb let go there.
    if (dragLeft_ && watched == verticalScrollBar()) {
        if (event->type() == QEvent::MouseMove)
            return true;
        if (event->type() == QEvent::MouseButtonRelease)
            dragLeft_ = false;
    }
    return QTableView::eventFilter(watched, event);
}

void DataGrid::SetSource(PagedQueryModel *source)
{
    columns_->SetSource(source);
    if (source) {
        connect(source, &PagedQueryModel::ReadFailed, this, &DataGrid::SortFailed, Qt::UniqueConnection);
        // A new order's keys that could not be read: its rows are read as any page's.
        connect(source, &PagedQueryModel::ReadFailed, this, &DataGrid::CheckWaiting, Qt::UniqueConnection);
        connect(source, &PagedQueryModel::Counted, this, &DataGrid::CheckWaiting, Qt::UniqueConnection);
    }
    CheckWaiting();
}

void DataGrid::SortFailed()
{
    // The click's new order could not be read: the order shown stays, and
    // the next click means what this one meant.
    if (sender() != Source() || !sortPending_ || Source()->IsSorting())
        return;
    sortPending_ = false;
    topWhenRead_ = false;
    sortTag_ = sortTag_ == 0 ? 1 : 0;
}

void DataGrid::SetColumns(const QList<GridColumn> &columns)
{
    columns_->SetColumns(columns);
    for (int c = 0; c < columns.size(); ++c)
        setColumnHidden(c, !columns.at(c).visible);
    SizeColumns();
}

int DataGrid::ColumnOf(const QString &field) const
{
    const auto &cols = columns_->Columns();
    for (int c = 0; c < cols.size(); ++c)
        if (cols.at(c).field == field)
            return c;
    return -1;
}

QString DataGrid::FieldAt(int column) const
{
    return columns_->Columns().value(column).field;
}

void DataGrid::SetColumnVisible(const QString &field, bool visible)
{
    const int c = ColumnOf(field);
    if (c >= 0)
        setColumnHidden(c, !visible);
}

bool DataGrid::ColumnVisible(const QString &field) const
{
    const int c = ColumnOf(field);
    return c >= 0 && !isColumnHidden(c);
}

void DataGrid::SizeColumns()
{
    const int n = columns_->columnCount();
    if (n == 0)
        return;
    const int share = (width() - 50) / n;
    // A column never cuts its title or the texts of the rows shown first (a
    // time, a document number): it grows past its share, up to a limit, and
    // the grid scrolls sideways.
    // Only the rows that fit are looked at, and a text measured once: a
    // new result is sized on the GUI thread while the terminals wait.  A
    // hidden column is sized too: a right shown later shows it whole.
    constexpr int kMostWidth = 320, kRowsLooked = 60, kPadding = 12;
    const QFontMetrics cells = fontMetrics();
    const QFontMetrics titles = horizontalHeader()->fontMetrics();
    const int fit = isVisible() ? viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1
                                : kRowsLooked;
    const int rows = std::min({columns_->rowCount(), kRowsLooked, std::max(fit, 1)});
    QHash<QString, int> measured;
    for (int c = 0; c < n; ++c) {
        int need = titles.horizontalAdvance(columns_->headerData(c, Qt::Horizontal).toString()) + 2 * kPadding;
        for (int r = 0; r < rows && need < kMostWidth; ++r) {
            const QString text = columns_->index(r, c).data().toString();
            auto at = measured.constFind(text);
            if (at == measured.constEnd())
                at = measured.insert(text, cells.horizontalAdvance(text));
            need = std::max(need, *at + kPadding);
        }
        const int wanted = std::max(share, std::min(need, kMostWidth));
        if (columnWidth(c) != wanted)
            setColumnWidth(c, wanted);
    }
}

void DataGrid::TitleClick(int column)
{
    PagedQueryModel *m = Source();
    const QString field = FieldAt(column);
    if (!m || !m->IsOpen() || field.isEmpty())
        return;
    if (!m->SortBy(field, sortTag_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder))
        return;
    DropWaiting(); // the order it waited on is superseded
    sortTag_ = sortTag_ == 0 ? 1 : 0;
    // Read beside, the new order comes later: its first row becomes current
    // then, and the keys move through the order shown meanwhile.
    topWhenRead_ = sortPending_ = m->IsSorting();
    if (!sortPending_)
        SetCurrentRow(0);
}

void DataGrid::ShowFromTop()
{
    DropWaiting();
    topWhenRead_ = true;
    TopWhenRead();
}

void DataGrid::TopWhenRead()
{
    PagedQueryModel *m = Source();
    if (!topWhenRead_ || !m || m->IsSorting() || columns_->rowCount() == 0)
        return;
    topWhenRead_ = false;
    sortPending_ = false;
    // A reset leaves the rows scrolled where the result before stood, with
    // no row current: the keys then moved nothing.
    dragLeft_ = verticalScrollBar()->isSliderDown();
    scrollToTop();
    SetCurrentRow(0);
}

int DataGrid::CurrentRow() const
{
    return current_ < columns_->rowCount() ? current_ : -1;
}

void DataGrid::SetCurrentRow(int row)
{
    DropWaiting(); // a row made current otherwise: what waits is dropped
    SetCurrentCell(row, current_ >= 0 ? currentColumn_ : 0);
}

QModelIndex DataGrid::currentIndex() const
{
    return columns_->index(CurrentRow(), currentColumn_);
}

void DataGrid::setCurrentIndex(const QModelIndex &index)
{
    if (index.isValid() && index.model() == columns_) {
        DropWaiting();
        SetCurrentCell(index.row(), index.column());
    } else
        QTableView::setCurrentIndex(index);
}

int DataGrid::rowAt(int y) const
{
    const int row = QTableView::rowAt(y);
    return row < 0 ? -1 : onScreen_->Top() + row;
}

int DataGrid::RowOf(const QModelIndex &viewIndex) const
{
    return viewIndex.model() == onScreen_ ? onScreen_->RowOf(viewIndex)
           : viewIndex.model() == columns_ ? viewIndex.row()
                                           : -1;
}

QRect DataGrid::visualRect(const QModelIndex &index) const
{
    if (index.model() != columns_)
        return QTableView::visualRect(index);
    const int at = index.row() - onScreen_->Top();
    if (at < 0 || at >= onScreen_->rowCount())
        return {};
    return QTableView::visualRect(onScreen_->index(at, index.column()));
}

int DataGrid::RowHeight() const
{
    return std::max(1, verticalHeader()->defaultSectionSize());
}

int DataGrid::RowsFit() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

void DataGrid::FitRows()
{
    QScrollBar *bar = verticalScrollBar();
    const int fit = RowsFit();
    // As a table view scrolling by rows: the last row shows whole at the
    // bottom, a page is the rows that fit whole.
    bar->setRange(0, std::max(0, columns_->rowCount() - fit));
    bar->setPageStep(fit);
    bar->setSingleStep(1);
    bar->setValue(value_);
    ShowFrom(bar->value());
}

void DataGrid::ShowFrom(int value)
{
    value_ = value;
    const int height = RowHeight();
    int top = value, offset = 0;
    // At the end of the bar, as a table view: the last row whole at the
    // bottom, the row above the first whole one cut at the top.
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() > 0 && value == bar->maximum()) {
        const qint64 over = qint64(columns_->rowCount()) * height - viewport()->height();
        if (over > 0) {
            top = int(over / height);
            offset = int(over % height);
        }
    }
    // The rows on screen and a row more, as tall as the view would be
    // without a scroll bar: the view inside then lays out its columns as it
    // would over all the rows.
    const int wanted = (maximumViewportSize().height() + offset) / height + 2;
    const int at = current_ - onScreen_->Top();
    if (!following_ && current_ >= 0 && at >= 0 && at < onScreen_->rowCount() && selectionModel())
        currentSelected_ = selectionModel()->isSelected(onScreen_->index(at, currentColumn_));
    {
        const QScopedValueRollback<bool> following(following_, true);
        onScreen_->Show(top, wanted);
    }
    offset_ = offset;
    KeepOffset();
    FollowCurrent();
    verticalHeader()->viewport()->update();
    CheckWaiting();
}

void DataGrid::KeepOffset()
{
    if (verticalHeader()->offset() != offset_) {
        verticalHeader()->setOffset(offset_);
        viewport()->update();
    }
}

void DataGrid::FollowCurrent()
{
    QItemSelectionModel *selection = selectionModel();
    if (!selection)
        return;
    const QScopedValueRollback<bool> following(following_, true);
    const int at = current_ - onScreen_->Top();
    if (current_ < 0 || at < 0 || at >= onScreen_->rowCount() || onScreen_->columnCount() == 0) {
        if (selection->currentIndex().isValid() || selection->hasSelection())
            selection->clear();
        // The titles over a selection off screen look as they do over one on it.
        QFont bold = horizontalHeader()->font();
        bold.setBold(true);
        const bool lit = current_ >= 0 && currentSelected_ && selectionMode() != NoSelection &&
                         horizontalHeader()->highlightSections() && selectionBehavior() != SelectColumns;
        const bool rowWide = selectionBehavior() == SelectRows;
        onScreen_->HighlightTitles(bold, !lit ? 0 : rowWide ? 0 : currentColumn_,
                                   !lit ? -1 : rowWide ? onScreen_->columnCount() - 1 : currentColumn_);
        return;
    }
    onScreen_->HighlightTitles({}, 0, -1);
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Clear;
    if (selectionMode() == NoSelection)
        how = QItemSelectionModel::NoUpdate;
    else if (currentSelected_)
        how = QItemSelectionModel::ClearAndSelect | (selectionBehavior() == SelectRows      ? QItemSelectionModel::Rows
                                                     : selectionBehavior() == SelectColumns ? QItemSelectionModel::Columns
                                                                                            : QItemSelectionModel::NoUpdate);
    selection->setCurrentIndex(onScreen_->index(at, std::clamp(currentColumn_, 0, onScreen_->columnCount() - 1)), how);
}

void DataGrid::ScrollToRow(int row, ScrollHint hint)
{
    const int height = RowHeight(), viewHeight = viewport()->height();
    // As a table view scrolling by rows places a row.
    if (hint == EnsureVisible) {
        const qint64 y = qint64(row - onScreen_->Top()) * height - offset_;
        if (y < 0 || height > viewHeight)
            hint = PositionAtTop;
        else if (y + height > viewHeight)
            hint = PositionAtBottom;
        else
            return;
    }
    int to = row;
    if (hint == PositionAtBottom)
        to = row - (RowsFit() - 1);
    else if (hint == PositionAtCenter)
        to = row - std::max(0, viewHeight / 2 / height - 1);
    verticalScrollBar()->setValue(std::max(0, to));
}

void DataGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (following_ || !index.isValid())
        return;
    const int row = RowOf(index);
    if (row < 0)
        return;
    if (onScreen_->rowCount() > 0) {
        // Sideways as the table scrolls, by the same column in the top row;
        // what it does to the scroll bar (and any layout it starts) is put
        // back over all the rows.
        {
            const QScopedValueRollback<bool> inView(viewGeometry_, true);
            QTableView::scrollTo(onScreen_->index(0, index.column()), EnsureVisible);
        }
        FitRows();
    }
    ScrollToRow(row, hint);
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    if (dx)
        QTableView::scrollContentsBy(dx, 0);
    if (dy && !viewGeometry_)
        ShowFrom(verticalScrollBar()->value());
    if (!viewGeometry_)
        KeepOffset();
}

void DataGrid::updateGeometries()
{
    if (viewGeometry_) {
        QTableView::updateGeometries();
        return;
    }
    {
        // The table view sizes the scroll bar to the rows it holds, and
        // places its rows by the bar's value: from its first row, and then
        // the bar spans all the rows again, and the rows are placed by it.
        const QScopedValueRollback<bool> inView(viewGeometry_, true);
        verticalScrollBar()->setValue(0);
        QTableView::updateGeometries();
    }
    FitRows();
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!following_) {
        current_ = onScreen_->RowOf(current);
        if (current.isValid())
            currentColumn_ = current.column();
    }
    QTableView::currentChanged(current, previous);
}

void DataGrid::EndWhenRead()
{
    PagedQueryModel *m = Source();
    if (endWhenRead_ && m && !m->IsReadingEnd()) {
        endWhenRead_ = false;
        SetCurrentCell(columns_->rowCount() - 1, EdgeColumn(false));
        // The moves pressed meanwhile, in the order pressed: Ctrl+End then
        // Page Up ran the Page Up at the top, the end dropped.
        while (!endWhenRead_ && !waitingKeys_.isEmpty()) {
            const QKeyCombination key = waitingKeys_.takeFirst();
            QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
            keyPressEvent(&press);
        }
    }
    CheckWaiting();
}

void DataGrid::DropWaiting()
{
    endWhenRead_ = false;
    waitingKeys_.clear();
    CheckWaiting();
}

void DataGrid::CheckWaiting()
{
    PagedQueryModel *m = Source();
    bool waiting = endWhenRead_;
    bool forOrder = endWhenRead_;
    bool emptyInView = false;
    if (!waiting && m && m->IsOpen()) {
        const int top = onScreen_->Top();
        const int height = RowHeight();
        const int inView = std::min(onScreen_->rowCount(), (viewport()->height() + offset_ + height - 1) / height);
        for (int row = top; row < top + inView && !emptyInView; ++row)
            emptyInView = !m->Holds(row);
        // A title's order being read (a summary's own order's keys are read
        // with its count, which the status line says already): its rows
        // not read yet show empty until they are, said at once.  So are
        // rows that were waited for so when its keys came and are still
        // empty (their page still read, or read again by the keys): the
        // word does not lapse for the plain rule's wait.
        forOrder = m->IsSorting() || (m->IsReadingKeys() && !m->SortField().isEmpty()) || orderWait_;
        // Rows of the order shown that show empty are said at once too: a
        // status line that said nothing for a while over empty rows told
        // the clerk they were all there was.
        waiting = emptyInView;
    }
    // Kept while rows in view stay empty (or a Ctrl+End waits).
    orderWait_ = waiting && forOrder;
    if (waiting != waiting_ || (waiting && forOrder != waitingForOrder_)) {
        waiting_ = waiting;
        waitingForOrder_ = waiting && forOrder;
        emit WaitingChanged(waiting);
    }
}

void DataGrid::SetCurrentCell(int row, int column)
{
    if (row < 0 || row >= columns_->rowCount())
        return;
    column = std::clamp(column, 0, std::max(0, columns_->columnCount() - 1));
    // Placed once the grid is shown, as a view places its current index.
    if (isVisible())
        ScrollToRow(row, EnsureVisible);
    else
        scrollOnShow_ = true;
    const int at = row - onScreen_->Top();
    if (at >= 0 && at < onScreen_->rowCount())
        QTableView::setCurrentIndex(onScreen_->index(at, column));
    current_ = row;
    currentColumn_ = column;
    currentSelected_ = selectionMode() != NoSelection;
    FollowCurrent();
}

void DataGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    if (std::exchange(scrollOnShow_, false) && CurrentRow() >= 0) {
        FitRows();
        ScrollToRow(CurrentRow(), EnsureVisible);
    }
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    switch (endWhenRead_ ? event->key() : 0) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // A move while a Ctrl+End waits: carried out after it.
        waitingKeys_ << event->keyCombination();
        event->accept();
        return;
    default:
        break;
    }
    // The keys that move the current row move it among all the rows, as a
    // table view moves it among those it holds.
    const int rows = columns_->rowCount();
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int from = CurrentRow();
    int to = -1;
    int column = from >= 0 ? currentColumn_ : EdgeColumn(true);
    switch (event->key()) {
    case Qt::Key_Up:
        to = from < 0 ? 0 : from - 1;
        break;
    case Qt::Key_Down:
        to = from < 0 ? 0 : from + 1;
        break;
    case Qt::Key_PageUp:
        to = from < 0 ? 0 : from - RowsFit();
        break;
    case Qt::Key_PageDown:
        to = from < 0 ? 0 : from + RowsFit();
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (control) {
            const bool home = event->key() == Qt::Key_Home;
            PagedQueryModel *m = Source();
            if (!home && m && m->IsReadingEnd()) {
                // A new order's last page is on its way (read after its
                // first, as long again): the rows shown stay painted until
                // it comes, rather than its rows empty until then.
                endWhenRead_ = true;
                event->accept();
                CheckWaiting();
                return;
            }
            to = home ? 0 : rows - 1;
            column = EdgeColumn(home);
            break;
        }
        [[fallthrough]];
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Along the current row: the view moves it once it holds it.
        if (from >= 0 && isVisible())
            ScrollToRow(from, EnsureVisible);
        QTableView::keyPressEvent(event);
        return;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (rows == 0)
        return;
    // As a table view: a key that moves the current row takes the focus
    // where no other widget holds it.
    if (!hasFocus() && QApplication::focusWidget() == indexWidget(QTableView::currentIndex()))
        setFocus();
    SetCurrentCell(std::clamp(to, 0, rows - 1), column);
}

int DataGrid::EdgeColumn(bool first) const
{
    const QHeaderView *titles = horizontalHeader();
    const int n = titles->count();
    for (int i = 0; i < n; ++i) {
        const int c = titles->logicalIndex(first ? i : n - 1 - i);
        if (!titles->isSectionHidden(c))
            return c;
    }
    return 0;
}

QSqlRecord DataGrid::CurrentRecord() const
{
    PagedQueryModel *m = Source();
    return m ? m->Record(CurrentRow()) : QSqlRecord();
}

QVariant DataGrid::CurrentValue(const QString &field) const
{
    const QSqlRecord r = CurrentRecord();
    const int i = r.indexOf(field);
    return i < 0 ? QVariant() : r.value(i);
}

void DataGrid::wheelEvent(QWheelEvent *event)
{
    PagedQueryModel *m = Source();
    if (!m || !m->IsOpen()) {
        DropWaiting();
        QTableView::wheelEvent(event);
        return;
    }
    // One notch or three, the row moves by one: towards the user the next.
    const int delta = event->angleDelta().y();
    if (endWhenRead_) {
        // As the arrow key would, after the Ctrl+End that waits.
        waitingKeys_ << QKeyCombination(delta < 0 ? Qt::Key_Down : Qt::Key_Up);
        event->accept();
        return;
    }
    const int row = CurrentRow() < 0 ? 0 : CurrentRow() + (delta < 0 ? 1 : -1);
    SetCurrentRow(qBound(0, row, columns_->rowCount() - 1));
    event->accept();
}

void CopyRowInto(const DataGrid &grid, const QList<QPair<QString, QLineEdit *>> &targets)
{
    const QSqlRecord r = grid.CurrentRecord();
    for (const auto &[field, edit] : targets) {
        const int i = r.indexOf(field);
        if (i < 0 || r.isNull(i) || !edit)
            continue;
        edit->setText(
            grid.Source()->data(grid.Source()->index(grid.CurrentRow(), grid.Source()->FieldIndex(field))).toString());
    }
}

void GuardPriceEntry(const QString &priceRight, int entry, int priceEntry, QLineEdit *text, QCheckBox *tick)
{
    if (priceRight != QLatin1String("unshow"))
        return;
    if (entry == priceEntry) {
        text->hide();
        if (tick) {
            tick->setChecked(false);
            tick->setEnabled(false);
        }
    } else {
        text->clear();
        text->show();
        if (tick)
            tick->setEnabled(true);
    }
}

GridMenu AttachGridMenu(DataGrid *grid, QWidget *owner)
{
    GridMenu m;
    m.menu = new QMenu(owner);
    m.add = m.menu->addAction(QStringLiteral("新增"));
    m.remove = m.menu->addAction(QStringLiteral("删除"));
    m.edit = m.menu->addAction(QStringLiteral("编辑"));
    m.add->setObjectName(QStringLiteral("N3"));
    m.remove->setObjectName(QStringLiteral("N1"));
    m.edit->setObjectName(QStringLiteral("N2"));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu *menu = m.menu;
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint &p) { menu->popup(grid->viewport()->mapToGlobal(p)); });
    return m;
}

QString RowCountText(int rows)
{
    return QStringLiteral("查询结果    条数： ") + QString::number(rows);
}

QString ReadFailedText(const QString &error)
{
    return QStringLiteral("读取数据失败：") + error.simplified(); // the driver's text breaks lines
}

void ShowReadFailures(PagedQueryModel *model, QLabel *status)
{
    if (!model)
        return;
    // The line the failure shows over, while it shows.
    auto before = std::make_shared<std::optional<QString>>();
    QObject::connect(model, &PagedQueryModel::ReadFailed, status, [model, status, before] {
        if (!*before)
            *before = status->text();
        status->setText(ReadFailedText(model->ErrorText()));
    });
    QObject::connect(model, &PagedQueryModel::ReadRecovered, status, [status, before] {
        if (*before && status->text().startsWith(ReadFailedText(QString())))
            status->setText(**before);
        before->reset();
    });
    const auto forget = [before] { before->reset(); };
    QObject::connect(model, &QAbstractItemModel::modelReset, status, forget);
    QObject::connect(model, &PagedQueryModel::Counted, status, forget);
}

void ShowOrderWaits(DataGrid *grid, QLabel *status)
{
    // The line the word shows over, while it shows (or a failure's words
    // over it, which give it back when a read succeeds).
    auto before = std::make_shared<std::optional<QString>>();
    const auto saying = [status] { return status->text() == kOrderReadingText || status->text() == kRowsReadingText; };
    const auto say = [grid, status, before, saying] {
        if (status->text().startsWith(ReadFailedText(QString())))
            return;
        if (!saying())
            *before = status->text();
        status->setText(grid->WaitingForOrder() ? kOrderReadingText : kRowsReadingText);
    };
    QObject::connect(grid, &DataGrid::WaitingChanged, status, [status, before, say, saying](bool waiting) {
        if (waiting) {
            say();
        } else if (*before && saying()) {
            status->setText(**before);
            before->reset();
        }
    });
    PagedQueryModel *model = grid->Source();
    if (!model)
        return;
    // A new line of the window's (its count, a new result's) while the rows
    // still wait: the word stays over it.
    const auto written = [grid, before, say, saying] {
        if (grid->Waiting())
            say();
        else if (!saying())
            before->reset();
    };
    QObject::connect(model, &PagedQueryModel::Counted, status, written);
    QObject::connect(model, &QAbstractItemModel::modelReset, status, written);
    QObject::connect(model, &PagedQueryModel::ReadRecovered, status, [grid, status, before, saying] {
        if (!grid->Waiting() && *before && saying()) {
            status->setText(**before);
            before->reset();
        }
    });
}

ExportResult ExportGridRows(QWidget *window, const DataGrid &grid, const ListExport &what, QLabel *status,
                            const QList<QWidget *> &buttons, const ExportSessionInfo &info, const IniSettings &settings,
                            const std::function<bool(int rows)> &afterRow)
{
    ExportResult result;
    PagedQueryModel *rows = grid.Source();
    if (!rows)
        return result;
    QList<QPointer<QWidget>> disabled;
    for (QWidget *b : buttons)
        if (b && b->isEnabled()) {
            b->setEnabled(false);
            disabled << b;
        }
    // The query's line comes back after the progress.
    const QString before = status ? status->text() : QString();
    // A long export shows a box with "取消" after a second: a cancel leaves
    // no file (the file is written beside and renamed only when complete).
    // The box lives for the pass only: its delayed show is a timer of its
    // own, which would otherwise fire under the closing message.
    auto box = std::make_unique<QProgressDialog>(QStringLiteral("正在导出..."), QStringLiteral("取消"), 0,
                                                 std::max(1, rows->rowCount()), window);
    box->setWindowModality(Qt::WindowModal);
    box->setMinimumDuration(1000);
    box->setAutoClose(false);
    box->setAutoReset(false);
    std::atomic<bool> cancel{false};
    QObject::connect(box.get(), &QProgressDialog::canceled, box.get(), [&cancel] { cancel = true; });
    ExportWatch watch;
    watch.cancel = &cancel;
    watch.afterRow = afterRow;
    watch.shown = [&](int done) {
        // The total grows when a count read beside comes in.
        const int total = rows->rowCount();
        if (status)
            status->setText(QStringLiteral("正在导出...   %1 / %2").arg(done).arg(total));
        box->setMaximum(std::max(total, done));
        box->setValue(done);
    };
    result = ExportListBeside(*rows, what, info, settings, watch);
    box.reset();
    for (const QPointer<QWidget> &b : disabled)
        if (b)
            b->setEnabled(true);
    if (status)
        status->setText(before);
    if (result.status == ExportStatus::Failed)
        QMessageBox::warning(window, QStringLiteral("提示"), ExportOutcomeText(result));
    else
        QMessageBox::information(window, QStringLiteral("提示"), ExportOutcomeText(result));
    return result;
}

bool DeleteCurrentRow(QWidget *window, const QString &employee, bool hasRow, const QString &question,
                      const std::function<RowDelete(QString *error)> &remove)
{
    if (!IsSuperAccount(employee)) {
        QMessageBox::information(window, QStringLiteral("提示"), kNoDeleteRight);
        return false;
    }
    if (!hasRow)
        return false;
    if (QMessageBox::information(window, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return false;
    QString error;
    const RowDelete done = remove(&error);
    if (done == RowDelete::Gone)
        return true;
    QMessageBox::critical(window, QStringLiteral("错误"), error);
    return done == RowDelete::MaybeGone;
}

} // namespace vkt
