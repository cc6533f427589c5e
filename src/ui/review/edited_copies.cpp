/*
 * Runs the search for edited copies on a worker and merges the sets it finds into the duplicate
 * result. _find_edited_copies checks that a pass may start, then registers, wires and starts the
 * worker. Its result goes through _apply_ai_result, which accepts only the current worker, to
 * take_in, which filters the sets and joins them to the model. _ai_worker ties these steps
 * together: a new scan or the thread's end clears it, and results arriving after that are ignored.
 * The button's glow is handled separately, once per scan.
 */
#include "ui/review/edited_copies.h"

#include "core/log.h"
#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "pipeline/ai_discover.h"
#include "ui/kit/fades.h"
#include "ui/kit/host/toast_host.h"
#include "ui/review/busy.h"
#include "ui/review/group_views.h"

#include <QDeadlineTimer>
#include <QPropertyAnimation>
#include <QPushButton>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_models::ScanResult;
using plx_workers::AIDiscoverWorker;

EditedCopies::EditedCopies(EditedCopiesHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

EditedCopies::~EditedCopies() {
    // The window's close stops the worker first; one still running here is
    // left to end on its own rather than destroyed under its thread.
    if (QThread* w = _ai_worker.data(); w && w->isRunning()) {
        abort_pass_worker(w);
        // Keeps the finished handler from running on an object being destroyed. It also removes
        // that handler's deleteLater, which is why a new connection is made below.
        disconnect(w, nullptr, this, nullptr);
        // Waits two seconds at most. A worker that ends in time stays a child and is deleted with
        // this object; a slower one is detached first, so ~QObject does not destroy a running
        // thread, and it deletes itself on finishing.
        if (!w->wait(QDeadlineTimer(2000))) {
            w->setParent(nullptr);
            connect(w, &QThread::finished, w, &QObject::deleteLater);
        }
    }
}

void EditedCopies::_find_edited_copies() {
    ResultModel& m = *h_.model;
    if (h_.host->_scanning()) return;
    if (!m.scanned_infos || m.scanned_infos->empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("run_scan_first"));
        return;
    }
    const AiDeps deps = h_.deps ? h_.deps() : current_ai_deps();
    if (!ai_deps_ok(deps)) {
        // With all three parts present the check failed for another reason, so that reason is
        // shown; otherwise the general notice about what is needed appears.
        const bool present = deps.opencv && deps.arrays && deps.model;
        if (h_.toasts) h_.toasts->toast(present ? ai_deps_reason(deps) : plx_i18n::tr("toast_ai_needs"));
        return;
    }
    if (running()) return;
    if (h_.busy && h_.busy->busy()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_wait_pass"));
        return;
    }
    // Paths already in a duplicate set, and those ruled out as false positives, are passed to the
    // worker as covered.
    QSet<QString> covered;
    for (const auto& set : *m._dup_groups)
        for (const auto& p : *set)
            if (p) covered.insert(p->path);
    for (const auto& p : m._false_positive_infos)
        if (p) covered.insert(p->path);
    if (QPushButton* btn = h_.host->_ai_find_btn()) btn->setEnabled(false);
    h_.chrome->_set_hero(plx_i18n::tr("hero_ai"), plx_i18n::tr("hero_ai_sub"));
    QThread* worker = h_.make_worker ? h_.make_worker(*m.scanned_infos, covered, this)
                                     : new AIDiscoverWorker(*m.scanned_infos, covered, this);
    if (h_.busy) h_.busy->_busy_show(0, worker);
    // The busy bar says which pass holds it; its end clears the line.
    h_.chrome->_set_status(plx_i18n::tr("t_ai_busy"));
    wire(worker);
    // Stored before the start, because _apply_ai_result turns away results from any worker other
    // than this one.
    _ai_worker = worker;
    worker->start();
}

// A worker of another type gets only the finished handler, so its maker has to deliver the result
// through _apply_ai_result.
void EditedCopies::wire(QThread* worker) {
    if (auto* ai = qobject_cast<AIDiscoverWorker*>(worker)) {
        connect(ai, &AIDiscoverWorker::progress, this, [this](const QString& text) {
            h_.host->_refresh_ai_line();
            h_.host->_hero_sub(text);
        });
        connect(ai, &AIDiscoverWorker::counted, this, [this](qint64 done, qint64 total) {
            if (h_.busy) h_.busy->_busy_update(done, total);
            h_.host->_refresh_ai_line();
        });
        connect(ai, &AIDiscoverWorker::done, this, [this, ai](const ScanResult& sets) {
            _apply_ai_result(ai, {sets, ai->embed_tried(), ai->embed_failed()});
        });
    }
    connect(worker, &QThread::finished, this, [this, worker] {
        // Forgotten first: the AI line asks whether a pass still runs.
        if (_ai_worker == worker) _ai_worker.clear();
        h_.host->_refresh_ai_line();
        // Hides the display only if the slot still holds this worker; otherwise a late finish
        // would end the display of another pass.
        if (h_.busy && h_.busy->worker() == worker) h_.busy->_busy_hide();
        worker->deleteLater();
    });
}

void EditedCopies::_apply_ai_result(QThread* from, const EditedCopiesOutcome& outcome) {
    ResultModel& m = *h_.model;
    if (h_.host->_scanning() || !from || from != _ai_worker.data()) return;
    // The worker can be deleted while its result is parked, so a guarded pointer is kept, and
    // take_in may receive a null owner. The replay does not compare with _ai_worker, which the
    // thread's end has cleared by then; it only checks that no scan is running.
    QPointer<QThread> owner = from;
    if (m._removal_in_progress() && m._park_worker_result(QStringLiteral("ai"), [this, outcome, owner] {
            if (!h_.host->_scanning()) take_in(outcome, owner.data());
        }))
        return;
    take_in(outcome, from);
}

void EditedCopies::take_in(const EditedCopiesOutcome& outcome, QThread* owner) {
    ResultModel& m = *h_.model;
    ScanResult fresh;
    for (const auto& set : outcome.sets)
        if (set.size() >= 2) fresh.push_back(set);
    fresh = h_.filter_ignored ? h_.filter_ignored(std::move(fresh)) : plx_grouping::_filter_ignored_groups(std::move(fresh));
    // Members ruled out earlier are taken out of the new sets. A set of three with one ruled out
    // stays as a pair; with two ruled out, one photo is left and the set is dropped.
    if (!m._false_positive_infos.empty()) {
        QSet<QString> ruled_out;
        for (const auto& p : m._false_positive_infos)
            if (p) ruled_out.insert(plx_const::normpath_key(p->path));
        ScanResult kept;
        for (const auto& set : fresh) {
            plx_models::PhotoList left;
            for (const auto& p : set)
                if (p && !ruled_out.contains(plx_const::normpath_key(p->path))) left.push_back(p);
            if (left.size() >= 2) kept.push_back(set.with_members(std::move(left)));
        }
        fresh = std::move(kept);
    }
    // Set even when no new set remains, so it records that a pass delivered, not that it found
    // something.
    m._ai_ran = true;
    const std::int64_t tried = outcome.embed_tried, failed = outcome.embed_failed;
    if (failed > 0 && h_.toasts)
        h_.toasts->toast(tr_n("t_ai_embed_failed", failed, {{"n", group_num(failed)}, {"total", group_num(tried)}}),
                         QStringLiteral("warning"));
    if (fresh.empty()) {
        // When every attempt failed, as with 10 of 10, only the warning above is shown, since
        // saying that nothing was found would mislead. With 4 of 10 failed, both notices appear.
        const bool all_failed = tried > 0 && failed >= tried;
        if (!all_failed && h_.toasts) h_.toasts->toast(plx_i18n::tr("t_no_ai_extra"));
        if (h_.views) h_.views->_apply_group_view(owner);
        return;
    }
    const auto n = std::int64_t(fresh.size());
    const SetListPtr added = share_sets(fresh);
    // New lists are built instead of appending in place, since _dup_groups may be the same list as
    // current_groups. Each new set enters both lists: 3 duplicate sets and 2 new ones make 5.
    std::vector<plx_models::SetPtr> ai(m._ai_extra_groups->begin(), m._ai_extra_groups->end());
    std::vector<plx_models::SetPtr> dups(m._dup_groups->begin(), m._dup_groups->end());
    ai.insert(ai.end(), added->begin(), added->end());
    dups.insert(dups.end(), added->begin(), added->end());
    m._ai_extra_groups = make_set_list(std::move(ai));
    m._dup_groups = make_set_list(std::move(dups));
    // Back on the duplicate sets, marks kept.
    h_.chrome->_view_combo_to_duplicates();
    m._cur_view_idx = 0;
    if (h_.views) {
        h_.views->_sync_review_buttons_to_view();
        h_.views->_show_view_groups(m._dup_groups, plx_i18n::tr("empty_no_dupes"));
        h_.views->restore_stashed_marks();
    }
    h_.host->_restate_dup_hero();
    if (h_.toasts) h_.toasts->toast(tr_n("t_ai_found", n, {{"n", group_num(n)}}));
}

// ---- Glow ---------------------------------------------------------------------------------

void EditedCopies::_start_ai_glow() {
    QPushButton* btn = h_.host->_ai_find_btn();
    // A hidden or disabled button returns before the flag is set, so the scan's one glow is not
    // used up unseen.
    if (!btn || !btn->isEnabled() || !btn->isVisible() || _ai_glow_done) return;
    _ai_glow_done = true;
    // Null under reduced motion: the glow still counts as shown.
    _ai_glow_anim = _pulse_glow(btn);
}

// The effect is removed even when no animation is left, so the button cannot stay stuck in a
// half-faded glow.
void EditedCopies::_stop_ai_glow() {
    try {
        if (QPropertyAnimation* anim = _ai_glow_anim.data()) anim->stop();
    } catch (...) {
    }
    _ai_glow_anim.clear();
    if (QPushButton* btn = h_.host->_ai_find_btn()) btn->setGraphicsEffect(nullptr);
}

void EditedCopies::_on_scan_start() {
    // Only the pointer is dropped; the thread may still be running. Its late result then fails the
    // check in _apply_ai_result, while its finished handler still deletes it.
    _ai_worker.clear();
    _stop_ai_glow();
    _ai_glow_done = false;
}

}  // namespace plx_ui
