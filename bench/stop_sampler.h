#pragma once
// Where the GUI thread is while the event loop stands: a watchdog thread
// signals it whenever the loop has not turned for a while, and the handler
// notes the thread's stack.  The stacks are named after the run
// (the program links with its symbols exported).
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <execinfo.h>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace vkt::bench {

class StopSampler {
public:
    // On the GUI thread.
    explicit StopSampler(qint64 afterMs) : afterNs_(afterMs * 1000000)
    {
        self_ = this;
        gui_ = pthread_self();
        clock_.start();
        void *warm[4];
        backtrace(warm, 4); // loads what backtrace needs, outside the handler
        struct sigaction sa {};
        sa.sa_handler = &StopSampler::OnSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPROF, &sa, nullptr);
        watch_ = std::thread([this] {
            while (!done_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const qint64 turned = turned_.load();
                if (turned >= 0 && clock_.nsecsElapsed() - turned > afterNs_ && count_.load() < kMax)
                    pthread_kill(gui_, SIGPROF);
            }
        });
    }
    ~StopSampler()
    {
        done_ = true;
        watch_.join();
        signal(SIGPROF, SIG_IGN);
        self_ = nullptr;
    }
    // The loop turned (from the timer that measures the gaps); Off() until
    // the next measure.
    void Turned() { turned_ = clock_.nsecsElapsed(); }
    void Off() { turned_ = -1; }

    // The stacks seen, most often first, each frame named.
    void Print() const
    {
        std::map<std::vector<void *>, int> seen;
        for (int i = 0; i < std::min(count_.load(), kMax); ++i)
            ++seen[std::vector<void *>(samples_[i].frames, samples_[i].frames + samples_[i].depth)];
        std::vector<std::pair<int, std::vector<void *>>> order;
        for (const auto &[frames, n] : seen)
            order.push_back({n, frames});
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::printf("stacks while the loop stood (%d samples, every 5 ms past %lld ms):\n", count_.load(),
                    afterNs_ / 1000000);
        for (size_t s = 0; s < order.size() && s < 12; ++s) {
            std::printf("  x%d\n", order[s].first);
            char **names = backtrace_symbols(order[s].second.data(), int(order[s].second.size()));
            for (size_t f = 2; f < order[s].second.size(); ++f)
                std::printf("    %s\n", Name(names[f]).c_str());
            std::free(names);
        }
    }

private:
    static std::string Name(const char *symbol)
    {
        std::string s = symbol;
        const auto open = s.find('('), plus = s.find('+', open);
        if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
            return s;
        int status = 0;
        char *d = abi::__cxa_demangle(s.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status);
        std::string out = status == 0 ? std::string(d) : s.substr(open + 1, plus - open - 1);
        std::free(d);
        return out.size() > 160 ? out.substr(0, 160) : out;
    }
    static void OnSignal(int)
    {
        StopSampler *s = self_;
        if (!s)
            return;
        const int i = s->count_.fetch_add(1);
        if (i >= kMax)
            return;
        s->samples_[i].depth = backtrace(s->samples_[i].frames, kDepth);
    }

    static constexpr int kMax = 4000, kDepth = 28;
    struct Sample {
        void *frames[kDepth];
        int depth = 0;
    };
    static inline StopSampler *self_ = nullptr;
    qint64 afterNs_;
    pthread_t gui_{};
    QElapsedTimer clock_;
    std::atomic<qint64> turned_{-1};
    std::atomic<int> count_{0};
    std::atomic<bool> done_{false};
    std::thread watch_;
    Sample samples_[kMax];
};

} // namespace vkt::bench
