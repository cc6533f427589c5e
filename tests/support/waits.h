#pragma once
// Bounds for tests that wait on another process. They only matter in a broken
// build; under a sanitizer a fresh process spends seconds in the static start
// of its libraries alone, so the bounds grow rather than fail a sound build.

#include <chrono>

namespace plx_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int SANITIZER_SLOWDOWN = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int SANITIZER_SLOWDOWN = 10;
#else
inline constexpr int SANITIZER_SLOWDOWN = 1;
#endif
#else
inline constexpr int SANITIZER_SLOWDOWN = 1;
#endif

// How long a wait on a worker or child may take before the test calls it broken.
inline constexpr std::chrono::seconds BROKEN_BUILD_WAIT{20 * SANITIZER_SLOWDOWN};
// A whole run of the built program or of a child body.
inline constexpr int CHILD_RUN_WAIT_MS = 60000 * SANITIZER_SLOWDOWN;

}  // namespace plx_test
