/*
 * Builds text keys for files and folders and answers containment questions by comparing them. A
 * path is made absolute, its folder is resolved and folded by real_key, and the folder's key is
 * cached under the folder text as given; contained then compares keys at separator boundaries.
 * Another thread can ask for the cache to be emptied through an atomic flag, which the cache's get
 * and put honour before they touch the entries. Free functions of the same names forward to one
 * shared PathKeys.
 */
#include "ui/services/path_keys.h"

#include "core/probes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace plx_ui {

PathRule host_path_rule() {
#ifdef Q_OS_WIN
    return PathRule::Windows;
#else
    return PathRule::Posix;
#endif
}

namespace {

bool is_sep(QChar c, PathRule rule) {
    return c == QLatin1Char('/') || (rule == PathRule::Windows && c == QLatin1Char('\\'));
}

// The normalised form of a Windows path: "\" separators, "." and ".."
// collapsed below its drive or share, runs of separators made one.
QString windows_normpath(QString path) {
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Paths with one of these two prefixes are returned with their separators changed but "." and
    // ".." left in place, as Windows does not collapse them there either.
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\\\.\\"))) return path;
    QString prefix;
    // The drive is set aside so that ".." cannot remove it: "c:\a\..\b" becomes the prefix "c:"
    // and the rest "\a\..\b", and comes out as "c:\b".
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()) {
        prefix = path.left(2);
        path = path.mid(2);
    } else if (path.startsWith(QLatin1String("\\\\"))) {
        // \\server\share is the root of a share.
        const qsizetype server_end = path.indexOf(QLatin1Char('\\'), 2);
        // Finds the end of the share name. "\\nas\pics\..\a" gives the prefix "\\nas\pics" and the
        // result "\\nas\pics\a"; with nothing after the share, the whole text is the prefix.
        const qsizetype share_end = server_end < 0 ? -1 : path.indexOf(QLatin1Char('\\'), server_end + 1);
        prefix = share_end < 0 ? path : path.left(share_end);
        path = share_end < 0 ? QString() : path.mid(share_end);
    }
    const bool rooted = path.startsWith(QLatin1Char('\\'));
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // A ".." takes away the part before it. With none left it is dropped under a root,
            // which has no parent, but kept in a relative path, so "..\..\a" stays as it is.
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!rooted)
                parts << part;
            continue;
        }
        parts << part;
    }
    QString out = prefix + (rooted ? QStringLiteral("\\") : QString()) + parts.join(QLatin1Char('\\'));
    // A relative path that cancels itself out, such as "a\..", is the current folder and not an
    // empty text.
    return out.isEmpty() ? QStringLiteral(".") : out;
}

bool windows_is_absolute(const QString& path) {
    const QString p = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (p.startsWith(QLatin1String("\\\\"))) return true;
    return p.size() >= 3 && p[0].isLetter() && p[1] == QLatin1Char(':') && p[2] == QLatin1Char('\\');
}

std::optional<QString> weakly_canonical(const QString& absolute) {
    std::error_code ec;
    // Resolves the leading part that exists and normalises the rest as text, so a path need not
    // exist to get a key. Errors come back in ec, and real_key then falls back to the absolute
    // text.
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(std::filesystem::path(QFile::encodeName(absolute).toStdString()), ec);
    if (ec) return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(real.string()));
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PathKeys::PathKeys() : PathKeys(Setup{}) {}

PathKeys::PathKeys(Setup setup) : setup_(std::move(setup)) {}

double PathKeys::now() const { return setup_.clock ? setup_.clock() : steady_seconds(); }

QChar PathKeys::separator() const { return setup_.rule == PathRule::Windows ? QLatin1Char('\\') : QLatin1Char('/'); }

QString path_case_fold(const QString& path, PathRule rule) {
    if (rule == PathRule::Posix) return path;
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toLower();
}

QString PathKeys::fold(const QString& path) const { return path_case_fold(path, setup_.rule); }

QString PathKeys::absolute(const QString& path) const {
    // The current folder costs a system call: asked only for a relative path
    // (callers run this over every scanned file).
    auto cwd = [this] { return setup_.current_folder ? setup_.current_folder() : QDir::currentPath(); };
    if (setup_.rule == PathRule::Windows)
        return windows_normpath(windows_is_absolute(path) ? path : cwd() + QLatin1Char('\\') + path);
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(cwd()).absoluteFilePath(path));
}

// ---- Cache -------------------------------------------------------------------------------

void PathKeys::empty_cache() {
    cache_.clear();
    // The age limit runs from the last emptying, not from each entry's insertion. After an
    // emptying at second 100, a key stored at second 650 is discarded by a lookup just after
    // second 700.
    emptied_at_ = now();
}

void PathKeys::take_pending_forget() {
    // Reads and clears the flag in one step, so a request that arrives during the emptying stays
    // pending for the next use.
    if (forget_pending_.exchange(false)) empty_cache();
}

void PathKeys::_forget_under_keys() {
    // The emptying below also fulfils a waiting request; left set, the flag would throw away the
    // fresh entries at the next use.
    forget_pending_.store(false);
    empty_cache();
}

std::optional<QString> PathKeys::_under_key_cache_get(const QString& folder) {
    take_pending_forget();
    if (now() - emptied_at_ > UNDER_KEY_TTL) empty_cache();
    const auto it = cache_.constFind(folder);
    if (it == cache_.cend()) return std::nullopt;
    return *it;
}

void PathKeys::_under_key_cache_put(const QString& folder, const QString& key) {
    take_pending_forget();
    // A full cache is emptied as a whole; there is no record of which entries are oldest.
    if (std::size_t(cache_.size()) >= UNDER_KEY_CACHE_MAX) empty_cache();
    cache_.insert(folder, key);
}

// ---- Keys ---------------------------------------------------------------------------------

QString PathKeys::real_key(const QString& path) {
    const QString abs = absolute(path);
    std::optional<QString> real;
    if (setup_.real_path)
        real = setup_.real_path(abs);
    else if (setup_.rule == PathRule::Posix)
        real = weakly_canonical(abs);
    else
        real = abs;
    // Folding comes after resolving, because on a case-sensitive file system the lower-cased text
    // could name another place.
    QString key = fold(real ? *real : abs);
    // No trailing separator but on a root ("/", "c:\").
    while (key.size() > 1 && is_sep(key.back(), setup_.rule) &&
           !(setup_.rule == PathRule::Windows && key.size() == 3 && key[1] == QLatin1Char(':')))
        key.chop(1);
    return key;
}

QString PathKeys::folder_key(const QString& folder) {
    // Looked up by the text as given, before any normalising: two spellings of a folder take two
    // entries that hold the same key.
    if (std::optional<QString> cached = _under_key_cache_get(folder)) return *cached;
    const QString key = real_key(folder);
    _under_key_cache_put(folder, key);
    return key;
}

QString PathKeys::_under_key(const QString& path) {
    qsizetype cut = path.size() - 1;
    while (cut >= 0 && !is_sep(path[cut], setup_.rule)) --cut;
    const QString name = path.mid(cut + 1);
    // A bare name has no folder part to look up, so it is resolved as a whole against the current
    // folder and not cached.
    if (cut < 0) return real_key(path);
    // The folder part without its trailing separators, unless it is a root.
    qsizetype end = cut;
    while (end > 0 && is_sep(path[end - 1], setup_.rule)) --end;
    QString folder = path.left(end);
    // Cutting at the separator would turn "/a.jpg" into "" and "D:\a.jpg" into "D:", neither of
    // which is an absolute folder; the separator is put back to give "/" and "D:\".
    if (folder.isEmpty() || (setup_.rule == PathRule::Windows && folder.size() == 2 && folder[1] == QLatin1Char(':')))
        folder = path.left(cut + 1);
    const QString dir = folder_key(folder);
    // A path that ends in a separator names a folder and gets that folder's key.
    if (name.isEmpty()) return dir;
    // A root's key already ends in its separator: "d:\" and "a.jpg" give "d:\a.jpg", without a
    // doubled separator.
    return is_sep(dir.back(), setup_.rule) ? dir + fold(name) : dir + separator() + fold(name);
}

QString PathKeys::_under_dir_key(const QString& folder) { return folder_key(folder); }

bool PathKeys::contained(const QString& key, const QStringList& folders) {
    // Unlike real_key, this strips roots too. The folder "/" becomes "", and adding the separator
    // again gives the prefix "/", which matches each absolute POSIX key; "c:\" likewise gives
    // "c:\" and not "c:\\".
    const auto strip = [&](QString k) {
        while (!k.isEmpty() && is_sep(k.back(), setup_.rule)) k.chop(1);
        return k;
    };
    const QString k = strip(key);
    for (const QString& folder : folders) {
        // An empty entry would otherwise resolve to the current folder and cover whatever lies in
        // it.
        if (folder.isEmpty()) continue;
        const QString d = strip(_under_dir_key(folder));
        if (k == d || k.startsWith(d + separator())) return true;
    }
    return false;
}

bool PathKeys::under_any(const QString& path, const QStringList& folders) {
    // Answered before a key is made, so that an empty list costs no disk access.
    if (folders.isEmpty()) return false;
    return contained(_under_key(path), folders);
}

bool PathKeys::under_dir_any(const QString& folder, const QStringList& folders) {
    if (folders.isEmpty() || folder.isEmpty()) return false;
    return contained(_under_dir_key(folder), folders);
}

QString PathKeys::resolve_typed_folder(const QString& text) const {
    QString t = text.trimmed();
    while (t.startsWith(QLatin1Char('"'))) t.remove(0, 1);
    while (t.endsWith(QLatin1Char('"'))) t.chop(1);
    if (t.isEmpty()) return {};
    // The UNC form keeps its prefix: without the first four characters, "\\?\UNC\nas\pics" would
    // be the relative path "UNC\nas\pics".
    if (t.startsWith(QLatin1String("\\\\?\\"), Qt::CaseInsensitive) &&
        !t.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        t = t.mid(4);
    // A bare drive is its root, not the drive's current folder.
    if (setup_.rule == PathRule::Windows && t.size() == 2 && t[0].isLetter() && t[1] == QLatin1Char(':'))
        t += QLatin1Char('\\');
    return absolute(t);
}

// ---- The program's keys -------------------------------------------------------------------

PathKeys& path_keys() {
    static PathKeys& keys = []() -> PathKeys& {
        // Never destroyed: the volume memos keep a way to it.
        auto* made = new PathKeys;
        // Runs once, with the first call of path_keys(). The callback just raises the flag, and
        // the cache is emptied at its next get or put.
        plx_const::register_volume_memo(QStringLiteral("plx_ui.under_keys"), [made] { made->forget_soon(); });
        return *made;
    }();
    return keys;
}

void _forget_under_keys() { path_keys()._forget_under_keys(); }
QString _under_key(const QString& path) { return path_keys()._under_key(path); }
QString _prot_file_key(const QString& path) { return path_keys()._prot_file_key(path); }
QString _under_dir_key(const QString& folder) { return path_keys()._under_dir_key(folder); }
bool under_any(const QString& path, const QStringList& folders) { return path_keys().under_any(path, folders); }
bool under_dir_any(const QString& folder, const QStringList& folders) {
    return path_keys().under_dir_any(folder, folders);
}
QString resolve_typed_folder(const QString& text) { return path_keys().resolve_typed_folder(text); }

// ---- Links and quoted lists ---------------------------------------------------------------

bool _is_reparse_dir(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction()) return true;
    return !info.exists();
}

QStringList split_quoted_args(const std::optional<QString>& text) {
    if (!text) return {};
    if (!text->contains(QLatin1Char('"'))) return {*text};
    QStringList items;
    // Splitting at a quote followed by a space leaves spaces inside a path alone: "C:\a b" "D:\c"
    // falls into "C:\a b and "D:\c", and the remaining outer quotes are stripped below.
    for (QString piece : text->split(QStringLiteral("\" "))) {
        piece = piece.trimmed();
        while (piece.startsWith(QLatin1Char('"'))) piece.remove(0, 1);
        while (piece.endsWith(QLatin1Char('"'))) piece.chop(1);
        if (!piece.isEmpty()) items << piece;
    }
    // A text with nothing between its quotes, such as "", is handed back unchanged as the one
    // item, so the list is not empty for a text that was given.
    if (items.isEmpty()) items << *text;
    return items;
}

}  // namespace plx_ui
