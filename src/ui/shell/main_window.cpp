// MainWindow: construction in its fixed order and the timers it starts.

#include "ui/shell/main_window.h"
#include "ui/automation/watch_controller.h"
#include "ui/automation/schedule.h"
#include "ui/automation/watch_notices.h"
#include "ui/shell/background_bridge.h"
#include "ui/services/notes_store.h"
#include "ui/shell/removal_bridge.h"

#include "core/data_home.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "store/preference_db.h"
#include "ui/kit/action_logger.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/results/thumb_job.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/hang_watchdog.h"
#include "ui/services/running_mark.h"
#include "ui/services/settings_file.h"
#include "ui/services/thumb_cache.h"
#include "ui/shell/boot_settings.h"
#include "ui/shell/bulk_bar.h"
#include "ui/shell/filter_bridge.h"
#include "ui/shell/notices.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/lookup_bridge.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/passes_bridge.h"
#include "ui/shell/scan_bridge.h"
#include "ui/shell/view_bridge.h"
#include "ui/shell/watch_bridge.h"
#include "ui/shell/shortcuts.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThreadPool>
#include <QTimer>

namespace plx_ui {

// Defaulted here rather than in the header, as destroying the owned preference store needs the
// full PreferenceDB type included above.
RemovalState::RemovalState() = default;
RemovalState::~RemovalState() = default;
RemovalState::RemovalState(RemovalState&&) noexcept = default;
RemovalState& RemovalState::operator=(RemovalState&&) noexcept = default;

// Runs in dependency order: language, palette and stored lists first, then the controllers and
// timers, then the widget tree, and only then the full settings restore, the event filter,
// shortcuts and icons. Moving a step up can make it reach for a controller or widget that is still
// null.
MainWindow::MainWindow(MainWindowSeams seams) : seams_(std::move(seams)) {
    setWindowTitle(plx_i18n::tr("app_full_name"));
    setMinimumSize(_screen_bounded(MIN_DESIGN_W, MIN_DESIGN_H));
    resize(_screen_bounded(FIRST_W, FIRST_H));
    setAcceptDrops(true);

    // This dictionary is used twice: for the few boot values needed before any widget exists, and
    // again for the full restore after the assembly.
    look._boot_cfg = load_config();
    BootSettings boot = read_boot_settings(look._boot_cfg);

    plx_i18n::set_language(boot.language);
    look._language = boot.language;
    _apply_layout_direction();

    look._theme_mode = boot.theme_mode;
    look._high_contrast = boot.high_contrast;
    _apply_palette_for_mode(false);
    // The palette was set without a restyle, so the stylesheet is built here only for high
    // contrast or light mode; otherwise the sheet already in place stays.
    if (look._high_contrast || look._theme_mode == QLatin1String("light")) _apply_theme_stylesheet();

    // Only switches the reduction on; a stored false leaves the current value as it is.
    if (boot.reduce_motion) REDUCE_MOTION().set(true);
    _sync_combo_animation();

    look._seen_intro = boot.seen_intro;
    // Read before this run writes its own mark, which would hide the last one.
    look._last_exit_clean = !_session_mark_present();
    _mark_session_open();

    // The lists are moved out of boot, so nothing further down may read them from there.
    lists.folders = std::move(boot.folders);
    lists.protected_dirs = std::move(boot.protected_dirs);
    lists.protected_files = std::move(boot.protected_files);
    lists.recent_folders = std::move(boot.recent_folders);
    lists.saved_scans = std::move(boot.saved_scans);
    lists.recent_dests = std::move(boot.recent_dests);
    lists._watch_types = std::move(boot.watch_types);
    lists.scan_history = std::move(boot.scan_history);
    scan._scanning = false;
    ProtectionSeams protection_seams;
    protection_seams.run_dialog = seams_.run_protection_dialog;
    protection_seams.has_sets_on_show = [this] { return _has_sets_on_show(); };
    protection_seams.refresh_rules_pane = [this] { side_panel()._refresh_rules_pane(); };
    protection_ = std::make_unique<ProtectionController>(
        ProtectionLists{lists.protected_dirs, lists.protected_files, lists._prot_file_keys}, scan_model, *this, *this,
        *this, *this, this, std::move(protection_seams));
    _make_life();
    _make_folder_controllers();

    _build_tray();

    try {
        removal._pref_db = std::make_unique<plx_cache::PreferenceDB>(plx_const::PREF_DB_PATH());
    } catch (const std::exception& e) {
        // Nothing is learned this run; no message, as a missing store is normal.
        PLX_DEBUG("preference store not opened: %1", QString::fromUtf8(e.what()));
        removal._pref_db.reset();
    }
    // Also runs when the store failed to open, and then hands on a null store.
    _refresh_learn_weights();

    _make_timers();
    _make_review();
    _make_quick();
    _make_filters();
    _make_scan_control();
    _make_watch_control();
    _install_raise_watch();

    // Tests the optional, not the pointer inside it: a seam that holds null means no watchdog, not
    // the process's own.
    watchdog_ = seams_.watchdog ? *seams_.watchdog : watchdog();
    StallSource* stalls = seams_.stalls;
    // A stall source from the seams wins over the watchdog. With neither, stalls stays null and no
    // heartbeat timer is made.
    if (!stalls && watchdog_) {
        own_stalls_ = std::make_unique<WatchdogStallSource>(*watchdog_);
        stalls = own_stalls_.get();
    }
    notices_ = new NoticeController(this, {stalls, seams_.asker, seams_.toast_later});
    if (stalls) {
        timers._hb_timer = new QTimer(this);
        connect(timers._hb_timer, &QTimer::timeout, this, &MainWindow::_heartbeat);
        timers._hb_timer->start(HEARTBEAT_MS);
    }
    // destroyed() is emitted from the QObject base destructor, when this class's members are
    // already gone, so the lambda holds its own copy of the pointer.
    if (HangWatchdog* wd = watchdog_) connect(this, &QObject::destroyed, [wd] { wd->disarm(); });

    PLX_INFO("MainWindow init — Qt %1, pid=%2", QString::fromLatin1(qVersion()),
             QCoreApplication::applicationPid());
    sync_thumb_dpr(nullptr);

    look._frameless = seams_.frameless.value_or(frameless_chrome());
    // Changing window flags hides a window that is already visible, so this belongs before the
    // first show.
    if (look._frameless) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        _go_frameless(this);
    }

    _assemble_central();
    // Follows the assembly so that the restored values have widgets to go to.
    _restore_settings(look._boot_cfg);

    look._panes_ready = true;
    // An empty variable counts as unset; with any other value all panes in PANE_FILLERS are built
    // now.
    if (!qEnvironmentVariableIsEmpty("PLX_EAGER_PANES"))
        for (const char16_t* key : PANE_FILLERS) _ensure_pane(QStringView(key));

    _install_session_end_hooks();
    qApp->installEventFilter(this);
    look_extra_.app_filter_on = true;
    if (QObject* logger = install_ui_action_logger_if_asked()) {
        drives._ui_action_logger = logger;
        PLX_INFO("UI-action logging ENABLED (PLX_UI_LOG=1)");
    }

    _install_shortcuts();
    _apply_icons();
    _apply_pointer_cursors();
    _setup_animations();
    _update_summary();
}

// Members are destroyed after this body, and the remaining child objects later still, in the base
// destructors. Whatever calls back into the window or writes its fields must therefore be ended
// here, while both are intact.
MainWindow::~MainWindow() {
    // A running scan ends before the state its slots write goes.
    delete scan_controller_;
    scan_controller_ = nullptr;
    if (watch_controller_) watch_controller_->shut_down();
    // The scan model's widgets call the window back through its host
    // interfaces: they go while the window is still whole.
    delete scan_model.host.data();
    // Cards made later must not queue on a pool that is going away.
    ThumbnailCard::enqueue_loader = nullptr;
    if (central._thumb_signals) central._thumb_signals->epoch.fetch_add(1);
    // Its destroyed() slot writes this window's fields: it goes while they exist.
    delete theme_btn_;
}

QSize MainWindow::_screen_bounded(int w, int h) const {
    return plx_ui::_screen_bounded(w, h, seams_.available_area ? seams_.available_area : primary_available_area);
}

const std::vector<QShortcut*>& MainWindow::shortcuts() const {
    // Gives the returned reference something lasting to point to before the shortcuts are made.
    static const std::vector<QShortcut*> none;
    return shortcut_controller_ ? shortcut_controller_->shortcuts() : none;
}

// Makes the window's recurring and one-shot timers as its children. Only the schedule check (every
// 120 s) and the drive probe (every 8 s) start here.
void MainWindow::_make_timers() {
    const auto timer = [this](bool single_shot, int interval_ms, void (MainWindow::*slot)()) {
        auto* t = new QTimer(this);
        t->setSingleShot(single_shot);
        // A negative interval means not set: the timer keeps Qt's default of 0 ms, so whoever
        // starts it must supply the wait.
        if (interval_ms >= 0) t->setInterval(interval_ms);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    // The watch interval is set when watching starts.
    timers._watch_timer = timer(false, -1, &MainWindow::_watch_tick);
    // Runs the same slot as the watch timer, but once per start. Starting it again while it waits
    // begins the wait anew, so a burst of changes can end in a single tick.
    timers._fs_debounce = timer(true, FS_WATCH_SETTLE_MS, &MainWindow::_watch_tick);
    timers._sched_timer = timer(false, SCHED_CHECK_MS, &MainWindow::_sched_tick);
    timers._sched_timer->start();
    timers._lazy_timer = timer(true, -1, &MainWindow::_lazy_load_visible);
    timers._list_relayout_timer = timer(true, -1, &MainWindow::_relayout_list_columns);
    scan.worker.clear();
    drives._drive_probe.clear();
    timers._drive_timer = timer(false, DRIVE_PROBE_MS, &MainWindow::_start_drive_probe);
    timers._drive_timer->start();
}

bool MainWindow::_removal_running() const {
    // A busy host from the seams replaces the window's own answer entirely; the two are not
    // combined.
    return seams_.busy ? seams_.busy->_removal_in_progress() : _removal_in_progress();
}

}  // namespace plx_ui
