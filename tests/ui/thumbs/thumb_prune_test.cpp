/*
 * Checks what a prune of the thumbnail cache deletes, in which order, and what it must leave
 * alone. Files are planted with chosen sizes and ages, the prune runs directly, on the global pool
 * or in a child process, and the survivors and the reported totals are compared. Stale generations
 * go first whatever the cap; after that the least recently used files go until the total fits. The
 * later cases add a fake clock, links leading out of the cache, a folder that cannot be listed,
 * and decoders working while files vanish.
 */
#include "../log_capture.h"
#include "platform/folder_listing.h"
#include "platform/seam.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "thumb_test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace plx_ui;
using plx_test::ThumbTest;

namespace {

const QString HEX = QStringLiteral("0123456789abcdef0123456789abcdef");

// A cache file of `kib` KiB last used `age_days` days before a fixed moment.
QString cache_file(const QString& name, int kib, double age_days) {
    const QString path = plx_const::THUMB_DIR() + u'/' + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(kib * 1024, 'p'));
    f.close();
    // The times are set only after the file is closed, because a late flush would renew them. An
    // age of 30 days gives 1.7e9 − 2592000 = 1697408000.
    const double t = 1.7e9 - age_days * 86400;
    plx_platform::set_times(path, t, t);
    return path;
}

TEST_F(ThumbTest, PruneDropsOlderGenerationsAlwaysAndThenTheLeastRecentlyUsed) {
    // 30 files of 10 KiB, used a day apart: 300 KiB against a cap of 200 KiB.
    QStringList lru;
    // Two digits of the index plus 30 from `HEX` make the 32 digits of a current name. The age is
    // 30 − i days, so index 0 is the oldest and index 29 is one day old.
    for (int i = 0; i < 30; ++i) lru << cache_file(QStringLiteral("k3-%1%2.png").arg(i, 2, 10, QChar(u'0')).arg(HEX.mid(2)), 10, 30 - i);
    // Age 0 makes the stale files the most recently used, so their removal can only be due to
    // their names.
    const QString old_gen = cache_file("k2-" + HEX + ".png", 1, 0);
    const QString no_prefix = cache_file(HEX + ".png", 1, 0);
    const QString in_sub = cache_file("_ui/k2-" + HEX + ".png", 1, 0);   // only the top level has generations

    // The extra KiB of cap makes room for the file under _ui, so the cut among the numbered files
    // falls exactly after the tenth.
    const PruneReport r = prune_thumb_cache_in(plx_const::THUMB_DIR(), 200 * 1024 + 1024);
    EXPECT_TRUE(r.walked);
    EXPECT_EQ(r.stale_deleted, 2);
    EXPECT_FALSE(QFile::exists(old_gen));
    EXPECT_FALSE(QFile::exists(no_prefix));
    EXPECT_TRUE(QFile::exists(in_sub));
    // 301 KiB with the _ui file: the ten oldest go, the newest twenty stay.
    EXPECT_EQ(r.lru_deleted, 10);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(QFile::exists(lru[i]), i >= 10) << i;
    EXPECT_EQ(r.bytes_after, 201 * 1024);
    // The huge age limit accepts any memo, so this reads the total that the prune left behind
    // instead of measuring again.
    EXPECT_EQ(thumb_cache_bytes(1e9), 201 * 1024);   // the memo holds the final total

    // Under the cap only older generations go.
    const QString again = cache_file("k1-" + HEX + ".png", 1, 0);
    // The cap is 1 TiB, far above the content, which leaves the name as the only ground for
    // deletion.
    const PruneReport under = prune_thumb_cache_in(plx_const::THUMB_DIR(), 1LL << 40);
    EXPECT_EQ(under.stale_deleted, 1);
    EXPECT_EQ(under.lru_deleted, 0);
    EXPECT_FALSE(QFile::exists(again));
    // No folder, nothing to do.
    QDir(plx_const::THUMB_DIR()).removeRecursively();
    EXPECT_FALSE(prune_thumb_cache_in(plx_const::THUMB_DIR(), 0).walked);
}

TEST_F(ThumbTest, TheBackgroundPruneUsesTheCapInForce) {
    const QString old_gen = cache_file("k1-" + HEX + ".png", 1, 0);
    const QString kept = cache_file("k3-" + HEX + ".png", 1, 0);
    start_thumb_prune();
    // The prune runs on the global pool, so the files may be looked at only once the pool is idle.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(QFile::exists(old_gen));
    EXPECT_TRUE(QFile::exists(kept));
    start_thumb_prune(0);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(QFile::exists(kept));
}

// Starts a detached trim over many stale files and exits at once.
PLX_CHILD_BODY(trim_then_return) {
    setenv("PLX_HOME", args.at(0).toUtf8().constData(), 1);
    // Stops with its own exit code if the data home was not taken over, before any file is created
    // in some other folder.
    if (!plx_const::THUMB_DIR().startsWith(args.at(0))) return 3;
    QDir().mkpath(plx_const::THUMB_DIR());
    for (int i = 0; i < 20000; ++i) {
        // Padding the index to 32 digits makes a valid name of an older generation, so each of
        // these files is due for removal. The large number makes it likely that the trim is still
        // busy at the exit below.
        QFile f(plx_const::THUMB_DIR() + QStringLiteral("/k1-%1.png").arg(i, 32, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly)) return 4;
    }
    start_thumb_trim_detached();
    // `std::exit` runs the static destructors, which is where a running trim has to be waited for;
    // `_exit` would skip them.
    std::exit(0);
}

TEST(ThumbTrim, AnExitThatRunsTheStaticDestructorsLetsARunningTrimEndFirst) {
    plx_test::TempTree tree;
    const plx_test::ChildResult r = plx_test::run_child("trim_then_return", {tree.root()});
    ASSERT_TRUE(r.exited_with(0)) << r.exit_code << r.output.toStdString();
    // An empty folder shows that the trim got through all its files, not merely that the child
    // ended without a crash.
    EXPECT_TRUE(QDir(tree.root() + QStringLiteral("/.plovex_thumbs")).entryList(QDir::Files).isEmpty());
}

TEST_F(ThumbTest, EqualUseIsBrokenBySizeThenPath) {
    const QString big = cache_file("k3-b" + HEX.mid(1) + ".png", 4, 5);
    const QString small_b = cache_file("k3-2" + HEX.mid(1) + ".png", 2, 5);
    const QString small_a = cache_file("k3-1" + HEX.mid(1) + ".png", 2, 5);
    // Of 8 KiB, 5 may stay. Taking the small ones first leaves 6 and then 4 KiB; had the 4 KiB
    // file gone first, the total would have fitted at once and both small files would have
    // survived.
    prune_thumb_cache_in(plx_const::THUMB_DIR(), 5 * 1024);
    EXPECT_FALSE(QFile::exists(small_a));
    EXPECT_FALSE(QFile::exists(small_b));
    EXPECT_TRUE(QFile::exists(big));
}

// Kept at file level because the clock hook is given a plain function, which cannot carry state of
// its own.
double g_fake_now = 1000.0;
double fake_now() { return g_fake_now; }

TEST_F(ThumbTest, SizeMemoLivesTenSecondsAndZeroAlwaysMeasures) {
    detail::set_thumb_clock(fake_now);
    g_fake_now = 1000.0;
    cache_file("k3-" + HEX + ".png", 3, 0);
    EXPECT_EQ(thumb_cache_bytes(), 3 * 1024);
    cache_file("_ui/mark.svg", 1, 0);
    g_fake_now += 9.9;
    EXPECT_EQ(thumb_cache_bytes(), 3 * 1024);   // memo
    // An age limit of 0 accepts no memo, so the file added under _ui is counted: 3 + 1 KiB.
    EXPECT_EQ(thumb_cache_bytes(0), 4 * 1024);   // subfolders count
    cache_file("k3-1" + HEX.mid(1) + ".png", 2, 0);
    // Ten seconds after that measurement the memo has expired, and the new total is 3 + 1 + 2 KiB.
    g_fake_now += 10.0;
    EXPECT_EQ(thumb_cache_bytes(), 6 * 1024);
}

// Fails the listing of one folder, as a folder without rights would (the
// suites run as root, which reads any folder).
class OneFolderRefused final : public plx_platform::FolderAccess {
public:
    explicit OneFolderRefused(QString folder) : folder_(std::move(folder)) {}
    std::optional<plx_platform::FolderListing> list(const QString& folder, bool follow_link,
                                                    plx_platform::OsError* error) override {
        if (folder == folder_) {
            // The caller may pass no error object, so it is filled in only when present.
            if (error) *error = plx_platform::OsError{EACCES, 0};
            return std::nullopt;
        }
        // The qualified name calls the base class's real listing; an unqualified call would come
        // back to this override without end.
        return FolderAccess::list(folder, follow_link, error);
    }

private:
    QString folder_;
};

TEST_F(ThumbTest, AHostileCacheLosesNothingOutsideIt) {
    const QString outside_dir = tree.mkdir("outside");
    const QString outside_file = tree.write("outside/precious.jpg", QByteArray(50 * 1024, 'o'));
    const QString outside_big = tree.write("big.bin", QByteArray(80 * 1024, 'b'));
    cache_file("k3-" + HEX + ".png", 2, 1);
    cache_file("notes.txt", 1, 2);   // not a PNG at all
    QFile::link(outside_dir, plx_const::THUMB_DIR() + "/k2-" + HEX + ".png");   // a stale name on a folder link
    QFile::link(outside_dir, plx_const::THUMB_DIR() + "/sub");
    QFile::link(outside_big, plx_const::THUMB_DIR() + "/k3-1" + HEX.mid(1) + ".png");
    // A link's own size is the length of the target path it holds, which gives the measure for the
    // bound below.
    const long long link_bytes = QFileInfo(plx_const::THUMB_DIR() + "/sub").symLinkTarget().toUtf8().size();

    // Links are measured as links: the 80 KiB and 50 KiB outside never count.
    const long long measured = thumb_cache_bytes(0);
    // The two real files make 3 KiB; one more KiB, three link lengths and 64 bytes are slack.
    // Following even one link to the 50 or 80 KiB outside would break the bound.
    EXPECT_LT(measured, 4 * 1024 + 3 * link_bytes + 64);
    EXPECT_GE(measured, 3 * 1024);

    {   // A folder that cannot be listed ends the prune with a warning, deleting nothing.
        cache_file("_ui/mark.svg", 1, 0);
        OneFolderRefused refusing(plx_const::THUMB_DIR() + "/_ui");
        plx_platform::Seam<plx_platform::FolderAccess>::ScopedOverride fake(&refusing);
        plx_test::LogCapture log;
        EXPECT_FALSE(prune_thumb_cache_in(plx_const::THUMB_DIR(), 0).walked);
        EXPECT_TRUE(log->at(plx_log::Level::Warning).contains("thumbnail-cache prune failed"));
        EXPECT_EQ(plx_test::cache_names().size(), 3);
    }
    // The refusing override ended with its block, so this walk succeeds. A cap of 0 then removes
    // the links themselves, and the checks below show that their targets are untouched.
    const PruneReport r = prune_thumb_cache_in(plx_const::THUMB_DIR(), 0);
    EXPECT_TRUE(r.walked);
    // The pattern leaves out only the exact name "_ui", as the subfolder itself may stay behind.
    EXPECT_TRUE(QDir(plx_const::THUMB_DIR()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                    .filter(QRegularExpression("^(?!_ui$)"))
                    .isEmpty());
    EXPECT_EQ(plx_test::TempTree::read(outside_file), QByteArray(50 * 1024, 'o'));
    EXPECT_EQ(QFileInfo(outside_big).size(), 80 * 1024);
    EXPECT_TRUE(QFileInfo(outside_dir).isDir());
}

TEST_F(ThumbTest, ManyDecodersAndAPruneTogetherGiveWholeImagesOnly) {
    std::vector<QString> files;
    std::vector<QImage> expected;
    for (int i = 0; i < 4; ++i) {
        files.push_back(tree.write(QStringLiteral("p%1.jpg").arg(i),
                                   plx_test::encoded(plx_test::quadrants(600 + 40 * i, 400), "jpg")));
        // The reference pictures are made before any thread starts, so no prune can disturb them.
        expected.push_back(*thumb_image(decode_card_qimage(files.back(), 182, 138, 1.0)));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, answers{0};
    // A cap of 0 keeps emptying the cache, which makes the decoders meet hits, misses and files
    // that vanish between two steps.
    std::thread pruner([&] {
        while (!stop.load()) prune_thumb_cache_in(plx_const::THUMB_DIR(), 0);
    });
    std::vector<std::thread> decoders;
    for (int t = 0; t < 6; ++t)
        decoders.emplace_back([&, t] {
            for (int n = 0; n < 40; ++n) {
                // Thread t starts at file t mod 4 and steps through all four, so several threads
                // read and write the same entry at once.
                const std::size_t i = std::size_t(t + n) % files.size();
                const CardThumbResult r = decode_card_qimage(files[i], 182, 138, 1.0);
                const QImage* img = thumb_image(r);
                if (!img || img->convertToFormat(expected[i].format()) != expected[i]) wrong.fetch_add(1);
                answers.fetch_add(1);
            }
        });
    // The decoders are joined before the pruner is told to stop, so that pruning goes on for as
    // long as any decode does.
    for (auto& d : decoders) d.join();
    stop.store(true);
    pruner.join();
    // Six threads of 40 rounds make 240 answers, so no decoder ended early and `wrong` covers
    // every one of them.
    EXPECT_EQ(answers.load(), 240);
    EXPECT_EQ(wrong.load(), 0);
    for (const QString& name : plx_test::cache_names()) EXPECT_FALSE(name.endsWith(".tmp")) << qPrintable(name);
}

}  // namespace
