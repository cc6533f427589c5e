#pragma once
// The bulk bar: lends the window's one progress display (the panel foot's
// progress bar and status line, the band under the action row) and the
// foot's Stop button to one bulk operation at a time that runs on the GUI
// thread (removal, undo, redo, consolidation, restore, the report export),
// and gives them back. A scan or a background pass drives the same widgets
// itself; while one does, the bar is taken and every begin is refused.
//
// Calling order: begin; steps, polling cancelled() between items; then end
// or release. An operation whose begin was refused goes on without the bar.
//
// GUI thread only.

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;

namespace plx_ui {

class ProgressBand;
class ScanProgressBar;

// What the bar reaches of the window; every function must be set.
struct BulkBarParts {
    std::function<ScanProgressBar*()> progress;   // null when not built
    std::function<ProgressBand*()> band;          // null when not built
    std::function<QPushButton*()> stop_button;    // the panel foot's Stop; null when not built
    // Points the Stop button's click at `on_stop`; an empty function gives
    // it back to the background pass's stop.
    std::function<void(std::function<void()> on_stop)> wire_stop;
    std::function<void(const QString& text)> set_status;
    std::function<bool()> scanning;               // a scan runs
    std::function<bool()> busy_worker;            // a background pass holds the display
};

class BulkBar {
public:
    explicit BulkBar(BulkBarParts parts) : parts_(std::move(parts)) {}

    // True while a scan runs, a background pass holds the display, or an
    // operation holds the Stop button (the last not counted with
    // `allow_own_borrow`).
    bool _bar_is_taken(bool allow_own_borrow = false) const;
    // Takes the display for `total` steps (0 counts as 1); false, showing
    // nothing, when it is taken or not built.
    bool _bulk_bar_begin(int total, bool cancellable = false, bool danger = false);
    // `done` steps are finished (the index of the item being started). A lent
    // Stop shows only while no modal window over the window takes its clicks
    // (such a window brings its own cancel).
    void _bulk_bar_step(int done);
    // The lent Stop button's handler: sets the flag, nothing else.
    void _bulk_bar_cancel() { _bulk_cancel = true; }
    bool _bulk_bar_cancelled() const { return _bulk_cancel; }
    // Gives the display back and leaves `key`'s text with {n} in the status
    // line, or clears it for n = 0; a scan's or pass's line is left alone.
    void _bulk_bar_end(const char* key, long long n);
    // Gives the display back without a line; safe without a begin.
    void _bulk_bar_release();

    bool _bulk_cancel = false;
    QString _bulk_band_kind;
    int _bulk_band_total = 1;
    bool _bulk_bar_owns_stop = false;
    QPointer<QPushButton> _bulk_bar_stop_btn;
    std::optional<QString> _bar_owner;   // "export" while the Stop button is lent

private:
    BulkBarParts parts_;
};

}  // namespace plx_ui
