/*
 * Gives windows without a system frame what the frame would have done: moving, resizing,
 * minimising and closing, plus colour and corner hints to the window manager. The main window's
 * bar and the dialogs' event filter drag alike: a press stores the pointer's offset from the
 * frame's corner, moves put the window at pointer minus offset, the release clears it. A dialog
 * needs its DragByTitleBar first, since the bar and the corner grip are built as children of that
 * object's dialog and registered with it. The side panel grip works from a start position and
 * width instead, and reaches the window through SidebarHost.
 */
#include "ui/kit/window_chrome.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "platform/window_manager.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/host/sidebar_host.h"
#include "ui/kit/host/title_bar_host.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/settings_file.h"
#include "ui/theme/colours.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace plx_ui {

namespace {

// -1: the system's answer; 0 or 1: a test's.
std::atomic_int g_frameless_for_tests{-1};

// winId() creates the native window on the spot when there is none yet, so this is more than a
// getter.
std::uintptr_t native_handle(QWidget* widget) { return std::uintptr_t(widget->winId()); }

// Drags are measured in global coordinates: local ones shift along with the window that is being
// moved.
QPoint global_of(const QMouseEvent* event) { return event->globalPosition().toPoint(); }

}  // namespace

// ---- Window manager ---------------------------------------------------------------

void _apply_dark_titlebar(QWidget* widget, bool dark) {
    plx_platform::WindowManager& wm = plx_platform::window_manager();
    if (!widget || !wm.present()) return;
    try {
        const std::uintptr_t handle = native_handle(widget);
        // 0 is the window manager's success code; only a refusal leads on to the older attribute
        // number.
        if (wm.set_window_attribute(handle, plx_platform::DWM_IMMERSIVE_DARK_MODE, dark ? 1 : 0) == 0) return;
        wm.set_window_attribute(handle, plx_platform::DWM_IMMERSIVE_DARK_MODE_OLD, dark ? 1 : 0);
    } catch (...) {
        // A light title bar stays: nothing to tell anyone.
    }
}

void _round_window_corners(QWidget* widget) {
    plx_platform::WindowManager& wm = plx_platform::window_manager();
    if (!widget || !wm.present()) return;
    try {
        wm.set_window_attribute(native_handle(widget), plx_platform::DWM_WINDOW_CORNER_PREFERENCE,
                                plx_platform::DWM_CORNER_ROUND);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not round the window corners");
    }
}

bool frameless_chrome() {
    const int forced = g_frameless_for_tests.load();
    if (forced >= 0) return forced == 1;
    return plx_platform::window_manager().present();
}

void _go_frameless(QWidget* window) {
    if (!window || !frameless_chrome()) return;
    // Changing a window flag hides a window that is already visible, so this belongs before the
    // first show.
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    // The window is also the timer's context: if it is destroyed before the event loop gets here,
    // the lambda is not run.
    QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
        if (w) _round_window_corners(w);
    });
}

namespace detail {
// nullopt becomes -1, false 0 and true 1, the coding frameless_chrome() reads.
void set_frameless_for_tests(std::optional<bool> on) { g_frameless_for_tests.store(on ? int(*on) : -1); }
}  // namespace detail

// ---- Main window title bar ---------------------------------------------------------------

namespace {

QPushButton* window_button(QWidget* parent, const QString& text, const char* name, const char* tooltip) {
    auto* btn = new QPushButton(text, parent);
    btn->setObjectName(QLatin1String(name));
    const QString tip = plx_i18n::trt(QString::fromUtf8(tooltip));
    btn->setToolTip(tip);
    // The button's text is a mere symbol, so the tooltip doubles as the name a screen reader
    // announces.
    btn->setAccessibleName(tip);
    return btn;
}

}  // namespace

TitleBar::TitleBar(QWidget* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("TitleBar"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(5);

    auto* mark = new QLabel(this);
    mark->setFixedSize(16, 16);
    mark->setScaledContents(true);
    mark->setPixmap(quobrix_mark_pixmap(16));
    row->addWidget(mark);
    row->addSpacing(7);
    auto* name = new QLabel(plx_i18n::tr("app_full_name"), this);
    name->setObjectName(QStringLiteral("TitleBarLabel"));
    row->addWidget(name);
    row->addStretch(1);

    QAbstractButton* theme_btn = nullptr;
    // A host that throws costs the bar its theme button, not its construction.
    try {
        if (auto* host = dynamic_cast<TitleBarHost*>(window)) theme_btn = host->_ensure_theme_btn();
    } catch (...) {
        theme_btn = nullptr;
    }
    // Adding the button to the row makes this bar its parent, wherever it lived before.
    if (theme_btn) row->addWidget(theme_btn);
    else PLX_DEBUG("no theme button available for the title bar");

    min_btn = window_button(this, QStringLiteral("\u2212"), "WinBtn", "Minimize");
    max_btn = window_button(this, QStringLiteral("\u25A1"), "WinBtn", "Maximize / restore");
    cls_btn = window_button(this, QStringLiteral("\u2715"), "WinBtnClose", "Close");
    for (QPushButton* b : {min_btn, max_btn, cls_btn}) row->addWidget(b);
    connect(min_btn, &QPushButton::clicked, this, [this] {
        if (window_) window_->showMinimized();
    });
    connect(max_btn, &QPushButton::clicked, this, &TitleBar::toggle_maximized);
    connect(cls_btn, &QPushButton::clicked, this, [this] {
        if (window_) window_->close();
    });
}

void TitleBar::toggle_maximized() {
    if (!window_) return;
    if (window_->isMaximized()) window_->showNormal();
    else window_->showMaximized();
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && window_)
        drag_offset_ = global_of(event) - window_->frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    // Equality, not a bit test: a second button held down pauses the drag. Releasing either button
    // ends it, as the release handler does not ask which one it was.
    if (event->buttons() == Qt::LeftButton && drag_offset_ && window_ && !window_->isMaximized())
        window_->move(global_of(event) - *drag_offset_);
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    drag_offset_.reset();
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggle_maximized();
    // The base handler calls mousePressEvent, so the second press of a double click also stores a
    // drag offset, taken after the toggle has run.
    QWidget::mouseDoubleClickEvent(event);
}

// ---- Kit dialogs ---------------------------------------------------------------------

ResizeGrip::ResizeGrip(QWidget* parent) : QSizeGrip(parent) {
    setFixedSize(SIZE, SIZE);
    setToolTip(plx_i18n::trt(QStringLiteral("Drag to resize this window")));
}

void ResizeGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor ink(_pal(plx_theme::Token::text_dim));
    ink.setAlphaF(0.8f);
    QPen pen(ink, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Each d is the length of both legs: 3 draws from (10, 13) to (13, 10) and 11 from (2, 13) to
    // (13, 2), all within the 16 px square.
    for (const int d : {3, 7, 11}) p.drawLine(QPointF(13 - d, 13), QPointF(13, 13 - d));
}

DragByTitleBar::DragByTitleBar(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
    // Watching the dialog is enough: the bar and its labels ignore a press, which then comes up to
    // the dialog, while a button consumes its own and so starts no drag.
    dialog->installEventFilter(this);
}

void DragByTitleBar::_place_grip() {
    if (!grip_) return;
    // In a 400 × 300 dialog the 16 px grip lands at (381, 281). Raising it keeps siblings created
    // later from covering it.
    grip_->move(dialog_->width() - grip_->width() - GRIP_INSET, dialog_->height() - grip_->height() - GRIP_INSET);
    grip_->raise();
}

void DragByTitleBar::_allow_resize(int min_w) {
    // The size is read before the limits change, because a new limit can resize the dialog at
    // once. The closing resize restores it, unless min_w is larger than the old width.
    const QSize size = dialog_->size();
    dialog_->setMinimumWidth(min_w);
    dialog_->setMaximumWidth(QWIDGETSIZE_MAX_W);
    dialog_->resize(size);
}

bool DragByTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != dialog_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!title_bar_ || e->button() != Qt::LeftButton) return false;
        // The bar may sit inside other widgets, so its rectangle is mapped to the dialog's
        // coordinates, the ones the event's position uses.
        const QRect bar(title_bar_->mapTo(dialog_, QPoint(0, 0)), title_bar_->size());
        if (!bar.contains(e->position().toPoint())) return false;
        drag_from_ = global_of(e) - dialog_->frameGeometry().topLeft();
        e->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Unlike in TitleBar, the left button need only be among those held.
        if (!drag_from_ || !(e->buttons() & Qt::LeftButton)) return false;
        dialog_->move(global_of(e) - *drag_from_);
        e->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release is passed on, so the dialog still handles it as usual.
        drag_from_.reset();
        return false;
    case QEvent::Resize:
    case QEvent::Show:
        // The dialog's size is already the new one when either arrives.
        _place_grip();
        return false;
    default:
        return false;
    }
}

ResizeGrip* _add_resize_grip(DragByTitleBar& chrome) {
    auto* grip = new ResizeGrip(chrome.dialog());
    // The grip is registered before it is placed, since _place_grip does nothing without one. The
    // explicit show() is for a dialog already on screen, where a new child would stay hidden.
    chrome.set_grip(grip);
    grip->show();
    chrome._place_grip();
    return grip;
}

QFrame* _build_kit_titlebar(DragByTitleBar& chrome, std::function<void()> on_close) {
    auto* bar = new QFrame(chrome.dialog());
    bar->setObjectName(QStringLiteral("SetupBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 6, 8, 6);
    row->setSpacing(9);
    auto* brand = new QLabel(QStringLiteral("Quobrix"), bar);
    brand->setObjectName(QStringLiteral("SetupBrand"));
    row->addWidget(brand);
    row->addStretch(1);
    auto* close = new QPushButton(bar);
    close->setObjectName(QStringLiteral("WinBtnClose"));
    const QString tip = plx_i18n::trt(QStringLiteral("Close"));
    close->setToolTip(tip);
    close->setAccessibleName(tip);
    // Without a cursor of its own the button would inherit the bar's four-way move cursor.
    close->setCursor(Qt::PointingHandCursor);
    // Neither Tab nor a click takes the focus away from the dialog's content.
    close->setFocusPolicy(Qt::NoFocus);
    _set_btn_icon(close, u"close", QString(), 14, QStringLiteral("\u2715"));
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, bar, [on_close = std::move(on_close)] {
        if (!on_close) return;
        // Qt does not support exceptions leaving a slot, so a failing callback ends here with a
        // log entry. An empty callback makes the click do nothing.
        try {
            on_close();
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Error, "closing a dialog from its title bar failed");
        }
    });
    bar->setCursor(Qt::SizeAllCursor);
    chrome.set_title_bar(bar);
    return bar;
}

// ---- Side panel grip -------------------------------------------------------------------

SidebarGrip::SidebarGrip(QWidget* window, QWidget* parent) : QFrame(parent), window_(window) {
    setObjectName(QStringLiteral("SidebarGrip"));
    setFixedWidth(PANEL_GAP);
    setCursor(Qt::SplitHCursor);
}

void SidebarGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    auto* host = dynamic_cast<SidebarHost*>(window_.data());
    // floor rounds the same way on both sides of zero: on a screen left of the primary one -10.5
    // becomes -11, where a plain cast would give -10.
    start_x_ = int(std::floor(event->globalPosition().x()));
    start_w_ = host ? host->_sidebar_w() : PANEL_W_DEFAULT;
    event->accept();
}

void SidebarGrip::mouseMoveEvent(QMouseEvent* event) {
    auto* host = dynamic_cast<SidebarHost*>(window_.data());
    if (!start_x_ || !host) return QFrame::mouseMoveEvent(event);
    int delta = int(std::floor(event->globalPosition().x())) - *start_x_;
    // In a right-to-left window the panel sits on the right: moving left widens it.
    if (window_->layoutDirection() == Qt::RightToLeft) delta = -delta;
    // The width comes from the one at the press, not from the current one, so overshooting a limit
    // does not add up. From 300, 50 px of widening gives 350; 500 px stops at 680 until the
    // pointer is back within range.
    host->_apply_sidebar_width(std::clamp(start_w_ + delta, MIN_W, MAX_W), true);
    event->accept();
}

void SidebarGrip::mouseReleaseEvent(QMouseEvent* event) {
    // A double click ends with a release for which no start was stored, so the settings are not
    // saved a second time.
    if (start_x_) {
        start_x_.reset();
        save_settings();
    }
    event->accept();
}

void SidebarGrip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mouseDoubleClickEvent(event);
    if (auto* host = dynamic_cast<SidebarHost*>(window_.data())) {
        // The user's width is forgotten first, the default applied next and the fit made from
        // there; saving comes last so that the collected settings hold the outcome.
        host->_set_sidebar_user_w(std::nullopt);
        host->_apply_sidebar_width(PANEL_W_DEFAULT, false);
        host->_fit_sidebar_width();
        save_settings();
    }
    event->accept();
}

void SidebarGrip::save_settings() {
    auto* host = dynamic_cast<SidebarHost*>(window_.data());
    if (!host) return;
    try {
        save_config(host->_collect_settings());
    } catch (...) {
        // The width stays in effect for the run; the next save carries it.
    }
}

}  // namespace plx_ui
