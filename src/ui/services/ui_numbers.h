#pragma once
// The one definition of the window's motion timings, layout numbers and
// counts. Widgets and windows read them from here; none keeps a copy.

#include <QEasingCurve>
#include <QEvent>

namespace plx_ui {

// ---- Motion (milliseconds unless said) ---------------------------------------------

inline constexpr int M_PANEL_MS = 320;        // the side panel's slide and start-up reveal
inline constexpr int M_SPIN_MS = 900;         // one turn of the dual-ring spinner
inline constexpr int M_SWITCH_MS = 140;       // the toggle switch's knob
inline constexpr int M_THEME_FADE_MS = 220;   // the cross-fade of a theme change
inline constexpr int M_GLIDE_MS = 180;        // the results area's gliding scroll
inline constexpr int FADE_MS = 180;           // a widget's fade-in
inline constexpr int NUM_FADE_MS = 200;       // the number column's cells
inline constexpr int BREATH_CYCLES = 6;       // cycles of the breathing glow

// The easing of moving and sliding animations: a cubic Bezier from (0, 0) to
// (1, 1) through (0.22, 1.0) and (0.36, 1.0), which leaves fast and settles
// slowly; Qt's out-quint curve should that not be made. Made once.
const QEasingCurve& EASE_MOVE();
// The curve itself, for tests and for the first call of EASE_MOVE.
QEasingCurve make_ease_move();

// ---- Layout (pixels unless said) -----------------------------------------------------

inline constexpr int DOCK_AIR_H = 14;   // outer margins around the results area's action row
inline constexpr int DOCK_AIR_V = 8;
inline constexpr int DOCK_PAD_H = 8;    // inner margins of the action row
inline constexpr int DOCK_PAD_V = 7;
inline constexpr int DOCK_NAV_GAP = 2;  // between the undo and redo buttons
inline constexpr int ACTION_BTN_MIN_W = 64;
// An empty state's call-to-action button may be its natural width plus this,
// or CTA_MIN_MAX_W when that is more.
inline constexpr int CTA_HEADROOM = 48;
inline constexpr int CTA_MIN_MAX_W = 240;
inline constexpr int cta_max_width(int natural_width) {
    return natural_width + CTA_HEADROOM > CTA_MIN_MAX_W ? natural_width + CTA_HEADROOM : CTA_MIN_MAX_W;
}
inline constexpr int CHIP_ROW_H = 30;           // the detection bar's chip area is 4 more
inline constexpr int FOLDER_ROW_H = 26;         // least row height of the folder list (5 rows at most)
inline constexpr int SIDEBAR_AUTOFIT_MAX_W = 520;
// The side panel elides a check box's or button's label to the panel width
// less SIDEBAR_TEXT_CHROME and twice SIDEBAR_BTN_PAD_X, never below 80.
inline constexpr int SIDEBAR_BTN_PAD_X = 12;
inline constexpr int SIDEBAR_TEXT_CHROME = 38;
inline constexpr int sidebar_label_width(int panel_width) {
    const int w = panel_width - SIDEBAR_TEXT_CHROME - 2 * SIDEBAR_BTN_PAD_X;
    return w > 80 ? w : 80;
}
inline constexpr int LIST_PREVIEW = 8;      // items a message lists before summing up the rest
inline constexpr int FOLDER_BTN_CHARS = 20; // folder names on the mark-in-folder buttons
inline constexpr int FOLDER_KEY_ROLE = Qt::UserRole + 1;   // a removal folder row's comparison key

// ---- Counts and timings of the main window ---------------------------------------------

inline constexpr int TOAST_QUEUE_MAX = 3;
// Seconds between two hang watchdog ticks, and the heartbeat age of a stall.
inline constexpr double HANG_THRESHOLD = 4.0;
inline constexpr double HANG_NOTICE_SECS = 2 * HANG_THRESHOLD;   // the shortest stall the window reports
inline constexpr double AI_SECS_PER_PHOTO = 0.151;
inline constexpr double AI_COST_WORTH_SAYING = HANG_THRESHOLD;   // no cost hint below this estimate
inline constexpr double DRIVE_SAMPLE_S = 2.0;
// A drive's first rate needs this many files read since its first sample, or
// this long: a drive with next to nothing to read (a re-scan the cache
// answers) is not measured, so not called slow.
inline constexpr std::int64_t DRIVE_RATE_MIN_FILES = 8;
inline constexpr double DRIVE_RATE_PROOF_S = 10.0;
inline constexpr double ETA_HYST_FAST = 0.1;
inline constexpr double ETA_HYST_WOBBLY = 0.35;
inline constexpr int LOG_SETS_PER_BATCH_CAP = 1000;

// The AI cost estimate in whole seconds: photos × AI_SECS_PER_PHOTO over the
// workers, where the workers are the adaptive count held between 2 and the
// number of photos.
long long ai_cost_seconds(long long photos, int adaptive_workers);

// ---- Event types of the main window's event filter ---------------------------------------

inline constexpr QEvent::Type EV_MOUSEMOVE = QEvent::MouseMove;
inline constexpr QEvent::Type EV_WHEEL = QEvent::Wheel;
inline constexpr QEvent::Type EV_TOOLTIP = QEvent::ToolTip;
inline constexpr QEvent::Type EV_SHOW = QEvent::Show;

}  // namespace plx_ui
