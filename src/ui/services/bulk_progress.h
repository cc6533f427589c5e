#pragma once
// The one-line progress text of a bulk operation ("120 of 400  ·  1.2 GB of
// 3.4 GB  ·  2 skipped  ·  1m 05s left"). Pure: the clock reading is passed
// in, so the time-left rule is tested without waiting.
//
// Any thread (it reads the current language's tables).

#include <QString>

#include <optional>

namespace plx_ui {

inline constexpr long long BULK_ETA_MIN_DONE = 8;     // fewer items done: no estimate yet
inline constexpr long long BULK_ETA_MIN_LEFT_S = 3;   // less left than this: not worth saying

struct BulkProgress {
    long long done = 0;
    long long total = 0;
    std::optional<long long> done_b;    // bytes done; none counts as 0 when total_b is given
    std::optional<long long> total_b;   // none or 0: no bytes part
    long long skipped = 0;
    std::optional<double> t0;           // monotonic seconds at the start; none: no time left
};

// The parts joined by "  ·  ": the count, the bytes, the skipped count and
// the time left, each when it applies. `now` is the monotonic seconds the
// estimate is taken at.
QString _bulk_progress_line(const BulkProgress& p, double now);

// The same at the steady clock's present reading.
QString _bulk_progress_line(const BulkProgress& p);

// The steady clock in seconds, the clock that t0 is read from.
double bulk_clock_now();

}  // namespace plx_ui
