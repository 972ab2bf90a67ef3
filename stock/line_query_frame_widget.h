#pragma once
// What the stocktake, transfer and order-check query windows share: the
// "内容查找" box with the product-field chooser, the grid over the window's
// paged query, the status line, the two hidden window-state buttons, the
// grid's pop-up, the purchase-price column by right, the chooser's price
// guard, and the run of a query with its totals.  Each window adds its own
// filters, buttons and handlers.
#include "core/form_base_widget.h"
#include "core/list_export.h"
#include "core/list_frame_widget.h"
#include "printing/print_settings.h"
#include "stock/query_line_deletion.h"
#include "stock/query_statements.h"

#include <QPair>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class VktLineQueryForm : public VktForm
{
    Q_OBJECT
  public:
    // columns: the grid's fields in order; the eleven product fields start
    // at firstProductColumn and are titled with the product captions.
    VktLineQueryForm(const QString &caption, vkt::PagedQueryModel *query, const QStringList &columns,
                     int firstProductColumn);

    QGroupBox *GroupBox1 = nullptr; // "内容查找"
    QComboBox *ComboBox1 = nullptr; // the product field chooser
    vkt::DataGrid *DBGrid1 = nullptr;
    QLabel *StatusBar1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr; // 删除, 编辑 (N2 not in every window)
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // The folder of an export: the folder dialog, or a test's answer.
    std::function<QString()> ChooseFolder;

    // The print state the print dialog is handed.
    int PrintPrinterIndex = -1;
    int PrintPageKind = 0;

    // The list read again by the window's last query, its count and totals
    // with it; a shared list that holds another's rows since says to
    // search again.
    void TablesReplaced() override;

  public slots:
    void SetMaxClick();
    void SetMiniClick();
    void ComboBox1Change();
    virtual void FormShow();

  protected:
    // The chooser's box and text, made by AddFieldFilter.
    void AddFieldFilter(const char *tickName, const char *textName, int x, int y);
    QCheckBox *AddTick(const char *name, const QString &caption, int x, int y, int w);
    QLineEdit *AddEdit(const char *name, int x, int y, int w);
    QDateEdit *AddDate(const char *name, int x, int y);
    QPushButton *AddButton(const char *name, const QString &caption, QWidget *parent);
    // The ticked date filter of a pair of pickers.
    static vkt::DayFilter Days(const QCheckBox *tick, const QDateEdit *first, const QDateEdit *last);
    static vkt::TextFilter Text(const QCheckBox *tick, const QLineEdit *edit);
    vkt::FieldFilter ChosenField() const;

    // Opens the grid on q.data; show gets the grid's count and the totals'
    // texts of q (kUnknownErr where one could not be read) once they are in:
    // at once for a short result, else when read beside the event loop.  A
    // statement the database refuses is shown and leaves the status line.
    using CountedFn = std::function<void(int rows, const QStringList &totals)>;
    bool RunQuery(const vkt::QueryStatements &q, const QStringList &totalFields, const CountedFn &show);
    void ShowStatus(const QString &text);

    // While a peer push of the kind runs: its busy text, and true.
    bool RefusedWhileBusy(const QString &syncKind);
    // The push button: the peer push of the lines the query shows (StartPeerSync).
    void PushShownLines(const QString &syncKind, const std::function<bool()> &runQuery);
    // "删除" of the pop-up: "01" only, the current row's key, the question,
    // the delete in its transaction, its failure told, the query run again.
    // remove gets the key and the grid's row the user confirmed.
    void DeleteCurrentLine(const std::function<vkt::LineDeleteResult(qint64 key, const QSqlRecord &shown)> &remove,
                           const std::function<void()> &requery);
    // "编辑": "01" only; the record editor in the mode, re-running the query after a save.
    void EditCurrentLine(const QString &mode, const std::function<void()> &requery);
    // The print's checks: a ticked and filled number, then the query run with
    // the number matching whole (runExact), which must find the document;
    // then the print settings of the kind are read.  False (told) when not.
    bool ReadyToPrint(bool ticked, const QString &number, const QString &refusal,
                      const std::function<bool()> &runExact, vkt::PrintDocKind kind);

    // An export after its busy guard: the query run (run), the folder asked
    // (a cancel ends it quietly), the export laid out from the settings (a
    // refusal is told and nothing written), then the rows the query left in
    // the grid written in its order, with progress; the outcome told.
    void ExportRows(const std::function<bool()> &run,
                    const std::function<vkt::ExportPlan(const QString &folder, const vkt::IniSettings &)> &plan,
                    QPushButton *button);
    // A fixed export (its tag's columns as a spreadsheet, by the user's
    // rights) of the rows run leaves, named by the title.
    void ExportFixed(const QString &tag, const QString &title, const std::function<bool()> &run, QPushButton *button);

    // Copies of the clicked row into the filter edits besides the chosen field.
    QList<QPair<QString, QLineEdit *>> rowCopies_;
    QCheckBox *fieldTick_ = nullptr;
    QLineEdit *fieldText_ = nullptr;
    int firstProductColumn_ = 0;
    int filterHeight_ = 120;   // the group box
    QList<QWidget *> bottomButtons_; // laid out left to right under the grid

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void CellClick();
    void ShowCounted();
    QStringList totalFields_;
    CountedFn counted_; // the status of the last query
    bool captionsTaken_ = false;
};
