// The worker's serve loop over real processes: this test executable started
// again as a worker (pool_worker_role.cpp), fed through the test driver.

#include "engine/analysis/analysis.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_frame.h"
#include "pipeline/pool_serve.h"
#include "pool_driver.h"
#include "support/temp_tree.h"

#include <QBuffer>
#include <QCborArray>
#include <QImage>

#include <gtest/gtest.h>

using plx_hashing::AnalysisArgs;
using plx_hashing::AnalysisRecord;
using plx_test::PoolDriver;

namespace {

// Sends one task and waits for its reply. Without a reply it records the failure together with the
// worker's error output and returns an empty map, whose lookups give undefined values, so the
// caller's checks fail instead of reading a missing reply.
QCborMap ask(PoolDriver& worker, qint64 id, const QString& kind, const QCborValue& args) {
    EXPECT_TRUE(worker.task(id, kind, args));
    const auto reply = worker.reply();
    EXPECT_TRUE(reply) << worker.error_output().toStdString();
    return reply.value_or(QCborMap());
}

}  // namespace

TEST(PoolServe, AnswersEachTaskByIdAndEndsCleanlyAtTheEndOfInput) {
    PoolDriver worker;
    ASSERT_TRUE(worker.started());
    const QCborMap echoed = ask(worker, 1, QStringLiteral("echo"), QCborArray{1, QStringLiteral("two")});
    EXPECT_EQ(echoed.value(QStringLiteral("id")).toInteger(), 1);
    EXPECT_TRUE(echoed.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(echoed.value(QStringLiteral("result")), QCborValue(QCborArray{1, QStringLiteral("two")}));

    // A failing task and an unknown kind fail alone; the worker goes on.
    const QCborMap thrown = ask(worker, -5, QStringLiteral("throw"), {});
    // The id is the caller's own and comes back as given, negative or not.
    EXPECT_EQ(thrown.value(QStringLiteral("id")).toInteger(), -5);
    EXPECT_FALSE(thrown.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(thrown.value(QStringLiteral("error")).toString(), QStringLiteral("asked to fail"));
    const QCborMap unknown = ask(worker, 3, QStringLiteral("no such kind"), {});
    EXPECT_FALSE(unknown.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(unknown.value(QStringLiteral("error")).toString().contains(QLatin1String("unknown task kind")));
    // The same process answers again, which shows that neither failure ended it.
    EXPECT_TRUE(ask(worker, 4, QStringLiteral("echo"), {}).value(QStringLiteral("ok")).toBool());

    // Input that ends between two frames is the orderly finish; ending inside a frame is a broken
    // stream, as the next test shows.
    worker.close_input();
    const auto ended = worker.wait_end();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(plx_workers::WORKER_EXIT_DONE)) << ended->code;
}

TEST(PoolServe, HostileFramesEndTheWorkerWithALogLineAndRunNoTask) {
    const auto prefix = [](std::uint32_t n) {
        const char bytes[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        return QByteArray(bytes, 4);
    };
    // Puts a correct length before any payload, so that a row fails for its content and not for
    // its framing.
    const auto framed = [&](const QByteArray& payload) { return prefix(quint32(payload.size())) + payload; };
    const QCborMap echo{{QStringLiteral("id"), 1}, {QStringLiteral("kind"), QStringLiteral("echo")},
                        {QStringLiteral("args"), 1}};
    const QByteArray whole = echo.toCborValue().toCbor();
    // Builds the valid echo task with one field replaced, or removed when the value is undefined,
    // so each such row differs from a good task in one point only.
    const auto task_with = [&](const char* key, const QCborValue& value) {
        QCborMap m = echo;
        if (value.isUndefined()) m.remove(QString::fromLatin1(key));
        else m[QString::fromLatin1(key)] = value;
        return framed(m.toCborValue().toCbor());
    };
    struct Row {
        const char* name;
        QByteArray bytes;
        bool then_close;   // false: the stream stays open, so only the worker can end it
        const char* says;
    };
    // The first row keeps the full length but lacks the last byte, so its input must be closed:
    // otherwise the worker would go on waiting for that byte. The other rows hold all that is
    // needed to refuse them, and the worker has to end while its input is still open.
    const Row rows[] = {
        {"a task cut short", framed(whole).chopped(1), true, "broken task stream"},
        {"an oversized length prefix", prefix(0xFFFFFFF0u), false, "above the cap"},
        {"a length of 0", prefix(0), false, "length 0"},
        {"no CBOR", framed("\xff\xff\xff"), false, "not one CBOR item"},
        {"a task and more", framed(whole + "\x01"), false, "not one CBOR item"},
        // Qt decodes this to a damaged map along with its error; reading it would crash.
        {"a map that breaks off", framed(QByteArray::fromBase64("o6GWZAFka2lheW5oZGxhbnNpc2RhcmdzimYvYS5qcGf19fX09PX09FFRUVE=")),
         false, "not one CBOR item"},
        {"an array", framed(QByteArray("\x81\x01", 2)), false, "not a map"},
        {"a text id", task_with("id", QStringLiteral("1")), false, "not a map"},
        {"a number for the kind", task_with("kind", 3), false, "not a map"},
        {"no arguments", task_with("args", QCborValue()), false, "not a map"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PoolDriver worker;
        ASSERT_TRUE(worker.started());
        // Sent raw, because frame would put a correct prefix before the bytes.
        ASSERT_TRUE(worker.raw(row.bytes));
        if (row.then_close) worker.close_input();
        const auto ended = worker.wait_end();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->exited_with(plx_workers::WORKER_EXIT_BROKEN)) << ended->code;
        // The worker has ended, so whatever it wrote is already in the pipe and no waiting is
        // needed.
        EXPECT_FALSE(worker.reply(std::chrono::milliseconds(0)));   // no task ran on what arrived
        EXPECT_TRUE(worker.error_output().contains(row.says)) << worker.error_output().toStdString();
    }
}

TEST(PoolServe, AnAnalysisInAWorkerIsTheCallInProcessBitForBit) {
    plx_test::TempTree tree;
    QImage picture(800, 600, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, (x * y) % 251, y % 256));
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&jpeg, "JPG", 90));
    const QString photo = tree.write(QStringLiteral("photo 1.jpg"), jpeg.data());
    // The name promises a picture and the content is text, so the analysis has to cope with a file
    // it cannot decode.
    const QString text = tree.write(QStringLiteral("notes.jpg"), "not a picture\n");

    PoolDriver worker;
    ASSERT_TRUE(worker.started());
    qint64 id = 0;
    // A picture, a file that is none and a path that does not exist: the worker must agree with
    // the direct call on each.
    for (const QString& path : {photo, text, tree.path(QStringLiteral("gone.jpg"))}) {
        SCOPED_TRACE(path.toStdString());
        const AnalysisArgs args{path, true, true, true, {}, true, false};
        const auto here = plx_hashing::analyze_one(args);
        const QCborMap reply = ask(worker, ++id, QStringLiteral("analysis"), plx_workers::args_to_cbor(args));
        ASSERT_TRUE(reply.value(QStringLiteral("ok")).toBool());
        const QCborValue result = reply.value(QStringLiteral("result"));
        // No record is a valid answer: the reply is still ok and its result is null.
        if (!here) {
            EXPECT_TRUE(result.isNull());
            continue;
        }
        const auto there = plx_workers::record_from_cbor(result);
        ASSERT_TRUE(there);
        EXPECT_EQ(*there, *here);
        // The encoded bytes are compared as well, since equality of floating-point numbers accepts
        // -0.0 for 0.0.
        EXPECT_EQ(plx_workers::record_to_cbor(*there).toCbor(), plx_workers::record_to_cbor(*here).toCbor());
    }
    // A record with every field set and hashes above 2^63 crosses both ways.
    AnalysisRecord full = *plx_hashing::analyze_one({photo, true, true, true, {}, true, false});
    // All 64 bits set, 2^64 - 1, which as a signed number would be -1.
    full.ssh_hash = ~std::uint64_t(0);
    // 2^63 is one more than the largest signed 64-bit integer, so a conversion that clamps or
    // rounds would show here.
    full.mrch_hashes = plx_models::HashList{std::uint64_t(1) << 63, 3, 4};
    full.pbhf_hash = std::uint64_t(1) << 63;
    full.face_count = 2;
    // 0.25 is exact in binary, -0.0 differs from 0.0 only in its sign, and 1e-40 is below the
    // smallest normal float, so flushing such numbers to zero would lose it.
    full.cnn_emb = plx_models::FloatVec{0.25f, -0.0f, 1e-40f};
    full.video_temporal = plx_models::HashList::empty_list();
    // 0.1 has no exact binary form, so a detour through a shorter decimal text or a float would
    // change it.
    full.video_color = plx_models::RealList{1.5, 2.25, 0.1};
    full.video_secs = 12.345;
    full.camera = QStringLiteral("ACME Z1");
    full.reason = QStringLiteral("E: why");
    // Echo returns its arguments untouched, so the record is encoded here, carried to the worker
    // and back, and decoded here, with no analysis in between.
    const QCborMap echoed = ask(worker, ++id, QStringLiteral("echo"), plx_workers::record_to_cbor(full));
    const auto back = plx_workers::record_from_cbor(echoed.value(QStringLiteral("result")));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
    EXPECT_EQ(plx_workers::record_to_cbor(*back).toCbor(), plx_workers::record_to_cbor(full).toCbor());
}
