/*
 * Builds the outbound detail query on the shared form and publishes it as Form6.
 */
#include "outbound_query_window.h"

TForm6 *Form6 = nullptr;

TForm6::TForm6() : DetailQueryForm(vkt::DocumentKind::Outbound, QStringLiteral("出库明细查询"))
{
    Form6 = this;
}
