/*
 * Tests the helpers shared by the media passes: asking whether to stop, reporting progress,
 * announcing a skipped pass and attaching files to existing sets. Callbacks may be null or throw
 * in the first two, and a throw must not escape the skip report either. Log text is checked
 * through a handler that is attached to the global logger for one test.
 */
#include "core/log.h"
#include "engine/media/media_pass.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>

using namespace plx_media;
using plx_models::make_photo;
using plx_models::PhotoList;
using plx_models::PhotoSet;

namespace {

class CapturedLog final : public plx_log::Handler {
public:
    plx_log::Level level() const override { return plx_log::Level::Info; }
    void publish(const plx_log::Record& record) override {
        // The lock keeps the list intact if messages arrive from several threads.
        std::lock_guard guard(lock_);
        messages.push_back(record.message);
    }
    std::mutex lock_;
    QStringList messages;
};

// Attaches a capturing handler to the one logger for the test's duration.
struct LogCapture {
    // Created before the constructor body runs, so the logger receives a live handler. The
    // destructor detaches it even when a failed ASSERT leaves the test early.
    std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
    LogCapture() { plx_log::LOG().add_handler(log); }
    ~LogCapture() { plx_log::LOG().remove_handler(log); }
};

plx_models::PhotoPtr file(const char* path) { return make_photo({.path = path, .size = 1}); }

}  // namespace

TEST(MediaPassHelpers, StopIsTrueOnlyWhenTheCallbackSaysSo) {
    EXPECT_FALSE(_stop(nullptr));
    EXPECT_FALSE(_stop([] { return false; }));
    EXPECT_TRUE(_stop([] { return true; }));
    // A callback that throws counts as not asking to stop, so the work goes on.
    EXPECT_FALSE(_stop([]() -> bool { throw std::runtime_error("callback failed"); }));
}

TEST(MediaPassHelpers, EmitSwallowsTheCallbacksFailures) {
    std::int64_t seen_done = 0, seen_total = 0;
    _emit([&](std::int64_t d, std::int64_t t) { seen_done = d, seen_total = t; }, 3, 7);
    EXPECT_EQ(seen_done, 3);
    EXPECT_EQ(seen_total, 7);
    EXPECT_NO_THROW(_emit([](std::int64_t, std::int64_t) { throw std::runtime_error("gone"); }, 1, 2));
    EXPECT_NO_THROW(_emit(nullptr, 1, 2));
}

TEST(MediaPassHelpers, CapSkipLogsWithGroupedNumbersThenTellsTheCaller) {
    LogCapture capture;
    std::int64_t n = 0, cap = 0;
    _log_cap_skip("document", 12345, 5000, [&](std::int64_t a, std::int64_t b) { n = a, cap = b; });
    EXPECT_EQ(n, 12345);
    EXPECT_EQ(cap, 5000);
    EXPECT_NO_THROW(_log_cap_skip("audio acoustic", 1234567, 999,
                                  [](std::int64_t, std::int64_t) { throw std::runtime_error("x"); }));
    // Two messages show that the second was logged although its callback threw. ASSERT guards the
    // indexing that follows.
    ASSERT_EQ(capture.log->messages.size(), 2);
    EXPECT_EQ(capture.log->messages[0],
              QString::fromUtf8("[media] document near-dup pass skipped \u2014 12,345 candidates exceed the 5,000 "
                                "cap for this mode"));
    EXPECT_EQ(capture.log->messages[1],
              QString::fromUtf8("[media] audio acoustic near-dup pass skipped \u2014 1,234,567 candidates exceed "
                                "the 999 cap for this mode"));
}

TEST(MediaPassHelpers, AttachmentsGoToPlainSetsInOrderOfFirstAttachment) {
    const auto a = file("/m/a.mp3"), b = file("/m/b.mp3"), c = file("/m/c.mp3"), d = file("/m/d.mp3");
    const auto x = file("/m/x.mp3"), y = file("/m/y.mp3"), z = file("/m/z.mp3"), w = file("/m/w.mp3");
    std::vector<PhotoSet> sets = {PhotoSet::plain({a, b}), PhotoSet::plain({c}),
                                  PhotoSet::related({d}, "burst", "Burst")};
    // add only records the request, since the sets are first handed over in apply.
    Attachments attach;
    attach.add(1, x);
    attach.add(0, y);
    attach.add(1, z);
    attach.add(2, w);    // already a related group: left alone
    attach.add(9, w);    // no such set
    PhotoList out;
    attach.apply(&sets, "audio", &out);

    // New members go after the old ones, and a plain set that gains some becomes related under the
    // given label.
    EXPECT_EQ(sets[0].members, (PhotoList{a, b, y}));
    EXPECT_TRUE(sets[0].is_related);
    EXPECT_EQ(sets[0].label, "audio");
    EXPECT_EQ(sets[1].members, (PhotoList{c, x, z}));
    EXPECT_EQ(sets[1].label, "audio");
    EXPECT_EQ(sets[2].members, (PhotoList{d}));
    EXPECT_EQ(sets[2].label, "burst");
    // Files are grouped by set, so z comes before y although y was added earlier. The refused w
    // does not appear.
    EXPECT_EQ(out, (PhotoList{x, z, y}));   // set 1 was attached to first
}
