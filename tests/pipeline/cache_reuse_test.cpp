// The reuse of cached rows: which row serves which scan, the stage over a
// real cache and real files, and the order analysis takes files in.

#include "pipeline/cache_reuse.h"
#include "pipeline/pool_analysis.h"

#include "../store/archive_fixtures.h"
#include "core/file_identity.h"
#include "store/cache_lifecycle.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using plx_cache::CacheEntry;
using plx_models::HashList;
using plx_test::TempTree;
using plx_workers::FoundFile;
using plx_workers::RowWants;
using plx_workers::ScanOptions;
using plx_workers::ScanRun;
using plx_workers::ScanWorker;

// Counts up from `from`, so a value tells which position it came from: seq(100, 12) is 100 to 111,
// and a cut list that still holds 111 has kept the last entry.
HashList seq(std::uint64_t from, std::size_t n) {
    std::vector<std::uint64_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

// A row made with rotation and crop variants: 11 dHashes, 11 pHashes and
// the trailing block hash.
CacheEntry full_row() {
    CacheEntry e;
    e.size = 100;
    e.mtime = 1000.0;
    e.w = 40;
    e.h = 30;
    e.ph = seq(100, 12);
    e.dh = seq(200, 11);
    e.sim = e.rot = e.crop = true;
    e.hv = QStringLiteral("3np");
    e.phash_rots = {7, 8};
    e.exposure = 55.5;
    e.camera = QStringLiteral("Cam");
    return e;
}

// One change to a row, file and wants that otherwise fit each other, and what must come of it. The
// edit works on references just before the lookup. Refused cases leave ph and dh at 0, which
// nothing reads, because the test returns once no record came back.
struct RowCase {
    const char* name;
    std::function<void(CacheEntry&, FoundFile&, RowWants&)> edit;
    const char* ext;
    bool reused;
    std::size_t ph = 0, dh = 0;   // list lengths when reused
};

// The two time cases bracket the tolerance: half a microsecond still counts as the same file, two
// microseconds do not.
const RowCase ROW_CASES[] = {
    {"as_made", [](CacheEntry&, FoundFile&, RowWants&) {}, ".jpg", true, 12, 11},
    {"half_a_microsecond_later", [](CacheEntry&, FoundFile& f, RowWants&) { f.mtime += 0.5e-6; }, ".jpg", true, 12, 11},
    {"two_microseconds_later", [](CacheEntry&, FoundFile& f, RowWants&) { f.mtime += 2e-6; }, ".jpg", false},
    {"size_changed", [](CacheEntry&, FoundFile& f, RowWants&) { f.size = 101; }, ".jpg", false},
    {"fewer_variants_wanted",
     [](CacheEntry&, FoundFile&, RowWants& w) { w.detect_rotation = w.detect_crop = false; }, ".jpg", true, 2, 1},
    {"crop_wanted_not_made",
     [](CacheEntry& e, FoundFile&, RowWants&) {
         e.crop = false;
         e.ph = seq(1, 6);
         e.dh = seq(1, 5);
     },
     ".jpg", false},
    {"lists_do_not_fit_the_variants", [](CacheEntry& e, FoundFile&, RowWants&) { e.dh = seq(1, 4); }, ".jpg", false},
    {"made_without_similar", [](CacheEntry& e, FoundFile&, RowWants&) { e.sim = false; }, ".jpg", false},
    {"made_without_similar_similar_off",
     [](CacheEntry& e, FoundFile&, RowWants& w) {
         // With similar pictures off, neither the missing hashing nor the other recipe counts
         // against the row. Its 12 and 11 hashes stay behind all the same: the record must come
         // out with empty lists.
         e.sim = false;
         e.hv = QStringLiteral("old");
         w.find_similar = false;
     },
     ".jpg", true, 0, 0},
    {"recipe_changed", [](CacheEntry&, FoundFile&, RowWants& w) { w.hv = QStringLiteral("3npa"); }, ".jpg", false},
    {"clip_without_duration",
     [](CacheEntry& e, FoundFile&, RowWants&) {
         e.ph = seq(1, 3);
         e.dh = seq(1, 3);
         e.vid_temporal = {1, 2};
         e.vcolor = {0.1, 0.2, 0.3};
     },
     ".mp4", false},
    {"clip_whole",
     [](CacheEntry& e, FoundFile&, RowWants& w) {
         e.ph = seq(1, 3);
         e.dh = seq(1, 3);
         e.vid_temporal = {1, 2};
         e.vcolor = {0.1, 0.2, 0.3};
         // The duration is the one row field this case adds to the clip above, and it turns a
         // refusal into reuse.
         e.vsecs = 12.0;
         w.cnn = true;   // clips never carry an embedding
     },
     ".mp4", true, 3, 3},
    {"embedding_wanted_missing", [](CacheEntry&, FoundFile&, RowWants& w) { w.cnn = true; }, ".jpg", false},
    {"embedding_wanted_undecoded",
     [](CacheEntry& e, FoundFile&, RowWants& w) {
         w.cnn = true;
         // Empty lists mark an undecoded picture, for which a missing embedding is no reason to
         // analyse again. The case above wants the same but has full lists, and is refused.
         e.ph = HashList::empty_list();
         e.dh = HashList::empty_list();
     },
     ".jpg", true, 0, 0},
    {"width_unknown", [](CacheEntry& e, FoundFile&, RowWants&) { e.w = std::nullopt; }, ".jpg", false},
    {"width_not_finite", [](CacheEntry& e, FoundFile&, RowWants&) { e.h = std::nan(""); }, ".jpg", false},
};

class RowReuse : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowReuse, ServesOnlyWhatTheScanNeeds) {
    const RowCase& c = GetParam();
    CacheEntry e = full_row();
    FoundFile f{QStringLiteral("/lib/a") + QString::fromUtf8(c.ext), 100, 1000.0};
    // Asks for all variants but no embedding, under the row's own recipe; with the equal size and
    // time above, full_row() is reusable until the edit changes something.
    RowWants wants{true, true, true, false, QStringLiteral("3np")};
    c.edit(e, f, wants);
    const bool video = plx_const::VIDEO_EXTS().contains(QString::fromUtf8(c.ext));
    const plx_models::PhotoPtr p = plx_workers::reused_record(&e, f, video, wants);
    ASSERT_EQ(p != nullptr, c.reused);
    if (!p) return;
    EXPECT_EQ(p->phash_ints.size(), c.ph);
    EXPECT_EQ(p->dhash_ints.size(), c.dh);
    // The half-microsecond case gives this check its force: the row says 1000.0 and the file
    // 1000.0000005, so the exact comparison fails if the row's time is copied.
    EXPECT_EQ(p->mtime, f.mtime) << "the walk's time, not the row's";
    EXPECT_EQ(p->width, 40);
    EXPECT_EQ(p->camera, QStringLiteral("Cam"));
    EXPECT_EQ(p->exposure, 55.5);
    EXPECT_EQ(p->phash_rotations.is_null(), !wants.detect_rotation);
}
INSTANTIATE_TEST_SUITE_P(Cases, RowReuse, ::testing::ValuesIn(ROW_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowReuse, CutListsKeepTheImageAndTheBlockHash) {
    const CacheEntry e = full_row();
    const auto fitted = plx_workers::_reuse_hashes_for(e, QStringLiteral(".jpg"), false, false);
    ASSERT_TRUE(fitted);
    // Of 100 to 111 only the image's own hash and the block hash at the end stay; cutting to a
    // prefix would give 100 and 101 and lose the block hash. The dHashes have no such trailer, so
    // one value is left.
    EXPECT_EQ(fitted->first, (HashList{100, 111}));
    EXPECT_EQ(fitted->second, (HashList{200}));
    EXPECT_FALSE(plx_workers::reused_record(nullptr, FoundFile{"/a.jpg", 100, 1000.0}, false, {}));
}

TEST(SlowMedia, VideosAreSpreadThroughTheOthers) {
    std::vector<FoundFile> files;
    for (int i = 0; i < 10; ++i) files.push_back({QStringLiteral("/o%1.jpg").arg(i)});
    for (int i = 0; i < 3; ++i) files.insert(files.begin() + i, FoundFile{QStringLiteral("/v%1.MP4").arg(i)});
    QStringList got;
    for (const FoundFile& f : plx_workers::_interleave_slow_media(files)) got << QFileInfo(f.path).baseName();
    // Ten others and three clips: each clip follows three others, and the one left over, o9,
    // closes the list. Both kinds keep their own order.
    EXPECT_EQ(got.join(u' '), "o0 o1 o2 v0 o3 o4 o5 v1 o6 o7 o8 v2 o9");

    files.resize(3);   // videos only: unchanged
    EXPECT_EQ(plx_workers::_interleave_slow_media(files).front().path, "/v0.MP4");
}

// The stage over a tree, a real cache in the test's folder and the walk.
class ReuseStage : public ::testing::Test {
protected:
    // Walks, then sets up a fresh worker and its cache, then runs the stage, which needs both. The
    // new worker starts with no digests and no misses, so what a test reads from it afterwards
    // belongs to the latest run alone.
    ScanRun run_stage(const ScanOptions& options, bool with_database = true) {
        plx_test::Walk walk(options);
        ScanRun run;
        run.walk = walk.run();
        worker = std::make_unique<ScanWorker>(options);
        if (with_database) {
            worker->_live_cache.emplace(plx_persist::detail::load_cache({db, db + ".json"}));
        } else {
            // Built from the rows analyse() noted down, not from the database, so this path finds
            // something only after analyse() has run.
            plx_persist::MemoryCache memory;
            for (const auto& [path, entry] : rows) memory.set(path, entry);
            worker->_live_cache.emplace(std::move(memory), db + ".json");
        }
        plx_workers::reuse_cached_signatures(*worker, run);
        return run;
    }
    // What analysis would store for every file the stage sent to it.
    void analyse(const ScanRun& run) {
        // Call after run_stage(): the recipe comes from its worker, which is null until then. Rows
        // go both to the database and to `rows`, so either kind of cache can serve the next run.
        plx_persist::LoadedCache cache = plx_persist::detail::load_cache({db, db + ".json"});
        for (const FoundFile& f : run.to_analyse) {
            CacheEntry e;
            e.size = double(f.size);
            e.mtime = f.mtime;
            e.w = 8;
            e.h = 8;
            e.ph = {1, 2};
            e.dh = {1};
            e.sim = true;
            e.hv = worker->_hv_for(f.path);
            e.md5 = plx_const::Digest::from_hex(plx_const::file_md5(f.path).value_or(QString()));
            if (f.path.endsWith(".mp4")) {
                e.vid_temporal = {5};
                e.vcolor = {1, 2, 3};
                e.vsecs = 3.0;
            }
            cache.set(f.path, e);
            rows.emplace_back(f.path, e);
        }
        plx_persist::save_cache(cache);
    }
    QStringList names(const std::vector<FoundFile>& files) const {
        QStringList out;
        for (const FoundFile& f : files) out << QFileInfo(f.path).fileName();
        return out;
    }
    std::size_t digests_of(const QString& suffix) const {
        return std::size_t(std::count_if(worker->md5_cache.begin(), worker->md5_cache.end(),
                                         [&](const auto& e) { return e.first.endsWith(suffix); }));
    }

    TempTree tree;
    // Declared after `tree`, which its initialiser uses. The folder lies beside lib, so walks of
    // lib do not meet the cache's own files.
    QString db = tree.mkdir("cache") + "/cache.db";
    std::unique_ptr<ScanWorker> worker;
    std::vector<std::pair<QString, CacheEntry>> rows;
};

TEST_F(ReuseStage, UnchangedFilesAreNeverAnalysedTwiceAndARecipeChangeKeepsDigests) {
    tree.write("lib/small.jpg", QByteArray(10, 's'));
    tree.write("lib/big.png", QByteArray(300, 'b'));
    tree.write("lib/mid.jpg", QByteArray(100, 'm'));
    tree.write("lib/same.jpg", QByteArray(100, 'n'));
    tree.write("lib/clip.mp4", QByteArray(50, 'c'));
    tree.write("lib/notes.pdf", QByteArray(20, 'p'));
    ScanOptions o = plx_test::walk_options({tree.path("lib")});
    // Needed for the recipe step below: with similar pictures off, a changed recipe would not make
    // a row unusable.
    o.find_similar = true;

    ScanRun first = run_stage(o);
    QStringList equal;   // the two files of 100 bytes, in walk order
    for (const FoundFile& f : first.walk.files)
        if (f.size == 100) equal << QFileInfo(f.path).fileName();
    // By size the 50-byte clip would come before small.jpg with its 10 bytes; spreading one clip
    // over four others puts it after all four.
    EXPECT_EQ(names(first.to_analyse), (QStringList{"big.png", equal[0], equal[1], "small.jpg", "clip.mp4"}))
        << "largest first, equal sizes in walk order, then the clip spread in";
    ASSERT_EQ(first.infos.size(), 1u) << "the document is matched by its bytes, never analysed";
    EXPECT_EQ(first.infos[0]->width, 0);
    EXPECT_EQ(first.cached, 1);
    EXPECT_EQ(worker->_cache_misses, 5);
    analyse(first);

    // The same rows are served first from the database, then from memory. Six records are the five
    // analysed files plus the document, and the three .jpg digests come from the rows.
    for (const bool database : {true, false}) {
        const ScanRun again = run_stage(o, database);
        EXPECT_TRUE(again.to_analyse.empty()) << (database ? "store" : "memory fall-back");
        EXPECT_EQ(again.infos.size(), 6u);
        EXPECT_EQ(digests_of(".jpg"), 3u);
    }

    o.fast_thumb = false;   // another recipe
    // The rows no longer fit, so five files go back to analysis, yet a digest depends on the
    // file's bytes alone and still counts: three .jpg, one .png and one .mp4.
    const ScanRun recipe = run_stage(o);
    EXPECT_EQ(recipe.to_analyse.size(), 5u);
    EXPECT_EQ(digests_of(".jpg") + digests_of(".png") + digests_of(".mp4"), 5u) << "digests are still reused";

    o.force_rescan = true;
    const ScanRun forced = run_stage(o);
    EXPECT_EQ(forced.to_analyse.size(), 5u);
    EXPECT_TRUE(worker->md5_cache.empty()) << "no row is consulted, not even for digests";
    EXPECT_EQ(forced.infos.size(), 1u) << "the document was read for one byte";
}

TEST_F(ReuseStage, NonVisualFilesAreReadOnlyWithoutAFreshDigest) {
    const QString fresh = tree.write("lib/fresh.pdf", "fresh");
    const QString stale = tree.write("lib/stale.pdf", "stale");
    const QString plain = tree.write("lib/plain.pdf", "plain");
    const QByteArray zip = plx_test::build_zip({plx_test::zip_item("clip.mp4", "vvvv")});
    const QString gone_zip = tree.write("lib/gone.zip", zip), kept_zip = tree.write("lib/kept.zip", zip);
    const double mtime = 1'700'000'000.0;
    {
        // The block ends this cache's life before the worker loads the same database. Digests are
        // taken here while the files still exist; they are removed further down.
        plx_persist::LoadedCache cache = plx_persist::detail::load_cache({db, db + ".json"});
        for (const QString& p : {fresh, stale}) {
            CacheEntry e;
            e.size = 5;
            // Five seconds off the walk's time, so the row's digest no longer vouches for the file
            // even though the size matches.
            e.mtime = p == stale ? mtime + 5.0 : mtime;
            e.md5 = plx_const::Digest::from_hex(plx_const::file_md5(p).value_or(QString()));
            cache.set(p, e);
        }
        plx_persist::save_cache(cache);
    }
    ScanOptions o = plx_test::walk_options({tree.path("lib")});
    o.include_videos = false;   // a clip inside an archive is then matched by its bytes
    ScanRun run;
    for (const QString& p : {fresh, stale, plain}) run.walk.files.push_back({p, 5, mtime});
    for (const QString& z : {gone_zip, kept_zip}) run.walk.files.push_back({z + ">clip.mp4", 4, mtime, 0, 0, true});
    // Gone between the walk and the stage.
    for (const QString& p : {fresh, stale, plain, gone_zip}) ASSERT_TRUE(QFile::remove(p));
    worker = std::make_unique<ScanWorker>(o);
    worker->_live_cache.emplace(plx_persist::detail::load_cache({db, db + ".json"}));
    plx_workers::reuse_cached_signatures(*worker, run);

    QStringList kept;
    for (const auto& p : run.infos) kept << QFileInfo(p->path).fileName();
    EXPECT_EQ(kept, (QStringList{"fresh.pdf", "kept.zip>clip.mp4"})) << "a fresh digest stands for the file";
    EXPECT_EQ(digests_of("fresh.pdf"), 1u);
    // stale.pdf has only an outdated digest, plain.pdf has no row, and gone.zip took its clip with
    // it; all three had to be read and could not be.
    EXPECT_EQ(worker->failures().count("gone"), 3);
    EXPECT_TRUE(run.to_analyse.empty());
}

TEST_F(ReuseStage, AbortBetweenChunksEndsTheStage) {
    tree.write("lib/a.jpg", "a");
    ScanOptions o = plx_test::walk_options({tree.path("lib")});
    plx_test::Walk walk(o);
    ScanRun run;
    run.walk = walk.run();
    worker = std::make_unique<ScanWorker>(o);
    // Raised before the stage starts, so it ends before a.jpg is placed in either list, although
    // the walk has found it.
    worker->abort();
    plx_workers::reuse_cached_signatures(*worker, run);
    EXPECT_TRUE(run.aborted);
    EXPECT_TRUE(run.infos.empty() && run.to_analyse.empty());
}

}  // namespace
