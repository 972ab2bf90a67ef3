#pragma once
// The frame of the stocktake, transfer, order and order-check entry windows:
// the grid sgPurDetail with its row numbers, red name header, remembered
// cell and Enter keys, the pos tick, the new document and the end of a
// commit.  What a commit writes and what a look-up reads is plain code
// (stock/stock_entry); a window here gives its layout, fields and texts.
#include "core/form_base_widget.h"
#include "stock/stock_entry.h"

#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

class VktStockEntryForm : public VktForm
{
    Q_OBJECT
  public:
    // Where the four windows differ.
    struct Layout {
        vkt::StockEntryKind kind;
        int columns;        // with column 0
        int quantityColumn; // the last one
        QList<int> readOnly;
        QList<int> chooserColumns;
        QString productTag; // ProductPickCaller; empty for the order-line chooser
        QString posCaption;
        QString hint;
        int width, height;
    };

    VktStockEntryForm(const QString &caption, const Layout &layout);

    QTableWidget *sgPurDetail = nullptr;
    QCheckBox *CheckBox1 = nullptr; // pos mode
    QPushButton *Button1 = nullptr; // the confirm button
    QLabel *HintLine = nullptr;

    // The cell the Enter keys decide by: column and data row (from 1).
    int RememberedColumn = 1;
    int RememberedRow = 1;

    // The choosers and the print are other windows; the shell hands them.
    std::function<void(const QString &tag)> ShowProductChooser; // sets ProductPickCaller, shows TForm32
    std::function<void()> ShowOrderLineChooser;                 // shows TForm33

    bool PosMode() const;
    // Enter (and, for the check, Space) in the grid or its cell editor.
    void sgPurDetailKeyPress(int key);
    // The grid's current cell was set; a chooser column opens its chooser.
    void sgPurDetailClick();
    // The data rows as the commit reads them.
    QList<vkt::StockEntryRow> GridRows() const;
    // A cell of a data row (from 1) as text.
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString &text);

  protected:
    const Layout layout_;

    // The headers of columns 3 and up, after the two product captions.
    virtual QStringList LaterHeaders() const = 0;
    virtual QList<int> ColumnWidths() const = 0;
    virtual QLineEdit *NumberField() const = 0;
    // Show steps 1 and 5: clear the header fields; propose a number and focus.
    virtual void ClearHeaderFields() = 0;
    virtual void ProposeNumber() = 0;
    virtual void NewDocumentClick() = 0; // Button2Click or Button4Click
    virtual void Commit() = 0;           // Button1Click

    void FormShow();
    void showEvent(QShowEvent *event) override;
    void EmptyGrid();
    // Writes "DH" and a time stamp not used by this window before.
    void WriteFreshNumber();
    // New document steps 1 to 4 (the number or order field: step 2, per window).
    void ResetDocument(const std::function<void()> &numberStep);
    // Runs the commit of the window's kind and, when posted, reloads the
    // views, prints or tells success, and ends the commit.
    void CommitDocument(vkt::StockEntryHeader header, QRadioButton *printChoice,
                        const std::function<void(const QString &)> &setNumber,
                        const std::function<void(const QString &)> &setWarehouse, const QString &success,
                        const std::function<void(const QString &number)> &print);
    void Tell(const QString &text);
    bool Ask(const QString &question);
    // Places the controls of the bottom line.
    QPushButton *AddButton(const char *name, const QString &text, int x, int y, int w, int h = 30);
    QLineEdit *AddField(const char *name, const QString &label, int x, int y, int labelWidth, int width);
    QCheckBox *AddPosTick(int x, int y);
    QRadioButton *AddRadio(const char *name, const QString &text, int x, int y, int w);
    // StorePickMode "SELECT" for the caller, then the warehouse list.
    void OpenWarehouseList(const QString &caller);
    // A button that runs a hook the shell sets; disabled while it is unset.
    void HookButton(QPushButton *button, std::function<void()> *hook);

  private:
    void AppendRow();
    void MoveToNextRow();
    void LookUpCurrentRow(int row);
    vkt::EntryBarcodeToCode ToCode() const;
    void Remember();

    QList<QPair<QPushButton *, std::function<void()> *>> hooked_;
    QString lastNumber_;
    bool resetting_ = false;
};
