#pragma once
// The main window's shared state, one struct per group of the window's data:
// plain members that the window's own files and its controllers read and
// write by name. Each member starts at the value the window starts with;
// state that several pieces share is kept here, so that each finds it where
// it expects it.

#include "core/json.h"
#include "core/models.h"
#include "ui/automation/schedule.h"
#include "ui/automation/watch_state.h"
#include "ui/services/delete_batch.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QFrame;
class QObject;
class QStackedWidget;
class QSystemTrayIcon;
class QThread;
class QThreadPool;
class QTimer;
class QWidget;

namespace plx_grouping {
struct EdgeCache;
}
namespace plx_cache {
class PreferenceDB;
}

namespace plx_ui {
class GlideScrollArea;

class ResourceMonitorDialog;
class ScanScrim;
class ThumbSignals;

// The sets of a result, shared with the pipeline's types.
using SetList = plx_models::ScanResult;

// Settings, language and look.
struct LookState {
    plx_json::Object _boot_cfg;            // the settings dictionary as loaded
    QString _language = QStringLiteral("en");
    QString _theme_mode = QStringLiteral("dark");   // "dark" or "light"
    bool _high_contrast = false;
    bool _seen_intro = false;
    // False when an earlier run's running mark names no live process (or
    // cannot be read): that run did not end cleanly.
    bool _last_exit_clean = true;
    bool _frameless = false;               // the window draws its own title bar
    bool _panes_ready = false;             // side-panel panes may be built on demand
};

// Folders and lists taken from the settings.
struct ListState {
    QStringList folders;                   // scan roots
    QStringList protected_dirs;
    QStringList protected_files;
    std::optional<QSet<QString>> _prot_file_keys;   // none: rebuilt on the next test
    QStringList recent_folders;
    QStringList saved_scans;
    QStringList recent_dests;
    // Type name to flag, in the settings' order; none when the setting was
    // missing or not a map.
    std::optional<std::vector<std::pair<QString, bool>>> _watch_types;
    plx_json::Array scan_history;
    QString move_dest;
};

// Scan and results.
struct ScanState {
    QPointer<QThread> worker;              // the current scan worker; stays after its scan
    bool _scanning = false;
    SetList current_groups;
    SetList _dup_groups;
    std::vector<QPointer<QWidget>> group_cards;
    std::map<int, QVariantMap> _virt_slots;
    std::map<int, long long> _view_counts;
    SetList _ai_extra_groups;
    bool _ai_only = false;
    QString _dup_tab = QStringLiteral("confirmed");
    plx_models::PhotoList scanned_infos;
    std::map<QString, QString> scanned_md5;
    bool scanned_exact = true;
    bool scanned_similar = true;
    // The background pass (regroup, deep check, edited copies, group-by
    // view) holding the panel foot; none when no pass runs.
    QPointer<QThread> _busy_worker;
    // A scan's result is being handed to the results.
    bool _applying_scan_result = false;
};

// Rendering of results.
struct RenderState {
    SetList _sorted_all;
    qsizetype _render_cursor = 0;
    std::vector<std::pair<int, plx_models::PhotoSet>> _pending;
    QTimer* _render_timer = nullptr;
    QTimer* _panel_timer = nullptr;
    bool _panel_restate_pending = false;
    std::vector<std::function<void()>> _post_render;
    QWidget* _load_more_btn = nullptr;
    QWidget* _shown_of_lbl = nullptr;
    QSet<QString> _marks_to_restore;
    std::map<QString, QString> _keepers_to_restore;
};

// Side panel.
struct SidePanelState {
    std::map<QString, plx_json::Object> _filter_custom;
    std::map<QString, std::vector<plx_json::Object>> _filter_recent;
    std::optional<int> _sidebar_user_w;    // none: automatic width
    bool _sidebar_open = true;
};

// Removal and undo.
struct RemovalState {
    std::vector<DeleteBatch> undo_stack;
    std::vector<DeleteBatch> redo_stack;
    long long _session_freed = 0;
    int _session_deleted = 0;
    std::unique_ptr<plx_cache::PreferenceDB> _pref_db;   // none when it cannot be opened
    // A removal, its loop or its drain runs.
    bool _deleting = false;
    bool _removing = false;
    bool _draining = false;
    RemovalState();
    ~RemovalState();
    RemovalState(RemovalState&&) noexcept;
    RemovalState& operator=(RemovalState&&) noexcept;
};

// Scheduled scans and setups.
struct ScheduleState : ScheduleValues {
    double _scan_defaults_at = 0;
    plx_json::Object _scan_setups;
};

// Drives, tray, raise mark.
struct DriveTrayState {
    QPointer<QThread> _drive_probe;
    QSystemTrayIcon* _tray = nullptr;
    QFileSystemWatcher* _raise_watch = nullptr;
    QObject* _ui_action_logger = nullptr;  // only with PLX_UI_LOG
    QPointer<ResourceMonitorDialog> _res_monitor;   // the one resource monitor, once opened
    // Marks of unseen results on the tray icon: the folder watch found
    // something; a scheduled scan finished unseen.
    bool _watch_unread = false;
    bool _sched_unseen = false;
};

// Widgets and helpers made by the central assembly.
struct CentralWidgets {
    // Every widget of the tree is a guarded pointer: a live language switch
    // replaces the tree, and nothing may reach a widget of the old one.
    QPointer<QWidget> title_bar;
    QPointer<QWidget> scan_model_widget;
    QPointer<QWidget> sidebar_widget;
    QPointer<QWidget> rail_widget;
    QPointer<QStackedWidget> _left_stack;
    QPointer<QWidget> _sidebar_grip;
    QPointer<ScanScrim> _scan_scrim;
    QThreadPool* _thumb_pool = nullptr;    // made once
    ThumbSignals* _thumb_signals = nullptr;   // made once
    bool _assembled_once = false;
    bool _reveal_pending = false;
    // (text, action label, action) warnings handed across a rebuild.
    struct CarriedWarning {
        QString text;
        QString action_label;
        std::function<void()> action;
    };
    std::optional<std::vector<CarriedWarning>> _warnings_carried;
    // Made by the builders of the main column.
    QPointer<QWidget> topbar;
    QPointer<QWidget> action_row;
    QPointer<GlideScrollArea> scroll_area;
    QPointer<QWidget> result_tabs_row;
    QPointer<QWidget> _warn_bar;
    QPointer<QWidget> detect_bar;
    QPointer<QWidget> footer_bar;
    QPointer<QWidget> search_box;          // the top bar's search field, once it has one
    QPointer<QWidget> hero;                // headline and sub-line of the results (HeroBlock)
    QPointer<QWidget> empty_wrap;          // the empty-state block (EmptyStateBlock)
    QPointer<QWidget> _skeleton_box;       // the placeholder cards while a scan's results are awaited
};

// The match strengths besides the results' own (ResultModel::_applied_sim).
struct StrengthState {
    // The user's default, as restored from the settings: any value, or none
    // (an invalid variant).
    QVariant _default_sim;
    // The strength picked in the scan setup for the next scan only; invalid: none.
    QVariant _scan_sim_override;
    int _scan_ran_at = 90;                 // what the running or last scan uses
};

// The scan options and choices the settings restore into window attributes,
// and the values held for controls that later pieces build (the report
// bands, the result view's combos): those pieces apply them when they make
// their controls, and collect reads them back until then.
struct ScanOptionState {
    bool _scan_recursive = true;
    bool _scan_follow_links = false;
    long long _min_pixels = 0;             // 0: no pixel minimum
    long long _changed_days = 0;           // 0: any age
    bool _skip_cloud = true;
    QStringList _skip_globs;
    std::vector<std::pair<QString, QStringList>> _folder_skips;
    plx_json::Object _scan_defaults;
    bool _deep_refine = true;
    long long _confirm_over = 200;
    bool _auto_save_scan = false;
    bool _auto_consolidate = false;
    bool _find_empty_dirs = true;
    bool _find_zero_byte = true;
    bool _find_system_junk = true;
    bool _find_partial = false;
    long long _big_file_bytes = 0;         // 0: no big-file report
    bool _learn_keep = true;
    bool _secure_delete = false;
    bool _keep_tree = false;
    bool _clash_skip = false;
    int _del_target = 0;                   // 0 bin or quarantine, 1 move, 2 hard link
    bool _tray_min_told = false;
    QSet<QString> _watch_saved_baseline;
    // The panel's report bands and the top bar's hidden combos.
    std::array<bool, 6> bands_open = {true, false, false, false, false, false};
    int showsize = 0;
    int ftype = 0;
    int date_filter = 0;
    int sort = 0;
    int thumb = 1;
};

// The window's timers, all owned by the window, GUI thread.
struct WindowTimers {
    QTimer* _sched_timer = nullptr;
    QTimer* _drive_timer = nullptr;
    QTimer* _hb_timer = nullptr;           // only with the hang watchdog
    QTimer* _watch_timer = nullptr;
    QTimer* _fs_debounce = nullptr;
    QTimer* _lazy_timer = nullptr;
    QTimer* _list_relayout_timer = nullptr;
    QTimer* _virt_timer = nullptr;         // made by the first central assembly
};

// What the window's shows have done; each first-show step runs once.
struct ShowState {
    bool _dpr_watch_done = false;          // the screen-change signal is connected
    bool _a11y_done = false;               // accessible names were set
    bool _search_icon_added = false;       // the search box has its leading icon
    bool _titlebar_done = false;           // the first show's schedule ran
};

}  // namespace plx_ui
