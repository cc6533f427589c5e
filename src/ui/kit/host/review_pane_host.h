#pragma once
// What the side panel's review part and its undo lines ask of the results
// review and of the undo stacks. The window implements both over its
// controllers; tests fake them with scripted cards and stacks.
//
// GUI thread only.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_ui {

class SetCardView;

class ReviewPaneHost {
public:
    virtual ~ReviewPaneHost() = default;
    // The built set cards in display order; with `materialize` every card
    // still held as a slot is built first.
    virtual std::vector<SetCardView*> _pane_cards(bool materialize) = 0;
    // Cards held as slots (not built) whose set was reviewed.
    virtual std::int64_t _pane_slots_reviewed() = 0;
    // The card passes the filters in force.
    virtual bool _pane_passes_filters(SetCardView* card) = 0;
    // Marking by rule applies to what is shown; otherwise the guard tells
    // the user why and answers false.
    virtual bool _pane_rule_marks_apply_here() = 0;
    // The key of the keep rule in force.
    virtual QString _pane_rule_key() = 0;
    // Restates the selection summary after marks changed.
    virtual void _pane_marks_changed() = 0;
    // The sets ticked for the batch bar.
    virtual int _pane_ticked_count() = 0;
    // The automatic-mode button exists; switching it on starts automatic
    // marking by the keep rule.
    virtual bool _pane_has_auto_button() = 0;
    virtual void _pane_switch_auto_on() = 0;
    // The cards the keyboard walks (the shown ones, in display order), the
    // highlighted position among them (-1: none), and a move of the
    // highlight by `delta` that scrolls the card into view and focuses it.
    virtual std::vector<SetCardView*> _pane_nav_cards() = 0;
    virtual int _pane_nav_index() = 0;
    virtual void _pane_nav_move(int delta) = 0;

protected:
    ReviewPaneHost() = default;
};

class UndoHistoryHost {
public:
    virtual ~UndoHistoryHost() = default;
    // The files of each undo batch, oldest first, and the time each was
    // pushed (wall seconds; the list may be shorter than the batches).
    virtual std::vector<std::int64_t> _undo_batch_files() const = 0;
    virtual std::vector<double> _undo_batch_times() const = 0;
    // The files of the newest redo batch; none while nothing can be redone.
    virtual std::optional<std::int64_t> _redo_newest_files() const = 0;
    // Undo always takes the newest batch.
    virtual void _undo_newest() = 0;
    virtual void _redo_newest() = 0;

protected:
    UndoHistoryHost() = default;
};

}  // namespace plx_ui
