/*
 * Gives loaded records their missing embeddings back through one batched lookup. Records lacking
 * either vector are collected first, and no store is opened when there are none; then each gets
 * the vectors whose cached size and time match. An opener shared by the whole process, guarded by
 * opener_lock, can replace the real store while a ScopedEmbeddingLookup lives.
 */
#include "store/embedding_lookup.h"

#include "core/file_identity.h"
#include "core/log.h"

#include <mutex>
#include <utility>
#include <vector>

namespace plx_persist {

namespace {

std::mutex opener_lock;
detail::EmbeddingLookupOpener& test_opener() {
    // Empty until one is installed; empty means the real hash cache.
    static detail::EmbeddingLookupOpener opener;
    return opener;
}

std::unique_ptr<EmbeddingLookup> open_lookup() {
    detail::EmbeddingLookupOpener opener;
    {
        // The opener is copied under the lock but called after its release, so a slow opening
        // blocks nobody.
        std::lock_guard g(opener_lock);
        opener = test_opener();
    }
    return opener ? opener() : open_cache_embeddings();
}

plx_models::RealList widened(const plx_models::FloatVec& v) {
    std::vector<double> out(v.begin(), v.end());
    return plx_models::RealList(out);
}

}  // namespace

int _reattach_cnn_from_cache(const std::vector<plx_models::PhotoPtr>& records) {
    std::vector<plx_models::PhotoInfo*> wanting;
    QStringList paths;
    for (const plx_models::PhotoPtr& p : records) {
        // One missing vector is enough to be asked for.
        if (!p || (!p->cnn_emb().is_null() && !p->embedding().is_null())) continue;
        wanting.push_back(p.get());
        paths << p->path;
    }
    if (wanting.empty()) return 0;
    int filled = 0;
    try {
        std::unique_ptr<EmbeddingLookup> cache = open_lookup();
        if (!cache) return 0;
        const QHash<QString, EmbeddingLookup::Entry> entries = cache->get_many(paths);
        for (plx_models::PhotoInfo* p : wanting) {
            const auto it = entries.constFind(p->path);
            if (it == entries.constEnd() || it->size != double(p->size) || !plx_const::mtime_same(it->mtime, p->mtime))
                continue;
            // Tested again for each vector, because the record may lack only one of them; a
            // present one is kept.
            if (!it->cnn.is_null() && p->cnn_emb().is_null()) filled += p->set_cnn_emb(it->cnn);
            if (!it->emb.is_null() && p->embedding().is_null()) filled += p->set_embedding(widened(it->emb));
        }
    } catch (const std::exception&) {
        // The embeddings only speed up AI checks later; the records stay as loaded.
        PLX_LOG_EXC(plx_log::Level::Debug, "[load] embeddings could not be taken from the hash cache");
    }
    // After a failure midway this still counts the values filled before it.
    return filled;
}

namespace detail {

ScopedEmbeddingLookup::ScopedEmbeddingLookup(EmbeddingLookupOpener opener) {
    std::lock_guard g(opener_lock);
    // Keeping the previous opener allows nesting, provided the scopes end in reverse order.
    previous_ = std::exchange(test_opener(), std::move(opener));
}

ScopedEmbeddingLookup::~ScopedEmbeddingLookup() {
    std::lock_guard g(opener_lock);
    test_opener() = std::move(previous_);
}

}  // namespace detail

}  // namespace plx_persist
