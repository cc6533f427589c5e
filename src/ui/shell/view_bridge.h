#pragma once
// The window's side of the view state and the footer: the hidden sort
// combo, the result tabs row, the review label, the re-render that keeps
// marks, the footer's widgets and the removal's entry points.
//
// GUI thread only.

#include "ui/review/view_host.h"

namespace plx_ui {

class MainWindow;

class ViewBridge final : public ViewHost, public FooterHost {
public:
    explicit ViewBridge(MainWindow& window) : w_(window) {}

    // ---- ViewHost ----
    int _sort_index() const override;
    void _set_result_tab_index(int index) override;
    void _set_back_visible(bool on) override;
    void _rerender_preserving_marks(bool panel) override;
    void _restate_dup_hero() override;
    void _exit_review_view() override;
    void _apply_group_view() override;
    bool _save_settings_now() override;
    void _set_review_text(const QString& text) override;
    std::optional<QString> _show_filter_key() const override;
    void _nav_highlight(SetCardView* card) override;

    // ---- FooterHost ----
    FooterBar* _footer() override;
    bool _deep_refine_pending() const override;
    bool _can_undo() const override;
    std::optional<QString> _active_chip_key() const override;
    int _protected_count() const override;
    void _after_summary() override;
    void _repaint_scan_chrome() override;
    void delete_selected(const std::vector<InfoRef>* cards, bool force_move, bool allow_last) override;
    std::optional<ActionChoice> _choose_action(const std::vector<InfoRef>& cards, const QString& noun) override;
    void _set_move_destination(const QString& folder) override;
    void _save_out(const std::vector<InfoRef>& cards, const QString& verb, const QString& destination) override;
    void undo_last() override;
    void _show_history() override;

private:
    MainWindow& w_;
};

}  // namespace plx_ui
