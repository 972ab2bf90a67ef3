// A test-only library loaded into the program with LD_PRELOAD: it holds a
// backup or restore at its first write, so that a test can act while the job
// is under way however fast the machine is.  A write into a file whose name
// holds ".part-" (a backup's file) or ".restore-" (a restore's copy) waits
// while the file named by VKT_WRITE_GATE exists; the first such wait creates
// the file named by VKT_WRITE_GATE_REACHED.  Every other write goes through.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool Held(int fd)
{
    const char *gate = std::getenv("VKT_WRITE_GATE");
    if (!gate || !*gate)
        return false;
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return std::strstr(path, ".part-") || std::strstr(path, ".restore-");
}

void WaitAtGate(int fd)
{
    if (!Held(fd))
        return;
    const int saved = errno;
    struct stat st;
    const char *gate = std::getenv("VKT_WRITE_GATE");
    if (::stat(gate, &st) == 0) {
        if (const char *reached = std::getenv("VKT_WRITE_GATE_REACHED")) {
            const int r = ::open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (r >= 0)
                ::close(r);
        }
        const timespec pause{0, 10 * 1000 * 1000};
        while (::stat(gate, &st) == 0)
            ::nanosleep(&pause, nullptr);
    }
    errno = saved;
}

template <typename F> F Next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t pwrite64(int fd, const void *data, size_t n, off64_t at)
{
    static const auto next = Next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    WaitAtGate(fd);
    return next(fd, data, n, at);
}

ssize_t pwrite(int fd, const void *data, size_t n, off_t at)
{
    static const auto next = Next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    WaitAtGate(fd);
    return next(fd, data, n, at);
}

} // extern "C"
