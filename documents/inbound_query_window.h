#pragma once
#include "documents/detail_query_frame_widget.h"

// "入库明细查询": the saved inbound lines, line by line or summed per product
// code, document and warehouse.
class TForm4 : public DetailQueryForm {
    Q_OBJECT
public:
    TForm4();

    QCheckBox *&CheckRKbar = CheckBar, *&CheckRKck = CheckCk, *&CheckRKdj = CheckDj, *&CheckRKbh = CheckBh,
              *&CheckRKnm = CheckNm, *&CheckRKdate = CheckDate;
    QLineEdit *&Check_RK_bar = Check_bar, *&Check_RK_ck = Check_ck, *&Check_RK_dj = Check_dj,
              *&Check_RK_bh = Check_bh, *&Check_RK_nm = Check_nm;
    QDateEdit *&Check_RK_date1 = Check_date1, *&Check_RK_date2 = Check_date2;
    QPushButton *&BitBtn4 = BatchDelete;

public slots:
    void BitBtn4Click() { BatchDeleteClick(); }
};

extern TForm4 *Form4;
