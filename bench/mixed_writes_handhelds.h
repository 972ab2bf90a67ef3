#pragma once
// The handhelds of the mixed-writes soak and the terminal server they upload
// to: apart from the windows' code, whose names would clash with the
// terminal's.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace vkt
{
class LoginSession;
}

// One line a handheld uploaded and had acknowledged.
struct MixedUpload {
    QString kind; // RK, CK, YK, PD
    QString document, code, warehouse, target;
    double quantity = 0, price = 0;
    qint64 firstSentNs = 0, takenNs = 0; // on Now(): it committed somewhere in between
};

class MixedHandhelds
{
  public:
    // The session's database is open; folder holds the (absent) settings file.
    MixedHandhelds(vkt::LoginSession &session, const QString &folder);
    ~MixedHandhelds();
    bool Listen(QString *error);
    // How long a handheld waits for an answer before it connects again and
    // sends the packet again (30 s).  Before Start().
    void SetAnswerWait(int ms);
    // Handhelds whose data set's start was taken: a 21 without a data-set
    // number starts a data set each time it comes, so it is never sent twice.
    int PastStart() const;
    // Packets sent again because no answer came in time.
    int Unanswered() const;
    // The longest a packet went from its first sending to its answer, resends included.
    double LongestUntakenMs() const;
    // count handhelds upload lines of these products (sold at prices) and
    // warehouses, until Stop().
    void Start(int count, unsigned seed, const QStringList &products, const QList<double> &prices,
               const QStringList &warehouses);
    // Each handheld finishes the packet it has out (until it is taken); then
    // the last batch is let finish.
    void Stop();
    qint64 Now() const; // ns since the handhelds' clock started
    std::vector<MixedUpload> Taken() const;
    QStringList Failures() const;
    int Resends() const;  // answers "lost" and the packet sent again
    int NotTaken() const; // answers that named the packet sent as the one expected next
    int Reconnects() const;
    int RefusedTold() const; // the server told the user uploads were answered as not taken
    // The longest a handheld waited for an answer, and how many answers took
    // over half a second (a terminal is answered at once).
    double LongestWaitMs() const;
    int SlowAnswers() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
