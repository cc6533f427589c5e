#pragma once
// Whether the file a stored path names is gone for good, as the prunes of
// the hash cache and the ignored-pairs store judge it: only the system's own
// word that the name does not exist counts, and only while the volume that
// would hold it is there. A file that cannot be examined now (access
// refused, a device not ready, an unplugged drive, an unreachable share)
// stays. A member key ("archive>member") is judged by its archive, so the
// member of an archive that still exists stays too.
//
// One object serves one prune call: a volume's presence is asked once per
// mount path, and the mount path once per run of paths in one folder.
// Threads: one object belongs to one thread.

#include <QHash>
#include <QString>

#include <unordered_map>

namespace plx_cache::detail {

class GoneTest {
public:
    bool is_gone(const QString& path);

private:
    bool volume_present(const QString& path);

    std::unordered_map<QString, bool> mounts_;
    QString last_folder_;
    bool last_present_ = false;
    bool has_last_ = false;
};

}  // namespace plx_cache::detail
