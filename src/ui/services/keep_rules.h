#pragma once
// Keep rules: which copy of a duplicate set is proposed as the keeper. Every
// part of the window names a rule by its key; the settings store the key
// ("rule"), older settings files an index into the legacy order.
//
// A rule ranks the copies of a set by one measure, highest kept. Two of the
// measures are scores that the keeper scoring computes; rules reach them
// through KeeperScores, so this table does not depend on how they are made.
// Ties among equal measures are the keeper scoring's to break.

#include "core/models.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace plx_ui {

// The rules in display order: the position is the index of the window's
// keep-rule list; each rule's name is the text of "rule_" + key.
inline constexpr std::array<QStringView, 7> RULES = {u"smart",   u"quality", u"sharp", u"res",
                                                     u"largest", u"newest",  u"oldest"};
// Where a stored rule is unknown.
inline constexpr QStringView FALLBACK_RULE = RULES[0];
// The order of the old index-based setting; "prefer" is no rule any more.
inline constexpr std::array<QStringView, 8> LEGACY_RULE_ORDER = {u"sharp",  u"res",     u"largest", u"newest",
                                                                 u"oldest", u"quality", u"prefer",  u"smart"};

// The position of a rule key in RULES, or -1.
int rule_position(QStringView key);
// The rule an old index names: "smart" for an index outside 0..7 and for one
// whose key is no longer a rule.
QStringView rule_from_legacy_index(std::int64_t index);
// The translation key of a rule's name.
QString rule_text_key(QStringView key);

// ---- Learned keeper weights ------------------------------------------------------

// Term name ("sharp", "size", "res") to a weight from 0 to 1; 0.5 is neutral.
using LearnWeights = std::map<QString, double>;

// The weights learned from the user's earlier keeper choices, or null while
// learning is off or the preference store is closed. The window sets them;
// the smart score reads them. Safe on any thread.
std::shared_ptr<const LearnWeights> learn_weights();
void set_learn_weights(std::optional<LearnWeights> weights);

// A term that learned weights adjust: its value for a file, from 0 to 1.
struct LearnTerm {
    QStringView name;
    double (*value)(const plx_models::PhotoInfo& info);
};
// "sharp": sharpness / 1,000 (none counts 0); "size": bytes / 20,000,000;
// "res": pixels / 24,000,000; each at most 1.
extern const std::array<LearnTerm, 3> LEARN_TERMS;
// The most points learned weights add to or take from the quality score.
inline constexpr int LEARN_SPAN = 24;

// The learned adjustment of the smart score: over the terms with a finite
// weight, the sum of (weight - 0.5) x 2 x value, divided by the number of
// terms (3, weighted or not), times LEARN_SPAN, rounded half to even.
int learn_adjustment(const plx_models::PhotoInfo& info, const LearnWeights& weights);
// The same with the weights looked up once: the weight of each of
// LEARN_TERMS in its order, NaN where the map has none. For scoring many
// copies against one set of weights.
using TermWeights = std::array<double, 3>;
TermWeights term_weights_of(const LearnWeights& weights);
int learn_adjustment(const plx_models::PhotoInfo& info, const TermWeights& weights);

// ---- Measures ---------------------------------------------------------------------

// The two scores of the keeper scoring. use_exposure: exposure may count
// (every copy of the set has an exposure value).
class KeeperScores {
public:
    virtual ~KeeperScores() = default;
    // 0 to 100.
    virtual int quality_score(const plx_models::PhotoInfo& info, bool use_exposure) const = 0;
    // The quality score plus, with weights, learn_adjustment; not held to 0..100.
    virtual int smart_score(const plx_models::PhotoInfo& info, bool use_exposure,
                            const LearnWeights* weights) const = 0;
};

// What a rule ranks copies by; the highest is kept.
using KeepMeasure = double (*)(const plx_models::PhotoInfo& info, bool use_exposure, const KeeperScores& scores);

// The measure of a rule; an unknown key gets the fallback rule's. "smart"
// reads the current learn_weights(); "sharp" counts a copy without a
// sharpness as -1; "oldest" is the modification time negated.
KeepMeasure keep_measure(QStringView rule);

}  // namespace plx_ui
