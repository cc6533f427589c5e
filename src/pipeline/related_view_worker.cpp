/*
 * Runs the builder on the worker's own thread, turns whatever it throws into an empty list, and
 * emits the result under the lock abort() also takes.
 */
#include "pipeline/related_view_worker.h"

#include "core/crash_report.h"
#include "core/log.h"

#include <exception>
#include <utility>

namespace plx_workers {

RelatedViewWorker::RelatedViewWorker(RelatedBuilder builder, QObject* parent)
    : QThread(parent), builder_(std::move(builder)) {}

RelatedViewWorker::~RelatedViewWorker() = default;

void RelatedViewWorker::abort() {
    const std::lock_guard lock(emit_lock_);
    abort_.store(true, std::memory_order_relaxed);
}

void RelatedViewWorker::run() {
    plx_log::guard_thread([this] {
        plx_models::ScanResult groups;
        try {
            // An empty builder is skipped, so it delivers an empty list instead of throwing
            // std::bad_function_call.
            if (builder_) groups = builder_([this] { return aborted(); });
        } catch (const std::exception& e) {
            PLX_WARNING("related view pass failed: %1", QString::fromLocal8Bit(e.what()));
            groups = {};
        } catch (...) {
            PLX_WARNING("related view pass failed: %1", QStringLiteral("unknown error"));
            groups = {};
        }
        // Held from the test to the end of the emit: an abort() from another thread either comes
        // before the test or waits until the signal is sent.
        const std::lock_guard lock(emit_lock_);
        if (aborted()) return;
        emit done(groups);
    });
}

}  // namespace plx_workers
