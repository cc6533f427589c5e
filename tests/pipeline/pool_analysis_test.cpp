/*
 * Checks how a scan is planned and reported: decode failures are tallied into one line, entries
 * are handed out drive by drive, and worker counts, windows and status texts are worked out from a
 * list of files. The tests build made-up file entries from plain paths and turn results back into
 * paths, so an expected order reads as a list. Sizing replaces the machine's probes with lambdas
 * and gives the same answer on any computer. The drive key and drive name tests ask the real
 * system instead, and the key test shares a memo with the rest of the process, so it clears that
 * first.
 */
#include "pipeline/pool_analysis.h"
#include "pipeline/cache_reuse.h"

#include "core/probes.h"

#include <QDir>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <bit>

namespace plx_workers {
namespace {

// Only the path differs between entries, so whatever a test sees change can come only from the
// path or from the entry's place in the list.
FoundFile file(const QString& path) { return FoundFile{path, 1000, 1.0e9, 0, 0, false}; }

// Keeps the order of the paths, because the scheduler queues checked further down hold indices
// into this list.
std::vector<FoundFile> files(const QStringList& paths) {
    std::vector<FoundFile> out;
    for (const QString& p : paths) out.push_back(file(p));
    return out;
}

QStringList paths_of(const std::vector<FoundFile>& list) {
    QStringList out;
    for (const FoundFile& f : list) out.append(f.path);
    return out;
}

// ---- DecodeReasons -----------------------------------------------------------------

TEST(DecodeReasons, KeepsTwentyNamedReasonsAndCountsTheRestTogether) {
    DecodeReasons tally;
    EXPECT_FALSE(tally);
    EXPECT_EQ(tally.line(), QString());
    // Reasons 0 to 19 take the twenty named entries; 20 to 24 share one more, which gives 21
    // entries, the last with a count of 5.
    for (int i = 0; i < 25; ++i) tally.note(QStringLiteral("reason %1").arg(i), QStringLiteral("/p/%1").arg(i));
    ASSERT_EQ(tally.entries().size(), 21u);
    EXPECT_EQ(tally.entries().back().reason, QString::fromUtf8(DECODE_REASON_OTHER));
    EXPECT_EQ(tally.entries().back().count, 5);
    // Three example paths are kept for an entry. Here /p/23 and /p/24 raise the count but leave no
    // path.
    EXPECT_EQ(tally.entries().back().examples, (QStringList{"/p/20", "/p/21", "/p/22"}));
    EXPECT_EQ(tally.total(), 25);
    // A reason already held keeps counting under its own name.
    tally.note(QStringLiteral("reason 3"), QStringLiteral("/q"));
    // Entries stay in first-seen order, so index 3 is "reason 3". Its count goes from 1 to 2
    // although the named places are full: the limit stops new names, not known ones.
    EXPECT_EQ(tally.entries()[3].count, 2);
    EXPECT_TRUE(tally);
}

TEST(DecodeReasons, LineSortsByCountKeepingFirstSeenOrderAndSaysHowManyWereNotListed) {
    DecodeReasons tally;
    // B is noted first but once, A five times, so A must overtake it. B and C tie at 1 and keep
    // the order in which they were seen. The line's 7 is 1 + 5 + 1, and "+2 more" is A's five less
    // the three paths shown.
    tally.note(QStringLiteral("B: bad"), QStringLiteral("/b1"));
    for (int i = 1; i <= 5; ++i) tally.note(QStringLiteral("A: worse"), QStringLiteral("/a%1").arg(i));
    tally.note(QStringLiteral("C: odd"), QStringLiteral("/c1"));
    EXPECT_EQ(tally.line(QStringLiteral("cli")),
              QString::fromUtf8("[cli] 7 file(s) could not be decoded — A: worse ×5 (/a1, /a2, /a3, +2 more); "
                                "B: bad ×1 (/b1); C: odd ×1 (/c1)"));
}

// ---- DriveScheduler -------------------------------------------------------------------

TEST(DriveScheduler, PacesEachDriveByItsCapWhileTheDrivesTakeTurns) {
    // The disk gets entries 0 to 99 and the other drive only 100 and 101, so the second queue runs
    // dry long before its cap of 7 is reached.
    std::deque<std::size_t> hdd, ssd;
    for (std::size_t i = 0; i < 100; ++i) hdd.push_back(i);
    ssd = {100, 101};
    DriveScheduler s({{"hdd", hdd}, {"ssd", ssd}}, {{"hdd", 4}, {"ssd", 7}});
    QStringList first_fill;
    while (const auto next = s.pick()) first_fill.append(next->second);
    // The drives alternate while both have entries and room. After two turns each, "ssd" is empty
    // and "hdd" goes on alone up to its cap of 4; the next pick then returns nothing, which ends
    // the loop.
    EXPECT_EQ(first_fill, (QStringList{"hdd", "ssd", "hdd", "ssd", "hdd", "hdd"}));
    EXPECT_EQ(s.in_flight("hdd"), 4);
    // The other drive's two finish: nothing of it is left, the disk stays at 4.
    s.release("ssd");
    // Both "ssd" places are free again, but places freed on one drive must not be lent to another:
    // "hdd" has 96 entries waiting and still gets no fifth.
    s.release("ssd");
    EXPECT_FALSE(s.pick());
    // 96 is the 100 disk entries less the 4 already out. Each release makes room for exactly one
    // pick, so the count is back at 4 every round and the queue is empty at the end.
    for (int round = 0; round < 96; ++round) {
        s.release("hdd");
        const auto next = s.pick();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->second, "hdd");
        EXPECT_EQ(s.in_flight("hdd"), 4);
    }
    s.release("hdd");
    EXPECT_FALSE(s.pick());
    s.release("nowhere");   // ignored
    s.release("ssd");       // never below 0
    EXPECT_EQ(s.in_flight("ssd"), 0);
}

TEST(DriveScheduler, EmptyKeyQueueRunsOneAtATime) {
    // Three entries wait under the empty key with a cap of 1, so a second pick has to wait for the
    // release.
    DriveScheduler s({{"", {0, 1, 2}}}, {{"", 1}});
    ASSERT_TRUE(s.pick());
    EXPECT_FALSE(s.pick());
    s.release("");
    ASSERT_TRUE(s.pick());
}

// ---- Sizing ------------------------------------------------------------------------------

struct SizingCase {
    const char* name;
    int ram_workers;
    // Empty when the number of processors cannot be told.
    std::optional<int> cpus;
    QStringList paths;        // drive key = first path component ("" for none)
    QStringList hdd_drives;   // the rest answer "ssd"
    // What the chunk probe answers. On a single drive the window follows it: 500 and 1000 are
    // taken as they are, 0 gives 500 and 3 is raised to 16.
    long long chunk;
    int workers;
    // With several drives the window equals the number of workers, whatever the chunk says.
    int window;
    bool by_drive;
    const char* status;
};

// On one SSD the memory figure is raised to at least 2 and then capped at processors less one:
// memory 1 with 8 processors gives 2, while memory 8 with 2 processors gives 1. One HDD stops at
// 4. Several drives add up their caps within the memory figure and never go under 2: two HDDs give
// 4 + 4 = 8 out of 15, and an HDD with an SSD gives 4 + 7 = 11, cut to 7.
const SizingCase SIZING_CASES[] = {
    {"ssd_two_cpus_one_worker", 8, 2, {"/a/x.jpg", "/a/y.jpg"}, {}, 500, 1, 500, false,
     "SSD detected — using 1 parallel worker"},
    {"ssd_at_least_two_from_memory", 1, 8, {"/a/x.jpg"}, {}, 500, 2, 500, false,
     "SSD detected — using 2 parallel workers"},
    {"ssd_cpu_cap_is_processors_less_one", 32, 8, {"/a/x.jpg"}, {}, 0, 7, 500, false,
     "SSD detected — using 7 parallel workers"},
    {"unknown_processors_count_as_four", 32, std::nullopt, {"/a/x.jpg"}, {}, 3, 3, 16, false,
     "SSD detected — using 3 parallel workers"},
    {"hdd_sixteen_cpus_four_workers", 64, 16, {"/a/x.jpg"}, {"a"}, 1000, 4, 1000, false,
     "HDD detected — using 4 workers to avoid seek thrashing"},
    {"hdd_low_memory_one_worker", 0, 16, {"/a/x.jpg"}, {"a"}, 500, 1, 500, false,
     "HDD detected — using 1 worker to avoid seek thrashing"},
    {"two_drives_seven_workers", 7, 8,   // ample memory: adaptive_worker_count caps at processors − 1
     {"/h/1", "/h/2", "/s/1"}, {"h"}, 500, 7, 7, true,
     "2 drives — SSD [s] parallel, HDD [h] paced; scanning together (7 workers)"},
    {"two_hdds_sum_of_caps", 15, 16, {"/h/1", "/g/1"}, {"h", "g"}, 500, 8, 8, true,
     "2 drives — SSD [—] parallel, HDD [h, g] paced; scanning together (8 workers)"},
    {"two_drives_at_least_two", 0, 1, {"/h/1", "/s/1"}, {}, 500, 2, 2, true,
     "2 drives — SSD [h, s] parallel, HDD [—] paced; scanning together (2 workers)"},
};

class Sizing : public ::testing::TestWithParam<SizingCase> {};

// The lambdas hold the case by reference, which is fine because the parameter outlives the test
// body. The storage probe is handed a folder, so it takes the drive from the first path component
// just as the key probe does.
TEST_P(Sizing, ChoosesWorkersWindowAndStatus) {
    const SizingCase& c = GetParam();
    PoolProbes probes;
    probes.ram_workers = [&c] { return c.ram_workers; };
    probes.logical_cpus = [&c] { return c.cpus; };
    probes.drive_key = [](const QString& p) { return p.section(u'/', 1, 1); };
    probes.storage_type = [&c](const QString& folder) {
        return c.hdd_drives.contains(folder.section(u'/', 1, 1)) ? QStringLiteral("hdd") : QStringLiteral("ssd");
    };
    probes.chunk = [&c] { return c.chunk; };
    const PoolPlan plan = plan_pool(files(c.paths), probes);
    EXPECT_EQ(plan.workers, c.workers);
    EXPECT_EQ(plan.window, c.window);
    EXPECT_EQ(plan.by_drive, c.by_drive);
    EXPECT_EQ(plan.status, QString::fromUtf8(c.status));
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Sizing, ::testing::ValuesIn(SIZING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sizing, SeveralDrivesQueueEntriesPerDriveWithTheEmptyKeyCappedAtOne) {
    PoolProbes probes;
    probes.ram_workers = [] { return 64; };
    probes.logical_cpus = [] { return 8; };
    // Paths starting with "?" stand for files whose drive cannot be told; they get the empty key.
    probes.drive_key = [](const QString& p) { return p.startsWith(u'?') ? QString() : p.section(u'/', 1, 1); };
    probes.storage_type = [](const QString& f) { return f.startsWith(QLatin1String("/h")) ? "hdd" : "ssd"; };
    const PoolPlan plan = plan_pool(files({"/h/1", "/s/1", "?x", "/h/2", "?y"}), probes);
    ASSERT_TRUE(plan.by_drive);
    ASSERT_EQ(plan.queues.size(), 3u);
    // Queues come in the order their drives first appear: h, s, then the empty key. They hold list
    // positions, so /h/1 and /h/2 are 0 and 3, and the two "?" files are 2 and 4.
    EXPECT_EQ(plan.queues[0].first, "h");
    EXPECT_EQ(plan.queues[0].second, (std::deque<std::size_t>{0, 3}));
    EXPECT_EQ(plan.queues[2].first, "");
    EXPECT_EQ(plan.queues[2].second, (std::deque<std::size_t>{2, 4}));
    // The storage probe would call "?x" an SSD, yet its queue is capped at 1 and not 7: an empty
    // key outweighs the storage type.
    EXPECT_EQ(plan.caps, (std::vector<std::pair<QString, int>>{{"h", 4}, {"s", 7}, {"", 1}}));
}

// ---- Drive keys --------------------------------------------------------------------------

TEST(DriveKey, MemoNeverHoldsMoreThanItsBoundAndForgetsWithTheVolumeCaches) {
    // Keys remembered by earlier tests would otherwise count towards the sizes checked below.
    detail::clear_drive_key_memo();
    EXPECT_EQ(_drive_key(QString()), QString());
    const QString here = _drive_key(QStringLiteral("/tmp/a.jpg"));
    EXPECT_FALSE(here.isEmpty());
    // A member answers for its archive's folder.
    EXPECT_EQ(_drive_key(QStringLiteral("/tmp/a.zip>inner/b.jpg")), here);
    // Each round asks about a new folder, so ten more than the bound are offered. The size is
    // checked after every call, since a memo trimmed only later would pass a single check at the
    // end. The folders need not exist.
    for (std::size_t i = 0; i < DRIVE_KEY_CACHE_MAX + 10; ++i) {
        _drive_key(QStringLiteral("/tmp/none-%1/x.jpg").arg(i));
        ASSERT_LE(detail::drive_key_memo_size(), DRIVE_KEY_CACHE_MAX);
    }
    // The memo is emptied along with the volume caches, so a drive mounted afterwards is not
    // answered with an old key.
    plx_const::forget_volume_caches();
    EXPECT_EQ(detail::drive_key_memo_size(), 0u);
}

// The window names a drive by where it is mounted, never by the device
// number that is its key on this system.
TEST(DriveKey, TheNameIsTheFolderTheVolumeIsMountedAt) {
    EXPECT_EQ(_drive_name(QString()), QString());
    const QString tmp = QDir::tempPath();
    QString root = QStorageInfo(tmp).rootPath();
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    // In a chroot "/" is no mount point and Qt knows no volume there; the
    // name is then still a folder, never the device number.
    if (root.isEmpty()) {
        EXPECT_TRUE(_drive_name(tmp + QStringLiteral("/a.jpg")).startsWith(u'/'));
    } else {
        EXPECT_EQ(_drive_name(tmp + QStringLiteral("/a.jpg")), root);
        EXPECT_EQ(_drive_name(tmp + QStringLiteral("/a.zip>inner/b.jpg")), root);
    }
    EXPECT_NE(_drive_name(tmp + QStringLiteral("/a.jpg")), _drive_key(tmp + QStringLiteral("/a.jpg")));
}

// ---- List helpers ------------------------------------------------------------------------

TEST(InterleaveSlowMedia, SpreadsVideosEvenlyAndLeavesOneKindListsAlone) {
    // Ten others and three videos put one video after every third photo, with the tenth photo left
    // at the end. Both kinds keep their own order, and ".MOV" counts as a video despite its
    // capitals.
    QStringList ten_and_three;
    for (int i = 1; i <= 10; ++i) ten_and_three.append(QStringLiteral("/o%1.jpg").arg(i));
    ten_and_three << "/v1.mp4" << "/v2.MOV" << "/v3.mkv";
    EXPECT_EQ(paths_of(_interleave_slow_media(files(ten_and_three))),
              (QStringList{"/o1.jpg", "/o2.jpg", "/o3.jpg", "/v1.mp4", "/o4.jpg", "/o5.jpg", "/o6.jpg", "/v2.MOV",
                           "/o7.jpg", "/o8.jpg", "/o9.jpg", "/v3.mkv", "/o10.jpg"}));
    const QStringList videos{"/b.mp4", "/a.mp4"};
    EXPECT_EQ(paths_of(_interleave_slow_media(files(videos))), videos);
    const QStringList photos{"/b.jpg", "/a.png"};
    EXPECT_EQ(paths_of(_interleave_slow_media(files(photos))), photos);
    // More videos than others: one after each other, the rest at the end.
    EXPECT_EQ(paths_of(_interleave_slow_media(files({"/v1.mp4", "/v2.mp4", "/v3.mp4", "/o.jpg"}))),
              (QStringList{"/o.jpg", "/v1.mp4", "/v2.mp4", "/v3.mp4"}));
}

// The counters look only at whether hashes are present, so the values 1 and 2 have no meaning.
plx_models::PhotoPtr record(const QString& path, bool hashed) {
    plx_models::PhotoFields f{.path = path};
    if (hashed) f.phash_ints = plx_models::HashList{1, 2};
    return std::make_shared<plx_models::PhotoInfo>(std::move(f));
}

TEST(Counts, HashlessVideosAndExactOnlyImagesByExtension) {
    const plx_models::PhotoList infos{record("/a.MP4", false), record("/b.mp4", true), record("/c.jpg", false),
                                      record("/d.avi", false)};
    // /a.MP4 and /d.avi count. /b.mp4 has hashes, and /c.jpg lacks them but is no video.
    EXPECT_EQ(_count_hashless_videos(infos), 2);
    const auto& exact = plx_const::EXACT_IMAGE_EXTS().items();
    if (exact.isEmpty()) GTEST_SKIP() << "every image format decodes on this build";
    const QString ext = exact.front();
    const auto counts = _count_exact_only_images(
        {record("/x" + ext.toUpper(), false), record("/y" + ext, true), record("/z.jpg", false)});
    // Unlike the video count, this one ignores hashes: /y has them and still counts. The
    // upper-case /x is filed under the same lower-case key, which makes 2.
    EXPECT_EQ(counts, (std::map<QString, std::int64_t>{{ext, 2}}));
}

TEST(HashIsInformative, CountsBitsBetweenTwelveAndFiftyTwo) {
    // Gives a number with its n lowest bits set, so bits(12) is 0xFFF. 64 is handled apart because
    // shifting a 64-bit value by 64 is undefined.
    const auto bits = [](int n) { return n == 64 ? ~0ull : (1ull << n) - 1; };
    struct Row {
        std::vector<std::uint64_t> hashes;
        bool informative;
    };
    // Both limits are inclusive: 12 and 52 pass, 11 and 53 fail. The last row shows that one
    // informative hash is enough, even beside an all-zero one; an empty list has none.
    const Row rows[] = {{{}, false},           {{0}, false},         {{bits(12)}, true},
                        {{bits(52)}, true},    {{bits(11)}, false},  {{bits(53)}, false},
                        {{bits(64)}, false},   {{0, bits(30)}, true}};
    for (const Row& r : rows) EXPECT_EQ(_hash_is_informative(r.hashes), r.informative) << r.hashes.size();
}

}  // namespace
}  // namespace plx_workers
