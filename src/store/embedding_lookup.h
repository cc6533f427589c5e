#pragma once
// What loading saved results needs of the hash cache: one batched read of
// the embeddings it keeps per path. Results files do not carry embeddings;
// a load takes them back from here for the files that have not changed.
//
// The hash cache provides the lookup (open_cache_embeddings); tests install
// a fake with detail::ScopedEmbeddingLookup.

#include "core/models.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace plx_persist {

class EmbeddingLookup {
public:
    // The parts of a cache entry a load uses.
    struct Entry {
        double size = 0.0;    // the cached file's size and time: its embeddings are
        double mtime = 0.0;   // taken only while both still match the record
        plx_models::FloatVec emb = plx_models::FloatVec::null_list();   // for `embedding`
        plx_models::FloatVec cnn = plx_models::FloatVec::null_list();   // for `cnn_emb`
    };

    // Closes the store.
    virtual ~EmbeddingLookup() = default;
    // The entries of the paths that have a readable row; the others are
    // absent. May throw; the caller then leaves its records as they are.
    virtual QHash<QString, Entry> get_many(const QStringList& paths) = 0;
};

// Opens the lookup on the hash cache file (CACHE_DB_PATH), on the calling
// thread's own connection. Null when this build has no hash cache to read;
// throws when the store cannot be opened.
std::unique_ptr<EmbeddingLookup> open_cache_embeddings();

// Fills `cnn_emb` and `embedding` of the records that lack them from the
// hash cache, for every record whose cached size is the same and whose time
// is the same within 1e-6 s. One read for all paths; the store is closed
// again in every case, and any failure leaves the records as they are.
// Returns the number of values filled.
int _reattach_cnn_from_cache(const std::vector<plx_models::PhotoPtr>& records);

namespace detail {
using EmbeddingLookupOpener = std::function<std::unique_ptr<EmbeddingLookup>()>;
// Tests: loads read embeddings through `opener` while this lives.
class ScopedEmbeddingLookup {
public:
    explicit ScopedEmbeddingLookup(EmbeddingLookupOpener opener);
    ~ScopedEmbeddingLookup();
    ScopedEmbeddingLookup(const ScopedEmbeddingLookup&) = delete;
    ScopedEmbeddingLookup& operator=(const ScopedEmbeddingLookup&) = delete;

private:
    EmbeddingLookupOpener previous_;
};
}  // namespace detail

}  // namespace plx_persist
