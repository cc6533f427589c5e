/*
 * Holds the process-wide view state, two limits that settings can change, and a set of threads
 * kept alive until they finish. The view state and the thread set are function statics without a
 * lock, so they belong to the GUI thread, while the limits are atomics that other threads may
 * read.
 */
#include "ui/services/ui_state.h"

#include "core/budgets.h"
#include "ui/services/card_tables.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace plx_ui {

UiState::UiState() : cur_facts(facts_for_size(u"M")) {}

UiState& ui_state() {
    static UiState state;
    return state;
}

bool native_picker_up() { return ui_state().native_pickers > 0; }

// ---- Limits the settings rebind -----------------------------------------------------

namespace {
std::atomic<long long> user_cache_mb{0};
std::atomic<int> deletion_log_max_lines{plx_const::DELETION_LOG_MAX_LINES};
}  // namespace

long long THUMB_CACHE_MAX_BYTES() { return plx_const::THUMB_CACHE_MAX_BYTES(); }

long long USER_CACHE_MB() { return user_cache_mb.load(); }

void apply_user_cache_mb(long long mb) {
    // Clamped before both uses, so the stored size and the one handed to plx_const agree.
    mb = std::clamp<long long>(mb, 0, USER_CACHE_MB_MAX);
    user_cache_mb.store(mb);
    plx_const::apply_thumb_cache_setting(mb);
}

int DELETION_LOG_MAX_LINES() { return deletion_log_max_lines.load(); }

void set_deletion_log_max_lines(long long lines) {
    if (lines <= 0) return;
    // The cap is applied while the value is still a long long, so a huge setting cannot overflow
    // the cast to int.
    deletion_log_max_lines.store(int(std::min<long long>(lines, LOG_MAX_LINES_CAP)));
}

void detail::reset_limits_for_tests() {
    user_cache_mb.store(0);
    deletion_log_max_lines.store(plx_const::DELETION_LOG_MAX_LINES);
}

// ---- Threads that outlive their starter -------------------------------------------------

namespace {
QSet<QThread*>& live_probes() {
    static QSet<QThread*> threads;
    return threads;
}
}  // namespace

void keep_until_finished(QThread* thread) {
    if (!thread || live_probes().contains(thread)) return;
    // A parent would delete the thread along with itself, and destroying a QThread that still runs
    // aborts the program.
    thread->setParent(nullptr);
    live_probes().insert(thread);
    // Queued to the GUI thread: the set is the GUI thread's.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        live_probes().remove(thread);
        thread->deleteLater();
    });
    // A thread that finished before the connect above emits no further signal, so it is released
    // here. If both paths run, the second remove finds nothing and a repeated deleteLater is
    // harmless.
    if (thread->isFinished()) {
        live_probes().remove(thread);
        thread->deleteLater();
    }
}

int live_probe_count() { return int(live_probes().size()); }

}  // namespace plx_ui
