/*
 * Passes signature reads and writes to the hash cache with their arguments unchanged. The adapter
 * holds the cache by reference, so the cache must outlive it.
 */
#include "engine/media/media_sig_cache.h"

#include "store/hash_cache.h"

namespace plx_media {

std::optional<QByteArray> HashCacheSigStore::get_media_sig(const QString& path, std::int64_t size, double mtime,
                                                           const QString& kind) {
    return cache_.get_media_sig(path, size, mtime, kind);
}

void HashCacheSigStore::set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                                      const QByteArray& sig) {
    cache_.set_media_sig(path, size, mtime, kind, sig);
}

}  // namespace plx_media
