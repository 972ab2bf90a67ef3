#pragma once
// Copies the SQLite write-ahead log back into the database file from a thread
// of its own.  Left to itself, SQLite does this inside a commit now and then,
// and with synchronous=FULL that commit then waits for the disk for tens of
// milliseconds while every terminal waits for its answer.
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vkt {

class SqliteCheckpointer {
public:
    explicit SqliteCheckpointer(const QString &file);
    ~SqliteCheckpointer();
    SqliteCheckpointer(const SqliteCheckpointer &) = delete;
    SqliteCheckpointer &operator=(const SqliteCheckpointer &) = delete;

    // The pages the writing connection lets the log grow to before it
    // checkpoints by itself: the backstop should this thread fall behind.
    static constexpr int kBackstopPages = 20000;

    // Asks the checkpointers of the database file to copy the log now rather
    // than at their next turn (from any thread): a writer that is about to
    // start the log afresh then copies only what came since, and a long set
    // that just committed has its pages copied by them, not by the upload
    // thread between two of its batches.
    // True when a checkpointer of the file runs to take it.
    static bool Nudge(const QString &absoluteFile);

    // Asks the checkpointers of the database file to start no copy of their
    // timer's for a while (from any thread): a writer near its limit copies
    // the log itself between two batches and starts it afresh, which it
    // cannot while one of these copies runs.  Renewed by every batch; lapses
    // on its own.  A nudge still runs.
    static void Leave(const QString &absoluteFile);
    static constexpr int kLeaveMs = 500;

    // Waits until no checkpointer of the database file is copying, for up
    // to maxWait (from any thread but theirs): a writer past its limit whose
    // own copy found one still running.  False when one still was.
    static bool WaitForCopies(const QString &absoluteFile, std::chrono::milliseconds maxWait);

private:
    void Run();
    // Changes (or reads) each running checkpointer of the file under its own
    // lock, and wakes it unless told not to.
    template <typename Change>
    static void ForFile(const QString &absoluteFile, Change change, bool wake = true);

    QString file_;
    QString absoluteFile_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool nudged_ = false;
    bool copying_ = false;
    bool open_ = false; // its connection is open: a nudge is taken
    std::chrono::steady_clock::time_point leftUntil_;
    std::thread thread_;
};

} // namespace vkt
