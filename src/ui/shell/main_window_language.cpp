// The live language switch: the whole central tree is built again in the
// new language and direction, while everything that holds data (results,
// marks, histories, workers, timers, the thumbnail pool) lives on the window
// and is left alone. What the user was looking at is captured first and put
// back into the new widgets; the old tree is hidden at once and deleted on
// the next turn of the event loop.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/animated.h"
#include "ui/kit/glows.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/panel_tabs.h"
#include "ui/removal/removal_road.h"
#include "pipeline/regroup_worker.h"
#include "ui/review/regroup.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/notices.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"
#include "ui/removal/undo_stacks.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <algorithm>
#include <array>

namespace plx_ui {

namespace {

bool running(const QThread* thread) { return thread && thread->isRunning(); }

}  // namespace

bool MainWindow::_language_switch_refused() const {
    const QThread* regrouping = refine_bridge_ ? refine_bridge_->regroup().regroup_worker.data() : nullptr;
    return _scan_worker_running() || running(regrouping) || running(watch._watch_worker.data()) ||
           _busy_worker_set() || _bar_is_taken() || _removal_in_progress();
}

void MainWindow::_do_language_rebuild() {
    if (_rebuild_ui_for_language()) toast(plx_i18n::tr("settings_applied"), QStringLiteral("success"));
    else toast(plx_i18n::tr("restart_note"), QStringLiteral("info"));
}

void MainWindow::_stop_live_animations() {
    const auto stop = [](QAbstractAnimation* animation) {
        try {
            if (animation) animation->stop();
        } catch (...) {
        }
    };
    stop(look_extra_._sidebar_anim.first);
    stop(look_extra_._sidebar_anim.second);
    stop(look_extra_.reveal_anim);
    for (const QPointer<HoverGlow>& glow : _hover_glows)
        if (glow) stop(glow->animation());
    try {
        if (side_panel_ && side_panel_->scan_btn) side_panel_->scan_btn->motion().stop();
    } catch (...) {
    }
}

bool MainWindow::_rebuild_ui_for_language() {
    if (_language_switch_refused()) return false;
    try {
        // 1. What the user was looking at. The window stays where and as
        // large as it is: the saved geometry applied again would move it by
        // its frame and drop a maximised state.
        plx_json::Object cfg = _collect_settings();
        cfg.remove(u"geometry");
        const bool had_results = results.current_groups && !results.current_groups->empty();
        const std::optional<QString> view = results._review_view;
        const QString dup_tab = results._dup_tab;
        QSet<QString> marks;
        std::optional<ReviewSnapshot> review;
        if (had_results) {
            for (SetCardView* card : render_->live_cards()) {
                if (!card || !card->widget()) continue;
                for (FileCardView* f : card->file_card_views())
                    if (f && f->widget() && f->record() && f->is_selected()) marks.insert(f->record()->path);
            }
            for (const auto& [slot, state] : render_->_virt_slots)
                for (const plx_models::PhotoPtr& p : state.sel)
                    if (p) marks.insert(p->path);
            marks.unite(results._marks_all);
            review = removal_bridge_->road()._snapshot_review_state();
        }
        std::vector<CentralWidgets::CarriedWarning> carried;
        const WarningList& warnings = notices_->warnings();
        for (const QString& text : warnings.texts()) carried.push_back({text, {}, {}});
        if (!carried.empty() && warnings.has_action()) {
            carried.back().action_label = warnings.action_label();
            carried.back().action = warnings.action();
        }
        const std::array<QPointer<QComboBox>*, 4> combos = {&top.view_combo, &top.folder_filter_combo,
                                                            &top.minsim_combo, &top.show_combo};
        std::array<int, 4> indexes{};
        for (std::size_t i = 0; i < combos.size(); ++i) indexes[i] = *combos[i] ? (*combos[i])->currentIndex() : -1;
        const bool collapsed = central._left_stack && !panel._sidebar_open;
        // The side panel's tab, and the status line in the words it read.
        const int panel_tab = side_panel_ && side_panel_->panel_tabs ? side_panel_->panel_tabs->index() : 0;
        const QString status_was =
            side_panel_ && side_panel_->status_label ? side_panel_->status_label->text() : QString();

        // 2-4. A new tree in the new direction; the old one goes on the next turn.
        _stop_live_animations();
        const bool was_rtl = QApplication::isRightToLeft();
        _apply_layout_direction();
        // The sheet spaces letters only where they do not join.
        if (QApplication::isRightToLeft() != was_rtl) _apply_theme_stylesheet();
        if (!carried.empty()) central._warnings_carried = std::move(carried);
        _assemble_central();
        _sync_theme_btn();   // made once, its tooltip in the new language

        // 5. Dressed like the first tree, with one search icon on the new box.
        shown._search_icon_added = false;
        _set_accessible_names();
        _apply_icons();
        _apply_pointer_cursors();
        _setup_animations();

        // 6-7. The user's choices, the combos without a filtering pass.
        _restore_settings(cfg);
        for (std::size_t i = 0; i < combos.size(); ++i) {
            QComboBox* combo = *combos[i];
            if (!combo || indexes[i] < 0 || combo->count() == 0) continue;
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(std::clamp(indexes[i], 0, combo->count() - 1));
        }

        // 8. The results as they were.
        if (had_results) {
            results._dup_tab = dup_tab;
            bool reentered = false;
            if (view && !scan._scanning && !_scan_worker_running()) {
                // Asked again for the view on show, a review tab closes it.
                results._review_view.reset();
                if (*view == u"unique" && results.scanned_infos && !results.scanned_infos->empty())
                    _show_unique_view();
                else if (*view == u"false-positive" && !results._false_positive_infos.empty())
                    _show_false_positive_view();
                else if (*view == u"cleanup" && !results.cleanup_junk.empty())
                    _show_cleanup_view();
                reentered = results._review_view == view;
            }
            if (!reentered) {
                results._review_view = view;
                render_->_render_all();
                if (!view && results._cur_view_idx == 0) _restate_dup_hero();
                else _restate_hero_for_view(results.current_groups);
                _sync_view_switch();
            }
            // The find button and the view switch wait hidden for results.
            _update_stat_pills(results.current_groups);
            if (top.deep_btn) top.deep_btn->setEnabled(!results.current_groups->empty());
            render_->_marks_to_restore = marks;
            render_->_run_after_render([this, marks, review] {
                _restore_after_language_rebuild(marks, review);
            });
        }

        // The lines a finished scan left, said again in the new language;
        // the side panel on the tab it was on.
        scan_control()._restate_scan_lines(status_was);
        if (panel_tab > 0 && side_panel().panel_tabs) {
            side_panel().panel_tabs->set_index(panel_tab, false, false);
            side_panel()._on_panel_tab(side_panel().panel_tabs->index());
        }

        // 9. A collapsed panel stays collapsed.
        if (collapsed && central._left_stack && central._left_stack->currentIndex() == 0) {
            try {
                panel._sidebar_open = true;
                _toggle_sidebar();
            } catch (const std::exception& e) {
                PLX_DEBUG("the side panel was not collapsed again: %1", QString::fromUtf8(e.what()));
            }
        }

        // 10. The new undo buttons start disabled; the stacks are the window's.
        const UndoStacks& stacks = removal_bridge_->undo_stacks();
        sync_window_undo_buttons(*this, stacks.can_undo(), stacks.can_redo());
        _update_summary();
        return true;
    } catch (...) {
        PLX_EXCEPTION("live language rebuild failed — restart still applies it");
        return false;
    }
}

void MainWindow::_restore_after_language_rebuild(const QSet<QString>& marks,
                                                 const std::optional<ReviewSnapshot>& review) {
    if (!marks.isEmpty()) {
        for (SetCardView* card : render_->live_cards()) {
            if (!card || !card->widget()) continue;
            for (FileCardView* f : card->file_card_views())
                if (f && f->widget() && f->record() && marks.contains(f->record()->path) && !f->is_selected())
                    f->set_selected(true);
        }
    }
    if (review) removal_bridge_->road()._restore_review_state(*review);
    try {
        _apply_all_filters();
    } catch (const std::exception& e) {
        PLX_DEBUG("filters not re-applied after the language switch: %1", QString::fromUtf8(e.what()));
    }
}

}  // namespace plx_ui
