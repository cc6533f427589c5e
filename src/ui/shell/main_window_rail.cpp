// The icon rail of a collapsed side panel and how it follows a scan, the
// collapsed start with its reveal after the first show, the panel's collapse
// and expand, and the visibility of the width grip.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/animated.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/step_rail.h"
#include "ui/kit/widget_helpers.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/ui_numbers.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/scan_bridge.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

constexpr int RAIL_BTN_W = 40;
constexpr int RAIL_BTN_H = 44;
constexpr int RAIL_ICON_PX = 22;
constexpr int RAIL_PHASE_PX = 15;
constexpr int RAIL_RING_PX = 22;

// Rates from 10 up are formatted with 0 decimals and smaller ones with 1, so 12.3 loses its
// fraction and 9.4 keeps it.
QString rate_text(double rate) { return plx_i18n::group_num(rate, rate >= 10.0 ? 0 : 1); }

}  // namespace

// Builds the rail top to bottom and returns it without a parent, so whoever places it takes it
// over. The scan widgets start hidden, and _sync_rail_state shows them while a scan runs.
QWidget* MainWindow::_build_icon_rail() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("Sidebar"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setFixedWidth(_RAIL_W);
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(6, 16, 6, 9);
    lay->setSpacing(7);

    // Each call also adds the button to the layout, so the order of the calls is the order on the
    // rail. The primary flag changes only the object name, by which a style sheet can tell the two
    // kinds apart.
    const auto button = [&](const QString& tip, bool primary) {
        auto* b = new QPushButton(frame);
        b->setObjectName(primary ? QStringLiteral("RailGo") : QStringLiteral("RailBtn"));
        b->setFixedSize(RAIL_BTN_W, RAIL_BTN_H);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(tip);
        lay->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    // Drops the pointers of an earlier build. It must come before the first button is stored, or
    // it would clear the new ones too.
    rail = {};
    rail.rail_expand = button(plx_i18n::trt(QStringLiteral("Show the panel")), false);
    connect(rail.rail_expand, &QPushButton::clicked, this, [this] { _toggle_sidebar(); });
    rail.rail_settings = button(plx_i18n::tr("settings"), false);
    connect(rail.rail_settings, &QPushButton::clicked, this, [this] { _show_settings(); });
    // The stretch takes up the free height: expand and settings stay at the top, and everything
    // added after it sits at the bottom.
    lay->addStretch(1);

    rail.rail_spin = new DualRing(RAIL_RING_PX, frame);
    rail.rail_spin->hide();
    lay->addWidget(rail.rail_spin, 0, Qt::AlignHCenter);
    rail.rail_phase = new QLabel(frame);
    rail.rail_phase->setObjectName(QStringLiteral("RailPhase"));
    rail.rail_phase->setAlignment(Qt::AlignCenter);
    rail.rail_phase->hide();
    lay->addWidget(rail.rail_phase, 0, Qt::AlignHCenter);
    rail.rail_prog = new QProgressBar(frame);
    rail.rail_prog->setObjectName(QStringLiteral("RailProgress"));
    rail.rail_prog->setTextVisible(false);
    rail.rail_prog->setFixedHeight(4);
    rail.rail_prog->hide();
    lay->addWidget(rail.rail_prog);
    rail.rail_pct = new QLabel(frame);
    rail.rail_pct->setObjectName(QStringLiteral("RailPct"));
    rail.rail_pct->setAlignment(Qt::AlignHCenter);
    rail.rail_pct->hide();
    lay->addWidget(rail.rail_pct);
    rail.rail_stop_btn = button(plx_i18n::tr("stop"), false);
    connect(rail.rail_stop_btn, &QPushButton::clicked, this, [this] { scan_bridge().stop_scan(); });
    rail.rail_stop_btn->hide();
    rail.rail_scan_btn = button(plx_i18n::tr("scan"), true);
    connect(rail.rail_scan_btn, &QPushButton::clicked, this, [this] { scan_button_clicked(); });
    // Must follow the creation of all four buttons, because a button that is still null is skipped
    // and would stay without an icon.
    _build_rail_icons();
    return frame;
}

// Icons in the live palette's inks, drawn again after a theme change.
void MainWindow::_build_rail_icons() {
    // In a right-to-left layout the panel opens the other way, so the arrow is mirrored.
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    if (rail.rail_expand) _set_btn_icon(rail.rail_expand.data(), rtl ? u"chev_left" : u"chev_right", QString(), RAIL_ICON_PX);
    if (rail.rail_settings) _set_btn_icon(rail.rail_settings.data(), u"gear", QString(), RAIL_ICON_PX);
    if (rail.rail_stop_btn) _set_btn_icon(rail.rail_stop_btn.data(), u"stop", QString(), RAIL_ICON_PX);
    if (rail.rail_scan_btn)
        _set_btn_icon(rail.rail_scan_btn.data(), u"play", _pal(plx_theme::Token::keep_text), RAIL_ICON_PX);
    // A button draws its icon no larger than its icon size, whose default comes from the style, so
    // the size is set to match the drawn pixels.
    for (QPushButton* b : {rail.rail_expand.data(), rail.rail_settings.data(), rail.rail_stop_btn.data(),
                           rail.rail_scan_btn.data()})
        if (b) b->setIconSize(QSize(RAIL_ICON_PX, RAIL_ICON_PX));
    // A hidden phase icon needs no redraw now, as it is drawn when a scan shows it. isHidden()
    // tells only whether the label itself was hidden, so it stays false while the whole rail is
    // off screen during a scan.
    if (rail.rail_phase && !rail.rail_phase->isHidden()) _sync_rail_phase();
}

void MainWindow::_sync_rail_state() {
    if (!rail.rail_scan_btn) return;
    const bool running = scan._scanning;
    // The rail's scan button follows the panel's own button. Where the panel or that button does
    // not exist, nothing speaks against scanning and only a running scan disables it.
    const bool panel_can_scan = !side_panel_ || !side_panel_->scan_btn || side_panel_->scan_btn->isEnabled();
    rail.rail_scan_btn->setEnabled(panel_can_scan && !running);
    rail.rail_scan_btn->setToolTip(plx_i18n::tr(running ? "scanning" : "scan"));
    for (QWidget* w : {static_cast<QWidget*>(rail.rail_spin.data()), static_cast<QWidget*>(rail.rail_phase.data()),
                       static_cast<QWidget*>(rail.rail_prog.data()), static_cast<QWidget*>(rail.rail_pct.data()),
                       static_cast<QWidget*>(rail.rail_stop_btn.data())})
        if (w) w->setVisible(running);
    // Comes after the visibility changes, because the progress sync returns at once while the bar
    // is still hidden.
    _sync_rail_progress();
}

// Mirrors the panel's progress bar onto the rail. Without a panel bar, or with the rail's bar
// hidden, nothing is changed.
void MainWindow::_sync_rail_progress() {
    ScanProgressBar* foot = side_panel_ ? side_panel_->progress.data() : nullptr;
    if (!rail.rail_prog || !foot || rail.rail_prog->isHidden()) return;
    const int v = foot->target_value();
    const int lo = foot->minimum(), hi = foot->maximum();
    // The range goes first, since QProgressBar ignores a value outside its current range. The
    // clamp keeps a target beyond the ends from being dropped in the same way.
    rail.rail_prog->setRange(lo, hi);
    rail.rail_prog->setValue(std::clamp(v, lo, hi));
    // With a range of 0 to 200 and a target of 50 the fraction is 0.25. An empty range has no
    // percentage, so the text is cleared, which also avoids dividing by zero.
    if (rail.rail_pct) rail.rail_pct->setText(hi > lo ? _pct_text(double(v - lo) / double(hi - lo)) : QString());
    _sync_rail_phase();
}

void MainWindow::_sync_rail_phase() {
    if (!rail.rail_phase || rail.rail_phase->isHidden()) return;
    const ScanLive& live = scan_control().live;
    // The step indexes both the icon table and the four STEP_KEYS, so it is held within 0 to 3: a
    // step of -1 shows the first phase and 7 the last.
    const int step = std::clamp(live._scan_step, 0, 3);
    const QIcon icon = plx_theme::make_icon(QStringView(RAIL_PHASE_ICONS[step]), _pal(plx_theme::Token::panel_accent),
                                            RAIL_PHASE_PX);
    // If the icon cannot be made, the previous picture stays.
    if (!icon.isNull()) {
        rail.rail_phase->setPixmap(icon.pixmap(RAIL_PHASE_PX, RAIL_PHASE_PX));
        rail.rail_phase->setFixedSize(RAIL_PHASE_PX, RAIL_PHASE_PX);
    }
    static constexpr const char* STEP_KEYS[] = {"rw_step1", "rw_step2", "rw_step3", "rw_step4"};
    QStringList parts{plx_i18n::tr(STEP_KEYS[step])};
    // The count joins the tooltip only when the range is real. It uses the bar's current value,
    // whereas the rail's bar is set from the target value.
    if (ScanProgressBar* foot = side_panel_ ? side_panel_->progress.data() : nullptr;
        foot && foot->maximum() > foot->minimum())
        parts << plx_i18n::tr_n("rw_count_read", foot->value(),
                                {{"n", plx_i18n::group_num(foot->value())}, {"t", plx_i18n::group_num(foot->maximum())}});
    // The count passed for the plural is fixed at 2, so the wording does not change with the rate;
    // the rate itself goes in as formatted text. A rate of zero leaves this part out.
    if (live._scan_rate > 0) parts << plx_i18n::tr_n("rw_rate", 2, {{"n", rate_text(live._scan_rate)}});
    const QString tip = parts.join(QStringLiteral(" · "));
    for (QWidget* w : {static_cast<QWidget*>(rail.rail_phase.data()), static_cast<QWidget*>(rail.rail_spin.data()),
                       static_cast<QWidget*>(rail.rail_prog.data()), static_cast<QWidget*>(rail.rail_pct.data())})
        if (w) w->setToolTip(tip);
}

// The grip is shown only with the open panel, as the collapsed rail has a fixed width.
void MainWindow::_sync_sidebar_chrome(bool show) {
    if (central._sidebar_grip) central._sidebar_grip->setVisible(show);
}

// Puts the window in its collapsed state without animation, whatever the user's start setting.
// _startup_sidebar_reveal then opens the panel unless the start is to stay collapsed.
void MainWindow::_init_sidebar_collapsed() {
    try {
        QStackedWidget* stack = central._left_stack;
        if (!stack) return;
        panel._sidebar_open = false;
        // Page 1 has to be the rail and page 0 the panel; the reveal and the toggle also select
        // the panel as page 0.
        stack->setCurrentIndex(1);
        stack->setMinimumWidth(0);
        stack->setMaximumWidth(_RAIL_W);
        stack->setFixedWidth(_RAIL_W);
        stack->show();
        _sync_sidebar_chrome(false);
    } catch (const std::exception& e) {
        PLX_WARNING("_init_sidebar_collapsed failed: %1", QString::fromUtf8(e.what()));
    }
}

void MainWindow::_startup_sidebar_reveal() {
    if (look_extra_.reveal_done) return;
    // Set before the other checks, so the one chance is used up even when the start stays
    // collapsed or the stack is missing, and a later call cannot open the panel by itself.
    look_extra_.reveal_done = true;
    if (_sidebar_start_collapsed) return;
    try {
        QStackedWidget* stack = central._left_stack;
        // A panel that has already been opened by the toggle is left as it is.
        if (!stack || panel._sidebar_open) return;
        // A width of zero or less counts as not set and gives the default.
        const int w = sidebar_w_ > 0 ? sidebar_w_ : SIDEBAR_W_DEFAULT;
        panel._sidebar_open = true;
        _sync_sidebar_chrome(true);
        stack->setCurrentIndex(0);
        stack->setMinimumWidth(0);
        stack->show();
        if (REDUCE_MOTION().get()) {
            stack->setMaximumWidth(w);
            stack->setFixedWidth(w);
            return;
        }
        auto* anim = new QPropertyAnimation(stack, "maximumWidth", this);
        anim->setDuration(M_PANEL_MS);
        anim->setEasingCurve(EASE_MOVE());
        anim->setStartValue(_RAIL_W);
        anim->setEndValue(w);
        // The stack may be destroyed before the animation ends, so the handler holds a guarded
        // pointer. Fixing the width at the end sets the minimum again, which was lowered to 0 for
        // the movement.
        QPointer<QStackedWidget> held(stack);
        connect(anim, &QPropertyAnimation::finished, this, [held, w] {
            if (held) held->setFixedWidth(w);
        });
        look_extra_.reveal_anim = anim;
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } catch (const std::exception& e) {
        PLX_WARNING("_startup_sidebar_reveal failed: %1", QString::fromUtf8(e.what()));
    }
}

// Swaps panel and rail. The new state is stored before any movement, so a caller such as
// focus_keep_rule sees the panel as open at once, although the stack shows only a picture of it
// until the animation ends.
void MainWindow::_toggle_sidebar() {
    QStackedWidget* stack = central._left_stack;
    QWidget* side = central.sidebar_widget;
    if (!stack || !side) return;
    const bool opening = !panel._sidebar_open;
    panel._sidebar_open = opening;
    _sync_sidebar_chrome(opening);
    const int w = sidebar_w_ > 0 ? sidebar_w_ : SIDEBAR_W_DEFAULT;
    // Adding the snapshot later does not spoil this index, because addWidget appends it after the
    // existing pages.
    const int rail_page = stack->indexOf(central.rail_widget);
    // The final state for both the instant and the animated path. It captures by value because the
    // animated path runs it after this method has returned. When collapsing it also syncs the
    // rail, so the page that appears matches the scan.
    const auto settle = [this, opening, w, rail_page](QStackedWidget* s) {
        if (opening) {
            s->setCurrentIndex(0);
            s->setMaximumWidth(w);
            s->setFixedWidth(w);
        } else {
            s->setCurrentIndex(rail_page);
            s->setMaximumWidth(_RAIL_W);
            s->setFixedWidth(_RAIL_W);
            _sync_rail_state();
        }
    };
    if (REDUCE_MOTION().get()) {
        stack->setMinimumWidth(0);
        stack->show();
        settle(stack);
        return;
    }
    // The panel gets its full width before the grab, so that the picture is laid out as it will
    // look when open, even if the stack is still as narrow as the rail.
    side->setFixedWidth(w);
    // A still picture stands in for the panel during the movement, so its contents are not laid
    // out again at each width. The label's fixed width and left alignment make the stack cut the
    // picture off rather than squeeze it.
    auto* shot = new QLabel;
    shot->setPixmap(side->grab());
    shot->setFixedWidth(w);
    shot->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* fade = new QGraphicsOpacityEffect(shot);
    // The starting opacity is set before the label is shown, otherwise an opening panel could
    // flash at full strength before the fade begins.
    fade->setOpacity(opening ? 0.0 : 1.0);
    shot->setGraphicsEffect(fade);
    stack->addWidget(shot);
    stack->setCurrentWidget(shot);
    // A fixed width had set the minimum as well. Only the maximum is animated, so the old minimum
    // would hold the stack at full width while it should shrink.
    stack->setMinimumWidth(0);
    stack->show();

    auto* width_anim = new QPropertyAnimation(stack, "maximumWidth", this);
    auto* fade_anim = new QPropertyAnimation(fade, "opacity", this);
    // Both animations share one duration and curve, so the fade and the width finish together.
    for (QPropertyAnimation* a : {width_anim, fade_anim}) {
        a->setDuration(M_PANEL_MS);
        a->setEasingCurve(EASE_MOVE());
    }
    width_anim->setStartValue(opening ? _RAIL_W : w);
    width_anim->setEndValue(opening ? w : _RAIL_W);
    fade_anim->setStartValue(opening ? 0.0 : 1.0);
    fade_anim->setEndValue(opening ? 1.0 : 0.0);
    QPointer<QStackedWidget> held(stack);
    QPointer<QLabel> held_shot(shot);
    // Cleanup hangs on the width animation alone. removeWidget takes the label out of the stack
    // without deleting it, hence deleteLater. The snapshot goes before settle chooses the real
    // page, and the guarded pointers cover widgets destroyed in the meantime.
    connect(width_anim, &QPropertyAnimation::finished, this, [held, held_shot, settle] {
        if (held_shot) {
            if (held) held->removeWidget(held_shot);
            held_shot->deleteLater();
        }
        if (held) settle(held);
    });
    look_extra_._sidebar_anim = {width_anim, fade_anim};
    width_anim->start(QAbstractAnimation::DeleteWhenStopped);
    fade_anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace plx_ui
