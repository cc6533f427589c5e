/*
 * Carries a scan result from the worker's signals into the window. A result is prepared on the
 * emitting thread, either left in an inbox or bound into a step, and then claimed on the GUI
 * thread, where take_in runs its fixed sequence over the model, the chrome and the history and
 * ends in an empty state or a rendering. A result that arrives during a removal can be parked and
 * replayed through the same sequence. The preview of exact sets takes a shorter path and leaves
 * the history and the kept records alone. The last part copies review choices between the set
 * cards and the model's review store, so a rebuilt card can get them back.
 */
#include "ui/review/arrival.h"

#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "store/preference_db.h"
#include "store/store_state.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <numeric>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

// Fields are replaced one after another over the whole text: "{n} of {n}" with n = 12 gives "12 of
// 12", and a placeholder without a field stays as written.
QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> fields) {
    for (const auto& [name, value] : fields)
        text.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return text;
}

// The shown name of a folder: its base name, the whole path for a drive root.
QString folder_name(const QString& path) {
    // "D:/Photos" gives "Photos". A path ending in a slash, such as "D:/", has an empty file name
    // and comes back whole, so a warning never lists a blank name for it.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

// Empty seams get their defaults here, so the rest of the class calls them unchecked. Toasts and
// asker are tested before use, while model, chrome, scan, automation and render are dereferenced
// directly and must be set.
ArrivalController::ArrivalController(ArrivalHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {
    if (!h_.cache_writes_failed) h_.cache_writes_failed = [] { return plx_cache::cache_writes_failed(); };
    if (!h_.now_local) h_.now_local = [] { return QDateTime::currentDateTime(); };
    // Milliseconds become fractional seconds, 1500 giving 1.5; take_in floors the value to whole
    // seconds for the schedule.
    if (!h_.epoch_now) h_.epoch_now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    if (!h_.pref_store) h_.pref_store = [] { return static_cast<plx_cache::PreferenceDB*>(nullptr); };
}

void ArrivalController::wire_scan_worker(plx_workers::ScanWorker* worker) {
    // This must stay ahead of the two connects below: the direct slot fills the inbox before the
    // queued call to _apply_scan_result can look into it.
    prepare_results_of(worker);
    connect(worker, &plx_workers::ScanWorker::done, this, &ArrivalController::_apply_scan_result);
    connect(worker, &plx_workers::ScanWorker::exact_ready, this, &ArrivalController::_on_exact_preview);
}

void ArrivalController::prepare_results_of(plx_workers::ScanWorker* worker) {
    if (!worker) return;
    inbox_->take();   // a result of an earlier worker left unclaimed
    // A direct connection: this runs on the emitting thread while the payload
    // is alive, and ends before the slots connected later queue the signal
    // for the GUI thread. It reads the worker's lists there, which the worker
    // has finished writing when it emits `done`.
    connect(worker, &plx_workers::ScanWorker::done, worker,
            [inbox = inbox_, worker](const ScanResult& groups) {
                // An exception must not escape into the worker's emit. After a failure the inbox
                // stays empty, which prepared_for takes as the sign to prepare the result itself.
                // The lambda holds a share of the inbox and not the controller, so it does not
                // depend on the controller being alive.
                try {
                    inbox->put(prepare_result(groups, worker));
                } catch (...) {
                    // The GUI thread prepares it then.
                    PLX_LOG_EXC(plx_log::Level::Warning, "scan result could not be prepared ahead");
                }
            },
            Qt::DirectConnection);
}

std::function<std::function<void()>(const ScanResult&)>
ArrivalController::readier_for(const plx_workers::ScanWorker* worker) {
    // Two threads are involved: this function runs where `done` is emitted and merely passes
    // `this` on, while the step it returns uses the controller and belongs on the GUI thread. The
    // inbox plays no part in this route.
    return [this, worker](const ScanResult& groups) -> std::function<void()> {
        PreparedPtr prepared;
        try {
            prepared = prepare_result(groups, worker);
        } catch (...) {
            // The GUI thread prepares it then.
            PLX_LOG_EXC(plx_log::Level::Warning, "scan result could not be prepared ahead");
            return {};
        }
        return [this, prepared = std::move(prepared)] { apply_prepared(prepared); };
    };
}

// ---- Arrival -----------------------------------------------------------------------

void ArrivalController::_apply_scan_result(const ScanResult& groups) {
    ResultModel& m = *h_.model;
    m._applying_scan_result = true;
    // The guard lowers the flag on every way out, including the early return of a parked result
    // and an exception.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m._applying_scan_result};
    _on_done(groups);
}

void ArrivalController::take_worker_findings() {
    ResultModel& m = *h_.model;
    const plx_workers::ScanWorker* w = h_.scan->_scan_worker();
    // Without a worker the findings already in the model stay as they are, because the lists are
    // cleared after this test.
    if (!w) return;
    m.cleanup_junk.clear();
    m.cleanup_junk.reserve(w->junk_files.size());
    for (const auto& j : w->junk_files) m.cleanup_junk.push_back({j.path, j.size, j.kind, j.mtime});
    m.cleanup_empty = w->empty_dirs;
}

PreparedPtr ArrivalController::prepared_for(const ScanResult& groups) {
    const plx_workers::ScanWorker* w = h_.scan->_scan_worker();
    // Taking empties the inbox whether or not the result fits. One made from other groups or for
    // another worker is dropped by made_from, and the result is then prepared on the calling
    // thread.
    if (PreparedPtr p = inbox_->take(); p && p->made_from(groups, w)) return p;
    return prepare_result(groups, w);
}

void ArrivalController::_on_done(const ScanResult& groups) { take_in(prepared_for(groups)); }

// The entry for replays and for readier_for's step. Neither comes through the `done` slot, so the
// applying flag has to be raised here as well.
void ArrivalController::apply_prepared(const PreparedPtr& prepared) {
    ResultModel& m = *h_.model;
    m._applying_scan_result = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m._applying_scan_result};
    take_in(prepared);
}

// The order of the steps matters. If a removal is running and the model accepts the parked step,
// nothing after the parking test happens until the replay, which starts again from the top with
// the same prepared result. If the model declines, the result is taken in at once.
void ArrivalController::take_in(const PreparedPtr& p) {
    ResultModel& m = *h_.model;
    // 1-2: these happen at arrival and again at a replay.
    m._scan_was_complete = true;
    if (h_.automation->_sched_enabled()) h_.automation->_set_sched_last(std::floor(h_.epoch_now()));
    // Done before the parking test, so the cleanup lists are up to date even while the result
    // itself waits.
    take_worker_findings();
    // 3
    if (m._removal_in_progress() &&
        m._park_worker_result(QStringLiteral("done"), [this, p] { apply_prepared(p); }))
        return;
    // 4-5
    const SetListPtr cleaned = m._drop_removed(p->sets);
    // What was prepared holds while no removed file had to go.
    const bool as_prepared = cleaned == p->sets;
    // The strength the scan ran at wins over the slider, which may have been moved since; the
    // slider answers when no such value is known.
    const std::optional<int> ran_at = h_.scan->_scan_ran_at();
    m._applied_sim = ran_at ? *ran_at : h_.scan->_slider_value();
    // 6
    const std::optional<double> started = h_.scan->_scan_start_time();
    // Started at 100.0 and now 112.5 gives 12.5 seconds. An unknown start gives 0, and a negative
    // difference is raised to 0.
    const double elapsed = started ? std::max(0.0, h_.scan->_monotonic_now() - *started) : 0.0;
    PLX_INFO("Scan done — %1 duplicate sets, elapsed=%2s", std::int64_t(cleaned->size()),
             QString::number(elapsed, 'f', 1));
    // 7
    h_.chrome->_hide_phase();
    h_.chrome->_remove_scan_skeletons();
    // The old rendering is cleared while the model still has the lists it was made from; the new
    // lists go in further down.
    h_.render->_clear_results();
    m._note_files_changed();
    // The last result is released on another thread once replaced.
    HeldLists last_result = m._hold_last_result();
    m._remember_set_facts(p->known);
    // 8-10
    m.current_groups = cleaned;
    m._dup_groups = cleaned;
    m._ai_extra_groups = empty_set_list();
    m._ai_ran = false;
    m._ai_only = false;
    // The presence of ai_new_sets decides that the AI ran, not its length, so a run that found
    // nothing still sets _ai_ran. The prepared sets are used only while no removed file had to be
    // dropped; otherwise they are derived again from the cleaned list.
    if (const plx_workers::ScanWorker* w = h_.scan->_scan_worker(); w && w->ai_new_sets) {
        m._ai_extra_groups = as_prepared && p->ai_sets ? *p->ai_sets : ResultModel::_ai_sets_of(cleaned, *w->ai_new_sets);
        m._ai_ran = true;
    }
    m._related_snapshot = as_prepared ? p->related : ResultModel::_related_of(cleaned);
    // 11-13
    h_.automation->_sync_watch_baseline(cleaned);
    h_.automation->_set_watch_new_files(0);
    m._review_view.reset();
    // The stashed marks, overrides and review entries were made on the previous result, so they
    // are forgotten along with it.
    _reset_view_to_duplicates(true);
    m._regroup_edges.reset();
    // 14-15
    keep_worker_records(*p);
    // The history and the result's counts share one count (the link reader
    // was started afresh by the epoch above); without the reader the one
    // prepared answers.
    if (as_prepared) m._remember_reclaimable(cleaned, p->counted);
    const Reclaimable counted = m._reclaimable_of(cleaned);
    record_history(counted, elapsed);
    release_elsewhere(std::move(last_result));
    // 16-18
    state_messages();
    if (cleaned->empty()) {
        show_empty_state();
        return;
    }
    std::int64_t extra_files = p->extra_files;
    if (!as_prepared) {
        extra_files = 0;
        // Every file of a set beyond the first is an extra: sets of 3 and 2 files give 2 + 1 = 3.
        // The prepared sum no longer holds once files were dropped, hence the new count.
        for (const SetPtr& set : *cleaned) extra_files += std::int64_t(set->size()) - 1;
    }
    show_result(cleaned, counted, extra_files);
}

void ArrivalController::keep_worker_records(const PreparedResult& p) {
    ResultModel& m = *h_.model;
    try {
        // Records that could not be prepared are thrown into the handler below, so they end the
        // same way as any other failure and the scan result is still shown.
        if (!p.infos || !p.md5) throw std::runtime_error(p.records_error.toStdString());
        m.scanned_infos = p.infos;
        m._scan_order = p.infos;
        m.scanned_md5 = p.md5;
        m.scanned_exact = p.exact;
        m.scanned_similar = p.similar;
    } catch (...) {
        PLX_EXCEPTION("scan finished but its infos could not be kept — regroup, AI and the Group-by views are now inert");
        // An empty list and not a null pointer: record_history and all_clear_state dereference
        // scanned_infos without a test.
        m.scanned_infos = std::make_shared<const plx_models::PhotoList>();
        m._scan_order = m.scanned_infos;
    }
}

void ArrivalController::record_history(const Reclaimable& counted, double elapsed) {
    ResultModel& m = *h_.model;
    // Raised again only after the record was appended, so a dropped record never leaves the flag
    // set.
    m._history_awaits_check = false;
    try {
        HistoryFacts f;
        f.timestamp = h_.now_local().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        f.folders = h_.scan->_folders();
        f.file_total = h_.scan->_scan_counts().file_total;
        f.records = std::int64_t(m.scanned_infos->size());
        f.counted = counted;
        // Passed on as it is, without the slider fallback used for _applied_sim, so the history
        // can tell that the strength was unknown.
        f.ran_at = h_.scan->_scan_ran_at();
        f.scan_strength = h_.scan->_scan_strength();
        f.elapsed_s = elapsed;
        f.quick = !m.scanned_similar;
        _append_history(h_.scan->scan_history(), _history_record(f));
        m._history_awaits_check = true;
    } catch (...) {
        PLX_DEBUG("scan history record dropped: %1", plx_log::detail::describe_current_exception());
    }
}

// Without a toast host the warning is silently dropped.
void ArrivalController::show_warning(const QString& text) {
    if (h_.toasts) h_.toasts->toast(text, QStringLiteral("warning"));
}

// The messages are independent of each other, so one scan can state several. They come before the
// empty state or the rendering.
void ArrivalController::state_messages() {
    ResultModel& m = *h_.model;
    const plx_workers::ScanWorker* w = h_.scan->_scan_worker();
    if (w && w->_cache_misses > 0 && h_.toasts)
        h_.toasts->toast(fill(plx_i18n::tr("t_analyzed_new"), {{"n", group_num(w->_cache_misses)}}));

    // The folders are tested again after the scan, which finds a drive that was disconnected while
    // it ran.
    QStringList lost;
    for (const QString& folder : h_.scan->_scan_folders_snapshot())
        if (!h_.scan->_is_scannable_dir(folder)) lost << folder;
    if (!lost.isEmpty()) {
        QStringList names;
        // At most four names are listed: with six lost folders the last two go unnamed.
        for (const QString& f : lost.mid(0, 4)) names << folder_name(f);
        const QString body = fill(plx_i18n::tr("drive_disc_body"), {{"names", names.join(QStringLiteral(", "))}});
        if (h_.scan->_silent_scan() || !h_.asker) {
            show_warning(body);   // an unattended scan shows no box
        } else {
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("drive_disc_title");
            box.text = body;
            h_.asker->ask(h_.box_parent, box);
        }
    }

    const ScanCounts c = h_.scan->_scan_counts();
    const auto [unread, reasons] = h_.scan->_unread_summary();
    if (unread > 0)
        show_warning(tr_n("toast_read_fail", unread, {{"n", group_num(unread)}, {"why", h_.scan->_unread_reason_line()}}));
    if (c.cloud_skipped > 0) show_warning(fill(plx_i18n::tr("w_cloud_skipped"), {{"n", group_num(c.cloud_skipped)}}));
    if (c.walk_errors > 0) show_warning(tr_n("w_walk_errors", c.walk_errors, {{"n", group_num(c.walk_errors)}}));
    if (!c.caps_broken.isEmpty())
        show_warning(fill(plx_i18n::tr("w_cap_broken"), {{"feat", c.caps_broken.join(QStringLiteral(", "))}}));
    // The model remembers that this was said, so the warning is not repeated with each result
    // while that flag stays set.
    if (h_.cache_writes_failed() && !m._cache_unwritable_said) {
        m._cache_unwritable_said = true;
        show_warning(plx_i18n::tr("st_cache_unwritable"));
    }
}

EmptyState ArrivalController::all_clear_state() const {
    const ResultModel& m = *h_.model;
    EmptyState s{QStringLiteral("sparkles"), plx_i18n::tr("all_clear_none"), {}, {}};
    const ScanCounts c = h_.scan->_scan_counts();
    // An unknown or zero file count leaves the subtitle empty.
    if (c.walked && *c.walked > 0) s.sub = tr_n("empty_files_checked", *c.walked, {{"n", group_num(*c.walked)}});
    // The offer is five points below the applied strength: 80 offers 75. With a slider starting at
    // 78 that is out of range and the button is left out. It also needs kept records and similar
    // data from the scan.
    const int strength = m._applied_sim.value_or(h_.scan->_slider_value());
    const int pct = strength - 5;
    // The actions capture this pointer by value and not the controller, so they stay usable in
    // copies of the state for as long as the scan control lives.
    ScanControl* scan = h_.scan;
    if (m.scanned_similar && !m.scanned_infos->empty() && pct >= h_.scan->_slider_range().first)
        s.actions.push_back({fill(plx_i18n::tr("loosen_to"), {{"pct", QString::number(pct)}}), QStringLiteral("search"),
                             [scan, pct] { scan->_loosen_to(pct); }});
    s.actions.push_back({plx_i18n::tr("add_folder_drive"), QStringLiteral("plus"), [scan] { scan->add_folder_and_setup(); }});
    return s;
}

bool ArrivalController::show_empty_state() {
    const ScanCounts c = h_.scan->_scan_counts();
    const std::int64_t unread = h_.scan->_unread_summary().first;
    ScanControl* scan = h_.scan;
    const EmptyAction again{plx_i18n::tr("scan_again"), QStringLiteral("refresh"), [scan] { scan->start_scan(); }};
    QString headline, sub, partial;
    // The cases are tried in order: nothing walked, a partial scan, all clear. An unknown count is
    // not taken for zero and falls through to the later cases.
    if (c.walked && *c.walked == 0) {
        partial = plx_i18n::tr("w_zero_walked");
        last_empty_ = {QStringLiteral("warn"), partial, {}, {again}};
        headline = plx_i18n::tr("hero_nothing_scanned");
        sub = partial;
    } else if (c.cloud_skipped > 0 || unread > 0 || c.walk_errors > 0) {
        // One cause is named, the first that applies: 3 cloud files skipped and 2 unread shows the
        // cloud text. state_messages has already warned about each of them.
        if (c.cloud_skipped > 0) partial = fill(plx_i18n::tr("w_cloud_skipped"), {{"n", group_num(c.cloud_skipped)}});
        else if (unread > 0)
            partial = tr_n("toast_read_fail", unread, {{"n", group_num(unread)}, {"why", h_.scan->_unread_reason_line()}});
        else partial = tr_n("w_walk_errors", c.walk_errors, {{"n", group_num(c.walk_errors)}});
        last_empty_ = {QStringLiteral("warn"), partial, {}, {again}};
        headline = plx_i18n::tr("pill_partial");
        sub = partial;
    } else {
        last_empty_ = all_clear_state();
        headline = plx_i18n::tr("hero_all_clear");
        sub = plx_i18n::tr("hero_no_dupes_folder");
    }
    h_.chrome->_set_empty(last_empty_);
    h_.chrome->_set_status({});
    h_.chrome->_set_hero(headline, sub);
    // Only this case needs a toast here, since state_messages says nothing about a scan that
    // walked no files.
    if (c.walked && *c.walked == 0) show_warning(partial);
    h_.chrome->_update_stat_pills(false);
    h_.chrome->_update_summary();
    // The partial text goes along with the zero counts; it is empty for an all-clear scan, which
    // lets the receiver tell the two apart.
    h_.automation->_notify_scan_done(0, 0, 0, partial);
    return true;
}

void ArrivalController::show_result(const SetListPtr& cleaned, const Reclaimable& counted, std::int64_t extra_files) {
    ResultModel& m = *h_.model;
    h_.chrome->_hide_empty();
    const auto n = std::int64_t(cleaned->size());
    h_.chrome->_set_hero(tr_n("hero_n_sets", n, {{"n", group_num(n)}}), plx_i18n::tr("hero_sets_sub"));
    h_.chrome->_set_status({});
    h_.chrome->_update_stat_pills(true);
    // Sent before rendering, so a long rendering does not delay it.
    h_.automation->_notify_scan_done(counted.extras, counted.bytes, int(n), {});
    if (extra_files > LARGE_RESULT_EXTRAS && h_.toasts) h_.toasts->toast(plx_i18n::tr("t_large"));
    // The steady clock is used because a change of the system time cannot distort the measured
    // span.
    const auto t0 = std::chrono::steady_clock::now();
    h_.render->_render_all();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (took >= SLOW_RENDER_S) PLX_WARNING("slow operation: _render_all took %1s", QString::number(took, 'f', 2));
    // The tab on show holds the confirmed sets only: the headline counts
    // those, as the tab and the side panel do.
    h_.chrome->_restate_dup_hero();
    // A failure here is swallowed, so it cannot keep the learned-rule toast from being shown.
    try {
        h_.chrome->_set_deep_enabled(!m.current_groups->empty());
    } catch (...) {
    }
    _toast_learned_rule();
}

void ArrivalController::_on_exact_preview(const ScanResult& groups) {
    ResultModel& m = *h_.model;
    // A queued preview can arrive after the scan has ended; it is ignored then, or it would
    // replace the final result. A parked preview holds a copy of the groups and passes this test
    // again when replayed.
    if (groups.empty() || !h_.scan->_scanning()) return;
    if (m._removal_in_progress() &&
        m._park_worker_result(QStringLiteral("preview"), [this, groups] { _on_exact_preview(groups); }))
        return;
    try {
        h_.chrome->_remove_scan_skeletons();
        h_.render->_clear_results();
        // Only the lists on show are replaced. Records, AI sets, marks and history wait for the
        // full result, which also replaces these lists.
        const SetListPtr sets = share_sets(groups);
        m.current_groups = sets;
        m._dup_groups = sets;
        h_.chrome->_hide_empty();
        h_.chrome->_update_stat_pills(true);
        h_.render->_render_all();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "exact-first preview render failed");
    }
}

void ArrivalController::_reset_view_to_duplicates(bool forget_marks) {
    ResultModel& m = *h_.model;
    h_.chrome->_view_combo_to_duplicates();
    m._cur_view_idx = 0;
    if (!forget_marks) return;
    m._dup_view_marks.clear();
    m._auto_overrides.clear();
    m._forget_review_store();
}

void ArrivalController::_toast_learned_rule() {
    ResultModel& m = *h_.model;
    // The flag is set further down, once there is something to say. With no store or no counted
    // choices it stays down, and a later result tries again.
    if (m._rule_toast_shown) return;
    try {
        plx_cache::PreferenceDB* db = h_.pref_store();
        if (!db || !h_.toasts) return;
        const QString best = db->best_rule();
        const auto counts = db->rule_counts();
        std::int64_t total = 0, count = 0;
        // The total runs over all rules: "smart" chosen 6 times and another rule 2 times reports 6
        // of 8.
        for (const auto& [rule, n] : counts) {
            total += n;
            if (rule == best) count = n;
        }
        if (total <= 0) return;
        m._rule_toast_shown = true;
        // The text key is built from the stored rule name: "smart" looks up "rule_smart".
        const std::string rule_key = "rule_" + best.toStdString();
        const QString rule_text = plx_i18n::tr(rule_key);
        h_.toasts->toast(fill(plx_i18n::tr("toast_most_used_rule"), {{"rule", rule_text},
                                                           {"count", QString::number(count)},
                                                           {"total", QString::number(total)}}));
    } catch (...) {
    }
}

// ---- Review store ------------------------------------------------------------------

ReviewEntry* ArrivalController::_review_entry(SetCardView* card, bool create) {
    // Callers must test for null. The entry belongs to the model's review store, not to the card.
    if (!card || !card->group()) return nullptr;
    return h_.model->_review_entry_for(*card->group(), create);
}

void ArrivalController::_remember_keeper(SetCardView* card) {
    ReviewEntry* entry = _review_entry(card);
    if (!entry) return;
    // No choice clears the stored keepers, which differs from storing an empty set: without a
    // value a rebuilt card keeps its own marks, while an empty set unmarks every file.
    if (!card->_keeper_chosen()) {
        entry->keep.reset();
        return;
    }
    QSet<QString> keep;
    // Paths are stored as normalised keys, and _apply_review_state builds its lookup keys the same
    // way; the two must stay in step.
    for (FileCardView* f : card->file_card_views())
        if (f && f->is_keeper() && f->record()) keep.insert(plx_const::normpath_key(f->record()->path));
    entry->keep = std::move(keep);
}

void ArrivalController::_remember_sort(SetCardView* card) {
    ReviewEntry* entry = _review_entry(card);
    if (!entry) return;
    // A card without a sort column clears the stored sort, so a rebuilt card stays in its default
    // order.
    if (const auto col = card->_sort_col()) entry->sort = std::make_pair(*col, card->_sort_desc());
    else entry->sort.reset();
}

void ArrivalController::_apply_review_state(SetCardView* card) {
    // Looked up without creating, so that building a card does not fill the store with empty
    // entries.
    const ReviewEntry* found = _review_entry(card, false);
    if (!found || found->empty()) return;
    const ReviewEntry entry = *found;   // the card's handlers may write the store meanwhile
    // The earlier value is put back at the end instead of plain false, so a caller that had
    // already set the flag keeps it. The handler below catches everything, so the restoring line
    // is always reached.
    const bool saved = _suppress_collapse_scroll;
    _suppress_collapse_scroll = true;
    try {
        // Only stored true values are acted on. The test of the card's present state matters most
        // for the collapse, where a second toggle would open the card again.
        if (entry.reviewed.value_or(false) && !card->is_reviewed()) card->tick_reviewed();
        if (entry.collapsed.value_or(false) && !card->is_collapsed()) card->toggle_collapse();
        if (entry.sort) card->apply_sort(entry.sort->first, entry.sort->second);
        if (entry.keep) {
            for (FileCardView* f : card->file_card_views())
                if (f && f->record()) f->set_best(entry.keep->contains(plx_const::normpath_key(f->record()->path)));
            // Set after the marks are placed; an empty keeper set counts as no choice.
            card->_set_keeper_chosen(!entry.keep->isEmpty());
        }
    } catch (...) {
        PLX_DEBUG("review state not applied to a set card: %1", plx_log::detail::describe_current_exception());
    }
    _suppress_collapse_scroll = saved;
}

}  // namespace plx_ui
