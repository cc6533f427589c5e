#include "ui/review/render.h"

#include "core/budgets.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/fades.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/review/arrival.h"
#include "ui/review/layout_hold.h"
#include "ui/review/review_host.h"
#include "ui/review/selection.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace plx_ui {

using plx_models::PhotoSet;

RenderController::RenderController(RenderHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

RenderController::~RenderController() = default;

qsizetype RenderController::remaining() const { return qsizetype(_sorted_all->size()) - _render_cursor; }

std::vector<SetCardView*> RenderController::live_cards() const {
    std::vector<SetCardView*> out;
    out.reserve(group_cards.size());
    for (const BuiltCard& c : group_cards)
        if (SetCardView* v = c.get()) out.push_back(v);
    return out;
}

// ---- Full render -------------------------------------------------------------------

void RenderController::_render_all(bool defer_panel, bool panel) {
    const bool had_focus = _focus_is_in_results();
    h_.window->_cancel_pending_thumbs();
    _clear_results();
    _marks_to_restore.unite(h_.model->_marks_all);
    h_.chrome->_remove_scan_skeletons();
    h_.window->_reset_nav();
    h_.chrome->_hide_empty();
    h_.window->_set_results_chrome_visible(!h_.model->current_groups->empty());
    h_.window->_update_detect_bar();
    h_.window->_measure_list_width();
    _sorted_all = _sorted_groups();
    _sorted_from = h_.model->current_groups;
    _render_cursor = 0;
    _render_page();
    if (had_focus) _run_after_render([this] { _restore_results_focus(); });
    if (!panel) return;
    if (defer_panel) _schedule_panel_restate();
    else _flush_panel_restate(true);
}

void RenderController::_render_page() {
    const int page = plx_const::_adaptive_render_page();
    if (_load_more_btn) {
        if (QVBoxLayout* layout = h_.window->results_layout()) layout->removeWidget(_load_more_btn);
        _load_more_btn->hide();
    }
    _page_first_new = group_cards.size();
    const qsizetype end = std::min(qsizetype(_sorted_all->size()), _render_cursor + page);
    _pending.clear();
    for (qsizetype i = _render_cursor; i < end; ++i) _pending.emplace_back(int(i + 1), (*_sorted_all)[std::size_t(i)]);
    _render_cursor = end;
    if (!_render_timer) {
        _render_timer = new QTimer(this);
        connect(_render_timer, &QTimer::timeout, this, &RenderController::_render_batch);
    } else {
        _render_timer->stop();
    }
    _render_timer->start(RENDER_TICK_MS);
}

void RenderController::_render_batch() {
    try {
        render_one();
    } catch (...) {
        // The timer's slot: nothing may escape; the page goes on.
        PLX_LOG_EXC(plx_log::Level::Warning, "a set card could not be built");
    }
}

namespace {

// Showing a widget lays its parent's layout out at once, at the column's
// height of before: with a long list every card would be squeezed and laid
// out again, then again when the scroll area grows the column. Held while the
// card goes in (the results layout and the block's column), the column is
// grown to fit first and laid out once, then the stack and the block. A
// results layout already held by the caller stays held; the block is laid
// out when it is given back.
void insert_shown(SetBlocks& blocks, QWidget* w) {
    QVBoxLayout* layout = blocks.host_layout();
    const bool held = !layout->isEnabled();
    layout->setEnabled(false);
    SetBlock* block = blocks.append(w);
    BlockStack* stack = blocks.stack_of(w);
    QLayout* column = block ? block->column() : nullptr;
    if (column) column->setEnabled(false);
    if (stack && stack->isHidden()) stack->show();
    if (block && block->isHidden()) block->show();
    w->show();
    if (column) column->setEnabled(true);
    // The results layout keeps the block's size until told.
    if (block) block->updateGeometry();
    if (held) return;
    layout->setEnabled(true);
    QWidget* host = layout->parentWidget();
    if (!host || !host->isVisible()) return;   // laid out when it shows
    const int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(host->width())
                                                 : layout->totalSizeHint().height();
    if (need > host->height()) host->resize(host->width(), need);
    layout->activate();
    if (stack) stack->column()->activate();
    if (column) column->activate();
}

}  // namespace

void RenderController::render_one() {
    if (!_pending.empty()) {
        auto [number, set] = std::move(_pending.front());
        _pending.pop_front();
        SetBlocks& list = blocks();
        if (SetCardView* card = _build_group_card(number, set, list.tail_parent())) {
            QWidget* w = card->widget();
            group_cards.push_back({w, card});
            // Shown now rather than at the layout's next turn, so that the
            // page's end can give a file card the focus.
            if (list.host_layout()) insert_shown(list, w);
            else w->show();
            if (!_bulk_rendering) _fade_in_widget(w);
        }
    }
    if (!_bulk_rendering) h_.window->_restart_lazy_timer(PAGE_THUMBS_MS);
    if (!_pending.empty()) return;
    if (_render_timer) _render_timer->stop();
    if (!_bulk_rendering) end_page();
}

// The page's work in its order: the automatic mode skips hidden cards, so
// the filters come first; owed marks go on after the mode has marked.
void RenderController::end_page() {
    _apply_all_filters();
    std::vector<SetCardView*> page;
    for (std::size_t i = _page_first_new; i < group_cards.size(); ++i)
        if (SetCardView* v = group_cards[i].get()) page.push_back(v);
    if (selection) selection->apply_current_mode(false, &page);
    _restore_marks(_page_first_new);
    _update_review();
    _update_load_more();
    _drain_post_render();
}

// ---- Show-more controls ------------------------------------------------------------

void RenderController::place_at_end(QWidget* w) {
    QVBoxLayout* layout = h_.window->results_layout();
    if (!layout) return;
    layout->removeWidget(w);
    layout->insertWidget(layout->count() - 1, w);
    w->show();
}

void RenderController::_update_load_more() {
    const qsizetype left = remaining();
    if (left <= 0) {
        if (_shown_of_lbl) _shown_of_lbl->hide();
        if (_load_more_btn) _load_more_btn->hide();
        return;
    }
    using plx_i18n::group_num;
    if (!_shown_of_lbl) {
        _shown_of_lbl = new QLabel(h_.window->results_host());
        _shown_of_lbl->setObjectName(QStringLiteral("MiniLabel"));
        _shown_of_lbl->setAlignment(Qt::AlignCenter);
        _shown_of_lbl->setWordWrap(true);
    }
    if (!_load_more_btn) {
        _load_more_btn = new QPushButton(h_.window->results_host());
        _load_more_btn->setObjectName(QStringLiteral("Ghost"));
        _load_more_btn->setProperty("center", QStringLiteral("true"));
        _load_more_btn->setCursor(Qt::PointingHandCursor);
        _load_more_btn->setMinimumHeight(LOAD_MORE_MIN_H);
        connect(_load_more_btn, &QPushButton::clicked, this, &RenderController::_load_more);
    }
    const auto total = std::int64_t(_sorted_all->size());
    _shown_of_lbl->setText(plx_i18n::tr_n("showing_n_of_m", total,
                                          {{"n", group_num(std::int64_t(_render_cursor))}, {"total", group_num(total)}}));
    _load_more_btn->setText(QStringLiteral("↓  ") + plx_i18n::tr("show_more_sets") + QStringLiteral("   (") +
                            group_num(std::int64_t(left)) + u')');
    // Both go in under one hold: shown one by one, each would lay the whole
    // column out at once; the column is laid out once, at the next turn.
    LayoutHold hold(h_.window->results_layout());
    place_at_end(_shown_of_lbl);
    place_at_end(_load_more_btn);
    hold.release_later();
}

void RenderController::_load_more() { _render_page(); }

void RenderController::_on_scroll_load_more() {
    const GlideScrollArea* area = h_.window->scroll_area();
    if (!area) return;
    const QScrollBar* bar = area->verticalScrollBar();
    if (bar->maximum() <= 0 || bar->value() < bar->maximum() - LOAD_MORE_PAGE_STEPS * bar->pageStep()) return;
    if (remaining() > 0 && !_page_building()) _render_page();
}

// ---- Owed marks and the post-render queue ------------------------------------------

void RenderController::_restore_marks(std::size_t from) {
    if (_marks_to_restore.isEmpty() && _keepers_to_restore.empty()) return;
    int ticked = 0;
    for (std::size_t i = from; i < group_cards.size(); ++i) {
        SetCardView* card = group_cards[i].get();
        if (!card) continue;
        if (!_marks_to_restore.isEmpty())
            for (FileCardView* f : card->file_card_views())
                if (f && f->record() && _marks_to_restore.contains(f->record()->path)) {
                    f->set_selected(true);
                    ++ticked;
                }
        if (_keepers_to_restore.empty() || !card->group()) continue;
        for (const auto& [set, keep] : _keepers_to_restore) {
            if (set.get() != card->group()) continue;
            for (FileCardView* f : card->file_card_views())
                if (f && f->record()) f->set_best(keep.contains(f->record()->path));
            break;
        }
    }
    if (ticked && selection) selection->_update_summary();
    if (!_page_building() && remaining() <= 0) {
        _marks_to_restore.clear();
        _keepers_to_restore.clear();
    }
}

void RenderController::_run_after_render(std::function<void()> fn) {
    _post_render.push_back(std::move(fn));
    if (!_page_building()) _drain_post_render();
}

void RenderController::_drain_post_render() {
    std::vector<std::function<void()>> queue;
    queue.swap(_post_render);
    for (auto& fn : queue) {
        try {
            fn();
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "post-render callback failed");
        }
    }
}

// ---- One card ----------------------------------------------------------------------

SetBlocks& RenderController::blocks() {
    blocks_.attach(h_.window->results_layout());
    return blocks_;
}

SetCardView* RenderController::_build_group_card(int number, const plx_models::SetPtr& set, QWidget* parent) {
    SetCardView* card = h_.cards->make_set_card(number, set, wiring(), parent ? parent : h_.window->results_host());
    if (!card) return nullptr;
    card->_set_slot_idx(number);
    try {
        if (const std::optional<QString> note = _note_for(*set)) card->set_note(*note);
    } catch (...) {
    }
    try {
        if (h_.arrival) h_.arrival->_apply_review_state(card);
    } catch (...) {
        PLX_DEBUG("could not restore a set's review state");
    }
    return card;
}

std::optional<QString> RenderController::_note_for(const PhotoSet& set) {
    if (set.empty() || !h_.notes) return std::nullopt;
    QHash<QString, QString>& notes = h_.notes->_notes_store();
    const QString first = plx_const::normpath_key(set[0]->path);
    if (const auto it = notes.constFind(first); it != notes.cend() && !it->isEmpty()) return *it;
    for (std::size_t i = 1; i < set.size(); ++i) {
        const QString key = plx_const::normpath_key(set[i]->path);
        const auto it = notes.find(key);
        if (it == notes.end() || it->isEmpty()) continue;
        const QString text = *it;
        notes.erase(it);
        notes.insert(first, text);
        return text;
    }
    return std::nullopt;
}

void RenderController::_harvest_notes() {
    if (!h_.notes) return;
    QHash<QString, QString>& notes = h_.notes->_notes_store();
    for (SetCardView* card : live_cards()) {
        const PhotoSet* set = card->group();
        if (!set || set->empty() || h_.model->_removed_paths.contains(set->members[0]->path)) continue;
        const QString key = plx_const::normpath_key(set->members[0]->path);
        const QString text = card->get_note();
        if (text.isEmpty()) notes.remove(key);
        else notes.insert(key, text);
    }
}

// ---- Focus and the side panel ------------------------------------------------------

bool RenderController::_focus_is_in_results() const {
    const GlideScrollArea* area = h_.window->scroll_area();
    const QWidget* focus = QApplication::focusWidget();
    if (!area || !focus) return false;
    return focus == area || area->isAncestorOf(focus);
}

void RenderController::_restore_results_focus() {
    // Hiding the focused card hands the focus to the scroll area itself;
    // only a widget among the cards counts as focus back in the results.
    const QWidget* host = h_.window->results_host();
    if (const QWidget* focus = QApplication::focusWidget(); focus && host && host->isAncestorOf(focus)) return;
    for (SetCardView* card : live_cards())
        for (FileCardView* f : card->file_card_views())
            if (QWidget* w = f ? f->widget() : nullptr; w && w->isVisible()) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
    if (GlideScrollArea* area = h_.window->scroll_area()) area->setFocus(Qt::OtherFocusReason);
}

void RenderController::_schedule_panel_restate() {
    _panel_restate_pending = true;
    if (!_panel_timer) {
        _panel_timer = new QTimer(this);
        _panel_timer->setSingleShot(true);
        connect(_panel_timer, &QTimer::timeout, this, [this] { _flush_panel_restate(); });
    }
    _panel_timer->start(0);
}

void RenderController::_flush_panel_restate(bool force) {
    if (!force && !_panel_restate_pending) return;
    _panel_restate_pending = false;
    if (_panel_timer) _panel_timer->stop();
    _restate_panel();
}

void RenderController::_restate_panel() { h_.window->_restate_panel(); }

// ---- Clearing ----------------------------------------------------------------------

void RenderController::take_out(QWidget* w, bool delete_it, bool from_layout) {
    if (!w) return;
    if (QVBoxLayout* layout = h_.window->results_layout(); layout && from_layout) layout->removeWidget(w);
    w->hide();
    if (!delete_it) return;
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    // Unparenting and deleting a card under the style sheet costs
    // milliseconds each (bench_render): thousands of them go a slice of a
    // turn at a time, hidden and out of the layout meanwhile.
    graveyard_.emplace_back(w);
    if (!reaper_) {
        reaper_ = new QTimer(this);
        reaper_->setSingleShot(true);
        connect(reaper_, &QTimer::timeout, this, &RenderController::reap);
    }
    if (!reaper_->isActive()) reaper_->start(0);
}

void RenderController::take_out_all(const std::vector<QWidget*>& widgets) {
    QSet<const QWidget*> leaving;
    leaving.reserve(qsizetype(widgets.size()));
    for (const QWidget* w : widgets)
        if (w) leaving.insert(w);
    const std::vector<QWidget*> blocks = this->blocks().take_all();
    if (leaving.isEmpty() && blocks.empty()) return;
    // The focus on one of them would walk through every card as each is
    // hidden, the area scrolled to each: it goes to the scroll area at once.
    if (GlideScrollArea* area = h_.window->scroll_area())
        for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (leaving.contains(w)) {
                area->setFocus(Qt::OtherFocusReason);
                break;
            }
    // The blocks have left the layout whole, their set widgets in them; one
    // pass over it for the rest (removeWidget scans all of it for each).
    if (QVBoxLayout* layout = h_.window->results_layout()) {
        bool taken = false;
        for (int i = layout->count() - 1; i >= 0; --i)
            if (const QWidget* w = layout->itemAt(i)->widget(); w && leaving.contains(w)) {
                delete layout->takeAt(i);
                taken = true;
            }
        if (taken) layout->invalidate();
    }
    for (QWidget* w : widgets) take_out(w, true, false);
    // After their set widgets: a block is deleted once it is empty.
    for (QWidget* b : blocks) take_out(b, true, false);
}

void RenderController::reap() {
    // A modal dialog or a menu runs a nested event loop, possibly on behalf
    // of a cleared card whose code is still on the stack: wait it out.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        reaper_->start(REAP_RETRY_MS);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(REAP_SLICE_MS);
    while (reaped_ < graveyard_.size() && std::chrono::steady_clock::now() < until) delete graveyard_[reaped_++].data();
    if (reaped_ < graveyard_.size()) {
        reaper_->start(0);
        return;
    }
    graveyard_.clear();
    reaped_ = 0;
}

void RenderController::_clear_results() {
    h_.window->_drop_last_removal();
    try {
        _harvest_notes();
    } catch (...) {
    }
    try {
        h_.window->_reset_batch_bar();
    } catch (...) {
    }
    if (_render_timer) _render_timer->stop();
    try {
        if (h_.window->_abort_regroup()) h_.window->_after_regroup_abort();
    } catch (...) {
    }
    try {
        h_.window->_clear_thumb_pool();
    } catch (...) {
    }
    _pending.clear();
    // Cards leave the layout wholesale; their deletion runs later.
    std::vector<QWidget*> leaving;
    leaving.reserve(group_cards.size() + _virt_slots.size() + 2);
    for (const BuiltCard& c : group_cards) leaving.push_back(c.widget);
    group_cards.clear();
    for (auto& [number, slot] : _virt_slots) leaving.push_back(slot.spacer);
    _virt_slots.clear();
    leaving.push_back(_load_more_btn);
    leaving.push_back(_shown_of_lbl);
    take_out_all(leaving);
    _load_more_btn = nullptr;
    _shown_of_lbl = nullptr;
    _sorted_all = empty_set_list();
    _sorted_from.reset();
    _render_cursor = 0;
    _marks_to_restore.clear();
    _keepers_to_restore.clear();
}

void RenderController::_open_power_select() {
    if (live_cards().empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_scan_first_select"));
        return;
    }
    h_.window->_run_power_select();
}

}  // namespace plx_ui
