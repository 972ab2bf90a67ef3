#pragma once
#include "core/form_base_widget.h"
#include "printing/inbound_layouts.h"

// "入库单打印": the inbound continuous-paper form (240 x 140 mm).  The report itself is
// GUI-free and shared with the remote print; this window opens its preview.
class TRKprint241_2 : public VktForm
{
    Q_OBJECT
  public:
    TRKprint241_2();

    vkt::ReportForm &QuickRep1; // labels keep their texts from one print to the next
    int PrinterIndex = -1;      // into PrinterNames; -1 the default printer

    // Opens the preview of the document's rows on the given paper (mm).
    void Preview(QSizeF paperMm, const vkt::ReportData &rows);
};

extern TRKprint241_2 *RKprint241_2;
