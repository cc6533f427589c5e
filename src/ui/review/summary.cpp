/*
 * Counts the marked files of a results list, their bytes and the sets they touch, and turns the
 * result into the footer's status text, verb and buttons. A summary adds up built cards, unbuilt
 * slots, the automatic tail and remembered marks, in that order, so that a path found earlier is
 * left out later. Walks over the sets and the path index run in short slices on zero-interval
 * timers; while one is pending the summary returns early with the footer buttons disabled, and the
 * finished slice calls it again. Results are cached under the inputs they were made from, with
 * generation numbers tying dependent caches together. Code that acts on or copies the figures
 * calls _settle_summary first, which finishes pending work at once.
 */
#include "ui/review/summary.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"
#include "ui/results/blocked_note.h"
#include "ui/results/keeper.h"
#include "ui/review/footer_bar.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/review_host.h"
#include "ui/review/selection.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/safe_text.h"
#include "ui/services/shortcut_hints.h"

#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>
#include <utility>

namespace plx_ui {

using plx_i18n::group_num;

SummaryController::SummaryController(SummaryHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

// Without a protection host no path counts as protected.
bool SummaryController::is_protected(const QString& path) const {
    return h_.protection && h_.protection->_path_is_protected(path);
}

// The path map is rebuilt when scanned_infos points to another list, so a lookup normally costs
// one hash probe. Changing the list in place would leave the map stale. When two records share a
// path, the later one wins.
std::optional<plx_models::PhotoPtr> SummaryController::record_of(const QString& path) {
    const auto& infos = h_.model->scanned_infos;
    if (infos != sized_for_) {
        sized_for_ = infos;
        by_path_.clear();
        by_path_.reserve(qsizetype(infos->size()));
        for (const auto& p : *infos) by_path_.insert(p->path, p);
    }
    const auto it = by_path_.constFind(path);
    if (it == by_path_.cend()) return std::nullopt;
    return *it;
}

// A path with no record weighs 0, so it still counts as a file in the summary but adds nothing to
// the bytes.
std::int64_t SummaryController::record_size(const QString& path) {
    const auto p = record_of(path);
    return p ? (*p)->size : 0;
}

// ---- Summary -----------------------------------------------------------------------

void SummaryController::_update_summary_soon() {
    // Each call restarts the same single-shot timer, so several requests within one turn of the
    // event loop end in one summary.
    if (!summary_timer_) {
        summary_timer_ = new QTimer(this);
        summary_timer_->setSingleShot(true);
        summary_timer_->setInterval(0);
        connect(summary_timer_, &QTimer::timeout, this, &SummaryController::_update_summary);
    }
    summary_timer_->start(0);
}

// Returns the tail's entries when they are known for the current inputs, or null while a walk for
// them is pending; tail_count_ is filled together with them. Callers that get null must stop and
// wait for the walk's timer to call _update_summary. A small list may be finished by the first
// slice and answered in the same call.
const std::vector<SummaryController::TailEntry>* SummaryController::tail_candidates() {
    const SetListPtr source = h_.view->_auto_tail_source();
    const QString rule = h_.controls->_rule_key();
    std::vector<const void*> covered;
    QSet<QString> covered_paths;
    // Sets that have a built card in automatic mode are left out of the tail, because their marks
    // are read from the card itself. Walking them too would count those files from both sides.
    for (SetCardView* card : h_.render->live_cards())
        if (card->group() && card->_auto_mode()) {
            covered.push_back(card->group());
            for (const auto& p : *card->group()) covered_paths.insert(p->path);
        }
    // Sorted so that the memo's comparison depends on which sets are covered and not on the order
    // of the cards.
    std::sort(covered.begin(), covered.end());
    // Overrides of built sets do not reach the tail: a click there keeps it.
    QHash<QString, bool> overrides;
    for (auto it = h_.model->_auto_overrides.cbegin(); it != h_.model->_auto_overrides.cend(); ++it)
        if (!covered_paths.contains(it.key())) overrides.insert(it.key(), it.value());
    const int protected_count = h_.footer ? h_.footer->_protected_count() : 0;
    // Everything the walk's result depends on must be compared here. An input left out would let
    // an old tail be shown as the current one.
    const auto same = [&](const TailMemo& m) {
        return m.source == source.get() && m.rule == rule && m.epoch == h_.model->_files_epoch &&
               m.protected_count == protected_count && m.covered == covered && m.overrides == overrides;
    };
    if (tail_memo_ && same(*tail_memo_)) return &tail_memo_->entries;
    // The walk under way is for these inputs: the timer goes on with it.
    if (walk_ && walk_->tail && same(walk_->tail->memo)) return nullptr;
    Walk walk;
    walk.list = source;
    walk.listed = h_.model->current_groups;
    // The walk passes over the listed sets in its second phase anyway, so it also builds the path
    // index there when none exists for this list. That saves a separate index build afterwards.
    walk.index_listed = !set_index_ || set_index_->list != walk.listed;
    // Room made at once: growing these on the way would rehash them whole
    // inside one slice.
    walk.tail_sets.reserve(tail_sets_ ? tail_sets_->sets.size() : walk.listed->size());
    if (walk.index_listed) {
        const auto& infos = h_.model->scanned_infos;
        walk.index.list = walk.listed;
        walk.index.set_of.reserve(qsizetype(infos && !infos->empty() ? infos->size() : 2 * walk.listed->size()));
    }
    walk.passes = h_.render->_filter_test();
    TailBuild build{TailMemo{source.get(), source, rule, h_.model->_files_epoch, protected_count, covered, overrides, {}},
                    {}, std::unordered_set<const void*>(covered.begin(), covered.end())};
    // Room for the tail: the last one's size, else every extra a card shows.
    std::size_t expected = 0;
    // With a card limit of at least 3, a set of 3 adds 2 to the estimate, one member being the
    // keeper. An empty set takes off nothing, which keeps the unsigned sum from wrapping round.
    if (tail_memo_) expected = tail_memo_->entries.size();
    else
        for (const auto& set : *source) expected += std::min<std::size_t>(set->size(), GROUP_CARD_LIMIT) - (set->empty() ? 0 : 1);
    build.memo.entries.reserve(expected);
    build.count.tail.reserve(qsizetype(expected));
    walk.tail = std::move(build);
    start_walk(std::move(walk));
    return run_walk(false, true) ? &tail_memo_->entries : nullptr;
}

// Replaces the walk but does not run it: the timer is stopped, so the caller must follow with
// run_walk to make the first step and arm the timer again.
void SummaryController::start_walk(Walk walk) {
    // A superseded walk's half-built tail is freed like an old one.
    if (walk_) retire(std::move(*walk_));
    walk_ = std::move(walk);
    if (walk_timer_) walk_timer_->stop();
}

void SummaryController::drop_walk() {
    if (walk_) retire(std::move(*walk_));
    walk_.reset();
    if (walk_timer_) walk_timer_->stop();
}

namespace {

// One slice of a walk: well under the longest block the window may take.
constexpr auto WALK_SLICE = std::chrono::milliseconds(8);
// The first slice shares its turn with what started the walk (a filter
// keystroke's whole pass over the list): it only ends small lists at once.
constexpr auto WALK_FIRST_SLICE = std::chrono::milliseconds(2);
// The clock is read once per this many sets.
constexpr std::size_t WALK_CLOCK_EVERY = 256;

}  // namespace

// Takes the pending walk forward and returns true when none is left, false when it paused and its
// timer will go on. With `to_end` the clock is ignored and the walk finishes in this call. On
// completion the results move into the caches before the walk is dropped, so a caller that gets
// true can read them directly.
bool SummaryController::run_walk(bool to_end, bool first) {
    if (!walk_) return true;
    Walk& w = *walk_;
    const auto until = std::chrono::steady_clock::now() + (first ? WALK_FIRST_SLICE : WALK_SLICE);
    const std::size_t end = w.list->size();
    // The preview takes the extras as the removal does; its skipped count
    // stays the removal's.
    const int skipped = h_.model->_protected_skipped;
    // Once the tail is whole, the listed sets it touches (the side panel's
    // count of marked sets).
    const std::size_t listed_end = w.tail && w.listed ? w.listed->size() : 0;
    std::size_t taken = 0;
    try {
        while (w.next < end || w.next_listed < listed_end) {
            // The limits are tested only after one set has been taken, so every call makes
            // progress even when its time is already up. A nonzero walk_slice_sets ends the slice
            // by count: at 1, each call takes a single set.
            if (!to_end && taken > 0) {
                if (walk_slice_sets && taken >= walk_slice_sets) break;
                if (taken % WALK_CLOCK_EVERY == 0 && std::chrono::steady_clock::now() >= until) break;
            }
            ++taken;
            // The second phase starts only when the source list is used up, because tail_in needs
            // the whole tail: a set checked earlier could miss paths added later. A preview walk
            // has listed_end 0 and does not come here.
            if (w.next == end) {
                const plx_models::PhotoSet& listed = *(*w.listed)[w.next_listed++];
                const QSet<QString>& tail = w.tail->count.tail;
                if (!tail.isEmpty())
                    if (const TailInSet in = tail_in(listed, tail); in.paths > 0) w.tail_sets.emplace(&listed, in);
                if (w.index_listed) w.index.add(listed);
                continue;
            }
            const plx_models::PhotoSet& set = *(*w.list)[w.next++];
            if (w.tail) {
                TailBuild& b = *w.tail;
                if (b.covered.count(&set) || is_no_autodelete_label(set.label)) continue;
                if (!w.passes(set)) continue;
                const plx_models::PhotoPtr best = _pick_best(set, b.memo.rule);
                if (!best) continue;
                // Only the first GROUP_CARD_LIMIT members are considered. If the keeper lies
                // beyond them the whole set is passed over, so no file is marked in a set whose
                // keeper is outside the reach.
                const std::size_t reach = std::min<std::size_t>(set.size(), GROUP_CARD_LIMIT);
                const auto first = set.members.begin();
                if (std::find(first, first + std::ptrdiff_t(reach), best) == first + std::ptrdiff_t(reach)) continue;
                for (std::size_t i = 0; i < reach; ++i) {
                    const plx_models::PhotoPtr& p = set.members[i];
                    if (is_protected(p->path)) continue;
                    // An override decides before the rule does. True marks a file even when
                    // ai_attached() holds, false keeps it, and with no override a file is marked
                    // unless it is the keeper or ai_attached().
                    const auto o = b.memo.overrides.constFind(p->path);
                    // The keeper stays even when an override marks it: the
                    // removal never takes it either.
                    const bool marked = o != b.memo.overrides.cend() ? (*o && p != best) : (p != best && !p->ai_attached());
                    if (!marked) continue;
                    b.memo.entries.push_back({p->path, p->size});
                    // A path may come up in several sets. Its entry is added each time, but the
                    // set of paths and the bytes take it once: a file of 4 MB found in two sets
                    // gives two entries, one path and 4 MB. The change in size tells whether the
                    // insert was new.
                    const qsizetype before = b.count.tail.size();
                    b.count.tail.insert(p->path);
                    if (b.count.tail.size() == before) continue;
                    b.count.bytes += p->size;
                }
            } else {
                PreviewBuild& b = *w.preview;
                if (is_no_autodelete_label(set.label) || !w.passes(set)) continue;
                const std::vector<InfoRef> extras = h_.selection->_extras_of_set(set, b.rule);
                if (extras.empty()) continue;
                ++b.sets;
                b.files += std::int64_t(extras.size());
                for (const InfoRef& r : extras) b.bytes += r.info->size;
            }
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, w.tail ? "automatic tail stopped" : "extras preview stopped");
        // Ends with what it has, as a walk that failed always did.
        if (w.preview) w.preview->files = 0;
        w.next = end;
        w.next_listed = listed_end;
        // Dropping the list keeps the half-made tail sets and index out of the caches below.
        // _marked_sets and set_index then make their own when asked.
        w.listed.reset();
    }
    // Placed after the catch so the count is put back however the loop ended: finished, paused or
    // thrown out of.
    h_.model->_protected_skipped = skipped;
    if (w.next < end || w.next_listed < listed_end) {
        if (!walk_timer_) {
            walk_timer_ = new QTimer(this);
            walk_timer_->setSingleShot(true);
            walk_timer_->setInterval(0);
            connect(walk_timer_, &QTimer::timeout, this, [this] {
                // The walk may have been dropped before the timer fires, hence the test. The
                // summary is run again only once the walk has ended; it then finds the stored
                // result and carries on past the point where it stopped.
                if (walk_ && run_walk(false)) _update_summary();
            });
        }
        walk_timer_->start();
        return false;
    }
    if (w.tail) {
        TailBuild& b = *w.tail;
        if (tail_memo_) retire(std::move(*tail_memo_));
        tail_memo_ = std::move(b.memo);
        // New generation numbers make everything derived from the old tail stale, among it
        // tail_sets_ and tail_split_. They must be raised before tail_sets_ is stored below, which
        // is stamped with the new tail_gen_.
        ++cand_gen_;
        b.count.cand_gen = cand_gen_;
        if (tail_count_) retire(std::move(*tail_count_));
        tail_count_ = std::move(b.count);
        ++tail_gen_;
        tail_met_ = false;
        // The list may have been replaced while the walk was paused. Counts for the old list are
        // then not stored, as they would point to sets the current list does not hold.
        if (w.listed && w.listed == h_.model->current_groups) {
            if (tail_sets_) retire(std::move(*tail_sets_));
            tail_sets_ = TailSets{tail_gen_, w.listed.get(), std::move(w.tail_sets), w.listed};
            if (w.index_listed) {
                if (set_index_) retire(std::move(*set_index_));
                set_index_ = std::move(w.index);
            }
        }
    } else {
        const PreviewBuild& b = *w.preview;
        QString text;
        if (b.files > 0)
            text = plx_i18n::tr_n("autopick_preview", b.files,
                                  {{"files", plx_i18n::tr_n("pn_n_files", b.files, {{"n", group_num(b.files)}})},
                                   {"sets", plx_i18n::tr_n("pn_n_sets", b.sets, {{"n", group_num(b.sets)}})},
                                   {"size", plx_const::human_size(b.bytes)}});
        // The key, the list and the text are stored together: preview_text returns the text only
        // while both of the others still match.
        _autopick_sig = b.key;
        _autopick_list = w.list;
        _autopick_text = text;
    }
    drop_walk();
    return true;
}

template <class T>
void SummaryController::retire(T&& old) {
    // Values of different types wait in one queue, each behind a shared pointer that knows how to
    // destroy it. The timer frees one per turn of the event loop, so dropping several large hashes
    // is spread out and does not stall a single turn.
    retired_.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(old)));
    if (!retire_timer_) {
        retire_timer_ = new QTimer(this);
        retire_timer_->setSingleShot(true);
        retire_timer_->setInterval(0);
        connect(retire_timer_, &QTimer::timeout, this, [this] {
            if (retired_.empty()) return;
            retired_.erase(retired_.begin());
            if (!retired_.empty()) retire_timer_->start();
        });
    }
    retire_timer_->start();
}

// Finishes pending walks and index builds in this call, so the figures are current when it
// returns, unless the inputs keep changing for three rounds. With nothing pending it does nothing,
// not even a new summary.
void SummaryController::_settle_summary() {
    // A summary settled this way may find its inputs changed since the walk
    // began and walk once more, at once.
    for (int round = 0; round < 3 && (walk_ || index_build_); ++round) {
        if (walk_) run_walk(true);
        if (index_build_) {
            // A build for the current list is completed with what it has so far; one for an older
            // list is dropped, since its index could not be used.
            if (index_build_->index.list == h_.model->current_groups) set_index();
            else drop_index_build();
        }
        _update_summary();
    }
}

// Disables both halves of the split button while the figures are incomplete, leaving its text and
// the status as they were. _sync_action_buttons enables them again when a later summary gets
// through.
void SummaryController::hold_footer() {
    FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
    if (!bar) return;
    bar->foot_split->main_button()->setEnabled(false);
    bar->foot_split->more_button()->setEnabled(false);
}

// Gathers the marks into local sets and totals first, and stores them only after the last early
// return. A summary that has to wait therefore leaves _marked_files, _marked_bytes, pre_ and
// remembered_ as the last complete one set them.
void SummaryController::_update_summary() {
    ResultModel& m = *h_.model;
    h_.selection->_capture_overrides();
    try {
        // Called for its effect on the remembered marks, not for its result. It must run before
        // _marks_all is read below; if it throws, the summary goes on with the marks as they are.
        h_.selection->_marks_by_population();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "remembered marks not refreshed");
    }
    QSet<QString> pre;
    std::int64_t files = 0, bytes = 0;
    for (SetCardView* card : h_.render->live_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->is_selected() && f->record()) {
                ++files;
                bytes += f->record()->size;
                pre.insert(f->record()->path);
            }
    // Sets without a built card keep their selection in the slot, with the bytes already summed,
    // so nothing has to be built to count them.
    for (const auto& [number, slot] : h_.render->_virt_slots) {
        files += std::int64_t(slot.sel.size());
        bytes += slot.sel_bytes;
        for (const auto& p : slot.sel) pre.insert(p->path);
    }
    // The tail, counted once for the same candidates and the same marks
    // before it: a summary after each click must not walk every set again.
    // While its walk is pending the footer keeps what it showed.
    QSet<QString> tail;
    const bool scanning = h_.scan && h_.scan->_scanning();
    const bool with_tail = h_.controls->_auto_checked() && !scanning;
    if (with_tail) {
        if (!tail_candidates()) {
            hold_footer();
            return;
        }
        // Marks of cards and slots are counted already; they rarely meet the
        // tail (slots only), so the tail's data is shared unless they do.
        tail = tail_count_->tail;
        std::int64_t tail_bytes = tail_count_->bytes;
        bool met = false;
        for (const QString& p : std::as_const(pre))
            if (tail.contains(p)) {
                tail.remove(p);
                tail_bytes -= record_size(p);
                met = true;
            }
        // The generation is raised when marks met the tail now or did so last time, because the
        // set of tail paths may then differ. With tail {a, b} and b marked on a slot, the tail
        // becomes {a} and counts stamped for {a, b} must not be reused. Two summaries in a row
        // without a meeting keep the generation.
        if (met != tail_met_ || met) ++tail_gen_;
        tail_met_ = met;
        files += tail.size();
        bytes += tail_bytes;
    }
    QSet<QString> remembered;
    for (const QString& p : std::as_const(m._marks_all)) {
        // A remembered mark counts only when no earlier part has it and it is not protected.
        // Without the first tests, a file selected on a card and remembered as well would be
        // counted twice.
        if (pre.contains(p) || tail.contains(p) || remembered.contains(p) || is_protected(p)) continue;
        ++files;
        bytes += record_size(p);
        remembered.insert(p);
    }
    // With nothing marked the status may be the preview of the extras.
    std::optional<QString> preview;
    // The preview is only asked for when nothing is marked. An empty optional means its walk is
    // still pending; an empty string means there is nothing to preview, and the summary goes on.
    if (files == 0) {
        preview = preview_text(false);
        if (!preview) {
            hold_footer();
            return;
        }
    }
    // Every walk this summary needs has ended; one still pending was for
    // inputs it no longer reads.
    drop_walk();
    // Marks are told apart by the sets holding them: on a new list they
    // wait for the index of its paths, made in slices as a walk is.
    if ((!m._marks_all.isEmpty() || !tail.isEmpty()) && !set_index_soon()) {
        hold_footer();
        return;
    }
    // Turning the tail off changes it from some paths to none, which also has to make the counts
    // for the old tail stale.
    if (!with_tail && !m._auto_tail_marks.isEmpty()) ++tail_gen_;
    m._auto_tail_marks = tail;
    // The number of sets is worked out when _marked_sets is next asked for it, from the marks
    // stored below.
    marked_sets_.reset();
    // With a reader, the bytes are summed again by device and inode, so hard links to one file
    // weigh once: two marked links to a 5 MB file stay 2 files but come to 5 MB. A path whose
    // identity cannot be read is counted by its own size.
    if (const LinkReader reader = m._link_id_reader()) {
        bytes = 0;
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (const QSet<QString>* part : {&pre, &tail, &remembered})
            for (const QString& p : *part) {
                std::optional<plx_platform::FileIdentity> id;
                try {
                    id = reader(p);
                } catch (...) {
                }
                if (id && !seen.insert({id->device, id->inode}).second) continue;
                bytes += record_size(p);
            }
    }
    pre_ = std::move(pre);
    remembered_ = std::move(remembered);
    _marked_files = files;
    _marked_bytes = bytes;
    if (h_.footer) h_.footer->_after_summary();
    _sync_action_buttons();

    if (!_last_removal.isEmpty()) {
        // The text about the last removal stays as long as the number of marked files does. The
        // first summary after a removal notes the total; a later one with another total clears the
        // text. _sync_action_buttons has to run first, since it sets the total compared here.
        if (!_last_removal_at) _last_removal_at = _foot_marked_total;
        else if (*_last_removal_at != _foot_marked_total) {
            _last_removal.clear();
            _last_removal_at.reset();
        }
    }
    QString status;
    const QString selected = files > 0 ? plx_i18n::tr_n("sel_summary", files,
                                                       {{"n", group_num(files)}, {"size", plx_const::human_size(bytes)}})
                                       : QString();
    // The order decides what is shown: the last removal first, then a note on blocked files, alone
    // when no file is counted and otherwise after the selection, then the selection, then the
    // preview of the extras. The plain text for an empty selection comes last.
    if (!_last_removal.isEmpty()) status = _last_removal;
    else if (_foot_marked_total > 0 && !_foot_blocked_note.isEmpty() && files == 0) status = _foot_blocked_note;
    else if (files > 0 && !_foot_blocked_note.isEmpty()) status = selected + QStringLiteral(" · ") + _foot_blocked_note;
    else if (files > 0) status = selected;
    else {
        status = preview.value_or(QString());
        if (status.isEmpty()) status = plx_i18n::tr("nothing_selected");
    }
    status_ = status;
    FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
    // The label shows the whole status as its tooltip while it is elided.
    if (bar) bar->summary_label->setText(status);
    // Called again after the one inside _sync_action_buttons, because _last_removal may have been
    // cleared since then and decides whether undo is shown.
    _sync_footer_slot(_foot_marked_total);
    if (scanning && h_.footer) h_.footer->_repaint_scan_chrome();
    // The flag is cleared as it is read, so the message appears once. It is reached only by a
    // summary that did not stop to wait, so the message has complete figures.
    if (std::exchange(announce_rule_marks_, false)) tell_rule_marks();
}

void SummaryController::tell_rule_marks() {
    if (!h_.toasts || _marked_files <= 0) return;
    try {
        // The footer's action is named as it reads now.
        FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
        QString act = bar ? bar->foot_split->main_button()->text() : QString();
        // A doubled ampersand in a button's text stands for one visible character; the message
        // shows plain text, so it is folded back.
        act.replace(QLatin1String("&&"), QLatin1String("&"));
        if (act.isEmpty()) act = plx_i18n::tr_n("fv_act_0", 2, {{"who", plx_i18n::tr_n("fv_who_dups", 2)}});
        const std::int64_t sets = _marked_sets();
        const std::string rule_key = "rule_" + h_.controls->_rule_key().toStdString();
        const QString rule = plx_i18n::tr(rule_key);
        h_.toasts->toast(plx_i18n::tr("toast_smart_summary")
                             .replace(QStringLiteral("{rule}"), rule)
                             .replace(QStringLiteral("{sets}"), group_num(sets))
                             .replace(QStringLiteral("{n}"), group_num(_marked_files))
                             .replace(QStringLiteral("{size}"), plx_const::human_size(_marked_bytes))
                             .replace(QStringLiteral("{act}"), act));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "the marks of the keep rule were not told");
    }
}

QString SummaryController::_autopick_preview_text() { return preview_text(true).value_or(QString()); }

// Returns the text, an empty string when no preview applies, or an empty optional while the walk
// is pending. With `settle` the walk is run to its end, so the optional is filled. A preview
// applies only with no scan running, automatic marking off and a list that is not empty.
std::optional<QString> SummaryController::preview_text(bool settle) {
    try {
        if (h_.scan && h_.scan->_scanning()) return QString();
        if (h_.controls->_auto_checked()) return QString();
        const SetListPtr& sorted = h_.render->_sorted_all;
        if (sorted->empty() || !h_.selection->_auto_data_tail_ok()) return QString();
        PreviewKey key = std::make_tuple(static_cast<const void*>(sorted.get()), sorted->size(), h_.controls->_rule_key(),
                                         h_.footer ? h_.footer->_protected_count() : 0,
                                         h_.footer ? h_.footer->_active_chip_key().value_or(QString()) : QString(),
                                         plx_i18n::current_language());
        // The address and size in the key are not enough: a freed list's address may be used again
        // by a new one. The weak pointer has to lead to the same list as well.
        if (_autopick_sig && *_autopick_sig == key && _autopick_list.lock() == sorted) return _autopick_text;
        // The walk under way is for this key: the timer goes on with it.
        if (!walk_ || !walk_->preview || walk_->preview->key != key) {
            Walk walk;
            walk.list = sorted;
            walk.passes = h_.render->_filter_test();
            walk.preview = PreviewBuild{key, std::get<2>(key), 0, 0, 0};
            start_walk(std::move(walk));
        } else if (!settle) {
            return std::nullopt;
        }
        if (!run_walk(settle, true)) return std::nullopt;
        return _autopick_text;
    } catch (...) {
        return QString();
    }
}

// Counts the sets that hold at least one marked file, each once. If the tail touches 10 sets and
// two other marks lie in one of those and in an eleventh, the answer is 11. The result is kept
// until the next complete summary.
std::int64_t SummaryController::_marked_sets() {
    if (marked_sets_) return *marked_sets_;
    const ResultModel& m = *h_.model;
    const QSet<QString>& tail = m._auto_tail_marks;
    // The sets of the tail, once per tail and list; the few other marks are
    // looked up through an index of the list's paths, once per list.
    if (!tail_sets_ || tail_sets_->tail_gen != tail_gen_ || tail_sets_->list != m.current_groups.get() ||
        tail_sets_->held.lock() != m.current_groups) {
        TailSets t{tail_gen_, m.current_groups.get(), {}, m.current_groups};
        if (!tail.isEmpty())
            for (const auto& set : *m.current_groups)
                if (const TailInSet in = tail_in(*set, tail); in.paths > 0) t.sets.emplace(set.get(), in);
        if (tail_sets_) retire(std::move(*tail_sets_));
        tail_sets_ = std::move(t);
    }
    std::int64_t count = std::int64_t(tail_sets_->sets.size());
    if (!pre_.isEmpty() || !remembered_.isEmpty()) {
        // Makes the index in this call if it is missing, so on a large list the first count after
        // a change may take longer than a slice.
        const SetIndex& index = set_index();
        std::unordered_set<const plx_models::PhotoSet*> more;
        const auto count_set = [&](const plx_models::PhotoSet* set) {
            if (!tail_sets_->sets.count(set)) more.insert(set);
        };
        for (const QSet<QString>* part : {&pre_, &remembered_})
            for (const QString& p : *part) {
                const auto it = index.set_of.constFind(p);
                if (it == index.set_of.cend()) continue;
                count_set(*it);
                // Every set holding the mark, for the rare path in several.
                if (const auto also = index.also.constFind(p); also != index.also.cend())
                    for (const plx_models::PhotoSet* set : *also) count_set(set);
            }
        count += std::int64_t(more.size());
    }
    marked_sets_ = count;
    return *marked_sets_;
}

// ---- Footer ------------------------------------------------------------------------

SummaryController::TailInSet SummaryController::tail_in(const plx_models::PhotoSet& set, const QSet<QString>& tail) {
    TailInSet in;
    for (const auto& p : set)
        if (tail.contains(p->path)) {
            ++in.paths;
            if (plx_const::is_member_key(QStringView(p->path))) ++in.zipped;
        }
    return in;
}

// The first set seen with a path goes into set_of and further ones into `also`, which stays small
// as long as few paths repeat. Looking up a new path inserts a null pointer, and that is how the
// first set is recognised. Both parts are needed to find every set holding a path.
void SummaryController::SetIndex::add(const plx_models::PhotoSet& set) {
    for (const auto& p : set) {
        const plx_models::PhotoSet*& first = set_of[p->path];
        if (!first) first = &set;
        else also[p->path].push_back(&set);
    }
}

// The index holds its list, so the sets it points to stay alive and an equal pointer means the
// same list. The sets must not be changed in place once indexed.
bool SummaryController::set_index_made() const {
    return set_index_ && set_index_->list == h_.model->current_groups;
}

void SummaryController::start_index_build() {
    drop_index_build();
    const SetListPtr& list = h_.model->current_groups;
    IndexBuild build;
    build.index.list = list;
    // Room made at once: growing it on the way would rehash it whole inside
    // one slice. Sets hold a few paths each, and no more than the records.
    const auto& infos = h_.model->scanned_infos;
    // The estimate is three paths a set, capped by the number of records when that is known: 1,000
    // sets with 2,000 records reserve room for 2,000, not 3,000.
    std::size_t room = 3 * list->size();
    if (infos && !infos->empty()) room = std::min(room, infos->size());
    build.index.set_of.reserve(qsizetype(room));
    index_build_ = std::move(build);
}

void SummaryController::drop_index_build() {
    if (index_build_) retire(std::move(*index_build_));
    index_build_.reset();
    if (index_timer_) index_timer_->stop();
}

// Returns true when no build is pending any more, which covers a finished one, a dropped one and
// none at all. Only for a build of the current list does true mean that set_index_ is ready, so
// callers start or check the build first.
bool SummaryController::run_index_build(bool to_end) {
    if (!index_build_) return true;
    IndexBuild& b = *index_build_;
    // A build for a list no longer current is of no use.
    if (b.index.list != h_.model->current_groups) {
        drop_index_build();
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + WALK_SLICE;
    const std::vector<plx_models::SetPtr>& list = *b.index.list;
    std::size_t taken = 0;
    while (b.next < list.size()) {
        if (!to_end && taken > 0) {
            if (walk_slice_sets && taken >= walk_slice_sets) break;
            if (taken % WALK_CLOCK_EVERY == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        ++taken;
        b.index.add(*list[b.next++]);
    }
    if (b.next < list.size()) {
        if (!index_timer_) {
            index_timer_ = new QTimer(this);
            index_timer_->setSingleShot(true);
            index_timer_->setInterval(0);
            connect(index_timer_, &QTimer::timeout, this, [this] {
                bool ended = true;
                // An exception must not leave a slot called by Qt's event loop. The build is
                // dropped and the summary runs again, as it does after a finished one.
                try {
                    ended = run_index_build(false);
                } catch (...) {
                    PLX_LOG_EXC(plx_log::Level::Debug, "index of the listed paths stopped");
                    drop_index_build();
                }
                if (ended) _update_summary();
            });
        }
        index_timer_->start();
        return false;
    }
    if (set_index_) retire(std::move(*set_index_));
    set_index_ = std::move(b.index);
    index_build_.reset();
    if (index_timer_) index_timer_->stop();
    return true;
}

// Gives the index at once, whatever it costs. Code on the summary's path asks set_index_soon
// first, so that by the time it gets here the index is normally ready.
const SummaryController::SetIndex& SummaryController::set_index() {
    if (!set_index_made()) {
        // What a pending build made is kept; the rest is made here.
        if (!index_build_ || index_build_->index.list != h_.model->current_groups) start_index_build();
        run_index_build(true);
    }
    return *set_index_;
}

// Returns null while the index is being made. If the timer is already running no slice is taken
// here, so several summaries in one turn do not each spend a slice on it.
const SummaryController::SetIndex* SummaryController::set_index_soon() {
    if (set_index_made()) return &*set_index_;
    if (index_build_ && index_build_->index.list == h_.model->current_groups) {
        // The timer goes on with it.
        if (index_timer_ && index_timer_->isActive()) return nullptr;
    } else {
        start_index_build();
    }
    return run_index_build(false) ? &*set_index_ : nullptr;
}

// Finds the sets that belong to the current tab and pass the filters, and keeps them until
// something in the key changes. Each rebuild gets a new `gen`, which lets TailSplit notice that
// its counts were made for another view.
const SummaryController::HereIndex& SummaryController::here_index() {
    const ResultModel& m = *h_.model;
    const bool dup_view = h_.view->_in_dup_view();
    // What decides the sets here: the list, the view, the tab, the chips and
    // the built cards with whether each passes the filters.
    std::vector<const void*> key{m.current_groups.get(), reinterpret_cast<const void*>(std::uintptr_t(dup_view)),
                                 reinterpret_cast<const void*>(std::uintptr_t(dup_view && m._ai_only)),
                                 m._ai_extra_groups.get()};
    for (SetCardView* card : h_.render->live_cards()) {
        // Each card adds its set and its filter result as a pair, so the key changes when a card
        // is built, removed or filtered differently.
        key.push_back(card->group());
        key.push_back(reinterpret_cast<const void*>(std::uintptr_t(h_.render->_passes_filters(card))));
    }
    const QString tab = dup_view ? m._dup_tab : QString();
    if (here_ && here_->key == key && here_->tab == tab && here_->kind == h_.view->_detect_kind_filter &&
        here_->ext == h_.view->_detect_ext_filter && here_->held.lock() == m.current_groups)
        return *here_;
    HereIndex index{std::move(key), tab, h_.view->_detect_kind_filter, h_.view->_detect_ext_filter, {}, ++here_gen_,
                    m.current_groups};
    SetListPtr sets = h_.view->_chip_filtered(m.current_groups, dup_view ? std::nullopt : std::optional<bool>(false));
    if (dup_view) sets = h_.selection->_narrow_to_dup_tab(sets);
    std::unordered_set<const plx_models::PhotoSet*> built, shown;
    for (SetCardView* card : h_.render->live_cards()) {
        if (!card->group()) continue;
        built.insert(card->group());
        if (h_.render->_passes_filters(card)) shown.insert(card->group());
    }
    const auto passes = h_.render->_filter_test();
    index.sets.reserve(sets->size());
    for (const auto& set : *sets) {
        bool is_here = false;
        // A set with a built card follows the card's own filter result; the others are tested
        // directly. If that test throws, the set counts as here, so its marks are not reported as
        // lying elsewhere.
        if (built.count(set.get())) is_here = shown.count(set.get()) > 0;
        else {
            try {
                is_here = passes(*set);
            } catch (...) {
                is_here = true;
            }
        }
        if (is_here) index.sets.insert(set.get());
    }
    // Freeing the old one touches every set it holds.
    if (here_) retire(std::move(*here_));
    here_ = std::move(index);
    return *here_;
}

// A path is here when at least one of the sets holding it is. The first set is tried before the
// hash of repeated paths, which settles most lookups early. A path in no listed set is not here.
bool SummaryController::is_here(const SetIndex& index, const HereIndex& here, const QString& path) {
    const auto it = index.set_of.constFind(path);
    if (it == index.set_of.cend()) return false;
    if (here.sets.count(*it)) return true;
    if (index.also.isEmpty()) return false;
    const auto more = index.also.constFind(path);
    return more != index.also.cend() &&
           std::any_of(more->begin(), more->end(), [&](const plx_models::PhotoSet* set) { return here.sets.count(set) > 0; });
}

// Splits the paths into those in a set of the current tab and the rest; each path lands in exactly
// one part. Both indexes are made at once if missing, except for an empty input, which returns
// before asking for them.
std::pair<QSet<QString>, QSet<QString>> SummaryController::_marks_in_current_tab(const QSet<QString>& paths) {
    if (paths.isEmpty()) return {};
    const HereIndex& shown = here_index();
    const SetIndex& index = set_index();
    QSet<QString> here, elsewhere;
    for (const QString& p : paths) (is_here(index, shown, p) ? here : elsewhere).insert(p);
    return {here, elsewhere};
}

// Returns removable, archive members and protected files, which add up to the number of paths. A
// protected archive member counts as a member only: 10 paths with 2 members and 1 other protected
// file give 7, 2 and 1.
std::tuple<int, int, int> SummaryController::_footer_blocked(const QSet<QString>& paths) {
    int zipped = 0, prot = 0;
    for (const QString& p : paths) {
        if (plx_const::is_member_key(QStringView(p))) ++zipped;
        else if (is_protected(p)) ++prot;
    }
    return {int(paths.size()) - zipped - prot, zipped, prot};
}

// Chooses which of the two populations the footer acts on. Marks in the current tab come before
// marks elsewhere and duplicates before singles, so singles win only in the unique review, when
// only they are marked here, or when no duplicate is marked at all. Callers that already have the
// split pass it in to save computing it again.
QString SummaryController::_footer_population(const std::optional<std::pair<QSet<QString>, QSet<QString>>>& marks) {
    const ResultModel& m = *h_.model;
    if (m._review_view && *m._review_view == u"unique") return QString::fromUtf16(POP_SINGLES);
    std::pair<QSet<QString>, QSet<QString>> split;
    try {
        split = marks ? *marks : h_.selection->_marks_by_population();
    } catch (...) {
        return QString::fromUtf16(POP_DUPLICATES);
    }
    const auto& [dups, singles] = split;
    // Preset to all the marks, so that if sorting them by tab fails the choice still rests on what
    // is marked.
    QSet<QString> dup_here = dups, single_here = singles;
    try {
        dup_here = _marks_in_current_tab(dups).first;
        single_here = _marks_in_current_tab(singles).first;
    } catch (...) {
    }
    if (!dup_here.isEmpty()) return QString::fromUtf16(POP_DUPLICATES);
    if (!single_here.isEmpty()) return QString::fromUtf16(POP_SINGLES);
    if (!singles.isEmpty() && dups.isEmpty()) return QString::fromUtf16(POP_SINGLES);
    return QString::fromUtf16(POP_DUPLICATES);
}

// Singles are called unique unless one of them is marked in the current tab and the view is either
// another review or the first main view. In that case the noun follows the review or tab on
// screen, as it does for duplicates.
QString SummaryController::_footer_noun(const QString& population, int n) {
    const ResultModel& m = *h_.model;
    if (population == u"singles") {
        bool singles_here = false;
        try {
            singles_here = !_marks_in_current_tab(h_.selection->_marks_by_population().second).first.isEmpty();
        } catch (...) {
        }
        if ((m._review_view && *m._review_view == u"unique") || (!m._review_view && m._cur_view_idx != 0) || !singles_here)
            return _footer_noun_of(QStringLiteral("unique"), n);
    }
    if (m._review_view) return _footer_noun_of(*m._review_view, n);
    return _footer_noun_of(m._dup_tab.isEmpty() ? QStringLiteral("confirmed") : m._dup_tab, n);
}

// Works out the footer's verb, reason and blocked note from the marks, divided by population, by
// tab and by what can be removed. It needs m._auto_tail_marks and tail_gen_ to belong together, so
// _update_summary sets both before calling it.
void SummaryController::_sync_action_buttons() {
    FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
    if (!bar) return;
    // The tail being walked decides the action: it waits for the walk.
    if (walk_) {
        hold_footer();
        return;
    }
    const ResultModel& m = *h_.model;
    std::pair<QSet<QString>, QSet<QString>> split;
    try {
        split = h_.selection->_marks_by_population();
    } catch (...) {
        split = {};
    }
    // The split by sets waits for the index of the list's paths.
    if ((!split.first.isEmpty() || !split.second.isEmpty() || !m._auto_tail_marks.isEmpty()) && !set_index_soon()) {
        hold_footer();
        return;
    }
    const QString population = _footer_population(split);
    const bool dups = population == u"duplicates";
    QSet<QString> mine = dups ? split.first : split.second;
    const QSet<QString> other = dups ? split.second : split.first;
    // The tail without the marks already split; it shares its data with the
    // model's unless the two meet.
    QSet<QString> tail = m._auto_tail_marks;
    bool tail_shared = true;
    for (const QSet<QString>* part : {&split.first, &split.second})
        for (const QString& p : *part)
            if (tail.contains(p)) {
                tail.remove(p);
                tail_shared = false;
            }
    const bool main_dup_view = !m._review_view && m._cur_view_idx == 0;
    // The tail counts towards the action only in the main duplicates view with duplicates chosen.
    // Anywhere else its files are reported as marks of the other population.
    const bool tail_is_mine = main_dup_view && dups;
    const bool split_here = dups || m._review_view.has_value();
    QSet<QString> off_tab;
    // Singles outside a review are not divided by tab: all of them count for the action and
    // off_tab stays empty.
    if (split_here) {
        auto [here, elsewhere] = _marks_in_current_tab(mine);
        mine = std::move(here);
        off_tab = std::move(elsewhere);
    }
    auto [removable, zipped, prot] = _footer_blocked(mine);
    int mine_n = int(mine.size()), off_n = int(off_tab.size()), other_n = int(other.size());
    if (tail_is_mine && !tail.isEmpty()) {
        // (here, archive members here, protected here, off this tab)
        const int protected_count = h_.footer->_protected_count();
        // The counts come from the cheapest source that fits: the stored split, a sum over the
        // sets the tail touches, or a pass over every tail path. The first two need a tail from
        // which nothing was removed above, since they were made for the whole one.
        std::tuple<int, int, int, int> counts;
        if (tail_shared && tail_split_ && tail_split_->tail_gen == tail_gen_ && tail_split_->size == tail.size() &&
            tail_split_->split == split_here && tail_split_->protected_count == protected_count &&
            (!split_here || tail_split_->here_gen == here_index().gen)) {
            counts = tail_split_->counts;
        } else if (tail_shared && split_here && tail_memo_ && tail_memo_->protected_count == protected_count &&
                   tail_sets_ && tail_sets_->tail_gen == tail_gen_ && tail_sets_->list == m.current_groups.get() &&
                   tail_sets_->held.lock() == m.current_groups) {
            // Summed over the sets the tail touches: the tail took no
            // protected path, and a tail path in no set of the list is not
            // here.
            const HereIndex& shown = here_index();
            const SetIndex& index = set_index();
            int t_here = 0, t_zipped = 0;
            for (const auto& [set, in] : tail_sets_->sets)
                if (shown.sets.count(set)) {
                    t_here += in.paths;
                    t_zipped += in.zipped;
                }
            // A path in several sets was counted once per set shown: once.
            for (auto it = index.also.cbegin(); it != index.also.cend(); ++it) {
                if (!tail.contains(it.key())) continue;
                // Only the surplus is taken off. A path whose first set is shown, with one of two
                // further sets shown too, was added twice: times is 2 and extra 1, leaving it
                // counted once. With no set shown it was not added, and extra stays 0.
                int times = shown.sets.count(index.set_of.value(it.key())) > 0 ? 1 : 0;
                for (const plx_models::PhotoSet* set : it.value()) times += shown.sets.count(set) > 0 ? 1 : 0;
                const int extra = times > 0 ? times - 1 : 0;
                t_here -= extra;
                if (plx_const::is_member_key(QStringView(it.key()))) t_zipped -= extra;
            }
            // Whatever is not here is off this tab, which includes tail paths found in no listed
            // set. With 50 tail paths and 30 here, the last figure is 20.
            counts = {t_here, t_zipped, 0, int(tail.size()) - t_here};
            tail_split_ = TailSplit{tail_gen_, shown.gen, tail.size(), split_here, protected_count, counts};
        } else {
            // Counted in one pass: the tail can hold every extra of the list,
            // too many to copy into sets only to count them.
            const HereIndex* shown = split_here ? &here_index() : nullptr;
            const SetIndex* index = split_here ? &set_index() : nullptr;
            int t_here = 0, t_zipped = 0, t_prot = 0, t_off = 0;
            for (const QString& p : tail) {
                if (shown && !is_here(*index, *shown, p)) {
                    ++t_off;
                    continue;
                }
                ++t_here;
                if (plx_const::is_member_key(QStringView(p))) ++t_zipped;
                else if (is_protected(p)) ++t_prot;
            }
            counts = {t_here, t_zipped, t_prot, t_off};
            // Stored only for the whole tail. When no split by tab was asked for, the stored
            // generation of the view is not compared on the next read.
            if (tail_shared)
                tail_split_ = TailSplit{tail_gen_, shown ? shown->gen : here_gen_, tail.size(), split_here, protected_count, counts};
        }
        const auto [t_here, t_zipped, t_prot, t_off] = counts;
        mine_n += t_here;
        zipped += t_zipped;
        prot += t_prot;
        // Adds the tail's removable files by the same rule as _footer_blocked: with 30 here, 4 of
        // them archive members and none protected, 26 are added.
        removable += t_here - t_zipped - t_prot;
        off_n += t_off;
    } else {
        other_n += int(tail.size());
    }
    const FooterVerb verb = _footer_verb(population, mine_n, removable, other_n, _footer_noun(population), off_n,
                                         _footer_noun(population, 1));
    bool enabled = verb.enabled;
    QString reason = verb.reason;
    // A pending check overrides the verb: the action is disabled and its reason replaced, whatever
    // the counts say.
    if (h_.footer->_deep_refine_pending()) {
        enabled = false;
        reason = plx_i18n::tr("deep_unverified");
    }
    if (reason.isEmpty())
        reason = dups ? _key_hint(plx_i18n::trt(QStringLiteral("Choose what to do with the marked duplicates")), u"remove")
                      : plx_i18n::trt(QStringLiteral("Choose what to do with the marked single photos"));
    bar->foot_split->set_verb(population, verb.label, verb.kind, enabled, reason);
    bar->foot_split->more_button()->setEnabled(enabled);
    // The two populations never share a path, and the tail holds neither.
    _foot_marked_total = split.first.size() + split.second.size() + tail.size();
    _sync_footer_slot(_foot_marked_total);
    // Starts from all marks of the other population and takes off those in this tab. If that
    // lookup fails, all of them are reported as being elsewhere.
    int others_away = int(other.size());
    try {
        others_away -= int(_marks_in_current_tab(other).first.size());
    } catch (...) {
    }
    _foot_blocked_note = _footer_blocked_note(zipped, prot, off_n, others_away);
}

// Exactly one of the three buttons is visible. Undo comes first, while the last removal is still
// told and can be undone; then clear, when anything is marked; otherwise the button for selecting.
void SummaryController::_sync_footer_slot(std::int64_t marked_total) {
    FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
    if (!bar) return;
    const bool undo = !_last_removal.isEmpty() && h_.footer->_can_undo();
    const bool clear = !undo && marked_total != 0;
    bar->foot_undo_btn->setVisible(undo);
    bar->clear_btn->setVisible(clear);
    bar->selectx_btn->setVisible(!undo && !clear);
}

// The menu belongs to `parent`, but the caller has to delete it after use, or one would pile up
// with each opening. The enabled states are read once, when the menu is built.
QMenu* SummaryController::build_footer_bar_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(_micon(u"note"), plx_i18n::tr("foot_copy_sum"));
    connect(copy, &QAction::triggered, this, &SummaryController::_copy_footer_summary);
    QAction* jump = menu->addAction(_micon(u"check"), plx_i18n::tr("foot_jump_marked"));
    jump->setEnabled(!h_.model->_marks_all.isEmpty());
    connect(jump, &QAction::triggered, this, &SummaryController::_jump_to_marked);
    menu->addSeparator();
    // Qt shows what follows the tab in the menu's shortcut column. It is only text here: no key is
    // bound to the action.
    QAction* undo = menu->addAction(_micon(u"undo"), plx_i18n::tr("foot_undo_last") + u'\t' + QStringLiteral("Ctrl + Z"));
    undo->setEnabled(h_.footer && h_.footer->_can_undo());
    connect(undo, &QAction::triggered, this, [this] {
        if (h_.footer) h_.footer->undo_last();
    });
    QAction* history = menu->addAction(_micon(u"open"), plx_i18n::tr("history"));
    connect(history, &QAction::triggered, this, [this] {
        if (h_.footer) h_.footer->_show_history();
    });
    return menu;
}

void SummaryController::_open_footer_bar_menu(const QPoint& pos) {
    FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
    QMenu* menu = build_footer_bar_menu(bar);
    const QPoint at = bar ? bar->mapToGlobal(pos) : QCursor::pos();
    if (h_.exec_menu) h_.exec_menu(menu, at);
    else menu->exec(at);
    // Deleted later rather than at once, so events still queued for the menu are handled first.
    // Without a bar the menu has no parent, and this is what frees it.
    menu->deleteLater();
}

void SummaryController::_copy_footer_summary() {
    // Settled first so that the copied status and counts do not come from a summary still waiting
    // for a walk.
    _settle_summary();
    qsizetype d = 0, s = 0;
    try {
        const auto [dups, singles] = h_.selection->_marks_by_population();
        d = dups.size();
        s = singles.size();
    } catch (...) {
    }
    FooterBar* bar = h_.footer ? h_.footer->_footer() : nullptr;
    const QString status = _as_plain(bar ? bar->summary_label->text() : status_);
    const QString line = plx_i18n::tr_n("foot_summary_line", 2,
                                        {{"status", status}, {"d", group_num(std::int64_t(d))}, {"s", group_num(std::int64_t(s))}});
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(clip_safe(line));
    if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_copied"));
}

// Slots are turned into cards first, since a mark in a slot has no widget to scroll to. The first
// card with a selected file gets the focus, and the jump ends there even if scrolling fails.
void SummaryController::_jump_to_marked() {
    h_.render->_materialize_slots();
    for (SetCardView* card : h_.render->live_cards()) {
        const auto files = card->file_card_views();
        if (std::none_of(files.begin(), files.end(), [](FileCardView* f) { return f && f->is_selected(); })) continue;
        try {
            if (GlideScrollArea* area = h_.window ? h_.window->scroll_area() : nullptr) area->ensureWidgetVisible(card->widget(), 0, 60);
            card->widget()->setFocus(Qt::OtherFocusReason);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Debug, "could not scroll to the marked set");
        }
        return;
    }
    if (h_.toasts) h_.toasts->toast(plx_i18n::tr("nothing_selected"));
}

// Settles the figures, takes the population the footer stands for and collects a record for each
// of its marked paths. Duplicates then go to the removal, while singles first ask what to do with
// them.
void SummaryController::_run_footer_action() {
    // Never on the figures of a superseded tail.
    _settle_summary();
    const QString population = _footer_population();
    std::pair<QSet<QString>, QSet<QString>> split;
    try {
        split = h_.selection->_marks_by_population();
    } catch (...) {
    }
    const QSet<QString>& wanted = population == u"duplicates" ? split.first : split.second;
    if (wanted.isEmpty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("nothing_selected"));
        return;
    }
    std::vector<InfoRef> cards;
    QSet<QString> found;
    // Built cards are searched first and give the records in the order shown. `found` keeps a path
    // that is on several cards from being added twice.
    for (SetCardView* card : h_.render->live_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->record() && wanted.contains(f->record()->path) && !found.contains(f->record()->path)) {
                found.insert(f->record()->path);
                cards.push_back({std::const_pointer_cast<plx_models::PhotoInfo>(f->record())});
            }
    QStringList rest;
    for (const QString& p : wanted)
        if (!found.contains(p)) rest << p;
    // Iterating a QSet gives no fixed order, so the remaining paths are sorted to make the order
    // of the records repeatable.
    rest.sort();
    for (const QString& p : rest) {
        // Looked up among the scanned records first, then by searching every set of the list. A
        // path known to neither is left out, and if no record remains the action ends with a
        // message.
        std::optional<plx_models::PhotoPtr> rec = record_of(p);
        if (!rec)
            for (const auto& set : *h_.model->current_groups)
                for (const auto& m : *set)
                    if (!rec && m->path == p) rec = m;
        if (rec) cards.push_back({std::const_pointer_cast<plx_models::PhotoInfo>(*rec)});
    }
    if (cards.empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("nothing_selected"));
        return;
    }
    // For duplicates the records collected above only show that there is something to act on; the
    // removal is called without them.
    if (population == u"duplicates") {
        h_.footer->delete_selected();
        return;
    }
    const std::optional<ActionChoice> choice = h_.footer->_choose_action(cards, _footer_noun(population, int(cards.size())));
    if (!choice) return;
    if (choice->verb == u"delete" || choice->verb == u"move") {
        // A destination chosen in the dialog is set before the removal starts, and having one
        // makes this a move even when the verb is delete.
        if (!choice->destination.isEmpty()) h_.footer->_set_move_destination(choice->destination);
        h_.footer->delete_selected(&cards, choice->verb == u"move" || !choice->destination.isEmpty(), true);
        return;
    }
    // Verbs other than delete and move go this way, with the destination as chosen, empty or not.
    h_.footer->_save_out(cards, choice->verb, choice->destination);
}

}  // namespace plx_ui
