/*
 * Runs folder walks for the tests, keeps what they report in plain members, and alters what a walk
 * sees on disk. A test passes options to a Walk, calls run(), then reads the returned result
 * together with the sink and the failures. A LogCapture or FakeFolderAccess has to exist before
 * run() to have a part in it. The fake reads the real file system except for the paths a test has
 * listed as failing.
 */
#include "walk_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_test {

Walk::Walk(plx_workers::ScanOptions given) : config(std::move(given)) {}

// Builds a new FolderWalk over this object's own flags, sink and failures, so they can be read
// after the walk object has gone. Nothing here resets them: use a fresh Walk where counts must
// start at zero.
plx_workers::WalkResult Walk::run() {
    plx_workers::FolderWalk walk(config, flags, sink, failures);
    return walk.run();
}

plx_workers::ScanOptions walk_options(const QStringList& roots) {
    plx_workers::ScanOptions o;
    o.folders = roots;
    o.include_audio = true;
    o.include_documents = true;
    return o;
}

QStringList found_under(const QString& root, const plx_workers::WalkResult& r) {
    // The slash keeps siblings apart: with root "/t/root", "/t/root/sub/a.jpg" becomes
    // "sub/a.jpg", while "/t/root2/a.jpg" stays a full path.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    QStringList out;
    for (const plx_workers::FoundFile& f : r.files)
        out << (f.path.startsWith(prefix) ? f.path.mid(prefix.size()) : f.path);
    return out;
}

struct LogCapture::Collector : plx_log::Handler {
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock);
        lines << QString::fromLatin1(plx_log::level_name(r.level)) + u' ' + r.message;
    }
    mutable std::mutex lock;
    QStringList lines;
};

LogCapture::LogCapture() : handler_(std::make_shared<Collector>()) { plx_log::LOG().add_handler(handler_); }
LogCapture::~LogCapture() { plx_log::LOG().remove_handler(handler_); }

QStringList LogCapture::lines() const {
    std::lock_guard g(handler_->lock);
    return handler_->lines;
}

int LogCapture::count_containing(const QString& fragment) const {
    int n = 0;
    // Counts lines, not occurrences, on the copy that lines() takes under the lock. The level name
    // that starts a line can match too.
    for (const QString& l : lines()) n += l.contains(fragment) ? 1 : 0;
    return n;
}

std::optional<plx_platform::FolderListing> FakeFolderAccess::list(const QString& folder, bool follow_link,
                                                                  plx_platform::OsError* error) {
    // Walks may list ahead on several threads: one listing at a time here.
    std::lock_guard guard(lock_);
    ++listings;
    if (const auto it = list_errors.constFind(folder); it != list_errors.constEnd()) {
        if (error) *error = plx_platform::OsError{*it, 0};
        return std::nullopt;
    }
    auto out = plx_platform::FolderListing::read(folder, follow_link, error);
    // Runs with lock_ held, so the action must not list through this object: that would deadlock.
    if (out && after_list) after_list(folder);
    return out;
}

std::optional<plx_platform::FolderListing> FakeFolderAccess::list_in(const plx_platform::OpenFolder& parent,
                                                                     const QByteArray& name, const QString& folder,
                                                                     bool follow_link, plx_platform::OsError* error) {
    std::lock_guard guard(lock_);
    ++listings;
    // Looked up by the full folder path, not by `name`, so one list_errors entry covers both ways
    // of listing.
    if (const auto it = list_errors.constFind(folder); it != list_errors.constEnd()) {
        if (error) *error = plx_platform::OsError{*it, 0};
        return std::nullopt;
    }
    auto out = plx_platform::FolderListing::read_in(parent, name, follow_link, error);
    if (out && after_list) after_list(folder);
    return out;
}

std::optional<plx_platform::EntryStatus> FakeFolderAccess::status_in(const plx_platform::FolderListing& listing,
                                                                     const QString& folder, std::size_t i,
                                                                     bool follow, plx_platform::OsError* error) {
    // No lock is taken here, so status_errors has to be filled before the walk starts.
    const QString path = QDir(folder).filePath(QFile::decodeName(listing.name(i).toByteArray()));
    if (const auto it = status_errors.constFind(path); it != status_errors.constEnd()) {
        if (error) *error = plx_platform::OsError{*it, 0};
        return std::nullopt;
    }
    return listing.status(i, follow, error);
}

bool make_symlink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

void remove_raw_tree(const QString& path) {
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path});
}

bool set_mtime(const QString& path, double seconds) {
    struct timespec times[2];
    // Rounding down keeps the nanoseconds from going negative: -1.25 becomes -2 seconds and
    // 750,000,000 nanoseconds.
    const double whole = std::floor(seconds);
    times[0].tv_sec = times[1].tv_sec = time_t(whole);
    times[0].tv_nsec = times[1].tv_nsec = long((seconds - whole) * 1e9);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace plx_test
