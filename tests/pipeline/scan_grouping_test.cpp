// The grouping stage with the real stages before it: what `done` delivers,
// the singleton reuse across scans, failing passes and caches, the
// capability check and the trim pass.

#include "pipeline/scan_grouping.h"

#include "../engine/audio/audio_fixtures.h"
#include "../engine/related/related_fixtures.h"
#include "core/capabilities.h"
#include "engine/documents/document_pass.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "store/cache_lifecycle.h"
#include "store/hash_cache.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace {

using plx_models::ScanResult;
using plx_test::TempTree;
using plx_workers::ScanOptions;
using plx_workers::ScanWorker;

// Red and green are gradients that depend on the seed, blue a checkerboard of 16 pixel squares at
// 0 or 200. The remainder keeps values under 256: x = 160 of 320 with seed 1 gives red 127 + 37 =
// 164. The file format follows from the name's extension.
QString picture(TempTree& tree, const QString& name, int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255 / w + seed * 37) % 256, (y * 255 / h * seed) % 256,
                                    ((x / 16 + y / 16) % 2) * 200));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

// What one scan delivered, copied out of the worker so that it can be checked after the worker is
// gone.
struct Scan {
    std::vector<ScanResult> done;
    QStringList statuses, failed;
    std::vector<plx_workers::ScanStats> stats;
    plx_workers::UnreadSummary unread;
};

// What the connections after the scan's own (singleton read, finders, media
// passes, write-back) get.
enum class LaterOpens { good, refused, dead };

// Runs a whole scan on the worker's own thread and returns when it has finished and its signals
// have been delivered. The calling thread turns an event loop meanwhile. The optional hook is
// called with the name of a pass and may throw to make it fail.
Scan run_scan(const ScanOptions& o, const QString& db, LaterOpens later = LaterOpens::good,
              std::function<void(std::string_view)> before_pass = {}) {
    plx_workers::ScanHooks hooks;
    hooks.free_ram_gb = [] { return 8.0; };
    // The hook is stored as a copy and called from the scan, so the counter is shared through a
    // pointer and atomic.
    auto opens = std::make_shared<std::atomic<int>>(0);
    hooks.open_cache = [db, opens, later] {
        // The counter is raised before the comparison, so the first call sees 1 and gets a working
        // cache whatever `later` says.
        const bool first = ++*opens == 1;
        if (!first && later == LaterOpens::refused) throw std::runtime_error("disk gone");
        if (!first && later == LaterOpens::dead) {
            // Opens, then fails at every call.
            auto store = std::make_unique<plx_cache::HashCache>(db);
            store->close();
            return plx_persist::LoadedCache(std::move(store));
        }
        // Both cache files lie where the test says, so scans given the same db share their cache
        // and others start empty.
        return plx_persist::detail::load_cache(plx_persist::detail::CacheFiles{db, db + QStringLiteral(".json")});
    };
    hooks.pool_probes.ram_workers = [] { return 1; };
    hooks.pool_probes.logical_cpus = [] { return 2; };
    hooks.before_pass = std::move(before_pass);
    ScanWorker w(o, {}, hooks);
    Scan s;
    // The receiver of the queued connections. It belongs to the calling thread, so the handlers
    // run here and not on the scan's thread, and the result needs no lock.
    auto* ctx = new QObject;
    const auto q = Qt::QueuedConnection;
    QObject::connect(&w, &ScanWorker::done, ctx, [&](const ScanResult& r) { s.done.push_back(r); }, q);
    QObject::connect(&w, &ScanWorker::status, ctx, [&](const QString& t) { s.statuses << t; }, q);
    QObject::connect(&w, &ScanWorker::failed, ctx, [&](const QString& t) { s.failed << t; }, q);
    QObject::connect(&w, &ScanWorker::stats, ctx, [&](const plx_workers::ScanStats& t) { s.stats.push_back(t); }, q);
    QEventLoop loop;
    // Connected before the start: a scan that ended sooner would leave loop.exec() waiting for a
    // quit that had already gone by.
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, q);
    w.start();
    loop.exec();
    w.wait();
    // Delivers signals still queued when the loop quit. This must come before the receiver is
    // deleted, which would discard them.
    QCoreApplication::processEvents();
    delete ctx;
    // Read after wait(), when the scan's thread can no longer change it.
    s.unread = w.unread_summary();
    return s;
}

// Each set as its sorted file names, in delivery order, with its label.
QStringList shape(const ScanResult& sets) {
    QStringList out;
    for (const auto& g : sets) {
        QStringList names;
        for (const auto& m : g) names << QFileInfo(m->path).fileName();
        // The order within a set is made irrelevant, while the order of the sets is kept and
        // therefore tested.
        names.sort();
        out << (g.is_related ? g.label + u':' : QString()) + names.join(u',');
    }
    return out;
}

QSet<QString> stored_singletons(const QString& db) {
    // A connection of its own, closed on return, so it sees what the scan has written to disk.
    plx_cache::HashCache cache(db);
    return cache.singleton_paths();
}

// One library of every kind the stage sorts: copies, near copies, a burst,
// a RAW with its JPEG, a tune in two formats, a pair the user declared not
// duplicates, a lone photo, a broken one, and a copy nobody may read. Files
// lie an hour apart in time, the burst's three a quarter second.
class Library {
public:
    Library() {
        big = picture(tree, QStringLiteral("sea.png"), 320, 240, 1);
        tree.write(QStringLiteral("sea copy.png"), TempTree::read(big));
        locked = tree.write(QStringLiteral("sea locked.png"), TempTree::read(big));
        // The refusal comes from the fake access and not from file permissions, so it does not
        // depend on the user who runs the tests.
        access.status_errors.insert(locked, EACCES);
        picture(tree, QStringLiteral("hill.png"), 300, 200, 3);
        // Half the size in each direction, so the bytes differ and the two can be joined only by
        // their look.
        QImage(tree.path(QStringLiteral("hill.png"))).scaled(150, 100).save(tree.path(QStringLiteral("hill small.png")));
        lone = picture(tree, QStringLiteral("lone.png"), 200, 200, 7);
        tree.write(QStringLiteral("broken.jpg"), "not a picture at all");
        tree.write(QStringLiteral("note.txt"), "the same words twice");
        tree.write(QStringLiteral("note copy.txt"), "the same words twice");
        // Only the first twin is created here; the second is just a path until the next line
        // writes the same bytes to it.
        twins = {picture(tree, QStringLiteral("twin a.png"), 180, 180, 11), tree.path(QStringLiteral("twin b.png"))};
        tree.write(QStringLiteral("twin b.png"), TempTree::read(twins[0]));
        // The seeds are 17, 22 and 27, so the three pictures differ in content and it is their
        // times, set below, that make them a burst.
        for (int i = 1; i <= 3; ++i) picture(tree, QStringLiteral("run %1.png").arg(i), 240, 160, 12 + 5 * i);
        picture(tree, QStringLiteral("dawn.jpg"), 260, 180, 23);
        tree.write(QStringLiteral("dawn.dng"), plx_test::dng_with_date("2021:05:01 06:00:00"));
        // One melody stored in two formats: the sound is the same, the bytes are not, so an exact
        // comparison cannot pair them.
        const auto tune = plx_test::melody(22050, 4.0);
        plx_test::write_audio(tree.path(QStringLiteral("tune.wav")), tune, 22050);
        plx_test::write_audio(tree.path(QStringLiteral("tune.flac")), tune, 22050);
        double t = 1.6e9;
        // Runs after the last file has been written, since writing would renew the times set here.
        // The listing includes the three burst files, whose times are replaced below.
        for (const QFileInfo& f : QDir(tree.root()).entryInfoList(QDir::Files, QDir::Name)) {
            t += 3600.0;
            EXPECT_TRUE(plx_test::set_mtime(f.absoluteFilePath(), t));
        }
        // t now holds the time of the last file. The burst lies half an hour after it, at t +
        // 1800, 1800.25 and 1800.5, so no other file comes near.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(plx_test::set_mtime(tree.path(QStringLiteral("run %1.png").arg(i + 1)), t + 1800.0 + 0.25 * i));
        // The declaration is kept outside this object, so it applies to the scans that follow
        // without being passed to them.
        plx_grouping::_ignore_pairs_add(twins);
    }
    // Withdraws the declared pair, which would otherwise stay in force for tests that run later in
    // the same process.
    ~Library() { plx_grouping::_ignore_pairs_clear(); }

    ScanOptions options() const {
        ScanOptions o = plx_test::walk_options({tree.root()});
        o.deep_refine = false;
        o.find_burst = true;
        o.find_raw_jpeg = true;
        return o;
    }

    TempTree tree;
    plx_test::FakeFolderAccess access;   // refuses `locked`
    // `big` is the original of the sea copies, `lone` the picture without a partner, `locked` the
    // copy that cannot be read.
    QString big, lone, locked;
    QStringList twins;
};

// What `done` delivers for the library: grouping's sets by wasted bytes,
// then the related groups in the order of their passes; the declared pair
// is gone.
const QStringList LIBRARY_SETS = {
    QStringLiteral("sea copy.png,sea.png"),
    QStringLiteral("hill small.png,hill.png"),
    QStringLiteral("note copy.txt,note.txt"),
    QStringLiteral("burst:run 1.png,run 2.png,run 3.png"),
    QStringLiteral("raw+jpeg:dawn.dng,dawn.jpg"),
    QStringLiteral("audio:tune.flac,tune.wav"),
};

TEST(ScanGrouping, DeliversTheSetsAndReusesSingletonsOnAnUnchangedLibrary) {
    Library lib;
    TempTree home;
    const QString db = home.path(QStringLiteral("cache.db"));
    const ScanOptions o = lib.options();

    const Scan first = run_scan(o, db);
    ASSERT_TRUE(first.failed.isEmpty()) << first.failed.join(u'|').toStdString();
    ASSERT_EQ(first.done.size(), 1u);
    EXPECT_EQ(shape(first.done[0]), LIBRARY_SETS) << shape(first.done[0]).join(u'|').toStdString();
    // Only broken.jpg is a picture without visual data, so the notice comes once with a count of
    // 1.
    EXPECT_EQ(first.statuses.count(plx_i18n::tr_n("st_images_no_visual", 1, {{"n", QStringLiteral("1")}})), 1)
        << "broken.jpg";
    EXPECT_EQ(first.unread.pairs, (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("locked"), 1}}));
    const QSet<QString> singles = stored_singletons(db);
    // A singleton is a file that grouping matched with nothing. The twins did match, so they are
    // not stored as singletons although their set is not delivered.
    EXPECT_TRUE(singles.contains(lib.lone));
    EXPECT_FALSE(singles.contains(lib.big));
    EXPECT_FALSE(singles.contains(lib.twins[0]) || singles.contains(lib.twins[1])) << "declared, yet grouped";

    // Created after the first scan, so the count below covers the second scan alone.
    plx_test::LogCapture log;
    const Scan second = run_scan(o, db);
    ASSERT_EQ(second.done.size(), 1u);
    EXPECT_EQ(shape(second.done[0]), LIBRARY_SETS);
    // Stats come twice in a scan; the count of cache misses is checked in the second report.
    ASSERT_EQ(second.stats.size(), 2u);
    EXPECT_EQ(second.stats[1].cache_misses, std::optional<std::int64_t>(0)) << "nothing analysed again";
    EXPECT_EQ(log.count_containing(QStringLiteral("singletons of the last scan")), 1) << "singletons reused";
    EXPECT_EQ(stored_singletons(db), singles);

    // What grouping receives on a third scan: the singletons, unless the
    // strength is looser, the rescan forced or a file needed analysis.
    std::vector<plx_workers::FoundFile> files;
    // The locked file is left out because the scan could not take it in; with it the signature
    // would differ from the stored one and nothing would be reused. Only the paths are filled in.
    for (const QFileInfo& f : QDir(lib.tree.root()).entryInfoList(QDir::Files))
        if (f.absoluteFilePath() != lib.locked) files.emplace_back().path = f.absoluteFilePath();
    // Asks for the reusable singletons with a worker that is not started. It is given just what
    // the decision needs: the options, the record of the lone picture, the number of misses and a
    // cache to read.
    const auto reused = [&](int percent, bool force, std::int64_t misses) {
        ScanOptions again = o;
        again.sim_percent = percent;
        again.force_rescan = force;
        plx_workers::ScanHooks hooks;
        hooks.open_cache = [db] {
            return plx_persist::detail::load_cache(plx_persist::detail::CacheFiles{db, db + QStringLiteral(".json")});
        };
        ScanWorker w(again, {}, hooks);
        plx_models::PhotoFields p;
        p.path = lib.lone;
        w.scan_infos = {plx_models::make_photo(std::move(p))};
        w._cache_misses = misses;
        // The signature holds the strength-free settings only.
        return plx_workers::_reusable_singletons(w, plx_workers::singleton_signature(w.config(), w._hv_base(), files));
    };
    // Files that match nothing at 90 cannot match at a stricter 95, so the stored answer still
    // holds. At 80 more pairs pass, and a file analysed anew may be the partner of a former
    // singleton, so both cases must be compared again.
    EXPECT_EQ(reused(90, false, 0), QSet<QString>{lib.lone});
    EXPECT_EQ(reused(95, false, 0), QSet<QString>{lib.lone}) << "stricter";
    EXPECT_TRUE(reused(80, false, 0).isEmpty()) << "looser";
    EXPECT_TRUE(reused(90, true, 0).isEmpty()) << "forced";
    EXPECT_TRUE(reused(90, false, 1).isEmpty()) << "a file was analysed";
    {
        // The value is committed and the connection closed at the end of this block, before
        // reused() opens the same file.
        plx_cache::HashCache cache(db);
        cache.set_meta(QStringLiteral("singleton_sim"), QStringLiteral("ninety"));
        cache.commit();
    }
    EXPECT_TRUE(reused(90, false, 0).isEmpty()) << "a damaged strength counts as the strictest";

    // Only the scan's own cache works; every later connection cannot be
    // opened, or opens and then fails at every call, write-back included.
    for (const LaterOpens later : {LaterOpens::refused, LaterOpens::dead}) {
        // A new folder for each round, so neither can lean on results that earlier scans had
        // cached.
        TempTree other;
        const Scan blind = run_scan(o, other.path(QStringLiteral("cache.db")), later);
        ASSERT_EQ(blind.done.size(), 1u) << blind.failed.join(u'|').toStdString();
        EXPECT_TRUE(blind.failed.isEmpty());
        EXPECT_EQ(shape(blind.done[0]), LIBRARY_SETS) << int(later);
    }
}

TEST(ScanGrouping, AFailingFinderEndsTheScanWhileAFailingContainedPassOnlyLosesItsOwnSets) {
    Library lib;
    TempTree home;
    const QString db = home.path(QStringLiteral("cache.db"));
    QStringList without_audio = LIBRARY_SETS;
    // The audio set stands last in the list, so this removes just that one; a set added after it
    // would break the expectation.
    without_audio.removeLast();
    // For each pass: whether its failure ends the scan, and the sets still delivered if it does
    // not. The trim pass contributes no set for this library, so losing it changes nothing.
    const struct {
        const char* pass;
        bool fails;
        QStringList sets;
    } rows[] = {
        {"burst", true, {}},
        {"raw+jpeg", true, {}},
        {"audio", false, without_audio},
        {"video-trim", false, LIBRARY_SETS},
    };
    for (const auto& row : rows) {
        // Throws at the start of the named pass alone. Capturing the row by reference is sound
        // because run_scan() returns before the loop moves on.
        const Scan s = run_scan(lib.options(), db, LaterOpens::good, [&row](std::string_view pass) {
            if (pass == row.pass) throw std::runtime_error("finder broke");
        });
        if (row.fails) {
            EXPECT_TRUE(s.done.empty()) << row.pass;
            // The message carries the type of the exception as well as its text.
            EXPECT_EQ(s.failed, QStringList{QStringLiteral("runtime_error: finder broke")}) << row.pass;
            continue;
        }
        EXPECT_TRUE(s.failed.isEmpty()) << row.pass;
        ASSERT_EQ(s.done.size(), 1u) << row.pass;
        EXPECT_EQ(shape(s.done[0]), row.sets) << row.pass;
    }
}

TEST(ScanGrouping, DocumentsOverTheCapAreSkippedWhileExactCopiesAreStillFound) {
    TempTree home;
    const QString db = home.path(QStringLiteral("cache.db"));
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Once with exactly the cap and once with one document more, to fix the limit on both sides.
    for (const std::int64_t over : {0, 1}) {
        plx_workers::ScanHooks hooks;
        hooks.free_ram_gb = [] { return 8.0; };
        hooks.open_cache = [db] {
            return plx_persist::detail::load_cache(plx_persist::detail::CacheFiles{db, db + QStringLiteral(".json")});
        };
        // The worker is not started: its fields are filled by hand and the stage is called on this
        // thread. The documents are records only; no files stand behind their paths.
        ScanWorker w(plx_test::walk_options({QStringLiteral("/d")}), {}, hooks);
        QStringList heard;
        QObject::connect(&w, &ScanWorker::status, [&](const QString& t) { heard << t; });
        const auto doc = [](const QString& path, std::int64_t size) {
            plx_models::PhotoFields p;
            p.path = path;
            p.size = size;
            p.mtime = 1.0e9;
            return plx_models::make_photo(std::move(p));
        };
        w.scan_infos = {doc(QStringLiteral("/d/same.txt"), 5), doc(QStringLiteral("/d/same copy.txt"), 5)};
        const std::int64_t n = plx_media::DOC_SIMILAR_MAX + over;
        // Sizes run from 100 upwards without repeating, so none of these can be an exact copy of
        // another or of the two files of size 5.
        for (std::int64_t i = 0; i < n; ++i) w.scan_infos.push_back(doc(QStringLiteral("/d/%1.txt").arg(i), 100 + i));
        // Equal sums for the two small files, supplied in advance because there is no content to
        // read.
        w.md5_cache = {{QStringLiteral("/d/same.txt"), hex}, {QStringLiteral("/d/same copy.txt"), hex}};
        // One miss rules out the reuse of singletons, so the second round cannot skip documents on
        // the strength of what the first stored.
        w._cache_misses = 1;
        plx_workers::ScanRun run;
        const auto sets = plx_workers::group_and_deliver(w, run);
        ASSERT_TRUE(sets);
        EXPECT_EQ(shape(*sets), QStringList{QStringLiteral("same copy.txt,same.txt")}) << over;
        // The notice names n and not n + 2: the two exact copies do not count towards the cap.
        const QString cap_line = plx_i18n::tr_n(
            "w_doc_cap", n, {{"n", plx_i18n::group_num(n)}, {"cap", plx_i18n::group_num(plx_media::DOC_SIMILAR_MAX)}});
        // `over` is also the expected number of notices: none at the cap, one above it.
        EXPECT_EQ(heard.count(cap_line), over) << cap_line.toStdString();
    }
}

TEST(ScanGrouping, SignatureFollowsEveryOptionAndTheFilesFound) {
    ScanOptions o = plx_test::walk_options({QStringLiteral("/lib")});
    std::vector<plx_workers::FoundFile> files(2);
    files[0].path = QStringLiteral("/lib/a.jpg");
    files[1].path = QStringLiteral("/lib/b.jpg");
    const auto sig = [](const ScanOptions& opts, const std::vector<plx_workers::FoundFile>& f) {
        // The version text is fixed, so two signatures can differ only through the options or the
        // files.
        return plx_workers::singleton_signature(plx_workers::ScanConfig(opts), QStringLiteral("v1"), f);
    };
    const QString base = sig(o, files);
    auto reversed = files;
    std::swap(reversed[0], reversed[1]);
    EXPECT_EQ(sig(o, reversed), base) << "the walk order does not matter";

    auto more = files;
    more.emplace_back().path = QStringLiteral("/lib/c.jpg");
    // A new file may be the partner of a former singleton, so the stored set must no longer apply.
    EXPECT_NE(sig(o, more), base) << "a new file";
    const std::vector<std::function<void(ScanOptions&)>> changes = {
        [](ScanOptions& x) { x.recursive = false; },
        [](ScanOptions& x) { x.exclude_patterns = QStringLiteral("*.tmp"); },
        [](ScanOptions& x) { x.skip_globs = {QStringLiteral("*/cache/*")}; },
        [](ScanOptions& x) { x.changed_after = 5.0; },
        [](ScanOptions& x) { x.detect_rotation = true; },
        [](ScanOptions& x) { x.min_pixels = 100; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Each change is made to a new copy of the options, so every option has to alter the
        // signature by itself.
        ScanOptions c = o;
        changes[i](c);
        EXPECT_NE(sig(c, files), base) << "change " << i;
    }
    ScanOptions one = o, two = o;
    // Joined with plain commas, the one pattern "a,b" and the two patterns "a" and "b" would read
    // the same, and singletons stored under one setting would be reused under the other.
    one.skip_globs = {QStringLiteral("a,b")};
    two.skip_globs = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_NE(sig(one, files), sig(two, files)) << "items are escaped";
}

TEST(ScanGrouping, ABrokenLibraryIsReportedOnceAndFallsBack) {
    if (!plx_const::capabilities().HAS_LIBRAW) GTEST_SKIP() << "no RAW library in this build";
    // Drops a verdict that an earlier test may have left, so that the check registered next is
    // really run.
    plx_const::detail::reset_verification_for_tests();
    // The check reports a fault by returning its text, here as if the library could not be loaded.
    plx_const::register_capability_check(QStringLiteral("HAS_LIBRAW"),
                                         {QStringLiteral("LibRaw"), [] { return QStringLiteral("ImportError: gone"); }});
    ScanWorker w(plx_test::walk_options({QStringLiteral("/lib")}));
    QStringList heard;
    QObject::connect(&w, &ScanWorker::status, [&](const QString& t) { heard << t; });
    plx_workers::WalkResult walk;
    // Two RAW files of different kinds and a JPEG: both depend on the same library, yet one notice
    // is expected.
    for (const char* name : {"/lib/a.cr2", "/lib/b.nef", "/lib/c.jpg"}) walk.files.emplace_back().path = QString::fromLatin1(name);
    const QStringList broken = plx_workers::report_broken_capabilities(w, walk);
    EXPECT_EQ(broken, QStringList{plx_i18n::tr("cap_feat_raw")});
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard[0].contains(plx_i18n::tr("cap_feat_raw")));

    // A whole scan carries it in `stats`, says it once, and still finds the
    // RAW's byte copy.
    TempTree tree, home;
    tree.write(QStringLiteral("a.dng"), plx_test::dng_with_date("2021:05:01 06:00:00"));
    tree.write(QStringLiteral("a copy.dng"), plx_test::dng_with_date("2021:05:01 06:00:00"));
    ScanOptions o = plx_test::walk_options({tree.root()});
    o.deep_refine = false;
    const Scan s = run_scan(o, home.path(QStringLiteral("cache.db")));
    // Stands before the asserts, since a failing ASSERT leaves the test at once and would pass the
    // broken verdict on to later tests.
    plx_const::detail::reset_verification_for_tests();
    ASSERT_FALSE(s.stats.empty());
    EXPECT_EQ(s.stats[0].caps_broken, broken);
    EXPECT_EQ(s.statuses.count(heard[0]), 1);
    ASSERT_EQ(s.done.size(), 1u);
    EXPECT_EQ(shape(s.done[0]), QStringList{QStringLiteral("a copy.dng,a.dng")});
}

// A video record without a file. Size, dimensions and length are the same for all clips, so only
// the seed tells them apart.
plx_models::PhotoPtr clip(const QString& path, std::uint64_t seed) {
    plx_models::PhotoFields p;
    p.path = path;
    p.size = 1000;
    p.width = 640;
    p.height = 360;
    std::vector<plx_models::Hash> frames;
    // The same seed gives the same 16 frame hashes, so such clips look alike throughout. The
    // products wrap around in 64 bits, which is well defined for unsigned numbers.
    for (int i = 0; i < 16; ++i) frames.push_back(seed * 0x9E3779B97F4A7C15ull + std::uint64_t(i) * 0xD1B54A32D192ED03ull);
    p.video_temporal = plx_models::HashList(std::span<const plx_models::Hash>(frames));
    p.phash_ints = plx_models::HashList({frames[3]});
    p.dhash_ints = plx_models::HashList({frames[5]});
    p.video_secs = 20.0;
    return plx_models::make_photo(std::move(p));
}

TEST(ScanGrouping, TrimPassJoinsFreshClipsAndStopsAtItsCap) {
    ScanWorker w(plx_test::walk_options({QStringLiteral("/v")}));
    QStringList heard;
    QObject::connect(&w, &ScanWorker::status, [&](const QString& t) { heard << t; });
    plx_models::PhotoList infos = {clip("/v/a.mp4", 1), clip("/v/b.mp4", 2), clip("/v/a trim.mp4", 1),
                                   clip("/v/b trim.mp4", 2), clip("/v/b again.mp4", 2)};
    ScanResult groups;
    // Two of the three clips of seed 2 already belong to a group. That leaves one fresh clip of
    // that seed, too few for a set, while both clips of seed 1 are free.
    QSet<QString> covered = {QStringLiteral("/v/b.mp4"), QStringLiteral("/v/b trim.mp4")};
    plx_workers::_video_trim_pass(w, infos, groups, covered);
    EXPECT_EQ(shape(groups), QStringList{QStringLiteral("a trim.mp4,a.mp4")}) << "b again has one fresh partner only";
    // The pass adds what it has grouped to `covered`, so the caller's set is changed along with
    // the groups.
    EXPECT_TRUE(covered.contains(QStringLiteral("/v/a trim.mp4")));
    EXPECT_EQ(heard.size(), 2) << heard.join(u'|').toStdString();

    plx_models::PhotoList many;
    // The loop includes its upper bound and makes one clip more than the cap: 501 clips for a cap
    // of 500. They share a seed, so they would match if they were compared.
    for (int i = 0; i <= plx_workers::VID_TEMPORAL_MAX; ++i) many.push_back(clip(QStringLiteral("/v/%1.mp4").arg(i), 1));
    // The results of the first call are cleared, so the checks below see those of the capped call
    // alone.
    heard.clear();
    groups.clear();
    covered.clear();
    plx_workers::_video_trim_pass(w, many, groups, covered);
    EXPECT_TRUE(groups.empty());
    // Over the cap the pass gives one notice with the number of clips and groups nothing.
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard[0].contains(QStringLiteral("501"))) << heard[0].toStdString();
}

}  // namespace
