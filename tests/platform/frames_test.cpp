/*
 * Runs FrameReader and write_frame over a FakeTransport that is given its script of bytes, stalls,
 * hangs and crashes beforehand. A frame is a header made from the payload's length, followed by
 * the payload, and each call of next() yields one frame or a status saying why there is none. The
 * tests hold the reader to three things: payloads survive any cutting of the stream, a broken
 * stream ends in the right status, and an announced length alone never leads to a large read.
 * Calls use a zero timeout, so the script decides the outcome.
 */
#include "platform/frames.h"
#include "support/fake_transport.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

using namespace plx_platform;
using namespace std::chrono_literals;
using plx_test::FakeTransport;

namespace {

// The status that ends the stream is part of the result: one good frame and then the end gives
// {Frame, Closed}. The limit keeps a reader that reports frames forever from hanging the test.
std::vector<FrameStatus> statuses_until_end(FrameReader& reader, int limit = 8) {
    std::vector<FrameStatus> out;
    for (int i = 0; i < limit; ++i) {
        out.push_back(reader.next(0ms).status);
        if (out.back() != FrameStatus::Frame) break;
    }
    return out;
}

}  // namespace

TEST(FrameReader, HandsOutEveryPayloadWhateverPiecesTheBytesArriveIn) {
    // An empty payload is a frame of its own and not an end of stream. 20000 bytes exceed one
    // staged read of 16384, and 300000 need many.
    const std::vector<QByteArray> payloads = {
        QByteArray(), "a", "PLXF", QByteArray(8, '\0'), plx_test::patterned_bytes(20000),   // above one staged read
        plx_test::patterned_bytes(300000, 7),
    };
    // With pieces of 1 byte even the header arrives in parts, and 4099 does not divide 16384, so
    // the cuts drift through headers and payloads.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(8), qsizetype(4099)}) {
        FakeTransport fake;
        fake.set_piece_bytes(piece);
        // The frames are all queued before the first read, so bytes read beyond the end of one
        // frame have to be kept for the next.
        for (const auto& p : payloads) fake.send_frame(p);
        FrameReader reader(fake);
        for (const auto& p : payloads) {
            const FrameRead r = reader.next(0ms);
            ASSERT_EQ(r.status, FrameStatus::Frame) << "piece " << piece << " size " << p.size();
            EXPECT_EQ(r.payload, p) << "piece " << piece;
        }
        EXPECT_EQ(reader.next(0ms).status, FrameStatus::Closed) << "piece " << piece;
    }
}

// Every way a worker can fail on its stream ends in a status; none crashes the
// reader or makes it allocate for a length it has not received.
struct FailureCase {
    // Becomes the suffix of the test's name, so it must be unique and consist of letters, digits
    // and underscores.
    const char* name;
    std::function<void(FakeTransport&)> script;
    // The longest payload the reader accepts, inclusive: with a cap of 1000 a length of 1000 is a
    // Frame and 1001 is Oversized.
    qsizetype cap;
    std::vector<FrameStatus> expected;
    // Bounds the largest single read asked of the transport. A reader that trusted the announced
    // length would ask for far more.
    qsizetype largest_read_at_most;
};

class FrameReaderFailure : public ::testing::TestWithParam<FailureCase> {};

// The read size allowed while little or nothing of a payload has arrived: 16384 bytes.
constexpr qsizetype STAGE = 16 * 1024;
using FS = FrameStatus;

// Where the stream ends decides the status: between frames it is Closed, inside a header or
// payload Truncated, whether the peer crashed or ended cleanly. Silence is a Timeout in either
// place. In the last row 100000 bytes arrive, so a read may grow to 100000 + 16384 = 116384 bytes,
// still tied to what came in and not to the announced length.
const FailureCase FAILURE_CASES[] = {
    {"crash_between_frames", [](FakeTransport& f) { f.send_frame("done").crash(); }, DEFAULT_FRAME_CAP,
     {FS::Frame, FS::Closed}, STAGE},
    {"crash_inside_payload", [](FakeTransport& f) { f.send_truncated_frame("a whole record", 5); },
     DEFAULT_FRAME_CAP, {FS::Truncated}, STAGE},
    {"crash_inside_header", [](FakeTransport& f) { f.send_bytes(frame_header(10).left(5)).crash(); },
     DEFAULT_FRAME_CAP, {FS::Truncated}, STAGE},
    {"clean_end_inside_payload", [](FakeTransport& f) { f.send_length_prefix(100, 40); }, DEFAULT_FRAME_CAP,
     {FS::Truncated}, STAGE},
    {"hang_before_anything", [](FakeTransport& f) { f.hang(); }, DEFAULT_FRAME_CAP, {FS::Timeout}, STAGE},
    {"hang_inside_payload", [](FakeTransport& f) { f.send_length_prefix(100, 40).hang(); }, DEFAULT_FRAME_CAP,
     {FS::Timeout}, STAGE},
    {"garbage_first", [](FakeTransport& f) { f.send_garbage(); }, DEFAULT_FRAME_CAP, {FS::Garbage}, STAGE},
    {"garbage_after_a_frame", [](FakeTransport& f) { f.send_frame("ok").send_garbage("Warning: x\n"); },
     DEFAULT_FRAME_CAP, {FS::Frame, FS::Garbage}, STAGE},
    {"one_stray_byte", [](FakeTransport& f) { f.send_garbage("\n").crash(); }, DEFAULT_FRAME_CAP, {FS::Garbage},
     STAGE},
    {"tag_almost_right", [](FakeTransport& f) { f.send_garbage(QByteArray("PLXG") + frame_header(1).mid(4) + "x"); },
     DEFAULT_FRAME_CAP, {FS::Garbage}, STAGE},
    {"length_prefix_4_gib", [](FakeTransport& f) { f.send_length_prefix(0xFFFFFFFFu, 100); }, DEFAULT_FRAME_CAP,
     {FS::Oversized}, STAGE},
    {"length_one_above_cap", [](FakeTransport& f) { f.send_length_prefix(1001, 1001); }, 1000, {FS::Oversized},
     STAGE},
    {"length_at_cap", [](FakeTransport& f) { f.send_frame(QByteArray(1000, 'y')); }, 1000, {FS::Frame, FS::Closed},
     STAGE},
    {"lying_length_then_crash", [](FakeTransport& f) { f.send_length_prefix(DEFAULT_FRAME_CAP, 10).crash(); },
     DEFAULT_FRAME_CAP, {FS::Truncated}, STAGE},
    {"lying_length_then_some", [](FakeTransport& f) { f.send_length_prefix(DEFAULT_FRAME_CAP, 100000).crash(); },
     DEFAULT_FRAME_CAP, {FS::Truncated}, 100000 + STAGE},   // about what arrived
};

TEST_P(FrameReaderFailure, EndsInAStatusWithinTheCap) {
    const FailureCase& c = GetParam();
    FakeTransport fake;
    c.script(fake);
    FrameReader reader(fake, c.cap);
    EXPECT_EQ(statuses_until_end(reader), c.expected);
    EXPECT_LE(fake.largest_read_request(), c.largest_read_at_most);

    // A broken stream stays broken without touching the transport again.
    const FS last = c.expected.back();
    // A Timeout is left out because the stream may still go on; the other endings are final, so
    // the read count must stand still.
    if (last != FS::Frame && last != FS::Timeout) {
        const qsizetype reads = fake.reads();
        EXPECT_EQ(reader.next(0ms).status, last);
        EXPECT_EQ(fake.reads(), reads);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameReaderFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, ATimeoutKeepsWhatArrivedForTheNextCall) {
    const QByteArray payload = plx_test::patterned_bytes(40000);
    const QByteArray frame = frame_header(quint32(payload.size())) + payload;
    FakeTransport fake;
    // The first cut, after 3 bytes, falls inside the header; the second, at 30003, inside the
    // payload. Two calls time out, and the third succeeds only if both parts were kept.
    fake.send_bytes(frame.left(3)).stall().send_bytes(frame.mid(3, 30000)).stall().send_bytes(frame.mid(30003));
    FrameReader reader(fake);
    EXPECT_EQ(reader.next(0ms).status, FS::Timeout);
    EXPECT_EQ(reader.next(0ms).status, FS::Timeout);
    const FrameRead r = reader.next(0ms);
    ASSERT_EQ(r.status, FS::Frame);
    EXPECT_EQ(r.payload, payload);
}

// The status says that the frame was cut, and the error field keeps the errno behind it, so
// neither hides the other.
TEST(FrameReader, ReportsTheSystemErrorOfAResetStream) {
    FakeTransport fake;
    fake.send_truncated_frame("abc", 1);
    FrameReader reader(fake);
    const FrameRead r = reader.next(0ms);
    EXPECT_EQ(r.status, FS::Truncated);
    EXPECT_EQ(r.error, ECONNRESET);
}

TEST(WriteFrame, SendsHeaderAndPayloadAndStopsAtACrashedPeer) {
    for (const QByteArray& payload : {QByteArray(), QByteArray("task"), plx_test::patterned_bytes(200000)}) {
        FakeTransport fake;
        const IoResult w = write_frame(fake, payload, 1s);
        ASSERT_EQ(w.status, IoStatus::Ok);
        // The count includes the header: "task" gives FRAME_HEADER_BYTES + 4.
        EXPECT_EQ(w.bytes, FRAME_HEADER_BYTES + payload.size());
        EXPECT_EQ(fake.written(), frame_header(quint32(payload.size())) + payload);
    }
    FakeTransport dead;
    dead.crash();
    FrameReader reader(dead);
    EXPECT_EQ(reader.next(0ms).status, FS::Closed);
    EXPECT_EQ(write_frame(dead, "task", 1s).status, IoStatus::Closed);
}
