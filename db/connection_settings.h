#pragma once
// The settings a connection is opened with, the gateway's own and a second
// connection's that reads beside it (db/background_reader).
#include "gateway.h"

#include <QSqlDatabase>

namespace vkt
{

void SetConnectParams(QSqlDatabase &db, const DbConnectParams &params);

} // namespace vkt
