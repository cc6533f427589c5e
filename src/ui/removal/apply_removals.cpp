// Applying a removal to the results: pruning the set lists and stores (what
// was pruned kept for undo), notes and ignored pairs following moved files,
// the review state carried over a re-render, the all-handled views and the
// clean-up of folders the removal emptied.

#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/removal_road.h"
#include "ui/services/notes_store.h"
#include "ui/services/path_keys.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_i18n::trt;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Gives the form used for lookups in `gone`: a path that is already its own key stays as it is,
// others are normalised. A lookup with a raw path could miss.
QString key_of(const QString& path) { return plx_const::is_own_path_key(path) ? path : plx_const::normpath_key(path); }

// Hidden and system entries count as content, so a folder holding just a hidden file is not empty.
// A path that is missing or no folder answers false, which also ends the climb in
// remove_empty_dirs().
bool is_empty_dir(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isDir()) return false;
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

// ---- Pruning ------------------------------------------------------------------------------------

SetListPtr prune_sets(const SetListPtr& sets, const QSet<QString>& gone,
                      const std::function<void(const QString&, const QString&)>& repoint) {
    // `gone` must hold key_of() forms. With nothing to prune the caller gets its own list back, or
    // an empty list for null; the same pointer also comes back when no set changes, so shared
    // lists stay shared.
    if (!sets || sets->empty() || gone.isEmpty()) return sets ? sets : empty_set_list();
    std::vector<plx_models::SetPtr> out;
    out.reserve(sets->size());
    bool changed = false;
    for (const plx_models::SetPtr& g : *sets) {
        if (!g) continue;
        // One key lookup per member; a set without a gone member stays as it is.
        PhotoList kept;
        kept.reserve(g->size());
        for (const PhotoPtr& m : g->members)
            if (m && !gone.contains(key_of(m->path))) kept.push_back(m);
        if (kept.size() == g->size()) {
            out.push_back(g);
            continue;
        }
        changed = true;
        // Reports a new first member before the size test below, so even for a set about to be
        // dropped: [A, B] without A calls repoint(A, B). Losing a later member, or all of them,
        // reports nothing.
        if (!kept.empty() && kept.front() != g->members.front() && repoint && g->members.front())
            repoint(g->members.front()->path, kept.front()->path);
        // [A, B, C] without C keeps two and stays; [A, B] without B has one left, with nothing to
        // compare it to, and is dropped. A set of one goes when its only file does.
        const std::size_t needed = g->size() == 1 ? 1 : 2;
        if (kept.size() < needed) continue;
        out.push_back(std::make_shared<const PhotoSet>(g->with_members(std::move(kept))));
    }
    return changed ? make_set_list(std::move(out)) : sets;
}

// Turns the paths into a key set, prunes the four set lists, then the false-positive and junk
// stores, then the scan records, and updates the host last. The stores, the scan records and the
// host calls sit in separate try blocks, so a failure in one does not keep the next from running.
void RemovalRoad::_apply_removals(const QStringList& removed_paths) {
    QSet<QString> gone;
    gone.reserve(removed_paths.size());
    for (const QString& p : removed_paths) gone.insert(key_of(p));
    if (gone.isEmpty()) return;
    SavedNotes* notes = host_.notes();
    if (notes) {
        try {
            // Runs before any pruning, because prune() hands notes on to new first members through
            // `repoint`. A failure here must not hold up the removal.
            notes->_harvest_notes();
        } catch (...) {
        }
    }
    model_._removed_paths.reserve(model_._removed_paths.size() + removed_paths.size());
    for (const QString& p : removed_paths) model_._removed_paths.insert(p);
    const auto repoint = [notes](const QString& from, const QString& to) {
        if (notes) notes->_repoint_note(from, to);
    };
    // The lists often share one list (the shown sets are the result's):
    // each distinct list is pruned once, and stays shared.
    std::vector<std::pair<SetListPtr, SetListPtr>> done;
    const auto prune = [&](SetListPtr& list) {
        for (const auto& [from, to] : done)
            if (from == list) {
                list = to;
                return;
            }
        SetListPtr out = prune_sets(list, gone, repoint);
        // The pair keeps the old list alive until the function ends, so a new list cannot land at
        // its address and be mistaken for it. If current_groups and _dup_groups both hold L, the
        // first call records L with its result, and the second takes that result without pruning
        // or repointing again.
        done.emplace_back(list, out);
        list = std::move(out);
    };
    prune(model_.current_groups);
    prune(model_._dup_groups);
    prune(model_._ai_extra_groups);
    prune(model_._related_snapshot);
    try {
        for (const plx_models::SetPtr& g : *model_._false_positive_sets) {
            if (!g) continue;
            QStringList keys;
            bool hit = false;
            for (const PhotoPtr& m : g->members) {
                keys << key_of(m->path);
                hit = hit || gone.contains(keys.back());
            }
            if (!hit) continue;
            // Sorting makes the key independent of member order. The full member list is saved,
            // gone files included, and this must happen before _false_positive_sets is pruned
            // below.
            keys.sort();
            pruned_.fp_pruned.insert_or_assign(keys, g->members);
        }
        PhotoList infos;
        for (const PhotoPtr& m : model_._false_positive_infos)
            if (m && !gone.contains(key_of(m->path))) infos.push_back(m);
        model_._false_positive_infos = std::move(infos);
        model_._false_positive_sets = prune_sets(model_._false_positive_sets, gone);
        std::vector<CleanupRow> junk;
        for (CleanupRow& row : model_.cleanup_junk) {
            const QString k = key_of(row.path);
            if (gone.contains(k)) pruned_.junk_pruned.insert(k, row);
            else junk.push_back(std::move(row));
        }
        model_.cleanup_junk = std::move(junk);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not prune the review stores after a removal");
    }
    model_._regroup_edges.reset();
    try {
        // Builds new lists and swaps the pointers instead of erasing in place, so whoever still
        // holds an old list keeps it unchanged.
        auto infos = std::make_shared<PhotoList>();
        infos->reserve(model_.scanned_infos->size());
        for (const PhotoPtr& m : *model_.scanned_infos)
            if (m && !gone.contains(key_of(m->path))) infos->push_back(m);
        model_.scanned_infos = std::move(infos);
        auto md5 = std::make_shared<ResultModel::DigestList>();
        md5->reserve(model_.scanned_md5->size());
        for (const auto& entry : *model_.scanned_md5)
            if (!gone.contains(key_of(entry.first))) md5->push_back(entry);
        model_.scanned_md5 = std::move(md5);
    } catch (...) {
    }
    // Comes after the lists were replaced, as does the baseline below: taken earlier from
    // _dup_groups, it would still contain the removed files.
    model_._note_files_changed();
    try {
        host_._sync_watch_baseline(model_._dup_groups);
    } catch (...) {
    }
    try {
        host_._update_detect_bar();
    } catch (...) {
    }
}

// Takes (old path, new path) pairs. The two stores are updated in separate try blocks, so if one
// fails the other still follows the move. If a source path occurs twice, the hash keeps its last
// target, while the notes store gets the whole list in order.
void RemovalRoad::_follow_moved_paths(const std::vector<std::pair<QString, QString>>& moves) {
    if (moves.empty()) return;
    QHash<QString, QString> mapping;
    for (const auto& [from, to] : moves) mapping.insert(from, to);
    try {
        if (seams_.repoint_ignored_pairs) seams_.repoint_ignored_pairs(mapping);
        else plx_grouping::_ignore_pairs_repoint(mapping);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "the ignored-pairs store did not follow the move");
    }
    try {
        if (SavedNotes* notes = host_.notes()) notes->follow_moves(moves);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "the notes store did not follow the move");
    }
}

// ---- Review state over a re-render ------------------------------------------------------------------

ReviewSnapshot RemovalRoad::_snapshot_review_state() {
    ReviewSnapshot snap;
    for (SetCardView* card : host_.set_cards()) {
        if (!card || !card->widget()) continue;
        const bool reviewed = card->is_reviewed();
        const bool collapsed = card->is_collapsed();
        // Cards that are neither reviewed nor collapsed are left out. For the others the state is
        // filed under each file's path, because a card may lose files to the removal and any
        // survivor can still bring the state back.
        if (!reviewed && !collapsed) continue;
        for (FileCardView* f : card->file_card_views())
            if (f && f->widget() && f->record()) snap.states.insert(f->record()->path, {reviewed, collapsed});
    }
    try {
        snap.scroll = host_.scroll_value();
    } catch (...) {
        // 0 tells _restore_review_state() to leave the scroll position alone.
        snap.scroll = 0;
    }
    return snap;
}

void RemovalRoad::_restore_review_state(const ReviewSnapshot& snap) {
    if (!snap.states.isEmpty()) {
        // The catch below swallows what the loop throws, so that the suppression is lifted again
        // afterwards.
        host_.set_suppress_collapse_scroll(true);
        try {
            for (SetCardView* card : host_.set_cards()) {
                if (!card || !card->widget()) continue;
                for (FileCardView* f : card->file_card_views()) {
                    if (!f || !f->record()) continue;
                    const auto it = snap.states.constFind(f->record()->path);
                    if (it == snap.states.cend()) continue;
                    if (it->first && !card->is_reviewed()) card->tick_reviewed();
                    // toggle_collapse() flips the state, so it runs only on a card still open,
                    // tested after the reviewed tick in case that already collapsed it. One
                    // matching file settles the card: if A of [A, B, C] was removed, B restores it
                    // and C is not looked up.
                    if (it->second && !card->is_collapsed()) card->toggle_collapse();
                    break;
                }
            }
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "could not restore the review state after a removal");
        }
        host_.set_suppress_collapse_scroll(false);
        host_._update_review();
        const std::optional<QString> chip = host_._chip_active();
        // These two filters depend on the marks just restored, so they must be applied again.
        if (chip && (*chip == u"reviewed" || *chip == u"unreviewed")) host_._apply_all_filters();
    }
    if (snap.scroll != 0) {
        RemovalHost* host = &host_;
        const int value = snap.scroll;
        // The callback may run when `snap` is gone, so it takes copies of the value and the host
        // pointer.
        host_.later(0, [host, value] { host->set_scroll_value(value); });
    }
}

void RemovalRoad::_retick_paths(const QSet<QString>& keys) {
    if (keys.isEmpty()) return;
    for (SetCardView* card : host_.set_cards())
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->widget()) return;   // a destroyed card ends the re-marking
            if (f->record() && keys.contains(key_of(f->record()->path))) f->set_selected(true);
        }
}

// ---- The empty views -----------------------------------------------------------------------------------

void RemovalRoad::_show_all_handled() {
    host_._clear_results();
    EmptyView v;
    // No review view reads as an empty string and ends in the last branch, like any name not
    // listed; only that branch offers the add-folder button.
    const QString view = model_._review_view.value_or(QString());
    if (view == u"cleanup") {
        v.headline = group_num(0);
        v.sub = plx_i18n::tr("cu_hero_sub").replace(QStringLiteral("{size}"), plx_const::human_size(0));
        v.icon = QStringLiteral("search");
        v.text = plx_i18n::tr("cu_nothing");
    } else if (view == u"unique") {
        v.headline = group_num(0);
        v.sub = trt(QStringLiteral("files with no duplicate anywhere"));
        v.icon = QStringLiteral("search");
        v.text = trt(QStringLiteral("Every scanned file has at least one duplicate — nothing is unique."));
    } else if (view == u"false-positive") {
        v.headline = group_num(0);
        v.sub = trt(QStringLiteral("matches the deep check rejected"));
        v.icon = QStringLiteral("search");
        v.text = trt(QStringLiteral("No false positives — the deep check confirmed every match."));
    } else {
        v.headline = plx_i18n::tr("all_clean");
        v.sub = plx_i18n::tr("no_dupes_left");
        v.icon = QStringLiteral("check");
        v.text = plx_i18n::tr("all_handled");
        v.add_folder_button = true;
    }
    host_.show_empty_view(v);
    _teardown_results_chrome();
    host_._update_summary();
}

void RemovalRoad::_teardown_results_chrome() {
    try {
        host_._set_results_chrome_visible(false);
        host_._update_stat_pills(false);
        host_.rebuild_detect_bar();
        _reset_batch_bar();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "results chrome teardown failed");
    }
}

void RemovalRoad::_reset_batch_bar() {
    for (SetCardView* card : host_.set_cards())
        if (card && card->is_batch_ticked()) card->set_batch_ticked(false, true);
    host_.hide_batch_bar();
}

// ---- Empty folders -----------------------------------------------------------------------------------

bool RemovalRoad::_may_remove_dir(const QString& folder, const QStringList& root_keys) {
    // Allows a folder only when it lies strictly inside a root, is not a root itself, is no
    // reparse folder and is not under a protected one. `root_keys` must come from
    // _under_dir_key(); one empty root key refuses every folder.
    const QString key = _under_dir_key(folder);
    if (key.isEmpty()) return false;
    const QString sep = QString(path_keys().separator());
    bool inside = false;
    for (const QString& root : root_keys) {
        if (root.isEmpty() || key == root) return false;
        const QString prefix = root.endsWith(sep) ? root : root + sep;
        // The loop does not stop at a match, since a later root may equal the folder: with roots
        // /pics and /pics/2020, the folder /pics/2020 is refused. The trailing separator keeps
        // /pics from matching /pics2.
        if (key.startsWith(prefix)) inside = true;
    }
    if (!inside || _is_reparse_dir(folder)) return false;
    return !under_any(folder, host_.protected_dirs());
}

EmptyFolderOffer RemovalRoad::_cleanup_empty_dirs(const QStringList& folders, bool may_ask) {
    QStringList roots;
    for (const QString& f : host_.folders()) roots << _under_dir_key(f);
    if (roots.isEmpty()) return EmptyFolderOffer::none;
    QStringList given;
    for (const QString& f : folders) {
        const QString abs = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
        if (!abs.isEmpty() && !given.contains(abs)) given << abs;
    }
    QStringList leaves;
    for (const QString& f : given) {
        try {
            if (_may_remove_dir(f, roots) && is_empty_dir(f)) leaves << f;
        } catch (...) {
        }
    }
    if (leaves.isEmpty()) return EmptyFolderOffer::none;
    QStringList shown;
    for (const QString& l : leaves) shown << QStringLiteral("• ") + l;
    const QString question =
        tr_n("remove_empty_body", leaves.size(), {{"n", group_num(leaves.size())}, {"preview", _listed_with_remainder(shown)}});
    if (!may_ask) {
        // Another box came first: the question waits on the warnings strip,
        // and its action is the Yes.
        host_._show_warning(question, plx_i18n::tr("cu_menu_empty"), [this, given] { remove_empty_dirs(given); });
        return EmptyFolderOffer::posted;
    }
    AskRequest box;
    box.icon = QMessageBox::Question;
    box.title = plx_i18n::tr("remove_empty_title");
    box.text = question;
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.default_button = QMessageBox::No;
    if (host_.road_asker().ask(host_.road_parent(), box) == QMessageBox::Yes) remove_empty_dirs(given);
    return EmptyFolderOffer::asked;
}

// Removes each given folder if it is empty, then climbs for as long as the parents have become
// empty too. With root /pics and /pics/2020/trip given, trip goes, then 2020 if it holds nothing
// else; /pics is refused as a root. A folder already taken by an earlier climb fails
// is_empty_dir() and is skipped.
void RemovalRoad::remove_empty_dirs(const QStringList& given) {
    // The roots are read again: the answer may come long after the question.
    QStringList roots;
    for (const QString& f : host_.folders()) roots << _under_dir_key(f);
    if (roots.isEmpty()) return;
    int removed = 0;
    for (const QString& f : given) {
        QString cur = f;
        // rmdir removes an empty folder only, and never follows a link: a
        // file that appeared since the check stops this walk untouched.
        while (_may_remove_dir(cur, roots) && is_empty_dir(cur)) {
            if (!QDir().rmdir(cur)) break;
            ++removed;
            const QString up = QFileInfo(cur).absolutePath();
            // At the top of the file system a folder is its own parent; this stops the climb
            // there.
            if (up == cur) break;
            cur = up;
        }
    }
    host_.road_toasts().toast(tr_n("toast_removed_empty", removed, {{"n", group_num(removed)}}));
}

}  // namespace plx_ui
