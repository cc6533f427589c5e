#pragma once
// Folders the program keeps its own files in, which must be the user's alone:
// those it makes under the data home (thumbnails, quarantine, backups, the
// spool), and the runtime and temporary folders that hold its spool and its
// single-instance lock when the data home cannot.
//
// A folder another user can write to, or one reached through a link another
// user planted, lets that user read what the program writes there, or steer
// a write or a deletion into a folder of their choosing. So a folder counts
// as the user's own only when it is a real folder of the user's that neither
// group nor others can write to; a link passes only when the link is the
// user's too (they made it) and leads to such a folder. Every folder from the
// data home down to the one written in is checked so, the folders made here
// are owner-only from their creation, and the user's own folders found
// looser are tightened to owner-only. A refused data home (check_data_home)
// is not written in at all.
//
// Once a folder passes, paths in it can be used: no other user can change an
// entry of a folder of the user's alone. Any thread; nothing here throws.

#include <QString>
#include <QStringList>

#include <optional>

namespace plx_const {

// Name of the spool folder in each of the places spool_root chooses from.
inline constexpr char SPOOL_FOLDER[] = ".plovex_spool";
// Prefixes of the spool folders (the on-disk matching's, and streams').
inline constexpr char CLUSTER_SPOOL_PREFIX[] = "plx_cluster_";
inline constexpr char STREAM_SPOOL_PREFIX[] = "plx_stream_";

// Whether `folder` is the user's own, as above, without changing anything.
// *why (optional) gets the reason in the user's words when it is not.
bool is_own_folder(const QString& folder, QString* why = nullptr);

// Makes `folder` ready to hold the program's own files. For the data home or
// a folder under it: false while the home is refused; the home is made when
// missing, and each folder from it down to `folder` must be the user's own
// (made 0700 when missing, tightened to 0700 when the user's and looser). A
// folder elsewhere (one a caller chose) is made with its parents, and then
// must be the user's own. False, with *why, when anything on the way is a
// link, not a folder, another user's, or cannot be made.
bool ensure_own_folder(const QString& folder, QString* why = nullptr);

// Whether the program may write its own file `path` in place (appending,
// rewriting): its folder is the user's own and the name is free, or a
// regular file of the user's. A link, a pipe, a folder or another user's
// file is refused. Files written whole go through a fresh temporary that is
// renamed over the name, which needs only the folder check.
bool own_file_writable(const QString& path, QString* why = nullptr);

// Whether `path` is the data home or lies under it (by its text, cleaned).
bool lies_in_data_home(const QString& path);

// $XDG_RUNTIME_DIR when it is set to an absolute path of a folder of the
// user's own; nothing otherwise.
std::optional<QString> runtime_dir();
// The path of "plovex-<uid>" in the system's temporary folder.
QString private_temp_dir_path();
// That folder, made owner-only when missing; nothing when what has that name is not the user's own (another
// user may have made it first).
std::optional<QString> private_temp_dir();
// The same, only when it exists already (nothing is made).
std::optional<QString> existing_private_temp_dir();

// Where spool folders are made: SPOOL_FOLDER in the data home when the home
// can be written, else in runtime_dir(), else in private_temp_dir(); made
// owner-only. Nothing (with *why) when none can be had.
std::optional<QString> spool_root(QString* why = nullptr);
// Every spool root that exists now and is the user's own, in that order;
// nothing is made. The start-up sweep looks only here.
QStringList existing_spool_roots();

}  // namespace plx_const
