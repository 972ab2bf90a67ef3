#pragma once
// A test's hold on a backup or restore of its own process at the copy's
// first write, so that it can act while the job is under way however fast
// the machine is.
#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace vkt::test
{

// Holds the first write into a backup's or restore's copy (SQLite's own
// write call, replaced for the process) until the test lets it go, and counts
// the writes into it after that: a copy stopped at once writes a few pages,
// one run to its end all of them.
class CopyWriteGate
{
  public:
    CopyWriteGate()
    {
        Current() = this;
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        for (const char *call : {"pwrite", "pwrite64"})
            vfs->xSetSystemCall(vfs, call, reinterpret_cast<sqlite3_syscall_ptr>(&CopyWriteGate::Write));
    }
    ~CopyWriteGate()
    {
        Open();
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        for (const char *call : {"pwrite", "pwrite64"})
            vfs->xSetSystemCall(vfs, call, nullptr);
        Current() = nullptr;
    }
    // True once a copy's first write waits (within a minute).
    bool WaitReached()
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return reached_; });
    }
    // Lets the writes go on, from now on without waiting.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // The writes into a copy after Open.
    int WritesAfterOpen() const { return after_; }

  private:
    static CopyWriteGate *&Current()
    {
        static CopyWriteGate *gate = nullptr;
        return gate;
    }
    static bool IntoCopy(int fd)
    {
        char path[4096];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path,
                                     sizeof path - 1);
        if (n <= 0)
            return false;
        path[n] = '\0';
        return std::strstr(path, ".part-") || std::strstr(path, ".restore-");
    }
    static ssize_t Write(int fd, const void *data, size_t size, off_t at)
    {
        if (CopyWriteGate *g = Current(); g && IntoCopy(fd)) {
            std::unique_lock<std::mutex> lock(g->m_);
            if (g->open_) {
                ++g->after_;
            } else {
                g->reached_ = true;
                g->cv_.notify_all();
                g->cv_.wait(lock, [g] { return g->open_; });
            }
        }
        return ::pwrite(fd, data, size, at);
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false;
    bool open_ = false;
    std::atomic<int> after_{0};
};

} // namespace vkt::test
