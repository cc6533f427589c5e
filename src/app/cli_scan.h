#pragma once
// The command line's scan after its walk: the hash cache reused, the rest
// analysed in worker processes, the records grouped into duplicate sets
// (with the audio and document passes when asked), the summary, then the
// listing or the report, and the exit status.
//
//     int status = plovex::scan_for_cli(options);   // the scan stage of run_cli
//
// Runs on the command line's one thread; only the analysis runs in other
// processes. Ctrl+C throws CliInterrupted (cli_interrupt.h) from between
// files; the pool is killed on the way out.

#include "app/cli_options.h"
#include "app/cli_walk.h"
#include "core/digest.h"
#include "core/models.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace plx_cache {
struct CacheEntry;
class HashCache;
}  // namespace plx_cache

namespace plovex {

// Results taken from the pool between two progress lines.
inline constexpr std::int64_t CLI_PROGRESS_EVERY = 1000;
// Tasks handed to the pool at a time.
inline constexpr int CLI_TASK_CHUNK = 16;

// The walk, then everything after it: the exit status.
int scan_for_cli(const CliOptions& options);
// The same after a walk already done (tests pass their own).
int scan_after_walk(const CliOptions& options, const CliWalk& walk);

// Said by an entry that ends the process once the run returns: the run then
// leaves its walk and its sets to the exit instead of freeing them a record
// at a time (tens of milliseconds for a library, after the last line).
void scan_ends_the_process();

// The row's digest when the row describes the file as the walk saw it (same
// size, time within a microsecond).
std::optional<plx_const::Digest> _cli_md5_from_row(const plx_cache::CacheEntry& row, std::int64_t size, double mtime);

// The record a cache row gives a visual file, or null when the file must be
// analysed again: the row must match the walk, be made by the path's recipe
// with visual matching and without rotation or crop variants, hold both hash
// lists and numeric dimensions, and for a clip its frame signature, colour
// and duration.
plx_models::PhotoPtr _cli_reused_record(const plx_cache::CacheEntry& row, const WalkedFile& file);

// The reclaimable members of a set: one per physical file (members sharing
// device and inode count once; a member without an identity stays).
plx_models::PhotoList _per_physical_file(const plx_models::PhotoSet& set);

// 100 × part ÷ whole rounded to a whole number, halves to even.
long long _share_percent(std::int64_t part, std::int64_t whole);

}  // namespace plovex
