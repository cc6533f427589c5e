/*
 * Checks the questions the program asks of its machine: cloud files, memory, disks, path keys,
 * volumes, the Recycle Bin, user settings and keep-awake. Most tests fill a FakeSystemProbes and
 * install it with a FakeProbeScope, which is declared after the fake and so is destroyed before
 * it. Calls that may hang run on helper threads with a timeout, so callbacks in the fake can run
 * off the test thread and may still be running after the caller has its fallback. The memos, the
 * timeout and the count of stuck calls outlive a single call, so a test that changes the timeout
 * sets it back, and one that blocks a helper must release it before its locals go away.
 */
#include "core/probes.h"
#include "core/log.h"
#include "core/log_file.h"
#include "fake_system_probes.h"
#include "platform/thread_name.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace plx_const;
using plx_test::FakeProbeScope;
using plx_test::FakeSystemProbes;

namespace {

constexpr std::uint64_t GIB = 1ull << 30;

// ---- cloud placeholders --------------------------------------------------------

TEST(CloudPlaceholder, ReadOnOpenFileWithItsBytesOnDiskIsLocal) {
    FakeSystemProbes fake;
    fake.windows = true;
    fake.on_disk[QStringLiteral("\\\\?\\C:\\docs\\a.txt")] = 1000;
    FakeProbeScope scope(&fake);
    const QString path = QStringLiteral("C:\\docs\\a.txt");
    EXPECT_TRUE(_is_cloud_placeholder(FILE_ATTRIBUTE_RECALL_ON_OPEN));
    EXPECT_TRUE(_cloud_data_is_local(path, FILE_ATTRIBUTE_RECALL_ON_OPEN, 1000));
    // OFFLINE or REPARSE_POINT beside the recall flag rules the file out, even though all 1000
    // bytes are on disk.
    EXPECT_FALSE(_cloud_data_is_local(path, FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_OFFLINE, 1000));
    EXPECT_FALSE(_cloud_data_is_local(path, FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_REPARSE_POINT, 1000));
    EXPECT_FALSE(_cloud_data_is_local(path, FILE_ATTRIBUTE_RECALL_ON_OPEN, 1001));   // not all bytes local
    // A size of 0 is not taken as local, although the 1000 bytes on disk would satisfy a plain "at
    // least as many" test.
    EXPECT_FALSE(_cloud_data_is_local(path, FILE_ATTRIBUTE_RECALL_ON_OPEN, 0));
    EXPECT_FALSE(_is_cloud_placeholder(FILE_ATTRIBUTE_REPARSE_POINT));
    fake.on_disk[QStringLiteral("\\\\?\\UNC\\srv\\share\\b.txt")] = 7;
    EXPECT_EQ(_bytes_on_disk(QStringLiteral("\\\\srv\\share\\b.txt")), 7u);
}

TEST(CloudPlaceholder, NeverOffWindows) {
    FakeSystemProbes fake;
    // Seeding a size here means the empty answer below comes from the platform check and not from
    // a missing entry.
    fake.on_disk[QStringLiteral("/a")] = 1000;
    FakeProbeScope scope(&fake);
    EXPECT_FALSE(_is_cloud_placeholder(CLOUD_ATTRS));
    EXPECT_FALSE(_bytes_on_disk(QStringLiteral("/a")).has_value());
    EXPECT_FALSE(_cloud_data_is_local(QStringLiteral("/a"), FILE_ATTRIBUTE_RECALL_ON_OPEN, 1000));
}

// ---- memory --------------------------------------------------------------------

TEST(Memory, AnswersAndFallbacks) {
    struct Case { std::optional<std::uint64_t> total, avail; double total_gb, avail_gb; };
    const Case cases[] = {
        {16 * GIB, 6 * GIB, 16.0, 6.0},
        {std::nullopt, std::nullopt, 8.0, 3.2},    // 0.4 × the 8.0 fallback
        {16 * GIB, std::nullopt, 16.0, 6.4},
        {1 * GIB, std::nullopt, 1.0, 0.5},         // never below 0.5
    };
    for (const Case& c : cases) {
        FakeSystemProbes fake;
        fake.total_memory = c.total;
        fake.available_memory = c.avail;
        FakeProbeScope scope(&fake);
        EXPECT_DOUBLE_EQ(total_ram_gb(), c.total_gb);
        // A missing free figure is estimated from the total, so this answer depends on the one
        // above: 0.4 × 16 gives 6.4, while 0.4 × 1 gives 0.4 and is raised to the floor of 0.5.
        EXPECT_DOUBLE_EQ(available_ram_gb(), c.avail_gb);
    }
}

// ---- storage type --------------------------------------------------------------

struct StorageCase {
    const char* name;
    // An empty read time stands for a file that is listed and has a size but whose read fails.
    std::vector<std::pair<std::int64_t, std::optional<double>>> files;   // size, mean read ms
    const char* expected;
    // Read attempts, failed ones included; files too small to be timed do not count.
    int reads;
};
void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }
// The cases fix the rule from both sides. A median of 2.5 is still "ssd" and 3.0 is "hdd", so the
// even case must take the upper middle: of 1, 2, 3, 4 that is 3, whereas the average 2.5 would
// give "ssd". In the five-figure case the first five reads have median 9.0, but all seven would
// have median 0.1 and turn the answer round. A file of 10000 bytes is skipped, one of 20000 is
// timed.
const StorageCase STORAGE_CASES[] = {
    {"only_small_files_time_nothing", {{10000, 9.0}, {500, 9.0}}, "ssd", 0},
    {"upper_middle_of_even_count", {{20000, 1.0}, {20000, 3.0}, {20000, 2.0}, {20000, 4.0}}, "hdd", 4},
    {"middle_below_threshold", {{20000, 1.0}, {20000, 2.5}, {20000, 9.0}}, "ssd", 3},
    {"stops_after_five_figures",
     {{20000, 9.0}, {20000, 9.0}, {20000, 9.0}, {20000, 0.1}, {20000, 0.1}, {20000, 0.1}, {20000, 0.1}},
     "hdd", 5},
    {"unreadable_files_skipped", {{20000, std::nullopt}, {20000, 3.0}}, "hdd", 2},
};
class StorageType : public ::testing::TestWithParam<StorageCase> {};
TEST_P(StorageType, MedianOfTimedReads) {
    FakeSystemProbes fake;
    QStringList names;
    int i = 0;
    for (const auto& [size, ms] : GetParam().files) {
        const QString name = QStringLiteral("f%1").arg(i++);
        names << name;
        fake.set_status(QStringLiteral("/disk/") + name, plx_test::file_status(size));
        // No entry is made for an empty time, and that is what makes the fake's read fail.
        if (ms) fake.read_ms[QStringLiteral("/disk/") + name] = *ms;
    }
    fake.listings[QStringLiteral("/disk")] = names;
    FakeProbeScope scope(&fake);
    EXPECT_EQ(_detect_storage_type(QStringLiteral("/disk")), QString::fromLatin1(GetParam().expected));
    // The verdict alone could come out right by luck; the count shows that small files were not
    // read and that reading stopped at five figures.
    EXPECT_EQ(fake.read_calls.load(), GetParam().reads);
}
INSTANTIATE_TEST_SUITE_P(Cases, StorageType, ::testing::ValuesIn(STORAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StorageTypeFallback, UnlistableFolderIsSsd) {
    // The fake has no listing for /missing, so no file can be timed and the default answer is
    // used.
    FakeSystemProbes fake;
    FakeProbeScope scope(&fake);
    EXPECT_EQ(_detect_storage_type(QStringLiteral("/missing")), QStringLiteral("ssd"));
}

// ---- free space ----------------------------------------------------------------

TEST(FreeSpace, VolumeOfPathOrHomeElseTenGib) {
    FakeSystemProbes fake;
    QStringList asked;
    std::mutex asked_lock;
    // The probe may call this from a helper thread, so the list of asked paths is guarded by a
    // lock.
    fake.free_bytes = [&](const QString& p) -> std::optional<std::uint64_t> {
        std::lock_guard guard(asked_lock);
        asked << p;
        if (p == QStringLiteral("/broken")) return std::nullopt;
        return 5 * GIB;
    };
    FakeProbeScope scope(&fake);
    EXPECT_DOUBLE_EQ(available_disk_gb(QStringLiteral("/data")), 5.0);
    EXPECT_DOUBLE_EQ(available_disk_gb(), 5.0);
    EXPECT_DOUBLE_EQ(available_disk_gb(QStringLiteral("/broken")), 10.0);
    // One question per call, in order: the call without an argument went to the home folder, and a
    // refusal was not followed by a second try elsewhere.
    EXPECT_EQ(asked, (QStringList{"/data", "/home/u", "/broken"}));
}

TEST(FreeSpace, WindowsAsksTheVolumeMountPath) {
    FakeSystemProbes fake;
    fake.windows = true;
    fake.volume_path = [](const QString&) { return std::optional<QString>(QStringLiteral("D:\\")); };
    QString asked;
    fake.free_bytes = [&](const QString& p) { asked = p; return std::optional<std::uint64_t>(2 * GIB); };
    FakeProbeScope scope(&fake);
    EXPECT_DOUBLE_EQ(available_disk_gb(QStringLiteral("D:\\photos\\x")), 2.0);
    // Free space is asked of the mount path that volume_path returned, not of the folder the
    // caller named.
    EXPECT_EQ(asked, QStringLiteral("D:\\"));
}

// A dead network share: the probe answers its fallback after the timeout
// instead of blocking its caller.
TEST(FreeSpace, HungVolumeAnswersFallbackInTime) {
    FakeSystemProbes fake;
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> finished{0}, entered{0};
    // Blocks a helper until release is set. It holds references to this test's locals, so the test
    // has to see every call finished before it returns.
    fake.free_bytes = [&](const QString&) -> std::optional<std::uint64_t> {
        ++entered;
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return release; });
        ++finished;
        return 1;
    };
    FakeProbeScope scope(&fake);
    // Long enough that a loaded machine still starts each call before its
    // caller gives up: a call given up on before it starts never reaches the volume.
    detail::set_probe_timeout_for_tests(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_DOUBLE_EQ(available_disk_gb(QStringLiteral("/net/share")), 10.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The caller has gone on with its fallback, but the helper is still inside the callback and is
    // counted as stuck.
    EXPECT_EQ(detail::stuck_probe_calls(), 1);
    // Asked again and again (a drive probe every few seconds): a bounded
    // number of helpers stays stuck, and then the fallback comes at once.
    for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(available_disk_gb(QStringLiteral("/net/share")), 10.0);
    // 13 calls were made in all. The first 8 each tie up a helper and wait out the timeout; the
    // other 5 find the limit reached and get 10.0 without waiting.
    EXPECT_EQ(detail::stuck_probe_calls(), 8);
    EXPECT_EQ(entered.load(), 8);   // later calls never reached the volume
    {
        // The flag is set under the lock the waiters use; set without it, the change could fall
        // between a waiter's check and its sleep, and the wake-up would be lost.
        std::lock_guard guard(lock);
        release = true;
    }
    cv.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both conditions are needed: finished rises while a helper is still inside the callback, and
    // the stuck count falls only after it has come out. The deadline turns a helper that never
    // returns into a failure instead of a hang.
    while ((finished.load() < entered.load() || detail::stuck_probe_calls() != 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(detail::stuck_probe_calls(), 0);
    // Replacing the callback is possible only now that no helper is running the old one.
    fake.free_bytes = [](const QString&) { return std::optional<std::uint64_t>(3ull << 30); };
    EXPECT_DOUBLE_EQ(available_disk_gb(QStringLiteral("/net/share")), 3.0);   // the helpers serve again
    // The timeout is not tied to the fake or its scope, so it is put back by hand for the tests
    // that follow.
    detail::set_probe_timeout_for_tests(std::chrono::milliseconds(2000));
}

// ---- path identity -------------------------------------------------------------

struct KeyCase { const char* name; bool windows; const char* in; const char* out; };
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
const KeyCase KEY_CASES[] = {
    {"posix_dots", false, "/a/./b/../c/", "/a/c"},
    {"posix_relative", false, "x//y", "/work/x/y"},
    {"posix_case_kept", false, "/Photos/IMG.JPG", "/Photos/IMG.JPG"},
    {"posix_above_root", false, "/../a", "/a"},
    {"posix_dot_names_kept", false, "/a/.hidden/..x/.", "/a/.hidden/..x"},
    {"posix_root", false, "/", "/"},
    {"posix_two_leading_slashes", false, "//a/b", "//a/b"},
    {"windows_folded", true, "C:/Photos/./A/../B.JPG", "c:\\photos\\b.jpg"},
    {"windows_relative", true, "a\\b", "c:\\users\\me\\a\\b"},
    {"windows_unc", true, "\\\\Srv\\Share\\x\\..", "\\\\srv\\share\\"},
    {"windows_drive_root", true, "D:\\..\\x", "d:\\x"},
    {"windows_already_normal", true, "D:\\Photos\\A.jpg", "d:\\photos\\a.jpg"},
    {"windows_trailing_separator", true, "D:\\Photos\\", "d:\\photos"},
};
class NormpathKey : public ::testing::TestWithParam<KeyCase> {};
TEST_P(NormpathKey, AbsoluteNormalisedFolded) {
    FakeSystemProbes fake;
    fake.windows = GetParam().windows;
    // The fake's default working folder is a POSIX path, which could not serve as the base for
    // a\b.
    if (fake.windows) fake.cwd = QStringLiteral("C:\\Users\\Me");
    FakeProbeScope scope(&fake);
    EXPECT_EQ(normpath_key(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}
INSTANTIATE_TEST_SUITE_P(Cases, NormpathKey, ::testing::ValuesIn(KEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A path said to be its own key must be exactly that; the others fall back
// to making the key.
TEST(NormpathKey, OwnKeysNeedNoKeyMade) {
    FakeSystemProbes fake;
    FakeProbeScope scope(&fake);
    const char* own[] = {"/", "/a", "/Photos/IMG.JPG", "/a/.hidden/..x/b.", "/a/...", "/\u00e9t\u00e9/x"};
    // A false answer only costs the making of a key, so it may be given too often: //a/b is
    // refused here although normpath_key returns it unchanged.
    const char* not_own[] = {"", "a/b", "/a//b", "/a/./b", "/a/../b", "/a/b/", "/a/.", "/a/..", "//a/b", "/.", "/.."};
    for (const char* p : own) {
        EXPECT_TRUE(is_own_path_key(QString::fromUtf8(p))) << p;
        EXPECT_EQ(normpath_key(QString::fromUtf8(p)), QString::fromUtf8(p)) << p;
    }
    for (const char* p : not_own) EXPECT_FALSE(is_own_path_key(QString::fromUtf8(p))) << p;
    fake.windows = true;   // names compared case-folded: no text is its own key
    EXPECT_FALSE(is_own_path_key(QStringLiteral("/a")));
}

TEST(DirIdentity, InodeThenRealPathThenKey) {
    FakeSystemProbes fake;
    // Device 3 and inode 44 identify the folder by themselves; the leading true in DirIdentity
    // marks an identity made of numbers, and the path part then stays empty.
    fake.set_status(QStringLiteral("/a"), plx_test::dir_status(3, 44));
    // An inode of 0 counts as no inode, so the device number is dropped as well and the real path
    // takes over.
    fake.set_status(QStringLiteral("/b"), plx_test::dir_status(3, 0));
    fake.real_paths[QStringLiteral("/b")] = QStringLiteral("/real/B");
    FakeProbeScope scope(&fake);
    EXPECT_EQ(dir_identity(QStringLiteral("/a")), (DirIdentity{true, 3, 44, {}}));
    EXPECT_EQ(dir_identity(QStringLiteral("/b")), (DirIdentity{false, 0, 0, QStringLiteral("/real/B")}));
    // With neither a status nor a real path the normalised key is all that remains, so /c/../d and
    // /d still come out as the same folder.
    EXPECT_EQ(dir_identity(QStringLiteral("/c/../d")), (DirIdentity{false, 0, 0, QStringLiteral("/d")}));
}

// ---- volumes -------------------------------------------------------------------

TEST(Volume, ExtendedFormOfAFileOnDriveC) {
    FakeSystemProbes fake;
    fake.windows = true;
    fake.volume_path = [](const QString& p) {
        return p.startsWith(u'\\') ? std::nullopt : std::optional<QString>(p.left(2) + u'\\');
    };
    FakeProbeScope scope(&fake);
    EXPECT_EQ(volume_root(QStringLiteral("\\\\?\\C:\\Photos\\a.jpg"), true), QStringLiteral("c:"));
    // Without a system answer: the drive part of the network path.
    EXPECT_EQ(volume_root(QStringLiteral("\\\\?\\UNC\\Srv\\Share\\a.jpg"), true),
              QStringLiteral("\\\\srv\\share"));
}

TEST(Volume, FileAndItsFolderShareOneMemoEntry) {
    FakeSystemProbes fake;
    fake.windows = true;
    // The lookup without a kind has to find out that this path is a folder; otherwise it would be
    // filed under its parent and miss the entry.
    fake.set_status(QStringLiteral("C:\\photos"), plx_test::dir_status());
    fake.volume_path = [](const QString&) { return std::optional<QString>(QStringLiteral("C:")); };
    FakeProbeScope scope(&fake);
    const QString by_file = volume_mount_path(QStringLiteral("C:\\photos\\a.jpg"), true);
    EXPECT_EQ(fake.volume_calls.load(), 1);
    // The file was remembered under its folder, so asking for the folder itself finds that entry
    // and the call count stays at 1.
    EXPECT_EQ(volume_mount_path(QStringLiteral("C:\\photos")), by_file);
    EXPECT_EQ(fake.volume_calls.load(), 1);
    EXPECT_EQ(by_file, QStringLiteral("C:\\"));   // a separator appended
    forget_volume_caches();
    // After the memo is dropped the same question reaches the system again, which shows that the
    // answer had come from the memo and nowhere else.
    volume_mount_path(QStringLiteral("C:\\photos\\a.jpg"), true);
    EXPECT_EQ(fake.volume_calls.load(), 2);
}

TEST(Volume, PosixRootIsDeviceOfNearestExistingFolder) {
    FakeSystemProbes fake;
    fake.set_status(QStringLiteral("/"), plx_test::dir_status(1));
    fake.set_status(QStringLiteral("/media/usb"), plx_test::dir_status(42));
    fake.volume_path = [](const QString&) { return std::optional<QString>(QStringLiteral("/media/usb")); };
    FakeProbeScope scope(&fake);
    // Neither deeper nor new exists, so the search climbs until /media/usb answers with device 42.
    // The next path climbs all the way to / and gets 1.
    EXPECT_EQ(volume_root(QStringLiteral("/media/usb/new/deeper/file.jpg"), true), QStringLiteral("42"));
    EXPECT_EQ(volume_root(QStringLiteral("/other/file.jpg"), true), QStringLiteral("1"));
    EXPECT_EQ(volume_mount_path(QStringLiteral("/media/usb/a.jpg"), true), QStringLiteral("/media/usb/"));
}

TEST(Volume, FallbacksWhenNothingAnswers) {
    FakeSystemProbes fake;
    // Without a working folder a relative path cannot be made absolute. The root is then just the
    // folded text, and the mount path is empty.
    fake.cwd = std::nullopt;
    FakeProbeScope scope(&fake);
    EXPECT_EQ(volume_root(QStringLiteral("Rel/Path")), QStringLiteral("rel/path"));
    EXPECT_EQ(volume_mount_path(QStringLiteral("Rel/Path")), QString());
    EXPECT_EQ(volume_root(QStringLiteral("/gone/x"), true), QString());   // no device anywhere
    // The two lookups fail differently: with no device the root is an empty text, while the mount
    // path falls back to /.
    EXPECT_EQ(volume_mount_path(QStringLiteral("/gone/x"), true), QStringLiteral("/"));
}

// A folder on a dead share: neither the folder test nor the mount lookup may
// hang the caller, and an answer that came too late is asked for again
// instead of being remembered as the fallback.
TEST(Volume, HungShareAnswersInTimeAndIsAskedAgainLater) {
    FakeSystemProbes fake;
    std::mutex lock;
    std::condition_variable cv;
    bool hung = true;
    // Both the status query and the mount query wait here, so whichever the lookup makes first is
    // the one that hangs.
    auto wait_while_hung = [&] {
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return !hung; });
    };
    fake.set_status(QStringLiteral("/net/share/photos"), plx_test::dir_status(9));
    fake.before_status = [&](const QString&) { wait_while_hung(); };
    fake.volume_path = [&](const QString&) {
        wait_while_hung();
        return std::optional<QString>(QStringLiteral("/net/share"));
    };
    FakeProbeScope scope(&fake);
    // Long enough that a loaded machine still starts each call before its
    // caller gives up: a call given up on before it starts never reaches the volume.
    detail::set_probe_timeout_for_tests(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(volume_mount_path(QStringLiteral("/net/share/photos")), QStringLiteral("/"));
    // The bound leaves room for more than one timed call, since a lookup may wait 500 ms for the
    // folder test and again for the mount.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    {
        std::lock_guard guard(lock);
        hung = false;
    }
    // After the wake-up the test waits for the stuck count to reach 0, because the helpers still
    // use the lock and the flag that live on this stack.
    cv.notify_all();
    while (detail::stuck_probe_calls() != 0) std::this_thread::yield();
    // The earlier / was a timeout's fallback. Had it been remembered, this call would return /
    // again instead of the share.
    EXPECT_EQ(volume_mount_path(QStringLiteral("/net/share/photos")), QStringLiteral("/net/share/"));
    detail::set_probe_timeout_for_tests(std::chrono::milliseconds(2000));
}

// A folder asked about before is answered from the memo without any call
// into the system, not even the bounded one that tells a folder from a file;
// a caller that says what it has never pays that call.
TEST(Volume, MemoHitsAndKnownKindsMakeNoSystemCall) {
    FakeSystemProbes fake;
    // Counts every status query through the hook below; it is atomic because those queries can run
    // on helper threads.
    std::atomic<int> statuses{0};
    fake.set_status(QStringLiteral("/"), plx_test::dir_status(1));
    fake.set_status(QStringLiteral("/data"), plx_test::dir_status(5));
    fake.set_status(QStringLiteral("/data/photos"), plx_test::dir_status(5));
    fake.before_status = [&](const QString&) { ++statuses; };
    fake.volume_path = [](const QString&) { return std::optional<QString>(QStringLiteral("/data")); };
    FakeProbeScope scope(&fake);
    const QString folder = QStringLiteral("/data/photos");

    EXPECT_EQ(volume_root(folder), QStringLiteral("5"));   // a miss: the folder test and the device
    const int after_miss = statuses.load();
    EXPECT_EQ(volume_root(folder), QStringLiteral("5"));
    // Naming the file's kind removes the need to test it, and its folder is the one already
    // remembered, so no status query is left to make.
    EXPECT_EQ(volume_root(folder + QStringLiteral("/a.jpg"), PathKind::File), QStringLiteral("5"));
    EXPECT_EQ(statuses.load(), after_miss);

    // This is the first mount lookup, so its memo has nothing yet. It may ask for the mount, but
    // being told the kind it must not ask for a status.
    EXPECT_EQ(volume_mount_path(folder, PathKind::Folder), QStringLiteral("/data/"));
    EXPECT_EQ(volume_mount_path(folder), QStringLiteral("/data/"));
    EXPECT_EQ(volume_mount_path(folder + QStringLiteral("/b.jpg"), true), QStringLiteral("/data/"));
    EXPECT_EQ(statuses.load(), after_miss);
    // The three mount lookups share one entry for the folder, so only the first reached
    // volume_path.
    EXPECT_EQ(fake.volume_calls.load(), 1);
}

TEST(Volume, HelpersRunOnNamedProbeThreads) {
    FakeSystemProbes fake;
    QString name;
    fake.volume_path = [&](const QString&) {
        // Written on the helper and read after the lookup has returned with the helper's answer,
        // so the two accesses do not overlap.
        name = plx_platform::current_thread_name();
        return std::optional<QString>(QStringLiteral("/"));
    };
    FakeProbeScope scope(&fake);
    volume_mount_path(QStringLiteral("/x/y.jpg"), true);
    EXPECT_TRUE(name.startsWith(QStringLiteral("plx-probe-"))) << name.toStdString();
}

TEST(Volume, RegisteredMemosAreClearedOnceEach) {
    FakeSystemProbes fake;
    FakeProbeScope scope(&fake);
    int cleared = 0;
    register_volume_memo(QStringLiteral("drive keys"), [&] { ++cleared; });
    // A second registration under the same name is ignored. If both ran, cleared would be 101; if
    // the later one replaced the first, it would be 100.
    register_volume_memo(QStringLiteral("drive keys"), [&] { cleared += 100; });
    // An exception from one memo must not escape forget_volume_caches, or the call below would end
    // the test.
    register_volume_memo(QStringLiteral("throws"), [] { throw std::runtime_error("x"); });
    forget_volume_caches();
    EXPECT_EQ(cleared, 1);
}

TEST(Volume, MemoIsSafeUnderConcurrentCallers) {
    FakeSystemProbes fake;
    fake.set_status(QStringLiteral("/"), plx_test::dir_status(5));
    fake.volume_path = [](const QString&) { return std::optional<QString>(QStringLiteral("/")); };
    FakeProbeScope scope(&fake);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread starts at a different offset within the same 50 folders, so threads
                // keep hitting entries that others are adding. None of the folders exists, so
                // every lookup climbs to / and device 5.
                const QString file = QStringLiteral("/d%1/f.jpg").arg((i + t) % 50);
                if (volume_root(file, true) != QStringLiteral("5")) ++wrong;
                if (volume_mount_path(file, true) != QStringLiteral("/")) ++wrong;
                // True for i = 0, 97 and 194, so each thread empties the memos three times while
                // others read and fill them.
                if (i % 97 == 0) forget_volume_caches();
            }
        });
    // The threads use the fake and the counter by reference, so they must end before the count is
    // read and the scope closes.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(VolumeOnThisSystem, DeviceNumbersTellVolumesApart) {
    // No fake is installed, so these answers come from the running machine. The checks therefore
    // compare answers with each other or test a range, apart from the fixed mount point of /proc.
    plx_test::TempTree tree;
    const QString file = tree.write(QStringLiteral("a/b.jpg"), "x");
    const QString root = volume_root(file, true);
    EXPECT_FALSE(root.isEmpty());
    EXPECT_EQ(volume_root(tree.path(QStringLiteral("a"))), root);
    // Nothing below a/not exists, so the device is that of the nearest folder that does, here a
    // itself.
    EXPECT_EQ(volume_root(tree.path(QStringLiteral("a/not/yet/made.jpg")), true), root);
    EXPECT_NE(volume_root(QStringLiteral("/proc/self/status"), true), root);   // procfs is a volume of its own
    EXPECT_EQ(volume_mount_path(QStringLiteral("/proc/self/status"), true), QStringLiteral("/proc/"));
    EXPECT_TRUE(file.startsWith(volume_mount_path(file, true)));
    EXPECT_GT(available_disk_gb(tree.root()), 0.0);
    const QString kind = _detect_storage_type(tree.root());
    EXPECT_TRUE(kind == QStringLiteral("ssd") || kind == QStringLiteral("hdd"));
    EXPECT_GT(total_ram_gb(), 0.0);
}

// ---- a probe stuck when the process ends ------------------------------------------

struct ExitGate {
    // Guards open; the stuck callback waits on cv until the exit handler sets open.
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
};
ExitGate& exit_gate() {
    // Allocated and never freed, so no static destructor ends it: the exit handler and the helper
    // thread both use the gate after main has returned.
    static ExitGate& gate = *new ExitGate;
    return gate;
}

// Runs after every static made once the child started has been destroyed:
// the share comes back, and the stuck probe goes on.
void let_the_share_come_back() {
    {
        std::lock_guard guard(exit_gate().lock);
        exit_gate().open = true;
    }
    exit_gate().cv.notify_all();
    // Gives the helper time to run through the backend and the logger while the process is ending.
    // After 10 seconds the exit goes on regardless, so a stuck helper cannot hold the child for
    // ever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (detail::stuck_probe_calls() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs in a child process, because what is tested happens after main returns. The codes 90, 91 and
// 92 tell the parent which step failed; 0 means the set-up worked and leaves the rest to the exit
// itself.
PLX_CHILD_BODY(probe_stuck_at_exit) {
    std::atexit(let_the_share_come_back);   // registered first, so it runs last
    if (plx_log::setup_file_logging(args.value(0), args.value(1)) != std::make_pair(true, true)) return 90;
    plx_platform::system_probes().is_windows();   // the real backend exists from here on
    static FakeSystemProbes* fake = new FakeSystemProbes;   // never freed: the stuck call holds it
    fake->volume_path = [](const QString&) -> std::optional<QString> {
        std::unique_lock guard(exit_gate().lock);
        exit_gate().cv.wait(guard, [] { return exit_gate().open; });
        plx_platform::system_probes().status(QStringLiteral("/"));   // the real one again, after main
        throw std::runtime_error("the share came back");            // logged by the helper
    };
    {
        // The scope closes before the child returns, so when the stuck callback later asks
        // system_probes() for a status it gets the real backend and not the fake.
        FakeProbeScope scope(fake);
        // Long enough for a loaded machine to start the call before it is given up on.
        detail::set_probe_timeout_for_tests(std::chrono::milliseconds(500));
        if (volume_mount_path(QStringLiteral("/net/share/a.jpg"), true) != QStringLiteral("/")) return 91;
        // Makes sure a helper really is stuck; without one the child would exit normally and the
        // test would prove nothing.
        if (detail::stuck_probe_calls() != 1) return 92;
    }
    return 0;   // a run that succeeded
}

// The helper thread outlives main: what it reaches then (the system backend,
// the logger and its files, its pool) must still be whole, so the run ends
// with its own exit code and the helper's last words are in the log.
TEST(ProbeAtExit, StuckProbeReturningAfterMainEndsCleanly) {
    plx_test::TempTree tree;
    const QString debug = tree.path(QStringLiteral(".plovex_debug.log"));
    const plx_test::ChildResult r =
        plx_test::run_child("probe_stuck_at_exit", {tree.path(QStringLiteral(".plovex.log")), debug});
    // Checked before the log, because a crash during exit would show up here as another way of
    // ending, even if the log lines had been written.
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
    const QString text = QString::fromUtf8(plx_test::TempTree::read(debug));
    EXPECT_TRUE(text.contains(QStringLiteral("[probe] a system query failed"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the share came back")));
}

// ---- Recycle Bin ---------------------------------------------------------------

TEST(RecycleBin, LimitsFromTheVolumeRegistryAndMemoised) {
    FakeSystemProbes fake;
    fake.windows = true;
    fake.volume_names[QStringLiteral("C:\\")] = QStringLiteral("\\\\?\\Volume{abc-1}\\");
    fake.bin_registry[QStringLiteral("{abc-1}")] = {1000, 0};
    fake.volume_names[QStringLiteral("E:\\")] = QStringLiteral("\\\\?\\Volume{e}\\");
    fake.bin_registry[QStringLiteral("{e}")] = {std::nullopt, 1};
    FakeProbeScope scope(&fake);
    // The registry figure is in MiB: 1000 << 20 is 1048576000 bytes. The drive is given here as
    // c:, while the fake knows it only as C:\, so the text is normalised first.
    EXPECT_EQ(recycle_bin_limits(QStringLiteral("c:")), (BinLimits{1000ll << 20, false}));
    // The two values are independent: the capacity may be missing while the flag is set.
    EXPECT_EQ(recycle_bin_limits(QStringLiteral("E:\\")), (BinLimits{std::nullopt, true}));
    EXPECT_EQ(recycle_bin_limits(QStringLiteral("\\\\server\\share\\")), BinLimits{});
    EXPECT_EQ(recycle_bin_limits(QStringLiteral("F:\\")), BinLimits{});   // no registry key
    fake.bin_registry[QStringLiteral("{abc-1}")] = {5, 0};
    EXPECT_EQ(recycle_bin_limits(QStringLiteral("C:")).capacity_bytes, 1000ll << 20);   // memo, by upper case
    forget_recycle_bin_limits();
    // Only after the memo is dropped does the changed registry value count: 5 << 20 is 5242880
    // bytes.
    EXPECT_EQ(recycle_bin_limits(QStringLiteral("C:")).capacity_bytes, 5ll << 20);
}

TEST(RecycleBin, CountsOnlyOnWindows) {
    FakeSystemProbes fake;
    // Filled in before the platform is switched, so the first empty answer is due to not being on
    // Windows and not to a bin without contents.
    fake.bin_contents[QStringLiteral("C:\\")] = {123, 4};
    FakeProbeScope scope(&fake);
    EXPECT_FALSE(recycle_bin_counts(QStringLiteral("C:\\")).bytes.has_value());
    fake.windows = true;
    const BinCounts counts = recycle_bin_counts(QStringLiteral("C:\\"));
    EXPECT_EQ(counts.bytes, 123);
    EXPECT_EQ(counts.items, 4);
    EXPECT_FALSE(recycle_bin_counts(QStringLiteral("D:\\")).items.has_value());
}

// ---- errors and user settings --------------------------------------------------

TEST(DiskFull, OnlyNoSpaceAndQuota) {
    EXPECT_TRUE(is_disk_full(ENOSPC));
    EXPECT_TRUE(is_disk_full(EDQUOT));
    EXPECT_FALSE(is_disk_full(EACCES));
    EXPECT_TRUE(is_disk_full(std::make_error_code(std::errc::no_space_on_device)));
    EXPECT_FALSE(is_disk_full(std::make_error_code(std::errc::permission_denied)));
    // The same number in a foreign category means something else, so the category has to be
    // compared along with the value.
    EXPECT_FALSE(is_disk_full(std::error_code(ENOSPC, std::iostream_category())));
    // Windows error codes form their own range of numbers, so they have a separate function and
    // are not mixed with errno values.
    EXPECT_TRUE(is_disk_full_windows(112));
    EXPECT_TRUE(is_disk_full_windows(39));
    EXPECT_FALSE(is_disk_full_windows(5));
}

TEST(UserSettings, TextScaleClampedAndReducedMotion) {
    struct Case { std::optional<QString> raw; double scale; };
    // The text is a percentage, divided by 100 and held between 1.0 and 1.5: 225 gives 2.25 and is
    // cut to 1.5, 80 gives 0.8 and is raised to 1.0. The "nan" case matters because such text can
    // parse as a number and then slip through comparisons, which are false for NaN.
    const Case cases[] = {{QStringLiteral("225"), 1.5},  {QStringLiteral("80"), 1.0}, {QStringLiteral("125"), 1.25},
                          {QStringLiteral("abc"), 1.0},  {QStringLiteral("nan"), 1.0}, {std::nullopt, 1.0}};
    for (const Case& c : cases) {
        FakeSystemProbes fake;
        fake.windows = true;
        fake.text_scale = c.raw;
        FakeProbeScope scope(&fake);
        EXPECT_DOUBLE_EQ(os_text_scale(), c.scale) << c.raw.value_or("(none)").toStdString();
    }
    FakeSystemProbes fake;
    fake.text_scale = QStringLiteral("150");
    fake.animation = false;
    FakeProbeScope scope(&fake);
    EXPECT_DOUBLE_EQ(os_text_scale(), 1.0);   // off Windows
    // Animations are off in the fake, yet the answer is false, since the setting is only honoured
    // on Windows.
    EXPECT_FALSE(os_prefers_reduced_motion());
    fake.windows = true;
    EXPECT_TRUE(os_prefers_reduced_motion());
    fake.animation = true;
    EXPECT_FALSE(os_prefers_reduced_motion());
    fake.animation = std::nullopt;   // the call failed
    EXPECT_FALSE(os_prefers_reduced_motion());
}

// ---- keep-awake ----------------------------------------------------------------

TEST(KeepAwake, HoldsNestAndOnlyOutermostReachTheSystem) {
    FakeSystemProbes fake;
    fake.windows = true;
    std::vector<std::uint32_t> calls;
    // Records each flag word that reaches the system, so the test can tell a nested hold from a
    // real change of state.
    fake.execution_state = [&](std::uint32_t flags) { calls.push_back(flags); return std::optional<bool>(true); };
    FakeProbeScope scope(&fake);
    EXPECT_TRUE(keep_system_awake(true));
    EXPECT_TRUE(keep_system_awake(true));
    EXPECT_TRUE(keep_system_awake(false));
    // The depth went 1, 2, 1, and only the step from 0 to 1 made a call. The step back to 0 below
    // makes the second, with ES_CONTINUOUS alone to end the hold.
    EXPECT_EQ(system_awake_depth(), 1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(keep_system_awake(false));
    EXPECT_EQ(system_awake_depth(), 0);
    EXPECT_EQ(calls, (std::vector<std::uint32_t>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
    // A release without a hold is refused: the depth does not go below 0 and the system is not
    // called, so a later hold still starts from 0.
    EXPECT_FALSE(keep_system_awake(false));
    EXPECT_EQ(system_awake_depth(), 0);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(KeepAwake, FailedCallUndoesTheCountAndOffWindowsOnlyCounts) {
    FakeSystemProbes fake;
    fake.windows = true;   // execution_state unset: the call fails
    FakeProbeScope scope(&fake);
    EXPECT_FALSE(keep_system_awake(true));
    // The count is taken back after the failure. Left at 1, the next hold would look nested and
    // never reach the system.
    EXPECT_EQ(system_awake_depth(), 0);
    fake.windows = false;
    // False here means that the system was not told, not that the hold was lost: the depth still
    // rises to 1, and the call count stays at the one failed attempt.
    EXPECT_FALSE(keep_system_awake(true));
    EXPECT_EQ(system_awake_depth(), 1);
    EXPECT_EQ(fake.execution_calls.load(), 1);
}

}  // namespace
