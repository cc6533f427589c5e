// The card wiring.

#include "core/log.h"
#include "ui/kit/host/protection_host.h"
#include "ui/review/arrival.h"
#include "ui/review/batch.h"
#include "ui/review/lookup.h"
#include "ui/review/filters.h"
#include "ui/review/quick.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/review/view.h"
#include "ui/review/virtualize.h"

#include <QTimer>

namespace plx_ui {

// Every callback looks at its collaborator when it is called, not when it is wired, so cards can
// be wired while selection, quick or view is still null: the click then does nothing. Protect,
// unprotect and note go to h_.window without a test, so the window must be set by then. The
// lambdas hold a bare this: the controller has to outlive any card that may still call them.
SetCardCallbacks RenderController::wiring() {
    SetCardCallbacks cb;
    cb.on_toggle = [this] {
        if (selection) selection->_update_summary_soon();
    };
    cb.on_preview = [this](const QString& path) {
        if (quick) quick->open_preview(path);
    };
    cb.on_quick = [this](const QString& action, SetCardView* card) {
        if (quick) quick->handle_quick(action, card);
    };
    cb.on_collapse = [this](SetCardView* card) {
        if (view) view->handle_collapse(card);
    };
    cb.on_protect = [this](const QString& path) { h_.window->_protect_folder_path(path); };
    cb.on_find_similar = [this](const plx_models::PhotoPtr& record) {
        if (lookup) lookup->_find_copies_of(record);
    };
    cb.on_review = [this](SetCardView* card) {
        if (view) view->_on_set_reviewed(card);
    };
    cb.on_unprotect = [this](const QString& path) { h_.window->_unprotect_folder_path(path); };
    // Without a protection host every path counts as unprotected.
    cb.is_protected = [this](const QString& path) { return h_.protection && h_.protection->_path_is_protected(path); };
    cb.on_keep = [this](SetCardView* card) {
        if (h_.arrival) h_.arrival->_remember_keeper(card);
    };
    cb.on_note = [this](SetCardView* card) { h_.window->_on_note_committed(card); };
    cb.on_sort = [this](SetCardView* card) {
        if (h_.arrival) h_.arrival->_remember_sort(card);
    };
    // The card and its tick are dropped: batch learns only that some tick changed.
    cb.on_batch_tick = [this](SetCardView*, bool) {
        if (batch) batch->_on_batch_check_changed();
    };
    return cb;
}

// Without a view the sets come in the model's own order.
SetListPtr RenderController::_sorted_groups() const { return view ? view->_sorted_groups() : h_.model->current_groups; }

void RenderController::_update_review() {
    if (view) view->_update_review();
}

void RenderController::_apply_all_filters(bool materialize) {
    if (filters) filters->_apply_all_filters(materialize);
}

void RenderController::_apply_filters_to(const std::vector<SetCardView*>& cards) {
    if (filters) filters->_apply_filters_to(cards);
}

// Reads the visibility the card already carries and runs no filter, unlike _filter_predicate,
// which tests a set afresh. A null card passes.
bool RenderController::_passes_filters(SetCardView* card) const { return !card || card->_virt_visible(); }

// The result can always be called: with no filters, or an empty function from them, it accepts
// every set. _filter_predicate calls it unchecked and relies on that.
std::function<bool(const plx_models::PhotoSet&)> RenderController::_filter_test() const {
    if (filters)
        if (auto test = filters->_filter_predicate()) return test;
    return [](const plx_models::PhotoSet&) { return true; };
}

bool RenderController::_filter_predicate(const plx_models::PhotoSet& set) const { return _filter_test()(set); }

void RenderController::_materialize_slots(bool only_stateful, bool refilter) {
    if (virt) virt->_materialize_slots(only_stateful, refilter);
}

}  // namespace plx_ui
