#include "engine/hashes/md5_lanes.h"

#include "core/cpu_paths.h"
#include "core/md5.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

namespace {

using plx_grouping::md5_files;
using plx_test::TempTree;

// Lengths around the block and padding edges (55, 56, 63, 64, 119, 120) and
// the lane buffer's (64 KiB), more items than lanes so lanes are refilled;
// through the vector lanes where the processor has them, and the plain form.
// The second list leaves the long items in the upper sixteen lanes, stepped
// alone once the lower ones have ended.
TEST(Md5Lanes, EveryLaneGivesTheDigestOfItsBytes) {
    const std::vector<std::vector<int>> lists = {
        {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65535, 65536, 65600, 300000, 3, 77, 200},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 70000, 130000, 64},
    };
    for (const std::vector<int>& lengths : lists) {
        std::vector<QByteArray> buffers;
        for (const int n : lengths) buffers.push_back(plx_test::patterned_bytes(n, quint32(n + 1)));
        for (const bool plain : {false, true}) {
            if (!plain && !plx_grouping::md5_lanes_available()) continue;
            std::optional<plx_const::detail::PlainCpuScope> scope;
            if (plain) scope.emplace();
            const auto digests = plx_grouping::detail::md5_buffers(buffers);
            ASSERT_EQ(digests.size(), buffers.size());
            for (std::size_t i = 0; i < buffers.size(); ++i)
                EXPECT_EQ(digests[i], plx_const::md5_digest(buffers[i])) << buffers[i].size() << (plain ? " plain" : "");
        }
    }
}

TEST(Md5Lanes, FilesThatCannotBeReadGiveNothingAndStopNoOther) {
    TempTree tree;
    QStringList paths;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 20; ++i) {
        contents.push_back(plx_test::patterned_bytes(1000 * i * i, quint32(i)));
        paths << tree.write(QStringLiteral("f%1.bin").arg(i), contents.back());
    }
    plx_test::HeldFifo fifo(tree.path("pipe"));
    ASSERT_TRUE(fifo.ok());
    paths.insert(3, tree.path("pipe"));
    paths.insert(7, tree.path("gone"));
    paths.insert(9, tree.mkdir("folder"));
    std::vector<std::optional<plx_const::Digest>> got;
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] { got = md5_files(paths); }));
    ASSERT_EQ(got.size(), std::size_t(paths.size()));
    std::size_t next = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i == 3 || i == 7 || i == 9) {
            EXPECT_FALSE(got[std::size_t(i)]) << i;
            continue;
        }
        EXPECT_EQ(got[std::size_t(i)], plx_const::md5_digest(contents[next++])) << i;
    }
}

// A file that does not hold the size it was grouped by has changed since:
// it gives nothing, whether the lane sees that at its opening or at its end.
TEST(Md5Lanes, AFileOfAnotherSizeThanExpectedGivesNothing) {
    TempTree tree;
    const QByteArray bytes = plx_test::patterned_bytes(100000, 5);
    const QString path = tree.write("f.bin", bytes);
    plx_grouping::Md5LaneSet lanes;
    lanes.start(path, 0, bytes.size());
    lanes.start(path, 1, bytes.size() - 1);
    lanes.start(path, 2, bytes.size() + 1);
    lanes.start(path, 3);
    std::vector<plx_grouping::Md5LaneSet::Finished> finished;
    while (lanes.active() > 0 || finished.size() < 4) lanes.run(1 << 20, finished);
    ASSERT_EQ(finished.size(), 4u);
    for (const auto& f : finished)
        EXPECT_EQ(f.digest, f.tag == 0 || f.tag == 3 ? std::optional(plx_const::md5_digest(bytes)) : std::nullopt)
            << f.tag;
}

}  // namespace
