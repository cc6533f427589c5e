#pragma once
// What paged rendering and the selection model need of the window: the
// results area and its layout, the thumbnail queue, the side panel's
// restate, the chrome around the results, the regroup, the notes store and
// the marking-mode buttons. The window implements them; tests fake them.
//
//
// GUI thread only.

#include <QHash>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace plx_ui {
class GlideScrollArea;

class SetCardView;

class RenderWindow {
public:
    virtual ~RenderWindow() = default;
    // The results scroll area, the widget it scrolls and that widget's
    // vertical layout (ending in a stretch); the window rebuilds them on a
    // language change, so they are asked for each time.
    virtual GlideScrollArea* scroll_area() = 0;
    virtual QWidget* results_host() = 0;
    virtual QVBoxLayout* results_layout() = 0;

    // ---- Thumbnails ----
    // Drops the decodes queued for cards about to go.
    virtual void _cancel_pending_thumbs() = 0;
    // Drops the thumbnail pool's jobs that have not started.
    virtual void _clear_thumb_pool() = 0;
    // Restarts the lazy thumbnail timer with `ms`.
    virtual void _restart_lazy_timer(int ms) = 0;

    // ---- Chrome around the results ----
    virtual void _set_results_chrome_visible(bool on) = 0;
    virtual void _update_detect_bar() = 0;
    // Measures the width list rows may take into the shared list width.
    virtual void _measure_list_width() = 0;
    // Keyboard navigation forgets its position.
    virtual void _reset_nav() = 0;
    // The side panel's restate: folder-copy hint, folder filter and counts,
    // result pane, panes, panel foot, sidebar width and number column.
    virtual void _restate_panel() = 0;
    // The footer forgets the last removal's notice.
    virtual void _drop_last_removal() = 0;
    // Unticks every set's batch box and hides the batch bar.
    virtual void _reset_batch_bar() = 0;
    // Aborts a running regroup; true when one was aborted. Then the window
    // forgets the pending strength and empties a "Regrouping…" sub-line.
    virtual bool _abort_regroup() = 0;
    virtual void _after_regroup_abort() = 0;

    // ---- Card wiring the window serves ----
    virtual void _protect_folder_path(const QString& path) = 0;
    virtual void _unprotect_folder_path(const QString& path) = 0;
    // Restarts the notes flush timer after a card's note changed.
    virtual void _on_note_committed(SetCardView* card) = 0;
    // Runs the power-selection dialog modally over the window.
    virtual void _run_power_select() = 0;
};

// The marking mode's two hidden buttons and the keep-rule combo.
class MarkingControls {
public:
    virtual ~MarkingControls() = default;
    // Automatic exactly when the auto button is checked.
    virtual bool _auto_checked() const = 0;
    // Checking one button unchecks the other.
    virtual void _check_auto() = 0;
    virtual void _check_manual() = 0;
    // The keep rule at the combo's index.
    virtual QString _rule_key() const = 0;
    virtual void _set_rule_enabled(bool on) = 0;
};

// The notes of the sets, by note key (a member's normalised path key).
class NotesStore {
public:
    virtual ~NotesStore() = default;
    virtual QHash<QString, QString>& _notes_store() = 0;
};

}  // namespace plx_ui
