// The finders by time: bursts (modification times), capture moments and
// calendar days (EXIF capture times).

#include "engine/related/related_groups.h"

#include "engine/related/related_detail.h"
#include "engine/related/related_facts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

namespace plx_related {

namespace {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoSet;

QString label(const char* text) { return QString::fromLatin1(text); }

using detail::has_ext_in;

// ---- Bursts ---------------------------------------------------------------------

bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }
bool is_date_separator(QChar c) { return c == u'-' || c == u'_' || c == u'.'; }

// Two ASCII digits at `pos` as a number, or -1.
int two_digits(QStringView s, qsizetype pos) {
    if (pos + 2 > s.size() || !is_ascii_digit(s[pos]) || !is_ascii_digit(s[pos + 1])) return -1;
    return (s[pos].unicode() - u'0') * 10 + (s[pos + 1].unicode() - u'0');
}

// The year (20xx), month and day of a name date that starts at `pos`, when
// the pattern matches there (the numbers need not make a calendar date).
struct NameDate {
    int year, month, day;
};
std::optional<NameDate> date_at(QStringView s, qsizetype pos) {
    if (pos > 0 && s[pos - 1].isDigit()) return std::nullopt;
    const int century = two_digits(s, pos), yy = two_digits(s, pos + 2);
    if (century != 20 || yy < 0) return std::nullopt;
    qsizetype at = pos + 4;
    if (at < s.size() && is_date_separator(s[at])) ++at;
    const int month = two_digits(s, at);
    if (month < 1 || month > 12) return std::nullopt;
    at += 2;
    if (at < s.size() && is_date_separator(s[at])) ++at;
    const int day = two_digits(s, at);
    if (day < 1 || day > 31) return std::nullopt;
    at += 2;
    if (at < s.size() && s[at].isDigit()) return std::nullopt;
    return NameDate{2000 + yy, month, day};
}

bool asked(const AbortCallback& abort_cb, std::size_t item) { return detail::asked_to_stop(abort_cb, item); }

}  // namespace

std::optional<std::int64_t> name_date_days(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).mid(slash + 1);
    for (qsizetype pos = 0; pos + 8 <= name.size(); ++pos) {
        const auto d = date_at(name, pos);
        if (!d) continue;
        // The first match decides: an impossible date (31 April) is no date.
        using namespace std::chrono;
        const year_month_day ymd{year{d->year}, month{unsigned(d->month)}, day{unsigned(d->day)}};
        if (!ymd.ok()) return std::nullopt;
        return sys_days(ymd).time_since_epoch().count();
    }
    return std::nullopt;
}

namespace {

using Ref = const plx_models::PhotoPtr*;   // a record of the caller's list, not copied

PhotoList members_of(std::span<const Ref> refs) {
    PhotoList out;
    out.reserve(refs.size());
    for (Ref r : refs) out.push_back(*r);
    return out;
}

// The tests a closed run must pass to be a burst; `run` is in time order.
bool is_burst(std::span<const Ref> run) {
    const std::size_t n = run.size();
    if (n < 2 || n > BURST_MAX_LEN) return false;
    const double span = (*run.back())->mtime - (*run.front())->mtime;
    if (!(span > 0.0)) return false;
    const double fps = double(n - 1) / span;
    if (fps < BURST_MIN_FPS || fps > BURST_MAX_FPS) return false;

    // Names first: they cost no file read.
    std::optional<std::int64_t> first_day, last_day;
    for (Ref r : run) {
        if (const auto d = name_date_days((*r)->path)) {
            first_day = std::min(first_day.value_or(*d), *d);
            last_day = std::max(last_day.value_or(*d), *d);
        }
    }
    if (first_day && *last_day - *first_day > 1) return false;

    std::optional<double> first_ts, last_ts;
    for (Ref r : run) {
        if (const auto ts = _photo_exif_ts((*r)->path)) {
            first_ts = std::min(first_ts.value_or(*ts), *ts);
            last_ts = std::max(last_ts.value_or(*ts), *ts);
        }
    }
    // One known time, or none, spreads over nothing.
    return !first_ts || *last_ts - *first_ts <= BURST_MAX_SPAN;
}

Groups burst_groups(const PhotoList& infos, double threshold_secs, const AbortCallback& abort_cb,
                    const PathSet& covered) {
    std::vector<Ref> files;
    for (const auto& p : infos) {
        // A time that is no number cannot be ordered, nor be part of a sequence.
        if (p && std::isfinite(p->mtime) && !detail::is_covered(covered, p->path) &&
            has_ext_in(p->path, BURST_EXTS()))
            files.push_back(&p);
    }
    if (files.empty()) return {};
    std::stable_sort(files.begin(), files.end(), [](Ref a, Ref b) { return (*a)->mtime < (*b)->mtime; });

    Groups out;
    // Runs are ranges of `files`; a chain is an unbroken sequence of runs,
    // of which only the first is kept (only a chain of one run is tested).
    std::size_t run_start = 0, chain_runs = 0, first_start = 0, first_end = 0;
    const auto close_run = [&](std::size_t end) {
        if (chain_runs++ == 0) {
            first_start = run_start;
            first_end = end;
        }
    };
    const auto emit_chain = [&] {
        // Several runs: the sequence lasted more than 30 s and is no burst.
        if (chain_runs == 1) {
            const std::span<const Ref> run(files.data() + first_start, first_end - first_start);
            if (is_burst(run)) out.push_back(PhotoSet::related(members_of(run), label(BURST_LABEL)));
        }
        chain_runs = 0;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (asked(abort_cb, i)) return {};
        if (i == 0) continue;
        const double t = (*files[i])->mtime;
        const bool within_gap = t - (*files[i - 1])->mtime <= threshold_secs;
        if (within_gap && t - (*files[run_start])->mtime <= BURST_MAX_SPAN) continue;
        close_run(i);
        if (!within_gap) emit_chain();
        run_start = i;
    }
    close_run(files.size());
    emit_chain();
    return out;
}

// ---- Capture times --------------------------------------------------------------

struct Timed {
    Ref ref;
    double ts;
};

// The uncovered capture-format files that have a capture time, in input
// order; nothing when asked to stop.
std::optional<std::vector<Timed>> timed_candidates(const PhotoList& infos, const PathSet& covered,
                                                   plx_media::MediaSigStore* cache, const AbortCallback& abort_cb) {
    std::vector<Timed> out;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (asked(abort_cb, i)) return std::nullopt;
        const auto& p = infos[i];
        if (!p || detail::is_covered(covered, p->path) || !has_ext_in(p->path, BURST_EXTS())) continue;
        if (const auto ts = _photo_exif_ts(p->path, cache, p->size, p->mtime); ts && is_valid_exif_ts(*ts))
            out.push_back({&p, *ts});
    }
    return out;
}

void sort_by_time(std::vector<Timed>& files) {
    std::stable_sort(files.begin(), files.end(), [](const Timed& a, const Timed& b) { return a.ts < b.ts; });
}

Groups exif_date_groups(const PhotoList& infos, const PathSet& covered, double window_secs,
                        plx_media::MediaSigStore* cache, const AbortCallback& abort_cb) {
    auto candidates = timed_candidates(infos, covered, cache, abort_cb);
    if (!candidates || candidates->empty()) return {};
    std::vector<Timed>& files = *candidates;
    sort_by_time(files);

    // Used files are killed, so each seed's scan passes only files still free.
    const std::size_t n = files.size();
    AliveIndex alive(n);
    Groups out;
    std::vector<std::size_t> group;
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (asked(abort_cb, seed)) return {};
        if (alive.first_from(seed) != seed) continue;
        group.assign(1, seed);
        for (std::size_t j = alive.first_from(seed + 1); j < n; j = alive.first_from(j + 1)) {
            if (files[j].ts - files[seed].ts > window_secs) break;
            group.push_back(j);
            if (group.size() > RELATED_MAX_LEN) break;
        }
        if (group.size() > RELATED_MAX_LEN || group.size() < 2) {
            alive.kill(seed);   // abandoned, or alone: only the seed is used
            continue;
        }
        PhotoList members;
        members.reserve(group.size());
        for (std::size_t j : group) {
            members.push_back(*files[j].ref);
            alive.kill(j);
        }
        out.push_back(PhotoSet::related(std::move(members), label(EXIF_DATE_LABEL)));
    }
    return out;
}

// Day number of a valid capture time (UTC, which is the EXIF date).
std::int64_t day_of(double ts) { return std::int64_t(std::floor(ts / 86400.0)); }

QString title_of(const DayLabel& day_label, double ts) {
    if (!day_label) return {};
    try {
        return day_label(ts);
    } catch (...) {
        return {};
    }
}

Groups exif_day_groups(const PhotoList& infos, const PathSet& covered, plx_media::MediaSigStore* cache,
                       const AbortCallback& abort_cb, const DayLabel& day_label) {
    auto candidates = timed_candidates(infos, covered, cache, abort_cb);
    if (!candidates || candidates->empty()) return {};
    std::vector<Timed>& files = *candidates;
    sort_by_time(files);
    // Files sorted by time fall into days in ascending order: each day is a
    // range of `files`, taken here from the newest.
    Groups out;
    std::size_t end = files.size(), item = 0;
    while (end > 0) {
        if (asked(abort_cb, item++)) return {};
        const std::int64_t day = day_of(files[end - 1].ts);
        std::size_t begin = end - 1;
        while (begin > 0 && day_of(files[begin - 1].ts) == day) --begin;
        if (end - begin >= 2) {
            PhotoList members;
            members.reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i) members.push_back(*files[i].ref);
            out.push_back(PhotoSet::related(std::move(members), label(EXIF_DATE_LABEL),
                                            title_of(day_label, files[begin].ts)));
        }
        end = begin;
    }
    return out;
}

}  // namespace

Groups _burst_groups(const PhotoList& infos, double threshold_secs, const AbortCallback& abort_cb,
                     const PathSet& covered_paths) {
    return detail::guarded("burst finder", [&] { return burst_groups(infos, threshold_secs, abort_cb, covered_paths); });
}

Groups _exif_date_groups(const PhotoList& infos, const PathSet& covered_paths, double window_secs,
                         plx_media::MediaSigStore* cache, const AbortCallback& abort_cb) {
    return detail::guarded("capture-moment finder",
                   [&] { return exif_date_groups(infos, covered_paths, window_secs, cache, abort_cb); });
}

Groups _exif_day_groups(const PhotoList& infos, const PathSet& covered_paths, plx_media::MediaSigStore* cache,
                        const AbortCallback& abort_cb, const DayLabel& day_label) {
    return detail::guarded("calendar-day finder",
                   [&] { return exif_day_groups(infos, covered_paths, cache, abort_cb, day_label); });
}

}  // namespace plx_related
