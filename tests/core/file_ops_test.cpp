/*
 * Exercises the helpers that link, unlink, erase, restrict and replace files, using real files in
 * a temporary tree and then checking bytes, inode identity, link counts, modes and folder
 * listings. A typical test plants a starting state, calls one helper, and confirms both the result
 * and that no temporary name stays behind. Failures are provoked by a write limit, by folders and
 * links placed in the way, or by fake platform rules that make Linux follow Windows naming or
 * report chosen error codes. Two pieces of state outlive a single call: the lock retry budget,
 * which tests reset before counting, and the sweep of stale temporaries, which runs once per
 * folder.
 */
#include "core/file_ops.h"

#include "core/file_test_support.h"
#include "platform/files.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <functional>
#include <stdexcept>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace plx_const;
using plx_test::TempTree;

namespace {

// Returns seconds since the epoch with a millisecond fraction. The stamps in temporary names use
// the same unit, so the two can be subtracted directly to get an age.
double now_epoch() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Builds a name in the grammar the helpers recognise: prefix, process id, stamp, base, then
// ".tmp". No separator is added after the prefix, so the prefix has to end in its own underscore.
// With ".plx_link_", process 42, stamp 900 and base "a.jpg" the result is
// ".plx_link_42_900_a.jpg.tmp".
QString link_temp_name(const char* prefix, qint64 stamp, const QString& base) {
    return QString::fromLatin1(prefix) + QString::number(::getpid()) + u'_' + QString::number(stamp) + u'_' + base +
           QStringLiteral(".tmp");
}

// Matches on the prefix alone, which is looser than the full grammar, so even a malformed leftover
// counts. Only the link and unlink prefixes are looked for; move and erase temporaries would go
// unnoticed here.
bool has_link_temp(const QString& folder) {
    for (const QString& n : plx_test::entries(folder))
        if (n.startsWith(QLatin1String(LINK_TMP_PREFIX)) || n.startsWith(QLatin1String(UNLINK_TMP_PREFIX))) return true;
    return false;
}

}  // namespace

// ---- Names -----------------------------------------------------------------

struct AliasCase {
    const char* name;
    const char* path;
    // Expected answer of the plain string check, and also of the platform check once Windows
    // naming is switched on.
    bool aliased;
};
// The verdict depends on the last character of the final name, after trailing separators are
// dropped. "dir/a./" loses its slash, leaves "a." and is aliased, while "/" leaves nothing to
// inspect and is not. Dots elsewhere do not count, so "a.b" and ".hidden" are plain names.
const AliasCase ALIAS_CASES[] = {
    {"plain", "dir/a.jpg", false},
    {"trailing_dot", "dir/a.jpg.", true},
    {"trailing_space", "dir/a.jpg ", true},
    {"trailing_tab", "a\t", true},
    {"trailing_form_feed", "a\f", true},
    {"dot", "dir/.", true},
    {"dot_dot", "dir/..", true},
    {"slash_after_dot", "dir/a./", true},
    {"backslash_after_space", "C:\\dir\\a \\", true},
    {"dot_inside", "dir/a.b", false},
    {"empty", "", false},
    {"root_only", "/", false},
    {"hidden_file", "dir/.hidden", false},
};
class AliasedNames : public ::testing::TestWithParam<AliasCase> {};
TEST_P(AliasedNames, FollowWindowsTrimRule) {
    const QString p = QString::fromUtf8(GetParam().path);
    EXPECT_EQ(ends_in_win32_trimmed(p), GetParam().aliased);
    // This has to run before the fake rules are installed, because it pins down the other half of
    // the rule: without Windows naming, even a name with a trailing dot belongs to exactly one
    // file and is accepted.
    EXPECT_FALSE(win32_aliased_name(p)) << "POSIX names are taken as given";
    plx_test::ScopedFakeRules fake;
    fake.rules.windows_names = true;
    EXPECT_EQ(win32_aliased_name(p), GetParam().aliased);
}
INSTANTIATE_TEST_SUITE_P(Cases, AliasedNames, ::testing::ValuesIn(ALIAS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// On Linux "copy.jpg." is a real file of its own, so its content can be read back afterwards to
// prove that nothing was touched. Windows would trim the dot and act on "copy.jpg" instead, which
// is why each helper has to refuse before it opens or renames anything.
TEST(AliasedNames, DestructiveHelpersRefuseAndTouchNothing) {
    TempTree tree;
    const QString keeper = tree.write("keep.jpg", "keeper");
    const QString aliased = tree.write("copy.jpg.", "aliased copy");
    plx_test::ScopedFakeRules fake;
    fake.rules.windows_names = true;
    plx_test::LogCapture log;

    EXPECT_FALSE(make_hard_link(keeper, aliased));
    // The aliased name is now the source rather than the destination. It must be refused here too,
    // since the link would otherwise be made to whichever file the trimmed name reaches.
    EXPECT_FALSE(make_hard_link(aliased, tree.path("new.jpg")));
    EXPECT_FALSE(break_hard_link(aliased));
    EXPECT_EQ(secure_erase(aliased), EraseResult::NotRemoved);

    EXPECT_EQ(TempTree::read(aliased), "aliased copy");
    EXPECT_EQ(TempTree::read(keeper), "keeper");
    EXPECT_FALSE(QFile::exists(tree.path("new.jpg")));
    EXPECT_TRUE(log.has(QStringLiteral("ERROR [link] refusing ")));
    EXPECT_TRUE(log.has(QStringLiteral("ERROR [unlink] refusing ")));
    EXPECT_TRUE(log.has(QStringLiteral("ERROR [erase] refusing ") + aliased +
                        QStringLiteral(" — a trailing space or dot means Windows would destroy a DIFFERENT file")));
}

// ---- Link identity ---------------------------------------------------------

TEST(LinkIdentity, HardLinksShareIdentityMemberKeysHaveNone) {
    TempTree tree;
    const QString a = tree.write("a.bin", "data");
    const QString b = tree.path("b.bin");
    ASSERT_TRUE(plx_test::hard_link(a, b));
    // Same bytes as a.bin but a separate file, which shows that identity comes from the file
    // itself and not from its content.
    const QString other = tree.write("c.bin", "data");

    const auto id = file_link_id(a);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->link_count, 2u);
    EXPECT_TRUE(same_physical_file(a, b));
    EXPECT_FALSE(same_physical_file(a, other));

    // A ">" marks a member inside an archive. Such a key names no file on disk, so it has no link
    // identity and can't equal the file that contains it, even though the part before the ">"
    // exists.
    const QString member = a + QStringLiteral(">inner.jpg");
    EXPECT_FALSE(file_link_id(member));
    EXPECT_FALSE(same_physical_file(member, a));
    EXPECT_FALSE(file_link_id(QString()));
    EXPECT_FALSE(file_link_id(tree.path("missing")));
}

// A hard link can't cross file systems, and the destination usually doesn't exist yet, so the
// answer has to come from the destination's folder. That folder must exist and lie on the source's
// device. A member key, an absent source or an empty destination gives false instead of an error.
TEST(LinkIdentity, HardLinkPossibleOnlyIntoAnExistingFolderOnTheSameDevice) {
    TempTree tree;
    const QString src = tree.write("a.bin", "data");
    EXPECT_TRUE(hard_link_possible(src, tree.path("b.bin")));
    EXPECT_FALSE(hard_link_possible(src, tree.path("no_such_folder/b.bin")));
    EXPECT_FALSE(hard_link_possible(src, QStringLiteral("/proc/b.bin")));   // another device
    EXPECT_FALSE(hard_link_possible(src + QStringLiteral(">m"), tree.path("b.bin")));
    EXPECT_FALSE(hard_link_possible(tree.path("missing"), tree.path("b.bin")));
    EXPECT_FALSE(hard_link_possible(src, QString()));
}

// ---- Link temporaries ------------------------------------------------------

struct TempNameCase {
    const char* name;
    const char* file_name;
    // Age is now minus the stamp, so stamp 900 gives 100. It is not clamped: stamp 1500 gives
    // -500, which keeps a name from the future from looking old. An empty value means the name is
    // not one of ours.
    std::optional<double> age;   // at now = 1000
};
// The rejected rows matter most, because a name that passes may later be deleted. Process id and
// stamp must be all digits, the base must be present and no longer than the helpers would write,
// and the prefix must match including its underscore, so ".plx_linked_" fails. Only the first two
// underscores after the prefix separate parts, so "my_photo_1.jpg" survives as one base.
const TempNameCase TEMP_NAME_CASES[] = {
    {"link_temp", ".plx_link_42_900_photo.jpg.tmp", 100.0},
    {"unlink_temp", ".plx_unlink_42_990_photo.jpg.tmp", 10.0},
    {"move_temp", ".plx_move_42_990_photo.jpg.tmp", 10.0},
    {"erase_temp", ".plx_erase_42_990_photo.jpg.tmp", 10.0},
    {"base_with_underscores", ".plx_link_42_900_my_photo_1.jpg.tmp", 100.0},
    {"future_stamp", ".plx_link_42_1500_a.tmp", -500.0},
    {"pid_not_digits", ".plx_link_ab_900_photo.jpg.tmp", std::nullopt},
    {"stamp_not_digits", ".plx_link_42_9x0_photo.jpg.tmp", std::nullopt},
    {"two_parts_only", ".plx_link_42_900.tmp", std::nullopt},
    {"empty_base", ".plx_link_42_900_.tmp", std::nullopt},
    {"base_longer_than_ours", ".plx_link_42_900_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.tmp", std::nullopt},
    {"no_tmp_suffix", ".plx_link_42_900_photo.jpg", std::nullopt},
    {"other_prefix", ".plx_linked_42_900_photo.tmp", std::nullopt},
    {"user_file", "photo.jpg", std::nullopt},
};
class LinkTempNames : public ::testing::TestWithParam<TempNameCase> {};
TEST_P(LinkTempNames, AgeOnlyForOurExactGrammar) {
    EXPECT_EQ(link_temp_age(QString::fromUtf8(GetParam().file_name), 1000.0), GetParam().age);
}
INSTANTIATE_TEST_SUITE_P(Cases, LinkTempNames, ::testing::ValuesIn(TEMP_NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The hook's result says whether the name fits our grammar, not whether something was deleted.
// That is why the fresh file, the folder and the symbolic link return true and yet stay, while
// only the lookalike returns false.
TEST(LinkTemps, WalkHookDeletesOnlyStaleRegularFilesOfOurs) {
    TempTree tree;
    const double now = now_epoch();
    // The two ages, 120 and 5 seconds, lie on either side of the staleness limit. A fresh
    // temporary may belong to a link operation that is still running, and deleting it would break
    // that operation.
    const qint64 old_stamp = qint64(now) - 120, fresh_stamp = qint64(now) - 5;
    const QString stale = link_temp_name(LINK_TMP_PREFIX, old_stamp, QStringLiteral("a.jpg"));
    const QString fresh = link_temp_name(UNLINK_TMP_PREFIX, fresh_stamp, QStringLiteral("b.jpg"));
    const QString lookalike = QStringLiteral(".plx_link_xx_1_c.jpg.tmp");
    const QString stale_dir = link_temp_name(LINK_TMP_PREFIX, old_stamp, QStringLiteral("d"));
    const QString stale_link = link_temp_name(LINK_TMP_PREFIX, old_stamp, QStringLiteral("e"));
    tree.write(stale, "x");
    tree.write(fresh, "x");
    tree.write(lookalike, "x");
    tree.mkdir(stale_dir);
    const QString victim = tree.write("victim.jpg", "precious");
    // The link has a stale name and points at a real file. Judging it through the link would
    // report a regular file, so the hook must look at the entry itself; both the link and its
    // target have to survive.
    ASSERT_TRUE(plx_test::symlink_to(victim, tree.path(stale_link)));
    plx_test::LogCapture log;

    EXPECT_TRUE(reclaim_link_temp_in_walk(tree.root(), stale, now));
    EXPECT_FALSE(QFile::exists(tree.path(stale)));
    EXPECT_TRUE(log.has(QStringLiteral("[link] removed a stale link temporary ") + tree.path(stale)));
    EXPECT_TRUE(reclaim_link_temp_in_walk(tree.root(), fresh, now));
    EXPECT_TRUE(QFile::exists(tree.path(fresh)));
    EXPECT_FALSE(reclaim_link_temp_in_walk(tree.root(), lookalike, now));
    EXPECT_TRUE(QFile::exists(tree.path(lookalike)));
    EXPECT_TRUE(reclaim_link_temp_in_walk(tree.root(), stale_dir, now));
    EXPECT_TRUE(QFileInfo(tree.path(stale_dir)).isDir());
    EXPECT_TRUE(reclaim_link_temp_in_walk(tree.root(), stale_link, now));
    EXPECT_TRUE(plx_test::exists_no_follow(tree.path(stale_link)));
    EXPECT_EQ(TempTree::read(victim), "precious");
}

// Making a link first sweeps the destination's folder for stale temporaries. The files are planted
// before the first call because that call is the only one that sweeps this folder; the fresh one
// and the one owned by another user must remain.
TEST(LinkTemps, SweepBeforeLinkingRemovesStaleTempsOnceAndSparesOthers) {
    TempTree tree;
    const qint64 old_stamp = qint64(now_epoch()) - 3600;
    const QString stale = tree.write(link_temp_name(UNLINK_TMP_PREFIX, old_stamp, QStringLiteral("a.jpg")), "x");
    const QString fresh = tree.write(link_temp_name(LINK_TMP_PREFIX, qint64(now_epoch()), QStringLiteral("b")), "x");
    const QString foreign = tree.write(link_temp_name(LINK_TMP_PREFIX, old_stamp, QStringLiteral("c")), "x");
    // Only root can give a file to another user. For anyone else the file stays their own and may
    // rightly be swept, so its fate is checked only when running as root.
    if (plx_test::running_as_root()) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    const QString src = tree.write("src.jpg", "keeper");

    ASSERT_TRUE(make_hard_link(src, tree.path("dst.jpg")));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(fresh));
    if (plx_test::running_as_root()) {
        EXPECT_TRUE(QFile::exists(foreign)) << "another user's file is never swept";
    }

    // Swept once per folder per process: a new stale temp waits for the walk.
    const QString later = tree.write(link_temp_name(LINK_TMP_PREFIX, old_stamp, QStringLiteral("d")), "x");
    ASSERT_TRUE(make_hard_link(src, tree.path("dst2.jpg")));
    // Survival of a temporary that is an hour old proves that the second call did not scan the
    // folder again, so linking many files into one folder costs a single scan.
    EXPECT_TRUE(QFile::exists(later));
}

// ---- Lock retries ----------------------------------------------------------

TEST(LockRetry, RetriesLockErrorsTwiceAndPassesOthersAtOnce) {
    plx_test::ScopedFakeRules fake;
    // Makes EACCES count as the "file is in use" error for this test, so the retry path can be
    // driven without a real lock.
    fake.rules.lock_errno = EACCES;
    // The budget is shared by the whole process, so waits spent by an earlier test would otherwise
    // change the counts below.
    reset_lock_retry_budget();
    // The returned callable holds the code by value and the counter by pointer, so it can safely
    // be used after this helper returns, and each call stays visible to the test.
    auto failing = [](int code, int* calls) {
        return [code, calls] {
            ++*calls;
            return FileResult(OsError{code, 0});
        };
    };
    int calls = 0;
    FileResult r = retry_if_locked(failing(EACCES, &calls), QStringLiteral("/x/held.jpg"));
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error().code, EACCES);
    // One first attempt plus two retries make three calls, with a pause before each retry. The two
    // pauses are charged to the budget as 120 ms in total.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(fake.rules.pauses, 2);
    EXPECT_EQ(lock_retry_spent(), std::chrono::milliseconds(120));

    calls = 0;
    EXPECT_FALSE(retry_if_locked(failing(EPERM, &calls), QStringLiteral("p")));   // refused, not in use
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_FALSE(retry_if_locked(failing(ENOENT, &calls), QStringLiteral("p")));
    EXPECT_EQ(calls, 1);

    int attempts = 0;
    // The first attempt fails with the lock error and the second succeeds, so the third is never
    // made: a success ends the loop at once and replaces the earlier error.
    EXPECT_TRUE(retry_if_locked(
        [&] { return ++attempts < 2 ? FileResult(OsError{EACCES, 0}) : FileResult(); }, QStringLiteral("p")));
    EXPECT_EQ(attempts, 2);
}

TEST(LockRetry, BudgetAllowsFiftyWaitsUntilReset) {
    plx_test::ScopedFakeRules fake;
    fake.rules.lock_errno = EACCES;
    reset_lock_retry_budget();
    int calls = 0;
    auto held = [&] {
        ++calls;
        return FileResult(OsError{EACCES, 0});
    };
    // Each call fails three times and waits twice, so 25 calls make 50 waits. At 120 ms per call
    // that adds up to 3,000 ms, which is exactly the budget.
    for (int i = 0; i < 25; ++i) retry_if_locked(held, QStringLiteral("p"));
    EXPECT_EQ(fake.rules.pauses, 50);
    EXPECT_EQ(lock_retry_spent(), LOCK_RETRY_BUDGET);

    calls = 0;
    retry_if_locked(held, QStringLiteral("p"));
    EXPECT_EQ(calls, 1) << "budget spent: a sharing violation reaches the caller on the first attempt";

    reset_lock_retry_budget();
    calls = 0;
    // After the reset the full three attempts return, which shows that spending the budget
    // suspends retries only until the next reset.
    retry_if_locked(held, QStringLiteral("p"));
    EXPECT_EQ(calls, 3);
}

// ---- Removing residue --------------------------------------------------------

TEST(Residue, GoneOrAbsentIsSuccessAFolderIsNot) {
    TempTree tree;
    EXPECT_TRUE(remove_our_own_residue(tree.write("partial.bin", "x")));
    EXPECT_FALSE(QFile::exists(tree.path("partial.bin")));
    EXPECT_TRUE(remove_our_own_residue(tree.path("never_made.bin")));
    EXPECT_FALSE(remove_our_own_residue(tree.mkdir("folder")));
    EXPECT_TRUE(QFileInfo(tree.path("folder")).isDir());
}

// ---- Making and breaking hard links ------------------------------------------

TEST(MakeHardLink, ReplacesTheDestinationInOneStep) {
    TempTree tree;
    const QString src = tree.write("keeper.jpg", "keeper bytes");
    const QString dst = tree.write("copy.jpg", "copy bytes");
    ASSERT_TRUE(make_hard_link(src, dst));
    EXPECT_TRUE(same_physical_file(src, dst));
    EXPECT_EQ(TempTree::read(dst), "keeper bytes");
    EXPECT_FALSE(has_link_temp(tree.root()));

    // Already one file: success, and no temp name is stranded.
    ASSERT_TRUE(make_hard_link(src, dst));
    // On POSIX, renaming one hard link over another name of the same file does nothing and still
    // reports success. The temporary would then stay beside the destination unless it is removed
    // explicitly.
    EXPECT_FALSE(has_link_temp(tree.root()));
    EXPECT_EQ(plx_test::links_of(src), 2u);
}

TEST(MakeHardLink, FailedRenameLeavesDestinationAndNoTemp) {
    TempTree tree;
    const QString src = tree.write("keeper.jpg", "keeper");
    const QString dst = tree.mkdir("copy.jpg");   // a rename cannot replace a folder
    tree.write("copy.jpg/inside.txt", "inside");
    EXPECT_FALSE(make_hard_link(src, dst));
    EXPECT_EQ(TempTree::read(tree.path("copy.jpg/inside.txt")), "inside");
    EXPECT_FALSE(has_link_temp(tree.root()));
    // The link count catches what the name check can't: a temporary link left under some
    // unexpected name would still raise the count to 2.
    EXPECT_EQ(plx_test::links_of(src), 1u);

    EXPECT_FALSE(make_hard_link(src, tree.path("missing/copy.jpg")));
    EXPECT_FALSE(make_hard_link(tree.path("missing.jpg"), tree.path("copy2.jpg")));
}

// Two links made at once into one folder whose names share their first 40
// characters get the same temp name in the same second; each must still end
// up on its own keeper.
TEST(MakeHardLink, ConcurrentLinksWithOneTempNameStayApart) {
    TempTree tree;
    // The first 40 characters end after the word "copy", so the A or B suffix and the counter fall
    // outside the part kept in a temporary name. All 600 destinations therefore share one base.
    const QString prefix = QStringLiteral("Screenshot from 2024-01-01 12-00-00 copy of the same frame ");
    const QString keeper_a = tree.write("keeper_a.png", "content A");
    const QString keeper_b = tree.write("keeper_b.png", "content B");
    std::atomic<int> failures{0};
    // Runs on both threads and reports through an atomic counter. A successful return is not
    // enough: if the threads mixed up their temporaries, a destination could end up linked to the
    // other keeper, so identity is checked each time. The 300 rounds make it likely that both
    // threads work within the same second.
    auto run = [&](const QString& keeper, const QString& suffix) {
        for (int i = 0; i < 300; ++i) {
            const QString dst = tree.write(prefix + suffix + QString::number(i) + ".png", "old copy");
            if (!make_hard_link(keeper, dst) || !same_physical_file(keeper, dst)) ++failures;
        }
    };
    std::thread a(run, keeper_a, QStringLiteral("A")), b(run, keeper_b, QStringLiteral("B"));
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(has_link_temp(tree.root()));
}

TEST(BreakHardLink, SingleLinkIsLeftAlone) {
    TempTree tree;
    const QString p = tree.write("a.jpg", "data");
    // Comparing inodes shows that the file was not copied and replaced. With a single name there
    // is nothing to separate, so success must come without any work.
    const ino_t before = plx_test::inode_of(p);
    EXPECT_TRUE(break_hard_link(p));
    EXPECT_EQ(plx_test::inode_of(p), before);
    EXPECT_FALSE(break_hard_link(tree.path("missing.jpg")));
}

// Both names share one inode, so the mode and times set through the copy apply to the keeper as
// well. Breaking the link creates a new file, which starts with its own mode and times; these have
// to be carried over explicitly, along with the 3 MiB of data.
TEST(BreakHardLink, GivesTheFileItsOwnCopyWithItsTimesAndMode) {
    TempTree tree;
    const QByteArray data = plx_test::patterned_bytes(3 << 20);
    const QString keeper = tree.write("keeper.jpg", data);
    const QString copy = tree.path("copy.jpg");
    ASSERT_TRUE(plx_test::hard_link(keeper, copy));
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0640), 0);
    ASSERT_TRUE(plx_platform::set_times(copy, 1'000'000.0, 1'500'000.0));

    ASSERT_TRUE(break_hard_link(copy));
    EXPECT_FALSE(same_physical_file(keeper, copy));
    EXPECT_EQ(plx_test::links_of(copy), 1u);
    EXPECT_EQ(plx_test::links_of(keeper), 1u);
    EXPECT_EQ(TempTree::read(copy), data);
    EXPECT_EQ(TempTree::read(keeper), data);
    EXPECT_EQ(plx_test::mode_of(copy), 0640u);
    EXPECT_EQ(QFileInfo(copy).lastModified().toSecsSinceEpoch(), 1'500'000);
    EXPECT_FALSE(has_link_temp(tree.root()));
}

// The 2 MiB copy can't fit under a limit of 64 KiB, so it fails partway. The original name must
// still point at the shared file, because it may be replaced only after the private copy is
// complete.
TEST(BreakHardLink, FullDiskLeavesTheLinkAndNoTemp) {
    TempTree tree;
    const QString keeper = tree.write("keeper.jpg", plx_test::patterned_bytes(2 << 20));
    const QString copy = tree.path("copy.jpg");
    ASSERT_TRUE(plx_test::hard_link(keeper, copy));
    {
        plx_test::WriteLimit full_disk(64 * 1024);
        EXPECT_FALSE(break_hard_link(copy));
    }
    EXPECT_TRUE(same_physical_file(keeper, copy));
    EXPECT_EQ(TempTree::read(copy).size(), 2 << 20);
    EXPECT_FALSE(has_link_temp(tree.root()));
}

// A named pipe with two names whose writer never writes: copying its data
// would wait for ever, and a pipe has no data of its own to copy.
TEST(BreakHardLink, NamedPipeIsRefusedWithoutWaiting) {
    TempTree tree;
    const QString fifo = tree.path("pipe.jpg");
    plx_test::HeldFifo held(fifo);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(plx_test::hard_link(fifo, tree.path("other.jpg")));
    // Starts as true so that the later check for false proves two things: the call came back and
    // it reported a refusal.
    bool broken = true;
    EXPECT_TRUE(plx_test::returns_while_held(held, [&] { broken = break_hard_link(fifo); }));
    EXPECT_FALSE(broken);
    EXPECT_EQ(plx_test::links_of(fifo), 2u);
    EXPECT_FALSE(has_link_temp(tree.root()));
}

// ---- Secure erase ------------------------------------------------------------

TEST(SecureErase, OverwritesThenDeletes) {
    TempTree tree;
    // The size is 1 MiB plus 4,321 bytes, so it isn't a whole number of blocks and the overwrite
    // has to handle a short last piece.
    const QByteArray original = plx_test::patterned_bytes((1 << 20) + 4321);
    const QString p = tree.write("secret.bin", original);
    // A descriptor opened before the erase still reaches the data afterwards.
    const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(secure_erase(p), EraseResult::Erased);
    EXPECT_FALSE(plx_test::exists_no_follow(p));
    QByteArray after(original.size(), '\0');
    // Unlinking removes the name while the open descriptor keeps the data alive. Reading the full
    // original length also shows that the file was overwritten in place and not cut short, which
    // would have left its old blocks unwritten.
    ASSERT_EQ(::pread(fd, after.data(), std::size_t(after.size()), 0), original.size());
    ::close(fd);
    EXPECT_NE(after, original);
    // Comparing the whole content would pass if a single byte had changed, so the head and the
    // tail are checked separately to show that the overwrite reached both ends.
    EXPECT_NE(after.left(4096), original.left(4096));
    EXPECT_NE(after.right(4096), original.right(4096));
}

TEST(SecureErase, SharedDataAndEmptyFiles) {
    TempTree tree;
    const QString kept = tree.write("kept.bin", "shared data");
    const QString named = tree.path("named.bin");
    ASSERT_TRUE(plx_test::hard_link(kept, named));
    // The data is still reachable as kept.bin, and overwriting it would destroy that file too.
    // Only the name goes, and a result of its own tells the caller that the content still exists.
    EXPECT_EQ(secure_erase(named), EraseResult::RemovedSharedLink);
    EXPECT_FALSE(QFile::exists(named));
    EXPECT_EQ(TempTree::read(kept), "shared data");

    const QString empty = tree.write("empty.bin", "");
    // With no bytes to overwrite, removing the name is already a complete erase, so it must not be
    // reported as removed without overwriting.
    EXPECT_EQ(secure_erase(empty), EraseResult::Erased);
    EXPECT_FALSE(QFile::exists(empty));
}

TEST(SecureErase, RefusesWhatItCannotSafelyErase) {
    TempTree tree;
    const QString target = tree.write("target.bin", "keep me");
    const QString link = tree.path("link.bin");
    ASSERT_TRUE(plx_test::symlink_to(target, link));
    plx_test::LogCapture log;

    // Opening the link would reach the target and overwrite a file the caller did not name. The
    // refusal leaves both the link and its target in place.
    EXPECT_EQ(secure_erase(link), EraseResult::NotRemoved);
    EXPECT_EQ(TempTree::read(target), "keep me");
    EXPECT_TRUE(plx_test::exists_no_follow(link));
    EXPECT_TRUE(log.has(QStringLiteral("[erase] refusing ") + link));

    EXPECT_EQ(secure_erase(tree.path("missing.bin")), EraseResult::NotRemoved);
    EXPECT_EQ(secure_erase(target + QStringLiteral(">member.jpg")), EraseResult::NotRemoved);
    EXPECT_EQ(secure_erase(tree.mkdir("folder")), EraseResult::NotRemoved);
    EXPECT_TRUE(QFileInfo(tree.path("folder")).isDir());
}

// A folder where the file may be written but its name not removed: an
// append-only folder (root) or one without write permission (others).
class NameCannotGo {
public:
    // Root ignores permission bits, so it needs the append-only flag, which lets a folder gain
    // names but not lose them. The current flags are read first and only that bit is added, so the
    // others are kept. Not all file systems support the flag; in that case the object stays
    // unarmed. For other users, mode 0555 blocks changes to names while files inside can still be
    // opened for writing.
    explicit NameCannotGo(const QString& folder) : folder_(QFile::encodeName(folder)) {
        if (::geteuid() == 0) {
            const int fd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_APPEND_FL;
                append_only_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0) ::close(fd);
            armed_ = append_only_;
        } else {
            armed_ = ::chmod(folder_.constData(), 0555) == 0;
        }
    }
    // Undoes whichever restriction was applied; otherwise the file could not be removed later, not
    // even when the tree is cleaned up. Again only the one flag is cleared, on freshly read flags.
    ~NameCannotGo() {
        if (append_only_) {
            const int fd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_APPEND_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        } else {
            ::chmod(folder_.constData(), 0755);
        }
    }
    // Must be checked before relying on the folder: when this is false, names in it can still be
    // removed and the test would prove nothing.
    bool armed() const { return armed_; }

private:
    QByteArray folder_;
    // Records that the flag was really set, and so tells the destructor whether to clear the flag
    // or restore the mode.
    bool append_only_ = false;
    bool armed_ = false;
};

// The erase has to find out whether the name can go before it overwrites anything. In the wrong
// order the caller would be left with a file that still exists but whose content is ruined.
TEST(SecureErase, AFileWhoseNameCannotGoIsLeftWhole) {
    TempTree tree;
    const QByteArray original = plx_test::patterned_bytes(70'000);
    const QString p = tree.write("locked/secret.bin", original);
    plx_test::LogCapture log;
    EraseResult r;
    {
        // Lives in an inner block so that the restriction is lifted before the checks below, the
        // second erase and the removal of the tree. Its destructor also runs when the test is
        // skipped.
        NameCannotGo folder(tree.path("locked"));
        if (!folder.armed()) GTEST_SKIP() << "this file system cannot keep a name from being removed";
        r = secure_erase(p);
    }
    EXPECT_EQ(r, EraseResult::NotRemoved);
    EXPECT_EQ(TempTree::read(p), original) << "the bytes were destroyed although the file stays";
    // The listing also rules out a half-done rename: the file must still carry its own name and
    // not that of an erase temporary.
    EXPECT_EQ(plx_test::entries(tree.path("locked")), QStringList{"secret.bin"});
    EXPECT_TRUE(log.has(QStringLiteral("[erase] cannot remove ") + p));

    // Where the name can go, nothing of the file is left under any name.
    EXPECT_EQ(secure_erase(p), EraseResult::Erased);
    EXPECT_EQ(plx_test::entries(tree.path("locked")), QStringList{});
}

TEST(SecureErase, FailedOverwriteStillRemovesButSaysSo) {
    TempTree tree;
    const QString p = tree.write("big.bin", plx_test::patterned_bytes(3 << 20));
    plx_test::LogCapture log;
    EraseResult r;
    {
        // The overwrite needs 3 MiB but may write only up to 1 MiB, so it fails partway. The file
        // is still removed, and the separate result together with the warning tells the caller
        // that old content may remain on the device.
        plx_test::WriteLimit full_disk(1 << 20);
        r = secure_erase(p);
    }
    EXPECT_EQ(r, EraseResult::RemovedWithoutOverwrite);
    EXPECT_TRUE(erase_removed(r));
    EXPECT_FALSE(QFile::exists(p));
    EXPECT_TRUE(log.has(QStringLiteral("WARNING [erase] ") + p + QStringLiteral(" was removed without a secure overwrite")));
}

// ---- Permissions and times -------------------------------------------------

TEST(Permissions, OwnerOnlyForFileCompanionsAndFolderNeverThroughLinks) {
    TempTree tree;
    const QString db = tree.write("store.db", "x");
    const QString wal = tree.write("store.db-wal", "x");
    const QString outside = tree.write("outside.txt", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
    ASSERT_TRUE(plx_test::symlink_to(outside, tree.path("store.db-shm")));
    ::chmod(QFile::encodeName(db).constData(), 0644);
    ::chmod(QFile::encodeName(wal).constData(), 0666);

    _restrict_perms(db);
    EXPECT_EQ(plx_test::mode_of(db), 0600u);
    EXPECT_EQ(plx_test::mode_of(wal), 0600u);
    EXPECT_EQ(plx_test::mode_of(outside), 0644u);
    _restrict_perms(tree.path("missing.db"));   // errors ignored

    const QString folder = tree.mkdir("private");
    _restrict_dir_perms(folder);
    EXPECT_EQ(plx_test::mode_of(folder), 0700u);
}

// A day is 86,400 seconds. At first both times are older than that, 90,000 and 100,000 seconds, so
// the entry is touched. Then the access time is only 10 seconds old and the old modification time
// stays, which saves a write per hit. The result says whether the entry exists, not whether it was
// touched.
TEST(CacheHitTouch, TouchesOnlyEntriesOlderThanADay) {
    TempTree tree;
    const QString p = tree.write("thumb.png", "x");
    const double now = 2'000'000'000.0;
    ASSERT_TRUE(plx_platform::set_times(p, now - 90'000, now - 100'000));
    EXPECT_TRUE(note_cache_hit(p, now));
    EXPECT_EQ(QFileInfo(p).lastModified().toSecsSinceEpoch(), qint64(now));

    ASSERT_TRUE(plx_platform::set_times(p, now - 10, now - 100'000));
    EXPECT_TRUE(note_cache_hit(p, now));
    EXPECT_EQ(QFileInfo(p).lastModified().toSecsSinceEpoch(), qint64(now) - 100'000);
    EXPECT_FALSE(note_cache_hit(tree.path("missing.png"), now));
}

// ---- Atomic write ------------------------------------------------------------

TEST(AtomicWrite, WritesWholeFilesOwnerOnly) {
    TempTree tree;
    const QString target = tree.path("settings.json");
    ASSERT_TRUE(_atomic_write(target, QByteArray("first")));
    EXPECT_EQ(TempTree::read(target), "first");
    EXPECT_EQ(plx_test::mode_of(target), 0600u);
    // The text overload must store UTF-8, which the dash and the umlaut verify, and must replace
    // the existing file completely rather than write over its start.
    ASSERT_TRUE(_atomic_write(target, QStringLiteral("zweite Fassung – ü\n")));
    EXPECT_EQ(TempTree::read(target), QStringLiteral("zweite Fassung – ü\n").toUtf8());
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{QStringLiteral("settings.json")});
}

struct BadTargetCase {
    const char* name;
    const char* target;   // inside the tree, which holds "file.txt" and "folder/"
};
const BadTargetCase BAD_TARGETS[] = {
    {"missing_folder", "no_such/settings.json"},
    {"folder_is_a_file", "file.txt/settings.json"},
    {"target_is_a_folder", "folder"},
};
class AtomicWriteFails : public ::testing::TestWithParam<BadTargetCase> {};
// Each target fails for a different reason, yet the outcome must be the same: a reason for the
// caller, a log line naming the target, and no temporary in the root or in the folder that was the
// target.
TEST_P(AtomicWriteFails, LogsAndLeavesNoTemporary) {
    TempTree tree;
    tree.write("file.txt", "untouched");
    tree.write("folder/inner.txt", "inner");
    plx_test::LogCapture log;
    QString why;
    const QString target = tree.path(QString::fromUtf8(GetParam().target));
    EXPECT_FALSE(_atomic_write(target, QByteArray("data"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("ERROR atomic write failed for ") + target + QStringLiteral(": ")));
    // The parentheses around the list are needed because the macro would otherwise split its
    // arguments at the comma inside the braces.
    EXPECT_EQ(plx_test::entries(tree.root()), (QStringList{QStringLiteral("file.txt"), QStringLiteral("folder")}));
    EXPECT_EQ(plx_test::entries(tree.path("folder")), QStringList{QStringLiteral("inner.txt")});
    EXPECT_EQ(TempTree::read(tree.path("file.txt")), "untouched");
}
INSTANTIATE_TEST_SUITE_P(Cases, AtomicWriteFails, ::testing::ValuesIn(BAD_TARGETS),
                         [](const auto& info) { return std::string(info.param.name); });

// The new content of 100,000 bytes hits the limit of 4,096. The old file survives because the new
// bytes go to a temporary first, and the target is replaced only once they are all written.
TEST(AtomicWrite, FullDiskKeepsTheOldFileWhole) {
    TempTree tree;
    const QByteArray old_bytes = plx_test::patterned_bytes(1000);
    const QString target = tree.write("results.json", old_bytes);
    {
        plx_test::WriteLimit full_disk(4096);
        EXPECT_FALSE(_atomic_write(target, plx_test::patterned_bytes(100'000, 2)));
    }
    EXPECT_EQ(TempTree::read(target), old_bytes);
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{QStringLiteral("results.json")});
}

// The rename is done but not yet on the device: the write happened (readers
// see the new file), and the caller and the log hear that it may not last.
TEST(AtomicWrite, FolderThatCannotBeForcedIsReported) {
    TempTree tree;
    const QString target = tree.write("settings.json", "old");
    plx_test::ScopedFakeRules fake;
    fake.rules.folder_sync_errno = EIO;
    plx_test::LogCapture log;
    QString why;
    EXPECT_TRUE(_atomic_write(target, QByteArray("new"), &why));
    EXPECT_EQ(TempTree::read(target), "new");
    EXPECT_TRUE(why.contains(QStringLiteral("could not be forced to the device"))) << why.toStdString();
    EXPECT_TRUE(log.has(QStringLiteral("WARNING atomic write: the new ") + target + QStringLiteral(" is in place")));

    fake.rules.folder_sync_errno = 0;
    // Cleared so that the later check proves a fully successful write leaves the reason empty,
    // instead of finding the text of the previous call.
    why.clear();
    EXPECT_TRUE(_atomic_write(target, QByteArray("newer"), &why));
    EXPECT_TRUE(why.isEmpty());
}

TEST(AtomicWrite, UnwritableFolderFails) {
    // /proc refuses new files whoever asks, root included.
    plx_test::LogCapture log;
    EXPECT_FALSE(_atomic_write(QStringLiteral("/proc/plx_settings.json"), QByteArray("x")));
    EXPECT_TRUE(log.has(QStringLiteral("atomic write failed for /proc/plx_settings.json")));

    if (plx_test::running_as_root()) return;   // folder permissions do not bind root
    TempTree tree;
    const QString folder = tree.mkdir("ro");
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    // Mode 0500 lets the owner list the folder but not create names in it, so the temporary can't
    // be made. The mode is restored right afterwards so that the tree can be removed.
    EXPECT_FALSE(_atomic_write(folder + QStringLiteral("/a.json"), QByteArray("x")));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_TRUE(plx_test::entries(folder).isEmpty());
}

// ---- Publishing ----------------------------------------------------------------

TEST(AtomicPublish, PublishesOnlyWhatTheWriterFinished) {
    // The steps run against one target, and each failing step must leave "old report" for the
    // next. Only the last writer both produces output and reports success, and only then is the
    // target replaced.
    TempTree tree;
    const QString target = tree.write("report.csv", "old report");
    const QString part = target + QStringLiteral(".part");
    // Makes a writer that first writes its bytes and then reports the given result. The bytes are
    // captured by value, so the writer stays valid after this helper returns.
    auto write_with = [](QByteArray bytes, bool result) {
        return [bytes, result](QIODevice& out, QString* why) {
            out.write(bytes);
            if (!result) *why = QStringLiteral("writer gave up");
            return result;
        };
    };

    // A writer that succeeds without output has nothing to publish. Treating this as success would
    // replace the old report with an empty file.
    PublishResult r = atomic_publish(target, [](QIODevice&, QString*) { return true; });
    EXPECT_EQ(r.status, PublishResult::Status::NothingWritten);
    EXPECT_EQ(TempTree::read(target), "old report");

    r = atomic_publish(target, write_with("half a rep", false));
    EXPECT_EQ(r.status, PublishResult::Status::WriterFailed);
    EXPECT_EQ(r.detail, QStringLiteral("writer gave up"));
    EXPECT_EQ(TempTree::read(target), "old report");
    EXPECT_FALSE(QFile::exists(part));

    EXPECT_THROW(atomic_publish(target,
                                [&](QIODevice& out, QString* why) -> bool {
                                    // Output is written before the throw so that a part file with
                                    // content exists. The exception must reach the caller, but
                                    // only after that part has been removed.
                                    write_with("interrupted", true)(out, why);
                                    throw std::runtime_error("cancelled");
                                }),
                 std::runtime_error);
    EXPECT_EQ(TempTree::read(target), "old report");
    EXPECT_FALSE(QFile::exists(part));

    r = atomic_publish(target, write_with("new report", true));
    EXPECT_TRUE(r);
    EXPECT_EQ(TempTree::read(target), "new report");
    EXPECT_FALSE(QFile::exists(part));
}

// A ".part" that this call did not make (a crashed run's, another copy's, a
// planted folder or link) is never truncated, removed or published: the
// output goes to a fresh name beside it.
TEST(AtomicPublish, APartThatIsNotOursIsLeftAsItIs) {
    TempTree tree;
    const QString target = tree.write("report.csv", "old report");
    const QString part = target + QStringLiteral(".part");
    const QString victim = tree.write("victim.txt", "precious");
    const auto write_new = [](QIODevice& out, QString*) { return out.write("new report") == 10; };
    // Pairs an action that plants something at the part name with a check that it is still exactly
    // as planted, so one loop can run the same steps against a file, a folder and a link.
    struct Leftover {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    const Leftover leftovers[] = {
        {"file", [&] { tree.write("report.csv.part", "from a crashed run"); },
         [&] { return TempTree::read(part) == "from a crashed run"; }},
        {"folder", [&] { tree.write("report.csv.part/in_the_way", "x"); },
         [&] { return QFileInfo(part + QStringLiteral("/in_the_way")).isFile(); }},
        {"link", [&] { plx_test::symlink_to(victim, part); },
         [&] { return QFileInfo(part).isSymLink() && TempTree::read(victim) == "precious"; }},
    };
    for (const Leftover& l : leftovers) {
        SCOPED_TRACE(l.name);
        tree.write("report.csv", "old report");
        l.make();
        // Covers the clean-up path as well: a run that publishes nothing removes its own
        // temporary, and must not take the foreign part for it.
        EXPECT_EQ(atomic_publish(target, [](QIODevice&, QString*) { return true; }).status,
                  PublishResult::Status::NothingWritten);
        EXPECT_TRUE(l.unchanged());
        EXPECT_TRUE(atomic_publish(target, write_new));
        EXPECT_EQ(TempTree::read(target), "new report");
        EXPECT_TRUE(l.unchanged());
        // Exactly three entries means that the fresh name used for the output is gone too, renamed
        // into place and not copied.
        EXPECT_EQ(plx_test::entries(tree.root()),
                  (QStringList{QStringLiteral("report.csv"), QStringLiteral("report.csv.part"),
                               QStringLiteral("victim.txt")}));
        // The first call clears the planted folder and the second a file or link, so together they
        // handle all three kinds. Removing the link does not touch the file it points to.
        QDir(part).removeRecursively();
        QFile::remove(part);
    }
}

TEST(AtomicPublish, ACheckBeforeTheRenameOrAFailedRenameKeepsTheTarget) {
    TempTree tree;
    const QString target = tree.write("report.csv", "old report");
    // The third argument runs after the writer has finished and before the rename. A returned text
    // stops the publication and becomes the detail of the result, and the finished part is
    // discarded.
    PublishResult r = atomic_publish(
        target, [](QIODevice& out, QString*) { return out.write("new") == 3; },
        [] { return std::optional<QString>(QStringLiteral("not a report any more")); });
    EXPECT_EQ(r.status, PublishResult::Status::Refused);
    EXPECT_EQ(r.detail, QStringLiteral("not a report any more"));
    EXPECT_EQ(TempTree::read(target), "old report");
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{QStringLiteral("report.csv")});

    // A folder that holds something cannot be replaced by a file.
    const QString folder_target = tree.write("busy/inside", "x");
    const QString busy = tree.path("busy");
    r = atomic_publish(busy, [](QIODevice& out, QString*) { return out.write("new") == 3; });
    EXPECT_EQ(r.status, PublishResult::Status::RenameFailed);
    EXPECT_FALSE(r.detail.isEmpty());
    EXPECT_EQ(TempTree::read(folder_target), "x");
    EXPECT_EQ(plx_test::entries(tree.root()), (QStringList{QStringLiteral("busy"), QStringLiteral("report.csv")}));
}

// Someone who can write into the report's folder swaps the ".part" name for
// a link to another file while the report is written: the report must
// neither go into that file nor publish the link as the report.
TEST(AtomicPublish, LinkPlantedAtThePartNameRedirectsNothing) {
    TempTree tree;
    const QString target = tree.write("report.csv", "old report");
    const QString victim = tree.write("victim.txt", "precious");
    const QString part = target + QStringLiteral(".part");
    // The swap happens inside the writer, while the part file is already open. Its descriptor
    // keeps pointing at the original, now nameless file, so the bytes don't go through the link.
    // Before renaming, the publisher must notice that the name no longer leads to the file it
    // wrote; otherwise the link itself would become the report.
    const PublishResult r = atomic_publish(target, [&](QIODevice& out, QString*) {
        EXPECT_TRUE(QFile::remove(part));
        EXPECT_TRUE(plx_test::symlink_to(victim, part));
        return out.write("new report") == 10;
    });
    EXPECT_EQ(r.status, PublishResult::Status::RenameFailed);
    EXPECT_EQ(TempTree::read(victim), "precious");
    EXPECT_EQ(TempTree::read(target), "old report");
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(QFileInfo(part).isSymLink());   // not ours: left where it was put
}

// The writer ignores the failed write and returns true, so its word can't be trusted alone. The
// publisher has to check the output for errors itself, including those that appear only when
// buffered bytes are flushed, and supply the reason the writer did not give.
TEST(AtomicPublish, FailedWriteToTheDeviceIsAFailedWriter) {
    TempTree tree;
    const QString target = tree.write("report.csv", "old report");
    PublishResult r;
    {
        plx_test::WriteLimit full_disk(4096);
        r = atomic_publish(target, [](QIODevice& out, QString*) {
            out.write(plx_test::patterned_bytes(100'000));   // the writer does not look
            return true;
        });
    }
    EXPECT_EQ(r.status, PublishResult::Status::WriterFailed);
    EXPECT_FALSE(r.detail.isEmpty());
    EXPECT_EQ(TempTree::read(target), "old report");
    EXPECT_EQ(plx_test::entries(tree.root()), QStringList{QStringLiteral("report.csv")});
}
