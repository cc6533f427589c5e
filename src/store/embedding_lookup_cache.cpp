// The hash cache's side of the embedding lookup.

#include "store/embedding_lookup.h"

#include "core/data_home.h"
#include "store/hash_cache.h"

namespace plx_persist {

namespace {

class HashCacheEmbeddings final : public EmbeddingLookup {
public:
    HashCacheEmbeddings() : cache_(plx_const::CACHE_DB_PATH()) {}

    QHash<QString, Entry> get_many(const QStringList& paths) override {
        QHash<QString, Entry> out;
        for (auto& [path, row] : cache_.get_many(paths)) {
            // A row without its size or time cannot vouch for the file.
            if (!row.size || !row.mtime) continue;
            out.insert(path, Entry{*row.size, *row.mtime, row.emb, row.cnn});
        }
        return out;
    }

private:
    plx_cache::HashCache cache_;   // its own connection; closed with the lookup
};

}  // namespace

std::unique_ptr<EmbeddingLookup> open_cache_embeddings() { return std::make_unique<HashCacheEmbeddings>(); }

}  // namespace plx_persist
