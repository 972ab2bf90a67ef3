/*
 * Inbound detail query window, a DetailQueryForm of the inbound kind, kept as Form4.
 */
#include "inbound_query_window.h"

TForm4 *Form4 = nullptr;

TForm4::TForm4() : DetailQueryForm(vkt::DocumentKind::Inbound, QStringLiteral("入库明细查询"))
{
    Form4 = this;
}
