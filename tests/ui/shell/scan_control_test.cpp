// Scans in the real window: F5 starts one over the listed folder and shows
// the scanning hero, the resource monitor's pause reaches the worker, F5
// again stops it and the window is idle with the keep-awake hold released,
// the run window in its stopped state and the stopped empty state shown
// (pictures of the scanning and stopped states, dark and light).

#include "shell_fixture.h"

#include "core/probes.h"
#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/review/result_chrome.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/shell/panel/side_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>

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

// A scan that delivers its sets with statistics that say 44 s, then its
// automatic deep check's sets, and ends.
class DeepCheckedWorker final : public plx_workers::ScanWorker {
public:
    using ScanWorker::ScanWorker;

protected:
    void run() override {
        plx_models::ScanResult sets;
        sets.push_back(plx_models::PhotoSet::plain({plx_models::make_photo({.path = QStringLiteral("/lib/a.jpg"), .size = 9}),
                                                    plx_models::make_photo({.path = QStringLiteral("/lib/b.jpg"), .size = 9})}));
        scan_infos = sets.front().members;
        plx_workers::ScanStats st;
        st.files = 2;
        st.bytes = 18;
        st.elapsed = 44.0;
        emit stats(st);
        emit done(sets);
        emit deep_done(sets);
    }
};

}  // namespace

TEST_F(ShellTest, TheScanTimeRunsToTheEndOfTheDeepCheck) {
    double clock = 1000.0;
    plx_ui::MainWindowSeams s = seams();
    QPointer<plx_workers::ScanWorker> made;
    s.scan_deps = [&](plx_ui::ScanControllerDeps& d) {
        d.monotonic = [&clock] { return clock; };
        d.make_worker = [&made](const plx_workers::ScanOptions& o) {
            made = new DeepCheckedWorker(o);
            return made.data();
        };
    };
    plx_test::TempTree tree;
    const auto w = window(s);
    w->lists.folders = {tree.root()};
    w->start_scan(true);
    ASSERT_TRUE(made);
    clock += 148.0;   // the deep check ends two and a half minutes after the start
    QDeadlineTimer deadline(10'000);
    while ((w->scan._scanning || (made && made->isRunning())) && !deadline.hasExpired())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(w->scan._scanning);
    const QString line = w->top.stats_label->text();
    EXPECT_TRUE(line.contains("examined  ·  2m 28s")) << line.toStdString();
    ASSERT_TRUE(w->scan_control().live._last_scan_stats);
    EXPECT_EQ(w->scan_control().live._last_scan_stats->elapsed, 148.0);
}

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
        QPointer<plx_ui::ScanRunDialog> run = w->scan_control().run_dialog();
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->end_state().isEmpty());
        EXPECT_TRUE(w->_live_scan_scrim());
        EXPECT_TRUE(w->central._skeleton_box);

        QPushButton* pause = w->side_panel().pause_btn;
        ASSERT_TRUE(pause);
        const qint64 running_face = pause->icon().cacheKey();
        w->_toggle_pause();   // the resource monitor's pause
        EXPECT_TRUE(w->_monitor_scan_paused());
        EXPECT_TRUE(made->_paused());
        // The button turns into Resume with the play icon in place of the pause icon.
        EXPECT_EQ(pause->text(), "Resume");
        if (!plx_ui::_icon_in(u"play", QStringLiteral("#000000"), 16).isNull()) {
            EXPECT_FALSE(pause->icon().isNull());
            EXPECT_NE(pause->icon().cacheKey(), running_face);
        }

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
        // The stop before any result: the run window says so, the placeholders
        // went and the empty state offers the scan again.
        ASSERT_TRUE(run);
        EXPECT_EQ(run->end_state(), "stopped");
        EXPECT_FALSE(w->central._skeleton_box);
        auto* empty = dynamic_cast<plx_ui::EmptyStateBlock*>(w->central.empty_wrap.data());
        ASSERT_NE(empty, nullptr);
        EXPECT_FALSE(empty->isHidden());
        EXPECT_EQ(empty->text(), "Scan stopped.\nPress  Scan  to start again.");
        ASSERT_EQ(empty->buttons().size(), 1u);
        EXPECT_EQ(empty->buttons()[0]->text(), "Scan again");
        const QImage empty_shot = plx_test::render_screen(*w, QStringLiteral("stopped-empty"), theme,
                                                          plx_test::SNAPSHOT_SIZE, [&] { run->close(); });
        ASSERT_FALSE(empty_shot.isNull());
        EXPECT_FALSE(w->scan_control().run_window());
        EXPECT_FALSE(w->_live_scan_scrim());
        EXPECT_EQ(plx_const::system_awake_depth(), awake);
        w->close();
        clean();
    }
}
