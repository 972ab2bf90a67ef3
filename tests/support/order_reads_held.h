#pragma once

#include "db/paged_query_model.h"

#include <QThread>
#include <atomic>

namespace vkt::test {

// A new order's reads and the grid's page reads, each held on its reading
// thread while its flag is set (at most 20 s a read: a failed test's model
// joins its readers).  Declared before the model, released (Release) after it.
struct ReadsHeld {
    std::atomic<bool> first{false}, end{false}, keys{false}, pages{false};
    std::atomic<int> seen{0}; // reads begun since: 1 a first page, 2 keys, 4 an end, 8 a page of the grid's
    ReadsHeld()
    {
        PagedQueryModel::SetPageReadHook([this](int page) { // -2: an order's first page, -3: its end, -1: its keys
            std::atomic<bool> &hold = page == -2 ? first : page == -3 ? end : page == -1 ? keys : pages;
            seen |= page == -2 ? 1 : page == -1 ? 2 : page == -3 ? 4 : 8;
            for (int i = 0; i < 20000 && hold; ++i)
                QThread::msleep(1);
        });
    }
    ReadsHeld(const ReadsHeld &) = delete;
    ReadsHeld &operator=(const ReadsHeld &) = delete;
    void Release() { first = end = keys = pages = false; }
    ~ReadsHeld()
    {
        Release();
        PagedQueryModel::SetPageReadHook({});
    }
};

} // namespace vkt::test
