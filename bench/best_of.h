#pragma once
// Wall-clock helpers of the benches: milliseconds since a point, and the
// best of several runs (the run least disturbed by the machine).

#include <algorithm>
#include <chrono>

namespace plx_bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point a) {
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

template <typename F>
double best_ms(int runs, F&& f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        f();
        best = std::min(best, ms_since(t));
    }
    return best;
}

}  // namespace plx_bench
