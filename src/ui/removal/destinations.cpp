/*
 * Works out where a file goes when it is moved, copied or extracted into a chosen folder, and what
 * it is called inside a ZIP. The lookup of a path under the scanned roots feeds both answers, and
 * an archive member's destination is cut from its ZIP entry name. Asking for a destination can
 * create sub-folders on disk, so it is not a pure query.
 */
#include "ui/removal/destinations.h"

#include "core/member_key.h"
#include "core/path_text.h"
#include "ui/services/path_keys.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFileInfo>

namespace plx_ui {

namespace {

QString slashed(QString text) {
    text.replace(u'\\', u'/');
    while (text.startsWith(u'/')) text.remove(0, 1);
    return text;
}

// A stored member name that stays inside a folder when used as a path.
bool safe_member_path(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(u':')) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || (u >= 128 && u < 160) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return false;
    }
    // Empty parts are refused as well, so "a//b" and "a/" fail just like "a/../b"; backslashes
    // count as separators.
    for (const QString& part : QString(name).replace(u'\\', u'/').split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    return true;
}

// exists() follows links and answers false for a dangling one; isSymLink() makes that name count
// as taken too.
bool taken(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

}  // namespace

std::optional<QString> DestinationNaming::_rel_to_scanned_root(const QString& path) const {
    const QString abs = path_keys().absolute(path);
    std::optional<QString> best;
    for (const QString& root : folders) {
        if (root.isEmpty()) continue;
        const QString root_abs = path_keys().absolute(root);
        const QString rel = QDir(root_abs).relativeFilePath(abs);
        // A path outside the root comes back as "../x", or as an absolute path when it is on
        // another Windows drive.
        if (rel.isEmpty() || QDir::isAbsolutePath(rel) || rel == u".." || rel.startsWith(QStringLiteral("../")))
            continue;
        // With roots /p and /p/2020, the file /p/2020/a.jpg gives "2020/a.jpg" and then "a.jpg",
        // and the shorter one wins.
        if (!best || rel.size() < best->size()) best = QDir::toNativeSeparators(rel);
    }
    return best;
}

QString DestinationNaming::_zip_entry_name(const QString& path) const {
    if (plx_const::is_member_key(path)) {
        const auto [archive, member] = plx_const::split_key(path);
        const QString stem = plx_const::splitext(plx_const::base_name(archive)).first.toString();
        return stem + u'/' + slashed(member.value_or(QString()));
    }
    return slashed(_rel_to_scanned_root(path).value_or(plx_const::base_name(path)));
}

std::optional<QString> DestinationNaming::_dest_for(const QString& src, const QString& folder) const {
    QString name, sub;
    if (plx_const::is_member_key(src)) {
        const QString entry = _zip_entry_name(src);
        const qsizetype cut = entry.lastIndexOf(u'/');
        name = cut < 0 ? entry : entry.mid(cut + 1);
        const auto [archive, member] = plx_const::split_key(src);
        // Member "day1/a.jpg" of trip.zip gives sub "trip/day1" and name "a.jpg". A member such as
        // "../a.jpg" gets no sub-folder and goes straight into the chosen folder.
        if (cut > 0 && safe_member_path(member.value_or(QString()))) sub = QDir::toNativeSeparators(entry.left(cut));
    } else {
        name = plx_const::base_name(src);
        if (const auto rel = _rel_to_scanned_root(src)) {
            const qsizetype cut = QDir::fromNativeSeparators(*rel).lastIndexOf(u'/');
            if (cut > 0) sub = rel->left(cut);
        }
    }
    QString dest_folder = folder;
    if (keep_tree && !sub.isEmpty()) {
        dest_folder = QDir(folder).filePath(sub);
        QDir().mkpath(dest_folder);
    }
    if (clash_skip) {
        const QString dest = QDir(dest_folder).filePath(name);
        if (taken(dest)) return std::nullopt;
        return dest;
    }
    return unique_dest(dest_folder, name);
}

}  // namespace plx_ui
