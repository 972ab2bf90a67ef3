/*
 * Base window for grid reports: the constructor builds a paged query model over the session
 * database, a grid bound to it and a status line, and connects the model's Counted signal to
 * ShowCounted. Subclasses open statements with OpenGrid or OpenGridCounted, and both go through
 * Reopen, which keeps the last accepted statement in shown_ so a refused one can be rolled back.
 * status_ also serves as the flag that counted figures are awaited, and it is cleared whenever a
 * plain or failed open replaces the statement. FormShow sets the column titles once and enables
 * hook buttons, and resizeEvent lays everything out from filterHeight_, hasStatus_ and
 * bottomButtons_.
 */
#include "figures_frame_widget.h"

#include "core/folder_chooser_widget.h"
#include "core/list_frame_widget.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/paged_query_model.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

using namespace vkt;

VktFigureForm::VktFigureForm(const QString &caption, const QStringList &columns, const QStringList &hidden)
    : VktForm(caption), columns_(columns)
{
    resize(1100, 640);
    setMinimumSize(860, 420);
    // Wrapped so that the folder dialog belongs to this window; a subclass may replace it.
    ChooseFolder = [this]() { return vkt::ChooseFolder(this); };
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Query = new PagedQueryModel(Shared().Session->Db(), this);
    Query->SetDisplayText(VariantText);
    DBGrid1 = new DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetSource(Query);
    QList<GridColumn> grid;
    for (const QString &c : columns)
        grid.append({c, c, !hidden.contains(c)});
    DBGrid1->SetColumns(grid);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    // The figures are written before a wait's word looks at the line: the
    // word of rows still empty when the count comes stays over them.
    connect(Query, &PagedQueryModel::Counted, this, &VktFigureForm::ShowCounted);
    ShowReadFailures(DBGrid1->Source(), StatusBar1);
    ShowOrderWaits(DBGrid1, StatusBar1);
}

bool VktFigureForm::Reopen(const FigureStatements &q, const QList<BackgroundRead> &sideReads)
{
    if (!Query->SetQuery(q.data, q.values, q.keys, sideReads)) {
        const QString error = Query->ErrorText();
        // Clearing the status function stops a late Counted signal from writing the figures of the
        // refused statement.
        status_ = nullptr;
        if (!shown_.data.isEmpty())
            Query->SetQuery(shown_.data, shown_.values, shown_.keys);
        QMessageBox::critical(this, QStringLiteral("错误"), error);
        return false;
    }
    shown_ = q;
    DBGrid1->ShowFromTop();
    return true;
}

bool VktFigureForm::OpenGrid(const FigureStatements &q)
{
    // A plain grid waits for no figures, so any earlier counted state is dropped before opening.
    status_ = nullptr;
    Query->SetCountsBeside(false);
    return Reopen(q, {});
}

bool VktFigureForm::OpenGridCounted(const FigureStatements &q, const QStringList &totalFields, StatusFn status,
                                    bool showsPrice)
{
    // A whole shop's stock took the click most of a second for its count
    // and sums, the terminals waiting meanwhile.
    const QString before = StatusBar1 ? StatusBar1->text() : QString();
    totalFields_ = totalFields;
    status_ = status;
    showsPrice_ = showsPrice;
    if (StatusBar1)
        StatusBar1->setText(kCountingText);
    Query->SetCountsBeside(true);
    // The totals statement runs as a side read with the same bound values; on refusal the status
    // line gets back its earlier text.
    if (!Reopen(q, {{q.totals, q.values}})) {
        if (StatusBar1)
            StatusBar1->setText(before);
        return false;
    }
    return true;
}

void VktFigureForm::TablesReplaced()
{
    if (!Query->IsOpen())
        return;
    // Only a counted grid with a status line shows the waiting text, and it asks for a new search
    // if Rerun fails.
    const bool counts = status_ && StatusBar1;
    if (counts)
        StatusBar1->setText(kCountingText);
    if (!Query->Rerun() && counts)
        StatusBar1->setText(kSearchAgainText);
}

void VktFigureForm::ShowCounted()
{
    // Only the figures of the statement the window opened last are shown.
    if (!status_ || Query->SideAnswers().isEmpty())
        return;
    const CountedFigures figures = FigureCounts(*Query, totalFields_);
    TotalTexts = figures.totals;
    StatusBar1->setText(status_(figures.rows, figures.totals, showsPrice_));
}

QPushButton *VktFigureForm::AddButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromUtf8(name));
    // Only buttons placed directly on the window join the bottom row that resizeEvent lays out.
    if (parent == this)
        bottomButtons_ << b;
    return b;
}

QPushButton *VktFigureForm::AddHookButton(const char *name, const QString &caption,
                                          const std::function<void()> *hook, const std::function<bool()> &allowed)
{
    QPushButton *b = AddButton(name, caption, this);
    b->setEnabled(false);
    hookButtons_.append({b, hook});
    connect(b, &QPushButton::clicked, this, [hook, allowed]() {
        if (allowed && !allowed())
            return;
        // The hook is read through its pointer at click time, so a hook assigned after
        // construction is the one called.
        if (*hook)
            (*hook)();
    });
    return b;
}

QString VktFigureForm::ColumnTitle(int, const QString &field) const
{
    return field;
}

void VktFigureForm::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void VktFigureForm::FormShow()
{
    // The captions are those of the login; the window is made before it.
    if (!captionsTaken_) {
        captionsTaken_ = true;
        QList<GridColumn> grid;
        // Keeps the visibility the grid already has, so columns hidden at construction stay
        // hidden.
        for (int c = 0; c < columns_.size(); ++c)
            grid.append({columns_.at(c), ColumnTitle(c, columns_.at(c)), DBGrid1->ColumnVisible(columns_.at(c))});
        DBGrid1->SetColumns(grid);
    }
    // Hooks are checked at every show, so a button becomes enabled at the first show after its
    // hook is set.
    for (const auto &[button, hook] : hookButtons_)
        button->setEnabled(bool(*hook));
    DBGrid1->SizeColumns();
}

void VktFigureForm::resizeEvent(QResizeEvent *event)
{
    VktForm::resizeEvent(event);
    const int w = width(), h = height();
    GroupBox1->setVisible(filterHeight_ > 0);
    GroupBox1->setGeometry(8, 4, w - 16, filterHeight_);
    const int top = filterHeight_ > 0 ? filterHeight_ + 10 : 4;
    // Example: with height 640, filterHeight_ 70, a status line and buttons, top is 80, the grid
    // height is 640-80-26-48 = 486 and the buttons sit at y 572.
    const int status = hasStatus_ ? 26 : 0;
    const int buttons = bottomButtons_.isEmpty() ? 4 : 48;
    DBGrid1->setGeometry(8, top, w - 16, h - top - status - buttons);
    int x = 16;
    for (QPushButton *b : bottomButtons_) {
        const int bw = qMax(120, b->sizeHint().width() + 16);
        b->setGeometry(x, h - status - 42, bw, 32);
        x += bw + 10;
    }
    StatusBar1->setVisible(hasStatus_);
    StatusBar1->setGeometry(0, h - 26, w, 26);
    DBGrid1->SizeColumns();
}
