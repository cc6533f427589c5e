// The window's own pieces that are not built yet, in their plainest form:
// each builder makes an empty frame with the object name the style sheet
// knows it by (and the visibility it starts with), and each operation does
// the least that keeps the window whole, logging at debug level. Every one is
// a stand-in: the piece that builds the icon rail, the detect bar, the
// footer, the settings binding and the theme switch replaces its part here.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/animated.h"
#include "ui/kit/work_controls.h"
#include "ui/review/footer_bar.h"
#include "ui/review/result_chrome.h"
#include "ui/review/summary.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

constexpr int RAIL_W = 52;

void stand_in(const char* what) { PLX_DEBUG("stand-in: %1 is not built yet", QString::fromLatin1(what)); }

QFrame* plain_frame(const char* object_name, QWidget* parent = nullptr) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(object_name));
    return frame;
}

}  // namespace

// ---- Theme and language (stand-ins: the theme switch) --------------------------------

void MainWindow::_apply_layout_direction() {
    QApplication::setLayoutDirection(plx_i18n::is_rtl() ? Qt::RightToLeft : Qt::LeftToRight);
}

void MainWindow::_apply_palette_for_mode(bool restyle) {
    plx_theme::Palette palette =
        look._theme_mode == QLatin1String("light") ? plx_theme::make_light() : plx_theme::make_dark();
    if (look._high_contrast) {
        // High contrast takes its accents over from the palette it replaces.
        plx_theme::apply_palette(std::move(palette));
        palette = plx_theme::make_high_contrast();
    }
    plx_theme::apply_palette(std::move(palette));
    if (restyle) _apply_theme_stylesheet();
}

void MainWindow::_apply_theme_stylesheet() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        plx_theme::apply_stylesheet(*app, plx_theme::build_stylesheet(*plx_theme::DARK().snapshot()));
}

// ---- Builders of the central tree ---------------------------------------------------

QWidget* MainWindow::_make_title_bar() { return new TitleBar(this); }

QWidget* MainWindow::_make_sidebar_grip(QWidget* parent) { return new SidebarGrip(this, parent); }

// The theme switch of the title bar: flips dark and light and applies the
// palette and sheet at once.
QAbstractButton* MainWindow::_ensure_theme_btn() {
    if (theme_btn_) return theme_btn_;
    auto* btn = new ThemeOrbButton(this);
    btn->setObjectName(QStringLiteral("ThemeSwitch"));
    btn->setFixedSize(34, 26);
    btn->setCursor(Qt::PointingHandCursor);
    btn->set_mode(look._theme_mode == QLatin1String("light"));
    connect(btn, &QPushButton::clicked, this, [this, btn] {
        look._theme_mode = look._theme_mode == QLatin1String("light") ? QStringLiteral("dark") : QStringLiteral("light");
        _apply_palette_for_mode(true);
        btn->play(look._theme_mode == QLatin1String("light"));
    });
    theme_btn_ = btn;
    // The button lives in the central tree, which a rebuild may delete.
    connect(btn, &QObject::destroyed, this, [this, btn] {
        if (theme_btn_ == btn) theme_btn_ = nullptr;
    });
    return btn;
}

QWidget* MainWindow::_build_icon_rail() {
    QFrame* rail = plain_frame("Sidebar");
    rail->setFixedWidth(RAIL_W);
    return rail;
}

QWidget* MainWindow::_build_detect_bar() {
    QFrame* bar = plain_frame("DetectBar");
    bar->hide();
    return bar;
}

QWidget* MainWindow::_build_footer() {
    auto* bar = new FooterBar;
    bar->hide();
    connect(bar, &FooterBar::menuRequested, this, [this](const QPoint& at) { summary_->_open_footer_bar_menu(at); });
    connect(bar->foot_split->main_button(), &QPushButton::clicked, this, [this] { summary_->_run_footer_action(); });
    connect(bar->selectx_btn, &QPushButton::clicked, this, [this] { select_all_extras(); });
    connect(bar->clear_btn, &QPushButton::clicked, this, [this] { clear_selection(); });
    connect(bar->foot_undo_btn, &QPushButton::clicked, this, [this] { undo_last(); });
    // A rebuilt footer starts as an empty selection's, then states the marks.
    QTimer::singleShot(0, this, [this] {
        if (summary_) summary_->_update_summary();
    });
    return bar;
}

int MainWindow::_sidebar_w() const { return sidebar_w_; }
std::optional<int> MainWindow::_sidebar_user_w() const { return panel._sidebar_user_w; }
void MainWindow::_set_sidebar_user_w(std::optional<int> width) { panel._sidebar_user_w = width; }

void MainWindow::_apply_sidebar_width(int w, bool user) {
    sidebar_w_ = std::clamp(w, SIDEBAR_APPLY_MIN, SIDEBAR_APPLY_MAX);
    if (user) panel._sidebar_user_w = sidebar_w_;
    if (central.sidebar_widget) central.sidebar_widget->setFixedWidth(sidebar_w_);
    if (central._left_stack) central._left_stack->setFixedWidth(panel._sidebar_open ? sidebar_w_ : RAIL_W);
}

// The panel's content needs no more than the default width yet.
void MainWindow::_fit_sidebar_width() {
    _apply_sidebar_width(panel._sidebar_user_w.value_or(std::max(sidebar_w_, SIDEBAR_W_DEFAULT)), false);
}

void MainWindow::_init_sidebar_collapsed() {
    panel._sidebar_open = false;
    if (central._left_stack) {
        central._left_stack->setCurrentIndex(1);
        central._left_stack->setFixedWidth(RAIL_W);
    }
}

// ---- Construction steps of later pieces ---------------------------------------------

void MainWindow::_apply_icons() { stand_in("_apply_icons"); }
void MainWindow::_apply_pointer_cursors() { stand_in("_apply_pointer_cursors"); }

// ---- Scan control reached from shortcuts and timers ---------------------------------

void MainWindow::_show_shortcuts() { stand_in("_show_shortcuts"); }

void MainWindow::_focus_search() {
    if (central.search_box) central.search_box->setFocus(Qt::ShortcutFocusReason);
    else stand_in("_focus_search");
}

}  // namespace plx_ui
