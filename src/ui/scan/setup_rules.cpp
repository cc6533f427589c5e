#include "ui/scan/setup_rules.h"

#include "core/number_text.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

std::u32string code_points(QStringView text) {
    std::u32string out;
    out.reserve(std::size_t(text.size()));
    for (const char32_t c : text.toUcs4()) out.push_back(c);
    return out;
}

}  // namespace

// ---- The wildcard ------------------------------------------------------------------------------

bool ImpactGlob::Token::accepts(char32_t c) const {
    switch (kind) {
    case literal: return c == ch;
    case any_one: return true;
    case any_run: return true;
    case klass: {
        const bool in = std::any_of(ranges.begin(), ranges.end(),
                                    [c](const auto& r) { return r.first <= c && c <= r.second; });
        return in != negated;
    }
    }
    return false;
}

ImpactGlob::ImpactGlob(QStringView pattern, PathRule rules) : rules_(rules) {
    const std::u32string p = code_points(path_case_fold(pattern.toString(), rules));
    std::size_t i = 0;
    while (i < p.size()) {
        const char32_t c = p[i];
        if (c == U'*') {
            // A run of stars is one star.
            if (tokens_.empty() || tokens_.back().kind != Token::any_run) tokens_.push_back({Token::any_run});
            ++i;
        } else if (c == U'?') {
            tokens_.push_back({Token::any_one});
            ++i;
        } else if (c == U'[') {
            std::size_t j = i + 1;
            Token t{Token::klass};
            if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
                t.negated = true;
                ++j;
            }
            // A "]" first in the class is a member.
            std::size_t k = j;
            if (k < p.size() && p[k] == U']') ++k;
            while (k < p.size() && p[k] != U']') ++k;
            if (k >= p.size()) {
                // No closing bracket: the "[" is itself.
                tokens_.push_back({Token::literal, c});
                ++i;
                continue;
            }
            for (std::size_t m = j; m < k; ++m) {
                if (m + 2 < k && p[m + 1] == U'-') {
                    t.ranges.emplace_back(p[m], p[m + 2]);
                    m += 2;
                } else {
                    t.ranges.emplace_back(p[m], p[m]);
                }
            }
            tokens_.push_back(std::move(t));
            i = k + 1;
        } else {
            tokens_.push_back({Token::literal, c});
            ++i;
        }
    }
}

bool ImpactGlob::matches(QStringView path) const { return matches_folded(path_case_fold(path.toString(), rules_)); }

bool ImpactGlob::matches_folded(QStringView folded) const {
    const std::u32string s = code_points(folded);
    // Greedy with one backtrack point: the last star seen. Each star only
    // moves forward, so the work is bounded by path × pattern.
    std::size_t si = 0, ti = 0;
    std::size_t star_t = std::u32string::npos, star_s = 0;
    while (si < s.size()) {
        if (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) {
            star_t = ti++;
            star_s = si;
        } else if (ti < tokens_.size() && tokens_[ti].accepts(s[si])) {
            ++ti;
            ++si;
        } else if (star_t != std::u32string::npos) {
            ti = star_t + 1;
            si = ++star_s;
        } else {
            return false;
        }
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) ++ti;
    return ti == tokens_.size();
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
    return *n >= 9.0e18 ? 9'000'000'000'000'000'000LL : static_cast<long long>(*n);
}

std::optional<double> history_time(const plx_json::Object& record) {
    const plx_json::Value* stamp = record.find(u"timestamp");
    const QString* text = stamp ? stamp->if_string() : nullptr;
    if (!text) return std::nullopt;
    const QDateTime t = QDateTime::fromString(text->trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!t.isValid()) return std::nullopt;
    return double(t.toSecsSinceEpoch());
}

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
    const double mins = plx_const::round_half_even(double(files) / std::max(1.0, rate));
    return std::max(1LL, static_cast<long long>(mins));
}

double estimate_gb(long long files) { return 0.25 + 0.000014 * double(files); }

}  // namespace plx_ui
