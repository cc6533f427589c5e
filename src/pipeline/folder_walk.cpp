#include "pipeline/folder_walk.h"

#include "core/budgets.h"
#include "core/companions.h"
#include "core/file_ops.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/log_trouble.h"
#include "core/path_patterns.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "pipeline/folder_lister.h"
#include "pipeline/link_aliases.h"
#include "platform/held_folders.h"
#include "platform/process.h"
#include "store/archive.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

namespace plx_workers {

namespace {

using plx_const::GlobPattern;
using plx_platform::EntryStatus;
using plx_platform::EntryType;
using plx_platform::OsError;

constexpr auto FOLDER_NAP = std::chrono::milliseconds(120);
constexpr std::int64_t WALKED_EVERY = 150;
// Unreadable folders are worth more lines in the log than single files.
constexpr int FOLDER_TROUBLE_LOGGED = 100;

const QString& kind_junk() {
    static const QString s = QStringLiteral("junk");
    return s;
}
const QString& kind_partial() {
    static const QString s = QStringLiteral("partial");
    return s;
}
const QString& kind_zero() {
    static const QString s = QStringLiteral("zero");
    return s;
}
const QString& kind_big() {
    static const QString s = QStringLiteral("big");
    return s;
}
const QString& reason_broken() {
    static const QString s = QStringLiteral("broken");
    return s;
}
const QString& reason_folder() {
    static const QString s = QString::fromLatin1(FOLDER_FAIL_REASON.data(), qsizetype(FOLDER_FAIL_REASON.size()));
    return s;
}

double now_epoch_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The process id a well-formed link temporary's name carries.
std::optional<qint64> link_temp_pid(QStringView name) {
    for (const char* prefix : {plx_const::LINK_TMP_PREFIX, plx_const::UNLINK_TMP_PREFIX, plx_const::MOVE_TMP_PREFIX,
                               plx_const::ERASE_TMP_PREFIX}) {
        const QLatin1StringView p(prefix);
        if (!name.startsWith(p)) continue;
        const QStringView rest = name.sliced(p.size());
        const qsizetype end = rest.indexOf(u'_');
        if (end <= 0) return std::nullopt;
        bool ok = false;
        const qint64 pid = rest.first(end).toLongLong(&ok);
        return ok ? std::optional<qint64>(pid) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<GlobPattern> compiled(const QStringList& patterns) {
    std::vector<GlobPattern> out;
    out.reserve(std::size_t(patterns.size()));
    for (const QString& p : patterns) out.emplace_back(p);
    return out;
}

bool any_match(const std::vector<GlobPattern>& patterns, QStringView subject) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& g) { return g.matches(subject); });
}

QString with_separator(const QString& key) { return key.endsWith(u'/') ? key : key + u'/'; }

// A folder that differs from the one its parent listed only because a file
// system was mounted on it since (an automount point, which the listing's
// look does not set off and opening it does): the folder opened is the root
// of another device than its parent's, and the name leads to it now. Other
// users cannot mount on a folder of this user's.
bool mounted_since_listed(const plx_platform::OpenFolder& parent, const QString& folder,
                          const plx_const::DirIdentity& opened) {
    const std::optional<EntryStatus> here = parent.self_status();
    if (!opened.by_id || !here || here->id.device == opened.device) return false;
    const QByteArray name = QFile::encodeName(folder.sliced(folder.lastIndexOf(u'/') + 1));
    const std::optional<EntryStatus> now = parent.status(name, false);
    return now && now->type == EntryType::Directory && now->id.device == opened.device && now->id.inode == opened.inode;
}

QString folder_swapped() {
    return QStringLiteral("it is no longer the folder listed there — a link or another folder took its place");
}

}  // namespace

void lower_into(QStringView s, QString& out) {
    out.resize(s.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x80) {
            out = s.toString().toLower();
            return;
        }
        d[i] = QChar(char16_t(c >= u'A' && c <= u'Z' ? c + 32 : c));
    }
}

bool is_companion_ext(const QString& ext) {
    for (const plx_const::MediaCompanion& c : plx_const::MEDIA_COMPANION_OF())
        if (c.ext == ext) return true;
    return false;
}

bool ends_in_trimmed_char(QStringView name) {
    if (name.isEmpty()) return false;
    const char16_t c = name.back().unicode();
    for (const char* t = plx_const::WIN32_TRIMMED; *t; ++t)
        if (c == char16_t(*t)) return true;
    return false;
}

bool is_archive_root(const QString& path) {
    if (path.isEmpty() || !plx_const::is_archive(path)) return false;
    const auto st = plx_platform::entry_status(path, true);
    return st && st->type == EntryType::Regular;
}

bool _is_appledouble(QStringView name) { return name.size() > 2 && name.startsWith(u"._"); }

bool skip_link_temp(const QString& folder, QStringView name, bool name_ok, double now) {
    const QString n = name.toString();
    if (!plx_const::link_temp_age(n, now)) return false;
    // A stale one is reclaimed, but never while the process that made it may
    // still be using it.
    const std::optional<qint64> pid = link_temp_pid(name);
    if (name_ok && pid && !plx_platform::process_services().is_process_alive(*pid))
        plx_const::reclaim_link_temp_in_walk(folder, n, now);
    return true;
}

QString _junk_kind(QStringView name, const QString& ext, const QStringList& kinds) {
    if (kinds.contains(kind_junk())) {
        if (_is_appledouble(name)) return kind_junk();
        QString lower;
        lower_into(name, lower);
        if (plx_const::JUNK_FILE_NAMES().contains(lower)) return kind_junk();
    }
    if (kinds.contains(kind_partial()) && plx_const::PARTIAL_EXTS().contains(ext)) return kind_partial();
    return {};
}

namespace {

// Windows marks cloud placeholders in a file's attributes; the statuses of
// this platform carry none, so nothing here is a placeholder.
constexpr std::uint32_t attributes_of(const EntryStatus&) { return 0; }

bool cloud_only(const QString& path, const EntryStatus& st) {
    const std::uint32_t attributes = attributes_of(st);
    return plx_const::_is_cloud_placeholder(attributes) &&
           !plx_const::_cloud_data_is_local(path, attributes, st.size);
}

}  // namespace

// The working state of one walk and the loops over roots, folders and names.
struct FolderWalk::State {
    struct Inherited {
        QString abs_prefix;    // case-folded absolute path of the dropped root, with a separator
        QString real_prefix;   // its real-path key, with a separator
        std::vector<GlobPattern> patterns;
    };

    State(const ScanConfig& config, const ScanFlags& flags, WalkSink& sink, FailureBook& failures)
        : c(config), o(config.options), flags(flags), sink(sink), failures(failures),
          exclude(compiled(config.exclude_patterns)), include(compiled(config.include_patterns)) {}

    const ScanConfig& c;
    const ScanOptions& o;
    const ScanFlags& flags;
    WalkSink& sink;
    FailureBook& failures;

    std::vector<std::pair<QString, QString>> accepted;   // (real-path key, root as given)
    QSet<plx_const::DirIdentity> seen;
    std::vector<GlobPattern> globs_here;
    std::vector<Inherited> inherited;
    const std::vector<GlobPattern> exclude;
    const std::vector<GlobPattern> include;
    long long limit = 0;
    WalkResult r;
    plx_log::TroubleLog file_trouble;
    plx_log::TroubleLog folder_trouble{FOLDER_TROUBLE_LOGGED};
    // With links followed: files and archives by identity.
    LinkAliases file_aliases;
    LinkAliases archive_aliases;
    QStringList archive_paths;
    QString lower;   // scratch: the lower-case name
    QString ext;     // scratch: the lower-case extension

    // Per folder: the media names its sidecars are tested against.
    bool media_gathered = false;
    QSet<QString> media_names;
    QSet<QString> media_stems;

    bool path_skip_in_force() const { return !globs_here.empty() || !inherited.empty(); }
    bool limit_hit() const { return limit > 0 && std::int64_t(r.files.size()) >= limit; }

    bool path_skipped(const QString& path) const;
    std::pair<std::int64_t, bool> add_members(const QString& archive, const EntryStatus& st,
                                              std::vector<FoundFile>& files);
    void run_roots();
    void walk_root(const QString& root);
    bool walk_names(const ListedFolder& listed, double now);
    void gather_media(const ListedFolder& listed);
    void closing_lines();

    void file_limit_line() {
        sink.status(plx_i18n::tr_n("w_file_limit", limit, {{"n", plx_i18n::group_num(limit)}}));
        r.limit_reached = true;
    }
    void folder_failed(const QString& path, const QString& why) {
        PLX_TROUBLE(folder_trouble, plx_log::Level::Warning, "[scan] could not read",
                    "[scan] could not read %1 (%2) — that subtree was NOT scanned", path, why);
        ++r.walk_errors;
        failures._note_failure(path, reason_folder());
    }
    void bad_name(const QString& path) {
        PLX_TROUBLE(file_trouble, plx_log::Level::Warning, "[scan] name not valid",
                    "[scan] left out %1 — its name is not valid in the file-system encoding, so it cannot be "
                    "read by its text",
                    path);
        failures._note_failure(path, reason_broken());
    }
    bool archive_alias(const QString& path, const EntryStatus& st) {
        const auto alias = archive_aliases.check(st.id.device, st.id.inode, path, archive_paths.size(),
                                                 [&](std::uint64_t slot) { return archive_paths[qsizetype(slot)]; });
        if (alias) {
            ++r.link_aliases;
            return true;
        }
        archive_paths << path;
        return false;
    }
    // "archive>member" keys are split at the first ">": an archive whose own
    // path holds one would give keys that name another archive, or none.
    bool archive_path_usable(const QString& path) {
        if (!path.contains(plx_const::ARCHIVE_SEP)) return true;
        PLX_TROUBLE(file_trouble, plx_log::Level::Warning, "[scan] archive path with >",
                    "[scan] did not open %1 — a \">\" in its path would make its members' names ambiguous", path);
        failures._note_failure(path, reason_broken());
        return false;
    }
};

bool FolderWalk::State::path_skipped(const QString& path) const {
    if (!path_skip_in_force()) return false;
    const QString subject = plx_const::glob_subject(path);
    if (any_match(globs_here, subject)) return true;
    if (inherited.empty()) return false;
    const QString key = plx_const::normpath_key(path);
    for (const Inherited& in : inherited) {
        if (!key.startsWith(in.abs_prefix) && !key.startsWith(in.real_prefix)) continue;
        if (any_match(in.patterns, subject)) return true;
    }
    return false;
}

std::pair<std::int64_t, bool> FolderWalk::State::add_members(const QString& archive, const EntryStatus& st,
                                                             std::vector<FoundFile>& files) {
    QStringList unreadable, locked;
    const std::vector<plx_archive::MemberInfo> members =
        plx_archive::list_members(archive, &c.member_exts, &unreadable, &locked);
    std::int64_t added = 0;
    bool stopped = false;
    for (const plx_archive::MemberInfo& m : members) {
        if (m.size <= 0 || m.size < o.min_size || (o.max_size > 0 && m.size > o.max_size)) continue;
        files.push_back(FoundFile{plx_const::member_key(archive, m.name), m.size, st.mtime, st.id.device, 0, true});
        ++added;
        if (limit > 0 && std::int64_t(files.size()) >= limit) {
            file_limit_line();
            stopped = true;
            break;
        }
    }
    if (!unreadable.isEmpty()) failures._note_failure(archive, reason_broken());
    else if (!locked.isEmpty()) failures._note_failure(archive, QStringLiteral("locked"));
    return {added, stopped};
}

void FolderWalk::State::gather_media(const ListedFolder& listed) {
    media_gathered = true;
    const plx_const::ExtSet& known = plx_const::KNOWN_EXTS();
    for (const ListedName& e : listed.files()) {
        const QString name = e.name.toString().toLower();
        const auto [stem, extension] = plx_const::splitext(name);
        if (!known.contains(extension.toString())) continue;
        media_names.insert(name);
        media_stems.insert(stem.toString());
    }
}

// The per-name tests, in their order; the first that applies decides.
// False when the file limit ends the walk.
bool FolderWalk::State::walk_names(const ListedFolder& listed, double now) {
    const plx_const::ExtSet& archive_exts = plx_const::ARCHIVE_EXTS();
    const plx_const::ExtSet& known_exts = plx_const::KNOWN_EXTS();
    const plx_const::ExtSet& sidecar_exts = plx_const::SIDECAR_EXTS();
    const QString& folder = listed.path();
    const bool path_skip = path_skip_in_force();
    const bool name_globs = !exclude.empty() || !include.empty();
    media_gathered = false;
    media_names.clear();
    media_stems.clear();

    for (const ListedName& e : listed.files()) {
        // 1. Pause and abort: the rest of the folder waits, or is left.
        if (flags.abort.load(std::memory_order_relaxed) || flags.paused.load(std::memory_order_relaxed)) {
            if (sink.abort_or_wait()) return true;
        }
        const QStringView name = e.name;

        // 2. The program's own data files.
        lower_into(name, lower);
        if (c.app_data_names.contains(lower)) continue;

        // 3. Our own link temporaries.
        if (name.startsWith(u'.') && skip_link_temp(folder, name, e.name_ok, now)) continue;

        // 4. Names a Windows file API would take for another file.
        if (ends_in_trimmed_char(name)) {
            const QString path = listed.path_of(name);
            if (plx_const::win32_aliased_name(path)) {
                PLX_TROUBLE(file_trouble, plx_log::Level::Warning, "[scan] aliased name",
                            "[scan] skipping %1 — a trailing space or dot means every read answers for a "
                            "DIFFERENT file",
                            path);
                continue;
            }
        }

        // 5, 6. Name patterns.
        if (name_globs) {
            const QString subject = plx_const::glob_subject(name.toString());
            if (any_match(exclude, subject)) continue;
            if (!include.empty() && !any_match(include, subject)) continue;
        }

        lower_into(plx_const::splitext(name).second, ext);

        // 7. Junk: recorded, never scanned.
        if (!c.junk_kinds.isEmpty()) {
            const QString kind = _junk_kind(name, ext, c.junk_kinds);
            if (!kind.isEmpty()) {
                const QString path = listed.path_of(name);
                if (path_skip && path_skipped(path)) continue;
                if (!e.name_ok) {
                    bad_name(path);
                    continue;
                }
                const std::optional<EntryStatus> st = listed.status(e, false);
                if (st && st->type == EntryType::Other) {
                    ++r.not_regular_skipped;
                    continue;
                }
                r.junk_files.push_back(
                    JunkFile{path, st ? st->size : 0, kind, st ? std::optional<double>(st->mtime) : std::nullopt});
                continue;
            }
        }

        // 8. Resource forks.
        if (_is_appledouble(name)) {
            ++r.appledouble_skipped;
            continue;
        }

        // 9. Archives: their members join; the archive itself goes on.
        if (o.scan_archives && archive_exts.contains(ext)) {
            const QString path = listed.path_of(name);
            if (!e.name_ok) {
                bad_name(path);
                continue;
            }
            std::optional<EntryStatus> st = listed.status(e, true);
            if (st && st->type != EntryType::Regular) st.reset();
            if (st && path_skip && path_skipped(path)) st.reset();
            if (st && o.skip_cloud && cloud_only(path, *st)) {
                ++r.cloud_skipped;
                st.reset();
            }
            if (st && o.changed_after > 0.0 && st->mtime < o.changed_after) st.reset();
            // A link to an archive already opened lists nothing more.
            if (st && o.follow_links && archive_alias(path, *st)) st.reset();
            if (st && archive_path_usable(path)) {
                const auto [added, stopped] = add_members(path, *st, r.files);
                r.members_added += added;
                if (stopped) return false;
            }
        }

        // 10. Kinds in the scan.
        if (!c.exts.contains(ext) && !(o.scan_all_types && !known_exts.contains(ext))) continue;

        // 11. Sidecars and companions of a media file in the same folder.
        const bool sidecar = sidecar_exts.contains(ext);
        if (sidecar || is_companion_ext(ext)) {
            if (!media_gathered) gather_media(listed);
            if (sidecar ? plx_const::is_companion_of(lower, media_names, media_stems)
                        : plx_const::is_media_companion(lower, media_names)) {
                ++r.sidecars_skipped;
                continue;
            }
        }

        // 12. Path patterns.
        QString path = listed.path_of(name);
        if (path_skip && path_skipped(path)) continue;
        if (!e.name_ok) {
            bad_name(path);
            continue;
        }

        // 13, 14. The file's own status; a link's target only when links
        // are followed.
        OsError error;
        std::optional<EntryStatus> st = listed.status(e, false, &error);
        if (!st) {
            failures._note_os_failure(path, error);
            continue;
        }
        if (st->type == EntryType::Symlink) {
            if (!o.follow_links) continue;
            st = listed.status(e, true, &error);
            if (!st) {
                failures._note_os_failure(path, error);
                continue;
            }
        }
        // A pipe, socket or device holds nothing to compare, and reading a
        // pipe can wait for ever.
        if (st->type != EntryType::Regular) {
            ++r.not_regular_skipped;
            continue;
        }

        // 15, 16. Cloud-only data; files older than asked.
        if (o.skip_cloud && cloud_only(path, *st)) {
            ++r.cloud_skipped;
            continue;
        }
        if (o.changed_after > 0.0 && st->mtime < o.changed_after) continue;

        // 17 to 20. Sizes.
        if (st->size == 0) {
            if (o.find_zero_byte) r.junk_files.push_back(JunkFile{path, 0, kind_zero(), st->mtime});
            continue;
        }
        if (c.big_file_bytes > 0 && st->size >= c.big_file_bytes)
            r.junk_files.push_back(JunkFile{path, st->size, kind_big(), st->mtime});
        if (st->size < o.min_size) continue;
        if (o.max_size > 0 && st->size > o.max_size) continue;

        // ">" is a legal name character here: a real file whose path reads
        // as "archive>member" would later be taken for that member.
        if (plx_const::is_member_key(path)) {
            PLX_TROUBLE(file_trouble, plx_log::Level::Warning, "[scan] member-like path",
                        "[scan] left out %1 — its path would read as a file inside an archive", path);
            failures._note_failure(path, reason_broken());
            continue;
        }

        // A link to a file found under another name is that file: one
        // entry, under its real path.
        if (o.follow_links) {
            const auto alias = file_aliases.check(st->id.device, st->id.inode, path, r.files.size(),
                                                  [&](std::uint64_t slot) { return r.files[std::size_t(slot)].path; });
            if (alias) {
                r.files[std::size_t(alias->earlier)].path = alias->real_path;
                ++r.link_aliases;
                continue;
            }
        }

        // 21 to 23. Found.
        if (st->id.link_count > 1) r.hard_links = true;
        r.files.push_back(FoundFile{std::move(path), st->size, st->mtime, st->id.device, st->id.inode, false});
        const auto found = std::int64_t(r.files.size());
        if (limit > 0 && found >= limit) {
            file_limit_line();
            return false;
        }
        if (found % WALKED_EVERY == 0) {
            sink.status(plx_i18n::tr_n("w_found_items", found,
                                       {{"n", plx_i18n::group_num(found)}, {"items", c.item_label}}));
            sink.walked(found);
        }
    }
    return true;
}

void FolderWalk::State::walk_root(const QString& root) {
    const plx_const::ExtSet& skip_dirs = plx_const::SKIP_DIR_NAMES();
    // Folders still to enter; a folder's subfolders go on in reverse, so
    // that they come off in listing order, each subtree before the next.
    // Each is entered from its parent, held open since it was listed, by
    // its name there, and must be the folder the parent listed: a folder
    // swapped for a link, or for another folder, meanwhile is not walked.
    struct Pending {
        QString path;
        std::shared_ptr<const plx_platform::OpenFolder> parent;   // null: the root
        plx_platform::FolderId listed;
    };
    std::vector<Pending> pending;
    pending.push_back(Pending{root, nullptr, {}});
    std::vector<Pending> children;
    while (!pending.empty()) {
        const Pending next = std::move(pending.back());
        pending.pop_back();
        const QString& folder = next.path;

        while (flags.paused.load() && !flags.abort.load()) std::this_thread::sleep_for(FOLDER_NAP);
        if (flags.abort.load()) {
            r.aborted = true;
            return;
        }
        sink.check_roots();

        OsError error;
        std::optional<ListedFolder> listed;
        if (!next.parent) {
            // The root is entered even through a link, as the user named it.
            listed = ListedFolder::list(folder, true, &error);
        } else if (QFile::encodeName(folder).size() >= PATH_MAX) {
            // Reached through its parent it could be listed, but nothing
            // after the walk could open it by its path.
            error = OsError{ENAMETOOLONG, 0};
        } else {
            listed = ListedFolder::list_in(*next.parent, folder, o.follow_links, &error);
            if (!listed && (error.code == ELOOP || error.code == ENOTDIR)) {
                folder_failed(folder, folder_swapped());
                continue;
            }
        }
        if (!listed) {
            folder_failed(folder, error.text());
            continue;
        }
        const plx_const::DirIdentity id = listed->identity();
        if (next.parent && !(id.by_id && id.device == next.listed.device && id.inode == next.listed.inode) &&
            !mounted_since_listed(*next.parent, folder, id)) {
            folder_failed(folder, folder_swapped());
            continue;
        }
        if (seen.contains(id)) continue;
        seen.insert(id);
        const double now = now_epoch_seconds();

        if (o.find_empty_dirs && listed->empty()) r.empty_dirs << folder;

        children.clear();
        if (o.recursive && !listed->subfolders().empty()) {
            const bool path_skip = path_skip_in_force();
            std::shared_ptr<const plx_platform::OpenFolder> here;
            for (const ListedName& sub : listed->subfolders()) {
                lower_into(sub.name, lower);
                if (skip_dirs.contains(lower)) continue;
                if (!o.follow_links && sub.is_link) continue;
                QString path = listed->path_of(sub.name);
                if (path_skip && path_skipped(with_separator(path))) continue;
                if (!sub.name_ok) {
                    folder_failed(path, QStringLiteral("name not valid in the file-system encoding"));
                    continue;
                }
                // What this folder lists there now: the folder to enter later.
                OsError sub_error;
                const std::optional<EntryStatus> st = listed->status(sub, sub.is_link, &sub_error);
                if (!st || st->type != EntryType::Directory) {
                    folder_failed(path, st ? folder_swapped() : sub_error.text());
                    continue;
                }
                if (!here) {
                    std::optional<plx_platform::OpenFolder> held = listed->held(&sub_error);
                    if (!held) {
                        folder_failed(path, sub_error.text());
                        continue;
                    }
                    here = std::make_shared<const plx_platform::OpenFolder>(std::move(*held));
                }
                children.push_back(Pending{std::move(path), here, plx_platform::folder_id(*st)});
            }
        }

        if (!walk_names(*listed, now)) return;
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
    }
}

void FolderWalk::State::run_roots() {
    limit = plx_const::USER_MAX_FILES.load();
    std::vector<std::pair<QString, QString>> roots;   // (key, as given)
    for (const QString& f : o.folders) roots.emplace_back(_realpath_key(f), f);
    std::stable_sort(roots.begin(), roots.end(),
                     [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
    auto inside_accepted = [this](const QString& key, bool or_equal) {
        return std::any_of(accepted.begin(), accepted.end(), [&](const auto& a) {
            return (or_equal && key == a.first) || key.startsWith(with_separator(a.first));
        });
    };

    // The roots are chosen before any is walked: a root inside another is
    // met only after the outer one (it sorts after it), yet its own skips
    // must hold during the outer walk.
    struct Planned {
        QString key;
        QString root;
        bool archive;
    };
    std::vector<Planned> plan;
    for (const auto& [key, root] : roots) {
        if (is_archive_root(root)) {
            // The same archive named twice would list its members twice, and
            // every member would then pair with itself.
            const bool same = std::any_of(accepted.begin(), accepted.end(), [&](const auto& a) { return a.first == key; });
            if (same || (o.scan_archives && inside_accepted(key, false))) continue;
            accepted.emplace_back(key, root);
            plan.push_back(Planned{key, root, true});
            continue;
        }
        if (inside_accepted(key, true)) {
            const QStringList own = c.folder_skips_of(key);
            if (!own.isEmpty())
                inherited.push_back(Inherited{with_separator(plx_const::normpath_key(root)), with_separator(key),
                                              compiled(own)});
            continue;
        }
        accepted.emplace_back(key, root);
        plan.push_back(Planned{key, root, false});
    }

    for (const Planned& p : plan) {
        if (flags.abort.load()) {
            r.aborted = true;
            return;
        }
        r.roots << p.root;
        if (p.archive) {
            OsError error;
            const std::optional<EntryStatus> st = plx_platform::entry_status(p.root, true, &error);
            if (!st) {
                PLX_WARNING("[scan] could not read %1 (%2)", p.root, error.text());
                failures._note_failure(p.root, reason_folder());
                continue;
            }
            if (!archive_path_usable(p.root)) continue;
            const auto [added, stopped] = add_members(p.root, *st, r.files);
            r.members_added += added;
            if (stopped) return;
            continue;
        }
        globs_here = compiled(c.skip_globs + c.folder_skips_of(p.key));
        walk_root(p.root);
        if (r.aborted || r.limit_reached) return;
    }
}

void FolderWalk::State::closing_lines() {
    using plx_i18n::group_num;
    using plx_i18n::tr_n;
    sink.walked(std::int64_t(r.files.size()));
    if (r.members_added > 0)
        sink.status(tr_n("w_archive_members", r.members_added, {{"n", group_num(r.members_added)}}));
    if (r.cloud_skipped > 0)
        sink.status(tr_n("w_cloud_skipped", r.cloud_skipped, {{"n", group_num(r.cloud_skipped)}}));
    if (r.appledouble_skipped > 0)
        PLX_INFO("[scan] %1 AppleDouble `._` resource-fork file(s) left out — metadata, not photos",
                 r.appledouble_skipped);
    if (r.sidecars_skipped > 0)
        PLX_INFO("[scan] %1 sidecar file(s) left out — each belongs to a photo or clip in the same folder",
                 r.sidecars_skipped);
    if (r.not_regular_skipped > 0)
        PLX_INFO("[scan] %1 named pipe(s), socket(s) or device(s) left out — not files", r.not_regular_skipped);
    if (r.link_aliases > 0)
        PLX_INFO("[scan] %1 path(s) through a link led to a file already found — each file is scanned once, under "
                 "its real path",
                 r.link_aliases);
    if (r.walk_errors > 0) sink.status(tr_n("w_walk_errors", r.walk_errors, {{"n", group_num(r.walk_errors)}}));
}

FolderWalk::FolderWalk(const ScanConfig& config, const ScanFlags& flags, WalkSink& sink, FailureBook& failures)
    : state_(std::make_unique<State>(config, flags, sink, failures)) {}

FolderWalk::~FolderWalk() = default;

WalkResult FolderWalk::run() {
    State& s = *state_;
    s.run_roots();
    // An abort met at a name of the last folder ends the walk as cancelled too.
    if (s.flags.abort.load()) s.r.aborted = true;
    s.file_trouble.finish();
    s.folder_trouble.finish();
    if (!s.r.aborted) s.closing_lines();
    return std::move(s.r);
}

std::pair<std::int64_t, bool> FolderWalk::_add_archive_members(const QString& archive, const EntryStatus& status,
                                                               std::vector<FoundFile>& files) {
    return state_->add_members(archive, status, files);
}

bool FolderWalk::_path_skipped(const QString& path) const { return state_->path_skipped(path); }

}  // namespace plx_workers
