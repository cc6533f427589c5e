/*
 * Groups text documents whose contents are nearly alike. Each candidate's text is reduced to a
 * 64-bit signature, taken from the cache or computed from overlapping runs of words and characters
 * and then stored. Signatures within max_dist bits are linked into components, and each component
 * is split into cliques in which every pair is close and no two mail ids disagree. Candidates in a
 * clique with a document of an existing result group are attached to that group; a clique without
 * one becomes a new related group. The shingle buffers belong to the thread, so one text must be
 * finished before the next is shingled.
 */
#include "engine/documents/document_pass.h"
#include "core/union_find.h"
#include "core/text_space.h"

#include "core/cpu_paths.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/utf8_out.h"
#include "engine/documents/document_text.h"
#include "engine/media/media_sig_kinds.h"

// The one-shot MD5 of OpenSSL's low-level interface: a context on the stack
// and no provider lookup, which is most of the cost of hashing shingles of a
// few bytes (BM_Simhash against BM_SimhashShingleMd5 in bench/).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <thread>

namespace plx_media {
namespace {

using plx_const::put_utf8;
using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

// Shorter runs report no progress. Longer ones report at every tenth index and at the last: 25
// files give 1, 11, 21 and 25.
constexpr std::size_t PROGRESS_MIN_FILES = 20;
constexpr std::size_t PROGRESS_EVERY = 10;
constexpr std::size_t ROW_ABORT_EVERY = 64;
constexpr qsizetype IDENTITY_CHARS = 65'536;

// Combining marks and punctuation are not word characters, so they end a word. The ASCII tests
// come first to spare most Latin text the category lookup.
bool is_word_char(char32_t cp) {
    if (cp == U'_') return true;
    if (cp < 0x80) return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Bytes past n stay zero, and memcpy allows p to be unaligned.
std::uint64_t load_le(const char* p, std::size_t n) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, std::min<std::size_t>(n, 8));
    return v;
}

// A quick hash for the set of shingles (not the signature's MD5).
std::uint64_t quick_hash(const char* p, std::size_t n, bool chars) {
    // Length and kind go into the seed, so a word shingle and a character shingle with the same
    // bytes start from different values.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull) ^ (chars ? 0xC4CEB9FE1A85EC53ull : 0);
    for (; n >= 8; p += 8, n -= 8) {
        h ^= load_le(p, 8);
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (n) h ^= load_le(p, n);
    // Every input bit reaches the low bits the table indexes by.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// Each byte value spread into eight bytes of 0 or 1, lowest bit first: a
// hash adds its bits to 64 byte counters in eight additions.
constexpr std::array<std::uint64_t, 256> BIT_SPREAD = [] {
    std::array<std::uint64_t, 256> t{};
    // Bit b of v becomes the value 1 in byte b: v = 5 has bits 0 and 2 set and gives 0x10001.
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned b = 0; b < 8; ++b)
            if (v & (1u << b)) t[v] |= std::uint64_t(1) << (8 * b);
    return t;
}();

// How many hashes have each of the 64 bits set.
class BitCounts {
public:
    void add(std::uint64_t h) {
        // Byte i of the hash selects the spread word for bits 8i to 8i+7, so each counter grows by
        // 0 or 1. One addition too many before a flush would carry into the neighbouring bit's
        // counter.
        for (int i = 0; i < 8; ++i) bytes_[i] += BIT_SPREAD[(h >> (8 * i)) & 0xFF];
        if (++pending_ == 255) flush();   // byte counters hold at most 255
    }
    std::uint32_t ones(int bit) {
        // Up to 254 hashes may still sit in the byte counters. After the first call there is
        // nothing pending, and further flushes add zeros.
        flush();
        return totals_[std::size_t(bit)];
    }

private:
    void flush() {
        for (int i = 0; i < 8; ++i) {
            for (int b = 0; b < 8; ++b) totals_[std::size_t(8 * i + b)] += std::uint32_t((bytes_[i] >> (8 * b)) & 0xFF);
            bytes_[i] = 0;
        }
        pending_ = 0;
    }
    std::array<std::uint64_t, 8> bytes_{};
    std::array<std::uint32_t, 64> totals_{};
    int pending_ = 0;
};

// What one simhash needs, kept between calls on a thread.
struct Scratch {
    std::string line;                    // the words joined by spaces, UTF-8
    std::vector<std::uint32_t> offsets;  // byte offset of each code point of the line, and its end
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;   // byte ranges
    struct Shingle {
        // A byte range in `line`, not a copy: it holds only until shingle() next runs on this
        // thread.
        std::uint32_t start, length;
        bool chars;
        std::uint64_t quick;
    };
    std::vector<Shingle> distinct;
    std::vector<std::uint32_t> table;    // open addressing: index + 1 into distinct, 0 empty
};

// One object per thread needs no lock, and its buffers keep their capacity from one document to
// the next.
Scratch& scratch() {
    static thread_local Scratch s;
    return s;
}

// Fills the scratch with the text's words and distinct shingles; false for
// fewer than 4 words.
bool shingle(QStringView text, Scratch& s) {
    const QString lower = text.toString().toLower();
    s.line.clear();
    s.offsets.clear();
    s.words.clear();
    s.distinct.clear();
    bool in_word = false;
    const qsizetype n = lower.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = lower[i].unicode();
        // A surrogate pair is read as one code point. A lone surrogate is left as it is and, not
        // being a letter or number, separates words.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && lower[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(char16_t(cp), lower[++i].unicode());
        if (!is_word_char(cp)) {
            if (in_word) s.words.back().second = std::uint32_t(s.line.size());
            in_word = false;
            continue;
        }
        if (!in_word) {
            if (!s.words.empty()) {
                // The joining space gets an offset of its own, because character shingles count it
                // as a code point.
                s.offsets.push_back(std::uint32_t(s.line.size()));
                s.line.push_back(' ');
            }
            // The end is written as 0 here and filled in when a separator or the end of the text
            // is reached.
            s.words.emplace_back(std::uint32_t(s.line.size()), 0);
            in_word = true;
        }
        s.offsets.push_back(std::uint32_t(s.line.size()));
        put_utf8(s.line, cp);
    }
    if (in_word) s.words.back().second = std::uint32_t(s.line.size());
    // The closing offset lets the last run of five find its end. "Ab, cd" becomes "ab cd" with
    // words 0-2 and 3-5 and offsets 0 to 5.
    s.offsets.push_back(std::uint32_t(s.line.size()));
    if (s.words.size() < 4) return false;

    const std::size_t chars = s.offsets.size() - 1;
    // An upper bound on the insertions: one per three consecutive words and one per second code
    // point that has five left. Ten words over 59 code points give 8 + 28 = 36, hence a table of
    // 128. Staying at most half full guarantees that the probing below meets an empty slot.
    const std::size_t most = (s.words.size() - 2) + (chars >= 5 ? (chars - 5) / 2 + 1 : 0);
    std::size_t table_size = 16;
    while (table_size < 2 * most) table_size <<= 1;
    s.table.assign(table_size, 0);
    const char* line = s.line.data();
    auto insert = [&](std::uint32_t start, std::uint32_t length, bool is_chars) {
        const std::uint64_t quick = quick_hash(line + start, length, is_chars);
        // The table size is a power of two, so the mask wraps the linear probe round to the start.
        for (std::size_t at = quick & (table_size - 1);; at = (at + 1) & (table_size - 1)) {
            const std::uint32_t slot = s.table[at];
            if (slot == 0) {
                s.distinct.push_back({start, length, is_chars, quick});
                // The size after the push is the new index plus one, which keeps 0 free to mean
                // empty.
                s.table[at] = std::uint32_t(s.distinct.size());
                return;
            }
            const auto& other = s.distinct[slot - 1];
            // The cheap fields are compared first; only equal bytes make a duplicate, so a
            // collision of quick hashes loses no shingle.
            if (other.quick == quick && other.length == length && other.chars == is_chars &&
                std::memcmp(line + other.start, line + start, length) == 0)
                return;
        }
    };
    // The range runs from the start of the first word to the end of the third, joining spaces
    // included.
    for (std::size_t w = 0; w + 2 < s.words.size(); ++w)
        insert(s.words[w].first, s.words[w + 2].second - s.words[w].first, false);
    // Runs start at every second code point: seven code points give the runs 0-4 and 2-6.
    for (std::size_t i = 0; i + 5 <= chars; i += 2)
        insert(s.offsets[i], s.offsets[i + 5] - s.offsets[i], true);
    return true;
}

std::uint64_t char_shingle_hash(const char* p, std::size_t n) {
    // Room for the prefix and five code points of at most four UTF-8 bytes, so n must not exceed
    // 20. The prefix makes a character shingle hash differently from a word shingle with the same
    // text.
    std::array<char, 2 + 5 * 4> buf{'c', ':'};
    std::memcpy(buf.data() + 2, p, n);
    return detail::shingle_hash(buf.data(), n + 2);
}

// The columns b > a of row a whose signatures lie within `max_dist` bits of
// `sig`, written to `out`; their count. Without a population-count
// instruction the default build counts bits in a dozen operations, so the
// loop also comes in a POPCNT build, taken where the processor has it
// (core/cpu_paths.h).
[[gnu::always_inline]] inline std::size_t row_matches_body(const std::uint64_t* sigs, std::size_t from, std::size_t n,
                                                           std::uint64_t sig, int max_dist, std::uint32_t* out) {
    std::size_t k = 0;
    for (std::size_t b = from; b < n; ++b) {
        // Every column is written, but k moves on only for a match, so a miss is overwritten by
        // the next column and the loop has no branch to mispredict. `out` therefore needs room for
        // n - from entries, however few match.
        out[k] = std::uint32_t(b);
        k += __builtin_popcountll(sig ^ sigs[b]) <= max_dist;
    }
    return k;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLX_POPCNT_BUILD 1
// The shared body must be inlined here: only code compiled inside this function may use the
// instruction.
__attribute__((target("popcnt"))) std::size_t row_matches_popcnt(const std::uint64_t* sigs, std::size_t from,
                                                                  std::size_t n, std::uint64_t sig, int max_dist,
                                                                  std::uint32_t* out) {
    return row_matches_body(sigs, from, n, sig, max_dist, out);
}
#else
#define PLX_POPCNT_BUILD 0
#endif

// `popcnt` may be true only where the processor has the instruction; both paths give the same
// result.
std::size_t row_matches(bool popcnt, const std::uint64_t* sigs, std::size_t from, std::size_t n, std::uint64_t sig,
                        int max_dist, std::uint32_t* out) {
#if PLX_POPCNT_BUILD
    if (popcnt) return row_matches_popcnt(sigs, from, n, sig, max_dist, out);
#endif
    return row_matches_body(sigs, from, n, sig, max_dist, out);
}

int distance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

bool is_document(const PhotoInfo& info) { return plx_const::DOC_TEXT_EXTS().contains(lower_ext(info.path)); }

struct Entry {
    PhotoPtr file;
    // Otherwise the index in result_groups of the set this file stands for.
    std::ptrdiff_t anchor_set;   // -1 for a candidate
};

}  // namespace

const plx_const::ExtSet& _MAIL_EXTS() {
    static const plx_const::ExtSet s{".eml"};
    return s;
}

std::optional<std::uint64_t> _simhash(QStringView text) {
    Scratch& s = scratch();
    if (!shingle(text, s) || s.distinct.size() < 2) return std::nullopt;
    BitCounts counts;
    const char* line = s.line.data();
    // Each distinct shingle votes once, so a passage repeated many times weighs no more than one
    // seen once.
    for (const auto& sh : s.distinct)
        counts.add(sh.chars ? char_shingle_hash(line + sh.start, sh.length)
                            : detail::shingle_hash(line + sh.start, sh.length));
    const std::uint64_t n = s.distinct.size();
    std::uint64_t sig = 0;
    for (int b = 0; b < 64; ++b)
        if (2 * std::uint64_t(counts.ones(b)) > n) sig |= std::uint64_t(1) << b;
    return sig;
}

QByteArray doc_sig_payload(std::uint64_t sig) {
    QByteArray out(8, '\0');
    // Lowest byte first whatever the machine's byte order, so doc_sig_from_payload can rebuild the
    // value.
    for (int i = 0; i < 8; ++i) out[i] = char((sig >> (8 * i)) & 0xFF);
    return out;
}

std::optional<std::uint64_t> doc_sig_from_payload(const QByteArray& payload) {
    // A payload of another length counts as no signature, which makes the caller compute a new
    // one.
    if (payload.size() != 8) return std::nullopt;
    std::uint64_t sig = 0;
    // Without the unsigned cast a byte of 0x80 or more could be sign-extended and set all higher
    // bits.
    for (int i = 0; i < 8; ++i) sig |= std::uint64_t(static_cast<unsigned char>(payload[i])) << (8 * i);
    return sig;
}

// The id is returned in lower case with its angle brackets. Files that are not mail have none.
std::optional<QString> _doc_identity(const QString& path) {
    if (!_MAIL_EXTS().contains(lower_ext(path))) return std::nullopt;
    const QString text = _read_text(path, IDENTITY_CHARS);
    const qsizetype n = text.size();
    constexpr QStringView key = u"message-id:";
    // Position of the nearest closing bracket found so far, or n when none is left. It is searched
    // again only once the scan has passed it, so many matching lines without a bracket do not each
    // rescan the rest of the text.
    qsizetype next_close = -1;
    for (qsizetype line = 0; line < n;) {
        if (n - line >= key.size() && QStringView(text).sliced(line, key.size()).compare(key, Qt::CaseInsensitive) == 0) {
            qsizetype i = line + key.size();
            while (i < n && plx_const::is_text_space(text[i])) ++i;
            if (i < n && text[i] == u'<') {
                if (next_close <= i) {
                    next_close = text.indexOf(u'>', i + 1);
                    if (next_close < 0) next_close = n;
                }
                // An empty pair of brackets is not an id; the scan goes on with the next line.
                if (next_close < n && next_close > i + 1)
                    return QStringView(text).sliced(i, next_close - i + 1).trimmed().toString().toLower();
            }
        }
        const qsizetype lf = text.indexOf(u'\n', line);
        if (lf < 0) break;
        line = lf + 1;
    }
    return std::nullopt;
}

// A missing id agrees with any other, so the relation is not transitive: a file without one agrees
// with two files whose ids differ.
bool _same_identity(const std::optional<QString>& a, const std::optional<QString>& b) { return !a || !b || *a == *b; }

std::vector<PhotoSet> _doc_similar_groups(const PhotoList& infos, const PathSet& covered_paths,
                                          const DocSimilarOptions& options) {
    std::vector<Entry> files;
    for (const PhotoPtr& info : infos)
        if (info && !covered_paths.contains(info->path) && is_document(*info)) files.push_back({info, -1});
    const std::size_t candidates = files.size();
    if (options.result_groups) {
        const auto& sets = *options.result_groups;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            // Each set that is not itself a related one lends a single anchor, its first covered
            // document, against which candidates are compared.
            if (sets[s].is_related) continue;
            for (const PhotoPtr& member : sets[s]) {
                if (member && covered_paths.contains(member->path) && is_document(*member)) {
                    files.push_back({member, std::ptrdiff_t(s)});
                    break;
                }
            }
        }
    }
    if (candidates == 0 || files.size() < 2) return {};
    // Only candidates count towards the cap, and it is checked before any file is read.
    if (std::int64_t(candidates) > options.cap) {
        _log_cap_skip(QStringLiteral("document"), std::int64_t(candidates), options.cap, options.cap_cb);
        return {};
    }

    const QString kind = QString::fromLatin1(DOC_SIG_KIND);
    const std::size_t total = files.size();
    std::vector<std::uint64_t> sigs;
    std::vector<std::size_t> kept;   // signature → index into files
    std::size_t from_cache = 0;
    for (std::size_t k = 0; k < total; ++k) {
        if (_stop(options.abort_cb)) return {};
        if (total >= PROGRESS_MIN_FILES && (k % PROGRESS_EVERY == 0 || k == total - 1))
            _emit(options.progress_cb, std::int64_t(k + 1), std::int64_t(total));
        const PhotoInfo& info = *files[k].file;
        std::optional<std::uint64_t> sig;
        if (const auto payload = read_media_sig(options.cache, info.path, info.size, info.mtime, kind))
            sig = doc_sig_from_payload(*payload);
        if (sig) {
            ++from_cache;
        } else {
            sig = _simhash(_doc_text(info.path));
            // A text without a signature is not stored, so it is read again on the next run.
            if (sig) write_media_sig(options.cache, info.path, info.size, info.mtime, kind, doc_sig_payload(*sig));
            std::this_thread::yield();
        }
        if (!sig) continue;
        sigs.push_back(*sig);
        // `sigs`, `kept` and `identity` share one index, the one the components use;
        // files[kept[r]] leads back to the file.
        kept.push_back(k);
    }
    if (kept.size() < 2) return {};
    std::vector<std::optional<QString>> identity(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) identity[i] = _doc_identity(files[kept[i]].file->path);

    // Components only chain near pairs: with a max_dist of 3, A-B and B-C may differ by 3 bits
    // each and A-C by 6. The loop below therefore checks every pair again.
    const auto components = detail::near_components(sigs, options.max_dist, options.abort_cb);
    if (!components) return {};

    std::vector<PhotoSet> groups;
    Attachments attachments;
    std::vector<std::uint32_t> left, waiting, clique, clique_anchors;
    for (const auto& component : *components) {
        left = component;
        while (left.size() >= 2) {
            // The first remaining entry seeds a clique, and later ones join only if they fit all
            // members so far. The rest wait for the next round; each round removes at least the
            // seed, so the loop ends.
            clique.assign(1, left.front());
            waiting.clear();
            for (std::size_t k = 1; k < left.size(); ++k) {
                const std::uint32_t r = left[k];
                const bool fits = std::all_of(clique.begin(), clique.end(), [&](std::uint32_t c) {
                    return distance(sigs[r], sigs[c]) <= options.max_dist && _same_identity(identity[r], identity[c]);
                });
                (fits ? clique : waiting).push_back(r);
            }
            left.swap(waiting);
            if (clique.size() < 2) continue;

            clique_anchors.clear();
            for (const std::uint32_t r : clique)
                if (files[kept[r]].anchor_set >= 0) clique_anchors.push_back(r);
            PhotoList new_group;
            for (const std::uint32_t r : clique) {
                const Entry& e = files[kept[r]];
                // Anchors already belong to a result group and must not appear in a new one.
                if (e.anchor_set >= 0) continue;
                if (clique_anchors.empty()) {
                    new_group.push_back(e.file);
                    continue;
                }
                std::uint32_t best = clique_anchors.front();
                // The strict comparison gives a tie to the anchor that comes first in the clique.
                for (const std::uint32_t a : clique_anchors)
                    if (distance(sigs[r], sigs[a]) < distance(sigs[r], sigs[best])) best = a;
                attachments.add(std::size_t(files[kept[best]].anchor_set), e.file);
            }
            if (new_group.size() >= 2)
                groups.push_back(PhotoSet::related(std::move(new_group), QStringLiteral("document")));
        }
    }
    // Attachments are applied only after all cliques are built, so the set indexes in anchor_set
    // stay valid throughout. The abort exits come earlier and leave the result groups untouched.
    attachments.apply(options.result_groups, QStringLiteral("document"), options.attached_out);
    PLX_DEBUG("[media] document: %1 of %2 files signed (%3 reused), %4 new groups", kept.size(), total, from_cache,
              groups.size());
    return groups;
}

namespace detail {

std::optional<std::vector<std::vector<std::uint32_t>>> near_components(const std::vector<std::uint64_t>& sigs,
                                                                       int max_dist, const AbortFn& abort_cb) {
    const std::size_t n = sigs.size();
    plx_const::UnionFind links(n);
    std::vector<std::uint32_t> matches(n);
    const bool popcnt = plx_const::cpu_allows(plx_const::CPU_POPCNT);
    if (popcnt && n > 1) plx_const::note_vector_path(plx_const::VP_DOC_ROWS_POPCNT);
    for (std::size_t a = 0; a < n; ++a) {
        if (a % ROW_ABORT_EVERY == 0) {
            if (_stop(abort_cb)) return std::nullopt;
            std::this_thread::yield();
        }
        // Only columns after a are compared, so each pair is tested once.
        const std::size_t found = row_matches(popcnt, sigs.data(), a + 1, n, sigs[a], max_dist, matches.data());
        if (found == 0) continue;
        // The root of a goes under the root of b, which then stands for a.
        std::uint32_t root = links.find(std::uint32_t(a));
        for (std::size_t k = 0; k < found; ++k) {
            const std::uint32_t other = links.find(matches[k]);
            if (other != root) {
                links.hang(root, other);
                root = other;
            }
        }
    }
    return links.components();
}

// The bytes are exactly those _simhash passes to shingle_hash, prefix included, in order of first
// appearance with word shingles first. Fewer than 4 words give an empty list.
std::vector<QByteArray> distinct_shingles(QStringView text) {
    Scratch& s = scratch();
    std::vector<QByteArray> out;
    if (!shingle(text, s)) return out;
    out.reserve(s.distinct.size());
    for (const auto& sh : s.distinct) {
        QByteArray bytes = sh.chars ? QByteArray("c:") : QByteArray();
        bytes.append(s.line.data() + sh.start, qsizetype(sh.length));
        out.push_back(std::move(bytes));
    }
    return out;
}

std::uint64_t shingle_hash(const char* data, std::size_t n) {
    unsigned char md[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(data), n, md);
    std::uint64_t v = 0;
    // The first eight digest bytes, most significant first. Cached signatures depend on this
    // choice: after a change, old and new ones would no longer be comparable.
    for (int i = 0; i < 8; ++i) v = (v << 8) | md[i];
    return v;
}

}  // namespace detail
}  // namespace plx_media
