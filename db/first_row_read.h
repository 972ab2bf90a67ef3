#pragma once
// A read's first row on the gateway's own connection, in the form the
// background reader answers in: whoever turns an answer into figures does
// it one way, read here or beside.
#include "background_reader.h"

namespace vkt
{

class DbGateway;

// ok false with the gateway's text when the statement was refused.
BackgroundAnswer ReadFirstRow(DbGateway &db, const BackgroundRead &read);

} // namespace vkt
