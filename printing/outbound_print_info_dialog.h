#pragma once
#include "printing/print_info_form_widget.h"
#include "printing/report_layout.h"

class QLineEdit;
class QPushButton;

// "出库单据打印信息输入": asks for the document-information line and the remark,
// fills the template holder (title, customer), loads the template of the page
// kind and opens its preview.  The outbound query window hands over its print
// state with ShowFor.
class TForm26 : public VktPrintInfoForm
{
    Q_OBJECT
  public:
    TForm26();

    int PrintPageKind = 0;
    int PrintPrinterIndex = -1;
    // The row of CK_ADOQuery under the query window's cursor; its customer
    // is the one printed.  Out of range reads as the first row.
    int CurrentRow = 0;

    // Takes the document's lines and the customer now, with the query
    // window's print state: the shared query may show other rows by the
    // time "确定" is pressed.
    void ShowFor(int pageKind, int printerIndex, int currentRow);
    QString LastError() const { return lastError_; }

  public slots:
    void FormShow();
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    QString lastError_;
    vkt::ReportRows lines_;
    QString customer_;
};

extern TForm26 *Form26;
