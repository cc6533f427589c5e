/*
 * Carries out the removal's acts on files, in two families: acts by path, which forward to the
 * services, and acts on a pinned file, which reach it by name through a folder held open. The
 * usual order is to hold the folder, pin the file in it, check it, then act on the pin. Reads of a
 * pinned file compare the opened file's device and inode with those noted at pinning, so a name
 * that has since been given to another file is noticed. Failures come back as values.
 */
#include "ui/removal/file_actions.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/md5.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "platform/recycle_bin.h"
#include "ui/removal/copy_out.h"
#include "core/probes.h"
#include "ui/services/deletion_log.h"

#include <QFile>

#include <cerrno>

#include <algorithm>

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
    // The paths are recorded by one call with one answer, so a failure reports the whole list as
    // unrecorded.
    return log_deletions(paths, action, batch) ? QStringList{} : paths;
}

std::optional<PinnedFile> FileActions::pin(const QString& path, const HeldFolder& folder, OsError* error) {
    PinnedFile out;
    out.folder = folder;
    out.path = path;
    out.name = QFile::encodeName(plx_const::base_name(path));
    // The first look does not follow a link, so `own` describes the name itself. For an ordinary
    // file `file` is the same status and no second look is needed.
    const auto own = folder->status(out.name, false, error);
    if (!own) return std::nullopt;
    out.own = *own;
    out.file = *own;
    if (out.is_link()) {
        // This look follows the link, so a dangling link ends here and is not pinned.
        const auto target = folder->status(out.name, true, error);
        if (!target) return std::nullopt;
        out.file = *target;
    }
    return out;
}

std::optional<QString> FileActions::digest(const PinnedFile& file) {
    if (file.is_link()) return std::nullopt;
    plx_platform::NativeFile in;
    if (!file.folder->open_file(file.name, false, &in)) return std::nullopt;
    const auto st = in.status();
    // The identity is read from the opened file, not from the name: whatever happens to the name
    // afterwards, the bytes hashed below belong to the file that was compared.
    if (!st || st->id.device != file.file.id.device || st->id.inode != file.file.id.inode) return std::nullopt;
    plx_const::Md5 md5;
    QByteArray chunk;
    for (;;) {
        if (!in.read_some(1 << 20, &chunk)) return std::nullopt;
        // An empty chunk after a successful read is the end of the file; a failed read returns
        // above, so a partly read file never yields a digest.
        if (chunk.isEmpty()) break;
        md5.update(chunk);
    }
    return md5.hexdigest();
}

std::optional<bool> FileActions::twin_witness(const PinnedFile& file, const QString& twin, std::int64_t twin_size) {
    // A link, or a twin inside an archive, cannot be compared through two plain open files here,
    // so the path version answers.
    if (file.is_link() || plx_const::is_member_key(twin)) return twin_witness(file.path, file.file.size, twin, twin_size);
    // Without its twin the copy may be the last one left: never "go on".
    plx_platform::NativeFile theirs;
    if (!plx_platform::NativeFile::open_read(twin, &theirs)) {
        // A failed open is split in two: a twin that is missing or is a folder gives a firm "no",
        // while one that is there but cannot be opened gives "unknown".
        const auto st = plx_platform::entry_status(twin, true);
        if (!st || st->type == plx_platform::EntryType::Directory) return false;
        return std::nullopt;
    }
    plx_platform::NativeFile mine;
    if (!file.folder->open_file(file.name, false, &mine)) return std::nullopt;
    const auto my_st = mine.status();
    const auto their_st = theirs.status();
    if (!my_st || !their_st || my_st->id.device != file.file.id.device || my_st->id.inode != file.file.id.inode)
        return std::nullopt;
    // The same device and number mean the twin is this very file under another path or hard link,
    // so it does not count as a second copy.
    if (their_st->id.device == my_st->id.device && their_st->id.inode == my_st->id.inode) return false;
    // The quick signature's bytes, compared as they are: the head, and the
    // tail of a file longer than two heads as the scan recorded it.
    const std::int64_t head = std::max<std::int64_t>(plx_const::QUICK_SIG_HEAD, 4096);
    // Each read asks for no more than the file holds: a short read then
    // needs no second call to find the end.
    QByteArray a, b;
    // The lower bound of 1 keeps the request above zero for an empty file. Files of unequal size
    // below one head give buffers of unequal length, which the comparison below turns into
    // "different".
    if (!mine.read_at(0, std::clamp<std::int64_t>(my_st->size, 1, head), &a) ||
        !theirs.read_at(0, std::clamp<std::int64_t>(their_st->size, 1, head), &b))
        return std::nullopt;
    if (a != b) return false;
    // With a head of 4096 bytes, a recorded size of 8192 needs no tail, while 8193 reads the last
    // 4096 bytes of the file as it is now. A file that has shrunk below one head fails.
    auto tail = [&](const plx_platform::NativeFile& f, std::int64_t recorded, std::int64_t now, QByteArray* out) {
        if (recorded <= 2 * head) return true;
        return now >= head && f.read_at(now - head, head, out) && out->size() == head;
    };
    a.clear();
    b.clear();
    if (!tail(mine, file.file.size, my_st->size, &a) || !tail(theirs, twin_size, their_st->size, &b)) return false;
    // If one recorded size calls for a tail and the other does not, one buffer is full and the
    // other empty, so the answer is false. If neither does, both are empty and the equal heads
    // decide.
    return a == b;
}

TrashResult FileActions::trash(const PinnedFile& file, bool force_quarantine) {
    return move_to_trash_at(*file.folder, file.name, file.path, force_quarantine, &file.own, &file.file);
}

FileResult FileActions::move(const PinnedFile& file, const QString& dst) {
    OsError error;
    // The destination folder is opened once and the move then names the file inside it. A folder
    // that cannot be opened is reported against `dst`.
    const auto to = plx_platform::OpenFolder::open(plx_const::folder_part(dst), &error);
    if (!to) return FileResult(error.at(dst));
    return _move_file_at(*file.folder, file.name, *to, QFile::encodeName(plx_const::base_name(dst)), file.path, dst);
}

FileResult FileActions::move(const PinnedFile& file, const HeldFolder& into, const QString& dst) {
    return _move_file_at(*file.folder, file.name, *into, QFile::encodeName(plx_const::base_name(dst)), file.path, dst);
}

FileResult FileActions::copy(const PinnedFile& file, const QString& dst) {
    // A link is read as the path leads: a folder walk that followed links found it so.
    if (file.is_link()) return copy(file.path, dst);
    plx_platform::NativeFile in;
    if (FileResult r = file.folder->open_file(file.name, false, &in); !r) return r.error().at(file.path);
    const auto st = in.status();
    // The file opened must still be the pinned one; otherwise the copy would hold content nobody
    // checked.
    if (!st || st->id.device != file.file.id.device || st->id.inode != file.file.id.inode)
        return OsError{ESTALE, 0, file.path};
    return copy_out_file(in, file.path, dst);
}

bool FileActions::link(const QString& keeper, const PinnedFile& file) {
    return plx_const::make_hard_link_at(keeper, *file.folder, file.name, file.path);
}

plx_const::EraseResult FileActions::erase(const PinnedFile& file) {
    // The name's own identity is handed over, not that of a link's target, to tell whether the
    // name still holds what was pinned.
    return plx_const::secure_erase_at(*file.folder, file.name, file.path, file.own.id);
}

void FileActions::flush_bin() {
    // On a thread of the bin's own: the window goes on meanwhile.
    if (FileResult r = plx_platform::recycle_bin().flush(false); !r)
        PLX_WARNING("[delete] the bin's records could not be forced to the disk: %1", r.error().text());
}

HeldFolder hold_folder(const QString& folder, bool without_links, OsError* error) {
    std::optional<plx_platform::OpenFolder> open = without_links ? plx_platform::OpenFolder::open_without_links(folder, error)
                                                                 : plx_platform::OpenFolder::open(folder, error);
    if (!open) return nullptr;
    // Shared ownership keeps the folder open as long as any pinned file still refers to it.
    return std::make_shared<const plx_platform::OpenFolder>(std::move(*open));
}

// The chain for folders outside the roots gets an empty root list and follows links.
ScannedFolders::ScannedFolders(const QStringList& roots, bool links_followed)
    : below_roots_(roots, links_followed), as_path_leads_({}, true) {}

HeldFolder ScannedFolders::hold(const QString& folder, bool identity_known, OsError* error) {
    // Without a recorded identity a swapped file could not be recognised later, so the strictest
    // way in is taken, even for a folder under a scanned root.
    if (!identity_known) return without_links_.hold(folder, error);
    if (below_roots_.root_of(folder).isEmpty()) return as_path_leads_.hold(folder, error);
    return below_roots_.hold(folder, error);
}

FileActions& service_file_actions() {
    static FileActions actions;
    return actions;
}

void note_landed(QHash<QString, LinkIdentity>& landed, FileActions& act, const QString& destination) {
    // A file number of 0 identifies nothing, so no entry is made for it, nor for a destination
    // that cannot be read.
    if (const auto st = act.status(destination); st && st->id.inode != 0)
        landed.insert(plx_const::normpath_key(destination), LinkIdentity{st->id.device, st->id.inode, 1});
}

}  // namespace plx_ui
