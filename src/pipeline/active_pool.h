#pragma once
// The process pool a worker is running, published so that the window can
// kill its processes when the user stops the scan or quits (the attribute
// `_active_executor` of the workers).
//
// Threads: any. The owner publishes the pool's kill and clears it before the
// pool goes; a kill in progress holds the clear back, so it never reaches a
// pool that is gone.

#include <functional>
#include <mutex>

namespace plx_workers {

class ActivePool {
public:
    void publish(std::function<void()> kill);
    void clear();
    bool is_set() const;
    // Kills the published pool's processes; false when none is running.
    bool kill();

private:
    mutable std::mutex lock_;
    std::function<void()> kill_;
};

}  // namespace plx_workers
