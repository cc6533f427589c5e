/*
 * Keeps cache entries in a vector, with a hash index from path to position, and converts them from
 * and to JSON. Loading passes each usable member through set, and saving walks the vector, so
 * order survives a round trip.
 */
#include "store/memory_cache.h"

#include "core/json.h"

namespace plx_persist {

std::optional<CacheEntry> MemoryCache::get(const QString& path) const {
    const auto it = index_.find(path);
    if (it == index_.end()) return std::nullopt;
    return entries_[it->second].second;
}

void MemoryCache::set(const QString& path, const CacheEntry& entry) {
    // The new position is the size before the append. Nothing here removes entries, so stored
    // positions stay valid.
    const auto [it, added] = index_.try_emplace(path, entries_.size());
    if (added) entries_.emplace_back(path, entry);
    else entries_[it->second].second = entry;
}

MemoryCache memory_cache_from_json(QByteArrayView bytes) {
    MemoryCache out;
    auto doc = plx_json::parse(bytes, {.allow_non_finite = true});
    plx_json::Object* top = doc ? doc->if_object() : nullptr;
    if (!top) return out;
    for (const auto& member : *top) {
        const plx_json::Object* o = member.value.if_object();
        // A bad member is skipped alone; the rest still load.
        if (!o) continue;
        const plx_json::Value* size = o->find(u"size");
        const plx_json::Value* mtime = o->find(u"mtime");
        if (!size || !size->is_number() || !mtime || !mtime->is_number()) continue;
        out.set(member.key(), plx_cache::entry_from_json(*o));
    }
    return out;
}

QByteArray memory_cache_to_json(const MemoryCache& cache) {
    plx_json::Writer w;
    w.begin_object();
    for (const auto& [path, entry] : cache.entries()) {
        w.key(path);
        w.write(plx_json::Value(plx_cache::entry_to_json(entry)));
    }
    w.end_object();
    return w.take();
}

}  // namespace plx_persist
