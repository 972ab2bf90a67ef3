#pragma once
#include "core/form_base_widget.h"

#include <QList>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSqlRecord;

// "商品资料编辑": a new product, or the one the list filled in; the hidden Id
// alone tells the two apart.  Stays open after a save, emptied for the next
// product.  Without the price right the purchase price is neither shown nor
// saved: the stored one stays.
class TEditJBZL : public VktForm
{
    Q_OBJECT
  public:
    TEditJBZL();

    QLabel *Panel1 = nullptr; // "新增商品资料" / "编辑商品资料"
    QList<QLineEdit *> Edits; // Edit1 .. Edit11, product fields 0 .. 10
    QList<QLabel *> Labels;   // Label1 .. Label11
    QLineEdit *Id = nullptr;  // hidden: the code being edited, empty for a new one
    QStringList Shown;        // the texts the product was opened with (empty for a new one)
    QLabel *Label13 = nullptr, *Label16 = nullptr;
    QLabel *Warn = nullptr;
    QPushButton *Button1 = nullptr; // "保存"
    QPushButton *SetMax = nullptr, *SetMini = nullptr;

    // Shown modally for the list: an empty row makes a new product; a row of the
    // list is edited, and the fields are emptied again on close.
    void Open(const QSqlRecord &row);
    // The list's search again after a save; set by the shell.
    std::function<void()> Saved;

  public slots:
    void FormShow();
    void Edit1Change();
    void Edit6Change();
    void Edit7Change();
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void PriceChange(int field);
    static void SetColour(QWidget *box, const QColor &colour);
};

extern TEditJBZL *EditJBZL;
