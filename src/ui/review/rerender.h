#pragma once
// What the bulk render lifts and restores of the window while it builds
// every remaining page in one call: the window's application-wide event
// filter, the status line, the parent of its progress dialog, the
// virtualisation pass it runs at its end and the replay of the worker
// results parked meanwhile. The window implements it; tests fake it.
//
// GUI thread only.

#include <QString>

class QWidget;

namespace plx_ui {

// Above this many sets still to build the bulk render shows a cancellable
// progress dialog; above the second, a line in the status bar.
inline constexpr int DRAIN_DIALOG_ABOVE = 120;
inline constexpr int DRAIN_STATUS_ABOVE = 60;
// The dialog shows only once the work has lasted this long.
inline constexpr int DRAIN_DIALOG_AFTER_MS = 400;
// Destroyed cards are deleted, and Cancel looked for, every this many steps.
inline constexpr int DRAIN_FLUSH_EVERY = 8;
// The dialog is updated (and lets events through) at most this often.
inline constexpr int DRAIN_UPDATE_MS = 50;
// The drain's virtualisation pass runs after every this many pages: each
// pass lays the whole list out, so running it after every page made a set's
// cost grow with the list; a few pages more between passes add only a few
// dozen built cards.
inline constexpr int DRAIN_PASS_EVERY_PAGES = 4;
// The thumbnail timer after the drain.
inline constexpr int DRAIN_THUMBS_MS = 60;

class BulkRenderHost {
public:
    virtual ~BulkRenderHost() = default;
    // Takes the window's application-wide event filter off; false when it
    // could not (it is then not put back either).
    virtual bool _lift_event_filter() = 0;
    virtual void _restore_event_filter() = 0;
    virtual void _set_status_line(const QString& text) = 0;
    // The window the progress dialog is modal to.
    virtual QWidget* _drain_dialog_parent() = 0;
    virtual void _virtualize_pass() = 0;
    // Applies the worker results parked while the drain ran.
    virtual void _replay_parked_results() = 0;
};

}  // namespace plx_ui
