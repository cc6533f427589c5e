#pragma once
// Resource budgets, the user's performance overrides, and whether a removal
// could destroy a file for good.
//
// Budgets are evaluated on each call from the probes (so a call sees the
// memory free at that moment and the overrides in force), except RAM_GB,
// COMFORTABLE_PHOTOS and the starting thumbnail cache cap, fixed at first
// use. Every formula works on the probes' fallbacks instead of failing.
// Safe from any thread; the Recycle Bin bookkeeping belongs to the thread
// that runs removals but is guarded anyway.

#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace plx_const {

// Tuning constants.
inline constexpr double CLUSTER_GB_PER_N2 = 1.3e-10;   // GiB per pair of files in similarity matching
inline constexpr int WORKER_MB_BASE = 250;
inline constexpr int MAX_USER_WORKERS = 64;
inline constexpr int VIRT_MIN_CARDS = 500;
inline constexpr int VIRT_DESTROY_PX = 4500;
inline constexpr int VIRT_KEEP_PX = 2500;
inline constexpr int DELETION_LOG_MAX_LINES = 5000;

// The user's overrides, pushed by the settings (0 = automatic or none).
// Readers clamp again through _user_override.
inline std::atomic<long long> USER_WORKERS{0};      // "perf_workers", 0..64
inline std::atomic<long long> USER_RAM_MB{0};       // "perf_ram_mb", 0..65,536
inline std::atomic<long long> USER_CORES{0};        // "perf_max_cores", 0..64
inline std::atomic<long long> USER_THUMB_THDS{0};   // "perf_thumb_threads", 0..64
inline std::atomic<long long> USER_MAX_FILES{0};    // "perf_max_files", 0..100,000,000
inline std::atomic<long long> USER_CHUNK{500};      // "perf_chunk_size", 0..1,000,000
inline std::atomic<double> USER_AI_COSINE{0.0};     // "ai_cosine", 0.0..1.0; 0.0 keeps the built-in
inline std::atomic<long long> USER_AI_MAX{0};       // cap of the edited-copies pass; 0 = none
inline std::atomic<bool> USER_NO_LIMITS{false};     // lifts the size caps of the optional passes

// A whole number in 0..cap: fractions truncate toward zero, text holding a
// whole number is read, anything else (not a number, NaN, infinite, null) is 0.
long long _user_override(const QVariant& value, long long cap = MAX_USER_WORKERS);
long long _user_override(long long value, long long cap = MAX_USER_WORKERS);
long long _user_override(double value, long long cap = MAX_USER_WORKERS);
// The AI cosine setting: a number in 0.0..1.0, else 0.0.
double clamp_ai_cosine(const QVariant& value);

// Cores the program may use (the core override applied), at least 1.
int usable_cores();
// Analysis processes: the forced count, else min(cores − 1, free memory ÷
// memory per process) with at least 1 and 2 respectively.
int adaptive_worker_count(std::optional<double> avail_gb = std::nullopt,
                          std::optional<double> mb_per_worker = std::nullopt);
// Thumbnail threads: the forced count, else max(2, min(12, processors ÷ 2)).
int _thumb_pool_size();
// Most files similarity matching may hold in memory before it moves to disk.
long long ram_safe_photos(std::optional<double> avail_gb = std::nullopt);
// 10% of the data home's free space, between 200 MiB and 2 GiB.
long long _thumb_cache_cap();
inline constexpr int _adaptive_render_page() { return 12; }

// Fixed at first use.
double RAM_GB();
long long COMFORTABLE_PHOTOS();
// The thumbnail cache cap in force; the "perf_cache_mb" setting replaces it:
// above 0 that many MiB, 0 computes _thumb_cache_cap() afresh.
long long THUMB_CACHE_MAX_BYTES();
void apply_thumb_cache_setting(long long cache_mb);

// ---- removal permanence --------------------------------------------------------

// Bytes in a volume's Recycle Bin; nothing when unknown.
std::optional<std::int64_t> recycle_bin_usage(const QString& root);
// Counts bytes just sent to a volume's bin against its room.
void note_trashed(const QString& root, std::int64_t nbytes);
// True when sending this file to the Recycle Bin would delete it for good
// (too large for the bin's room, or the bin deletes at once); false when it
// cannot tell.
bool delete_would_be_permanent(const QString& path);
// Forgets bin limits, usage and volume memos: every removal batch measures afresh.
void forget_recycle_bin_state();
// A fresh check with its own per-volume memo: true when deleting on that
// file's volume may be permanent (removable, remote, optical, or a fixed
// drive without a Recycle Bin folder). Always false off Windows.
std::function<bool(const QString& path)> make_delete_permanence_check();

namespace detail {
bool _root_delete_may_be_permanent(const QString& root);
void reset_budgets_for_tests();
// Tests only: the folder whose free space sizes the thumbnail cache
// (the data home when empty).
void set_cache_volume_for_tests(const QString& folder);
}  // namespace detail

}  // namespace plx_const
