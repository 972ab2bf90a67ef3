#pragma once
// The imports of stocktaking lines, transfers, orders, order checks and stock
// figures from the fixed files in the data folder ("盘点导入.xls",
// "移库导入.txt", "订单.xls", ...; a spreadsheet is taken as ".xlsx" when no
// ".xls" is there), and what their "导入EXCEL" and "导入TXT" buttons do.
//
// As with the inbound and outbound imports (line_import.h), the whole file is
// read and checked first; only then is anything written, every line posted in
// one transaction.  A failure posts nothing and names the line, so running the
// import again posts every line once.  Nothing here processes window events.
#include "documents/line_import.h"
#include "documents/quantity_rules.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace vkt {

class DbGateway;
class LoginSession;

enum class FileImportKind { Stocktake, Transfer, Order, Check, Stock };

// What sets one kind apart; the two members of a pair share it.
struct FileImportDescriptor {
    FileImportKind kind;
    QString kindWord;    // in the question: "盘点单", "移库单", "订单", "验单", "库存单"
    QString stem;        // the file name without extension: "盘点导入", ...
    QStringList captions; // required, in matching order; 条码 first
    int quantityColumn;   // index into captions
    int warehouseColumn;  // -1 when the kind has none
    int targetColumn;     // the transfer's 目的仓库, else -1
    int documentColumn;   // 单号, 移库单号 or 单据, else -1
    QString warehouseDefault; // for an empty warehouse; empty: none
    QString documentDefault;  // for an empty number; empty: none
    QuantityRule sheetRule, textRule;
    bool cutBarcode;       // the product code is the cut barcode
    QString busyKind;      // the peer push kind that refuses it ("4", "5"), or empty
    bool guardText;        // the text member is guarded as well as the spreadsheet
    QStringList views;     // ViewSql keys of the views set back at the end, in order
};

const FileImportDescriptor &FileImportDescriptorFor(FileImportKind kind);

// "盘点导入.xls", "订单.txt", ...: the name the question gives.
QString FileImportName(FileImportKind kind, ImportSource source);
// The file in the folder; a spreadsheet is taken as ".xlsx" when no ".xls" is there.
QString FileImportPath(FileImportKind kind, ImportSource source, const QString &folder);
// "是否确认导入 盘点单文件'盘点导入.xls' ？" and the like.
QString FileImportQuestion(FileImportKind kind, ImportSource source);
// The push kind that refuses this member, or empty.
QString FileImportBusyKind(FileImportKind kind, ImportSource source);

// One data line, checked: empty texts have their defaults, the quantity stays
// a text for the quantity rule.
struct FileImportLine {
    int fileRow = 0; // the line's number in the file, the header being 1
    QString barcode;
    QString productCode;
    QString quantityText;
    QString warehouse; // stocktake and stock: the warehouse; transfer: the source
    QString target;    // transfer only
    QString document;
};

struct FileImportPlan {
    bool ok = false;
    QString error;     // ready to show: the reader's message, "格式不对", or a refused line
    int failedRow = 0; // the line refused, when one was
    FileImportKind kind = FileImportKind::Stocktake;
    ImportSource source = ImportSource::Spreadsheet;
    QVector<FileImportLine> lines; // lines with an empty barcode are left out
};

// Checks a table read from a file.
FileImportPlan PlanFileImport(FileImportKind kind, ImportSource source, const SheetTable &table,
                              const BarcodeToCodeFn &toCode);
// Reads the file and checks it.
FileImportPlan ReadFileImport(FileImportKind kind, ImportSource source, const QString &path,
                              const BarcodeToCodeFn &toCode);
// Posts every line in one transaction; progress as for the line imports.
ImportResult PostFileImport(DbGateway &db, const FileImportPlan &plan, const QString &employee,
                            const ImportProgressFn &progress = {});
ImportResult RunFileImport(DbGateway &db, FileImportKind kind, ImportSource source, const QString &folder,
                           const QString &employee, const BarcodeToCodeFn &toCode,
                           const ImportProgressFn &progress = {});

// ---- the buttons ----

// "查询结果    条数： " and the count: the stock spreadsheet member's last status.
QString FileImportCountText(int rows);

// The window's side of an import.  None of them may process events while the
// transaction is open; ask and tell are called outside of it.
struct FileImportUi {
    std::function<bool(const QString &question)> ask; // Yes/No information box; true for Yes
    std::function<void(const QString &text)> tell;    // a message box
    ImportProgressFn progress;                        // status panel 0, repainted (ImportProgressText)
    std::function<void(const QString &viewKey)> reopenView; // a shared view back on its ViewSql text
    std::function<void(const QString &text)> status;        // status panel 0 at the end
    std::function<int()> stockRows; // rows of the re-opened stock view (the stock spreadsheet member)
};

// "导入EXCEL" and "导入TXT" of the stocktake query, transfer query, order
// entry, order check entry and stock screen: the question, the busy guard,
// the import of the file in folder (the data folder), the views set back,
// "导入完成" and the status line.  syncMode is the peer push's state text.
ImportResult RunFileImportButton(DbGateway &db, FileImportKind kind, ImportSource source, const QString &syncMode,
                                 const QString &folder, const QString &currentEmployee,
                                 const BarcodeToCodeFn &toCode, const FileImportUi &ui);

// The rows of a shared view's full statement, counted by the database; -1 when refused.
int SharedViewRowCount(LoginSession &session, const QString &viewKey);

} // namespace vkt
