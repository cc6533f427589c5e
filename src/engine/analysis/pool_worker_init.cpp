#include "engine/analysis/pool_worker_init.h"

#include "platform/memory_advice.h"
#include "platform/process.h"
#include "platform/thread_name.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace plx_hashing {

int pool_cv_threads(int n_workers, int processors) {
    if (n_workers <= 0) return 1;
    return std::max(1, std::max(1, processors) / n_workers);
}

void _pool_worker_init(int n_workers) {
    plx_platform::process_services().end_with_parent();
    _watch_parent_and_exit();
    plx_platform::reuse_freed_blocks(POOL_REUSE_BYTES, POOL_KEEP_FREE_BYTES);
    _limit_decoder_threads(n_workers);
}

void _watch_parent_and_exit() {
    static std::atomic<bool> started{false};
    try {
        const pid_t parent = ::getppid();
        if (parent <= 0) return;
        if (started.exchange(true)) return;
        // A daemon thread by design: it only sleeps and compares, and the
        // process may end at any moment around it.
        std::thread([parent] {
            plx_platform::set_current_thread_name(QString::fromLatin1(PARENT_WATCH_THREAD));
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(PARENT_WATCH_PERIOD_MS));
                if (::getppid() != parent) ::_exit(0);
            }
        }).detach();
    } catch (...) {
        // No thread: the system's request alone has to do.
    }
}

}  // namespace plx_hashing
