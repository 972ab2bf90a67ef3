#pragma once
// What the stock screen, the sales and profit query and the sale document
// window share: a filter box at the top, the grid over the window's own
// paged query, the status line, the buttons under the grid, product
// captions taken at the first show, and the run of a statement that keeps
// the grid's rows when the database refuses it.
#include "core/form_base_widget.h"
#include "reports/stock_figures_queries.h"

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace vkt
{
class DataGrid;
class PagedQueryModel;
} // namespace vkt

class VktFigureForm : public VktForm
{
    Q_OBJECT
  public:
    // columns: the grid's fields in order; hidden: those that start hidden.
    VktFigureForm(const QString &caption, const QStringList &columns, const QStringList &hidden);

    QGroupBox *GroupBox1 = nullptr; // the filters; height 0 for none
    vkt::DataGrid *DBGrid1 = nullptr;
    QLabel *StatusBar1 = nullptr;   // null in windows without one
    vkt::PagedQueryModel *Query = nullptr;
    // The folder of an export or list; empty when the user cancels.
    std::function<QString()> ChooseFolder;
    // The totals of the last counted query, in the order of its totalFields.
    QStringList TotalTexts;

    // The grid read again by its statement: the count and figures follow.
    void TablesReplaced() override;

  public slots:
    virtual void FormShow();

  protected:
    // Opens the grid on q; false (told) when the database refuses it, and
    // the grid shows again what it showed.
    bool OpenGrid(const vkt::FigureStatements &q);
    // The same for a window over a whole shop's stock or sales: the first
    // rows show at once, the count and q's totals are read beside the event
    // loop, and status(rows, totals, showsPrice) fills the status line when
    // they are in (at once for a short result).  totals: the texts of
    // totalFields, kept in TotalTexts.
    using StatusFn = QString (*)(int rows, const QStringList &totals, bool showsPrice);
    bool OpenGridCounted(const vkt::FigureStatements &q, const QStringList &totalFields, StatusFn status,
                         bool showsPrice);
    QPushButton *AddButton(const char *name, const QString &caption, QWidget *parent);
    // A button that runs a hook of the shell, enabled only once it is set.
    QPushButton *AddHookButton(const char *name, const QString &caption, const std::function<void()> *hook,
                               const std::function<bool()> &allowed = {});
    // Title of a column at the first show; the field name by default.
    virtual QString ColumnTitle(int column, const QString &field) const;

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    int filterHeight_ = 70;
    bool hasStatus_ = true;
    QList<QPushButton *> bottomButtons_;
    QList<QPair<QPushButton *, const std::function<void()> *>> hookButtons_;

  private:
    void ShowCounted();
    bool Reopen(const vkt::FigureStatements &q, const QList<vkt::BackgroundRead> &sideReads);

    QStringList columns_;
    QStringList totalFields_;
    StatusFn status_ = nullptr; // null while the grid shows rows without figures to wait for
    bool showsPrice_ = false;
    bool captionsTaken_ = false;
    vkt::FigureStatements shown_;
};
