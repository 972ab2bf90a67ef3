#include "thread_time_slice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vkt {

bool UseShortTimeSlice()
{
#ifdef SYS_sched_setattr
    // A thread someone put under another policy (batch, idle, real time)
    // stays there.
    if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER)
        return false;
    KernelSchedAttr attr{};
    constexpr uint64_t kResetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    // Without it every thread started from this one later would inherit
    // the short slice: the database thread's batches of a millisecond and
    // more would give way every 0.1 ms to whatever waits for the core.
    attr.flags = kResetOnFork;
    attr.nice = getpriority(PRIO_PROCESS, id_t(gettid())); // as inherited
    attr.runtime = kShortTimeSliceNs;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    return false;
#endif
}

} // namespace vkt
