#pragma once
// Folders listed ahead of a walk that takes them one at a time, in its own
// order. A few threads list the folders the walk has asked for, and the
// subfolders of those they have listed, and read the status of the names
// the walk will want; the walk then finds each folder ready (or waits for
// the one being listed, or lists it itself when it was not asked for). What
// the walk decides, and in which order, is unchanged: listing ahead only
// moves the system calls to other threads.
//
//     FolderPrefetch ahead({.threads = 6}, wants_status, &stop);
//     ahead.ask(root, true, {0});
//     FolderPrefetch::Taken t = ahead.take(root, true);   // t.listed, or t.error
//
// Each folder is asked with its place in the walk's order (Order): the
// folders asked are listed in that order, nearest first, so that what is
// listed ahead is what the walk takes next; when the room is full, a folder
// nearer than one not yet begun takes that one's place.
//
// A listing ahead is what the walk would see a moment later: a tree that
// changes meanwhile is met as it was when listed (as the walk would have met
// it, listing it itself a little earlier). Bounded: at most max_ahead
// folders are listed and not yet taken, each holding its folder open.
// Threads: ask and take on the walk's thread; the filters run on the
// listing threads and must only read.

#include "pipeline/folder_lister.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plx_const {
class Executor;
}

namespace plx_workers {

class FolderPrefetch {
public:
    struct Options {
        int threads = 4;
        int max_ahead = 256;
        bool follow_links = false;   // how the walk lists a subfolder
    };
    // Whether the walk will read this name's status (through links); a
    // superset costs a status read too many, never a wrong answer.
    using StatusFilter = std::function<bool(QStringView name)>;
    // A folder's place in a walk that enters each folder's subfolders in
    // their listing order, one after another, each whole (depth first): the
    // place of each folder from the root down among its parent's listed
    // subfolders (ListedFolder::subfolders()). Compared element by element,
    // a folder comes before its subfolders and after its earlier siblings.
    using Order = std::vector<std::uint32_t>;

    // One folder as the walk takes it: its listing (or why it has none) and
    // the statuses read ahead, by position in listed->files().
    struct Taken {
        std::optional<ListedFolder> listed;
        plx_platform::OsError error;
        struct Status {
            bool read = false;    // false: ask the listing
            int error_code = 0;   // the system's error number when there is no status
            std::optional<plx_platform::EntryStatus> status;
        };
        std::vector<Status> statuses;
        // The status of files()[k]: the one read ahead, else read now.
        std::optional<plx_platform::EntryStatus> status(std::size_t k, plx_platform::OsError* error) const;
    };

    // `stop` (may be null), when true, ends the listing ahead.
    FolderPrefetch(Options options, StatusFilter wants_status, const std::atomic_bool* stop);
    ~FolderPrefetch();
    FolderPrefetch(const FolderPrefetch&) = delete;
    FolderPrefetch& operator=(const FolderPrefetch&) = delete;

    // Lists `folder` ahead (following a final link only with `follow_link`),
    // and then its subfolders that are neither links nor named in
    // SKIP_DIR_NAMES, while there is room. A folder listed already has its
    // subfolders asked for (once). `order` is its place in the walk.
    void ask(const QString& folder, bool follow_link, Order order);
    // Subfolders are not listed ahead (a walk that enters none).
    void set_no_subfolders(bool none) { no_subfolders_ = none; }
    // The folder's listing: ready, being listed (waits), or listed now.
    Taken take(const QString& folder, bool follow_link);

private:
    struct Slot;
    void list_ahead(const std::shared_ptr<Slot>& slot);
    // The subfolders of a listing that the walk may enter and may be listed
    // ahead, with their places below `order`.
    std::vector<std::pair<QString, Order>> below(const Taken& t, const Order& order) const;
    // Asks for the subfolders of a listed slot (under lock_, released).
    void ask_below(std::unique_lock<std::mutex>& guard, Slot& slot);
    // Each task lists the nearest folder asked that no task has begun.
    void list_nearest();
    Taken list_now(const QString& folder, bool follow_link) const;

    Options options_;
    StatusFilter wants_status_;
    const std::atomic_bool* stop_;
    bool no_subfolders_ = false;
    std::mutex lock_;
    std::condition_variable ready_;
    QHash<QString, std::shared_ptr<Slot>> slots_;   // asked and not yet taken
    // The slots asked and not yet begun, by their place in the walk.
    std::map<std::pair<Order, Slot*>, std::shared_ptr<Slot>> waiting_;
    std::unique_ptr<plx_const::Executor> pool_;     // last: joined first
};

}  // namespace plx_workers
