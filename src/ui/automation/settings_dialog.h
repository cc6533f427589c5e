#pragma once
// SettingsDialog: the modal window in which the user edits the program's
// lasting preferences, in six tabs (Performance, General, Scan, Safety,
// Privacy, About). It never writes the settings file: Apply and OK send the
// controls' values through `applied` (the 30 keys of _collect_dialog_cfg,
// in the key table's order), an import sends what survived its checks, and
// the main window applies and saves them (SettingsApplier).
//
// The frame offers a search over the rows (folded, so accents and case do
// not matter), marks on controls changed from their factory defaults, reset
// to those defaults, and a scan lock that greys out the Performance and Scan
// tabs while a scan runs. GUI thread only.

#include "core/json.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

class QScrollArea;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

namespace plx_ui {

class DragByTitleBar;

// What a test changes of the dialog's surroundings; null members ask the
// machine.
struct SettingsDialogSeams {
    std::function<std::optional<int>()> logical_cores;   // unknown counts as 2
    std::function<double()> free_ram_gb;                 // available_ram_gb
    std::function<double()> total_ram_gb;                // total_ram_gb
    std::function<std::optional<QRect>()> available_area;   // the dialog's screen, else the primary one
    std::optional<bool> frameless;                       // only on Windows
    std::function<bool()> os_reduced_motion;             // os_prefers_reduced_motion
    std::function<bool()> ai_available;                  // _ai_deps_ok
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double _SIZE_MAX_W_FRAC = 0.92;
    static constexpr double _SIZE_MAX_H_FRAC = 0.72;
    static constexpr int MIN_W = 620;
    static constexpr int MIN_H = 520;
    static constexpr QStringView _MODIFIED_MARK = u" \u2022";

    // A control of the reset table and its factory default (a check box's
    // default is 0 or 1, a combo box's an index, a spin box's a value).
    struct WidgetDefault {
        QWidget* control;
        int value;
    };
    // One row or head of a tab as the search sees it.
    struct SearchUnit {
        int tab;
        QPointer<QWidget> widget;
        QString haystack;
        bool hidden_at_collection;
        bool is_head;
    };

    SettingsDialog(const plx_json::Object& current_cfg, QWidget* parent = nullptr, bool scan_locked = false,
                   SettingsDialogSeams seams = {});
    ~SettingsDialog() override;

    // The 30 keys of the key table, in its order, from the controls as they
    // are now (disabled ones included).
    plx_json::Object _collect_dialog_cfg() const;

    void _apply();   // sends the 30 keys; stays open
    void _ok();      // sends, then closes with Accepted
    void _reset_defaults();
    void _refresh_modified_marks();
    void _apply_search();
    void _update_profile_effect();
    void _update_worker_preview();
    void _export_settings();
    void _import_settings();

    // ---- Data tools of the Privacy tab (settings_privacy.cpp); each acts at
    // once, outside Apply --------------------------------------------------------------
    // Measures the caches and fills the usage texts; _restate_cache_usage
    // runs it on the next event-loop turn.
    void _measure_cache_usage();
    void _restate_cache_usage();
    // VACUUM of the hash cache on a thread of its own; its outcome is shown
    // over the main window, also after this dialog closed.
    void _vacuum_cache();
    void _clear_hash_cache();
    void _clear_thumb_cache();
    void _clear_all_cache();
    void _reset_preferences();
    void _fill_learn_counts();
    void _copy_diagnostics();

    // The Privacy and About tabs' widgets, for tests.
    struct PrivacyWidgets {
        QLabel* health_line = nullptr;
        QLabel* clear_total = nullptr;
        std::vector<QLabel*> cache_warnings;   // those shown, in their order
        QPushButton* vacuum = nullptr;
        QPushButton* clear_hash = nullptr;
        QPushButton* clear_thumb = nullptr;
        QPushButton* clear_all = nullptr;
        QPushButton* reset_prefs = nullptr;
        QWidget* learn_counts = nullptr;
        struct Location {
            QString label;
            QString path;
            QPushButton* open = nullptr;
        };
        std::vector<Location> locations;
        QLabel* about_body = nullptr;
        QLabel* about_system = nullptr;
        QPushButton* licenses = nullptr;
        QPushButton* copy_diag = nullptr;
    };
    const PrivacyWidgets& privacy() const { return privacy_; }

    // Set by the opener: `applied` reaches a live window whose apply sets
    // SettingsWindowHost::_settings_applied_ok.
    bool _applies_to_window = false;

    // ---- What tests and the opener read -----------------------------------------------
    QTabWidget* tabs() const { return tabs_; }
    QButtonGroup* seg_group() const { return seg_group_; }
    QAbstractButton* seg_button(int tab) const;
    QLineEdit* search_field() const { return search_; }
    QLabel* hit_counter() const { return hits_; }
    QLabel* scan_lock_banner() const { return lock_banner_; }
    QAbstractButton* close_button() const { return close_btn_; }
    QPushButton* reset_button() const { return footer_cmds_[0]; }
    QPushButton* export_button() const { return footer_cmds_[1]; }
    QPushButton* import_button() const { return footer_cmds_[2]; }
    QPushButton* apply_button() const { return apply_btn_; }
    QPushButton* ok_button() const { return ok_btn_; }
    QPushButton* cancel_button() const { return cancel_btn_; }
    QAbstractButton* advanced_toggle() const { return adv_toggle_; }
    QWidget* advanced_box() const { return adv_box_; }
    QLabel* profile_line() const { return profile_line_; }
    QLabel* worker_line() const { return worker_line_; }
    QLabel* system_line() const { return system_line_; }
    QLabel* sched_line() const { return sched_line_; }
    QLabel* motion_note() const { return motion_note_; }
    QLabel* dest_line() const { return dest_line_; }
    QLabel* thumb_cap_hint() const { return thumb_cap_hint_; }
    QLabel* log_hint() const { return log_hint_; }
    QWidget* tab_content(int tab) const;
    const std::vector<WidgetDefault>& _widget_defaults() const { return widget_defaults_; }
    const std::vector<SearchUnit>& _search_units() const { return search_units_; }
    // The label that carries a control's modified mark.
    QWidget* mark_target(QWidget* control) const;

    // ---- The controls of the key table --------------------------------------------------
    QSpinBox* _cores_spin = nullptr;
    QSpinBox* _ram_spin = nullptr;
    QSpinBox* _thumb_spin = nullptr;
    QSpinBox* _cache_spin = nullptr;
    QSpinBox* _maxfiles_spin = nullptr;
    QSpinBox* _chunk_spin = nullptr;
    QCheckBox* _fast_thumb_cb = nullptr;
    QComboBox* _lang_combo = nullptr;
    QComboBox* _font_combo = nullptr;
    QCheckBox* _sidebar_default_cb = nullptr;
    QSpinBox* _def_sim_spin = nullptr;
    QSpinBox* _ai_cosine_spin = nullptr;
    QCheckBox* _prevent_sleep_cb = nullptr;
    QCheckBox* _same_folder_cb = nullptr;
    QCheckBox* _hardlinks_cb = nullptr;
    QCheckBox* _ai_in_scan_cb = nullptr;
    QCheckBox* _confirm_cb = nullptr;
    QCheckBox* _cloud_warn_cb = nullptr;
    QCheckBox* _backup_zip_cb = nullptr;
    QSpinBox* _log_lines_spin = nullptr;
    QCheckBox* _notif_scan_cb = nullptr;
    QCheckBox* _notif_scan_bg_only_cb = nullptr;
    QCheckBox* _notif_watch_cb = nullptr;
    QCheckBox* _tray_always_cb = nullptr;
    QCheckBox* _clear_on_exit_cb = nullptr;
    QCheckBox* _learn_keep_cb = nullptr;
    QCheckBox* _reduce_motion_cb = nullptr;
    QComboBox* _theme_combo = nullptr;
    QCheckBox* _high_contrast_cb = nullptr;

signals:
    void applied(const plx_json::Object& cfg);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // ---- Row builders (settings_dialog.cpp) ------------------------------------------
    QLabel* _section(const QString& title);
    QWidget* _row(const QString& label_text, QWidget* widget, const QString& hint = {});
    QScrollArea* _tab_scroll(QWidget* widget);
    QWidget* _tab_content();
    void add_tab(QWidget* content, const QString& title);

    // ---- Tabs (settings_tabs.cpp) ----------------------------------------------------
    void _build_perf_tab();
    void _build_general_tab();
    void _build_scan_tab();
    void _build_safety_tab();
    void _build_privacy_tab();
    void _build_about_tab();
    void _make_widget_defaults();
    int logical_cores() const;
    double free_ram_gb() const;
    double total_ram_gb() const;

    // ---- Frame (settings_dialog.cpp) ----------------------------------------------------
    QWidget* _build_title_bar();
    QWidget* _build_seg_bar();
    QWidget* _build_footer();
    void _sync_seg_tabs(int index);
    void _apply_scan_lock();
    void _wire_modified_marks();
    void _size_to_content();
    int _tab_index_of(QWidget* widget);
    void _collect_search_units();
    void _restore_advanced_box();
    int _footer_matches(const QString& query) const;
    void _toggle_advanced(bool open);

    plx_json::Object cfg_;
    bool scan_locked_;
    SettingsDialogSeams seams_;
    bool measured_ = false;
    bool units_collected_ = false;

    QVBoxLayout* root_ = nullptr;
    DragByTitleBar* chrome_ = nullptr;
    QWidget* title_bar_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* hits_ = nullptr;
    QAbstractButton* close_btn_ = nullptr;
    QLabel* lock_banner_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QFrame* seg_frame_ = nullptr;
    QButtonGroup* seg_group_ = nullptr;
    std::vector<QAbstractButton*> seg_buttons_;
    std::vector<QString> tab_titles_;
    std::vector<QWidget*> contents_;
    QWidget* footer_host_ = nullptr;
    QPointer<QPushButton> footer_cmds_[3];
    QPushButton* cancel_btn_ = nullptr;
    QPushButton* apply_btn_ = nullptr;
    QPushButton* ok_btn_ = nullptr;

    QAbstractButton* adv_toggle_ = nullptr;
    QWidget* adv_box_ = nullptr;
    std::vector<QWidget*> search_descend_;
    QLabel* profile_line_ = nullptr;
    QLabel* worker_line_ = nullptr;
    QLabel* system_line_ = nullptr;
    QLabel* sched_line_ = nullptr;
    QLabel* motion_note_ = nullptr;
    QLabel* dest_line_ = nullptr;
    QLabel* thumb_cap_hint_ = nullptr;
    QLabel* log_hint_ = nullptr;
    QWidget* privacy_buttons_ = nullptr;   // the data tools, disabled by the scan lock
    PrivacyWidgets privacy_;
    QString accent_;                       // key 30, carried unchanged

    std::vector<WidgetDefault> widget_defaults_;
    std::vector<SearchUnit> search_units_;
    std::vector<std::pair<QWidget*, int>> tab_index_cache_;
};

// One settings dictionary's value as a whole number: integers as they are,
// fractions cut toward zero, texts holding a whole number read; nullopt for
// anything else.
std::optional<long long> _cfg_whole(const plx_json::Value* value);

// The row's default when the value is not a whole number, else the value
// clamped into lo..hi.
int _spin_from_cfg(const plx_json::Value* value, int fallback, int lo, int hi);

}  // namespace plx_ui
