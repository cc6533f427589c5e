#pragma once
// The pieces of the results area and the window that belong to a scan's
// life: the frosted scrim over the window while the setup or the run window
// is open, and the placeholder cards shown until the first results arrive.
// The window keeps the widgets; these routines make, place and drop them.
// GUI thread only.

#include <QPointer>

class QVBoxLayout;
class QWidget;

namespace plx_ui {

class ScanScrim;

inline constexpr int SKELETON_CARDS = 3;
inline constexpr int SKELETON_H = 122;
inline constexpr int SKELETON_FADE_MS = 220;

// The stored scrim while its Qt object lives; a deleted one is forgotten.
ScanScrim* _live_scan_scrim(QPointer<ScanScrim>& scrim);

// Off: the scrim hidden. On: over `window`'s central widget below a visible
// child named "TitleBar", with a fresh snapshot, shown and raised; nothing
// when the window has no central widget or is not visible.
void _show_scan_scrim(QWidget* window, QPointer<ScanScrim>& scrim, bool on);

// Three placeholder cards at the top of the results layout, replacing any
// earlier ones; `fade` fades them in.
QWidget* _show_scan_skeletons(QVBoxLayout* results_layout, QWidget* results_host, QPointer<QWidget>& box,
                              bool fade = true);
// The placeholder box taken out, hidden, kept off screen and deleted later.
void _remove_scan_skeletons(QPointer<QWidget>& box);

}  // namespace plx_ui
