/*
 * Works out which folder the program keeps its data in and gives out the paths within it. Platform
 * and environment lookups feed one resolver, and its result and the paths built from it are cached
 * in statics, so a change in the environment after first use has no effect. A cached verdict on
 * the folder's owner and mode gates creating it, probing it, moving data into it by default, and
 * the mark file through which a second launch hands its folders to the running copy. That mark is
 * written by one process, then renamed, read and deleted by another. A process-wide count of
 * unhandled failures is kept here too.
 */
#include "core/data_home.h"

#include "core/file_ops.h"
#include "core/file_ops_detail.h"
#include "core/json.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "platform/files.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace plx_const {

using plx_platform::EntryType;

namespace {

namespace fs = std::filesystem;
using detail::exists_no_follow;
using detail::join_path;

// One row per path: the constant's name as listed by APP_DATA_PATH_NAMES(), and the entry's name
// inside HOME_DIR(). Both are read as Latin-1, so they must stay plain ASCII or Latin-1.
struct PathEntry {
    const char* constant;
    const char* base_name;
};
// The order of this table is the documented order of the path constants.
constexpr std::array<PathEntry, 14> PATH_TABLE{{
    {"CONFIG_PATH", ".plovex_config.json"},
    {"CACHE_DB_PATH", ".plovex_cache.db"},
    {"IGNORE_DB_PATH", ".plovex_ignored.db"},
    {"CACHE_PATH", ".plovex_cache.json"},
    {"THUMB_DIR", ".plovex_thumbs"},
    {"RESULTS_PATH", ".plovex_results.pkl"},
    {"NOTES_PATH", ".plovex_notes.json"},
    {"PREF_DB_PATH", ".plovex_prefs.db"},
    {"LOG_PATH", ".plovex_deletions.log"},
    {"QUARANTINE_DIR", "Vantrel_Quarantine"},
    {"APP_LOG_PATH", ".plovex.log"},
    {"DEBUG_LOG_PATH", ".plovex_debug.log"},
    {"RUNNING_MARK_PATH", ".plovex_running"},
    {"BACKUP_DIR", "Vantrel_Backups"},
}};
// Positions in PATH_TABLE, so the two orders must match: THUMBS is 4 and row 4 holds
// ".plovex_thumbs". A row put in the middle without its enumerator would make every later accessor
// return its neighbour's path.
enum PathIndex { CONFIG, CACHE_DB, IGNORE_DB, CACHE_JSON, THUMBS, RESULTS, NOTES, PREF_DB, DELETIONS_LOG,
                 QUARANTINE, APP_LOG, DEBUG_LOG, RUNNING_MARK, BACKUPS };

// Resolves a relative path against the current directory, then tidies the text: "/a/./b/../c"
// becomes "/a/c". Symbolic links are not resolved, so two spellings of one folder through a link
// stay different.
QString absolute_clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Collects every outside input of the folder choice in one place, so that resolve_home_folders()
// can be run on made-up lookups.
HomeFolderLookups gather_lookups() {
    HomeFolderLookups in;
    in.is_windows = plx_platform::HOST_IS_WINDOWS;
    in.honours_plx_home = is_development_build();
    in.plx_home = qEnvironmentVariable("PLX_HOME");
    in.shell_profile = plx_platform::shell_profile_folder();
    in.shell_local_appdata = plx_platform::shell_local_appdata_folder();
    in.account_home = plx_platform::account_home_folder();
    in.environment_home = plx_platform::environment_home_folder();
    in.local_appdata_env = qEnvironmentVariable("LOCALAPPDATA");
    in.temp_dir = plx_platform::temp_folder();
    return in;
}

// Resolved on first use, by one thread while others wait. Nothing called during the resolution may
// ask for these folders, because re-entering the initialisation of a static is undefined.
const HomeFolders& folders() {
    static const HomeFolders f = resolve_home_folders(gather_lookups());
    return f;
}

// Built once from HOME_DIR(), in table order. The accessors below hand out references into this
// array, which stay valid until the process tears down its statics.
const std::array<QString, 14>& paths() {
    static const std::array<QString, 14> p = [] {
        std::array<QString, 14> out;
        for (std::size_t i = 0; i < PATH_TABLE.size(); ++i)
            out[i] = join_path(HOME_DIR(), QString::fromLatin1(PATH_TABLE[i].base_name));
        return out;
    }();
    return p;
}

fs::path to_fs(const QString& p) { return fs::path(QFile::encodeName(p).toStdString()); }

// Copies a file or a whole folder to `dst`, which must not exist, and then
// removes the source. A partial copy is removed again; the source is removed
// only once the copy is complete.
bool copy_then_delete(const QString& src, const QString& dst, QString* why) {
    // The entry itself is examined, not what a link points to, so a symbolic link reaches the last
    // branch and is copied as a link.
    std::error_code ec;
    const auto st = plx_platform::entry_status(src, false);
    if (!st) {
        *why = QStringLiteral("cannot examine the entry");
        return false;
    }
    // Looks at the name without following it, so a dangling link at the destination counts as
    // existing too.
    if (exists_no_follow(dst)) {
        *why = QStringLiteral("the destination exists");
        return false;
    }
    // Each branch creates `dst` itself and fails when something else got
    // there first; only what this call created is removed after a failure.
    bool created = false;
    if (st->type == EntryType::Directory) {
        created = fs::create_directory(to_fs(dst), ec) && !ec;
        // create_directory() reports an existing folder as false without an error. Turning that
        // into an error keeps the copy from merging into a folder that something else made.
        if (!ec && !created) ec = std::make_error_code(std::errc::file_exists);
        // Links inside the folder are recreated as links, so nothing outside the folder is pulled
        // into the copy.
        if (created)
            fs::copy(to_fs(src), to_fs(dst), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    } else if (st->type == EntryType::Regular) {
        fs::copy_file(to_fs(src), to_fs(dst), fs::copy_options::none, ec);
        // Any failure other than "exists" counts as ours, because a copy that stops midway, on a
        // full disk for instance, leaves a partial file that has to be removed.
        created = ec != std::errc::file_exists;
        // Keeps the file's times as a rename would have. A failure here does not fail the move.
        if (!ec) plx_platform::set_times(dst, st->atime, st->mtime);
    } else {
        // Also reached by sockets, pipes and other special entries. They are not links, so the
        // call fails and the source stays in place.
        fs::copy_symlink(to_fs(src), to_fs(dst), ec);
        created = !ec;
    }
    if (ec) {
        *why = QString::fromLocal8Bit(ec.message());
        std::error_code ignored;
        if (created) fs::remove_all(to_fs(dst), ignored);
        return false;
    }
    // Reached only with a complete copy. For a link this removes the link and not its target.
    fs::remove_all(to_fs(src), ec);
    if (ec) {
        // The copy is whole and the source may be partly gone: keep the copy.
        *why = QStringLiteral("copied, but the original could not be removed: ") + QString::fromLocal8Bit(ec.message());
        return false;
    }
    return true;
}

// Relaxed order is enough for this counter, since no other data is published through it.
std::atomic<int> g_unhandled_seen{0};

}  // namespace

// ---- Folders ---------------------------------------------------------------

bool is_development_build() {
#ifdef PLX_PACKAGED_BUILD
    // Through gather_lookups() this makes a packaged build ignore PLX_HOME.
    return false;
#else
    return true;
#endif
}

// Takes the first usable source: PLX_HOME where honoured, the shell's profile folder on Windows or
// the account's home elsewhere, the environment's home, and last a local or temporary folder. With
// is_windows false, no PLX_HOME and an account home of "/home/u/", both results are "/home/u".
HomeFolders resolve_home_folders(const HomeFolderLookups& in) {
    HomeFolders out;
    // A PLX_HOME of blanks counts as unset. A relative one is honoured and made absolute against
    // the current directory.
    const QString plx_home = in.plx_home.trimmed();
    const bool honoured = in.honours_plx_home && !plx_home.isEmpty();
    if (honoured) {
        out.profile_dir = absolute_clean(plx_home);
    } else if (in.is_windows && in.shell_profile && !in.shell_profile->isEmpty()) {
        out.profile_dir = QDir::cleanPath(*in.shell_profile);
    } else if (!in.is_windows && !in.account_home.isEmpty()) {
        out.profile_dir = QDir::cleanPath(in.account_home);
    } else if (!in.environment_home.isEmpty() && QDir::isAbsolutePath(in.environment_home)) {
        // A relative value is passed over, since the data would otherwise move with the directory
        // the program is started from.
        out.profile_dir = QDir::cleanPath(in.environment_home);
    } else {
        // An empty or relative LOCALAPPDATA is not absolute, so it gives way to the temporary
        // folder.
        const QString fallback = QDir::isAbsolutePath(in.local_appdata_env) ? in.local_appdata_env : in.temp_dir;
        out.profile_dir = QDir::cleanPath(fallback);
        out.used_last_resort = true;
        PLX_WARNING("no home directory could be resolved (profile lookup and environment both failed) — "
                    "app data goes under %1",
                    out.profile_dir);
    }

    // The two folders differ only on Windows without an honoured PLX_HOME:
    // "C:/Users/u/AppData/Local" then gives a home of "C:/Users/u/AppData/Local/Quobrix". Where
    // they are equal, migrate_app_data() with default folders has nothing to do.
    out.home_dir = out.profile_dir;
    if (!honoured && in.is_windows && in.shell_local_appdata && !in.shell_local_appdata->isEmpty() &&
        QDir::isAbsolutePath(*in.shell_local_appdata))
        out.home_dir = join_path(QDir::cleanPath(*in.shell_local_appdata), QStringLiteral("Quobrix"));
    return out;
}

const QString& PROFILE_DIR() { return folders().profile_dir; }
// The same folder as PROFILE_DIR(), which is where migrate_app_data() looks when no source is
// given.
const QString& LEGACY_HOME_DIR() { return folders().profile_dir; }
const QString& HOME_DIR() { return folders().home_dir; }

// ---- Path constants --------------------------------------------------------

const QString& CONFIG_PATH() { return paths()[CONFIG]; }
const QString& CACHE_DB_PATH() { return paths()[CACHE_DB]; }
const QString& IGNORE_DB_PATH() { return paths()[IGNORE_DB]; }
const QString& CACHE_PATH() { return paths()[CACHE_JSON]; }
const QString& THUMB_DIR() { return paths()[THUMBS]; }
const QString& RESULTS_PATH() { return paths()[RESULTS]; }
const QString& NOTES_PATH() { return paths()[NOTES]; }
const QString& PREF_DB_PATH() { return paths()[PREF_DB]; }
const QString& LOG_PATH() { return paths()[DELETIONS_LOG]; }
const QString& QUARANTINE_DIR() { return paths()[QUARANTINE]; }
const QString& APP_LOG_PATH() { return paths()[APP_LOG]; }
const QString& DEBUG_LOG_PATH() { return paths()[DEBUG_LOG]; }
const QString& RUNNING_MARK_PATH() { return paths()[RUNNING_MARK]; }
const QString& BACKUP_DIR() { return paths()[BACKUPS]; }

const QStringList& APP_DATA_PATH_NAMES() {
    static const QStringList names = [] {
        QStringList out;
        for (const auto& e : PATH_TABLE) out << QString::fromLatin1(e.constant);
        return out;
    }();
    return names;
}

// Feeds both the migration and app_data_basenames(), so a new row in PATH_TABLE is moved and
// recognised as an own file without a change to either.
const QStringList& SHIPPED_DATA_BASENAMES() {
    static const QStringList names = [] {
        QStringList out;
        for (const auto& e : PATH_TABLE) out << QString::fromLatin1(e.base_name);
        return out;
    }();
    return names;
}

// ---- Damaged copies --------------------------------------------------------

const QStringList& DAMAGED_SUFFIXES() {
    static const QStringList s{QString::fromLatin1(CONFIG_BAD_SUFFIX), QString::fromLatin1(DAMAGED_RECENT_SUFFIX)};
    return s;
}

QString config_bad_path() { return CONFIG_PATH() + QLatin1String(CONFIG_BAD_SUFFIX); }

// Builds the two names without looking at the disk: the first damaged copy, then the most recent
// one. An empty path has no copies.
std::optional<std::pair<QString, QString>> damaged_copy_paths(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return std::pair{path + QLatin1String(CONFIG_BAD_SUFFIX), path + QLatin1String(DAMAGED_RECENT_SUFFIX)};
}

// Keeps the first damaged copy and the latest. Of three damaged files in a row, the first stays at
// ".bad", the second goes to ".bad2" and the third replaces it there. Returns the new name, or an
// empty string when the file could not be renamed.
QString set_aside_damaged(const QString& path) {
    if (path.isEmpty()) return {};
    const QString bad = path + QLatin1String(CONFIG_BAD_SUFFIX);
    const QString bad2 = path + QLatin1String(DAMAGED_RECENT_SUFFIX);
    QString target;
    plx_platform::OsError e;
    // Only a definite "missing" chooses the first name. If the entry cannot be examined for
    // another reason, it is treated as taken.
    if (!plx_platform::entry_status(bad, false, &e) && e.is_missing()) {
        // The first copy is kept for good: a ".bad" that appears between the
        // test and the rename is not replaced; the file then goes to ".bad2".
        plx_platform::FileResult r = plx_platform::rename_no_replace(path, bad);
        if (r) target = bad;
        else if (!r.error().is_exists()) return {};
    }
    // Still empty when the first copy exists, could not be examined, or appeared just before the
    // rename.
    if (target.isEmpty()) {
        if (!plx_platform::rename_replace(path, bad2)) return {};
        target = bad2;
    }
    _restrict_perms(target);
    return target;
}

// ---- Own files -------------------------------------------------------------

const ExtSet& app_data_basenames() {
    // Names are stored in lower case, so "Vantrel_Quarantine" is held as "vantrel_quarantine".
    static const ExtSet names = [] {
        QStringList out;
        for (const QString& n : SHIPPED_DATA_BASENAMES()) out << n.toLower();
        for (const int i : {CACHE_DB, IGNORE_DB}) {
            const QString db = QString::fromLatin1(PATH_TABLE[std::size_t(i)].base_name).toLower();
            // The last three are the side files SQLite keeps next to a database:
            // ".plovex_cache.db" adds ".plovex_cache.db-wal", for example.
            for (const char* c : {".key", "-wal", "-shm", "-journal"}) out << db + QLatin1String(c);
        }
        const QString cache = QString::fromLatin1(PATH_TABLE[CACHE_DB].base_name).toLower();
        out << cache + QStringLiteral(".corrupt") << cache + QStringLiteral(".corrupt-flag");
        const QString config = QString::fromLatin1(PATH_TABLE[CONFIG].base_name).toLower();
        for (const QString& s : DAMAGED_SUFFIXES()) out << config + s;
        out << QString::fromLatin1(SPOOL_FOLDER);
        return ExtSet(out);
    }();
    return names;
}

// The verdict is reached once per process and then kept, so a folder that is created or changed
// later is not judged again. There are three outcomes: accepted as it is, accepted after its mode
// was tightened, or refused with a reason.
const HomeCheck& check_data_home() {
    static const HomeCheck checked = [] {
        HomeCheck c;
        if constexpr (plx_platform::HOST_IS_WINDOWS) return c;
        const QString home = HOME_DIR();
        // A home that is a link is judged by the folder it leads to, since that is where the files
        // land.
        const auto st = plx_platform::entry_status(home, /*follow=*/true);
        if (!st || st->type != EntryType::Directory) return c;   // missing: made private when needed
        if (!st->owned_by_current_user) {
            c.refused = true;
            c.why = QStringLiteral("it belongs to another user");
            return c;
        }
        // Write permission for group and others, and the bit that limits who may delete entries in
        // a shared folder.
        constexpr unsigned OTHERS_WRITE = 0022, STICKY = 01000;
        if ((st->mode & OTHERS_WRITE) == 0) return c;
        // A mode of 0775 becomes 0755 and is recorded for log_data_home_check(). A folder with the
        // sticky bit, such as one of mode 01777, is left unchanged and refused below, as is one
        // whose mode cannot be set.
        if ((st->mode & STICKY) == 0 && plx_platform::set_mode(home, st->mode & ~OTHERS_WRITE)) {
            c.tightened_from = st->mode;
            c.tightened_to = st->mode & ~OTHERS_WRITE;
            return c;
        }
        c.refused = true;
        c.why = QStringLiteral("other users can write to it");
        return c;
    }();
    return checked;
}

// Kept apart from the check because the check may run before logging is set up. At most one line
// is written per process, with modes in octal as in "775" and "755".
void log_data_home_check() {
    static std::atomic_bool logged{false};
    const HomeCheck& c = check_data_home();
    if (!c.tightened_from || logged.exchange(true)) return;
    PLX_WARNING("[home] %1 could be written by other users (mode %2) — tightened to %3", HOME_DIR(),
                QString::number(*c.tightened_from, 8), QString::number(c.tightened_to, 8));
}

// True when the home is a folder after the call or another process made the entry first. `why` may
// be null and is set only on failure.
bool ensure_data_home(QString* why) {
    const HomeCheck& check = check_data_home();
    if (check.refused) {
        if (why) *why = check.why;
        return false;
    }
    const QString home = HOME_DIR();
    // This looks at the disk anew, unlike the cached verdict, so a home deleted during the run is
    // created again.
    if (const auto st = plx_platform::entry_status(home, /*follow=*/true); st && st->type == EntryType::Directory)
        return true;
    // The parents as the user's umask makes them; the home itself private
    // from the moment it exists.
    std::error_code ec;
    fs::create_directories(to_fs(QFileInfo(home).absolutePath()), ec);
    if (ec) {
        if (why) *why = QString::fromLocal8Bit(ec.message());
        return false;
    }
    // "Exists" is no failure here: another process may have created the home since the look above.
    if (const plx_platform::FileResult r = plx_platform::make_folder(home, 0700); !r && !r.error().is_exists()) {
        if (why) *why = r.error().text();
        return false;
    }
    return true;
}

// Creates a real file, because mode bits do not tell of a read-only mount. Only a name clash leads
// to another random name, up to eight in all; any other error is the answer.
bool detail::probe_folder_writable(const QString& folder) {
    for (int tries = 0; tries < 8; ++tries) {
        const QString name = QStringLiteral(".plx-home-test-") + detail::random_hex(6);
        const QString path = join_path(folder, name);
        plx_platform::NativeFile file;
        plx_platform::FileResult r = plx_platform::NativeFile::create_exclusive(path, 0600, &file);
        if (r) {
            // The file is closed before it is removed, and a failed close counts as not writable.
            const bool closed = file.close().ok();
            plx_platform::remove_file(path);
            return closed;
        }
        if (!r.error().is_exists()) return false;
    }
    return false;
}

// As a side effect the first call creates a missing home. The answer is kept, so a disk that fills
// up or is remounted later does not change it.
bool home_is_writable() {
    static const bool writable = !check_data_home().refused && ensure_data_home() &&
                                 detail::probe_folder_writable(HOME_DIR());
    return writable;
}

// ---- Migration -------------------------------------------------------------

int migrate_app_data(const QString& src_in, const QString& dst_in, plx_log::Logger* log) {
    // A null logger makes the migration silent, and the text is formatted only when the level is
    // enabled.
    auto say = [log](plx_log::Level level, const char* fmt, const auto&... args) {
        if (log && log->is_enabled(level)) log->write(level, "migrate_app_data", __LINE__, plx_log::detail::format(fmt, args...));
    };
    // Nothing is moved into a data home that is not used.
    if (dst_in.isEmpty() && check_data_home().refused) return 0;
    // An empty argument stands for the default folder. Both sides are normalised so the comparison
    // below sees through "." and ".." parts.
    const QString src = absolute_clean(src_in.isEmpty() ? PROFILE_DIR() : src_in);
    const QString dst = absolute_clean(dst_in.isEmpty() ? HOME_DIR() : dst_in);
    // Windows paths ignore case, so "C:/Users/U" and "c:/users/u" must count as one folder there.
    auto key = [](const QString& p) { return plx_platform::HOST_IS_WINDOWS ? p.toCaseFolded() : p; };
    if (key(src) == key(dst)) return 0;
    const auto src_status = plx_platform::entry_status(src, true);
    if (!src_status || src_status->type != EntryType::Directory) return 0;

    const QStringList& wanted = SHIPPED_DATA_BASENAMES();
    // Dotted names also match as prefixes, which brings along side files such as
    // ".plovex_cache.db-wal" or ".plovex_config.json.bad". Names without a dot must match exactly,
    // so "Vantrel_Quarantine_old" stays behind.
    QStringList prefixes;
    for (const QString& n : wanted)
        if (n.startsWith(u'.')) prefixes << n;
    prefixes.sort();

    // The names are gathered before anything moves, because renaming entries while the folder is
    // being read can upset the listing.
    QStringList moving;
    std::error_code ec;
    for (fs::directory_iterator it(to_fs(src), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        if (wanted.contains(name) ||
            std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString& p) { return name.startsWith(p); }))
            moving << name;
    }
    // An incomplete listing ends the migration with nothing moved, so no database is parted from a
    // side file that was not seen.
    if (ec) {
        say(plx_log::Level::Warning, "app data migration skipped (%1)", QString::fromLocal8Bit(ec.message()));
        return 0;
    }
    // Checked before any folder is made, so a start with nothing to move leaves no empty
    // destination.
    if (moving.isEmpty()) return 0;
    // The real home goes through ensure_data_home(), which makes it private; create_directories()
    // below would create it with the umask's mode.
    if (dst == absolute_clean(HOME_DIR())) {
        QString why;
        if (!ensure_data_home(&why)) {
            say(plx_log::Level::Warning, "app data migration skipped (%1)", why);
            return 0;
        }
    }
    fs::create_directories(to_fs(dst), ec);
    if (ec) {
        say(plx_log::Level::Warning, "app data migration skipped (%1)", QString::fromLocal8Bit(ec.message()));
        return 0;
    }
    // Only into a data home that holds none of the main files: what was left
    // behind is never merged into a data home in use.
    for (const QString& n : wanted)
        if (exists_no_follow(join_path(dst, n))) return 0;

    // Directory order is arbitrary. Sorted, a file comes before its side files, since a name sorts
    // ahead of any longer name that begins with it.
    std::sort(moving.begin(), moving.end());
    int moved = 0;
    for (const QString& name : moving) {
        const QString from = join_path(src, name), to = join_path(dst, name);
        // The test above covered the main names only, so a side file may still be present here and
        // is kept.
        if (exists_no_follow(to)) continue;
        const plx_platform::FileResult r = plx_platform::rename_no_replace(from, to);
        if (r) {
            ++moved;
            continue;
        }
        if (r.error().is_exists()) continue;   // appeared meanwhile: never replaced
        QString why;
        // Covers a rename that failed for another reason, typically because the two folders are on
        // different file systems.
        if (copy_then_delete(from, to, &why)) {
            ++moved;
        } else {
            say(plx_log::Level::Warning, "could not move %1 into %2 (%3) — left where it was", name, dst, why);
        }
    }
    if (moved > 0)
        say(plx_log::Level::Info, "[home] moved %1 app-data entr%2 from %3 into %4", moved,
            moved == 1 ? "y" : "ies", src, dst);
    return moved;
}

// ---- Raise mark ------------------------------------------------------------

QString raise_mark_path() { return RUNNING_MARK_PATH() + QStringLiteral(".raise"); }

// Leaves a mark for take_raise_mark() in the running copy. True means the mark was written, not
// that anyone has read it. Empty names are dropped, so "/a" and "" give a list of "/a"; an empty
// list still asks for the window.
bool hand_launch_to_running_copy(const QStringList& folders) {
    // A refused home is not written in, nor read from: another user could
    // plant a mark that starts a scan of their choosing.
    if (check_data_home().refused) return false;
    plx_json::Writer w;
    w.begin_object();
    w.key(u"folders");
    w.begin_array();
    for (const QString& f : folders)
        if (!f.isEmpty()) w.value(f);
    w.end_array();
    w.key(u"at");
    // The time of writing, by which the reader tells a fresh mark from one left over by an earlier
    // run.
    w.value(detail::now_epoch_seconds());
    w.end_object();
    return _atomic_write(raise_mark_path(), w.take());
}

// Three answers: nullopt for a mark too old to act on, an empty list to raise the window only, and
// a filled list to scan those folders as well. Malformed content gives the empty list.
std::optional<QStringList> detail::parse_raise_mark(const QByteArray& bytes, double now) {
    // Another process wrote this: every member is checked before it is used.
    if (bytes.size() > RAISE_MARK_MAX_BYTES) return QStringList();
    const auto doc = plx_json::parse(bytes);
    const plx_json::Object* obj = doc ? doc->if_object() : nullptr;
    if (!obj) return QStringList();
    const plx_json::Value* at_value = obj->find(u"at");
    const std::optional<double> at = at_value ? at_value->to_double() : std::nullopt;
    // Without a usable time the mark cannot be told fresh: it still raises
    // the window but starts no scan.
    if (!at || !std::isfinite(*at)) return QStringList();
    // The distance counts in both directions, so a mark dated far in the future, after the clock
    // was set back, is stale too.
    if (std::abs(now - *at) > RAISE_MARK_MAX_AGE_S) return std::nullopt;
    const plx_json::Value* folders = obj->find(u"folders");
    if (!folders || !folders->is_array()) return QStringList();
    QStringList out;
    for (const plx_json::Value& v : folders->as_array()) {
        // Counts accepted folders, so unusable entries do not use up the limit.
        if (out.size() >= RAISE_MARK_MAX_FOLDERS) break;
        const QString* f = v.if_string();
        // A bad entry is skipped alone and the rest are kept. A NUL is refused because a path
        // passed on as a C string would end there.
        if (!f || f->isEmpty() || f->size() > RAISE_MARK_MAX_FOLDER_CHARS || f->contains(QChar(0))) continue;
        out << *f;
    }
    return out;
}

std::optional<QStringList> take_raise_mark(std::optional<double> now) {
    // Take the mark under a name of our own first: a second launch that
    // writes a new mark meanwhile then leaves it for the next look instead
    // of having it deleted unread.
    if (check_data_home().refused) return std::nullopt;
    const QString mark = raise_mark_path();
    // The process id keeps two processes that take marks at once from using the same name.
    const QString path = mark + QStringLiteral(".taking-") + QString::number(plx_platform::current_process_id());
    plx_platform::OsError e;
    const auto mark_st = plx_platform::entry_status(mark, false, &e);
    // Other lookup errors go on to the rename, which then decides.
    if (!mark_st && e.is_missing()) return std::nullopt;
    if (mark_st && mark_st->type == EntryType::Directory) {
        // Not ours to remove; a mark can never be taken from it.
        return QStringList();
    }
    // Replaces what an earlier process with the same id may have left. "Missing" means another
    // process took the mark since the look above, so there is nothing to do; any other failure
    // still raises the window.
    if (const FileResult moved = plx_platform::rename_replace(mark, path); !moved)
        return moved.error().is_missing() ? std::nullopt : std::optional<QStringList>(QStringList());
    // Type and owner are read from the renamed entry, since the mark may have been replaced after
    // the first look. Links are not followed, so a link is no regular file and is not read.
    const auto st = plx_platform::entry_status(path, false, &e);
    QByteArray bytes;
    bool readable = false;
    // Only a mark of this user's: another user's file left in a home once
    // open to them would name folders of their choosing to scan.
    if (st && st->type == EntryType::Regular && st->owned_by_current_user) {
        plx_platform::NativeFile file;
        if (plx_platform::NativeFile::open_read(path, &file)) {
            readable = true;
            QByteArray chunk;
            // Stops once the size passes the limit, however large the file is; parse_raise_mark()
            // then turns the oversized content into an empty list.
            while (bytes.size() <= RAISE_MARK_MAX_BYTES) {
                if (!file.read_some(64 * 1024, &chunk)) {
                    // A read that breaks off discards the mark, so a truncated list is not parsed.
                    readable = false;
                    break;
                }
                if (chunk.isEmpty()) break;
                bytes += chunk;
            }
        }
    }
    // Removed whether or not it could be read, so a bad mark does not raise the window again at
    // the next look.
    plx_platform::remove_file(path);
    if (!readable) return QStringList();
    return detail::parse_raise_mark(bytes, now.value_or(detail::now_epoch_seconds()));
}

// ---- Unhandled exceptions --------------------------------------------------

void note_unhandled_exception() { g_unhandled_seen.fetch_add(1, std::memory_order_relaxed); }

int UNHANDLED_SEEN() { return g_unhandled_seen.load(std::memory_order_relaxed); }

}  // namespace plx_const
