/*
 * Pulls every remaining row of a query model in batches, stopping when the query is inactive or a
 * batch adds none.
 */
#include "model_reading.h"

#include <QSqlQuery>
#include <QSqlQueryModel>

namespace vkt {

int ReadModelToEnd(QSqlQueryModel *model)
{
    if (!model)
        return 0;
    while (model->query().isActive() && model->canFetchMore()) {
        const int before = model->rowCount();
        model->fetchMore();
        if (model->rowCount() == before)
            break;
    }
    return model->rowCount();
}

} // namespace vkt
