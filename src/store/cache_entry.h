#pragma once
// CacheEntry: one row of the hash cache as it travels between the store and
// its callers (the scan's reuse, the write-back of deep results, the
// in-memory fall-back that holds the same entries when the database cannot
// be opened).
//
// The fields are the entry's 28 keys, in their order. Every field may be
// null ("not stored"); reading a row fills all of them, writing takes any
// subset. Lists are SharedArrays, so an entry handed on shares them.
//
// The key names are part of the interface: the legacy JSON cache and the
// in-memory fall-back hold entries as JSON objects under these names.
// entry_from_json() takes either spelling of the two renamed keys ("exp" or
// "exposure", "cspace" or "colour_space"); entry_to_json() writes the
// reading names.

#include "core/digest.h"
#include "core/json.h"
#include "core/models.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace plx_cache {

using plx_models::Dpi;
using plx_models::FloatVec;
using plx_models::HashList;
using plx_models::OptReal;
using plx_models::RealList;

// Longest camera and colour-space text kept; longer ones are cut.
inline constexpr int FACT_TEXT_MAX = 80;

struct CacheEntry {
    OptReal size;                                   // bytes; a row without one reads as a miss
    OptReal mtime;                                  // seconds since the epoch; required as size
    OptReal w;                                      // pixels (0 in a digest-only row)
    OptReal h;
    OptReal sharp;
    HashList ph = HashList::empty_list();           // never null: no hashes is an empty list
    HashList dh = HashList::empty_list();
    bool sim = false;                               // made with similar matching on
    bool rot = false;                               // rotation variants made
    bool crop = false;                              // crop variants made
    std::optional<std::uint64_t> ssh;
    HashList mrch = HashList::null_list();
    std::optional<std::uint64_t> pbhf;
    FloatVec emb = FloatVec::null_list();
    std::optional<std::uint64_t> fft;
    HashList vid_temporal = HashList::null_list();
    QString hv;                                     // recipe tag; a null QString is null
    FloatVec cnn = FloatVec::null_list();
    std::optional<std::int64_t> face_count;
    HashList phash_rots = HashList::null_list();
    std::optional<plx_const::Digest> md5;
    RealList vcolor = RealList::null_list();        // finite numbers only are ever stored
    OptReal vsecs;
    OptReal exposure;                               // column "exp"
    Dpi dpi;
    QString camera;                                 // ≤ 80 characters; null QString is null
    QString colour_space;                           // column "cspace"; as camera
    OptReal created;

    friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

// The 28 keys in order.
inline constexpr std::array<const char*, 28> ENTRY_KEYS = {
    "size", "mtime", "w", "h", "sharp", "ph", "dh", "sim", "rot", "crop",
    "ssh", "mrch", "pbhf", "emb", "fft", "vid_temporal", "hv", "cnn", "face_count", "phash_rots",
    "md5", "vcolor", "vsecs", "exposure", "dpi", "camera", "colour_space", "created"};

// The text a camera or colour-space value is kept as: white space, then NUL
// characters, then white space again trimmed at both ends, cut to 80
// characters (code points); a null QString when nothing is left.
QString trim_fact_text(QStringView text);

// An entry from a JSON object (the legacy cache file, the in-memory
// fall-back). Absent keys are null. A value the store could not read back
// if it were written as given (a hash list holding a non-integer, a flag of
// 2, a text size) makes the whole entry unreadable, as its row would be: its
// size becomes null, so it is stored but reads as a miss. Values whose
// reading is lenient (emb, cnn, dpi, camera, colour space) just become null.
CacheEntry entry_from_json(const plx_json::Object& object);

// The entry as a JSON object under the 28 keys in order: float vectors as
// arrays of numbers, the DPI pair as a two-element array, the digest as its
// hex text, null fields as null.
plx_json::Object entry_to_json(const CacheEntry& entry);

}  // namespace plx_cache
