// Several connections to one store, each on its own thread, meet only
// through SQLite's locking.

#include "store/hash_cache.h"

#include "cache_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace plx_cache;
using plx_test::CacheTest;
using plx_test::photo_entry;

// Two threads write under different prefixes, so no key is shared and a missing row can only mean
// a lost write.
TEST_F(CacheTest, TwoConnectionsWritingLoseNothing) {
    HashCache(db_).close();   // the schema exists before the writers race
    constexpr int ROWS = 4500;   // more than one cadence commit each
    const auto writer = [&](const char* prefix) {
        HashCache cache(db_);
        for (int i = 0; i < ROWS; ++i) {
            cache.set(QStringLiteral("/%1/%2.jpg").arg(QLatin1String(prefix)).arg(i), photo_entry(i + 1));
            // Signatures go in at i = 0, 500, ... 4000, nine per writer, so both kinds of write
            // happen within the same transactions' work.
            if (i % 500 == 0) cache.set_media_sig(QStringLiteral("/%1/%2.jpg").arg(QLatin1String(prefix)).arg(i), 1,
                                                  1.0, QStringLiteral("gps"), "g");
        }
        cache.close();
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    HashCache cache(db_);
    EXPECT_EQ(cache.row_count(), 2 * ROWS);
    // Row i was stored with size i + 1, so the last row of writer b must hold 4500.
    EXPECT_EQ(*cache.get(QStringLiteral("/b/4499.jpg"))->size, 4500.0);
    EXPECT_FALSE(cache_writes_failed());
    EXPECT_TRUE(log_->messages().filter(QStringLiteral("HashCache degraded")).isEmpty());
}

// The writer gives all rows the same new size in each round, so two sizes within one query's
// result, or a missing row, reveal a torn read.
TEST_F(CacheTest, AReaderDuringACommitSeesTheRowsBeforeOrAfterIt) {
    QStringList paths;
    {
        HashCache seed(db_);
        for (int i = 0; i < 1000; ++i) {
            paths << QStringLiteral("/r/%1.jpg").arg(i);
            seed.set(paths.back(), photo_entry(1));
        }
    }
    std::atomic_bool done{false};
    std::atomic_int reads{0}, torn{0};
    std::thread reader([&] {
        HashCache cache(db_);
        while (!done.load()) {
            const auto rows = cache.get_many(paths);
            // One snapshot per query: a chunk never mixes old and new sizes.
            for (qsizetype from = 0; from < paths.size(); from += PATHS_PER_QUERY) {
                // -1 stands for "no size seen yet", which works because the sizes run from 1 to
                // 11. It starts anew for each chunk, since two chunks are separate queries and may
                // fall on either side of a commit.
                double first = -1;
                for (qsizetype i = from; i < std::min<qsizetype>(from + PATHS_PER_QUERY, paths.size()); ++i) {
                    const auto it = rows.find(paths[i]);
                    // All paths were seeded before the reader started and are only rewritten, so a
                    // missing one counts as torn too.
                    if (it == rows.end()) {
                        ++torn;
                        continue;
                    }
                    if (first < 0) first = *it->second.size;
                    if (*it->second.size != first) ++torn;
                }
            }
            ++reads;
        }
    });
    HashCache writer(db_);
    for (int round = 2; round < 12; ++round) {
        for (const QString& p : paths) writer.set(p, photo_entry(round));
        writer.commit();
    }
    while (reads.load() < 3) std::this_thread::yield();
    // Set only after three full reads, so the test cannot pass without the reader having checked
    // anything.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(log_->messages().filter(QStringLiteral("HashCache degraded")).isEmpty());
}

// A writer that finds the store locked must wait and then succeed, without marking the cache as
// degraded.
TEST_F(CacheTest, AWriterWaitsOutAnotherWritersTransaction) {
    HashCache first(db_);
    first.set(QStringLiteral("/first.jpg"), photo_entry());   // its transaction stays open
    std::atomic_bool second_done{false};
    std::thread second([&] {
        HashCache cache(db_);
        cache.set(QStringLiteral("/second.jpg"), photo_entry());
        cache.commit();
        second_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(second_done.load());   // held by the lock, not failed
    // The commit frees the lock and must come before the join: the second thread waits for this
    // lock, and the join waits for that thread.
    first.commit();
    second.join();
    EXPECT_EQ(first.row_count(), 2);
    EXPECT_FALSE(cache_writes_failed());
    EXPECT_TRUE(log_->messages().filter(QStringLiteral("HashCache degraded")).isEmpty());
}
