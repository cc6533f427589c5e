/*
 * Checks how the limits on cores, workers, thumbnail threads, photos and cache size follow from
 * machine readings and user settings, and when a delete would bypass the recycle bin. Tests that
 * need given readings fill a FakeSystemProbes, install it with a FakeProbeScope and then call the
 * functions. The fake is declared before its scope, so it is destroyed after it. User settings are
 * shared atomics that the tests write directly, which the last test does from a second thread.
 */
#include "core/budgets.h"
#include "fake_system_probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace plx_const;
using plx_test::FakeProbeScope;
using plx_test::FakeSystemProbes;

namespace {

// The 64-bit type keeps products such as 800 * MIB out of int arithmetic, which would overflow
// from 2048 MiB up.
constexpr std::int64_t MIB = 1 << 20;

TEST(UserOverride, ReadsWholeNumbersAndClamps) {
    struct Case { QVariant in; long long cap; long long out; };
    // A double loses its fraction (3.9 gives 3), but text must be a whole number, so "3.9" gives
    // 0. Text too long for a long long still keeps its sign: the positive one ends at the cap, the
    // negative one at 0.
    const Case cases[] = {
        {QStringLiteral("12"), 64, 12},   {3.9, 64, 3},   {-5, 64, 0},
        {QStringLiteral("abc"), 64, 0},   {500, 64, 64},  {QStringLiteral(" 7 "), 64, 7},
        {QStringLiteral("3.9"), 64, 0},   {std::nan(""), 64, 0},
        {std::numeric_limits<double>::infinity(), 64, 0}, {QVariant(), 64, 0},
        {true, 64, 1},                    {-0.5, 64, 0},  {70000, 65536, 65536},
        {QStringLiteral("99999999999999999999"), 64, 64}, {QStringLiteral("-99999999999999999999"), 64, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(_user_override(c.in, c.cap), c.out) << c.in.toString().toStdString();
    // Without a cap argument the limit is 64.
    EXPECT_EQ(_user_override(100LL), 64);
}

TEST(UserOverride, AiCosineInRangeElseZero) {
    EXPECT_DOUBLE_EQ(clamp_ai_cosine(0.93), 0.93);
    EXPECT_DOUBLE_EQ(clamp_ai_cosine(QStringLiteral("0.5")), 0.5);
    // Out of range falls back to 0 instead of the nearest limit, so 1.5 does not become 1.
    EXPECT_DOUBLE_EQ(clamp_ai_cosine(1.5), 0.0);
    EXPECT_DOUBLE_EQ(clamp_ai_cosine(-0.1), 0.0);
    EXPECT_DOUBLE_EQ(clamp_ai_cosine(QStringLiteral("x")), 0.0);
}

TEST(Overrides, StartAtTheirDefaults) {
    FakeSystemProbes fake;
    FakeProbeScope scope(&fake);
    EXPECT_EQ(USER_CHUNK.load(), 500);
    EXPECT_EQ(USER_WORKERS.load(), 0);
    EXPECT_EQ(USER_AI_MAX.load(), 0);
    EXPECT_FALSE(USER_NO_LIMITS.load());
    EXPECT_DOUBLE_EQ(USER_AI_COSINE.load(), 0.0);
}

TEST(Cores, OverrideLimitsButNeverBelowOne) {
    struct Case { std::optional<int> cpus; long long user; int out; };
    // A user limit can only lower the count: 100 on 8 processors stays 8. Zero and negative limits
    // count as unset, and an unknown or zero processor count gives 1.
    const Case cases[] = {{8, 0, 8}, {8, 4, 4}, {8, 100, 8}, {std::nullopt, 0, 1}, {0, 0, 1}, {8, -3, 8}};
    for (const Case& c : cases) {
        FakeSystemProbes fake;
        fake.cpus = c.cpus;
        FakeProbeScope scope(&fake);
        USER_CORES = c.user;
        EXPECT_EQ(usable_cores(), c.out);
    }
}

struct WorkerCase {
    const char* name;
    int cpus;
    std::optional<double> avail_gb;
    std::optional<double> mb_per_worker;
    long long user_workers, user_ram_mb;
    int out;
};
// GoogleTest finds this by argument type and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }
// The automatic count is the smaller of cores minus one and free MiB divided by MiB per worker.
// With 8 cores, 16 GiB gives 7, while 1.5 GiB gives 1536 / 250 = 6. 0.3 GiB allows one worker but
// is raised to 2, except on a single core. A forced count skips both limits and stops only at 64.
// A user value of 50 MiB counts as 100, so 1024 / 100 gives 10.
const WorkerCase WORKER_CASES[] = {
    {"sixteen_gib_eight_cores", 8, 16.0, 250.0, 0, 0, 7},
    {"one_and_a_half_gib", 8, 1.5, 250.0, 0, 0, 6},
    {"little_memory_still_two", 8, 0.3, 250.0, 0, 0, 2},
    {"one_core_gives_one", 1, 64.0, 250.0, 0, 0, 1},
    {"forced_beyond_cap", 4, 1.0, 250.0, 100, 0, 64},
    {"forced_not_limited_by_cores", 2, 0.1, 250.0, 9, 0, 9},
    {"small_user_ram_floored_at_100", 16, 1.0, 250.0, 0, 50, 10},
    {"default_memory_per_worker", 16, 2.0, std::nullopt, 0, 0, 8},
    {"zero_per_worker_means_default", 16, 2.0, 0.0, 0, 0, 8},
};
class WorkerCount : public ::testing::TestWithParam<WorkerCase> {};
TEST_P(WorkerCount, Formula) {
    FakeSystemProbes fake;
    fake.cpus = GetParam().cpus;
    FakeProbeScope scope(&fake);
    USER_WORKERS = GetParam().user_workers;
    USER_RAM_MB = GetParam().user_ram_mb;
    EXPECT_EQ(adaptive_worker_count(GetParam().avail_gb, GetParam().mb_per_worker), GetParam().out);
}
// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WorkerCount, ::testing::ValuesIn(WORKER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerCountDefaults, ReadsFreeMemoryNow) {
    FakeSystemProbes fake;
    fake.cpus = 8;
    fake.available_memory = 1536ull << 20;   // 1.5 GiB
    FakeProbeScope scope(&fake);
    // With no arguments the free memory comes from the probe, and 1536 MiB gives the same 6 as the
    // 1.5 GiB case above.
    EXPECT_EQ(adaptive_worker_count(), 6);
}

TEST(ThumbPool, HalfTheProcessorsBetweenTwoAndTwelve) {
    struct Case { std::optional<int> cpus; long long user; int out; };
    // Half of 32 is 16, cut to 12; half of 2 is 1, raised to 2; half of 5 rounds down to 2. A user
    // value replaces the whole formula, so 20 may exceed 12.
    const Case cases[] = {{8, 0, 4}, {32, 0, 12}, {2, 0, 2}, {std::nullopt, 0, 2}, {5, 0, 2}, {8, 20, 20}};
    for (const Case& c : cases) {
        FakeSystemProbes fake;
        fake.cpus = c.cpus;
        FakeProbeScope scope(&fake);
        USER_CORES = 1;   // the core limit does not apply here
        USER_THUMB_THDS = c.user;
        EXPECT_EQ(_thumb_pool_size(), c.out);
    }
}

TEST(RamSafePhotos, ExamplesAndBounds) {
    FakeSystemProbes fake;
    fake.available_memory = 4ull << 30;
    FakeProbeScope scope(&fake);
    struct Case { std::optional<double> gb; long long out; };
    // The result grows with the square root of memory: four times the memory, from 4 to 16,
    // doubles the count. The value for 1 is also the floor, used for zero, negative and NaN input,
    // and 2,000,000 is the ceiling. No value means asking the probe, which reports 4 GiB here.
    const Case cases[] = {{4.0, 124034},      {16.0, 248069},       {64.0, 496138},       {1.0, 62017},
                          {0.0, 62017},       {-3.0, 62017},        {2000.0, 2000000},    {std::nan(""), 62017},
                          {std::nullopt, 124034}};
    for (const Case& c : cases) EXPECT_EQ(ram_safe_photos(c.gb), c.out) << c.gb.value_or(-1);
}

TEST(ThumbCache, TenPercentOfFreeSpaceBetweenLimits) {
    struct Case { std::optional<std::uint64_t> free; long long cap; };
    // A tenth of 500 MiB is raised to the floor of 200 MiB, a tenth of 100 GiB is cut to 2 GiB,
    // and a tenth of 5 GiB is 512 MiB as it stands. Unknown free space gives 1 GiB.
    const Case cases[] = {{500ull << 20, 209715200}, {100ull << 30, 2147483648LL}, {std::nullopt, 1073741824LL},
                          {5ull << 30, 536870912LL}};
    for (const Case& c : cases) {
        FakeSystemProbes fake;
        QString asked;
        fake.free_bytes = [&](const QString& p) { asked = p; return c.free; };
        FakeProbeScope scope(&fake);
        detail::set_cache_volume_for_tests(QStringLiteral("/data/home"));
        EXPECT_EQ(_thumb_cache_cap(), c.cap);
        EXPECT_EQ(asked, QStringLiteral("/data/home"));
    }
}

TEST(ThumbCache, SettingReplacesTheCapAndZeroRecomputes) {
    FakeSystemProbes fake;
    fake.free_bytes = [](const QString&) { return std::optional<std::uint64_t>(100ull << 30); };
    FakeProbeScope scope(&fake);
    detail::set_cache_volume_for_tests(QStringLiteral("/h"));
    EXPECT_EQ(THUMB_CACHE_MAX_BYTES(), 2147483648LL);
    apply_thumb_cache_setting(300);
    EXPECT_EQ(THUMB_CACHE_MAX_BYTES(), 300 * MIB);
    // The free space changes before the setting returns to 0, so the 200 MiB floor shows that the
    // cap was worked out anew and not restored from the first reading.
    fake.free_bytes = [](const QString&) { return std::optional<std::uint64_t>(500ull << 20); };
    apply_thumb_cache_setting(0);
    EXPECT_EQ(THUMB_CACHE_MAX_BYTES(), 209715200);
}

TEST(FixedValues, ComfortablePhotosFollowsMemory) {
    EXPECT_GT(RAM_GB(), 0.0);
    // No fake is installed, so the test repeats the formula instead of naming a number. 150,000
    // applies below about 0.68 GB; 16 GB would give 3,520,000.
    EXPECT_EQ(COMFORTABLE_PHOTOS(), (long long)std::max(150000.0, RAM_GB() * 220000.0));
    EXPECT_EQ(_adaptive_render_page(), 12);
}

// ---- removal permanence --------------------------------------------------------

// Drive C: with a bin of 1000 MiB that already holds 800 MiB.
struct BinFixture {
    FakeSystemProbes fake;
    BinFixture() {
        fake.windows = true;
        fake.cwd = QStringLiteral("C:\\");
        // Cuts a path to its drive root, so C:\big.bin gives C:\, and leaves the letter's case
        // alone.
        fake.volume_path = [](const QString& p) { return std::optional<QString>(p.left(2) + u'\\'); };
        fake.volume_names[QStringLiteral("C:\\")] = QStringLiteral("\\\\?\\Volume{c}\\");
        // The registry entry is keyed by the braced part of the volume name set above. With 800 of
        // 1000 MiB used, 200 MiB are left: the 300 MiB file does not fit, the other two do.
        fake.bin_registry[QStringLiteral("{c}")] = {1000, 0};
        fake.bin_contents[QStringLiteral("C:\\")] = {800 * MIB, 12};
        fake.set_status(QStringLiteral("C:\\big.bin"), plx_test::file_status(300 * MIB));
        fake.set_status(QStringLiteral("C:\\mid.bin"), plx_test::file_status(150 * MIB));
        fake.set_status(QStringLiteral("C:\\small.bin"), plx_test::file_status(100 * MIB));
    }
};

TEST(Permanence, FileLargerThanTheBinsRoom) {
    BinFixture f;
    FakeProbeScope scope(&f.fake);
    EXPECT_TRUE(delete_would_be_permanent(QStringLiteral("C:\\big.bin")));
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("C:\\small.bin")));
    EXPECT_EQ(f.fake.bin_content_calls.load(), 1);   // measured once per batch
}

TEST(Permanence, FilesSentCountAgainstTheRoomUntilForgotten) {
    BinFixture f;
    FakeProbeScope scope(&f.fake);
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("C:\\mid.bin")));
    // The lower-case letter must reach the same bin as the upper-case one.
    note_trashed(QStringLiteral("c:\\"), 150 * MIB);   // 50 MiB room left
    EXPECT_TRUE(delete_would_be_permanent(QStringLiteral("C:\\small.bin")));
    note_trashed(QStringLiteral("C:\\"), -999);          // never shrinks the usage
    EXPECT_TRUE(delete_would_be_permanent(QStringLiteral("C:\\small.bin")));
    forget_recycle_bin_state();
    // Forgetting drops the noted 150 MiB; the bin is measured again at 800 MiB, so 100 MiB fits
    // once more.
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("C:\\small.bin")));
    EXPECT_EQ(f.fake.bin_content_calls.load(), 2);
}

TEST(Permanence, NoteTrashedIgnoresUnmeasuredBins) {
    BinFixture f;
    FakeProbeScope scope(&f.fake);
    note_trashed(QStringLiteral("C:\\"), 900 * MIB);   // not measured yet: nothing to add to
    // Had the 900 MiB been counted, the bin would be over its limit and this would be true.
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("C:\\small.bin")));
}

TEST(Permanence, ImmediateDeleteUnknownLimitsAndLongPaths) {
    BinFixture f;
    f.fake.bin_registry[QStringLiteral("{c}")] = {1000, 1};
    FakeProbeScope scope(&f.fake);
    f.fake.set_status(QStringLiteral("C:\\tiny"), plx_test::file_status(1));
    // The second registry value, now 1, makes even a one-byte file permanent although 200 MiB are
    // free.
    EXPECT_TRUE(delete_would_be_permanent(QStringLiteral("C:\\tiny")));
    // A volume without registry settings never makes one, except for long paths.
    f.fake.set_status(QStringLiteral("D:\\big.bin"), plx_test::file_status(300 * MIB));
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("D:\\big.bin")));
    EXPECT_TRUE(delete_would_be_permanent(QStringLiteral("D:\\") + QString(260, u'a')));
    // Usage unknown: cannot tell, so not permanent.
    f.fake.volume_names[QStringLiteral("E:\\")] = QStringLiteral("\\\\?\\Volume{e}\\");
    f.fake.bin_registry[QStringLiteral("{e}")] = {10, 0};
    f.fake.set_status(QStringLiteral("E:\\x"), plx_test::file_status(300 * MIB));
    // The file is larger than the whole 10 MiB bin, yet without a usage reading the answer stays
    // false.
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("E:\\x")));
}

TEST(Permanence, NeverOffWindows) {
    FakeSystemProbes fake;
    fake.set_status(QStringLiteral("/big"), plx_test::file_status(1ll << 40));
    // Drive type 2 is reported as risky on Windows, so the false results below come from the
    // platform alone.
    fake.drive_types[QStringLiteral("/")] = 2;
    FakeProbeScope scope(&fake);
    EXPECT_FALSE(delete_would_be_permanent(QStringLiteral("/big")));
    EXPECT_FALSE(make_delete_permanence_check()(QStringLiteral("/big")));
}

TEST(PermanenceCheck, DriveTypesAndRecycleFolder) {
    struct Case { std::optional<int> type; bool has_bin_folder; bool risky; };
    // Types 2, 4 and 5 are risky even with a bin folder, and type 3 only without one. Types 1 and
    // 6 and an unknown type are not reported, although they have no folder.
    const Case cases[] = {{2, true, true},   {4, true, true},  {5, true, true}, {3, true, false},
                          {3, false, true},  {1, false, false}, {6, false, false}, {std::nullopt, false, false}};
    for (const Case& c : cases) {
        FakeSystemProbes fake;
        fake.windows = true;
        fake.volume_path = [](const QString& p) { return std::optional<QString>(p.left(2) + u'\\'); };
        if (c.type) fake.drive_types[QStringLiteral("G:\\")] = *c.type;
        if (c.has_bin_folder) fake.set_status(QStringLiteral("G:\\$Recycle.Bin"), plx_test::dir_status());
        FakeProbeScope scope(&fake);
        EXPECT_EQ(make_delete_permanence_check()(QStringLiteral("G:\\photos\\a.jpg")), c.risky)
            << c.type.value_or(-1) << " " << c.has_bin_folder;
    }
}

TEST(PermanenceCheck, EachCheckAsksEachVolumeOnce) {
    FakeSystemProbes fake;
    fake.windows = true;
    fake.volume_path = [](const QString& p) { return std::optional<QString>(p.left(2) + u'\\'); };
    fake.drive_types[QStringLiteral("G:\\")] = 2;
    FakeProbeScope scope(&fake);
    const auto check = make_delete_permanence_check();
    EXPECT_TRUE(check(QStringLiteral("G:\\a.jpg")));
    // The drive now looks harmless, so a check that asked again would answer false.
    fake.drive_types[QStringLiteral("G:\\")] = 3;
    fake.set_status(QStringLiteral("G:\\$Recycle.Bin"), plx_test::dir_status());
    EXPECT_TRUE(check(QStringLiteral("G:\\b.jpg")));                            // its own memo
    EXPECT_FALSE(make_delete_permanence_check()(QStringLiteral("G:\\b.jpg")));   // a fresh one asks
}

TEST(Budgets, SafeUnderConcurrentReadersAndWriters) {
    FakeSystemProbes fake;
    fake.cpus = 8;
    fake.available_memory = 16ull << 30;
    FakeProbeScope scope(&fake);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // Zero selects the automatic count and 1 or 2 a forced one, so readers meet both paths
            // while the values change.
            USER_WORKERS = i % 3;
            USER_CORES = i % 5;
            USER_THUMB_THDS = i % 4;
        }
    });
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const int w = adaptive_worker_count();
                if (w < 1 || w > 64) ++bad;
                if (usable_cores() < 1 || _thumb_pool_size() < 1) ++bad;
            }
        });
    for (auto& r : readers) r.join();
    // Stopping only after the readers have finished keeps writes going during their reads. The
    // writer must be joined before the test ends, because destroying a joinable std::thread
    // terminates the process.
    stop = true;
    writer.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
