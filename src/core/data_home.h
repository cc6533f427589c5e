#pragma once
// The data home: the one per-user folder that holds every file the program
// keeps for itself, the name of each of those files, and the small services
// that belong to them (migration from the profile folder, setting damaged
// files aside, the writable test, the raise mark of a second launch).
//
// The folders are resolved once, on first use, and stay fixed for the
// process. Nothing here creates the data home until a routine needs it.

#include "core/kinds.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace plx_log {
class Logger;
}

namespace plx_const {

// ---- Folders ---------------------------------------------------------------

const QString& PROFILE_DIR();       // the user's profile (home) folder
const QString& LEGACY_HOME_DIR();   // the same folder: where older versions kept their files
const QString& HOME_DIR();          // the data home

// A development build honours PLX_HOME; a packaged build ignores it.
bool is_development_build();

// What the folder resolution starts from (gathered from the system once).
struct HomeFolderLookups {
    bool is_windows = false;
    bool honours_plx_home = false;
    QString plx_home;                            // the PLX_HOME value, untrimmed
    std::optional<QString> shell_profile;        // Windows shell lookups
    std::optional<QString> shell_local_appdata;
    QString account_home;                        // the password database
    QString environment_home;                    // "~" expanded
    QString local_appdata_env;                   // LOCALAPPDATA
    QString temp_dir;
};
struct HomeFolders {
    QString profile_dir;
    QString home_dir;
    bool used_last_resort = false;   // no home folder found (a warning was logged)
};
HomeFolders resolve_home_folders(const HomeFolderLookups& in);

// ---- Path constants --------------------------------------------------------

const QString& CONFIG_PATH();        // ".plovex_config.json"
const QString& CACHE_DB_PATH();      // ".plovex_cache.db"
const QString& IGNORE_DB_PATH();     // ".plovex_ignored.db"
const QString& CACHE_PATH();         // ".plovex_cache.json"
const QString& THUMB_DIR();          // ".plovex_thumbs"
const QString& RESULTS_PATH();       // ".plovex_results.pkl"
const QString& NOTES_PATH();         // ".plovex_notes.json"
const QString& PREF_DB_PATH();       // ".plovex_prefs.db"
const QString& LOG_PATH();           // ".plovex_deletions.log"
const QString& QUARANTINE_DIR();     // "Vantrel_Quarantine"
const QString& APP_LOG_PATH();       // ".plovex.log"
const QString& DEBUG_LOG_PATH();     // ".plovex_debug.log"
const QString& RUNNING_MARK_PATH();  // ".plovex_running"
const QString& BACKUP_DIR();         // "Vantrel_Backups"

inline constexpr int CONFIG_VERSION = 3;

// The names of the 14 constants above ("CONFIG_PATH", …), in that order.
const QStringList& APP_DATA_PATH_NAMES();
// Their base names, in the same order.
const QStringList& SHIPPED_DATA_BASENAMES();

// ---- Damaged copies --------------------------------------------------------

inline constexpr char CONFIG_BAD_SUFFIX[] = ".bad";
inline constexpr char DAMAGED_RECENT_SUFFIX[] = ".bad2";
const QStringList& DAMAGED_SUFFIXES();   // ".bad", ".bad2"

// CONFIG_PATH + ".bad".
QString config_bad_path();
// (path + ".bad", path + ".bad2"); nullopt for an empty path.
std::optional<std::pair<QString, QString>> damaged_copy_paths(const QString& path);
// Moves a damaged file aside: to path + ".bad" the first time (never replaced
// afterwards), to path + ".bad2" every later time (replacing the previous
// ".bad2"). Returns where it went, or "" when nothing moved (the file is
// then still where it was). Owner-only permissions on the copy.
QString set_aside_damaged(const QString& path);

// ---- Own files -------------------------------------------------------------

// The 27 lower-case names a folder walk must never treat as user files
// (the spool folder among them).
const ExtSet& app_data_basenames();

// Whether the data home may be used at all. Every file in it is private,
// and a folder another user can write to lets that user plant a file (a
// link, say) that the owner's next run then writes through. So a home owned
// by another user, or writable by group or others, is not used: nothing is
// written there for the life of the process (no log, no cache), as with a
// home that cannot be written. The exception is the user's own home whose
// group and other write bits can be taken away: they are, and it is used. A
// shared folder (the sticky bit set, as on /tmp) is never tightened. A
// missing home passes: it is created owner-only when first needed.
struct HomeCheck {
    bool refused = false;
    QString why;                            // when refused, in the user's words
    std::optional<unsigned> tightened_from;   // the mode before it was tightened
    unsigned tightened_to = 0;
};
// Checks the data home; the first call decides for the process, later calls
// answer the same. The start calls it before anything is written there.
const HomeCheck& check_data_home();
// Logs what the check changed (a tightened home), once per process. The logs
// are attached after the check, so the start calls this after attaching them.
void log_data_home_check();

// Creates the data home (with its parents) when missing; the home itself is
// made owner-only from its creation. False when it cannot be made, or was
// refused by check_data_home.
bool ensure_data_home(QString* why = nullptr);
// Whether the data home can be written (creating it when missing); false
// for a refused home. Memoised for the process: a false answer stays false.
bool home_is_writable();

// Moves the program's files left by an older version in the profile folder
// into the data home. Returns the number of entries moved; 0 when the two
// folders are the same, when there is nothing to move, or when the data home
// already holds any main file. Empty `src`/`dst` mean the defaults. Messages
// go to `log` (none when null). Never overwrites anything in `dst`.
int migrate_app_data(const QString& src = {}, const QString& dst = {}, plx_log::Logger* log = nullptr);

// ---- Raise mark ------------------------------------------------------------

inline constexpr double RAISE_MARK_MAX_AGE_S = 60.0;
// Limits on what a raise mark may carry; anything beyond is dropped.
inline constexpr qsizetype RAISE_MARK_MAX_BYTES = 1 << 20;
inline constexpr qsizetype RAISE_MARK_MAX_FOLDERS = 1000;
inline constexpr qsizetype RAISE_MARK_MAX_FOLDER_CHARS = 32'767;

QString raise_mark_path();   // RUNNING_MARK_PATH + ".raise"
// Writes the raise mark for the running copy: the non-empty folders and the
// time now. True when the mark was written (atomically).
bool hand_launch_to_running_copy(const QStringList& folders);
// Reads and deletes the raise mark. nullopt when there is none or it is
// stale (its "at" more than RAISE_MARK_MAX_AGE_S from now, either way); an
// empty list when it cannot be read or is malformed (come to the front, scan
// nothing); otherwise its folders (non-empty texts, within the limits above).
// `now` is the reader's clock in epoch seconds (the wall clock by default).
std::optional<QStringList> take_raise_mark(std::optional<double> now = std::nullopt);

// ---- Unhandled exceptions --------------------------------------------------

void note_unhandled_exception();
int UNHANDLED_SEEN();

namespace detail {
// The writable test itself, without the memo.
bool probe_folder_writable(const QString& folder);
// Parses a raise mark's bytes; as take_raise_mark, without touching files.
std::optional<QStringList> parse_raise_mark(const QByteArray& bytes, double now);
}  // namespace detail

}  // namespace plx_const
