// The review views of the result tabs: files with no copy (Singles), the
// junk the scan found (Junk) and the matches the deep check rejected (Ruled
// out); each lists files wrapped in labelled sets that are never marked
// automatically.

#include "ui/review/group_views.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/host/toast_host.h"
#include "ui/results/set_order.h"
#include "ui/review/view.h"

#include <QFileInfo>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::trt;
using plx_models::PhotoSet;
using plx_models::SetPtr;

namespace {

// A kind not listed here, an unknown one included, is labelled as junk.
const char* cleanup_kind_key(const QString& kind) {
    if (kind == u"zero") return "cu_kind_zero";
    if (kind == u"partial") return "cu_kind_partial";
    if (kind == u"big") return "cu_kind_big";
    return "cu_kind_junk";
}

// Seconds since the epoch, with the milliseconds as a fraction: 1500 ms gives 1.5. Nothing when
// the file is gone or its time cannot be read.
std::optional<double> file_mtime_now(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QDateTime at = info.lastModified();
    if (!at.isValid()) return std::nullopt;
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

SetPtr one_file_set(const plx_models::PhotoPtr& p, const QString& label, const QString& title = {}) {
    return std::make_shared<const PhotoSet>(PhotoSet::related({p}, label, title));
}

// The Singles list with the facts, base ranks and first order the view's
// render would otherwise work out on the GUI thread; any thread.
struct SinglesPrepared {
    // Null until the preparation has succeeded; the job's finished handler takes null to mean
    // there is nothing to show.
    SetListPtr sets;
    std::shared_ptr<const KnownSets> known;
};
// Works from its arguments alone and touches no view or model object, which is what lets it run on
// the worker thread. The shared pointers keep both inputs alive meanwhile.
SinglesPrepared prepare_singles(const std::shared_ptr<const plx_models::PhotoList>& infos, const SetListPtr& source) {
    static const QString label = QStringLiteral("unique");
    const plx_models::PhotoList files = ResultModel::unique_infos_of(infos, source);
    std::vector<SetPtr> sets;
    sets.reserve(files.size());
    for (const auto& p : files) sets.push_back(one_file_set(p, label));
    SinglesPrepared out;
    out.sets = make_set_list(std::move(sets));
    auto known = std::make_shared<KnownSets>();
    known->owner = out.sets;
    known->facts.reserve(qsizetype(out.sets->size()));
    // Facts are keyed by each set's address, so they hold for this very list and not for an equal
    // one built later; owner names the list they belong to.
    for (const SetPtr& set : *out.sets) known->facts.insert(set.get(), reclaim_facts_of(*set));
    known->base_rank = base_ranks(*out.sets);
    known->folder_rank = folder_ranks_of(*out.sets);
    BaseOrderMemo memo;
    // The memo is given the ranks before order_sets is called with it, so this has to follow the
    // lines that fill them in.
    memo.adopt(out.sets, known);
    known->space_order = order_sets(out.sets, out.sets, SORT_SPACE, memo);
    out.known = std::move(known);
    return out;
}

}  // namespace

void GroupViews::restore_facts() {
    // The earlier facts go back only if the model still holds the very object show_singles put
    // there; facts remembered since then are newer and stay. Both pointers are dropped either way,
    // so a second call does nothing.
    if (singles_known_ && h_.model->_set_facts() == singles_known_) h_.model->_remember_set_facts(facts_before_singles_);
    singles_known_.reset();
    facts_before_singles_.reset();
}

// Leaves the review view without rendering anything, whereas _exit_review_view also brings the
// group view back.
void GroupViews::_sync_review_buttons_to_view() {
    restore_facts();
    h_.model->_review_view.reset();
    if (h_.view) h_.view->_sync_view_switch();
}

void GroupViews::_exit_review_view() {
    h_.model->_review_view.reset();
    if (h_.view) h_.view->_sync_view_switch();
    _apply_group_view();
}

// True means the caller should go on and build its view. Asking for the view already open closes
// it instead: "cleanup" while "cleanup" is shown exits and returns false. That test comes before
// the scan test, so an open view can be closed during a scan.
bool GroupViews::enter_review(const QString& view) {
    ResultModel& m = *h_.model;
    // Counted before any early return, so a Singles list still being made goes out of date even if
    // this request only closes a view or is refused.
    ++view_ticket_;
    restore_facts();
    if (m._review_view && *m._review_view == view) {
        _exit_review_view();
        return false;
    }
    if (h_.host->_scanning()) {
        if (h_.toasts) h_.toasts->toast(trt(QStringLiteral("Wait for the scan to finish")));
        // The request was refused and _review_view has not changed, so the switch is matched to it
        // again.
        if (h_.view) h_.view->_sync_view_switch();
        return false;
    }
    return true;
}

void GroupViews::show_review_sets(const QString& view, const SetListPtr& sets, const QString& empty_text,
                                  const QString& headline, const QString& sub) {
    // Set before the switch is synced and the sets are shown, since both follow from the view
    // being open.
    h_.model->_review_view = view;
    if (h_.view) h_.view->_sync_view_switch();
    _show_view_groups(sets, empty_text, 1);
    // With nothing to show, empty_text speaks for the view and no "0" headline is stated.
    if (!h_.model->current_groups->empty()) h_.chrome->_set_hero(headline, sub);
}

void GroupViews::_show_unique_view() {
    static const QString view = QStringLiteral("unique");
    if (!enter_review(view)) return;
    ResultModel& m = *h_.model;
    if (!m.scanned_infos || m.scanned_infos->empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("run_scan_first"));
        if (h_.view) h_.view->_sync_view_switch();
        return;
    }
    const std::shared_ptr<const plx_models::PhotoList> infos = m.scanned_infos;
    // Unique files are worked out against the duplicate sets; current_groups stands in only when
    // there are none.
    const SetListPtr source = m._dup_groups->empty() ? m.current_groups : m._dup_groups;
    // Short lists are made right here; from singles_off_thread_min files on, the work moves to a
    // thread.
    if (infos->size() < h_.singles_off_thread_min) {
        SinglesPrepared ready = prepare_singles(infos, source);
        show_singles(ready.sets, std::move(ready.known));
        return;
    }
    // Renewed even when a job is already running. Say Singles starts a job at ticket 5, another
    // view makes it 6, and Singles is asked for again at 7: the running job now carries 7 and its
    // list is shown when it ends.
    singles_ticket_ = view_ticket_;
    if (singles_job_) return;   // the list on its way serves this click too
    // Shared by both lambdas: the worker writes it, and the GUI thread reads it only after
    // finished.
    auto result = std::make_shared<SinglesPrepared>();
    singles_job_ = QThread::create([result, infos, source] {
        // An exception leaving the thread would end the program. Caught here, it leaves
        // result->sets null.
        try {
            *result = prepare_singles(infos, source);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "the Singles list could not be made");
        }
    });
    connect(singles_job_, &QThread::finished, this, [this, result] {
        singles_job_->deleteLater();
        // Cleared before the checks below, so that a dropped result does not keep the next request
        // from starting a job.
        singles_job_ = nullptr;
        // Another view was asked for meanwhile, or a scan began: nothing to show.
        if (singles_ticket_ != view_ticket_ || h_.host->_scanning() || h_.model->_review_view || !result->sets) return;
        show_singles(result->sets, std::move(result->known));
    });
    singles_job_->start();
}

void GroupViews::show_singles(const SetListPtr& sets, std::shared_ptr<const KnownSets> known) {
    static const QString view = QStringLiteral("unique");
    ResultModel& m = *h_.model;
    if (known) {
        // The old facts are saved before they are replaced, for restore_facts to bring back. All
        // this precedes show_review_sets, so the render finds the prepared facts in place.
        facts_before_singles_ = m._set_facts();
        singles_known_ = known;
        m._remember_set_facts(std::move(known));
    }
    const auto n = std::int64_t(sets->size());
    show_review_sets(view, sets, trt(QStringLiteral("Every scanned file has at least one duplicate — nothing is unique.")),
                     group_num(n), trt(QStringLiteral("files with no duplicate anywhere")));
}

void GroupViews::_show_cleanup_view() {
    static const QString view = QStringLiteral("cleanup");
    if (!enter_review(view)) return;
    ResultModel& m = *h_.model;
    if (m.cleanup_junk.empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("cu_nothing"));
        if (h_.view) h_.view->_sync_view_switch();
        return;
    }
    QSet<QString> removed;
    // Both sides of the comparison go through normpath_key, so two spellings with the same key
    // match.
    for (const QString& p : std::as_const(m._removed_paths)) removed.insert(plx_const::normpath_key(p));
    std::vector<SetPtr> sets;
    std::int64_t total = 0;
    for (const CleanupRow& row : m.cleanup_junk) {
        if (!removed.isEmpty() && removed.contains(plx_const::normpath_key(row.path))) continue;
        std::optional<double> mtime = row.mtime;
        // The row's own time comes first, then the h_.file_mtime hook if one is set, then the
        // disk. A row that still has none is left out of both the list and the total.
        if (!mtime) mtime = h_.file_mtime ? h_.file_mtime(row.path) : file_mtime_now(row.path);
        if (!mtime) continue;
        plx_models::PhotoFields f;
        f.path = row.path;
        // A negative size counts as 0 and cannot lower the total: 500 and -1 add up to 500.
        f.size = std::max<std::int64_t>(0, row.size);
        f.mtime = *mtime;
        total += f.size;
        sets.push_back(one_file_set(plx_models::make_photo(std::move(f)), view, plx_i18n::tr(cleanup_kind_key(row.kind))));
    }
    // Taken before sets is moved from in the call below.
    const auto n = std::int64_t(sets.size());
    show_review_sets(view, make_set_list(std::move(sets)), plx_i18n::tr("cu_nothing"), group_num(n),
                     QString(plx_i18n::tr("cu_hero_sub")).replace(QStringLiteral("{size}"), plx_const::human_size(total)));
}

// Lists the rejected sets that have at least two members; the single files are used only when no
// such set exists. With sets of one and three members, one entry is shown and
// _false_positive_infos is not read.
void GroupViews::_show_false_positive_view() {
    static const QString view = QStringLiteral("false-positive");
    if (!enter_review(view)) return;
    ResultModel& m = *h_.model;
    const QString none = trt(QStringLiteral("No false positives — the deep check confirmed every match."));
    if (m._false_positive_infos.empty() && m._false_positive_sets->empty()) {
        if (h_.toasts) h_.toasts->toast(m._fp_record_missing ? plx_i18n::tr("fp_no_record") : none);
        if (h_.view) h_.view->_sync_view_switch();
        return;
    }
    std::vector<SetPtr> sets;
    for (const SetPtr& set : *m._false_positive_sets)
        if (set && set->size() > 1)
            sets.push_back(std::make_shared<const PhotoSet>(PhotoSet::related(set->members, view, set->title)));
    if (sets.empty())
        for (const auto& p : m._false_positive_infos)
            if (p) sets.push_back(one_file_set(p, view));
    const auto n = std::int64_t(sets.size());
    show_review_sets(view, make_set_list(std::move(sets)), none, group_num(n),
                     trt(QStringLiteral("matches the deep check rejected")));
}

void GroupViews::_remove_empty_folders_found() {
    const QStringList& empty = h_.model->cleanup_empty;
    if (empty.isEmpty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("cu_no_empty"));
        return;
    }
    h_.host->_cleanup_empty_dirs(empty);
}

// Counts what the scan found, 3 junk files and 2 empty folders giving 5. Removed paths are not
// taken off, so it can exceed the number the junk view shows.
std::int64_t GroupViews::_cleanup_found_total() const {
    return std::int64_t(h_.model->cleanup_junk.size()) + std::int64_t(h_.model->cleanup_empty.size());
}

}  // namespace plx_ui
