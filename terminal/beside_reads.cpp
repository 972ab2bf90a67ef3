#include "beside_reads.h"

#include "core/session.h"
#include "db/gateway.h"

#include <QPointer>
#include <QTcpSocket>
#include <QThread>

namespace vkt {

// One request: what the reply reads of the session, copied as it was when
// the request came.
struct BesideReads::Job {
    RequestContext rq; // without its socket: that stays on the GUI thread
    QPointer<QTcpSocket> socket;
    Reply reply = nullptr;
    int epoch = 0;
    DbConnectParams params;
    QString priceRight;
    QHash<QString, QString> viewSql;
    std::array<std::array<SendBackColumn, 5>, 5> sendBack{};
    // Back from the thread.
    bool answered = false;
    QByteArray answer;
    QStringList log;
    bool lost = false;
    bool lostInRead = false; // the read's failure is logged already
    QString lostError;
};

// The read thread and its session (its connection, log and monitor), made
// and ended on the thread, as Qt SQL wants of a connection.
struct BesideReads::Thread {
    QThread thread;
    QObject *anchor = nullptr; // lives on the thread: requests are queued to it
    std::unique_ptr<LoginSession> session;
};

BesideReads::BesideReads(TerminalServer &server, LoginSession &session) : QObject(&server), session_(session)
{
    session_.SetSideConnectionCloser(this, [this] { CloseConnection(); });
}

BesideReads::~BesideReads()
{
    session_.SetSideConnectionCloser(this, nullptr);
    if (!thread_)
        return;
    ++epoch_; // what waits is not read
    Thread *t = thread_.get();
    QMetaObject::invokeMethod(
        t->anchor,
        [t] {
            t->session.reset();
            delete t->anchor;
        },
        Qt::BlockingQueuedConnection);
    t->thread.quit();
    t->thread.wait();
}

void BesideReads::CloseConnection()
{
    ++epoch_;
    if (!thread_)
        return;
    // Behind the read under way, which ends first; the ones after it are dropped.
    Thread *t = thread_.get();
    QMetaObject::invokeMethod(
        t->anchor,
        [t] {
            if (t->session)
                t->session->Db().Close();
        },
        Qt::BlockingQueuedConnection);
}

void BesideReads::Answer(RequestContext &rq, Reply reply)
{
    const DbConnectParams &params = session_.Db().Params();
    if (params.kind == DbKind::Access && params.file == QLatin1String(":memory:")) {
        QByteArray answer;
        try {
            answer = reply(session_, rq);
        } catch (const std::exception &) {
            return; // unanswerable: the terminal asks again
        }
        rq.Reply(answer);
        return;
    }
    auto job = std::make_shared<Job>();
    job->rq = rq;
    job->rq.socket = nullptr;
    job->socket = rq.socket;
    job->reply = reply;
    job->epoch = epoch_;
    job->params = params;
    job->priceRight = session_.PriceRight;
    job->viewSql = session_.ViewSql;
    job->sendBack = session_.SendBackColumns;
    if (!thread_) {
        thread_ = std::make_unique<Thread>();
        thread_->thread.setObjectName(QStringLiteral("vkt-terminal-reads"));
        thread_->thread.start();
        thread_->anchor = new QObject;
        thread_->anchor->moveToThread(&thread_->thread);
    }
    ++outstanding_;
    QMetaObject::invokeMethod(thread_->anchor, [this, job] { RunOnThread(job); }, Qt::QueuedConnection);
}

void BesideReads::RunOnThread(const std::shared_ptr<Job> &job)
{
    Thread *t = thread_.get();
    if (job->epoch == epoch_) {
        if (!t->session) {
            t->session = std::make_unique<LoginSession>();
            t->session->Db().SetBeside(true);
        }
        LoginSession &w = *t->session;
        w.PriceRight = job->priceRight;
        w.ViewSql = job->viewSql;
        w.SendBackColumns = job->sendBack;
        w.LoggedIn = true;
        // Not open yet, closed for a restore, lost, or the server's database moved.
        if (w.DbConnected != 1 || !w.Db().IsOpen() || !(w.Db().Params() == job->params)) {
            w.Db().Close();
            w.DbConnected = w.Db().Open(job->params, &job->lostError) ? 1 : 0;
            job->lost = w.DbConnected != 1;
        }
        // A connection the database server ended while it sat idle (a
        // restart at night) fails at its first statement: opened again at
        // once, the request is read again on the new one, so the terminal
        // is answered now instead of waiting out its timeout in silence.
        for (int attempt = 1; attempt <= 2 && !job->lost && !job->answered; ++attempt) {
            try {
                job->answer = job->reply(w, job->rq);
                job->answered = true;
            } catch (const std::exception &) {
                // Unanswerable (a missing field, a rejected statement): the
                // terminal asks again; the gateway has logged a failed statement.
            }
            if (w.DbConnected == 1)
                break;
            // Lost during the read: a connection that comes back at once
            // takes the request again (once); else the program's monitor
            // is told, and stops the server.
            w.Monitor().TestConnect().stop();
            if (w.Db().Reopen(&job->lostError)) {
                w.DbConnected = 1;
                w.Log().Add(QStringLiteral("Warn|Reconnect OK ..."));
            } else {
                job->lost = true;
                job->lostInRead = true;
            }
        }
        job->log = w.Log().TakeLines();
    }
    QMetaObject::invokeMethod(this, [this, job] { Finish(*job); }, Qt::QueuedConnection);
}

void BesideReads::Finish(const Job &job)
{
    --outstanding_;
    CommLog &log = session_.Log();
    for (const QString &line : job.log)
        log.Add(line);
    if (job.lost && job.epoch == epoch_) {
        // The database is gone for the read too: the monitor stops the
        // server and brings it back with the connection.
        if (job.lostInRead)
            session_.Monitor().MarkLost();
        else
            session_.Monitor().ExecuteComplete(kAdoEFail, QString(), job.lostError);
    }
    if (!job.answered || !job.socket || job.socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Out now, not at the socket's next turn of the event loop.
    SendNow(job.socket, job.answer);
}

} // namespace vkt
