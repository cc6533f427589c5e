/*
 * Runs the requested deep check and puts refined sets, from that check or from the scan's
 * automatic one, into the result model. _start_deep_analyze hands a copy of the current sets to a
 * worker whose signals come back to the _on_deep_ methods. Both result paths then compare the old
 * list with the new one, forget the marks the change made stale, swap the lists and redraw. A
 * result that arrives during a removal can be parked and applied later, and a requested one must
 * still carry the current ticket.
 */
#include "ui/review/deep_refine.h"

#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "pipeline/deep_analyze_worker.h"
#include "store/deep_save.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/results/refine_book.h"
#include "ui/review/refine_host.h"
#include "ui/review/render.h"
#include "ui/review/review_host.h"
#include "ui/services/safe_text.h"
#include "ui/services/ui_state.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_models::PhotoPtr;
using plx_models::ScanResult;

namespace {

const QString MICROSCOPE = QStringLiteral("🔬 ");

// Rethrows the stored exception because that is the only way to reach its type and message;
// anything not derived from std::exception gets a fixed text.
QString error_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// ---- Forgetting marks --------------------------------------------------------------

int _forget_marks_of(ResultModel& m, RenderController& render, const QStringList& paths) {
    // Paths are compared by normalized key throughout, so two spellings of one file match. Empty
    // paths are skipped, and with no key left nothing is touched.
    QSet<QString> keys;
    for (const QString& p : paths)
        if (!p.isEmpty()) keys.insert(plx_const::normpath_key(p));
    if (keys.isEmpty()) return 0;
    int dropped = 0;
    const auto prune = [&](QSet<QString>& marks) {
        // Adds the number of entries removed, so a path held in two of these collections adds 2 to
        // the result.
        dropped += int(marks.removeIf([&](const QString& p) { return keys.contains(plx_const::normpath_key(p)); }));
    };
    prune(m._marks_all);
    prune(render._marks_to_restore);
    prune(m._auto_tail_marks);
    // Overrides go together with the marks but are not added to the count.
    m._auto_overrides.removeIf([&](const QHash<QString, bool>::iterator& it) {
        return keys.contains(plx_const::normpath_key(it.key()));
    });
    for (auto& [number, slot] : render._virt_slots) {
        try {
            const std::size_t had = slot.sel.size();
            std::erase_if(slot.sel, [&](const PhotoPtr& p) { return p && keys.contains(plx_const::normpath_key(p->path)); });
            if (slot.sel.size() == had) continue;
            // The byte sum is rebuilt from the photos that stay, and only when the selection
            // shrank. With sizes 2, 3 and 5 and the 3 dropped, it becomes 7.
            slot.sel_bytes = 0;
            for (const PhotoPtr& p : slot.sel)
                if (p) slot.sel_bytes += p->size;
        } catch (...) {
        }
    }
    // Built cards keep their own tick, so they are cleared separately from the model's marks; a
    // card that is not ticked is neither changed nor counted.
    for (SetCardView* card : render.live_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->widget() && f->record() && f->is_selected() &&
                keys.contains(plx_const::normpath_key(f->record()->path))) {
                f->set_selected(false);
                ++dropped;
            }
    return dropped;
}

// ---- The requested check -----------------------------------------------------------

DeepRefineController::DeepRefineController(RefineHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {
    // The members are still empty here, so the real functions go in first, and a replacement has
    // to be assigned after construction.
    if (!make_worker)
        make_worker = [](ScanResult sets, int strength, QObject* parent,
                         std::optional<plx_hashing::PairCosineMap> cosines) {
            return new plx_workers::DeepAnalyzeWorker(std::move(sets), strength, parent, std::move(cosines));
        };
    if (!start_worker) start_worker = [](plx_workers::DeepAnalyzeWorker* w) { w->start(); };
    if (!save_deep) save_deep = [](const plx_models::PhotoList& records) { plx_persist::save_deep_results_async(records); };
    if (!exists) exists = [](const QString& path) { return QFileInfo(path).isFile(); };
}

// Destroying a QThread that is still running ends the program, and ~QObject deletes the children
// right after this body. Each worker is therefore aborted and waited for, without a time limit.
// The search covers the direct children, which takes in workers _deep_worker no longer points to,
// provided make_worker parented them to this object.
DeepRefineController::~DeepRefineController() {
    for (auto* w : findChildren<plx_workers::DeepAnalyzeWorker*>(Qt::FindDirectChildrenOnly)) {
        w->abort();
        w->wait();
    }
}

void DeepRefineController::_start_deep_analyze() {
    ResultModel& m = *h_.model;
    if (h_.scan->_scanning() || (_deep_worker && _deep_worker->isRunning())) return;
    if (h_.host->_busy_pass_registered()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_wait_pass"));
        return;
    }
    if (m.current_groups->empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_no_groups"));
        return;
    }
    // The sets are copied into a list of the worker's own, so replacing current_groups during the
    // run does not change its input. The photo total is only for the notice, and a photo in two
    // sets counts twice.
    std::int64_t photos = 0;
    ScanResult sets;
    sets.reserve(m.current_groups->size());
    for (const SetPtr& set : *m.current_groups) {
        photos += std::int64_t(set->size());
        sets.push_back(*set);
    }
    h_.host->_set_deep_button(MICROSCOPE + plx_i18n::tr("analyzing_short"), false);
    ui_state().scan_active = true;
    plx_workers::DeepAnalyzeWorker* worker =
        make_worker(std::move(sets), h_.host->_results_strength(), this, h_.host->_ai_pair_cos());
    // Each start takes a new number, which makes earlier results stale. If check 1 delivers after
    // check 2 has started, its ticket 1 no longer equals ticket_ 2 and the result is ignored.
    const std::uint64_t ticket = ++ticket_;
    connect(worker, &plx_workers::DeepAnalyzeWorker::progress, this, &DeepRefineController::_on_deep_progress);
    connect(worker, &plx_workers::DeepAnalyzeWorker::done, this,
            [this, ticket](const ScanResult& refined) { _on_deep_done(ticket, refined); });
    connect(worker, &plx_workers::DeepAnalyzeWorker::status, this, [this](const QString& text) {
        if (text.size() < DEEP_STATUS_NOTICE_MAX && h_.toasts) h_.toasts->toast(text);
    });
    // The worker is deleted through deleteLater, not directly, because this handler runs on the
    // worker's own signal. The controls are restored and the busy slot is released before that.
    connect(worker, &QThread::finished, this, [this, worker] {
        _on_deep_finished();
        h_.host->_busy_hide();
        worker->deleteLater();
    });
    // Set and registered before the start: _on_deep_done refuses a result while _deep_worker is
    // null, so one delivered straight from start_worker would otherwise be lost.
    _deep_worker = worker;
    h_.host->_busy_show(0, worker);
    start_worker(worker);
    if (h_.toasts)
        h_.toasts->toast(plx_i18n::tr("toast_deep_analyzing")
                             .replace(QStringLiteral("{photos}"), group_num(photos))
                             .replace(QStringLiteral("{groups}"), group_num(std::int64_t(m.current_groups->size()))));
}

void DeepRefineController::_on_deep_progress(qint64 done, qint64 total, const QString& msg) {
    try {
        // The divisor is at least 1, so a total of 0 cannot divide by zero. For 30 of 120 the
        // result is 25.
        const int pct = int(done * 100 / std::max<qint64>(total, 1));
        h_.host->_set_progress(pct);
        if (total > 0) h_.host->_band_work(double(done) / double(total));
        h_.host->_hero_sub(msg.left(DEEP_PROGRESS_TEXT_MAX));
        const QString headline = plx_i18n::tr("deep_analyzing");
        // Written only when it differs, so frequent progress signals do not set the same headline
        // again and again.
        if (h_.host->_hero_headline() != headline) h_.host->_set_headline(headline);
    } catch (...) {
    }
}

// Tied to the thread's end, not to a result, so the scan flag, the progress and the button are
// also restored after a run that delivered nothing.
void DeepRefineController::_on_deep_finished() {
    try {
        ui_state().scan_active = false;
        h_.host->_set_progress(std::nullopt);
        h_.host->_set_deep_button(MICROSCOPE + plx_i18n::tr("deep"), true);
    } catch (...) {
    }
}

// Applies the result of a requested check. A replay skips the test for a live worker, since that
// worker may have been deleted while the result was parked, but it must still pass the scan and
// ticket tests.
void DeepRefineController::_on_deep_done(std::uint64_t ticket, const ScanResult& refined_sets, bool replay) {
    ResultModel& m = *h_.model;
    if (h_.scan->_scanning() || ticket != ticket_ || (!replay && !_deep_worker)) return;
    // During a removal the result is kept as a closure with its original ticket. If the model does
    // not accept it for parking, it is applied at once.
    if (m._removal_in_progress() &&
        m._park_worker_result(QStringLiteral("deep_manual"),
                              [this, ticket, refined_sets] { _on_deep_done(ticket, refined_sets, true); }))
        return;
    m._regroup_edges.reset();
    ui_state().scan_active = false;
    h_.host->_set_progress(std::nullopt);
    h_.host->_set_deep_button(MICROSCOPE + plx_i18n::tr("deep"), std::nullopt);
    if (refined_sets.empty()) {
        _apply_empty_refine();
        h_.host->_set_deep_button(MICROSCOPE + plx_i18n::tr("deep"), false);
        return;
    }
    // The old list is held in a local because the false positives, the forgotten marks and the
    // count all need it beside the new one. 12 sets before and 9 after give 3 withdrawn; the
    // difference can be zero or negative when sets were split, hence the later test for more than
    // zero.
    const SetListPtr before = m.current_groups;
    const SetListPtr refined = m._drop_removed(share_sets(refined_sets));
    const auto withdrawn = std::int64_t(before->size()) - std::int64_t(refined->size());
    _record_false_positives(m, before, refined);
    _forget_marks_the_refine_changed(before, refined);
    // Both members now share one list, so a later change to either has to assign a new list rather
    // than edit this one.
    m.current_groups = refined;
    m._dup_groups = refined;
    if (h_.automation) h_.automation->_sync_watch_baseline(refined);
    plx_models::PhotoList records;
    for (const SetPtr& set : *refined) records.insert(records.end(), set->begin(), set->end());
    // Handed over before the drawing starts, so an exception there does not cost the computed
    // results.
    save_deep(records);
    try {
        h_.render->_render_all();
        h_.host->_set_result_hero(refined, {});
        const auto n = std::int64_t(refined->size());
        const QString extra =
            withdrawn > 0 ? tr_n("deep_false_pos", withdrawn, {{"removed", group_num(withdrawn)}}) : QString();
        if (h_.toasts) h_.toasts->toast(tr_n("toast_deep_done", n, {{"n", group_num(n)}, {"extra", extra}}));
        // The list can be empty even though the worker returned sets, because _drop_removed runs
        // in between; the button is then not enabled here.
        if (!refined->empty()) h_.host->_set_deep_button(MICROSCOPE + plx_i18n::tr("deep"), true);
    } catch (...) {
        // The error's text may name files: base names only, plain text.
        const QString why = _scrub_paths(error_text(std::current_exception()));
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_deep_error").replace(QStringLiteral("{e}"), why));
    }
}

// ---- The scan's automatic check ----------------------------------------------------

void DeepRefineController::_on_auto_deep_done(const ScanResult& refined_sets) {
    // Applies the automatic check's result in the same order as the requested one, but without a
    // ticket. When parked, it simply calls itself again, and the pending state stays set until
    // that replay because it is cleared only below.
    ResultModel& m = *h_.model;
    if (m._removal_in_progress() &&
        m._park_worker_result(QStringLiteral("deep_auto"), [this, refined_sets] { _on_auto_deep_done(refined_sets); }))
        return;
    h_.host->_set_deep_refine_pending(false);
    if (refined_sets.empty()) {
        _apply_empty_refine();
        restate_scan_history();
        return;
    }
    const SetListPtr refined = m._drop_removed(share_sets(refined_sets));
    m._regroup_edges.reset();
    const SetListPtr before = m.current_groups;
    _record_false_positives(m, before, refined);
    _forget_marks_the_refine_changed(before, refined);
    m.current_groups = refined;
    m._dup_groups = refined;
    if (h_.automation) h_.automation->_sync_watch_baseline(refined);
    // Must follow the swap, since the record's reclaimable figure is computed from current_groups.
    restate_scan_history();
    const auto withdrawn = std::int64_t(before->size()) - std::int64_t(refined->size());
    try {
        h_.render->_render_all();
        const auto n = std::int64_t(refined->size());
        h_.host->_set_result_hero(
            refined, withdrawn > 0 ? tr_n("hero_false_pos_frag", withdrawn, {{"n", group_num(withdrawn)}}) : QString());
        if (!h_.toasts) return;
        if (withdrawn > 0)
            h_.toasts->toast(tr_n("toast_auto_deep", withdrawn, {{"removed", group_num(withdrawn)}, {"n", group_num(n)}}));
        else h_.toasts->toast(tr_n("toast_deep_confirmed", n, {{"n", group_num(n)}}));
    } catch (...) {
    }
}

void DeepRefineController::restate_scan_history() {
    ResultModel& m = *h_.model;
    // Reads and clears the flag in one step, so the record is restated at most once for each time
    // it is set, even if the attempt fails.
    if (!std::exchange(m._history_awaits_check, false)) return;
    try {
        plx_json::Array& history = h_.scan->scan_history();
        plx_json::Object* record = history.empty() ? nullptr : history.back().if_object();
        if (!record) return;
        // The scan ends with its double-check: its sets, and its time up to now.
        const std::optional<double> started = h_.scan->_scan_start_time();
        // Without a known start time the elapsed time is 0. With a start at 100.0 and the clock at
        // 142.5 it is 42.5.
        const double elapsed = started ? h_.scan->_monotonic_now() - *started : 0.0;
        _restate_history_record(*record, m._reclaimable_of(m.current_groups), elapsed);
    } catch (...) {
        PLX_DEBUG("scan history record not restated: %1", plx_log::detail::describe_current_exception());
    }
}

// Takes in a check that confirmed no set. The old list is compared with an empty one before it is
// replaced, and the model is changed ahead of the try block, so a failure while drawing the empty
// state leaves the model already updated.
void DeepRefineController::_apply_empty_refine() {
    ResultModel& m = *h_.model;
    m._regroup_edges.reset();
    const SetListPtr before = m.current_groups;
    _record_false_positives(m, before, empty_set_list());
    _forget_marks_the_refine_changed(before, empty_set_list());
    m.current_groups = empty_set_list();
    m._dup_groups = empty_set_list();
    try {
        h_.render->_clear_results();
        EmptyState empty = h_.host->_empty_result_actions();
        empty.icon = QStringLiteral("search");
        empty.text = plx_i18n::tr("no_dupes_strength");
        h_.chrome->_set_empty(empty);
        h_.chrome->_set_hero(plx_i18n::tr("hero_no_matches"), plx_i18n::tr("hero_nothing_groups"));
        h_.host->_teardown_results_chrome();
        h_.chrome->_update_summary();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not show the empty state after a refine that confirmed nothing");
    }
}

// Failures are logged and go no further, so the callers still swap in the new sets when forgetting
// marks goes wrong.
void DeepRefineController::_forget_marks_the_refine_changed(const SetListPtr& before, const SetListPtr& after) {
    try {
        _forget_marks_of(*h_.model, *h_.render, paths_the_refine_changed(before, after));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not forget the refine's stale marks");
    }
}

// ---- The removal guard -------------------------------------------------------------

std::vector<FileCardView*> DeepRefineController::_drop_sets_with_no_survivor_on_disk(
    const std::vector<FileCardView*>& selected, bool allow_last_copy) {
    // With allow_last_copy set, the selection passes unchanged and the disk is not asked.
    if (selected.empty() || allow_last_copy) return selected;
    QSet<QString> keys;
    for (FileCardView* f : selected)
        if (f && f->record()) keys.insert(plx_const::normpath_key(f->record()->path));
    const auto [dropped, sets] = sets_with_no_survivor_on_disk(h_.model->_dup_groups, keys, exists);
    if (dropped.isEmpty()) return selected;
    std::vector<FileCardView*> kept;
    // Files in dropped are unticked as well as left out, so the cards on show agree with the
    // returned list. Null cards and cards without a record are passed through, so callers must
    // expect them.
    for (FileCardView* f : selected) {
        if (f && f->record() && dropped.contains(plx_const::normpath_key(f->record()->path))) f->set_selected(false);
        else kept.push_back(f);
    }
    if (h_.toasts)
        h_.toasts->toast(tr_n("del_keeper_gone_sets", sets, {{"n", group_num(sets)}}), QStringLiteral("warning"));
    return kept;
}

}  // namespace plx_ui
