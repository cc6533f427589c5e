/*
 * Decides when a scheduled scan is due, starts it, and words the schedule for display. The weekly
 * rule rests on one calculation, the latest slot at or before a given moment: the due test
 * compares the last run with it, and the next-scan text applies it again to a later moment to find
 * the slot that follows. The periodic check reads the host's schedule values, asks the due test,
 * starts the scan and records the run only once a worker is running.
 */
#include "ui/automation/schedule.h"

#include "core/log.h"
#include "core/number_text.h"
#include "i18n/i18n.h"
#include "ui/services/time_texts.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

constexpr double HOUR_S = 3600.0;
constexpr double EIGHT_DAYS_S = 691'200.0;

// The bound keeps the cast in range: 1.0e13 seconds is 1.0e16 milliseconds, which still fits a
// qint64. Callers must handle the empty result, which also covers NaN and infinity.
std::optional<QDateTime> local_of(double ts) {
    if (!std::isfinite(ts) || std::fabs(ts) > 1.0e13) return std::nullopt;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(ts * 1000.0)), Qt::LocalTime);
    if (!t.isValid()) return std::nullopt;
    return t;
}

QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{") + field.toString() + QStringLiteral("}"), value);
}

QString hh_mm(long long minute) {
    const int m = int(std::clamp<long long>(minute, 0, 1439));
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

// The slot on `date` at minute `m` of the local day. A minute that the
// spring change skips is taken as that many minutes after local midnight,
// so the week's slot is never lost.
std::optional<QDateTime> slot_on(const QDate& date, int m) {
    const QDateTime t(date, QTime(m / 60, m % 60), Qt::LocalTime);
    if (t.isValid()) return t;
    const QDateTime midnight(date, QTime(0, 0), Qt::LocalTime);
    if (!midnight.isValid()) return std::nullopt;
    return midnight.addSecs(qint64(m) * 60);
}

int hours_of(const ScheduleValues& s) { return std::max(1, s._sched_hours == 0 ? 24 : s._sched_hours); }

}  // namespace

// Returns the latest weekly slot at or before `now` in epoch seconds, or 0.0 when no local time
// can be made, so callers test for a positive value. `day` counts from Monday as 0 and wraps;
// `at_min` is clamped to the day.
double _sched_prev_weekly(double now, long long day, long long at_min) {
    const std::optional<QDateTime> n = local_of(now);
    if (!n) return 0.0;
    const long long d = plx_const::floor_mod(day, 7);
    const int m = int(std::clamp<long long>(at_min, 0, 1439));
    const int weekday = n->date().dayOfWeek() - 1;   // 0 is Monday
    // Steps back to the wanted weekday, today included. On a Wednesday (2) with Friday (4) wanted,
    // floor_mod(-2, 7) gives 5 days back; a plain remainder would go forward.
    QDate date = n->date().addDays(-plx_const::floor_mod(weekday - d, 7));
    std::optional<QDateTime> target = slot_on(date, m);
    if (!target) return 0.0;
    if (*target > *n) {
        date = date.addDays(-7);
        target = slot_on(date, m);
        if (!target) return 0.0;
    }
    double ts = double(target->toSecsSinceEpoch());
    // A clock change between the two readings can leave the slot after now.
    if (ts > now) {
        const std::optional<QDateTime> earlier = slot_on(date.addDays(-7), m);
        if (!earlier) return 0.0;
        ts = double(earlier->toSecsSinceEpoch());
    }
    return ts;
}

// Weekly mode ignores `hours` and asks whether a slot has passed since `last`. Several missed
// weeks therefore bring one scan, not one for each slot.
bool _sched_scan_due(double now, double last, double hours, const QString& mode, long long day, long long at_min) {
    if (!std::isfinite(now) || !std::isfinite(last)) return false;
    if (last > now) return true;   // the clock was set back
    if (mode == u"weekly") {
        const double prev = _sched_prev_weekly(now, day, at_min);
        return prev > 0 && last < prev;
    }
    if (!std::isfinite(hours) || hours <= 0) return false;
    return now - last >= hours * HOUR_S;
}

QString _fmt_when(double ts, std::optional<double> now) {
    if (!std::isfinite(ts) || ts <= 0) return {};
    const double now_s = now.value_or(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    const std::optional<QDateTime> n = local_of(now_s);
    const std::optional<QDateTime> t = local_of(ts);
    if (!n || !t) return {};
    if (ts <= now_s) return plx_i18n::tr("ss_next_soon");
    const QString clock = _clock_text(plx_json::Value(ts));
    // Counts calendar dates, not spans of 24 hours: at 23:00, a scan due at 01:00 is already
    // tomorrow's.
    const qint64 days = n->date().daysTo(t->date());
    if (days == 0) return fill(plx_i18n::tr("ss_next_today"), u"t", clock);
    if (days == 1) return fill(plx_i18n::tr("ss_next_tomorrow"), u"t", clock);
    return fill(fill(plx_i18n::tr("ss_next_on"), u"d", _ui_locale().toString(t->date(), QLocale::ShortFormat)), u"t",
                clock);
}

QString next_scan_text(const ScheduleValues& s, double now) {
    if (!s._sched_enabled) return plx_i18n::tr("ss_next_off");
    const double last = std::isfinite(s._sched_last) ? s._sched_last : 0.0;
    if (s._sched_mode == u"weekly") {
        const double prev = _sched_prev_weekly(now, s._sched_day, s._sched_at);
        if (prev <= 0) return plx_i18n::tr("ss_next_off");
        if (last < prev) return _fmt_when(prev, now);
        // The slot after prev, found from a moment past it so that a clock
        // change in the week between still lands on the wall-clock slot.
        const double next = _sched_prev_weekly(prev + EIGHT_DAYS_S, s._sched_day, s._sched_at);
        return _fmt_when(next > prev ? next : prev + WEEK_S, now);
    }
    return _fmt_when(last + double(hours_of(s)) * HOUR_S, now);
}

QString sched_summary_text(const ScheduleValues& s) {
    if (s._sched_mode == u"weekly") {
        const int day = int(plx_const::floor_mod(s._sched_day, 7));
        // Qt numbers weekdays from Monday as 1, the schedule from 0.
        QString text = fill(plx_i18n::tr("ss_sched_weekly"), u"day", _ui_locale().dayName(day + 1, QLocale::LongFormat));
        return fill(text, u"t", hh_mm(s._sched_at));
    }
    const int n = hours_of(s);
    return plx_i18n::tr_n("ss_sched_every_n", n, {{"n", plx_i18n::group_num(n)}});
}

bool ScheduleCheck::_sched_tick() {
    ScheduleValues& s = host_._sched();
    if (!s._sched_enabled) return false;
    // Returning here leaves `_sched_last` alone, so a slot that passes while the window is busy is
    // still due at a later check.
    if (host_._scanning() || host_._scan_worker_running() || host_._busy_worker_set() || host_._removal_in_progress() ||
        host_._a_window_is_being_decided_in() || host_._folder_count() <= 0)
        return false;
    const double now = std::floor(host_._sched_now());
    if (!_sched_scan_due(now, s._sched_last, double(s._sched_hours), s._sched_mode, s._sched_day, s._sched_at))
        return false;
    // Set before the start so that code running inside that call already sees the scan as a
    // scheduled one.
    s._sched_scan_active = true;
    host_.start_scan_silent();
    if (!host_._scan_worker_running()) {
        // Refused (every folder unreachable, results being taken in): the
        // next check tries again; saying so once is enough.
        host_._sched()._sched_scan_active = false;
        if (!refusal_logged_) PLX_INFO("[schedule] a due scheduled scan could not start; retrying at each check");
        refusal_logged_ = true;
        return false;
    }
    refusal_logged_ = false;
    // Recorded only after the worker is seen running; setting it earlier would use up the slot on
    // a refused start.
    host_._sched()._sched_last = now;
    // A failed save is only logged, since the scan is already running and the new time holds in
    // memory.
    try {
        if (!host_._save_settings()) PLX_WARNING("scheduled-scan config save failed");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "scheduled-scan config save failed");
    }
    host_._sched_toast(plx_i18n::tr("sched_scan_running"));
    return true;
}

}  // namespace plx_ui
