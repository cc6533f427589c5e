/*
 * Judges the GUI thread stuck by the age of its last heartbeat, which a background thread checks
 * after each sleep. A tick first rules out a suspended process, then raises the longest stall for
 * take_hang to collect, and logs the stacks the first time it sees that stall. Nothing is reported
 * before the first beat or arm, nor between a disarm and the next one. The scoped timer and the
 * hard exit stand apart from this and share only the log.
 */
#include "ui/services/hang_watchdog.h"

#include "core/log.h"
#include "core/number_text.h"
#include "platform/thread_name.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>
#include <limits>
#include <sys/syscall.h>
#include <unistd.h>

namespace plx_ui {
namespace {

// NaN equals nothing, itself included, so no heartbeat time can match it by chance, not even 0
// from a test clock.
constexpr double NO_STALL = std::numeric_limits<double>::quiet_NaN();

// `x` with `decimals` digits after the point, correctly rounded from its
// binary value, whatever the C locale says.
QString fixed(double x, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    // A number too long for the buffer falls back to Qt's shorter form.
    return r.ec == std::errc() ? QString::fromLatin1(buf, r.ptr - buf) : QString::number(x);
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

HangWatchdog::HangWatchdog() : HangWatchdog(Setup{}) {}

HangWatchdog::HangWatchdog(Setup setup) : setup_(std::move(setup)) {
    const double t = now();
    last_beat_.store(t);
    last_tick_.store(t);
    dumped_for_.store(NO_STALL);
    if (setup_.start_thread) thread_ = std::thread([this] { run(); });
}

HangWatchdog::~HangWatchdog() {
    {
        // Clearing the flag under the lock keeps the thread from testing it, missing the
        // notification and then sleeping a full period while the join waits.
        std::lock_guard guard(wake_lock_);
        running_.store(false);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

double HangWatchdog::now() const { return setup_.clock ? setup_.clock() : steady_seconds(); }

void HangWatchdog::beat() {
    last_beat_.store(now());
    beaten_.store(true);
}

void HangWatchdog::arm() {
    // The tick time restarts too, so a long gap before this call is not taken for a suspension.
    // The longest stall is kept.
    const double t = now();
    last_beat_.store(t);
    last_tick_.store(t);
    dumped_for_.store(NO_STALL);
    beaten_.store(true);
}

// Reading and clearing in one step loses no stall stored in between.
double HangWatchdog::take_hang() { return worst_.exchange(0.0); }

void HangWatchdog::disarm() { beaten_.store(false); }

void HangWatchdog::run() {
    plx_platform::set_current_thread_name(QStringLiteral("HangWatchdog"));
    while (running_.load()) {
        if (setup_.sleep) {
            // A supplied sleep cannot be woken early, so destruction waits until it returns.
            setup_.sleep(HANG_THRESHOLD);
        } else {
            std::unique_lock lock(wake_lock_);
            wake_.wait_for(lock, std::chrono::duration<double>(HANG_THRESHOLD), [this] { return !running_.load(); });
        }
        if (!running_.load()) break;
        try {
            tick();
        } catch (...) {
            // An exception leaving the thread's function would end the whole process.
            PLX_LOG_EXC(plx_log::Level::Error, "[hang] a watchdog tick failed");
        }
    }
}

void HangWatchdog::tick() {
    const double t = now();
    const double beat = last_beat_.load();
    const double age = t - beat;
    // Exchanged before any early return, so ticks spent disarmed do not add up to a false
    // suspension.
    const double since = t - last_tick_.exchange(t);
    if (since > HANG_THRESHOLD * FROZEN_TICK_FACTOR) {
        // The whole process (or machine) was suspended: the GUI thread was not stuck.
        last_beat_.store(t);
        // Without the fresh heartbeat, the next tick would count the suspended time as a stall.
        dumped_for_.store(NO_STALL);
        return;
    }
    const bool has_application =
        setup_.application_exists ? setup_.application_exists() : QCoreApplication::instance() != nullptr;
    if (!has_application || !beaten_.load()) return;
    if (age < HANG_THRESHOLD) return;
    double worst = worst_.load();
    // A failed exchange reloads worst, so the loop ends once the stored value is at least age,
    // even if take_hang reset it meanwhile.
    while (age > worst && !worst_.compare_exchange_weak(worst, age)) {
    }
    // The heartbeat time identifies the stall: while it is unchanged, later ticks log one line
    // instead of all stacks.
    if (dumped_for_.load() == beat) {
        PLX_WARNING("  …still hung — %1s and counting", fixed(age, 1));
        return;
    }
    // Recorded before the sampling, so a sampler that throws is not run again for this stall.
    dumped_for_.store(beat);
    PLX_WARNING("HANG DETECTED — main thread silent for %1s  (threshold=%2s)", fixed(age, 1),
                plx_const::float_repr(HANG_THRESHOLD));
    const std::vector<ThreadStack> stacks = setup_.stacks ? setup_.stacks() : sample_thread_stacks();
    for (const ThreadStack& thread : stacks)
        PLX_WARNING("  Thread '%1' (id=%2):\n%3", thread.name, thread.id, thread.stack);
}

namespace {
std::atomic<HangWatchdog*> the_watchdog{nullptr};
}  // namespace

HangWatchdog* watchdog() { return the_watchdog.load(); }

HangWatchdog& start_hang_watchdog() {
    static std::once_flag once;
    // Never destroyed: its thread ends with the process.
    std::call_once(once, [] { the_watchdog.store(new HangWatchdog); });
    return *the_watchdog.load();
}

// ---- Scoped timer ---------------------------------------------------------------------

_timed::_timed(QString label, double warn_ms, Clock clock)
    : label_(std::move(label)), warn_ms_(warn_ms), clock_(std::move(clock)),
      start_(clock_ ? clock_() : std::chrono::steady_clock::now()) {}

_timed::~_timed() {
    try {
        const auto end = clock_ ? clock_() : std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start_).count();
        // With the default of 500, a block of 500.0 ms is slow and one of 499.6 ms is only timed.
        if (ms >= warn_ms_)
            PLX_WARNING("SLOW (%1ms > %2ms threshold): %3", fixed(ms, 0), fixed(warn_ms_, 0), label_);
        else
            PLX_DEBUG("timing: %1 — %2ms", label_, fixed(ms, 1));
    } catch (...) {
        // Logging must not turn the end of a scope into a second failure.
    }
}

// ---- Hard exit ----------------------------------------------------------------------------

void _hard_exit(int code) {
    // The _exit after the system call runs only if that call returns.
    plx_log::flush();
    // The system call itself: a sanitizer's _exit would still flush the C
    // library's buffers.
    ::syscall(SYS_exit_group, code);
    ::_exit(code);
}

}  // namespace plx_ui
