#pragma once
// What the folder-walk tests share: a sink that records what the walk
// reports, one call that runs a walk over given options, a log capture, and
// a stand-in for the file system that fails chosen folders and names the way
// a user without rights sees them (the tests run as root, who is refused
// nothing).

#include "core/log.h"
#include "pipeline/folder_walk.h"
#include "platform/folder_listing.h"
#include "platform/seam.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plx_test {

class RecordingSink : public plx_workers::WalkSink {
public:
    void status(const QString& text) override { statuses << text; }
    void walked(std::int64_t files) override { walked_counts.push_back(files); }
    void check_roots() override {
        ++root_checks;
        if (on_folder) on_folder(root_checks);
    }
    bool abort_or_wait() override {
        ++waits;
        return on_wait ? on_wait() : false;
    }

    QStringList statuses;
    std::vector<std::int64_t> walked_counts;
    int root_checks = 0;
    int waits = 0;
    std::function<void(int folder_number)> on_folder;   // at each folder entered
    std::function<bool()> on_wait;                       // answers abort_or_wait
};

// One walk: options in, everything it reported out.
struct Walk {
    explicit Walk(plx_workers::ScanOptions given);
    plx_workers::WalkResult run();

    plx_workers::ScanConfig config;
    plx_workers::ScanFlags flags;
    RecordingSink sink;
    plx_workers::FailureBook failures;
};

// Options for a walk of `roots` that scans every kind.
plx_workers::ScanOptions walk_options(const QStringList& roots);

// The found paths relative to `root` ("sub/a.jpg"; member keys as
// "x.zip>a.jpg"), in the order found.
QStringList found_under(const QString& root, const plx_workers::WalkResult& r);

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    int count_containing(const QString& fragment) const;

private:
    struct Collector;
    std::shared_ptr<Collector> handler_;
};

// Fails the listing of chosen folders and the status of chosen names with an
// error number; can run an action right after a folder is listed (to change
// the tree under a walk). Counts listings.
class FakeFolderAccess : public plx_platform::FolderAccess {
public:
    std::optional<plx_platform::FolderListing> list(const QString& folder, bool follow_link,
                                                    plx_platform::OsError* error) override;
    std::optional<plx_platform::FolderListing> list_in(const plx_platform::OpenFolder& parent, const QByteArray& name,
                                                       const QString& folder, bool follow_link,
                                                       plx_platform::OsError* error) override;
    std::optional<plx_platform::EntryStatus> status_in(const plx_platform::FolderListing& listing,
                                                       const QString& folder, std::size_t i, bool follow,
                                                       plx_platform::OsError* error) override;

    QHash<QString, int> list_errors;     // folder path → errno
    QHash<QString, int> status_errors;   // file path → errno
    std::function<void(const QString& folder)> after_list;
    int listings = 0;

private:
    std::mutex lock_;
    plx_platform::Seam<plx_platform::FolderAccess>::ScopedOverride scope_{this};
};

// Makes a symbolic link at `link` pointing to `target`; false on failure.
bool make_symlink(const QString& target, const QString& link);
// Removes a tree that Qt cannot (names that are not valid text, paths
// longer than the system accepts in one call).
void remove_raw_tree(const QString& path);
// Sets a file's modification time (epoch seconds, to the nanosecond).
bool set_mtime(const QString& path, double seconds);

}  // namespace plx_test
