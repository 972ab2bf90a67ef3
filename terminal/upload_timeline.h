#pragma once
// A benchmark's record of where an upload's time goes: when each packet was
// read, which batch took it, and when that batch started, committed, asked
// for the log's sync and had its answers written.  Off (no record) unless a
// bench sets Active(); then each step costs a lock and a clock read.
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace vkt {

struct UploadTimeline {
    struct Packet {
        QString device;
        qint64 read = 0;
        int batch = -1;
    };
    struct Batch {
        int lines = 0;
        bool chained = false; // taken by the database thread itself
        qint64 taken = 0, start = 0, commitEnd = 0, syncAsked = 0, answerRun = 0, answerDone = 0;
    };
    std::mutex m;
    std::vector<Packet> packets;
    std::vector<Batch> batches;

    static qint64 Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static std::atomic<UploadTimeline *> &Active()
    {
        static std::atomic<UploadTimeline *> active{nullptr};
        return active;
    }
    int AddPacket(const QString &device)
    {
        std::lock_guard<std::mutex> lock(m);
        packets.push_back({device, Now(), -1});
        return int(packets.size()) - 1;
    }
    template <typename List>
    int AddBatch(const List &work)
    {
        std::lock_guard<std::mutex> lock(m);
        Batch b;
        b.lines = int(work.size());
        b.taken = Now();
        batches.push_back(b);
        const int id = int(batches.size()) - 1;
        for (const auto &p : work)
            if (p.tl >= 0)
                packets[size_t(p.tl)].batch = id;
        return id;
    }
    // Sets a batch's time: member is one of Batch's times.
    void Mark(int batch, qint64 Batch::*member)
    {
        if (batch < 0)
            return;
        const qint64 t = Now();
        std::lock_guard<std::mutex> lock(m);
        batches[size_t(batch)].*member = t;
    }
};

} // namespace vkt
