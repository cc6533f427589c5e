#include "ui/removal/sidecars.h"

#include "core/companions.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/removal/file_actions.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QSet>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;

const QHash<QString, QString>* FolderNames::names_of(const QString& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        std::optional<QHash<QString, QString>> names;
        QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
        if (dir.exists()) {
            names.emplace();
            QDirIterator walk(dir.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (walk.hasNext()) {
                walk.next();
                const QString name = walk.fileName();
                names->insert(name.toLower(), name);
            }
        }
        it = folders_.insert(folder, std::move(names));
    }
    return it.value() ? &*it.value() : nullptr;
}

std::vector<std::pair<QString, QString>> _sidecars_of(const QString& source, const QString& destination,
                                                      FolderNames* names) {
    std::vector<std::pair<QString, QString>> pairs;
    const QString folder = folder_part(source);
    FolderNames fresh;
    const QHash<QString, QString>* by_lower = (names ? names : &fresh)->names_of(folder);
    if (!by_lower) return pairs;
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString old_name = base_name(source);
    const QString old_stem = plx_const::splitext(old_name).first.toString();
    const QString new_name = base_name(destination);
    const QString new_stem = plx_const::splitext(new_name).first.toString();
    QString new_folder = folder_part(destination);
    if (new_folder.isEmpty()) new_folder = folder;
    QSet<QString> taken;
    for (const plx_const::CompanionName& candidate : plx_const::companion_basenames(old_name)) {
        const QString lower = candidate.name.toLower();
        const auto found = by_lower->constFind(lower);
        if (found == by_lower->cend() || taken.contains(lower) || lower == old_name.toLower()) continue;
        const QString& on_disk = found.value();
        // Only regular files that are still there.
        const auto st = plx_platform::entry_status(dir.filePath(on_disk), false);
        if (!st || st->type != plx_platform::EntryType::Regular) continue;
        taken.insert(lower);
        const QString ending = on_disk.mid(candidate.wrapped ? old_name.size() : old_stem.size());
        const QString renamed = (candidate.wrapped ? new_name : new_stem) + ending;
        pairs.emplace_back(dir.filePath(on_disk), QDir(new_folder).filePath(renamed));
    }
    return pairs;
}

int _take_sidecars_along(const SidecarRun& run, DeleteBatch& batch, QStringList& failures, FileActions& actions) {
    if (run.action != u"moved" && run.action != u"recycled" && run.action != u"quarantined") return 0;
    const auto pairs =
        _sidecars_of(run.source, run.move_route && run.destination ? *run.destination : run.source, run.names);
    int taken = 0;
    for (const auto& [old_path, new_path] : pairs) {
        if (run.is_protected) {
            const std::optional<bool> prot = run.is_protected(old_path);
            if (!prot || *prot) continue;
        }
        std::int64_t size = -1;
        if (const auto st = actions.status(old_path)) {
            size = st->size;
            if (run.verify) run.verify->insert(plx_const::normpath_key(old_path), FileCheck{st->size, st->mtime});
        }
        const QString name = base_name(old_path);
        if (run.move_route) {
            if (actions.status(new_path) || plx_platform::entry_status(new_path, false)) {
                failures << name + QStringLiteral(": ") + plx_i18n::tr("rename_no_name");
                continue;
            }
            if (FileResult r = actions.move(old_path, new_path); !r) {
                failures << name + QStringLiteral(": ") +
                                (r.error().is_exists() ? plx_i18n::tr("rename_no_name") : _removal_reason(r.error()));
                continue;
            }
            batch.entries.push_back({old_path, new_path});
            note_landed(batch.landed, actions, new_path);
        } else {
            const TrashResult sent = actions.trash(old_path, run.force_quarantine);
            if (!sent.ok()) {
                failures << name + QStringLiteral(": ") + _removal_reason(sent.error());
                continue;
            }
            batch.entries.push_back({old_path, sent.quarantine_path});
            if (sent.quarantine_path) note_landed(batch.landed, actions, *sent.quarantine_path);
        }
        ++taken;
        if (!actions.log_line(old_path, run.action, run.log_batch, size, {}))
            PLX_DEBUG("[delete] the sidecar %1 went without its log line", name);
    }
    return taken;
}

}  // namespace plx_ui
