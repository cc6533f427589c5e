/*
 * Gives widgets and controllers under test something to call in place of the real window. They
 * call through the plx_ui interfaces; a derived fake answers what it overrides, and the rest ends
 * in the fixed answers below. None of these classes holds a member, so calls leave no trace and
 * may come in any order, and a value passed to a setter is not read back. PathTestProtectionHost
 * and BareSetCardView leave part of their interface to the derived fake. Each function is marked
 * override, so a changed signature in an interface stops the build here instead of silently
 * leaving a stale fake.
 */
#pragma once
// Bases for test doubles of the window's host interfaces. The interfaces
// have no default answers (the window must answer every call), so a fake
// that plays only part of the window derives from one of these: each call
// it does not override answers "not offered" (false, nothing, zero) and
// changes nothing. A fake overrides what its test scripts or records.

#include "core/models.h"
#include "ui/cards/cards_host.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/tray_host.h"
#include "ui/scan/scan_model_host.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace plx_test {

// Apart from _filter_probe(), no answer here depends on another function: a fake that scripts
// _unique_count() still has _show_unique_view() answer false until it overrides that too.
class UnofferedResultsHost : public plx_ui::ResultsHost {
public:
    bool _rerender_preserving_marks(bool) override { return false; }
    bool apply_current_mode() override { return false; }
    bool _update_summary() override { return false; }
    bool _clear_results() override { return false; }
    bool _open_preview(const QString&) override { return false; }
    bool _on_strength_changed(int) override { return false; }
    bool _apply_strength() override { return false; }
    bool _sync_slow_hint() override { return false; }
    bool _on_manual_clicked() override { return false; }
    bool _on_auto_clicked() override { return false; }
    bool _sync_batch_rule_label() override { return false; }
    bool _apply_scan_result(const plx_models::ScanResult&) override { return false; }
    ScanResultReadier _scan_result_readier(const plx_workers::ScanWorker*) override { return {}; }
    bool _on_exact_preview(const plx_models::ScanResult&) override { return false; }
    bool _replay_parked_results() override { return false; }
    // Three zeros, as for a window in which nothing is marked; a test of totals overrides this.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> _marked_now() const override { return {0, 0, 0}; }
    std::int64_t _unique_count() override { return 0; }
    std::int64_t _cleanup_found_total() override { return 0; }
    bool _show_confirmed_tab() override { return false; }
    bool _show_unsure_tab() override { return false; }
    bool _show_unique_view() override { return false; }
    bool _show_false_positive_view() override { return false; }
    bool _show_cleanup_view() override { return false; }
    bool _sync_view_switch() override { return false; }
    bool _toggle_show_paths(bool) override { return false; }
    bool _toggle_show_sizes(bool) override { return false; }
    bool _toggle_ungrouped(bool) override { return false; }
    bool _apply_content_filter() override { return false; }
    bool _apply_group_view(int) override { return false; }
    bool _on_view_combo_activated(int) override { return false; }
    bool _resort() override { return false; }
    bool _on_thumb_size(int) override { return false; }
    bool _sync_view_controls(int) override { return false; }
    bool _on_view_seg(int) override { return false; }
    bool _on_show_filter(int) override { return false; }
    bool _start_deep_analyze() override { return false; }
    bool _find_edited_copies() override { return false; }
    bool _start_ai_glow() override { return false; }
    bool _stop_ai_glow() override { return false; }
    bool _exit_review_view() override { return false; }
    bool _batch_apply_rule() override { return false; }
    bool _batch_delete_extras() override { return false; }
    bool _batch_deselect() override { return false; }
    // No test: every set passes.
    plx_ui::SetTest _filter_predicate() override { return {}; }
    // Goes through the virtual call, so a fake that overrides only _filter_predicate() has its
    // test used here as well. Override both when the two must differ.
    plx_ui::SetTest _filter_probe() override { return _filter_predicate(); }
    // Not derived from _filter_predicate(): a fake that scripts a filter and wants it listed as
    // active must override this too.
    std::vector<std::pair<QString, QString>> _active_filters() override { return {}; }
    // The key as given: no view names its units otherwise.
    QString _view_unit_key(const QString& key) override { return key; }
    std::int64_t _folder_copies_count() override { return 0; }
    std::int64_t _redundant_folders_count() override { return 0; }
    bool _show_folder_copies() override { return false; }
    bool _show_redundant_folders() override { return false; }
    bool _find_copies_of_image() override { return false; }
    bool _open_folder_breakdown() override { return false; }
    bool _toggle_ai_only() override { return false; }
    bool _ai_worker_running() override { return false; }
    // No value rather than zero: the number is unknown, whereas zero would claim that no photo
    // needs the work.
    std::optional<std::int64_t> _ai_photos_needing_embedding() override { return std::nullopt; }
    bool _remove_empty_folders_found() override { return false; }
};

class UnofferedCardsHost : public plx_ui::CardsHost {
public:
    bool _nav_card(int) override { return false; }
    // Null stands for no focused card, so a caller has to test it before use.
    plx_ui::FileCardOwner* _nav_focus_card() override { return nullptr; }
    bool open_preview(const QString&, int) override { return false; }
    // Differs in its parameters from the function of the same name in ResultsHost, so a fake that
    // plays both hosts has two separate functions to override.
    bool apply_current_mode(bool, const std::vector<plx_ui::SetCardView*>&) override { return false; }
    bool focus_keep_rule() override { return false; }
    // Agrees with focus_keep_rule(), which does nothing here. A fake that answers true should
    // override both, or it offers a step that then reports failure.
    bool can_focus_keep_rule() const override { return false; }
    bool ignore_one_pair(const QString&, const QString&) override { return false; }
    std::optional<int> set_number_of(const QWidget*) const override { return std::nullopt; }
    // No value says that no hash is known for the path, which an empty string would leave unclear.
    std::optional<QString> scanned_md5_of(const QString&) override { return std::nullopt; }
    // The optional wraps a pointer, so "no answer" stays distinct from an answer whose photo is
    // null.
    std::optional<plx_models::PhotoPtr> _pick_best(const plx_models::PhotoSet&, const QString&) override {
        return std::nullopt;
    }
};

class UnofferedScanModelHost : public plx_ui::ScanModelHost {
public:
    bool choose_folder() override { return false; }
    bool _show_recent_menu() override { return false; }
    bool manage_protected() override { return false; }
    bool _show_folder_menu(const QPoint&) override { return false; }
    bool _clear_all_folders() override { return false; }
    bool _choose_subfolders() override { return false; }
    bool _show_drive_menu() override { return false; }
    bool choose_archives() override { return false; }
    bool _on_watch_clicked() override { return false; }
    bool check_folders_now() override { return false; }
    bool _update_scan_enabled() override { return false; }
    bool _update_detection_enabled() override { return false; }
    bool _show_clear_dialog() override { return false; }
    // The window looks idle, so code that holds back during a scan runs normally; a test of that
    // holding back overrides this one.
    bool _scan_in_progress() const override { return false; }
};

// The path test is the fake's own; single files cannot be protected.
class PathTestProtectionHost : public plx_ui::ProtectionHost {
public:
    // Consistent with the two calls below: neither reports a protected photo nor a change.
    bool offers_photo_protection() const override { return false; }
    bool _photo_is_own_protected(const QString&) override { return false; }
    bool _toggle_photo_protected(const QString&) override { return false; }
    // Returns nothing, so the caller cannot tell that the request was dropped. A test that cares
    // must override it and record the path.
    void _protect_folder_path(const QString&) override {}
};

// A set card that shows its set and file cards (the fake's own) and keeps
// none of the rest: no number, note, batch tick or keep rule of its own.
class BareSetCardView : public plx_ui::SetCardView {
public:
    int set_number() const override { return 0; }
    // Minus one lies outside the valid indexes, so it cannot be mistaken for the first slot, 0. It
    // stays so after _set_slot_idx(), which drops its argument.
    int _slot_idx() const override { return -1; }
    void _set_slot_idx(int) override {}
    QString get_note() const override { return {}; }
    void set_note(const QString&) override {}
    bool is_batch_ticked() const override { return false; }
    void set_batch_ticked(bool, bool) override {}
    // The one function here that answers true: code that passes over cards out of view would
    // otherwise skip the fake. It stays true even after _set_virt_visible(false).
    bool _virt_visible() const override { return true; }
    void _set_virt_visible(bool) override {}
    // The third state, neither true nor false: the card has no mode of its own to report.
    std::optional<bool> _auto_mode() const override { return std::nullopt; }
    bool keeper_hidden() const override { return false; }
    void apply(bool, const QString&, const IsProtected&, std::optional<bool>, bool) override {}
    // A fixed key that is not empty; apply() with another rule does not change it.
    QString current_rule() const override { return QStringLiteral("smart"); }
    // Null for every rule, even when the fake has file cards, so a test that needs the best card's
    // view must override this.
    plx_ui::FileCardView* best_card_view(const QString&) override { return nullptr; }
    void clear_all() override {}
    bool keep_only(const plx_models::PhotoPtr&) override { return false; }
    bool keep_these(const std::vector<RecordOrPath>&) override { return false; }
    std::pair<int, int> keep_one_per_burst(const QString&) override { return {0, 0}; }
    // Zero here, as in marks_in_folder(), reports that no mark changed.
    int invert_marks(const QString&) override { return 0; }
    int marks_in_folder(const QString&, bool, const QString&) override { return 0; }
    bool all_selected_no_keeper() const override { return false; }
    std::optional<plx_ui::MainAction> main_action() const override { return std::nullopt; }
};

// A tray whose picture, menu and showing a test does not look at.
class UnseenTray : public plx_ui::WindowTray {
public:
    void show() override {}
    void set_icon(const QIcon&) override {}
    // The pointer is not kept, so the menu's lifetime stays with whoever made it.
    void set_context_menu(QMenu*) override {}
};

}  // namespace plx_test
