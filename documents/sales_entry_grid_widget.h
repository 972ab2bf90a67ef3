#pragma once
// The base of the inbound and outbound entry windows: the header edits, the
// line grid sgPurDetail with its cursor rules (Enter by column, the key
// filter of the figure cells, the barcode look-up), the total, the scanning
// mode, the new document and the print choice after a save.  The save itself
// and every rule over the rows are plain calls (documents/sales_entry).
#include "core/form_base_widget.h"
#include "documents/sales_entry.h"

#include <functional>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

class SalesEntryForm : public VktForm
{
    Q_OBJECT
  public:
    SalesEntryForm(vkt::EntryKind kind, const QString &caption);

    vkt::EntryKind Kind() const { return kind_; }

    QLineEdit *DocumentEdit = nullptr;  // RK_dj / CK_dj
    QLineEdit *WarehouseEdit = nullptr; // RK_ck / CK_ck
    QToolButton *SearchStore = nullptr;
    QPushButton *Button1 = nullptr;   // "确定"
    QPushButton *NewButton = nullptr; // "新建单据": Button2 inbound, Button3 outbound
    QCheckBox *CheckBox1 = nullptr;   // "pos入库" / "pos出库"
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr,
                 *RadioButton4 = nullptr;
    QLabel *TotailMoney = nullptr;
    QTableWidget *sgPurDetail = nullptr;
    QLabel *HintLabel = nullptr; // Label4 inbound, Label7 outbound
    int LastCol = 1;
    int LastRow = 1;

    // What this window needs of others, set by the shell: the product
    // chooser shown modally for this window's tag, the warehouse list shown
    // for a pick, and the query window's print and receipt of a document.
    std::function<void()> ShowProductChooser;
    std::function<void()> ShowWarehouseList;
    std::function<void(const QString &number, bool showQuery)> PrintDocument;
    std::function<void(const QString &number, bool showQuery)> PrintReceipt;

    // The grid's lines (grid row 1 is the first), cells by column.
    QList<vkt::EntryRow> Rows() const;
    void SetRows(const QList<vkt::EntryRow> &rows);
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString &text);
    int LineCount() const;
    // The grid cursor, in grid rows (1 the first line).
    int CursorRow() const;
    int CursorCol() const;
    void MoveCursor(int column, int row);

    // The last document number this window gave.
    QString LastIssuedNumber() const { return lastIssued_; }

  public slots:
    void FormShow();
    void SearchStoreClick();
    void sgPurDetailClick();
    void CheckBox1Click();
    void NewDocumentClick();
    // Recomputes the total; false (after the message) on a cell that is no number.
    bool UpdateTotal();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The grid's key handling: true when the key is taken (Enter) or
    // dropped.  cellText: the text an editor keeps, null outside one.
    friend class SalesEntryDelegate;
    bool GridKey(QKeyEvent *event, const QString *cellText);
    bool Editable(int column) const;
    bool Filtered(int column) const;
    void EnterInGrid();
    void LookUpBarcode(int row);

    void ResetGrid();
    void AppendLine();
    QString NextNumber();
    // Header defaults and the question; false when the user said no.
    bool ConfirmHeader(const QString &question, bool defaultNumber);
    // After a save: the print choice of the radio buttons for a document.
    // showQuery: the query window is shown and minimised first (the till's
    // prints leave it where it is).
    void RunPrintChoice(const QString &number, bool showQuery = true);
    // The end of a window save: "不打印" re-opens the kind's shared lines
    // view (RK or CK) and confirms; the other choices print.
    void ConfirmOrPrint(const QString &number, const QString &linesView);
    // A failed save told: nothing was written, the grid stays with the
    // cursor on the line that failed.
    void TellSaveFailure(const vkt::EntrySaveResult &result);
    static QString EntryTime();
    void Tell(const QString &text);
    vkt::BarcodeToCodeFn ToCode() const;
    // The outbound window also writes the total into its status bar.
    virtual void ShowTotal(double total);

    vkt::EntryKind kind_;
    QString lastIssued_;
    bool busy_ = false; // a save or settle under way
};
