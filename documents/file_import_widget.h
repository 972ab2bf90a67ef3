#pragma once
// The "导入EXCEL" and "导入TXT" buttons of the stocktake query, transfer
// query, order entry, order check entry and stock screen: one call each, with
// the window's message boxes and status line.  The import itself is
// document_file_import.h; this only gives it the window's side.
//
//   void TForm11::BitBtn2Click() {
//       vkt::ImportDocumentFile(this, StatusBar1, vkt::FileImportKind::Order, vkt::ImportSource::Spreadsheet);
//   }
#include "documents/document_file_import.h"

#include <functional>

class QLabel;
class QWidget;

namespace vkt
{

// showStatus sets the text of the window's status panel 0 and repaints it.
ImportResult ImportDocumentFile(QWidget *window, const std::function<void(const QString &)> &showStatus,
                                FileImportKind kind, ImportSource source);
// The same for a status line that is a label.
ImportResult ImportDocumentFile(QWidget *window, QLabel *statusBar, FileImportKind kind, ImportSource source);

} // namespace vkt
