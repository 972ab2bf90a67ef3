#pragma once
// The product list, editor and import without their windows: the search,
// the delete, the save and the import of JBZL rows, and the export's rows.
// The editor changes only the fields the user changed (a terminal may have
// changed others meanwhile); the import replaces a product's row (the old
// one deleted by exact code, the new one inserted) in one transaction, so a
// failed insert keeps the old row.  The purchase price (进价) follows the price right: without
// "show" it is neither shown, exported nor taken from a file, and the
// stored price stays (0 for a new product).
#include "core/list_export.h"
#include "core/session.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace vkt
{

class DbGateway;
class FixedColumns;
class SqlDialect;

constexpr int kPurchasePriceField = 5; // 进价
constexpr int kSalePriceField = 6;     // 售价

bool ShowsPurchasePrice(const QString &priceRight);

// The list's contains-search columns by drop-down entry: every field but 条码.
const FixedColumns &ProductSearchColumns();

struct ProductQuery {
    QString sql;
    QVariantList values;
};
// The code box is a pattern typed on purpose (a trailing "%" finds every code
// with that beginning); the other box "contains" in the entry's column.
// Blank boxes add nothing.
ProductQuery ProductSearch(const SqlDialect &dialect, const QString &codeText, int entry, const QString &containsText);

// Unknown: the COMMIT's answer was lost and PostgreSQL could not say
// whether it went through; the row may be gone (error: CommitUnknownText).
enum class ProductDeleteOutcome { Deleted, Refused, NoRow, Failed, Unknown };
// Deletes the product of exactly that code; only "01" deletes.
ProductDeleteOutcome DeleteProduct(DbGateway &db, const QString &employee, const QString &code,
                                   QString *error = nullptr);

// The eleven field values of one product, in field order, trimmed, prices
// as numbers.
struct ProductRow {
    QStringList texts; // 11 entries; the price entries are not used
    double purchasePrice = 0;
    double salePrice = 0;
};
// Replaces the product of code oldCode (empty: none) with row in one
// transaction.  keepStoredPrice: the purchase price stays what JBZL holds
// for row's code (0 when there is none).  error: CommitUnknownText when a
// COMMIT whose answer was lost may have stored it.
bool ReplaceProduct(DbGateway &db, const QString &oldCode, const ProductRow &row, bool keepStoredPrice,
                    QString *error = nullptr);

// A price box: empty is 0; false when the text is no number.
bool ProductPrice(const QString &typed, double *value);
// The live check's message: caption + " 只能填数字！", or empty.
QString PriceProblem(const QString &caption, const QString &typed);

enum class ProductSaveOutcome {
    Saved,
    EmptyCode,        // focus to the code
    BadPurchasePrice, // 进价 turns yellow
    BadSalePrice,     // 售价 turns yellow
    Duplicate,        // code turns red
    Failed,           // the database refused, or a lost COMMIT answer left it unknown (message says which); fields stay
    Changed,          // the stored product is no longer what the editor opened: nothing written
};
struct ProductSaveResult {
    ProductSaveOutcome outcome = ProductSaveOutcome::Failed;
    QString message; // for the editor's Warn panel
};
// typed: the eleven boxes as typed; id: the code being edited (empty: new).
// shown: the eleven texts the editor opened the product with; given, an edit
// writes only the fields the user changed, and refuses (Changed) when the
// product is gone or one of those fields was changed meanwhile by someone
// else (a terminal's upload).  Without it the product is replaced whole.
ProductSaveResult SaveProduct(DbGateway &db, const QStringList &captions, const QString &priceRight,
                              const QStringList &typed, const QString &id, const QStringList &shown = {});

// The export: every product, "JBZL" rows of ten or eleven columns.
ListExport ProductExport(const QString &folder, const QString &stamp, const QString &priceRight);
QStringList ProductExportFields(const QString &priceRight);

// The import.
enum class ProductImportOutcome { Done, NoPath, UnknownKind, Unreadable, HeaderRefused, RowFailed, Cancelled };
struct ProductImportResult {
    ProductImportOutcome outcome = ProductImportOutcome::Done;
    int count = 0;     // rows imported
    int failedRow = 0; // the file's line of the row that failed (the header is line 1)
    QString message;   // for the window's panel
    bool SearchAgain() const
    {
        return outcome == ProductImportOutcome::Done || outcome == ProductImportOutcome::RowFailed ||
               outcome == ProductImportOutcome::Cancelled;
    }
};
// The captions a file must name: all eleven, or ten without 进价 when the
// purchase price is not shown.
QStringList ProductImportCaptions(const QStringList &captions, const QString &priceRight);
// .xls and .xlsx are spreadsheets, .txt GBK tab text; every row with a code
// replaces that product, in batches of one transaction each; progress(count)
// before the first batch (0) and after each batch's commit, with no
// transaction open: false stops the import there (Cancelled), the batches so
// far kept whole.
// The file is read whole first, through beside when given (the window runs
// it on a thread of its own, so a large sheet does not stop the event loop).
ProductImportResult ImportProducts(DbGateway &db, const QString &path, const QStringList &captions,
                                   const QString &priceRight, const std::function<bool(int count)> &progress = {},
                                   const std::function<void(const std::function<void()> &read)> &beside = {});

// The import as the window runs it, the event loop turning meanwhile (the
// terminals are answered): the file is read and checked, and the batches
// written, on a thread and a connection of its own (made from db's
// parameters), and progress(count) is queued to this thread.  Only when that
// connection cannot be opened do the batches go through db here, events let
// in after each progress(count).  stopped, asked here after progress, true:
// the import stops after the batch under way (Cancelled); asked true before
// the first, it writes nothing.
ProductImportResult ImportProductsBesideEventLoop(DbGateway &db, const QString &path, const QStringList &captions,
                                                  const QString &priceRight,
                                                  const std::function<void(int count)> &progress = {},
                                                  const std::function<bool()> &stopped = {});

extern const QString kImportNoPath; // "请先 选择 要导入的文件！"

} // namespace vkt
