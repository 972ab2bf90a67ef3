/*
 * A base window for line queries, with a filter box, a grid bound to a paged query model, a delete
 * menu, bottom buttons and a status line, laid out again on each resize. Subclasses add their
 * filters with AddTick, AddEdit, AddDate and AddFieldFilter, read them with Text, Days and
 * ChosenField, and open rows through RunQuery. RunQuery gives the model the data statement with
 * the totals as a side read. The model counts beside the event loop and emits Counted; ShowCounted
 * then turns its first side answer into texts for the callback that RunQuery stored. Delete and
 * edit need the super account and take 编号 as the row key, and each helper ends in the caller's
 * requery or run callback.
 */
#include "line_query_frame_widget.h"

#include <algorithm>

#include "core/folder_chooser_widget.h"
#include "core/ini_settings.h"
#include "core/query_export.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/paged_query_model.h"
#include "documents/line_deletion.h"
#include "documents/record_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

using namespace vkt;

namespace
{
// The chooser's entry that stands for the purchase price.
constexpr int kPriceEntry = 5;
} // namespace

// With a null query, nothing is connected to ShowCounted.
VktLineQueryForm::VktLineQueryForm(const QString &caption, PagedQueryModel *query, const QStringList &columns,
                                   int firstProductColumn)
    : VktForm(caption), firstProductColumn_(firstProductColumn)
{
    resize(1100, 640);
    setMinimumSize(900, 480);
    GroupBox1 = new QGroupBox(QStringLiteral("内容查找"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));

    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setToolTip(QStringLiteral("鼠标右击 可删除/编辑 数据"));
    DBGrid1->SetSource(query);
    if (query) {
        // The count comes in later through Counted instead of holding up the open.
        query->SetCountsBeside(true);
        connect(query, &PagedQueryModel::Counted, this, &VktLineQueryForm::ShowCounted);
    }
    QList<GridColumn> grid;
    // The third member is false only for 进价; FormShow turns that column on for the price right.
    for (const QString &c : columns)
        grid.append({c, c, c != QStringLiteral("进价")});
    DBGrid1->SetColumns(grid);

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("删除"));
    N1->setObjectName(QStringLiteral("N1"));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(DBGrid1, &QAbstractItemView::clicked, this, &VktLineQueryForm::CellClick);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    ShowReadFailures(DBGrid1->Source(), StatusBar1);
    ShowOrderWaits(DBGrid1, StatusBar1);
    SetMax = new QPushButton(this);
    SetMax->setObjectName(QStringLiteral("SetMax"));
    SetMini = new QPushButton(this);
    SetMini->setObjectName(QStringLiteral("SetMini"));
    SetMax->hide();
    SetMini->hide();
    // The default folder chooser, parented to this window. ExportRows goes through this member, so
    // the member can be replaced.
    ChooseFolder = [this]() { return vkt::ChooseFolder(this); };
    connect(SetMax, &QPushButton::clicked, this, &VktLineQueryForm::SetMaxClick);
    connect(SetMini, &QPushButton::clicked, this, &VktLineQueryForm::SetMiniClick);
}

// This must run before the first show, because FormShow, ChosenField, ComboBox1Change and
// CellClick use ComboBox1, fieldTick_ and fieldText_ without a null check. The chooser sits 58
// pixels and the text 162 pixels past the tick's x.
void VktLineQueryForm::AddFieldFilter(const char *tickName, const char *textName, int x, int y)
{
    fieldTick_ = AddTick(tickName, QStringLiteral("条码"), x, y, 56);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(x + 58, y, 100, 26);
    ComboBox1->addItems(Shared().Session->ColumnCaptions);
    ComboBox1->setCurrentIndex(0);
    fieldText_ = AddEdit(textName, x + 162, y, 140);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &VktLineQueryForm::ComboBox1Change);
}

QCheckBox *VktLineQueryForm::AddTick(const char *name, const QString &caption, int x, int y, int w)
{
    auto *c = new QCheckBox(caption, GroupBox1);
    c->setObjectName(QString::fromUtf8(name));
    c->setGeometry(x, y, w, 26);
    return c;
}

QLineEdit *VktLineQueryForm::AddEdit(const char *name, int x, int y, int w)
{
    auto *e = new QLineEdit(GroupBox1);
    e->setObjectName(QString::fromUtf8(name));
    e->setGeometry(x, y, w, 26);
    return e;
}

QDateEdit *VktLineQueryForm::AddDate(const char *name, int x, int y)
{
    auto *d = new QDateEdit(QDate::currentDate(), GroupBox1);
    d->setObjectName(QString::fromUtf8(name));
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    d->setGeometry(x, y, 116, 26);
    return d;
}

// Only buttons parented to the window join bottomButtons_, which resizeEvent lays out left to
// right in the order they were made. Buttons in the group box keep the geometry their caller gives
// them.
QPushButton *VktLineQueryForm::AddButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromUtf8(name));
    if (parent == this)
        bottomButtons_ << b;
    return b;
}

DayFilter VktLineQueryForm::Days(const QCheckBox *tick, const QDateEdit *first, const QDateEdit *last)
{
    // Both dates go as picked; nothing here puts them in order.
    return {tick->isChecked(), first->date(), last->date()};
}

TextFilter VktLineQueryForm::Text(const QCheckBox *tick, const QLineEdit *edit)
{
    // The text is trimmed, so a filter of spaces alone reaches the statement as empty.
    return {tick->isChecked(), edit->text().trimmed()};
}

FieldFilter VktLineQueryForm::ChosenField() const
{
    return {fieldTick_->isChecked(), ComboBox1->currentIndex(), fieldText_->text().trimmed()};
}

void VktLineQueryForm::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const int w = width(), h = height();
    // The status line takes 26 pixels and the button row 48 below the grid. For example, a 1100 by
    // 640 window with filterHeight_ 64 puts the grid at y 74, 1084 wide and 492 high, with the
    // buttons at y 572.
    GroupBox1->setGeometry(8, 4, w - 16, filterHeight_);
    const int top = filterHeight_ + 10;
    DBGrid1->setGeometry(8, top, w - 16, h - top - 26 - 48);
    int x = 16;
    for (QWidget *b : bottomButtons_) {
        // Wide enough for its caption (the peer push's bold one too).
        b->ensurePolished();
        const int width = std::max(120, b->sizeHint().width());
        // The geometry is set before the hidden check, so a hidden BitBtn button gets a place but
        // the next button takes it over. A hidden button of any other name still keeps its width.
        b->setGeometry(x, h - 26 - 42, width, 32);
        // A hidden push button (shown by the peer push) takes no place.
        if (b->isHidden() && b->objectName().startsWith(QLatin1String("BitBtn")))
            continue;
        x += width + 10;
    }
    StatusBar1->setGeometry(0, h - 26, w, 26);
    DBGrid1->SizeColumns();
}

void VktLineQueryForm::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only a show the program asks for runs FormShow. A spontaneous show from the window system,
    // such as a restore from minimized, does not.
    if (!event->spontaneous())
        FormShow();
}

void VktLineQueryForm::FormShow()
{
    LoginSession &s = *Shared().Session;
    // The captions are those of the login; taken at the first show, since the
    // windows are made before anybody logs in.
    if (!captionsTaken_) {
        captionsTaken_ = true;
        QList<GridColumn> columns;
        QStringList fields;
        for (int c = 0; c < DBGrid1->model()->columnCount(); ++c)
            fields << DBGrid1->FieldAt(c);
        for (int c = 0; c < fields.size(); ++c) {
            // For example, with firstProductColumn_ 3, columns 3 to 13 take captions 1 to 11, and
            // every other column keeps its field name.
            const int product = c - firstProductColumn_;
            const QString title = product >= 0 && product < 11 ? s.Caption(product + 1) : fields.at(c);
            columns.append({fields.at(c), title, fields.at(c) != QStringLiteral("进价")});
        }
        DBGrid1->SetColumns(columns);
        // The chooser is refilled with its signal blocked so the price guard does not run. It
        // keeps the earlier entry, or entry 0 when there was none.
        const int entry = ComboBox1->currentIndex();
        const QSignalBlocker quiet(ComboBox1);
        ComboBox1->clear();
        ComboBox1->addItems(s.ColumnCaptions);
        ComboBox1->setCurrentIndex(qMax(0, entry));
    }
    // Shown once, the column stays for the life of the window.
    if (s.PriceRight == QLatin1String("show"))
        DBGrid1->SetColumnVisible(QStringLiteral("进价"), true);
    DBGrid1->SizeColumns();
}

void VktLineQueryForm::ComboBox1Change()
{
    GuardPriceEntry(Shared().Session->PriceRight, ComboBox1->currentIndex(), kPriceEntry, fieldText_, fieldTick_);
}

void VktLineQueryForm::CellClick()
{
    if (DBGrid1->CurrentRow() < 0)
        return;
    QList<QPair<QString, QLineEdit *>> copies = rowCopies_;
    const int entry = ComboBox1->currentIndex();
    // The chosen field goes first, before the subclass's rowCopies_. An entry outside
    // ProductColumns copies those pairs alone.
    if (entry >= 0 && entry < ProductColumns().size())
        copies.prepend({ProductColumns().at(entry), fieldText_});
    CopyRowInto(*DBGrid1, copies);
}

bool VktLineQueryForm::RunQuery(const QueryStatements &q, const QStringList &totalFields, const CountedFn &show)
{
    PagedQueryModel *model = DBGrid1->Source();
    const QString before = StatusBar1->text();
    // The first rows show at once; the count and the totals come in after,
    // read beside the event loop on a million lines.
    totalFields_ = totalFields;
    counted_ = show;
    StatusBar1->setText(kCountingText);
    // 编号 is the key column, and the totals run as a side read with the same bound values as the
    // data.
    if (!model->SetQuery(q.data, q.values, {QStringLiteral("编号")}, {{q.totals, q.values}})) {
        // On failure the callback is dropped, so a later Counted shows nothing here, and the
        // status line returns to what it said before.
        counted_ = nullptr;
        StatusBar1->setText(before);
        QMessageBox::critical(this, QStringLiteral("错误"), model->ErrorText());
        return false;
    }
    DBGrid1->ShowFromTop();
    DBGrid1->setFocus();
    return true;
}

void VktLineQueryForm::ShowCounted()
{
    PagedQueryModel *model = DBGrid1->Source();
    // The model is the session's: an import or a print may open it on rows
    // of its own, without totals; their count is not this line's.
    if (!counted_ || !model || model->SideAnswers().isEmpty())
        return;
    // rows is -1 for a closed model. A failed totals read puts kUnknownErr in every slot, and a
    // missing text comes out empty.
    const int rows = model->IsOpen() ? model->rowCount() : -1;
    const TotalsRead t = TotalsFromAnswer(model->SideAnswers().value(0), totalFields_);
    QStringList totals;
    for (int i = 0; i < totalFields_.size(); ++i)
        totals << (t.ok ? t.texts.value(i) : kUnknownErr);
    counted_(rows, totals);
}

// Reruns the model's statement with its side reads when the model is open on this window's totals.
// A closed model, one without side answers, or a failed rerun leaves the line asking for a new
// search.
void VktLineQueryForm::TablesReplaced()
{
    PagedQueryModel *model = DBGrid1->Source();
    if (!counted_ || !model)
        return;
    // Its side reads are this window's totals: the rows are still its query's.
    if (model->IsOpen() && !model->SideAnswers().isEmpty()) {
        StatusBar1->setText(kCountingText);
        if (model->Rerun())
            return;
    }
    StatusBar1->setText(kSearchAgainText);
}

void VktLineQueryForm::ShowStatus(const QString &text)
{
    // No focus taken here: the line may come while the user types elsewhere.
    StatusBar1->setText(text);
}

void VktLineQueryForm::SetMaxClick()
{
    showNormal();
}

void VktLineQueryForm::SetMiniClick()
{
    showMinimized();
}

// remove gets the key and the record as shown. When its result says the stored line differed, the
// error is shown and the grid reread. An uncertain commit shows its error but leaves the grid, and
// any other failure shows the general text.
void VktLineQueryForm::DeleteCurrentLine(const std::function<LineDeleteResult(qint64 key, const QSqlRecord &shown)> &remove,
                                         const std::function<void()> &requery)
{
    if (!IsSuperAccount(Shared().Session->CurrentEmployee)) {
        QMessageBox::information(this, QStringLiteral("提示"), kNoDeleteRight);
        return;
    }
    const std::optional<qint64> key = LineKeyFromText(DBGrid1->CurrentValue(QStringLiteral("编号")).toString());
    if (!key)
        return;
    if (QMessageBox::information(this, QStringLiteral("提示"), DeleteOneQuestion(), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    const LineDeleteResult r = remove(*key, DBGrid1->CurrentRecord());
    if (!r.ok) {
        // A line stored otherwise than shown says so; the grid shows it now.
        // So does a delete that may have been stored.
        QMessageBox::information(this, QStringLiteral("提示"),
                                 r.changed || r.commitUnknown ? r.error : DeleteOneFailedText());
        if (r.changed)
            requery();
        return;
    }
    requery();
}

void VktLineQueryForm::EditCurrentLine(const QString &mode, const std::function<void()> &requery)
{
    if (!IsSuperAccount(Shared().Session->CurrentEmployee)) {
        QMessageBox::information(this, QStringLiteral("提示"), kNoEditRight);
        return;
    }
    if (DBGrid1->CurrentValue(QStringLiteral("编号")).toString().trimmed().isEmpty())
        return;
    // The editor receives the current record and requery. A row with a blank 编号 opens nothing.
    OpenRecordEditor(mode, DBGrid1->CurrentRecord(), requery);
}

// The print is refused when the box is unticked, when the number is blank, or when the exact run
// finds no line; a failed run or wait returns false without the refusal. WaitUntilCounted makes
// the row count and totals final before the check and the print.
bool VktLineQueryForm::ReadyToPrint(bool ticked, const QString &number, const QString &refusal,
                                    const std::function<bool()> &runExact, PrintDocKind kind)
{
    if (!ticked || number.trimmed().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), refusal);
        return false;
    }
    // One document: the number matches whole, so "A1" never prints A10 too,
    // and a part of several numbers prints nothing.
    // The print carries the document's totals.
    if (!runExact() || !DBGrid1->Source()->WaitUntilCounted())
        return false;
    if (DBGrid1->Source()->rowCount() == 0) {
        QMessageBox::information(this, QStringLiteral("提示"), refusal);
        return false;
    }
    // The printer index and page kind come from the ini for this kind, given how many printers are
    // known.
    const PrintChoice choice = ReadPrintChoice(IniSettings(), kind, int(Shared().PrinterNames.size()));
    PrintPrinterIndex = choice.printerIndex;
    PrintPageKind = choice.pageKind;
    return true;
}

void VktLineQueryForm::PushShownLines(const QString &syncKind, const std::function<bool()> &runQuery)
{
    PeerPushSource source;
    source.mode = syncKind;
    source.runQuery = runQuery;
    // Returns false when the grid has no source; otherwise it returns what ForEachRow reports.
    source.forEachRow = [this](const std::function<bool(const QSqlRecord &)> &fn) {
        return DBGrid1->Source() && DBGrid1->Source()->ForEachRow(fn);
    };
    source.setGridEnabled = [this](bool on) { DBGrid1->setEnabled(on); };
    source.setStatus = [this](const QString &text) { StatusBar1->setText(text); };
    // When no start hook is set, the source is built and then dropped.
    if (Shared().PeerPush.Start)
        Shared().PeerPush.Start(source);
}

bool VktLineQueryForm::RefusedWhileBusy(const QString &syncKind)
{
    // An empty busy text means no push of this kind is running.
    const QString busy = Shared().PeerPush.BusyText(syncKind);
    if (busy.isEmpty())
        return false;
    QMessageBox::information(this, QStringLiteral("提示"), busy);
    return true;
}

void VktLineQueryForm::ExportRows(const std::function<bool()> &run,
                                  const std::function<ExportPlan(const QString &folder, const IniSettings &)> &plan,
                                  QPushButton *button)
{
    // run opens the rows to export. A failed run, an empty or blank folder, or a refusal from plan
    // ends the export before anything is written.
    if (!run())
        return;
    const QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.trimmed().isEmpty())
        return;
    const IniSettings ini;
    const ExportPlan p = plan(folder, ini);
    if (!p.refusal.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), p.refusal);
        return;
    }
    ExportGridRows(this, *DBGrid1, p.what, StatusBar1, {button}, ExportSessionInfo::From(*Shared().Session), ini);
    // The totals may have come in while the export ran; it put back the line of before.
    if (DBGrid1->Source()->IsCounted())
        ShowCounted();
}

void VktLineQueryForm::ExportFixed(const QString &tag, const QString &title, const std::function<bool()> &run,
                                   QPushButton *button)
{
    // This plan never refuses, and it stamps the export with the time the plan is made.
    ExportRows(
        run,
        [&](const QString &folder, const IniSettings &) {
            return ExportPlan{{},
                              FixedExport(tag, title, folder, QDateTime::currentDateTime(),
                                          ExportSessionInfo::From(*Shared().Session))};
        },
        button);
}
