#pragma once
// Reading a query model to its last row, for prints and exports that need
// every row of a grid's query at once.
class QSqlQueryModel;

namespace vkt {

// Fetches the rest of the model's rows and returns how many it holds.  Ends
// when the query is not active (a model that never ran a query still says it
// can fetch more) or when a fetch adds no row.
int ReadModelToEnd(QSqlQueryModel *model);

} // namespace vkt
