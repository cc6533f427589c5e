#pragma once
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
// Any thread; nothing here throws.

#include "platform/files.h"
#include "platform/os_error.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace plx_platform {

// What a folder is on its volume, whatever its path.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known() const { return inode != 0; }
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

inline FolderIdentity identity_of(const EntryStatus& st) { return {st.id.device, st.id.inode}; }

// The identity recorded for a folder's path (absolute and clean, as a file's
// folder part gives it), or nothing when none was.
using RecordedFolders = std::function<std::optional<FolderIdentity>(const QString& folder)>;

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
