// Any stored values given to the hash cache's row decoder end with an entry
// or a reason, never a crash or a read outside the values; the fast reading
// of hash lists agrees with the JSON reader on every text; an entry that
// reads is written to a JSON object that reads back as the same entry (its
// fact texts trimmed once more).
//
// Input: the row's values separated by 0xFF bytes; the first byte of each
// value picks its kind (null, integer, real, text, blob), the rest are its
// bytes (integers and reals take eight of them).

#include "core/json.h"
#include "store/cache_codec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using plx_cache::detail::StoredValue;

void check(bool ok) {
    if (!ok) std::abort();
}

StoredValue value_of(QByteArrayView chunk) {
    if (chunk.isEmpty()) return StoredValue::null();
    const QByteArrayView rest = chunk.sliced(1);
    std::uint64_t bits = 0;
    std::memcpy(&bits, rest.data(), std::min<std::size_t>(8, std::size_t(rest.size())));
    switch (std::uint8_t(chunk[0]) % 5) {
    case 1: return StoredValue::of_int(std::int64_t(bits));
    case 2: {
        double d;
        std::memcpy(&d, &bits, 8);
        return StoredValue::of_real(d);
    }
    case 3: return StoredValue::of_text(rest);
    case 4: return StoredValue::of_blob(rest);
    default: return StoredValue::null();
    }
}

// The hash-list rule applied by the JSON reader alone.
std::optional<std::vector<std::uint64_t>> by_reader(QByteArrayView text) {
    const auto doc = plx_json::parse(text, {.allow_non_finite = true});
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<std::uint64_t> out;
    for (const plx_json::Value& e : doc->as_array()) {
        const auto u = e.is_integer() ? e.to_uint64() : std::nullopt;
        if (!u) return std::nullopt;
        out.push_back(*u);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    QString why;
    const auto fast = plx_cache::detail::parse_hash_list(bytes, &why);
    const auto slow = by_reader(bytes);
    check(fast.has_value() == slow.has_value());
    if (fast) check(fast->to_vector() == *slow);
    else check(!why.isEmpty());

    std::vector<StoredValue> row;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= bytes.size() && row.size() < 28; ++i) {
        if (i == bytes.size() || std::uint8_t(bytes[i]) == 0xff) {
            row.push_back(value_of(bytes.sliced(from, i - from)));
            from = i + 1;
        }
    }
    while (row.size() < 28) row.push_back(StoredValue::null());
    for (const std::size_t n : {std::size_t(10), std::size_t(28)}) {
        QString reason;
        const auto entry = plx_cache::detail::decode_entry(std::span(row.data(), n), &reason);
        if (!entry) {
            check(!reason.isEmpty());
            continue;
        }
        check(entry->size.has_value() && entry->mtime.has_value());
        plx_cache::CacheEntry again = plx_cache::entry_from_json(plx_cache::entry_to_json(*entry));
        // The fact texts are trimmed again on the way: white space, NULs,
        // white space peel one layer per pass.
        check(again.camera == plx_cache::trim_fact_text(entry->camera));
        check(again.colour_space == plx_cache::trim_fact_text(entry->colour_space));
        again.camera = entry->camera;
        again.colour_space = entry->colour_space;
        // Reals compare through the JSON text: a NaN equals nothing.
        check(plx_json::dump(plx_cache::entry_to_json(again)) == plx_json::dump(plx_cache::entry_to_json(*entry)));
    }
    return 0;
}
