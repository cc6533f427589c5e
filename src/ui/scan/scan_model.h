#pragma once
// The scan model: one hidden widget of the main window (object name
// "ScanModel") that owns the widgets holding the next scan's options and the
// folder list. They are the one place those options live while the program
// runs: the scan start reads them, the settings binding restores and collects
// them, and the setup dialog and the side panel's panes mirror them or borrow
// (re-parent) them while they are open.
//
// The window keeps every widget in a ScanModelWidgets. Each pointer is a
// QPointer: a borrower may outlive a rebuild, and a rebuild (the live
// language switch) replaces the host and every widget in it, after which the
// struct points at the new ones. Readers test a pointer before use.
//
// GUI thread only.

#include "ui/kit/animated.h"
#include "ui/kit/labels.h"
#include "ui/kit/small_controls.h"
#include "ui/services/settings_values.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <utility>

namespace plx_ui {

class ResultsHost;
class ScanModelHost;

// The slider's range; NORMAL_SIM_PCT (settings_values.h) is the balanced
// strength used wherever no strength is known.
inline constexpr int STRENGTH_MIN = 70;
inline constexpr int STRENGTH_MAX = 100;

struct ScanModelWidgets {
    QPointer<QWidget> host;   // the hidden "ScanModel" widget; the window's scan_model_widget

    // Folders, placed in the host in this order: choose, recent, protect,
    // the list, add drive, add archive, sub-folders, clear.
    QPointer<QPushButton> choose_btn;
    QPointer<QPushButton> recent_btn;
    QPointer<QPushButton> protect_btn;
    QPointer<QListWidget> folders_list;
    QPointer<QPushButton> clear_folders_btn;   // hidden
    QPointer<QPushButton> subfolders_btn;      // disabled
    QPointer<QPushButton> add_drive_btn;
    QPointer<QPushButton> add_archive_btn;

    // The folder watch, placed after the folders.
    QPointer<ToggleSwitch> watch_cb;
    QPointer<ClickableLabel> watch_label;
    QPointer<ElideLabel> watch_hint;           // hidden
    QPointer<QPushButton> watch_now_btn;       // hidden

    // File types: unplaced, unchecked at build.
    QPointer<QCheckBox> photos_cb;
    QPointer<QCheckBox> videos_cb;
    QPointer<QCheckBox> audio_cb;
    QPointer<QCheckBox> documents_cb;
    QPointer<QCheckBox> allfiles_cb;
    QPointer<QCheckBox> archives_cb;

    // The strength box ("StrengthBox", unplaced: the side panel shows it).
    QPointer<QWidget> _strength_box;
    QPointer<QLabel> sim_value;
    QPointer<QSlider> slider;                  // 70..100, 90 at build
    QPointer<QLabel> _slow_hint;               // empty, hidden
    QPointer<QWidget> _regroup_row;            // hidden
    QPointer<DualRing> _regroup_spin;
    QPointer<QLabel> _regroup_note;
    QPointer<QPushButton> apply_strength_btn;  // hidden

    // Detection boxes, placed after the watch.
    QPointer<QCheckBox> force_rescan_cb;       // not a setting: ticked for one forced scan
    QPointer<QCheckBox> raw_jpeg_cb;           // checked at build
    QPointer<QCheckBox> fname_cb;              // checked at build

    // Size and name fields, placed after the detection boxes.
    QPointer<QLineEdit> minsize_edit;
    QPointer<QComboBox> minsize_unit;
    QPointer<QLineEdit> maxsize_edit;
    QPointer<QComboBox> maxsize_unit;
    QPointer<QLineEdit> include_edit;
    QPointer<QLineEdit> pattern_edit;          // the exclude patterns

    // Keeper mode and rule, unplaced. auto_btn and manual_btn are an
    // exclusive pair: exactly one is checked.
    QPointer<QPushButton> auto_btn;
    QPointer<QPushButton> manual_btn;
    QPointer<QComboBox> rule_combo;            // RULES in order; item data the rule key

    QPointer<QPushButton> clear_cache_btn;     // last in the host

    // Set while one button of the pair mirrors the other's toggle.
    bool _seg_sync = false;
};

// What the build needs to know of the process.
struct ScanModelSetup {
    bool video_decoder = true;   // false: the videos box warns that only byte copies are found
    bool packaged = true;        // false: a development run from source
};

// Builds the host as a hidden child of `window` with every widget, fills
// `w` and answers the host. A host that `w` already holds (a rebuild) is
// detached from the window and deleted later with its widgets. The widgets'
// signals reach `host` and `results`; both must outlive the widgets (the
// window is both).
QWidget* build_scan_model(QWidget* window, ScanModelWidgets& w, ScanModelHost& host, ResultsHost& results,
                          ScanModelSetup setup = {});

// Puts the borrowed folder widgets back into the host's layout: each of
// choose, add drive, add archive, recent, clear, sub-folders and the list
// whose parent is no longer the host is appended.
void reclaim_scan_widgets(ScanModelWidgets& w);

// Sets `target` to the opposite of `state` unless a mirror runs already
// (w._seg_sync), clearing the guard again even when that fails.
void _mirror(ScanModelWidgets& w, QPushButton* target, bool state);

// The keep-rule combo is enabled exactly while no scan runs.
void _sync_rule_combo_enabled(ScanModelWidgets& w, const ScanModelHost& host);

// "Loose" (at most 82), "Strict" (at least 93) or "Balanced", a middle dot
// and the percent: the strength label's text.
QString strength_value_text(int value);

// A strength from a stored or picked value: none gives NORMAL_SIM_PCT; a
// number is cut toward zero and a text of digits read as one; anything that
// is not a whole number gives NORMAL_SIM_PCT. Held within `bounds` (the
// slider's range) when they are given, else returned as read.
int _clamp_strength(const QVariant& raw, std::optional<std::pair<int, int>> bounds);

}  // namespace plx_ui
