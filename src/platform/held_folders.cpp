#include "platform/held_folders.h"

#include <QDir>
#include <QFile>

namespace plx_platform {
namespace {

QString cleaned(const QString& path) {
    QString out = QDir::cleanPath(path);
    while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
    return out;
}

// `path` is `folder` or lies under it.
bool holds(const QString& folder, const QString& path) {
    if (folder == u"/") return path.startsWith(u'/');
    return path.size() >= folder.size() && path.startsWith(folder) &&
           (path.size() == folder.size() || path[folder.size()] == u'/');
}

}  // namespace

std::optional<FolderId> folder_id_of(const OpenFolder& folder) {
    const std::optional<EntryStatus> st = folder.self_status();
    if (!st || st->id.inode == 0) return std::nullopt;
    return folder_id(*st);
}

bool same_folder(const OpenFolder& folder, FolderId expected) {
    const std::optional<FolderId> id = folder_id_of(folder);
    return id && expected.known() && *id == expected;
}

std::optional<OpenFolder> open_listed_child(const OpenFolder& parent, const QByteArray& name, FolderId expected,
                                            OsError* error) {
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        if (error) *error = OsError{EINVAL, 0};
        return std::nullopt;
    }
    std::optional<OpenFolder> child = parent.child(name, error);
    if (!child || !expected.known()) return child;
    if (!same_folder(*child, expected)) {
        if (error) *error = OsError{NOT_THE_LISTED_FOLDER, 0};
        return std::nullopt;
    }
    return child;
}

FolderChain::FolderChain(const QStringList& roots, bool links_below_roots) : links_below_roots_(links_below_roots) {
    for (const QString& r : roots)
        if (QDir::isAbsolutePath(r)) roots_ << cleaned(r);
}

QString FolderChain::root_of(const QString& path) const {
    const QString p = cleaned(path);
    QString best;
    for (const QString& r : roots_)
        if (holds(r, p) && r.size() > best.size()) best = r;
    return best;
}

FolderChain::Held FolderChain::hold(const QString& folder, OsError* error) { return reach(folder, nullptr, error); }

FolderChain::Held FolderChain::hold_or_make(const QString& folder, unsigned mode, OsError* error) {
    return reach(folder, &mode, error);
}

FolderChain::Held FolderChain::reach(const QString& folder, const unsigned* make_mode, OsError* error) {
    const QString target = cleaned(folder);
    if (!QDir::isAbsolutePath(target)) {
        if (error) *error = OsError{EINVAL, 0, folder};
        return nullptr;
    }
    if (!steps_.empty() && steps_.back().path == target) return steps_.back().folder;

    if (links_below_roots_) {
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
        steps_.clear();
        std::optional<OpenFolder> open = start == u"/" ? OpenFolder::open_without_links(start, error)
                                                         : OpenFolder::open(start, error);
        if (!open) return nullptr;
        steps_.push_back({start, std::make_shared<const OpenFolder>(std::move(*open))});
    }
    // The deepest folder held already on the way.
    while (steps_.size() > 1 && !holds(steps_.back().path, target)) steps_.pop_back();

    const QString& from = steps_.back().path;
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
        if (!next && make_mode && step_error.is_missing()) {
            // Made inside the folder held: a parent swapped meanwhile is not reached.
            if (const FileResult made = parent.make_folder(name, *make_mode); made || made.error().is_exists())
                next = parent.child(name, &step_error);
            else step_error = made.error();
        }
        if (!next) {
            if (error) *error = step_error.at(folder);
            return nullptr;
        }
        const QString path = steps_.back().path == u"/" ? u'/' + part.toString()
                                                         : steps_.back().path + u'/' + part.toString();
        steps_.push_back({path, std::make_shared<const OpenFolder>(std::move(*next))});
    }
    return steps_.back().folder;
}

}  // namespace plx_platform
