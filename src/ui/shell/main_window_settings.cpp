// What the window offers the settings window and the apply of its values
// (SettingsWindowHost), and opening the settings window. The look
// operations live with the window's appearance (main_window_look.cpp); the
// scan scrim is the scan end's.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/settings_applier.h"
#include "ui/kit/size_fields.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/glows.h"
#include "ui/review/render.h"
#include "ui/scan/scan_end.h"
#include "ui/scan/setup_rules.h"
#include "ui/services/time_texts.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QThreadPool>

namespace plx_ui {

// Opens the settings window and gives it, and the applier of its values, access to the window's
// options and controls. The applier is made the first time settings are shown and used again after
// that. The methods that follow are the single reads and writes the two can ask for. Where a
// member shares its name with a free function, the namespace qualifier is needed, because the
// member would otherwise hide the function.
void MainWindow::_show_settings() {
    if (!settings_applier_)
        settings_applier_ = std::make_unique<SettingsApplier>(*this, *this, *this, this);
    ::plx_ui::_show_settings(this, *this, *this, *this, *settings_applier_, seams_.run_settings);
}

// A running removal is not part of this answer.
bool MainWindow::_scan_or_pass_busy() const { return scan._scanning || _busy_worker_set(); }
bool MainWindow::_has_sets_on_show() const { return !results.current_groups->empty(); }

std::optional<QString> MainWindow::sched_summary_text() { return ::plx_ui::sched_summary_text(sched); }

void MainWindow::_set_thumb_pool_threads(int threads) {
    if (central._thumb_pool) central._thumb_pool->setMaxThreadCount(threads);
}

// The option is stored before the refresh, so the weights are worked out under the new choice.
void MainWindow::set_learn_keep(bool on) {
    opts._learn_keep = on;
    _refresh_learn_weights();
}

void MainWindow::_apply_all_filters() { render_->_apply_all_filters(); }

void MainWindow::_apply_reduce_motion() {
    _sync_combo_animation();
    ::plx_ui::_apply_reduce_motion(this);
}

// A scrim that exists but is hidden does not count.
bool MainWindow::_live_scan_scrim() const { return central._scan_scrim && central._scan_scrim->isVisible(); }
void MainWindow::_show_scan_scrim(bool on) { plx_ui::_show_scan_scrim(this, central._scan_scrim, on); }

// Without a slider the fixed strength limits stand in, so the caller gets a usable range either
// way.
std::pair<int, int> MainWindow::_slider_range() const {
    if (scan_model.slider) return {scan_model.slider->minimum(), scan_model.slider->maximum()};
    return {STRENGTH_MIN, STRENGTH_MAX};
}
// Qt holds the value within the slider's minimum and maximum. Without a slider the value is
// dropped.
void MainWindow::_set_slider(int value) {
    if (scan_model.slider) scan_model.slider->setValue(value);
}
void MainWindow::_set_size_field(bool maximum, long long bytes) {
    if (maximum) _set_size_edit(scan_model.maxsize_edit, scan_model.maxsize_unit, bytes);
    else _set_size_edit(scan_model.minsize_edit, scan_model.minsize_unit, bytes);
}
int MainWindow::_del_target() const { return opts._del_target; }
// Only 1 and 2 are kept. Anything else, such as 3 or -1, becomes 0, so the stored route is one of
// three values.
void MainWindow::_set_del_target(int route) { opts._del_target = route == 1 || route == 2 ? route : 0; }

}  // namespace plx_ui
