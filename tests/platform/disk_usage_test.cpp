#include "platform/disk_usage.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

using namespace plx_platform;

TEST(DiskUsage, CompressedSizeHalves) {
    struct Case {
        std::uint32_t high, low, error;
        std::optional<std::int64_t> size;
    };
    const Case cases[] = {
        {0, 4096, 0, 4096},
        {1, 0, 0, std::int64_t(1) << 32},
        {0, 0xFFFF'FFFFu, 0, 0xFFFF'FFFFll},       // a real size with the failure value's low half
        {2, 0xFFFF'FFFFu, 0, (std::int64_t(2) << 32) + 0xFFFF'FFFFll},
        {0, 0xFFFF'FFFFu, 5, std::nullopt},        // the system reported an error
        {0, 12, 5, 12},                            // a stale error beside a real answer
    };
    for (const Case& c : cases) EXPECT_EQ(compressed_size(c.high, c.low, c.error), c.size) << c.high << ":" << c.low;
}

TEST(DiskUsage, AllocatedBlocksAndWriteAccess) {
    plx_test::TempTree tree;
    const QString empty = tree.write("empty.bin");
    const QString full = tree.write("full.bin", QByteArray(100'000, 'x'));
    EXPECT_EQ(size_on_disk(empty), 0);
    ASSERT_TRUE(size_on_disk(full));
    EXPECT_EQ(*size_on_disk(full) % 512, 0);   // blocks, whatever the file system keeps
    EXPECT_FALSE(size_on_disk(tree.path("missing")));

    EXPECT_EQ(may_write(full), true);
    EXPECT_EQ(may_write(tree.path("missing")), std::nullopt);
    QFile(full).setPermissions(QFileDevice::ReadOwner);
    if (::geteuid() != 0) {
        EXPECT_EQ(may_write(full), false);   // the superuser may write anything
    }
}
