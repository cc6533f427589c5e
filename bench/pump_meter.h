#pragma once
// The longest stretch between two event pumps of the per-file removal, as
// the removal benches meter it.

#include "ui/removal/removal_host.h"

#include <algorithm>
#include <chrono>

namespace plx_bench {

// The longest stretch between two pumps of the loop, in seconds.
struct PumpMeter final : plx_ui::RemovalProgress {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    double longest = 0;
    void set_words(const plx_ui::ProgressWords&) override {}
    void begin(int) override { last = Clock::now(); }
    Answer tick(const plx_ui::RemovalTick&) override { return Answer::Go; }
    void pump() override {
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - last).count());
        last = Clock::now();
    }
    void finish(int, bool) override { pump(); }
};

}  // namespace plx_bench
