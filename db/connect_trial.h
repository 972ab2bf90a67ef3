#pragma once
// Whether a database takes a connection, asked on a thread of its own: a
// throwaway connection with the same settings is opened there and closed
// again.  The driver's connect (a host that does not answer, a name that
// does not resolve, a server still starting up) then never holds the event
// loop; only once the trial got in does the gateway open its own connection,
// which then takes as long as one login on a server that answers.
#include "gateway.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <memory>

namespace vkt
{

class ConnectTrial : public QObject
{
    Q_OBJECT
  public:
    // The trial gives up after timeoutMs, whatever the driver still waits
    // for (its own timeout leaves out the host name's look-up): the thread
    // ends on its own later and its answer is dropped.
    ConnectTrial(const DbConnectParams &params, int timeoutMs, QObject *parent = nullptr);
    ~ConnectTrial() override;

    void Start();
    bool Running() const { return running_; }

    // The text of a trial that ran out of time.
    static QString TimeoutText(int timeoutMs);

  signals:
    // ok, or the driver's message (or TimeoutText) in error.
    void Finished(bool ok, const QString &error);

  private:
    struct Outcome;
    void End(bool ok, const QString &error);
    DbConnectParams params_;
    int timeoutMs_;
    bool running_ = false;
    QTimer deadline_;
    std::shared_ptr<Outcome> outcome_;
};

// A trial waited for, the event loop running meanwhile with flags (windows
// repaint, timers and sockets are served).  False with the reason in *error.
bool TryConnectBeside(const DbConnectParams &params, int timeoutMs, QString *error = nullptr,
                      QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents);

} // namespace vkt
