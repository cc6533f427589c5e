#pragma once
// The live picture of a running scan in the top bar: the rules that decide
// what it says (per-drive rates, a time left that does not flicker, the
// progress band, the number rail and cells, the status pill), kept pure so
// they are tested without widgets, and LiveScanDisplay, which writes them
// into the chrome widgets the top bar made.
//
// GUI thread only.

#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/services/detect_kinds.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;

namespace plx_ui {

struct ScanChrome;
struct ScanLive;
struct ScanModelWidgets;

inline constexpr int SCAN_STEP_COUNT = int(SCAN_STEPS.size());

// ---- Per-drive rates ------------------------------------------------------------------

// Each drive's last rate sample, its rate (none until a full sample) and its
// files analysed in this pass.
struct DriveSampler {
    std::map<QString, std::pair<double, std::int64_t>> seen;   // drive -> (seconds, files done)
    std::map<QString, std::optional<double>> rate;
    std::map<QString, std::int64_t> done;

    // Takes the counts at `now` (monotonic seconds): a new drive gets its
    // first sample and no rate; a drive sampled at least DRIVE_SAMPLE_S ago
    // gets the rate since that sample (never below 0) and a new sample, its
    // first rate only once DRIVE_RATE_MIN_FILES were read or
    // DRIVE_RATE_PROOF_S passed.
    // True when a drive is new or a rate was sampled (what the chips show
    // changed).
    bool note(const std::vector<std::pair<QString, std::int64_t>>& counts, double now);
    void clear();
    // The rates and counts in the kit's form, drives in name order.
    DriveRates rates() const;
    DriveCounts counts() const;
};

// ---- Time left ---------------------------------------------------------------------

// ETA_HYST_FAST when some drive has a rate and every known rate is fast,
// else ETA_HYST_WOBBLY.
double eta_hysteresis(const std::map<QString, std::optional<double>>& rates);

// The time left to show for a raw estimate: its rung, unless the value shown
// (`shown`, 0 for none) still holds because raw lies within shown / (1 + m)
// to shown × (1 + m). Updates `shown`; 0 (and `shown` cleared) for a raw
// value of 0 or less.
std::int64_t quantize_eta(double raw, std::int64_t& shown, double m);

// ---- Band, rail, cells and pill --------------------------------------------------------

// The band's fill for a step (held within 0..3) and the share of it done.
double scan_band_fraction(int step, std::int64_t current, std::int64_t total);

struct RailFacts {
    std::int64_t current = 0;
    std::int64_t total = 0;
    std::int64_t walking = 0;   // files found by the walk so far
    double known = 0.0;         // share of the files already known
    std::int64_t eta = 0;       // seconds shown as time left
    double rate = 0.0;          // files per second
    int workers = 0;            // live processes of the worker's pool
};
// The rail's big, middle and low lines (empty ones are hidden).
std::array<QString, 3> num_rail_lines(const RailFacts& f);

struct CellFacts {
    int folders = 0;
    std::optional<std::int64_t> free_bytes;
    std::int64_t sets = 0;              // sets in the result; 0: the idle cells
    std::optional<std::int64_t> shown;  // set cards on screen, when cards exist
    std::int64_t photos = 0;            // files scanned
    std::int64_t dupes = 0;             // over ordinary sets: members less one
    std::int64_t reviewed = 0;
    std::int64_t unreadable = 0;
    std::int64_t marked = 0;
    std::int64_t marked_bytes = 0;
    std::int64_t reclaim = 0;           // over ordinary sets of two or more
};
std::vector<NumberCellText> num_cells(const CellFacts& f);

struct PillFacts {
    std::int64_t unreadable = 0;
    bool shows_sets = false;
    bool scan_complete = true;
    std::int64_t protected_files = 0;
    bool deep_pending = false;
    std::int64_t marked = 0;
    std::int64_t marked_bytes = 0;
    bool scanning = false;
};
// (text, kind) of the status pill, the first rule that applies.
std::pair<QString, QString> bar_pill_state(const PillFacts& f, bool skip_unread = false);

// ---- The display -----------------------------------------------------------------------

// What the display reads beyond the chrome and the controller's live state;
// an empty function answers nothing (none, 0, false).
struct LiveDisplayDeps {
    std::function<double()> monotonic;                      // seconds; the steady clock when empty
    std::function<int()> live_workers;                      // processes of the worker's current pool
    std::function<CellFacts()> cell_facts;
    std::function<PillFacts()> pill_facts;
    std::function<QStringList()> folders;
    // The last drive probe reported the folder's drive offline.
    std::function<bool(const QString&)> offline;
    // Free bytes of the folder's volume; none when unreadable. QStorageInfo
    // when empty.
    std::function<std::optional<std::int64_t>(const QString&)> free_bytes_of;
    // The scan run window's drive rows, while it is open.
    std::function<void(const DriveRates&, const DriveCounts&)> run_window_drives;
    std::function<void(bool locked)> set_locked_flag;       // the window's and the panel's flag
    std::function<void()> refresh_panes;
    std::function<bool()> scanning;
};

class LiveScanDisplay {
public:
    LiveScanDisplay(ScanChrome& chrome, const ScanLive& live, ScanModelWidgets* widgets, LiveDisplayDeps deps);

    void _set_detection_locked(bool locked);
    void _hero_sub(const QString& text);
    void _set_hero(const QString& big, const QString& small);
    void _note_drive_counts(const std::vector<std::pair<QString, std::int64_t>>& counts);
    void _sync_drive_chips();
    void _clear_drive_chips();
    double _eta_hysteresis() const { return eta_hysteresis(drives.rate); }
    std::int64_t _quantize_eta(double raw) { return quantize_eta(raw, _eta_shown, _eta_hysteresis()); }
    void _sync_scan_band(std::int64_t current = 0, std::int64_t total = 0);
    void _set_band_state(const QString& state);
    void _sync_num_rail(std::int64_t current = 0, std::int64_t total = 0);
    std::vector<NumberCellText> _num_cells();
    void _sync_num_column();
    std::pair<QString, QString> _bar_pill_state(bool skip_unread = false);
    void _sync_bar_pill();
    void _sync_phase_strip();
    std::optional<std::int64_t> _free_space_bytes();
    int _live_worker_count() const;
    void _start_pulse();
    void _stop_pulse();

    DriveSampler drives;
    DriveChips _drive_chips;
    std::int64_t _eta_shown = 0;
    std::map<QString, std::optional<std::int64_t>> _free_space_cache;
    bool _scan_locked = false;

private:
    double now() const;

    ScanChrome& c_;
    const ScanLive& live_;
    ScanModelWidgets* widgets_;
    LiveDisplayDeps d_;
    // The band's last (step, fraction): within a step it never goes back.
    int band_step_ = -1;
    double band_floor_ = 0.0;
};

}  // namespace plx_ui
