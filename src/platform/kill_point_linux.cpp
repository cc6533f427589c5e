/*
 * Ends the process with SIGKILL at a step chosen by PLX_KILL_AT, so no handler, destructor or
 * stream flush runs. The variable is parsed once, on the first call.
 */
#include "platform/kill_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace plx_platform {

namespace {

struct KillAt {
    bool armed = false;
    std::string step;   // "*": any step
    long nth = 1;
    std::atomic<long> passed{0};

    KillAt() {
        const char* raw = std::getenv("PLX_KILL_AT");
        if (!raw || !*raw) return;
        std::string text(raw);
        // "save:3" gives step "save" and nth 3; "save:x" has no valid count, so the whole text
        // stays the step name.
        if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
            char* end = nullptr;
            const long n = std::strtol(text.c_str() + colon + 1, &end, 10);
            if (end && *end == '\0' && n > 0) {
                nth = n;
                text.resize(colon);
            }
        }
        step = text;
        armed = !step.empty();
    }
};

KillAt& kill_at() {
    static KillAt k;
    return k;
}

}  // namespace

void kill_point(const char* step) {
    KillAt& k = kill_at();
    if (!k.armed) return;
    if (k.step != "*" && std::strcmp(k.step.c_str(), step) != 0) return;
    // fetch_add returns the count before this pass, so just one thread can match nth.
    if (k.passed.fetch_add(1, std::memory_order_relaxed) + 1 != k.nth) return;
    ::kill(::getpid(), SIGKILL);
}

}  // namespace plx_platform
