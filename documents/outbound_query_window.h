#pragma once
#include "documents/detail_query_frame_widget.h"

// "出库明细查询": the saved outbound lines with their customers, line by
// line or summed per product code, document, warehouse and customer.
class TForm6 : public DetailQueryForm {
    Q_OBJECT
public:
    TForm6();

    QCheckBox *&CheckCKbar = CheckBar, *&CheckCKck = CheckCk, *&CheckCKdj = CheckDj, *&CheckCKbh = CheckBh,
              *&CheckCKnm = CheckNm, *&CheckCKdate = CheckDate;
    QLineEdit *&Check_CK_bar = Check_bar, *&Check_CK_ck = Check_ck, *&Check_CK_dj = Check_dj,
              *&Check_CK_bh = Check_bh, *&Check_CK_nm = Check_nm;
    QDateEdit *&Check_CK_date1 = Check_date1, *&Check_CK_date2 = Check_date2;
    QPushButton *&BitBtn5 = BatchDelete;
    QPushButton *&BitBtn4 = ReceiptButton; // "小票打印", hidden

public slots:
    void BitBtn5Click() { BatchDeleteClick(); }
    void BitBtn4Click() { ReceiptClick(); }
};

extern TForm6 *Form6;
