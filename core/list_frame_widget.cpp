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
#include <QStyledItemDelegate>
#include <QTextLayout>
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
                       qobject_cast<const GridColumnsModel *>(index.model());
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

DataGrid::DataGrid(QWidget *parent) : QTableView(parent), columns_(new GridColumnsModel(this))
{
    setModel(columns_);
    setItemDelegate(new GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(12); // the row indicator
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::TitleClick);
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
    connect(columns_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        if (first == 0)
            TopWhenRead();
    });
}

void DataGrid::SetSource(PagedQueryModel *source)
{
    columns_->SetSource(source);
    if (source)
        connect(source, &PagedQueryModel::ReadFailed, this, &DataGrid::SortFailed, Qt::UniqueConnection);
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
    sortTag_ = sortTag_ == 0 ? 1 : 0;
    // Read beside, the new order comes later: its first row becomes current
    // then, and the keys move through the order shown meanwhile.
    topWhenRead_ = sortPending_ = m->IsSorting();
    if (!sortPending_)
        SetCurrentRow(0);
}

void DataGrid::ShowFromTop()
{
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
    scrollToTop();
    SetCurrentRow(0);
}

int DataGrid::CurrentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void DataGrid::SetCurrentRow(int row)
{
    if (row < 0 || row >= columns_->rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(columns_->index(row, column));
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
        QTableView::wheelEvent(event);
        return;
    }
    // One notch or three, the row moves by one: towards the user the next.
    const int delta = event->angleDelta().y();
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
