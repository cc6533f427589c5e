// The re-render that keeps what the user did, and the bulk render that
// builds every remaining page in one call for operations over all sets.
//
// A re-render keeps every set as it was, so the review store brings reviewed,
// collapsed, sort and chosen keepers back as each card is built; the snapshot
// here only carries the scroll position. (A removal changes sets: its road
// keeps the flags by file path instead.)

#include "ui/review/render.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/review/layout_hold.h"
#include "ui/review/rerender.h"
#include "ui/review/selection.h"
#include "ui/review/virtualize.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <optional>

namespace plx_ui {

using plx_models::PhotoSet;

// ---- Re-render keeping marks -------------------------------------------------------

RenderController::ReviewSnapshot RenderController::_snapshot_review_state() const {
    const GlideScrollArea* area = h_.window->scroll_area();
    return {area ? area->verticalScrollBar()->value() : 0};
}

void RenderController::_restore_review_state(const ReviewSnapshot& snapshot) {
    _update_review();
    if (snapshot.scroll == 0) return;
    QPointer<GlideScrollArea> area = h_.window->scroll_area();
    // The page just built has not been laid out yet.
    QTimer::singleShot(0, this, [area, value = snapshot.scroll] {
        if (area) area->verticalScrollBar()->setValue(value);
    });
}

void RenderController::_rerender_preserving_marks(bool panel) {
    QSet<QString> marks;
    std::map<plx_models::SetPtr, QSet<QString>> keepers;
    // A card's number is its set's place in the list; the address hash is
    // made only for a card found elsewhere.
    QHash<const PhotoSet*, plx_models::SetPtr> by_address;
    const auto set_of = [&](const SetCardView* card) -> plx_models::SetPtr {
        const int at = card->_slot_idx() - 1;
        if (at >= 0 && std::size_t(at) < _sorted_all->size() && (*_sorted_all)[std::size_t(at)].get() == card->group())
            return (*_sorted_all)[std::size_t(at)];
        if (by_address.isEmpty())
            for (const plx_models::SetPtr& set : *_sorted_all) by_address.insert(set.get(), set);
        return by_address.value(card->group());
    };
    for (SetCardView* card : live_cards()) {
        QSet<QString> keep;
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->widget() || !f->record()) continue;
            if (f->is_selected()) marks.insert(f->record()->path);
            if (f->is_keeper()) keep.insert(f->record()->path);
        }
        if (keep.isEmpty()) continue;
        if (plx_models::SetPtr set = set_of(card)) keepers[std::move(set)] = std::move(keep);
    }
    for (const auto& [number, slot] : _virt_slots) {
        for (const plx_models::PhotoPtr& p : slot.sel)
            if (p) marks.insert(p->path);
        if (slot.group && !slot.keep.isEmpty()) keepers[slot.group] = QSet<QString>(slot.keep.begin(), slot.keep.end());
    }
    const ReviewSnapshot snapshot = _snapshot_review_state();
    _render_all(true, panel);
    // In place before the first card is built: every page picks them up.
    _marks_to_restore.unite(marks);
    _keepers_to_restore = std::move(keepers);
    _run_after_render([this, marks, snapshot] {
        _restore_review_state(snapshot);
        for (SetCardView* card : live_cards())
            for (FileCardView* f : card->file_card_views())
                if (f && f->record() && !f->is_selected() && marks.contains(f->record()->path)) f->set_selected(true);
        if (selection) selection->_update_summary();
    });
}

// ---- Bulk render -------------------------------------------------------------------

void RenderController::_flush_drain_dying() {
    if (!_drain_dying || _drain_dying->empty()) return;
    std::vector<QPointer<QWidget>> dying;
    dying.swap(*_drain_dying);
    for (const QPointer<QWidget>& card : dying)
        if (card) QCoreApplication::sendPostedEvents(card, QEvent::DeferredDelete);
}

namespace {

// The place in `cards` (ascending set numbers) of the first card numbered
// `number` or higher.
std::size_t first_numbered(const std::vector<BuiltCard>& cards, int number) {
    const auto at = std::lower_bound(cards.begin(), cards.end(), number, [](const BuiltCard& c, int n) {
        const SetCardView* v = c.get();
        return !v || v->_slot_idx() < n;
    });
    return std::size_t(at - cards.begin());
}

// Grows the results host to the height its held layout needs, before the
// layout is given back. Laid out in a host of the old height, every block
// would be squeezed (its whole column laid out again), and laid out once
// more when the scroll area grows the host: twice the whole list, each
// time the drain lays it out.
void fit_host(QLayout* layout) {
    QWidget* host = layout ? layout->parentWidget() : nullptr;
    if (!host || !host->isVisible()) return;
    const int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(host->width())
                                                 : layout->totalSizeHint().height();
    if (need > host->height()) host->resize(host->width(), need);
}

// The bulk render's virtualisation pass after the pages whose cards begin
// at `page_first` in group_cards. The drain's `hold` on the results `layout`
// is let go for the pass (it reads positions) and taken again after it.
// False when it did nothing (too few sets to virtualise yet): those pages
// are still to be ended before a later pass.
bool virtualize_between_pages(RenderController& r, std::size_t page_first, QLayout* layout,
                              std::optional<LayoutHold>& hold) {
    if (!r.bulk || r.live_cards().size() + r._virt_slots.size() < std::size_t(VIRT_MIN_CARDS)) return false;
    // A card the pass destroys keeps only what it shows: the pages' end
    // work (filters, the current mode, owed marks) goes on first. The test
    // goes on these pages' cards alone: the earlier ones have had it, and
    // the chips and the filter pane are restated once, at the drain's end.
    std::vector<SetCardView*> page;
    for (std::size_t i = page_first; i < r.group_cards.size(); ++i)
        if (SetCardView* v = r.group_cards[i].get()) page.push_back(v);
    r._apply_filters_to(page);
    if (r.selection) r.selection->apply_current_mode(false, &page);
    r._restore_marks(page_first);
    // The pages' cards take their places: the pass reads them. Only layout
    // requests are delivered; input waits for the dialog.
    fit_host(layout);
    hold.reset();
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    try {
        r.bulk->_virtualize_pass();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "virtualisation during the bulk render failed");
    }
    hold.emplace(layout);
    return true;
}

}  // namespace

bool RenderController::_render_remaining_pages() {
    ResultModel& m = *h_.model;
    if (_sorted_all->empty() || (remaining() <= 0 && !_page_building()) || m._draining) {
        PLX_DEBUG("[render] bulk render: nothing left to build");
        return true;
    }

    if (_render_timer) _render_timer->stop();
    const bool was_bulk = _bulk_rendering;
    // A page the ticks had begun is ended here too: its first cards were
    // built before the drain, and would otherwise miss the page's end. The
    // drain's cards are told by their set numbers: virtualisation between
    // pages takes cards out of group_cards, earlier ones too.
    int first_number = int(_render_cursor) + 1;
    if (_page_building())
        first_number = _page_first_new < group_cards.size() && group_cards[_page_first_new].get()
                           ? group_cards[_page_first_new].get()->_slot_idx()
                           : _pending.front().first;
    const qsizetype cursor_start = _render_cursor;
    const qsizetype left = remaining();
    _bulk_rendering = true;
    m._draining = true;

    const bool lifted = bulk && bulk->_lift_event_filter();
    QWidget* host = h_.window->results_host();
    if (host) host->setUpdatesEnabled(false);
    // Every card shown would otherwise lay out the whole list, slots
    // included: the list is laid out before each pass and once at the end.
    QLayout* layout = h_.window->results_layout();
    std::optional<LayoutHold> hold(std::in_place, layout);

    if (left > DRAIN_DIALOG_ABOVE) {
        const QString label = plx_i18n::tr("preparing_sets").replace(QStringLiteral("{n}"), plx_i18n::group_num(std::int64_t(left)));
        _drain_dialog = new QProgressDialog(label, plx_i18n::tr("cancel"), 0, int(left), bulk ? bulk->_drain_dialog_parent() : nullptr);
        _drain_dialog->setObjectName(QStringLiteral("DrainProgress"));
        // Not the dialog's default button: the sheet's default look is
        // meant for a primary action, and Enter must not cancel the work.
        auto* cancel = new QPushButton(plx_i18n::tr("cancel"), _drain_dialog);
        cancel->setObjectName(QStringLiteral("Ghost"));
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
        _drain_dialog->setCancelButton(cancel);
        // The sheet draws the bar a few pixels high: its percentage would be
        // an unreadable smudge on it, as on the window's other thin bars.
        if (auto* bar = _drain_dialog->findChild<QProgressBar*>()) bar->setTextVisible(false);
        _drain_dialog->setWindowModality(Qt::WindowModal);
        _drain_dialog->setMinimumDuration(DRAIN_DIALOG_AFTER_MS);
        _drain_dialog->setAutoClose(false);
        _drain_dialog->setAutoReset(false);
        _drain_dialog->setValue(0);
    } else if (left > DRAIN_STATUS_ABOVE && bulk) {
        bulk->_set_status_line(plx_i18n::tr("preparing_sets").replace(QStringLiteral("{n}"), plx_i18n::group_num(std::int64_t(left))));
        QCoreApplication::processEvents();
    }

    _drain_dying.emplace();
    // The set number of the first card no pass has seen yet, and the pages
    // built since the last pass.
    int unpassed_from = first_number;
    int pages_unpassed = 0;
    QElapsedTimer since_update;
    const std::size_t guard = 4 * _sorted_all->size() + 100;
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        for (std::size_t step = 1; (_page_building() || remaining() > 0) && step <= guard; ++step) {
            if (!_page_building()) {
                // Between pages, cards far from the viewport give way to
                // spacers, so that what the drain holds follows the viewport
                // and not the number of sets.
                if (step > 1 && ++pages_unpassed >= DRAIN_PASS_EVERY_PAGES) {
                    if (virtualize_between_pages(*this, first_numbered(group_cards, unpassed_from), layout, hold))
                        unpassed_from = int(_render_cursor) + 1;
                    pages_unpassed = 0;
                }
                _render_page();
                if (_render_timer) _render_timer->stop();
            } else {
                render_one();
            }
            if (step % DRAIN_FLUSH_EVERY != 0) continue;
            _flush_drain_dying();
            if (!_drain_dialog) continue;
            // A window-modal dialog lets pending events through here: that
            // is where Cancel is seen. Each time, the scroll area measures
            // the whole list again, so it is done by time, not by steps.
            if (!since_update.isValid() || since_update.hasExpired(DRAIN_UPDATE_MS)) {
                _drain_dialog->setValue(int(std::min(left, _render_cursor - cursor_start)));
                since_update.start();
            }
            if (_drain_dialog && _drain_dialog->wasCanceled()) {
                cancelled = true;
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The rest of a page cut short goes back to the show-more button.
    if (!_pending.empty()) {
        _render_cursor -= qsizetype(_pending.size());
        _pending.clear();
    }

    _flush_drain_dying();
    fit_host(layout);
    hold.reset();
    if (_drain_dialog) {
        _drain_dialog->close();
        _drain_dialog->deleteLater();
        _drain_dialog = nullptr;
    }
    m._draining = false;
    _bulk_rendering = was_bulk;
    if (lifted) bulk->_restore_event_filter();
    try {
        _apply_all_filters();
        const std::size_t first_new = first_numbered(group_cards, first_number);
        std::vector<SetCardView*> built;
        for (std::size_t i = first_new; i < group_cards.size(); ++i)
            if (SetCardView* v = group_cards[i].get()) built.push_back(v);
        if (selection) selection->apply_current_mode(false, &built);
        _restore_marks(first_new);
        _update_review();
        _update_load_more();
        _drain_post_render();
        h_.window->_restart_lazy_timer(DRAIN_THUMBS_MS);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "bulk render finalize failed");
    }
    if (host) host->setUpdatesEnabled(true);
    if (failure) {
        _drain_dying.reset();
        std::rethrow_exception(failure);
    }

    try {
        if (bulk) bulk->_virtualize_pass();
    } catch (...) {
    }
    _flush_drain_dying();
    _drain_dying.reset();
    if (!m._deleting && bulk) bulk->_replay_parked_results();
    return !cancelled;
}

}  // namespace plx_ui
