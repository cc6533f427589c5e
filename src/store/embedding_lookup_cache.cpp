// The hash cache's side of the embedding lookup, kept apart so that the
// store it reads can be plugged in here alone.

#include "store/embedding_lookup.h"

namespace plx_persist {

// This library holds no hash-cache store yet: nothing to read from.
std::unique_ptr<EmbeddingLookup> open_cache_embeddings() { return nullptr; }

}  // namespace plx_persist
