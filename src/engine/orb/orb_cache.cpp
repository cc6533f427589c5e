/*
 * Keeps the verdict on a pair of pictures in the signature store, so that a pair whose files are
 * unchanged need not be judged again. The probe orders the paths, reads both files' status and
 * looks for a row; on a miss its context is carried through the judging to the store. Two checks
 * guard a row: the store compares the first file's size and time, and the probe compares the
 * second file's with those in the payload.
 */
#include "engine/orb/orb_cache.h"

#include "core/file_identity.h"
#include "engine/media/media_pass.h"
#include "engine/orb/orb_verify.h"
#include "platform/file_identity.h"

#include <QCryptographicHash>

#include <bit>
#include <cstring>

namespace plx_hashing {
namespace {

// The code point at `i`, moving `i` past it; a surrogate without its partner
// is returned as it is.
char32_t next_code_point(const QString& s, qsizetype& i) {
    const char16_t unit = s[i++].unicode();
    if (QChar::isHighSurrogate(unit) && i < s.size() && QChar::isLowSurrogate(s[i].unicode()))
        return QChar::surrogateToUcs4(unit, s[i++].unicode());
    return unit;
}

template <class T>
void put_le(QByteArray& out, T value) {
    // bit_cast needs equal sizes, so only types of 8 bytes or 1 byte compile here.
    auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint8_t>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.append(char((bits >> (8 * i)) & 0xFF));
}

std::uint64_t get_le64(const char* p) {
    std::uint64_t v = 0;
    // Starts at the last byte, the most significant: 02 01 and six zero bytes give 258. The cast
    // to uint8_t keeps a negative char from setting all the higher bits.
    for (int i = 7; i >= 0; --i) v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

struct Status {
    std::int64_t size;
    double mtime;
};

std::optional<Status> status_of(const QString& path) {
    const auto st = plx_platform::entry_status(path, /*follow=*/true);
    if (!st) return std::nullopt;
    return Status{st->size, st->mtime};
}

}  // namespace

bool code_point_less(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = next_code_point(a, i), cb = next_code_point(b, j);
        if (ca != cb) return ca < cb;
    }
    // One text has run out: "a" comes before "ab", while equal texts give false, as a strict order
    // requires.
    return i == a.size() && j < b.size();
}

QString orb_verdict_kind(const QString& other_path) {
    // QString's UTF-8 encoder writes "?" for a surrogate without its partner.
    const QByteArray digest = QCryptographicHash::hash(other_path.toUtf8(), QCryptographicHash::Sha1);
    // 16 hex digits are 64 bits of the digest. Should two paths share them, they share a row, and
    // only the size and time in its payload tell them apart.
    return QString::fromLatin1(plx_media::ORB_VERDICT_PREFIX) + QString::fromLatin1(digest.toHex().left(16));
}

QByteArray orb_verdict_payload(std::int64_t size_b, double mtime_b, OrbVerdict verdict) {
    QByteArray out;
    out.reserve(ORB_VERDICT_BYTES);
    put_le(out, size_b);
    put_le(out, mtime_b);
    out.append(char(verdict.kind));
    return out;
}

std::optional<OrbVerdictRow> parse_orb_verdict(const QByteArray& payload) {
    // The length is checked first, so that reading byte 16 below stays within the payload.
    if (payload.size() != ORB_VERDICT_BYTES) return std::nullopt;
    const char* p = payload.constData();
    const auto flag = std::uint8_t(p[16]);
    if (flag > OrbVerdict::CannotTell) return std::nullopt;
    return OrbVerdictRow{std::bit_cast<std::int64_t>(get_le64(p)), std::bit_cast<double>(get_le64(p + 8)),
                         OrbVerdict(OrbVerdict::Kind(flag))};
}

OrbCacheProbe _orb_cache_probe(const QString& a, const QString& b, plx_media::MediaSigStore* cache) {
    try {
        // Both argument orders lead to the same pa and pb, and so to one row per pair.
        const bool swap = code_point_less(b, a);
        const QString& pa = swap ? b : a;
        const QString& pb = swap ? a : b;
        const auto sa = status_of(pa);
        const auto sb = sa ? status_of(pb) : std::nullopt;
        if (!sa || !sb) return {};
        OrbCacheProbe probe;
        probe.context = OrbCacheContext{pa, pb, sa->size, sa->mtime, sb->size, sb->mtime, orb_verdict_kind(pb)};
        const auto stored = plx_media::read_media_sig(cache, pa, sa->size, sa->mtime, probe.context->kind);
        // A miss still returns the context, which the caller needs to store its new verdict.
        if (!stored) return probe;
        const auto row = parse_orb_verdict(*stored);
        if (row && row->size_b == sb->size && plx_const::mtime_same(row->mtime_b, sb->mtime))
            probe.verdict = row->verdict;
        return probe;
    } catch (...) {
        return {};
    }
}

void _orb_cache_store(const OrbCacheContext& context, plx_media::MediaSigStore* cache, OrbVerdict verdict) {
    try {
        plx_media::write_media_sig(cache, context.pa, context.size_a, context.mtime_a, context.kind,
                                   orb_verdict_payload(context.size_b, context.mtime_b, verdict));
    } catch (...) {
    }
}

OrbVerdict _orb_judge_cached(const QString& a, const QString& b, plx_media::MediaSigStore* cache, OrbFeatureMemo* memo) {
    if (!cache) return _orb_judge(a, b, memo);
    const OrbCacheProbe probe = _orb_cache_probe(a, b, cache);
    if (!probe.context) return _orb_judge(a, b, memo);
    if (probe.verdict) return *probe.verdict;
    // Judged in the stored order, so the answer does not depend on which path the caller named
    // first.
    const OrbVerdict verdict = _orb_judge(probe.context->pa, probe.context->pb, memo);
    // The context holds the status read before the judging. If a file's size or time changed
    // meanwhile, the row no longer matches and the next probe passes it over.
    _orb_cache_store(*probe.context, cache, verdict);
    return verdict;
}

bool _orb_verify_cached(const QString& a, const QString& b, plx_media::MediaSigStore* cache, OrbFeatureMemo* memo) {
    return bool(_orb_judge_cached(a, b, cache, memo));
}

}  // namespace plx_hashing
