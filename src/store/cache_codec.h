#pragma once
// Module-internal: how a CacheEntry is written to and read from the columns
// of table `files`. No other folder includes this header.
//
// Encodings: unsigned 64-bit hashes in their two's-complement signed form;
// hash lists as one-line JSON arrays ("[1, 2, 3]"); float vectors as packed
// little-endian IEEE single floats without a header; DPI as "300x300".
//
// Reading is strict where a wrong value would mislead a scan (sizes, times,
// flags, hash lists) and lenient where it cannot (vectors, DPI, texts): a
// row that fails gives a reason in the fixed words the log uses, never a
// crash, whatever the stored bytes.

#include "store/cache_entry.h"
#include "store/sqlite.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace plx_cache::detail {

// Number of value columns read by the full select and by the fallback that
// stops after `crop`.
inline constexpr int ENTRY_COLUMNS = 28;
inline constexpr int LEGACY_COLUMNS = 10;

// Column names of the 28 keys, in order ("exp" and "cspace" for the two
// renamed keys).
inline constexpr std::array<const char*, ENTRY_COLUMNS> ENTRY_COLUMN_NAMES = {
    "size", "mtime", "w", "h", "sharp", "ph", "dh", "sim", "rot", "crop",
    "ssh", "mrch", "pbhf", "emb", "fft", "vid_temporal", "hv", "cnn", "face_count", "phash_rots",
    "md5", "vcolor", "vsecs", "exp", "dpi", "camera", "cspace", "created"};

// One stored value as SQLite hands it out; `bytes` (TEXT as UTF-8, or BLOB)
// points into the statement and lives until its next step.
struct StoredValue {
    plx_store::ColumnType type = plx_store::ColumnType::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    QByteArrayView bytes;

    static StoredValue null() { return {}; }
    static StoredValue of_int(std::int64_t v) { return {plx_store::ColumnType::Integer, v, 0.0, {}}; }
    static StoredValue of_real(double v) { return {plx_store::ColumnType::Float, 0, v, {}}; }
    static StoredValue of_text(QByteArrayView utf8) { return {plx_store::ColumnType::Text, 0, 0.0, utf8}; }
    static StoredValue of_blob(QByteArrayView b) { return {plx_store::ColumnType::Blob, 0, 0.0, b}; }
    static StoredValue of_column(const plx_store::Statement& st, int column);
};

// Decodes the values of one row: 28 of them, or the first 10 (the keys from
// `ssh` on are then null). nullopt with *why set (when given) when the row
// cannot be read.
std::optional<CacheEntry> decode_entry(std::span<const StoredValue> values, QString* why);

// ---- Encodings -------------------------------------------------------------

inline std::int64_t to_signed(std::uint64_t v) { return static_cast<std::int64_t>(v); }
inline std::uint64_t to_unsigned(std::int64_t v) { return static_cast<std::uint64_t>(v); }

QByteArray hash_list_json(const HashList& list);           // "[]" for null or empty
// Numbers as the shortest text that reads back the same; nullopt when the
// list holds a non-finite value (the store writes that list as null).
std::optional<QByteArray> real_list_json(const RealList& list);
QByteArray pack_floats(const FloatVec& v);                  // little-endian, 4 bytes each
std::optional<FloatVec> unpack_floats(QByteArrayView bytes);   // nullopt unless a multiple of 4
QString dpi_text(Dpi dpi);                                  // "" for null
Dpi parse_dpi(QStringView text);                            // null unless "<1..20000>x<1..20000>"

// The first `n` characters of a text, a surrogate pair counting as one.
QString first_chars(QStringView text, int n);

// A hash list from its JSON text: the array we write is read on a fast path,
// anything else by the JSON reader (for its exact failure words).
std::optional<HashList> parse_hash_list(QByteArrayView text, QString* why);

// Binds the entry's 28 values to parameters first … first + 27, in order.
void bind_entry(plx_store::Statement& st, int first, const CacheEntry& entry);

}  // namespace plx_cache::detail
