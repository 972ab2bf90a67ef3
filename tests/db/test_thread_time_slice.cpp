// The short time slice of the threads that answer the terminals: the thread
// that asks gets it at the niceness it had, the threads it starts later do
// not inherit it, and a thread under another policy is left there.
#include "db/thread_time_slice.h"

#include <QtTest>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

using namespace vkt;

namespace {

struct Scheduling {
    int policy = -1;
    int nice = 0;
    quint64 sliceNs = 0;
};

// The calling thread's policy, niceness and slice as the kernel reports them.
Scheduling Current()
{
    KernelSchedAttr attr{};
    Scheduling s;
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return s;
    s.policy = int(attr.policy);
    s.nice = attr.nice;
    s.sliceNs = attr.runtime;
    return s;
}

// Runs f on a thread of its own, so that the test's threads keep their turns.
template <typename F> void OnOwnThread(F f)
{
    std::thread(f).join();
}

bool KernelHonoursSlice()
{
    utsname u{};
    int major = 0, minor = 0;
    return uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2
           && (major > 6 || (major == 6 && minor >= 12));
}

} // namespace

class ThreadTimeSliceTest : public QObject
{
    Q_OBJECT
  private slots:
    void givenAtTheOwnNiceness();
    void otherPolicyLeftAlone();
};

void ThreadTimeSliceTest::givenAtTheOwnNiceness()
{
    if (!KernelHonoursSlice())
        QSKIP("the kernel has no time slices of its threads' choosing (Linux 6.12)");
    Scheduling before, after, child;
    bool taken = false;
    OnOwnThread([&] {
        // A niceness of its own, as the program may be started with one.
        setpriority(PRIO_PROCESS, id_t(gettid()), 3);
        before = Current();
        taken = UseShortTimeSlice();
        after = Current();
        OnOwnThread([&] { child = Current(); });
    });
    QVERIFY(taken);
    QCOMPARE(before.nice, 3);
    QVERIFY(before.sliceNs != kShortTimeSliceNs);
    QCOMPARE(after.policy, int(SCHED_OTHER));
    QCOMPARE(after.nice, 3);
    QCOMPARE(after.sliceNs, quint64(kShortTimeSliceNs));
    // The thread started afterwards: the kernel's slice, the same niceness.
    QCOMPARE(child.policy, int(SCHED_OTHER));
    QCOMPARE(child.nice, 3);
    QCOMPARE(child.sliceNs, before.sliceNs);
}

void ThreadTimeSliceTest::otherPolicyLeftAlone()
{
    Scheduling after;
    bool batch = false, taken = true;
    OnOwnThread([&] {
        const sched_param none{};
        batch = sched_setscheduler(0, SCHED_BATCH, &none) == 0;
        taken = UseShortTimeSlice();
        after = Current();
    });
    QVERIFY(batch);
    QVERIFY(!taken);
    QCOMPARE(after.policy, int(SCHED_BATCH));
}

QTEST_GUILESS_MAIN(ThreadTimeSliceTest)
#include "test_thread_time_slice.moc"
