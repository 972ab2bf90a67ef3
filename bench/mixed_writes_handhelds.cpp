/*
 * Runs a load test in which several threads each act as a handheld terminal, sending framed,
 * GBK-encoded stock records over TCP to a local bench server and resending each packet until it is
 * taken. Each thread runs Impl::Run with its own seeded generator. The answers come from the event
 * loop of the thread that calls Stop, so Stop keeps that loop running until every handheld has
 * finished, and only then joins. All threads share the Impl: counters are atomics, while taken
 * uploads and failure texts sit behind one mutex. Listen must come before Start so that Run can
 * read the server's port.
 */
#include "mixed_writes_handhelds.h"

#include "bench_server.h"
#include "core/gbk.h"
#include "core/terminal_frame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace vkt;

namespace
{
const QString kTime = QStringLiteral("2026-12-14 10:00:00");

// Gives the packet number the server should answer with: 1 to 19 step up by one, while 20 and
// above, including the data set's start 21, wrap to 1. So NextAfter(5) is 6 and NextAfter(21) is
// 1.
int NextAfter(int p)
{
    return p >= 20 ? 1 : p + 1;
}

// Aborts any current connection before dialling localhost, so a call on a live socket is also a
// forced drop; it waits up to 10 s to connect.
bool Connect(QTcpSocket &s, quint16 port)
{
    s.abort();
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(10000);
}

// The number the server expects next, or -1 when no answer came within waitMs.
int ReadAnswer(QTcpSocket &s, int waitMs)
{
    QByteArray reply;
    QElapsedTimer waited;
    waited.start();
    // Reads until at least one frame mark has arrived; each wait uses only what is left of waitMs,
    // and never less than 1 ms.
    while (SplitAtMark(reply, FrameMark).size() < 2) {
        if (!s.waitForReadyRead(std::max<qint64>(1, waitMs - waited.elapsed())))
            return -1;
        reply += s.readAll();
    }
    // Only the first frame counts; its third field holds the next packet number, and a non-number
    // there counts as no answer.
    const QList<QByteArray> fields = SplitAtMark(SplitAtMark(reply, FrameMark).value(0), FieldMark);
    bool ok = false;
    const int next = fields.value(2).trimmed().toInt(&ok);
    return ok ? next : -1;
}
} // namespace

struct MixedHandhelds::Impl {
    Impl(LoginSession &session, const QString &folder) : bench(session, folder) {}
    BenchServer bench;
    QElapsedTimer clock;
    QStringList products, warehouses;
    QList<double> prices;
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0}, resends{0}, notTaken{0}, reconnects{0}, refusedTold{0}, slowAnswers{0};
    std::atomic<qint64> longestWaitNs{0};
    // Read by the running threads without a lock.
    int answerWaitMs = 30000;
    std::atomic<int> pastStart{0}, unanswered{0};
    std::atomic<qint64> longestUnansweredNs{0};
    std::vector<std::thread> threads;
    mutable std::mutex m;
    std::vector<MixedUpload> taken;
    QStringList failures;

    void Fail(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m);
        failures << text;
    }
    void Run(int h, unsigned seed);
};

void MixedHandhelds::Impl::Run(int h, unsigned seed)
{
    std::mt19937 rng(seed);
    const QByteArray F = FieldMark;
    // Device id, padded to two digits: handheld 3 gives MW03.
    const QByteArray device = "MW" + QByteArray::number(h).rightJustified(2, '0');
    const quint16 port = bench.server.Port();
    QTcpSocket s;
    if (!Connect(s, port)) {
        Fail(QStringLiteral("handheld %1: cannot connect: %2").arg(h).arg(s.errorString()));
        ++finished;
        return;
    }
    int packetNo = 21; // a data set's start (no data-set number)
    for (int n = 0; !stop.load(); ++n) {
        MixedUpload u;
        // Die 0–34 gives RK, 35–59 CK, 60–79 YK and 80–99 PD, that is 35, 25, 20 and 20 percent.
        const int kindDie = int(rng() % 100);
        u.kind = kindDie < 35   ? QStringLiteral("RK")
                 : kindDie < 60 ? QStringLiteral("CK")
                 : kindDie < 80 ? QStringLiteral("YK")
                                : QStringLiteral("PD");
        // One line a document: it names the line in the checks.
        u.document = QStringLiteral("H%1N%2").arg(h, 2, 10, QLatin1Char('0')).arg(n, 5, 10, QLatin1Char('0'));
        const int product = int(rng() % products.size()), from = int(rng() % warehouses.size());
        u.code = products.at(product);
        u.warehouse = warehouses.at(from);
        // The target always differs from the source: with 4 warehouses, from 3 and a draw of 1,
        // (3+1+1)%4 gives 1.
        u.target = warehouses.at((from + 1 + int(rng() % (warehouses.size() - 1))) % warehouses.size());
        u.quantity = 1 + int(rng() % 3);
        // value() yields 0 when prices is shorter than products.
        u.price = prices.value(product);
        const QString q = QString::number(u.quantity);
        QString record;
        if (u.kind == QLatin1String("RK") || u.kind == QLatin1String("PD"))
            record = QStringLiteral("%1-%2-%3|%4,%5,%6,01").arg(u.kind, u.document, u.warehouse, u.code, q, kTime);
        else if (u.kind == QLatin1String("CK"))
            record = QStringLiteral("CK-%1-%2|%3,%4,%5,01,%6,")
                         .arg(u.document, u.warehouse, u.code, q, kTime, QString::number(u.price));
        else
            record = QStringLiteral("YK-%1-%2-%3|%4,%5,%6,01").arg(u.document, u.warehouse, u.target, u.code, q, kTime);
        // The packet number is padded to two digits after C, so packet 7 is sent as C07.
        const QByteArray frame =
            BuildFrame("talk-QW" + F + device + F + "C" + QByteArray::number(packetNo).rightJustified(2, '0') + "RT," +
                           ToGbk(record) + "\r",
                       false);
        // Marks the start of the packet's unanswered time, which is kept across all of its
        // resends.
        u.firstSentNs = clock.nsecsElapsed();
        // A lost answer: the packet goes, the connection drops before the
        // answer is read, and the same packet goes again.  Never the data
        // set's start: a 21 without a data-set number starts a data set
        // each time it comes.
        bool dropFirst = packetNo <= 20 && rng() % 12 == 0;
        bool taken_ = false;
        // A terminal sends the packet until it is answered: through a server
        // that stopped listening (its database lost) and a batch that was
        // never answered (its connection cut).  Two minutes without an answer
        // is a server that never came back.
        for (;;) {
            // Measured before each attempt, so the figure kept for a taken packet ends at the
            // start of the attempt that was answered.
            const qint64 unansweredNs = clock.nsecsElapsed() - u.firstSentNs;
            if (unansweredNs > 120'000'000'000LL) {
                Fail(
                    QStringLiteral("handheld %1: packet %2 never taken in 120 s: %3").arg(h).arg(packetNo).arg(record));
                break;
            }
            // Reconnects only when the socket is down; a live connection is reused for the next
            // packet.
            if (s.state() != QAbstractSocket::ConnectedState && !Connect(s, port)) {
                // Refused: the server is not listening now.  A terminal tries again a moment later.
                ++reconnects;
                QThread::msleep(100 + rng() % 200);
                continue;
            }
            s.write(frame);
            s.flush();
            // The drop path counts as both a resend and a reconnect, and it skips reading so the
            // answer is lost with the old connection.
            if (dropFirst) {
                dropFirst = false;
                s.waitForBytesWritten(1000);
                QThread::msleep(rng() % 5);
                ++resends;
                ++reconnects;
                if (!Connect(s, port))
                    QThread::msleep(100);
                continue;
            }
            const qint64 sent = clock.nsecsElapsed();
            const int next = ReadAnswer(s, answerWaitMs);
            const qint64 waited = clock.nsecsElapsed() - sent;
            // Keeps a running maximum across threads; compare_exchange_weak reloads was on failure
            // and retries while waited is still larger.
            if (next >= 0) {
                for (qint64 was = longestWaitNs.load();
                     waited > was && !longestWaitNs.compare_exchange_weak(was, waited);) {
                }
                if (waited > 500'000'000)
                    ++slowAnswers;
            }
            // For the data set's start the handheld gives up, because resending it would start
            // another data set; any other packet is resent on a fresh connection.
            if (next < 0) {
                ++reconnects;
                if (packetNo > 20) {
                    Fail(QStringLiteral("handheld %1: no answer to the data set's start").arg(h));
                    break;
                }
                ++unanswered;
                Connect(s, port);
                ++resends;
                continue;
            }
            if (next == packetNo) {
                // Not taken (the database was held): sent again, as a terminal does.
                ++notTaken;
                QThread::msleep(30);
                continue;
            }
            // A wrong number is recorded as a failure, but the packet still counts as taken and
            // the handheld follows the server's number.
            if (next != NextAfter(packetNo))
                Fail(QStringLiteral("handheld %1: packet %2 answered with %3").arg(h).arg(packetNo).arg(next));
            u.takenNs = clock.nsecsElapsed();
            {
                std::lock_guard<std::mutex> lock(m);
                taken.push_back(u);
            }
            for (qint64 was = longestUnansweredNs.load();
                 unansweredNs > was && !longestUnansweredNs.compare_exchange_weak(was, unansweredNs);) {
            }
            if (packetNo > 20)
                ++pastStart;
            packetNo = next;
            taken_ = true;
            break;
        }
        // Reached only after a failure, and it ends this handheld.
        if (!taken_)
            break;
        QThread::msleep(20 + rng() % 20); // a scanner's pace
    }
    // Counted on every exit path, so the wait in Stop can end.
    ++finished;
}

// The clock starts here, so firstSentNs, takenNs and Now share one origin.
MixedHandhelds::MixedHandhelds(LoginSession &session, const QString &folder)
    : d_(std::make_unique<Impl>(session, folder))
{
    d_->clock.start();
    d_->bench.receiver.TellRefused = [d = d_.get()](const QString &) { ++d->refusedTold; };
}

// Joins the threads before the Impl they hold a raw pointer to is destroyed; a later Stop finds no
// threads to wait for.
MixedHandhelds::~MixedHandhelds()
{
    Stop();
}

bool MixedHandhelds::Listen(QString *error)
{
    // Hands port 0 to the server; Run reads the port it ends up on.
    return d_->bench.server.Listen(0, error);
}

void MixedHandhelds::Start(int count, unsigned seed, const QStringList &products, const QList<double> &prices,
                           const QStringList &warehouses)
{
    // The lists are copied before any thread starts, and the threads only read them afterwards.
    d_->products = products;
    d_->prices = prices;
    d_->warehouses = warehouses;
    for (int h = 0; h < count; ++h)
        d_->threads.emplace_back([d = d_.get(), h, seed] { d->Run(h, seed * 1000 + h); });
}

void MixedHandhelds::Stop()
{
    // Threads check stop only between packets, so a handheld may still be resending or waiting for
    // an answer after this is set.
    d_->stop = true;
    // The answers come from this thread's event loop.
    while (d_->finished.load() < int(d_->threads.size())) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    // Joined only once all have reported finished, so no join blocks the event loop the handhelds
    // depend on.
    for (auto &t : d_->threads)
        t.join();
    d_->threads.clear();
    // Then up to 1000 rounds of 5 ms, about 5 s, let the receiver finish a batch still out.
    for (int i = 0; i < 1000 && d_->bench.receiver.BatchOut(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

void MixedHandhelds::SetAnswerWait(int ms)
{
    d_->answerWaitMs = ms;
}

int MixedHandhelds::PastStart() const
{
    return d_->pastStart.load();
}

int MixedHandhelds::Unanswered() const
{
    return d_->unanswered.load();
}

// Converts nanoseconds to milliseconds: 1.5e9 ns reads as 1500.
double MixedHandhelds::LongestUntakenMs() const
{
    return d_->longestUnansweredNs.load() / 1e6;
}

qint64 MixedHandhelds::Now() const
{
    return d_->clock.nsecsElapsed();
}

// Returns a copy made under the lock, so it can be read while handhelds still run.
std::vector<MixedUpload> MixedHandhelds::Taken() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->taken;
}

QStringList MixedHandhelds::Failures() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->failures;
}

int MixedHandhelds::Resends() const
{
    return d_->resends.load();
}
int MixedHandhelds::NotTaken() const
{
    return d_->notTaken.load();
}
int MixedHandhelds::Reconnects() const
{
    return d_->reconnects.load();
}
int MixedHandhelds::RefusedTold() const
{
    return d_->refusedTold.load();
}
// Converts the longest answer wait from nanoseconds to milliseconds.
double MixedHandhelds::LongestWaitMs() const
{
    return d_->longestWaitNs.load() / 1e6;
}
int MixedHandhelds::SlowAnswers() const
{
    return d_->slowAnswers.load();
}
