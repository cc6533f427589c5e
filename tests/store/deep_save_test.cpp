/*
 * Checks how deep values of photo records are written back into hash-cache rows, by direct call
 * and on a background thread. The tests seed rows through HashCache in the fixture's temporary
 * database, run the write-back with records, and read the result through a freshly opened
 * HashCache. A record and its row belong together when path, size and mtime agree, so the defaults
 * of deep_record must equal those of photo_entry. Teardown waits for running saves before the base
 * fixture resets the shared store state.
 */
#include "store/deep_save.h"

#include "cache_test_support.h"
#include "store/hash_cache.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace plx_persist;
using plx_cache::CacheEntry;
using plx_cache::HashCache;
using plx_models::PhotoPtr;
using plx_test::photo_entry;

namespace {

// Must stay equal to the default mtime of photo_entry, or the records match no seeded row. The
// quarter second is exact in a double, so the stored value compares equal.
constexpr double MTIME = 1700000000.25;

// A record as the deep refine leaves it: every deep value made.
PhotoPtr deep_record(const QString& path, std::int64_t size = 123456, double mtime = MTIME) {
    // 640 x 480 differs from the 4000 x 3000 of photo_entry, so a row rebuilt from the record can
    // be told from one that was kept.
    PhotoPtr p = plx_models::make_photo({.path = path, .size = size, .width = 640, .height = 480, .mtime = mtime,
                                         .sharpness = 3.5, .face_count = 2});
    p->set_ssh_hash(11);
    p->set_mrch_hashes({1, 2, 3});
    p->set_pbhf_hash(12);
    p->set_embedding({0.5, 0.25});
    p->set_fft_hash(13);
    p->set_cnn_emb({1.0f, 2.0f});
    return p;
}

QString p(const char* name) { return QStringLiteral("/photos/") + QLatin1String(name); }

class DeepSaveTest : public plx_test::CacheTest {
protected:
    void TearDown() override {
        // Has to come before the base teardown, which detaches the log and resets the store state
        // that a running save may still use.
        EXPECT_TRUE(flush_deep_saves(30.0));   // nothing outlives its test
        CacheTest::TearDown();
    }
};

TEST_F(DeepSaveTest, FillsOnlyWhatTheRowOfTheSameFileLacks) {
    {
        // The inner block ends this cache before other connections write to the file, so its open
        // transaction cannot hold them up.
        HashCache cache(db_);
        for (const char* name : {"plain.jpg", "resized.jpg", "touched.jpg"}) cache.set(p(name), photo_entry());
        CacheEntry with_cnn = photo_entry();
        // Differs from the record's {1, 2}, so an overwrite would show.
        with_cnn.cnn = {9.0f};
        with_cnn.hv = QStringLiteral("3np");
        cache.set(p("has_cnn.jpg"), with_cnn);
        cache.set(p("unreadable.jpg"), photo_entry());
    }
    // Written by SQL beneath the cache, because sim is a true/false value there and 7 is neither.
    raw().execute("UPDATE files SET sim = 7 WHERE path = ?", p("unreadable.jpg"));

    // One batch mixes every case: resized.jpg has size 999 against 123456 in its row, and
    // touched.jpg is one millisecond newer. The call is synchronous, so the rows can be read right
    // after it.
    detail::_save_deep_results_to_cache(
        db_, {deep_record(p("plain.jpg")), deep_record(p("has_cnn.jpg")), deep_record(p("resized.jpg"), 999),
              deep_record(p("touched.jpg"), 123456, MTIME + 0.001), deep_record(p("no_row.jpg")),
              deep_record(p("unreadable.jpg"))});

    HashCache cache(db_);
    const auto plain = cache.get(p("plain.jpg"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ssh, 11u);
    EXPECT_EQ(plain->mrch, (plx_models::HashList{1, 2, 3}));
    EXPECT_EQ(plain->pbhf, 12u);
    EXPECT_EQ(plain->emb, (plx_models::FloatVec{0.5f, 0.25f}));
    EXPECT_EQ(plain->fft, 13u);
    EXPECT_EQ(plain->cnn, (plx_models::FloatVec{1.0f, 2.0f}));
    // photo_entry sets no face count, so the 2 can come only from the record.
    EXPECT_EQ(plain->face_count, 2);
    EXPECT_EQ(plain->ph, photo_entry().ph);   // the rest of the row as it was

    EXPECT_EQ(cache.get(p("has_cnn.jpg"))->cnn, (plx_models::FloatVec{9.0f}));   // never overwritten
    EXPECT_EQ(cache.get(p("has_cnn.jpg"))->ssh, 11u);
    // A file changed since it was analysed keeps its own row untouched.
    for (const char* changed : {"resized.jpg", "touched.jpg"}) {
        EXPECT_FALSE(cache.get(p(changed))->ssh) << changed;
        EXPECT_TRUE(cache.get(p(changed))->cnn.is_null()) << changed;
    }
    EXPECT_FALSE(cache.get(p("no_row.jpg")));
    // The count shows that the write-back added no row for a path the cache did not know.
    EXPECT_EQ(cache.count_paths({p("no_row.jpg")}), 0);
    // An unreadable row is made afresh from the record.
    const auto fresh = cache.get(p("unreadable.jpg"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->size, 123456.0);
    // 640, the empty ph and the null hv show that nothing of the old row was carried over.
    EXPECT_EQ(fresh->w, 640.0);
    EXPECT_TRUE(fresh->ph.empty());
    EXPECT_TRUE(fresh->hv.isNull());
    EXPECT_EQ(fresh->ssh, 11u);
}

TEST_F(DeepSaveTest, AFailureCostsOnlyItsBatch) {
    HashCache(db_).set(p("a.jpg"), photo_entry());
    // The folder "missing" does not exist, so the database cannot be opened there. The call must
    // log this once and return without throwing.
    detail::_save_deep_results_to_cache(tree_.path(QStringLiteral("missing/cache.db")), {deep_record(p("a.jpg"))});
    EXPECT_EQ(log_->count(QStringLiteral("deep results could not be written back to the cache — the pass will be "
                                         "redone on the next scan")),
              1);
    // The same record then saves normally, so the failed batch left nothing behind that blocks
    // later ones.
    detail::_save_deep_results_to_cache(db_, {deep_record(p("a.jpg"))});
    EXPECT_EQ(HashCache(db_).get(p("a.jpg"))->ssh, 11u);
}

TEST_F(DeepSaveTest, FlushWaitsOnlyUntilItsDeadline) {
    // An empty list starts no thread, hence the null handle.
    EXPECT_EQ(detail::save_deep_results_async(db_, {}), nullptr);
    EXPECT_TRUE(flush_deep_saves(0.0));   // nothing running

    HashCache(db_).set(p("a.jpg"), photo_entry());
    plx_store::Connection writer = raw();   // holds the write lock: the thread waits for it
    // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would wait for the first write,
    // and the save could slip through.
    writer.execute_script("BEGIN IMMEDIATE");
    const auto started = detail::save_deep_results_async(db_, {deep_record(p("a.jpg"))});
    ASSERT_TRUE(started);
    // False means that 0.05 seconds ran out, not that the save was cancelled: it is still running
    // and finishes once the ROLLBACK frees the lock.
    EXPECT_FALSE(flush_deep_saves(0.05));
    EXPECT_TRUE(started->is_running());
    writer.execute_script("ROLLBACK");
    EXPECT_TRUE(flush_deep_saves(30.0));
    EXPECT_FALSE(started->is_running());
    EXPECT_EQ(HashCache(db_).get(p("a.jpg"))->ssh, 11u);
}

// Run under ThreadSanitizer: the write-back reads the records' deep fields
// while the deep refine fills and the window reads them on other threads.
TEST_F(DeepSaveTest, RecordsStayReadableWhileTheyAreWrittenBack) {
    {
        HashCache cache(db_);
        for (int i = 0; i < 200; ++i) cache.set(p("f") + QString::number(i), photo_entry());
    }
    // These records start without deep values, so the filler sets them while the first save may be
    // reading.
    plx_models::PhotoList records;
    for (int i = 0; i < 200; ++i)
        records.push_back(plx_models::make_photo(
            {.path = p("f") + QString::number(i), .size = 123456, .width = 1, .height = 1, .mtime = MTIME}));
    std::atomic_bool stop{false};
    std::thread filler([&] {
        for (const PhotoPtr& r : records) {
            r->set_cnn_emb({1.0f});
            r->set_ssh_hash(5);
        }
    });
    std::atomic<std::size_t> seen{0};
    std::thread reader([&] {
        std::size_t n = 0;
        while (!stop.load())
            for (const PhotoPtr& r : records) n += r->cnn_emb().size() + (r->ssh_hash() ? 1 : 0);
        seen.store(n);
    });
    // This batch may see some, none or all of the values, so nothing is asserted about what it
    // stored.
    const auto first = detail::save_deep_results_async(db_, records);
    filler.join();
    // Started after the join, so every value is set by now and the gaps left by the first batch
    // get filled.
    const auto second = detail::save_deep_results_async(db_, records);
    EXPECT_TRUE(flush_deep_saves(30.0));
    // The reader runs until both saves are done, so its reads overlap them. It must be joined
    // before the records and the thread object go out of scope.
    stop.store(true);
    reader.join();
    EXPECT_FALSE(first->is_running());
    HashCache cache(db_);
    EXPECT_EQ(cache.get(p("f199"))->ssh, 5u);   // the second batch saw every value
}

}  // namespace
