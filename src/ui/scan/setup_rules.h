#pragma once
// What the scan setup dialog works out without a widget: the wildcard
// matcher of its skip-impact count, the count itself, and what it reads of
// the scan history (the last scan of these folders, the file estimate, the
// files-per-minute rate and the minutes it gives).
//
// Pure functions over values; any thread.

#include "core/json.h"
#include "core/models.h"
#include "ui/services/path_keys.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QStringView>

#include <optional>
#include <vector>

namespace plx_ui {

// Rate of a scan when none has been timed here, files per minute.
inline constexpr double FALLBACK_RATE = 4200.0;
// Most past full scans averaged for the rate, and the least files one needs.
inline constexpr int RATE_SAMPLES = 5;
inline constexpr long long RATE_MIN_FILES = 200;
// Seconds in a day, for the age rule.
inline constexpr double DAY_SECONDS = 86400.0;

// A shell-style wildcard over a whole path: "*" any run of characters
// (separators included), "?" any one, "[...]" one of a class ("!" or "^"
// first negates it, "a-z" is a range, a "]" right after the opening or the
// negation is a member), anything else itself; a "[" without its "]" is
// itself. Pattern and path are compared in their path_case_fold form. Time is
// proportional to path × pattern length at worst; a path that lacks the
// pattern's literal head or tail, or its longest literal run, is turned down
// before any matching.
class ImpactGlob {
public:
    explicit ImpactGlob(QStringView pattern, PathRule rules = host_path_rule());
    bool matches(QStringView path) const;
    // The same for a path already in path_case_fold form.
    bool matches_folded(QStringView folded) const;

private:
    struct Token {
        enum Kind { literal, any_one, any_run, klass } kind;
        char16_t unit = 0;   // a literal's UTF-16 unit
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
        bool accepts(char32_t c) const;
    };
    std::vector<Token> tokens_;
    QString head_, tail_;   // literals before the first and after the last wildcard
    QStringMatcher required_;   // the longest run of literals, which every match holds
    PathRule rules_;
};

// The rules the skip impact tries on the last scan's records; 0 means no rule.
struct SkipRules {
    long long low = 0;        // bytes: smaller files are left out
    long long high = 0;       // bytes: larger files are left out
    long long days = 0;       // files changed longer ago are left out
    long long min_pixels = 0; // images with fewer pixels are left out
    QStringList patterns;     // path patterns, "/" already turned into the platform's separator
};

// How many records the rules would have left out; the first rule that fires
// counts a record (size, age, pixels, then the patterns). `now` in seconds
// since the epoch.
qsizetype skip_impact_count(const plx_models::PhotoList& records, const SkipRules& rules, double now,
                            PathRule path_rules = host_path_rule());

// A number read from a record field the way the history has always been
// read: numbers as they are, text holding a number, true and false as 1
// and 0; nothing else.
std::optional<double> history_number(const plx_json::Value* value);

// The newest record (a map) of `history` (oldest first) whose " ; "-joined
// roots share a root with `folders` under the platform's normcase; none
// without folders or without such a record.
const plx_json::Object* history_match(const plx_json::Array& history, const QStringList& folders,
                                      PathRule rules = host_path_rule());

// The record's files_scanned as a whole number of at least 0; 0 without a
// record or a readable count.
long long file_estimate(const plx_json::Object* record);

// The time stamp ("yyyy-MM-dd HH:mm", local time) in seconds since the epoch.
std::optional<double> history_time(const plx_json::Object& record);

// Files per minute over the newest RATE_SAMPLES full scans of at least
// RATE_MIN_FILES files and a positive time; FALLBACK_RATE and 0 samples
// when none qualifies.
struct ScanRate {
    double per_minute = FALLBACK_RATE;
    int samples = 0;
};
ScanRate scan_rate(const plx_json::Array& history);

// The estimate's minutes: files / max(1, rate), halves to even, at least 1.
long long estimate_minutes(long long files, double rate);
// The memory estimate in GB: 0.25 + 0.000014 per file.
double estimate_gb(long long files);

// ---- The schedule in words ---------------------------------------------------------------

// The window's scheduled-scan state as the words below read it.
struct ScheduleView {
    bool enabled = false;
    QString mode = QStringLiteral("every");   // "every" or "weekly"
    int hours = 24;
    int day = 0;          // 0 is Monday
    int at = 540;         // minutes after midnight
    double last = 0;      // seconds since the epoch; 0: never
};

// When the next scheduled scan is due: "Not scheduled" while off; for an
// interval the last start plus the hours; weekly the latest slot at or
// before now when no scan ran since it, else the slot a week later. Worded
// "Soon" once passed, "Today t", "Tomorrow t" or "date t" in `locale`,
// local time.
QString next_scan_words(const ScheduleView& s, const QDateTime& now, const QLocale& locale);
// "every Monday at 09:00" or "every 24 hours" (at least 1 hour).
QString schedule_words(const ScheduleView& s, const QLocale& locale);

}  // namespace plx_ui
