// Any bytes given as a legacy JSON cache file end in a map, never a crash;
// the map written out reads back: the same entries with the same hash lists
// and vectors, in the same order, less those whose size the reading of their
// values turned to null (an entry the store could not read back). Writing
// that map again gives the text it was read from, up to the fact texts that
// each pass trims one layer further.
//
// Input: the file's bytes. Seeds: fuzz_seeds writes <folder>/legacy_cache.

#include "core/json.h"
#include "store/memory_cache.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The map with every fact text peeled as far as trimming goes.
plx_persist::MemoryCache settled(plx_persist::MemoryCache m) {
    plx_persist::MemoryCache out;
    for (auto [path, entry] : m.entries()) {
        for (QString* text : {&entry.camera, &entry.colour_space})
            for (QString next = plx_cache::trim_fact_text(*text); next != *text; next = plx_cache::trim_fact_text(next))
                *text = next;
        out.set(path, entry);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const plx_persist::MemoryCache first = plx_persist::memory_cache_from_json(bytes);
    const QByteArray text = plx_persist::memory_cache_to_json(first);
    check(plx_json::parse(text, {.allow_non_finite = true}).has_value());

    const plx_persist::MemoryCache second = plx_persist::memory_cache_from_json(text);
    std::size_t at = 0;
    for (const auto& [path, entry] : second.entries()) {
        while (at < first.entries().size() && first.entries()[at].first != path) {
            check(!first.entries()[at].second.size);   // only unreadable entries drop out
            ++at;
        }
        check(at < first.entries().size());
        const plx_cache::CacheEntry& before = first.entries()[at].second;
        check(entry.ph == before.ph && entry.dh == before.dh && entry.mrch == before.mrch);
        check(entry.emb == before.emb && entry.cnn == before.cnn && entry.md5 == before.md5);
        check(entry.hv == before.hv && entry.dpi == before.dpi);
        ++at;
    }
    for (; at < first.entries().size(); ++at) check(!first.entries()[at].second.size);

    const QByteArray settled_text = plx_persist::memory_cache_to_json(settled(second));
    check(plx_persist::memory_cache_to_json(settled(plx_persist::memory_cache_from_json(settled_text))) ==
          settled_text);
    return 0;
}
