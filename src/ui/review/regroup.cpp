#include "ui/review/regroup.h"

#include "core/digest.h"
#include "core/kinds.h"
#include "core/log.h"
#include "engine/related/related_groups.h"
#include "i18n/i18n.h"
#include "ui/kit/host/bulk_bar_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/results/refine_book.h"
#include "ui/review/arrival.h"
#include "ui/review/deep_refine.h"
#include "ui/review/refine_host.h"
#include "ui/review/render.h"
#include "ui/review/review_host.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <tuple>
#include <utility>

namespace plx_ui {

using plx_models::ScanResult;

QString strength_label(int value) {
    const char* word = value <= LOOSE_UP_TO ? "loose" : value >= STRICT_FROM ? "strict" : "balanced";
    return plx_i18n::tr(word) + QStringLiteral(" · ") + QString::number(value) + u'%';
}

namespace {

// The worker's sets with the removed and ruled-out files taken out, the
// kept-aside sets added back and orphan RAWs attached.
SetListPtr assembled(const RegroupInputs& in, const ScanResult& groups, bool any_raw) {
    ScanResult sets = assemble_regrouped(groups, in.removed_paths, in.ruled_out, in.edited_copy_sets,
                                         in.related_snapshot);
    try {
        // Only RAW files can be attached: without any among the records the
        // look-up over every set's images is skipped.
        if (any_raw && in.infos) {
            QSet<QString> covered;
            for (const plx_models::PhotoSet& set : sets)
                for (const plx_models::PhotoPtr& p : set) covered.insert(p->path);
            sets = plx_related::attach_orphan_raws(sets, *in.infos, covered).first;
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[regroup] could not re-attach orphan RAWs");
    }
    return make_set_list(std::move(sets));
}

bool empty_list(const SetListPtr& sets) { return !sets || sets->empty(); }

// The lists a delivery held, freed on a pool thread: a large result's sets
// take longer than a frame to free.
void free_elsewhere(HeldLists held) {
    std::erase(held, nullptr);
    release_elsewhere(std::move(held));
}

using DigestList = ResultModel::DigestList;

// `base` with the digests of `memo` it lacks (or holds as an empty text)
// appended, and the index of the whole.
std::pair<std::shared_ptr<const DigestList>, ResultModel::DigestIndex> with_new_digests(
    const DigestList& base, const plx_grouping::Md5Cache& memo) {
    auto list = std::make_shared<DigestList>();
    list->reserve(base.size() + std::size_t(memo.size()));
    list->insert(list->end(), base.begin(), base.end());
    ResultModel::DigestIndex index = ResultModel::index_digests(*list);
    index.reserve(qsizetype(base.size()) + memo.size());
    for (auto it = memo.cbegin(); it != memo.cend(); ++it) {
        const auto at = index.constFind(it.key());
        if (at != index.cend() && !(*list)[*at].second.isEmpty()) continue;
        index.insert(it.key(), list->size());
        list->emplace_back(it.key(), it.value().hex());
    }
    return {std::move(list), std::move(index)};
}

}  // namespace

// One run's digests: the model's list it was given, the count its memo held
// before the run, and that list with the run's new digests, made on the
// worker's thread once the run has ended.
struct RegroupController::RunDigests {
    std::shared_ptr<const DigestList> base;
    std::size_t given = 0;
    std::shared_ptr<const DigestList> merged;
    ResultModel::DigestIndex index;
};

namespace {

}  // namespace

bool RegroupInputs::same_as(const RegroupInputs& other) const {
    return infos == other.infos && before == other.before && edited_copy_sets == other.edited_copy_sets &&
           related_snapshot == other.related_snapshot && removed_paths == other.removed_paths &&
           ruled_out == other.ruled_out && layout == other.layout;
}

RegroupPreparedPtr prepare_regrouped(RegroupInputs inputs, const ScanResult& groups) {
    auto out = std::make_shared<RegroupPrepared>();
    out->inputs = std::move(inputs);
    const RegroupInputs& in = out->inputs;
    if (in.any_raw) {
        out->any_raw = *in.any_raw;
    } else if (in.infos) {
        const plx_const::ExtSet& raws = plx_const::RAW_EXTS();
        out->any_raw = std::any_of(in.infos->begin(), in.infos->end(),
                                   [&](const auto& p) { return p && raws.contains_ext_of(p->path); });
    }
    // Nothing to take out, add back or attach: the sets as the worker sent them.
    const bool as_sent = in.removed_paths.isEmpty() && in.ruled_out.empty() && empty_list(in.edited_copy_sets) &&
                         empty_list(in.related_snapshot) && !out->any_raw &&
                         std::all_of(groups.begin(), groups.end(), [](const auto& s) { return s.size() >= 2; });
    out->after = follow_layout(
        _carry_deep_doubt(in.before, as_sent ? share_sets(groups) : assembled(in, groups, out->any_raw)), in.layout);
    try {
        out->changed = paths_the_refine_changed(in.before, out->after);
    } catch (...) {
        out->changed.clear();
        out->changed_known = false;
    }
    return out;
}

RegroupController::RegroupController(RefineHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {
    // One preparation at a time: a stale one still running only delays the next.
    prepare_pool_.setMaxThreadCount(1);
}

RegroupController::~RegroupController() {
    // A preparation reads only what it was handed, and what it posts back to
    // this object goes with it: waited for, it can no longer post.
    prepare_pool_.waitForDone();
    // A thread must not be destroyed while it runs: every run of this
    // controller still alive (current, stopped or delivered) is stopped and
    // waited for before its object goes with this one.
    for (auto* w : findChildren<plx_workers::RegroupWorker*>(Qt::FindDirectChildrenOnly)) {
        w->abort();
        w->wait();
    }
}

bool RegroupController::has_records() const { return h_.model->scanned_infos && !h_.model->scanned_infos->empty(); }

// ---- Slider, hint and Apply --------------------------------------------------------

void RegroupController::_on_strength_changed(int value) {
    if (h_.host) h_.host->_set_strength_label(strength_label(value));
    _sync_slow_hint();
    _sync_apply_strength_btn();
}

void RegroupController::_sync_apply_strength_btn() {
    if (!h_.host || !h_.host->_has_strength_controls()) return;
    const std::optional<int> applied = h_.model->_applied_sim;
    const bool differs = !applied || *applied != h_.scan->_slider_value();
    h_.host->_set_apply_visible(has_records() && !h_.scan->_scanning() && differs);
}

void RegroupController::_sync_slow_hint() {
    if (!h_.host) return;
    const bool slow = h_.host->_slow_matching_on() && h_.scan->_slider_value() < SLOW_STRENGTH_BELOW;
    h_.host->_set_slow_hint(slow ? plx_i18n::tr("slow_strength_hint") : QString());
}

void RegroupController::_apply_strength() {
    if (!has_records() || h_.scan->_scanning()) return;
    if (h_.host && h_.host->_busy_pass_registered()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_wait_pass"));
        return;
    }
    _pending_sim = h_.scan->_slider_value();
    _do_regroup(_pending_sim);
}

// ---- The run -----------------------------------------------------------------------

void RegroupController::_do_regroup(std::optional<int> sim, SetListPtr layout) {
    ResultModel& m = *h_.model;
    if (!has_records() || h_.scan->_scanning()) return;
    if (h_.arrival) h_.arrival->_reset_view_to_duplicates(false);
    _abort_regroup();
    layout_ = std::move(layout);
    if (h_.host) h_.host->_hero_sub(plx_i18n::tr("regrouping"));
    _regroup_bar_begin();
    const int strength = sim ? *sim : m._applied_sim ? *m._applied_sim : h_.scan->_slider_value();
    _set_regroup_note(strength);

    // The worker's own copy of the digests: it adds what it computes while
    // the window goes on reading the model's. Made on the worker's thread:
    // hundreds of thousands of digests take longer than a frame to copy.
    auto memo = std::make_shared<plx_grouping::Md5Cache>();
    auto run = std::make_shared<RunDigests>();
    run->base = m.scanned_md5;
    auto* worker = new plx_workers::RegroupWorker(*m.scanned_infos, strength, m.scanned_exact, m.scanned_similar, memo,
                                                  m._regroup_edges, hooks, this);
    worker->set_memo_filler([run](plx_grouping::Md5Cache& into) {
        into.reserve(qsizetype(run->base->size()));
        for (const auto& [path, hex] : *run->base)
            if (const auto d = plx_const::Digest::from_hex(hex)) into.insert(path, *d);
        run->given = std::size_t(into.size());
    });
    // Also on the worker's thread, once the run has ended and before the
    // window hears of it (connected ahead of the queued slot below): the
    // list with the new digests and its index are made, and the memo is
    // freed there rather than with the worker on the GUI thread.
    connect(worker, &QThread::finished, worker,
            [worker, memo, run] {
                if (!worker->aborted() && std::size_t(memo->size()) > run->given) {
                    try {
                        std::tie(run->merged, run->index) = with_new_digests(*run->base, *memo);
                    } catch (...) {
                        run->merged.reset();
                        run->index = {};
                        PLX_LOG_EXC(plx_log::Level::Warning, "[regroup] could not keep the digests the run computed");
                    }
                }
                *memo = {};
            },
            Qt::DirectConnection);
    const std::uint64_t ticket = ++ticket_;
    // Made into the list to show on the worker's thread first, so that the
    // GUI thread only swaps it in while the model's lists are still the ones
    // it was made with. The sets go along in a shared copy made there too
    // (rather than the copy a queued connection makes and the GUI thread
    // frees): should the lists have changed, they are made again from it.
    // Posted where a queued connection would post, ahead of `finished`.
    connect(worker, &plx_workers::RegroupWorker::done, worker,
            [this, ticket, inputs = current_inputs()](const ScanResult& groups) {
                SharedGroups shared;
                RegroupPreparedPtr prepared;
                try {
                    shared = std::make_shared<const ScanResult>(groups);
                    prepared = prepare_regrouped(inputs, groups);
                } catch (...) {
                    prepared.reset();
                }
                // This controller waits for its workers before it goes, and
                // what is still queued for it goes with it.
                QMetaObject::invokeMethod(
                    this,
                    [this, ticket, shared = std::move(shared), prepared = std::move(prepared)]() mutable {
                        _on_regroup_done(ticket, std::move(shared), std::move(prepared));
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    connect(worker, &plx_workers::RegroupWorker::status, this, [this, ticket](const QString& text) {
        if (!h_.chrome || ticket != ticket_) return;
        h_.chrome->_set_status(text);
        status_shown_ = true;
    });
    connect(worker, &QThread::finished, this, [this, worker, ticket, run] {
        // The worker's thread has ended: what it left in `run` is ours to read.
        on_finished(worker, ticket, *run);
        worker->deleteLater();
    });
    regroup_worker = worker;
    worker->start(QThread::LowPriority);
}

bool RegroupController::_abort_regroup() {
    plx_workers::RegroupWorker* w = regroup_worker.data();
    // A run whose sets are still being made is a run to stop too.
    const bool sets_on_their_way = pending_;
    if (!w && !sets_on_their_way) return false;
    // Whatever it sent before the abort, still queued or being made, is stale now.
    ++ticket_;
    pending_ = false;
    if (w) w->abort();
    regroup_worker = nullptr;
    if (!sets_on_their_way && !w->isRunning()) return false;
    _regroup_bar_end();
    return true;
}

bool RegroupController::_regroup_bar_begin() {
    if (_regroup_owns_bar) _regroup_bar_end();
    if (!h_.bar || !h_.bar->_bulk_bar_begin(1, true, false)) return false;
    _regroup_owns_bar = true;
    if (h_.host) h_.host->_bar_endless();
    _regroup_stop_timer = new QTimer(this);
    connect(_regroup_stop_timer, &QTimer::timeout, this, &RegroupController::_regroup_check_stop);
    _regroup_stop_timer->start(REGROUP_STOP_POLL_MS);
    return true;
}

void RegroupController::_regroup_check_stop() {
    if (!h_.bar || !h_.bar->_bulk_bar_cancelled()) return;
    // No ticket change: a result the worker sent before the abort still
    // arrives and is applied, at the strength applied before.
    if (plx_workers::RegroupWorker* w = regroup_worker.data()) w->abort();
    _regroup_bar_end();
    if (h_.host) h_.host->_hero_sub(plx_i18n::tr("stopping"));
    _pending_sim.reset();
    _sync_apply_strength_btn();
}

void RegroupController::_set_regroup_note(std::optional<int> sim) {
    if (!h_.host) return;
    h_.host->_set_regroup_note(sim ? plx_i18n::tr("regroup_at").replace(QStringLiteral("{n}"), QString::number(*sim))
                                   : QString());
}

void RegroupController::_regroup_bar_end() {
    _set_regroup_note(std::nullopt);
    // The run's progress says nothing once it has ended.
    if (std::exchange(status_shown_, false) && h_.chrome) h_.chrome->_set_status({});
    if (_regroup_stop_timer) {
        _regroup_stop_timer->stop();
        _regroup_stop_timer->deleteLater();
        _regroup_stop_timer = nullptr;
    }
    if (_regroup_owns_bar && h_.bar) h_.bar->_bulk_bar_release();
    _regroup_owns_bar = false;
}

void RegroupController::on_finished(plx_workers::RegroupWorker* worker, std::uint64_t ticket, RunDigests& run) {
    // Whatever happens here, the run's lists are freed elsewhere.
    struct Release {
        RunDigests& run;
        ~Release() {
            try {
                HeldLists held{std::move(run.base), std::move(run.merged)};
                if (!run.index.isEmpty())
                    held.push_back(std::make_shared<const ResultModel::DigestIndex>(std::exchange(run.index, {})));
                std::erase(held, nullptr);
                release_elsewhere(std::move(held));
            } catch (...) {
            }
        }
    } release{run};
    if (ticket != ticket_ || worker->aborted()) return;
    ResultModel& m = *h_.model;
    try {
        if (run.merged && m.scanned_md5 == run.base) {
            m._adopt_digests(std::exchange(run.merged, {}), std::exchange(run.index, {}));
        } else if (run.merged) {
            // The model's list changed while the worker ran: the new
            // digests (past the list it was given) go onto the current one.
            auto digests = std::make_shared<ResultModel::DigestList>(*m.scanned_md5);
            for (std::size_t i = run.base->size(); i < run.merged->size(); ++i) {
                const auto& [path, hex] = (*run.merged)[i];
                if (m._md5_of(path).isEmpty()) digests->emplace_back(path, hex);
            }
            m.scanned_md5 = std::move(digests);
        }
        const plx_workers::EdgeCachePtr cache = worker->built_cache();
        if (cache && cache->n == std::int64_t(m.scanned_infos->size())) m._regroup_edges = cache;
    } catch (...) {
    }
}

RegroupInputs RegroupController::current_inputs() const {
    const ResultModel& m = *h_.model;
    RegroupInputs in;
    in.removed_paths = m._removed_paths;
    in.ruled_out = m._false_positive_infos;
    in.edited_copy_sets = m._ai_extra_groups;
    in.related_snapshot = m._related_snapshot;
    in.infos = m.scanned_infos;
    in.before = m.current_groups;
    in.layout = layout_;
    if (raw_memo_.infos && raw_memo_.infos == m.scanned_infos) in.any_raw = raw_memo_.any_raw;
    return in;
}

void RegroupController::_on_regroup_done(std::uint64_t ticket, const ScanResult& groups, RegroupPreparedPtr prepared) {
    if (ticket != ticket_) return;
    _on_regroup_done(ticket, std::make_shared<const ScanResult>(groups), std::move(prepared));
}

void RegroupController::_on_regroup_done(std::uint64_t ticket, SharedGroups groups, RegroupPreparedPtr prepared) {
    ResultModel& m = *h_.model;
    if (ticket != ticket_) {
        free_elsewhere({std::move(groups), std::move(prepared)});
        return;
    }
    if (m._removal_in_progress() &&
        m._park_worker_result(QStringLiteral("regroup"),
                              [this, ticket, groups, prepared] { _on_regroup_done(ticket, groups, prepared); })) {
        // Parked as the worker's own result is: the removal's render does not stop it.
        pending_ = false;
        return;
    }
    // Its sets are in or on their way: the clearing of the rendered results
    // below must not count the worker as a run to stop, and its end still
    // hands over the digests.
    regroup_worker = nullptr;
    if (!groups) {
        free_elsewhere({std::move(prepared)});
        end_unshown();
        return;
    }
    RegroupInputs now = current_inputs();
    if (!prepared || !prepared->inputs.same_as(now)) {
        // A removal, a refine or a new result changed the lists meanwhile:
        // made again off the GUI thread, with the lists as they are now.
        free_elsewhere({std::move(prepared)});
        prepare_elsewhere(ticket, std::move(groups), std::move(now));
        return;
    }
    pending_ = false;
    _regroup_bar_end();
    if (_pending_sim) {
        m._applied_sim = _pending_sim;
        _pending_sim.reset();
    }
    _sync_apply_strength_btn();

    raw_memo_ = {prepared->inputs.infos, prepared->any_raw};
    try {
        if (prepared->changed_known) _forget_marks_of(m, *h_.render, prepared->changed);
        else PLX_WARNING("could not forget the refine's stale marks: the changed sets are unknown");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not forget the refine's stale marks");
    }
    const SetListPtr after = prepared->after;
    // The worker's sets and what else the preparation holds are freed elsewhere.
    free_elsewhere({std::move(groups), std::move(prepared)});
    show_regrouped(after);
}

void RegroupController::prepare_elsewhere(std::uint64_t ticket, SharedGroups groups, RegroupInputs inputs) {
    pending_ = true;
    prepare_pool_.start([this, ticket, groups = std::move(groups), inputs = std::move(inputs),
                         hold = before_prepare]() mutable {
        RegroupPreparedPtr ready;
        try {
            if (hold) hold();
            ready = prepare_regrouped(std::move(inputs), *groups);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "[regroup] could not make the sets into the list to show");
        }
        // Posted to this object: its destructor waits for this task, and
        // what is still queued for it goes with it.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, groups = std::move(groups), ready = std::move(ready)]() mutable {
                if (ticket != ticket_ || !pending_) {
                    free_elsewhere({std::move(groups), std::move(ready)});
                    return;
                }
                if (!ready) {
                    free_elsewhere({std::move(groups)});
                    end_unshown();
                    return;
                }
                // Taken as the worker's own delivery: shown if the lists are
                // still those it was made with, else made once more.
                _on_regroup_done(ticket, std::move(groups), std::move(ready));
            },
            Qt::QueuedConnection);
    });
}

void RegroupController::end_unshown() {
    // The sets could not be kept or made into the list to show (out of
    // memory): the list on show stays, the run ends.
    PLX_WARNING("[regroup] the regrouped sets could not be shown");
    pending_ = false;
    _regroup_bar_end();
    _pending_sim.reset();
    _sync_apply_strength_btn();
    if (h_.host) h_.host->_hero_sub({});
}

void RegroupController::show_regrouped(const SetListPtr& after) {
    ResultModel& m = *h_.model;
    // The sets before are freed on another thread: a large result takes
    // longer than a frame to free.
    HeldLists held{m.current_groups, m._dup_groups};
    m.current_groups = after;
    m._dup_groups = after;
    release_elsewhere(std::move(held));
    if (h_.automation) h_.automation->_sync_watch_baseline(after);
    if (h_.host) h_.host->_clear_search_box();

    if (after->empty()) {
        h_.render->_clear_results();
        EmptyState empty = h_.host ? h_.host->_empty_result_actions() : EmptyState{};
        empty.icon = QStringLiteral("search");
        empty.text = plx_i18n::tr("no_dupes_strength");
        h_.chrome->_set_empty(empty);
        h_.chrome->_set_hero(plx_i18n::tr("hero_no_matches"), plx_i18n::tr("hero_nothing_groups"));
        if (h_.host) h_.host->_teardown_results_chrome();
        h_.chrome->_update_summary();
        return;
    }
    h_.chrome->_hide_empty();
    h_.chrome->_update_stat_pills(true);
    const auto t0 = std::chrono::steady_clock::now();
    h_.render->_render_all();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (took >= SLOW_RENDER_S) PLX_WARNING("slow operation: _render_all took %1s", QString::number(took, 'f', 2));
    // Rendered first: the headline counts the sets the tab shows.
    if (h_.host) h_.host->_set_result_hero(after, {});
    h_.chrome->_update_summary();
}

}  // namespace plx_ui
