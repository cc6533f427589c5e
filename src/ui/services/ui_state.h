#pragma once
// The window's process-wide state: the view cells many widgets share (one
// UiState, GUI thread only), the limits the settings rebind (thread-safe:
// background prunes and the deletion log read them), and the background
// threads that must outlive the object that started them.

#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

class QThread;

namespace plx_ui {

// Read and written on the GUI thread only; no lock.
struct UiState {
    // From the start of a scan or deep-analysis pass until it ends; animations
    // that pause during scans read it.
    bool scan_active = false;
    // Monotonic milliseconds of the last wheel event or scroll of the results,
    // and of the last mouse movement the main window saw.
    long long last_scroll_ms = 0;
    long long last_mousemove_ms = 0;
    // View switches mirrored from the settings "show_paths", "show_card_size"
    // and "ungrouped".
    bool show_paths = false;
    bool show_card_size = true;
    bool ungrouped = false;
    bool list_view = false;   // results shown as a list instead of tiles
    // The facts the cards show at the current thumbnail size (or the list's).
    std::span<const QStringView> cur_facts;
    int list_avail = 0;                 // the list's width at the last layout
    std::optional<int> cb_chrome;       // a check box's width beyond its text, measured once
    // The index of the first deletion-log line the history reader read, and
    // the lines in the log.
    std::pair<long long, long long> history_cut{0, 0};
    // Native file and folder pickers open now (see _native_pick).
    int native_pickers = 0;
    // (language, application font, first 64 characters of the style sheet)
    // to the measured width of the list's badge column.
    std::map<std::tuple<QString, QString, QString>, int> badge_need_cache;

    UiState();
};

UiState& ui_state();

// True while a native picker is open.
bool native_picker_up();

// ---- Limits the settings rebind -----------------------------------------------------

// The thumbnail cache cap in bytes: at start a tenth of the free space on the
// data home's disk (200 MiB to 2 GiB), or the user's size in MiB when above 0.
long long THUMB_CACHE_MAX_BYTES();
// The user's thumbnail cache size in MiB ("perf_cache_mb"; 0 automatic).
long long USER_CACHE_MB();
// Sets the user's size, held to 0..USER_CACHE_MB_MAX; the cap follows it (0
// measures the automatic cap afresh).
inline constexpr long long USER_CACHE_MB_MAX = 65'536;
void apply_user_cache_mb(long long mb);

// The deletion log's line limit: 5,000 at start.
int DELETION_LOG_MAX_LINES();
inline constexpr int LOG_MAX_LINES_CAP = 50'000;
// Sets the limit, held to LOG_MAX_LINES_CAP; 0 or less leaves it unchanged.
void set_deletion_log_max_lines(long long lines);

// The file name of the quarantine index in the quarantine folder.
inline constexpr QStringView QUARANTINE_INDEX = u"_origins.json";

// ---- Threads that outlive their starter -------------------------------------------------

// Keeps a started background thread (a drive probe, a results loader, a
// folder-size worker that did not stop in time) alive while it runs, though
// the object that started it goes: the thread loses its parent, is held here
// and is deleted once it has finished. GUI thread only.
void keep_until_finished(QThread* thread);
// The threads held now.
int live_probe_count();

namespace detail {
void reset_limits_for_tests();
}  // namespace detail

}  // namespace plx_ui
