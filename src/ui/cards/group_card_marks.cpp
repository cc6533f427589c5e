// The marking half of a set card: applying the keep rule, the set-wide
// operations on marks and keepers, and the hints that follow the marks (the
// last-copy lock, keep reasons, quality tags).

#include "ui/cards/group_card.h"

#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/labels.h"
#include "ui/results/keeper.h"
#include "ui/results/set_actions.h"
#include "ui/services/detect_kinds.h"

#include <QCheckBox>
#include <QHash>
#include <QSet>
#include <QStyle>

#include <algorithm>

namespace plx_ui {

namespace {

// Mark changes inside one operation run the card's toggle handler once, at
// the end, instead of once per file.
class QuietMarks {
public:
    // A counter rather than a flag, so one operation may run inside another: mark changes report
    // again only once the outermost scope has closed.
    explicit QuietMarks(int& depth) : depth_(depth) { ++depth_; }
    ~QuietMarks() { --depth_; }
    QuietMarks(const QuietMarks&) = delete;
    QuietMarks& operator=(const QuietMarks&) = delete;

private:
    // Refers to the card's own quiet_, so an early return or an exception still restores the
    // count. Leaving the scope does not run the toggle handler; each operation calls _card_toggled
    // itself after the closing brace, because a call inside would only be noted.
    int& depth_;
};

// The cards whose marks the user may change freely. The last-copy lock, the burst, invert and
// folder operations all work on this subset, so protected files and members are neither marked nor
// counted by them.
bool lockable(const ThumbnailCard* card) { return !card->is_protected_flag && !card->is_member(); }

}  // namespace

std::vector<ThumbnailCard*> GroupCard::lockable_cards() const {
    std::vector<ThumbnailCard*> out;
    for (ThumbnailCard* card : live_cards())
        if (lockable(card)) out.push_back(card);
    return out;
}

// The rule chooses from all members of the set, not just those with cards, so a partly built set
// does not promote a second-best file. If 10 of 30 files have cards and the rule picks the 25th,
// the answer is null. The built cards serve as the pool only when the set lists no members.
ThumbnailCard* GroupCard::_best(const QString& rule) const {
    plx_models::PhotoList pool;
    if (!set_->empty()) {
        pool = set_->members;
    } else {
        for (ThumbnailCard* card : live_cards()) pool.push_back(card->info);
    }
    const plx_models::PhotoPtr chosen = card_best(pool, rule);
    if (!chosen) return nullptr;
    // A keeper beyond the built cards has no card yet.
    for (ThumbnailCard* card : live_cards())
        if (card->info->path == chosen->path) return card;
    return nullptr;
}

FileCardView* GroupCard::best_card_view(const QString& rule) { return _best(rule); }

void GroupCard::notify_keep() {
    if (cb_.on_keep) cb_.on_keep(this);
}

// ---- Applying the mode -------------------------------------------------------------------

void GroupCard::apply(bool automatic, const QString& rule, const IsProtected& is_protected,
                      std::optional<bool> mark_keeper_opt, bool force) {
    // Unless the caller says otherwise, automatic mode also takes the keeper badge back from the
    // user's choice.
    const bool mark_keeper = mark_keeper_opt.value_or(automatic);
    _last_protected = is_protected;
    auto_mode_ = automatic;
    const std::vector<ThumbnailCard*> live = live_cards();
    {
        const QuietMarks quiet(quiet_);
        for (ThumbnailCard* card : live) {
            // An empty predicate means nothing is protected. This loop must finish first, since
            // the choice of keepers below reads the flags it sets.
            const bool prot = is_protected ? is_protected(card->info->path) : false;
            if (prot != card->is_protected_flag) card->set_protected(prot);
        }
        std::vector<ThumbnailCard*> keepers;
        for (ThumbnailCard* card : live)
            if (card->is_protected_flag) keepers.push_back(card);
        const bool any_protected = !keepers.empty();
        // Protection outranks the rule: with one protected file, the rule's pick is not added. If
        // A is protected and the rule prefers B, automatic mode still marks B.
        if (!any_protected)
            if (ThumbnailCard* best = _best(rule)) keepers.push_back(best);
        // True when nothing is protected and the rule's pick has no card. Automatic marks are then
        // cleared below, because marking every file on show would leave the user no visible copy
        // that stays.
        _keeper_hidden = keepers.empty();
        const bool exempt = is_no_autodelete_label(set_->label) && !force;
        const auto is_keeper = [&](ThumbnailCard* card) {
            return std::find(keepers.begin(), keepers.end(), card) != keepers.end();
        };
        // Badges are left as they are for a label exempt from automatic marking (unless forced),
        // and for a keeper the user chose when this call does not claim the badge for the rule.
        const bool badges_stay = exempt || (keeper_chosen_ && !mark_keeper);
        for (ThumbnailCard* card : live) {
            const bool keeper = is_keeper(card);
            if (!badges_stay) {
                // Protected keepers show their lock, not the badge.
                const bool badge = keeper && !card->is_protected_flag;
                if (badge != card->is_best_flag) card->set_best(badge);
            }
            if (automatic && !card->is_protected_flag) {
                if (exempt || _keeper_hidden || card->info->ai_attached()) card->set_selected(false);
                else card->set_selected(!keeper);
            }
        }
        // The rule has now replaced the user's keeper, so the choice is forgotten and the window
        // told once; later calls find the flag down and stay silent.
        if (mark_keeper && !exempt && keeper_chosen_) {
            keeper_chosen_ = false;
            notify_keep();
        }
        // Read back from the cards after the badge loop, so a keeper kept from the user's choice
        // counts too. Protected keepers get no badge from that loop, so a set kept by protection
        // alone shows no duplicate badges.
        bool shows_keeper = false;
        for (ThumbnailCard* card : live) shows_keeper = shows_keeper || card->is_best_flag;
        for (ThumbnailCard* card : live) {
            // Whoever shows KEEP (the rule's keeper or the user's) is the keeper here.
            const bool dup = shows_keeper && !exempt && !card->is_best_flag && !card->is_protected_flag &&
                             !card->info->ai_attached();
            card->set_duplicate_badge(dup);
        }
    }
    // Must follow the quiet scope, or the call would only be noted again. When no mark change was
    // reported, the window hears nothing.
    if (toggled_while_quiet_) _card_toggled();
    // Needed even when no mark moved: a change of protection alters which cards are lockable, and
    // so which one is the last copy.
    _sync_last_copy_lock();
    _sync_keep_reasons(rule);
    _tag_quality();
    _sync_split_verb();
}

// ---- Set-wide operations -----------------------------------------------------------------

void GroupCard::clear_all() {
    {
        const QuietMarks quiet(quiet_);
        for (ThumbnailCard* card : live_cards()) card->set_selected(false);
    }
    _card_toggled();
}

bool GroupCard::keep_only(const plx_models::PhotoPtr& record) { return keep_these({record}); }

// Every check comes before the first change, so a refusal leaves the cards untouched; one wanted
// file without a card refuses the whole request. With A, B and C unprotected and A wanted, A gets
// the badge and loses its mark, while B and C are marked.
bool GroupCard::keep_these(const std::vector<RecordOrPath>& items) {
    QSet<QString> wanted;
    for (const RecordOrPath& item : items) {
        if (const auto* record = std::get_if<plx_models::PhotoPtr>(&item)) {
            // Paths are compared by normalised key on both sides. Null records and empty paths are
            // dropped, and a request holding nothing else is refused.
            if (*record) wanted.insert(plx_const::normpath_key((*record)->path));
        } else if (const auto* path = std::get_if<QString>(&item); path && !path->isEmpty()) {
            wanted.insert(plx_const::normpath_key(*path));
        }
    }
    if (wanted.isEmpty()) return false;
    // Different pictures: there is no keeper to choose.
    if (plx_models::is_circumstance_group(*set_)) return false;
    QSet<QString> built;
    for (ThumbnailCard* card : live_cards()) built.insert(plx_const::normpath_key(card->info->path));
    for (const QString& key : wanted)
        if (!built.contains(key)) return false;
    {
        const QuietMarks quiet(quiet_);
        for (ThumbnailCard* card : live_cards()) {
            // Protected cards keep their badge and mark, even when they are among the wanted
            // files.
            if (card->is_protected_flag) continue;
            const bool want = wanted.contains(plx_const::normpath_key(card->info->path));
            if (card->is_member() && want) {
                card->set_best(false);
                continue;
            }
            if (want != card->is_best_flag) card->set_best(want);
            card->set_selected(!want);
        }
    }
    // Set before the callbacks run, so they already see the choice. From here apply leaves the
    // badges alone unless it is asked to mark the keeper.
    keeper_chosen_ = true;
    _card_toggled();
    notify_keep();
    return true;
}

// Answers the number of bursts acted on and the number of files marked. Bursts with 3, 1 and 2
// lockable cards give {2, 3}: two marks from the first, none from the second, one from the third.
std::pair<int, int> GroupCard::keep_one_per_burst(const QString& rule) {
    int runs = 0;
    int marked = 0;
    {
        const QuietMarks quiet(quiet_);
        QHash<QString, ThumbnailCard*> by_key;
        for (ThumbnailCard* card : live_cards()) {
            const QString key = plx_const::normpath_key(card->info->path);
            if (!by_key.contains(key)) by_key.insert(key, card);   // the first card of a path
        }
        for (const plx_models::PhotoList& run : _day_bursts(*set_)) {
            std::vector<ThumbnailCard*> free;
            for (const auto& member : run) {
                ThumbnailCard* card = by_key.value(plx_const::normpath_key(member->path));
                if (!card || !lockable(card)) continue;
                // Members with the same key share one card. Listing it twice would make a single
                // file look like a burst of two and inflate the count of marks.
                if (std::find(free.begin(), free.end(), card) == free.end()) free.push_back(card);
            }
            if (free.size() < 2) continue;
            // Only this burst's lockable shots are ranked, so a protected file or one without a
            // card cannot win. The first shot stands when the ranking comes back empty.
            plx_models::PhotoList records;
            for (ThumbnailCard* card : free) records.push_back(card->info);
            // In capture order, so of equals the earlier shot wins.
            const auto ranking = keep_ranking(plx_models::PhotoSet::plain(records), rule);
            ThumbnailCard* keeper = free.front();
            if (!ranking.empty())
                for (ThumbnailCard* card : free)
                    if (card->info == ranking.front().record) keeper = card;
            ++runs;
            if (!keeper->is_best_flag) keeper->set_best(true);
            // The shot that stays is never left marked.
            keeper->set_selected(false);
            for (ThumbnailCard* card : free) {
                if (card == keeper) continue;
                card->set_selected(true);
                ++marked;
            }
        }
    }
    if (marked > 0) _card_toggled();
    return {runs, marked};
}

// Does nothing if any card given is still unmarked, since one copy already stays.
void GroupCard::keep_one_unmarked(const std::vector<ThumbnailCard*>& cards_in, const QString& rule) {
    if (cards_in.size() < 2) return;
    for (ThumbnailCard* card : cards_in)
        if (!card->is_selected()) return;
    ThumbnailCard* keep = _best(rule);
    if (!keep || std::find(cards_in.begin(), cards_in.end(), keep) == cards_in.end()) keep = cards_in.front();
    keep->set_selected(false);
}

// Answers the number of cards flipped, not the number left marked. Three unmarked cards all become
// marked, then the keeper is unmarked again; the answer is still 3.
int GroupCard::invert_marks(const QString& rule) {
    const std::vector<ThumbnailCard*> cards_in = lockable_cards();
    if (cards_in.empty()) return 0;
    int flipped = 0;
    {
        const QuietMarks quiet(quiet_);
        for (ThumbnailCard* card : cards_in) {
            card->set_selected(!card->is_selected());
            ++flipped;
        }
        // Runs inside the quiet scope, so the window never hears of the moment when every copy was
        // marked.
        keep_one_unmarked(cards_in, rule);
    }
    _card_toggled();
    return flipped;
}

// The file's folder must equal the given one, so files in a subfolder do not match. The count
// covers marks that were switched here and is not lowered when one is taken back below.
int GroupCard::marks_in_folder(const QString& folder, bool on, const QString& rule) {
    const std::vector<ThumbnailCard*> cards_in = lockable_cards();
    if (cards_in.empty()) return 0;
    const QString key = plx_const::normpath_key(folder);
    int changed = 0;
    {
        const QuietMarks quiet(quiet_);
        for (ThumbnailCard* card : cards_in) {
            if (plx_const::normpath_key(plx_const::folder_part(card->info->path)) != key) continue;
            if (card->is_selected() == on) continue;
            card->set_selected(on);
            ++changed;
        }
        // Looks at all lockable cards, not only those in the folder, because files elsewhere may
        // have been marked earlier. The card unmarked can therefore lie outside the folder.
        // Clearing marks cannot use up the last copy, so it needs no such step.
        if (on) keep_one_unmarked(cards_in, rule);
    }
    if (changed > 0) _card_toggled();
    else _sync_last_copy_lock();
    return changed;
}

// True only when there is at least one card that is not a member, and each such card is marked and
// unprotected. A set showing members alone answers false.
bool GroupCard::all_selected_no_keeper() const {
    int remaining = 0;
    for (ThumbnailCard* card : live_cards()) {
        if (card->is_member()) continue;
        if (card->is_protected_flag) return false;   // a protected copy survives
        if (!card->is_selected()) return false;
        ++remaining;
    }
    return remaining > 0;
}

// Inside an operation the change is only remembered. Otherwise the lock is brought up to date
// first, so on_toggle finds the checkboxes in their final state.
void GroupCard::_card_toggled() {
    if (quiet_ > 0) {
        toggled_while_quiet_ = true;
        return;
    }
    toggled_while_quiet_ = false;
    _sync_last_copy_lock();
    if (cb_.on_toggle) cb_.on_toggle();
}

// ---- Hints -------------------------------------------------------------------------------

void GroupCard::_sync_last_copy_lock() {
    const std::vector<ThumbnailCard*> cards_in = lockable_cards();
    ThumbnailCard* locked = nullptr;
    // A lone removable copy beside protected copies or archive members may
    // be marked: the lock needs two lockable cards.
    if (cards_in.size() >= 2) {
        // The lock falls on the single unmarked card. With three lockable cards and two marked,
        // the third is disabled; unmark one and two are unchecked, so the lock lifts.
        int unchecked = 0;
        for (ThumbnailCard* card : cards_in) {
            if (card->checkbox->isChecked()) continue;
            ++unchecked;
            locked = card;
        }
        if (unchecked != 1) locked = nullptr;
    }
    for (ThumbnailCard* card : cards_in) {
        const bool lock = card == locked;
        // Both the flag and the checkbox state are compared, so a checkbox enabled or disabled
        // elsewhere is put right, while cards already correct skip the restyling.
        if (card->_last_copy_locked == lock && card->checkbox->isEnabled() == !lock) continue;
        card->_last_copy_locked = lock;
        card->checkbox->setEnabled(!lock);
        card->checkbox->setToolTip(lock ? _warn_tip(plx_i18n::tr("last_copy_locked")) : QString());
        card->setProperty("lastcopy", lock ? QStringLiteral("true") : QStringLiteral("false"));
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; without this
        // the card would keep its old look.
        if (QStyle* s = card->style()) {
            s->unpolish(card);
            s->polish(card);
        }
    }
}

void GroupCard::_sync_keep_reasons(const QString& rule) {
    // Reasons are only a hint, so a failure is logged and does not interrupt the marking that
    // called for them.
    try {
        for (ThumbnailCard* card : live_cards())
            if (card->is_best_flag) card->set_keep_reason(_keep_reason(card->info.get(), *set_, rule));
    } catch (...) {
        PLX_DEBUG("keep reasons not refreshed: %1", plx_log::detail::describe_current_exception());
    }
}

// The spread is relative to the sharpest value: 200 against 180 gives 0.10 and no tags, 200
// against 170 gives 0.15 and tags. Missing and zero values stay out of it, which also keeps the
// divisor above zero.
void GroupCard::_tag_quality() {
    const std::vector<ThumbnailCard*> live = live_cards();
    std::vector<double> values;
    for (ThumbnailCard* card : live)
        if (card->info->sharpness && *card->info->sharpness > 0) values.push_back(*card->info->sharpness);
    const auto tag = [](ThumbnailCard* card, const QString& want) {
        // The validity check tells a property never set from an empty tag, so a new card is still
        // passed its empty tag once.
        if (card->property("quality_tag").toString() == want && card->property("quality_tag").isValid()) return;
        card->setProperty("quality_tag", want);
        card->set_quality(want);
    };
    ThumbnailCard* sharpest = nullptr;
    ThumbnailCard* blurriest = nullptr;
    if (values.size() >= 2) {
        const double hi = *std::max_element(values.begin(), values.end());
        const double lo = *std::min_element(values.begin(), values.end());
        if ((hi - lo) / hi > QUALITY_SPREAD) {
            double best = 0;
            double worst = 0;
            for (ThumbnailCard* card : live) {
                const auto& s = card->info->sharpness;
                // Unmeasured files rank below every measured one. The strict comparison that
                // follows leaves the tag with the earlier card when two are equal.
                const double rank = s && *s > 0 ? *s : -1.0;
                if (!sharpest || rank > best) {
                    sharpest = card;
                    best = rank;
                }
                if (s && (!blurriest || *s < worst)) {
                    blurriest = card;
                    worst = *s;
                }
            }
            if (blurriest == sharpest) blurriest = nullptr;
        }
    }
    for (ThumbnailCard* card : live)
        tag(card, card == sharpest ? QStringLiteral("sharpest") : card == blurriest ? QStringLiteral("blurry") : QString());
}

void GroupCard::_auto_suggest_best() {
    const std::vector<ThumbnailCard*> live = live_cards();
    // Acts only after apply has run in automatic mode; before any apply the mode is unset and
    // counts as off.
    if (live.empty() || !auto_mode_.value_or(false)) return;
    try {
        ThumbnailCard* pick = nullptr;
        for (ThumbnailCard* card : live) {
            if (!pick) {
                pick = card;
                continue;
            }
            const double s = card->info->sharpness.value_or(0.0);
            const double ps = pick->info->sharpness.value_or(0.0);
            // Higher sharpness wins and resolution settles ties, with a missing sharpness read as
            // 0. Where no file was measured, resolution alone decides; on a full tie the earlier
            // card stays.
            if (s > ps || (s == ps && card->info->resolution() > pick->info->resolution())) pick = card;
        }
        for (ThumbnailCard* card : live) {
            if (card == pick) continue;
            if (!card->is_protected_flag && card->is_best_flag) card->set_best(false);
        }
        if (!pick->is_best_flag) pick->set_best(true);
    } catch (...) {
    }
}

}  // namespace plx_ui
