/*
 * Moves frames over file descriptors, each a big-endian length followed by that many bytes.
 * read_frame takes exactly one frame from the descriptor, while FrameReader reads ahead and keeps
 * the surplus for its next call, so a descriptor once read through a FrameReader has to stay with
 * it. Writers either send one frame at once or collect several with append_frame and send them
 * with write_all; both ways end in write_parts, which carries on after partial writes. Interrupted
 * calls are repeated and a descriptor that is not ready is waited for, so callers see only
 * success, end of stream or failure.
 */
#include "pipeline/pool_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace plx_workers {
namespace {

// A frame's buffer grows by at least this much as its bytes arrive.
constexpr qsizetype GROWTH_STEP = qsizetype(256) << 10;

// Waits until `fd` is ready for `events`; false on a poll error.
bool wait_ready(int fd, short events) {
    // The wait has no time limit. A hang-up or error on the descriptor also counts as ready: the
    // read or write that follows is what reports it.
    for (;;) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Reads up to `n` bytes: the count, 0 at the end of the stream, -1 on error
// (errno set).
ssize_t read_some(int fd, char* into, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, into, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        // On a non-blocking descriptor "nothing there yet" is no failure: wait, then read again.
        // If the wait itself fails, errno is the one poll left.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN)) continue;
        return -1;
    }
}

FrameRead broken(QString* why, const QString& text) {
    if (why) *why = text;
    return FrameRead::broken;
}

QString system_words(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The length a prefix declares, when a reader may take it.
std::optional<std::uint32_t> frame_length(const unsigned char* prefix, QString* why) {
    // Each byte is widened to unsigned before its shift, because a plain byte becomes a signed int
    // and 0x80 << 24 does not fit one. The bytes 00 00 01 2C give 256 + 44 = 300.
    const std::uint32_t length = (std::uint32_t(prefix[0]) << 24) | (std::uint32_t(prefix[1]) << 16) |
                                 (std::uint32_t(prefix[2]) << 8) | std::uint32_t(prefix[3]);
    if (length == 0) {
        broken(why, QStringLiteral("a frame of length 0"));
        return std::nullopt;
    }
    // Refused before any room for the payload is made, so a damaged prefix cannot ask for a huge
    // buffer.
    if (length > POOL_FRAME_MAX) {
        broken(why, QStringLiteral("a frame length of %1 bytes, above the cap of %2").arg(length).arg(POOL_FRAME_MAX));
        return std::nullopt;
    }
    return length;
}

// writev with SIGPIPE held back on this thread: a pipe whose reader is gone
// answers EPIPE, and the signal the write raised is taken back unless one
// was already pending before.
ssize_t writev_without_sigpipe(int fd, const iovec* parts, int count) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // Has to be asked before the write. A standard signal is pending at most once, so afterwards
    // an older SIGPIPE could not be told from the one raised here, and taking it would steal it
    // from its owner.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::writev(fd, parts, count);
    const int error = errno;
    if (n < 0 && error == EPIPE && !was_pending) {
        // A zero timeout makes this a poll: it takes the pending signal or returns at once. It
        // must happen before the old mask comes back, or the signal would be delivered at that
        // moment.
        const timespec none{0, 0};
        while (::sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls after the write may have changed errno, and write_parts decides by it whether to
    // retry.
    errno = error;
    return n;
}

}  // namespace

// `out` holds bytes only when the answer is ok. The end of the stream is a clean end only before
// the first prefix byte; after two of them it is a broken frame.
FrameRead read_frame(int fd, QByteArray& out, QString* why) {
    out.clear();
    unsigned char prefix[POOL_FRAME_PREFIX];
    std::size_t have = 0;
    while (have < sizeof prefix) {
        const ssize_t got = read_some(fd, reinterpret_cast<char*>(prefix) + have, sizeof prefix - have);
        if (got < 0) return broken(why, QStringLiteral("read failed: ") + system_words(errno));
        if (got == 0) {
            if (have == 0) return FrameRead::end;
            return broken(why, QStringLiteral("the stream ended inside a length prefix"));
        }
        have += std::size_t(got);
    }
    const std::optional<std::uint32_t> checked = frame_length(prefix, why);
    if (!checked) return FrameRead::broken;
    const std::uint32_t length = *checked;

    const qsizetype want = qsizetype(length);
    qsizetype done = 0;
    while (done < want) {
        // Room grows only once the bytes so far have filled it, by 256 KiB at first and then by
        // doubling: a 1 MiB frame goes through 256 KiB, 512 KiB and 1 MiB. It is capped at `want`,
        // so a finished frame needs no trimming.
        if (done == out.size()) out.resize(std::min(want, done + std::max(GROWTH_STEP, done)));
        const ssize_t got = read_some(fd, out.data() + done, std::size_t(out.size() - done));
        if (got < 0) {
            out.clear();
            return broken(why, QStringLiteral("read failed: ") + system_words(errno));
        }
        if (got == 0) {
            out.clear();
            return broken(why, QStringLiteral("the stream ended after %1 of a frame's %2 bytes").arg(done).arg(want));
        }
        done += got;
    }
    return FrameRead::ok;
}

namespace {

// Writes the parts whole: sendmsg on a socket (no SIGPIPE), writev otherwise.
bool write_parts(int fd, iovec* next, int left) {
    // sendmsg on something that is no socket fails with ENOTSOCK before it writes a byte, so the
    // same parts can go to writev, which then serves the rest of this call.
    bool socket = true;   // until the descriptor says otherwise
    while (left > 0) {
        ssize_t n;
        if (socket) {
            msghdr message{};
            message.msg_iov = next;
            message.msg_iovlen = std::size_t(left);
            n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            n = writev_without_sigpipe(fd, next, left);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT)) continue;
            return false;
        }
        auto written = std::size_t(n);
        // Steps over the parts written whole, then moves into the one cut short. With a 4-byte
        // prefix and 100 bytes of payload, a write of 30 finishes the prefix and leaves 26, so the
        // payload resumes at byte 26 with 74 to go. The caller's iovec array is altered on the
        // way.
        while (left > 0 && written >= next->iov_len) {
            written -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + written;
            next->iov_len -= written;
        }
    }
    return true;
}

void put_prefix(unsigned char* prefix, std::uint32_t length) {
    prefix[0] = static_cast<unsigned char>(length >> 24);
    prefix[1] = static_cast<unsigned char>(length >> 16);
    prefix[2] = static_cast<unsigned char>(length >> 8);
    prefix[3] = static_cast<unsigned char>(length);
}

// The same bounds that frame_length enforces, so a writer refuses what a reader would call broken.
bool fits_a_frame(const QByteArray& cbor) { return !cbor.isEmpty() && std::uint64_t(cbor.size()) <= POOL_FRAME_MAX; }

}  // namespace

// An unfit payload is refused before anything is written. A false from write_parts can come after
// part of the frame has gone out, which leaves the stream in the middle of a frame.
bool write_frame(int fd, const QByteArray& cbor) {
    if (!fits_a_frame(cbor)) return false;
    unsigned char prefix[POOL_FRAME_PREFIX];
    put_prefix(prefix, std::uint32_t(cbor.size()));
    iovec parts[2] = {{prefix, sizeof prefix}, {const_cast<char*>(cbor.constData()), std::size_t(cbor.size())}};
    return write_parts(fd, parts, 2);
}

// `out` is unchanged when the payload is refused, so frames collected earlier can still be sent.
bool append_frame(QByteArray& out, const QByteArray& cbor) {
    if (!fits_a_frame(cbor)) return false;
    unsigned char prefix[POOL_FRAME_PREFIX];
    put_prefix(prefix, std::uint32_t(cbor.size()));
    out.append(reinterpret_cast<const char*>(prefix), POOL_FRAME_PREFIX);
    out.append(cbor);
    return true;
}

// Adds no prefix: the bytes are expected to be framed already.
bool write_all(int fd, const QByteArray& bytes) {
    if (bytes.isEmpty()) return true;
    iovec part{const_cast<char*>(bytes.constData()), std::size_t(bytes.size())};
    return write_parts(fd, &part, 1);
}

// Bytes of buffer_ before at_ have been handed out, those from at_ on are still unread. A call may
// be answered from them without touching the descriptor.
FrameRead FrameReader::next(QByteArray& out, QString* why) {
    out.clear();
    const auto have = [this] { return buffer_.size() - at_; };
    // At least `n` unread bytes, reading what the descriptor has; false at
    // its end or on an error (*error set then, 0 at a clean end).
    const auto fill = [&](qsizetype n, int* error) {
        while (have() < n) {
            // Used bytes are dropped only when more must be read, so many small frames from one
            // read cost one move. With at_ at 0 the buffer's size equals the unread count, which
            // the sum for `room` relies on.
            if (at_ > 0) {
                buffer_.remove(0, at_);
                at_ = 0;
            }
            const qsizetype old = buffer_.size();
            const qsizetype room = std::max<qsizetype>(n - old, qsizetype(64) << 10);
            buffer_.resize(old + room);
            const ssize_t got = read_some(fd_, buffer_.data() + old, std::size_t(room));
            // Cuts the buffer back to what arrived; a failed read counts as 0 bytes, so leftover
            // room is never taken for data.
            buffer_.resize(old + std::max<ssize_t>(got, 0));
            if (got <= 0) {
                *error = got < 0 ? errno : 0;
                return false;
            }
        }
        return true;
    };
    int error = 0;
    if (!fill(POOL_FRAME_PREFIX, &error)) {
        if (error) return broken(why, QStringLiteral("read failed: ") + system_words(error));
        if (have() == 0) return FrameRead::end;
        return broken(why, QStringLiteral("the stream ended inside a length prefix"));
    }
    const std::optional<std::uint32_t> checked =
        frame_length(reinterpret_cast<const unsigned char*>(buffer_.constData() + at_), why);
    // at_ has not moved, so a further call meets the same prefix and is broken again.
    if (!checked) return FrameRead::broken;
    const std::uint32_t length = *checked;
    // Memory follows the bytes: the buffer grows as they arrive, never to a
    // claimed length ahead of them.
    const qsizetype want = POOL_FRAME_PREFIX + qsizetype(length);
    while (have() < want) {
        if (!fill(std::min(want, have() + std::max(GROWTH_STEP, have())), &error)) {
            if (error) return broken(why, QStringLiteral("read failed: ") + system_words(error));
            return broken(why, QStringLiteral("the stream ended after %1 of a frame's %2 bytes")
                                   .arg(have() - POOL_FRAME_PREFIX)
                                   .arg(length));
        }
    }
    // The copy leaves `out` independent of later changes to buffer_. Moving at_ past prefix and
    // payload puts it on the next frame's prefix.
    out = buffer_.mid(at_ + POOL_FRAME_PREFIX, qsizetype(length));
    at_ += want;
    return FrameRead::ok;
}

}  // namespace plx_workers
