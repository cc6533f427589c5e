/*
 * Gives the marked copies new numbered names and then brings the session into line with the disk.
 * A run filters the marks, renames each photo and then its sidecars, and collects old and new
 * paths as it goes. One file's failure is listed and the loop moves on. Records keep their old
 * paths until the loop is over; then the undo batch is pushed, and the records, the built cards
 * and the road are pointed at the new names.
 */
#include "ui/removal/renamer.h"

#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/file_actions.h"
#include "ui/removal/removal_messages.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_host.h"
#include "ui/removal/sidecars.h"
#include "ui/results/keeper.h"
#include "ui/results/result_model.h"
#include "ui/services/safe_text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <unordered_set>

namespace plx_ui {

using plx_const::base_name;
using plx_const::normpath_key;
using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_models::PhotoPtr;

// The extension starts at the last dot, so "a.tar.gz" becomes "a.tar (copy 1).gz", and ".hidden",
// whose only dot comes first, becomes ".hidden (copy 1)". A mark already in the name is not
// parsed: "a (copy 1).jpg" becomes "a (copy 1) (copy 1).jpg".
std::optional<QString> _rename_target(const QString& path, FileActions& actions) {
    const QFileInfo fi(path);
    const QString folder = fi.path();
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool has_ext = dot > 0;   // a leading dot starts no extension
    const QString stem = has_ext ? name.left(dot) : name;
    const QString ext = has_ext ? name.mid(dot) : QString();
    const QString mark = QString::fromUtf16(_RENAME_MARK);
    for (int n = 1; n <= _RENAME_MAX_N; ++n) {
        // One arg call fills all four places in a single pass; chained calls would substitute
        // again inside a stem that itself contains "%2".
        const QString candidate =
            QDir(folder).filePath(QStringLiteral("%1 (%2 %3)%4").arg(stem, mark, QString::number(n), ext));
        // This only looks and reserves nothing: the name can still be taken before the move, so
        // the caller handles that error too.
        if (!actions.status(candidate)) return candidate;
    }
    return std::nullopt;
}

Renamer::Renamer(ResultModel& model, RemovalHost& host, RemovalRoad& road, FileActions* actions)
    : model_(model), host_(host), road_(road), actions_(actions) {}

FileActions& Renamer::acts() const { return actions_ ? *actions_ : service_file_actions(); }

void Renamer::rename_selected() {
    if (model_._deleting) return;
    ToastHost& toasts = host_.road_toasts();
    const auto is_protected = [this](const QString& p) { return host_._path_is_protected(p); };

    // Must come before the marks are collected: the loop below sees built cards only, and a mark
    // on a virtual slot would be missed.
    host_._materialize_slots();
    std::vector<PhotoPtr> marked;
    for (SetCardView* card : host_.set_cards())
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->widget() || !f->is_selected()) continue;
            const PhotoPtr info = f->record();
            // An archive member's path is a key into an archive, not a file on disk that could be
            // renamed.
            if (!info || plx_const::is_member_key(info->path) || is_protected(info->path)) continue;
            marked.push_back(info);
        }

    // The copy the keep rule keeps is never marked as a copy by its name.
    QSet<QString> keepers;
    try {
        const QString rule = host_._keep_rule_key();
        for (const plx_models::SetPtr& g : *model_._dup_groups) {
            // Related sets and sets of fewer than two contribute no keeper, so a marked file there
            // is renamed unless another set keeps it.
            if (!g || g->is_related || g->size() < 2) continue;
            if (const PhotoPtr best = _pick_best(*g, rule, is_protected)) keepers.insert(normpath_key(best->path));
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[rename] the keepers could not be worked out");
        keepers.clear();
    }
    const std::size_t left_alone =
        std::erase_if(marked, [&](const PhotoPtr& p) { return keepers.contains(normpath_key(p->path)); });
    if (left_alone > 0)
        toasts.toast(tr_n("rename_keeper_skipped", qsizetype(left_alone), {{"n", group_num(qsizetype(left_alone))}}),
                     QStringLiteral("warning"));
    // When every mark was on a keeper, the toast above has already said so, and a second one about
    // an empty selection would be misleading.
    if (marked.empty()) {
        if (left_alone == 0) toasts.toast(plx_i18n::tr("nothing_selected"), QStringLiteral("warning"));
        return;
    }

    host_._quiesce_thumbnails();
    plx_const::reset_lock_retry_budget();
    FileActions& a = acts();
    const QString no_name = plx_i18n::tr("rename_no_name");
    QStringList failures, changed;
    std::vector<double> shifts;
    // Kept apart because only photos are counted and verified; the sidecars join the batch after
    // the loop.
    std::vector<BatchEntry> files, sidecars;
    QHash<QString, FileCheck> verify;
    QHash<QString, QString> moved;
    FolderNames names;
    const auto rename = [&a](const QString& from, const QString& to) {
        return plx_const::retry_if_locked([&] { return a.move(from, to); }, from);
    };
    for (const PhotoPtr& info : marked) {
        const QString shown = base_name(info->path);
        try {
            if (_refuse_trimmed_name(info->path, failures)) continue;
            // This cleaned absolute form becomes the undo entry's source and the key in `moved`;
            // the record's own spelling may differ, which is why later lookups go through
            // normpath_key.
            const QString path = QDir::cleanPath(QFileInfo(info->path).absoluteFilePath());
            const auto st = a.status(path);
            // A file that is gone enters neither list; it is simply not counted as renamed.
            if (!st) continue;
            const bool same_size = st->size == info->size;
            // The size must match exactly, while a time difference equal to the tolerance still
            // passes. The shift is now minus then: scanned at 1000 and found at 4600 gives +3600.
            // It is kept only for files of unchanged size, so `shifts` can be shorter than
            // `changed`.
            if (!same_size || std::fabs(st->mtime - info->mtime) > plx_const::MTIME_TOLERANCE_SECS) {
                changed << shown;
                if (same_size) shifts.push_back(st->mtime - info->mtime);
                continue;
            }
            const std::optional<QString> target = _rename_target(path, a);
            if (!target) {
                failures << shown + QStringLiteral(": ") + no_name;
                continue;
            }
            if (const FileResult r = rename(path, *target); !r) {
                // A name taken since it was chosen is never replaced.
                failures << shown + QStringLiteral(": ") +
                                (r.error().is_exists() ? no_name : _removal_reason(r.error()));
                PLX_WARNING("[rename] %1 could not be renamed: %2", path, r.error().full_text());
                continue;
            }
            // Recorded as soon as the photo has moved and before its sidecars are tried, so undo
            // covers the photo even if a sidecar fails.
            files.push_back({path, *target});
            verify.insert(normpath_key(path), FileCheck{info->size, info->mtime});
            moved.insert(path, *target);
            for (const auto& [side_from, side_to] : _sidecars_of(path, *target, &names)) {
                const QString side_name = base_name(side_from);
                if (is_protected(side_from)) continue;   // stays, like a protected file
                // The photo's new name was chosen without looking at sidecar names, so this one
                // can be taken although the photo's was free. The sidecar then stays under its old
                // name.
                if (a.status(side_to)) {
                    failures << side_name + QStringLiteral(": ") + no_name;
                    continue;
                }
                if (const FileResult r = rename(side_from, side_to); !r) {
                    failures << side_name + QStringLiteral(": ") +
                                    (r.error().is_exists() ? no_name : _removal_reason(r.error()));
                    PLX_WARNING("[rename] sidecar %1 could not follow %2: %3", side_from, path, r.error().full_text());
                    continue;
                }
                sidecars.push_back({side_from, side_to});
            }
        } catch (...) {
            // Ends this file's turn only. Entries already added for it stay in the batch, so a
            // photo can be both renamed and listed as a failure.
            PLX_LOG_EXC(plx_log::Level::Warning, "[rename] %1 could not be renamed", info->path);
            failures << shown + QStringLiteral(": ") + _removal_reason(OsError{EIO, 0, info->path});
        }
    }

    // Read before `files` is moved into the batch below. Three photos with two sidecars give a
    // count of 3 but a batch of 5 entries.
    const int renamed_n = int(files.size());
    if (renamed_n > 0) {
        auto batch = std::make_shared<DeleteBatch>();
        batch->entries = std::move(files);
        batch->entries.insert(batch->entries.end(), sidecars.begin(), sidecars.end());
        QSet<QString> old_keys;
        for (const BatchEntry& e : batch->entries)
            if (e.source) old_keys.insert(normpath_key(*e.source));
        batch->renamed = std::move(old_keys);
        batch->verify = std::move(verify);
        UndoStacks& stacks = host_.undo_stacks();
        stacks._push_undo(std::move(batch), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        // Redo steps from before this run could name paths that have just changed.
        stacks.redo_stack().clear();
        host_.sync_undo_buttons(true, false);
        model_._note_files_changed();
        _repoint_after_rename(moved);
    }
    // Shown even when nothing was renamed, then as a warning. Files skipped as changed do not
    // alone make it a warning; they are listed on the strip below.
    toasts.toast(tr_n("renamed_toast", renamed_n, {{"n", group_num(renamed_n)}}),
                 renamed_n > 0 && failures.isEmpty() ? QStringLiteral("success") : QStringLiteral("warning"));
    if (failures.isEmpty() && changed.isEmpty()) return;
    PLX_INFO("[rename] %1 renamed, %2 unchanged-check failures, %3 errors", renamed_n, changed.size(), failures.size());
    // The warnings strip and its details box show plain text: names go in as written.
    if (!failures.isEmpty())
        host_._show_warning(tr_n("del_n_failed", failures.size(), {{"n", group_num(failures.size())}}) +
                                _listed_with_remainder(failures),
                            {}, {});
    if (!changed.isEmpty()) host_._show_warning(_skipped_block(changed, shifts), {}, {});
}

// Takes old path to new path as the rename loop collected them, and changes the records in place.
void Renamer::_repoint_after_rename(const QHash<QString, QString>& renamed) {
    if (renamed.isEmpty()) return;
    QHash<QString, QString> by_key;
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) by_key.insert(normpath_key(it.key()), it.value());
    // Each record is followed once, however many lists share it. If "a (copy 1).jpg" was renamed
    // first, "a.jpg" may have taken the freed name; a second visit to that record would find its
    // new path among the old keys and move it on to "a (copy 1) (copy 1).jpg".
    std::unordered_set<const plx_models::PhotoInfo*> seen;
    const auto follow = [&](const PhotoPtr& p) {
        if (!p || !seen.insert(p.get()).second) return;
        const auto it = by_key.constFind(normpath_key(p->path));
        if (it != by_key.cend()) p->path = *it;
    };
    for (const plx_models::SetPtr& g : *model_.current_groups)
        if (g)
            for (const PhotoPtr& p : g->members) follow(p);
    for (const PhotoPtr& p : *model_.scanned_infos) follow(p);
    // A card's record has usually been followed through the sets already, so the cards to refresh
    // are found by their new path, not by whether `follow` changed anything.
    QSet<QString> new_keys;
    for (const QString& to : renamed) new_keys.insert(normpath_key(to));
    for (SetCardView* card : host_.set_cards())
        for (FileCardView* f : card->file_card_views()) {
            if (!f) continue;
            follow(f->record());
            // The built card shows the new name now, not at its next rebuild.
            if (f->widget() && f->record() && new_keys.contains(normpath_key(f->record()->path))) f->follow_path();
        }
    std::vector<std::pair<QString, QString>> moves;
    moves.reserve(std::size_t(renamed.size()));
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) moves.emplace_back(it.key(), it.value());
    road_._follow_moved_paths(moves);
}

}  // namespace plx_ui
