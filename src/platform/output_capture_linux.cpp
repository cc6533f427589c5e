/*
 * Redirects descriptors 1 and 2 to one unnamed file and hands its content out in pieces.
 * capture_standard_output() builds the file, saves the old standard error and swaps the
 * descriptors; the object it returns then owns the file and the saved descriptor. Each take()
 * flushes the C streams, reads from the start and empties the file.
 */
#include "platform/output_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace plx_platform {
namespace {

class MemoryFileCapture final : public OutputCapture {
public:
    MemoryFileCapture(int file, int original_error) : file_(file), original_error_(original_error) {}
    ~MemoryFileCapture() override {
        if (file_ >= 0) ::close(file_);
        if (original_error_ >= 0) ::close(original_error_);
    }
    MemoryFileCapture(const MemoryFileCapture&) = delete;
    MemoryFileCapture& operator=(const MemoryFileCapture&) = delete;

    QByteArray take(qsizetype max_bytes) override {
        // Buffered stream output first, so it lands before the cut.
        std::fflush(stdout);
        std::fflush(stderr);
        // The end offset is the number of bytes held, since the file restarts at 0 after each
        // take.
        const off_t end = ::lseek(file_, 0, SEEK_END);
        if (end <= 0) return {};
        QByteArray out(qsizetype(std::min<off_t>(end, off_t(std::max<qsizetype>(max_bytes, 0)))), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < out.size()) {
            // pread takes its own offset and may return less than asked, hence the loop; an error
            // or early end keeps what was read so far.
            const ssize_t n = ::pread(file_, out.data() + got, std::size_t(out.size() - got), off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        out.truncate(got);
        // Every writer appends (O_APPEND), so after this the next write starts at 0.
        while (::ftruncate(file_, 0) != 0 && errno == EINTR) {
        }
        return out;
    }

    int original_error_fd() const override { return original_error_; }

private:
    int file_;
    int original_error_;
};

}  // namespace

std::unique_ptr<OutputCapture> capture_standard_output(QString* why) {
    const auto refuse = [why](const char* what) -> std::unique_ptr<OutputCapture> {
        if (why) *why = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    };
    int file = ::memfd_create("plx-library-output", MFD_CLOEXEC);
    if (file < 0) file = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0) return refuse("no in-memory file for library output");
    // Appending writers share one end, so a cut to 0 leaves no hole behind them.
    if (::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) | O_APPEND) != 0) {
        ::close(file);
        return refuse("cannot append to the library output file");
    }
    // The lower bound 3 keeps the copy off the standard descriptor numbers; the result is -1 if
    // standard error was closed.
    const int original_error = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Text buffered before the swap must go to the old streams, or it would turn up in the
    // capture.
    std::fflush(stdout);
    std::fflush(stderr);
    if (::dup2(file, STDOUT_FILENO) < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        // The cleanup calls may change errno, which refuse() turns into the reason.
        const int error = errno;
        if (original_error >= 0) {
            ::dup2(original_error, STDERR_FILENO);
            ::close(original_error);
        }
        ::close(file);
        errno = error;
        return refuse("cannot point the standard streams at the library output file");
    }
    return std::make_unique<MemoryFileCapture>(file, original_error);
}

}  // namespace plx_platform
