#pragma once
// The end the system asks for.  A shutdown or a service stop sends SIGTERM
// (a terminal SIGINT or SIGHUP); left to their default they end the program
// as a kill does, the database's log and the folder's lock left behind.
// Here the handler only writes the signal's number into a pipe of the
// program's own (write(2) is safe in a handler; nothing else is done
// there), and the event loop reads it and says so: the program then ends as
// after a close.  Only the first signal is told: a second one (a service
// stop, then a shutdown; Ctrl+C pressed twice) finds the program ending
// already and changes nothing, up to the process's very end.
#include <QList>
#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace vkt
{

class ExitSignals : public QObject
{
    Q_OBJECT
  public:
    // Takes SIGTERM, SIGINT and SIGHUP for the object's life; one object at
    // a time.  A signal the program was started ignoring (nohup, a job in
    // the background) stays ignored.
    explicit ExitSignals(QObject *parent = nullptr);
    // Gives the signals back as they were when none came; after one they
    // stay taken, doing nothing, until the process ends.
    ~ExitSignals() override;
    // False when the pipe could not be made: the signals keep their default.
    bool Taken() const { return notifier_ != nullptr; }
    static QList<int> Signals();
    // "SIGTERM" ...
    static const char *Name(int signalNumber);

  signals:
    // On the object's thread, once, for the first signal that came.
    void Received(int signalNumber);

  private:
    void Read();

    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
    struct Kept {
        int signalNumber;
        struct sigaction before;
        bool replaced;
    };
    QList<Kept> kept_;
};

} // namespace vkt
