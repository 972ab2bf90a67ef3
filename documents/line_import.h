#pragma once
// The imports of inbound and outbound lines from the fixed files in the data
// folder: "入库导入.xls" / "出库导入.xls" (else the same name with ".xlsx")
// and the GBK tab texts "入库导入.txt" / "出库导入.txt".
//
// The whole file is read and checked first (the header's captions, then every
// row's values and defaults); only then is anything written, every row posted
// as a new line in one transaction.  A failure posts nothing and names the
// row, so running the import again cannot double any stock.  Nothing here
// processes window events: progress goes to a callback that repaints.
#include "core/spreadsheet_reader.h"
#include "db/gateway.h"
#include "documents/document_kind.h"
#include "documents/document_posting.h"
#include "documents/line_deletion.h"

#include <QString>
#include <QVector>
#include <functional>

namespace vkt {

class DbGateway;

enum class ImportSource { Spreadsheet, Text };

// "入库导入.xls", "出库导入.txt", ...: the name the question gives.
QString ImportFileName(DocumentKind kind, ImportSource source);
// The file in the folder; a spreadsheet is taken as ".xlsx" when no ".xls" is there.
QString ImportFilePath(DocumentKind kind, ImportSource source, const QString &folder);
// "是否确认导入 入库单文件'入库导入.xls' ？" and the like.
QString ImportQuestion(DocumentKind kind, ImportSource source);
// True where the busy guard comes before the question (the inbound
// spreadsheet import); the other imports ask first and then check it.
bool ImportGuardFirst(DocumentKind kind, ImportSource source);
// "正在导入资料    条数： " and the count, for the status bar.
QString ImportProgressText(int count);
QString ImportDoneText();        // "导入完成"
QString ImportFormatErrorText(); // "格式不对"

// The required captions, in the order the files usually hold them.
QStringList ImportCaptions(DocumentKind kind);

// One data row, checked: empty cells have their defaults; quantity and price
// stay texts, for the posting's rules.
struct ImportRow {
    int fileRow = 0; // the row's number in the file, the header being row 1
    QString barcode;
    QString productCode;
    QString quantityText;
    QString warehouse; // "CK001" when empty
    QString document;  // "DH001" when empty
    QString priceText; // outbound only
};

struct ImportPlan {
    bool ok = false;
    QString error; // ready to show: the reader's message, "格式不对", or a refused row
    int failedRow = 0; // the row refused, when one was
    DocumentKind kind = DocumentKind::Inbound;
    ImportSource source = ImportSource::Spreadsheet;
    QVector<ImportRow> rows; // rows with an empty barcode are left out
};

// Checks a table read from a file.
ImportPlan PlanLineImport(DocumentKind kind, ImportSource source, const SheetTable &table,
                          const BarcodeToCodeFn &toCode);
// Reads the file (ReadSpreadsheet or ReadTabText) and checks it.
ImportPlan ReadLineImport(DocumentKind kind, ImportSource source, const QString &path,
                          const BarcodeToCodeFn &toCode);

// Called as each row is taken into the set to post, with the number of rows
// taken so far, that row included.  It must not process events (a repaint is fine): the rows
// post inside one transaction.
using ImportProgressFn = std::function<void(int count)>;

struct ImportResult {
    bool ok = false;
    QString error;   // ready to show; names the row
    int posted = 0;  // rows posted (0 when !ok: nothing stays)
    int failedRow = 0; // the file row that failed, when one did
};

ImportResult PostLineImport(DbGateway &db, const ImportPlan &plan, const QString &employee,
                            const ImportProgressFn &progress = {});

// What the imports of every kind share.
// The named file in the folder; a spreadsheet is taken as ".xlsx" when no ".xls" is there.
QString ImportFileIn(const QString &folder, const QString &name, ImportSource source);
// ReadTabText or ReadSpreadsheet, by the source.
SheetReadResult ReadImportSource(ImportSource source, const QString &path, const QStringList &captions = {});
// The same, a row at a time.
SheetReadStatus ReadImportSourceRows(ImportSource source, const QString &path, const SheetRowHandler &rows,
                                     const QStringList &captions = {});
// "第n行（条码 b）导入失败，没有导入任何数据：" and why: a line that refused the file.
QString ImportLineFailure(int fileRow, const QString &barcode, const QString &error);
// Where a line stands in its file, for the failure message.
struct ImportLineRef {
    int fileRow = 0;
    QString barcode;
};
// Posts the lines in one transaction, post(i) writing line i, progress called
// before each; the first failure rolls back every line and is told with the
// line's row and barcode.
ImportResult PostImportLines(DbGateway &db, const QVector<ImportLineRef> &lines,
                             const std::function<PostingResult(int index)> &post, const ImportProgressFn &progress);

struct LineSetResult;
// The import's result of a set posted by line_set_posting.h, a refused line
// named by its row and barcode.  A failed statement names no line: then
// oneByOne posts the lines again one by one (the failure is rare, its cost
// no matter), so that the message names the line that fails, as before.
ImportResult ImportResultOf(const QVector<ImportLineRef> &lines, const LineSetResult &posted,
                            const std::function<ImportResult()> &oneByOne = {});

// "第n行（条码 b）导入失败，没有导入任何数据：数量过大" when a quantity is
// a number beyond the postings' bound (an EAN-13 scanned into the quantity
// column); empty when it is not.  Such a figure refuses the file: posted
// as a non-number it would become 1 or 0.
QString OversizedQuantityFailure(int fileRow, const QString &barcode, const QString &quantityText);

// An import's work on a database connection, progress called as it goes.
using ImportWork = std::function<ImportResult(DbGateway &db, const ImportProgressFn &progress)>;
// Runs work on a connection of its own, made from params, on a thread beside
// the event loop: the terminals keep being answered while the file is read
// and checked, and the write lock is held only for the set's statements.
// User input waits meanwhile, so the button cannot start a second run, and
// the run always ends whole (closing the window only hides it).  progress is
// called on this thread: for the first ten rows, every hundredth, and the last.
ImportResult RunImportBeside(const DbConnectParams &params, const ImportWork &work, const ImportProgressFn &progress);

// Read, check and post: what an import button does after its question and guard.
ImportResult RunLineImport(DbGateway &db, DocumentKind kind, ImportSource source, const QString &folder,
                           const QString &employee, const BarcodeToCodeFn &toCode,
                           const ImportProgressFn &progress = {});

} // namespace vkt
