#pragma once
// Allowed values, presets and limits of settings, and the keys a settings
// import never takes. Fixed tables read by the window, its dialogs, the
// folder watch and the schedule; how each control uses them is its own.

#include "core/json.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace plx_ui {

// Keys an imported settings file never sets: they describe this machine's
// folders, files and window, not preferences.
inline constexpr std::array<QStringView, 12> IMPORT_NEVER = {
    u"folders",      u"recent",      u"last_folder",  u"protected",     u"protected_files", u"saved_scans",
    u"recent_dests", u"folder_skips", u"scan_history", u"watch_baseline", u"geometry",        u"version"};

// ---- Appearance ---------------------------------------------------------------------

// Values of "theme"; a value is trimmed and lower-cased, anything else is "dark".
inline constexpr std::array<QStringView, 2> THEME_MODES = {u"dark", u"light"};
// Base font size in pixels for "font_size_idx" 0 to 3.
inline constexpr std::array<int, 4> FONT_STEPS_PX = {12, 13, 14, 15};

// ---- Similarity strength --------------------------------------------------------------

// The default strength in per cent, when "similarity" or "default_similarity" is missing.
inline constexpr int NORMAL_SIM_PCT = 90;
// An empty result offers the strength in force minus this, unless that is
// below the slider's minimum.
inline constexpr int LOOSEN_STEP = 5;

// ---- Size presets -----------------------------------------------------------------

// "minsize" / "maxsize" store the index of the preset equal to the chosen
// byte value, or -1. The first row's label is shown through its translation
// key ("size_no_min", "size_no_max", "size_all"); the others as written.
struct SizePreset {
    QStringView label;
    std::int64_t bytes;
};
inline constexpr std::array<SizePreset, 6> MIN_SIZES = {{{u"No min", 0},
                                                         {u"\u2265 50 KB", 51'200},
                                                         {u"\u2265 100 KB", 102'400},
                                                         {u"\u2265 500 KB", 512'000},
                                                         {u"\u2265 1 MB", 1'048'576},
                                                         {u"\u2265 5 MB", 5'242'880}}};
inline constexpr std::array<SizePreset, 6> MAX_SIZES = {{{u"No max", 0},
                                                         {u"\u2264 500 KB", 512'000},
                                                         {u"\u2264 1 MB", 1'048'576},
                                                         {u"\u2264 5 MB", 5'242'880},
                                                         {u"\u2264 20 MB", 20'971'520},
                                                         {u"\u2264 100 MB", 104'857'600}}};
// The results' size filter; "showsize" stores its index.
inline constexpr std::array<SizePreset, 6> SHOW_SIZES = {{{u"All sizes", 0},
                                                          {u"\u2265 100 KB", 102'400},
                                                          {u"\u2265 500 KB", 512'000},
                                                          {u"\u2265 1 MB", 1'048'576},
                                                          {u"\u2265 5 MB", 5'242'880},
                                                          {u"\u2265 20 MB", 20'971'520}}};

// ---- Units of typed sizes -----------------------------------------------------------

struct SizeUnit {
    QStringView unit;
    std::int64_t multiplier;
};
// The unit choices of the scan options' size fields, in this order.
inline constexpr std::array<SizeUnit, 3> SIZE_UNITS = {{{u"KB", 1'024}, {u"MB", 1'048'576}, {u"GB", 1'073'741'824}}};
// SIZE_UNITS as a map from unit to multiplier.
const QHash<QString, std::int64_t>& SIZE_UNIT_MULT();
// Units of a custom size filter ("filter_custom", "filter_recent").
inline constexpr std::array<SizeUnit, 3> CUSTOM_UNITS = SIZE_UNITS;
// The kinds of custom size filter: at least, at most, between.
inline constexpr std::array<QStringView, 3> CUSTOM_OPS = {u"ge", u"le", u"bt"};

// ---- Folder watch ----------------------------------------------------------------

// Values of "watch_mode" in the order of its choices; anything else is "auto",
// and "realtime" is "auto" where no change notifier is available.
inline constexpr std::array<QStringView, 3> WATCH_MODES = {u"auto", u"realtime", u"timer"};
// Sweep intervals in minutes; a stored "watch_interval_min" snaps to the nearest.
inline constexpr std::array<int, 4> WATCH_INTERVAL_STEPS = {5, 10, 15, 30};
// The offered interval nearest to `minutes` (the smaller one on a tie).
constexpr int snap_watch_interval(long long minutes) {
    int best = WATCH_INTERVAL_STEPS[0];
    for (int step : WATCH_INTERVAL_STEPS) {
        const long long d = minutes > step ? minutes - step : step - minutes;
        const long long b = minutes > best ? minutes - best : best - minutes;
        if (d < b) best = step;
    }
    return best;
}
// Quiet after the last change notification before a watch check runs.
inline constexpr int FS_WATCH_SETTLE_MS = 20'000;
// With real-time watching the timed sweep still runs, at most this often.
inline constexpr int FS_WATCH_SAFETY_MIN = 360;
// The most set signatures "watch_baseline" stores; a larger one is stored empty.
inline constexpr int WATCH_BASELINE_MAX = 20'000;

// ---- Schedule ---------------------------------------------------------------------

// Values of "sched_mode": every N hours, or weekly; anything else is "every".
inline constexpr std::array<QStringView, 2> SCHED_MODES = {u"every", u"weekly"};
// "every" intervals are held within 1 to this many hours (24 when not a number).
inline constexpr int SCHED_HOURS_MAX = 720;

// ---- Other limits and remembered preferences ---------------------------------------

// The most deletion-log lines the user may keep ("deletion_log_max").
inline constexpr int LOG_MAX_LINES_CAP = 50'000;
// The most recent move destinations kept in "recent_dests".
inline constexpr int RECENT_DEST_MAX = 8;
// The preview's level of detail and its default.
inline constexpr QStringView INFO_LEVEL_KEY = u"info_level";
inline constexpr int INFO_LEVEL_DEFAULT = 0;
// The compare window's "go to the next set" tick (false when missing).
inline constexpr QStringView CMP_NEXT_KEY = u"cmp_go_next";

// ---- Removal destination -------------------------------------------------------------

// The text key naming where removed files go for a stored "action": 1 a
// folder the user chooses, 2 a link to the kept copy; any other value
// (any that is no whole number too) the Recycle Bin, or the quarantine folder where the
// system has no bin.
const char* _dest_summary_key(const plx_json::Value& target, bool has_trash);

}  // namespace plx_ui
