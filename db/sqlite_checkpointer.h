#pragma once
// Copies the SQLite write-ahead log back into the database file from a thread
// of its own.  Left to itself, SQLite does this inside a commit now and then,
// and with synchronous=FULL that commit then waits for the disk for tens of
// milliseconds while every terminal waits for its answer.
#include <QString>
#include <atomic>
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

    // Wakes the checkpointers of the file now instead of at their next turn:
    // a long write that just committed has its pages copied from the log by
    // them, not by the next writer between two of its transactions (the
    // upload thread, whose waiting terminals it would hold up).
    static void CheckpointNow(const QString &file);

private:
    void Run();

    QString file_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool now_ = false;
    std::thread thread_;
};

} // namespace vkt
