#pragma once
// The near-duplicate document pass: documents that say nearly the same thing
// in different files (saved again, exported to another format, lightly
// edited). Each document's text (document_text.h) is reduced to a 64-bit
// simhash; documents whose hashes differ in at most `max_dist` bits form a
// "document" group, or join an existing set that already holds a matching
// document. E-mails carry an identity (their Message-ID): two different
// identities never share a group.
//
// Cost: one text extraction and simhash per document not in the signature
// store, then every pair compared by one population count (6,000 documents:
// 18 million pairs). Runs on the calling thread.

#include "core/kinds.h"
#include "engine/media/media_pass.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_media {

inline constexpr std::int64_t DOC_SIMILAR_MAX = 6000;   // default cap on candidate documents
inline constexpr int DOC_MAX_DIST = 12;                  // most differing bits of a match
const plx_const::ExtSet& _MAIL_EXTS();

// The simhash of a text: lower-cased words (maximal runs of letters, digits
// and underscores of any script), their 3-word shingles and the "c:"
// 5-character shingles of the words joined by spaces, as a set; each hashed
// to the first 8 bytes of its MD5 read big-endian; bit b set when more than
// half of the hashes have it. Nothing for fewer than 4 words or 2 shingles.
std::optional<std::uint64_t> _simhash(QStringView text);

// The "doc_sig5" payload: the hash as 8 bytes, little-endian. Any other
// length reads as absent.
QByteArray doc_sig_payload(std::uint64_t sig);
std::optional<std::uint64_t> doc_sig_from_payload(const QByteArray& payload);

// An e-mail's Message-ID, bracketed, trimmed and lower-cased; nothing for
// any other file, a mail without one, or a read error.
std::optional<QString> _doc_identity(const QString& path);
// True when either identity is absent or they are equal.
bool _same_identity(const std::optional<QString>& a, const std::optional<QString>& b);

struct DocSimilarOptions {
    int max_dist = DOC_MAX_DIST;
    std::int64_t cap = DOC_SIMILAR_MAX;                 // more candidates skip the pass
    MediaSigStore* cache = nullptr;                     // signatures read and written here
    AbortFn abort_cb;                                   // before each file and rows 0, 64, 128, …
    ProgressFn progress_cb;                             // every 10 files, from 20 files on
    CapFn cap_cb;                                       // told (n, cap) when the pass is skipped
    std::vector<plx_models::PhotoSet>* result_groups = nullptr;   // anchors; receives attachments
    plx_models::PhotoList* attached_out = nullptr;      // every document attached to an existing set
};

// New "document" groups of uncovered documents whose simhashes lie within
// `max_dist` bits of each other. The first covered document of each plain
// set of `result_groups` anchors that set (anchors are never dropped); a
// candidate in a clique with anchors goes to the set of the nearest one,
// which becomes a "document" group in place. Groups are cliques: every two
// members match and have the same identity. An abort returns an empty list
// with every set unchanged; a store that fails is a miss.
std::vector<plx_models::PhotoSet> _doc_similar_groups(const plx_models::PhotoList& infos,
                                                       const PathSet& covered_paths = {},
                                                       const DocSimilarOptions& options = {});

namespace detail {

// The components of the graph linking every two signatures within
// `max_dist` bits, ordered by their lowest member, members ascending; only
// those of two or more. Nothing when `abort_cb` stops it (asked before rows
// 0, 64, 128, …).
std::optional<std::vector<std::vector<std::uint32_t>>> near_components(const std::vector<std::uint64_t>& sigs,
                                                                       int max_dist, const AbortFn& abort_cb);

// The simhash's parts, for the benchmark's floor: the distinct shingles of a
// text as UTF-8 ("c:" prefix included), and the hash of one shingle.
std::vector<QByteArray> distinct_shingles(QStringView text);
std::uint64_t shingle_hash(const char* data, std::size_t n);

}  // namespace detail
}  // namespace plx_media
