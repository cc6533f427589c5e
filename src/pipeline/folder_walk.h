#pragma once
// The folder walk, the first stage of a scan: turns the scan roots into the
// list of files to scan (path, size, modification time), and on the way
// collects junk files, empty folders, what could not be read, and counts of
// what its rules left out. The order of its per-name tests decides which
// files a scan sees at all.
//
// The walk reports through a WalkSink (status lines, the running count, the
// root check, the pause test), so it runs without the scan worker; the
// worker connects the sink to its signals. It runs on the calling thread and
// blocks it; abort and pause come through ScanFlags from any thread.
// Nothing is opened but folders (listed) and archives (their indexes read).

#include "core/member_key.h"
#include "pipeline/failure_book.h"
#include "pipeline/scan_options.h"
#include "platform/file_identity.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {

// The abort and pause orders of one scan: written by the window's thread,
// polled by the scan.
struct ScanFlags {
    std::atomic_bool abort{false};
    std::atomic_bool paused{false};
};

class WalkSink {
public:
    virtual ~WalkSink() = default;
    // A translated status line, numbers already grouped.
    virtual void status(const QString& text) = 0;
    // Files found so far (archive members included).
    virtual void walked(std::int64_t files) = 0;
    // Called at every folder entered; the worker checks its roots there at
    // most every few seconds.
    virtual void check_roots() = 0;
    // Called at a name while the scan is paused or aborted: may wait while
    // paused; true means abort.
    virtual bool abort_or_wait() = 0;
};

struct FoundFile {
    QString path;              // folder path joined with the name, or a member key
    std::int64_t size = 0;     // bytes; a member's stored size
    double mtime = 0.0;        // epoch seconds; a member takes its archive's
    std::uint64_t device = 0;  // from the walk's own status read (the archive's for a member)
    std::uint64_t inode = 0;   // 0 for a member
    bool member = false;       // an archive member
};

struct JunkFile {
    QString path;
    std::int64_t size = 0;
    QString kind;                 // "junk", "partial", "zero" or "big"
    std::optional<double> mtime;  // nothing when the status could not be read (size 0 then)
};

struct WalkResult {
    std::vector<FoundFile> files;       // in the order found
    std::vector<JunkFile> junk_files;
    QStringList empty_dirs;
    QStringList roots;                  // accepted roots as given, in walk order
    int walk_errors = 0;                // folders that could not be read
    std::int64_t cloud_skipped = 0;
    std::int64_t appledouble_skipped = 0;
    std::int64_t sidecars_skipped = 0;
    std::int64_t members_added = 0;
    std::int64_t not_regular_skipped = 0;   // named pipes, sockets, devices
    std::int64_t link_aliases = 0;      // names through a link of a file already found
    bool hard_links = false;            // a plain file found has more than one name
    bool limit_reached = false;
    bool aborted = false;               // the caller ends the scan as cancelled
};

// The per-name helpers both walks share. The lower-case form of a short text
// in `out`, reusing its buffer: it runs for every name of every folder.
void lower_into(QStringView s, QString& out);
// True when the lower-case extension is a media companion's (see
// MEDIA_COMPANION_OF).
bool is_companion_ext(const QString& ext);
// True when the name ends in a character Windows trims from names.
bool ends_in_trimmed_char(QStringView name);
// True when the path is not empty, names an existing regular file (links
// followed) and has an archive extension; false on any error.
bool is_archive_root(const QString& path);
// A resource-fork name: longer than two characters and beginning with "._".
bool _is_appledouble(QStringView name);
// True when `name` in `folder` is one of the program's own link temporaries,
// which walks skip uncounted; a stale one is deleted first, unless its
// process may still be using it or its name did not decode (`name_ok`).
bool skip_link_temp(const QString& folder, QStringView name, bool name_ok, double now);
// "junk" when "junk" is among `kinds` and the lower-case name is a litter
// name or AppleDouble; else "partial" when "partial" is among them and the
// extension (lower-case, with its dot) is a partial-download one; else "".
QString _junk_kind(QStringView name, const QString& ext, const QStringList& kinds);

class FolderWalk {
public:
    // Everything is borrowed and must outlive the walk.
    FolderWalk(const ScanConfig& config, const ScanFlags& flags, WalkSink& sink, FailureBook& failures);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Walks every root once. On abort the result is marked aborted and holds
    // what was found until then; no closing lines are sent.
    WalkResult run();

    // Adds an archive's members to `files`: (members added, limit reached).
    std::pair<std::int64_t, bool> _add_archive_members(const QString& archive,
                                                       const plx_platform::EntryStatus& status,
                                                       std::vector<FoundFile>& files);
    // Whether the path skip test leaves the path out (folders as their path
    // followed by a separator).
    bool _path_skipped(const QString& path) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plx_workers
