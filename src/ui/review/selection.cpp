/*
 * Puts the keep rule's marks on set cards, remembers where the user departs from them, and works
 * out which copies to remove for sets that have no card. A mode change runs through
 * apply_current_mode, which reads the mode and rule from the controls, lets the cards mark
 * themselves, lays the overrides on top and then updates the summary. Without a summary
 * controller, that update compares the cards with the rule and gathers marks from cards, virtual
 * slots and the remembered set. Sets without cards go through extras_walk, which takes the rule's
 * verdict from the records. Both routes share the model's overrides and its _applying_mode flag,
 * so the order of steps matters.
 */
#include "ui/review/selection.h"

#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/results/keeper.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/review_host.h"
#include "ui/review/summary.h"
#include "ui/services/detect_kinds.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace plx_ui {

using plx_models::PhotoList;
using plx_models::PhotoSet;

namespace {

// A plain set: no label, no relationship; only these carry overrides.
bool is_plain(const SetCardView* card) { return card->group() && !card->group()->is_related; }

// Clears the flag even when applying the mode throws.
struct ApplyingMode {
    explicit ApplyingMode(bool& flag) : flag_(flag) { flag_ = true; }
    ~ApplyingMode() { flag_ = false; }
    bool& flag_;
};

}  // namespace

SelectionController::SelectionController(SelectionHosts hosts, QObject* parent) : QObject(parent), h_(hosts) {}

std::vector<SetCardView*> SelectionController::cards_or_all(const std::vector<SetCardView*>* cards) const {
    return cards ? *cards : h_.render->live_cards();
}

// Without a protection host no path counts as protected.
bool SelectionController::is_protected(const QString& path) const {
    return h_.protection && h_.protection->_path_is_protected(path);
}

// ---- Modes -------------------------------------------------------------------------

void SelectionController::apply_current_mode(bool materialize, const std::vector<SetCardView*>* cards) {
    _sync_keep_rule_enabled();
    if (materialize) h_.render->_materialize_slots();
    const bool automatic = h_.controls->_auto_checked();
    const QString rule = h_.controls->_rule_key();
    // Taken after the slots are rebuilt, so that the cards this brings back are among the targets.
    const std::vector<SetCardView*> targets = cards_or_all(cards);
    {
        // While the flag is up _capture_overrides returns at once; otherwise marks caught halfway
        // through the rule's work could be stored as the user's own choices.
        ApplyingMode applying(h_.model->_applying_mode);
        const PathTest test = [this](const QString& path) { return is_protected(path); };
        for (SetCardView* card : targets) {
            // In automatic mode a card the filters reject keeps the marks it has; manual mode is
            // applied to every target.
            if (automatic && !h_.render->_passes_filters(card)) continue;
            card->apply(automatic, rule, test);
        }
        // Must follow the loop: the rule sets the marks first, then the user's departures replace
        // them.
        if (automatic) _apply_overrides(&targets);
    }
    // Outside the block above, because with the flag still up the summary could not capture
    // overrides.
    _update_summary();
}

void SelectionController::set_mode(bool) { apply_current_mode(); }

void SelectionController::_on_auto_clicked() {
    if (summary) summary->announce_rule_marks();
    set_mode(true);
}

void SelectionController::_on_manual_clicked() {
    // The button is switched first, since apply_current_mode reads the mode from the controls.
    h_.controls->_check_manual();
    apply_current_mode();
}

void SelectionController::clear_selection() {
    // Manual mode comes before the clearing: overrides are captured only in automatic mode, so the
    // emptied boxes are not recorded as the user's wish to keep those copies.
    h_.controls->_check_manual();
    for (SetCardView* card : h_.render->live_cards()) {
        card->clear_all();
        for (FileCardView* f : card->file_card_views())
            if (f) f->set_best(false);
        card->_set_keeper_chosen(false);
    }
    h_.model->_drop_stored_keepers();
    // Slots hold marks of their own, which _marks_by_population counts as live; left here, they
    // would return to the totals.
    for (auto& [number, slot] : h_.render->_virt_slots) {
        slot.sel.clear();
        slot.keep.clear();
        slot.sel_bytes = 0;
    }
    h_.model->_marks_all.clear();
    h_.model->_auto_tail_marks.clear();
    // Owed marks of pages still to come would bring cleared marks back.
    h_.render->_marks_to_restore.clear();
    h_.render->_keepers_to_restore.clear();
    apply_current_mode();
}

void SelectionController::_sync_keep_rule_enabled() {
    // With no scan control the rule stays enabled.
    h_.controls->_set_rule_enabled(!(h_.scan && h_.scan->_scanning()));
}

// ---- Rule verdict and overrides ----------------------------------------------------

std::pair<QSet<QString>, QSet<QString>> SelectionController::_rule_marks() const {
    QSet<QString> would, keepers;
    const QString rule = h_.controls->_rule_key();
    for (SetCardView* card : h_.render->live_cards()) {
        if (!is_plain(card)) continue;
        const std::vector<FileCardView*> files = card->file_card_views();
        if (files.empty()) continue;
        FileCardView* keeper = card->best_card_view(rule);
        if (!keeper) keeper = files.front();
        if (keeper->record()) keepers.insert(keeper->record()->path);
        // Protected copies are left out of the rule's marks. With cards A, B and C, keeper A and C
        // protected, `would` gains only B and `keepers` only A.
        for (FileCardView* f : files)
            if (f && f != keeper && !f->is_protected() && f->record()) would.insert(f->record()->path);
    }
    return {would, keepers};
}

void SelectionController::_capture_overrides() {
    if (h_.model->_applying_mode || !h_.controls->_auto_checked()) return;
    const QSet<QString> would = _rule_marks().first;
    QHash<QString, bool>& overrides = h_.model->_auto_overrides;
    for (SetCardView* card : h_.render->live_cards()) {
        // Cards skipped here leave their stored overrides untouched, neither added nor removed.
        if (!is_plain(card) || !card->_auto_mode() || card->keeper_hidden()) continue;
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->record()) continue;
            const QString& path = f->record()->path;
            const bool marked = f->is_selected();
            // Only differences from the rule are stored. If the rule marks B and the user clears
            // it, B is stored as false; once B is marked again it agrees with the rule and its
            // entry goes.
            if (marked != would.contains(path)) overrides.insert(path, marked);
            else overrides.remove(path);
        }
    }
}

void SelectionController::_apply_overrides(const std::vector<SetCardView*>* cards) {
    const QHash<QString, bool>& overrides = h_.model->_auto_overrides;
    if (overrides.isEmpty()) return;
    for (SetCardView* card : cards_or_all(cards)) {
        if (!is_plain(card)) continue;
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->record()) continue;
            const auto it = overrides.constFind(f->record()->path);
            // A box that already agrees is not set again.
            if (it != overrides.cend() && f->is_selected() != *it) f->set_selected(*it);
        }
    }
}

// ---- Populations -------------------------------------------------------------------

std::pair<QSet<QString>, QSet<QString>> SelectionController::_marks_by_population() {
    // `shown` holds every path that a card or slot can speak for, `live` the marked ones among
    // them. A path in `shown` but not in `live` is therefore known to be unmarked.
    QSet<QString> live, shown;
    for (SetCardView* card : h_.render->live_cards())
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->record()) continue;
            shown.insert(f->record()->path);
            if (f->is_selected()) live.insert(f->record()->path);
        }
    for (const auto& [number, slot] : h_.render->_virt_slots) {
        for (const auto& p : slot.sel) live.insert(p->path);
        if (slot.group)
            for (const auto& p : *slot.group) shown.insert(p->path);
    }
    // Nothing to sort out: the path sets (a pass over every record the first
    // time) are not needed.
    if (live.isEmpty() && h_.model->_marks_all.isEmpty()) return {};
    const ResultModel::PathSets& paths = h_.model->_path_sets();
    QSet<QString> marks;
    // A remembered mark survives only if nothing on show speaks for its path and the results still
    // know it. With a, b and c remembered, a and b shown and only b marked, c is carried over and
    // a is dropped; adding `live` gives b and c.
    for (const QString& p : std::as_const(h_.model->_marks_all))
        if (!shown.contains(p) && paths.known.contains(p)) marks.insert(p);
    marks.unite(live);
    // Stored only when the new set is complete, so an exception before this point leaves the
    // remembered marks as they were.
    h_.model->_marks_all = marks;
    QSet<QString> dups, singles;
    // A path not listed as single counts as a duplicate.
    for (const QString& p : std::as_const(marks)) (paths.single.contains(p) ? singles : dups).insert(p);
    return {dups, singles};
}

bool SelectionController::_rule_marks_apply_here() {
    const ResultModel& m = *h_.model;
    if (!m._review_view && m._cur_view_idx == 0 && m._dup_tab == QLatin1String("confirmed")) return true;
    if (h_.toasts) h_.toasts->toast(plx_i18n::tr("pn_marks_dupes_only"));
    return false;
}

SetListPtr SelectionController::_narrow_to_dup_tab(const SetListPtr& groups) const {
    const ResultModel& m = *h_.model;
    if (m._review_view || m._cur_view_idx != 0 || m._dup_tab.isEmpty()) return groups;
    const bool unsure = m._dup_tab == QLatin1String("unsure");
    const auto in_tab = [unsure](const plx_models::SetPtr& set) { return is_unsure_tab_label(set->label) == unsure; };
    // A tab that holds every set is the list itself: no copy, and memos
    // keyed by the list's identity still hold.
    for (std::optional<TabCut>& cut : tab_cuts_)
        if (cut && cut->groups == groups && cut->unsure == unsure) {
            std::swap(cut, tab_cuts_[0]);   // the one used last is kept longest
            return tab_cuts_[0]->kept;
        }
    // Sets before the first misfit are copied without a second test. On the confirmed tab, a list
    // of confirmed, confirmed, unsure, confirmed stops at index 2; 0 and 1 are copied as they are,
    // and then 3 passes the filter.
    const auto first_out = std::find_if_not(groups->begin(), groups->end(), in_tab);
    SetListPtr out = groups;
    if (first_out != groups->end()) {
        std::vector<plx_models::SetPtr> kept(groups->begin(), first_out);
        std::copy_if(first_out, groups->end(), std::back_inserter(kept), in_tab);
        out = make_set_list(std::move(kept));
    }
    // The older cut moves down and the one before it is dropped. A cut that equals the whole list
    // is stored too, which spares the next call the scan.
    tab_cuts_[1] = std::move(tab_cuts_[0]);
    tab_cuts_[0] = TabCut{groups, unsure, out};
    return out;
}

std::vector<FileCardView*> SelectionController::_marked_cards() {
    h_.render->_materialize_slots();
    std::vector<FileCardView*> out;
    for (SetCardView* card : h_.render->live_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->is_selected()) out.push_back(f);
    return out;
}

// ---- Marking every set -------------------------------------------------------------

void SelectionController::select_all_extras() {
    if (!_rule_marks_apply_here()) return;
    if (summary) summary->announce_rule_marks();
    if (_can_mass_mark_from_data()) {
        _mass_mark_without_building();
        return;
    }
    // Marking by cards needs every page built; if that does not complete, no mark is changed.
    if (!h_.render->_render_remaining_pages()) return;
    h_.render->_materialize_slots();
    const QString rule = h_.controls->_rule_key();
    const PathTest test = [this](const QString& path) { return is_protected(path); };
    // This changes the marks without switching the mode, and no overrides are laid back: the
    // rule's verdict stands on each card that passes the filters.
    for (SetCardView* card : h_.render->live_cards())
        if (h_.render->_passes_filters(card)) card->apply(true, rule, test);
    _update_summary();
}

bool SelectionController::_auto_data_tail_ok() const {
    return !h_.render->_sorted_all->empty() && h_.render->_minsim_index() == 0 && !h_.render->_chip_active();
}

void SelectionController::_mass_mark_without_building() {
    // Automatic mode must be on before the apply, which then marks the built cards only. Extras of
    // sets without a card are worked out later, by _auto_tail_removals.
    h_.controls->_check_auto();
    apply_current_mode();
}

// ---- Removal lists -----------------------------------------------------------------

std::vector<InfoRef> SelectionController::_extras_of(const PhotoList& built, const plx_models::PhotoInfo* best) {
    // The keeper is recognised by its normalized path, not by its record, so a second record of
    // the same file is not listed for removal either.
    const QString best_key = best ? plx_const::normpath_key(best->path) : QString();
    std::vector<InfoRef> out;
    for (const auto& p : built) {
        if (best && plx_const::normpath_key(p->path) == best_key) continue;
        if (is_protected(p->path)) {
            // This only adds up over the sets walked; the callers set it to zero before a walk.
            ++h_.model->_protected_skipped;
            continue;
        }
        if (p->ai_attached()) continue;
        out.push_back({p});
    }
    return out;
}

std::vector<InfoRef> SelectionController::_extras_of_set(const PhotoSet& set, const QString& rule) {
    const plx_models::PhotoPtr best = _pick_best(set, rule);
    if (!best) return {};
    // The members a card shows; most sets have no more than that.
    const auto reach = std::size_t(GROUP_CARD_LIMIT);
    PhotoList cut;
    if (set.size() > reach) cut.assign(set.members.begin(), set.members.begin() + std::ptrdiff_t(reach));
    const PhotoList& built = set.size() > reach ? cut : set.members;
    // Members past the limit are never listed, and a keeper among them empties the result.
    // Otherwise every copy the card shows would be listed while the one to keep is out of view.
    if (std::find(built.begin(), built.end(), best) == built.end()) return {};
    return _extras_of(built, best.get());
}

std::pair<std::vector<InfoRef>, int> SelectionController::extras_walk(bool skip_covered, bool honour_overrides) {
    // Holds the sets that have a live card, by address, so their marks come from the card and are
    // not listed twice.
    std::unordered_set<const PhotoSet*> covered;
    if (skip_covered)
        for (SetCardView* card : h_.render->live_cards())
            if (card->group()) covered.insert(card->group());
    const QString rule = h_.controls->_rule_key();
    const QHash<QString, bool>& overrides = h_.model->_auto_overrides;
    std::vector<InfoRef> out;
    int sets = 0;
    const auto passes = h_.render->_filter_test();
    for (const plx_models::SetPtr& set : *h_.render->_sorted_all) {
        if (covered.count(set.get()) || is_no_autodelete_label(set->label) || !passes(*set))
            continue;
        std::vector<InfoRef> extras = _extras_of_set(*set, rule);
        // A path without an override counts as marked, so only an explicit false takes it out.
        // With extras B and C and overrides B false and A true, C remains; a true entry adds
        // nothing here.
        if (honour_overrides && !overrides.isEmpty())
            std::erase_if(extras, [&](const InfoRef& r) { return overrides.value(r.info->path, true) == false; });
        if (extras.empty()) continue;
        // Counted after the overrides, so a set whose extras were all cleared is not included.
        ++sets;
        std::move(extras.begin(), extras.end(), std::back_inserter(out));
    }
    return {std::move(out), sets};
}

std::vector<InfoRef> SelectionController::_auto_tail_removals() {
    h_.model->_protected_skipped = 0;
    return extras_walk(true, true).first;
}

std::pair<std::vector<InfoRef>, int> SelectionController::_all_extras_removals() {
    h_.model->_protected_skipped = 0;
    return extras_walk(false, false);
}

std::pair<std::vector<InfoRef>, int> SelectionController::_extras_for_marking() {
    // The walk below resets the counter. With 4 skipped before and 7 found by the walk, the model
    // shows 4 again afterwards.
    const int before = h_.model->_protected_skipped;
    auto out = _all_extras_removals();
    h_.model->_protected_skipped = before;
    return out;
}

// ---- Summary -----------------------------------------------------------------------

void SelectionController::_update_summary() {
    // A count walks every set and slot: the bulk render counts once, at its
    // end, not after each of its pages.
    if (h_.model->_draining) return;
    if (summary) {
        summary->_update_summary();
        return;
    }
    _capture_overrides();
    try {
        _marks_by_population();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "marks by population failed");
    }
}

void SelectionController::_update_summary_soon() {
    if (summary) {
        summary->_update_summary_soon();
        return;
    }
    if (!summary_timer_) {
        summary_timer_ = new QTimer(this);
        summary_timer_->setSingleShot(true);
        connect(summary_timer_, &QTimer::timeout, this, &SelectionController::_update_summary);
    }
    // Starting a pending single-shot timer restarts it, so a burst of calls ends in one timeout.
    summary_timer_->start(0);
}

}  // namespace plx_ui
