#pragma once
// The hash cache seen as a signature store for the passes. The adapter only
// forwards: the caller owns the cache, commits and closes it.

#include "engine/media/media_sig_store.h"

namespace plx_cache {
class HashCache;
}

namespace plx_media {

class HashCacheSigStore final : public MediaSigStore {
public:
    explicit HashCacheSigStore(plx_cache::HashCache& cache) : cache_(cache) {}
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t size, double mtime,
                                            const QString& kind) override;
    void set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                       const QByteArray& sig) override;

private:
    plx_cache::HashCache& cache_;
};

}  // namespace plx_media
