#pragma once
// Uploaded records the three-attempt skip took: answered to the terminal
// (which then deletes them) although the database refused them, so each is
// kept whole in the table SKIPREC, where the desktop shows how many there
// are and which (the main window's status bar, and the list its click
// opens), beside the "Warn|Upload record skipped" line of the communication
// log.  A clerk checks each, enters it by hand and deletes it from the list.
#include "core/spreadsheet_export.h"
#include "db/gateway.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace vkt {

class BackgroundReader;

inline const char *kSkippedRecordTable = "SKIPREC";

struct SkippedRecord {
    QString deviceId;
    int packetNo = 0;
    QString record; // the record's text as received
    bool base64 = false;
    QString message; // the database's message of the last refusal
    QString time;    // "yyyy-MM-dd HH:mm:ss"
    qint64 id = 0;   // the row's key; 0 before it is stored
    bool operator==(const SkippedRecord &) const = default;
};

// Writes the row, inside the caller's transaction.
bool StoreSkippedRecord(DbGateway &db, const SkippedRecord &r);

// How many records are kept, and the latest of them, newest first.
struct SkippedSummary {
    bool ok = false;
    int count = 0;
    qint64 newestId = 0; // 0 while there are none
    QList<SkippedRecord> latest;
};
SkippedSummary ReadSkippedSummary(DbGateway &db, int latest = 5);

// What happened to them and what to do about them, the same in the tip and
// the list.
extern const QString kSkippedWhat;
extern const QString kSkippedAdvice;

// The database's message for reading: without the driver's words that
// records kept before they were dropped still hold.
QString SkippedMessageReadable(const QString &message);

// The status panel's text (empty while nothing was skipped) and its tip.
QString SkippedIndicatorText(const SkippedSummary &s);
QString SkippedIndicatorTip(const SkippedSummary &s);

// The record for reading: a Base64 record with the fields the posting
// decodes decoded (a field that does not decode as sent); any other as stored.
QString SkippedRecordReadable(const QString &record, bool base64);

// The newest records first, at most limit of them (the list shows that many;
// the count tells how many there are).
struct SkippedList {
    bool ok = false;
    QString error;
    int count = 0;
    QList<SkippedRecord> rows;
};
SkippedList ReadSkippedRecords(DbGateway &db, int limit);

// Deletes the records the user chose, as they were shown, in one
// transaction: each is read and locked by its key first, and when one is gone
// or differs from what was shown nothing is deleted ("数据已被修改，请重新查询").
struct SkippedDeleteResult {
    bool ok = false;
    QString error;
    bool changed = false;       // a chosen record was gone or changed: nothing deleted
    bool commitUnknown = false; // COMMIT's answer lost: they may be gone (error says so)
    int deleted = 0;
};
SkippedDeleteResult DeleteSkippedRecords(DbGateway &db, const QList<SkippedRecord> &shown);

// The list's columns, in the list and the export alike.
QStringList SkippedListCaptions();
// One record's cells under those captions.
QStringList SkippedListCells(const SkippedRecord &r);

// "跳过记录-yyyyMMddHHmmss.TXT"
QString SkippedExportFileName(const QDateTime &now);
// Every record, newest first, into path: the captions, then one line per
// record, tab-separated, GBK, CR LF, saved whole (mode 0644 as every export).
// Read on a connection of its own made from params: any thread may run it.
ExportResult ExportSkippedRecords(const DbConnectParams &params, const QString &path);

// Keeps the panel following the table: Recount() reads now (after a skip,
// the list's delete, a restore or clear, a reconnect); and every kCheckMs the
// count and newest key are read beside the event loop on a connection of
// their own, the program's connection read again only when they changed.
class SkippedRecordsWatch : public QObject
{
    Q_OBJECT
  public:
    explicit SkippedRecordsWatch(DbGateway &db, QObject *parent = nullptr);
    ~SkippedRecordsWatch() override;

    static constexpr int kCheckMs = 30000;
    QTimer &Timer() { return timer_; }
    // Reads the summary on the program's connection and tells it.
    void Recount();
    // The timer's look, beside the event loop; nothing while the connection is
    // closed or inside a transaction, or while a wait beside runs (a restore).
    void Check();
    const SkippedSummary &Summary() const { return summary_; }

  signals:
    void Changed(const vkt::SkippedSummary &summary);

  private:
    DbGateway &db_;
    QTimer timer_;
    SkippedSummary summary_;
    std::unique_ptr<BackgroundReader> reader_;
    quint64 job_ = 0;
};

} // namespace vkt
