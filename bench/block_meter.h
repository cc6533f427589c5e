#pragma once
// The longest event-loop block: a 1 ms heartbeat timer on the GUI thread and
// the longest gap between two of its ticks, the hang watchdog's measure at
// fine grain. Run the work from the event loop (measure() posts it), then
// read the longest gap; measure an empty work item in the same run for the
// meter's own floor.
//
//     plx_bench::BlockMeter meter;
//     const double ms = meter.measure([&] { controller._apply_scan_result(sets); });
//
// GUI thread; needs a QCoreApplication.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace plx_bench {

class BlockMeter final : public QObject {
public:
    BlockMeter();
    // Starts the heartbeat, posts `work` to the event loop, lets the loop run
    // `settle_ms` after it, and answers the longest gap between two ticks in
    // milliseconds (the work included).
    double measure(const std::function<void()>& work, int settle_ms = 20);
    // The longest gap of the last measure, and the ticks it saw.
    double longest_ms() const { return longest_ms_; }
    // The heartbeat alone, around an event loop the caller runs itself
    // (work that ends on its own signal): start, run, then stop answers the
    // longest gap in milliseconds.
    void start();
    double stop();
    int ticks() const { return ticks_; }

private:
    using Clock = std::chrono::steady_clock;
    void tick();

    QTimer heartbeat_;
    Clock::time_point last_;
    double longest_ms_ = 0.0;
    int ticks_ = 0;
};

}  // namespace plx_bench
