// The scan model's build, the match strength accessors with their one
// clamping rule, the application-wide event filter (input clocks, quiet
// tooltips, dialog title bars), the Esc key and the hover glows.

#include "ui/shell/main_window.h"

#include "core/capabilities.h"
#include "core/log.h"
#include "ui/kit/glows.h"
#include "ui/review/footer_bar.h"
#include "ui/shell/panel/side_panel.h"

#include <QGraphicsDropShadowEffect>
#include "ui/services/ui_state.h"
#include "ui/shell/notices.h"
#include "ui/theme/colours.h"

#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QToolTip>

#include <chrono>

namespace plx_ui {

namespace {

// A tooltip waits this long after a scroll, and shows only while the pointer
// moved within the second span.
constexpr long long TIP_AFTER_SCROLL_MS = 1000;
constexpr long long TIP_POINTER_REST_MS = 1500;
constexpr double HOVER_GLOW_BLUR = 22.0;

}  // namespace

QWidget* MainWindow::_build_scan_model() {
    ScanModelSetup setup;
    setup.video_decoder = plx_const::capabilities().HAS_OPENCV;
    return build_scan_model(this, scan_model, *this, *this, setup);
}

bool MainWindow::_scan_in_progress() const { return scan._scanning; }

// ---- Match strength --------------------------------------------------------------------

int MainWindow::_clamp_strength(const QVariant& raw) const {
    std::optional<std::pair<int, int>> bounds;
    if (const QSlider* slider = scan_model.slider) bounds = std::pair(slider->minimum(), slider->maximum());
    return plx_ui::_clamp_strength(raw, bounds);
}

int MainWindow::_default_strength() const { return _clamp_strength(strength._default_sim); }

int MainWindow::_scan_strength() const {
    if (strength._scan_sim_override.isValid()) return _clamp_strength(strength._scan_sim_override);
    return _default_strength();
}

int MainWindow::_results_strength() const {
    if (results._applied_sim) return _clamp_strength(*results._applied_sim);
    if (const QSlider* slider = scan_model.slider) return slider->value();
    return NORMAL_SIM_PCT;
}

void MainWindow::_reset_strength_to_default() {
    const int target = _scan_strength();
    strength._scan_ran_at = target;
    // A strength picked in the scan setup serves one scan.
    strength._scan_sim_override = QVariant();
    if (QSlider* slider = scan_model.slider) slider->setValue(target);
}

bool MainWindow::_update_detection_enabled() {
    _sync_slow_hint();
    if (QWidget* box = scan_model._strength_box) box->setVisible(true);
    return true;
}

void MainWindow::_pin_detection_flags() { _update_detection_enabled(); }

// ---- Event filter and Esc ----------------------------------------------------------------

long long MainWindow::_now_ms() const {
    if (seams_.clock_ms) return seams_.clock_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sees every event of the application: one type test each, and the clock
// read only for the four types it handles.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: ui_state().last_mousemove_ms = _now_ms(); break;
    case QEvent::Wheel:
        ui_state().last_scroll_ms = _now_ms();
        QToolTip::hideText();
        break;
    case QEvent::ToolTip: {
        const long long now = _now_ms();
        const UiState& state = ui_state();
        if (now - state.last_scroll_ms < TIP_AFTER_SCROLL_MS || now - state.last_mousemove_ms > TIP_POINTER_REST_MS)
            return true;
        break;
    }
    case QEvent::Show:
        if (watched == this) {
            notices_->_on_window_shown();
        } else if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
            _apply_dark_titlebar(dialog, true);
        }
        break;
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void _escape_step(QLineEdit* search, const std::function<void()>& clear_selection) {
    if (search && !search->text().isEmpty()) search->clear();
    else if (clear_selection) clear_selection();
}

void MainWindow::_on_escape() {
    _escape_step(qobject_cast<QLineEdit*>(central.search_box), [this] { clear_selection(); });
}

// ---- Hover glows ----------------------------------------------------------------------------

// Each button glows in the panel accent inside the side panel and in the
// accent elsewhere; the Scan button breathes a few times to draw the eye.
void MainWindow::_setup_animations() {
    _hover_glows.clear();
    try {
        const QColor accent(_pal(u"accent"));
        const QColor panel_accent(_pal(u"panel_accent"));
        const auto ink_of = [&](const QWidget* button) {
            const bool in_panel = central.sidebar_widget && central.sidebar_widget->isAncestorOf(button);
            return in_panel ? panel_accent : accent;
        };
        const auto* footer = qobject_cast<const FooterBar*>(central.footer_bar.data());
        for (QWidget* button : {static_cast<QWidget*>(scan_model.choose_btn),
                                static_cast<QWidget*>(scan_model.recent_btn),
                                static_cast<QWidget*>(scan_model.protect_btn),
                                static_cast<QWidget*>(top.undo_btn.data()),
                                static_cast<QWidget*>(footer ? footer->selectx_btn : nullptr),
                                static_cast<QWidget*>(footer ? footer->clear_btn : nullptr)}) {
            if (!button) continue;
            _hover_glows.emplace_back(new HoverGlow(button, ink_of(button), HOVER_GLOW_BLUR));
        }
        if (side_panel_ && side_panel_->scan_btn) {
            QWidget* scan = side_panel_->scan_btn;
            attach_breathing_glow(scan, ink_of(scan));
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "hover glows not set up");
    }
}

}  // namespace plx_ui
