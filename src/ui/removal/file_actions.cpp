#include "ui/removal/file_actions.h"

#include "core/file_identity.h"
#include "ui/removal/copy_out.h"
#include "core/probes.h"
#include "ui/services/deletion_log.h"

namespace plx_ui {

FileStamp stamp_of(const plx_platform::EntryStatus& st) { return {st.size, st.mtime, st.id.device, st.id.inode}; }

std::optional<plx_platform::EntryStatus> FileActions::status(const QString& path, OsError* error) {
    return plx_platform::entry_status(path, true, error);
}

bool FileActions::folder_exists(const QString& folder) {
    const auto st = plx_platform::entry_status(folder, true);
    return st && st->type == plx_platform::EntryType::Directory;
}

std::optional<bool> FileActions::twin_witness(const QString& path, std::int64_t size, const QString& twin,
                                              std::int64_t twin_size) {
    return plx_const::exact_twin_witness(path, size, twin, twin_size);
}

TrashResult FileActions::trash(const QString& path, bool force_quarantine) { return move_to_trash(path, force_quarantine); }
FileResult FileActions::move(const QString& src, const QString& dst) { return _move_file(src, dst); }
FileResult FileActions::copy(const QString& src, const QString& dst) { return copy_out_file(src, dst); }
FileResult FileActions::extract(const QString& member_key, const QString& dst) {
    return extract_member_to(member_key, dst);
}
bool FileActions::link(const QString& keeper, const QString& target) { return plx_const::make_hard_link(keeper, target); }
plx_const::EraseResult FileActions::erase(const QString& path) { return plx_const::secure_erase(path); }
bool FileActions::log_line(const QString& path, const QString& action, const QString& batch, std::int64_t size,
                           const QString& group) {
    return log_deletion(path, action, batch, size, group);
}
QStringList FileActions::log_lines(const QStringList& paths, const QString& action, const QString& batch) {
    return log_deletions(paths, action, batch) ? QStringList{} : paths;
}

FileActions& service_file_actions() {
    static FileActions actions;
    return actions;
}

void note_landed(QHash<QString, LinkIdentity>& landed, FileActions& act, const QString& destination) {
    if (const auto st = act.status(destination); st && st->id.inode != 0)
        landed.insert(plx_const::normpath_key(destination), LinkIdentity{st->id.device, st->id.inode, 1});
}

}  // namespace plx_ui
