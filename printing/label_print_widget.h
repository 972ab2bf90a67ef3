#pragma once
// The two label buttons of the product list ("二维码打印" TForm14::Button1Click,
// "一维码打印" TForm14::Button2Click): the question and messages in boxes, a
// progress window that can cancel, the labels on the main window's serial
// printer.  search re-runs the product list's search and hands back its
// query (ADOQuery1).
#include "printing/product_labels.h"

#include <functional>

class QWidget;

namespace vkt
{

LabelRunResult LabelButtonClick(LabelKind kind, QWidget *parent, const std::function<PagedQueryModel *()> &search);

} // namespace vkt
