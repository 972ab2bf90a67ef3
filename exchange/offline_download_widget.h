#pragma once
// The download buttons' dialogs for the handheld files: the folder question,
// the progress text in a label of the window, and the information boxes.
#include "exchange/offline_files.h"

class QLabel;
class QWidget;

namespace vkt
{

// Boxes and the folder dialog over parent, progress in label.  The label is
// repainted by hand: the writers do not hand the event loop a turn.
HandheldDownloadUi HandheldDownloadUiFor(QWidget *parent, QLabel *progress);

} // namespace vkt
