#pragma once
// What the settings window and the apply of its values ask of the main
// window beyond saving (SettingsHost) and toasts (ToastHost): the window's
// settings attributes, its look (theme, contrast, accent, font size), the
// language rebuild, the set filters, the scan scrim and the scan controls.
// The shell implements it; tests fake it and record the calls in order.
// GUI thread only.

#include "core/json.h"

#include <QString>

class QWidget;

#include <optional>
#include <utility>

class QWidget;

namespace plx_ui {

// The window's settings attributes that the apply writes and other pieces
// read (scan start, removal road, notices, closing, set filters).
struct WindowSettingsAttrs {
    bool _fast_thumb_pref = true;
    bool _cloud_warn = true;
    bool _backup_zip = false;
    bool _tray_always = false;
    bool _notif_scan_done = true;
    bool _notif_bg_only = true;
    bool _notif_watch = true;
    bool _prevent_sleep = true;
    bool _ignore_same_folder = false;
    bool _exclude_hardlinks = false;
    bool _ai_in_scan = true;
    bool _confirm_delete = true;
    bool _clear_thumbs_on_exit = false;
    int _default_sim = 90;                  // default strength, percent
    std::optional<int> _font_size_idx;      // unset counts as index 1
};

class SettingsWindowHost {
public:
    virtual ~SettingsWindowHost() = default;

    // ---- State ---------------------------------------------------------------
    virtual WindowSettingsAttrs& _settings_attrs() = 0;
    // The settings dictionary as loaded at start; the apply lays received
    // keys over it so later saves keep them.
    virtual plx_json::Object& _boot_cfg() = 0;
    // The language code in force ("en" when unset) and the contrast flag.
    virtual QString _language() const = 0;
    virtual void _set_language_attr(const QString& code) = 0;
    virtual bool _high_contrast() const = 0;
    virtual void _set_high_contrast_attr(bool on) = 0;
    // True as the apply's last step; an import sets it false before it
    // emits and reads it afterwards.
    virtual bool& _settings_applied_ok() = 0;
    // A scan runs, or a background pass holds the window (a removal does not
    // count).
    virtual bool _scan_or_pass_busy() const = 0;
    // Sets are on show.
    virtual bool _has_sets_on_show() const = 0;
    // The phrase of the schedule in force, or nothing when the window has
    // none to offer; may throw.
    virtual std::optional<QString> sched_summary_text() = 0;

    // ---- Operations ------------------------------------------------------------
    // The thumbnail decoding pool's most threads.
    virtual void _set_thumb_pool_threads(int threads) = 0;
    // Switches learned keeper weights on or off and reloads them.
    virtual void set_learn_keep(bool on) = 0;
    virtual void _refresh_learn_weights() = 0;
    // Re-applies the set filters; may throw.
    virtual void _apply_all_filters() = 0;
    // The reduced-motion choice is in force: sync Qt's own animations and
    // tell every animated widget under the window.
    virtual void _apply_reduce_motion() = 0;
    // The theme mode, without saving and without a toast; nothing when it
    // is the mode in force.
    virtual void _set_theme_mode(const QString& mode) = 0;
    virtual void _apply_theme_stylesheet() = 0;
    virtual void _refresh_themed_icons() = 0;
    // Puts a "#RRGGBB" accent in force with its toast; restyles the window
    // only when `restyle`.
    virtual void _set_accent(const QString& colour, bool restyle) = 0;
    // Restyles the window at the font step (0..3), accent included.
    virtual void _apply_font_size(int index) = 0;
    // Rebuilds the interface in the new language, then tells the user.
    virtual void _do_language_rebuild() = 0;
    // The scan scrim over the window: whether one is visible, and showing
    // or hiding the settings window's own.
    virtual bool _live_scan_scrim() const = 0;
    virtual void _show_scan_scrim(bool on) = 0;

    // ---- Scan controls ---------------------------------------------------------
    // The strength slider's range and setting it.
    virtual std::pair<int, int> _slider_range() const = 0;
    virtual void _set_slider(int value) = 0;
    // The minimum (or maximum) size field and its unit set to `bytes`.
    virtual void _set_size_field(bool maximum, long long bytes) = 0;
    // The removal route chosen in the window (0, 1 or 2).
    virtual int _del_target() const = 0;
    virtual void _set_del_target(int route) = 0;
    // Refreshes the strength box and its hint.
    virtual void _pin_detection_flags() = 0;

    // ---- Windows the settings window opens -------------------------------------
    // Runs the open-source notices window modally over `over` (the settings
    // window); false when the window offers none.
    virtual bool _show_licenses(QWidget* over) = 0;
};

}  // namespace plx_ui
