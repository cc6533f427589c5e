#pragma once
// The windows suite's ground: an empty data home per test, a fake of the
// folder access that fails or holds chosen folders, a window that takes
// toasts and answers the window's questions, and waiting on the event loop.

#include "core/data_home.h"
#include "engine/grouping/ignored_pairs.h"
#include "platform/folder_listing.h"
#include "platform/seam.h"
#include "store/store_state.h"
#include "support/qt_printers.h"
#include "ui/kit/host/toast_host.h"
#include "ui/windows/windows_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace plx_test {

// Runs the event loop until `done` holds or 20 s pass; answers `done()`.
inline bool spin_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// Fails the listed folders as unreadable; holds a walk inside `held` until
// released. Safe from the walker's thread.
class FakeFolders final : public plx_platform::FolderAccess {
public:
    FakeFolders() : scope_(this) {}
    ~FakeFolders() override { release(); }
    std::optional<plx_platform::FolderListing> list(const QString& folder, bool follow_link,
                                                    plx_platform::OsError* error) override {
        {
            std::unique_lock g(lock_);
            if (failing_.contains(folder)) return std::nullopt;
            // Only walks are held: the window lists on the GUI thread.
            if (!held_.isEmpty() && folder == held_ && QThread::currentThread() != QCoreApplication::instance()->thread()) {
                ++holds_entered_;
                entered_.notify_all();
                gate_.wait(g, [this] { return released_; });
            }
        }
        return FolderAccess::list(folder, follow_link, error);
    }
    void fail(const QString& folder) {
        std::lock_guard g(lock_);
        failing_.insert(folder);
    }
    void hold(const QString& folder) {
        std::lock_guard g(lock_);
        held_ = folder;
        released_ = false;
    }
    // Waits (on this thread) until a walk sits in the held folder.
    bool wait_held() {
        std::unique_lock g(lock_);
        return entered_.wait_for(g, std::chrono::seconds(20), [this] { return holds_entered_ > 0; });
    }
    void release() {
        std::lock_guard g(lock_);
        released_ = true;
        gate_.notify_all();
    }

private:
    plx_platform::Seam<plx_platform::FolderAccess>::ScopedOverride scope_;
    std::mutex lock_;
    std::condition_variable gate_;
    std::condition_variable entered_;
    QSet<QString> failing_;
    QString held_;
    bool released_ = true;
    int holds_entered_ = 0;
};

// A window that records its toasts and says whether sets are on show.
class FakeWindow final : public QWidget, public plx_ui::ToastHost, public plx_ui::ShownSetsHost,
                         public plx_ui::FolderPickHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + QStringLiteral(": ") + text;
    }
    bool _shows_sets() const override { return shows_sets; }
    bool choose_folder() override {
        ++folder_picks;
        return true;
    }
    QStringList toasts;
    bool shows_sets = false;
    int folder_picks = 0;
};

// An empty data home and fresh store flags for every test.
class DataHomeTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        plx_cache::detail::reset_store_state_for_tests();
        plx_grouping::detail::reset_migration_flag_for_tests();
        QDir(plx_const::HOME_DIR()).removeRecursively();
        ASSERT_TRUE(plx_const::ensure_data_home());
    }
};

}  // namespace plx_test
