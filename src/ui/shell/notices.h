#pragma once
// Notices of the main window: the one toast call every feature reports
// through, the warnings strip that keeps each distinct issue until the user
// dismisses it, and the heartbeat that turns a GUI stall or an unhandled
// error into a strip entry.
//
// The decisions are plain state (ToastBook, WarningList) tested without
// widgets; NoticeController applies them to real Toast widgets and to the
// strip's widgets. GUI thread only. Nothing here raises to its caller: a
// failure inside toast, _show_warning, _dismiss_warnings or
// _show_warning_details is logged at debug level and the notice is dropped.

#include "ui/kit/host/toast_host.h"
#include "ui/kit/toast.h"
#include "ui/services/ui_numbers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace plx_ui {

class Asker;
class HangWatchdog;

// One notice: its text, kind ("info", "success", "warning", "error"), the
// label of its action button and what that button runs.
struct ToastEntry {
    QString text;
    QString kind = QStringLiteral("info");
    QString action;
    std::function<void()> on_action;
};

// What a toast call does with its entry.
enum class ToastRoute {
    strip,    // a warning or an error: the warnings strip lists it
    park,     // the window is hidden after its first show: kept for its next show
    queue,    // an actionable toast shows: waits behind it
    show,     // shown now (a plain toast on show fades out first)
};

// What stands on screen when a toast call arrives.
enum class OnShow { nothing, plain, actionable };

// The toast queue and the parked list; the routing rule over them.
class ToastBook {
public:
    static ToastRoute route(const QString& kind, bool shown_once, bool hidden, OnShow on_show);

    // Appends, dropping the oldest entry when TOAST_QUEUE_MAX (ui_numbers.h)
    // are held.
    void park(ToastEntry entry);
    void enqueue(ToastEntry entry);
    // The oldest queued entry, taken off the queue.
    std::optional<ToastEntry> take_next();
    // The parked entries, oldest first; the list is left empty.
    std::vector<ToastEntry> take_parked();
    // Puts entries at the head of the queue in their order (the replay of
    // parked toasts).
    void queue_first(std::vector<ToastEntry> entries);

    const std::deque<ToastEntry>& queued() const { return queue_; }
    const std::deque<ToastEntry>& parked() const { return parked_; }

private:
    std::deque<ToastEntry> queue_;
    std::deque<ToastEntry> parked_;
};

// The issues of the warnings strip, oldest first, and its one action.
class WarningList {
public:
    // Lists a non-empty text not listed yet; answers whether it was added.
    bool add_text(const QString& text);
    // The action is replaced on every call: kept only with a non-empty label.
    // `owner` is the text it came with.
    void set_action(const QString& label, std::function<void()> action, const QString& owner = {});
    // Takes a listed text off, with the action when it came with that text;
    // answers whether it was listed.
    bool remove_text(const QString& text);
    void clear();
    // The action that was set (none when none was), with the list emptied.
    std::function<void()> take_action_and_clear();

    const QStringList& texts() const { return texts_; }
    bool has_action() const { return bool(action_); }
    const QString& action_label() const { return label_; }
    const std::function<void()>& action() const { return action_; }
    // The latest text alone, or "n issues  ·  latest" for more than one.
    QString label_text() const;
    bool details_visible() const { return texts_.size() > 1; }
    // Every issue on a line of its own after "•" and two blanks.
    QString details_text() const;

private:
    QStringList texts_;
    QString label_;
    QString owner_;
    std::function<void()> action_;
};

// What the heartbeat reads of the process: the hang watchdog and the count of
// unhandled errors. Tests fake a stall through it.
class StallSource {
public:
    virtual ~StallSource() = default;
    virtual void beat() = 0;
    // The longest GUI silence since the last call, in seconds, then 0.
    virtual double take_hang() = 0;
    virtual int unhandled_seen() const = 0;
};

// The process's watchdog and plx_const::UNHANDLED_SEEN.
class WatchdogStallSource final : public StallSource {
public:
    explicit WatchdogStallSource(HangWatchdog& watchdog) : watchdog_(watchdog) {}
    void beat() override;
    double take_hang() override;
    int unhandled_seen() const override;

private:
    HangWatchdog& watchdog_;
};

class NoticeController final : public QObject, public ToastHost {
public:
    struct Seams {
        StallSource* stalls = nullptr;     // null: no heartbeat reports
        Asker* asker = nullptr;            // null: the window's (asker_of)
        Toast::Later later;                // null: the toasts' own timers
    };

    // `window` is where toasts pop and what hides to the tray.
    NoticeController(QWidget* window, Seams seams);

    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString& action_label,
               const std::function<void()>& action) override;
    void _on_toast_gone(const QObject* which);
    void _show_warning(const QString& text, const QString& action_label = {},
                       const std::function<void()>& action = {});
    void _dismiss_warnings();
    // A listed issue that no longer holds (the removal it reports was
    // undone) leaves the strip, and its count with it.
    void _withdraw_warning(const QString& text);
    void _run_warning_action();
    void _show_warning_details();
    void _heartbeat();
    void _report_unhandled();
    void _report_hang(double secs);
    // The window has shown: the first show is remembered; parked toasts come
    // back, the first at once, the others at the head of the queue.
    void _on_window_shown();

    // Builds the strip's widgets (hidden, empty) for a new results area and
    // empties the list; the frame is the caller's to place.
    QFrame* build_warn_bar();

    // The toast on show: neither hidden nor fading out; null when none is.
    Toast* toast_on_show() const;
    const ToastBook& book() const { return book_; }
    const WarningList& warnings() const { return warnings_; }

    bool _shown_once = false;
    bool _unhandled_told = false;

    // The strip's widgets, once built.
    QPointer<QFrame> _warn_bar;
    QPointer<QLabel> _warn_label;
    QPointer<QPushButton> _warn_action_btn;
    QPointer<QPushButton> _warn_details_btn;
    QPointer<QPushButton> _warn_close_btn;

private:
    void show_entry(ToastEntry entry);
    void restate_strip();
    void open_log();

    QWidget* window_;
    Seams seams_;
    ToastBook book_;
    WarningList warnings_;
    QPointer<Toast> active_;
    const QObject* active_id_ = nullptr;   // the active toast, also while it is being destroyed
};

}  // namespace plx_ui
