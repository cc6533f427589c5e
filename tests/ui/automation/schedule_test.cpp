// The schedule's due rule and texts under fixed time zones (one with
// daylight saving), and the two-minute check over a fake window.

#include "ui/automation/schedule.h"

#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

using plx_ui::_fmt_when;
using plx_ui::_sched_prev_weekly;
using plx_ui::_sched_scan_due;

// Sets the process's time zone for the scope.
class Zone {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the environment changes. tzset then makes the C library reread TZ,
    // so later local-time conversions use the new zone.
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // An empty old_ counts as no earlier TZ, so the variable is removed rather than set to an
    // empty string. The second tzset matters as much as the first, or later tests would keep this
    // zone.
    ~Zone() {
        if (old_.empty()) unsetenv("TZ");
        else setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

// Epoch seconds of a local wall-clock moment.
double at(int y, int mo, int d, int h, int mi) {
    // Qt::LocalTime is resolved in the zone in force at the moment of the call, so a Zone must
    // already be alive. The same wall-clock arguments give different seconds under UTC and Berlin.
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toSecsSinceEpoch());
}

// Weekdays count from Monday as 0, unlike QDate::dayOfWeek, which runs from 1 to 7.
constexpr int MONDAY = 0, SUNDAY = 6;

// Slots are given as minutes after midnight, so 540 is 09:00. From 23 March 09:00 to 30 March
// 09:00 only 167 hours pass in Berlin, so stepping by a fixed 168 hours would miss the slot by an
// hour.
TEST(SchedWeekly, TheSlotAroundTheSetMinuteAcrossTheSpringChange) {
    // 30 March 2026 is a Monday, the day after Berlin moved its clocks forward.
    const Zone zone("Europe/Berlin");
    const double last = at(2026, 3, 23, 9, 5);
    // At 08:59 the latest slot is still 23 March 09:00, five minutes before the last run, so
    // nothing is due.
    EXPECT_FALSE(_sched_scan_due(at(2026, 3, 30, 8, 59), last, 24, QStringLiteral("weekly"), MONDAY, 540));
    // The slot's own minute already counts: at 09:00 sharp the latest slot is now, which is later
    // than the last run.
    EXPECT_TRUE(_sched_scan_due(at(2026, 3, 30, 9, 0), last, 24, QStringLiteral("weekly"), MONDAY, 540));
    EXPECT_EQ(_sched_prev_weekly(at(2026, 3, 30, 9, 1), MONDAY, 540), at(2026, 3, 30, 9, 0));
}

TEST(SchedWeekly, LatestSlotsInBothZones) {
    struct Case {
        const char* name;
        const char* tz;
        double now;
        long long day, minute;
        double expected;
    };
    for (const char* tz : {"UTC", "Europe/Berlin"}) {
        const Zone zone(tz);
        // The table is built inside the loop because at() depends on the zone just set. 1410 is
        // 23:30. Day 9 wraps to 9 - 7 = 2 and day -1 wraps to 6, while minute 5000 is cut to 1439,
        // which is 23:59, instead of spilling into later days.
        const Case cases[] = {
            {"previous_day", tz, at(2026, 3, 30, 10, 0), SUNDAY, 1410, at(2026, 3, 29, 23, 30)},
            {"exactly_now", tz, at(2026, 6, 1, 9, 0), MONDAY, 540, at(2026, 6, 1, 9, 0)},
            {"a_week_back", tz, at(2026, 6, 1, 8, 0), MONDAY, 540, at(2026, 5, 25, 9, 0)},
            {"day_mod_7", tz, at(2026, 6, 4, 12, 0), 9, 0, at(2026, 6, 3, 0, 0)},          // 9 is Wednesday
            {"negative_day", tz, at(2026, 6, 4, 12, 0), -1, 0, at(2026, 5, 31, 0, 0)},     // -1 is Sunday
            {"minute_clamped", tz, at(2026, 6, 4, 12, 0), 2, 5000, at(2026, 6, 3, 23, 59)},
        };
        for (const Case& c : cases)
            EXPECT_EQ(_sched_prev_weekly(c.now, c.day, c.minute), c.expected) << tz << ' ' << c.name;
        // 02:30 on the autumn change happens twice in Berlin: either is that slot.
        const double autumn = _sched_prev_weekly(at(2026, 10, 26, 12, 0), SUNDAY, 150);
        // The result is turned back into a wall-clock date and time, since the two passes of 02:30
        // differ by an hour in epoch seconds but read the same on the clock.
        const QDateTime slot = QDateTime::fromSecsSinceEpoch(qint64(autumn), Qt::LocalTime);
        EXPECT_EQ(slot.date(), QDate(2026, 10, 25)) << tz;
        EXPECT_EQ(slot.time(), QTime(2, 30)) << tz;
    }
}

TEST(SchedWeekly, ASlotInsideTheSpringGapIsNeverLostForTheWeek) {
    // Sunday 02:30 does not exist on 29 March 2026 in Berlin.
    const Zone zone("Europe/Berlin");
    // Minute 150 is 02:30, and Berlin's clocks jump from 02:00 to 03:00 that night. No exact value
    // is demanded; the result must lie in the day before noon, which rules out both a failed
    // conversion and a fallback to the previous Sunday.
    const double prev = _sched_prev_weekly(at(2026, 3, 29, 12, 0), SUNDAY, 150);
    EXPECT_GT(prev, 0.0);
    EXPECT_LE(prev, at(2026, 3, 29, 12, 0));
    EXPECT_GT(prev, at(2026, 3, 28, 12, 0));
    // The last run is stamped exactly on the previous Sunday's slot, so this is due only if the
    // slot in the gap is still counted as a new one.
    EXPECT_TRUE(_sched_scan_due(at(2026, 3, 29, 12, 0), at(2026, 3, 22, 2, 30), 24, QStringLiteral("weekly"), SUNDAY,
                                150));
}

// Fixes the edges of the elapsed-time rule. A last run of 0 means none yet, and one in the future
// is due at once, so a clock set back can't stall the schedule until time catches up.
TEST(SchedDue, RulesOfTheInterval) {
    const Zone zone("UTC");
    const double now = at(2026, 6, 1, 12, 0);
    struct Case {
        const char* name;
        double last, hours;
        QString mode;
        bool due;
    };
    // With 24 hours the limit is 86400 seconds: 86399 elapsed is not due, 86400 is. Zero hours is
    // not due even with no earlier run, and NaN in either number gives false. The unknown mode is
    // due because 7200 seconds exceed its one hour.
    const Case cases[] = {
        {"never_ran", 0, 24, QStringLiteral("every"), true},
        {"clock_set_back", now + 3600, 24, QStringLiteral("every"), true},
        {"clock_set_back_weekly", now + 3600, 24, QStringLiteral("weekly"), true},
        {"just_before", now - 24 * 3600 + 1, 24, QStringLiteral("every"), false},
        {"exactly_after", now - 24 * 3600, 24, QStringLiteral("every"), true},
        {"zero_hours_never", 0, 0, QStringLiteral("every"), false},
        {"unknown_mode_is_every", now - 7200, 1, QStringLiteral("fortnightly"), true},
        {"nan_last", std::nan(""), 24, QStringLiteral("every"), false},
        {"nan_hours", 0, std::nan(""), QStringLiteral("every"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(_sched_scan_due(now, c.last, c.hours, c.mode), c.due) << c.name;
    EXPECT_FALSE(_sched_scan_due(std::nan(""), 0, 24));
}

TEST(SchedDue, SlotsSleptOverRunOnceNotOncePerSlot) {
    const Zone zone("Europe/Berlin");
    // The Mondays passed over are 9, 16 and 23 March; the wake-up is on Thursday the 26th.
    const double last = at(2026, 3, 2, 9, 0);          // three Mondays missed
    const double wake = at(2026, 3, 26, 7, 0);
    // Due because the slot of 23 March 09:00 is later than the last run. Only that latest slot is
    // compared, which is why three missed ones lead to a single run.
    ASSERT_TRUE(_sched_scan_due(wake, last, 24, QStringLiteral("weekly"), MONDAY, 540));
    // The run stamps its start; the next checks find nothing due until the
    // next Monday's slot.
    EXPECT_FALSE(_sched_scan_due(wake + 120, wake, 24, QStringLiteral("weekly"), MONDAY, 540));
    // Once stamped with the wake time, the schedule has a last run later than the slot of 23
    // March, so it stays quiet up to 08:59 on the next Monday.
    EXPECT_FALSE(_sched_scan_due(at(2026, 3, 30, 8, 59), wake, 24, QStringLiteral("weekly"), MONDAY, 540));
    EXPECT_TRUE(_sched_scan_due(at(2026, 3, 30, 9, 0), wake, 24, QStringLiteral("weekly"), MONDAY, 540));
}

TEST(SchedTexts, MomentsAndNextRuns) {
    // The expected texts are English, so the language is set first instead of relying on what an
    // earlier test left.
    plx_i18n::set_language(QStringLiteral("en"));
    const Zone zone("Europe/Berlin");
    const double now = at(2026, 6, 1, 23, 0);
    EXPECT_EQ(_fmt_when(0, now), QString());
    EXPECT_EQ(_fmt_when(std::nan(""), now), QString());
    // A moment already past reads as "Soon", not as a date, because an overdue run waits for the
    // next check.
    EXPECT_EQ(_fmt_when(now - 1, now), QStringLiteral("Soon"));
    EXPECT_TRUE(_fmt_when(at(2026, 6, 1, 23, 30), now).startsWith(QStringLiteral("Today ")));
    // Three days ahead the text must begin with neither "Today" nor "Tomorrow".
    EXPECT_FALSE(_fmt_when(at(2026, 6, 4, 10, 0), now).startsWith(QStringLiteral("T")));

    plx_ui::ScheduleValues s;
    EXPECT_EQ(plx_ui::next_scan_text(s, now), QStringLiteral("Not scheduled"));
    s._sched_enabled = true;
    s._sched_hours = 6;
    // 22:00 plus 6 hours is 04:00 on 2 June, which is tomorrow as seen from 23:00 on 1 June.
    // Searching for "4:00" accepts the hour with or without a leading zero.
    s._sched_last = at(2026, 6, 1, 22, 0);
    const QString every_6 = plx_ui::next_scan_text(s, now);
    EXPECT_TRUE(every_6.startsWith(QStringLiteral("Tomorrow "))) << every_6.toStdString();
    EXPECT_TRUE(every_6.contains(QStringLiteral("4:00"))) << every_6.toStdString();

    s._sched_mode = QStringLiteral("weekly");
    s._sched_day = MONDAY;
    s._sched_at = 540;
    s._sched_last = at(2026, 5, 25, 9, 5);
    EXPECT_EQ(plx_ui::next_scan_text(s, now), QStringLiteral("Soon"));   // today's 09:00 has not run
    // With today's slot covered by the 09:01 run, the next one is 8 June 09:00. The "To" check
    // excludes both "Today" and "Tomorrow".
    s._sched_last = at(2026, 6, 1, 9, 1);
    const QString next_week = plx_ui::next_scan_text(s, now);
    EXPECT_TRUE(next_week.contains(QStringLiteral("9:00"))) << next_week.toStdString();
    EXPECT_FALSE(next_week.startsWith(QStringLiteral("To"))) << next_week.toStdString();
}

TEST(SchedTexts, TheScheduleInWords) {
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::ScheduleValues s;
    // Rewrites the same four fields on each call, so no case inherits from the one before. The
    // enabled flag is left untouched: the summary describes the schedule whether or not it is
    // switched on.
    const auto words = [&](QString mode, int hours, int day, int minute) {
        s._sched_mode = std::move(mode);
        s._sched_hours = hours;
        s._sched_day = day;
        s._sched_at = minute;
        return plx_ui::sched_summary_text(s);
    };
    EXPECT_EQ(words(QStringLiteral("weekly"), 24, 6, 1439), QStringLiteral("every Sunday at 23:59"));
    // Out-of-range values are normalised as in the slot search: 9 becomes 2, Wednesday, and 5000
    // becomes 1439, 23:59.
    EXPECT_EQ(words(QStringLiteral("weekly"), 24, 9, 5000), QStringLiteral("every Wednesday at 23:59"));
    EXPECT_EQ(words(QStringLiteral("every"), 0, 0, 0), QStringLiteral("every 24 hours"));
    EXPECT_EQ(words(QStringLiteral("every"), 1, 0, 0), QStringLiteral("every hour"));
    EXPECT_EQ(words(QStringLiteral("every"), 1000, 0, 0), QStringLiteral("every 1,000 hours"));
}

// ---- The check --------------------------------------------------------------------

class FakeSched final : public plx_ui::SchedHost {
public:
    plx_ui::ScheduleValues values;
    bool scanning = false, worker = false, busy = false, removal = false, modal = false;
    int folders = 1;
    double now = 1'000'000;
    // start_scan_silent returns nothing, so a successful start shows in whether a worker is
    // running afterwards. False here imitates a start that was refused.
    bool start_runs_worker = true;
    int starts = 0, saves = 0;
    QStringList toasts;

    // Handed out by reference, so the check's stamp and active flag land in the values the tests
    // read.
    plx_ui::ScheduleValues& _sched() override { return values; }
    bool _scanning() const override { return scanning; }
    bool _scan_worker_running() const override { return worker; }
    bool _busy_worker_set() const override { return busy; }
    bool _removal_in_progress() const override { return removal; }
    bool _a_window_is_being_decided_in() const override { return modal; }
    int _folder_count() const override { return folders; }
    double _sched_now() const override { return now; }
    void start_scan_silent() override {
        ++starts;
        worker = start_runs_worker;
    }
    bool _save_settings() override {
        ++saves;
        return true;
    }
    void _sched_toast(const QString& text) override { toasts << text; }
};

TEST(SchedTick, EachObstacleHoldsADueRunBack) {
    struct Case {
        const char* name;
        void (*set)(FakeSched&);
    };
    // Each entry changes one thing in an otherwise due schedule, so a failure points at a single
    // condition. The lambdas capture nothing, which lets them convert to plain function pointers.
    const Case cases[] = {
        {"off", [](FakeSched& f) { f.values._sched_enabled = false; }},
        {"scanning", [](FakeSched& f) { f.scanning = true; }},
        {"worker_running", [](FakeSched& f) { f.worker = true; }},
        {"background_pass", [](FakeSched& f) { f.busy = true; }},
        {"removal", [](FakeSched& f) { f.removal = true; }},
        {"modal_open", [](FakeSched& f) { f.modal = true; }},
        {"no_folders", [](FakeSched& f) { f.folders = 0; }},
        {"not_due", [](FakeSched& f) { f.values._sched_last = f.now - 60; }},
    };
    for (const Case& c : cases) {
        FakeSched f;
        f.values._sched_enabled = true;
        // Runs after the schedule is enabled, so that the "off" case can switch it off again.
        c.set(f);
        plx_ui::ScheduleCheck check(f);
        EXPECT_FALSE(check._sched_tick()) << c.name;
        EXPECT_EQ(f.starts, 0) << c.name;
        // A run held back must not be stamped, or it would count as done and be lost. The name is
        // compared as a std::string because comparing two char pointers would test addresses, not
        // text.
        EXPECT_EQ(f.values._sched_last, c.name == std::string("not_due") ? f.now - 60 : 0.0) << c.name;
    }
}

TEST(SchedTick, AStartedRunIsStampedSavedAndAnnounced) {
    plx_i18n::set_language(QStringLiteral("en"));
    FakeSched f;
    f.values._sched_enabled = true;
    f.now = 5'000'000.75;
    plx_ui::ScheduleCheck check(f);
    ASSERT_TRUE(check._sched_tick());
    EXPECT_EQ(f.starts, 1);
    // The stamp is in whole seconds: 5'000'000.75 is stored as 5'000'000.
    EXPECT_EQ(f.values._sched_last, 5'000'000.0);
    EXPECT_TRUE(f.values._sched_scan_active);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.toasts, QStringList{QStringLiteral("Scheduled scan started…")});
}

TEST(SchedTick, ARefusedStartSaysNothingAndTriesAgainAtTheNextCheck) {
    FakeSched f;
    f.values._sched_enabled = true;
    f.start_runs_worker = false;
    plx_ui::ScheduleCheck check(f);
    EXPECT_FALSE(check._sched_tick());
    // The second check starts again because the refused one left the last run at 0, so the
    // schedule is still due.
    EXPECT_FALSE(check._sched_tick());
    EXPECT_EQ(f.starts, 2);
    EXPECT_EQ(f.values._sched_last, 0.0);
    EXPECT_FALSE(f.values._sched_scan_active);
    EXPECT_TRUE(f.toasts.isEmpty());
    EXPECT_EQ(f.saves, 0);
    f.start_runs_worker = true;
    EXPECT_TRUE(check._sched_tick());
    EXPECT_EQ(f.toasts.size(), 1);
}

}  // namespace
