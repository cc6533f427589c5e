/*
 * Answers questions about the process from kernel ids and /proc/self, with an empty result when a
 * lookup fails.
 */
#include "platform/process_facts.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plx_platform {

// On Linux the first thread's id equals the process id.
bool is_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

QByteArray first_argument() {
    // The arguments as the kernel keeps them, NUL-separated; the first is
    // enough, so one short read.
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return {};
    // An argument filling the buffer has no NUL in it, so the search stops at n bytes.
    return QByteArray(buffer, qsizetype(::strnlen(buffer, std::size_t(n))));
}

QByteArray path_of_open_file(int fd) {
    QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    struct stat by_path {}, by_fd {};
    if (::stat(path.constData(), &by_path) != 0 || ::fstat(fd, &by_fd) != 0) return {};
    // Device and inode together identify a file, so a match proves the path leads to what fd
    // holds.
    if (by_path.st_dev != by_fd.st_dev || by_path.st_ino != by_fd.st_ino) return {};
    return path;
}

}  // namespace plx_platform
