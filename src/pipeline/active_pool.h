#pragma once

#include <memory>
#include <mutex>

namespace plx_workers {

class ProcessPool;

// The pool a worker thread is running, published so that another thread
// (the window quitting) can kill it; empty between pools.
class ActivePool {
public:
    ActivePool() = default;
    ActivePool(const ActivePool&) = delete;
    ActivePool& operator=(const ActivePool&) = delete;
    // Under the lock: the worker thread's last write is ordered by the lock
    // alone (QThread::wait's own synchronisation is invisible to ThreadSanitizer).
    ~ActivePool();
    std::shared_ptr<ProcessPool> get() const;
    void set(std::shared_ptr<ProcessPool> pool);
    void kill() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<ProcessPool> pool_;
};

}  // namespace plx_workers
