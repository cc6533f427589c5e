/*
 * Runs the actions a user starts from a set card, a file card or a viewer, against the hosts
 * handed over in QuickHosts. handle_quick maps an action string to a private method. Those methods
 * change marks through the card and then refresh the summary, so the footer follows the new
 * selection. The two "not duplicates" paths go further: they write to the ignored-pairs store,
 * replace the model's set lists with new ones, drop stale marks and only then render again. Sets
 * are matched by pointer where the render order is concerned and by paths where lists may hold
 * separate copies.
 */
#include "ui/review/quick.h"

#include "core/kinds.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/host/viewers.h"
#include "ui/results/keeper.h"
#include "ui/results/pixel_diff.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/selection.h"
#include "ui/review/summary.h"
#include "ui/review/view_host.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>

namespace plx_ui {

namespace {

// Joins the paths in member order, so the same files in another order give a different signature.
// ignore_one_pair uses it to recognise sets that came back from the filter unchanged.
QString signature(const plx_models::PhotoSet& set) {
    QStringList paths;
    paths.reserve(set.size());
    for (const auto& m : set) paths << m->path;
    return paths.join(QChar(u'\n'));
}

// Unlike signature, this ignores member order, so two sets with the same files compare equal
// however they are sorted.
QSet<QString> path_set(const plx_models::PhotoSet& set) {
    QSet<QString> out;
    for (const auto& m : set) out.insert(m->path);
    return out;
}

// `key` must already be normalised; only the members' paths are normalised here, once per call.
bool holds_key(const plx_models::PhotoSet& set, const QString& key) {
    return std::any_of(set.begin(), set.end(),
                       [&](const plx_models::PhotoPtr& m) { return plx_const::normpath_key(m->path) == key; });
}

// Unordered pairs among n files: 4 files give 4 * 3 / 2 = 6, and 0 or 1 file gives 0.
std::int64_t pairs_of(std::int64_t n) { return n * (n - 1) / 2; }

// The footer's calls take mutable records while the cards hand out const ones. The cast shares the
// same record, so a change made through the reference shows everywhere that record is held.
InfoRef ref_of(const plx_models::PhotoPtr& p) { return {std::const_pointer_cast<plx_models::PhotoInfo>(p)}; }

}  // namespace

// Fills in only the three callbacks that are later called without a check. The remaining hosts and
// callbacks may stay empty, and many are tested where they are used.
QuickController::QuickController(QuickHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {
    if (!h_.ignore_add) h_.ignore_add = [](const QStringList& paths) { return plx_grouping::_ignore_pairs_add(paths); };
    if (!h_.ignore_filter)
        h_.ignore_filter = [](plx_models::ScanResult sets) {
            return plx_grouping::_filter_ignored_groups(std::move(sets));
        };
    if (!h_.can_open) h_.can_open = [](const QString& path) { return _decoder_can_open(path); };
}

// Without a protection host no path counts as protected.
bool QuickController::is_protected(const QString& path) const {
    return h_.protection && h_.protection->_path_is_protected(path);
}

// Falls back to the "smart" rule when there are no marking controls to ask.
QString QuickController::rule() const {
    return h_.controls ? h_.controls->_rule_key() : QStringLiteral("smart");
}

void QuickController::toast(const QString& text, const QString& kind) {
    if (h_.toasts) h_.toasts->toast(text, kind);
}

void QuickController::update_summary() {
    if (h_.selection) h_.selection->_update_summary();
}

// ---- Dispatcher ----------------------------------------------------------------------

void QuickController::handle_quick(const QString& action, SetCardView* card) {
    // The methods dispatched to below mostly use the card without testing it, so a null one has to
    // stop here.
    if (!card) return;
    if (action == u"ignore") return _ignore_set(card);
    // Skipping a set means leaving it with no marks.
    if (action == u"skip") {
        card->clear_all();
        return update_summary();
    }
    if (action == u"keepbest") return _keep_best(card);
    if (action == u"burstthin") return _burst_thin(card);
    if (action == u"compare") return _compare(card);
    if (action == u"clean") return _clean(card);
    if (action == u"slideshow") {
        if (h_.viewers && card->group()) h_.viewers->open_slideshow(h_.parent, *card->group());
        return;
    }
    if (action == u"diff") return _diff(card);
    if (action == u"delete") return _delete_single(card);
}

void QuickController::_keep_best(SetCardView* card) {
    // The rule is read at the moment of the click, and protection is asked per path through the
    // callback, so both reflect the current settings.
    card->apply(true, rule(), [this](const QString& p) { return is_protected(p); }, std::nullopt, true);
    update_summary();
}

void QuickController::_burst_thin(SetCardView* card) {
    // The card returns how many bursts it thinned and how many files that touched. The file count
    // decides between the warning and the success message, and also picks the plural form.
    const auto [bursts, files] = card->keep_one_per_burst(rule());
    update_summary();
    if (files == 0) return toast(plx_i18n::tr("sv_no_bursts"), QStringLiteral("warning"));
    toast(plx_i18n::tr_n("toast_burst_thinned", files,
                         {{"n", plx_i18n::group_num(files)}, {"k", plx_i18n::group_num(bursts)}}));
}

// Only this set's extras may reach the removal: every other mark goes first.
void QuickController::_clean(SetCardView* card) {
    // Clearing and marking go through widgets, so the card's own widget is watched from before the
    // first change.
    QPointer<QWidget> guard = card->widget();
    for (SetCardView* other : h_.render->live_cards()) other->clear_all();
    // Sets without a built card keep their marks in these slots. The selection and its byte total
    // are reset together, since the total describes that selection.
    for (auto& [slot, virt] : h_.render->_virt_slots) {
        virt.sel.clear();
        virt.sel_bytes = 0;
    }
    // A null guard means the widget was destroyed while marks were being cleared, and the card
    // must not be touched after that.
    if (!guard) return;
    card->apply(true, rule(), [this](const QString& p) { return is_protected(p); }, std::nullopt, true);
    // The summary is brought up to date before the removal starts, so the counts on screen match
    // what is about to be removed.
    update_summary();
    if (!h_.removal) return;
    ViewerRemoval request;
    // Keeps the request to what is marked now, instead of letting it grow beyond this set.
    request.expand_auto = false;
    h_.removal->delete_selected(request);
}

// A one-file set has no other copy: its file goes through the singles'
// action chooser, with the last copy allowed.
void QuickController::_delete_single(SetCardView* card) {
    // Gathers the files that may be acted on: those with a record and without protection.
    std::vector<InfoRef> cards;
    for (FileCardView* f : card->file_card_views())
        if (f && f->record() && !f->is_protected()) cards.push_back(ref_of(f->record()));
    // Exactly one file must remain. With two or more this route, which allows the last copy to go,
    // must not be taken; with none there is nothing to do.
    if (cards.size() != 1 || !h_.footer) return;
    const QString noun = h_.summary ? h_.summary->_footer_noun(QStringLiteral("singles"), 1) : QString();
    const std::optional<ActionChoice> choice = h_.footer->_choose_action(cards, noun);
    if (!choice) return;
    // Both removal verbs share one call, and its second argument is true for "move" or whenever a
    // destination was given. So "delete" with a folder chosen passes true, and "delete" without
    // one passes false.
    if (choice->verb == u"delete" || choice->verb == u"move") {
        if (!choice->destination.isEmpty()) h_.footer->_set_move_destination(choice->destination);
        h_.footer->delete_selected(&cards, choice->verb == u"move" || !choice->destination.isEmpty(), true);
        return;
    }
    // Verbs other than "delete" and "move" end up here.
    h_.footer->_save_out(cards, choice->verb, choice->destination);
}

// ---- Compare -------------------------------------------------------------------------

void QuickController::_compare(SetCardView* card) {
    if (!card || !card->group() || !h_.viewers) return;
    QPointer<QWidget> guard = card->widget();
    // Worked out before the window opens, because the card may no longer exist when the answer
    // comes back.
    const bool circumstance = plx_models::is_circumstance_group(*card->group());
    CompareRequest request;
    request.group = *card->group();
    ResultModel* model = h_.model;
    // Captures the model pointer and not the controller. An empty digest means none is known, and
    // is passed on as no value so that it can't be taken for a real one.
    request.md5_of = [model](const QString& path) -> std::optional<QString> {
        const QString digest = model->_md5_of(path);
        if (digest.isEmpty()) return std::nullopt;
        return digest;
    };
    // When the pass state is missing, the request keeps its default numbers and the window opens
    // all the same.
    if (const std::optional<ComparePass> pass = _compare_pass_state(card)) {
        request.set_no = pass->set_no;
        request.set_total = pass->set_total;
        request.unresolved = pass->unresolved;
    }
    const CompareOutcome out = h_.viewers->open_compare(h_.parent, request);
    // The guard is tested before any use of the card below, since the modal window may have
    // outlived it.
    if (!out.accepted || !guard) return;
    // Keeping chosen copies does not apply to these groups. The message also ends the pass here,
    // even if the next set was asked for.
    if ((out.chosen || out.keep_both) && circumstance) return toast(plx_i18n::tr("keep_na_group"));
    if (out.keep_both) {
        // The card refuses when it can't keep both files. Returning at once leaves the user on
        // this set with the warning, instead of moving on with nothing marked.
        if (!card->keep_these({out.keep_both->first, out.keep_both->second}))
            return toast(plx_i18n::tr("cmp_keep_both_missing"), QStringLiteral("warning"));
        update_summary();
    } else if (out.chosen) {
        if (!card->keep_only(out.chosen))
            return toast(plx_i18n::trt(QStringLiteral(
                             "That copy isn't shown yet — open “Show all in this set” first, then choose it.")),
                         QStringLiteral("warning"));
        update_summary();
    }
    // Reached after a successful choice and also when no choice was made, so a set can be passed
    // over unresolved.
    if (out.want_next) _compare_next(card);
}

// Counts a set as resolved once it has at least one mark, looking in three places: built cards,
// virtual slots, and the model's marks for sets in neither. With 10 sets, 2 marked cards, 1 marked
// slot and 1 further marked set, 4 are resolved and 6 remain.
std::optional<ComparePass> QuickController::_compare_pass_state(SetCardView* card) {
    try {
        const RenderController& r = *h_.render;
        const std::vector<SetCardView*> cards = r.live_cards();
        // Remembers the sets already examined, so the last loop doesn't count one of them a second
        // time.
        QSet<const plx_models::PhotoSet*> reached;
        int resolved = 0;
        for (SetCardView* c : cards) {
            reached.insert(c->group());
            const auto files = c->file_card_views();
            if (std::any_of(files.begin(), files.end(), [](FileCardView* f) { return f && f->is_selected(); }))
                ++resolved;
        }
        for (const auto& [slot, virt] : r._virt_slots) {
            reached.insert(virt.group.get());
            if (!virt.sel.empty()) ++resolved;
        }
        // The scan below walks the members of every set not yet reached, so it is skipped when
        // there are no marks to find.
        const QSet<QString>& marks = h_.model->_marks_all;
        if (!marks.isEmpty())
            for (const auto& set : *r._sorted_all)
                if (!reached.contains(set.get()) &&
                    std::any_of(set->begin(), set->end(),
                                [&](const plx_models::PhotoPtr& m) { return marks.contains(m->path); }))
                    ++resolved;
        ComparePass pass;
        // An empty render order would give a total of 0, so the cards and slots are counted
        // instead.
        pass.set_total = r._sorted_all->empty() ? int(cards.size() + r._virt_slots.size()) : int(r._sorted_all->size());
        // Cards or slots outside the render order can push the resolved count above the total; the
        // floor keeps the number from going negative.
        pass.unresolved = std::max(0, pass.set_total - resolved);
        pass.set_no = render_number(card ? card->group() : nullptr);
        return pass;
    } catch (...) {
        PLX_DEBUG("could not read Compare's pass state");
        return std::nullopt;
    }
}

// Calls _compare for the following card, which may call back here, so a pass runs as these two
// calling each other until the user stops or the sets run out.
void QuickController::_compare_next(SetCardView* card) {
    RenderController& r = *h_.render;
    const std::vector<SetCardView*> cards = r.live_cards();
    const auto it = std::find(cards.begin(), cards.end(), card);
    if (it != cards.end() && it + 1 != cards.end()) return _compare(*(it + 1));
    // Builds another page only from the last built card, when no page is being built and the
    // cursor shows sets still to come.
    if (it != cards.end() && !r._page_building() && r._render_cursor < qsizetype(r._sorted_all->size())) {
        // Keeps a position and not a pointer, because the next card does not exist yet. If the
        // last of 60 cards is at index 59, next is 60, the first card of the new page.
        const std::size_t next = std::size_t(it - cards.begin()) + 1;
        r._render_page();
        // The callback may run after this controller is gone, so it holds a guarded pointer and
        // not `this`.
        QPointer<QuickController> self = this;
        r._run_after_render([self, next] {
            if (!self) return;
            // The list taken before the page was built lacks the new cards, so it is read again.
            // If it has not grown past `next`, the pass ends with the message.
            const std::vector<SetCardView*> now = self->h_.render->live_cards();
            if (next < now.size()) return self->_compare(now[next]);
            self->toast(plx_i18n::tr("cmp_last_set"));
        });
        return;
    }
    // Also reached when the card is no longer among the built ones or a page is still being built.
    toast(plx_i18n::tr("cmp_last_set"));
}

// ---- Difference ----------------------------------------------------------------------

void QuickController::_diff(SetCardView* card) {
    // `candidates` holds the card's image files in card order and `marked` the selected ones among
    // them, so files of other kinds never enter the comparison.
    std::vector<plx_models::PhotoPtr> candidates, marked;
    for (FileCardView* f : card->file_card_views()) {
        if (!f || !f->record() || !plx_const::IMAGE_EXTS().contains_ext_of(f->record()->path)) continue;
        candidates.push_back(f->record());
        if (f->is_selected()) marked.push_back(f->record());
    }
    const auto opens = [this](const plx_models::PhotoPtr& p) { return h_.can_open(p->path); };
    // The first openable records among at most the first DIFF_CANDIDATES of `pool`.
    const auto openable = [&](const std::vector<plx_models::PhotoPtr>& pool, std::size_t wanted) {
        // Stops at whichever comes first: enough openable pictures, or the end of the first 8
        // records. If the only openable ones sit at indexes 3 and 9, just the first is found. The
        // limit bounds how many files are probed.
        std::vector<plx_models::PhotoPtr> out;
        for (std::size_t i = 0; i < pool.size() && i < std::size_t(DIFF_CANDIDATES) && out.size() < wanted; ++i)
            if (opens(pool[i])) out.push_back(pool[i]);
        return out;
    };
    plx_models::PhotoPtr a, b;
    // With two or more marks the first two are the user's choice. If either can't be opened, no
    // other file is put in its place.
    if (marked.size() >= 2) {
        if (opens(marked[0]) && opens(marked[1])) a = marked[0], b = marked[1];
    } else if (marked.size() == 1) {
        // One mark fixes the first side, and the other comes from the rest of the candidates. The
        // marked file is left out so that it can't be paired with itself.
        std::vector<plx_models::PhotoPtr> others;
        for (const auto& p : candidates)
            if (p != marked[0]) others.push_back(p);
        const auto other = openable(others, 1);
        if (opens(marked[0]) && !other.empty()) a = marked[0], b = other[0];
    } else {
        const auto pair = openable(candidates, 2);
        if (pair.size() == 2) a = pair[0], b = pair[1];
    }
    // Both or neither are set above, so this covers too few pictures as well as pictures that
    // can't be opened.
    if (!a || !b) return toast(plx_i18n::tr("toast_need_2_diff"));
    if (h_.viewers) h_.viewers->open_diff(h_.parent, a, b);
}

// ---- Not duplicates ------------------------------------------------------------------

std::optional<QString> QuickController::confirm_ignore(std::int64_t n_files, std::int64_t n_pairs, bool allow_all,
                                                       bool offer_one) {
    // With nobody to ask, the answer is the same as Cancel, so callers write nothing.
    if (!h_.asker) return std::nullopt;
    AskRequest request;
    request.icon = QMessageBox::Warning;
    request.title = plx_i18n::tr("not_dupes_q_title");
    request.text = plx_i18n::tr_n("ign_writes_pairs", n_pairs,
                                  {{"f", plx_i18n::group_num(n_files)}, {"n", plx_i18n::group_num(n_pairs)}});
    request.informative = plx_i18n::tr("ign_one_way");
    request.buttons = QMessageBox::Cancel;
    if (offer_one) {
        request.buttons |= QMessageBox::Yes;
        request.button_texts.emplace_back(QMessageBox::Yes, plx_i18n::tr("ign_just_this_pair"));
    }
    if (allow_all) {
        request.buttons |= QMessageBox::YesToAll;
        request.button_texts.emplace_back(QMessageBox::YesToAll,
                                          plx_i18n::tr_n("ign_all_pairs", n_pairs, {{"n", plx_i18n::group_num(n_pairs)}}));
    }
    request.button_texts.emplace_back(QMessageBox::Cancel, plx_i18n::tr("cancel"));
    // Cancel is the default because the other buttons write pairs to the store; pressing Enter by
    // reflex changes nothing.
    request.default_button = QMessageBox::Cancel;
    const QMessageBox::StandardButton answer = h_.asker->ask(h_.parent, request);
    // An answer counts only if its button was offered. Anything else, including a closed box,
    // falls through to no answer.
    if (answer == QMessageBox::Yes && offer_one) return IGNORE_ONE;
    if (answer == QMessageBox::YesToAll && allow_all) return IGNORE_ALL;
    return std::nullopt;
}

// Accepting writes every pair of the set, so the question offers exactly
// that as its accept button.
void QuickController::_ignore_set(SetCardView* card) {
    const plx_models::PhotoSet* set = card->group();
    // A set needs two files to form a pair, and the circumstance groups are turned away here as
    // well.
    if (!set || set->size() < 2 || plx_models::is_circumstance_group(*set)) return toast(plx_i18n::tr("not_dupes_na"));
    const auto n = std::int64_t(set->size());
    if (!confirm_ignore(n, pairs_of(n), true, false)) return;
    if (!card->group()) return;
    const plx_models::PhotoSet* own = card->group();
    QStringList paths;
    for (const auto& m : *own) paths << m->path;
    // Taken by value before the lists are replaced, since dropping a list may free the set `own`
    // points to. From then on `own` serves only as an address to compare.
    const QSet<QString> members = path_set(*own);
    h_.ignore_add(paths);

    ResultModel& m = *h_.model;
    // Builds a new list sharing the remaining sets, and leaves the old list as it was for anyone
    // still holding it.
    const auto without = [&](const SetListPtr& list, bool by_identity) {
        auto out = std::make_shared<std::vector<plx_models::SetPtr>>();
        for (const auto& s : *list) {
            if (by_identity ? s.get() == own : path_set(*s) == members) continue;
            out->push_back(s);
        }
        return SetListPtr(std::move(out));
    };
    // If the card's very set is in the shown list, only that one is removed, and another set with
    // the same files stays. Otherwise, and for the other three lists, sets are matched by their
    // files.
    const bool listed = std::any_of(m.current_groups->begin(), m.current_groups->end(),
                                    [&](const plx_models::SetPtr& s) { return s.get() == own; });
    m.current_groups = without(m.current_groups, listed);
    m._dup_groups = without(m._dup_groups, false);
    m._ai_extra_groups = without(m._ai_extra_groups, false);
    m._related_snapshot = without(m._related_snapshot, false);
    // The marks go before the render, so the new cards are not built with marks from the removed
    // set.
    if (h_.forget_marks) h_.forget_marks(paths);
    h_.render->_render_all();
    update_summary();
    toast(plx_i18n::tr("toast_noted_not_dupes"));
}

bool QuickController::ignore_one_pair(const QString& path_a, const QString& path_b) {
    // Nothing to ask or write for a missing path or a file paired with itself; this counts as
    // handled, as does a cancelled question.
    if (path_a.isEmpty() || path_b.isEmpty() || path_a == path_b) return true;
    ResultModel& m = *h_.model;
    // Normalised keys let two spellings of the same path match when the set is looked up.
    const QString key_a = plx_const::normpath_key(path_a), key_b = plx_const::normpath_key(path_b);
    plx_models::SetPtr found;
    // The duplicate sets are searched before the AI ones and the first set holding both files
    // wins. It decides which question is asked and what "all" covers.
    for (const SetListPtr& list : {m._dup_groups, m._ai_extra_groups}) {
        for (const auto& s : *list)
            if (!plx_models::is_circumstance_group(*s) && holds_key(*s, key_a) && holds_key(*s, key_b)) {
                found = s;
                break;
            }
        if (found) break;
    }
    std::optional<QString> answer;
    // With no set, or a set of just these two, there is only one pair, so the all-pairs button
    // would offer nothing more.
    if (!found || found->size() <= 2) {
        answer = confirm_ignore(2, 1);
    } else {
        const auto n = std::int64_t(found->size());
        // For a set of 5 the question speaks of 5 files and 10 pairs, and offers both this pair
        // alone and all of them.
        answer = confirm_ignore(n, pairs_of(n), true);
    }
    if (!answer) return true;
    if (*answer == IGNORE_ALL && found) {
        QStringList paths;
        for (const auto& p : *found) paths << p->path;
        h_.ignore_add(paths);
    } else {
        h_.ignore_add({path_a, path_b});
    }

    // Read before the lists are filtered; the closing message compares against it.
    const qsizetype before = qsizetype(m.current_groups->size());
    QStringList changed;
    // Runs one list through the ignore filter, which works on sets by value, then maps the results
    // back to shared sets. Files of sets that did not come back unchanged are added to `changed`.
    const auto filtered = [&](const SetListPtr& list) {
        if (list->empty()) return list;
        plx_models::ScanResult sets;
        sets.reserve(list->size());
        QHash<QString, plx_models::SetPtr> old;
        for (const auto& s : *list) {
            sets.push_back(*s);
            // Keyed by the ordered paths, so a set returned with the same files in the same order
            // finds its original pointer.
            old.insert(signature(*s), s);
        }
        plx_models::ScanResult kept = h_.ignore_filter(std::move(sets));
        auto out = std::make_shared<std::vector<plx_models::SetPtr>>();
        QSet<QString> seen;
        for (auto& s : kept) {
            const QString sig = signature(s);
            seen.insert(sig);
            // An untouched set keeps its identity: the review state is keyed on it.
            if (const auto it = old.constFind(sig); it != old.cend())
                out->push_back(*it);
            else
                out->push_back(std::make_shared<const plx_models::PhotoSet>(std::move(s)));
        }
        // Finds the originals whose signature is missing from the result. If {a, b, c} came back
        // as {a, c}, all three paths are collected, because marks made for the old set no longer
        // fit the new one.
        for (const auto& s : *list)
            if (!seen.contains(signature(*s)) && !plx_models::is_circumstance_group(*s))
                for (const auto& p : *s) changed << p->path;
        return SetListPtr(std::move(out));
    };
    m.current_groups = filtered(m.current_groups);
    m._dup_groups = filtered(m._dup_groups);
    m._ai_extra_groups = filtered(m._ai_extra_groups);
    m._related_snapshot = filtered(m._related_snapshot);
    // The four lists can hold the same files, so a path may have been collected more than once.
    changed.removeDuplicates();
    if (h_.forget_marks && !changed.isEmpty()) h_.forget_marks(changed);
    h_.render->_render_all();
    update_summary();
    // Says "split" when all pairs were written or the number of shown sets changed, for instance
    // from 10 to 9 or 11; otherwise the pair is reported as noted.
    const bool split = *answer == IGNORE_ALL || qsizetype(m.current_groups->size()) != before;
    toast(plx_i18n::tr(split ? "toast_pair_split" : "toast_pair_noted"));
    return true;
}

// ---- Inspector -----------------------------------------------------------------------

bool QuickController::open_preview(const QString& path, std::optional<int> level) {
    if (!h_.viewers) return false;
    PreviewRequest request;
    request.path = path;
    const ResultModel& m = *h_.model;
    // The index map is keyed by normalised path, and -1 stands for a file in no set. The preview
    // then opens for the file alone, without group, number or keeper.
    const int index = m._group_index_by_path().value(plx_const::normpath_key(path), -1);
    if (index >= 0 && index < int(m.current_groups->size())) {
        const plx_models::SetPtr& set = (*m.current_groups)[std::size_t(index)];
        request.group = *set;
        // The number the set's card shows: its place in the render order,
        // which sorting and the tabs make differ from its place in the model.
        request.set_no = render_number(set.get());
        // The keeper is an extra for the window. If picking it throws, the field stays unset and
        // the preview still opens.
        try {
            if (const plx_models::PhotoPtr best =
                    _pick_best(*request.group, rule(), [this](const QString& p) { return is_protected(p); }))
                request.keeper = best->path;
        } catch (...) {
            PLX_DEBUG("could not name the keeper for the inspector");
        }
    }
    // Both callbacks look the card up again by path on each call, so they hold no card pointer
    // that could go stale while the window is open.
    request.on_mark = [this](const plx_models::PhotoPtr& record) { _preview_mark(record); };
    request.on_keep_only = [this](const plx_models::PhotoPtr& record) { return _preview_keep_only(record); };
    request.level = level;
    // The digest is passed only when one is known, so an empty string never stands in for it.
    if (const QString digest = h_.model->_md5_of(path); !digest.isEmpty()) request.md5 = digest;
    h_.viewers->open_preview(h_.parent, request);
    return true;
}

std::pair<SetCardView*, FileCardView*> QuickController::_card_pair_for(const QString& path) const {
    if (path.isEmpty()) return {nullptr, nullptr};
    const QString key = plx_const::normpath_key(path);
    // Only built cards are searched, so a file whose set has no card yet gives two null pointers,
    // which callers must test.
    for (SetCardView* card : h_.render->live_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->record() && plx_const::normpath_key(f->record()->path) == key) return {card, f};
    return {nullptr, nullptr};
}

bool QuickController::_preview_mark(const plx_models::PhotoPtr& record) {
    if (!record) return false;
    const auto [card, file] = _card_pair_for(record->path);
    // A protected file is never marked from the preview; false tells that nothing changed.
    if (!file || file->is_protected()) return false;
    file->set_selected(!file->is_selected());
    update_summary();
    return true;
}

bool QuickController::_preview_keep_only(const plx_models::PhotoPtr& record) {
    if (!record) return false;
    const auto [card, file] = _card_pair_for(record->path);
    // Without a built card there is nothing to apply the choice to.
    if (!card) return false;
    if (card->group() && plx_models::is_circumstance_group(*card->group())) {
        toast(plx_i18n::tr("keep_na_group"));
        return false;
    }
    // The summary is refreshed only when the card accepted the choice, and the result goes back to
    // the viewer.
    const bool kept = card->keep_only(record);
    if (kept) update_summary();
    return kept;
}

// Compares addresses, not contents, so an equal copy of a set has no number. The first set in the
// order gets 1.
std::optional<int> QuickController::render_number(const plx_models::PhotoSet* set) const {
    if (!set) return std::nullopt;
    const SetListPtr& order = h_.render->_sorted_all;
    for (std::size_t i = 0; i < order->size(); ++i)
        if ((*order)[i].get() == set) return int(i) + 1;
    return std::nullopt;
}

bool QuickController::focus_keep_rule() {
    try {
        // An unset callback gives false, the same answer as a window without the control, and an
        // exception below ends the same way.
        return h_.reveal_keep_rule && h_.reveal_keep_rule();
    } catch (...) {
        PLX_DEBUG("could not reveal the keep-rule control");
        return false;
    }
}

}  // namespace plx_ui
