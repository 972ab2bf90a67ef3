#pragma once
#include "core/form_base_widget.h"
#include "printing/outbound_layouts.h"

// "出库单打印": the outbound continuous-paper form (240 x 140 mm).  Outbound documents print through the
// templates, so nothing prints this form; the window carries it as the
// inbound ones carry theirs.
class TCKprint241_2 : public VktForm
{
    Q_OBJECT
  public:
    TCKprint241_2();

    vkt::ReportForm &QuickRep1; // labels keep their texts from one print to the next
};

extern TCKprint241_2 *CKprint241_2;
