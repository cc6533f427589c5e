#include "block_meter.h"

#include <QEventLoop>

#include <algorithm>

namespace plx_bench {

BlockMeter::BlockMeter() {
    heartbeat_.setInterval(1);
    heartbeat_.setTimerType(Qt::PreciseTimer);
    connect(&heartbeat_, &QTimer::timeout, this, [this] { tick(); });
}

void BlockMeter::tick() {
    const auto now = Clock::now();
    longest_ms_ = std::max(longest_ms_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    ++ticks_;
}

void BlockMeter::start() {
    longest_ms_ = 0.0;
    ticks_ = 0;
    last_ = Clock::now();
    heartbeat_.start();
}

double BlockMeter::stop() {
    // The time since the last tick is a block too: work that ends right
    // before the stop has had no tick after it.
    tick();
    heartbeat_.stop();
    return longest_ms_;
}

double BlockMeter::measure(const std::function<void()>& work, int settle_ms) {
    QEventLoop loop;
    longest_ms_ = 0.0;
    ticks_ = 0;
    // A few ticks before the work, so the first gap measured is a real one.
    QTimer::singleShot(5, &loop, [&] {
        work();
        QTimer::singleShot(settle_ms, &loop, &QEventLoop::quit);
    });
    last_ = Clock::now();
    heartbeat_.start();
    loop.exec();
    heartbeat_.stop();
    return longest_ms_;
}

}  // namespace plx_bench
