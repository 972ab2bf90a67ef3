#pragma once
// The terminals' read requests (QUERY, the app's product look-up) answered
// on a connection of their own, on a thread of their own: on PostgreSQL each
// statement is a round trip to the database server, and the event loop must
// not stop for them while fifty handhelds scan.
//
// One thread takes the requests in the order they came, and their answers
// are written on the GUI thread in that order: a device, which has one
// request out at a time, gets its answers in its order.  Every read is a new
// statement, so it sees every commit before it: a QUERY sent after an
// upload's acknowledgement (which goes out only after the commit) sees the
// upload.  A read that fails on a lost connection is not answered, as on the
// program's own connection; when the connection cannot be opened again the
// program's connection monitor hears of it and stops the server.
//
// Before a restore swaps the database the requests still waiting are
// dropped (the server closes their connections) and the thread's connection
// is closed after the read under way; the next request opens it again.  A
// database in memory, which has no second connection, is read on the GUI
// thread as before.
#include "terminal/terminal_server.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <memory>

namespace vkt {

class LoginSession;

class BesideReads : public QObject {
    Q_OBJECT
public:
    // The answer to a request, read through the session given; throws when
    // the request is not to be answered.
    using Reply = QByteArray (*)(LoginSession &, const RequestContext &);

    // Made by InstallQueryHandlers as a child of the server.
    BesideReads(TerminalServer &server, LoginSession &session);
    ~BesideReads() override;

    // Answers rq with reply, beside the event loop where it can.
    void Answer(RequestContext &rq, Reply reply);

    // Requests taken whose answer (or silence) has not come back yet.
    int Outstanding() const { return outstanding_; }

private:
    struct Job;
    struct Thread;
    void RunOnThread(const std::shared_ptr<Job> &job);
    void Finish(const Job &job);
    void CloseConnection();

    LoginSession &session_;
    std::unique_ptr<Thread> thread_;
    // Moved on by a close: a request taken before it is dropped.
    std::atomic<int> epoch_{0};
    int outstanding_ = 0;
};

} // namespace vkt
