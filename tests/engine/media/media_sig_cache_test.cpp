// The passes' signature store over the real hash cache.

#include "engine/media/media_sig_cache.h"
#include "store/hash_cache.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

// Each refused lookup below differs from the stored row in a single value, which shows that this
// value alone is enough to turn the row into a miss.
TEST(HashCacheSigStore, StoresAndReadsWhileTheFileIsUnchanged) {
    plx_test::TempTree tree;
    plx_cache::HashCache cache(tree.path("cache.db"));
    plx_media::HashCacheSigStore store(cache);
    const QString kind = QStringLiteral("audio_fp");
    store.set_media_sig(QStringLiteral("/m/a.mp3"), 100, 5.0, kind, QByteArray("sig"));
    cache.commit();
    EXPECT_EQ(store.get_media_sig(QStringLiteral("/m/a.mp3"), 100, 5.0, kind), QByteArray("sig"));
    EXPECT_FALSE(store.get_media_sig(QStringLiteral("/m/a.mp3"), 101, 5.0, kind));   // size changed
    EXPECT_FALSE(store.get_media_sig(QStringLiteral("/m/a.mp3"), 100, 6.0, kind));   // time changed
    // Size and time are those of the stored row, so the empty answer can come only from the kind.
    EXPECT_FALSE(store.get_media_sig(QStringLiteral("/m/a.mp3"), 100, 5.0, QStringLiteral("doc_sig5")));
}
