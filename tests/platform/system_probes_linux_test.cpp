/*
 * Checks the Linux answers of system_probes() on the running machine and in a temporary tree, and
 * the meminfo parser on fixed text. A question without an answer gives an empty optional, which
 * stays distinct from zero. Figures of the machine differ from one to the next, so they are held
 * to bounds and to each other instead of to exact values.
 */
#include "platform/system_probes.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using plx_platform::parse_meminfo_available;
using plx_platform::system_probes;
using plx_test::TempTree;

namespace {

TEST(Meminfo, ReadsMemAvailableInBytes) {
    // The kB of meminfo are units of 1024 bytes: 12345 kB become 12641280. If the MemAvailable
    // line is absent, MemFree does not take its place.
    EXPECT_EQ(parse_meminfo_available("MemTotal:       16314116 kB\nMemFree:  1 kB\nMemAvailable:   12345 kB\n"),
              12345ull * 1024);
    EXPECT_FALSE(parse_meminfo_available("MemTotal: 5 kB\nMemFree: 3 kB\n").has_value());   // old kernels
    EXPECT_FALSE(parse_meminfo_available("MemAvailable: lots kB\n").has_value());
    EXPECT_FALSE(parse_meminfo_available("").has_value());
}

TEST(LinuxProbes, MemoryAndProcessors) {
    auto& probes = system_probes();
    ASSERT_TRUE(probes.total_memory_bytes().has_value());
    ASSERT_TRUE(probes.available_memory_bytes().has_value());
    EXPECT_GT(*probes.total_memory_bytes(), 0u);
    EXPECT_LE(*probes.available_memory_bytes(), *probes.total_memory_bytes());
    // The fallback of 0 makes an absent answer fail the comparison.
    EXPECT_GE(probes.logical_cpu_count().value_or(0), 1);
    EXPECT_FALSE(probes.is_windows());
}

TEST(LinuxProbes, FilesFreeSpaceAndVolumes) {
    TempTree tree;
    auto& probes = system_probes();
    const QString file = tree.write(QStringLiteral("sub/data.bin"), plx_test::patterned_bytes(40000));
    const auto st = probes.status(file);
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(st->is_regular);
    EXPECT_EQ(st->size, 40000);
    EXPECT_NE(st->inode, 0u);
    EXPECT_TRUE(probes.status(tree.root())->is_dir);
    EXPECT_FALSE(probes.status(tree.path(QStringLiteral("missing"))).has_value());

    EXPECT_GT(probes.free_disk_bytes(tree.root()).value_or(0), 0u);
    // Free space is not looked up for the nearest existing folder, unlike the volume path further
    // down.
    EXPECT_FALSE(probes.free_disk_bytes(tree.path(QStringLiteral("missing/deeper"))).has_value());

    // The last read ends at 30000 + 512 = 30512, inside the 40000 bytes of the file.
    const auto ms = probes.mean_read_ms(file, {0, 10000, 20000, 30000}, 512);
    ASSERT_TRUE(ms.has_value());
    EXPECT_GE(*ms, 0.0);
    EXPECT_FALSE(probes.mean_read_ms(tree.path(QStringLiteral("missing")), {0}, 512).has_value());

    // The mount point holds the file, and a missing path answers for its nearest existing folder.
    const auto mount = probes.volume_path_name(file);
    ASSERT_TRUE(mount.has_value());
    // The slash keeps a mount at /data from matching /database. The root already ends in one, and
    // "//" would match no path here.
    EXPECT_TRUE(file.startsWith(*mount == QStringLiteral("/") ? *mount : *mount + u'/'));
    EXPECT_EQ(probes.volume_path_name(tree.path(QStringLiteral("sub/not/there"))), mount);
    EXPECT_EQ(probes.status(*mount)->device, st->device);

    tree.write(QStringLiteral("sub/b"), "x");
    tree.write(QStringLiteral("sub/c"), "x");
    // The folder holds data.bin, b and c, so a limit of 2 cuts the list short and 32 does not.
    EXPECT_EQ(probes.list_names(tree.path(QStringLiteral("sub")), 2)->size(), 2);
    EXPECT_EQ(probes.list_names(tree.path(QStringLiteral("sub")), 32)->size(), 3);
    EXPECT_FALSE(probes.list_names(tree.path(QStringLiteral("missing")), 32).has_value());

    // The expected side is made canonical too, since the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(probes.real_path(tree.path(QStringLiteral("sub/../sub/b"))),
              QFileInfo(tree.path(QStringLiteral("sub/b"))).canonicalFilePath());
    EXPECT_TRUE(probes.os_description().value_or(QString()).startsWith(QStringLiteral("Linux")));
}

TEST(LinuxProbes, WindowsOnlyServicesAnswerNothing) {
    auto& probes = system_probes();
    // "/" exists, so the empty answers come from the platform and not from a bad path.
    EXPECT_FALSE(probes.recycle_bin_contents(QStringLiteral("/")).has_value());
    EXPECT_FALSE(probes.volume_name_for_mount_point(QStringLiteral("/")).has_value());
    EXPECT_FALSE(probes.drive_type(QStringLiteral("/")).has_value());
    EXPECT_FALSE(probes.text_scale_factor().has_value());
    EXPECT_FALSE(probes.set_execution_state(0x80000000u).has_value());
}

}  // namespace
