#pragma once
// The command line's walk: the scan roots checked and de-duplicated, the
// trees under them walked with the command line's own skip rules into two
// lists of files, everything left out or unreadable counted and told on
// standard error, and the optional libraries the found files need checked.
//
//     CliWalk walk;
//     if (const int refused = walk_for_cli(options, walk)) return refused;
//     // walk.files, walk.media_files, the counters and the unread counts
//     // are the analysis's to take from here.
//
// Runs on the command line's one thread and blocks it; it reads folder
// listings and file status, opens nothing but archive indexes, and deletes
// nothing but the program's own stale link temporaries. Ctrl+C is polled at
// every name and throws CliInterrupted (cli_interrupt.h).

#include "app/cli_options.h"
#include "app/walk_list.h"
#include "core/kinds.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace plovex {

// Why a file or folder whose name did not decode is left out, and how many
// such files the notes name one by one.
inline constexpr char NAME_NOT_TEXT[] = "its name is not valid text in this file system's encoding";
inline constexpr int BAD_NAMES_SHOWN = 10;
// The reason an archive cut short at the member cap is counted under.
inline constexpr char CAPPED_REASON[] = "capped";

// What the walk left out, by rule. Files left out silently (kinds not asked
// for, the program's own files, links without --follow-links) are not here.
struct CliWalkCounters {
    std::int64_t cloud_skipped = 0;
    std::int64_t empty_skipped = 0;
    std::int64_t small_skipped = 0;        // below --min-size
    std::int64_t large_skipped = 0;        // above --max-size
    std::int64_t glob_skipped = 0;         // --skip-glob and folder rules
    std::int64_t old_skipped = 0;          // before --changed-since
    std::int64_t unreadable_folders = 0;   // --scan values that are no folder included
    std::int64_t appledouble_skipped = 0;
    std::int64_t companions_skipped = 0;   // live-photo halves, video proxies, sidecars
};

// The kinds of one run: matched by their pixels (visual) or by their bytes
// alone (exact-only), and whether visual matching runs at all.
struct CliKinds {
    plx_const::ExtSet visual;
    plx_const::ExtSet exact_only;
    bool find_similar = true;
};
CliKinds cli_kinds(const CliOptions& options, bool has_opencv);
// The same over image sets given (image_sets_before_probe() before the image
// decoders are asked).
CliKinds cli_kinds(const CliOptions& options, bool has_opencv, const plx_const::ImageExtSets& images);

struct CliWalk {
    QStringList roots;   // absolute, spelled as given, links not resolved, in walk order
    bool find_similar = true;
    // The visual list with each file's size and time (its _img_meta), and
    // the exact-only list, both in walk order.
    WalkList files;
    WalkList media_files;
    CliWalkCounters counters;
    // Unread files by reason, in FILE_FAIL_REASONS order ("locked",
    // "broken", "gone").
    std::array<std::int64_t, 3> unread{};
    // Archives whose entries past the member cap were not looked at: unread
    // in part, so they count among the unread files under "capped".
    std::int64_t capped_archives = 0;
    std::int64_t unread_total() const { return unread[0] + unread[1] + unread[2] + capped_archives; }
    std::int64_t unread_count(QStringView reason) const;
    // Archives that could not be opened as archives (unreadable, refused, or
    // over the size cap): each joined the exact-only list as an ordinary file.
    std::int64_t opaque_archives = 0;
    // Members of member kinds left out for their names.
    std::int64_t unsafe_members = 0;
    // With --follow-links: names that reached a file already found (through
    // a link); the file is listed once, under its real path.
    std::int64_t link_aliases = 0;
    // Files left out because their names are not text (counted "broken"
    // too): how many, and the first few as shown (quoted, undecodable bytes
    // escaped).
    std::int64_t bad_names = 0;
    QStringList bad_names_shown;
    // Lower-case extensions of every file that passed the skip rules.
    QSet<QString> seen_exts;
    bool limit_reached = false;   // the file limit ended the walk (not a failure)
};

// Checks the roots, walks them and tells what it found, skipped and could
// not read, then checks the optional libraries: 0 when the run goes on with
// `out` filled, or the exit status of a refusal (no valid folder: 2).
// `has_opencv` decides whether videos are visual (tests pass false).
int walk_for_cli(const CliOptions& options, CliWalk& out);
int walk_for_cli(const CliOptions& options, CliWalk& out, bool has_opencv);
// The same, calling `before_walk` with the roots once they are checked and
// before the first folder is listed (work that can run beside the walk).
int walk_for_cli(const CliOptions& options, CliWalk& out, const std::function<void(const QStringList& roots)>& before_walk);

}  // namespace plovex
