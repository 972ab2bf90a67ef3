#pragma once
// The "导入EXCEL" and "导入TXT" buttons of the stocktake query, transfer
// query, order entry, order check entry and stock screen: one call each, with
// the window's message boxes and status line.  The import itself is
// document_file_import.h; this only gives it the window's side.
//
//   void TForm11::BitBtn2Click() {
//       vkt::ImportDocumentFile(this, StatusBar1, vkt::FileImportKind::Order, vkt::ImportSource::Spreadsheet);
//   }
//
// The ten buttons: TForm34 Button4 / Button5 (Stocktake), TForm9 Button2 /
// Button3 (Transfer), TForm11 BitBtn2 / BitBtn1 (Order), TForm25 Button2 /
// Button3 (Check), TForm12 BitBtn2 / BitBtn4 (Stock); the first of each pair
// is the spreadsheet, the second the text file.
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
