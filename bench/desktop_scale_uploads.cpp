/*
 * Drives simulated handhelds against the bench server, one thread and socket each: a handheld
 * sends a framed upload, blocks until the reply holds a frame mark, pauses 20 ms, and repeats
 * until the shared stop flag is set. Each thread keeps its timings locally and merges them into
 * Impl's vectors under the mutex only when it exits, then bumps finished. Settle and Stop pump the
 * calling thread's event loop while waiting, because the server answers there.
 */
#include "desktop_scale_uploads.h"

#include "bench_server.h"
#include "core/gbk.h"
#include "core/terminal_frame.h"
#include "terminal/upload_timeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace vkt;

// Shared by the caller and every handheld thread: the atomics are read from both sides, while
// latencies, waits and acknowledged are written only by exiting threads under m.
struct UploadLoad::Impl {
    explicit Impl(LoginSession &session, const QString &folder) : bench(session, folder) {}
    BenchServer bench;
    std::vector<double> latencies;
    std::vector<UploadLoad::Wait> waits; // counted ones, on the timeline's clock
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    std::atomic<int> answeredOnce{0};
    QElapsedTimer clock;                  // started before the handhelds
    std::atomic<qint64> countFrom{0};     // ns on clock: earlier uploads not counted
    std::vector<std::thread> threads;
    std::vector<int> acknowledged; // a handheld's own slot, read after the join
    std::mutex m;
    QStringList codes;
};

UploadLoad::UploadLoad(LoginSession &session, const QString &folder) : d_(std::make_unique<Impl>(session, folder)) {}

UploadLoad::~UploadLoad()
{
    Stop();
}

bool UploadLoad::Listen(QString *error)
{
    return d_->bench.server.Listen(0, error);
}

void UploadLoad::SetCodes(const QStringList &codes)
{
    d_->codes = codes;
}

void UploadLoad::Start(int handhelds)
{
    // The port is read once here, so Listen must have succeeded before Start.
    const quint16 port = d_->bench.server.Port();
    Impl *d = d_.get();
    d->acknowledged.assign(size_t(handhelds), 0);
    // The clock starts only on the first Start, so a later Start keeps the same origin that
    // countFrom is measured on.
    if (!d->clock.isValid())
        d->clock.start();
    for (int h = 0; h < handhelds; ++h)
        d->threads.emplace_back([d, port, h] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (!s.waitForConnected(10000)) {
                std::fprintf(stderr, "handheld %d: %s\n", h, qPrintable(s.errorString()));
                // Both counters move so neither Settle nor Stop waits on a handheld that never
                // connected.
                ++d->failures;
                ++d->finished;
                return;
            }
            std::vector<std::pair<qint64, double>> mine; // sent at (ns on clock), waited ms
            std::vector<UploadLoad::Wait> mineAt;
            // Starts at 21, then 21→1, 1→2 … 20→1, so after the first upload the field cycles
            // "C01" to "C20".
            int packetNo = 21;
            const QByteArray F = FieldMark;
            for (int line = 0; !d->stop.load(); ++line) {
                const QByteArray field =
                    "C" + QByteArray::number(packetNo).rightJustified(2, '0') + "RT," +
                    ToGbk(QStringLiteral("RK-U%1-CK001|%2,1,2026-12-12 10:00:00,01")
                              .arg(h)
                              .arg(d->codes.isEmpty() ? QStringLiteral("P%1").arg(line % 500)
                                                      : d->codes.at((h * 37 + line) % d->codes.size()))) +
                    "\r";
                QElapsedTimer t;
                t.start();
                const qint64 sent = d->clock.nsecsElapsed();
                const qint64 sentTl = UploadTimeline::Now();
                s.write(BuildFrame("talk-QW" + F + "U" + QByteArray::number(h) + F + field, false));
                s.flush();
                QByteArray reply;
                // A 30 s silence counts one failure and sets the shared stop, which ends every
                // handheld after its current upload.
                while (SplitAtMark(reply, FrameMark).size() < 2) {
                    if (!s.waitForReadyRead(30000)) {
                        std::fprintf(stderr, "handheld %d, line %d: no answer (%s)\n", h, line,
                                     qPrintable(s.errorString()));
                        ++d->failures;
                        d->stop = true;
                        break;
                    }
                    reply += s.readAll();
                }
                // A reply that completed while Stop() raised the flag is still recorded; only an
                // incomplete one is dropped.
                if (d->stop.load() && SplitAtMark(reply, FrameMark).size() < 2)
                    break;
                // Marks the first answer for Settle, even though that upload is usually sent
                // before countFrom and left uncounted.
                if (line == 0)
                    ++d->answeredOnce;
                // The latency comes from the local timer in ms, while the Wait uses the timeline's
                // clock so Longest can be placed against it.
                mine.emplace_back(sent, t.nsecsElapsed() / 1e6);
                mineAt.push_back({h, sentTl, UploadTimeline::Now()});
                packetNo = packetNo >= 20 ? 1 : packetNo + 1;
                QThread::msleep(20);
            }
            std::lock_guard<std::mutex> lock(d->m);
            d->acknowledged[size_t(h)] = int(mine.size());
            for (size_t i = 0; i < mine.size(); ++i)
                if (mine[i].first >= d->countFrom.load()) {
                    d->latencies.push_back(mine[i].second);
                    d->waits.push_back(mineAt[i]);
                }
            // Incremented only after the merge, so once Stop sees every handheld finished, the
            // vectors are complete.
            ++d->finished;
        });
}

void UploadLoad::Settle()
{
    QElapsedTimer waited;
    waited.start();
    // Gives up after 30 s, so a stuck handheld cannot block the start of the measure.
    while (d_->answeredOnce.load() + d_->failures.load() < int(d_->threads.size()) && waited.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    d_->countFrom = d_->clock.nsecsElapsed();
}

void UploadLoad::Stop()
{
    d_->stop = true;
    // The last answers come from this thread's event loop.
    while (d_->finished.load() < int(d_->threads.size())) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    for (auto &t : d_->threads)
        t.join();
    d_->threads.clear();
    // Sorted once here so Pct can index directly; Answers and Pct are meaningful only after Stop.
    std::sort(d_->latencies.begin(), d_->latencies.end());
}

int UploadLoad::Answers() const
{
    return int(d_->latencies.size());
}

int UploadLoad::Failures() const
{
    return d_->failures.load();
}

std::vector<int> UploadLoad::Acknowledged() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->acknowledged;
}

double UploadLoad::Pct(double p) const
{
    const auto &l = d_->latencies;
    // With 200 waits, p = 0.95 gives index 190, and p = 1.0 gives 200, clamped to 199.
    return l.empty() ? 0 : l[std::min(l.size() - 1, size_t(p * l.size()))];
}

std::vector<UploadLoad::Wait> UploadLoad::Longest(size_t n) const
{
    // Sorting a copy leaves the stored waits in arrival order.
    std::vector<Wait> w = d_->waits;
    std::sort(w.begin(), w.end(),
              [](const Wait &a, const Wait &b) { return a.answered - a.sent > b.answered - b.sent; });
    if (w.size() > n)
        w.resize(n);
    return w;
}

void UploadLoad::SetLogSync(std::function<bool(const QString &)> sync)
{
    d_->bench.receiver.LogSync = std::move(sync);
}
