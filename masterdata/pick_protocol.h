#pragma once
// The pick protocol of the choosers as data: which caller receives a chosen
// warehouse, customer, product or order line, in which control or grid
// cells.  Callers are known by the names and tags they set, and their
// controls by object name, so the choosers include no caller's header; a
// control that is not built yet is skipped.
#include "core/session.h"

#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <vector>

namespace vkt
{

struct WarehouseCaller {
    const char *name;    // StorePickCaller
    const char *window;  // the caller's class
    const char *control; // the one-line edit that receives the warehouse
};
const std::vector<WarehouseCaller> &WarehouseCallers();
const WarehouseCaller *FindWarehouseCaller(const QString &name); // exact, case-sensitive

struct CellFromField {
    int column;        // cell of the caller grid's current row
    const char *field; // field of the chosen row
};

struct ProductCaller {
    const char *tag;    // ProductPickCaller
    const char *window; // the caller's class; its grid is sgPurDetail
    bool modal;
    std::vector<CellFromField> cells; // in the order they are written
};
const std::vector<ProductCaller> &ProductCallers();
const ProductCaller *FindProductCaller(const QString &tag);

struct ControlFromField {
    const char *control;
    const char *field;
};
// The customer pick: the outbound entry window alone.
extern const char *const kCustomerCallerWindow;
const std::vector<ControlFromField> &CustomerPickControls();
// The order-line pick: the order-check window alone.
extern const char *const kOrderLineCallerWindow;
const std::vector<CellFromField> &OrderLinePickCells();
// The grid of the product and order-line callers.
extern const char *const kCallerGrid;

// The warehouse pick of a click in the list: when the mode is "SELECT" it
// ends the pick (mode "NOR") and tells the target, null for a caller name
// not in the table; the list then closes.  In plain mode it does nothing.
struct WarehousePickStep {
    bool picks = false;
    const WarehouseCaller *target = nullptr;
};
WarehousePickStep TakeWarehousePick(QString &storePickMode, const QString &storePickCaller);

// The cells to write from a chosen row: fields that are missing or NULL are
// left out, numbers in the general form.
QList<QPair<int, QString>> CellWrites(const std::vector<CellFromField> &cells, const QSqlRecord &row);
// A field of the row as the receiving control's text: NULL or missing empty.
QString FieldText(const QSqlRecord &row, const char *field);

} // namespace vkt
