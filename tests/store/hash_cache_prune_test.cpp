/*
 * Checks prune_missing, which removes cached rows and media signatures whose file is gone and
 * keeps those it cannot judge. The tests store paths through HashCache, some of them backed by
 * real files in a temporary tree, then prune and compare the returned count with what is left. An
 * absent drive is imitated by swapping the system probes, and passing time by handing the cache a
 * scripted clock. Remembered volume answers are dropped before and after each test, so one test's
 * mount points cannot decide another's result.
 */
#include "store/hash_cache.h"

#include "cache_test_support.h"
#include "core/probes.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "platform/system_probes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace plx_cache;
using plx_test::CacheTest;
using plx_test::photo_entry;

namespace {

// The real probes, except that volumes under `unplugged` report a mount
// point that does not exist, as a drive whose medium was removed.
class UnpluggedVolume final : public plx_platform::SystemProbes {
public:
    explicit UnpluggedVolume(QString unplugged) : unplugged_(std::move(unplugged)) {}
    bool is_windows() override { return real_.is_windows(); }
    std::optional<std::uint64_t> total_memory_bytes() override { return real_.total_memory_bytes(); }
    std::optional<std::uint64_t> available_memory_bytes() override { return real_.available_memory_bytes(); }
    std::optional<int> logical_cpu_count() override { return real_.logical_cpu_count(); }
    std::optional<plx_platform::PathStatus> status(const QString& p) override { return real_.status(p); }
    std::optional<QString> real_path(const QString& p) override { return real_.real_path(p); }
    std::optional<QString> current_dir() override { return real_.current_dir(); }
    std::optional<QString> home_dir() override { return real_.home_dir(); }
    std::optional<QStringList> list_names(const QString& f, int limit) override { return real_.list_names(f, limit); }
    std::optional<std::uint64_t> free_disk_bytes(const QString& p) override { return real_.free_disk_bytes(p); }
    std::optional<double> mean_read_ms(const QString& p, const std::vector<std::uint64_t>& o,
                                       std::uint32_t b) override {
        return real_.mean_read_ms(p, o, b);
    }
    std::optional<QString> volume_path_name(const QString& p) override {
        // The prefix test covers the folder and what lies below it. No test creates "no-medium",
        // so a check of the mount point finds nothing there.
        if (p.startsWith(unplugged_)) return unplugged_ + QStringLiteral("/no-medium");
        return real_.volume_path_name(p);
    }
    std::optional<std::uint64_t> bytes_on_disk(const QString& p) override { return real_.bytes_on_disk(p); }
    std::optional<QString> volume_name_for_mount_point(const QString& r) override {
        return real_.volume_name_for_mount_point(r);
    }
    std::optional<plx_platform::BinRegistryValues> recycle_bin_registry(const QString& g) override {
        return real_.recycle_bin_registry(g);
    }
    std::optional<plx_platform::BinContents> recycle_bin_contents(const QString& r) override {
        return real_.recycle_bin_contents(r);
    }
    std::optional<int> drive_type(const QString& r) override { return real_.drive_type(r); }
    std::optional<bool> client_area_animation() override { return real_.client_area_animation(); }
    std::optional<QString> text_scale_factor() override { return real_.text_scale_factor(); }
    std::optional<bool> set_execution_state(std::uint32_t f) override { return real_.set_execution_state(f); }
    std::optional<QString> os_description() override { return real_.os_description(); }

private:
    // Bound when the object is built, before the test installs it as the override. Bound later,
    // the forwarded calls could come back to this object.
    plx_platform::SystemProbes& real_ = plx_platform::system_probes();
    QString unplugged_;
};

class PruneTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        plx_const::forget_volume_caches();
    }
    void TearDown() override {
        // Answers given by a swapped probe must not outlive the test that installed it.
        plx_const::forget_volume_caches();
        CacheTest::TearDown();
    }
    // Reads through a second connection, which sees committed data only, so these checks also
    // prove that the prune committed its deletions. The order by path makes the list comparable
    // with a sorted one.
    QStringList stored_paths() {
        QStringList out;
        plx_store::Connection c = raw();
        plx_store::Statement st = c.prepare("SELECT path FROM files ORDER BY path");
        while (st.step()) out << st.column_text(0);
        return out;
    }
    // The condition is pasted into the SQL text. Its default "1" is true for every row and so
    // counts the whole table.
    qint64 sig_rows(const char* where = "1") {
        return *plx_store::as_int64(raw().query_value("SELECT count(*) FROM media_sig WHERE " + std::string(where)));
    }
};

}  // namespace

TEST_F(PruneTest, RemovesRowsAndSignaturesOfGoneFilesOnly) {
    const QString present = tree_.write(QStringLiteral("lib/present.jpg"), "x");
    const QString gone = tree_.path(QStringLiteral("lib/gone.jpg"));
    // Here the parent folder is missing as well, which must still count as gone and not as
    // impossible to examine.
    const QString gone_folder = tree_.path(QStringLiteral("lib/gone-folder/a.jpg"));
    const QString under_a_file = present + QStringLiteral("/inside.jpg");   // the system says "not a folder"
    // A file name cannot contain a NUL character, so no such file can exist and the row counts as
    // gone. The character is appended on its own to make sure that it ends up inside the string.
    QString with_nul = tree_.path(QStringLiteral("lib/nul"));
    with_nul += QChar(0);
    with_nul += QStringLiteral("x.jpg");
    // Has a signature but no row in files, so the prune must gather its paths from both tables.
    const QString only_sig = tree_.path(QStringLiteral("lib/only-sig.wav"));
    HashCache cache(db_);
    for (const QString& p : {present, gone, gone_folder, under_a_file, with_nul}) cache.set(p, photo_entry());
    cache.set_media_sig(gone, 1, 1.0, QStringLiteral("gps"), "g");
    cache.set_media_sig(gone, 1, 1.0, QStringLiteral("exif_ts2"), "e");
    cache.set_media_sig(present, 1, 1.0, QStringLiteral("gps"), "p");
    cache.set_media_sig(only_sig, 1, 1.0, QStringLiteral("audio_fp"), "a");
    cache.commit();

    // Paths, not rows: `gone` has a row and two signatures and counts once.
    EXPECT_EQ(cache.prune_missing(), 5);
    // The five were gone, gone_folder, under_a_file, with_nul and only_sig.
    EXPECT_EQ(stored_paths(), QStringList{present});
    // Of four signatures, the two of gone and the one of only_sig went with their paths.
    EXPECT_EQ(sig_rows(), 1);
    EXPECT_EQ(cache.prune_missing(), 0);
}

TEST_F(PruneTest, KeepsRowsOnAnAbsentVolumeAndOfFilesThatCannotBeExamined) {
    const QString usb = tree_.mkdir(QStringLiteral("usb"));
    // The usb folder is really there but this file is not, so a plain existence check would drop
    // the row. Only the missing mount point saves it.
    const QString on_usb = usb + QStringLiteral("/DCIM/a.jpg");   // the drive is unplugged
    // Two links that point at each other: following them fails with an error other than "not
    // found", so the file's absence is not proven and its row stays.
    const QString loop_a = tree_.path(QStringLiteral("loop-a")), loop_b = tree_.path(QStringLiteral("loop-b"));
    ASSERT_EQ(::symlink(QFile::encodeName(loop_b).constData(), QFile::encodeName(loop_a).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(loop_a).constData(), QFile::encodeName(loop_b).constData()), 0);
    const QString gone = tree_.path(QStringLiteral("gone.jpg"));
    // Declared before the override, so it is destroyed after it and the seam never points at a
    // dead object.
    UnpluggedVolume probes(usb);
    plx_platform::Seam<plx_platform::SystemProbes>::ScopedOverride scope(&probes);

    HashCache cache(db_);
    for (const QString& p : {on_usb, loop_a, gone}) cache.set(p, photo_entry());
    cache.set_media_sig(usb + QStringLiteral("/music/b.flac"), 1, 1.0, QStringLiteral("audio_fp"), "a");
    EXPECT_EQ(cache.prune_missing(), 1);
    EXPECT_EQ(stored_paths(), (QStringList{loop_a, on_usb}));
    // The signature under the absent volume has no row in files and is kept by the same rule.
    EXPECT_EQ(sig_rows(), 1);
}

// A key of the form archive>member stands or falls with the archive file, since the member has no
// path of its own on disk.
TEST_F(PruneTest, JudgesAMemberKeyByItsArchive) {
    // Two bytes are no usable archive, so keeping its keys shows that the prune looks at the
    // archive's presence and not for the member inside.
    const QString zip = tree_.write(QStringLiteral("a.zip"), "PK");
    const QString gone_zip = tree_.path(QStringLiteral("b.zip"));
    // ">" is an ordinary name character here: a real file may look like a key.
    const QString lookalike = tree_.write(QStringLiteral("c.zip>d.jpg"), "x");
    HashCache cache(db_);
    // The second key has another ">" in its member part and must still lead to a.zip. For the
    // third there is no c.zip, so only checking the whole name as a file keeps it.
    const QStringList kept = {zip + QStringLiteral(">photos/1.jpg"), zip + QStringLiteral(">x>y/2.CR2"), lookalike};
    for (const QString& p : kept) cache.set(p, photo_entry());
    cache.set(gone_zip + QStringLiteral(">1.jpg"), photo_entry());
    cache.set(zip + QStringLiteral(">notes.txt"), photo_entry());   // not a member kind: a plain, absent name
    cache.set_media_sig(zip + QStringLiteral(">photos/1.jpg"), 1, 1.0, QStringLiteral("gps"), "g");
    // The two are the key in the absent b.zip and notes.txt.
    EXPECT_EQ(cache.prune_missing(), 2);
    QStringList want = kept;
    want.sort();
    EXPECT_EQ(stored_paths(), want);
    EXPECT_EQ(sig_rows(), 1);
}

TEST_F(PruneTest, DropsSignaturesOfRetiredKinds) {
    // The file exists throughout, so whatever goes in this test goes because of its kind.
    const QString file = tree_.write(QStringLiteral("a.jpg"), "x");
    HashCache cache(db_);
    for (const char* kind : {"audio_fp", "gps", "orbv1:0123456789abcdef", "orbv2:0123456789abcdef", "doc_sig5"})
        cache.set_media_sig(file, 1, 1.0, QString::fromLatin1(kind), "s");
    cache.commit();

    EXPECT_EQ(cache.prune_missing(8.0, QStringList{}), 0);   // an empty set removes nothing by kind
    EXPECT_EQ(sig_rows(), 5);
    // audio_fp, the orbv2 kind and doc_sig5 start with neither prefix. The return value includes
    // these 3 signature rows although no path is gone.
    EXPECT_EQ(cache.prune_missing(8.0, QStringList{QStringLiteral("orbv1:"), QStringLiteral("gps")}), 3);
    EXPECT_EQ(sig_rows("kind IN ('gps', 'orbv1:0123456789abcdef')"), 2);
    EXPECT_EQ(sig_rows(), 2);
    // The message names the prefixes in sorted order, not in the order they were passed.
    EXPECT_EQ(log_->count("[cache] dropped 3 media_sig rows of retired kinds (live: gps, orbv1:)"), 1);
    // Only prefixes: every kind that starts with none of them goes.
    EXPECT_EQ(cache.prune_missing(8.0, QStringList{QStringLiteral("orbv1:")}), 1);
    // gps was live in the previous call and is dropped now: a call goes by its own list alone.
    EXPECT_EQ(sig_rows("kind = 'orbv1:0123456789abcdef'"), 1);
}

TEST_F(PruneTest, StopsAtItsTimeBudget) {
    // Once armed, the clock gives the start to its first reader (the prune
    // noting its start) and the budget spent to every later one.
    struct Script {
        std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
        bool armed = false;
        int reads = 0;
    };
    // Shared, because the cache keeps the clock function while the test still changes the script
    // through its own pointer.
    auto script = std::make_shared<Script>();
    HashCache cache(db_, [script] {
        // Until armed, time stands still and no read is counted, so filling the cache cannot use
        // up the one read that returns the start.
        if (!script->armed) return script->base;
        // The first read gives base and later ones base + 9 s, which is past the budget of 8 s.
        return script->reads++ == 0 ? script->base : script->base + std::chrono::seconds(9);
    });
    // The folder g is never created, so all 5000 paths are gone and only the budget can end the
    // prune early.
    for (int i = 0; i < 5000; ++i) cache.set(tree_.path(QStringLiteral("g/%1.jpg").arg(i)), photo_entry());
    cache.commit();
    script->armed = true;
    // One read of 2,000 paths, then the budget is found spent.
    EXPECT_EQ(cache.prune_missing(8.0), PRUNE_READ_BATCH);
    // The batch already read is still deleted after time has run out; the other 3000 rows wait for
    // a later prune.
    EXPECT_EQ(cache.row_count(), 5000 - PRUNE_READ_BATCH);
}

TEST_F(PruneTest, StopsAfterFiftyThousandGonePaths) {
    HashCache cache(db_);
    // 3000 more gone paths than one call may remove.
    for (int i = 0; i < PRUNE_MAX_GONE + 3000; ++i)
        cache.set(QStringLiteral("%1/g/%2").arg(tree_.root()).arg(i), photo_entry());
    cache.commit();
    // The budget of 1e9 seconds rules out a stop by time, so the cap alone ends this call.
    EXPECT_EQ(cache.prune_missing(1e9), PRUNE_MAX_GONE);
    EXPECT_EQ(cache.row_count(), 3000);
    // The cap applies per call, so a second prune picks up the rest.
    EXPECT_EQ(cache.prune_missing(1e9), 3000);
}
