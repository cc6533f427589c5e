#pragma once
// The window's side of the background passes of the results review: the
// busy overlay's widgets, what the group and review views and the
// edited-copies pass need of the window, over the main window's state.
//
// GUI thread only.

#include "ui/review/busy.h"
#include "ui/review/edited_copies.h"
#include "ui/review/group_views.h"

namespace plx_ui {

class MainWindow;

class PassesBridge final : public BusyChrome, public GroupViewHost, public EditedCopiesHost {
public:
    explicit PassesBridge(MainWindow& window) : w_(window) {}

    // ---- BusyChrome ----
    bool _scanning() const override;
    QPointer<QThread>& _busy_slot() override;
    QProgressBar* _busy_progress() override;
    ProgressBand* _busy_band() override;
    QPushButton* _busy_stop_button() override;
    void _lock_for_pass(bool locked) override;
    void _restate_scan_button() override;
    std::pair<QString, QString> _hero_texts() const override;
    void _restate_result_hero() override;
    void _set_status(const QString& text) override;

    // ---- GroupViewHost ----
    int _view_combo_index() const override;
    void _set_view_combo_quietly(int index) override;
    void _hero_sub(const QString& text) override;
    void _teardown_results_chrome() override;
    void _restate_dup_hero() override;
    void _note_view_count(int index, long long n) override;
    void _sync_view_counts() override;
    void _clear_search() override;
    std::optional<bool> _scan_option_ticked(const QString& name) const override;
    void _forget_marks_of(const QStringList& paths) override;
    void _cleanup_empty_dirs(const QStringList& folders) override;

    // ---- EditedCopiesHost ----
    QPushButton* _ai_find_btn() override;
    void _refresh_ai_line() override;

private:
    MainWindow& w_;
};

}  // namespace plx_ui
