#include "ui/shell/bulk_bar.h"

#include "i18n/i18n.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/work_controls.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace plx_ui {

namespace {

// A modal window over the button's window takes every click: the button
// cannot be pressed while it shows, and the modal window has its own cancel.
bool blocked_by_modal(QWidget* button) {
    const QWindow* modal = QGuiApplication::modalWindow();
    const QWindow* mine = button ? button->window()->windowHandle() : nullptr;
    if (!modal || !mine || modal == mine) return false;
    if (modal->modality() == Qt::ApplicationModal) return true;
    for (const QWindow* p = modal->transientParent(); p; p = p->transientParent())
        if (p == mine) return true;
    return false;
}

}  // namespace

bool BulkBar::_bar_is_taken(bool allow_own_borrow) const {
    if (parts_.scanning() || parts_.busy_worker()) return true;
    if (!_bar_owner) return false;
    return !(allow_own_borrow && _bulk_bar_owns_stop);
}

bool BulkBar::_bulk_bar_begin(int total, bool cancellable, bool danger) {
    ScanProgressBar* progress = parts_.progress();
    if (!progress || _bar_is_taken()) return false;
    _bulk_cancel = false;
    const int range = std::max(1, total);
    progress->setRange(0, range);
    progress->setValue(0);
    progress->show();
    _bulk_band_kind = danger ? QStringLiteral("danger") : QStringLiteral("work");
    _bulk_band_total = range;
    if (ProgressBand* band = parts_.band()) band->set_state(_bulk_band_kind, 0.0);
    QPushButton* stop = parts_.stop_button();
    if (cancellable && stop && !_bulk_bar_owns_stop) {
        parts_.wire_stop([this] { _bulk_bar_cancel(); });
        stop->show();
        _bulk_bar_owns_stop = true;
        _bulk_bar_stop_btn = stop;
        _bar_owner = QStringLiteral("export");
    }
    return true;
}

void BulkBar::_bulk_bar_step(int done) {
    ScanProgressBar* progress = parts_.progress();
    if (!progress || _bar_is_taken(true) || progress->isHidden()) return;
    progress->setValue(done);
    // A dialog modal over the window (the removal's "Removing files…") owns
    // the cancel while it shows: no Stop is offered that cannot be pressed.
    if (_bulk_bar_owns_stop)
        if (QPushButton* stop = parts_.stop_button(); stop && stop == _bulk_bar_stop_btn)
            stop->setVisible(!blocked_by_modal(stop));
    if (ProgressBand* band = parts_.band())
        band->set_state(_bulk_band_kind, double(done) / double(std::max(1, _bulk_band_total)));
}

void BulkBar::_bulk_bar_end(const char* key, long long n) {
    _bulk_bar_release();
    if (!parts_.progress() || parts_.scanning() || parts_.busy_worker()) return;
    parts_.set_status(n ? plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}}) : QString());
}

void BulkBar::_bulk_bar_release() {
    if (_bulk_bar_owns_stop) {
        QPushButton* stop = parts_.stop_button();
        // A rebuilt foot has a new button, already wired to the pass's stop.
        if (stop && stop == _bulk_bar_stop_btn) {
            parts_.wire_stop({});
            stop->hide();
        }
        _bulk_bar_owns_stop = false;
        _bulk_bar_stop_btn.clear();
        _bar_owner.reset();
    }
    if (ScanProgressBar* progress = parts_.progress(); progress && !_bar_is_taken()) progress->hide();
    if (ProgressBand* band = parts_.band(); band && !parts_.scanning() && !_bar_is_taken()) band->set_state();
}

}  // namespace plx_ui
