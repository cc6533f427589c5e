/*
 * Turns scan settings and past scan records into the figures and phrases a setup screen can show.
 * Skip patterns are compiled once into tokens, then tested against every photo that no cheaper
 * size, age or pixel rule has already caught. The history readers walk the JSON array from its
 * end, taking later entries first, and pass over malformed records rather than failing. Their
 * numbers can feed the time and disk estimates. The schedule functions work out a due time in
 * local time and fill in translated templates. Apart from the compiled patterns, no state is kept
 * between calls.
 */
#include "ui/scan/setup_rules.h"

#include "core/number_text.h"
#include "i18n/i18n.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace plx_ui {

// ---- The wildcard ------------------------------------------------------------------------------

namespace {

// The code point at `i` of UTF-16 text and how many units it takes; a lone
// surrogate is itself.
std::pair<char32_t, qsizetype> code_point_at(QStringView s, qsizetype i) {
    const char16_t u = s[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
        return {QChar::surrogateToUcs4(u, s[i + 1].unicode()), 2};
    return {u, 1};
}

}  // namespace

// Tests one code point against this token. any_run returns true for completeness, but the matcher
// handles stars itself before it gets here. A path separator gets no special treatment, so "?" and
// "*" can cross folder boundaries.
bool ImpactGlob::Token::accepts(char32_t c) const {
    switch (kind) {
    case literal: return c == unit;
    case any_one:
    case any_run: return true;
    case klass: {
        const bool in = std::any_of(ranges.begin(), ranges.end(),
                                    [c](const auto& r) { return r.first <= c && c <= r.second; });
        // Comparing with the flag flips the result for a negated class: with "[!a-c]", "b" is in
        // range and is refused, while "d" is accepted.
        return in != negated;
    }
    }
    return false;
}

// Compiles the pattern in one pass and gathers three literal pieces for quick rejection: head,
// tail and longest run. The pattern is folded with the same rules later used on paths, so plain
// comparisons are enough when matching. An empty pattern gives no tokens and matches only an empty
// path.
ImpactGlob::ImpactGlob(QStringView pattern, PathRule rules) : rules_(rules) {
    const QString folded = path_case_fold(pattern.toString(), rules);
    const QStringView p(folded);
    QString run, longest;
    // Closes the current literal run at each wildcard and keeps the longest. For "img_*_edit.jpg"
    // the runs are "img_" and "_edit.jpg", and the second is kept. Every match must contain it, so
    // a path without it can be refused early.
    const auto end_run = [&] {
        if (run.size() > longest.size()) longest = run;
        run.clear();
    };
    qsizetype i = 0;
    while (i < p.size()) {
        const QChar c = p[i];
        if (c == u'*') {
            // A run of stars is one star.
            if (tokens_.empty() || tokens_.back().kind != Token::any_run) tokens_.push_back({Token::any_run});
            end_run();
            ++i;
        } else if (c == u'?') {
            tokens_.push_back({Token::any_one});
            end_run();
            ++i;
        } else if (c == u'[') {
            qsizetype j = i + 1;
            Token t{Token::klass};
            if (j < p.size() && (p[j] == u'!' || p[j] == u'^')) {
                t.negated = true;
                ++j;
            }
            // A "]" first in the class is a member.
            qsizetype k = j;
            if (k < p.size() && p[k] == u']') ++k;
            while (k < p.size() && p[k] != u']') ++k;
            if (k >= p.size()) {
                // No closing bracket: the "[" is itself.
                tokens_.push_back({Token::literal, c.unicode()});
                run += c;
                // Only the bracket is consumed, so what follows keeps its meaning: "[a*" becomes a
                // literal "[", a literal "a" and a star.
                ++i;
                continue;
            }
            // Members are collected as whole code points first, so a range can have ends outside
            // the basic plane without splitting a surrogate pair.
            std::vector<char32_t> members;
            for (qsizetype m = j; m < k;) {
                const auto [cp, n] = code_point_at(p, m);
                members.push_back(cp);
                m += n;
            }
            for (std::size_t m = 0; m < members.size(); ++m) {
                // A hyphen makes a range only with a member on both sides. "[a-c]" gives a to c,
                // while "[a-]" gives the two members "a" and "-". A reversed range such as "z-a"
                // contains nothing.
                if (m + 2 < members.size() && members[m + 1] == U'-') {
                    t.ranges.emplace_back(members[m], members[m + 2]);
                    m += 2;
                } else {
                    t.ranges.emplace_back(members[m], members[m]);
                }
            }
            tokens_.push_back(std::move(t));
            end_run();
            i = k + 1;
        } else {
            tokens_.push_back({Token::literal, c.unicode()});
            run += c;
            ++i;
        }
    }
    end_run();
    required_.setPattern(longest);
    // The literal head and tail. A pattern without wildcards is all head.
    std::size_t h = 0;
    while (h < tokens_.size() && tokens_[h].kind == Token::literal) head_ += QChar(tokens_[h++].unit);
    // Without a wildcard the head already holds the whole pattern, so the tail stays empty.
    // Otherwise the tail is the literals after the last wildcard, as ".jpg" is in "*.jpg".
    if (h < tokens_.size()) {
        std::size_t t = tokens_.size();
        while (t > h && tokens_[t - 1].kind == Token::literal) --t;
        for (std::size_t k = t; k < tokens_.size(); ++k) tail_ += QChar(tokens_[k].unit);
    }
}

bool ImpactGlob::matches(QStringView path) const { return matches_folded(path_case_fold(path.toString(), rules_)); }

// Expects a path already folded with this glob's rules, which lets a caller fold once and test
// many globs. The whole path must match, not just a part of it. The head, tail and required-run
// checks only rule paths out; the token walk still decides, since head and tail may overlap: "aba"
// passes both for "ab*ba" yet does not match.
bool ImpactGlob::matches_folded(QStringView s) const {
    if (!s.startsWith(head_) || !s.endsWith(tail_)) return false;
    if (!required_.pattern().isEmpty() && required_.indexIn(s) < 0) return false;
    // Greedy with one backtrack point: the last star seen. Each star only
    // moves forward, so the work is bounded by path × pattern. "?" and a
    // class take a whole code point; literals compare UTF-16 units.
    const std::size_t n_tokens = tokens_.size();
    // star_t equal to n_tokens means no star has been seen yet. star_s is where the text after the
    // latest star is currently assumed to begin.
    qsizetype si = 0, star_s = 0;
    std::size_t ti = 0, star_t = n_tokens;
    while (si < s.size()) {
        if (ti < n_tokens) {
            const Token& t = tokens_[ti];
            if (t.kind == Token::any_run) {
                // The star first takes nothing, and its position is saved for a retry.
                star_t = ti++;
                star_s = si;
                continue;
            }
            if (t.kind == Token::literal) {
                if (s[si].unicode() == t.unit) {
                    ++ti;
                    ++si;
                    continue;
                }
            } else {
                const auto [cp, n] = code_point_at(s, si);
                if (t.accepts(cp)) {
                    ++ti;
                    si += n;
                    continue;
                }
            }
        }
        if (star_t == n_tokens) return false;
        // On a mismatch the last star takes one more unit and the tokens after it start again.
        // With "a*bc" on "abbc", the star first takes nothing, "b" matches and "c" fails against
        // the second "b"; the star then takes one "b" and "bc" fits.
        ti = star_t + 1;
        si = ++star_s;
    }
    while (ti < n_tokens && tokens_[ti].kind == Token::any_run) ++ti;
    // Once the path is used up, leftover stars can match nothing, but any other leftover token
    // means failure.
    return ti == n_tokens;
}

// ---- The skip impact ---------------------------------------------------------------------------

qsizetype skip_impact_count(const plx_models::PhotoList& records, const SkipRules& rules, double now,
                            PathRule path_rules) {
    std::vector<ImpactGlob> globs;
    globs.reserve(std::size_t(rules.patterns.size()));
    for (const QString& p : rules.patterns) globs.emplace_back(p, path_rules);
    const double cutoff = now - double(rules.days) * DAY_SECONDS;
    qsizetype out = 0;
    for (const plx_models::PhotoPtr& r : records) {
        if (!r) continue;
        if (rules.low > 0 && r->size < rules.low) ++out;
        else if (rules.high > 0 && r->size > rules.high) ++out;
        else if (rules.days > 0 && r->mtime < cutoff) ++out;
        else if (rules.min_pixels > 0 && r->width > 0 && r->height > 0 && r->resolution() < rules.min_pixels) ++out;
        else if (!globs.empty()) {
            const QString folded = path_case_fold(r->path, path_rules);
            if (std::any_of(globs.begin(), globs.end(), [&](const ImpactGlob& g) { return g.matches_folded(folded); }))
                ++out;
        }
    }
    return out;
}

// ---- The scan history --------------------------------------------------------------------------

std::optional<double> history_number(const plx_json::Value* value) {
    if (!value) return std::nullopt;
    if (const bool* b = value->if_bool()) return *b ? 1.0 : 0.0;
    if (value->is_number()) {
        const std::optional<double> d = value->to_double();
        if (d && std::isfinite(*d)) return d;
        return std::nullopt;
    }
    if (const QString* s = value->if_string()) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// Returns the last record in the array that shares at least one root with the given folders; the
// sets need not be equal. The pointer refers into the history array, so it must not outlive it.
const plx_json::Object* history_match(const plx_json::Array& history, const QStringList& folders, PathRule rules) {
    if (folders.isEmpty()) return nullptr;
    QSet<QString> wanted;
    for (const QString& f : folders) wanted.insert(path_case_fold(f, rules));
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        const plx_json::Object* record = it->if_object();
        if (!record) continue;
        const plx_json::Value* folder = record->find(u"folder");
        const QString* text = folder ? folder->if_string() : nullptr;
        if (!text) continue;
        for (const QString& root : text->split(QStringLiteral(" ; "))) {
            if (wanted.contains(path_case_fold(root, rules))) return record;
        }
    }
    return nullptr;
}

long long file_estimate(const plx_json::Object* record) {
    if (!record) return 0;
    const std::optional<double> n = history_number(record->find(u"files_scanned"));
    if (!n || *n <= 0) return 0;
    // Capped before the cast, because converting a double beyond the range of long long is
    // undefined. A fraction is dropped.
    return *n >= 9.0e18 ? 9'000'000'000'000'000'000LL : static_cast<long long>(*n);
}

std::optional<double> history_time(const plx_json::Object& record) {
    const plx_json::Value* stamp = record.find(u"timestamp");
    const QString* text = stamp ? stamp->if_string() : nullptr;
    if (!text) return std::nullopt;
    // The text has no zone, so it is read as local time, to the minute.
    const QDateTime t = QDateTime::fromString(text->trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!t.isValid()) return std::nullopt;
    return double(t.toSecsSinceEpoch());
}

// Gives files per minute over up to RATE_SAMPLES usable records, counted from the end. Rejected
// records do not use up a sample. Totals are divided rather than rates averaged, so long scans
// weigh more: 6000 files in 60 s plus 3000 in 120 s give 9000 over 3 minutes, or 3000 a minute,
// not 3750.
ScanRate scan_rate(const plx_json::Array& history) {
    double files = 0, seconds = 0;
    int used = 0;
    for (auto it = history.rbegin(); it != history.rend() && used < RATE_SAMPLES; ++it) {
        const plx_json::Object* record = it->if_object();
        if (!record) continue;
        const plx_json::Value* quick = record->find(u"quick");
        // Only full scans: a record must say it was not quick.
        if (!quick || !quick->is_bool() || quick->as_bool()) continue;
        const std::optional<double> n = history_number(record->find(u"files_scanned"));
        const std::optional<double> s = history_number(record->find(u"elapsed"));
        if (!n || !s || *n < double(RATE_MIN_FILES) || *s <= 0) continue;
        files += *n;
        seconds += *s;
        ++used;
    }
    if (used == 0) return {};
    return {files / (seconds / 60.0), used};
}

long long estimate_minutes(long long files, double rate) {
    // The rate is held to at least 1, which avoids division by zero, and the result is never below
    // one minute. For example, 1200 files at 500 a minute is 2.4, shown as 2.
    const double mins = plx_const::round_half_even(double(files) / std::max(1.0, rate));
    return std::max(1LL, static_cast<long long>(mins));
}

// A fixed base plus a share per file: 100,000 files give 0.25 + 1.4 = 1.65.
double estimate_gb(long long files) { return 0.25 + 0.000014 * double(files); }

// ---- The schedule in words ---------------------------------------------------------------

namespace {

QString hh_mm(int minutes) {
    minutes = std::clamp(minutes, 0, 1439);
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString with_fields(QString text, const QString& d, const QString& t) {
    return text.replace(QStringLiteral("{d}"), d).replace(QStringLiteral("{t}"), t);
}

}  // namespace

QString next_scan_words(const ScheduleView& s, const QDateTime& now, const QLocale& locale) {
    if (!s.enabled) return plx_i18n::tr("ss_next_off");
    const QDateTime local_now = now.toLocalTime();
    QDateTime due;
    if (s.mode == QLatin1String("weekly")) {
        // The double modulo brings any day number, even a negative one, into 0 to 6, where 0 is
        // Monday.
        const int day = ((s.day % 7) + 7) % 7;
        const int at = std::clamp(s.at, 0, 1439);
        const QDate today = local_now.date();
        // Steps back to the latest such weekday, today included. On a Wednesday with day 4
        // (Friday), (3 - 1 - 4 + 7) % 7 = 5 days back. If the day is today but the hour is still
        // ahead, the next check moves back a further week.
        QDate slot_day = today.addDays(-((today.dayOfWeek() - 1 - day + 7) % 7));
        QDateTime slot(slot_day, QTime(at / 60, at % 60));
        if (slot > local_now) slot = slot.addDays(-7);
        // If the last scan came before the latest slot, that slot was missed and is due already,
        // which leads to the "soon" text below. Otherwise the next slot is a week later.
        due = s.last < double(slot.toSecsSinceEpoch()) ? slot : slot.addDays(7);
    } else {
        const int hours = std::max(1, s.hours);
        due = QDateTime::fromSecsSinceEpoch(qint64(s.last) + qint64(hours) * 3600).toLocalTime();
    }
    if (due <= local_now) return plx_i18n::tr("ss_next_soon");
    const QString t = hh_mm(due.time().hour() * 60 + due.time().minute());
    // Calendar dates are compared, not 24-hour spans: at 23:50, a scan due at 00:10 is tomorrow.
    const qint64 days = local_now.date().daysTo(due.date());
    if (days == 0) return with_fields(plx_i18n::tr("ss_next_today"), {}, t);
    if (days == 1) return with_fields(plx_i18n::tr("ss_next_tomorrow"), {}, t);
    return with_fields(plx_i18n::tr("ss_next_on"), locale.toString(due.date(), QLocale::ShortFormat), t);
}

QString schedule_words(const ScheduleView& s, const QLocale& locale) {
    if (s.mode == QLatin1String("weekly")) {
        QString text = plx_i18n::tr("ss_sched_weekly");
        // The weekday is normalised as in next_scan_words, then raised by one because QLocale
        // numbers Monday as 1.
        return text.replace(QStringLiteral("{day}"), locale.dayName(((s.day % 7) + 7) % 7 + 1, QLocale::LongFormat))
            .replace(QStringLiteral("{t}"), hh_mm(s.at));
    }
    const int hours = std::max(1, s.hours);
    return plx_i18n::tr_n("ss_sched_every_n", hours, {{"n", plx_i18n::group_num(hours)}});
}

}  // namespace plx_ui
