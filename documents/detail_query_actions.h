#pragma once
// What the delete and import controls of the inbound and outbound detail
// query windows do, step by step, with the window's dialogs passed in: the
// rights, the busy guard, the question, the work, the messages and the
// re-query, in the order the windows run them.  A handler is one call:
//
//   void TForm4::N1Click() {
//       RunOneLineDelete(Db(), DocumentKind::Inbound, Form1->CurrentEmployee,
//                        <编号 of the grid's current row>, toCode, Ui());
//   }
#include "documents/line_deletion.h"
#include "documents/line_import.h"

#include <QString>
#include <QVariantList>
#include <functional>

namespace vkt {

class DbGateway;

// The window's side of an action.  None of them may process events while a
// transaction is open; ask and tell are called outside of any.
struct DetailQueryUi {
    std::function<bool(const QString &question)> ask; // Yes/No information box; true for Yes
    std::function<void(const QString &text)> tell;    // a message box
    std::function<void()> requery;                    // the window's query button (BitBtn1Click)
    std::function<void()> reopenStock;                // KC_ADOQuery back on the shared stock view
    ImportProgressFn progress;                        // status bar panel 0, repainted (ImportProgressText)
    std::function<void(int lines)> deleting;          // the same while a batch delete runs (DeleteProgressText)
};

// "删除" of the grid's menu: the super account only; the current row's 编号.
// shown: that row as the grid holds it; a line stored otherwise by now is
// not deleted, and the user is told to query again.
DeleteResult RunOneLineDelete(DbGateway &db, DocumentKind kind, const QString &currentEmployee,
                              const QString &keyText, const BarcodeToCodeFn &toCode, const DetailQueryUi &ui,
                              const QSqlRecord &shown = QSqlRecord());

// "批量删除": open to every employee; syncMode is the peer push's state text.
// detailSql and values: the detail statement the window's query runs now (its
// filters), with RK.* or CK.* among its columns.  The delete runs beside the
// event loop on a connection of its own (made from db's parameters), user
// input held back until it ends.
DeleteResult RunBatchDelete(DbGateway &db, DocumentKind kind, const QString &syncMode, const QString &detailSql,
                            const QVariantList &values, const BarcodeToCodeFn &toCode, const DetailQueryUi &ui);

// "导入EXCEL" and "导入TXT": open to every employee; the file in folder (the
// data folder).
ImportResult RunImportButton(DbGateway &db, DocumentKind kind, ImportSource source, const QString &syncMode,
                             const QString &folder, const QString &currentEmployee, const BarcodeToCodeFn &toCode,
                             const DetailQueryUi &ui);

} // namespace vkt
