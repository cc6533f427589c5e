/*
 * Builds the rows of a folder filter: one for all folders, then each scan folder followed by the
 * subfolders below it that hold set members. One function tallies the members of the sets by
 * parent folder; another takes pairs of that shape, places each folder under a scan folder by
 * comparing keys, caps the number of subfolders and sorts them for display. No state is kept
 * between calls.
 */
#include "ui/scan/folder_filter.h"

#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/services/card_tables.h"

#include <QCollator>
#include <QDir>
#include <QHash>

#include <algorithm>

namespace plx_ui {

namespace {

bool is_sep(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// A root "/" becomes empty here, which the prefix test in folder_filter_items relies on: "/a" then
// starts with the empty root and has its separator at index 0.
QString without_trailing_seps(QString key) {
    while (!key.isEmpty() && is_sep(key.back())) key.chop(1);
    return key;
}

}  // namespace

// Joins the last two non-empty parts, so "/data/pics/2020/" gives "pics  2020". A path with no
// parts, such as "/", is returned as it is.
QString folder_filter_label(const QString& path) {
    QStringList parts;
    QString part;
    for (QChar c : path) {
        if (is_sep(c)) {
            if (!part.isEmpty()) parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.isEmpty()) parts << part;
    if (parts.size() >= 2) return parts[parts.size() - 2] + QStringLiteral("  ") + parts.back();
    if (parts.size() == 1) return parts.front();
    return path;
}

// Folders come out in the order first met. A file that belongs to two sets counts twice.
std::vector<std::pair<QString, int>> files_per_folder(const std::vector<plx_models::SetPtr>& sets) {
    std::vector<std::pair<QString, int>> out;
    // Keyed by views into the members' own paths (the sets outlive the
    // call): a folder's text is made once, not once per file.
    QHash<QStringView, std::size_t> index;
    for (const plx_models::SetPtr& set : sets) {
        if (!set) continue;
        for (const plx_models::PhotoPtr& member : set->members) {
            if (!member) continue;
            const QString& path = member->path;
            qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
            cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
#endif
            // Keeps at least one character, so "/x.jpg" has the parent "/" and not an empty one. A
            // bare file name gets an empty view, resolved below to the current folder.
            const QStringView parent = cut < 0 ? QStringView() : QStringView(path).left(std::max<qsizetype>(cut, 1));
            const auto it = index.constFind(parent);
            if (it != index.cend()) {
                ++out[*it].second;
                continue;
            }
            // Stores a position, not a pointer, because `out` may reallocate as it grows; it must
            // be taken before the append.
            index.insert(parent, out.size());
            QString folder = parent.toString();
            if (folder.endsWith(QLatin1Char(':'))) folder += QDir::separator();
            // The current folder costs a system call: asked only for a relative path.
            if (!QDir::isAbsolutePath(folder)) folder = QDir::current().absoluteFilePath(folder);
            out.emplace_back(std::move(folder), 1);
        }
    }
    return out;
}

std::vector<FolderFilterItem> folder_filter_items(const QStringList& folders,
                                                  const std::vector<std::pair<QString, int>>& counts,
                                                  const std::function<QString(const QString&)>& key) {
    const auto key_of = [&](const QString& p) {
        if (key) return key(p);
        return plx_const::is_own_path_key(p) ? p : plx_const::normpath_key(p);
    };
    std::vector<QString> root_keys;
    root_keys.reserve(std::size_t(folders.size()));
    for (const QString& f : folders) root_keys.push_back(without_trailing_seps(key_of(f)));

    struct Entry {
        std::size_t root;
        QString path;
        QString relative;
        int files;
    };
    std::vector<Entry> entries;
    for (const auto& [folder, files] : counts) {
        const QString k = key_of(folder);
        for (std::size_t r = 0; r < root_keys.size(); ++r) {
            const QString& root = root_keys[r];
            // The size test keeps the index in range and drops the root itself; the separator test
            // keeps "/pics2" out of "/pics".
            if (k.size() <= root.size() + 1 || !k.startsWith(root) || !is_sep(k[root.size()])) continue;
            // The key only folds case, so its length matches the path's own
            // absolute form: the relative part is cut from the path itself.
            QString relative = folder.size() == k.size() ? folder.mid(root.size()) : k.mid(root.size());
            while (!relative.isEmpty() && is_sep(relative.front())) relative.remove(0, 1);
            while (!relative.isEmpty() && is_sep(relative.back())) relative.chop(1);
            relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
            entries.push_back({r, folder, relative, files});
            // The first matching root takes the folder, so with nested scan folders it is listed
            // once, under the one that comes earlier.
            break;
        }
    }
    // The cap is shared by all roots. Folders with the most files stay; on equal counts the
    // greater path wins.
    if (entries.size() > std::size_t(FOLDER_FILTER_CAP)) {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.files != b.files) return a.files > b.files;
            return a.path > b.path;
        });
        entries.resize(std::size_t(FOLDER_FILTER_CAP));
    }

    std::vector<FolderFilterItem> items{{plx_i18n::tr("all_folders"), QString()}};
    for (std::size_t r = 0; r < std::size_t(folders.size()); ++r) {
        items.push_back({folder_filter_label(folders[qsizetype(r)]), folders[qsizetype(r)]});
        // Points into `entries`, which must not change from here on.
        std::vector<std::pair<QCollatorSortKey, const Entry*>> below;
        for (const Entry& e : entries)
            if (e.root == r) below.emplace_back(name_sort_key(e.path), &e);
        std::stable_sort(below.begin(), below.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [sort_key, e] : below)
            items.push_back({QStringLiteral("   \u2514 ") + e->relative + QStringLiteral("  (") +
                                 plx_i18n::group_num(e->files) + QLatin1Char(')'),
                             e->path});
    }
    return items;
}

}  // namespace plx_ui
