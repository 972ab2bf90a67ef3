// A test-only library loaded into the program with LD_PRELOAD: it holds a
// backup or restore at its first write, so that a test can act while the job
// is under way however fast the machine is.  A write into a file whose name
// holds ".part-" (a backup's file) or ".restore-" (a restore's copy) waits
// while the file named by VKT_WRITE_GATE exists; the first such wait creates
// the file named by VKT_WRITE_GATE_REACHED.  Every other write goes through.
// pg_dump, started by the program, inherits the library: its opening of a
// backup's file for writing waits at the same gate.
//
// Two more marks, each only where its variable is set:
// - VKT_WRITE_GATE_SYNCED: the program's own fsync of a backup's file (the
//   last step of the copy, after its check) creates that file.
// - VKT_SWAP_GATE: a restore's swap waits while that file exists: the
//   rename of the checked copy over the database file, or (PostgreSQL) a
//   connection the program's GUI thread opens to the port VKT_SWAP_GATE_PORT
//   (the swap's first, when the gate is made after the login).  The first
//   such wait creates VKT_SWAP_GATE_REACHED.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool PathOf(int fd, char *path, size_t size)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, size - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return true;
}

bool Held(int fd)
{
    const char *gate = std::getenv("VKT_WRITE_GATE");
    if (!gate || !*gate)
        return false;
    char path[4096];
    return PathOf(fd, path, sizeof path) && (std::strstr(path, ".part-") || std::strstr(path, ".restore-"));
}

bool IsProgram()
{
    return std::strcmp(program_invocation_short_name, "vkt_server") == 0;
}

void Touch(const char *path)
{
    if (!path)
        return;
    const int r = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (r >= 0)
        ::close(r);
}

// Waits while the gate file exists; the first wait marks reached.
void WaitWhile(const char *gateVariable, const char *reachedVariable)
{
    const char *gate = std::getenv(gateVariable);
    if (!gate || !*gate)
        return;
    const int saved = errno;
    struct stat st;
    if (::stat(gate, &st) == 0) {
        Touch(std::getenv(reachedVariable));
        const timespec pause{0, 10 * 1000 * 1000};
        while (::stat(gate, &st) == 0)
            ::nanosleep(&pause, nullptr);
    }
    errno = saved;
}

void WaitAtGate(int fd)
{
    if (Held(fd))
        WaitWhile("VKT_WRITE_GATE", "VKT_WRITE_GATE_REACHED");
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

FILE *fopen(const char *path, const char *mode)
{
    static const auto next = Next<FILE *(*)(const char *, const char *)>("fopen");
    if (path && mode && std::strchr(mode, 'w') && std::strstr(path, ".part-"))
        WaitWhile("VKT_WRITE_GATE", "VKT_WRITE_GATE_REACHED");
    return next(path, mode);
}

int fsync(int fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    const int r = next(fd);
    const char *synced = std::getenv("VKT_WRITE_GATE_SYNCED");
    char path[4096];
    if (synced && *synced && IsProgram() && PathOf(fd, path, sizeof path) && std::strstr(path, ".part-")) {
        const int saved = errno;
        Touch(synced);
        errno = saved;
    }
    return r;
}

int rename(const char *from, const char *to)
{
    static const auto next = Next<int (*)(const char *, const char *)>("rename");
    if (from && std::strstr(from, ".restore-"))
        WaitWhile("VKT_SWAP_GATE", "VKT_SWAP_GATE_REACHED");
    return next(from, to);
}

int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    static const auto next = Next<int (*)(int, const struct sockaddr *, socklen_t)>("connect");
    const char *port = std::getenv("VKT_SWAP_GATE_PORT");
    if (port && address && address->sa_family == AF_INET && IsProgram() && ::syscall(SYS_gettid) == ::getpid() &&
        ntohs(reinterpret_cast<const sockaddr_in *>(address)->sin_port) == std::atoi(port))
        WaitWhile("VKT_SWAP_GATE", "VKT_SWAP_GATE_REACHED");
    return next(fd, address, length);
}

} // extern "C"
