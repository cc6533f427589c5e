/*
 * Takes a batch of selected files off the disk by hard link, move, erase, bin or quarantine, and
 * works out beforehand which of them could be linked to a copy that stays. _perform_removals first
 * tables the going files and the copies kept beside them, then runs each card through one lambda
 * that checks it, acts on it and records the act. A card that fails a check is skipped with its
 * reason, while a full disk, a missing folder or the user's stop ends the loop, and the closing
 * steps still run. Link targets carry stamps and digests taken when they were compared, and the
 * removal checks these again just before linking. The functions at the end turn the resulting
 * tally into a receipt key, a bin summary and the question asked when the disk is full.
 */
#include "ui/removal/removal_runner.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "platform/files.h"
#include "i18n/i18n.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/sidecars.h"
#include "ui/services/deletion_log.h"
#include "ui/services/path_keys.h"
#include "ui/services/quarantine_intents.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;
using plx_const::normpath_key;

namespace {

// The copies that stay in the sets of each going file: what a going file is
// checked against. A file in several sets meets the kept copies of each.
QHash<QString, std::vector<const plx_models::PhotoInfo*>> kept_copies(const RemovalRequest& req,
                                                                       const QSet<QString>& going) {
    // The lists hold plain pointers into the request's sets, so the table must not outlive the
    // request. With A and B going from {A, B, C} and A also in {A, D}, A is checked against C and
    // D, and B against C alone.
    QHash<QString, std::vector<const plx_models::PhotoInfo*>> kept;
    for (const plx_models::PhotoSet& set : req.dup_groups) {
        std::vector<QString> going_here;
        std::vector<const plx_models::PhotoInfo*> stays;
        for (const auto& m : set.members) {
            if (!m) continue;
            const QString key = normpath_key(m->path);
            if (going.contains(key)) going_here.push_back(key);
            else stays.push_back(m.get());
        }
        for (const QString& key : going_here) {
            // The entry is made even when nothing stays, so a set that goes whole gives an empty
            // list, and check_kept finds no objection in it.
            auto& list = kept[key];
            for (const auto* k : stays)
                if (std::find(list.begin(), list.end(), k) == list.end()) list.push_back(k);
        }
    }
    return kept;
}

// The identity of the folder a file leaves (the one it is acted on in) and
// of each folder above it by its path, as undo and redo will look for them;
// the folders above a folder already noted are noted already.
void note_folder(QHash<QString, plx_platform::FolderId>& folders, const QString& folder, const HeldFolder& held) {
    const QString clean = QDir::cleanPath(folder);
    if (folders.contains(clean)) return;
    // The identity comes from the held folder itself and not from a second look at its path.
    // Without it nothing is noted, not even the folders above.
    const auto own = held->self_status();
    if (!own) return;
    folders.insert(clean, plx_platform::folder_id(*own));
    // The climb ends at a folder already noted, at one that cannot be read as a directory, or at
    // the root, where folder_part gives back its own argument or nothing.
    for (QString up = folder_part(clean); !up.isEmpty() && !folders.contains(up);) {
        const auto st = plx_platform::entry_status(up, true);
        if (!st || st->type != plx_platform::EntryType::Directory) break;
        folders.insert(up, plx_platform::folder_id(*st));
        const QString next = folder_part(up);
        if (next == up) break;
        up = next;
    }
}

// What the copies that stay say of a going file.
struct KeptVerdict {
    enum { Fine, IsAKeptCopy, NoTwinLeft } what = Fine;
    QString kept;   // the kept copy it is (IsAKeptCopy)
};

// Checks a going file (`found` is what its path names now) against the
// copies that stay in its sets. No kept copy may be that very file, by its
// record or by what its path names now. A file the scan found byte-identical
// to kept copies goes only while one of those still holds that content: as
// the scan saw it (size, time, identity and the ends of both files agreeing),
// or read again whole when its size, time or identity moved (once a batch,
// in `reread`).
KeptVerdict check_kept(FileActions& act, const std::vector<const plx_models::PhotoInfo*>& kept,
                       plx_models::FileKey found, const PinnedFile& source, const RemovalCard& card,
                       const QHash<QString, QString>& md5s, QHash<QString, std::optional<QString>>& reread) {
    // Runs parallel to the kept list, index by index. An entry stays empty for a member key, which
    // is not looked up as a path on the disk, and for a copy whose status could not be read.
    std::vector<std::optional<plx_platform::EntryStatus>> now(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!plx_const::is_member_key(kept[i]->path)) now[i] = act.status(kept[i]->path);
    // This pass covers all kept copies before any twin is looked for, since the twin pass returns
    // at the first good witness and could miss a later copy that is the going file itself. Inode 0
    // is taken as no identity, so two files without one do not match each other.
    for (std::size_t i = 0; i < kept.size(); ++i)
        if ((kept[i]->identity.known() && kept[i]->identity == found) ||
            (now[i] && now[i]->id.inode != 0 && plx_models::FileKey{now[i]->id.device, now[i]->id.inode} == found))
            return {KeptVerdict::IsAKeptCopy, kept[i]->path};

    // Without a digest from the scan the file was not matched by content, so no twin is demanded
    // of it.
    const QString digest = md5s.value(card.path);
    if (digest.isEmpty()) return {};
    bool has_twin = false;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const plx_models::PhotoInfo* k = kept[i];
        // Copies with another digest, or none, are no witnesses. If none of the kept copies shares
        // the digest, has_twin stays false and the file may go.
        if (md5s.value(k->path) != digest) continue;
        has_twin = true;
        if (!plx_const::is_member_key(k->path)) {
            // A twin that is gone or is no longer a regular file cannot vouch for the content, but
            // the next one still may.
            if (!now[i] || now[i]->type != plx_platform::EntryType::Regular) continue;
            const bool moved = now[i]->size != k->size ||
                               std::abs(now[i]->mtime - k->mtime) > plx_const::MTIME_TOLERANCE_SECS ||
                               (k->identity.known() && plx_models::FileKey{now[i]->id.device, now[i]->id.inode} != k->identity);
            if (moved) {
                // A failed read is stored too, as an empty value, so a copy that cannot be read is
                // not tried again for each later card that leans on it.
                auto it = reread.find(k->path);
                if (it == reread.end()) it = reread.insert(k->path, plx_const::file_md5(k->path));
                if (!*it || **it != digest) continue;
            }
        }
        // Only a clear "no" rules the twin out. An empty answer lets it stand on the checks above,
        // and for a member key on the scan's digest alone.
        const std::optional<bool> same = act.twin_witness(source, k->path, k->size);
        if (same && !*same) continue;
        return {};
    }
    // Getting here with has_twin set means each twin was tried and failed, so the going file may
    // be the last holder of its content.
    return has_twin ? KeptVerdict{KeptVerdict::NoTwinLeft, {}} : KeptVerdict{};
}

// The case-folded real path (links resolved), else the plain key. A file
// that is no link is its real folder plus its name: folders are resolved
// once per batch (a deep folder costs a status call per level).
class PhysicalKeys {
public:
    // Two spellings of one file, say through a linked folder and directly, give the same key, and
    // so do a link and the file it points to.
    QString of(const QString& source) {
        const auto own = plx_platform::entry_status(source, false);
        QString real;
        if (own && own->type == plx_platform::EntryType::Symlink) {
            real = QFileInfo(source).canonicalFilePath();
        } else {
            const QString folder = folder_part(source);
            auto it = folders_.find(folder);
            // canonicalFilePath gives an empty string for a folder that does not resolve. That
            // answer is kept as well, and each file in such a folder falls back to its plain key.
            if (it == folders_.end()) it = folders_.insert(folder, QFileInfo(folder).canonicalFilePath());
            // Gone already (an earlier card's removal): its folder still resolves.
            if (!it->isEmpty()) real = QDir(*it).filePath(base_name(source));
        }
        if (real.isEmpty()) return normpath_key(source);
        return path_case_fold(real, host_path_rule());
    }

private:
    QHash<QString, QString> folders_;
};

// Steady time measures the gap between event pumps, which a change of the system clock must not
// stretch or shrink. Wall time is only used for the start time shown with the progress.
double default_steady() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
double default_wall() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Next means go on with the following card, whether this one was removed or skipped. Stop ends the
// whole batch.
enum class Flow { Next, Stop };

}  // namespace

// The caller owns the actions and progress objects in env, and a null one is replaced by the
// service actions or a quiet progress. Each card ends up removed, skipped or not reached, and
// out.removed lists only files whose act succeeded.
RemovalOutcome _perform_removals(const RemovalRequest& req, const RemovalEnvironment& env) {
    FileActions& act = env.actions ? *env.actions : service_file_actions();
    QuietProgress quiet;
    RemovalProgress& progress = env.progress ? *env.progress : quiet;
    const auto steady = env.steady_seconds ? env.steady_seconds : std::function<double()>(default_steady);
    const auto wall = env.wall_seconds ? env.wall_seconds : std::function<double()>(default_wall);

    RemovalOutcome out;
    if (env.quiesce_thumbnails) env.quiesce_thumbnails();
    // The retry budget for locked files is shared by the whole batch, so it is reset here and not
    // for each card.
    plx_const::reset_lock_retry_budget();

    // Cards that name a member key are dropped here, so the totals, the progress and the pending
    // list at the end count only the rest. The pointers refer to the request's own cards.
    std::vector<const RemovalCard*> cards;
    cards.reserve(req.cards.size());
    for (const RemovalCard& c : req.cards)
        if (!plx_const::is_member_key(c.path)) cards.push_back(&c);

    const QString batch_id = new_log_batch();
    QSet<QString> going;
    std::int64_t bytes_total = 0;
    for (const RemovalCard* c : cards) {
        going.insert(normpath_key(c->path));
        // A negative size counts as nothing, so it cannot pull the total below the bytes of the
        // other cards.
        bytes_total += std::max<std::int64_t>(0, c->size);
    }
    // The set-up of a batch of thousands takes a few turns of the window's
    // events, not one long stretch.
    progress.pump();
    // Needs the complete going set: a file missing from it would be taken for a copy that stays.
    const QHash<QString, std::vector<const plx_models::PhotoInfo*>> kept_of = kept_copies(req, going);
    progress.pump();

    const int total = int(cards.size());
    // Quarantine intents go to the disk a group at a time, and the index
    // takes the batch's origins once, at its end.
    std::optional<QuarantineBatch> quarantine;
    // Opened for every route but the move, since a card of a link batch without a link target
    // falls through to the bin or quarantine.
    if (!req.move_route) {
        QStringList sources;
        sources.reserve(total);
        for (const RemovalCard* c : cards) sources << path_keys().absolute(c->path);
        progress.pump();
        quarantine.emplace(sources);
    }
    progress.begin(total);
    const double started_at = wall();
    // Switched off again after the loop. The loop is left by break and not by return, so a stopped
    // batch gets there too.
    plx_const::keep_system_awake(true);

    QHash<QString, FileCheck> verify;
    QHash<QString, LinkIdentity> link_ids;
    QSet<QString> linked, erased, seen_physical, touched;
    std::optional<plx_platform::OsError> disk_full;
    std::optional<QString> drive_gone;
    // Counts skipped cards that appear in neither the changed nor the failed list, so the progress
    // can add them to its figure of files not removed.
    int vanished_and_clashed = 0;
    FolderNames folder_names;
    PhysicalKeys physical_keys;
    ScannedFolders folders(req.naming.folders, req.links_followed);
    // Kept copies whose size or time moved since the scan, read whole once.
    QHash<QString, std::optional<QString>> reread;
    double last_pump = steady();

    auto fail_line = [&](const QString& source, const QString& reason) {
        out.failures << base_name(source) + QStringLiteral(": ") + reason;
    };
    auto changed = [&](const QString& source, const QString& why) {
        PLX_WARNING("[delete] %1 %2 — skipping it", source, why);
        out.changed << base_name(source);
    };
    // An error of the act itself: the file stays, a full disk stops the batch.
    auto act_failed = [&](const QString& source, const plx_platform::OsError& e) {
        fail_line(source, _removal_reason(e));
        PLX_WARNING("[delete] batch %1: %2 could not be removed: %3", batch_id, source, e.full_text());
        // The error may carry an errno value, a Windows code or both, and either can show that the
        // disk is full. Any further file would likely meet the same error, so the batch stops and
        // the error is kept for the caller.
        if (plx_const::is_disk_full(e.code) || (e.win_error && plx_const::is_disk_full_windows(e.win_error))) {
            disk_full = e;
            PLX_WARNING("[remove] destination full after %1 files — stopping the batch", out.removed.size());
            return Flow::Stop;
        }
        return Flow::Next;
    };

    // Runs the checks, then exactly one of four routes, then the bookkeeping. Every early return
    // leaves before the bookkeeping, so nothing may be added to out.removed or the tally ahead of
    // the act.
    auto process = [&](const RemovalCard& card) -> Flow {
        if (_refuse_trimmed_name(card.path, out.failures)) return Flow::Next;
        const QString source = path_keys().absolute(card.path);
        // The key is noted before the other checks, so a second card for the same file is passed
        // over even when the first one was refused. Otherwise one file could be acted on or
        // reported twice.
        if (const QString phys = physical_keys.of(source); seen_physical.contains(phys)) return Flow::Next;
        else seen_physical.insert(phys);

        if (env.is_protected) {
            const std::optional<bool> prot = env.is_protected(source);
            // No answer is treated like a protected file: it stays, but it is listed as a failure
            // because the test itself did not work.
            if (!prot) {
                PLX_WARNING("[delete] could not test protection for %1", source);
                fail_line(source, plx_i18n::tr("del_protected_reason"));
                return Flow::Next;
            }
            if (*prot) {
                ++out.counters.protected_skipped;
                PLX_WARNING("[delete] %1 is protected — left in place", source);
                return Flow::Next;
            }
        }

        // The file is found in its folder, held open from here to the act: a
        // folder on the way swapped for a link cannot lead the act elsewhere.
        // Without the scan's identity of the file, no link on the way is
        // taken at all.
        const QString folder = folder_part(source);
        plx_platform::OsError st_error;
        // The second argument tells whether links on the way may be accepted. That is allowed only
        // with a known identity, because the comparison further down then shows whether the path
        // led to the same file.
        const HeldFolder held = folders.hold(folder, card.identity.known(), &st_error);
        std::optional<PinnedFile> pinned = held ? act.pin(source, held, &st_error) : std::nullopt;
        // The failure is sorted from the widest cause to the narrowest: the folder is gone, the
        // folder cannot be held, the file cannot be opened, the file is missing. Testing for a
        // missing file first would report a whole unplugged drive as vanished files, one by one.
        if (!pinned) {
            // A held folder may be one unplugged meanwhile: its path tells.
            if (!act.folder_exists(folder)) {
                drive_gone = source;
                PLX_WARNING("[delete] the folder holding %1 is gone — stopping the batch after %2 file(s)", source,
                            out.removed.size());
                return Flow::Stop;
            }
            if (!held) {
                // ELOOP and ENOTDIR are what opening a folder without following links reports when
                // a link is in the way. Such a card is listed as changed, not as an error of the
                // removal.
                if (st_error.code == ELOOP || st_error.code == ENOTDIR) {
                    changed(source, card.identity.known()
                                        ? QStringLiteral("lies behind a link below the scanned folder, which the "
                                                         "removal does not follow")
                                        : QStringLiteral("lies behind a link, and the scan did not record which file "
                                                         "it was"));
                    return Flow::Next;
                }
                return act_failed(source, st_error.at(source));
            }
            // The folder is there but the file is not, so something else removed it. It is only
            // counted, since there is nothing left to act on.
            if (!st_error.is_missing()) return act_failed(source, st_error.at(source));
            PLX_WARNING("[delete] %1 vanished before it could be removed — skipping it", source);
            ++out.counters.vanished_before_removal;
            ++vanished_and_clashed;
            return Flow::Next;
        }
        const plx_platform::EntryStatus& st = pinned->file;
        const plx_models::FileKey found{st.id.device, st.id.inode};
        // A different identity means another file now stands under the same name, even if its size
        // and time happen to agree.
        if (card.identity.known() && found != card.identity) {
            changed(source, QStringLiteral("is no longer the file the scan saw"));
            return Flow::Next;
        }
        // The time has a tolerance but the size has none.
        if (st.size != card.size || std::abs(st.mtime - card.mtime) > plx_const::MTIME_TOLERANCE_SECS) {
            changed(source, QStringLiteral("changed since the scan (size %1->%2, mtime %3->%4)")
                                .arg(card.size)
                                .arg(st.size)
                                .arg(card.mtime, 0, 'f', 3)
                                .arg(st.mtime, 0, 'f', 3));
            // Collects the signed shift in seconds when only the time differs. A file scanned at
            // 1000 and now at 4600 adds 3600, if that is beyond the tolerance, so a shift common
            // to many files can be told from real edits.
            if (st.size == card.size) out.counters.skipped_shifts.push_back(st.mtime - card.mtime);
            return Flow::Next;
        }
        const QString key = normpath_key(source);
        const auto kept_at = kept_of.constFind(key);
        // A file that is in no set has no entry and skips this check, as there is no copy to hold
        // it against.
        if (kept_at != kept_of.cend()) {
            const KeptVerdict verdict = check_kept(act, *kept_at, found, *pinned, card, req.scanned_md5, reread);
            if (verdict.what == KeptVerdict::IsAKeptCopy) {
                changed(source, QStringLiteral("is the same file as %1, which stays").arg(verdict.kept));
                return Flow::Next;
            }
            if (verdict.what == KeptVerdict::NoTwinLeft) {
                PLX_WARNING("[delete] %1 has no kept copy with the same content left — skipping it", source);
                out.no_twin << base_name(source);
                return Flow::Next;
            }
        }
        // Stands ahead of all routes, so neither a move nor the bin can take a folder with all it
        // holds.
        if (st.type == plx_platform::EntryType::Directory) {
            PLX_ERROR("[delete] refusing to remove %1 — it is a DIRECTORY, and this app only ever removes files", source);
            fail_line(source, plx_i18n::tr("delete_failed_is_directory"));
            return Flow::Next;
        }
        // Before what cannot be undone, the whole content against the scan's.
        const QString digest = req.scanned_md5.value(card.path);
        auto same_content = [&]() {
            // Without a digest from the scan there is nothing to compare, and the file passes on
            // its size, time and identity alone.
            if (digest.isEmpty()) return true;
            const std::optional<QString> now = act.digest(*pinned);
            if (now && *now == digest) return true;
            changed(source, QStringLiteral("no longer holds the content the scan saw"));
            return false;
        };

        // Written before the act, while the scan's values are at hand. The sidecar step further
        // down adds to the same table through a pointer.
        verify.insert(key, FileCheck{card.size, card.mtime});
        note_folder(out.batch.folders, folder, held);
        // An inode of 0 gives no identity to record. The link count is raised to at least 1, since
        // the file has the one name it was found under.
        if (st.id.inode != 0)
            link_ids.insert(key, LinkIdentity{st.id.device, st.id.inode, std::max<std::uint64_t>(1, st.id.link_count)});

        QString word = req.action;
        std::optional<QString> destination;
        // Points into the request's table. It stays null when the batch is no link batch or no
        // matching copy was found for this file, and the card then takes one of the other routes.
        const LinkTarget* target = nullptr;
        if (req.link_targets)
            if (auto it = req.link_targets->constFind(key); it != req.link_targets->cend()) target = &it.value();

        if (target) {
            // Only what was compared is linked: both files as they were when
            // their digests matched (a fresh look just before the act), and
            // that digest the scan's.
            const std::optional<PinnedFile> now = act.pin(source, held);
            // Compares with the stamp taken before the digest was read, so a write during or after
            // that reading shows up here.
            if (!now || stamp_of(now->file) != target->source_stamp) {
                changed(source, QStringLiteral("changed after its digest was compared"));
                return Flow::Next;
            }
            // The two files can match each other and still differ from the scan, if both were
            // changed in the same way since.
            if (!digest.isEmpty() && target->source_digest != digest) {
                changed(source, QStringLiteral("no longer holds the content the scan saw"));
                return Flow::Next;
            }
            const auto keeper_now = act.status(target->keeper);
            if (!keeper_now || stamp_of(*keeper_now) != target->keeper_stamp) {
                changed(source, QStringLiteral("has a kept copy (%1) that changed or went").arg(target->keeper));
                return Flow::Next;
            }
            // Linked, the file would be that user's: theirs to rewrite.
            if (!keeper_now->owned_by_current_user) {
                PLX_WARNING("[delete] %1 is not replaced with a link: the kept copy %2 belongs to another user", source,
                            target->keeper);
                fail_line(source, plx_i18n::tr("link_keeper_not_yours_reason"));
                return Flow::Next;
            }
            // The link is made against the pin just taken, not the earlier one, so the act works
            // on the very file whose stamp was compared.
            if (!act.link(target->keeper, *now)) {
                fail_line(source, plx_i18n::tr("link_failed_reason"));
                return Flow::Next;
            }
            // The second half of an entry tells where the content is now: the kept copy here, the
            // new path after a move, the quarantine path, or nothing when it was erased or went to
            // the bin.
            out.batch.entries.push_back({source, target->keeper});
            linked.insert(key);
            // The charge is booked under the source path, because the link now stands there and no
            // other place received the file.
            out.batch.charged_by_dst.insert(source, card.size);
            word = QStringLiteral("linked");
        } else if (req.move_route) {
            // Looked at again for each card, since the destination may be unplugged in the middle
            // of a batch. Without this, each remaining card would fail with an error of its own.
            if (!act.folder_exists(req.move_dest)) {
                drive_gone = req.move_dest;
                PLX_WARNING("[delete] the destination %1 is gone — stopping the batch after %2 file(s)", req.move_dest,
                            out.removed.size());
                return Flow::Stop;
            }
            // Finding a free name and moving are two steps, and another program can take the name
            // in between. Each such clash asks for a new name, and the last allowed attempt
            // reports the error. With a limit of 3, the third clash, at attempt 2, is the one that
            // fails the card.
            for (int attempt = 0;; ++attempt) {
                const std::optional<QString> dest = req.naming._dest_for(source, req.move_dest);
                if (!dest) {
                    PLX_WARNING("[delete] %1: the name is already taken in %2 and the clash policy is skip — leaving it "
                                "where it is",
                                source, req.move_dest);
                    ++out.counters.clash_skipped;
                    ++vanished_and_clashed;
                    return Flow::Next;
                }
                const FileResult moved = act.move(*pinned, *dest);
                if (moved) {
                    // Set only after the move succeeded, since the sidecars follow to this
                    // destination.
                    destination = dest;
                    break;
                }
                // Taken between the naming and the move: never replaced.
                if (!moved.error().is_exists() || attempt + 1 >= detail::QUARANTINE_NAME_ATTEMPTS)
                    return act_failed(source, moved.error());
            }
            out.batch.entries.push_back({source, destination});
            out.batch.charged_by_dst.insert(*destination, card.size);
            note_landed(out.batch.landed, act, *destination);
            word = QStringLiteral("moved");
        } else if (req.secure_delete && !(req.force_quarantine && req.quarantine_chosen)) {
            // Reached when secure delete is on, unless quarantine is both forced and chosen.
            // Forcing it alone does not prevent the erase.
            if (!same_content()) return Flow::Next;
            // Reading the whole content can take long, so the file is looked up anew and compared
            // with the first look. A write or a swap during that reading stops the erase.
            if (const auto now = act.pin(source, held); !now || stamp_of(now->file) != stamp_of(st)) {
                changed(source, QStringLiteral("changed after it was checked"));
                return Flow::Next;
            }
            if (!plx_const::erase_removed(act.erase(*pinned))) {
                fail_line(source, plx_i18n::tr("erase_failed_reason"));
                return Flow::Next;
            }
            // The empty second half marks a file that cannot be brought back from anywhere.
            out.batch.entries.push_back({source, std::nullopt});
            erased.insert(key);
            word = QStringLiteral("erased");
        } else {
            // The call decides between bin and quarantine, and a quarantine path in its result is
            // the sign that the file went there and not to the bin.
            const TrashResult sent = act.trash(*pinned, req.force_quarantine);
            if (!sent.ok()) return act_failed(source, sent.error());
            out.batch.entries.push_back({source, sent.quarantine_path});
            word = QStringLiteral("recycled");
            // The batch asked for links but this file had no target, so it was put away like any
            // other. The count lets the caller tell the user.
            if (req.action == u"linked") ++out.counters.link_fallbacks;
            if (sent.quarantine_path) {
                word = QStringLiteral("quarantined");
                out.batch.charged_by_dst.insert(*sent.quarantine_path, card.size);
                note_landed(out.batch.landed, act, *sent.quarantine_path);
                ++out.counters.rerouted_to_quarantine;
            }
            destination = sent.quarantine_path;
        }

        out.removed << source;
        ++out.tally[word];
        out.bytes_done += card.size;
        // The set keeps the folder list free of repeats, and the list keeps the order in which the
        // folders were first touched.
        if (!touched.contains(folder)) {
            touched.insert(folder);
            out.touched_folders << folder;
        }
        const QString group = req.set_fields ? req.set_fields->value(key) : QString();
        // The file is already gone at this point, so a log line that could not be written is
        // counted and does not turn the removal into a failure.
        if (!act.log_line(source, word, batch_id, card.size, group)) ++out.counters.unlogged_removals;
        // Comes after the main file, so a file that was refused keeps its sidecars. They get a
        // destination only on the move route and otherwise follow the word, which says what became
        // of the main file.
        SidecarRun sidecars{source,   held,
                            req.move_route ? destination : std::nullopt,
                            req.move_route, req.force_quarantine || word == u"quarantined",
                            word,     batch_id,
                            &verify,  env.is_protected,
                            &folder_names};
        out.counters.sidecars_taken += _take_sidecars_along(sidecars, out.batch, out.failures, act);
        return Flow::Next;
    };

    const DeletionLogHold log_hold;
    for (int i = 0; i < total; ++i) {
        // Sent before card i is handled, so i is the number of cards already done. At i = 4 of 10,
        // with one changed, one failed and one vanished, it reports 4 of 10 and 3 left in place.
        const RemovalTick tick{i, total, out.bytes_done, bytes_total,
                               int(out.changed.size() + out.failures.size()) + vanished_and_clashed, started_at};
        const RemovalProgress::Answer answer = progress.tick(tick);
        if (answer == RemovalProgress::Answer::Stop) {
            PLX_WARNING("[delete] stopped by the sidebar Stop after %1 of %2 files", i, total);
            out.stop = RemovalStop::Stopped;
            break;
        }
        if (answer == RemovalProgress::Answer::Cancel) {
            PLX_WARNING("[delete] cancelled in the progress dialog after %1 of %2 files", i, total);
            out.stop = RemovalStop::Cancelled;
            break;
        }
        // Every 8 files, and by time as well: one slow file (a copy across
        // volumes, an erase) must not hold the window for long.
        if (i % PUMP_EVERY_FILES == 0 || steady() - last_pump >= PUMP_EVERY_SECONDS) {
            progress.pump();
            last_pump = steady();
        }
        if (process(*cards[std::size_t(i)]) == Flow::Stop) {
            // Stop is returned only after disk_full or drive_gone was set, so an empty disk_full
            // means the source folder or the destination is gone.
            out.stop = disk_full ? RemovalStop::DiskFull : RemovalStop::DriveGone;
            break;
        }
    }

    // The bin is flushed and the quarantine batch closed before the progress is told of the end,
    // so the work both put off is done by then.
    act.flush_bin();
    quarantine.reset();
    plx_const::keep_system_awake(false);
    progress.finish(int(out.removed.size()), req.move_route);

    // The loop was the last to use these tables, so they are moved into the batch. The disk_full
    // value is copied, because it is tested once more below.
    DeleteBatch& b = out.batch;
    b.verify = std::move(verify);
    b.link_ids = std::move(link_ids);
    b.linked = std::move(linked);
    b.erased = std::move(erased);
    b.log_batch = batch_id;
    b.log_action = req.action;
    b.disk_full = disk_full;
    b.drive_gone = drive_gone;
    // A batch in which nothing was removed, failed or changed leaves no summary line.
    if (!out.removed.isEmpty() || !out.failures.isEmpty() || !out.changed.isEmpty()) {
        QStringList routes;
        // Gives the routes as pairs such as "moved=3", joined by commas.
        for (auto it = out.tally.cbegin(); it != out.tally.cend(); ++it) routes << it.key() + u'=' + QString::number(it.value());
        QStringList dests;
        if (req.move_route && !req.move_dest.isEmpty()) dests << req.move_dest;
        if (out.tally.contains(QStringLiteral("quarantined")) || req.action == u"quarantined")
            dests << plx_const::QUARANTINE_DIR();
        PLX_INFO("[remove] batch %1 %2 removed=%3 failed=%4 changed=%5 routes=%6 dest=%7", batch_id, req.action,
                 out.removed.size(), out.failures.size(), out.changed.size(), routes.join(u','),
                 dests.isEmpty() ? QStringLiteral("-") : dests.join(QStringLiteral(" | ")));
    }
    if (disk_full) {
        // Everything not removed counts as pending, so cards that were skipped or refused before
        // the disk filled up are offered again along with those not reached. The pointers are
        // guarded and turn null if a card's widget is destroyed meanwhile.
        QSet<QString> removed_keys;
        for (const QString& p : out.removed) removed_keys.insert(normpath_key(p));
        QList<QPointer<QObject>> pending;
        for (const RemovalCard* c : cards)
            if (!removed_keys.contains(normpath_key(c->path))) pending << c->card;
        b.disk_full_pending = pending;
    }
    return out;
}

// ---- Link targets ---------------------------------------------------------------------------

LinkTargets _link_targets_for(const std::vector<RemovalCard>& selected, const std::vector<plx_models::PhotoSet>& shown,
                              FileActions* actions) {
    // Returns a target only for files whose full content matches a staying copy right now. A file
    // left out of the table is no error: the removal puts it away by another route.
    FileActions& act = actions ? *actions : service_file_actions();
    QHash<QString, const plx_models::PhotoSet*> set_of;
    // The first set holding a key wins.
    for (const plx_models::PhotoSet& set : shown)
        for (const auto& m : set.members)
            if (m && !set_of.contains(normpath_key(m->path))) set_of.insert(normpath_key(m->path), &set);

    QSet<QString> going;
    for (const RemovalCard& c : selected) going.insert(normpath_key(c.path));

    struct Digest {
        std::optional<QString> md5;
        std::optional<FileStamp> stamp;   // taken before the digest was read
    };
    QHash<QString, Digest> digests;
    auto digest_of = [&](const QString& path) -> const Digest& {
        auto it = digests.find(path);
        if (it != digests.end()) return it.value();
        Digest d;
        if (const auto st = act.status(path)) {
            // The stamp must come before the reading. If the file is written to meanwhile, the
            // stamp is the older one, and the comparison at the time of the removal refuses the
            // link.
            d.stamp = stamp_of(*st);
            d.md5 = plx_const::file_md5(path);
        }
        // A file that could not be read is stored with an empty digest, so it is not read again
        // for each copy it is compared with.
        return digests.insert(path, d).value();
    };

    LinkTargets targets;
    for (const RemovalCard& c : selected) {
        const QString key = normpath_key(c.path);
        const auto set = set_of.constFind(key);
        if (set == set_of.cend()) continue;
        const QString source = path_keys().absolute(c.path);
        const auto st = act.status(source);
        if (!st) continue;
        // A copy of another user's is taken only when no copy of the user's
        // own qualifies; the removal then refuses it and says why.
        std::optional<LinkTarget> theirs_only;
        // The cheap tests come first and the digests last, so a whole file is read only when a
        // copy of equal size stays and a link between the two is possible.
        for (const auto& m : (*set)->members) {
            if (!m) continue;
            const QString mkey = normpath_key(m->path);
            if (going.contains(mkey) || plx_const::is_member_key(m->path)) continue;
            // A copy that is already the same physical file is passed over, as a link to it would
            // change nothing.
            if (!plx_const::hard_link_possible(m->path, source) || plx_const::same_physical_file(m->path, source)) continue;
            const auto mst = act.status(m->path);
            if (!mst || mst->size != st->size) continue;
            // One copy of another user's is enough to fall back on, so further ones are skipped
            // before their content is read.
            if (theirs_only && !mst->owned_by_current_user) continue;
            // Copies: the second look-up may grow the table and move the first.
            const Digest mine = digest_of(source);
            const Digest theirs = digest_of(m->path);
            if (!mine.md5 || !theirs.md5 || *mine.md5 != *theirs.md5) continue;
            // Both stamps are set here, since digest_of fills in a digest only after it has a
            // stamp.
            const LinkTarget target{m->path, *theirs.stamp, *mine.stamp, *mine.md5};
            if (!mst->owned_by_current_user) {
                theirs_only = target;
                continue;
            }
            // Clears the fallback, which would otherwise replace the user's own copy after the
            // loop.
            theirs_only.reset();
            targets.insert(key, target);
            break;
        }
        if (theirs_only) targets.insert(key, *theirs_only);
    }
    return targets;
}

// Tells from the scan's records which files could be linked, without reading any content itself:
// md5_of supplies the digests. The entries of going must already be in normpath_key form, because
// they are compared with such keys as they are.
QSet<QString> _linkable_by_scan(const QStringList& going, const std::vector<plx_models::SetPtr>& shown,
                                const std::function<QString(const QString& path)>& md5_of) {
    const QSet<QString> goes(going.begin(), going.end());
    QHash<QString, const plx_models::PhotoSet*> set_of;
    QHash<QString, plx_models::PhotoPtr> record_of;
    for (const plx_models::SetPtr& set : shown) {
        if (!set) continue;
        for (const auto& m : set->members) {
            if (!m) continue;
            const QString key = normpath_key(m->path);
            if (!goes.contains(key) || set_of.contains(key)) continue;
            set_of.insert(key, set.get());   // the first set holding a key wins
            record_of.insert(key, m);
        }
    }
    QSet<QString> out;
    for (const QString& key : going) {
        const plx_models::PhotoSet* set = set_of.value(key);
        const plx_models::PhotoPtr mine = record_of.value(key);
        if (!set || !mine || plx_const::is_member_key(mine->path)) continue;
        const QString digest = md5_of(mine->path);
        // An empty digest means the content is unknown. Two unknown files would compare as equal,
        // so the file is left out.
        if (digest.isEmpty()) continue;
        for (const auto& m : set->members) {
            if (!m || goes.contains(normpath_key(m->path)) || plx_const::is_member_key(m->path)) continue;
            // The size is compared first, which spares asking for a digest that could not match.
            if (m->size != mine->size || md5_of(m->path) != digest) continue;
            if (!plx_const::hard_link_possible(m->path, mine->path) || plx_const::same_physical_file(m->path, mine->path))
                continue;
            out.insert(key);
            break;
        }
    }
    return out;
}

// ---- Receipt and bin ------------------------------------------------------------------------

QString _receipt_key(bool move_route, bool force_quarantine, const QMap<QString, int>& tally, bool bin_available) {
    // The order decides for mixed batches. One erased file among nine recycled ones gives the
    // erase receipt, as that part cannot be undone. Three linked files alone give the link
    // receipt, but with a recycled one beside them the text is that of the bin, or of the
    // quarantine if that is forced or there is no bin.
    if (move_route) return QStringLiteral("foot_receipt_move");
    if (tally.value(QStringLiteral("erased")) > 0) return QStringLiteral("foot_receipt_erase");
    if (tally.value(QStringLiteral("linked")) > 0 && tally.value(QStringLiteral("recycled")) == 0 &&
        tally.value(QStringLiteral("quarantined")) == 0)
        return QStringLiteral("foot_receipt_link");
    if (force_quarantine || !bin_available || tally.value(QStringLiteral("quarantined")) > 0)
        return QStringLiteral("foot_receipt_quar");
    return QStringLiteral("foot_receipt_bin");
}

// An empty tally counts as the bin, so only a batch known to have gone elsewhere answers no.
bool _batch_used_the_bin(const QMap<QString, int>& tally) {
    return tally.isEmpty() || tally.value(QStringLiteral("recycled")) > 0;
}

// Adds up the bins of the volumes the removed files came from, asking each volume once. The upper
// case makes "c:" and "C:" one root.
QString _bin_state_line(const QStringList& removed_paths) {
    QSet<QString> seen;
    QStringList roots;
    for (const QString& p : removed_paths) {
        const QString root = plx_const::volume_mount_path(p, true).toUpper();
        if (root.isEmpty() || seen.contains(root)) continue;
        seen.insert(root);
        roots << root;
    }
    roots.sort();
    bool answered = false;
    std::int64_t bytes = 0, items = 0;
    for (const QString& root : roots) {
        const plx_const::BinCounts counts = plx_const::recycle_bin_counts(root);
        // A volume that gives only one of the two figures, or none, is left out whole, so the
        // count and the size cover the same bins.
        if (!counts.bytes || !counts.items) continue;
        answered = true;
        bytes += *counts.bytes;
        items += *counts.items;
    }
    // Distinguishes bins that could not be asked, which give no line, from bins that answered with
    // zero items.
    if (!answered) return {};
    return plx_i18n::tr_n("bin_state", items,
                          {{"n", plx_i18n::group_num(items)}, {"size", plx_const::human_size(bytes)}});
}

// Returns "undo", "elsewhere" or "leave", and the caller carries out the choice. Both byte counts
// come from the caller, and only the free space is measured here.
QString _ask_disk_full(Asker& asker, QWidget* parent, int moved_count, std::int64_t moved_bytes,
                       std::int64_t pending_bytes, const std::optional<QString>& destination) {
    std::int64_t free = 0;
    // Converts units of 2^30 bytes into bytes, so 1.5 becomes 1610612736. Without a destination
    // the free space stays 0, and the whole pending size is shown as missing.
    if (destination && !destination->isEmpty()) free = std::int64_t(plx_const::available_disk_gb(*destination) * 1073741824.0);
    AskRequest box;
    box.icon = QMessageBox::Warning;
    box.title = plx_i18n::tr("df_title");
    box.text = moved_count > 0
                   ? plx_i18n::tr_n("df_moved", moved_count,
                                    {{"n", plx_i18n::group_num(moved_count)},
                                     {"size", plx_const::human_size(moved_bytes)},
                                     {"dest", destination.value_or(QStringLiteral("?"))}})
                   : plx_i18n::tr("df_moved_none");
    // The shortfall is pending minus free: 700 pending with 300 free lacks 400. It is held at 0,
    // because space may have been freed since the error.
    box.informative = plx_i18n::tr("df_strip")
                          .replace(QStringLiteral("{need}"), plx_const::human_size(pending_bytes))
                          .replace(QStringLiteral("{free}"), plx_const::human_size(free))
                          .replace(QStringLiteral("{short}"),
                                   plx_const::human_size(std::max<std::int64_t>(0, pending_bytes - free)));
    // Without a moved file there is nothing to put back: that button is left out.
    box.buttons = QMessageBox::Retry | QMessageBox::Ok;
    if (moved_count > 0) box.buttons |= QMessageBox::Yes;
    box.default_button = QMessageBox::Ok;
    box.button_texts = {{QMessageBox::Yes, plx_i18n::tr("df_undo")},
                        {QMessageBox::Retry, plx_i18n::tr("df_elsewhere")},
                        {QMessageBox::Ok, plx_i18n::tr("df_leave")}};
    const QMessageBox::StandardButton answer = asker.ask(parent, box);
    if (answer == QMessageBox::Yes && moved_count > 0) return QStringLiteral("undo");
    if (answer == QMessageBox::Retry) return QStringLiteral("elsewhere");
    // Any other answer, such as a closed dialog, counts as leaving things as they are, so no file
    // is moved without a clear choice.
    return QStringLiteral("leave");
}

}  // namespace plx_ui
