// Scans in the real window: F5 starts one over the listed folder and shows
// the scanning hero, the resource monitor's pause reaches the worker, F5
// again stops it and the window is idle with the keep-awake hold released
// (pictures of the scanning and stopped states, dark and light).

#include "shell_fixture.h"

#include "core/probes.h"
#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/kit/labels.h"
#include "ui/scan/scan_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <thread>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Runs until it is stopped; a stopped run says so, as the real worker does.
class WaitingWorker final : public plx_workers::ScanWorker {
public:
    using ScanWorker::ScanWorker;

protected:
    void run() override {
        emit phase(QStringLiteral("walk"));
        while (!_abort()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        emit cancelled();
    }
};

}  // namespace

TEST_F(ShellTest, F5StartsAndStopsAScanAndTheMonitorPausesIt) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        write_settings(theme == Theme::light ? R"({"theme": "light", "photos": true})"
                                             : R"({"theme": "dark", "photos": true})");
        plx_test::TempTree tree;
        plx_ui::MainWindowSeams s = seams();
        QPointer<plx_workers::ScanWorker> made;
        s.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
            d.make_worker = [&made](const plx_workers::ScanOptions& o) {
                made = new WaitingWorker(o);
                return made.data();
            };
        };
        const auto w = window(s);
        plx_test::use_theme(theme);
        w->lists.folders = {tree.root()};
        const int awake = plx_const::system_awake_depth();
        const QString suffix = theme == Theme::light ? QStringLiteral("light") : QStringLiteral("dark");
        const QImage scanning = plx_test::render_screen(*w, QStringLiteral("scanning"), theme, plx_test::SNAPSHOT_SIZE,
                                                        [&] { w->_toggle_scan(); });
        ASSERT_FALSE(scanning.isNull());
        ASSERT_TRUE(made && made->isRunning()) << suffix.toStdString();
        EXPECT_TRUE(w->scan._scanning);
        EXPECT_TRUE(w->_scan_worker_running());
        EXPECT_EQ(plx_const::system_awake_depth(), awake + 1);
        QLabel* hero = w->top.hero;
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->text(), "Scanning…");

        w->_toggle_pause();   // the resource monitor's pause
        EXPECT_TRUE(w->_monitor_scan_paused());
        EXPECT_TRUE(made->_paused());

        const QImage stopped = plx_test::render_screen(*w, QStringLiteral("stopped"), theme, plx_test::SNAPSHOT_SIZE, [&] {
            w->_toggle_scan();
            QDeadlineTimer deadline(10'000);
            while (made && made->isRunning() && !deadline.hasExpired()) QCoreApplication::processEvents();
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        });
        ASSERT_FALSE(stopped.isNull());
        EXPECT_FALSE(w->scan._scanning);
        EXPECT_FALSE(w->_scan_worker_running());
        EXPECT_EQ(hero->text(), "Stopped");
        EXPECT_EQ(plx_const::system_awake_depth(), awake);
        w->close();
        clean();
    }
}
