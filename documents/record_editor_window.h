#pragma once
#include "core/form_base_widget.h"

#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlRecord;
class QToolButton;

// "编辑": corrects one saved row (inbound, outbound, stocktaking or transfer
// line, or stock row) in the mode its opener sets, shown modally over the
// opener.  The save itself is plain code (documents/record_edit.h); the query
// windows open this editor through vkt::OpenRecordEditor, which it installs.
class TEditData : public VktForm {
    Q_OBJECT
public:
    TEditData();

    QLabel *Title = nullptr;
    QPushButton *SetMax = nullptr; // never shown
    QPushButton *SetMini = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
           *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr,
           *Label11 = nullptr, *Label12 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
              *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr,
              *Edit11 = nullptr, *Edit12 = nullptr;
    QToolButton *SearchStore = nullptr;  // warehouse chooser for Edit10
    QToolButton *SearchStore2 = nullptr; // warehouse chooser for Edit12
    QLineEdit *Id = nullptr;             // hidden: the row's 编号
    QLineEdit *SPBarStr = nullptr;       // hidden: the product code of the row's stock
    QLabel *Label16 = nullptr;
    QLabel *Warn = nullptr;
    QPushButton *Button1 = nullptr; // "保存"

    // The starting texts, taken when the window is shown.
    QString OldWarehouse;
    QString OldQuantity;
    QString OldPrice;
    QString OldTarget;
    QString EditMode;

    // The opener of every mode: refuses accounts other than "01", ignores a
    // row without 编号, fills the fields from the row and shows the editor
    // modally.  requery re-runs the opener's query after a save.
    void Open(const QString &mode, const QSqlRecord &row, std::function<void()> requery);

    // Set by the shell: shows the warehouse list modally for a pick by the
    // caller named ("EditData", "EditData2") and returns the chosen 仓库,
    // empty when nothing was chosen.
    std::function<QString(const QString &caller)> PickWarehouse;

public slots:
    void FormShow();
    void Edit6Change();
    void SearchStoreClick();
    void SearchStore2Click();
    void Button1Click();
    void FormCloseQuery();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Pick(const QString &caller, QLineEdit *into);
    void Paint(QLineEdit *edit, const char *colour);

    std::function<void()> requery_;
    double costPrice_ = 0; // outbound: the product's 进价 of the row opened
    bool saving_ = false;
    bool priceEditable_ = true; // the save writes Edit6 (outbound lines only)
};

extern TEditData *EditData;
