#pragma once
// The empty state of the results area: a large icon, a text, a sub-line and
// up to two action buttons, with the first-run calls to action kept hidden
// while a scan's own empty state shows. The buttons are made once and
// rewired for each state, so a button never answers an earlier state's slot.
// Texts are plain: they may carry folder names. GUI thread only.

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace plx_ui {

// The empty-state buttons are at least this wide; a longer text gets its
// size hint plus EMPTY_ACTION_PAD.
inline constexpr int EMPTY_ACTION_MIN_W = 200;
inline constexpr int EMPTY_ACTION_PAD = 32;
// The first-run calls to action are at most max(240, natural width + headroom).
inline constexpr int CTA_MIN_W = 240;
inline constexpr int _CTA_HEADROOM = 48;

// The further arguments of _set_empty; an action shows only with a text and
// a slot.
struct EmptyArgs {
    QString sub;
    QString action;
    std::function<void()> action_slot;
    QString action_icon = QStringLiteral("refresh");
    QString action2;
    std::function<void()> action2_slot;
    QString action2_icon = QStringLiteral("plus");
};

class EmptyStatePanel : public QFrame {
public:
    explicit EmptyStatePanel(QWidget* parent = nullptr);

    QLabel* empty_icon;
    QLabel* empty_label;
    QLabel* empty_sub;
    // First-run calls to action; their owners fill and show them.
    QPushButton* empty_cta;
    QPushButton* pictures_cta;
    QPushButton* wizard_cta;
    QPushButton* empty_action;
    QPushButton* empty_action2;
    bool _empty_action_wired = false;
    bool _empty_action2_wired = false;
    // Shows the state a window greets with before any scan (the first-run
    // state, or its owner's own while folders are listed); _set_empty clears
    // it, so a scan's own states are never mistaken for it.
    bool start_state = false;
};

// (Re)wires one action button: the earlier slot dropped, then with a text
// and a slot the text, the icon in `ink`, the width rule and the slot, shown;
// otherwise hidden.
void _wire_empty_action(QPushButton* btn, bool& flag, const QString& text, const std::function<void()>& slot,
                        const QString& icon, const QString& ink);

// Shows the empty state on the panel; nothing without one.
void _set_empty(EmptyStatePanel* panel, const QString& icon, const QString& text, const EmptyArgs& args = {});

// The state of a window that has not scanned yet: the search icon, the welcome
// text with the drag hint, and the three calls to action (the pictures one only
// when that folder exists). The owner connects the calls to action.
void _show_first_run(EmptyStatePanel* panel, bool pictures);

}  // namespace plx_ui
