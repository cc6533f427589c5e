/*
 * Turns the model's sets into the ordered, filtered list a view shows, and keeps the result tabs,
 * card toggles and review counter in step with the model. The list goes through ordering, chip
 * filter, duplicate tab and content filters, in that order; the first and the last remember their
 * previous result and recognise a list by its address. Tab picks and toggles store the new state
 * first and then ask the window host to render. Collapse and review changes go into the model's
 * review entry, then into the counter. `selection` and `summary` arrive after construction, so
 * they are tested before use.
 */
#include "ui/review/view.h"

#include "core/log.h"
#include "engine/media/media_sig_cache.h"
#include "engine/related/related_facts.h"
#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/arrival.h"
#include "ui/review/filters.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/selection.h"
#include "ui/review/summary.h"
#include "ui/review/view_host.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/ui_state.h"

#include <algorithm>
#include <utility>
#include <QTimer>

namespace plx_ui {

namespace {

constexpr char16_t LOOKUP_VIEW[] = u"lookup";

}  // namespace

// Tabs 0 and 1 belong to the duplicate tabs, so review views start at 2. Any other view, the
// lookup included, gives -1: no tab lit.
int _view_seg(const QString& review_view) {
    if (review_view == u"unique") return 2;
    if (review_view == u"false-positive") return 3;
    if (review_view == u"cleanup") return 4;
    return -1;
}

ViewController::ViewController(ViewHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

bool ViewController::_in_dup_view() const { return !h_.model->_review_view && h_.model->_cur_view_idx == 0; }

bool ViewController::_in_lookup_view() const {
    return h_.model->_review_view && *h_.model->_review_view == QStringView(LOOKUP_VIEW);
}

// ---- The set list ------------------------------------------------------------------

SetListPtr ViewController::_chip_filtered(const SetListPtr& groups, std::optional<bool> ai_only) const {
    // An explicit false switches the AI restriction off even while the model's flag is on.
    const bool ai = ai_only.value_or(h_.model->_ai_only);
    QSet<QString> ai_paths;
    if (ai)
        for (const auto& set : *h_.model->_ai_extra_groups)
            for (const auto& p : *set) ai_paths.insert(p->path);
    // A null pointer means no AI restriction, while an empty set means the restriction is on and
    // no path qualifies. The pointer is to a local, good for this call alone.
    return chip_filtered(groups, {_detect_kind_filter, _detect_ext_filter, ai ? &ai_paths : nullptr});
}

SetListPtr ViewController::_auto_tail_source() const {
    const SetListPtr& source = h_.model->_dup_groups->empty() ? h_.model->current_groups : h_.model->_dup_groups;
    return _chip_filtered(source);
}

// The reader of positions for one location sort: the hash cache when it is
// the database store, else the photos alone.
PositionOf ViewController::location_reader(std::optional<plx_persist::LoadedCache>& cache,
                                           std::unique_ptr<plx_media::MediaSigStore>& sigs) {
    // An injected reader wins, and then `cache` and `sigs` stay empty.
    if (h_.position) return h_.position;
    try {
        cache.emplace(h_.open_cache ? h_.open_cache() : plx_persist::load_cache());
        if (cache->is_database() && cache->store()) sigs = std::make_unique<plx_media::HashCacheSigStore>(*cache->store());
    } catch (...) {
        // Not fatal: `sigs` stays null and the reader below works without a store.
        PLX_LOG_EXC(plx_log::Level::Debug, "location sort: geo cache open failed");
    }
    // The reader captures a bare pointer, so the caller must keep both `sigs` and `cache` alive
    // until its last call.
    plx_media::MediaSigStore* store = sigs.get();
    return [store](const plx_models::PhotoInfo& p) -> std::optional<std::pair<double, double>> {
        const auto at = plx_related::_photo_latlon(p.path, store, p.size, p.mtime);
        if (!at) return std::nullopt;
        return std::make_pair(at->lat, at->lon);
    };
}

SetListPtr ViewController::_sorted_groups() {
    const SetListPtr source = h_.model->current_groups;
    // Must come before any ordering: order_sets and the folder ranks both work from the memo of
    // this list.
    _ground_memo.adopt(source, h_.model->_set_facts());
    const int order = h_.host ? h_.host->_sort_index() : SORT_SPACE;
    // The order is a total one (key, then base rank), so the whole list is
    // ordered once per list and order, and each re-render only filters it.
    SetListPtr ordered;
    // The location order is not kept: it opens the cache and is worked out afresh on each call.
    if (order != SORT_LOCATION) {
        if (_ordered_for != source || _ordered_order != order) {
            const auto& known = h_.model->_set_facts();
            // The prepared order counts only when the facts were made for this very list; facts of
            // an earlier list would bring back its sets.
            const bool prepared = order == SORT_SPACE && known && known->owner == source && known->space_order;
            _ordered = prepared ? known->space_order : order_sets(source, source, order, _ground_memo);
            _ordered_for = source;
            _ordered_order = order;
        }
        ordered = _ordered;
    } else {
        std::optional<plx_persist::LoadedCache> cache;
        std::unique_ptr<plx_media::MediaSigStore> sigs;
        const PositionOf position = location_reader(cache, sigs);
        ordered = order_sets(source, source, order, _ground_memo, position);
        // The signature store refers to the store inside the cache, so it has to go first.
        sigs.reset();
        try {
            cache.reset();   // closes and commits the store
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Debug, "location sort: geo cache close failed");
        }
    }
    make_folder_ranks_soon();
    const bool dup_view = _in_dup_view();
    // The model's AI flag applies in the duplicates view alone; elsewhere it is overridden with
    // false.
    SetListPtr sets = _chip_filtered(ordered, dup_view ? std::nullopt : std::optional<bool>(false));
    if (selection) sets = selection->_narrow_to_dup_tab(sets);
    return content_pass(sets);
}

void ViewController::make_folder_ranks_soon() {
    // Nothing to do when the memo holds another list or the ranks are complete, so calling this on
    // every render is cheap.
    if (!_ground_memo.holds(h_.model->current_groups) || _ground_memo.folder_ranks_made()) return;
    if (!folder_timer_) {
        folder_timer_ = new QTimer(this);
        folder_timer_->setSingleShot(true);
        folder_timer_->setInterval(0);
        connect(folder_timer_, &QTimer::timeout, this, [this] {
            // Only for the list on show: a list the memo no longer holds
            // would have its base ranks made here first.
            if (!_ground_memo.holds(h_.model->current_groups)) return;
            // Works for about 8 ms, then false means ranks are still to be made: the zero timer
            // starts again and lets waiting events run in between.
            if (!_ground_memo.make_folder_ranks(std::chrono::steady_clock::now() + std::chrono::milliseconds(8)))
                folder_timer_->start();
        });
    }
    if (!folder_timer_->isActive()) folder_timer_->start();
}

SetListPtr ViewController::content_pass(const SetListPtr& sets) {
    // The predicate memoises per set inside; its answers' numbers let the
    // last pass over the same list answer again, or bound the next one.
    const auto passes = h_.render->_filter_test();
    const FilterAnswers answers = h_.render->filters ? h_.render->filters->_filter_answers() : FilterAnswers{};
    if (h_.render->filters) h_.render->filters->_follow_order(sets);
    // Taken out at once, so that answers without a number, or a throw from the predicate, leave no
    // outdated pass behind.
    const std::optional<FilterPass> last = std::exchange(_last_pass, std::nullopt);
    // Number 0 marks answers that cannot be recognised again, so they never reuse a pass.
    const bool same_input = answers.number && last && last->input == sets;
    if (same_input && last->answers == answers.number) {
        _last_pass = last;
        return last->passed;
    }
    // Example: the last pass ran under number 7 and the answers now are 8 with carry_from 7. With
    // `carried` false the filter got narrower, and just the sets passed under 7 are tested. With
    // `carried` true those are kept untested and the others are tested.
    const bool carried = same_input && answers.carry_from == last->answers;
    std::vector<plx_models::SetPtr> kept;
    // A set kept shares the input list's ownership (the list holds it while
    // it lives, and it never changes): one count raised, always in the
    // cache, not one count per set on as many cache lines.
    const auto keep = [&](const plx_models::SetPtr& set) { kept.emplace_back(sets, set.get()); };
    if (carried && !answers.carried) {
        // Only sets that passed before can pass now.
        kept.reserve(last->passed->size());
        for (const auto& set : *last->passed)
            if (passes(*set)) keep(set);
    } else {
        // With the earlier answers carried, a set that passed before passes
        // now: the passed list is in the input's order, so it is met in step.
        kept.reserve(sets->size());
        const std::vector<plx_models::SetPtr>* before = carried ? last->passed.get() : nullptr;
        std::size_t next = 0;
        for (const auto& set : *sets) {
            // Example: input A B C D, passed before B D. A is tested, B matches and moves `next`
            // on, C is tested, D matches. Shared pointers compare by the set's address, so the
            // differing ownership of kept entries does not matter.
            if (before && next < before->size() && (*before)[next] == set) {
                ++next;
                keep(set);
            } else if (passes(*set)) {
                keep(set);
            }
        }
    }
    // When every set passed, the input list itself is returned, so its address stays the same for
    // later comparisons.
    SetListPtr out = kept.size() == sets->size() ? sets : make_set_list(std::move(kept));
    if (answers.number) _last_pass = FilterPass{sets, answers.number, out};
    return out;
}

// ---- Tabs --------------------------------------------------------------------------

void ViewController::_pick_dup_tab(const QString& which) {
    ResultModel& m = *h_.model;
    const QString was = m._dup_tab;
    // Stored before the branches, so that whichever render follows already finds the new tab in
    // the model.
    m._dup_tab = which;
    if (m._review_view) {
        h_.host->_exit_review_view();
        return;
    }
    if (m._cur_view_idx != 0) {
        if (h_.arrival) h_.arrival->_reset_view_to_duplicates();
        m._cur_view_idx = 0;
        h_.host->_apply_group_view();
        return;
    }
    // Picking the tab already on show renders nothing; the switch is still put right below.
    if (was != which && !m.current_groups->empty()) {
        h_.host->_rerender_preserving_marks(false);
        h_.host->_restate_dup_hero();
    }
    _sync_view_switch();
}

void ViewController::_sync_view_switch() {
    const ResultModel& m = *h_.model;
    int index = 0;
    // The lookup and the group views have no tab of their own, so none is lit.
    if (_in_lookup_view() || (!m._review_view && m._cur_view_idx != 0)) index = -1;
    else if (m._review_view) index = _view_seg(*m._review_view);
    else index = m._dup_tab == u"unsure" ? 1 : 0;
    h_.host->_set_result_tab_index(index);
    h_.host->_set_back_visible(_in_lookup_view());
    _sync_action_scope();
}

void ViewController::_sync_action_scope() {
    if (summary) summary->_sync_action_buttons();
}

// ---- View toggles ------------------------------------------------------------------

void ViewController::_toggle_show_paths(bool checked) {
    ui_state().show_paths = checked;
    after_toggle();
}

void ViewController::_toggle_show_sizes(bool checked) {
    ui_state().show_card_size = checked;
    after_toggle();
}

void ViewController::_toggle_ungrouped(bool checked) {
    ui_state().ungrouped = checked;
    after_toggle();
}

// A failed save, by answer or by throw, is just logged: the toggle stays in effect in memory.
void ViewController::_persist_view_toggles() {
    bool saved = false;
    try {
        saved = h_.host->_save_settings_now();
    } catch (...) {
        saved = false;
    }
    if (!saved) PLX_DEBUG("could not persist the view toggles");
}

void ViewController::after_toggle() {
    _persist_view_toggles();
    if (!h_.model->current_groups->empty()) h_.host->_rerender_preserving_marks(false);
}

// ---- Collapse and review -----------------------------------------------------------

void ViewController::_on_group_collapse(SetCardView* card) {
    if (!card || !card->group()) return;
    // The card has already toggled, so this is its new state.
    const bool collapsed = card->is_collapsed();
    if (ReviewEntry* entry = h_.model->_review_entry_for(*card->group())) entry->collapsed = collapsed;
    // Set while a virtualized card is rebuilt and its collapse and review ticks are replayed. The
    // entry above is still written, but the replay must neither recount nor scroll.
    const bool suppressed = h_.arrival && h_.arrival->_suppress_collapse_scroll;
    if (!suppressed) _update_review();
    if (!collapsed || suppressed) return;
    std::vector<SetCardView*> visible;
    // Candidates are built cards that pass the filters; isVisibleTo asks whether the card is
    // hidden within its parent, not whether it is scrolled into view.
    for (SetCardView* c : h_.render->live_cards())
        if (c->widget()->isVisibleTo(c->widget()->parentWidget()) && h_.render->_passes_filters(c)) visible.push_back(c);
    const auto at = std::find(visible.begin(), visible.end(), card);
    if (at == visible.end()) return;
    // The search starts after the collapsed card and does not wrap round to the top.
    const auto next = std::find_if(at + 1, visible.end(), [](SetCardView* c) { return !c->is_reviewed(); });
    if (next == visible.end()) return;
    QPointer<QWidget> target = (*next)->widget();
    SetCardView* view = *next;
    // The card may be deleted during the delay. `view` is a plain pointer, used only after the
    // guarded `target` proves its widget still exists.
    QTimer::singleShot(COLLAPSE_SCROLL_MS, this, [this, target, view] {
        if (!target) return;
        if (GlideScrollArea* area = h_.window ? h_.window->scroll_area() : nullptr) area->ensureWidgetVisible(target);
        h_.host->_nav_highlight(view);
    });
}

void ViewController::_on_set_reviewed(SetCardView* card) {
    if (!card || !card->group()) return;
    if (ReviewEntry* entry = h_.model->_review_entry_for(*card->group())) entry->reviewed = card->is_reviewed();
    if (h_.arrival && h_.arrival->_suppress_collapse_scroll) return;
    _update_review();
    const std::optional<QString> show = h_.host->_show_filter_key();
    // Only these two filter keys depend on the reviewed mark; with others the filters need no new
    // run.
    if (show && (*show == u"reviewed" || *show == u"unreviewed")) h_.render->_apply_all_filters(false);
}

ViewController::CardCounts ViewController::_card_counts() const {
    CardCounts c;
    for (SetCardView* card : h_.render->live_cards()) {
        c.any = true;
        // Hidden cards are left out of `shown` but still count as reviewed below.
        if (!card->widget()->isHidden()) ++c.shown;
        if (card->is_reviewed()) ++c.reviewed;
    }
    for (const auto& [number, slot] : h_.render->_virt_slots) {
        if (!slot.group) continue;
        c.any = true;
        ++c.shown;
        // A slot has no card to ask, so the review entry answers; no entry, or one without a
        // reviewed value, counts as not reviewed.
        if (const ReviewEntry* e = h_.model->_review_entry_for(*slot.group, false); e && e->reviewed.value_or(false))
            ++c.reviewed;
    }
    return c;
}

void ViewController::_update_review() {
    const std::vector<SetCardView*> cards = h_.render->live_cards();
    // The full ordered list gives the total; while it is empty, the built cards stand in.
    const std::int64_t total = h_.render->_sorted_all->empty() ? std::int64_t(cards.size())
                                                               : std::int64_t(h_.render->_sorted_all->size());
    if (total == 0) {
        h_.host->_set_review_text({});
        return;
    }
    const std::int64_t done = _card_counts().reviewed;
    const ResultModel& m = *h_.model;
    const char* key = "reviewed_n_sets";
    if (!m._review_view && m._cur_view_idx != 0) key = "reviewed_n_sets_groups";
    else if (m._review_view && (*m._review_view == u"unique" || *m._review_view == u"cleanup")) key = "reviewed_n_sets_files";
    // `total` also selects the plural form, while both numbers are shown grouped.
    h_.host->_set_review_text(plx_i18n::tr_n(key, total, {{"done", plx_i18n::group_num(done)}, {"total", plx_i18n::group_num(total)}}));
}

}  // namespace plx_ui
