// Loading saved results takes embeddings back from the real hash cache.

#include "core/data_home.h"
#include "saved_results_support.h"
#include "store/embedding_lookup.h"
#include "store/hash_cache.h"

#include <gtest/gtest.h>

using namespace plx_persist;

// A record takes back its vectors only if the cached row has the same size and mtime. The cache is
// opened at CACHE_DB_PATH because the lookup is given no path of its own.
TEST(EmbeddingLookupCache, FillsFromTheHashCacheOnlyForUnchangedFiles) {
    const plx_models::FloatVec cnn{0.25f, 0.5f};
    {
        plx_cache::HashCache cache(plx_const::CACHE_DB_PATH());
        plx_cache::CacheEntry same;
        same.size = 10.0;
        same.mtime = 100.0;
        same.cnn = cnn;
        same.emb = plx_models::FloatVec{1.5f};
        cache.set(QStringLiteral("/p/same"), same);
        plx_cache::CacheEntry resized = same;
        // The copy keeps both vectors and the mtime, so size 11 against the record's 10 is the
        // sole reason to refuse it.
        resized.size = 11.0;
        cache.set(QStringLiteral("/p/resized"), resized);
        cache.commit();
    }
    const auto same = plx_test::bare_record(QStringLiteral("/p/same"), 10, 100.0);
    const auto resized = plx_test::bare_record(QStringLiteral("/p/resized"), 10, 100.0);
    const auto uncached = plx_test::bare_record(QStringLiteral("/p/uncached"), 10, 100.0);
    // The result counts vectors filled, not records: 2 + 0 + 0.
    EXPECT_EQ(_reattach_cnn_from_cache({same, resized, uncached}), 2);   // cnn and embedding of one record
    EXPECT_EQ(same->cnn_emb(), cnn);
    // 1.5 is exact as float and as double, so widening does not disturb the comparison.
    EXPECT_EQ(same->embedding().to_vector(), std::vector<double>{1.5});
    EXPECT_TRUE(resized->cnn_emb().is_null());
    EXPECT_TRUE(uncached->cnn_emb().is_null());
}
