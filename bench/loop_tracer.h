#pragma once
// What the event loop did in its longest stops.  The application's notify()
// times every event delivered on the GUI thread (wall clock and the thread's
// own CPU time); a 5 ms timer closes a window at each tick, and the longest
// windows are kept with what ran in them: how many events, how long they
// took on the wall and on the CPU, the longest ones by kind, the time spent
// outside any event (waiting in the dispatcher's poll, or not scheduled), and
// how often the thread was taken off its core meanwhile.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace vkt::bench {

class LoopTracer {
public:
    struct Entry {
        std::string what;
        qint64 wallNs = 0, cpuNs = 0;
    };
    struct Window {
        qint64 gapNs = 0;
        qint64 waitNs = 0; // runnable, waiting for a core
        int events = 0;
        qint64 inEventsNs = 0, inEventsCpuNs = 0, cpuNs = 0;
        long involuntary = 0, voluntary = 0;
        std::vector<Entry> longest; // the longest few
        std::vector<std::pair<std::string, std::pair<int, qint64>>> byKind; // kind -> count, wall
    };

    static qint64 ThreadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    // How long this thread has waited, runnable, for a core so far
    // (/proc/thread-self/schedstat: on the CPU, waiting, time slices).
    static qint64 RunQueueWaitNs()
    {
        std::FILE *f = std::fopen("/proc/thread-self/schedstat", "r");
        if (!f)
            return 0;
        unsigned long long on = 0, waiting = 0;
        const int n = std::fscanf(f, "%llu %llu", &on, &waiting);
        std::fclose(f);
        return n == 2 ? qint64(waiting) : 0;
    }
    static void Switches(long *vol, long *invol)
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        *vol = u.ru_nvcsw;
        *invol = u.ru_nivcsw;
    }

    explicit LoopTracer(const QElapsedTimer &clock) : clock_(clock) {}

    // Around one event delivery on the GUI thread; nested deliveries count
    // in their outer one.
    void Begin(QObject *receiver, QEvent *e)
    {
        if (depth_++ == 0) {
            // Named before it runs: the event may delete its receiver.
            kind_ = Kind(receiver, e);
            startNs_ = clock_.nsecsElapsed();
            startCpu_ = ThreadCpuNs();
        }
    }
    void End()
    {
        if (--depth_ != 0)
            return;
        const qint64 wall = clock_.nsecsElapsed() - startNs_;
        const qint64 cpu = ThreadCpuNs() - startCpu_;
        ++cur_.events;
        cur_.inEventsNs += wall;
        cur_.inEventsCpuNs += cpu;
        const std::string &kind = kind_;
        auto it = std::find_if(cur_.byKind.begin(), cur_.byKind.end(), [&](const auto &k) { return k.first == kind; });
        if (it == cur_.byKind.end())
            cur_.byKind.push_back({kind, {1, wall}});
        else {
            ++it->second.first;
            it->second.second += wall;
        }
        if (wall > 1000000) {
            cur_.longest.push_back({kind, wall, cpu});
            std::sort(cur_.longest.begin(), cur_.longest.end(), [](const Entry &a, const Entry &b) { return a.wallNs > b.wallNs; });
            if (cur_.longest.size() > 5)
                cur_.longest.pop_back();
        }
    }
    // At each tick of the timer that measures the gaps.
    void Tick(qint64 gapNs, qint64 waitNs)
    {
        const qint64 cpu = ThreadCpuNs();
        cur_.waitNs = waitNs;
        long vol = 0, invol = 0;
        Switches(&vol, &invol);
        cur_.gapNs = gapNs;
        cur_.cpuNs = cpu - tickCpu_;
        cur_.voluntary = vol - tickVol_;
        cur_.involuntary = invol - tickInvol_;
        if (armed_) {
            kept_.push_back(std::move(cur_));
            std::sort(kept_.begin(), kept_.end(), [](const Window &a, const Window &b) { return a.gapNs > b.gapNs; });
            if (kept_.size() > 5)
                kept_.pop_back();
        }
        cur_ = Window{};
        tickCpu_ = cpu;
        tickVol_ = vol;
        tickInvol_ = invol;
    }
    // From now on (a fresh window starts here), or no more.
    void Arm(bool on)
    {
        armed_ = on;
        if (!on)
            return;
        kept_.clear();
        cur_ = Window{};
        tickCpu_ = ThreadCpuNs();
        Switches(&tickVol_, &tickInvol_);
    }
    void Print() const
    {
        for (const Window &w : kept_) {
            std::printf("loop stop %.1f ms (%.1f ms of it waiting for a core): %d events, %.1f ms in them (CPU %.1f ms), %.1f ms outside; thread CPU %.1f ms, "
                        "switches %ld voluntary, %ld taken off the core\n",
                        w.gapNs / 1e6, w.waitNs / 1e6, w.events, w.inEventsNs / 1e6, w.inEventsCpuNs / 1e6,
                        (w.gapNs - w.inEventsNs) / 1e6, w.cpuNs / 1e6, w.voluntary, w.involuntary);
            std::vector<std::pair<std::string, std::pair<int, qint64>>> kinds = w.byKind;
            std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.second.second > b.second.second; });
            for (size_t i = 0; i < kinds.size() && i < 6; ++i)
                std::printf("    %-48s x%-5d %.2f ms\n", kinds[i].first.c_str(), kinds[i].second.first, kinds[i].second.second / 1e6);
            for (const Entry &e : w.longest)
                std::printf("    longest: %-40s %.2f ms (CPU %.2f ms)\n", e.what.c_str(), e.wallNs / 1e6, e.cpuNs / 1e6);
        }
    }

private:
    static std::string Kind(QObject *receiver, QEvent *e)
    {
        std::string k = std::to_string(int(e->type()));
        if (receiver) {
            k += ' ';
            k += receiver->metaObject()->className();
            if (!receiver->objectName().isEmpty())
                k += '(' + receiver->objectName().toStdString() + ')';
            if (QObject *p = receiver->parent())
                k += std::string("<") + p->metaObject()->className();
        }
        return k;
    }

    const QElapsedTimer &clock_;
    int depth_ = 0;
    qint64 startNs_ = 0, startCpu_ = 0;
    std::string kind_;
    qint64 tickCpu_ = 0;
    long tickVol_ = 0, tickInvol_ = 0;
    bool armed_ = false;
    Window cur_;
    std::vector<Window> kept_;
};

// An application whose GUI-thread events pass the tracer (Base: the
// QCoreApplication, or a QApplication for a program with windows).
template <typename Base> class TracedApp : public Base {
public:
    TracedApp(int &argc, char **argv) : Base(argc, argv) {}
    LoopTracer *Tracer = nullptr;
    bool notify(QObject *receiver, QEvent *e) override
    {
        if (!Tracer || QThread::currentThread() != this->thread())
            return Base::notify(receiver, e);
        Tracer->Begin(receiver, e);
        const bool r = Base::notify(receiver, e);
        Tracer->End();
        return r;
    }
};
using TracedApplication = TracedApp<QCoreApplication>;

} // namespace vkt::bench
