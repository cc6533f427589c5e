#pragma once
// Which copy of a set stays: the quality and smart scores, the keeper chosen
// under a keep rule, the ranking of a set's copies under a rule and the short
// reason shown on the keeper. Rules are the keys of RULES (keep_rules.h); an
// unknown key is accepted: the choosers rank it like "res", the ranking and
// the reason answer nothing for it.
//
// GUI thread in the window; the functions themselves hold no state beyond
// the learned weights of keep_rules.h, which they read when they score.

#include "core/models.h"
#include "ui/services/keep_rules.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace plx_cache {
class PreferenceDB;
}
namespace plx_json {
class Value;
}

namespace plx_ui {

// ---- Scores ------------------------------------------------------------------------

// 0 to 100: sharpness up to 50 points, resolution up to 30, bytes per pixel
// up to 20; with `use_exposure` and an exposure value, blended 85:15 with
// the exposure (rounded half to even). A value that is no number ends the
// sum with the points gathered so far.
int _quality_score(const plx_models::PhotoInfo& info, bool use_exposure = true);
// The quality score plus the learned adjustment of `weights` (-24 to +24);
// no weights, or none of them, leave it equal to the quality score.
int _smart_score(const plx_models::PhotoInfo& info, bool use_exposure = true, const LearnWeights* weights = nullptr);

// The two scores behind the rules' measures.
class KeeperScoring final : public KeeperScores {
public:
    int quality_score(const plx_models::PhotoInfo& info, bool use_exposure) const override;
    int smart_score(const plx_models::PhotoInfo& info, bool use_exposure, const LearnWeights* weights) const override;
};
const KeeperScoring& keeper_scoring();

// Exposure takes part in a comparison only when every compared copy has an
// exposure value.
bool exposure_switch(const plx_models::PhotoList& members);

// ---- Choosers ----------------------------------------------------------------------

// True for a path the user protected.
using IsProtected = std::function<bool(const QString& path)>;

// The keeper of a set card among `pool` (the card's set, or the records of
// its built file cards): archive members left out, the exposure switch
// decided over what remains, then hash-found copies preferred to edited
// copies and decoded copies to undecoded ones; the greatest keeper key of the
// rule, the earliest of equals. Null when no copy is left. Protection plays
// no part: the card makes protected copies keepers before it asks.
plx_models::PhotoPtr card_best(const plx_models::PhotoList& pool, QStringView rule);

// The keeper of a set without a card: the protected members alone when
// `is_protected` names any (empty: nothing is protected), archive members
// left out, the same preferences as card_best, and the exposure switch
// decided after them. Null when no copy is left; callers that need some copy
// fall back to the first member themselves.
plx_models::PhotoPtr _pick_best(const plx_models::PhotoSet& set, QStringView rule, const IsProtected& is_protected = {});

// A keep rule looked up once, for the keepers of many sets: the key is
// resolved and, for "smart", the learned weights are read when it is made,
// not once per set. Each choice is _pick_best's under that rule and those
// weights. Its choices may run on several threads at once.
class KeeperChoice {
public:
    explicit KeeperChoice(QStringView rule);
    // What _pick_best(set, rule, is_protected) answers.
    plx_models::PhotoPtr best(const plx_models::PhotoSet& set, const IsProtected& is_protected = {}) const;
    // The same record, for a caller that only compares it (no reference taken).
    const plx_models::PhotoInfo* best_record(const plx_models::PhotoSet& set,
                                             const IsProtected& is_protected = {}) const;

private:
    std::size_t best_index(const plx_models::PhotoList& members, const IsProtected& is_protected) const;

    int rule_;
    std::optional<TermWeights> weights_;
};

// ---- Ranking and reason ------------------------------------------------------------

// One member under a rule's measure: its place from 0 (highest first), its
// value less the keeper's, and the value; the three empty when the measure
// gives no number for it.
struct KeepRankRow {
    plx_models::PhotoPtr record;
    std::optional<int> rank;
    std::optional<double> delta;
    std::optional<double> value;
};
// Every member of the set, exposure decided over all of them and none left
// out: those with a value by value, highest first (equals in set order),
// then those without in set order. The delta is against `best` when that very
// record has a value, else against the highest value. Empty for an unknown
// rule, an empty set, or when no member has a value.
std::vector<KeepRankRow> keep_ranking(const plx_models::PhotoSet& set, QStringView rule,
                                      const plx_models::PhotoInfo* best = nullptr);

// The text behind "Kept because: {why}": the rule's name when the keeper
// strictly beats every other copy on the rule's measure; for a set of audio
// files the lossless keeper of otherwise compressed copies says so whatever
// the rule. Empty for a set of documents, an unknown rule, no other copy, or
// a tie.
QString _keep_reason(const plx_models::PhotoInfo* best, const plx_models::PhotoSet& set, QStringView rule);

// ---- Saved rule --------------------------------------------------------------------

// The RULES position of a stored `rule` value: an integer is an index into the
// legacy order (outside 0..7 the default); a text is a key. A key that is no
// rule gives the default key's position, and 0 when that is no rule either.
// Any other value (a flag, a real number, nothing) gives the default.
int _rule_index_for(const plx_json::Value& value, QStringView default_key = u"smart");

// ---- Learned weights ---------------------------------------------------------------

// Fills the learned-weights cell from the preference store, or empties it
// when there is no store, learning is off, or the store fails.
void refresh_learn_weights(plx_cache::PreferenceDB* store, bool learn_keep);
// Stores the learning switch in `learn_keep` and refreshes; a failure is
// logged and goes no further.
void set_learn_keep(bool on, bool& learn_keep, plx_cache::PreferenceDB* store);

}  // namespace plx_ui
