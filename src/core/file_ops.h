#pragma once
// Careful file operations: every change the program makes to a file on disk,
// its own or the user's, goes through these helpers.
//
// - Names that Windows would silently resolve to another file (a trailing
//   space or dot) are refused by the destructive helpers.
// - Hard links are made and broken through a temporary name in the target's
//   folder, so the target is never missing at any moment.
// - A file held open by another process is retried briefly, within a
//   process-wide budget.
// - Secure erase overwrites before deleting, and says when it could not.
// - Whole-file writes are atomic: readers see the old or the new file.
//
// Every helper may run on any thread and in pool processes; none throws
// (atomic_publish passes on what its writer throws, after clean-up).

#include "platform/file_identity.h"
#include "platform/os_error.h"

#include <QByteArray>
#include <QString>

class QIODevice;

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace plx_platform {
class OpenFolder;
}

namespace plx_const {

using plx_platform::FileResult;
using plx_platform::OsError;

// Characters Windows strips from the end of a name component.
inline constexpr char WIN32_TRIMMED[] = " .\t\n\r\v\f";

inline constexpr char LINK_TMP_PREFIX[] = ".plx_link_";
inline constexpr char UNLINK_TMP_PREFIX[] = ".plx_unlink_";
// A copy across volumes on its way to its name (ui/services/removal.h), and
// a file about to be erased: the same form as the link temporaries, so the
// same sweep and the folder walker know them.
inline constexpr char MOVE_TMP_PREFIX[] = ".plx_move_";
inline constexpr char ERASE_TMP_PREFIX[] = ".plx_erase_";
inline constexpr double LINK_TMP_STALE = 60.0;          // seconds
inline constexpr std::size_t LINK_TMP_SWEPT_MAX = 20'000;
inline constexpr int LINK_TMP_NAME_CHARS = 40;          // of the target's base name

inline constexpr std::chrono::milliseconds LOCK_RETRY_BUDGET{3000};
inline constexpr std::chrono::milliseconds LOCK_RETRY_WAIT{60};
inline constexpr int LOCK_RETRIES = 2;                  // so at most 3 attempts
inline constexpr int REPLACE_RETRIES = 8;               // so at most 9 attempts
inline constexpr std::int64_t ERASE_CHUNK = 1'048'576;
inline constexpr double CACHE_TOUCH_AFTER_SECS = 86'400.0;

// ---- Names -----------------------------------------------------------------

// The Windows rule, whatever the host: the last component (after trailing
// slashes and backslashes) is "." or "..", or is non-empty and ends in one of
// WIN32_TRIMMED.
bool ends_in_win32_trimmed(const QString& path);
// True only where the host's file API strips trailing dots and spaces, and
// the name is aliased by the rule above.
bool win32_aliased_name(const QString& path);
// Logs a refusal at error level: "[<where>] " followed by the template,
// whose %1, %2 are filled from `args`.
void _alias_refused(const char* where, const char* message_template, const QStringList& args);

// ---- Link identity ---------------------------------------------------------

// (device, inode, link count) of the file a path names, links followed;
// nullopt for an empty path, a member key (see core/member_key.h), a path
// that cannot be examined, or inode 0.
std::optional<plx_platform::FileIdentity> file_link_id(const QString& path);
// Both identities exist and share device and inode.
bool same_physical_file(const QString& a, const QString& b);
// Both non-empty, neither a member key, and the source lies on the device of
// the destination's folder ("." when it has none). False on any failure.
bool hard_link_possible(const QString& source, const QString& destination);

// ---- Link temporaries ------------------------------------------------------

// The age in seconds of a well-formed link temp name (one of the temporary
// prefixes above, pid digits, "_", epoch-second digits, "_", 1 to 40
// characters of a base name, ".tmp"), or nullopt for any other name.
std::optional<double> link_temp_age(const QString& name, double now);
// A temporary name of that form in `folder` for work on `target`.
QString link_temp_path(const QString& folder, const char* prefix, const QString& target);
// Deletes stale link temps (older than LINK_TMP_STALE) in `folder`, at most
// once per folder per process. Only regular files owned by the current user,
// never through a link; each deletion is logged.
void _sweep_stale_link_temps(const QString& folder);
// For folder walkers: true when `name` is a link temp (the walker skips it);
// a stale one is deleted first, under the same rules as the sweep.
bool reclaim_link_temp_in_walk(const QString& folder, const QString& name, double now);

// ---- Lock retries ----------------------------------------------------------

void reset_lock_retry_budget();
// Time spent waiting since the last reset (for tests and diagnostics).
std::chrono::milliseconds lock_retry_spent();
// Runs `action` and returns its result; while it fails with a lock error
// (see plx_platform::FileSystemRules) and the budget allows, waits
// LOCK_RETRY_WAIT and tries again, at most LOCK_RETRIES more times. `path`
// only names the file in the debug log.
FileResult retry_if_locked(const std::function<FileResult()>& action, const QString& path);

// ---- Removing, linking, erasing ---------------------------------------------

// Deletes a leftover the program made itself (a partial copy). True when the
// file is gone or was absent; on a permission failure clears read-only
// (owner read and write) and tries once more.
bool remove_our_own_residue(const QString& path);
// Replaces `destination` by a hard link to `source`. The destination is never
// missing: the old file stays until one rename replaces it. True on success
// (also when both already name one file); no temp file is left on failure.
bool make_hard_link(const QString& source, const QString& destination);
// The same for the entry `name` of an open folder, which `destination`
// names: the link and the rename go by the folder, whatever its path leads
// to by now.
bool make_hard_link_at(const QString& source, const plx_platform::OpenFolder& folder, const QByteArray& name,
                       const QString& destination);
// Gives a hard-linked file its own copy of the data, again through one
// rename. True on success, or at once for a file with a single link.
bool break_hard_link(const QString& path);

enum class EraseResult {
    NotRemoved,               // refused, missing, or could not be opened or deleted: untouched
    Erased,                   // contents overwritten with random bytes, then deleted
    RemovedWithoutOverwrite,  // deleted, but the overwrite failed part-way (logged)
    RemovedSharedLink,        // one of several hard links: this name deleted, the shared data kept
};
// True for every result where the name is gone.
inline bool erase_removed(EraseResult r) { return r != EraseResult::NotRemoved; }
// Overwrites a file's contents with secure random bytes, forces them to the
// device, then deletes it. Never overwrites through a symbolic link, nor the
// data of a file that other hard links still name. The name goes first (a
// rename to a temporary name beside it): a file whose name cannot go is
// left whole, never overwritten and then kept.
EraseResult secure_erase(const QString& path);
// The same for the entry `name` of an open folder, which `path` names, and
// only while that entry is still the file `expected` (device and inode):
// another file found there is left as it is.
EraseResult secure_erase_at(const plx_platform::OpenFolder& folder, const QByteArray& name, const QString& path,
                            const plx_platform::FileIdentity& expected);

// ---- Permissions and times -------------------------------------------------

// POSIX only: 0600 on the path and on each existing "-wal", "-shm" and
// "-journal" companion; 0700 on a folder. Symbolic links are left alone;
// errors are ignored. Nothing on Windows.
void _restrict_perms(const QString& path);
void _restrict_dir_perms(const QString& folder);
// Marks a cache file as used: sets its access and modification times to now
// when the later of them is more than CACHE_TOUCH_AFTER_SECS old. False when
// the file cannot be examined.
bool note_cache_hit(const QString& path, std::optional<double> now = std::nullopt);

// ---- Whole-file writes -----------------------------------------------------

// Renames `temp` over `target`, retrying (REPLACE_RETRIES times,
// LOCK_RETRY_WAIT apart) while the target is held open.
FileResult _replace_when_free(const QString& temp, const QString& target);
// Writes the whole file through an exclusively created temporary (mode 0600)
// in the target's folder, forces it to the device and renames it over the
// target. Text is written as UTF-8 with the platform's line breaks. On
// failure logs "atomic write failed for …", removes the temporary and
// returns false: the old target is untouched. *why (optional) gets the reason.
// When the new file is in place but its folder could not be forced to the
// device, the result is true, a warning is logged and *why says so: a power
// cut may still bring back the old file.
bool _atomic_write(const QString& target, const QByteArray& bytes, QString* why = nullptr);
bool _atomic_write(const QString& target, const QString& text, QString* why = nullptr);

// Writes the whole output to the device it is given (a new file made for
// it, open for writing); false (with *why) on failure.
using PublishWriter = std::function<bool(QIODevice& out, QString* why)>;
// Asked once the output is complete, just before it replaces the target:
// a reason to leave the target as it is, or nothing to go on.
using PublishCheck = std::function<std::optional<QString>()>;
struct PublishResult {
    enum class Status {
        Published,
        NothingWritten,  // the writer wrote no byte; nothing renamed
        WriterFailed,    // the writer or a write to the device failed
        RenameFailed,    // the output could not replace the target, or its name was taken over
        Refused,         // the check before the rename refused the target (detail: its reason)
        Blocked,         // no output file could be made; the writer did not run
    };
    Status status = Status::NothingWritten;
    QString detail;   // the writer's, the check's or the system's reason
    explicit operator bool() const { return status == Status::Published; }
};
// Tries for a free output name beside a ".part" that is not ours.
inline constexpr int PART_NAME_ATTEMPTS = 8;
// Publishes a report: the writer writes into target + ".part", which is then
// renamed over the target. The ".part" is created exclusively, never through
// a link, and handed to the writer already open: what the writer writes lands
// in a file made for it, and only that file is published. A file already
// named target + ".part" is not ours and is left exactly as it is; the output
// then goes to target + ".<random>.part". On any failure the output file is
// removed (a warning is logged only when that fails; a name that no longer
// holds it is left alone) and the old target stays. An exception from the
// writer or the check is passed on after clean-up.
PublishResult atomic_publish(const QString& target, const PublishWriter& writer,
                             const PublishCheck& before_rename = {});

}  // namespace plx_const
