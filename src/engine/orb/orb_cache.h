#pragma once
// ORB verdicts kept across runs (module plx_hashing), as media signatures of
// the hash cache: a verdict is stored under the smaller path pa of the pair
// (by code points) with pa's size and time, under the kind "orbv2:" and 16
// hex digits of the SHA-1 of the other path pb, with a 17-byte payload of
// pb's size (int64), pb's time (float64) and the verdict (uint8: 1 one
// picture, 0 different, 2 cannot tell), all little-endian. It stays valid
// while both files keep size and time. The verdicts of "orbv1:" said only
// that two pictures showed one scene; such rows are left to the cache's
// pruning of retired kinds.
//
// The cache routines run on the caller's thread with the caller's store
// connection; the verification itself (_orb_verify) may run elsewhere in
// between, which is why the probe, the verification and the store are
// separate steps. Nothing throws: a store that fails is a miss, a write that
// fails is dropped.

#include "engine/media/media_sig_kinds.h"
#include "engine/media/media_sig_store.h"
#include "engine/orb/orb_verify.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace plx_hashing {

// The verdict kinds' prefix is plx_media::ORB_VERDICT_PREFIX, registered with
// every other signature kind at start-up (register_media_sig_kinds); this is
// that prefix without its colon.
inline constexpr char ORB_VERDICT_KIND[] = "orbv2";
inline constexpr int ORB_VERDICT_BYTES = 17;

// Everything a verdict of (pa, pb) is stored and checked under.
struct OrbCacheContext {
    QString pa, pb;   // pa ≤ pb by code points
    std::int64_t size_a = 0;
    double mtime_a = 0.0;
    std::int64_t size_b = 0;
    double mtime_b = 0.0;
    QString kind;
    friend bool operator==(const OrbCacheContext&, const OrbCacheContext&) = default;
};

struct OrbCacheProbe {
    std::optional<OrbCacheContext> context;   // empty when either file's status cannot be read
    std::optional<OrbVerdict> verdict;        // the stored verdict, when one is valid
};

// Orders the pair, reads both files' status and asks `cache` for pa's
// verdict row; a row counts only when its payload is 17 bytes, its size is
// pb's and its time is pb's (within 1e-6 s). A null cache gives the context
// and no verdict.
OrbCacheProbe _orb_cache_probe(const QString& a, const QString& b, plx_media::MediaSigStore* cache);
// Writes the verdict of the context's pair.
void _orb_cache_store(const OrbCacheContext& context, plx_media::MediaSigStore* cache, OrbVerdict verdict);
// The stored verdict when there is a valid one; else _orb_verify(pa, pb),
// stored before it is returned. Without a cache, or when a file's status
// cannot be read, just _orb_verify(a, b). The verifications take their
// features from `memo` when one is given (orb_verify.h).
bool _orb_verify_cached(const QString& a, const QString& b, plx_media::MediaSigStore* cache = nullptr,
                        OrbFeatureMemo* memo = nullptr);
// The same with _orb_judge's three answers, each stored as it is.
OrbVerdict _orb_judge_cached(const QString& a, const QString& b, plx_media::MediaSigStore* cache,
                             OrbFeatureMemo* memo = nullptr);

// ---- the stored form ---------------------------------------------------------

// "orbv2:" and the first 16 lower-case hex digits of the SHA-1 of `other_path`
// in UTF-8, where a character that cannot be encoded becomes "?".
QString orb_verdict_kind(const QString& other_path);
QByteArray orb_verdict_payload(std::int64_t size_b, double mtime_b, OrbVerdict verdict);
struct OrbVerdictRow {
    std::int64_t size_b;
    double mtime_b;
    OrbVerdict verdict;
};
// Nothing for any length but 17 bytes, or a verdict byte other than 0, 1 or 2.
std::optional<OrbVerdictRow> parse_orb_verdict(const QByteArray& payload);

// a < b comparing Unicode code points (QString's < compares UTF-16 units,
// which puts U+E000..U+FFFF after every character above U+FFFF). A lone
// surrogate counts as its own value.
bool code_point_less(const QString& a, const QString& b);

}  // namespace plx_hashing
