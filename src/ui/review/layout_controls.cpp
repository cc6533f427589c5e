/*
 * Turns view switch presses, thumbnail combo changes and window resizes into new view state, then
 * renders the list again. The combo's index is the leading value: the switch handlers work by
 * moving the combo, and _on_thumb_size writes the state for the index it is given. That state is
 * written before rerender(), because the cards read it while they are built. Resizes take a slower
 * path: they arm a single-shot timer, and only if the list would show other columns.
 */
#include "ui/review/layout_controls.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/results/list_facts.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/view.h"
#include "ui/services/card_tables.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"

#include <QComboBox>
#include <QTimer>

#include <algorithm>
#include <set>

namespace plx_ui {

namespace {

// Gives -1 for a label not in THUMB_SIZES. _seg_to_combo raises that to 0; _combo_to_seg would
// then show segment 2 for each grid entry.
int grid_index_of(QStringView label) {
    for (std::size_t i = 0; i < THUMB_SIZES.size(); ++i)
        if (THUMB_SIZES[i].label == label) return int(i);
    return -1;
}

// As sets, two column lists compare equal whatever their order.
std::set<QString> as_set(const std::vector<QStringView>& columns) {
    std::set<QString> out;
    for (QStringView c : columns) out.insert(c.toString());
    return out;
}

}  // namespace

int _seg_to_combo(int segment) {
    if (segment <= 0) return LIST_VIEW_ENTRY;
    if (segment >= int(std::size(VIEW_SEG_STEPS))) return 0;
    return std::max(0, grid_index_of(VIEW_SEG_STEPS[segment]));
}

// Not the inverse of _seg_to_combo: each grid entry past S shows as segment 2, while pressing
// segment 2 picks the entry of L.
int _combo_to_seg(int index) {
    if (index >= LIST_VIEW_ENTRY) return 0;
    return index <= grid_index_of(u"S") ? 1 : 2;
}

LayoutController::LayoutController(LayoutHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {
    relayout_timer_ = new QTimer(this);
    relayout_timer_->setSingleShot(true);
    connect(relayout_timer_, &QTimer::timeout, this, &LayoutController::_relayout_list_columns);
}

void LayoutController::rerender(bool panel) { h_.render->_rerender_preserving_marks(panel); }

// ---- Width -------------------------------------------------------------------------

void LayoutController::on_resize() {
    h_.window->_restart_lazy_timer(RESIZE_THUMBS_MS);
    _maybe_relayout_list();
    if (h_.host && h_.host->_scan_run_open()) {
        // Put off to the next turn of the event loop. The timer drops the call if this controller
        // is gone by then, but host is a plain pointer and has to outlive it.
        LayoutHost* host = h_.host;
        QTimer::singleShot(0, this, [host] { host->_retake_scan_scrim(); });
    }
}

int LayoutController::_list_avail_now() const {
    const GlideScrollArea* area = h_.window->scroll_area();
    if (!area) return 0;
    return std::max(0, area->viewport()->width() - LIST_CARD_CHROME);
}

void LayoutController::_maybe_relayout_list() {
    if (!ui_state().list_view || !has_results()) return;
    const int now = _list_avail_now();
    const int rendered = ui_state().list_avail;
    if (now == 0 || now == rendered || !h_.cards) return;
    // Most width changes leave the same columns standing, and rendering again would then change
    // nothing in the column layout; only a different set of dropped columns arms the timer.
    if (as_set(h_.cards->dropped_columns(now)) == as_set(h_.cards->dropped_columns(rendered))) return;
    // Starting a running timer begins its wait anew, so dragging the window's edge renders once,
    // 150 ms after the last call that got here.
    relayout_timer_->start(LIST_RELAYOUT_MS);
}

void LayoutController::_relayout_list_columns() {
    // Tested again because the view or the results may have changed during the timer's wait.
    if (ui_state().list_view && has_results()) rerender(false);
}

// ---- Order, size and view ----------------------------------------------------------

void LayoutController::_resort() {
    if (has_results()) rerender(true);
}

void LayoutController::_on_thumb_size(int index) {
    const bool list = index >= LIST_VIEW_ENTRY;
    if (list) {
        ui_state().list_view = true;
    } else {
        // Kept as given, while the size below is read with the index clamped; _view_grid clamps
        // this value when it uses it.
        _last_grid_idx = index;
        ui_state().list_view = false;
        const ThumbSize& size = THUMB_SIZES[std::size_t(std::clamp(index, 0, int(THUMB_SIZES.size()) - 1))];
        set_cur_thumb({size.width, size.height});
    }
    ui_state().cur_facts = _card_facts(index, list);
    if (has_results()) rerender(false);
}

void LayoutController::_sync_view_controls(int index) {
    if (!h_.host) return;
    const int segment = _combo_to_seg(index);
    const int shown = h_.host->_view_seg_index();
    if (shown >= 0 && shown != segment) h_.host->_set_view_seg_quiet(segment);
}

void LayoutController::_on_view_seg(int segment) {
    QComboBox* combo = h_.host ? h_.host->_thumb_combo() : nullptr;
    if (!combo) return;
    const bool left = segment != 0 && _leave_ungrouped();
    const int wanted = _seg_to_combo(segment);
    // Setting the index a combo already has emits no change signal, so when only the ungrouped
    // list was left, the render has to be asked for here.
    if (combo->currentIndex() != wanted) combo->setCurrentIndex(wanted);
    else if (left) rerender(false);
}

void LayoutController::_view_grid() {
    QComboBox* combo = h_.host ? h_.host->_thumb_combo() : nullptr;
    if (!combo) return;
    const int wanted = std::clamp(_last_grid_idx, 0, int(THUMB_SIZES.size()) - 1);
    PLX_DEBUG("[view] grid at size %1", wanted);
    const bool left = _leave_ungrouped();
    if (combo->currentIndex() != wanted) combo->setCurrentIndex(wanted);
    else if (left && has_results()) rerender(false);
}

void LayoutController::_view_list() {
    QComboBox* combo = h_.host ? h_.host->_thumb_combo() : nullptr;
    if (!combo) return;
    // The grid size is noted before the combo moves to its last entry, so that _view_grid can
    // return to it.
    if (const int i = combo->currentIndex(); i >= 0 && i < LIST_VIEW_ENTRY) _last_grid_idx = i;
    PLX_DEBUG("[view] list");
    combo->setCurrentIndex(combo->count() - 1);
}

bool LayoutController::_leave_ungrouped() {
    if (!ui_state().ungrouped) return false;
    // Cleared first, so the calls below already see the ungrouped list as off.
    ui_state().ungrouped = false;
    if (h_.host) h_.host->_untick_ungrouped_action();
    if (h_.view) h_.view->_persist_view_toggles();
    return true;
}

// ---- Folder breakdown --------------------------------------------------------------

void LayoutController::_open_folder_breakdown() {
    ResultModel& m = *h_.model;
    const bool scanned = m.scanned_infos && !m.scanned_infos->empty();
    if (m.current_groups->empty() && !scanned) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("run_scan_first"));
        return;
    }
    LayoutHost::Breakdown b;
    // The duplicate sets are preferred even while another view is on show; the sets on show stand
    // in when there are none.
    b.sets = m._dup_groups->empty() ? m.current_groups : m._dup_groups;
    if (scanned) {
        b.scanned = m.scanned_infos;
        try {
            // A failure here costs only this one number: it stays unset and the breakdown still
            // opens.
            b.unique_n = std::int64_t(m._unique_infos().size());
        } catch (...) {
            b.unique_n.reset();
        }
    }
    b.false_pos_n = std::int64_t(m._false_positive_infos.size());
    b.members = [&m](const plx_models::PhotoSet& set) { return m._removable_members(set); };
    if (h_.host) h_.host->_run_folder_breakdown(b);
}

}  // namespace plx_ui
