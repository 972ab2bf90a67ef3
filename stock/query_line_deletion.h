#pragma once
// Deleting one saved stocktake, transfer or order line from its query window,
// with what the line moved taken back: a stocktake line's quantity out of the
// counted stock PDTJ, a transfer line's back from the target to the source
// warehouse in KC.  The line is read by its key inside the transaction, so
// the figures come from the stored row, not the grid; a line that is gone
// already moves nothing.  Each delete is one transaction: on any failure
// every table stays as it was.
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <optional>

namespace vkt
{

class DbGateway;

// The session's barcode rule: the product code of a line whose 编码 is empty.
using CodeOfBarcode = std::function<QString(const QString &barcode)>;

struct LineDeleteResult {
    bool ok = false;
    QString error;
    bool changed = false; // the stored line is not the row shown: nothing deleted
    bool commitUnknown = false; // COMMIT's answer lost, not found out: the line may be gone (error says so)
};

// shown: the grid's row the user confirmed; a stored line whose quantity or
// warehouses differ from it is not deleted.  An empty record checks nothing.
LineDeleteResult DeleteStocktakeLine(DbGateway &db, qint64 key, const CodeOfBarcode &toCode,
                                     const QSqlRecord &shown = QSqlRecord());
LineDeleteResult DeleteTransferLine(DbGateway &db, qint64 key, const CodeOfBarcode &toCode,
                                    const QSqlRecord &shown = QSqlRecord());
LineDeleteResult DeleteOrderLine(DbGateway &db, qint64 key);

} // namespace vkt
