#pragma once
// Grouping into duplicate sets (module plx_grouping): build_groups turns the
// analysed files of a scan into checked duplicate sets, sorted by the bytes
// their extra copies waste.
//
//     plx_grouping::Md5Cache digests = cached_digests();
//     ScanResult sets = plx_grouping::build_groups(infos, 90, true, true, &digests, abort, status);
//
// Byte-identical files (same size, same quick signature, same MD5) and, when
// similar matching is on, pairs the candidate index offers and the pair test
// accepts are joined in one union-find over the record indexes. The sets of
// two or more are read out in record order and pass the seven checking steps
// (grouping_splits.h, then grouping_demotions.h) before the stable sort.
//
// Threads: build_groups runs on the calling thread (a worker of the scan
// pipeline, never the GUI thread), which alone calls the callbacks, touches
// the union-find and the digest dictionary. Only the file reads of the exact
// stage (quick signatures and digests) run on a bounded pool of threads; the
// results are bucketed and united on the calling thread in record order, so
// the sets never depend on timing.
// Memory: beside the records, a few integers per record and the digests of
// the files read; the reads in flight are bounded.

#include "core/digest.h"
#include "core/models.h"
#include "engine/grouping/grouping_demotions.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <span>

namespace plx_grouping {

// Path → MD5 of the file's bytes (member keys of archives included). The
// caller keeps what build_groups writes in it (the scan worker stores the
// digests in the hash cache as hex text).
using Md5Cache = QHash<QString, plx_const::Digest>;
// Takes one progress text. Empty: silent.
using StatusCallback = std::function<void(const QString&)>;

// The duplicate sets of `infos`, largest waste first.
// - sim_percent: the strength p; similar matching uses D = max_hamming_dist(p).
// - find_exact / find_similar: which matching runs; neither gives nothing.
// - md5_cache: digests are read from it and every digest computed is written
//   into it; null: a fresh dictionary for the call.
// - should_abort: polled often on this thread (it may block while a scan is
//   paused). An abort during exact or similar matching gives an empty list
//   (the caller tells it from "no duplicates" by its own flag); during the
//   checking steps the sets not yet reached pass on unchanged.
// - on_status: progress texts, translated, counts grouped for the language.
// - avail_ram_gb_hint, singleton_paths, use_disk: handed to the candidate
//   index (similarity_index.h, match_similar).
// - linked_out: receives the path of every member of every set as the
//   union-find formed it, before the checking steps.
// A file that cannot be read (no permission, a named pipe, gone) never meets
// another file by its bytes and never stops the call. No set holds one path
// twice: a path listed twice in `infos` is kept at its first record. Errors
// other than the index's own fall-backs (std::bad_alloc of a first-choice
// disk index, say) reach the caller.
plx_models::ScanResult build_groups(const plx_models::PhotoList& infos, double sim_percent, bool find_exact,
                                    bool find_similar, Md5Cache* md5_cache = nullptr,
                                    const AbortCallback& should_abort = {}, const StatusCallback& on_status = {},
                                    std::optional<double> avail_ram_gb_hint = std::nullopt,
                                    const QSet<QString>* singleton_paths = nullptr, bool use_disk = false,
                                    QSet<QString>* linked_out = nullptr);

// A file as exact matching sees it, for callers that hold no record per
// file: its path (or member key) is `path` followed by `name`, so that a
// caller can give a folder's text (ending in "/") once for all its files.
// Both are borrowed and must outlive the call; a null path leaves the item
// out.
struct ExactItem {
    const QString* path = nullptr;
    std::int64_t size = 0;
    QStringView name;
    // The path whole (a new text when it has a name).
    QString whole() const;
};
// The records of the members of the sets, given their item indexes in
// ascending order: one per index, null for a file to leave out (its analysis
// failed, say).
using MemberRecords = std::function<plx_models::PhotoList(std::span<const std::size_t> indexes)>;

// The head-and-tail signatures of exact matching from an earlier run and
// for a later one, by item index (the command line keeps them in the hash
// cache, for files it finds unchanged). A signature is only ever compared
// with those of files of the same size, and the digest alone decides a set,
// so a wrong one costs a digest, never a wrong set. The calls come from the
// calling thread.
struct ExactMemo {
    // The item's signature from an earlier run: nothing when unknown (then
    // the file is read). Archive members are never asked for.
    std::function<std::optional<plx_const::Digest>(std::size_t item)> known;
    // A signature read in this call, once per item read.
    std::function<void(std::size_t item, const plx_const::Digest& signature)> learned;
    // The item's whole-file digest from an earlier run, asked before the
    // digests given by path (md5_cache); nothing when unknown. A digest it
    // gives is not added to md5_cache.
    std::function<std::optional<plx_const::Digest>(std::size_t item)> digest;
    // A whole-file digest read in this call, once per item read: given here
    // instead of to md5_cache when set. Once the comparison has ended,
    // `digest` answers with it too (the checking steps ask for some).
    std::function<void(std::size_t item, const plx_const::Digest& digest)> read;
};

// Exact matching alone, as build_groups(records, sim_percent, true, false,
// md5_cache, should_abort, on_status) gives it over one record per item, but
// with records made (by `members`) only for the files that meet another:
// a library of mostly unique files costs two words a file instead of a
// record. Sets whose members `members` left out are as if those records had
// never been there.
plx_models::ScanResult build_exact_groups(std::span<const ExactItem> items, const MemberRecords& members,
                                          double sim_percent, Md5Cache* md5_cache = nullptr,
                                          const AbortCallback& should_abort = {},
                                          const StatusCallback& on_status = {}, const ExactMemo* memo = nullptr);

// True when the files at the two paths have equal MD5 digests. Digests come
// from `md5_cache` when it holds them, are computed otherwise, and both are
// written back into it. Any read error gives false.
bool _same_bytes(const QString& a, const QString& b, Md5Cache* md5_cache = nullptr);

// Sorts the members in place by the path in the system's case-insensitive
// form (on Windows lower case with "/" turned into "\"; the path itself
// elsewhere), then by the exact path, both compared by code points; gives
// the same set back. A set holding a null record keeps its order.
plx_models::PhotoSet& _seed_order(plx_models::PhotoSet& g);

namespace detail {

// The file reads of the exact stage, so tests and benchmarks can count them
// and fake failures. Null members: file_quick_sig and file_md5.
struct ExactReaders {
    std::function<QString(const QString& path, qint64 size)> quick_sig;
    std::function<std::optional<QString>(const QString& path)> md5;
    int threads = 0;   // 0: the usable cores, at most EXACT_MAX_THREADS
};
inline constexpr int EXACT_MAX_THREADS = 8;

// Installs readers until the guard ends (tests and benchmarks only; not
// while a grouping runs).
class ScopedExactReaders {
public:
    explicit ScopedExactReaders(ExactReaders readers);
    ~ScopedExactReaders();
    ScopedExactReaders(const ScopedExactReaders&) = delete;
    ScopedExactReaders& operator=(const ScopedExactReaders&) = delete;

private:
    ExactReaders previous_;
};

}  // namespace detail

}  // namespace plx_grouping
