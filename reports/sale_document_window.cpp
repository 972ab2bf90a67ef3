#include "sale_document_window.h"

TForm24 *Form24 = nullptr;

TForm24::TForm24() : VktForm(QStringLiteral("销售单据"))
{
    Form24 = this;
}
