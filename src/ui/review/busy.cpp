/*
 * Runs the shared progress display for one background pass, reaching the window through
 * BusyChrome. _busy_show stores the worker in the chrome's slot, _busy_update feeds the bar and
 * band, and _busy_hide empties the slot and restores the controls. During a scan these three leave
 * the bar and band alone. _busy_stop only requests the abort; the display stays up until
 * _busy_hide is called.
 */
#include "ui/review/busy.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "pipeline/ai_discover.h"
#include "pipeline/deep_analyze_worker.h"
#include "pipeline/regroup_worker.h"
#include "pipeline/related_view_worker.h"
#include "ui/kit/work_controls.h"
#include "ui/services/detect_kinds.h"

#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <climits>

namespace plx_ui {

// Tries each worker type in turn. A null worker fails every cast and so returns false.
bool abort_pass_worker(QThread* worker) {
    if (auto* w = qobject_cast<plx_workers::RelatedViewWorker*>(worker)) w->abort();
    else if (auto* w = qobject_cast<plx_workers::AIDiscoverWorker*>(worker)) w->abort();
    else if (auto* w = qobject_cast<plx_workers::DeepAnalyzeWorker*>(worker)) w->abort();
    else if (auto* w = qobject_cast<plx_workers::RegroupWorker*>(worker)) w->abort();
    else return false;
    return true;
}

void BusyOverlay::_busy_show(int total, QThread* worker) {
    c_._busy_slot() = worker;
    if (QPushButton* stop = c_._busy_stop_button()) {
        stop->setEnabled(true);
        stop->setVisible(worker != nullptr);
    }
    if (worker) c_._lock_for_pass(true);
    if (c_._scanning()) return;
    if (QProgressBar* bar = c_._busy_progress()) {
        // A total of 0 gives the range 0..0, which Qt draws as a moving bar without a percentage;
        // a negative total is treated the same.
        bar->setRange(0, std::max(0, total));
        bar->setValue(0);
    }
    if (ProgressBand* band = c_._busy_band()) {
        if (total > 0) band->set_state(QStringLiteral("work"), 0.0);
        else band->set_state(QStringLiteral("work"));
    }
}

void BusyOverlay::_busy_update(long long done, long long total) {
    if (c_._scanning()) return;
    if (QProgressBar* bar = c_._busy_progress()) {
        // Clamped before narrowing to int: a total of 3000000000 becomes INT_MAX instead of
        // wrapping to a negative number.
        const int max = int(std::clamp<long long>(total, 0, INT_MAX));
        if (bar->maximum() != max) bar->setRange(0, max);
        bar->setValue(int(std::clamp<long long>(done, 0, INT_MAX)));
    }
    if (total > 0)
        if (ProgressBand* band = c_._busy_band()) band->set_state(QStringLiteral("work"), double(done) / double(total));
}

void BusyOverlay::_busy_hide() {
    // Emptied first, so busy() is already false for whatever the calls below trigger.
    c_._busy_slot() = nullptr;
    if (QPushButton* stop = c_._busy_stop_button()) stop->hide();
    try {
        const auto [headline, sub] = c_._hero_texts();
        bool busy_text = false;
        // The hero is restated only if it still shows one of the busy texts, so a headline set
        // meanwhile by something else survives.
        for (const char* key : BUSY_HERO_KEYS) busy_text = busy_text || (!headline.isEmpty() && headline == plx_i18n::tr(key));
        for (const char* key : BUSY_SUBHERO_KEYS) busy_text = busy_text || (!sub.isEmpty() && sub == plx_i18n::tr(key));
        if (busy_text) c_._restate_result_hero();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "result headline not restated after a pass");
    }
    c_._restate_scan_button();
    // A running scan keeps its lock, its bar and its status line.
    if (c_._scanning()) return;
    c_._lock_for_pass(false);
    if (QProgressBar* bar = c_._busy_progress()) {
        bar->hide();
        bar->setRange(0, 100);
    }
    if (ProgressBand* band = c_._busy_band()) band->set_state();
    c_._set_status({});
}

void BusyOverlay::_busy_stop() {
    QThread* worker = c_._busy_slot().data();
    if (!worker) return;
    try {
        if (!abort_pass_worker(worker) && abort_other) abort_other(worker);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "a background pass did not take its abort");
    }
    if (QPushButton* stop = c_._busy_stop_button()) stop->setEnabled(false);
    c_._set_status(plx_i18n::tr("stopping"));
}

}  // namespace plx_ui
