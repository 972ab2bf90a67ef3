#pragma once
// Pushing records to a peer server over its terminal port, posing as the
// terminal "COMPUTER": the record texts, the frames, the client that sends
// one record at a time, and the start of a run from a data window.
//
// Each record is applied at the peer once.  Every frame carries in field 3 a
// data-set number naming the run and the record; the record in flight goes
// as 21 on every new connection, and the peer answers a 21 whose number is
// the one it last applied as a repetition.  On one connection the packet
// numbers 1 to 20 keep the peer from taking a resent record twice.
//
// A lost connection is tried again every few seconds, a peer that says
// nothing useful is waited for; after a minute without progress the run ends
// and says how many records arrived.
#include "core/shared_state.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QSqlRecord;
class QTcpSocket;

namespace vkt
{

// One kind of push: its mode ("1" to "5"), record kind, completion message.
struct PushKindInfo {
    QString mode;
    QString recordKind; // "UD", "RK", "CK", "PD", "YK"
    QString doneText;   // the completion message
};
// nullptr for a mode outside "1" to "5".
const PushKindInfo *FindPushKind(const QString &mode);

struct PushRecord {
    QByteArray text;     // the upload record, GBK, without packet header and carriage return
    bool base64 = false; // its text values are Base64 of their GBK bytes
};

// The record of one row of a mode's data set.  The values are the row's
// texts, trimmed; without the price right the purchase price goes as "0".
PushRecord BuildPushRecord(const QString &mode, const QSqlRecord &row, bool priceRight);

// "C", the number as two digits, "RT", ",", the record, a carriage return.
QByteArray PushPacketField(int seq, const PushRecord &record);
// talk-<name>□COMPUTER□<packet>□<data set>[□base64]□■dd■ (CRC digits).
QByteArray PushFrame(const QString &serverName, int seq, const PushRecord &record, const QString &dataSet);

// The number an acknowledgement frame names (the peer's next expected
// packet), or -1 when it is none: not "talk", check digits wrong, fewer than
// three fields, or a third field that is no number.
int AckNumber(const QByteArray &frame);
inline int NextPushSeq(int seq) { return seq < 20 ? seq + 1 : 1; }

// A new run's name, and a record's data-set number in it (at most 30
// characters): unique enough that no other run, from any server, repeats it.
QString NewPushRunId();
QString PushDataSetNumber(const QString &runId, qint64 index);

// The client: one record in flight, sent again until the peer names the next
// number.  Everything on the GUI thread, driven by the socket and timers.
class PeerPushClient : public QObject
{
    Q_OBJECT
  public:
    struct Timing {
        int resendMs = 1000;   // a record without an answer goes again
        int connectMs = 5000;  // a connection attempt that takes longer is given up
        int reconnectMs = 3000; // pause between attempts after a lost connection
        int giveUpMs = 60000;  // no progress for this long ends the run
    };
    enum class End { Done, Cancelled, NoConnection, ConnectionLost, NoAnswer };
    Q_ENUM(End)

    explicit PeerPushClient(QObject *parent = nullptr);
    ~PeerPushClient() override;

    Timing timing;

    // Starts a run over the records; false (and nothing starts) when one runs
    // or there is nothing to send.  The connection is reused when it is up to
    // the same peer.
    bool Start(const QString &host, quint16 port, const QString &serverName, const QList<PushRecord> &records);
    // Ends the run at once.
    void Cancel();
    // Closes the connection (not during a run).
    void Disconnect();

    bool Running() const { return running_; }
    bool Connected() const;
    int Seq() const { return seq_; }
    int Acknowledged() const { return acked_; }
    int Total() const { return int(records_.size()); }
    QString RunId() const { return runId_; }

  signals:
    void Sending(int recordNo); // 1-based number of the record in flight, at every send
    void Advanced(int count); // records acknowledged so far
    void Finished(vkt::PeerPushClient::End end, int acknowledged, int total);

  private:
    void Connect();
    void OnConnected();
    void OnUnconnected();
    void OnReadyRead();
    void Send();
    void Finish(End end);

    QTcpSocket *socket_ = nullptr;
    QTimer resend_, connectLimit_, reconnect_, giveUp_;
    QString host_;
    quint16 port_ = 0;
    QString serverName_;
    QList<PushRecord> records_;
    QString runId_;
    QByteArray buffer_;
    int index_ = 0;
    int seq_ = 0;
    int acked_ = 0;
    bool running_ = false;
    bool everConnected_ = false; // in this run
    bool lostSinceProgress_ = false;
    bool closing_ = false; // our own abort: not a loss
    bool unfinished_ = false; // the last run ended before its last record was answered
};

// The text the user reads when a run ends.
QString PushEndText(const QString &mode, PeerPushClient::End end, int acknowledged, int total);

// The messages of the start.
inline const QString kPushConnectFailed = QStringLiteral("服务器连接失败，请确认服务器是否开启，或者服务器信息是否设置成功");
inline const QString kPushBusy = QStringLiteral("有数据正在同步，请稍等");
inline const QString kPushNothing = QStringLiteral("没有数据需要同步");
inline const QString kPushAsk = QStringLiteral("您将同步表格里边所有显示的数据，是否确定同步？");

// What the push window hands the start besides the data window.
struct PeerPushUi {
    std::function<void(const QString &)> inform;        // an information box
    std::function<bool(const QString &)> ask;           // Yes/No; true for Yes
    std::function<void(const QString &)> status;        // the push window's status bar
    std::function<void()> started;                      // a run began
    std::function<void(const PeerPushSource &)> ended;  // after a run ended (the box shown)
};
// The peer as the push window holds it.
struct PeerAddress {
    QString serverName, host, port; // as typed
};

// StartPeerSync: busy test, the window's query, the snapshot of its rows,
// the question, then the run.  The state is the shared push state the data
// windows read for their busy guard.
class PeerPushRun : public QObject
{
    Q_OBJECT
  public:
    PeerPushRun(PeerPushState &state, PeerPushUi ui, QObject *parent = nullptr);

    PeerPushClient &Client() { return client_; }
    // Gives the address of the peer at the moment of a start.
    std::function<PeerAddress()> Address;
    // Whether the session may see purchase prices.
    std::function<bool()> PriceRight;
    // A lookup holds no socket of ours, but a start ends it (LookupState).
    std::function<void()> EndLookup;

    void StartPeerSync(const PeerPushSource &source);
    const PeerPushSource &Source() const { return source_; }

  private:
    void OnFinished(PeerPushClient::End end, int acknowledged, int total);

    PeerPushState &state_;
    PeerPushUi ui_;
    PeerPushClient client_;
    PeerPushSource source_;
};

} // namespace vkt
