#pragma once
// Fixtures for the removal, restore and quarantine tests: a home folder and a
// data folder inside the suite's sandbox (so the real bin of the desktop only
// ever sees temporary files), a removal system that fails any one step or
// lets another file take a name at the worst moment, and fake bins.

#include "core/data_home.h"
#include "platform/files.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "support/temp_tree.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace plx_test {

// HOME and XDG_DATA_HOME point into the sandbox for the fixture's life; the
// quarantine folder and the deletion log start absent.
class RemovalSandbox {
public:
    RemovalSandbox() {
        const QString sandbox = QFileInfo(qEnvironmentVariable("PLX_HOME")).path();
        home_ = QDir(sandbox).filePath(QStringLiteral("user-home"));
        data_ = QDir(sandbox).filePath(QStringLiteral("xdg-data"));
        QDir().mkpath(home_);
        old_home_ = qgetenv("HOME");
        old_data_ = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home_));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_));
        clear();
    }
    ~RemovalSandbox() {
        clear();
        qputenv("HOME", old_home_);
        qputenv("XDG_DATA_HOME", old_data_);
    }
    RemovalSandbox(const RemovalSandbox&) = delete;
    RemovalSandbox& operator=(const RemovalSandbox&) = delete;

    QString trash() const { return QDir(data_).filePath(QStringLiteral("Trash")); }
    const QString& data_home() const { return data_; }

private:
    void clear() {
        QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
        QFile::remove(plx_const::LOG_PATH());
        QDir(trash()).removeRecursively();
    }
    QString home_, data_;
    QByteArray old_home_, old_data_;
};

// The steps a removal takes, as the faults below name them.
enum class Step { Rename, CopyWrite, CopySync, SourceRemove, IndexWrite, IntentWrite };

// The real removal system, except that one step can fail (from its n-th call
// on), renames can be made to cross volumes, a name can be taken by another
// file just before the call that would use it, and the bin can be said to
// delete for good.
class FaultySystem : public plx_ui::RemovalSystem {
public:
    std::optional<Step> fail_step;
    int fail_from_call = 1;   // the first call of the step that fails
    int fail_until_call = 1 << 30;   // the last one
    int fail_errno = EIO;
    int fail_win_error = 0;   // 32: the sharing violation of a file held open on Windows
    bool cross_volume = false;   // every rename fails with EXDEV
    bool permanent = false;
    // Written at this path right before a rename or a creation targets it.
    QString intrude_at;
    QByteArray intruder = "another file took this name";
    std::map<Step, int> calls;

    bool delete_would_be_permanent(const QString&) override { return permanent; }
    plx_ui::FileResult rename_no_replace(const QString& from, const QString& to) override {
        intrude(to);
        if (auto e = fault(Step::Rename)) return *e;
        if (cross_volume) return plx_ui::OsError{EXDEV, 0};
        return RemovalSystem::rename_no_replace(from, to);
    }
    plx_ui::FileResult create_exclusive(const QString& path, unsigned mode, plx_platform::NativeFile* out) override {
        intrude(path);
        return RemovalSystem::create_exclusive(path, mode, out);
    }
    plx_ui::FileResult write(plx_platform::NativeFile& f, const char* data, std::int64_t size,
                             const QString& path) override {
        if (auto e = fault(Step::CopyWrite)) return *e;
        return RemovalSystem::write(f, data, size, path);
    }
    plx_ui::FileResult sync(plx_platform::NativeFile& f, const QString& path) override {
        if (auto e = fault(Step::CopySync)) return *e;
        return RemovalSystem::sync(f, path);
    }
    plx_ui::FileResult remove_source(const QString& path) override {
        if (auto e = fault(Step::SourceRemove)) return *e;
        return RemovalSystem::remove_source(path);
    }
    bool write_index(const QString& path, const QByteArray& bytes, QString* why) override {
        if (fault(Step::IndexWrite)) {
            if (why) *why = QStringLiteral("injected");
            return false;
        }
        return RemovalSystem::write_index(path, bytes, why);
    }
    plx_ui::FileResult write_intents(const QString& path, const QByteArray& lines) override {
        if (auto e = fault(Step::IntentWrite)) return e->at(path);
        return RemovalSystem::write_intents(path, lines);
    }

private:
    std::optional<plx_ui::OsError> fault(Step step) {
        const int n = ++calls[step];
        if (fail_step == step && n >= fail_from_call && n <= fail_until_call) return plx_ui::OsError{fail_errno, fail_win_error};
        return std::nullopt;
    }
    void intrude(const QString& path) {
        if (intrude_at.isEmpty() || path != intrude_at) return;
        QFile f(path);
        if (f.open(QIODevice::NewOnly)) f.write(intruder);
        intrude_at.clear();
    }
    plx_platform::Seam<plx_ui::RemovalSystem>::ScopedOverride scope_{this};
};

// A bin the test lays out: none at all, a freedesktop trash in given folders,
// or a Windows bin whose "$Recycle.Bin" is a temporary folder. Sending always
// fails (with `send_errno` when set): files reach these bins by the test's hand.
class FakeBin : public plx_platform::RecycleBin {
public:
    plx_platform::BinLayout bin_layout = plx_platform::BinLayout::None;
    std::vector<plx_platform::TrashFolder> folders;
    QString windows_bin;
    int send_errno = 0;
    QStringList sent;

    bool available() override { return bin_layout != plx_platform::BinLayout::None; }
    plx_platform::BinLayout layout() override { return bin_layout; }
    plx_ui::FileResult send(const QString& path, QString*) override {
        sent << path;
        if (send_errno) return plx_ui::OsError{send_errno, 0, path};
        return plx_ui::OsError{ENOSYS, 0, path};
    }
    std::vector<plx_platform::TrashFolder> trash_folders_for(const QString&) override { return folders; }
    QString recycle_bin_folder(const QString&) override { return windows_bin; }

private:
    plx_platform::Seam<plx_platform::RecycleBin>::ScopedOverride scope_{this};
};

inline QByteArray bytes_of(const QString& path) { return TempTree::read(path); }
inline bool present(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

}  // namespace plx_test
