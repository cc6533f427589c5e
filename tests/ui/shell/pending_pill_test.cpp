// The top bar's pill over real scans in the real window: what the scan
// shows so far is never "Partial" while it runs, and the pill says each of
// its states as they come: files that could not be read, a scan stopped
// before its end, the double-check still running, files in protected
// places, and the marks with what they free.

#include "photo_library.h"
#include "real_scans.h"
#include "shell_fixture.h"

#include "core/display_format.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/scan/live_display.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/scan_bridge.h"
#include "ui/shell/topbar/top_bar.h"
#include "ui/support/glyph_check.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSemaphore>

#include <unistd.h>

using plx_test::ShellTest;

namespace {

// A gate a scan's worker waits at until the test lets it through; it lets
// it through by itself when it goes, so no worker is left waiting.
struct Gate {
    std::shared_ptr<QSemaphore> open = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic_bool> reached = std::make_shared<std::atomic_bool>(false);
    ~Gate() { open->release(100); }
    std::function<void()> wait() const {
        return [open = open, reached = reached] {
            reached->store(true);
            open->acquire();
        };
    }
};

bool spin(const std::function<bool()>& done, int ms = 120'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The pill as the user sees it: its text when shown, else nothing.
QString pill_of(plx_ui::MainWindow& w) {
    QLabel* pill = w.top.pending_pill;
    return pill && !pill->isHidden() && w.top.phase_strip && !w.top.phase_strip->isHidden() ? pill->text() : QString();
}

struct ScanSetup {
    std::function<void(plx_workers::ScanOptions&)> options;
    plx_workers::ScanStages stages;
    plx_workers::ScanHooks hooks;
};

// A window whose scans take `run`'s options, stages and hooks on a pool of
// two workers.
std::unique_ptr<plx_ui::MainWindow> window_for(plx_ui::MainWindowSeams s, std::shared_ptr<ScanSetup> run) {
    s.scan_deps = [run](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [run](const plx_workers::ScanOptions& given) {
            plx_workers::ScanOptions o = given;
            o.include_photos = true;
            o.deep_refine = false;
            if (run->options) run->options(o);
            plx_workers::ScanHooks hooks = run->hooks;
            hooks.pool_probes.ram_workers = [] { return 2; };
            hooks.pool_probes.logical_cpus = [] { return 2; };
            return new plx_workers::ScanWorker(o, run->stages, hooks);
        };
    };
    return std::make_unique<plx_ui::MainWindow>(std::move(s));
}

QString count_text(const char* key, std::int64_t n) {
    return plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}});
}

}  // namespace

// Held in its grouping with the byte-identical sets already on show, the scan
// is running, not partial; stopped there, it is.
TEST_F(ShellTest, AScanIsPartialOnlyOnceItStoppedBeforeItsEnd) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree lib;
    plx_test::write_photo_library(lib, 4);   // 56 files: the byte-identical sets show before the reading
    auto run = std::make_shared<ScanSetup>();
    const auto w = window_for(seams(), run);
    Gate gate;   // goes first: a window waits for its scan to end
    run->options = [](plx_workers::ScanOptions& o) { o.find_burst = true; };
    run->hooks.before_pass = [wait = gate.wait()](std::string_view pass) {
        if (pass == "burst") wait();
    };
    w->show();
    w->lists.folders = {lib.root()};
    w->start_scan(true);
    ASSERT_TRUE(spin([&] { return gate.reached->load(); }));
    ASSERT_TRUE(w->scan._scanning);
    ASSERT_FALSE(w->results.current_groups->empty()) << "the early sets are on show";
    QCoreApplication::processEvents();
    const QString partial = plx_i18n::tr("pill_partial");
    EXPECT_NE(w->scan_bridge().live_display()._bar_pill_state().first, partial);   // the run window's pill too
    EXPECT_NE(pill_of(*w), partial);
    w->_update_summary();
    EXPECT_NE(pill_of(*w), partial);

    w->scan_control().stop_scan();
    gate.open->release(100);
    ASSERT_TRUE(spin([&] { return !w->scan._scanning && !w->scan_control().worker()->isRunning(); }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(w->results.current_groups->empty());
    EXPECT_EQ(pill_of(*w), partial);
    EXPECT_EQ(w->top.pending_pill->property("kind").toString(), QStringLiteral("warn"));
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        w->_set_theme_mode(theme == plx_test::Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("top_bar_pill_partial"), theme, plx_test::SNAPSHOT_SIZE,
                                             [&] { plx_test::wait_for_pictures(*w); })
                         .isNull());
    }
    w->close();
}

// A scan whose double-check is held: "Still checking"; once it ends, the
// pill follows the marks and then the protected folder, which outranks them;
// a scan that met an unreadable file says so first.
TEST_F(ShellTest, ThePillSaysCheckingMarkedProtectedAndUnreadAsTheyCome) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree lib;
    plx_test::write_photo_library(lib, 1);
    auto run = std::make_shared<ScanSetup>();
    const auto w = window_for(seams(), run);
    Gate gate;   // goes first: a window waits for its scan to end
    run->options = [](plx_workers::ScanOptions& o) { o.deep_refine = true; };
    run->stages.deep_refine = [wait = gate.wait()](plx_workers::ScanWorker&, const plx_models::ScanResult& sets) {
        wait();
        return std::optional<plx_models::ScanResult>(sets);
    };
    w->show();
    w->lists.folders = {lib.root()};
    w->start_scan(true);
    ASSERT_TRUE(spin([&] { return gate.reached->load(); }));
    ASSERT_TRUE(spin([&] { return !pill_of(*w).isEmpty(); }, 5'000)) << "no pill while the double-check runs";
    EXPECT_EQ(pill_of(*w), plx_i18n::tr("pill_checking"));
    EXPECT_EQ(w->top.pending_pill->property("kind").toString(), QStringLiteral("good"));
    gate.open->release(100);
    ASSERT_TRUE(spin([&] { return !w->scan._scanning && !w->scan_control().worker()->isRunning(); }));
    ASSERT_TRUE(spin([&] { return !w->render_controller()._page_building(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pill_of(*w), QString()) << "nothing to say";

    // A mark: the wastebasket and what it frees.
    plx_ui::FileCardView* marked = w->render_controller().live_cards().front()->file_card_views().back();
    marked->set_selected(true);
    ASSERT_TRUE(spin([&] { return !pill_of(*w).isEmpty(); }, 5'000)) << "the marks show no pill";
    EXPECT_TRUE(pill_of(*w).contains(plx_i18n::group_num(std::int64_t(1)) + QLatin1Char(' '))) << pill_of(*w).toStdString();
    EXPECT_TRUE(pill_of(*w).contains(plx_const::human_size(marked->record()->size))) << pill_of(*w).toStdString();
    EXPECT_EQ(w->top.pending_pill->property("kind").toString(), QStringLiteral("mark"));
    EXPECT_EQ(plx_test::undrawn_characters(pill_of(*w), w->top.pending_pill->font()), QStringList())
        << "a sign no font draws shows as a box";
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        w->_set_theme_mode(theme == plx_test::Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("top_bar_pill_marked"), theme, plx_test::SNAPSHOT_SIZE,
                                             [&] { plx_test::wait_for_pictures(*w); })
                         .isNull());
    }

    // The folder of the original protected: its files are off limits.
    w->_protect_folder_path(lib.path(QStringLiteral("orig/p1.jpg")));
    QCoreApplication::processEvents();
    const std::int64_t guarded = w->side_panel().protected_result_count();
    ASSERT_GT(guarded, 0);
    EXPECT_EQ(pill_of(*w), count_text("pill_offlimits", guarded));
    EXPECT_EQ(w->top.pending_pill->property("kind").toString(), QStringLiteral("scope"));
    w->close();

    // A file that cannot be read (a link that leads to itself, with links
    // followed): said before anything else.
    const QString loop = lib.path(QStringLiteral("orig/loop.jpg"));
    ASSERT_EQ(::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()), 0);
    auto follow = std::make_shared<ScanSetup>();
    follow->options = [](plx_workers::ScanOptions& o) { o.follow_links = true; };
    const auto again = window_for(seams(), follow);
    again->show();
    again->lists.folders = {lib.root()};
    again->start_scan(true);
    ASSERT_TRUE(spin([&] { return !again->scan._scanning && !again->scan_control().worker()->isRunning(); }));
    QCoreApplication::processEvents();
    const std::int64_t unread = again->scan_control().worker()->unread_summary().total;
    ASSERT_GT(unread, 0);
    EXPECT_EQ(pill_of(*again), count_text("pill_unread", unread));
    EXPECT_EQ(again->top.pending_pill->property("kind").toString(), QStringLiteral("warn"));
    again->close();
}
