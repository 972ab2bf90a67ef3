#pragma once
// A finished read's rows held in memory behind a QSqlQuery: a plain
// QSqlQueryModel shows rows read on another connection and thread, and no
// statement of the gateway's is kept running for them.  The shared views
// reopened after a long write (the stock, the counted stock) are read this
// way beside the event loop: read through the gateway, tens of thousands of
// rows would stop the terminals' answers for a second or more.
#include "gateway.h"

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

class QSqlDriver;

namespace vkt
{

struct HeldRows {
    QSqlRecord fields; // names, no values
    QList<QVariantList> rows;
};

// An active SELECT of sql over held, before its first row.  driver only
// answers the model's questions on features (the gateway's own).  values
// are the ones sql was read with: whoever sets the model aside and opens it
// again (a restore) reads them back from the query.
QSqlQuery HeldRowsQuery(const QSqlDriver *driver, const QString &sql, HeldRows held, const QVariantList &values = {});

// Every row of sql (shared SQL form) read on a read connection of params
// while this thread's event loop keeps turning (user input waits).  False,
// with the driver's text in *error, when the read failed.
bool ReadHeldRowsBeside(const DbConnectParams &params, const QString &sql, const QVariantList &values, HeldRows *held,
                        QString *error = nullptr);

} // namespace vkt
