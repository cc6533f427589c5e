/*
 * Finds the sidecars that belong to a file and sends them after it once the file has been moved,
 * recycled or quarantined. A per-folder name cache narrows the possible companion names to those
 * listed, and each hit is then checked in the held folder, because the cache may be older than the
 * disk. The resulting path pairs drive the second stage, which pins each sidecar, moves or trashes
 * it, and records it in the batch that undo and redo work from. A sidecar that fails is reported
 * and skipped, and the rest still go.
 */
#include "ui/removal/sidecars.h"

#include "core/companions.h"
#include "core/log.h"
#include "core/native_name.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/folder_listing.h"
#include "ui/services/removal.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;

// A failed read is stored as an empty optional, so an unlistable folder is not tried again during
// this object's life; a failed self_status stores nothing. The pointer leads into the hash, so use
// it before a listing of another folder is inserted.
const FolderNames::Listing* FolderNames::listing_of(const plx_platform::OpenFolder& folder) {
    const auto self = folder.self_status();
    if (!self) return nullptr;
    const std::pair<quint64, quint64> id{self->id.device, self->id.inode};
    auto it = folders_.find(id);
    if (it == folders_.end()) {
        std::optional<Listing> names;
        if (const auto listing = plx_platform::FolderListing::read(folder)) {
            names.emplace();
            for (std::size_t i = 0; i < listing->size(); ++i) {
                // A name its text does not give back is never acted on.
                const QByteArrayView raw = listing->name(i);
                if (!plx_const::native_name_round_trips(raw)) continue;
                const QString name = QFile::decodeName(raw.toByteArray());
                // Names that differ only in case share one key: with A.xmp and a.xmp in a folder,
                // the one read last is kept.
                names->by_lower.insert(name.toLower(), name);
            }
            names->sorted.reserve(std::size_t(names->by_lower.size()));
            for (auto n = names->by_lower.keyBegin(); n != names->by_lower.keyEnd(); ++n) names->sorted.push_back(*n);
            std::sort(names->sorted.begin(), names->sorted.end());
        }
        it = folders_.insert(id, std::move(names));
    }
    return it.value() ? &*it.value() : nullptr;
}

const QHash<QString, QString>* FolderNames::names_of(const plx_platform::OpenFolder& folder) {
    const Listing* listing = listing_of(folder);
    return listing ? &listing->by_lower : nullptr;
}

// Cheap test before any companion names are built. Answering true for an unlistable folder only
// sends the caller on to names_of, which returns null for it.
bool FolderNames::others_begin_with(const plx_platform::OpenFolder& folder, const QString& prefix, const QString& own) {
    const Listing* listing = listing_of(folder);
    if (!listing) return true;
    // Sorting puts names with a common prefix side by side. For prefix "img_1" and own
    // "img_1.jpg", the search lands on img_1.jpg, passes over it, and answers true at img_1.xmp.
    for (auto it = std::lower_bound(listing->sorted.begin(), listing->sorted.end(), prefix);
         it != listing->sorted.end() && it->startsWith(prefix); ++it)
        if (*it != own) return true;
    return false;
}

std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination,
                                                      const HeldFolder& held, FolderNames* names) {
    std::vector<std::pair<QString, QString>> pairs;
    if (!held) return pairs;
    const QString folder = folder_part(source);
    FolderNames fresh;
    FolderNames& listed = names ? *names : fresh;
    const QString old_name = base_name(source);
    const QString old_stem = plx_const::splitext(old_name).first.toString();
    // Every companion's name begins with the file's stem: a folder with no
    // other name so begun has none, whatever the list of endings.
    if (!listed.others_begin_with(*held, old_stem.toLower(), old_name.toLower())) return pairs;
    const QHash<QString, QString>* by_lower = listed.names_of(*held);
    if (!by_lower) return pairs;
    const QString new_name = base_name(destination);
    const QString new_stem = plx_const::splitext(new_name).first.toString();
    QString new_folder = folder_part(destination);
    // A destination given as a bare name means the same folder as the source.
    if (new_folder.isEmpty()) new_folder = folder;
    QSet<QString> taken;
    for (const plx_const::CompanionName& candidate : plx_const::companion_basenames(old_name)) {
        const QString lower = candidate.name.toLower();
        const auto found = by_lower->constFind(lower);
        // Two candidates can come to the same lower-cased name; `taken` keeps one file from being
        // paired twice, and the last test keeps the file from being its own sidecar.
        if (found == by_lower->cend() || taken.contains(lower) || lower == old_name.toLower()) continue;
        const QString& on_disk = found.value();
        // Only regular files that are still there, in the held folder.
        const auto st = held->status(QFile::encodeName(on_disk), false);
        if (!st || st->type != plx_platform::EntryType::Regular) continue;
        taken.insert(lower);
        // Cut from the name on disk, so the ending keeps its case. For IMG_1.JPG going to
        // IMG_2.JPG, the wrapped IMG_1.JPG.xmp becomes IMG_2.JPG.xmp, and IMG_1.xmp becomes
        // IMG_2.xmp.
        const QString ending = on_disk.mid(candidate.wrapped ? old_name.size() : old_stem.size());
        const QString renamed = (candidate.wrapped ? new_name : new_stem) + ending;
        pairs.emplace_back(plx_const::join_path(folder, on_disk), plx_const::join_path(new_folder, renamed));
    }
    return pairs;
}

std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination,
                                                      FolderNames* names) {
    const QString folder = folder_part(source);
    return _sidecars_of(source, destination, hold_folder(folder.isEmpty() ? QStringLiteral(".") : folder, false), names);
}

int _take_sidecars_along(const SidecarRun& run, DeleteBatch& batch, QStringList& failures, FileActions& actions) {
    if (run.action != u"moved" && run.action != u"recycled" && run.action != u"quarantined") return 0;
    if (!run.folder) return 0;
    const auto pairs =
        _sidecars_of(run.source, run.move_route && run.destination ? *run.destination : run.source, run.folder, run.names);
    int taken = 0;
    for (const auto& [old_path, new_path] : pairs) {
        if (run.is_protected) {
            const std::optional<bool> prot = run.is_protected(old_path);
            if (!prot || *prot) continue;
        }
        const QString name = base_name(old_path);
        // Looked at and acted on in the file's held folder: a folder swapped
        // since the file left cannot lead a sidecar's act elsewhere.
        const std::optional<PinnedFile> side = actions.pin(old_path, run.folder);
        if (!side || side->is_link() || side->file.type != plx_platform::EntryType::Regular) continue;
        // Kept now for the log line, which is written after the file has left this path.
        const std::int64_t size = side->file.size;
        // Undo falls back on this size and time when no landed identity was recorded, and redo
        // uses them to refuse a file that changed.
        if (run.verify) run.verify->insert(plx_const::normpath_key(old_path), FileCheck{side->file.size, side->file.mtime});
        if (run.move_route) {
            if (actions.status(new_path) || plx_platform::entry_status(new_path, false)) {
                failures << name + QStringLiteral(": ") + plx_i18n::tr("rename_no_name");
                continue;
            }
            // The name can still be taken after the check above, so an exists error gets the same
            // wording.
            if (FileResult r = actions.move(*side, new_path); !r) {
                failures << name + QStringLiteral(": ") +
                                (r.error().is_exists() ? plx_i18n::tr("rename_no_name") : _removal_reason(r.error()));
                continue;
            }
            batch.entries.push_back({old_path, new_path});
            // The identity at the new path lets undo tell this file from a later one that took its
            // name.
            note_landed(batch.landed, actions, new_path);
        } else {
            const TrashResult sent = actions.trash(*side, run.force_quarantine);
            if (!sent.ok()) {
                failures << name + QStringLiteral(": ") + _removal_reason(sent.error());
                continue;
            }
            // The destination stays empty unless the file ended up in the quarantine, which can
            // happen without being forced.
            batch.entries.push_back({old_path, sent.quarantine_path});
            if (sent.quarantine_path) note_landed(batch.landed, actions, *sent.quarantine_path);
        }
        ++taken;
        // The sidecar has already gone, so a failed log line neither lowers the count nor adds a
        // failure.
        if (!actions.log_line(old_path, run.action, run.log_batch, size, {}))
            PLX_DEBUG("[delete] the sidecar %1 went without its log line", name);
    }
    return taken;
}

}  // namespace plx_ui
