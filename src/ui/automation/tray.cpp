/*
 * Draws the tray icon, keeps its menu current and tells the user when a scan ends, with the host
 * as the source of the scan, watch and schedule state. _build_tray has to succeed first, because
 * icon changes and balloons check has_tray_ and do nothing without it. A refresh works out the
 * state in force and sets the icon only when it differs from the one last shown. The menu's texts
 * and switches are restated whenever it is about to open.
 */
#include "ui/automation/tray.h"

#include "core/display_format.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/watch_controller.h"
#include "ui/kit/brand_mark.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

const QColor TRAY_INK(0x0f, 0x0f, 0x16);

// Runs one step and logs whatever it throws at Debug level, so a failure in it cannot stop the
// caller's later steps.
template <class F>
void quietly(const char* what, F&& f) {
    try {
        f();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[tray] %1 failed", QString::fromLatin1(what));
    }
}

// A whole number from a history record's value; none for other kinds.
std::optional<long long> whole(const plx_json::Value* v) {
    if (!v) return std::nullopt;
    if (auto i = v->to_int64()) return *i;
    // The bound lies below 2^63, about 9.22e18, so the cast to long long cannot overflow; 12.7
    // gives 12, and NaN or infinity gives none.
    if (auto d = v->to_double(); d && std::isfinite(*d) && std::fabs(*d) < 9.0e18) return (long long)std::trunc(*d);
    return std::nullopt;
}

}  // namespace

QPixmap _tray_pixmap(QStringView state, const QColor& ring, const QColor& dot) {
    const QPixmap mark = quobrix_mark_pixmap(TRAY_ICON_PT);
    const int side = mark.width();
    const double s = side;
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRect whole_box(0, 0, side, side);
        if (state == u"off") {
            p.setPen(Qt::NoPen);
            p.setBrush(TRAY_INK);
            p.drawRoundedRect(QRectF(0, 0, s, s), 0.24 * s, 0.24 * s);
            p.setOpacity(0.38);
            p.drawPixmap(whole_box, mark);
            p.setOpacity(1.0);
        } else {
            p.drawPixmap(whole_box, mark);
        }
        if (state == u"busy") {
            const double w = std::max(2.0, 0.09 * s);
            QPen pen(ring, w);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Qt counts angles in sixteenths of a degree, with 0 at three o'clock and negative
            // spans clockwise, so this runs from the top round to nine o'clock. The rectangle is
            // inset by a full pen width to keep the stroke inside the canvas.
            p.drawArc(QRectF(w, w, s - 2 * w, s - 2 * w), 90 * 16, -270 * 16);
        } else if (state == u"found") {
            const double d = 0.42 * s;
            p.setPen(QPen(TRAY_INK, 0.06 * s));
            p.setBrush(dot);
            // At a side of 32 the dot is 13.44 wide and starts at 17.56, which leaves one pixel at
            // the right and bottom for the outer half of its 1.92 outline.
            p.drawEllipse(QRectF(s - d - 1, s - d - 1, d, d));
        }
    }
    // Set after the drawing, which works in device pixels; set earlier, the painter would scale
    // these coordinates by two.
    canvas.setDevicePixelRatio(2.0);
    return canvas;
}

QString _tray_duration_text(long long ms) {
    // Rounds down to whole seconds for negative times too, then lifts them to 0: -1 ms gives -1
    // and so 0. 3,725,000 ms gives 3,725 s, shown as 1 h 2 min with the last 5 s left out.
    const long long t = std::max(0LL, ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    if (t >= 3600) {
        return plx_i18n::tr("tray_dur_hm")
            .replace(QLatin1String("{h}"), QString::number(t / 3600))
            .replace(QLatin1String("{m}"), QString::number((t % 3600) / 60));
    }
    return plx_i18n::tr("tray_dur_ms")
        .replace(QLatin1String("{m}"), QString::number(t / 60))
        .replace(QLatin1String("{s}"), QString::number(t % 60));
}

bool _app_is_in_front(const QWidget* main) {
    try {
        if (!main) return false;
        if (main->isActiveWindow()) return true;
        const QWidget* active = QApplication::activeWindow();
        if (!active) return false;
        // Climbs through the parents, so a dialog opened over the main window counts as being in
        // front.
        for (const QWidget* w = active->window(); w; w = w->parentWidget())
            if (w == main) return true;
        return false;
    } catch (...) {
        return false;
    }
}

TrayController::TrayController(BackgroundHost& host, QObject* parent) : QObject(parent), host_(host) {}

TrayController::~TrayController() = default;

bool TrayController::_build_tray() {
    WindowTray* tray = nullptr;
    try {
        tray = host_._tray_icon();
        if (!tray) return false;
        // Emptying the cache and the last state makes a repeated call draw anew in the present
        // palette.
        pixmaps_.clear();
        state_.clear();
        // Must precede _set_tray_state, which returns at once while this is false.
        has_tray_ = true;
        _set_tray_state(u"idle");
        tray->show();
        build_menu();
        tray->set_context_menu(menu_.get());
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[tray] the tray icon could not be made; running without one");
        has_tray_ = false;
        return false;
    }
    return true;
}

void TrayController::build_menu() {
    menu_ = std::make_unique<QMenu>();
    const auto add = [this](const char* key, auto slot) {
        QAction* a = menu_->addAction(plx_i18n::tr(key));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actions_.show = add("show_window", [this] { host_._show_and_raise(); });
    menu_->addSeparator();
    actions_.scan = add("scan", [this] { host_.start_scan(); });
    actions_.check = add("watch_check_now", [this] { host_.check_folders_now(); });
    actions_.watch = menu_->addAction(plx_i18n::tr("watch_folders_cb"));
    actions_.watch->setCheckable(true);
    // triggered fires on a user's choice but not on setChecked, so _sync_tray_menu can set the
    // tick without switching the watch.
    connect(actions_.watch, &QAction::triggered, this, [this](bool on) { _tray_toggle_watch(on); });
    menu_->addSeparator();
    actions_.last = menu_->addAction(QString());
    actions_.last->setEnabled(false);
    actions_.next = menu_->addAction(QString());
    actions_.next->setEnabled(false);
    menu_->addSeparator();
    actions_.exit = add("exit", [this] { host_._force_quit(); });
    quietly("drawing the exit icon", [this] {
        const QIcon icon = plx_theme::make_icon(u"close", _pal(u"delete"), 16);
        if (!icon.isNull()) actions_.exit->setIcon(icon);
    });
    connect(menu_.get(), &QMenu::aboutToShow, this, &TrayController::_sync_tray_menu);
}

QPixmap TrayController::_tray_pixmap(QStringView state) {
    const QString key = state.toString();
    if (auto it = pixmaps_.constFind(key); it != pixmaps_.constEnd()) return *it;
    const QPixmap pm = ::plx_ui::_tray_pixmap(state, QColor(_pal(u"accent2")), QColor(_pal(u"delete")));
    pixmaps_.insert(key, pm);
    return pm;
}

void TrayController::_set_tray_state(QStringView state) {
    if (!has_tray_ || state == state_) return;
    WindowTray* tray = host_._tray_icon();
    if (!tray) return;
    state_ = state.toString();
    quietly("setting the tray icon", [&] { tray->set_icon(QIcon(_tray_pixmap(state))); });
}

QString TrayController::_tray_state_now() const {
    if (host_._scanning()) return QStringLiteral("busy");
    // Checked before the watch switch, so unseen results show even with the watch off.
    if (host_._watch_state()._watch_unread || host_._sched_unseen())
        return QStringLiteral("found");
    const std::optional<bool> watch = host_._watch_switch();
    if (!watch || !*watch) return QStringLiteral("off");
    return QStringLiteral("idle");
}

void TrayController::_refresh_tray_icon() {
    quietly("restating the tray icon", [this] { _set_tray_state(_tray_state_now()); });
}

void TrayController::_tray_toggle_watch(bool on) {
    const std::optional<bool> now = host_._watch_switch();
    if (!now || *now == on) return;
    host_._tray_set_watch(on);
}

void TrayController::_tray_message_clicked() { host_._come_to_front(); }

void TrayController::_on_activated(bool double_click) {
    if (double_click) host_._show_and_raise();
}

void TrayController::_sync_tray_menu() {
    if (!menu_) return;
    actions_.show->setText(plx_i18n::tr("show_window"));
    actions_.scan->setText(plx_i18n::tr("scan"));
    actions_.watch->setText(plx_i18n::tr("watch_folders_cb"));
    actions_.exit->setText(plx_i18n::tr("exit"));
    const bool watching = host_._watch_switch().value_or(false);
    actions_.watch->setChecked(watching);
    const long long n = host_._folders().size();
    actions_.check->setEnabled(watching);
    // QMenu puts text after a tab in its shortcut column, so the folder count stands apart from
    // the label.
    actions_.check->setText(plx_i18n::tr("watch_check_now") + QLatin1Char('\t') +
                            plx_i18n::tr_n("tray_folder_count", n, {{"n", plx_i18n::group_num(n)}}));
    actions_.scan->setEnabled(!host_._scanning());
    actions_.last->setText(_tray_last_scan_text());
    const QString next = _tray_next_check_text();
    actions_.next->setText(next);
    actions_.next->setVisible(!next.isEmpty());
    _refresh_tray_icon();
}

QString TrayController::_tray_last_scan_text() const {
    // Sets the host reports now win over the history; a record is read only when there are none.
    const auto [sets, bytes] = host_._dup_reclaimable();
    if (sets > 0)
        return plx_i18n::tr_n("tray_last_scan", sets,
                              {{"sets", plx_i18n::group_num(sets)}, {"size", plx_const::human_size(bytes)}});
    const std::optional<plx_json::Object> record = host_._newest_scan_record();
    if (!record) return plx_i18n::tr("tray_last_scan_none");
    // dup_sets is preferred and sets is the fallback. A count that is missing or not a number
    // reads as 0, while missing bytes select the text without a size.
    const plx_json::Value* dup_sets = record->find(u"dup_sets");
    const long long n = whole(dup_sets ? dup_sets : record->find(u"sets")).value_or(0);
    const std::optional<long long> b = whole(record->find(u"bytes"));
    if (!b) return plx_i18n::tr_n("tray_last_scan_sets", n, {{"sets", plx_i18n::group_num(n)}});
    return plx_i18n::tr_n("tray_last_scan", n, {{"sets", plx_i18n::group_num(n)}, {"size", plx_const::human_size(*b)}});
}

QString TrayController::_tray_next_check_text() const {
    if (!host_._watch_switch().value_or(false)) return {};
    const std::optional<std::pair<int, int>> sweep = host_._sweep_timer();
    if (!sweep || sweep->first < 0) return {};
    BackgroundHost& host = host_;
    if (WatchController* watch = host._watch_controller();
        watch && watch->realtime_live() && !host._watch_state()._watch_realtime_lost)
        return plx_i18n::tr("tray_next_check_live");
    // 59,999 ms still reads as soon; 60,000 ms is the first to show a time, 1 min 0 s.
    if (sweep->first < 60'000) return plx_i18n::tr("tray_next_check_soon");
    return plx_i18n::tr("tray_next_check").replace(QLatin1String("{t}"), _tray_duration_text(sweep->first));
}

bool TrayController::_app_is_in_front() const {
    return ::plx_ui::_app_is_in_front(host_._main_window());
}

void TrayController::_notify_scan_done(long long total_dupes, long long reclaim, long long sets, const QString& partial) {
    ScheduleValues& sched = host_._sched();
    // Read before the flag is cleared at the end, so the flag must still be set when a scheduled
    // scan reports here.
    const bool scheduled = sched._sched_scan_active;
    quietly("marking the scheduled results unseen", [&] {
        const QWidget* main = host_._main_window();
        // Stricter than _app_is_in_front: with a dialog active over the main window the results
        // are still marked unseen, though no alert is asked for.
        if (scheduled && !(main && main->isActiveWindow())) {
            host_._set_sched_unseen(true);
            _refresh_tray_icon();
        }
    });
    const bool in_front = _app_is_in_front();
    if (!in_front) quietly("asking for attention", [this] { host_._alert(); });
    quietly("the scan-done balloon", [&] {
        WindowTray* tray = has_tray_ ? host_._tray_icon() : nullptr;
        if (!tray || !host_._notif_scan_done()) return;
        // With background-only on, an unscheduled scan stays silent while the app is in front; a
        // scheduled one gets its balloon all the same.
        if (host_._notif_bg_only() && in_front && !scheduled) return;
        QString text;
        if (!partial.isEmpty())
            text = partial;
        else if (total_dupes > 0)
            text = plx_i18n::tr_n("tray_dupes_found", total_dupes,
                                  {{"n", QString::number(total_dupes)}, {"size", plx_const::human_size(reclaim)}});
        else if (sets > 0)
            text = plx_i18n::tr_n("pn_n_sets", sets, {{"n", plx_i18n::group_num(sets)}});
        else
            text = plx_i18n::tr("tray_no_dupes");
        tray->show_message(plx_i18n::tr("tray_scan_complete"), text, SCAN_DONE_BALLOON_MS);
    });
    // Outside the guarded steps, so a failure in those cannot leave the flag set for the next
    // scan.
    last_scan_was_scheduled_ = scheduled;
    sched._sched_scan_active = false;
}

}  // namespace plx_ui
