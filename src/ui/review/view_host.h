#pragma once
// What the view state, the set order and the footer need of the window: the
// sort combo, the result tabs row and its back button, the review label, the
// re-render that keeps marks, the view exits, the settings save, the footer
// widgets and the removal's entry points. The window implements them; tests
// fake them.
//
// GUI thread only.

#include "ui/kit/widget_helpers.h"

#include <QString>

#include <optional>
#include <vector>

namespace plx_ui {

class FooterBar;
class SetCardView;

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // The sort combo's index.
    virtual int _sort_index() const = 0;
    // The result tabs row shows `index` (-1: none) without emitting its
    // change; nothing when the row does not exist.
    virtual void _set_result_tab_index(int index) = 0;
    virtual void _set_back_visible(bool on) = 0;
    // The current sets rendered again with their marks, keepers and review
    // state; `panel` false leaves the side panel alone.
    virtual void _rerender_preserving_marks(bool panel) = 0;
    virtual void _restate_dup_hero() = 0;
    // Leaves the review view on show; shows the combo's view again.
    virtual void _exit_review_view() = 0;
    // Shows the view combo's view (index 0: the duplicate sets).
    virtual void _apply_group_view() = 0;
    // Writes the whole settings; false when they could not be saved.
    virtual bool _save_settings_now() = 0;
    virtual void _set_review_text(const QString& text) = 0;
    // The "Show" filter's key: "reviewed", "unreviewed", … ; nothing when off.
    virtual std::optional<QString> _show_filter_key() const = 0;
    // Gives the card the keyboard highlight.
    virtual void _nav_highlight(SetCardView* card) = 0;
};

// What the user chose in the action chooser for marked singles.
struct ActionChoice {
    QString verb;          // "delete", "move", "copy", "zip"
    QString destination;   // empty: none chosen
};

class FooterHost {
public:
    virtual ~FooterHost() = default;
    // The footer's widgets; null before the footer is built.
    virtual FooterBar* _footer() = 0;
    // The automatic deep check of the last scan has not finished.
    virtual bool _deep_refine_pending() const = 0;
    virtual bool _can_undo() const = 0;
    // The detect bar's active chip, for the preview's memo.
    virtual std::optional<QString> _active_chip_key() const = 0;
    virtual int _protected_count() const = 0;
    // The side panel's marked bar and review rows, the header's pill and its
    // number column follow the new totals.
    virtual void _after_summary() = 0;
    // While a scan runs: the pending pill, status label and footer repainted now.
    virtual void _repaint_scan_chrome() = 0;
    // The removal of the marked files; `cards` preselected when given.
    virtual void delete_selected(const std::vector<InfoRef>* cards = nullptr, bool force_move = false,
                                 bool allow_last = false) = 0;
    // The action chooser for marked singles; nothing when cancelled.
    virtual std::optional<ActionChoice> _choose_action(const std::vector<InfoRef>& cards, const QString& noun) = 0;
    virtual void _set_move_destination(const QString& folder) = 0;
    // Copies or zips the files out (verbs "copy", "zip").
    virtual void _save_out(const std::vector<InfoRef>& cards, const QString& verb, const QString& destination) = 0;
    virtual void undo_last() = 0;
    virtual void _show_history() = 0;
};

}  // namespace plx_ui
