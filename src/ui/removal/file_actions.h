#pragma once
// Every act of the removal on the user's files, and every look at them, as
// one interface: the services by default; tests wrap it to fail any step or
// to change the disk between two steps.
//
// GUI thread, like the removal loop. No call throws; failures are values.

#include "core/file_ops.h"
#include "platform/file_identity.h"
#include "platform/held_folders.h"
#include "ui/services/delete_batch.h"
#include "ui/services/removal.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace plx_ui {

// What identifies a file's content for the removal: when any part differs,
// the file is not the one that was verified.
struct FileStamp {
    std::int64_t size = 0;
    double mtime = 0.0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stamp_of(const plx_platform::EntryStatus& st);

// A folder held open while the files in it are checked and acted on, so a
// folder swapped for a link meanwhile cannot lead an act elsewhere.
using HeldFolder = std::shared_ptr<const plx_platform::OpenFolder>;

// One file as it was found in its held folder just before an act: the act
// names it by `name` in `folder`, never by `path` again.
struct PinnedFile {
    HeldFolder folder;
    QByteArray name;                   // its name there, as the system stores it
    QString path;                      // the absolute path it stands for (texts, records)
    plx_platform::EntryStatus own;     // the name's own status (a link is not followed)
    plx_platform::EntryStatus file;    // the file it leads to: `own`, or a link's target
    bool is_link() const { return own.type == plx_platform::EntryType::Symlink; }
};

class FileActions {
public:
    virtual ~FileActions() = default;
    // The entry at `path` (links followed), or nothing with *error set.
    virtual std::optional<plx_platform::EntryStatus> status(const QString& path, OsError* error = nullptr);
    virtual bool folder_exists(const QString& folder);
    // Quick signatures of the copy and its exact twin: equal, different, or
    // nothing when either cannot be read now.
    virtual std::optional<bool> twin_witness(const QString& path, std::int64_t size, const QString& twin,
                                             std::int64_t twin_size);
    virtual TrashResult trash(const QString& path, bool force_quarantine);
    // Never replaces: "exists" when `dst` is taken.
    virtual FileResult move(const QString& src, const QString& dst);
    // A copy with times and permission bits; never replaces.
    virtual FileResult copy(const QString& src, const QString& dst);
    // An archive member written to `dst`; never replaces.
    virtual FileResult extract(const QString& member_key, const QString& dst);
    // Replaces `target` by a hard link to `keeper`.
    virtual bool link(const QString& keeper, const QString& target);
    virtual plx_const::EraseResult erase(const QString& path);
    virtual bool log_line(const QString& path, const QString& action, const QString& batch, std::int64_t size,
                          const QString& group);
    // One record per path in one write; answers the paths left unrecorded.
    virtual QStringList log_lines(const QStringList& paths, const QString& action, const QString& batch);

    // ---- Acts on a file held in its folder ----
    // The entry `path` names in `folder` (which holds its folder), with what
    // it leads to; nothing with *error set (missing, or a dangling link).
    virtual std::optional<PinnedFile> pin(const QString& path, const HeldFolder& folder, OsError* error = nullptr);
    // The MD5 of the pinned file read through its folder; nothing when it
    // cannot be read whole or is no longer the pinned file.
    virtual std::optional<QString> digest(const PinnedFile& file);
    // The same answer as twin_witness for the pinned file, read through its
    // folder, each file opened once: false when the twin is gone or a
    // folder, or is that very file by any name; nothing when either cannot
    // be read now (or the name holds another file by now).
    virtual std::optional<bool> twin_witness(const PinnedFile& file, const QString& twin, std::int64_t twin_size);
    virtual TrashResult trash(const PinnedFile& file, bool force_quarantine);
    // Never replaces: "exists" when `dst` is taken.
    virtual FileResult move(const PinnedFile& file, const QString& dst);
    // A copy of the pinned file, read through its folder, at `dst`, as
    // copy() makes one; fails (ESTALE) when the name holds another file by now.
    virtual FileResult copy(const PinnedFile& file, const QString& dst);
    // The same into the folder `into` holds, under the name of `dst` (the
    // path it stands for there): the folder is not reached by its path again.
    virtual FileResult move(const PinnedFile& file, const HeldFolder& into, const QString& dst);
    // Replaces the pinned name by a hard link to `keeper`.
    virtual bool link(const QString& keeper, const PinnedFile& file);
    // Erases the pinned file, only while the name still holds it.
    virtual plx_const::EraseResult erase(const PinnedFile& file);
    // Has what the bin recorded in this batch forced to the device, without
    // waiting for it.
    virtual void flush_bin();
};

// The folder at the absolute `folder`, held open: reached as the path leads
// (links on the way followed), or with `without_links` refusing any link on
// the way. Nothing with *error set.
HeldFolder hold_folder(const QString& folder, bool without_links, OsError* error = nullptr);

// The folders of files a scan found, held open for a batch of acts on them.
// A folder under a scanned root is reached from that root (its path as the
// user named it) one name at a time, never through a link below the root
// unless the scan followed linked folders; the folder of a file the scan
// recorded no identity of is reached from "/" without following any link; a
// folder outside every root (the folder list changed since the scan) as its
// path leads, the file's identity then telling whether it is the file the
// scan saw. Folders held stay held for the batch's next files.
class ScannedFolders {
public:
    ScannedFolders(const QStringList& roots, bool links_followed);
    // Nothing with *error set (ELOOP or ENOTDIR: a link on the way).
    HeldFolder hold(const QString& folder, bool identity_known, OsError* error = nullptr);

private:
    plx_platform::FolderChain below_roots_;
    plx_platform::FolderChain without_links_;
    plx_platform::FolderChain as_path_leads_;
};

// The services' own acts (move_to_trash, _move_file, make_hard_link,
// secure_erase, log_deletion).
FileActions& service_file_actions();

// Records in `landed` (an undo batch's) which file now lies at
// `destination` (moved or quarantined), so that undo takes back only that
// file.
void note_landed(QHash<QString, LinkIdentity>& landed, FileActions& act, const QString& destination);

}  // namespace plx_ui
