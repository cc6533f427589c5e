// The exact-first preview over files in a temporary folder, run on the
// test's thread with its signal connected directly.

#include "pipeline/exact_preview.h"

#include "core/data_home.h"
#include "core/file_identity.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "pipeline/cache_reuse.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using plx_models::ScanResult;
using plx_test::TempTree;
using plx_workers::FoundFile;
using plx_workers::PreviewReads;
using plx_workers::ScanOptions;
using plx_workers::ScanRun;
using plx_workers::ScanWorker;

// Tests fill the members and then call preview(): add() puts a file on disk and into the walk
// result, memo seeds the worker's digest cache, and options and run are read as they stand at the
// call. heard and statuses keep growing from call to call, so a test that previews more than once
// clears heard itself or relies on it still being empty.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plx_const::ensure_data_home());
        // The ignore list is a database file that outlasts a test, so pairs left by an earlier one
        // would hide sets here.
        QFile::remove(plx_const::IGNORE_DB_PATH());
        options = plx_test::walk_options({tree.root()});
    }
    void TearDown() override { plx_grouping::_ignore_pairs_clear(); }

    FoundFile add(const QString& name, const QByteArray& bytes) {
        const QString path = tree.write(name, bytes);
        // The time is a base plus the number of files added before: 1,700,000,000 for the first
        // file, 1,700,000,001 for the second. With no two alike, a record that wrongly kept its
        // twin's time shows up.
        FoundFile f{path, bytes.size(), 1'700'000'000.0 + double(run.walk.files.size())};
        run.walk.files.push_back(f);
        return f;
    }
    // Runs the stage (or, with `direct`, the preview itself) and keeps what it sent.
    void preview(bool direct = false) {
        // Each call builds a new worker and refills its cache from memo, so digests learnt in one
        // run do not reach the next.
        worker = std::make_unique<ScanWorker>(options);
        QObject::connect(worker.get(), &ScanWorker::exact_ready, [this](const ScanResult& s) { heard.push_back(s); });
        QObject::connect(worker.get(), &ScanWorker::status, [this](const QString& s) { statuses << s; });
        for (const auto& [path, digest] : memo) worker->md5_cache.emplace_back(path, digest);
        // The hook runs once the signals are connected and the cache is filled, yet before the
        // stage, so a test can start the stage on a paused worker.
        if (before) before(*worker);
        // Only the direct call takes reads, so a test that replaces them must pass true. It is not
        // given run.to_analyse either, so the number of files waiting for analysis cannot hold it
        // back.
        if (direct) plx_workers::_exact_preview(*worker, run.walk.files, run.infos, reads);
        else plx_workers::exact_first_preview(*worker, run);
    }
    // The entries are copies of one path outside the tree; they are there for their number, which
    // the stage compares with its threshold.
    void need_analysis(int n) { run.to_analyse.assign(std::size_t(n), FoundFile{"/elsewhere/x.jpg", 1, 1.0}); }
    QStringList names(const plx_models::PhotoSet& s) const {
        QStringList out;
        for (const auto& p : s) out << QFileInfo(p->path).fileName();
        return out;
    }

    TempTree tree;
    ScanOptions options;
    ScanRun run;
    std::vector<std::pair<QString, QString>> memo;
    PreviewReads reads = plx_workers::default_preview_reads();
    std::function<void(ScanWorker&)> before;
    std::unique_ptr<ScanWorker> worker;
    std::vector<ScanResult> heard;
    QStringList statuses;
};

TEST_F(PreviewTest, RunsFromFortyFilesToAnalyseWithExactAndSimilarOn) {
    add("a.jpg", "same");
    add("b.jpg", "same");
    struct Case {
        int to_analyse;
        bool similar;
        std::size_t emitted;
    };
    // 39 is one file short of the threshold and 40 just meets it; the last case meets it too but
    // has the similar search off. The two equal files stay in the walk throughout, so a missing
    // set comes from the gate.
    for (const Case c : {Case{39, true, 0}, Case{40, true, 1}, Case{40, false, 0}}) {
        heard.clear();
        need_analysis(c.to_analyse);
        options.find_similar = c.similar;
        preview();
        EXPECT_EQ(heard.size(), c.emitted) << c.to_analyse << " files to analyse, similar " << c.similar;
    }
}

TEST_F(PreviewTest, ACachedCopyLendsItsRecordToANewOne) {
    const FoundFile cached = add("old.jpg", "pixels");
    const FoundFile fresh = add("new.jpg", "pixels");
    plx_models::PhotoFields p;
    p.path = cached.path;
    p.size = cached.size;
    p.width = 40;
    p.height = 30;
    p.mtime = cached.mtime;
    p.phash_ints = {1, 2};
    p.dhash_ints = {3};
    run.infos.push_back(plx_models::make_photo(std::move(p)));
    // The memo gets the file's true digest, so the new copy can match it only by being hashed
    // itself.
    memo.emplace_back(cached.path, *plx_const::file_md5(cached.path));
    add("x1.jpg", "alone");
    add("two.png", "ab");   // same size as nothing else of its content
    add("one.png", "cd");
    need_analysis(40);
    preview();

    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(heard[0].size(), 1u);
    const plx_models::PhotoSet& set = heard[0][0];
    EXPECT_FALSE(set.is_related);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0], run.infos[0]) << "the cached record itself";
    EXPECT_EQ(set[1]->path, fresh.path);
    EXPECT_EQ(set[1]->mtime, fresh.mtime);
    EXPECT_EQ(set[1]->width, 40);
    EXPECT_EQ(set[1]->phash_ints, (plx_models::HashList{1, 2}));
    // One digest was seeded and new.jpg adds the other. two.png and one.png share a size of two
    // bytes, yet neither leaves a digest here.
    EXPECT_EQ(worker->md5_cache.size(), 2u) << "the new file's digest joins the memo";
    EXPECT_EQ(statuses.front(), plx_i18n::tr("w_group_exact"));
}

TEST_F(PreviewTest, NewCopiesGetBareRecordsAndSetsComeInWalkOrder) {
    add("b1.png", "bbbb");
    add("a1.jpg", "aaa");
    add("b2.png", "bbbb");
    add("c.jpg", "ccc");   // a's size, another content
    add("a2.jpg", "aaa");
    add("b3.png", "BBBB");
    need_analysis(40);
    preview();
    ASSERT_EQ(heard.size(), 1u);
    // The four-byte size is met at b1.png, before the three-byte one at a1.jpg, so its set leads.
    // c.jpg and b3.png share a size with a set but not its content, and drop out.
    ASSERT_EQ(heard[0].size(), 2u);
    EXPECT_EQ(names(heard[0][0]), (QStringList{"b1.png", "b2.png"})) << "the size met first comes first";
    EXPECT_EQ(names(heard[0][1]), (QStringList{"a1.jpg", "a2.jpg"}));
    for (const auto& r : heard[0][1]) {
        EXPECT_EQ(r->width, 0);
        // A bare record's hash list is empty but not null; the two states are kept apart.
        EXPECT_TRUE(r->phash_ints.empty() && !r->phash_ints.is_null());
        EXPECT_EQ(r->size, 3);
    }
}

TEST_F(PreviewTest, OnlyImagesAndOnlyEqualBytesAreShown) {
    // All eight files hold equal bytes, and so have one size, which leaves their kind as the only
    // reason to keep them out.
    for (const char* ext : {"mp4", "mp3", "pdf", "txt"}) {
        add(QStringLiteral("one.%1").arg(ext), "same bytes");
        add(QStringLiteral("two.%1").arg(ext), "same bytes");
    }
    // Equal heads and tails, one byte apart in the middle: one quick
    // signature, two contents.
    QByteArray big = plx_test::patterned_bytes(400'000);
    add("big1.jpg", big);
    big[200'000] = char(big[200'000] ^ 1);
    add("big2.jpg", big);
    need_analysis(40);
    preview();
    EXPECT_TRUE(heard.empty());
}

TEST_F(PreviewTest, AnIgnoredPairIsNotShown) {
    const FoundFile a = add("a.jpg", "same"), b = add("b.jpg", "same");
    ASSERT_EQ(plx_grouping::_ignore_pairs_add({a.path, b.path}), 1);
    need_analysis(40);
    preview();
    EXPECT_TRUE(heard.empty()) << "nothing is left, so nothing is sent";

    add("c.jpg", "same");
    preview();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(names(heard[0][0]), (QStringList{"a.jpg", "b.jpg", "c.jpg"})) << "c still links a and b";
}

TEST_F(PreviewTest, DigestsInTheMemoSpareEveryRead) {
    for (int i = 0; i < 3; ++i) {
        const FoundFile f = add(QStringLiteral("m%1.jpg").arg(i), "memo");
        // The digest is made up and shared by all three files, so the set can form from the memo
        // alone.
        memo.emplace_back(f.path, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QFile::remove(f.path);   // a read would now fail
    }
    int reads_made = 0;
    reads = {[&](const QString&, qint64) { return QString::number(++reads_made); },
             [&](const QString&) { return std::optional<QString>(QString::number(++reads_made)); }};
    need_analysis(40);
    preview(/*direct=*/true);
    EXPECT_EQ(reads_made, 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0][0].size(), 3u);
}

TEST_F(PreviewTest, AbortOrPauseMidwaySendsNothing) {
    add("a.jpg", "same");
    add("b.jpg", "same");
    add("c.jpg", "same");
    // The user stops the scan while the second file is hashed.
    int md5_calls = 0;
    const auto real = plx_workers::default_preview_reads();
    reads.md5 = [&](const QString& path) {
        // worker is looked up when the hook runs, so it is the one preview() has just built. The
        // second call still returns a real digest; a count of two therefore shows that the stop is
        // noticed before the third file.
        if (++md5_calls == 2) worker->abort();
        return real.md5(path);
    };
    preview(/*direct=*/true);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(md5_calls, 2) << "the next file is not read";

    // Paused, then stopped, before the first bucket.
    md5_calls = 0;
    std::thread stopper;
    before = [&](ScanWorker& w) {
        // Pausing before the thread starts makes sure the preview finds the worker paused. The
        // abort has to come from another thread, as this one is held inside preview().
        w.pause();
        stopper = std::thread([&w] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            w.abort();
        });
    };
    preview(/*direct=*/true);
    // Destroying a std::thread that was not joined ends the program; the fixture keeps the worker
    // alive, so the reference in the thread holds until here.
    stopper.join();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(md5_calls, 0);
}

}  // namespace
