#pragma once
// Shows a window of the window set modally: it blocks input to the other
// windows and returns once the window is hidden again (closing a window of
// the set only hides it).
class QWidget;

namespace vkt
{

void ShowModal(QWidget *window);

} // namespace vkt
