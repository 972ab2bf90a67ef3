#pragma once
// Uploaded records the three-attempt skip took: answered to the terminal
// (which then deletes them) although the database refused them, so each is
// kept whole in the table SKIPREC, where the desktop shows how many there
// are and which (the main window's status bar), beside the "Warn|Upload
// record skipped" line of the communication log.
#include "db/gateway.h"

#include <QList>
#include <QString>

namespace vkt {

inline const char *kSkippedRecordTable = "SKIPREC";

struct SkippedRecord {
    QString deviceId;
    int packetNo = 0;
    QString record; // the record's text as received
    bool base64 = false;
    QString message; // the database's message of the last refusal
    QString time;    // "yyyy-MM-dd HH:mm:ss"
};

// Writes the row, inside the caller's transaction.
bool StoreSkippedRecord(DbGateway &db, const SkippedRecord &r);

// How many records are kept, and the latest of them, newest first.
struct SkippedSummary {
    bool ok = false;
    int count = 0;
    QList<SkippedRecord> latest;
};
SkippedSummary ReadSkippedSummary(DbGateway &db, int latest = 5);

// The status panel's text (empty while nothing was skipped) and its tip.
QString SkippedIndicatorText(const SkippedSummary &s);
QString SkippedIndicatorTip(const SkippedSummary &s);

} // namespace vkt
