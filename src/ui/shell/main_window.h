#pragma once
// MainWindow: the program's one top-level window. It builds and wires; its
// shared state lives in the grouped structs of main_window_state.h, which the
// window's files (one per concern: construction, central assembly,
// shortcuts, hosts, the pieces still to come) read and write by name. Feature
// code never sees this class: it reaches the window through the host
// interfaces of ui/kit/host, which the window implements.
//
// GUI thread only. The constructor does not show the window.

#include "platform/window_frame.h"
#include "ui/automation/report_export.h"
#include "ui/automation/report_host.h"
#include "ui/automation/settings_applier.h"
#include "ui/automation/settings_window_host.h"
#include "ui/cards/cards_host.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/bulk_bar_host.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/launch_host.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/settings_host.h"
#include "ui/kit/host/sidebar_host.h"
#include "ui/kit/host/title_bar_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/host/tray_host.h"
#include "ui/kit/window_chrome.h"
#include "ui/removal/confirm_host.h"
#include "ui/results/result_model.h"
#include "ui/scan/drive_probe.h"
#include "ui/scan/folder_host.h"
#include "ui/scan/folder_intake.h"
#include "ui/scan/folder_list.h"
#include "ui/scan/protection.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/scan_model_host.h"
#include "ui/scan/settings_binding.h"
#include "ui/shell/dress.h"
#include "ui/shell/help_boxes.h"
#include "ui/shell/main_window_state.h"
#include "ui/shell/rail_widgets.h"
#include "ui/shell/screen_bounds.h"
#include "ui/shell/topbar/top_bar.h"
#include "ui/shell/window_life.h"
#include "ui/services/settings_values.h"
#include "ui/services/thumb_cache.h"
#include "ui/windows/resource_monitor.h"
#include "ui/windows/windows_host.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QDialog;
class QListWidgetItem;
class QLineEdit;
class QMenu;
class QShortcut;
class QScreen;
class QSessionManager;

namespace plx_platform {
class WorkerLauncher;
}

namespace plx_ui {
class GlideScrollArea;

class ArrivalController;
class BusyOverlay;
class EditedCopies;
class GroupViews;
class PassesBridge;
class BulkBar;
class FilterBridge;
class FilterController;
class ThumbQueue;
class Virtualizer;
class DetectBar;
class BatchController;
class NavController;
class QuickController;
class Viewers;
class RemovalBridge;
class RefineBridge;
struct ReviewSnapshot;
class SavedNotes;
class Asker;
class NotesStore;
class RenderController;
class ReportExporter;
class SelectionController;
class SummaryController;
class ViewBridge;
class ViewController;
class SetCardFactory;
class FilesEpoch;
class HangWatchdog;
class ResultFilesEpoch;
class ReviewBridge;
class ScanBridge;
class ScanController;
struct ScanControllerDeps;
class HoverGlow;
class NoticeController;
class StallSource;
class ShortcutController;
class SidePanel;
class SetupBridge;
class SavedScans;
class SavedScansBridge;
struct SavedScansSeams;
class Toast;
class WatchBridge;
class WatchController;
class BackgroundBridge;
class LaunchReceipt;
class ScheduleCheck;
class TrayController;
class WatchNotices;
struct LaunchReceiptSeams;
class FolderCopiesController;
class LookupBridge;
class LookupController;

// The window's minimum size before the screen bounds it, and its first size.
inline constexpr int MIN_DESIGN_W = 1220;
inline constexpr int MIN_DESIGN_H = 700;
inline constexpr int FIRST_W = 1320;
inline constexpr int FIRST_H = 980;
// Matching modes every scan and regroup uses.
inline constexpr bool SCAN_EXACT = true;
inline constexpr bool SCAN_SIMILAR = true;
inline constexpr bool SCAN_ROTATE = true;
inline constexpr bool SCAN_CROP = true;
inline constexpr int UNDO_DEPTH = 20;             // removal batches kept for undo
inline constexpr int DRIVE_PROBE_MS = 8000;
inline constexpr int NOTES_FLUSH_MS = 1500;
inline constexpr char16_t SCAN_EXT[] = u".plxscan";
inline constexpr long long LOAD_OFF_THREAD_MIN_BYTES = 8'388'608;
inline constexpr int SCHED_CHECK_MS = 120'000;
inline constexpr int HEARTBEAT_MS = 500;
inline constexpr int LAZY_SCROLL_MS = 60;
inline constexpr int VIRT_SCROLL_MS = 250;
inline constexpr int RESULTS_SCROLL_STEP = 32;
// After the first show, the welcome tour waits this long (when not seen yet);
// an accepted cleanup wizard's scan starts this long after its toast.
inline constexpr int INTRO_DELAY_MS = 400;
inline constexpr int WIZARD_SCAN_DELAY_MS = 300;
// The side-panel panes, in the order they are built eagerly.
inline constexpr const char16_t* PANE_FILLERS[] = {u"result", u"filter", u"choices", u"toolbox"};

// The accent's second shade: its HSV value 0.1 lower (not below 0), each
// channel cut to a whole number; the accent itself when it is no colour.
QString second_accent(const QString& accent);

// One press of Esc: clears the search text when it holds any, else runs
// clear_selection.
void _escape_step(QLineEdit* search, const std::function<void()>& clear_selection);

// What a test changes of the window's surroundings; the defaults are the
// real ones.
struct MainWindowSeams {
    AvailableArea available_area;              // null: the primary screen's
    std::optional<bool> frameless;             // null: frameless_chrome()
    // The hang watchdog to beat; null pointer inside: none. Unset: the
    // process's watchdog when one was started.
    std::optional<HangWatchdog*> watchdog;
    // What the shortcut guard asks whether a removal runs; null: the window.
    BusyHost* busy = nullptr;
    // What the heartbeat reads instead of the watchdog (a test's stall);
    // with one the heartbeat runs even without a watchdog.
    StallSource* stalls = nullptr;
    // Message boxes of the window's notices; null: the window's own.
    Asker* asker = nullptr;
    // Monotonic milliseconds of the input clocks; null: the steady clock.
    std::function<long long()> clock_ms;
    // The viewers the quick actions open; null: the cards' own.
    Viewers* viewers = nullptr;
    // How toasts wait out their time; null: their own timers.
    std::function<void(int ms, QObject* context, std::function<void()> fire)> toast_later;
    // Runs the settings window and answers its result; null: _exec_dialog.
    std::function<int(SettingsDialog*)> run_settings;
    // Called before each step of a settings restore with its number (1 to
    // 22); a test throws from it to make that step fail.
    std::function<void(int step)> restore_step;
    // Runs the protection dialogs and answers their result; null: _exec_dialog.
    std::function<int(QDialog*)> run_protection_dialog;
    // How the window's own delayed steps wait (the welcome tour after the
    // first show, the wizard's scan); null: a single-shot timer.
    std::function<void(int ms, QObject* context, std::function<void()> fire)> later;
    // The folder intake's and folder list's dialogs, volumes and places.
    FolderSeams folders;
    // Adjusts what the scan controller is made with (a test's worker
    // factory, clocks, launcher); null: the program's own.
    std::function<void(ScanControllerDeps&)> scan_deps;

    // ---- The window's life ----
    // The tray icon; null: the window's own (none until the tray is built).
    WindowTray* tray = nullptr;
    // Ends the process with status 0 after the delay; null: hard_exit_after.
    std::function<void(int delay_ms)> end_process;
    // The workers a close stops, in their order; null: the window's own.
    std::function<std::vector<ClosingWorker>()> workers;
    // Whose processes the close kills; null: plx_platform::worker_launcher().
    plx_platform::WorkerLauncher* launcher = nullptr;
    // The pause between kill passes, in seconds; null: a sleep.
    std::function<void(double seconds)> nap;
    // Whether the data home can be written; null: home_is_writable.
    std::function<bool()> home_writable;
    // The settings file's load flags; null: config_load_state().
    std::function<ConfigLoadState()> config_state;
    // The drive probe's path test and stop wait.
    DriveProbeSeams drive_probe;
    // The system's text scale (1.0 to 1.5); null: os_text_scale().
    std::function<double()> text_scale;
    // Adjusts what saved scans are made with (a test's reader, saver, clock).
    std::function<void(SavedScansSeams&)> saved_scans;

    // ---- Background work ----
    // The wall clock of the schedule and the watch texts, seconds since the
    // epoch; null: the system clock.
    std::function<double()> wall_clock;
    // Whether a modal window or a native picker is open; null:
    // a_window_is_being_decided_in.
    std::function<bool()> decision_open;
    // Runs the watch explainer and answers its result; null: _exec_dialog.
    std::function<int(QDialog*)> run_watch_intro;
    // Reading the raise mark and where it lies; null members: the program's.
    std::function<void(LaunchReceiptSeams&)> launch;
    // ---- Help and the boxes of the More menu ----
    // Runs the help, shortcut, about, update and problem-report boxes and
    // answers their result; the caller reads the clicked button afterwards.
    // Null: _exec_dialog.
    std::function<int(QMessageBox*)> run_box;
    // The folders the user guide is looked for in; null: program_data_folders().
    std::function<QStringList()> program_folders;
};

class MainWindow final : public QMainWindow,
                         public ToastHost,
                         public TitleBarHost,
                         public SidebarHost,
                         public BusyHost,
                         public SettingsHost,
                         public SettingsWindowHost,
                         public ProtectionHost,
                         public KeepRuleHost,
                         public ResultsHost,
                         public Asker,
                         public Picker,
                         public ScanModelHost,
                         public FolderPickHost,
                         public ShownSetsHost,
                         public PowerSelectHost,
                         public ResourceMonitorHost,
                         public FolderHost,
                         public ReportHost,
                         public RemovalRequestHost,
                         public BulkBarHost,
                         public CardsHost,
                         public LaunchHost,
                         public ConfirmHost {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowSeams seams = {});
    ~MainWindow() override;

    // ---- Shared state -------------------------------------------------------
    LookState look;
    ListState lists;
    ScanState scan;
    RenderState render;
    SidePanelState panel;
    RemovalState removal;
    WatchState watch;
    ScheduleState sched;
    DriveTrayState drives;
    CentralWidgets central;
    WindowTimers timers;
    StrengthState strength;
    // The widgets of the next scan's options; central.scan_model_widget is
    // their host.
    ScanModelWidgets scan_model;
    ScanOptionState opts;
    // The hover glows of the main buttons, as the last set-up made them.
    std::vector<QPointer<HoverGlow>> _hover_glows;
    // The set model, review store, parked results and removal flags. The
    // set-model members of ScanState predate it and are no longer read; the
    // regroup's own state is the refine bridge's.
    ResultModel results;
    // How results enter the window; its chrome, scan and automation sides.
    ArrivalController& arrival() { return *arrival_; }
    ReviewBridge& review_bridge() { return *review_bridge_; }
    // Paged rendering of the set cards, and the marks across them.
    RenderController& render_controller() { return *render_; }
    SelectionController& selection() { return *selection_; }
    // The view state, set order and toggles; the summary and footer.
    ViewController& view_controller() const { return *view_; }
    SummaryController& summary() { return *summary_; }
    // The set cards' actions, keyboard navigation and the batch bar.
    QuickController& quick() { return *quick_; }
    NavController& nav() { return *nav_; }
    BatchController& batch() { return *batch_; }
    // The result filters, card virtualisation and the thumbnail queue.
    FilterController& filters() { return *filters_; }
    Virtualizer& virtualizer() { return *virt_; }
    ThumbQueue& thumbs() { return *thumbs_; }
    bool _apply_content_filter() override;
    bool _on_show_filter(int index) override;
    std::vector<std::pair<QString, QString>> _active_filters() override;
    QString _view_unit_key(const QString& key) override;
    bool _toggle_ai_only() override;
    // Cancels the thumbnail jobs and waits up to 2 s for running ones.
    bool _quiesce_thumbnails();
    // Starting, following, pausing and stopping scans; the chrome it drives.
    ScanController& scan_control() { return *scan_controller_; }
    ScanBridge& scan_bridge() { return *scan_bridge_; }
    WatchController& watch_control() { return *watch_controller_; }
    // The files epoch the removal and undo bump: the result model's.
    FilesEpoch& files_epoch();
    // The removal road and the notes of the sets (main_window_review.cpp).
    RemovalBridge& removal_bridge() { return *removal_bridge_; }
    SavedNotes& saved_notes();

    // (w, h) bounded by the available area of the window's seam.
    QSize _screen_bounded(int w, int h) const;
    // Builds the central widget tree; runs again for each live language
    // switch, keeping the thumbnail pool, its signals and every timer.
    void _assemble_central();
    // The shortcuts made by the constructor, in the table's order.
    const std::vector<QShortcut*>& shortcuts() const;

    // ---- Hosts ------------------------------------------------------------
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString& action_label,
               const std::function<void()>& action) override;
    QAbstractButton* _ensure_theme_btn() override;
    int _sidebar_w() const override;
    std::optional<int> _sidebar_user_w() const override;
    void _set_sidebar_user_w(std::optional<int> width) override;
    void _apply_sidebar_width(int w, bool user) override;
    void _fit_sidebar_width() override;
    bool _scan_worker_running() const override;
    bool _busy_worker_set() const override;
    void _close_own_stores() override;
    bool _removal_in_progress() const override;
    bool _result_being_taken_in() const override;
    bool _exporting() const override;
    // The preference store, opened again after _close_own_stores; null when
    // it cannot be opened.
    plx_cache::PreferenceDB* _pref_store();
    plx_json::Object _collect_settings() override;
    bool _save_settings() override;
    bool _path_is_protected(const QString& path) override;
    bool offers_photo_protection() const override { return true; }
    bool _photo_is_own_protected(const QString& path) override;
    bool _toggle_photo_protected(const QString& path) override;
    void _protect_folder_path(const QString& path) override;
    // The removal of given files from a viewer (later_services.cpp).
    void delete_selected(const ViewerRemoval& request) override;
    // Protected folders and files (the test above, the toggles, the dialogs).
    ProtectionController& protection() { return *protection_; }
    bool manage_protected() override;
    bool _show_clear_dialog() override;
    QString _keep_rule_key() const override;
    bool _marking_is_automatic() const override;
    bool _rerender_preserving_marks(bool panel = true) override;
    bool apply_current_mode() override;
    bool _update_summary() override;
    bool _clear_results() override;
    bool _apply_scan_result(const plx_models::ScanResult& groups) override;
    ScanResultReadier _scan_result_readier(const plx_workers::ScanWorker* worker) override;
    bool _on_exact_preview(const plx_models::ScanResult& groups) override;
    bool _replay_parked_results() override;
    bool _on_manual_clicked() override;
    bool _on_auto_clicked() override;
    bool _open_preview(const QString& path) override;
    // ---- Layout, strength, regroup and deep check (refine_bridge.cpp) ----
    RefineBridge& refine_bridge();
    bool _resort() override;
    bool _on_thumb_size(int index) override;
    bool _sync_view_controls(int index) override;
    bool _on_view_seg(int index) override;
    bool _open_folder_breakdown() override;
    bool _on_strength_changed(int value) override;
    bool _apply_strength() override;
    bool _sync_slow_hint() override;
    bool _start_deep_analyze() override;
    // The application-wide event filter off for a bulk render (false when it
    // was not on), and back.
    bool _lift_app_filter();
    void _restore_app_filter();
    // ---- The set cards' actions, keys and batch bar (main_window_quick.cpp) ----
    bool _sync_batch_rule_label() override;
    bool _batch_apply_rule() override;
    bool _batch_delete_extras() override;
    bool _batch_deselect() override;
    bool _nav_card(int step) override;
    FileCardOwner* _nav_focus_card() override;
    bool open_preview(const QString& path, int level) override;
    bool focus_keep_rule() override;
    bool can_focus_keep_rule() const override;
    bool ignore_one_pair(const QString& path_a, const QString& path_b) override;
    bool apply_current_mode(bool materialize, const std::vector<SetCardView*>& cards) override;
    std::optional<int> set_number_of(const QWidget* set_card) const override;
    std::optional<QString> scanned_md5_of(const QString& path) override;
    std::optional<plx_models::PhotoPtr> _pick_best(const plx_models::PhotoSet& set, const QString& rule) override;
    QMessageBox::StandardButton ask(QWidget* parent, const AskRequest& request) override;
    // Who answers the window's message boxes: the seams' asker when one is
    // given (tests), else the window itself.
    Asker& box_asker();
    QString pick_folder(QWidget* parent, const QString& caption, const QString& start) override;
    QString pick_open_file(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter) override;
    QStringList pick_open_files(QWidget* parent, const QString& caption, const QString& start,
                                const QString& filter) override;
    QString pick_save_file(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter) override;
    // The settings window's host (main_window_settings.cpp).
    WindowSettingsAttrs& _settings_attrs() override { return settings_attrs_; }
    plx_json::Object& _boot_cfg() override { return look._boot_cfg; }
    QString _language() const override { return look._language; }
    void _set_language_attr(const QString& code) override { look._language = code; }
    bool _high_contrast() const override { return look._high_contrast; }
    void _set_high_contrast_attr(bool on) override { look._high_contrast = on; }
    bool& _settings_applied_ok() override { return settings_applied_ok_; }
    bool _scan_or_pass_busy() const override;
    bool _has_sets_on_show() const override;
    std::optional<QString> sched_summary_text() override;
    void _set_thumb_pool_threads(int threads) override;
    void set_learn_keep(bool on) override;
    void _apply_all_filters() override;
    void _apply_reduce_motion() override;
    void _set_theme_mode(const QString& mode) override;
    void _refresh_themed_icons() override;
    void _set_accent(const QString& colour, bool restyle) override;
    void _apply_font_size(int index) override;
    void _do_language_rebuild() override;
    bool _live_scan_scrim() const override;
    void _show_scan_scrim(bool on) override;
    std::pair<int, int> _slider_range() const override;
    void _set_slider(int value) override;
    void _set_size_field(bool maximum, long long bytes) override;
    int _del_target() const override;
    void _set_del_target(int route) override;

    // ---- What the removal confirmation reads (main_window_confirm.cpp) --------
    std::optional<long long> _confirm_over() const override;
    std::optional<bool> _secure_delete() const override;
    std::optional<bool> _backup_zip() const override;
    const plx_models::PhotoList* scanned_infos() const override;
    std::optional<QStringList> folders() const override;
    std::optional<QStringList> recent_dests() const override;
    std::optional<std::vector<QStringList>> _free_set_groups(const QStringList& keys) const override;
    std::optional<QHash<QString, int>> _group_index_by_path() const override;
    std::optional<QSet<QString>> _linkable(const QStringList& keys) override;
    std::optional<bool> _keep_tree() const override;
    std::optional<bool> _clash_skip() const override;
    bool set_keep_tree(bool on) override;
    bool set_clash_skip(bool on) override;

    // ---- Settings binding (main_window_binding.cpp) ---------------------------
    // Applies a whole settings dictionary to the window, step by step; a step
    // that fails is logged and the later ones still apply. Never throws.
    void _restore_settings(const plx_json::Object& cfg);
    // The window's values as BoundSettings (what collect writes).
    BoundSettings _bound_now() const;

    // ---- What the shortcuts run ---------------------------------------------
    void _toggle_scan();
    void _show_shortcuts();
    void _focus_search();
    void select_all_extras();
    void _paste_folders();
    void delete_selected();
    void undo_last();
    void _show_history();
    void _restore_quarantined();
    void _nav_reveal();
    void export_report();
    void export_report(const QString& format);
    void add_folder_and_setup();
    void _save_results_action();
    void _nav_compare();
    void clear_selection();
    void _view_grid();
    void _view_list();
    void _nav_protect();
    void _show_settings();
    void _on_escape();
    void _nav_next_group();
    void _nav_prev_group();
    void _nav_keep_best();
    void _nav_clean_current();
    void redo_last();
    void _show_resource_monitor();
    // What the resource monitor reads (later_services.cpp).
    bool _monitor_scan_running() const override;
    bool _monitor_scan_paused() const override;
    void _toggle_pause() override;
    std::pair<int, int> thumb_queue_state() override;

    // ---- Report export (main_window_report.cpp) --------------------------------------
    bool _export_must_wait() const override;
    SetListPtr _shown_sets() const override;
    SetListPtr _scan_dup_sets() const override;
    std::vector<SetPtr> _sorted_groups() override;
    SetPredicate _filter_predicate() override;
    SetPredicate _filter_probe() override;
    int _cur_view_idx() const override;
    std::optional<QString> _review_view() const override;
    std::optional<QString> _chip_kind() const override;
    std::optional<QString> _chip_ext() const override;
    std::optional<QString> _dup_tab() const override;
    LinkReader _link_id_reader() override;
    Reclaimable _reclaimable_of(const SetListPtr& sets) override;
    ReportScanFacts _scan_facts() const override;
    bool _has_stored_notes() override;
    QString _status_text() const override;
    void _set_status_text(const QString& text) override;
    bool _bulk_bar_begin(int total, bool cancellable) override;
    void _bulk_bar_step(int done) override;
    bool _bulk_bar_cancelled() const override;
    void _bulk_bar_end(const char* key, int n) override;
    void _bulk_bar_release() override;
    void _pump_events() override;
    // The export, made by the first export_report.
    ReportExporter& report_exporter();

    // ---- Bulk bar (main_window_life.cpp) ------------------------------------------------
    BulkBar& bulk_bar() { return *bulk_bar_; }
    bool _bar_is_taken(bool allow_own_borrow = false) const override;
    bool _bulk_bar_begin(int total, bool cancellable, bool danger) override;
    void _bulk_bar_cancel() override;

    // ---- Showing, closing and the session end (main_window_life.cpp) -------------------
    ShowState shown;
    // True when a close is to hide the window to the tray instead.
    bool _should_minimise_to_tray();
    // The tray menu's Exit: the close's shorter road to the same end.
    void _force_quit();
    void _on_session_end(QSessionManager* manager);
    // Saves the settings and removes the running mark.
    void _flush_state_on_exit();
    void _on_screen_changed(QScreen* screen);
    // The tray icon; null when there is none.
    WindowTray* _tray_icon();
    // The tray icon's state, restated (main_window_background.cpp).
    void _refresh_tray_icon();
    // The drive probe of the folder rows (main_window_life.cpp).
    DriveProbe& drive_probe() { return *drive_probe_; }
    void _stop_drive_probe();

    // ---- Help, shortcuts, about and the windows of the menus (main_window_help.cpp) ----
    void _open_help();
    void _show_about();
    void _check_for_updates();
    void _report_problem();
    // The shortcut box's table width in px for the two columns of rows.
    int _shortcut_table_width(const std::vector<std::vector<ShortcutRow>>& cols) const;
    void _open_review_insights();

    // ---- The auxiliary windows (main_window_windows.cpp) ---------------------------
    // Marks the tour seen, saves the settings, then runs it.
    void _show_intro();
    // The cleanup wizard; an accepted run scans its folder in automatic mode.
    void _show_wizard();
    void _manage_ignored_pairs();
    void _open_power_select();
    bool _choose_subfolders() override;
    bool choose_folder() override;
    bool _shows_sets() const override;
    bool _render_remaining_pages() override;
    void _materialize_slots() override;
    std::vector<MarkableSet> _markable_sets() override;
    bool _show_licenses(QWidget* over) override;
    void set_mode(bool automatic);
    // A scan the user asked for; the silent form is for unattended scans.
    void start_scan() override;
    void start_scan(bool silent);

    // ---- Folder intake and the folder list (main_window_folders.cpp) -----------------
    FolderIntake& intake() { return *intake_; }
    FolderList& folder_list() { return *folder_list_; }
    // An existing folder, or an archive root.
    bool _is_scannable_dir(const QString& path) const;
    void _set_folder(const QString& folder, bool refresh = true, bool during_scan = false);
    void _refresh_folders_list();
    void _refresh_folder_filter();
    // Replaces the listed folders that the roots cover (`root`, else every
    // listed folder) by the sub-folders ticked in the folder tree.
    void choose_subfolders(const QString& root = {});
    bool choose_archives() override;
    bool _show_recent_menu() override;
    bool _show_folder_menu(const QPoint& at) override;
    bool _clear_all_folders() override;
    bool _show_drive_menu() override;
    void _remember_folder(const QString& folder);
    std::optional<int> open_scan_setup();
    std::optional<int> scan_button_clicked();
    void _open_shrink_routes();
    void _scan_my_pictures();
    // What the folder controllers ask of the window.
    QDialog* _make_setup_dialog(std::optional<int> section) override;
    std::optional<int> _setup_section_index(const QString& key) override;
    void _setup_folders_changed(int count) override;
    plx_models::SetListPtr _current_sets() const override;
    QComboBox* _folder_filter_combo() override;
    void _toggle_folder_protected(const QString& folder) override;
    void _paint_folder_lock(QListWidgetItem* row) override;
    QStringList _run_folder_tree(const QStringList& roots) override;
    void _restart_folder_watch() override;
    void _refresh_folder_counts() override;
    // The last drive probe found the folder listed for `path` offline.
    bool _folder_offline(const QString& path) const;

    // ---- What the timers and the thumbnail pool run -----------------------------
    void _sched_tick();
    void _watch_tick();
    bool _on_watch_clicked() override;
    void _start_drive_probe() override;
    void _heartbeat();
    void _lazy_load_visible();
    void _relayout_list_columns();
    void _virtualize_pass();
    void _on_scroll_load_more();
    void _enqueue_thumb(QObject* card);
    void _on_thumb_ready(quint64 card_id, const plx_ui::CardThumbResult& result);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- Notices ----------------------------------------------------------------
    NoticeController& notices() { return *notices_; }
    void _show_warning(const QString& text, const QString& action_label = {},
                       const std::function<void()>& action = {});
    void _dismiss_warnings();

    // ---- Match strength -----------------------------------------------------------
    int _clamp_strength(const QVariant& raw) const;
    int _default_strength() const;
    int _scan_strength() const;
    int _results_strength() const;
    void _reset_strength_to_default();
    bool _update_detection_enabled() override;
    void _pin_detection_flags() override;
    bool _scan_in_progress() const override;
    // Monotonic milliseconds on the window's input clock.
    long long _now_ms() const;

    // ---- Side panel (main_window_panel.cpp) ---------------------------------------------
    // Made by the first frame build and kept across rebuilds.
    SidePanel& side_panel();
    void reclaim_scan_widgets();
    bool _update_scan_enabled() override;
    std::tuple<std::int64_t, std::int64_t, std::int64_t> _marked_now() const override;
    std::int64_t _unique_count() override;
    std::int64_t _cleanup_found_total() override;
    bool _show_confirmed_tab() override;
    bool _show_unsure_tab() override;
    bool _show_unique_view() override;
    bool _show_false_positive_view() override;
    bool _show_cleanup_view() override;
    bool _sync_view_switch() override;
    bool _toggle_show_paths(bool checked) override;
    bool _toggle_show_sizes(bool checked) override;
    bool _toggle_ungrouped(bool checked) override;

    // ---- Top bar and results chrome (topbar/*.cpp) --------------------------------------
    TopBarWidgets top;
    // The view toggles, made once and placed in no menu.
    QAction* _paths_action = nullptr;
    QAction* _sizes_action = nullptr;
    QAction* _ungrouped_action = nullptr;
    // The setting "sidebar_default_open" was false at start.
    bool _sidebar_start_collapsed = false;
    // The find button and view switch shown with sets, the glow and the cost hint.
    void _update_stat_pills(const plx_models::SetListPtr& groups);
    // The start state that fits the listed folders (results_chrome.cpp).
    void _sync_start_state();
    void _sync_ai_cost_hint();
    // The More menu, made afresh (it replaces the last one).
    QMenu* _build_more_menu();
    void _fill_recent_scans_menu();
    // The hero for sets (sub-line "Each set holds…" unless given, then
    // `extra`), for the duplicate view, and for whichever view is showing.
    void _set_result_hero(const plx_models::SetListPtr& groups, const QString& extra = {},
                          const std::optional<QString>& sub = std::nullopt);
    void _restate_dup_hero();
    void _restate_hero_for_view(const plx_models::SetListPtr& groups);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
#ifdef Q_OS_WIN
    // The frameless window's edges, caption and maximised client area.
    bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;
#endif

private:
    // ---- Construction steps ---------------------------------------------------
    void _apply_layout_direction();
    void _apply_palette_for_mode(bool restyle = true);
    void _apply_theme_stylesheet() override;
    void _build_tray();
    void _refresh_learn_weights() override;
    void _install_raise_watch();
    void _make_timers();
    void _make_review();
    void _make_folder_controllers();
    void _ensure_pane(QStringView key);
    void _install_session_end_hooks();
    void _install_shortcuts();
    void _setup_animations();

    // ---- Builders of the central tree ---------------------------------------------
    QWidget* _make_title_bar();
    QWidget* _make_sidebar_grip(QWidget* parent);
    QWidget* _build_scan_model();
    QWidget* _build_sidebar();
    QWidget* _build_icon_rail();
    QWidget* _build_topbar();
    QWidget* _build_action_row();
    GlideScrollArea* _build_results();
    void _place_result_controls();
    QWidget* _build_result_tabs();
    QWidget* _build_warn_bar();
    QWidget* _build_detect_bar();
    QWidget* _build_footer();
    void _wire_results_scroll();
    void _build_action_buttons();
    void _build_view_toggles();
    void _build_hidden_combos();
    void _refresh_panel_panes();
    void _init_sidebar_collapsed();

    // True while a removal, its loop or its drain runs: the shortcut guard's
    // second question.
    bool _removal_running() const;

    MainWindowSeams seams_;
    HangWatchdog* watchdog_ = nullptr;
    ShortcutController* shortcut_controller_ = nullptr;
    int sidebar_w_ = SIDEBAR_W_DEFAULT;
    bool pref_db_closed_ = false;          // closed on request: open again when needed
    QAbstractButton* theme_btn_ = nullptr;
    NoticeController* notices_ = nullptr;
    std::unique_ptr<StallSource> own_stalls_;   // over the process's watchdog
    WindowSettingsAttrs settings_attrs_;
    bool settings_applied_ok_ = false;
    std::unique_ptr<SettingsApplier> settings_applier_;   // made by the first _show_settings
    std::unique_ptr<ProtectionController> protection_;
    std::unique_ptr<FolderList> folder_list_;
    std::unique_ptr<FolderIntake> intake_;
    RamMigration _ram_migrated;
    std::unique_ptr<ReviewBridge> review_bridge_;
    std::unique_ptr<ResultFilesEpoch> files_epoch_;
    ArrivalController* arrival_ = nullptr;
    std::unique_ptr<SetCardFactory> card_factory_;
    std::unique_ptr<NotesStore> notes_store_;
    std::unique_ptr<RemovalBridge> removal_bridge_;   // after the notes: goes first
    RenderController* render_ = nullptr;
    SelectionController* selection_ = nullptr;
    ViewController* view_ = nullptr;
    SummaryController* summary_ = nullptr;
    QuickController* quick_ = nullptr;
    NavController* nav_ = nullptr;
    BatchController* batch_ = nullptr;
    void _make_quick();
    // The filters, the virtual slots and the thumbnail queue (main_window_filters.cpp).
    std::unique_ptr<FilterBridge> filter_bridge_;
    FilterController* filters_ = nullptr;
    Virtualizer* virt_ = nullptr;
    ThumbQueue* thumbs_ = nullptr;
    void _make_filters();
    std::unique_ptr<ViewBridge> view_bridge_;
    std::unique_ptr<RefineBridge> refine_bridge_;
    // What the last _markable_sets handed out; replaced by the next call.
    std::vector<std::unique_ptr<MarkableCard>> markable_cards_;
    std::unique_ptr<ScanBridge> scan_bridge_;
    std::unique_ptr<WatchBridge> watch_bridge_;
    WatchController* watch_controller_ = nullptr;
    ScanController* scan_controller_ = nullptr;
    void _make_scan_control();
    std::unique_ptr<BulkBar> bulk_bar_;
    DriveProbe* drive_probe_ = nullptr;            // a child of the window
    std::unique_ptr<WindowTray> own_tray_;         // over drives._tray, once there is one
    void _make_life();
    void _first_show_schedule();
    std::vector<ClosingWorker> _closing_workers();
    void _kill_pools(const std::vector<ClosingWorker>& workers);
    void _clear_thumbs_at_exit();
    void _end_process(int delay_ms);
    void _make_watch_control();
    std::unique_ptr<ReportExporter> report_;
    QPointer<SidePanel> side_panel_;
    // Runs `fire` after `ms` through the seam's wait, else a timer.
    void _later(int ms, std::function<void()> fire);

public:
    // The scan setup dialog's host, made on first use (main_window_setup.cpp).
    SetupBridge& setup_bridge();

private:
    SetupBridge* setup_bridge_ = nullptr;   // a child of the window

public:
    // ---- Background work: tray, watch notices, schedule, handovers (main_window_background.cpp) ----
    TrayController& tray_control() { return *tray_; }
    WatchNotices& watch_notices() { return *watch_notices_; }
    LaunchReceipt& launch_receipt() { return *launch_receipt_; }
    int receive_folders(const QStringList& paths, bool scan = true) override;
    // Shows the window (restored when minimised), raises and activates it.
    void _come_to_front();
    bool check_folders_now() override;
    // When the next scheduled scan runs, in words.
    QString next_scan_text();
    double _wall_now() const;
    bool _decision_open() const;
    int _run_watch_intro(QDialog* dialog);

private:
    friend class BackgroundBridge;
    void _make_background();
    WatchController* _watch_controller_or_null() { return watch_controller_; }
    std::unique_ptr<BackgroundBridge> background_bridge_;
    TrayController* tray_ = nullptr;   // a child of the window
    std::unique_ptr<WatchNotices> watch_notices_;
    std::unique_ptr<ScheduleCheck> sched_check_;
    LaunchReceipt* launch_receipt_ = nullptr;   // a child of the window

public:
    // ---- Detect bar (main_window_look.cpp) -----------------------------------------------
    // The bar of the current tree; null before the first assembly.
    DetectBar* detect_bar() const;
    void _update_detect_bar();
    // Forgets the bar's change signature first, so the chips are built anew.
    void _rebuild_detect_bar();
    plx_models::SetListPtr _detect_bar_source() const;

    // ---- Icon rail and sidebar chrome (main_window_rail.cpp) ------------------------------
    static constexpr int _RAIL_W = 52;
    RailWidgets rail;
    void _sync_rail_state();
    void _sync_rail_progress();
    void _sync_rail_phase();
    void _startup_sidebar_reveal();
    void _sync_sidebar_chrome(bool show);
    void _toggle_sidebar();
    bool _sidebar_is_open() const { return panel._sidebar_open; }

    // ---- Theme, fonts, accent and panel width (main_window_look.cpp) ---------------------
    void _toggle_theme_mode();
    void _sync_theme_btn();
    void _set_theme_mode(const QString& mode, bool persist, bool notify);
    plx_theme::Palette _current_palette() const;
    QString _build_theme_stylesheet() const;
    void _apply_stylesheet(const QString& text);
    // The text size in px of the current font step, raised by the system's
    // text scale.
    int _text_px() const;
    int _sidebar_content_floor() const;
    void _elide_overlong_sidebar_labels(QWidget* panel, int width);
    // The full text of an elided panel label; empty when it is not elided.
    QString _elided_full_text(const QObject* widget) const;
    // The custom accent pair a restyle keeps; none: the palette's own.
    const std::optional<std::pair<QString, QString>>& _custom_accent() const { return look_extra_.accent; }

private:
    struct ElideRecord {
        QString full;
        QString elided;   // empty: shown in full
    };
    struct LookExtra {
        std::optional<std::pair<QString, QString>> accent;
        QHash<const QObject*, ElideRecord> elided;
        bool reveal_done = false;
        bool app_filter_on = false;
        QPointer<QPropertyAnimation> reveal_anim;
        std::pair<QPointer<QPropertyAnimation>, QPointer<QPropertyAnimation>> _sidebar_anim;
    } look_extra_;
    QPointer<DetectBar> detect_bar_;
    void _build_rail_icons();

public:
    // ---- Background passes, group and review views (main_window_passes.cpp) -----------
    // Registers a background pass with the busy overlay (`total` 0: no
    // measure; `worker` may be null); a label some callers pass is not shown.
    void _busy_show(int total = 0, QThread* worker = nullptr);
    void _busy_show(const QString& label, int total, QThread* worker);
    void _busy_update(long long done, long long total);
    void _busy_hide();
    // The panel foot's Stop while the bulk bar has not borrowed it.
    void _busy_stop();
    BusyOverlay& busy_overlay() { return *busy_overlay_; }
    GroupViews& group_views() { return *group_views_; }
    EditedCopies& edited_copies() { return *edited_copies_; }
    bool _apply_group_view(int index) override;
    bool _on_view_combo_activated(int index) override;
    bool _find_edited_copies() override;
    bool _start_ai_glow() override;
    bool _stop_ai_glow() override;
    bool _exit_review_view() override;
    bool _ai_worker_running() override;
    std::optional<std::int64_t> _ai_photos_needing_embedding() override;
    bool _remove_empty_folders_found() override;

private:
    void _make_passes();
    std::unique_ptr<PassesBridge> passes_bridge_;
    std::unique_ptr<BusyOverlay> busy_overlay_;
    GroupViews* group_views_ = nullptr;
    EditedCopies* edited_copies_ = nullptr;

public:
    // ---- Lookups and folder copies (main_window_lookup.cpp) ---------------------------
    FolderCopiesController& folder_copies() { return *folder_copies_; }
    LookupController& lookup() { return *lookup_; }
    std::int64_t _folder_copies_count() override;
    std::int64_t _redundant_folders_count() override;
    bool _show_folder_copies() override;
    bool _show_redundant_folders() override;
    bool _find_copies_of_image() override;

private:
    void _make_lookup();
    std::unique_ptr<LookupBridge> lookup_bridge_;
    FolderCopiesController* folder_copies_ = nullptr;
    LookupController* lookup_ = nullptr;

public:
    // ---- Saved scans (main_window_saved.cpp) ------------------------------------------
    // Made on first use.
    SavedScans& saved_scans();
    void _load_results_action(const std::optional<QString>& path = std::nullopt, bool confirm = true);
    // After an unclean exit, offers the last saved scan once per start (else
    // the reassurance in the warnings strip); the first show calls it.
    void _offer_crash_recovery();
    // A large saved scan is being read: results, scans and removals wait.
    bool _saved_scan_loading() const;

public:
    // ---- The live language switch (main_window_language.cpp) ------------------------------
    // True while a worker, a background pass, a bulk operation or a removal
    // runs: the switch then waits for the next start.
    bool _language_switch_refused() const;
    // Builds the central tree anew in the current language and puts back
    // what the user was looking at; false when refused or failed.
    bool _rebuild_ui_for_language();
    void _stop_live_animations();
    // Runs once the results are rendered again.
    void _restore_after_language_rebuild(const QSet<QString>& marks, const std::optional<ReviewSnapshot>& review);

    // ---- The frameless window's frame (main_window_frames.cpp) -----------------------------
    // Gives a frameless window back its resize edges, caption drag and snap,
    // and remembers the sizes for its first screen; nothing off Windows.
    void _install_window_subclass();
    const std::optional<plx_platform::FrameSizes>& _frame_sizes() const { return frame_sizes_; }

private:
    std::optional<plx_platform::FrameSizes> frame_sizes_;

public:
    // ---- Icons, pointer cursors and accessible names (main_window_dress.cpp) ----------
    // Each may run again: after a language rebuild, the icons after every
    // theme change too. Without icons nothing changes.
    void _apply_icons();
    // The pointing hand over every push button but the title bar's window
    // buttons.
    void _apply_pointer_cursors();
    void _set_accessible_names();
    // The widgets the names go to, in order.
    std::vector<A11yRow> _a11y_rows();

private:
    SavedScansBridge* saved_scans_ = nullptr;   // a child of the window
};

}  // namespace plx_ui
