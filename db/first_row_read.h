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

// The same on a read connection made from params (db/read_connections), on
// whatever thread calls it; ok false with the driver's text.
BackgroundAnswer ReadFirstRow(const DbConnectParams &params, const BackgroundRead &read);

// The same read on a read connection of its own while this thread's event
// loop keeps turning (user input waits): a count over a million rows.  Read
// on the gateway's connection when a second one would not see what it sees
// (a transaction open, an in-memory database) or the read there failed.
BackgroundAnswer ReadFirstRowBeside(DbGateway &db, const BackgroundRead &read);

} // namespace vkt
