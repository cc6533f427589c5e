/*
 * Keeps one kill callback behind a mutex; kill runs it with the lock held, so a concurrent clear
 * returns only after that run ends.
 */
#include "pipeline/active_pool.h"

namespace plx_workers {

void ActivePool::publish(std::function<void()> kill) {
    std::lock_guard guard(lock_);
    kill_ = std::move(kill);
}

void ActivePool::clear() {
    std::lock_guard guard(lock_);
    kill_ = nullptr;
}

bool ActivePool::is_set() const {
    std::lock_guard guard(lock_);
    return bool(kill_);
}

bool ActivePool::kill() {
    std::lock_guard guard(lock_);
    if (!kill_) return false;
    kill_();
    return true;
}

}  // namespace plx_workers
