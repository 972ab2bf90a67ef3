#include "employee_list_window.h"

TForm13 *Form13 = nullptr;

TForm13::TForm13() : VktForm(QStringLiteral("员工资料管理"))
{
    Form13 = this;
}
