#pragma once
// The icon rail that stands in the left column while the side panel is
// collapsed: made by each assembly, so every pointer may go null when a
// rebuild deletes the old tree.

#include "ui/theme/palette.h"

#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace plx_ui {

class DualRing;

// The scan step icons of the rail, one per scan step.
inline constexpr const char16_t* RAIL_PHASE_ICONS[] = {u"folder", u"image", u"compare", u"zoom"};

struct RailWidgets {
    QPointer<QPushButton> rail_expand;
    QPointer<QPushButton> rail_settings;
    QPointer<DualRing> rail_spin;
    QPointer<QLabel> rail_phase;
    QPointer<QProgressBar> rail_prog;
    QPointer<QLabel> rail_pct;
    QPointer<QPushButton> rail_stop_btn;
    QPointer<QPushButton> rail_scan_btn;
};

}  // namespace plx_ui
