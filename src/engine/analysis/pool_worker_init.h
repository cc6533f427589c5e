#pragma once
// What every pool process of the program runs first (module plx_hashing):
// the watch that ends it when the program dies, its share of the
// processors for OpenCV's own threads, single-threaded video decoders, and
// an allocator that keeps the large blocks of one task for the next.

#include <cstddef>

namespace plx_hashing {

inline constexpr int PARENT_WATCH_PERIOD_MS = 2000;
inline constexpr char PARENT_WATCH_THREAD[] = "plx-parent-watch";
// Threads of a worker's video decoder. A pool keeps every processor busy,
// where FFmpeg's frame threads (one per processor by default) only add work:
// bench_pool_video measured 1.4 to 1.5 times the processor time per sample
// and half as much memory again per worker with them, at 7 workers as at 1.
inline constexpr int POOL_VIDEO_DECODER_THREADS = 1;
// Blocks up to this size come from the worker's heap and as much freed heap
// is kept for the next task (plx_platform::reuse_freed_blocks): the deep
// analysis of a 12-megapixel JPEG fills about 100 MB of fresh blocks, and
// faulting them in took half its time (bench_engine BM_DeepAnalyze12Mp
// against BM_DeepAnalyze12MpReusedBlocks). Pictures above about 40
// megapixels are mapped afresh as before.
inline constexpr std::size_t POOL_REUSE_BYTES = std::size_t(128) << 20;
inline constexpr std::size_t POOL_KEEP_FREE_BYTES = std::size_t(128) << 20;

// Asks the system to end this process with its parent (on Linux
// PR_SET_PDEATHSIG, which fires when the *thread* that started this process
// ends, not its process), starts the parent watch, then limits OpenCV's
// threads to pool_cv_threads(n_workers, processors), video decoders to
// POOL_VIDEO_DECODER_THREADS, and sets the allocator's reuse of freed blocks
// (POOL_REUSE_BYTES, POOL_KEEP_FREE_BYTES). Failures are ignored.
void _pool_worker_init(int n_workers = 0);

// The decoders' own threads in a pool worker: OpenCV's limited to
// pool_cv_threads(n_workers, processors), video decoders to
// POOL_VIDEO_DECODER_THREADS. Part of _pool_worker_init; failures are ignored.
void _limit_decoder_threads(int n_workers);

// max(1, processors div n_workers) when n_workers > 0, else 1; a
// processor count below 1 counts as 1.
int pool_cv_threads(int n_workers, int processors);

// Starts the thread "plx-parent-watch", which compares the parent's id with
// the one read now every PARENT_WATCH_PERIOD_MS and ends the process at once
// with status 0 (no clean-up) when it changed. Nothing when the parent's id
// is 0 or less, and one watch per process however often it is called.
void _watch_parent_and_exit();

}  // namespace plx_hashing
