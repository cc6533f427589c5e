// Toasts, the warnings strip and the heartbeat's reports.

#include "ui/shell/notices.h"

#include "core/data_home.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/open_feedback.h"
#include "ui/services/desktop_open.h"
#include "ui/services/hang_watchdog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace plx_ui {

namespace {

// Decides how a message reaches the user: as a toast now, later from a queue, once a hidden window
// returns, or as a line on the warnings strip. NoticeController asks ToastBook::route for the way,
// and the book holds the waiting and the parked entries. The end of the current toast brings up
// the next queued one, and showing the window moves parked entries ahead of that queue.
// WarningList keeps the strip's texts and its single action apart from the widgets, which
// restate_strip brings in line after a change. The heartbeat reports stalls and unhandled
// exceptions on the same strip.
template <class Entry>
void append_capped(std::deque<Entry>& list, Entry entry) {
    while (list.size() >= static_cast<std::size_t>(TOAST_QUEUE_MAX)) list.pop_front();
    // Room is made before the entry goes in, so a full list loses its oldest entry and ends at the
    // cap again.
    list.push_back(std::move(entry));
}

bool is_strip_kind(const QString& kind) {
    return kind == QLatin1String("warning") || kind == QLatin1String("error");
}

}  // namespace

// ---- ToastBook ----------------------------------------------------------------------

ToastRoute ToastBook::route(const QString& kind, bool shown_once, bool hidden, OnShow on_show) {
    // Tested before the hidden state: an error raised while the window is in the tray goes to the
    // strip and is not parked.
    if (is_strip_kind(kind)) return ToastRoute::strip;
    // Before the first show the window is hidden too, but a toast then is
    // simply never seen; only a window hidden to the tray keeps toasts.
    if (shown_once && hidden) return ToastRoute::park;
    // A toast with an action keeps its place until it ends, so its button is not taken away early.
    // A plain one gives way at once.
    if (on_show == OnShow::actionable) return ToastRoute::queue;
    return ToastRoute::show;
}

void ToastBook::park(ToastEntry entry) { append_capped(parked_, std::move(entry)); }
void ToastBook::enqueue(ToastEntry entry) { append_capped(queue_, std::move(entry)); }

std::optional<ToastEntry> ToastBook::take_next() {
    if (queue_.empty()) return std::nullopt;
    ToastEntry next = std::move(queue_.front());
    queue_.pop_front();
    return next;
}

std::vector<ToastEntry> ToastBook::take_parked() {
    // Moving the entries out leaves hollow ones in the deque, which the clear below removes.
    std::vector<ToastEntry> out(std::make_move_iterator(parked_.begin()), std::make_move_iterator(parked_.end()));
    parked_.clear();
    return out;
}

// Walks backwards because each push_front lands ahead of the last: B, C put before a queue of X
// pushes C, then B, and gives B, C, X. The cap is not applied here; the next enqueue trims from
// the front.
void ToastBook::queue_first(std::vector<ToastEntry> entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) queue_.push_front(std::move(*it));
}

// ---- WarningList --------------------------------------------------------------------

bool WarningList::add_text(const QString& text) {
    // A text already listed keeps its place, so a repeated warning neither adds a line nor raises
    // the count.
    if (text.isEmpty() || texts_.contains(text)) return false;
    texts_ << text;
    return true;
}

// The strip has one action at a time, and label and action count only as a pair: if either is
// missing, the current action is removed as well. The owner is the warning text the action belongs
// to, which remove_text uses.
void WarningList::set_action(const QString& label, std::function<void()> action, const QString& owner) {
    if (label.isEmpty() || !action) {
        label_.clear();
        owner_.clear();
        action_ = nullptr;
        return;
    }
    label_ = label;
    owner_ = owner;
    action_ = std::move(action);
}

bool WarningList::remove_text(const QString& text) {
    if (!texts_.removeOne(text)) return false;
    // The action leaves with its own warning only. With A and B listed and the action owned by B,
    // removing A keeps the button and removing B takes it away. An action without an owner stays.
    if (!owner_.isEmpty() && owner_ == text) set_action({}, nullptr);
    return true;
}

void WarningList::clear() {
    texts_.clear();
    label_.clear();
    owner_.clear();
    action_ = nullptr;
}

std::function<void()> WarningList::take_action_and_clear() {
    // Moved to a local first, since clear() would otherwise destroy the action before the caller
    // can run it.
    std::function<void()> action = std::move(action_);
    clear();
    return action;
}

// A single text is shown as it is. With A, B and C listed, the English line gives the count 3, the
// word "issues" and then C, the latest text.
QString WarningList::label_text() const {
    if (texts_.isEmpty()) return {};
    if (texts_.size() == 1) return texts_.back();
    // The three values go in with one arg call, so a "%1" inside a warning text is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2  \u00B7  %3")
        .arg(plx_i18n::group_num(static_cast<long long>(texts_.size())), plx_i18n::trt(QStringLiteral("issues")),
             texts_.back());
}

QString WarningList::details_text() const {
    QStringList lines;
    for (const QString& text : texts_) lines << QStringLiteral("\u2022  ") + text;
    return lines.join(QLatin1Char('\n'));
}

// ---- WatchdogStallSource ----------------------------------------------------------------

void WatchdogStallSource::beat() { watchdog_.beat(); }
double WatchdogStallSource::take_hang() { return watchdog_.take_hang(); }
int WatchdogStallSource::unhandled_seen() const { return plx_const::UNHANDLED_SEEN(); }

// ---- NoticeController -------------------------------------------------------------------

NoticeController::NoticeController(QWidget* window, Seams seams)
    : QObject(window), window_(window), seams_(std::move(seams)) {}

// A toast that is hidden or already fading counts as gone, although active_ may still point to it.
// A new toast then shows at once and does not queue behind it.
Toast* NoticeController::toast_on_show() const {
    Toast* t = active_.data();
    return t && !t->isHidden() && !t->_dying() ? t : nullptr;
}

void NoticeController::toast(const QString& text, const QString& kind, const QString& action_label,
                             const std::function<void()>& action) {
    try {
        if (is_strip_kind(kind)) {
            // The action goes along, so the undo a removal offers beside a
            // warning is not lost; the strip keeps the latest one.
            _show_warning(text, action_label, action);
            return;
        }
        const Toast* on_show = toast_on_show();
        const OnShow state =
            !on_show ? OnShow::nothing : (on_show->_has_action() ? OnShow::actionable : OnShow::plain);
        ToastEntry entry{text, kind.isEmpty() ? QStringLiteral("info") : kind, action_label, action};
        switch (ToastBook::route(kind, _shown_once, !window_->isVisible(), state)) {
        // Strip kinds have already returned above; the case keeps the switch complete.
        case ToastRoute::strip: return;
        case ToastRoute::park: book_.park(std::move(entry)); return;
        case ToastRoute::queue: book_.enqueue(std::move(entry)); return;
        case ToastRoute::show: show_entry(std::move(entry)); return;
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "a toast could not be shown: %1", text);
    }
}

void NoticeController::show_entry(ToastEntry entry) {
    // The old toast only starts to fade here. Its destroyed signal may come when active_id_
    // already names the new toast, and _on_toast_gone tells the two apart by that id.
    if (Toast* old = toast_on_show()) old->_fade_out();
    auto* shown = new Toast(window_, entry.text, entry.kind, entry.action, entry.on_action, seams_.later);
    shown->_set_has_action(!entry.action.isEmpty() && bool(entry.on_action));
    // Kept only to compare addresses. When destroyed is emitted the Toast part of the object no
    // longer exists, so the id must not be used to call it.
    const QObject* id = shown;
    connect(shown, &QObject::destroyed, this, [this, id] { _on_toast_gone(id); });
    active_ = shown;
    active_id_ = id;
    shown->pop(0);
}

// If B replaced A, the end of A brings an id that differs from the active one and stops here. The
// end of B clears the active toast and calls up the next queued entry.
void NoticeController::_on_toast_gone(const QObject* which) {
    // A toast that a newer one pushed away ends later: it changes nothing.
    if (which && active_id_ && which != active_id_) return;
    active_ = nullptr;
    active_id_ = nullptr;
    if (book_.queued().empty()) return;
    // This runs while the old toast is being destroyed, so the next one waits for the event loop.
    // The queue is read again then, as it may have changed, and the entry goes through toast() to
    // be routed afresh: if the window was hidden meanwhile, it is parked.
    QTimer::singleShot(0, this, [this] {
        if (std::optional<ToastEntry> next = book_.take_next())
            toast(next->text, next->kind, next->action, next->on_action);
    });
}

// With A, B and C parked, B and C go to the front of the queue before A is handed to toast(), so
// they follow A in their old order and come ahead of entries already waiting.
void NoticeController::_on_window_shown() {
    _shown_once = true;
    std::vector<ToastEntry> parked = book_.take_parked();
    if (parked.empty()) return;
    ToastEntry first = std::move(parked.front());
    parked.erase(parked.begin());
    book_.queue_first(std::move(parked));
    toast(first.text, first.kind, first.action, first.on_action);
}

// ---- The warnings strip -------------------------------------------------------------------

QFrame* NoticeController::build_warn_bar() {
    // A rebuilt strip starts hidden, so the list starts empty to match it.
    warnings_.clear();
    // Made without a parent: the caller has to place the returned frame, and the labels and
    // buttons belong to it.
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("WarnBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(QStringLiteral("\u26A0"), bar);
    icon->setObjectName(QStringLiteral("WarnIcon"));
    row->addWidget(icon);
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("WarnText"));
    // Warning texts are shown literally, so angle brackets in them are not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* action = new QPushButton(bar);
    action->setObjectName(QStringLiteral("PrimaryAction"));
    action->setCursor(Qt::PointingHandCursor);
    action->hide();
    connect(action, &QPushButton::clicked, this, [this] { _run_warning_action(); });
    row->addWidget(action);
    auto* details = new QPushButton(plx_i18n::trt(QStringLiteral("Details")), bar);
    details->setObjectName(QStringLiteral("Ghost"));
    details->setCursor(Qt::PointingHandCursor);
    details->hide();
    connect(details, &QPushButton::clicked, this, [this] { _show_warning_details(); });
    row->addWidget(details);
    auto* close = new QPushButton(QStringLiteral("\u2715"), bar);
    close->setObjectName(QStringLiteral("WarnClose"));
    close->setToolTip(plx_i18n::trt(QStringLiteral("Dismiss")));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, [this] { _dismiss_warnings(); });
    row->addWidget(close);
    bar->hide();
    _warn_bar = bar;
    _warn_label = label;
    _warn_action_btn = action;
    _warn_details_btn = details;
    _warn_close_btn = close;
    return bar;
}

void NoticeController::_show_warning(const QString& text, const QString& action_label,
                                     const std::function<void()>& action) {
    try {
        // For a text already listed the rest still runs: its action replaces the current one and
        // the strip is shown again.
        warnings_.add_text(text);
        if (!_warn_bar) return;
        warnings_.set_action(action_label, action, text);
        restate_strip();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "a warning could not be shown: %1", text);
    }
}

void NoticeController::restate_strip() {
    if (!_warn_bar) return;
    if (_warn_action_btn) {
        // In a button text a single "&" marks a shortcut key, so "Save & open" is written as "Save
        // && open" to show the sign. The replacement works on a copy and leaves the stored label
        // alone.
        _warn_action_btn->setText(QString(warnings_.action_label()).replace(QLatin1Char('&'), QLatin1String("&&")));
        _warn_action_btn->setVisible(warnings_.has_action());
    }
    if (_warn_label) _warn_label->setText(warnings_.label_text());
    if (_warn_details_btn) _warn_details_btn->setVisible(warnings_.details_visible());
    // An empty list has nothing to show: the strip stays hidden.
    _warn_bar->setVisible(!warnings_.texts().isEmpty());
}

// Drops the texts together with the action, which is not run.
void NoticeController::_dismiss_warnings() {
    try {
        warnings_.clear();
        if (_warn_action_btn) _warn_action_btn->hide();
        if (_warn_bar) _warn_bar->hide();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "the warnings could not be dismissed");
    }
}

void NoticeController::_withdraw_warning(const QString& text) {
    try {
        // A text that is not listed changes nothing. Removing the last one hides the strip through
        // restate_strip.
        if (warnings_.remove_text(text)) restate_strip();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "a warning could not be withdrawn: %1", text);
    }
}

void NoticeController::_run_warning_action() {
    std::function<void()> action = warnings_.take_action_and_clear();
    // Dismissed first: a warning the action raises shows on a fresh strip.
    _dismiss_warnings();
    if (!action) return;
    try {
        action();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Error, "the action of the warnings strip failed");
    }
}

void NoticeController::_show_warning_details() {
    try {
        if (warnings_.texts().isEmpty()) return;
        AskRequest box;
        box.icon = QMessageBox::Information;
        box.title = plx_i18n::trt(QStringLiteral("Issues"));
        box.text = warnings_.details_text();
        Asker& asker = seams_.asker ? *seams_.asker : asker_of(window_);
        asker.ask(window_, box);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "the warning details could not be shown");
    }
}

// ---- The heartbeat -----------------------------------------------------------------------

void NoticeController::_heartbeat() {
    StallSource* stalls = seams_.stalls;
    if (!stalls) return;
    // The beat comes before the reports, so a failure in them cannot hold it back.
    stalls->beat();
    try {
        if (stalls->unhandled_seen() > 0 && !_unhandled_told) {
            // Set before the report, so one that throws is not tried again at each beat. The user
            // is told once, even if the count later rises from 1 to 5.
            _unhandled_told = true;
            _report_unhandled();
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Error, "could not report an unhandled exception");
    }
    double silence = 0.0;
    try {
        silence = stalls->take_hang();
    } catch (...) {
        // Without a reading there is nothing to report, and the next heartbeat asks again.
        return;
    }
    // A silence shorter than the limit is taken from the source but not shown; one equal to the
    // limit is reported.
    if (silence >= HANG_NOTICE_SECS) _report_hang(silence);
}

void NoticeController::_report_unhandled() {
    _show_warning(plx_i18n::tr("crash_carried_on"), plx_i18n::tr("open_log"), [this] { open_log(); });
}

void NoticeController::_report_hang(double secs) {
    try {
        // The sentence is translated with its placeholder still in place, because the lookup needs
        // a fixed text, and the number is put in afterwards. As the number is part of the warning,
        // hangs of different length stand as separate lines, while equal texts are listed once.
        const QString english = QStringLiteral("The app stopped responding for {secs} seconds. Nothing was lost.");
        const QString text =
            plx_i18n::trt(english).replace(QLatin1String("{secs}"), plx_i18n::group_num(secs, 0));
        _show_warning(text, plx_i18n::tr("open_log"), [this] { open_log(); });
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Error, "could not report a hang to the user");
    }
}

void NoticeController::open_log() {
    const QString& path = plx_const::APP_LOG_PATH();
    if (!open_file(path)) _notify_missing(window_, path);
}

}  // namespace plx_ui
