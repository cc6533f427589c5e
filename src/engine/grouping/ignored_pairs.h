#pragma once
// The ignored-pairs store: every pair of files the user declared not
// duplicates, kept for good in its own encrypted database (IGNORE_DB_PATH),
// and the filter through which every list of result sets passes before
// anyone sees it, so that no later scan, regroup or deep pass shows such a
// pair together again.
//
//     _ignore_pairs_add({a, b, c});              // three pairs
//     sets = _filter_ignored_groups(std::move(sets));
//
// The store is the precious one: it is opened through cache_connect, which
// raises rather than discard, recreate or stand in for a file it cannot read
// (no key, damaged). Each operation opens its own connection, commits where
// it writes and closes it in every case; nothing is kept between calls. A
// store that cannot be opened, or a database error inside an operation,
// gives the operation's failure value below (or raises plx_store::DbError
// where `strict` asks), writes nothing and leaves the file as it was.
//
// Table ignore_pairs (a TEXT, b TEXT, ts INTEGER), primary key (a, b), index
// ix_ignore_pairs_b on b. a ≤ b comparing code points; paths are stored as
// the caller gave them; ts is whole UTC seconds of the first time the pair
// was stored, null for pairs carried over from a table without times.
//
// Threads: any. The window, workers and start-up maintenance call these
// from their own threads; SQLite's locking arbitrates.

#include "core/models.h"
#include "store/sqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_grouping {

inline constexpr int IGNORE_PAIRS_LIST_MAX = 2000;
inline constexpr double IGNORE_PRUNE_BUDGET_S = 4.0;
// The prune checks its budget and its cap after every batch of this many rows.
inline constexpr int IGNORE_PRUNE_BATCH = 2000;
inline constexpr int IGNORE_PRUNE_MAX_GONE = 50'000;

// (a, b) with a ≤ b by code points.
using IgnoredPair = std::pair<QString, QString>;

struct IgnoredPairRow {
    QString a;
    QString b;
    std::optional<std::int64_t> ts;   // epoch seconds; none for carried-over pairs
    friend bool operator==(const IgnoredPairRow&, const IgnoredPairRow&) = default;
};

// An open connection with the table and index ensured (and committed) and
// the migration out of the hash cache attempted. Throws plx_store::DbError;
// a half-open connection is closed first.
plx_store::Connection _ignore_pairs_con();

// Carries the rows of an ignore_pairs table left in the hash cache
// (CACHE_DB_PATH) into this store, then drops that table there. Attempted
// once per process: the flag is set before anything else. Returns the rows
// carried; 0 on any failure (logged at debug level).
std::int64_t _ignore_pairs_migrate(plx_store::Connection& con);

// Every stored pair once; empty when the store cannot be read.
std::vector<IgnoredPair> _ignore_pairs_load();

// Pairs whose a or b holds `needle` (trimmed; "%", "_" and "\" match
// literally; ASCII letters without regard to case), newest first, pairs
// without a time last, then by a and b; at most `limit`. Empty on failure,
// or raises when `strict`.
std::vector<IgnoredPairRow> _ignore_pairs_load_meta(std::int64_t limit = IGNORE_PAIRS_LIST_MAX,
                                                    const QString& needle = {}, bool strict = false);

// Deletes the pairs whose two paths are both gone for good (see
// store/gone_test.h: a file that cannot be examined now, a file on a volume
// that is not there, and a member of an archive that still exists are not
// gone). Rows are read in batches of IGNORE_PRUNE_BATCH; after each batch it
// stops once more than `budget_s` seconds have passed or
// IGNORE_PRUNE_MAX_GONE gone pairs are collected. Returns the pairs deleted;
// 0 on failure (warning "ignored-pairs prune failed").
std::int64_t _ignore_pairs_prune_missing(double budget_s = IGNORE_PRUNE_BUDGET_S);

// Stores every pair of the distinct `paths` (n paths, n(n−1)/2 pairs) with
// the current time; a pair already stored keeps its first time. Returns the
// number of pairs formed, new or not; 0 for fewer than two paths and on
// failure.
std::int64_t _ignore_pairs_add(const QStringList& paths);

// Deletes each pair, given in either order. Returns the rows deleted; 0 on
// failure, or raises when `strict`.
std::int64_t _ignore_pairs_remove(std::span<const IgnoredPair> pairs, bool strict = false);

// Follows renames: every stored end equal to an old path becomes its new
// path (entries with an empty side or an unchanged path are ignored); a
// rewritten pair that collides with a stored one leaves the stored one.
// Returns the rows rewritten; 0 when there is nothing to do and on failure
// (error "could not follow a rename in the ignored-pairs store").
std::int64_t _ignore_pairs_repoint(const QHash<QString, QString>& mapping);

// Stored pairs; 0 on failure, or raises when `strict`.
std::int64_t _ignore_pairs_count(bool strict = false);

// Deletes every pair; returns how many there were. 0 on failure.
std::int64_t _ignore_pairs_clear();

// The sets with the stored pairs taken apart (see filter_ignored_groups_with).
// No pair stored, or a store that cannot be read: `sets` as given.
plx_models::ScanResult _filter_ignored_groups(plx_models::ScanResult sets);

// The filter over given pairs. Paths compare by normpath_key. A circumstance
// group passes through; a set in which no two members form a pair passes
// through as it is. Any other set is split into the connected parts of the
// graph joining every two members that are not a pair, in order of their
// lowest member, members in set order; parts of one member are dropped and a
// related group's parts keep its label and title. Sets keep their order.
plx_models::ScanResult filter_ignored_groups_with(plx_models::ScanResult sets, std::span<const IgnoredPair> pairs);

namespace detail {

// The prune with its clock and limits open to tests.
struct PruneLimits {
    double budget_s = IGNORE_PRUNE_BUDGET_S;
    int batch = IGNORE_PRUNE_BATCH;
    int max_gone = IGNORE_PRUNE_MAX_GONE;
    std::function<std::chrono::steady_clock::time_point()> clock;   // null: steady_clock
};
std::int64_t prune_missing(const PruneLimits& limits);

// Tests only: the next open attempts the migration again.
void reset_migration_flag_for_tests();

}  // namespace detail

}  // namespace plx_grouping
