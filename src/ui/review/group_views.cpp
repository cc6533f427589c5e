/*
 * Switches the review between the duplicate sets, two label filters over them, and regroupings of
 * the scanned files by day, place or burst. _apply_group_view refuses or accepts the switch,
 * carries the marks across, and then either shows sets already at hand or has start_builder run
 * build_group_view on a worker. The worker's sets come back through on_related_done, and both ways
 * end in _show_view_groups, which sets current_groups and renders. _related_view_worker names the
 * one builder whose answer still counts; a replaced one that does not stop in time is kept in
 * lingering_ until it ends.
 */
#include "ui/review/group_views.h"

#include "core/log.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/media/media_sig_cache.h"
#include "engine/related/related_groups.h"
#include "i18n/i18n.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/results/file_facts.h"
#include "ui/review/busy.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/review/view.h"
#include "ui/services/hang_watchdog.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_models::ScanResult;
using plx_models::SetPtr;
using plx_workers::RelatedViewWorker;

namespace {

// Any index other than time and place gets the burst text, so a further built view needs its own
// case here.
QString empty_text_of(int index) {
    switch (index) {
    case VIEW_BY_TIME: return plx_i18n::tr("empty_no_exif_time");
    case VIEW_BY_PLACE: return plx_i18n::tr("empty_no_gps");
    default: return plx_i18n::tr("empty_no_burst");
    }
}

// The database store of an opened cache as a media signature store, or null.
std::unique_ptr<plx_media::MediaSigStore> sig_store_of(std::optional<plx_persist::LoadedCache>& cache,
                                                       const std::function<plx_persist::LoadedCache()>& open) {
    // The cache is a help, not a condition: when opening it throws, the error is logged and the
    // grouping gets a null store.
    try {
        // Opened into the caller's variable because the store handed back is built on it and must
        // not outlive it.
        cache.emplace(open ? open() : plx_persist::load_cache());
        if (cache->is_database() && cache->store())
            return std::make_unique<plx_media::HashCacheSigStore>(*cache->store());
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "group view: the hash cache could not be opened");
    }
    return nullptr;
}

}  // namespace

// Runs on the worker thread, so it works from its input alone and touches no widget or model. An
// index that is neither burst nor time is grouped by place.
ScanResult build_group_view(const GroupViewInput& in, const std::function<plx_persist::LoadedCache()>& open_cache) {
    // An empty stop test counts as "go on", so the builder can also be called without one.
    const plx_grouping::AbortCallback stop = [s = in.stop] { return s && s(); };
    // Bursts are found from the file infos alone, so this returns before the cache is opened.
    if (in.index == VIEW_BY_BURST) return plx_related::_burst_groups(in.infos, plx_related::DEFAULT_BURST_GAP, stop);
    std::optional<plx_persist::LoadedCache> cache;
    std::unique_ptr<plx_media::MediaSigStore> sigs = sig_store_of(cache, open_cache);
    ScanResult out;
    if (in.index == VIEW_BY_TIME) {
        out = plx_related::_exif_day_groups(in.infos, {}, sigs.get(), stop, [](double ts) { return _format_day(ts); });
    } else {
        out = plx_related::_gps_location_groups(in.infos, {}, plx_related::DEFAULT_RADIUS_KM, sigs.get(), stop,
                                                in.too_big.get());
    }
    // The signature store goes first, since the cache beneath it is saved and closed next.
    sigs.reset();
    // A failure while saving is logged and the sets already found are still returned; the cache
    // then closes when the function ends.
    try {
        if (cache) plx_persist::save_cache(*cache);
        cache.reset();   // closes the store
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "group view: the hash cache could not be closed");
    }
    return out;
}

GroupViews::GroupViews(GroupViewHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

// A builder still running when the window goes is asked to stop and given a
// moment; one that ignores it is left to end on its own rather than killed.
GroupViews::~GroupViews() {
    if (singles_job_) {
        // Disconnected first so that no late signal reaches an object being destroyed; the delete
        // has to follow the wait.
        disconnect(singles_job_, nullptr, this, nullptr);
        singles_job_->wait();   // bounded work that polls nothing
        delete singles_job_;
    }
    std::vector<QPointer<RelatedViewWorker>> all = lingering_;
    all.push_back(_related_view_worker);
    for (const QPointer<RelatedViewWorker>& w : all) {
        if (!w) continue;
        w->abort();
        disconnect(w, nullptr, this, nullptr);
        // The wait applies to each builder in turn, so three that ignore the abort hold up the
        // closing for three times abort_wait_ms.
        if (w->isRunning() && !w->wait(QDeadlineTimer(h_.abort_wait_ms))) {
            // Without a parent the running thread is not destroyed along with this object; it
            // deletes itself once finished.
            w->setParent(nullptr);
            connect(w, &QThread::finished, w, &QObject::deleteLater);
        }
    }
}

std::size_t GroupViews::lingering_workers() const {
    return std::size_t(std::count_if(lingering_.begin(), lingering_.end(), [](const auto& w) { return !w.isNull(); }));
}

// The reference points into the model's map, or to a static empty set when nothing is stashed. It
// holds only until that entry is taken or replaced.
const QSet<QString>& GroupViews::stashed_marks() const {
    static const QSet<QString> none;
    const auto it = h_.model->_dup_view_marks.constFind(VIEW_DUPLICATES);
    return it == h_.model->_dup_view_marks.constEnd() ? none : *it;
}

// take() empties the stash, so the same marks are not handed back twice; unite() keeps marks
// already waiting to be restored.
void GroupViews::restore_stashed_marks() {
    const QSet<QString> stash = h_.model->_dup_view_marks.take(VIEW_DUPLICATES);
    if (!stash.isEmpty()) h_.render->_marks_to_restore.unite(stash);
}

// The combo already shows the refused choice, so it is put back to the view the model still holds.
void GroupViews::refuse(const char* key) {
    if (h_.toasts) h_.toasts->toast(plx_i18n::tr(key));
    h_.host->_set_view_combo_quietly(h_.model->_cur_view_idx);
}

// The paths ticked on the built cards and kept in virtual slots.
QSet<QString> GroupViews::ticked_now() const {
    QSet<QString> out;
    for (SetCardView* card : h_.render->live_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->record() && f->is_selected()) out.insert(f->record()->path);
    for (const auto& [number, slot] : h_.render->_virt_slots)
        for (const auto& p : slot.sel)
            if (p) out.insert(p->path);
    return out;
}

// `owner` is a busy thread that does not block the switch. True means the switch was accepted; for
// a built view the sets arrive later. Both refusals come before any state changes, so a refused
// switch leaves view and marks as they were.
bool GroupViews::_apply_group_view(QThread* owner) {
    ResultModel& m = *h_.model;
    const int index = h_.host->_view_combo_index();
    QThread* busy = h_.busy ? h_.busy->worker() : nullptr;
    // The view's own builder does not count as other work, because start_builder replaces it.
    if (h_.host->_scanning() || (busy && busy != _related_view_worker.data() && busy != owner)) {
        refuse("toast_wait_pass");
        return false;
    }
    // start_builder reads scanned_infos without a check and relies on this one. The range test
    // needs the three built views to have adjoining indexes.
    if (index >= VIEW_BY_TIME && index <= VIEW_BY_BURST && (!m.scanned_infos || m.scanned_infos->empty())) {
        refuse("run_scan_first");
        return false;
    }
    ++view_ticket_;
    _sync_review_buttons_to_view();
    const int previous = m._cur_view_idx;
    if (previous == VIEW_DUPLICATES && index != VIEW_DUPLICATES) {
        // Read while the duplicate cards still stand, since the ticks are collected from the
        // render. A switch between two other views runs neither branch and leaves this stash
        // alone.
        m._dup_view_marks[VIEW_DUPLICATES] = ticked_now();
    } else if (previous != VIEW_DUPLICATES && index == VIEW_DUPLICATES) {
        QSet<QString> made_here = ticked_now();
        // With a and b stashed and b and c ticked now, c alone was marked in the other view and is
        // forgotten; a and b return through the stash.
        made_here.subtract(stashed_marks());
        if (!made_here.isEmpty()) {
            QStringList paths(made_here.begin(), made_here.end());
            // A QSet has no dependable order; sorting hands the paths on in the same order each
            // time.
            std::sort(paths.begin(), paths.end());
            h_.host->_forget_marks_of(paths);
        }
    }
    m._cur_view_idx = index;

    // A builder still running is not stopped on this path or the label views; on_related_done
    // drops its sets because the index no longer matches.
    if (index == VIEW_DUPLICATES) {
        _show_view_groups(m._dup_groups, plx_i18n::tr("empty_no_dupes"));
        h_.host->_restate_dup_hero();
        h_.host->_sync_view_counts();
        restore_stashed_marks();
        return true;
    }
    if (index == VIEW_RAW_JPEG) {
        _show_label_view(QStringLiteral("raw+jpeg"), QStringLiteral("raw_jpeg_cb"), plx_i18n::tr("empty_no_rawjpeg"),
                         plx_i18n::tr("rawjpeg_pairs"));
        return true;
    }
    if (index == VIEW_RENAMED) {
        _show_label_view(QStringLiteral("filename"), QStringLiteral("fname_cb"), plx_i18n::tr("empty_no_renamed"),
                         plx_i18n::tr("filename_copies"));
        return true;
    }
    start_builder(index);
    return true;
}

void GroupViews::_on_view_combo_activated(int) {
    if (h_.model->_review_view) _apply_group_view();
}

void GroupViews::_show_label_view(const QString& label, const QString& checkbox, const QString& empty_text,
                                  const QString& pass_name) {
    // An option the host cannot tell counts as not ticked, so an empty view then says the pass was
    // off rather than that nothing was found.
    const bool ran = h_.host->_scan_option_ticked(checkbox).value_or(false);
    std::vector<SetPtr> sets;
    for (const SetPtr& set : *h_.model->_dup_groups)
        if (set && set->is_related && set->label == label) sets.push_back(set);
    const QString shown_empty = ran ? empty_text : QString(plx_i18n::tr("empty_off_pass")).replace(QStringLiteral("{name}"), pass_name);
    _show_view_groups(make_set_list(std::move(sets)), shown_empty);
}

// Takes a null list as an empty one and leaves out null sets and those below min_members.
// current_groups is set in every case, also to an empty list, because on_related_done reads its
// size afterwards.
void GroupViews::_show_view_groups(const SetListPtr& groups, const QString& empty_text, std::size_t min_members) {
    ResultModel& m = *h_.model;
    std::vector<SetPtr> kept;
    kept.reserve(groups ? groups->size() : 0);
    bool any_split = false;   // a set the ignored pairs may take apart
    if (groups)
        for (const SetPtr& set : *groups) {
            if (!set || set->size() < min_members) continue;
            // A set with fewer than two members holds no pair, and circumstance groups do not call
            // for the check. If no other set is left, copying the sets for the filter is skipped.
            any_split = any_split || (set->size() >= 2 && !plx_models::is_circumstance_group(*set));
            kept.push_back(set);
        }
    SetListPtr shown;
    if (any_split) {
        ScanResult plain;
        plain.reserve(kept.size());
        for (const SetPtr& set : kept) plain.push_back(*set);
        ScanResult split = plx_grouping::_filter_ignored_groups(std::move(plain));
        // Nothing taken apart: the very sets (and list) stay, so what is
        // known of them by identity (facts, prepared order) still holds.
        bool same = split.size() == kept.size();
        // Equal counts alone prove nothing: of three sets one could vanish and another split in
        // two, giving three again. So the members are compared set by set.
        for (std::size_t i = 0; same && i < split.size(); ++i) same = split[i].members == kept[i]->members;
        if (!same) shown = share_sets(split);
        else if (groups && kept.size() == groups->size()) shown = groups;
        else shown = make_set_list(std::move(kept));
    } else if (groups && kept.size() == groups->size()) {
        // Sets are only ever left out of `kept`, so an equal size means that none was and the
        // caller's list can stand.
        shown = groups;
    } else {
        shown = make_set_list(std::move(kept));
    }
    m.current_groups = shown;
    h_.host->_clear_search();
    if (shown->empty()) {
        h_.render->_clear_results();
        h_.chrome->_set_empty({QStringLiteral("search"), empty_text, {}, {}});
        h_.chrome->_set_hero(plx_i18n::tr("hero_nothing_here"), plx_i18n::tr("hero_try_grouping"));
        h_.host->_teardown_results_chrome();
        if (h_.selection) h_.selection->_update_summary();
        if (h_.view) h_.view->_update_review();
        return;
    }
    h_.chrome->_hide_empty();
    const auto n = std::int64_t(shown->size());
    std::int64_t members = 0;
    // Sizes are simply added up, so a file that sits in two sets counts twice.
    for (const SetPtr& set : *shown) members += std::int64_t(set->size());
    h_.chrome->_set_hero(tr_n("hero_n_groups", n, {{"n", group_num(n)}}),
                         tr_n("hero_n_photos_grouped", members, {{"n", group_num(members)}}));
    h_.chrome->_update_stat_pills(true);
    {
        // The inner block ends the timing with the render, leaving the summary update out of the
        // measurement.
        _timed timing(QStringLiteral("_render_all (group view)"), GROUP_VIEW_RENDER_WARN_MS);
        h_.render->_render_all();
    }
    if (h_.selection) h_.selection->_update_summary();
}

// ---- Builders off the GUI thread ------------------------------------------------------

void GroupViews::drop_related_worker() {
    RelatedViewWorker* old = _related_view_worker.data();
    if (!old) return;
    // Cleared before the abort, so an answer already on its way no longer matches in
    // on_related_done. The disconnect also cuts off _on_related_view_finished, which is why the
    // worker is deleted here.
    _related_view_worker.clear();
    old->abort();
    disconnect(old, nullptr, this, nullptr);
    // Never terminated: a thread stopped inside the hash cache could leave
    // the store locked or half written. One that outlives the wait stays
    // owned until it ends, and what it delivers is no longer looked at.
    if (old->isRunning() && !old->wait(QDeadlineTimer(h_.abort_wait_ms))) {
        PLX_WARNING("a group view builder did not stop within %1 ms; it is left to end on its own",
                    QString::number(h_.abort_wait_ms));
        lingering_.emplace_back(old);
        connect(old, &QThread::finished, this, [this, old] {
            std::erase_if(lingering_, [old](const auto& w) { return w.isNull() || w.data() == old; });
            old->deleteLater();
        });
        return;
    }
    old->deleteLater();
}

void GroupViews::start_builder(int index) {
    drop_related_worker();
    h_.host->_hero_sub(plx_i18n::tr("regrouping"));
    GroupViewInput input;
    input.index = index;
    // Filled from the list itself rather than the model's pointer, so the model may take another
    // list while the builder runs.
    input.infos = *h_.model->scanned_infos;
    // Shared between the builder, which fills it for the place view, and on_related_done, which
    // reads it once the sets have arrived.
    input.too_big = std::make_shared<std::vector<std::int64_t>>();
    GroupViewBuilder build = h_.build;
    if (!build)
        build = [open = h_.open_cache](const GroupViewInput& in) { return build_group_view(in, open); };
    auto* worker = new RelatedViewWorker(
        [build, input](const plx_workers::StopTest& stop) {
            // The captured input is const inside the lambda, so a copy takes the worker's stop
            // test.
            GroupViewInput run = input;
            run.stop = stop;
            return build(run);
        },
        this);
    const auto too_big = input.too_big;
    connect(worker, &RelatedViewWorker::done, this,
            [this, worker, index, too_big](const ScanResult& groups) { on_related_done(worker, index, groups, too_big); });
    connect(worker, &QThread::finished, this, [this, worker] { _on_related_view_finished(worker); });
    _related_view_worker = worker;
    if (h_.busy) h_.busy->_busy_show(0, worker);
    // Started last: the connections and _related_view_worker must be in place before the first
    // answer, or it would be turned away.
    worker->start();
}

void GroupViews::on_related_done(RelatedViewWorker* worker, int index, const ScanResult& groups,
                                 const std::shared_ptr<std::vector<std::int64_t>>& too_big) {
    if (worker != _related_view_worker.data()) return;
    // Captures by value because a parked call runs after this function has returned and its
    // references are gone.
    auto apply = [this, index, groups, too_big] {
        // Checked when the call runs, not when it is made: the user may have changed the view
        // while it was parked.
        if (h_.host->_view_combo_index() != index || h_.model->_cur_view_idx != index) return;
        _show_view_groups(share_sets(groups), empty_text_of(index));
        h_.host->_note_view_count(index, (long long)h_.model->current_groups->size());
        if (too_big && !too_big->empty() && h_.toasts) {
            // The toast names the size limit, not how many groups went over it, and appears once
            // however many did.
            const auto k = std::int64_t(plx_related::RELATED_MAX_LEN);
            h_.toasts->toast(tr_n("rv_too_big", k, {{"k", group_num(k)}}), QStringLiteral("warning"));
        }
    };
    // While files are being removed the result waits in the model; if the model does not take it,
    // it is applied at once.
    if (h_.model->_removal_in_progress() && h_.model->_park_worker_result(QStringLiteral("groupview"), apply)) return;
    apply();
}

void GroupViews::_on_related_view_finished(RelatedViewWorker* worker) {
    if (worker && worker == _related_view_worker.data()) {
        _related_view_worker.clear();
        // The busy display is closed only if it still belongs to this worker, so another job's
        // display stays up.
        if (h_.busy && h_.busy->worker() == worker) h_.busy->_busy_hide();
    }
    if (worker) worker->deleteLater();
}

}  // namespace plx_ui
