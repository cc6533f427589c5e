#pragma once
// The settings dictionary's values as the window holds them: every key the
// window restores and collects, read with its default, its truth rule, its
// clamp or fallback and its migration (read_bound), and written back with
// the derivations a save makes (write_bound). No widgets here: the shell
// gathers a BoundSettings from its widgets and attributes, and applies one
// to them step by step.
//
// Reading never throws and never fails: a value of the wrong kind falls back
// as its key's rule says. Pure functions; any thread.

#include "core/json.h"
#include "ui/services/setting_reads.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

// The report bands of the result pane, in order; "found" starts open.
inline constexpr std::array<QStringView, 6> REPORT_BANDS = {u"found", u"sure", u"start", u"scope", u"had", u"run"};
// Items of the result view's combos (the top bar and the filter pane).
inline constexpr int SHOWSIZE_ITEMS = 6;
inline constexpr int FTYPE_ITEMS = 5;
inline constexpr int DATE_ITEMS = 6;
inline constexpr int SORT_ITEMS = 5;
inline constexpr int THUMB_ITEMS = 5;       // four grid sizes and the list view
inline constexpr int THUMB_GRID_SIZES = 4;  // written as "thumb_steps"
// The combos whose custom size filters the settings keep.
inline constexpr std::array<QStringView, 2> CUSTOM_FILTER_COMBOS = {u"showsize_combo", u"setsize_combo"};
inline constexpr int FILTER_RECENT_KEPT = 2;
inline constexpr int SCAN_HISTORY_KEPT = 20;
inline constexpr int CONFIRM_OVER_DEFAULT = 200;
inline constexpr int SCHED_AT_DEFAULT = 540;   // 09:00
inline constexpr int SCHED_AT_MAX = 1439;
inline constexpr int WATCH_INTERVAL_DEFAULT = 15;
inline constexpr int SIDEBAR_USER_MIN = 200;
inline constexpr int SIDEBAR_USER_MAX = 760;
inline constexpr long long CHUNK_DEFAULT = 500;
inline constexpr int CONFIG_CURRENT_VERSION = 3;
inline constexpr long long LEGACY_RAM_MB = 350;   // the old fixed memory per worker

// Caps of the performance values (0 = automatic).
inline constexpr long long PERF_WORKERS_CAP = 64;
inline constexpr long long PERF_CORES_CAP = 64;
inline constexpr long long PERF_RAM_MB_CAP = 65'536;
inline constexpr long long PERF_THUMB_THREADS_CAP = 64;
inline constexpr long long PERF_MAX_FILES_CAP = 100'000'000;
inline constexpr long long PERF_CHUNK_CAP = 1'000'000;
inline constexpr long long PERF_CACHE_MB_CAP = 65'536;

// Every key the window binds, typed, with the window's defaults.
struct BoundSettings {
    // The file types to scan.
    bool photos = false, videos = false, audio = false, documents = false, scan_all_types = false,
         scan_archives = false;
    // View flags.
    bool show_paths = false, show_card_size = true, ungrouped = false;
    // Open state of each report band, in REPORT_BANDS order.
    std::array<bool, REPORT_BANDS.size()> bands_open = {true, false, false, false, false, false};
    // Scope and name filters.
    bool scan_recursive = true, scan_follow_links = false;
    long long min_pixels = 0, changed_days = 0;
    bool skip_cloud = true;
    QStringList skip_globs;
    std::vector<std::pair<QString, QStringList>> folder_skips;   // in the file's order
    plx_json::Object scan_defaults;
    long long scan_defaults_at = 0;
    plx_json::Object scan_setups;
    // Junk finders and removal.
    bool deep_refine = true;
    long long confirm_over = CONFIRM_OVER_DEFAULT;
    QString move_dest;
    bool auto_save_scan = false, auto_consolidate = false;
    bool find_empty_dirs = true, find_zero_byte = true, find_system_junk = true, find_partial = false;
    long long big_file_bytes = 0;
    bool prevent_sleep = true, learn_keep = true, ignore_same_folder = false, exclude_hardlinks = false,
         secure_delete = false, ai_in_scan = true;
    QString rule = QStringLiteral("smart");
    // Size fields in bytes (0 = no bound).
    long long minsize_bytes = 0, maxsize_bytes = 0;
    // Result view.
    int showsize = 0, ftype = 0, date_filter = 0, sort = 0, thumb = 1;
    std::vector<std::pair<QString, plx_json::Object>> filter_custom;
    std::vector<std::pair<QString, std::vector<plx_json::Object>>> filter_recent;
    int action = 0;
    // Detection.
    bool raw_jpeg = false, fname_similar = false;
    QString include_text, exclude_text;
    // The stored default strength as found (every reader clamps it); null: none.
    plx_json::Value default_similarity;
    int similarity = 90;
    // Performance values (0 = automatic), the cosine threshold, the caches.
    long long perf_workers = 0, perf_max_cores = 0, perf_ram_mb = 0, perf_thumb_threads = 0,
              perf_max_files = 0, perf_chunk_size = CHUNK_DEFAULT, perf_cache_mb = 0;
    double ai_cosine = 0.0;
    long long deletion_log_max = 5000;   // 0: the cap in force stays
    // Removal, tray, notices, watch.
    bool cloud_warn = true, backup_zip = false, keep_tree = false, clash_skip = false, tray_always = false;
    bool notif_scan_done = true, notif_bg_only = true, notif_watch = true;
    int watch_interval_min = WATCH_INTERVAL_DEFAULT;
    QString watch_mode = QStringLiteral("auto");
    bool watch_intro_seen = false, tray_min_told = false;
    QSet<QString> watch_baseline;
    // Schedule.
    bool sched_enabled = false;
    int sched_hours = 24;
    long long sched_last = 0;
    QString sched_mode = QStringLiteral("every");
    int sched_day = 0;
    int sched_at = SCHED_AT_DEFAULT;
    // Window.
    int sidebar_width = 0;   // 0: automatic
    bool confirm_delete = true, clear_thumbs_on_exit = false, fast_thumb = true;
    bool mode_auto = false;
    QString geometry;        // Base64
    bool watch_enabled = false;
    int font_size_idx = 1;
};

// The one migration a window makes once: an old file's fixed memory per
// worker becomes automatic. `done` is set by the first read that could
// decide it, and stays set.
struct RamMigration {
    bool done = false;
};

// What a read needs of the process.
struct ReadContext {
    bool realtime_watch = true;   // a real-time change notifier exists
};

// A settings dictionary as the window applies it. Keys whose default is the
// control's current state (the type boxes) and "mode_auto", which only ever
// turns automatic picking on, take `current` where the dictionary does not
// decide them.
BoundSettings read_bound(const plx_json::Object& cfg, const BoundSettings& current, RamMigration& ram,
                         ReadContext context = {});

// The dictionary of `s` as a save writes it, in the tables' order: the size
// presets' indexes beside the byte counts, "thumb_steps", only valid custom
// size records, the setups rebuilt from their map records, the default
// strength clamped to the slider's range, the weekday modulo 7, the time of
// day clamped, the watch signatures sorted (empty beyond WATCH_BASELINE_MAX).
plx_json::Object write_bound(const BoundSettings& s);

// ---- The value rules (also used by the binding's other readers) ----------------

// _int_of and _truth come from ui/services/setting_reads.h.

// The tile-size index for `thumb` and `thumb_steps` (either may be absent).
int _tile_index(const plx_json::Value* thumb, const plx_json::Value* steps);
// The include and exclude texts, with the legacy pattern keys migrated when
// neither new key is present.
std::pair<QString, QString> _pattern_texts(const plx_json::Object& cfg);
// A watch interval snapped to the nearest offered one.
int _snap_watch_interval(long long minutes);
// The last SCAN_HISTORY_KEPT records.
plx_json::Array _history_tail(const plx_json::Array& history);

}  // namespace plx_ui
