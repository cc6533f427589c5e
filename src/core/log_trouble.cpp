/*
 * Counts records per kind in a list searched linearly, under one mutex.
 */
#include "core/log_trouble.h"

#include <algorithm>

namespace plx_log {

bool TroubleLog::take(std::string_view kind, Level level) {
    std::lock_guard guard(lock_);
    const auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == kind; });
    if (it == kinds_.end()) {
        // The kind keeps the level of its first record for the closing line.
        kinds_.push_back({std::string(kind), level, 1});
        return first_few_ > 0;
    }
    return ++it->count <= first_few_;
}

void TroubleLog::finish() {
    std::vector<Kind> done;
    {
        std::lock_guard guard(lock_);
        // Swapping empties the list, so a second finish logs nothing, and the logging below runs
        // without the lock.
        done.swap(kinds_);
    }
    for (const Kind& k : done)
        if (k.count > first_few_)
            PLX_LOG_AT(k.level, "%1: \u2026 %2 more not logged", k.name, k.count - first_few_);
}

int TroubleLog::count(std::string_view kind) const {
    std::lock_guard guard(lock_);
    for (const Kind& k : kinds_)
        if (k.name == kind) return k.count;
    return 0;
}

}  // namespace plx_log
