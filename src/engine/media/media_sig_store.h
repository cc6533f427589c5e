#pragma once
// The part of the hash cache that the audio and document passes use: one
// signature of one kind per file, valid while the file keeps the size and
// modification time it was stored with. The passes take any store through
// this interface; the hash cache is adapted to it by whoever opens the cache,
// and tests use one in memory.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace plx_media {

class MediaSigStore {
public:
    virtual ~MediaSigStore() = default;
    // The stored signature of (path, kind) when its size equals `size` and its
    // time is the same as `mtime` within 1e-6 s; nothing otherwise, and on any
    // failure. The store does not look into the bytes.
    virtual std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t size, double mtime,
                                                    const QString& kind) = 0;
    // Replaces the size, time and signature of (path, kind). A failed write is
    // dropped; the caller commits and closes the store.
    virtual void set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                               const QByteArray& sig) = 0;
};

}  // namespace plx_media
