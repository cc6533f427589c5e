#pragma once
// Helpers for tests of the careful file operations: a log capture, fake
// file-system rules, and a write limit that makes writes fail as on a full disk.

#include "core/log.h"
#include "platform/file_rules.h"
#include "platform/files.h"
#include "platform/seam.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_test {

// Collects every log record while it lives.
class LogCapture {
public:
    LogCapture() : handler_(std::make_shared<Collector>()) { plx_log::LOG().add_handler(handler_); }
    ~LogCapture() { plx_log::LOG().remove_handler(handler_); }
    QStringList lines() const {
        std::lock_guard g(handler_->lock);
        return handler_->lines;
    }
    bool has(const QString& fragment) const { return count_containing(fragment) > 0; }
    int count_containing(const QString& fragment) const {
        int n = 0;
        for (const QString& l : lines()) n += l.contains(fragment) ? 1 : 0;
        return n;
    }

private:
    struct Collector : plx_log::Handler {
        plx_log::Level level() const override { return plx_log::Level::Debug; }
        void publish(const plx_log::Record& r) override {
            std::lock_guard g(lock);
            lines << QString::fromLatin1(plx_log::level_name(r.level)) + u' ' + r.message;
        }
        mutable std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<Collector> handler_;
};

// Plays Windows' rules: names lose trailing dots and spaces, and failures
// with `lock_errno` count as "file in use". Pauses return at once.
class FakeFileRules : public plx_platform::FileSystemRules {
public:
    bool windows_names = false;
    int lock_errno = 0;
    int pauses = 0;
    bool strips_trailing_dots() const override { return windows_names; }
    bool names_carry_streams() const override { return windows_names; }
    bool is_lock_error(const plx_platform::OsError& e) const override { return lock_errno && e.code == lock_errno; }
    bool is_replace_retryable(const plx_platform::OsError& e) const override {
        return lock_errno && e.code == lock_errno;
    }
    void pause(std::chrono::milliseconds) override { ++pauses; }
    int folder_sync_errno = 0;   // when set, forcing a folder fails with it
    plx_platform::FileResult sync_folder(const QString& folder) override {
        if (folder_sync_errno) return plx_platform::FileResult(plx_platform::OsError{folder_sync_errno, 0});
        return plx_platform::sync_folder(folder);
    }
};

class ScopedFakeRules {
public:
    FakeFileRules rules;
    ScopedFakeRules() : scope_(&rules) {}

private:
    plx_platform::Seam<plx_platform::FileSystemRules>::ScopedOverride scope_;
};

// Writes at or beyond `bytes` into any file fail with EFBIG, as a full disk
// fails them: the process's file-size limit, restored afterwards.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~WriteLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    struct rlimit old_ {};
    void (*old_handler_)(int) = nullptr;
};

inline bool exists_no_follow(const QString& p) {
    struct stat st {};
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0;
}

inline unsigned mode_of(const QString& p) {
    struct stat st {};
    ::lstat(QFile::encodeName(p).constData(), &st);
    return unsigned(st.st_mode & 07777);
}

inline ino_t inode_of(const QString& p) {
    struct stat st {};
    ::stat(QFile::encodeName(p).constData(), &st);
    return st.st_ino;
}

inline nlink_t links_of(const QString& p) {
    struct stat st {};
    ::stat(QFile::encodeName(p).constData(), &st);
    return st.st_nlink;
}

inline bool hard_link(const QString& from, const QString& to) {
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

inline bool symlink_to(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Entries of a folder, hidden ones included, sorted.
inline QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline bool running_as_root() { return ::geteuid() == 0; }

}  // namespace plx_test
