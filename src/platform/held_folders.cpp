/*
 * Opens folders step by step and keeps them open, in two separate ways. FolderChain keeps a stack
 * of open folders from a starting folder down to the last one reached; the next request drops the
 * steps off its branch and opens just the names still lacking. reach_folder instead walks from "/"
 * for each call, checks links and the final folder against recorded identities, and can make
 * missing folders again, noting them in a mutex-guarded map shared by the process. FolderWays
 * stores that walk's results by path. Both ways look up each name inside the open parent, and both
 * rely on folder_id_of or the same device and inode pair to tell folders apart.
 */
#include "platform/held_folders.h"

#include <QDir>
#include <QFile>

#include <map>
#include <mutex>
#include <utility>

namespace plx_platform {
namespace {

QString cleaned(const QString& path) {
    QString out = QDir::cleanPath(path);
    while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
    return out;
}

// `path` is `folder` or lies under it.
bool holds(const QString& folder, const QString& path) {
    // "/" already ends in the separator, so the boundary test below would wrongly reject "/a",
    // whose character at index 1 is "a".
    if (folder == u"/") return path.startsWith(u'/');
    // The character after the prefix must be a separator: "/data/a" has 7 characters, so
    // "/data/a/b" is held (index 7 is "/") but "/data/ab" is not (index 7 is "b").
    return path.size() >= folder.size() && path.startsWith(folder) &&
           (path.size() == folder.size() || path[folder.size()] == u'/');
}

}  // namespace

std::optional<FolderId> folder_id_of(const OpenFolder& folder, OsError* error) {
    const std::optional<EntryStatus> st = folder.self_status(error);
    if (!st || st->id.inode == 0) return std::nullopt;
    return folder_id(*st);
}

bool same_folder(const OpenFolder& folder, FolderId expected) {
    const std::optional<FolderId> id = folder_id_of(folder);
    // An unknown `expected` gives false here, so a caller that wants to accept unrecorded folders
    // must test known() first, as open_listed_child does.
    return id && expected.known() && *id == expected;
}

std::optional<OpenFolder> open_listed_child(const OpenFolder& parent, const QByteArray& name, FolderId expected,
                                            OsError* error) {
    // The name must be a single entry of `parent`; a separator or ".." would lead the lookup out
    // of it or deeper than one step.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        if (error) *error = OsError{EINVAL, 0};
        return std::nullopt;
    }
    std::optional<OpenFolder> child = parent.child(name, error);
    if (!child || !expected.known()) return child;
    // The comparison is made on the opened child, so a swap of the name afterwards does not change
    // which folder is returned.
    if (!same_folder(*child, expected)) {
        if (error) *error = OsError{NOT_THE_LISTED_FOLDER, 0};
        return std::nullopt;
    }
    return child;
}

FolderChain::FolderChain(const QStringList& roots, bool links_below_roots) : links_below_roots_(links_below_roots) {
    // Relative roots are dropped. The rest are cleaned just as targets are, because holds()
    // compares plain text.
    for (const QString& r : roots)
        if (QDir::isAbsolutePath(r)) roots_ << cleaned(r);
}

QString FolderChain::root_of(const QString& path) const {
    const QString p = cleaned(path);
    QString best;
    // With roots "/data" and "/data/photos", the path "/data/photos/x" yields "/data/photos",
    // whichever was listed first.
    for (const QString& r : roots_)
        if (holds(r, p) && r.size() > best.size()) best = r;
    return best;
}

FolderChain::Held FolderChain::hold(const QString& folder, OsError* error) { return reach(folder, nullptr, error); }

FolderChain::Held FolderChain::hold_or_make(const QString& folder, unsigned mode, OsError* error) {
    // The pointer to `mode` is used during this call and not kept; hold() passes null there, which
    // means nothing is made.
    return reach(folder, &mode, error);
}

FolderChain::Held FolderChain::reach(const QString& folder, const unsigned* make_mode, OsError* error) {
    const QString target = cleaned(folder);
    if (!QDir::isAbsolutePath(target)) {
        if (error) *error = OsError{EINVAL, 0, folder};
        return nullptr;
    }
    // The same folder as last time is answered from the chain without a new open, so it stays the
    // folder first reached even if its path has since come to lead elsewhere.
    if (!steps_.empty() && steps_.back().path == target) return steps_.back().folder;

    if (links_below_roots_) {
        // Here the path is opened in one call, links included, so the chain holds this single step
        // and different folders share nothing.
        steps_.clear();
        std::optional<OpenFolder> open = OpenFolder::open(target, error);
        if (!open) return nullptr;
        steps_.push_back({target, std::make_shared<const OpenFolder>(std::move(*open))});
        return steps_.back().folder;
    }

    // Where the path starts: its root, as the user named it, or "/".
    QString start = root_of(target);
    if (start.isEmpty()) start = QStringLiteral("/");
    if (steps_.empty() || steps_.front().path != start) {
        // Cleared before opening, so that a failure leaves an empty chain and the next call starts
        // afresh instead of mixing two starting folders.
        steps_.clear();
        std::optional<OpenFolder> open = start == u"/" ? OpenFolder::open_without_links(start, error)
                                                         : OpenFolder::open(start, error);
        if (!open) return nullptr;
        steps_.push_back({start, std::make_shared<const OpenFolder>(std::move(*open))});
    }
    // The deepest folder held already on the way.
    while (steps_.size() > 1 && !holds(steps_.back().path, target)) steps_.pop_back();

    // `from` refers into steps_, so it must not be used once the loop below pushes, which may move
    // the elements. With "/a", "/a/b" and "/a/b/c" held and "/a/x" wanted, the steps popped above
    // leave "/a" here.
    const QString& from = steps_.back().path;
    // Skips the held part and its separator: from "/a", the target "/a/b/c" leaves "b/c". When the
    // target equals `from`, std::min keeps the offset at the end, the rest is empty and the held
    // folder is returned.
    const QStringView rest = QStringView(target).sliced(from == u"/" ? 1 : std::min(target.size(), from.size() + 1));
    for (const QStringView part : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".") continue;
        // ".." would climb out through the folder its text names.
        if (part == u"..") {
            if (error) *error = OsError{EINVAL, 0, folder};
            return nullptr;
        }
        const QByteArray name = QFile::encodeName(part.toString());
        const OpenFolder& parent = *steps_.back().folder;
        OsError step_error;
        std::optional<OpenFolder> next = parent.child(name, &step_error);
        // If another process makes the folder after the failed open, the "exists" answer is
        // accepted and the name is opened again, still as a child of the held parent. reach_folder
        // refuses in that case.
        if (!next && make_mode && step_error.is_missing()) {
            // Made inside the folder held: a parent swapped meanwhile is not reached.
            if (const FileResult made = parent.make_folder(name, *make_mode); made || made.error().is_exists())
                next = parent.child(name, &step_error);
            else step_error = made.error();
        }
        // Steps opened before the failure stay in the chain; each still pairs a path with its
        // folder, so a later call can go on from them.
        if (!next) {
            if (error) *error = step_error.at(folder);
            return nullptr;
        }
        const QString path = steps_.back().path == u"/" ? u'/' + part.toString()
                                                         : steps_.back().path + u'/' + part.toString();
        // Shared ownership lets a caller keep using a folder after the chain has popped its step.
        steps_.push_back({path, std::make_shared<const OpenFolder>(std::move(*next))});
    }
    return steps_.back().folder;
}

namespace {

// Recorded identity → the folder made again in its place, for the process.
std::mutex g_remade_mutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, FolderId>& remade() {
    static std::map<std::pair<std::uint64_t, std::uint64_t>, FolderId> m;
    return m;
}

// `found` is the folder recorded as `want` (or the one made again for it).
bool is_recorded(const FolderId& found, const FolderId& want) {
    if (found == want) return true;
    std::lock_guard lock(g_remade_mutex);
    const auto it = remade().find({want.device, want.inode});
    return it != remade().end() && it->second == found;
}

void note_remade(const FolderId& recorded, const FolderId& made) {
    std::lock_guard lock(g_remade_mutex);
    remade()[{recorded.device, recorded.inode}] = made;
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
    auto recorded_for = [&](const QString& p) -> std::optional<FolderId> {
        if (!recorded) return std::nullopt;
        auto id = recorded(p);
        // An unknown identity is treated as no record, so it can neither permit a link nor block a
        // folder.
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
        // The root is the one prefix of length 1: "/" and "home" give "/home", and then "docs"
        // gives "/home/docs".
        prefix = parent.size() == 1 ? parent + part : parent + u'/' + part;
        const QByteArray name = QFile::encodeName(part);
        if (made) {
            // Inside a folder made here: the rest is made too.
        } else if (std::optional<OpenFolder> child = at->child(name, &error)) {
            at = std::move(child);
            continue;
        } else if (error.code == ELOOP || error.code == ENOTDIR) {
            const auto own = at->status(name, false);
            if (!own || own->type != EntryType::Symlink) return refused(ReachRefusal::NotAFolder, prefix, error);
            // A link is followed only to the folder recorded for its path.
            const std::optional<FolderId> want = recorded_for(prefix);
            if (!want) return refused(ReachRefusal::Link, prefix);
            std::optional<OpenFolder> target = at->child_through_link(name, &error);
            // A link whose target is gone is reported as Link, while other errors, such as denied
            // access, are reported as Failed.
            if (!target) return refused(error.is_missing() ? ReachRefusal::Link : ReachRefusal::Failed, prefix, error);
            const std::optional<FolderId> found = folder_id_of(*target, &error);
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
            if (const std::optional<FolderId> want = recorded_for(parent)) {
                // The parent's identity must match before anything is created, or the new folder
                // would land in one that merely took the recorded path.
                const std::optional<FolderId> found = folder_id_of(*at, &error);
                if (!found) return refused(ReachRefusal::Failed, parent, error);
                if (!is_recorded(*found, *want)) return refused(ReachRefusal::Replaced, parent);
            }
        }
        // Made by this call, or it is not ours to use: a name taken between
        // the look and the making is another's.
        if (FileResult r = at->make_folder(name, 0777); !r)
            return refused(r.error().is_exists() ? ReachRefusal::Replaced : ReachRefusal::Failed, prefix, r.error());
        // Making a folder does not open it, so the name is looked up once more; if it no longer
        // opens as a folder, something replaced it in between.
        std::optional<OpenFolder> child = at->child(name, &error);
        if (!child) return refused(ReachRefusal::Replaced, prefix, error);
        const auto st = child->self_status(&error);
        if (!st) return refused(ReachRefusal::Failed, prefix, error);
        if (!st->owned_by_current_user) return refused(ReachRefusal::Replaced, prefix);
        // Filed under the old identity, so that a later walk with the same record accepts the new
        // folder.
        if (const std::optional<FolderId> want = recorded_for(prefix)) note_remade(*want, folder_id(*st));
        at = std::move(child);
        // From here on the remaining names go straight to the making, and a name that already
        // exists in the new folder ends the walk as Replaced.
        made = true;
    }
    if (!made) {
        if (const std::optional<FolderId> want = recorded_for(clean)) {
            const std::optional<FolderId> found = folder_id_of(*at, &error);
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
    if (it != reached_.end() && !(make_missing && it->refusal == ReachRefusal::Missing)) return *it;
    ReachedFolder r = reach_folder(folder, recorded_, make_missing);
    if (it != reached_.end()) *it = std::move(r);
    else it = reached_.insert(folder, std::move(r));
    // The reference points into the hash, so a later reach() or forget() may invalidate it; copy
    // the result to keep it longer.
    return *it;
}

}  // namespace plx_platform
