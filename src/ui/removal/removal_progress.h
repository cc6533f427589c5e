#pragma once
// The per-file removal's progress as the window shows it: a window-modal
// "Removing files…" dialog with Cancel for a batch of 25 files or more,
// which appears only once the batch has run for 400 ms, and the side
// panel's bulk bar in its danger colour with its Stop, when the bar is free.
// Either one ends the batch after the current file; so does any reason the
// owner adds (a close of the window parked meanwhile). The end leaves
// "{n} moved" or "{n} deleted" in the panel's status line.
//
// GUI thread.

#include "ui/removal/removal_host.h"

#include <QPointer>

#include <functional>
#include <optional>

class QProgressDialog;
class QWidget;

namespace plx_ui {

class BulkBarHost;

inline constexpr int REMOVAL_DIALOG_MIN_FILES = 25;
inline constexpr int REMOVAL_DIALOG_SHOW_MS = 400;
// The dialog's line and value move every this many files.
inline constexpr int REMOVAL_LINE_EVERY = 8;
inline constexpr int REMOVAL_DIALOG_MIN_W = 420;

class RemovalProgressDisplay final : public RemovalProgress {
public:
    // `parent`: the window the dialog is modal over; `bar`: the side
    // panel's bulk bar, or null.
    RemovalProgressDisplay(QWidget* parent, BulkBarHost* bar);
    ~RemovalProgressDisplay() override;

    void set_words(const ProgressWords& words) override { words_ = words; }
    void begin(int total) override;
    Answer tick(const RemovalTick& tick) override;
    void pump() override;
    void finish(int removed, bool move_route) override;

    // How long a batch runs before its dialog shows (tests show it at once).
    void set_show_after_ms(int ms) { show_after_ms_ = ms; }
    // A further reason to stop the batch after the current file.
    void set_stop_requested(std::function<bool()> stop) { stop_requested_ = std::move(stop); }

    // The dialog of the batch under way; null without one.
    QProgressDialog* dialog() const;
    // The bulk bar was lent to the batch under way.
    bool bar_lent() const { return bar_lent_; }

private:
    QWidget* parent_;
    BulkBarHost* bar_;
    ProgressWords words_;
    int show_after_ms_ = REMOVAL_DIALOG_SHOW_MS;
    std::function<bool()> stop_requested_;
    QPointer<QProgressDialog> dialog_;
    bool bar_lent_ = false;
    std::optional<double> started_;   // the bulk clock at begin
};

}  // namespace plx_ui
