#pragma once
// Scheduled scans: the due rule over local wall-clock time, the texts of the
// next run and of the schedule, and the two-minute check that starts a
// silent scan when a run is due and nothing else goes on.
//
// The pure functions take the moment as seconds since the epoch, so tests
// pass their own clock; local time is the process's time zone.
// GUI thread (the texts read the current language).

#include <QString>

#include <optional>

namespace plx_ui {

inline constexpr int SCHED_TICK_MS = 120'000;
inline constexpr double WEEK_S = 604'800.0;

// The schedule as the window holds it (the settings keys of the same names,
// read as the settings restore reads them).
struct ScheduleValues {
    bool _sched_enabled = false;
    QString _sched_mode = QStringLiteral("every");   // "every" or "weekly"
    int _sched_hours = 24;
    int _sched_day = 0;      // 0 is Monday
    int _sched_at = 540;     // minute of the day
    double _sched_last = 0;  // seconds since the epoch of the last run that counts
    // The scan running now was started by the schedule.
    bool _sched_scan_active = false;
};

// The latest weekly slot (weekday `day` modulo 7, minute `at_min` clamped to
// 0..1439, second 0, local time) at or before `now`; 0.0 when the moment
// cannot be converted. A slot that a clock change would put after `now` is
// taken a week earlier.
double _sched_prev_weekly(double now, long long day, long long at_min);

// Whether a run is due at `now`. A `last` later than now (the clock was set
// back) is due; weekly: due when the latest slot is later than `last`;
// otherwise due once `hours` have passed since `last`, never with hours ≤ 0.
// Runs missed while asleep are thereby made up once. Non-finite inputs are
// never due.
bool _sched_scan_due(double now, double last, double hours, const QString& mode = QStringLiteral("every"),
                     long long day = 0, long long at_min = 0);

// A coming moment as text: empty for a moment that is not positive or cannot
// be converted; "Soon" once it has passed; else "Today t", "Tomorrow t" or
// "date t" by calendar days in local time (t the locale's short clock text).
QString _fmt_when(double ts, std::optional<double> now = std::nullopt);

// When the next scheduled run will be, at `now`.
QString next_scan_text(const ScheduleValues& s, double now);
// The schedule in words ("every Monday at 09:00", "every 24 hours"); it does
// not look at whether the schedule is on.
QString sched_summary_text(const ScheduleValues& s);

// What the check needs of the window.
class SchedHost {
public:
    virtual ~SchedHost() = default;
    virtual ScheduleValues& _sched() = 0;
    // Each of these holds a due run back until the next check.
    virtual bool _scanning() const = 0;
    virtual bool _scan_worker_running() const = 0;
    virtual bool _busy_worker_set() const = 0;
    virtual bool _removal_in_progress() const = 0;
    virtual bool _a_window_is_being_decided_in() const = 0;
    virtual int _folder_count() const = 0;
    virtual double _sched_now() const = 0;   // seconds since the epoch
    virtual void start_scan_silent() = 0;
    virtual bool _save_settings() = 0;
    virtual void _sched_toast(const QString& text) = 0;
};

// The check the window's two-minute timer runs.
class ScheduleCheck {
public:
    explicit ScheduleCheck(SchedHost& host) : host_(host) {}
    // Answers whether a scheduled scan started.
    bool _sched_tick();

private:
    SchedHost& host_;
    bool refusal_logged_ = false;   // until a start succeeds again
};

}  // namespace plx_ui
