#include "platform/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plx_platform {

namespace {
// About what "below normal" means to the other systems' schedulers.
constexpr int NICE_STEP = 5;
constexpr int NICE_MAX = 19;
}  // namespace

bool lower_current_thread_priority() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return false;
    const int lower = now + NICE_STEP > NICE_MAX ? NICE_MAX : now + NICE_STEP;
    return ::setpriority(PRIO_PROCESS, tid, lower) == 0;
}

}  // namespace plx_platform
