// The grouping stage with the real stages before it: what `done` delivers,
// the singleton reuse across scans, the capability check and the trim pass.

#include "pipeline/scan_grouping.h"

#include "core/capabilities.h"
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
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

using plx_models::ScanResult;
using plx_test::TempTree;
using plx_workers::ScanOptions;
using plx_workers::ScanWorker;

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

struct Scan {
    std::vector<ScanResult> done;
    QStringList statuses, failed;
    std::vector<plx_workers::ScanStats> stats;
};

// `good_opens`: how many cache connections open before the rest throw.
Scan run_scan(const ScanOptions& o, const QString& db, int good_opens = 1000) {
    plx_workers::ScanHooks hooks;
    hooks.free_ram_gb = [] { return 8.0; };
    auto opens = std::make_shared<std::atomic<int>>(0);
    hooks.open_cache = [db, opens, good_opens] {
        if (++*opens > good_opens) throw std::runtime_error("disk gone");
        return plx_persist::detail::load_cache(plx_persist::detail::CacheFiles{db, db + QStringLiteral(".json")});
    };
    hooks.pool_probes.ram_workers = [] { return 1; };
    hooks.pool_probes.logical_cpus = [] { return 2; };
    ScanWorker w(o, {}, hooks);
    Scan s;
    auto* ctx = new QObject;
    const auto q = Qt::QueuedConnection;
    QObject::connect(&w, &ScanWorker::done, ctx, [&](const ScanResult& r) { s.done.push_back(r); }, q);
    QObject::connect(&w, &ScanWorker::status, ctx, [&](const QString& t) { s.statuses << t; }, q);
    QObject::connect(&w, &ScanWorker::failed, ctx, [&](const QString& t) { s.failed << t; }, q);
    QObject::connect(&w, &ScanWorker::stats, ctx, [&](const plx_workers::ScanStats& t) { s.stats.push_back(t); }, q);
    QEventLoop loop;
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, q);
    w.start();
    loop.exec();
    w.wait();
    QCoreApplication::processEvents();
    delete ctx;
    return s;
}

// Each set as its sorted file names, in delivery order, with its label.
QStringList shape(const ScanResult& sets) {
    QStringList out;
    for (const auto& g : sets) {
        QStringList names;
        for (const auto& m : g) names << QFileInfo(m->path).fileName();
        names.sort();
        out << (g.is_related ? g.label + u':' : QString()) + names.join(u',');
    }
    return out;
}

QSet<QString> stored_singletons(const QString& db) {
    plx_cache::HashCache cache(db);
    return cache.singleton_paths();
}

TEST(ScanGrouping, DeliversTheSetsAndReusesSingletonsOnAnUnchangedLibrary) {
    TempTree tree;
    TempTree home;
    const QString db = home.path(QStringLiteral("cache.db"));
    const QString big = picture(tree, QStringLiteral("sea.png"), 320, 240, 1);
    tree.write(QStringLiteral("sea copy.png"), TempTree::read(big));
    picture(tree, QStringLiteral("hill.png"), 300, 200, 3);
    QImage(tree.path(QStringLiteral("hill.png"))).scaled(150, 100).save(tree.path(QStringLiteral("hill small.png")));
    const QString lone = picture(tree, QStringLiteral("lone.png"), 200, 200, 7);
    tree.write(QStringLiteral("broken.jpg"), "not a picture at all");
    tree.write(QStringLiteral("note.txt"), "the same words twice");
    tree.write(QStringLiteral("note copy.txt"), "the same words twice");
    ScanOptions o = plx_test::walk_options({tree.root()});
    o.deep_refine = false;

    const Scan first = run_scan(o, db);
    ASSERT_TRUE(first.failed.isEmpty()) << first.failed.join(u'|').toStdString();
    ASSERT_EQ(first.done.size(), 1u);
    const QStringList sets = shape(first.done[0]);
    EXPECT_TRUE(sets.contains(QStringLiteral("sea copy.png,sea.png"))) << sets.join(u'|').toStdString();
    EXPECT_TRUE(sets.contains(QStringLiteral("hill small.png,hill.png"))) << sets.join(u'|').toStdString();
    EXPECT_TRUE(sets.contains(QStringLiteral("note copy.txt,note.txt"))) << sets.join(u'|').toStdString();
    EXPECT_EQ(sets.size(), 3);
    EXPECT_EQ(sets.front(), QStringLiteral("sea copy.png,sea.png")) << "largest waste first";
    EXPECT_TRUE(stored_singletons(db).contains(lone));
    EXPECT_FALSE(stored_singletons(db).contains(big));

    const Scan second = run_scan(o, db);
    ASSERT_EQ(second.done.size(), 1u);
    EXPECT_EQ(shape(second.done[0]), sets);
    ASSERT_EQ(second.stats.size(), 2u);
    EXPECT_EQ(second.stats[1].cache_misses, std::optional<std::int64_t>(0)) << "nothing analysed again";

    // What grouping receives on a third scan: the singletons, unless the
    // strength is looser, the rescan forced or a file needed analysis.
    std::vector<plx_workers::FoundFile> files;
    for (const QFileInfo& f : QDir(tree.root()).entryInfoList(QDir::Files)) files.emplace_back().path = f.absoluteFilePath();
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
        p.path = lone;
        w.scan_infos = {plx_models::make_photo(std::move(p))};
        w._cache_misses = misses;
        // The signature holds the strength-free settings only.
        return plx_workers::_reusable_singletons(w, plx_workers::singleton_signature(w.config(), w._hv_base(), files));
    };
    EXPECT_EQ(reused(90, false, 0), QSet<QString>{lone});
    EXPECT_EQ(reused(95, false, 0), QSet<QString>{lone}) << "stricter";
    EXPECT_TRUE(reused(80, false, 0).isEmpty()) << "looser";
    EXPECT_TRUE(reused(90, true, 0).isEmpty()) << "forced";
    EXPECT_TRUE(reused(90, false, 1).isEmpty()) << "a file was analysed";
    {
        plx_cache::HashCache cache(db);
        cache.set_meta(QStringLiteral("singleton_sim"), QStringLiteral("ninety"));
        cache.commit();
    }
    EXPECT_TRUE(reused(90, false, 0).isEmpty()) << "a damaged strength counts as the strictest";

    // Only the scan's own cache opens; every later connection fails.
    TempTree other;
    const Scan blind = run_scan(o, other.path(QStringLiteral("cache.db")), 1);
    ASSERT_EQ(blind.done.size(), 1u) << blind.failed.join(u'|').toStdString();
    EXPECT_EQ(shape(blind.done[0]), sets);
}

TEST(ScanGrouping, SignatureFollowsEveryOptionAndTheFilesFound) {
    ScanOptions o = plx_test::walk_options({QStringLiteral("/lib")});
    std::vector<plx_workers::FoundFile> files(2);
    files[0].path = QStringLiteral("/lib/a.jpg");
    files[1].path = QStringLiteral("/lib/b.jpg");
    const auto sig = [](const ScanOptions& opts, const std::vector<plx_workers::FoundFile>& f) {
        return plx_workers::singleton_signature(plx_workers::ScanConfig(opts), QStringLiteral("v1"), f);
    };
    const QString base = sig(o, files);
    auto reversed = files;
    std::swap(reversed[0], reversed[1]);
    EXPECT_EQ(sig(o, reversed), base) << "the walk order does not matter";

    auto more = files;
    more.emplace_back().path = QStringLiteral("/lib/c.jpg");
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
        ScanOptions c = o;
        changes[i](c);
        EXPECT_NE(sig(c, files), base) << "change " << i;
    }
    ScanOptions one = o, two = o;
    one.skip_globs = {QStringLiteral("a,b")};
    two.skip_globs = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_NE(sig(one, files), sig(two, files)) << "items are escaped";
}

TEST(ScanGrouping, ABrokenLibraryIsReportedOnceAndFallsBack) {
    if (!plx_const::capabilities().HAS_LIBRAW) GTEST_SKIP() << "no RAW library in this build";
    plx_const::detail::reset_verification_for_tests();
    plx_const::register_capability_check(QStringLiteral("HAS_LIBRAW"),
                                         {QStringLiteral("LibRaw"), [] { return QStringLiteral("ImportError: gone"); }});
    ScanWorker w(plx_test::walk_options({QStringLiteral("/lib")}));
    QStringList heard;
    QObject::connect(&w, &ScanWorker::status, [&](const QString& t) { heard << t; });
    plx_workers::WalkResult walk;
    for (const char* name : {"/lib/a.cr2", "/lib/b.nef", "/lib/c.jpg"}) walk.files.emplace_back().path = QString::fromLatin1(name);
    const QStringList broken = plx_workers::report_broken_capabilities(w, walk);
    plx_const::detail::reset_verification_for_tests();
    EXPECT_EQ(broken, QStringList{plx_i18n::tr("cap_feat_raw")});
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard[0].contains(plx_i18n::tr("cap_feat_raw")));
}

plx_models::PhotoPtr clip(const QString& path, std::uint64_t seed) {
    plx_models::PhotoFields p;
    p.path = path;
    p.size = 1000;
    p.width = 640;
    p.height = 360;
    std::vector<plx_models::Hash> frames;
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
    QSet<QString> covered = {QStringLiteral("/v/b.mp4"), QStringLiteral("/v/b trim.mp4")};
    plx_workers::_video_trim_pass(w, infos, groups, covered);
    EXPECT_EQ(shape(groups), QStringList{QStringLiteral("a trim.mp4,a.mp4")}) << "b again has one fresh partner only";
    EXPECT_TRUE(covered.contains(QStringLiteral("/v/a trim.mp4")));
    EXPECT_EQ(heard.size(), 2) << heard.join(u'|').toStdString();

    plx_models::PhotoList many;
    for (int i = 0; i <= plx_workers::_VID_TEMPORAL_MAX; ++i) many.push_back(clip(QStringLiteral("/v/%1.mp4").arg(i), 1));
    heard.clear();
    groups.clear();
    covered.clear();
    plx_workers::_video_trim_pass(w, many, groups, covered);
    EXPECT_TRUE(groups.empty());
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard[0].contains(QStringLiteral("501"))) << heard[0].toStdString();
}

}  // namespace
