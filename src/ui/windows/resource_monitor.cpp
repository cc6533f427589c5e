/*
 * Samples the process, the caches and the main window and turns the readings into labelled bars
 * and a line of counters. The constructor, a one-second timer and the pause button all run
 * _refresh, which prefers the seams to the system, writes the bars through _set and ends by
 * matching the button to the scan. Processor and disk figures are differences between cumulative
 * readings, so last_cpu_ and last_disk_ carry the previous sample to the next refresh. A key's
 * place in _ROWS is its place in rows_.
 */
#include "ui/windows/resource_monitor.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/display_format.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "pipeline/process_pool.h"
#include "platform/process_stats.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plx_ui {

namespace {

using plx_i18n::trt;

// Shown until a row gets its first value: the disk row keeps it until a second sample exists, and
// memory, processor and disk keep it when process statistics are unavailable.
const QString DASH = QStringLiteral("\u2014");

int row_index(const QString& key) {
    for (std::size_t i = 0; i < ResourceMonitorDialog::_ROWS.size(); ++i)
        if (key == QLatin1String(ResourceMonitorDialog::_ROWS[i])) return int(i);
    return -1;
}

}  // namespace

ResourceMonitorDialog::ResourceMonitorDialog(QWidget* parent, ResourceMonitorSeams seams)
    : QDialog(parent), seams_(std::move(seams)) {
    setWindowTitle(plx_i18n::tr("resource_monitor"));
    setMinimumWidth(420);
    setModal(false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 14);
    col->setSpacing(8);
    // The order must follow _ROWS (mem, cpu, disk, workers, thumbs): a swap here would put one
    // reading under another's name without any error.
    const QString names[] = {QStringLiteral("Memory"), QStringLiteral("CPU"), QStringLiteral("Disk read"),
                             QStringLiteral("Workers"), QStringLiteral("Thumbnail cache")};
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i] = new PanelFolderBar(trt(names[i]), DASH, 0.0, this);
        rows_[i]->size_label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        col->addWidget(rows_[i]);
    }
    counters_ = new QLabel(QStringLiteral("\u2026"), this);
    counters_->setObjectName(QStringLiteral("PathLabel"));
    counters_->setTextFormat(Qt::PlainText);
    counters_->setWordWrap(true);
    counters_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(counters_);
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 6, 0, 0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("PathLabel"));
    foot->addWidget(status_, 1);
    action_ = new QPushButton(plx_i18n::tr("pause"), this);
    action_->setObjectName(QStringLiteral("Ghost"));
    // Buttons in a QDialog are auto-default unless told otherwise, so without this Enter could
    // pause the scan.
    action_->setAutoDefault(false);
    connect(action_, &QPushButton::clicked, this, &ResourceMonitorDialog::_toggle_scan);
    foot->addWidget(action_);
    col->addLayout(foot);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ResourceMonitorDialog::_refresh);
    timer_->start();
    // Runs last because it writes counters_, action_ and status_; it also takes the first
    // processor and disk samples, which the next refresh measures against.
    _refresh();
}

ResourceMonitorDialog::~ResourceMonitorDialog() = default;

double ResourceMonitorDialog::now_s() const {
    if (seams_.monotonic_s) return seams_.monotonic_s();
    using namespace std::chrono;
    // A steady clock, because only differences are used: a correction of the wall clock would bend
    // the rates.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ResourceMonitorHost* ResourceMonitorDialog::host() const { return host_of<ResourceMonitorHost>(parentWidget()); }

PanelFolderBar* ResourceMonitorDialog::row(const QString& key) const {
    const int i = row_index(key);
    return i < 0 ? nullptr : rows_[i];
}

QString ResourceMonitorDialog::row_value(const QString& key) const {
    PanelFolderBar* r = row(key);
    return r ? r->size_label()->text() : QString();
}

int ResourceMonitorDialog::row_fill(const QString& key) const {
    PanelFolderBar* r = row(key);
    return r ? r->bar()->fill_of(0) : 0;
}

bool ResourceMonitorDialog::row_hot(const QString& key) const {
    PanelFolderBar* r = row(key);
    return r && r->bar()->fill(0)->property("hot").toString() == u"true";
}

// The bar holds the share cut to 0..1, while the hot mark looks at the uncut share: 3 workers of 2
// wanted give 1.5, a full bar that is hot. NaN or infinity gives an empty bar that is not hot.
void ResourceMonitorDialog::_set(const QString& key, const QString& value, double share) {
    PanelFolderBar* r = row(key);
    if (!r) return;
    const double held = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    r->set_row(r->name_label()->text(), value, held);
    r->bar()->set_hot(std::isfinite(share) && share >= _HOT);
}

// Turns two cumulative counts into a rate: 52,428,800 bytes more after 2 s are 25 MB/s, which
// lifts a peak of 20 to 25 and fills the bar; a later 5 MB/s then fills a fifth. Without a reading
// the old sample stays, so the next rate spans the longer gap.
void ResourceMonitorDialog::_set_disk(std::optional<std::uint64_t> read_bytes) {
    if (!read_bytes) return;
    const double now = now_s();
    const auto previous = last_disk_;
    last_disk_ = std::make_pair(*read_bytes, now);
    if (!previous) return;
    // A click on the button can refresh right after a tick; the floor of a millisecond keeps the
    // division finite.
    const double elapsed = std::max(0.001, now - previous->second);
    // The counts are unsigned, so a counter that went down would wrap to a huge difference; it
    // counts as zero bytes read.
    const double delta = *read_bytes >= previous->first ? double(*read_bytes - previous->first) : 0.0;
    const double rate = std::max(0.0, delta / 1'048'576.0 / elapsed);
    // The peak starts at _DISK_FLOOR_MBS and only rises, so the divisor is never zero and a
    // trickle on a quiet disk stays a short bar.
    peak_ = std::max(peak_, rate);
    _set(QStringLiteral("disk"), plx_i18n::group_num(std::llround(rate)) + QStringLiteral(" MB/s"), rate / peak_);
}

void ResourceMonitorDialog::_refresh() {
    // Workers against what a scan would start now.
    const int alive = seams_.live_workers ? seams_.live_workers() : plx_workers::live_worker_processes();
    int wanted = 1;
    try {
        // At least 1, since the count is a divisor below; a query that throws falls back to the
        // same value.
        wanted = std::max(1, seams_.wanted_workers ? seams_.wanted_workers() : plx_const::adaptive_worker_count());
    } catch (const std::exception&) {
        wanted = 1;
    }
    _set(QStringLiteral("workers"),
         trt(QStringLiteral("{i} of {n}")).replace(QStringLiteral("{i}"), QString::number(alive)).replace(QStringLiteral("{n}"), QString::number(wanted)),
         double(alive) / wanted);

    const long long bytes = seams_.thumb_bytes ? seams_.thumb_bytes() : thumb_cache_bytes();
    const long long cap = std::max(1LL, seams_.thumb_cap ? seams_.thumb_cap() : THUMB_CACHE_MAX_BYTES());
    _set(QStringLiteral("thumbs"), plx_const::human_size(bytes), double(bytes) / double(cap));

    QStringList items;
    std::pair<int, int> queue{0, 0};
    if (ResourceMonitorHost* h = host()) {
        try {
            queue = h->thumb_queue_state();
        } catch (const std::exception&) {
            queue = {0, 0};
        }
    }
    // The counter labels have no rows in the language tables: English everywhere.
    items << QStringLiteral("Thumbnails: %1 decoding, %2 queued").arg(queue.first).arg(queue.second);

    plx_platform::ProcessStats& stats = seams_.stats ? *seams_.stats : plx_platform::process_stats();
    const plx_platform::ProcessSnapshot snap = stats.snapshot();
    if (snap.threads) items << QStringLiteral("Threads: %1").arg(*snap.threads);

    const bool has_stats = seams_.has_procstats.value_or(plx_const::capabilities().HAS_PROCSTATS);
    if (has_stats) {
        const double now = now_s();
        std::uint64_t total = stats.total_memory_bytes().value_or(0);
        if (total == 0) total = 1;
        if (snap.resident_bytes)
            _set(QStringLiteral("mem"), plx_const::human_size(static_cast<long long>(*snap.resident_bytes)),
                 double(*snap.resident_bytes) / double(total));
        if (snap.cpu_seconds) {
            double pct = 0.0;
            // Processor seconds over clock seconds: 1.5 s used in 1 s is 150 %, and on 4 cores the
            // bar holds 150 / 400 = 0.375. The first sample has nothing to compare with and shows
            // 0 %.
            if (last_cpu_) {
                const double elapsed = now - last_cpu_->second;
                if (elapsed > 0.0) pct = std::max(0.0, (*snap.cpu_seconds - last_cpu_->first) / elapsed * 100.0);
            }
            last_cpu_ = std::make_pair(*snap.cpu_seconds, now);
            const int cores = std::max(1, stats.logical_cpu_count().value_or(1));
            _set(QStringLiteral("cpu"), QString::number(std::llround(pct)) + QStringLiteral(" %"), pct / (100.0 * cores));
        }
        _set_disk(snap.read_bytes);
        if (snap.open_handles)
            items << QStringLiteral("OS handles: ") + plx_i18n::group_num(*snap.open_handles);
    } else {
        items << plx_i18n::tr("rm_no_stats");
    }
    counters_->setText(items.join(QStringLiteral(" \u00B7 ")));
    // One width for the figures, so the bars line up whatever they read.
    int figure_w = 0;
    for (PanelFolderBar* r : rows_) figure_w = std::max(figure_w, r->size_label()->sizeHint().width());
    for (PanelFolderBar* r : rows_) r->size_label()->setMinimumWidth(figure_w);
    _sync_control();
}

// The paused state is asked only while a scan runs; without one, or without a host, the button
// reads "pause" and is disabled.
void ResourceMonitorDialog::_sync_control() {
    ResourceMonitorHost* h = host();
    const bool running = h && h->_monitor_scan_running();
    action_->setEnabled(running);
    action_->setText(plx_i18n::tr(running && h->_monitor_scan_paused() ? "resume" : "pause"));
    status_->setText(running ? plx_i18n::tr("scanning") : trt(QStringLiteral("No scan is running.")));
}

void ResourceMonitorDialog::_toggle_scan() {
    if (ResourceMonitorHost* h = host()) h->_toggle_pause();
    _refresh();
}

void ResourceMonitorDialog::stop_timer() {
    if (timer_) timer_->stop();
}

// accept() and reject() end here, while closing the window arrives at closeEvent; both stop the
// timer, because a closed dialog is only hidden and would go on sampling. Stopping twice does no
// harm.
void ResourceMonitorDialog::done(int result) {
    stop_timer();
    QDialog::done(result);
}

void ResourceMonitorDialog::closeEvent(QCloseEvent* event) {
    stop_timer();
    QDialog::closeEvent(event);
}

void show_resource_monitor(QWidget* window, QPointer<ResourceMonitorDialog>& slot) {
    try {
        if (slot && slot->isVisible()) {
            slot->raise();
            slot->activateWindow();
            return;
        }
        // A closed monitor only hid: its successor starts afresh.
        if (slot) slot->deleteLater();
        // The slot moves to the new dialog while the old one still waits for the event loop to
        // delete it; being a QPointer, it clears itself if the parent window deletes the dialog.
        slot = new ResourceMonitorDialog(window);
        slot->show();
    } catch (const std::exception& e) {
        PLX_DEBUG("the resource monitor could not open: %1", QString::fromUtf8(e.what()));
    }
}

}  // namespace plx_ui
