/*
 * Turns a rule key into the function that ranks the copies of a set, and learned weights into
 * points for a score. A key is found by its position in RULES, and the same position picks the
 * entry in MEASURES, so the two tables must stay in step. The current weights are a shared
 * read-only map behind a mutex: a writer swaps in a whole new map, while the smart measure holds
 * its own reference for one call.
 */
#include "ui/services/keep_rules.h"

#include "core/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace plx_ui {

using plx_models::PhotoInfo;

int rule_position(QStringView key) {
    for (std::size_t i = 0; i < RULES.size(); ++i)
        if (RULES[i] == key) return int(i);
    return -1;
}

QStringView rule_from_legacy_index(std::int64_t index) {
    if (index < 0 || index >= std::int64_t(LEGACY_RULE_ORDER.size())) return FALLBACK_RULE;
    const QStringView key = LEGACY_RULE_ORDER[std::size_t(index)];
    return rule_position(key) >= 0 ? key : FALLBACK_RULE;
}

QString rule_text_key(QStringView key) { return QStringLiteral("rule_").append(key); }

// ---- Learned keeper weights ------------------------------------------------------

namespace {
std::mutex weights_lock;
std::shared_ptr<const LearnWeights> current_weights;
}  // namespace

std::shared_ptr<const LearnWeights> learn_weights() {
    std::lock_guard g(weights_lock);
    return current_weights;
}

void set_learn_weights(std::optional<LearnWeights> weights) {
    // The new map is built before the lock is taken, so readers wait for no more than the swap. A
    // reader that already holds the former map keeps it alive through its own shared_ptr.
    auto next = weights ? std::make_shared<const LearnWeights>(std::move(*weights)) : nullptr;
    std::lock_guard g(weights_lock);
    current_weights = std::move(next);
}

const std::array<LearnTerm, 3> LEARN_TERMS = {{
    {u"sharp", [](const PhotoInfo& p) { return std::min(1.0, p.sharpness.value_or(0.0) / 1000.0); }},
    {u"size", [](const PhotoInfo& p) { return std::min(1.0, double(p.size) / 20'000'000.0); }},
    {u"res", [](const PhotoInfo& p) { return std::min(1.0, double(p.resolution()) / 24'000'000.0); }},
}};

TermWeights term_weights_of(const LearnWeights& weights) {
    TermWeights out;
    for (std::size_t i = 0; i < LEARN_TERMS.size(); ++i) {
        const auto it = weights.find(LEARN_TERMS[i].name.toString());
        // NaN stands for "no weight" and makes learn_adjustment skip the term; a 0 here would
        // instead count as the strongest penalty.
        out[i] = it == weights.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }
    return out;
}

int learn_adjustment(const PhotoInfo& info, const TermWeights& weights) {
    double sum = 0;
    for (std::size_t i = 0; i < LEARN_TERMS.size(); ++i) {
        if (!std::isfinite(weights[i])) continue;
        const double value = LEARN_TERMS[i].value(info);
        if (!std::isfinite(value)) continue;
        // Maps a weight of 0..1 to a factor of -1..1. With only "sharp" weighted, at 1.0, and a
        // sharpness of 500, the sum is 1.0 x 0.5 = 0.5, and the result is 0.5 / 3 x 24 = 4 points.
        sum += (weights[i] - 0.5) * 2.0 * value;
    }
    return int(plx_const::round_half_even(sum / double(LEARN_TERMS.size()) * LEARN_SPAN));
}

int learn_adjustment(const PhotoInfo& info, const LearnWeights& weights) {
    return learn_adjustment(info, term_weights_of(weights));
}

// ---- Measures ---------------------------------------------------------------------

namespace {

double smart(const PhotoInfo& p, bool use_exposure, const KeeperScores& s) {
    // The local shared_ptr must outlive the call below: smart_score gets a bare pointer, and
    // set_learn_weights may replace the map meanwhile.
    const auto weights = learn_weights();
    return s.smart_score(p, use_exposure, weights.get());
}
double quality(const PhotoInfo& p, bool use_exposure, const KeeperScores& s) {
    return s.quality_score(p, use_exposure);
}
double sharp(const PhotoInfo& p, bool, const KeeperScores&) { return p.sharpness.value_or(-1.0); }
double res(const PhotoInfo& p, bool, const KeeperScores&) { return double(p.resolution()); }
double largest(const PhotoInfo& p, bool, const KeeperScores&) { return double(p.size); }
double newest(const PhotoInfo& p, bool, const KeeperScores&) { return p.mtime; }
double oldest(const PhotoInfo& p, bool, const KeeperScores&) { return -p.mtime; }

// In the order of RULES.
constexpr std::array<KeepMeasure, 7> MEASURES = {smart, quality, sharp, res, largest, newest, oldest};

}  // namespace

KeepMeasure keep_measure(QStringView rule) {
    const int i = rule_position(rule);
    // An unknown key takes position 0, which is where FALLBACK_RULE sits in RULES.
    return MEASURES[std::size_t(i < 0 ? 0 : i)];
}

}  // namespace plx_ui
