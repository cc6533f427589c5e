#pragma once
// Path keys: a path's folder resolved to its real place (symbolic links
// followed) and case-folded by the system's rule, joined with the case-folded
// name, so that two spellings of one place compare equal. Protection,
// containment and the tidying of emptied folders compare these keys.
//
// Resolving touches the disk, so each folder's key is kept in a cache of at
// most UNDER_KEY_CACHE_MAX folders for at most UNDER_KEY_TTL seconds; the
// cache is also emptied whenever the volume memos are (drives changed, a
// removal starts). Also here: turning a typed folder and a line of quoted
// paths into paths, and whether a folder is a link that must not be entered.
//
// GUI thread only; the cache has no lock. No operation throws.

#include <QString>
#include <QStringList>

#include <QHash>

#include <atomic>
#include <functional>
#include <optional>

namespace plx_ui {

inline constexpr std::size_t UNDER_KEY_CACHE_MAX = 20'000;
inline constexpr double UNDER_KEY_TTL = 600.0;   // seconds

// How paths are compared: Windows folds case and takes "\" and "/" as one
// separator; POSIX leaves names as they are.
enum class PathRule { Posix, Windows };
PathRule host_path_rule();

// The path case normal form under a rule: under Windows "/" becomes "\" and
// the text is lower-cased (Unicode rules, no locale); under POSIX the text
// itself.
QString path_case_fold(const QString& path, PathRule rule);

// The key machinery with its cache. The program uses one (path_keys()); tests
// make their own with a fake clock and either rule.
class PathKeys {
public:
    struct Setup {
        PathRule rule = host_path_rule();
        std::function<double()> clock;   // monotonic seconds; null: steady_clock
        // The real path of an absolute path; nothing when it cannot be
        // resolved. Null: std::filesystem::weakly_canonical under POSIX, and
        // the normalised text under Windows (no links are followed there).
        std::function<std::optional<QString>(const QString& absolute)> real_path;
        // The folder relative texts are taken from. Null: the current folder.
        std::function<QString()> current_folder;
    };
    PathKeys();
    explicit PathKeys(Setup setup);

    void _forget_under_keys();
    // Asks for the cache to be emptied before its next use: safe from any
    // thread (the volume memos may be forgotten off the GUI thread).
    void forget_soon() { forget_pending_.store(true); }
    std::optional<QString> _under_key_cache_get(const QString& folder);
    void _under_key_cache_put(const QString& folder, const QString& key);
    std::size_t cache_size() const { return cache_.size(); }

    // The key of a file: its folder's key joined with the case-folded name
    // (the name is not resolved: a link keeps its own name).
    QString _under_key(const QString& path);
    QString _prot_file_key(const QString& path) { return _under_key(path); }
    // The key of a folder.
    QString _under_dir_key(const QString& folder);

    // True when the path is one of the folders or lies under one (a folder
    // C:\Photos covers C:\Photos\a.jpg, not C:\Photos2\a.jpg; a root covers
    // everything on its drive).
    bool under_any(const QString& path, const QStringList& folders);
    bool under_dir_any(const QString& folder, const QStringList& folders);

    // A typed or pasted folder as an absolute path, or the empty text:
    // trimmed and unquoted, "\\?\" dropped (not from "\\?\UNC\"), a bare
    // drive ("D:") taken as its root. Existence is not checked.
    QString resolve_typed_folder(const QString& text) const;

    // The rule's absolute, normalised form of a path; the case-folded form.
    QString absolute(const QString& path) const;
    QString fold(const QString& path) const;
    QChar separator() const;
    // How these keys are made: another thread makes its own keys from it.
    const Setup& setup() const { return setup_; }

private:
    QString real_key(const QString& path);   // case-folded real path, or of the absolute path
    QString folder_key(const QString& folder);
    bool contained(const QString& key, const QStringList& folders);
    double now() const;

    void empty_cache();
    void take_pending_forget();

    Setup setup_;
    QHash<QString, QString> cache_;
    double emptied_at_ = 0.0;
    std::atomic<bool> forget_pending_{false};
};

// The program's keys, registered to be forgotten with the volume memos.
PathKeys& path_keys();

// The same operations on path_keys().
void _forget_under_keys();
QString _under_key(const QString& path);
QString _prot_file_key(const QString& path);
QString _under_dir_key(const QString& folder);
bool under_any(const QString& path, const QStringList& folders);
bool under_dir_any(const QString& folder, const QStringList& folders);
QString resolve_typed_folder(const QString& text);

// True for a symbolic link or junction, and for a path that cannot be
// examined (missing, or access denied), so that callers never enter or
// delete it.
bool _is_reparse_dir(const QString& path);

// A line of paths, each in double quotes and separated by spaces, as a list;
// a text without a double quote is one item (even when empty).
QStringList split_quoted_args(const std::optional<QString>& text);

}  // namespace plx_ui
