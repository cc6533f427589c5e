// The window's appearance: layout direction, the theme switch with its
// cross-fade, the palette and the swap of the application's style sheet, the
// font step raised by the system's text scale, the accent colour, and the
// side panel's width (fit, floor, user width, eliding of labels). Every
// restyle builds the sheet from the live palette, which carries a custom
// accent, at the user's font step. Also the detect bar's and the footer's
// builders.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "core/number_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/animated.h"
#include "ui/kit/fades.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/work_controls.h"
#include "ui/review/footer_bar.h"
#include "ui/review/selection.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/services/safe_text.h"
#include "ui/services/ui_numbers.h"
#include "ui/shell/detect_bar.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/stylesheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

// The text size at which the side panel has its default width; _apply_font_size scales the width
// by the ratio to it.
constexpr int FONT_BASE_PX = 12;
// Used when no cross-fade runs; with one, the button's morph takes the length of the fade so that
// both end together.
constexpr int ORB_MORPH_MS = 300;
// Added to the width a pane's layout asks for, both in the floor and in the automatic fit.
constexpr int PANEL_BODY_PAD = 16;
constexpr int PANEL_LABEL_PAD = 40;

// Anything other than "light" counts as dark, including an empty string.
bool is_light(const QString& mode) { return mode == QLatin1String("light"); }

// Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
int half_even(double x) { return static_cast<int>(plx_const::round_half_even(x)); }

// One channel in 0..1 to 0..255 with the fraction cut off.
int channel(double v) { return std::clamp(static_cast<int>(v * 255.0), 0, 255); }

}  // namespace

// The accent's second shade: its HSV value 0.1 lower (not below 0), each
// channel cut to a whole number. Computed in doubles from the 0..1 channels,
// so mid-grey (128, 128, 128) gives (102, 102, 102).
QString second_accent(const QString& accent) {
    const QColor c = QColor::fromString(accent);
    // A text that is no colour comes back unchanged, so the caller gets the same string for both
    // shades.
    if (!c.isValid()) return accent;
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
    double h = 0.0, s = 0.0;
    // Greys skip this block and keep saturation 0, since the divisions by the spread would be by
    // zero. When the channels differ, maxc is above 0, so the division by it is sound too.
    if (maxc != minc) {
        s = (maxc - minc) / maxc;
        const double rc = (maxc - r) / (maxc - minc), gc = (maxc - g) / (maxc - minc), bc = (maxc - b) / (maxc - minc);
        // The hue in sixths of the circle: around 0 when red is largest, around 2 for green and
        // around 4 for blue, shifted by how far the other two channels lie from the maximum.
        h = r == maxc ? bc - gc : g == maxc ? 2.0 + rc - bc : 4.0 + gc - rc;
        h = std::fmod(h / 6.0, 1.0);
        // fmod keeps the sign. For #FF0080 the hue is about -0.502 sixths, so -0.084 of the
        // circle, which becomes 0.916 here.
        if (h < 0) h += 1.0;
    }
    // The floor matters for very dark accents: #101010 has a value of about 0.063 and ends as
    // #000000.
    const double v = std::max(0.0, maxc - 0.1);
    double out[3] = {v, v, v};
    if (s != 0.0) {
        // Picks the sixth of the circle, and with it the row of the table. The remainder brings a
        // hue that was rounded up to exactly 1.0 back to row 0 instead of reading past the table.
        const int i = static_cast<int>(h * 6.0) % 6;
        const double f = h * 6.0 - static_cast<int>(h * 6.0);
        // Example #3366CC: saturation 0.75, hue 0.611, value lowered from 0.8 to 0.7. That is row
        // 3 with f about 0.667, so p is 0.175 and q is 0.35. The row {p, q, v} gives 44, 89 and
        // 178, which is #2C59B2.
        const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
        const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        std::copy(std::begin(table[i]), std::end(table[i]), out);
    }
    // Each channel is padded to two digits, since a value such as 5 would otherwise shorten the
    // string and make it another colour or none.
    return QStringLiteral("#%1%2%3")
        .arg(channel(out[0]), 2, 16, QLatin1Char('0'))
        .arg(channel(out[1]), 2, 16, QLatin1Char('0'))
        .arg(channel(out[2]), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// ---- Direction and theme -------------------------------------------------------------

void MainWindow::_apply_layout_direction() {
    // Leaves quietly when there is no application yet or it has no widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QApplication::setLayoutDirection(plx_i18n::is_rtl() ? Qt::RightToLeft : Qt::LeftToRight);
}

QAbstractButton* MainWindow::_ensure_theme_btn() {
    // One button serves the window until it is destroyed; later calls hand back the same one.
    if (theme_btn_) return theme_btn_;
    auto* btn = new ThemeOrbButton(this);
    btn->setObjectName(QStringLiteral("ThemeSwitch"));
    btn->setFixedSize(34, 26);
    btn->setCursor(Qt::PointingHandCursor);
    connect(btn, &QPushButton::clicked, this, [this] { _toggle_theme_mode(); });
    // Stored before _sync_theme_btn, which works on theme_btn_ and would find nothing otherwise.
    theme_btn_ = btn;
    // The button lives in the central tree, which a rebuild may delete.
    connect(btn, &QObject::destroyed, this, [this, btn] {
        // The comparison keeps the late end of an old button from clearing the pointer to a newer
        // one.
        if (theme_btn_ == btn) theme_btn_ = nullptr;
    });
    _sync_theme_btn();
    return btn;
}

void MainWindow::_toggle_theme_mode() {
    _set_theme_mode(is_light(look._theme_mode) ? QStringLiteral("dark") : QStringLiteral("light"), true, true);
}

void MainWindow::_sync_theme_btn() {
    auto* orb = dynamic_cast<ThemeOrbButton*>(theme_btn_);
    if (!orb) return;
    const bool light = is_light(look._theme_mode);
    // A morph under way ends at the new mode by itself.
    if (!orb->morph()) orb->set_mode(light);
    orb->setText(QString());
    // The tooltip names the theme a click would bring, while the accessible description below
    // names the one in force.
    orb->setToolTip(plx_i18n::tr("st_appearance") + QStringLiteral(" — ") +
                    plx_i18n::tr(light ? "theme_dark" : "theme_light"));
    orb->setAccessibleName(plx_i18n::tr("st_appearance"));
    orb->setAccessibleDescription(plx_i18n::tr(light ? "theme_light" : "theme_dark"));
}

// The short form changes the look alone: nothing is saved and no toast appears.
void MainWindow::_set_theme_mode(const QString& mode) { _set_theme_mode(mode, false, false); }

void MainWindow::_set_theme_mode(const QString& mode, bool persist, bool notify) {
    const QString normal = _norm_theme_mode(plx_json::Value(mode));
    // Compared after normalising, so two spellings of the current mode also end here, without a
    // save or a toast.
    if (normal == look._theme_mode) return;
    look._theme_mode = normal;
    const bool light = is_light(normal);
    // Has to be taken before the restyle, as it shows the old look. A null picture, as under
    // reduced motion, means that no cross-fade is made.
    const QPixmap before = REDUCE_MOTION().get() ? QPixmap() : _theme_snapshot(this);
    auto* orb = dynamic_cast<ThemeOrbButton*>(theme_btn_);
    // Read before the palette changes, because that path ends in _sync_theme_btn, which may move
    // the button to the new state.
    const double shown = orb ? orb->value() : 0.0;
    _apply_palette_for_mode(true);
    bool faded = false;
    if (!before.isNull()) {
        const QPixmap after = _theme_snapshot(this);
        if (!after.isNull()) {
            // The overlay covers the whole window and blends the two pictures, while the real
            // widgets beneath already wear the new theme.
            auto* fade = new ThemeCrossfade(this, before, after);
            fade->setGeometry(rect());
            fade->show();
            fade->raise();
            faded = fade->start(M_THEME_FADE_MS) != nullptr;
        }
    }
    if (orb) {
        // The sync set the new state at once; the morph starts from the old.
        orb->set_mode(shown >= 0.5);
        orb->play(light, faded ? M_THEME_FADE_MS : ORB_MORPH_MS);
    }
    if (persist) {
        // A failed save does not take the theme back; it stays in force for this run.
        try {
            if (!_save_settings()) PLX_DEBUG("the theme choice could not be saved");
        } catch (const std::exception& e) {
            PLX_DEBUG("the theme choice could not be saved: %1", QString::fromUtf8(e.what()));
        }
    }
    if (notify) toast(plx_i18n::tr("theme_updated"), QStringLiteral("success"));
}

plx_theme::Palette MainWindow::_current_palette() const {
    // High contrast comes before everything else, so neither the mode nor a custom accent alters
    // it.
    if (look._high_contrast) return plx_theme::make_high_contrast();
    plx_theme::Palette p = is_light(look._theme_mode) ? plx_theme::make_light() : plx_theme::make_dark();
    // The accent is laid over the fresh palette each time, which is how it survives a switch
    // between light and dark.
    if (const auto& accent = look_extra_.accent) {
        p[plx_theme::Token::accent] = accent->first;
        p[plx_theme::Token::accent2] = accent->second;
    }
    return p;
}

void MainWindow::_apply_palette_for_mode(bool restyle) {
    // The palette must be in place first, because the style sheet and the icons below are made
    // from it. With restyle false, the widgets keep their old look until a later restyle.
    plx_theme::apply_palette(_current_palette());
    if (!restyle) return;
    _apply_theme_stylesheet();
    _refresh_themed_icons();
}

void MainWindow::_refresh_themed_icons() {
    // Two separate try blocks, so that icons which fail to re-tint do not keep the side panel from
    // being brought up to date.
    try {
        // Icons made in the old theme's ink would fade into the new ground.
        _reink_theme_icons(this);
        if (top.view_seg) top.view_seg->retint();
        _apply_icons();
    } catch (const std::exception& e) {
        PLX_DEBUG("icons not re-tinted: %1", QString::fromUtf8(e.what()));
    }
    try {
        if (central.sidebar_widget) _sync_sidebar_chrome(panel._sidebar_open);
        _build_rail_icons();
    } catch (const std::exception& e) {
        PLX_DEBUG("sidebar chrome not restated: %1", QString::fromUtf8(e.what()));
    }
    _sync_theme_btn();
}

int MainWindow::_text_px() const {
    // Without a stored choice the second step counts. The clamp keeps a stored index that is out
    // of range from reading outside the table.
    const int idx = std::clamp(settings_attrs_._font_size_idx.value_or(1), 0, int(FONT_STEPS_PX.size()) - 1);
    const int px = FONT_STEPS_PX[std::size_t(idx)];
    double scale = 1.0;
    try {
        scale = seams_.text_scale ? seams_.text_scale() : plx_const::os_text_scale();
    } catch (const std::exception&) {
        scale = 1.0;
    }
    // Infinity or NaN must not reach half_even, where the conversion to int would be undefined.
    if (!std::isfinite(scale)) scale = 1.0;
    // The system's scale can raise the chosen step but not lower it: 12 px at 1.25 gives 15, and
    // at 0.8 it stays 12.
    return std::max(px, half_even(px * scale));
}

QString MainWindow::_build_theme_stylesheet() const {
    // DARK() is read here in light mode as well: it gives the live palette that apply_palette has
    // filled, so the palette has to be applied before the sheet is built.
    return plx_theme::rescale_sheet_fonts(plx_theme::build_stylesheet(*plx_theme::DARK().snapshot()), _text_px());
}

void MainWindow::_apply_stylesheet(const QString& text) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Each widget the swap re-polishes would pass through the window's
    // filter otherwise.
    bool lifted = false;
    // Remembers whether the filter was really lifted, so a window that had none does not gain one
    // at the end.
    if (look_extra_.app_filter_on) {
        app->removeEventFilter(this);
        lifted = true;
    }
    try {
        plx_theme::apply_stylesheet(*app, text);
        // The window's own sheet is emptied because it would take precedence over the
        // application's.
        setStyleSheet(QString());
    } catch (const std::exception& e) {
        PLX_DEBUG("style sheet not swapped: %1", QString::fromUtf8(e.what()));
    }
    // Stands after the catch, so the filter also returns when the swap failed.
    if (lifted) app->installEventFilter(this);
}

void MainWindow::_apply_theme_stylesheet() { _apply_stylesheet(_build_theme_stylesheet()); }

void MainWindow::_apply_font_size(int index) {
    index = std::clamp(index, 0, int(FONT_STEPS_PX.size()) - 1);
    // Stored before _text_px is called, which reads the step from here.
    settings_attrs_._font_size_idx = index;
    const int px = _text_px();
    _apply_theme_stylesheet();
    // The panel grows with the text but does not go below its default: 15 px gives 1.25 times the
    // default width, and a size under 12 px leaves it as it is. The fit that follows may change
    // this again, for a user width or wide content.
    sidebar_w_ = std::max(SIDEBAR_W_DEFAULT, half_even(SIDEBAR_W_DEFAULT * double(px) / FONT_BASE_PX));
    _fit_sidebar_width();
    try {
        if (DetectBar* bar = detect_bar()) bar->_resize_detect_chip_area();
    } catch (const std::exception& e) {
        PLX_DEBUG("detect chips not re-fitted: %1", QString::fromUtf8(e.what()));
    }
}

void MainWindow::_set_accent(const QString& colour, bool restyle) {
    static const QRegularExpression HEX(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!HEX.match(colour).hasMatch()) {
        // Quoted with its control characters shown, so one line stays one line.
        QString shown = colour.left(64);
        // The backslash is replaced first; done last, it would double the ones that the other two
        // replacements put in.
        shown.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
        PLX_WARNING("ignoring malformed accent colour '%1'", shown);
        return;
    }
    const QString accent = colour.toUpper();
    const QString second = second_accent(accent);
    // When the palette does not take the accent, nothing is remembered and no toast claims a
    // change.
    if (!plx_theme::apply_accent(accent, second)) return;
    // Kept for _current_palette, which puts it back after each theme switch.
    look_extra_.accent = std::make_pair(accent, second);
    if (restyle) _apply_theme_stylesheet();
    toast(plx_i18n::tr("theme_updated"), QStringLiteral("success"));
}

// ---- Side panel width -----------------------------------------------------------------

int MainWindow::_sidebar_w() const { return sidebar_w_; }
std::optional<int> MainWindow::_sidebar_user_w() const { return panel._sidebar_user_w; }
void MainWindow::_set_sidebar_user_w(std::optional<int> width) { panel._sidebar_user_w = width; }

void MainWindow::_apply_sidebar_width(int w, bool user) {
    // Every width passes this clamp, so the remembered user width below is the one applied and not
    // the one asked for.
    sidebar_w_ = std::clamp(w, SIDEBAR_APPLY_MIN, SIDEBAR_APPLY_MAX);
    if (user) panel._sidebar_user_w = sidebar_w_;
    if (QWidget* side = central.sidebar_widget) {
        side->setFixedWidth(sidebar_w_);
        _elide_overlong_sidebar_labels(side, sidebar_w_);
    }
    // A closed panel's stack keeps its width; setting it here would push the panel open.
    if (central._left_stack && panel._sidebar_open) central._left_stack->setFixedWidth(sidebar_w_);
}

int MainWindow::_sidebar_content_floor() const {
    QWidget* side = central.sidebar_widget;
    // Before the panel is built there is nothing to measure, and the grip's minimum stands in.
    if (!side) return SidebarGrip::MIN_W;
    try {
        int widest = 0;
        for (QWidget* body : side->findChildren<QWidget*>(QStringLiteral("PanelPaneBody")))
            if (QLayout* lay = body->layout()) widest = std::max(widest, lay->minimumSize().width());
        // The upper limit keeps one very wide pane from forcing the panel past the automatic
        // maximum.
        return std::clamp(widest + PANEL_BODY_PAD, SidebarGrip::MIN_W, SIDEBAR_AUTOFIT_MAX_W);
    } catch (const std::exception&) {
        return SidebarGrip::MIN_W;
    }
}

// A width set by the user is kept and raised only to what the content needs at least. Without one,
// the panel may grow to fit its panes and labels, but this method does not shrink it to them.
void MainWindow::_fit_sidebar_width() {
    int width = sidebar_w_;
    if (panel._sidebar_user_w) {
        width = std::max(*panel._sidebar_user_w, _sidebar_content_floor());
    } else if (QWidget* side = central.sidebar_widget) {
        try {
            int need = 0;
            for (QWidget* body : side->findChildren<QWidget*>(QStringLiteral("PanelPaneBody")))
                if (QLayout* lay = body->layout()) need = std::max(need, lay->sizeHint().width() + PANEL_BODY_PAD);
            for (QAbstractButton* b : side->findChildren<QAbstractButton*>()) {
                if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QPushButton*>(b)) continue;
                // Asks whether the button would show if the panel did, so the fit also works
                // before the window is first shown.
                if (!b->isVisibleTo(side)) continue;
                const QString full = _elided_full_text(b);
                const QString text = full.isEmpty() ? b->text() : full;
                if (text.isEmpty() || text.contains(u'\n')) continue;
                need = std::max(need, b->sizeHint().width() + PANEL_LABEL_PAD);
            }
            // With a current width of 300, a need of 340 widens the panel to 340 or to the maximum
            // if that is less, while a need of 250 leaves it at 300.
            width = std::max(width, std::min(need, SIDEBAR_AUTOFIT_MAX_W));
        } catch (const std::exception& e) {
            PLX_DEBUG("panel width not measured: %1", QString::fromUtf8(e.what()));
        }
    }
    // Passed as not chosen by the user, so an automatic fit does not turn into a remembered width.
    _apply_sidebar_width(width, false);
}

QString MainWindow::_elided_full_text(const QObject* widget) const {
    // Gives an empty string for a label that is unknown or currently shown in full; callers then
    // use the button's own text.
    const auto it = look_extra_.elided.constFind(widget);
    return it == look_extra_.elided.constEnd() || it->elided.isEmpty() ? QString() : it->full;
}

void MainWindow::_elide_overlong_sidebar_labels(QWidget* panel_widget, int width) {
    if (!panel_widget) return;
    const int room = sidebar_label_width(width);
    // The records are built anew on each pass. Buttons that are gone drop out this way, and a new
    // widget at the same address does not inherit an old text for long.
    QHash<const QObject*, ElideRecord> kept;
    for (QAbstractButton* b : panel_widget->findChildren<QAbstractButton*>()) {
        if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QPushButton*>(b)) continue;
        ElideRecord rec = look_extra_.elided.value(b);
        const QString now = b->text();
        // Someone else set a new text: it is the full text from now on.
        if (!rec.full.isEmpty() && now != rec.full && now != rec.elided) rec = {};
        if (rec.full.isEmpty()) {
            // Empty and multi-line labels are left alone and get no record.
            if (now.isEmpty() || now.contains(u'\n')) continue;
            rec = {now, {}};
        }
        const QFontMetrics fm(b->font());
        // When the full text fits again it is put back, and the cleared elided field tells
        // _elided_full_text that nothing is cut.
        if (fm.horizontalAdvance(rec.full) <= room) {
            if (now != rec.full) b->setText(rec.full);
            rec.elided.clear();
        } else {
            // Cut from the stored full text and not from what the button shows, so a wider panel
            // brings letters back instead of shortening a shortened label.
            rec.elided = fm.elidedText(rec.full, Qt::ElideRight, room);
            if (now != rec.elided) b->setText(rec.elided);
            // An existing tooltip is not overwritten. The full text goes through _as_plain, as Qt
            // would otherwise take a label that looks like markup for rich text.
            if (b->toolTip().isEmpty()) b->setToolTip(_as_plain(rec.full));
        }
        kept.insert(b, rec);
    }
    look_extra_.elided = std::move(kept);
}

// ---- Detect bar and footer ------------------------------------------------------------

DetectBar* MainWindow::detect_bar() const { return detect_bar_.data(); }

plx_models::SetListPtr MainWindow::_detect_bar_source() const {
    // Without a selection object the groups are passed on unfiltered.
    return selection_ ? selection_->_narrow_to_dup_tab(results.current_groups) : results.current_groups;
}

void MainWindow::_update_detect_bar() {
    if (DetectBar* bar = detect_bar()) bar->_update_detect_bar();
}

void MainWindow::_rebuild_detect_bar() {
    if (DetectBar* bar = detect_bar()) {
        // The signature is dropped before the update, which is the one difference from
        // _update_detect_bar.
        bar->clear_signature();
        bar->_update_detect_bar();
    }
}

QWidget* MainWindow::_build_detect_bar() {
    // A new bar starts in detection mode without a filter.
    view_->_detect_kind_filter.reset();
    view_->_detect_ext_filter.reset();
    DetectBarHooks hooks;
    hooks.source = [this] { return _detect_bar_source(); };
    // The bar writes its filters through these pointers into the view, so view_ must outlive the
    // bar and its hooks.
    hooks.kind_filter = &view_->_detect_kind_filter;
    hooks.ext_filter = &view_->_detect_ext_filter;
    hooks.rerender = [this] { _rerender_preserving_marks(false); };
    hooks.scroll_results_top = [this] {
        if (central.scroll_area) central.scroll_area->verticalScrollBar()->setValue(0);
    };
    hooks.apply_all_filters = [this] { _apply_all_filters(); };
    hooks.restate_dup_hero = [this] { _restate_dup_hero(); };
    // Made without a parent; the caller has to put it into the widget tree, which then owns it.
    auto* bar = new DetectBar(std::move(hooks));
    detect_bar_ = bar;
    return bar;
}

QWidget* MainWindow::_build_footer() {
    auto* bar = new FooterBar;
    // Starts hidden, so an empty footer does not flash up while the window is being built.
    bar->hide();
    // The handlers use summary_ without a check, so it must exist by the time the user can reach
    // the footer.
    connect(bar, &FooterBar::menuRequested, this, [this](const QPoint& at) { summary_->_open_footer_bar_menu(at); });
    connect(bar->foot_split->main_button(), &QPushButton::clicked, this, [this] { summary_->_run_footer_action(); });
    connect(bar->selectx_btn, &QPushButton::clicked, this, [this] { select_all_extras(); });
    connect(bar->clear_btn, &QPushButton::clicked, this, [this] { clear_selection(); });
    connect(bar->foot_undo_btn, &QPushButton::clicked, this, [this] { undo_last(); });
    // A rebuilt footer states the marks: its verb and its one slot button.
    QTimer::singleShot(0, this, [this] {
        if (summary_) summary_->_update_summary();
    });
    return bar;
}

}  // namespace plx_ui
