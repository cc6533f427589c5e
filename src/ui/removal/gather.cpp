/*
 * Gathers one copy of each photo into a folder or a ZIP and, when moving, sends the other copies
 * of a set to the bin. The data goes from the result model into lists of keepers, archived members
 * and extras, then through options, a room check and a confirmation into one work loop. Keepers
 * are worked before extras, because an extra may leave only once its keeper has arrived. ZIP
 * entries are collected in the loop and written after it. The run ends with an undo batch, updated
 * results and a report. The last part decides when to offer a gather after a scan or a delete.
 */
#include "ui/removal/gather.h"

#include "core/budgets.h"
#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/system_probes.h"
#include "store/archive.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/copy_out.h"
#include "ui/removal/destinations.h"
#include "ui/removal/file_actions.h"
#include "ui/removal/removal_checks.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_messages.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_host.h"
#include "ui/results/keeper.h"
#include "ui/results/result_model.h"
#include "ui/services/bulk_progress.h"
#include "ui/services/deletion_log.h"
#include "ui/services/detect_kinds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;
using plx_const::is_member_key;
using plx_const::normpath_key;
using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::SetListPtr;

namespace {

// The work loop compares these by address, not by text, so a work item must be given one of these
// arrays and not an equal literal.
inline constexpr char KIND_MOVE[] = "move";
inline constexpr char KIND_COPY[] = "copy";
inline constexpr char KIND_EXTRACT[] = "extract";
inline constexpr char KIND_RECYCLE[] = "recycle";

// Member keys and the model's own path keys are used as they are; other paths are normalised, so
// that two spellings of one path meet in the same set entry.
QString key_of(const QString& path) {
    return is_member_key(path) || plx_const::is_own_path_key(path) ? path : normpath_key(path);
}

// The window handles its events every so many sets or files of a walk.
inline constexpr int YIELD_EVERY_SETS = 1024;

// A missing record or a negative size counts as 0, so it cannot lower the totals for room and
// progress.
std::int64_t size_of(const PhotoPtr& p) { return p ? std::max<std::int64_t>(0, p->size) : 0; }

PhotoList real_members(const PhotoSet& set) {
    PhotoList out;
    for (const PhotoPtr& m : set.members)
        if (m && !is_member_key(m->path)) out.push_back(m);
    return out;
}

double wall_now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace

// An extra remembers the keeper of its set: it leaves only when that keeper
// reached the destination.
struct Gatherer::Lists {
    PhotoList keepers;
    PhotoList archived;
    std::vector<std::pair<PhotoPtr, QString>> extras;   // (file, its keeper's key)
    // Copies left alone because their path is protected; the run later adds protected keepers that
    // it was asked to move.
    int protected_n = 0;
    // Copies in related sets, which are counted for the report but never become extras.
    int unconfirmed = 0;
};

Gatherer::Gatherer(ResultModel& model, RemovalHost& host, RemovalRoad& road, GatherSeams seams)
    : model_(model), host_(host), road_(road), seams_(std::move(seams)) {}

FileActions& Gatherer::acts() const { return seams_.actions ? *seams_.actions : service_file_actions(); }

// Nothing means the free room is unknown, which the caller must keep apart from zero bytes free.
std::optional<std::int64_t> Gatherer::free_bytes(const QString& folder) const {
    if (seams_.free_bytes) return seams_.free_bytes(folder);
    const auto free = plx_platform::system_probes().free_disk_bytes(folder);
    if (!free) return std::nullopt;
    return std::int64_t(*free);
}

bool Gatherer::same_volume(const QString& file, const QString& folder) const {
    try {
        return seams_.same_volume ? seams_.same_volume(file, folder) : plx_ui::same_volume(file, folder);
    } catch (...) {
        // An unanswered question counts as another volume, so the room check errs towards asking
        // for more space.
        return false;
    }
}

// ---- What to gather ----------------------------------------------------------------------------

std::vector<std::pair<PhotoPtr, QString>> Gatherer::_one_copy_per_set(const QString& rule) {
    std::vector<std::pair<PhotoPtr, QString>> out;
    const auto is_protected = [this](const QString& p) { return host_._path_is_protected(p); };
    // The duplicate sets are used when there are some; otherwise the sets currently shown stand in
    // for them.
    const SetListPtr source = model_._dup_groups->empty() ? model_.current_groups : model_._dup_groups;
    QSet<QString> seen;
    int walked = 0;
    for (const plx_models::SetPtr& g : *source) {
        if (++walked % YIELD_EVERY_SETS == 0) road_.yield_turn();
        if (!g || g->is_related || g->size() < 2) continue;
        // All members are marked, not just the chosen one, so that the walk over the unique files
        // below cannot bring a second copy of this set.
        for (const PhotoPtr& m : g->members)
            if (m) seen.insert(key_of(m->path));
        const PhotoList real = real_members(*g);
        // A copy on disk is preferred to one in an archive. With a.jpg on disk and the same photo
        // in b.zip, a.jpg alone is ranked and b.zip is left out.
        if (!real.empty()) {
            PhotoPtr best = _pick_best(PhotoSet::plain(real), rule, is_protected);
            out.emplace_back(best ? best : real.front(), QStringLiteral("real"));
            continue;
        }
        // Every member lies in archives: the one the rule ranks first.
        PhotoPtr best;
        // The first row with both a record and a rank wins; if there is none, the set's first
        // member is taken so that the set is not lost.
        for (const KeepRankRow& row : keep_ranking(*g, rule))
            if (row.record && row.rank) {
                best = row.record;
                break;
            }
        if (!best) best = g->members.front();
        if (best) out.emplace_back(best, QStringLiteral("archived"));
    }
    for (const PhotoPtr& p : model_._unique_infos()) {
        if (!p || seen.contains(key_of(p->path))) continue;
        seen.insert(key_of(p->path));
        out.emplace_back(p, is_member_key(p->path) ? QStringLiteral("archived") : QStringLiteral("real"));
    }
    return out;
}

// Fills the three lists from the sets first and the unique files after. It answers false when
// there is nothing to gather, and lets the window handle events between its steps, so the model
// must already be marked as busy.
bool Gatherer::choose(Lists& lists) {
    const QString rule = host_._keep_rule_key();
    const auto is_protected = [this](const QString& p) { return host_._path_is_protected(p); };
    const SetListPtr source = model_._dup_groups->empty() ? model_.current_groups : model_._dup_groups;
    QSet<QString> taken;
    // The first claim on a path wins: a file that already serves as keeper or extra is not listed
    // a second time, which matters when it appears in more than one set.
    const auto keep = [&](const PhotoPtr& p) {
        if (taken.contains(key_of(p->path))) return false;
        taken.insert(key_of(p->path));
        lists.keepers.push_back(p);
        return true;
    };
    int walked = 0;
    for (const plx_models::SetPtr& g : *source) {
        if (++walked % YIELD_EVERY_SETS == 0) road_.yield_turn();
        if (!g || g->size() < 2) continue;
        // A related set takes part only if its label says its files are copies. It then
        // contributes a keeper, while its other files are merely counted as unconfirmed.
        if (g->is_related && !is_copy_label(g->label)) continue;
        const PhotoList real = real_members(*g);
        // Sets that lie wholly in archives are left to the archived list further down.
        if (real.empty()) continue;
        PhotoPtr best = _pick_best(PhotoSet::plain(real), rule, is_protected);
        if (!best) best = real.front();
        keep(best);
        const QString best_key = key_of(best->path);
        for (const PhotoPtr& other : real) {
            // The key is compared as well as the pointer, since two records may name the same
            // file; without this the keeper could be listed as its own extra.
            if (other == best || key_of(other->path) == best_key) continue;
            if (g->is_related) {
                ++lists.unconfirmed;
            } else if (is_protected(other->path)) {
                ++lists.protected_n;
            } else if (!taken.contains(key_of(other->path))) {
                taken.insert(key_of(other->path));
                // The extra carries its keeper's key; the work loop looks it up among the keepers
                // that have arrived.
                lists.extras.emplace_back(other, best_key);
            }
        }
    }
    road_.yield_turn();
    for (const PhotoPtr& p : model_._unique_infos())
        if (p && !is_member_key(p->path)) keep(p);
    road_.yield_turn();
    // The files tagged "real" are already covered by the loops above, so this pass takes only the
    // members that must be extracted.
    for (const auto& [p, tag] : _one_copy_per_set(rule))
        if (tag == u"archived") lists.archived.push_back(p);
    road_.yield_turn();
    return !lists.keepers.empty() || !lists.archived.empty() || !lists.extras.empty();
}

// ---- The gather ----------------------------------------------------------------------------------

void Gatherer::_consolidate_keepers() {
    // Runs the whole dialogue: refuse while other work is on, choose, ask for options and
    // destination, check the room, confirm, then run. Nothing on the user's files is changed
    // before the last confirmation.
    ToastHost& toasts = host_.road_toasts();
    if (model_._removal_in_progress() || host_._scan_running() || host_._exporting()) {
        toasts.toast(plx_i18n::tr("toast_wait_pass"));
        return;
    }
    plx_const::forget_recycle_bin_state();
    if (model_.current_groups->empty() && model_._dup_groups->empty() && model_.scanned_infos->empty()) {
        toasts.toast(plx_i18n::tr("run_scan_first"));
        return;
    }
    plx_const::reset_lock_retry_budget();

    // From here on the gather counts as a removal, as the removal road does
    // from its entry: the steps before the work loop let the window handle
    // its events in between, and a second start is refused meanwhile. Every
    // exit clears the flag and replays what waited.
    model_._deleting = true;
    struct Exit {
        Gatherer& g;
        ~Exit() {
            g.model_._deleting = false;
            // Each replay has its own try block: an exception leaving a destructor here would end
            // the program, and a failure of the first must not keep a parked close from being
            // carried out.
            try {
                g.host_._replay_parked_results();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Error, "replaying the results parked during a gather failed");
            }
            try {
                g.road_._replay_parked_close();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Error, "the close parked during a gather could not be carried out");
            }
        }
    } exit{*this};

    Lists lists;
    if (!choose(lists)) {
        toasts.toast(plx_i18n::tr("run_scan_first"));
        return;
    }

    // Options and destination.
    const bool all_archived = lists.keepers.empty() && !lists.archived.empty();
    const auto options = host_._ask_consolidate_options(all_archived);
    if (!options) return;
    const bool zip = options->first == u"zip";
    const bool move = !zip && !all_archived && options->second == u"move";
    QString dest;
    if (seams_.destination) dest = seams_.destination(zip);
    else if (zip) dest = host_.ask_new_zip_path().value_or(QString());
    else dest = host_.pick_folder(plx_i18n::tr("consolidate_pick"), {});
    if (dest.isEmpty()) return;
    // An absolute, cleaned path is needed because the loop compares it with each file's own folder
    // to find files that are already there.
    if (!zip) dest = QDir::cleanPath(QFileInfo(dest).absoluteFilePath());
    // Copying and zipping leave the sources in place, so no copy may go to the bin either;
    // clearing the list here also keeps the extras out of the confirmation text.
    if (!move) lists.extras.clear();

    // Room.
    const QString folder = zip ? folder_part(dest) : dest;
    std::int64_t need = 0;
    // Members are written out in full whatever the action, so their sizes always count.
    for (const PhotoPtr& p : lists.archived) need += size_of(p);
    int measured = 0;
    for (const PhotoPtr& p : lists.keepers) {
        if (++measured % YIELD_EVERY_SETS == 0) road_.yield_turn();
        // A move within one volume needs no new room. Of three 5 MB keepers being moved, one of
        // them from another drive, only that one counts and `need` is 5 MB.
        if (!move || !same_volume(p->path, folder)) need += size_of(p);
    }
    const std::optional<std::int64_t> free = need > 0 ? free_bytes(folder) : std::nullopt;
    road_.yield_turn();
    Asker& asker = host_.road_asker();
    QWidget* parent = host_.road_parent();
    // Unknown free space does not stop the gather. The margin is part of the test but not of the
    // "short" figure below, which is why that figure is held at 0 when the files alone would fit.
    if (free && *free < need + MOVE_ROOM_MARGIN) {
        AskRequest box;
        box.icon = QMessageBox::Warning;
        box.title = plx_i18n::tr("consolidate_title");
        box.text = tr_n("cons_no_space", 1,
                        {{"dest", dest},
                         {"need", plx_const::human_size(need)},
                         {"free", plx_const::human_size(*free)}});
        box.informative = tr_n("df_strip", 1,
                               {{"need", plx_const::human_size(need)},
                                {"free", plx_const::human_size(*free)},
                                {"short", plx_const::human_size(std::max<std::int64_t>(0, need - *free))}});
        asker.ask(parent, box);
        return;
    }

    // Confirmation.
    const qsizetype keep_n = qsizetype(lists.keepers.size() + lists.archived.size());
    const qsizetype extras_n = qsizetype(lists.extras.size());
    QString body;
    // The three texts match what will happen: a move that also recycles copies, a move alone, or a
    // copy. Only the first names a number of duplicates.
    if (extras_n > 0)
        body = tr_n("consolidate_body", keep_n,
                    {{"keep", group_num(keep_n)},
                     {"dest", dest},
                     {"dupes", tr_n("n_copies", extras_n, {{"n", group_num(extras_n)}})}});
    else if (move)
        body = tr_n("cons_body_move_only", keep_n, {{"keep", QString::number(keep_n)}, {"dest", dest}});
    else
        body = tr_n("cons_body_copy", keep_n, {{"keep", QString::number(keep_n)}, {"dest", dest}});
    if (need > 0 && free) {
        const bool windows = plx_platform::system_probes().is_windows();
        QString drive = plx_const::detail::drive_part(folder, windows);
        // Where the path has no drive part, the folder itself is named instead.
        if (drive.isEmpty()) drive = folder;
        body += QStringLiteral("\n\n") + tr_n("cons_space_line", 1,
                                              {{"need", plx_const::human_size(need)},
                                               {"free", plx_const::human_size(*free)},
                                               {"drive", drive}});
    }
    // A destination inside a scanned folder is allowed, but the user is told of it before
    // agreeing.
    if (dest_inside_scanned_folders(folder, host_.folders()))
        body += QStringLiteral("\n\n⚠  ") + plx_i18n::tr("dl_dest_in_scan") + QStringLiteral("  ") +
                plx_i18n::tr("dl_dest_in_scan_why");
    AskRequest confirm;
    confirm.icon = QMessageBox::Question;
    confirm.title = plx_i18n::tr("consolidate_title");
    confirm.text = body;
    confirm.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    // Cancel is the default, so a stray Enter does not start moving files.
    confirm.default_button = QMessageBox::Cancel;
    if (asker.ask(parent, confirm) != QMessageBox::Yes) return;

    run(lists, zip ? QStringLiteral("zip") : QStringLiteral("folder"),
        move ? QStringLiteral("move") : QStringLiteral("copy"), dest);
}

// Does the work on lists that were already confirmed. Each item ends as an act, a skip, a change
// or an error, and one failed item does not stop the others; a cancel, a full disk or a lost
// folder does.
void Gatherer::run(Lists& lists, const QString& dest_kind, const QString& action, const QString& dest) {
    const bool zip = dest_kind == u"zip";
    const bool move = action == u"move";
    FileActions& a = acts();
    GatherCounts c;
    c.protected_n = lists.protected_n;
    c.unconfirmed = lists.unconfirmed;

    // 1. The work list.
    host_._quiesce_thumbnails();
    struct Item {
        PhotoPtr info;
        const char* kind;
        // Filled in for extras alone; empty for the other kinds.
        QString keeper_key;
    };
    std::vector<Item> work;
    work.reserve(lists.keepers.size() + lists.archived.size() + lists.extras.size());
    // The order matters: keepers come first so that their arrival is known when the extras are
    // judged. Put earlier, the extras would all be left behind.
    for (const PhotoPtr& p : lists.keepers) work.push_back({p, move ? KIND_MOVE : KIND_COPY, {}});
    for (const PhotoPtr& p : lists.archived) work.push_back({p, KIND_EXTRACT, {}});
    for (const auto& [p, keeper] : lists.extras) work.push_back({p, KIND_RECYCLE, keeper});
    const int total = int(work.size());
    std::int64_t bytes_total = 0;
    for (const Item& it : work) bytes_total += size_of(it.info);
    const QString batch_id = new_log_batch();
    // Asked for each path before it is binned; its answer is passed to the act as the wish to
    // quarantine the file instead.
    const std::function<bool(const QString&)> risky =
        seams_.permanence_check ? seams_.permanence_check() : plx_const::make_delete_permanence_check();
    const RoadSettings placing = host_.road_settings();
    const DestinationNaming naming{host_.folders(), placing.keep_tree, placing.clash_skip};
    // One object serves the whole run, so folders opened for one file stay held for the next ones.
    ScannedFolders folders(naming.folders, placing.follow_links);

    std::unique_ptr<QProgressDialog> dialog;
    if (total >= GATHER_PROGRESS_MIN) {
        dialog = std::make_unique<QProgressDialog>(plx_i18n::tr("consolidate_title"), plx_i18n::tr("cancel"), 0, total,
                                                   host_.road_parent());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(400);
        // Closing and resetting are turned off because the ZIP step raises the maximum after the
        // loop; reaching the end must not make the dialog vanish before that.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        c.progress_shown = true;
    }
    const bool bar = host_.bulk_begin(total, true);
    road_.yield_turn();
    // Held through the loop and the ZIP step, and let go before the results are updated.
    auto awake = std::make_unique<AwakeHold>(road_);

    std::vector<BatchEntry> entries;
    QHash<QString, FileCheck> verify;
    QHash<QString, LinkIdentity> landed;
    // A file this run makes is taken back by an undo only while it is as made.
    const auto record_made = [&](const QString& made) {
        if (const auto st = a.status(made)) verify.insert(normpath_key(made), FileCheck{st->size, st->mtime});
    };
    QStringList gone;   // moved and recycled sources
    QSet<QString> handled, keeper_there;
    QSet<std::pair<std::uint64_t, std::uint64_t>> handled_ids;   // (device, number) of files with one name
    ZipTodo todo;
    std::int64_t bytes_done = 0;
    const double started = bulk_clock_now();
    const QString dest_key = normpath_key(dest);

    for (int i = 0; i < total; ++i) {
        const Item& item = work[std::size_t(i)];
        const QString& path = item.info->path;
        const QString name = base_name(path);
        if (bar) host_.bulk_step(i + 1);
        if (dialog) {
            // A cancel stops before the next item. What was done so far stays done, and is still
            // recorded for undo and reported below.
            if (dialog->wasCanceled()) {
                c.cancelled = true;
                break;
            }
            // A modal dialog handles events inside setValue once it shows, so
            // the value moves with the label, every 8 items.
            if (i % 8 == 0) {
                dialog->setValue(i);
                BulkProgress p;
                p.done = i;
                p.total = total;
                p.done_b = bytes_done;
                p.total_b = bytes_total;
                p.skipped = c.skipped + c.changed.size() + c.errors.size();
                p.t0 = started;
                dialog->setLabelText(_bulk_progress_line(p));
                QCoreApplication::processEvents();
            }
        }
        try {
            if (item.kind == KIND_EXTRACT) {
                const auto [archive, member] = plx_const::split_key(path);
                const QString member_name = base_name(member.value_or(QString()).replace(u'\\', u'/'));
                const QString unreadable = member_name + QStringLiteral(": could not be read from the archive");
                // The archive is asked again now, since it may have been rewritten after the scan;
                // a member whose size or time differs is skipped as changed.
                const auto ms = plx_archive::member_stat(archive, member.value_or(QString()));
                if (!ms) {
                    c.errors << unreadable;
                    continue;
                }
                if (ms->size != item.info->size ||
                    std::fabs(ms->mtime - item.info->mtime) > plx_const::MTIME_TOLERANCE_SECS) {
                    c.changed << member_name;
                    continue;
                }
                // For a ZIP nothing is extracted yet: the member's key and entry name are noted,
                // and the bytes are read when the ZIP is written.
                if (zip) {
                    todo.emplace_back(path, naming._zip_entry_name(path));
                    bytes_done += size_of(item.info);
                    continue;
                }
                const auto target = naming._dest_for(path, dest);
                if (!target) {
                    ++c.skipped;
                    continue;
                }
                if (!a.extract(path, *target)) {
                    c.errors << unreadable;
                    continue;
                }
                // An entry without a source stands for a file this run made; a moved file's entry
                // names where it came from.
                entries.push_back({std::nullopt, *target});
                record_made(*target);
                ++c.extracted;
                bytes_done += size_of(item.info);
                continue;
            }

            if (_refuse_trimmed_name(path, c.errors)) continue;
            // The file is found in its folder, held open from the scanned
            // root down without following a link below it, and acted on by
            // its name there: a folder on the way swapped for a link cannot
            // lead the act elsewhere.
            OsError held_error;
            const HeldFolder held = folders.hold(folder_part(path), item.info->identity.known(), &held_error);
            const std::optional<PinnedFile> pinned = held ? a.pin(path, held) : std::nullopt;
            if (!pinned) {
                // A missing folder suggests that the whole place is gone, such as an unplugged
                // drive, so the run stops rather than failing on file after file. If the folder is
                // still there, just this file has gone.
                if (!a.folder_exists(folder_part(path))) {
                    c.lost_place = path;
                    break;
                }
                // These two codes mean a link stood on the way, so the file may still exist; it is
                // reported as changed instead of being passed over in silence.
                if (!held && (held_error.code == ELOOP || held_error.code == ENOTDIR)) {
                    PLX_WARNING("[consolidate] %1 lies behind a link below the scanned folder — left where it is", path);
                    c.changed << name;
                }
                continue;   // gone since the scan: nothing to do
            }
            const plx_platform::EntryStatus* const st = &pinned->file;
            // Each file once, whatever path led to it. A file with a single
            // name is known by its number, which every path to it shares;
            // one with more names by where its path really leads.
            if (st->type == plx_platform::EntryType::Regular && st->id.link_count == 1 && st->id.inode != 0) {
                const std::pair<std::uint64_t, std::uint64_t> id{st->id.device, st->id.inode};
                // If two scanned roots lead to the same photo by different paths, the second visit
                // ends here. Otherwise, when copying, the destination would get it twice.
                if (handled_ids.contains(id)) continue;
                handled_ids.insert(id);
            } else {
                const QString real = QFileInfo(path).canonicalFilePath();
                const QString real_key = normpath_key(real.isEmpty() ? path : real);
                if (handled.contains(real_key)) continue;
                handled.insert(real_key);
            }
            // Acting on a folder would carry off or remove all that is in it, so it is refused
            // even if its name matches a scanned file.
            if (st->type == plx_platform::EntryType::Directory) {
                c.errors << name + QStringLiteral(": ") + plx_i18n::tr("delete_failed_is_directory");
                PLX_ERROR("[consolidate] refusing to move or remove %1 — it is a DIRECTORY", path);
                continue;
            }
            // The file the scan saw there, by its identity as well as its size and time.
            const plx_models::FileKey& seen = item.info->identity;
            // A record without an identity passes this part and is judged by size and time alone.
            const bool same_file = !seen.known() || plx_models::FileKey{st->id.device, st->id.inode} == seen;
            const bool same_size = st->size == item.info->size;
            if (!same_file || !same_size || std::fabs(st->mtime - item.info->mtime) > plx_const::MTIME_TOLERANCE_SECS) {
                if (!same_file) PLX_WARNING("[consolidate] %1 is no longer the file the scan saw — skipping it", path);
                c.changed << name;
                // A shift is noted only when the time is the sole difference; the report gets
                // these values together with the names.
                if (same_file && same_size) c.shifts.push_back(st->mtime - item.info->mtime);
                continue;
            }
            // Checked again for each item, because the destination drive can disappear during a
            // long run. A ZIP destination is a file and not a folder, so it is left out.
            if (!zip && !a.folder_exists(dest)) {
                c.lost_place = dest;
                break;
            }

            std::optional<OsError> failure;
            if (item.kind == KIND_RECYCLE) {
                // Copies of a set whose keeper did not reach the destination stay.
                if (!keeper_there.contains(item.keeper_key)) {
                    ++c.left_with_keeper;
                    continue;
                }
                TrashResult sent;
                const FileResult r = plx_const::retry_if_locked(
                    [&] {
                        // The result is kept outside the lambda, so after a retry it holds the
                        // last attempt's answer, including a quarantine path if there was one.
                        sent = a.trash(*pinned, risky(path));
                        return sent.result;
                    },
                    path);
                if (r) {
                    // The second part is the quarantine place and stays empty for a file that went
                    // to the bin; only a quarantined file has a new place whose identity can be
                    // noted.
                    entries.push_back({path, sent.quarantine_path});
                    verify.insert(normpath_key(path), FileCheck{st->size, st->mtime});
                    if (sent.quarantine_path) note_landed(landed, a, *sent.quarantine_path);
                    ++c.recycled;
                    bytes_done += st->size;
                    gone << path;
                    a.log_line(path, QStringLiteral("consolidate"), batch_id, st->size, {});
                } else {
                    failure = r.error();
                }
            } else if (zip) {
                todo.emplace_back(path, naming._zip_entry_name(path));
                bytes_done += st->size;
            } else if (move && host_._path_is_protected(path)) {
                ++c.protected_n;
            } else if (normpath_key(folder_part(path)) == dest_key) {
                ++c.skipped;
                keeper_there.insert(key_of(path));
            } else if (const std::optional<QString> target = naming._dest_for(path, dest); !target) {
                ++c.skipped;
            } else if (!move) {
                if (const FileResult r = a.copy(*pinned, *target); r) {
                    entries.push_back({std::nullopt, *target});
                    record_made(*target);
                    ++c.copied;
                    bytes_done += st->size;
                } else {
                    failure = r.error();
                }
            } else {
                // The target is chosen once, outside the retry, so repeated attempts on a locked
                // file aim at the same name.
                const FileResult r = plx_const::retry_if_locked([&] { return a.move(*pinned, *target); }, path);
                if (r) {
                    entries.push_back({path, *target});
                    // The size and time come from before the move and are stored under the old
                    // path, while the identity is noted under the new one.
                    verify.insert(normpath_key(path), FileCheck{st->size, st->mtime});
                    note_landed(landed, a, *target);
                    ++c.moved;
                    bytes_done += st->size;
                    gone << path;
                    // Marked only after the move succeeded; this is what allows the extras of the
                    // set to leave.
                    keeper_there.insert(key_of(path));
                } else {
                    failure = r.error();
                }
            }
            if (failure) {
                c.errors << name + QStringLiteral(": ") + _removal_reason(*failure);
                // More items would fail the same way on a full disk, so the run stops and is
                // treated as cancelled.
                if (plx_const::is_disk_full(failure->code)) {
                    PLX_WARNING("[consolidate] destination full — stopping");
                    c.cancelled = true;
                    break;
                }
            }
        } catch (...) {
            // An exception costs this one item: it is logged and listed as an input/output error,
            // and the loop goes on.
            PLX_LOG_EXC(plx_log::Level::Warning, "[consolidate] %1 could not be handled", path);
            c.errors << name + QStringLiteral(": ") + _removal_reason(OsError{EIO, 0, path});
        }
    }

    // The ZIP step: written from what was collected, unless the run was cancelled.
    if (!todo.empty()) {
        // Nothing has been written at this point, so a cancelled run makes no ZIP; the error line
        // tells the user why.
        if (c.cancelled) {
            c.errors << plx_i18n::tr("cons_zip_cancelled");
        } else {
            const ZipProgress progress = [&](int done, int steps) {
                if (!dialog) return true;
                if (dialog->wasCanceled()) return false;
                // The ZIP steps extend the same bar. With 200 items and 50 steps the maximum
                // becomes 250, and step 10 shows as 210, so the bar does not jump back.
                dialog->setMaximum(total + steps);
                dialog->setValue(total + done);
                if (done % 4 == 0) QCoreApplication::processEvents();
                return true;
            };
            const int written = _write_photo_zip(dest, todo, c.errors, progress);
            c.copied += written;
            // The ZIP becomes a single undo entry however many photos it holds, and none if no
            // photo was written.
            if (written > 0) {
                entries.push_back({std::nullopt, dest});
                record_made(dest);
            }
        }
    }

    // 2. The end of the run.
    awake.reset();
    if (dialog) dialog->close();
    dialog.reset();
    // Recycled copies are not included: this is the number of photos that reached the destination.
    const int brought = c.moved + c.copied + c.extracted;
    if (bar) host_.bulk_end("bulk_moved", brought);

    // 3. Undo, the results.
    const bool acted = !entries.empty();
    if (acted) {
        auto batch = std::make_shared<DeleteBatch>(std::move(entries));
        batch->verify = std::move(verify);
        batch->landed = std::move(landed);
        batch->log_batch = batch_id;
        UndoStacks& stacks = host_.undo_stacks();
        // The new batch clears the redo stack, since redoing older steps on top of this change
        // could act on files that have moved.
        stacks._push_undo(std::move(batch), wall_now());
        stacks.redo_stack().clear();
        host_.sync_undo_buttons(stacks.can_undo(), stacks.can_redo());
        // The list holds what was planned, not what succeeded, so it may include files that were
        // skipped.
        PhotoList remembered = lists.keepers;
        for (const auto& [p, keeper] : lists.extras) remembered.push_back(p);
        remembered.insert(remembered.end(), lists.archived.begin(), lists.archived.end());
        host_._remember_for_readd(remembered);
        road_.yield_turn();
    }
    // The flag is dropped before the results are redrawn and the report is shown; the exit guard
    // of the caller clears it again later.
    model_._deleting = false;
    if (acted) {
        model_._note_files_changed();
        // Only moved and recycled sources leave the results. Copied and extracted ones are still
        // where the scan found them, so `gone` stays empty for a copy or a ZIP.
        road_._apply_and_render(gone);
    }

    // 4, 5, 6. The report.
    QString text = c.moved > 0 ? tr_n("consolidate_done", brought,
                                      {{"moved", group_num(brought)}, {"recycled", group_num(c.recycled)}})
                               : tr_n("cons_done_saved", brought, {{"n", group_num(brought)}});
    if (c.skipped > 0)
        text += QStringLiteral(" · ") + tr_n("consolidate_skipped", c.skipped, {{"n", group_num(c.skipped)}});
    QStringList blocks;
    if (c.lost_place) {
        QString place = *c.lost_place;
        while (place.size() > 1 && (place.endsWith(u'/') || place.endsWith(u'\\'))) place.chop(1);
        // The trailing separators had to go first because fileName() is empty after one:
        // "/media/card/" gives "card". A bare "/" still gives nothing, so the place is then shown
        // as it was recorded.
        QString last = QFileInfo(place).fileName();
        if (last.isEmpty()) last = *c.lost_place;
        blocks << plx_i18n::tr("cons_drive_gone").replace(QStringLiteral("{names}"), last);
    }
    if (!c.errors.isEmpty())
        blocks << tr_n("del_n_failed", c.errors.size(), {{"n", group_num(c.errors.size())}}) +
                      _listed_with_remainder(c.errors);
    if (!c.changed.isEmpty()) blocks << _skipped_block(c.changed, c.shifts);
    if (c.protected_n > 0) blocks << tr_n("del_n_protected", c.protected_n, {{"n", group_num(c.protected_n)}});
    if (c.unconfirmed > 0) blocks << tr_n("cons_n_unconfirmed", c.unconfirmed, {{"n", group_num(c.unconfirmed)}});
    if (c.left_with_keeper > 0)
        blocks << plx_i18n::trt(QStringLiteral("{n} copies were left in place because the copy kept of their set was "
                                               "not brought over."))
                      .replace(QStringLiteral("{n}"), group_num(c.left_with_keeper));
    // Anything left undone is told in a box that must be closed; a run without remarks gets just a
    // passing toast.
    if (!blocks.isEmpty()) {
        PLX_WARNING("consolidate: %1 error(s), %2 changed-since-scan", c.errors.size(), c.changed.size());
        AskRequest box;
        box.icon = QMessageBox::Information;
        box.title = plx_i18n::tr("done_title");
        box.text = text + QStringLiteral("\n\n") + blocks.join(QStringLiteral("\n\n"));
        host_.road_asker().ask(host_.road_parent(), box);
    } else {
        host_.road_toasts().toast(text, QStringLiteral("success"));
    }
    // The counts are kept after the run; `c` is not used again after this move.
    last_ = std::move(c);
}

// ---- The offers ----------------------------------------------------------------------------------

std::optional<std::pair<std::int64_t, std::int64_t>> Gatherer::_consolidate_offer_counts() {
    // Goes from cheap to costly: a look at the first records, then a few files on disk, then a
    // full count from memory. The result is (files, folders), or nothing when there is no reason
    // to offer a gather.
    try {
        const PhotoList& infos = *model_.scanned_infos;
        if (infos.size() < 2 || host_._scan_roots_lost()) return std::nullopt;
        // Without touching the disk: two real files in two folders among the first records.
        {
            int files = 0;
            QSet<QString> folders;
            const std::size_t n = std::min<std::size_t>(infos.size(), OFFER_RECORD_PROBE);
            // Stops as soon as two files in two folders are seen, so a typical spread-out result
            // costs a handful of records.
            for (std::size_t i = 0; i < n && (files < 2 || folders.size() < 2); ++i) {
                const PhotoPtr& p = infos[i];
                if (!p || is_member_key(p->path)) continue;
                ++files;
                folders.insert(normpath_key(folder_part(p->path)));
            }
            if (files < 2 || folders.size() < 2) return std::nullopt;
        }
        // Two of them still on disk, in two folders.
        {
            FileActions& a = acts();
            int checked = 0, existing = 0;
            QSet<QString> folders;
            for (const PhotoPtr& p : infos) {
                if (existing >= 2 && folders.size() >= 2) break;
                if (!p || is_member_key(p->path)) continue;
                // Limits the disk calls when many files are missing or all of them lie in one
                // folder; without it a slow drive could hold up the window.
                if (checked >= OFFER_EXIST_PROBE) break;
                ++checked;
                if (!a.status(p->path)) continue;
                ++existing;
                folders.insert(normpath_key(folder_part(p->path)));
            }
            if (existing < 2 || folders.size() < 2) return std::nullopt;
        }
        std::int64_t files = 0;
        QSet<QString> folders;
        for (const PhotoPtr& p : infos) {
            if (!p || is_member_key(p->path)) continue;
            ++files;
            // Folding the case of the folder text is enough for a count in a message, and it
            // avoids normalising a path for every record.
            folders.insert(folder_part(p->path).toCaseFolded());
        }
        return std::pair<std::int64_t, std::int64_t>{files, folders.size()};
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "consolidate offer probe failed");
        // A failed probe simply means no offer is made.
        return std::nullopt;
    }
}

bool Gatherer::_nobody_is_here(bool after_scan) {
    // A scheduled scan counts as unattended even if the window is in view.
    if (after_scan && host_._scheduled_scan_context()) return true;
    return host_._window_away();
}

void Gatherer::_ask_consolidate(const QString& text, bool after_scan, bool may_ask) {
    try {
        if (!may_ask || _nobody_is_here(after_scan)) {
            // With nobody to answer, or when asking is not allowed, the offer waits as a warning
            // with a button. The button starts the gather later, and that runs all its own checks
            // again.
            host_._show_warning(text, plx_i18n::tr("after_delete_gather_yes"), [this] { _consolidate_keepers(); });
            return;
        }
        AskRequest box;
        box.icon = QMessageBox::Question;
        box.title = plx_i18n::tr("consolidate_title");
        box.text = text;
        box.buttons = QMessageBox::Yes | QMessageBox::No;
        // No is the default, so a key pressed by chance does not begin a gather.
        box.default_button = QMessageBox::No;
        box.button_texts = {{QMessageBox::Yes, plx_i18n::tr("after_delete_gather_yes")},
                            {QMessageBox::No, plx_i18n::tr("after_delete_gather_no")}};
        if (host_.road_asker().ask(host_.road_parent(), box) == QMessageBox::Yes) _consolidate_keepers();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "consolidate offer failed");
    }
}

void Gatherer::_offer_consolidate_after_delete(int removed_count, bool may_ask) {
    const auto counts = _consolidate_offer_counts();
    if (!counts) return;
    // The text is kept because it is also what the offer is withdrawn by; it has to be the same
    // string that was shown.
    after_delete_offer_ = tr_n("after_delete_gather", counts->first,
                               {{"removed", group_num(removed_count)},
                                {"n", group_num(counts->first)},
                                {"folders", group_num(counts->second)}});
    _ask_consolidate(after_delete_offer_, false, may_ask);
}

void Gatherer::withdraw_after_delete_offer() {
    // An empty text means no offer is pending, so calling this repeatedly does nothing more.
    if (after_delete_offer_.isEmpty()) return;
    host_._withdraw_warning(after_delete_offer_);
    after_delete_offer_.clear();
}

void Gatherer::_offer_consolidate_after_scan() {
    const auto counts = _consolidate_offer_counts();
    if (!counts) return;
    // Unlike the offer after a delete, this text is not stored, so withdrawing the other offer
    // does not touch it.
    _ask_consolidate(tr_n("ss_after_scan_gather", counts->first,
                          {{"n", group_num(counts->first)}, {"folders", group_num(counts->second)}}),
                     true);
}

}  // namespace plx_ui
