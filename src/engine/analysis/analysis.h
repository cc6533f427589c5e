#pragma once
// The per-file analysis (module plx_hashing): one file the scan could not
// serve from the hash cache, opened once, turned into its analysis record.
// A file that can be read but not decoded still gets a record, the
// exact-only stub, so that it takes part in byte-exact matching; a file that
// is gone, unreadable or empty gets none.
//
// The arguments and the record are plain values so that they cross a process
// boundary (pipeline/pool_codec.h carries both as CBOR).
//
// Threads: analyze_one shares nothing between calls and may run on any
// number of threads and processes at once. Nothing here throws.

#include "core/models.h"
#include "engine/decode/opened_image.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace plx_hashing {

using plx_models::Dpi;
using plx_models::FloatVec;
using plx_models::HashList;
using plx_models::OptReal;
using plx_models::RealList;

// The argument tuple of analyze_one. A tuple has at least five positions;
// positions 8 and 9 may be missing.
struct AnalysisArgs {
    QString path;                      // 0: a file path or a member key
    bool find_similar = false;         // 1: the visual signatures; else only size, dimensions, dates, facts
    bool detect_rotation = false;      // 2: rotation and mirror variants, rotation hashes
    bool detect_crop = false;          // 3: the crop windows
    std::array<bool, 4> unread{};      // 4..7: passed as false by every caller, never read
    std::optional<bool> fast_thumb;    // 8: the EXIF-thumbnail shortcut for JPEG; missing counts as true
    std::optional<bool> ai_embed;      // 9: the neural embedding of a still; missing counts as false

    bool wants_fast_thumb() const { return fast_thumb.value_or(true); }
    bool wants_ai_embed() const { return ai_embed.value_or(false); }
    // How many positions the tuple has: 8 plus those of 8 and 9 that are
    // given (a position 9 implies a position 8).
    int positions() const { return ai_embed ? 10 : fast_thumb ? 9 : 8; }
    friend bool operator==(const AnalysisArgs&, const AnalysisArgs&) = default;
};

inline constexpr int RECORD_POSITIONS = 24;
// No record with fewer positions is made; readers take shorter ones.
inline constexpr int RECORD_MIN_POSITIONS = 8;

// The analysis record: the fields of PhotoInfo in its order, without
// `embedding` and `ai_attached`, and the reason last. A null list, hash or
// text is "none"; an empty list is "computed, nothing found".
struct AnalysisRecord {
    QString path;                                      // 0
    std::int64_t size = 0;                             // 1: bytes; a member's from its archive's index
    std::int32_t width = 0;                            // 2: 0 when unknown
    std::int32_t height = 0;                           // 3
    double mtime = 0.0;                                // 4: a member's is its archive's
    HashList phash_ints = HashList::empty_list();      // 5
    HashList dhash_ints = HashList::empty_list();      // 6
    OptReal sharpness;                                 // 7
    std::optional<std::int32_t> face_count;            // 8: always null here
    std::optional<Hash> ssh_hash;                      // 9: filled by the deep analysis
    HashList mrch_hashes = HashList::null_list();      // 10: as ssh_hash
    std::optional<Hash> pbhf_hash;                     // 11: as ssh_hash
    HashList phash_rotations = HashList::empty_list(); // 12
    std::optional<Hash> fft_hash;                      // 13
    HashList video_temporal = HashList::null_list();   // 14
    FloatVec cnn_emb = FloatVec::null_list();          // 15
    RealList video_color = RealList::null_list();      // 16
    OptReal video_secs;                                // 17
    OptReal exposure;                                  // 18
    Dpi dpi;                                           // 19
    QString camera;                                    // 20: null QString for none
    QString colour_space;                              // 21
    OptReal created;                                   // 22: null for members
    QString reason;                                    // 23: why a stub is one; null otherwise

    friend bool operator==(const AnalysisRecord&, const AnalysisRecord&) = default;
};

// ---- the analysis -----------------------------------------------------------

// The record of one file, the exact-only stub of a readable file that could
// not be analysed, or nothing for a file that is unreadable, empty or gone.
std::optional<AnalysisRecord> analyze_one(const AnalysisArgs& args);

// The stub record: empty hash lists, null signatures; a video's temporal and
// colour lists empty and its duration 0.0 (so the cache's retry rule does not
// analyse it again at every scan); every stub's colour list empty; created
// read afresh for a file, null for a member.
AnalysisRecord _exact_only_stub(const QString& path, std::int64_t size, double mtime, bool is_video = false,
                                std::int32_t width = 0, std::int32_t height = 0, const QString& reason = {});

// ---- failures ---------------------------------------------------------------

// An error as the analysis names it: the kind (ImageError's kinds, the
// decoders' own) and its message.
using AnalysisError = ImageError;
// The kind of the system's input/output errors.
inline constexpr char ERROR_IO[] = "OSError";
inline constexpr int REASON_MAX = 80;

// The kind name, ": " and the message's first line with quoted parts and
// the white space before them removed, digit runs as "N", cut to 77
// characters and "…" beyond 80; the kind alone for an empty message. Equal
// failures of different files give one reason.
QString fail_reason(const AnalysisError& error);

// ---- file status of files and members --------------------------------------

// The status of an archive member: its declared size and its archive's time.
// (The fields are not called st_size and st_mtime: <sys/stat.h> makes
// st_mtime a macro.)
struct _MemberStat {
    std::int64_t size = 0;
    double mtime = 0.0;
    friend bool operator==(const _MemberStat&, const _MemberStat&) = default;
};

// The status the analysis reads: a file's from the system, a member's from
// its archive's index.
struct StatFor {
    std::int64_t size = 0;
    double mtime = 0.0;
    bool member = false;   // a _MemberStat: no creation time
    _MemberStat member_stat() const { return {size, mtime}; }
};

// The file's status (links followed) or the member's; an OSError
// "archive member not in its index: {key}" for a member its archive does
// not list, the system's words for a file that cannot be examined.
std::variant<StatFor, AnalysisError> _stat_for(const QString& path);

// One byte of the file can be read (never blocking on a named pipe); for a
// member key, one byte of its archive can and the archive lists the member.
bool _is_readable(const QString& path);

}  // namespace plx_hashing
