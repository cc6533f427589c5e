/*
 * Walks an absolute path from "/" one name at a time, keeping one folder open and looking up the
 * next name inside it. The caller's lookup supplies recorded identities, which decide whether a
 * link may be followed, whether a missing folder may be made in its parent, and whether the folder
 * reached at the end is accepted. A refusal comes back as a ReachedFolder without a folder,
 * carrying the reason and the path where the walk stopped. A process-wide map tells which newly
 * made folder stands for which recorded one; the walk both consults and fills it. FolderWays keeps
 * the results by path string.
 */
#include "platform/held_folder.h"

#include "platform/file_identity.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace plx_platform {
namespace {

// Recorded identity → the folder made again in its place, for the process.
std::mutex g_remade_mutex;
// The map has no lock of its own: both callers take g_remade_mutex first and finish with the
// reference while they hold it.
std::map<std::pair<std::uint64_t, std::uint64_t>, FolderIdentity>& remade() {
    static std::map<std::pair<std::uint64_t, std::uint64_t>, FolderIdentity> m;
    return m;
}

// `found` is the folder recorded as `want` (or the one made again for it).
bool is_recorded(const FolderIdentity& found, const FolderIdentity& want) {
    if (found == want) return true;
    std::lock_guard lock(g_remade_mutex);
    const auto it = remade().find({want.device, want.inode});
    return it != remade().end() && it->second == found;
}

void note_remade(const FolderIdentity& recorded, const FolderIdentity& made) {
    std::lock_guard lock(g_remade_mutex);
    remade()[{recorded.device, recorded.inode}] = made;
}

std::optional<FolderIdentity> self_identity(const OpenFolder& folder, OsError* error) {
    const auto st = folder.self_status(error);
    if (!st) return std::nullopt;
    return identity_of(*st);
}

ReachedFolder refused(ReachRefusal why, const QString& where, const OsError& error = {}) {
    ReachedFolder r;
    r.refusal = why;
    r.where = where;
    r.error = error;
    return r;
}

}  // namespace

ReachedFolder reach_folder(const QString& path, const RecordedFolders& recorded, bool make_missing) {
    auto recorded_for = [&](const QString& p) -> std::optional<FolderIdentity> {
        if (!recorded) return std::nullopt;
        auto id = recorded(p);
        // An identity with inode 0 counts as no record, so a link at that path is refused.
        if (id && !id->known()) return std::nullopt;
        return id;
    };
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(u'/')) return refused(ReachRefusal::Failed, path, OsError{EINVAL, 0, path});
    OsError error;
    std::optional<OpenFolder> at = OpenFolder::open(QStringLiteral("/"), &error);
    if (!at) return refused(ReachRefusal::Failed, QStringLiteral("/"), error);

    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString prefix = QStringLiteral("/");
    bool made = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == u"..") return refused(ReachRefusal::Failed, clean, OsError{EINVAL, 0, clean});
        const QString parent = prefix;
        prefix = parent.size() == 1 ? parent + part : parent + u'/' + part;
        const QByteArray name = QFile::encodeName(part);
        if (made) {
            // Inside a folder made here: the rest is made too.
        } else if (std::optional<OpenFolder> child = at->child(name, &error)) {
            at = std::move(child);
            continue;
        } else if (error.code == ELOOP || error.code == ENOTDIR) {
            // Either code can come from a link or from a plain file, so the type of the entry
            // itself decides which refusal applies.
            const auto own = at->status(name, false);
            if (!own || own->type != EntryType::Symlink) return refused(ReachRefusal::NotAFolder, prefix, error);
            // A link is followed only to the folder recorded for its path.
            const std::optional<FolderIdentity> want = recorded_for(prefix);
            if (!want) return refused(ReachRefusal::Link, prefix);
            std::optional<OpenFolder> target = at->child_through_link(name, &error);
            if (!target) return refused(error.is_missing() ? ReachRefusal::Link : ReachRefusal::Failed, prefix, error);
            // The identity is read from the folder already open, so changing the link after this
            // point cannot alter what is compared.
            const std::optional<FolderIdentity> found = self_identity(*target, &error);
            if (!found) return refused(ReachRefusal::Failed, prefix, error);
            if (!is_recorded(*found, *want)) return refused(ReachRefusal::Link, prefix);
            at = std::move(target);
            continue;
        } else if (!error.is_missing()) {
            return refused(ReachRefusal::Failed, prefix, error);
        } else if (!make_missing) {
            return refused(ReachRefusal::Missing, prefix, error);
        } else {
            // Made only inside the folder that was recorded there.
            if (const std::optional<FolderIdentity> want = recorded_for(parent)) {
                // The check uses the held parent before anything is created in it. Deeper names
                // skip it, because their parent was made by this same call.
                const std::optional<FolderIdentity> found = self_identity(*at, &error);
                if (!found) return refused(ReachRefusal::Failed, parent, error);
                if (!is_recorded(*found, *want)) return refused(ReachRefusal::Replaced, parent);
            }
        }
        // Made by this call, or it is not ours to use: a name taken between
        // the look and the making is another's.
        if (FileResult r = at->make_folder(name, 0777); !r)
            return refused(r.error().is_exists() ? ReachRefusal::Replaced : ReachRefusal::Failed, prefix, r.error());
        std::optional<OpenFolder> child = at->child(name, &error);
        if (!child) return refused(ReachRefusal::Replaced, prefix, error);
        const auto st = child->self_status(&error);
        if (!st) return refused(ReachRefusal::Failed, prefix, error);
        // Between the making and the opening someone could have put their own folder under this
        // name; a different owner gives that away.
        if (!st->owned_by_current_user) return refused(ReachRefusal::Replaced, prefix);
        if (const std::optional<FolderIdentity> want = recorded_for(prefix)) note_remade(*want, identity_of(*st));
        at = std::move(child);
        made = true;
    }
    // A folder made here has a new identity and passed the owner check above, so this comparison
    // is for one that already existed, including "/" itself, for which the loop never runs.
    if (!made) {
        if (const std::optional<FolderIdentity> want = recorded_for(clean)) {
            const std::optional<FolderIdentity> found = self_identity(*at, &error);
            if (!found) return refused(ReachRefusal::Failed, clean, error);
            if (!is_recorded(*found, *want)) return refused(ReachRefusal::Replaced, clean);
        }
    }
    ReachedFolder out;
    out.folder = std::make_shared<const OpenFolder>(std::move(*at));
    out.where = clean;
    out.made = made;
    return out;
}

const ReachedFolder& FolderWays::reach(const QString& folder, bool make_missing) {
    auto it = reached_.find(folder);
    // A cached answer is reused, refusals included, until forget() drops it. The exception is
    // Missing when making is now allowed: reach("/a/b", false) may store Missing, and
    // reach("/a/b", true) then walks again and overwrites it.
    if (it != reached_.end() && !(make_missing && it->refusal == ReachRefusal::Missing)) return *it;
    ReachedFolder r = reach_folder(folder, recorded_, make_missing);
    if (it != reached_.end()) *it = std::move(r);
    else it = reached_.insert(folder, std::move(r));
    return *it;
}

}  // namespace plx_platform
