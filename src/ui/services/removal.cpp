#include "ui/services/removal.h"

#include "core/budgets.h"
#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "platform/file_rules.h"
#include "platform/folder_guard.h"
#include "platform/kill_point.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "ui/services/path_keys.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/safe_text.h"

#include <QFile>

#include <cerrno>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;
using plx_const::join_path;
using plx_platform::EntryStatus;
using plx_platform::EntryType;
using plx_platform::NativeFile;

namespace {

bool lexists(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

// A refusal of the program's own: logged, and an is-a-directory error that
// names the refused path.
FileResult refuse(const char* area, const char* message, const QString& path) {
    plx_const::_alias_refused(area, message, {path});
    return FileResult(OsError{EISDIR, 0, path});
}

// The name at `path` is still the file this call created.
bool still_ours(const QString& path, const plx_platform::FileIdentity& id) {
    const auto st = plx_platform::entry_status(path, false);
    return st && st->id.device == id.device && st->id.inode == id.inode;
}

void remove_if_ours(const QString& path, const std::optional<plx_platform::FileIdentity>& id) {
    if (id && still_ours(path, *id)) plx_const::remove_our_own_residue(path);
}

// A symbolic link crosses volumes as itself, never as a copy of its target.
FileResult move_link_across(const QString& src, const QString& dst) {
    RemovalSystem& sys = removal_system();
    if (FileResult r = plx_platform::copy_link(src, dst); !r) return r.error().at(dst);
    const auto st = plx_platform::entry_status(dst, false);
    if (FileResult r = sys.remove_source(src); !r) {
        if (st) remove_if_ours(dst, st->id);
        return r.error().at(src);
    }
    return {};
}

// The source of a move named in its open folder: read and removed there,
// whatever its path leads to by then.
struct HeldSource {
    const plx_platform::OpenFolder& folder;
    const QByteArray& name;
};

// The copy of a move across volumes. The copy is made under a temporary
// name beside the destination that never existed before; it is complete, on
// the device and of the source's size before it takes the destination's
// name, and that before the source goes. A kill leaves the source whole and
// at most the temporary, never a partial file under the destination's name.
// On any failure the source is untouched and the copy, while its name still
// holds it, is removed.
FileResult copy_across(const QString& src, const QString& dst, const HeldSource* held = nullptr) {
    RemovalSystem& sys = removal_system();
    OsError err;
    auto source_status = [&](OsError* e) {
        return held ? held->folder.status(held->name, false, e) : plx_platform::entry_status(src, false, e);
    };
    const std::optional<EntryStatus> st = source_status(&err);
    if (!st) return err.at(src);
    if (st->type == EntryType::Symlink) return move_link_across(src, dst);
    // Only files are moved; a folder never reaches here from a removal.
    if (st->type != EntryType::Regular) return OsError{EXDEV, 0, src};

    const QString folder = folder_part(dst);
    plx_const::_sweep_stale_link_temps(folder);   // copies an earlier kill cut short
    const QString temp = plx_const::link_temp_path(folder, plx_const::MOVE_TMP_PREFIX, dst);
    NativeFile in;
    if (FileResult r = held ? held->folder.open_file(held->name, false, &in) : NativeFile::open_read(src, &in); !r)
        return r.error().at(src);
    NativeFile out;
    if (FileResult r = sys.create_exclusive(temp, 0600, &out); !r) return r.error().at(dst);
    std::optional<plx_platform::FileIdentity> ours;
    if (auto made = out.status()) ours = made->id;
    auto fail = [&](const OsError& e, const QString& path) {
        out.close();
        remove_if_ours(temp, ours);
        remove_if_ours(dst, ours);
        return FileResult(e.at(path));
    };
    if (!ours) return fail(OsError{EIO, 0}, dst);   // cannot tell our copy from another file: keep the source

    std::int64_t copied = 0;
    QByteArray chunk;
    for (;;) {
        if (FileResult r = in.read_some(detail::MOVE_COPY_CHUNK, &chunk); !r) return fail(r.error(), src);
        if (chunk.isEmpty()) break;
        if (FileResult r = sys.write(out, chunk.constData(), chunk.size(), dst); !r) return fail(r.error(), dst);
        copied += chunk.size();
        plx_platform::kill_point("move.copying");
    }
    // Keeps the times and permission bits; a file system that cannot store
    // them still holds the data whole.
    plx_platform::set_mode(temp, st->mode & 0777);
    plx_platform::set_times(temp, st->atime, st->mtime);
    if (FileResult r = sys.sync(out, dst); !r) return fail(r.error(), dst);
    const auto source_now = in.status();
    const auto copy_now = out.status();
    if (!source_now || !copy_now || source_now->size != copied || copy_now->size != copied) {
        OsError e{EIO, 0};
        e.message = QStringLiteral("the copy does not match the source's size");
        return fail(e, dst);
    }
    if (FileResult r = out.close(); !r) return fail(r.error(), dst);
    if (FileResult r = sys.rename_into_place(temp, dst); !r) return fail(r.error(), dst);
    if (FileResult r = plx_platform::file_system_rules().sync_folder(folder); !r)
        PLX_DEBUG("[move] could not force the folder of %1 to the device: %2", dst, r.error().text());
    plx_platform::kill_point("move.copied");
    in.close();
    // The name must still hold the file that was copied.
    if (const auto now = source_status(nullptr);
        !now || now->id.device != st->id.device || now->id.inode != st->id.inode) {
        OsError e{EIO, 0};
        e.message = QStringLiteral("the source changed while it was copied");
        return fail(e, src);
    }
    if (FileResult r = held ? sys.remove_source_at(held->folder, held->name, src) : sys.remove_source(src); !r) {
        remove_if_ours(dst, ours);
        return r.error().at(src);
    }
    return {};
}

// The program's own refusals of a file to move.
std::optional<FileResult> refuse_move_of(const QString& src) {
    if (plx_const::is_member_key(src))
        return refuse("move", "refusing to move %1 — it names something INSIDE an archive, which this app never modifies",
                      src);
    if (plx_const::win32_aliased_name(src))
        return refuse("move", "refusing to move %1 — a trailing space or dot means Windows would act on a DIFFERENT file",
                      src);
    return std::nullopt;
}

// What a first rename's answer leaves to do: nothing, an error, or across
// volumes the copy.
FileResult after_rename(const FileResult& r, const QString& src, const QString& dst, const HeldSource* held = nullptr) {
    if (r) return {};
    if (r.error().is_exists()) return r.error().at(dst);
    if (r.error().code != EXDEV) return r.error().at(src);
    return copy_across(src, dst, held);
}

FileResult move_once(const QString& src, const QString& dst) {
    return after_rename(removal_system().rename_no_replace(src, dst), src, dst);
}

// The real system: the open-folder move renames relative to the folders.
class NativeRemovalSystem final : public RemovalSystem {
public:
    FileResult rename_no_replace_at(const plx_platform::OpenFolder& from_folder, const QByteArray& from_name,
                                    const plx_platform::OpenFolder& to_folder, const QByteArray& to_name,
                                    const QString&, const QString&) override {
        return plx_platform::rename_no_replace_at(from_folder, from_name, to_folder, to_name);
    }
    FileResult remove_source_at(const plx_platform::OpenFolder& folder, const QByteArray& name, const QString&) override {
        return folder.remove(name);
    }
};

std::optional<bool> g_ransomware_memo;

}  // namespace

// ---- The real system ----------------------------------------------------------------------

bool RemovalSystem::delete_would_be_permanent(const QString& path) { return plx_const::delete_would_be_permanent(path); }
FileResult RemovalSystem::rename_no_replace(const QString& from, const QString& to) {
    return plx_platform::rename_no_replace(from, to);
}
FileResult RemovalSystem::rename_no_replace_at(const plx_platform::OpenFolder&, const QByteArray&,
                                              const plx_platform::OpenFolder&, const QByteArray&, const QString& from,
                                              const QString& to) {
    return rename_no_replace(from, to);
}
FileResult RemovalSystem::create_exclusive(const QString& path, unsigned mode, NativeFile* out) {
    return NativeFile::create_exclusive(path, mode, out);
}
FileResult RemovalSystem::write(NativeFile& file, const char* data, std::int64_t size, const QString&) {
    return file.write_all(data, size);
}
FileResult RemovalSystem::sync(NativeFile& file, const QString&) { return file.sync(); }
FileResult RemovalSystem::remove_source(const QString& path) { return plx_platform::remove_file(path); }
FileResult RemovalSystem::remove_source_at(const plx_platform::OpenFolder&, const QByteArray&, const QString& path) {
    return remove_source(path);
}
bool RemovalSystem::write_index(const QString& path, const QByteArray& bytes, QString* why) {
    return plx_const::_atomic_write(path, bytes, why);
}
FileResult RemovalSystem::write_intents(const QString& path, const QByteArray& lines) {
    const bool existed = lexists(path);
    NativeFile file;
    if (FileResult r = NativeFile::open_append(path, 0600, &file); !r) return r.error().at(path);
    const auto before = file.status();
    FileResult r = file.write_all(lines);
    if (r) r = file.sync();
    if (!r) {
        if (before) file.truncate(before->size);
        return r.error().at(path);
    }
    if (FileResult c = file.close(); !c) return c.error().at(path);
    // A new file's name on the device too, or the intents may be lost with it.
    if (!existed) plx_platform::file_system_rules().sync_folder(folder_part(path));
    return {};
}
FileResult RemovalSystem::rename_into_place(const QString& temp, const QString& dst) {
    return plx_platform::rename_no_replace(temp, dst);
}

RemovalSystem& removal_system() { return plx_platform::Seam<RemovalSystem>::get<NativeRemovalSystem>(); }

void detail::reset_ransomware_memo() { g_ransomware_memo.reset(); }

// ---- Moves ----------------------------------------------------------------------------------

FileResult _move_file(const QString& src, const QString& dst) {
    if (std::optional<FileResult> refused = refuse_move_of(src)) return *refused;
    return plx_const::retry_if_locked([&] { return move_once(src, dst); }, src);
}

FileResult _move_file_at(const plx_platform::OpenFolder& src_folder, const QByteArray& src_name,
                         const plx_platform::OpenFolder& dst_folder, const QByteArray& dst_name, const QString& src,
                         const QString& dst) {
    if (std::optional<FileResult> refused = refuse_move_of(src)) return *refused;
    // One reference for the retried step, so that it is held without an allocation.
    const struct {
        const plx_platform::OpenFolder& src_folder;
        const QByteArray& src_name;
        const plx_platform::OpenFolder& dst_folder;
        const QByteArray& dst_name;
        const QString& src;
        const QString& dst;
        FileResult operator()() const {
            const HeldSource held{src_folder, src_name};
            return after_rename(removal_system().rename_no_replace_at(src_folder, src_name, dst_folder, dst_name, src, dst),
                                src, dst, &held);
        }
    } once{src_folder, src_name, dst_folder, dst_name, src, dst};
    return plx_const::retry_if_locked([&once] { return once(); }, src);
}

QString unique_dest(const QString& folder, const QString& name) {
    const QString base = base_name(name);
    QString candidate = join_path(folder, base);
    if (!lexists(candidate)) return candidate;
    const auto [stem, ext] = plx_const::splitext(base);
    for (qint64 i = 1;; ++i) {
        candidate = join_path(folder, stem.toString() + u'_' + QString::number(i) + ext.toString());
        if (!lexists(candidate)) return candidate;
    }
}

bool same_volume(const QString& file, const QString& folder) {
    return plx_const::volume_root(file, true) == plx_const::volume_root(folder);
}

namespace {

TrashResult refuse_member(const QString& abs) {
    return {refuse("delete", "refusing to remove %1 — it names something INSIDE an archive, which this app never modifies",
                   abs),
            {}};
}

}  // namespace

TrashResult move_to_trash(const QString& path, bool force_quarantine) {
    // Before the path is made absolute: on Windows that drops the trailing
    // dots and spaces, and the result would name another file.
    if (plx_const::win32_aliased_name(path))
        return {refuse("delete", "refusing to remove %1 — a trailing space or dot means Windows would remove a DIFFERENT file",
                       path),
                {}};
    const QString abs = path_keys().absolute(path);
    if (plx_const::is_member_key(abs)) return refuse_member(abs);
    OsError error;
    const std::optional<plx_platform::OpenFolder> folder = plx_platform::OpenFolder::open(folder_part(abs), &error);
    if (!folder) return {FileResult(error.at(abs)), {}};
    return move_to_trash_at(*folder, QFile::encodeName(base_name(abs)), abs, force_quarantine);
}

TrashResult move_to_trash_at(const plx_platform::OpenFolder& src_folder, const QByteArray& name, const QString& abs,
                             bool force_quarantine, const plx_platform::EntryStatus* own,
                             const plx_platform::EntryStatus* file) {
    const auto st = file ? std::optional<plx_platform::EntryStatus>(*file) : src_folder.status(name, true);
    if (st && st->type == EntryType::Directory)
        return {refuse("delete", "refusing to remove %1 — it is a DIRECTORY, and this app only ever removes files", abs), {}};
    if (plx_const::is_member_key(abs)) return refuse_member(abs);

    RemovalSystem& sys = removal_system();
    if (!force_quarantine && sys.delete_would_be_permanent(abs)) {
        PLX_WARNING("[delete] %1 is larger than the Recycle Bin allows (or the bin is off for that volume) — quarantining "
                    "instead so the file stays recoverable",
                    base_name(abs));
        force_quarantine = true;
    }
    plx_platform::RecycleBin& bin = plx_platform::recycle_bin();
    if (!force_quarantine && bin.available() && !bin.keeps_safely(abs)) {
        PLX_WARNING("[delete] %1: the trash on its volume is open to other users — quarantining instead",
                    base_name(abs));
        force_quarantine = true;
    }
    if (!force_quarantine && bin.available()) {
        const std::int64_t size = st ? st->size : 0;
        const FileResult sent =
            plx_const::retry_if_locked([&] { return bin.send_at(src_folder, name, abs, nullptr, own); }, abs);
        if (!sent) return {sent.error().path.isEmpty() ? FileResult(sent.error().at(abs)) : sent, {}};
        plx_const::note_trashed(plx_const::volume_mount_path(abs, true), size);
        return {FileResult(), {}};
    }

    FileResult moved;
    std::optional<plx_platform::OpenFolder> quarantine;
    for (int attempt = 0; attempt < detail::QUARANTINE_NAME_ATTEMPTS; ++attempt) {
        QString dest;
        // Without its way home on the disk the file does not move.
        if (FileResult r = intend_quarantine(abs, &dest); !r) {
            PLX_WARNING("[delete] %1 stays where it is — where it would go in the quarantine could not be recorded: %2",
                        base_name(abs), r.error().full_text());
            return {FileResult(r.error().at(abs)), {}};
        }
        plx_platform::kill_point("quarantine.intended");
        if (!quarantine) {
            OsError open_error;
            quarantine = plx_platform::OpenFolder::open(folder_part(dest), &open_error);
            if (!quarantine) return {FileResult(open_error.at(folder_part(dest))), {}};
        }
        moved = _move_file_at(src_folder, name, *quarantine, QFile::encodeName(base_name(dest)), abs, dest);
        if (moved) {
            plx_platform::kill_point("quarantine.moved");
            // The folder it left, as the restore will look for it.
            const auto from = src_folder.self_status();
            quarantine_moved(dest, abs, from ? plx_platform::folder_id(*from) : plx_platform::FolderId{});
            return {FileResult(), dest};
        }
        // Taken between its choice and the move: the next free name.
        if (!moved.error().is_exists()) break;
    }
    return {moved, {}};
}

// ---- Wording ----------------------------------------------------------------------------------

bool _refuse_trimmed_name(const QString& path, QStringList& errors) {
    if (!plx_const::win32_aliased_name(path)) return false;
    PLX_WARNING("[remove] refusing '%1' — a trailing space or dot means Windows would act on a DIFFERENT file", path);
    errors << base_name(path) + QStringLiteral(": ") + plx_i18n::tr("err_trimmed_name");
    return true;
}

QString _removal_reason(const OsError& error) {
    // EBUSY and ETXTBSY are POSIX's "in use" as they are; Windows reports a
    // file held open as refused access with error 32 or 33.
    if (error.win_error == 32 || error.win_error == 33 || error.code == EBUSY || error.code == ETXTBSY)
        return plx_i18n::tr("err_in_use");
    const bool permission = error.code == EACCES || error.code == EPERM || error.win_error == 5;
    if (permission && error.win_error == 5 && _ransomware_guard_on()) return plx_i18n::tr("err_ransomware_guard");
    if (permission) return plx_i18n::tr("err_no_permission");
    return _scrub_paths(error.full_text());
}

bool _ransomware_guard_on() {
    if (!g_ransomware_memo) g_ransomware_memo = plx_platform::folder_guard().controlled_folder_access().value_or(0) == 1;
    return *g_ransomware_memo;
}

}  // namespace plx_ui
