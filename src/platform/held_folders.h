#pragma once
// Folders reached one name at a time from a folder the user chose, each step
// opened without following a symbolic link and held open while it is used,
// so that acts on a name inside one reach the folder that was meant: another
// user who swaps a folder on the way for a link (or for another folder of
// theirs) between a look and an act leads nothing elsewhere.
//
//     FolderChain chain(scanned_roots);                 // one per batch
//     OsError e;
//     FolderChain::Held f = chain.hold(folder, &e);      // null: e says why
//     if (f && same_folder(*f, recorded)) …act on a name inside *f…
//
// A root is opened as its path leads (links on the way followed: the user
// named it so); every name below it is opened with O_NOFOLLOW. A folder that
// lies under no root is reached from "/" without following any link. One
// thread at a time per chain; held folders may be used on any thread.

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/os_error.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx_platform {

// A folder's identity (device, inode) as a listing or an earlier look
// recorded it.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known() const { return inode != 0; }
    friend bool operator==(const FolderId&, const FolderId&) = default;
};
inline FolderId folder_id(const EntryStatus& st) { return {st.id.device, st.id.inode}; }

// The error of a name that no longer holds the folder that was listed there
// (another folder took its place).
inline constexpr int NOT_THE_LISTED_FOLDER = ESTALE;

// The identity of a held folder; nothing when the system does not say.
std::optional<FolderId> folder_id_of(const OpenFolder& folder, OsError* error = nullptr);
// Whether `folder` is the folder `expected` (false when it cannot be told).
bool same_folder(const OpenFolder& folder, FolderId expected);

// The folder `name` inside `parent`, never through a symbolic link (ELOOP or
// ENOTDIR), and, when `expected` is known, only when it is that folder
// (NOT_THE_LISTED_FOLDER).
std::optional<OpenFolder> open_listed_child(const OpenFolder& parent, const QByteArray& name, FolderId expected,
                                            OsError* error = nullptr);

class FolderChain {
public:
    using Held = std::shared_ptr<const OpenFolder>;

    // `roots`: absolute folders the user chose. With `links_below_roots` (a
    // walk that followed linked folders found these files) every folder is
    // opened as its path leads.
    explicit FolderChain(const QStringList& roots = {}, bool links_below_roots = false);

    // The folder at the absolute path `folder`, held open: from the longest
    // root holding it, else from "/", each name below opened without
    // following a link. Null with *error set: ELOOP or ENOTDIR for a link
    // (or a file) on the way, EINVAL for a ".." in the path. The folders
    // met on the way stay held for the next call, so that files of one
    // folder, or of one branch, open nothing twice.
    Held hold(const QString& folder, OsError* error = nullptr);
    // The same, making each missing folder below the last one held (with
    // POSIX mode `mode`), one at a time inside its held parent.
    Held hold_or_make(const QString& folder, unsigned mode, OsError* error = nullptr);

    // The longest root holding the absolute `path` (or equal to it); empty
    // when none does.
    QString root_of(const QString& path) const;

private:
    struct Step {
        QString path;
        Held folder;
    };
    Held reach(const QString& folder, const unsigned* make_mode, OsError* error);

    QStringList roots_;   // cleaned, without a trailing separator ("/" kept)
    bool links_below_roots_;
    std::vector<Step> steps_;   // the last folder reached, from its start down
};

// ---- Putting a file back into the folder it left
// Reaching the folder a file left, to put the file back there and nowhere
// else. Another user who can change a folder on the way (a shared folder of
// theirs, a sticky folder both can write in) may have swapped a folder for a
// link to one of the user's own, or for another folder, since the file left.
// So the folder is reached from "/" one name at a time, each opened without
// following a symbolic link; a link on the way is followed only where the
// folder it leads to has the identity recorded for that path when the file
// left (the user's own arrangement, such as a home folder that is a link).
// The folder itself must have its recorded identity. A folder that no longer
// exists is made again, one name at a time, each inside the one before and
// opened without following a link, starting in a folder that has its
// recorded identity (or, where nothing was recorded, one reached without any
// link on the way). What was reached is held open: the caller acts on names
// inside it, never on its path again.
//

// The identity recorded for a folder's path (absolute and clean, as a file's
// folder part gives it), or nothing when none was.
using RecordedFolders = std::function<std::optional<FolderId>(const QString& folder)>;

// Why a folder could not be reached; None when it was.
enum class ReachRefusal {
    None,
    Link,          // a link on the way with no identity recorded for it, or not leading where recorded
    Replaced,      // the folder (or the one a missing one would be made in) is not the one recorded
    Missing,       // not there, and not to be made
    NotAFolder,    // something else holds a name on the way
    Failed,        // the system refused (error says why)
};

struct ReachedFolder {
    std::shared_ptr<const OpenFolder> folder;   // null unless reached
    ReachRefusal refusal = ReachRefusal::None;
    QString where;      // the path at which it stopped
    OsError error;      // the system's error for Failed (and for Missing)
    bool made = false;  // it, or a folder above it, was made again here
    explicit operator bool() const { return folder != nullptr; }
};

// Reaches the absolute folder `path` as above. `recorded` may be empty (no
// identity known anywhere: no link is followed at all). With `make_missing`
// a missing folder is made again (mode 0777 less the umask, as a plain
// mkdir makes it).
ReachedFolder reach_folder(const QString& path, const RecordedFolders& recorded, bool make_missing);

// The folders reached for one batch of files, each reached once: most files
// of a batch share a folder. A folder made again here is remembered for the
// rest of the process as standing for the one recorded (another batch from
// the same folder then finds it).
class FolderWays {
public:
    explicit FolderWays(RecordedFolders recorded = {}) : recorded_(std::move(recorded)) {}
    const ReachedFolder& reach(const QString& folder, bool make_missing);
    // Forgets what was reached (a folder removed meanwhile is reached afresh).
    void forget(const QString& folder) { reached_.remove(folder); }

private:
    RecordedFolders recorded_;
    QHash<QString, ReachedFolder> reached_;
};

}  // namespace plx_platform
