/*
 * Chooses which member of a set of copies to keep, and ranks and explains that choice. A rule key
 * becomes a Keyer; the choosers mark the members that may win, narrow that pool by two preferences
 * and take the first member with the greatest key. Ranking and reason take their numbers from
 * keep_measure instead, over the whole set. The smart rule adds learned weights from a shared cell
 * that refresh_learn_weights fills, and a KeeperChoice keeps the weights it found when it was
 * made.
 */
#include "ui/results/keeper.h"

#include "core/json.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "store/preference_db.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <tuple>

namespace plx_ui {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

// ---- Scores ------------------------------------------------------------------------

int _quality_score(const PhotoInfo& info, bool use_exposure) {
    // Each part is cut to a whole number before it is added. Sharpness 450 gives 45, then 22
    // points; 6000 by 4000 pixels give 30; 3,000,000 bytes over those pixels are 0.125 a pixel,
    // giving 50, then 10 points. That makes 62, and with an exposure of 80 the blend is 52.7 + 12
    // = 64.7, rounded to 65.
    double score = 0;
    const auto done = [&] { return int(std::clamp(score, 0.0, 100.0)); };
    // Sharpness: up to 50 points. A NaN is no sharpness; an infinite one no number.
    if (const double sharp = info.sharpness.value_or(0.0); sharp > 0) {
        // The score is still 0 here, so an infinite sharpness also forfeits the points for
        // resolution and size.
        if (!std::isfinite(sharp)) return done();
        score += std::trunc(std::min(100.0, std::trunc(sharp / 10.0)) * 0.5);
    }
    // Resolution, up to 30 points (24 MP or more gives all), then bytes per
    // pixel, up to 20 (a quarter byte or more gives all).
    if (info.width != 0 && info.height != 0) {
        const double pixels = double(info.width) * double(info.height);
        score += std::trunc(std::min(100.0, std::trunc(pixels / 1'000'000.0 / 0.24)) * 0.3);
        if (info.size != 0) score += std::trunc(std::min(100.0, std::trunc(double(info.size) / pixels * 400.0)) * 0.2);
    }
    if (use_exposure && info.exposure) {
        const double blended = score * 0.85 + *info.exposure * 0.15;
        // A blend that is not finite is dropped and the score without exposure stands, since
        // converting a NaN to int is undefined.
        if (!std::isfinite(blended)) return done();
        score = plx_const::round_half_even(blended);
    }
    return done();
}

namespace {

int smart_with(const PhotoInfo& info, bool use_exposure, const TermWeights* weights) {
    const int quality = _quality_score(info, use_exposure);
    return weights ? quality + learn_adjustment(info, *weights) : quality;
}

// Resolved weights, or null for no weights or an empty map.
std::optional<TermWeights> resolved(const LearnWeights* weights) {
    if (!weights || weights->empty()) return std::nullopt;
    return term_weights_of(*weights);
}

}  // namespace

int _smart_score(const PhotoInfo& info, bool use_exposure, const LearnWeights* weights) {
    const auto terms = resolved(weights);
    return smart_with(info, use_exposure, terms ? &*terms : nullptr);
}

int KeeperScoring::quality_score(const PhotoInfo& info, bool use_exposure) const {
    return _quality_score(info, use_exposure);
}
int KeeperScoring::smart_score(const PhotoInfo& info, bool use_exposure, const LearnWeights* weights) const {
    return _smart_score(info, use_exposure, weights);
}

const KeeperScoring& keeper_scoring() {
    static const KeeperScoring scoring;
    return scoring;
}

// Exposure counts only when every member has one; otherwise members with it would be scored by a
// different formula from those without. An empty list gives true, and members must not be null.
bool exposure_switch(const PhotoList& members) {
    return std::all_of(members.begin(), members.end(), [](const PhotoPtr& p) { return p->exposure.has_value(); });
}

// ---- Choosers ----------------------------------------------------------------------

namespace {

// rule_of casts the result of rule_position to this type, so the enumerators have to stay in the
// order of those positions.
enum class Rule { Smart, Quality, Sharp, Res, Largest, Newest, Oldest };

// Keys compare element by element; rules with fewer elements fill with 0.
using Key = std::tuple<double, double, double>;

// The rule a key selects; an unknown key ranks like "res".
Rule rule_of(QStringView key) {
    const int at = rule_position(key);
    return at < 0 ? Rule::Res : Rule(at);
}

// What one choice needs beside the member: the rule and, for "smart", the
// learned weights read once for the whole set.
struct Keyer {
    Rule rule;
    bool use_exposure = false;
    std::optional<TermWeights> weights;

    // The first element is the rule's own measure and the others break ties. A missing sharpness
    // counts as -1, below a measured 0. Oldest negates the time so that the earliest gives the
    // greatest key: 100 becomes -100, above -200. Newest and Oldest let the size break ties only
    // when the resolution is not 0.
    Key operator()(const PhotoInfo& p) const {
        const double res = double(p.resolution());
        const double size = double(p.size);
        switch (rule) {
        case Rule::Sharp: return {p.sharpness.value_or(-1.0), res, 0};
        case Rule::Largest: return {size, res, 0};
        case Rule::Newest: return {p.mtime, res, res != 0 ? size : 0};
        case Rule::Oldest: return {-p.mtime, res, res != 0 ? size : 0};
        case Rule::Smart: return {double(smart_with(p, use_exposure, weights ? &*weights : nullptr)), res, size};
        case Rule::Quality: return {double(_quality_score(p, use_exposure)), res, 0};
        case Rule::Res: break;
        }
        return {res, size, 0};
    }
};

// Per-member marks of one choice, inline for the sets most results hold.
class Marks {
public:
    explicit Marks(std::size_t n) : n_(n) {
        if (n > inline_.size()) heap_ = std::make_unique<std::uint8_t[]>(n);
        // The fill comes after the allocation because data() leads to the heap block once there is
        // one; up to 32 members it clears the inline array, which starts uninitialised.
        std::fill_n(data(), n, std::uint8_t(0));
    }
    std::uint8_t* data() { return heap_ ? heap_.get() : inline_.data(); }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::size_t size() const { return n_; }

private:
    std::size_t n_;
    std::array<std::uint8_t, 32> inline_;
    std::unique_ptr<std::uint8_t[]> heap_;
};

enum : std::uint8_t { IN_POOL = 1 };

// Keeps in the pool only the members for which `keep` holds, when any does.
template <class Keep>
void prefer(const PhotoList& members, Marks& marks, Keep&& keep) {
    // Looks for one match before removing anything, because a preference must not empty the pool:
    // of three members with none that qualifies all three stay, and with one that does only that
    // one stays.
    bool any = false;
    for (std::size_t i = 0; i < members.size() && !any; ++i) any = marks[i] && keep(*members[i]);
    if (!any) return;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (marks[i] && !keep(*members[i])) marks[i] = 0;
}

bool pool_has_exposure(const PhotoList& members, Marks& marks) {
    for (std::size_t i = 0; i < members.size(); ++i)
        if (marks[i] && !members[i]->exposure) return false;
    return true;
}

// The index of the first member of the pool with the greatest key; the
// size when the pool is empty.
std::size_t greatest_index(const PhotoList& members, Marks& marks, const Keyer& keyer) {
    std::size_t best = members.size();
    Key best_key;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!marks[i]) continue;
        const Key key = keyer(*members[i]);
        // The first pool member is taken without a comparison, since a default key of zeros would
        // beat the negative times of Rule::Oldest. After that only a strictly greater key wins, so
        // the earliest of equal members is kept.
        if (best == members.size() || key > best_key) {
            best = i;
            best_key = key;
        }
    }
    return best;
}
PhotoPtr greatest(const PhotoList& members, Marks& marks, const Keyer& keyer) {
    const std::size_t best = greatest_index(members, marks, keyer);
    return best < members.size() ? members[best] : nullptr;
}

// The pool before the preferences: every member outside archives, among the
// protected ones when some are.
bool mark_pool(const PhotoList& members, Marks& marks, const IsProtected& is_protected) {
    // The first pass marks the protected members, the second settles the pool. A protected archive
    // member sets any_protected but cannot join, so a set whose protected members all lie in
    // archives gets an empty pool and the choosers find no member.
    bool any_protected = false;
    if (is_protected) {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (is_protected(members[i]->path)) {
                marks[i] = IN_POOL;
                any_protected = true;
            }
    }
    bool any = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const bool in = (!any_protected || marks[i]) && !plx_const::is_member_key(members[i]->path);
        marks[i] = in ? IN_POOL : 0;
        any = any || in;
    }
    return any;
}

// The current learned weights, resolved once per change of the cell rather
// than once per set (the cell is replaced whole, so its pointer tells).
std::optional<TermWeights> current_term_weights() {
    // Holding the pointer keeps the old map alive, so a new map cannot appear at its address and
    // pass for the one already resolved. Each thread has its own pair, so these two need no lock.
    thread_local std::shared_ptr<const LearnWeights> seen;
    thread_local std::optional<TermWeights> terms;
    auto weights = learn_weights();
    if (weights != seen) {
        terms = resolved(weights.get());
        seen = std::move(weights);
    }
    return terms;
}

Keyer keyer_for(QStringView rule) {
    Keyer keyer{rule_of(rule)};
    if (keyer.rule == Rule::Smart) keyer.weights = current_term_weights();
    return keyer;
}

bool hash_found(const PhotoInfo& p) { return !p.ai_attached(); }
bool decoded(const PhotoInfo& p) { return p.resolution() > 0; }

}  // namespace

PhotoPtr card_best(const PhotoList& pool, QStringView rule) {
    Marks marks(pool.size());
    if (!mark_pool(pool, marks, {})) return nullptr;
    Keyer keyer = keyer_for(rule);
    // Exposure is judged before the preferences narrow the pool, so a member they later remove can
    // still switch it off; best_index judges it afterwards.
    keyer.use_exposure = pool_has_exposure(pool, marks);
    prefer(pool, marks, hash_found);
    prefer(pool, marks, decoded);
    return greatest(pool, marks, keyer);
}

PhotoPtr _pick_best(const PhotoSet& set, QStringView rule, const IsProtected& is_protected) {
    return KeeperChoice(rule).best(set, is_protected);
}

KeeperChoice::KeeperChoice(QStringView rule) {
    // The weights are copied here, so later changes to the cell do not reach this object and every
    // set it judges is judged by the same ones.
    const Keyer keyer = keyer_for(rule);
    rule_ = int(keyer.rule);
    weights_ = keyer.weights;
}

std::size_t KeeperChoice::best_index(const PhotoList& members, const IsProtected& is_protected) const {
    Marks marks(members.size());
    if (!mark_pool(members, marks, is_protected)) return members.size();
    // The order of the preferences matters: a member that passes hash_found but has no resolution
    // beats one with a resolution that fails hash_found, since the second preference sees only
    // what the first left.
    prefer(members, marks, hash_found);
    prefer(members, marks, decoded);
    Keyer keyer{Rule(rule_), false, weights_};
    if (keyer.rule == Rule::Smart || keyer.rule == Rule::Quality) keyer.use_exposure = pool_has_exposure(members, marks);
    return greatest_index(members, marks, keyer);
}

PhotoPtr KeeperChoice::best(const PhotoSet& set, const IsProtected& is_protected) const {
    const std::size_t at = best_index(set.members, is_protected);
    return at < set.members.size() ? set.members[at] : nullptr;
}

const PhotoInfo* KeeperChoice::best_record(const PhotoSet& set, const IsProtected& is_protected) const {
    const std::size_t at = best_index(set.members, is_protected);
    return at < set.members.size() ? set.members[at].get() : nullptr;
}

// ---- Ranking and reason ------------------------------------------------------------

namespace {

// The measure of a known rule as a number, or nothing for a NaN.
std::optional<double> measured(KeepMeasure measure, const PhotoInfo& p, bool use_exposure) {
    const double v = measure(p, use_exposure, keeper_scoring());
    // A NaN compares false with everything, which would break the ordering std::stable_sort needs.
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

}  // namespace

std::vector<KeepRankRow> keep_ranking(const PhotoSet& set, QStringView rule, const PhotoInfo* best) {
    // keep_measure answers an unknown key with the fallback rule's measure.
    if (rule_position(rule) < 0 || set.empty()) return {};
    const KeepMeasure measure = keep_measure(rule);
    const bool use_exposure = exposure_switch(set.members);

    std::vector<KeepRankRow> rows;
    rows.reserve(set.size());
    std::optional<double> highest, of_best;
    for (const PhotoPtr& p : set) {
        const auto value = measured(measure, *p, use_exposure);
        rows.push_back({p, std::nullopt, std::nullopt, value});
        if (!value) continue;
        if (!highest || *value > *highest) highest = value;
        if (p.get() == best) of_best = value;
    }
    if (!highest) return {};
    // Deltas are measured from the best member, or from the highest value when best is null, not
    // in the set or without a value. Values of 70, 90 and 80 with 80 the best give the order 90,
    // 80, 70 with ranks 0, 1, 2 and deltas 10, 0, -10. Rows without a value stay at the end with
    // neither.
    const double reference = of_best ? *of_best : *highest;

    // Valued rows first, by value, highest first; the stable sort keeps set order among equals.
    std::stable_partition(rows.begin(), rows.end(), [](const KeepRankRow& r) { return r.value.has_value(); });
    const auto valued_end = std::find_if(rows.begin(), rows.end(), [](const KeepRankRow& r) { return !r.value; });
    std::stable_sort(rows.begin(), valued_end, [](const KeepRankRow& a, const KeepRankRow& b) { return *a.value > *b.value; });
    for (auto it = rows.begin(); it != valued_end; ++it) {
        it->rank = int(it - rows.begin());
        it->delta = *it->value - reference;
    }
    return rows;
}

QString _keep_reason(const PhotoInfo* best, const PhotoSet& set, QStringView rule) {
    try {
        if (!best) return {};
        const auto is_best = [&](const PhotoPtr& p) { return p.get() == best; };
        if (std::all_of(set.begin(), set.end(), is_best)) return {};

        const auto ext_of = [](const PhotoPtr& p) { return plx_const::lower_ext(p->path); };
        const auto all_in = [&](const plx_const::ExtSet& exts) {
            return std::all_of(set.begin(), set.end(), [&](const PhotoPtr& p) { return exts.contains(ext_of(p)); });
        };
        if (all_in(plx_const::DOC_EXTS())) return {};
        if (all_in(plx_const::AUDIO_EXTS())) {
            const auto& lossless = plx_const::LOSSLESS_AUDIO_EXTS();
            // The lossless reason comes before the rule is looked at and needs another copy
            // outside the lossless set; when all are lossless, the rule has to explain the choice.
            const bool other_compressed = std::any_of(set.begin(), set.end(), [&](const PhotoPtr& p) {
                return !is_best(p) && !lossless.contains(ext_of(p));
            });
            if (lossless.contains(plx_const::lower_ext(best->path)) && other_compressed)
                return plx_i18n::tr("keep_why_lossless");
        }
        if (rule_position(rule) < 0) return {};

        const KeepMeasure measure = keep_measure(rule);
        const bool use_exposure = exposure_switch(set.members);
        const auto mine = measured(measure, *best, use_exposure);
        if (!mine) return {};
        for (const PhotoPtr& p : set) {
            if (is_best(p)) continue;
            // A copy without a number cannot be said to lose.
            const auto theirs = measured(measure, *p, use_exposure);
            // The best member must beat each other copy outright: 90 against 80 and 85 gives the
            // rule's text, 90 against 90 gives none.
            if (!theirs || *theirs >= *mine) return {};
        }
        return plx_i18n::tr(rule_text_key(rule).toStdString());
    } catch (...) {
        return {};
    }
}

// ---- Saved rule --------------------------------------------------------------------

int _rule_index_for(const plx_json::Value& value, QStringView default_key) {
    QStringView key = default_key;
    // Declared out here because key may become a view into it and is read after the branches.
    QString text;
    if (value.is_integer()) {
        const auto index = value.to_int64();
        if (index && *index >= 0 && *index < std::int64_t(LEGACY_RULE_ORDER.size()))
            key = LEGACY_RULE_ORDER[std::size_t(*index)];
    } else if (value.is_string()) {
        text = value.as_string();
        key = text;
    }
    if (const int at = rule_position(key); at >= 0) return at;
    // An unknown key falls back to the default's position, and an unknown default to position 0
    // instead of -1.
    return std::max(rule_position(default_key), 0);
}

// ---- Learned weights ---------------------------------------------------------------

void refresh_learn_weights(plx_cache::PreferenceDB* store, bool learn_keep) {
    if (!store || !learn_keep) {
        set_learn_weights(std::nullopt);
        return;
    }
    try {
        // The map is complete before it reaches the cell, so a read that fails midway leaves no
        // partial weights; the handler clears them.
        LearnWeights weights;
        for (auto& [term, weight] : store->term_weights()) weights.emplace(std::move(term), weight);
        set_learn_weights(std::move(weights));
    } catch (...) {
        // Smart then equals quality; nothing to tell the user.
        set_learn_weights(std::nullopt);
    }
}

void set_learn_keep(bool on, bool& learn_keep, plx_cache::PreferenceDB* store) {
    // The switch is changed first and stays changed even when the refresh fails.
    learn_keep = on;
    try {
        refresh_learn_weights(store, on);
    } catch (...) {
        PLX_EXCEPTION("could not refresh the learned keep weights");
    }
}

}  // namespace plx_ui
