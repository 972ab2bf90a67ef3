#pragma once
// Short turns on a core for a thread that runs a little at a time and holds
// others up while it waits to run: every terminal answer waits for one of
// the log's sync threads, a few microseconds a wake-up.  (The event loop
// took it too, for no gain the bench could see.)
// A thread that asks for a short time slice gets an earlier deadline, so its
// wake-up takes a core at once from a thread in the middle of a longer turn.
// Linux 6.12 and later honour it; older kernels take the call and ignore the
// slice, or refuse it: the thread then runs as before.

#include <cstdint>

namespace vkt {

// The kernel's sched_attr, for sched_setattr and sched_getattr, which the C
// library does not wrap.
struct KernelSchedAttr {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
};

// 0.1 ms, the shortest slice the kernel takes.
inline constexpr unsigned kShortTimeSliceNs = 100000;

// Gives the calling thread the short time slice, at the niceness it has.
// Threads it starts afterwards are not given it: they get the kernel's own
// slice and keep its niceness (unless that is below 0, which the kernel then
// resets to 0 for them).  False when the kernel refused the call.
bool UseShortTimeSlice();

} // namespace vkt
