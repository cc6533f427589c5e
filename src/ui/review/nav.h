#pragma once
// NavController: reviewing the results from the keyboard. A highlight moves
// from set card to set card among the visible ones; commands act on the
// highlighted set or on the target file (the file card holding the focus,
// else the set's one marked file, else its first file). The highlight lives
// until the next rendering; a highlighted card that is gone or hidden counts
// as none, so the next move starts again from the first visible set.
//
// GUI thread only.

#include "core/models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QKeyEvent;

namespace plx_ui {

class FileCardView;
class MarkingControls;
class ProtectionHost;
class QuickController;
class RenderController;
class RenderWindow;
class SetCardView;

// The margin kept above and below a highlighted card when it is scrolled to.
inline constexpr int NAV_SCROLL_MARGIN = 60;

// What the controller works with; every pointer must outlive it.
struct NavHosts {
    RenderController* render = nullptr;
    RenderWindow* window = nullptr;   // the results scroll area
    MarkingControls* controls = nullptr;
    ProtectionHost* protection = nullptr;
    QuickController* quick = nullptr;
    // Shows a file in the system file manager; false when it could not.
    std::function<bool(const QString& path)> reveal;
    // Tells the user a file is missing.
    std::function<void(const QString& path)> notify_missing;
    std::function<void(const QString& path)> protect_folder;
};

class NavController : public QObject {
    Q_OBJECT
public:
    explicit NavController(NavHosts hosts, QObject* parent = nullptr);

    // A key the focused widget left to the window; true when taken.
    bool keyPressEvent(QKeyEvent* event);

    // ---- State ----
    SetCardView* _nav_focus_card() const;
    int _nav_idx = -1;
    // A new rendering: nothing is highlighted.
    void _reset_nav();
    std::vector<SetCardView*> _visible_cards() const;
    // The highlighted card's position among `visible`, -1 when none.
    int _nav_index(const std::vector<SetCardView*>& visible) const;
    SetCardView* _focused_set() const;
    FileCardView* _nav_target_card() const;
    plx_models::PhotoPtr _nav_target_photo() const;

    // ---- Moving ----
    void _nav_card(int delta);
    void _nav_step_group(int delta);
    void _nav_next_group() { _nav_step_group(1); }
    void _nav_prev_group() { _nav_step_group(-1); }
    void _nav_highlight(SetCardView* card);

    // ---- On the highlighted set ----
    void _nav_activate();
    void _nav_collapse_next();
    void _nav_select_extras();
    void _nav_keep_best();
    void _nav_compare();
    void _nav_clean_current();

    // ---- On the target file ----
    void _nav_mark_photo();
    void _nav_reveal();
    void _nav_protect();

private:
    // Moves the highlight to the clamped position; null when nothing is visible.
    SetCardView* step_to(int delta);
    void scroll_to(SetCardView* card);
    QString rule() const;

    NavHosts h_;
    QPointer<QWidget> focus_widget_;
    SetCardView* focus_view_ = nullptr;
};

}  // namespace plx_ui
