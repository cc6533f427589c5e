// Frames of the pool protocol on pipes and sockets: whole frames through,
// every bad stream a status, no allocation or wait for a length above the
// cap, and no SIGPIPE for a reader that has gone.

#include "pipeline/pool_frame.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace plx_workers;

namespace {

// Owns both ends of a channel. A closed end becomes -1, so closing early and then leaving the
// scope does not close a descriptor twice.
struct Ends {
    int read = -1, write = -1;
    ~Ends() { close_both(); }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    void close_both() {
        close_write();
        if (read >= 0) ::close(read);
        read = -1;
    }
};

// ASSERT needs a void function, hence the result through the argument; on failure both ends stay
// -1.
void make_pipe(Ends& e) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    e.read = fds[0];
    e.write = fds[1];
}

void make_socket(Ends& e) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    e.read = fds[0];
    e.write = fds[1];
}

// Most significant byte first, the order of a frame's length prefix: 100 becomes 00 00 00 64.
QByteArray prefix(std::uint32_t n) {
    const char bytes[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(bytes, 4);
}

// For small inputs: no reader runs yet, so the bytes must fit the pipe's buffer in one write.
void put(int fd, const QByteArray& bytes) { ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size()); }

}  // namespace

TEST(PoolFrame, WholeFramesPassOnPipesAndSocketsWhateverTheirSize) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        Ends e;
        socket ? make_socket(e) : make_pipe(e);
        // A frame larger than the pipe's buffer needs a reader at the same time.
        const QByteArray payloads[] = {QByteArray("\xa0", 1), plx_test::patterned_bytes(100), plx_test::patterned_bytes(3 << 20)};
        // Until join only this thread uses the write end; closing it after the last frame is what
        // lets the reader see the end.
        std::thread writer([&] {
            for (const QByteArray& p : payloads) EXPECT_TRUE(write_frame(e.write, p));
            e.close_write();
        });
        for (const QByteArray& p : payloads) {
            QByteArray got;
            QString why;
            ASSERT_EQ(read_frame(e.read, got, &why), FrameRead::ok) << why.toStdString();
            EXPECT_EQ(got, p);
        }
        writer.join();
        // Filled beforehand to show that the end of the stream empties the caller's buffer.
        QByteArray after("left over");
        EXPECT_EQ(read_frame(e.read, after), FrameRead::end);
        EXPECT_TRUE(after.isEmpty());
    }
}

TEST(PoolFrame, EveryBadStreamIsBrokenWithItsReason) {
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* why;
    };
    // Each reason is a fragment of the message. The cut payload announces 100 bytes and delivers
    // 3; the two lengths above the cap must be refused for their length, not for the payload that
    // is missing.
    const Row rows[] = {
        {"a cut prefix", QByteArray("\x00\x00", 2), "inside a length prefix"},
        {"length 0", prefix(0), "length 0"},
        {"a cut payload", prefix(100) + "abc", "after 3 of a frame's 100 bytes"},
        {"one above the cap", prefix(POOL_FRAME_MAX + 1) + "abc", "above the cap"},
        {"the largest length", prefix(0xFFFFFFFFu), "above the cap"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ends e;
        make_pipe(e);
        put(e.write, row.bytes);
        e.close_write();
        QByteArray got;
        QString why;
        EXPECT_EQ(read_frame(e.read, got, &why), FrameRead::broken);
        EXPECT_TRUE(why.contains(QLatin1String(row.why))) << why.toStdString();
        EXPECT_TRUE(got.isEmpty());
    }
    QByteArray got;
    // A descriptor that cannot be read counts as broken, not as an orderly end.
    EXPECT_EQ(read_frame(-1, got), FrameRead::broken);
}

TEST(PoolFrame, ALengthAboveTheCapIsRefusedBeforeAnyPayloadIsAwaited) {
    Ends e;
    make_pipe(e);
    put(e.write, prefix(POOL_FRAME_MAX + 1));   // the writer stays open and sends nothing more
    QByteArray got;
    EXPECT_EQ(read_frame(e.read, got), FrameRead::broken);
    // A buffer sized from the prefix would have a capacity above the cap; this one must have
    // stayed small.
    EXPECT_LT(got.capacity(), 1024);
}

TEST(PoolFrame, WritingToAReaderThatHasGoneIsFalseNotASignal) {
    // The default action would end this process.
    struct sigaction plain {}, old {};
    plain.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &plain, &old), 0);
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        Ends e;
        socket ? make_socket(e) : make_pipe(e);
        ::close(e.read);
        // Keeps the destructor from closing a number that may have been given out again.
        e.read = -1;
        EXPECT_FALSE(write_frame(e.write, "x"));
        EXPECT_FALSE(write_frame(e.write, plx_test::patterned_bytes(1 << 20)));
    }
    sigset_t pending;
    ::sigpending(&pending);
    // Blocking the signal around a write would not be enough: one left pending would strike as
    // soon as it was unblocked.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(PoolFrame, PayloadsNoReaderWouldTakeAreNotWritten) {
    Ends e;
    make_pipe(e);
    EXPECT_FALSE(write_frame(e.write, QByteArray()));
    // One byte above the cap must fail before the prefix goes out; a lone prefix would make the
    // read below broken instead of end.
    EXPECT_FALSE(write_frame(e.write, QByteArray(qsizetype(POOL_FRAME_MAX) + 1, 'x')));
    e.close_write();
    QByteArray got;
    EXPECT_EQ(read_frame(e.read, got), FrameRead::end);   // nothing was written
}
