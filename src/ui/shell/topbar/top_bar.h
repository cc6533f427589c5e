#pragma once
// The chrome of the main column: the top bar (hero zone, phase strip, key
// figures, the host of the active-filter chips), the action row over its
// progress band, the hidden combos that hold every results choice, the
// results area with its batch bar and empty state, and the result tabs row.
// MainWindow's builders (topbar/*.cpp) fill this struct on every assembly;
// a live language switch makes every widget anew, so each is a QPointer.
//
// GUI thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace plx_ui {
class GlideScrollArea;

class DualRing;
class ElideLabel;
class NumberColumn;
class PhaseTicks;
class ProgressBand;
class ResultTabs;
class ViewSeg;

inline constexpr int TOPBAR_MIN_H = 100;
inline constexpr int PULSE_DOT_PX = 18;
inline constexpr int SEARCH_DEBOUNCE_MS = 250;
inline constexpr int AI_GLOW_DELAY_MS = 600;
inline constexpr long long AI_MAX_PHOTOS = 100'000;

// One hidden combo: the window attribute it stands for, its items (text and
// data) and its tooltip.
struct ComboItem {
    QString text;
    long long data = 0;
};

// The More menu's rows in order: a submenu, a separator, then plain rows.
struct MoreRow {
    const char* key;    // text key; null for the separator
    const char* icon;
    const char* hint;   // shortcut column; null for none
};
inline constexpr MoreRow MORE_ROWS[] = {
    {"more_recent_saved", "clock", nullptr},
    {nullptr, nullptr, nullptr},
    {"help_guide", "help", nullptr},
    {"help_tour", "eye", nullptr},
    {"st_about", "info", nullptr},
    {"check_updates", "refresh", nullptr},
    {"report_problem", "warn", nullptr},
    {"shortcuts", "keyboard", "F1"},
};

// A menu row's text: the label with every "&" doubled, then a tab and the
// hint when there is one.
QString more_row_text(const QString& label, const QString& hint = {});

// The find button's cost hint (empty for none), from what the pass would do.
struct AiCostFacts {
    long long photos = 0;        // scanned files that are not videos
    long long need = 0;          // photos without an image embedding yet
    long long cap_override = 0;  // the process-wide cap; 0: AI_MAX_PHOTOS
    bool no_limits = false;
    int adaptive_workers = 2;
};
QString ai_cost_hint(const AiCostFacts& f);

struct TopBarWidgets {
    // ---- Top bar ----
    QPointer<QFrame> topbar;
    QPointer<ElideLabel> hero;
    QPointer<DualRing> pulse_dot;
    QPointer<ElideLabel> hero_label;
    QPointer<QLabel> stats_label;
    QPointer<QWidget> phase_strip;
    QPointer<PhaseTicks> phase_ticks;
    QPointer<QLabel> phase_word;
    QPointer<QHBoxLayout> _drive_chip_row;
    QPointer<QLabel> pending_pill;
    QPointer<QLabel> phase_label;
    QPointer<NumberColumn> num_box;
    QPointer<QWidget> filter_chips;
    QPointer<QHBoxLayout> _filter_chips_lay;

    // ---- Action row ----
    QPointer<QLineEdit> search_box;
    QPointer<QTimer> _search_timer;
    QPointer<QPushButton> undo_btn;
    QPointer<QPushButton> redo_btn;
    QPointer<QPushButton> deep_btn;
    QPointer<QPushButton> more_btn;
    QPointer<QMenu> _more_menu;
    QPointer<QMenu> _recent_scans_menu;
    QList<QPointer<QAction>> _scan_lock_actions;
    QPointer<QPushButton> settings_btn;
    QPointer<QFrame> action_row;
    QPointer<QHBoxLayout> _action_row_lay;
    int _action_row_slot = 0;
    QPointer<ProgressBand> band;

    // ---- Hidden combos ----
    QPointer<QComboBox> view_combo;
    QPointer<QComboBox> sort_combo;
    QPointer<QComboBox> type_combo;
    QPointer<QComboBox> showsize_combo;
    QPointer<QComboBox> copies_combo;
    QPointer<QComboBox> setsize_combo;
    QPointer<QComboBox> thumb_combo;
    QPointer<QComboBox> date_combo;
    QPointer<QComboBox> minsim_combo;
    QPointer<QComboBox> show_combo;
    QPointer<QComboBox> folder_filter_combo;
    QStringList _view_base_texts;

    // ---- Results area ----
    QPointer<GlideScrollArea> scroll_area;
    QPointer<QWidget> results_host;
    QPointer<QVBoxLayout> results_layout;
    QPointer<QPushButton> _ai_find_btn;
    QPointer<QWidget> _stat_views;
    QPointer<ViewSeg> view_seg;
    QPointer<QFrame> batch_bar;
    QPointer<QLabel> _batch_count_lbl;
    QPointer<QPushButton> batch_apply_btn;
    QString _ai_cost_text;

    // ---- Result tabs row ----
    QPointer<ResultTabs> result_tabs;
    QPointer<QPushButton> result_back_btn;
    QPointer<QWidget> result_tabs_row;

    // What the search box's timer runs; the content filter unless a test
    // puts its own.
    std::function<void()> search_filter;
    // Whether the find button's glow is due (cancelled by an empty result).
    int _ai_glow_ticket = 0;
};

}  // namespace plx_ui
