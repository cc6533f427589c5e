#pragma once
// What the command line's exact scan takes from the hash cache before it
// reads anything, and keeps there for the next run: the digests (every
// file's, by the cache's reuse rule: same size and time) and the
// head-and-tail signatures of the files that share a size with another
// (grouping.h ExactMemo), kept with the file's inode and device. A rescan of
// an unchanged tree therefore costs the walk's status reads and a few
// queries, never a read of a file: a file is trusted only while it has the
// size, time, inode and device the cache knew it by; one put in the place of
// another under the same name and time is another file, and its cached
// digest is not taken either.
//
// The signatures are kept one row a folder (media_sig rows of EXACT_SIG_KIND
// under the folder's path), each holding its files' records, so a tree of a
// hundred thousand files costs a thousand rows, not a hundred thousand; both
// kinds are read with one query a scan root.
//
// The rows can be read ahead (ExactCacheRows::read, on another thread while
// the walk runs) and matched with the walk's lists once it has ended.
//
// Threads: one at a time; the reading of rows and the writing may each run
// on another thread than the matching.

#include "app/cli_walk.h"
#include "app/text_pieces.h"
#include "core/digest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_cache {
class HashCache;
}

namespace plovex {

// One file's record in its folder's signature row.
struct ExactSigRecord {
    QString name;                 // the file's name in its folder
    std::int64_t size = 0;
    double mtime = 0.0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    plx_const::Digest sig;        // the first 8 bytes hold the signature
};
// A folder's row and back. A row that does not read cleanly gives nothing
// of what follows the damage (a stored row is not trusted blindly).
QByteArray exact_sig_row(const std::vector<ExactSigRecord>& records);
std::vector<ExactSigRecord> exact_sig_records(QByteArrayView row);

// What the cache holds under the scan roots, before it is matched with the
// walk: the digests and the signature records by folder (a path up to its
// last "/", without it), each folder's sorted by name, each name once. A
// folder's path is kept once and each name in a few blocks of text, so a
// library's rows cost a few words a file.
struct ExactCacheRows {
    struct Digest {
        QStringView name;   // in text
        std::optional<double> size;
        std::optional<double> mtime;
        plx_const::Digest md5;
    };
    // A signature record as read (ExactSigRecord without a text of its own).
    struct Sig {
        QStringView name;   // in text
        std::int64_t size = 0;
        double mtime = 0.0;
        std::uint64_t inode = 0;
        std::uint64_t device = 0;
        std::uint64_t sig = 0;   // the signature's 8 bytes
    };
    QHash<QString, std::vector<Digest>> digests;
    QHash<QString, std::vector<Sig>> sigs;
    TextPieces text;

    std::size_t digest_count() const;

    // Nested roots read the rows of the inner one twice: the same answer.
    // `stop` (may be null), when it turns true, ends the reading early: the
    // rows are then not to be used.
    static ExactCacheRows read(plx_cache::HashCache& cache, const QStringList& roots,
                               const std::atomic_bool* stop = nullptr);
    // The two halves, for two connections at once (into one ExactCacheRows
    // each, then joined with take_sigs).
    void read_digests(plx_cache::HashCache& cache, const QStringList& roots, const std::atomic_bool* stop = nullptr);
    void read_sigs(plx_cache::HashCache& cache, const QStringList& roots, const std::atomic_bool* stop = nullptr);
    void take_sigs(ExactCacheRows&& other) {
        sigs = std::move(other.sigs);
        text.take(std::move(other.text));
    }
};

class ExactCacheMemo {
public:
    // Both lists of the walk, by position: `visual` (walk.files) first.
    struct Kept {
        std::optional<plx_const::Digest> md5;
        std::optional<plx_const::Digest> sig;
    };
    // Reads what the cache holds under the walk's roots (null cache: nothing).
    // `wants_sig` says, by position in each list, which files may need a
    // signature (those of a size another file has).
    // The memo keeps its own copy of both: keep() may run after the caller's
    // lists are gone.
    ExactCacheMemo(plx_cache::HashCache* cache, const CliWalk& walk, std::vector<std::uint8_t> visual_wants_sig,
                   std::vector<std::uint8_t> media_wants_sig);
    // The same over rows read already.
    ExactCacheMemo(const ExactCacheRows& rows, const CliWalk& walk, std::vector<std::uint8_t> visual_wants_sig,
                   std::vector<std::uint8_t> media_wants_sig);

    Kept visual(std::size_t i) const { return kept(false, i); }
    Kept media(std::size_t i) const { return kept(true, i); }

    // A signature read in this run, for the file at `index` of one list (the
    // flag says the exact-only list). It takes the place of what the cache
    // held: call it only once the file's signature has been asked for.
    void learn(bool media, std::size_t index, const plx_const::Digest& sig);
    // Stores the signatures learned: each folder that gained one gets its row
    // again with every signature known for its files that may need one.
    void keep(plx_cache::HashCache& cache) const;

private:
    // What is known of each file, by position in its list: a few bytes a
    // file, since a library's worth of them lives through the whole scan.
    struct List {
        // WANTS for a file that may need a signature (as given), LEARNED
        // once learn() took one for it, HAS_SIG and HAS_MD5 for what sig and
        // md5 hold.
        std::vector<std::uint8_t> flags;
        // A signature's bytes (only its first 8 are ever set).
        std::vector<std::uint64_t> sig;
        // Made only when the cache gave a digest for a file of the list.
        std::vector<plx_const::Digest> md5;
    };
    static constexpr std::uint8_t WANTS = 1, LEARNED = 2, HAS_SIG = 4, HAS_MD5 = 8;

    void match(const ExactCacheRows& rows);
    Kept kept(bool media, std::size_t i) const;

    const CliWalk& walk_;
    List visual_;
    List media_;
};

}  // namespace plovex
