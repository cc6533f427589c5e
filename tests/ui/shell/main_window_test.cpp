// Building the main window: what it takes from the settings, the screen
// bound, the running mark, its timers and the central tree it assembles.

#include "shell_fixture.h"

#include "ui/kit/glide_scroll.h"
#include "ui/shell/panel/side_panel.h"

#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/results/thumb_job.h"
#include "ui/log_capture.h"
#include "ui/services/hang_watchdog.h"
#include "ui/services/running_mark.h"
#include "ui/services/ui_state.h"
#include "ui/shell/boot_settings.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>

using plx_test::ShellTest;
using plx_ui::MainWindow;

namespace {

// Builds real windows from prepared settings files, seams, environment variables and marker files,
// then reads back the state the constructor left. Whatever the constructor reads has to be in
// place before window() is called, so each test prepares first and builds second. The rows of this
// type feed one parameterised test, and the other tests use the plain fixture, often looping over
// a local table. Tests that build several windows clean up between rows, so that one row does not
// colour the next.
struct SettingsCase {
    const char* name;
    QByteArray json;   // the settings file; empty: no file
    QString language, theme;
    bool high_contrast;
    QStringList folders;
    // nullopt means that no map was taken from the settings, which is not the same as an empty
    // list. The pairs are compared in order too: the row below expects photos, videos, audio as in
    // the file, so sorting by key would fail it.
    std::optional<std::vector<std::pair<QString, bool>>> watch_types;
};

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. The folder rows fix a precedence: last_folder counts only when folders gives
// nothing, so ["", "/a", ""] with "/b" yields just "/a". Values of the wrong type never raise an
// error here: "true" and 1 read as false, and a list in place of a map reads as no map.
const SettingsCase SETTINGS_CASES[] = {
    {"no_file", "", "en", "dark", false, {}, std::nullopt},
    {"last_folder_stands_in_for_empty_folders", R"({"folders": [], "last_folder": "/photos"})", "en", "dark", false,
     {"/photos"}, std::nullopt},
    {"empty_folder_texts_are_dropped", R"({"folders": ["", "/a", ""], "last_folder": "/b"})", "en", "dark", false,
     {"/a"}, std::nullopt},
    {"light_in_capitals_with_blanks", R"({"theme": "  LIGHT "})", "en", "light", false, {}, std::nullopt},
    {"another_word_is_dark", R"({"theme": "solarized", "high_contrast": true})", "en", "dark", true, {},
     std::nullopt},
    {"watch_types_only_true_is_true", R"({"watch_types": {"photos": true, "videos": "true", "audio": 1}})", "en",
     "dark", false, {}, std::vector<std::pair<QString, bool>>{{"photos", true}, {"videos", false}, {"audio", false}}},
    {"watch_types_not_a_map", R"({"watch_types": ["photos"]})", "en", "dark", false, {}, std::nullopt},
    {"language_and_lists", R"({"language": "de", "recent": ["/r"], "protected": ["/p"], "saved_scans": ["/s.plxscan"]})",
     "de", "dark", false, {}, std::nullopt},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the ordinary fixture, so TEST_P cases get the same setup as the TEST_F
// ones.
class FromSettings : public ShellTest, public ::testing::WithParamInterface<SettingsCase> {};

}  // namespace

TEST_P(FromSettings, TheConstructorTakesItsKeys) {
    const SettingsCase& c = GetParam();
    if (!c.json.isEmpty()) write_settings(c.json);
    const auto w = window();
    EXPECT_EQ(w->look._language, c.language);
    // The language is checked in two places, since the window's own field could be right while the
    // translation module still used another language.
    EXPECT_EQ(plx_i18n::current_language(), c.language);
    EXPECT_EQ(w->look._theme_mode, c.theme);
    EXPECT_EQ(w->look._high_contrast, c.high_contrast);
    EXPECT_EQ(w->lists.folders, c.folders);
    // Compares the optionals whole: nullopt equals only nullopt, so an engaged empty list would
    // fail the rows without a map.
    EXPECT_EQ(w->lists._watch_types, c.watch_types);
    EXPECT_FALSE(w->look._seen_intro);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quobrix"));
}

// The generator replaces the default index, so a failure reads as a case name such as no_file
// instead of /0.
INSTANTIATE_TEST_SUITE_P(Cases, FromSettings, ::testing::ValuesIn(SETTINGS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, ListsAreTakenAsGivenAndTheRestStartsEmpty) {
    write_settings(R"({"recent": ["/r1", "/r2"], "protected": ["/p"], "protected_files": ["/p/f.jpg"],
                       "saved_scans": ["/s.plxscan"], "recent_dests": ["/d"], "seen_intro": true,
                       "scan_history": [{"sets": 2}]})");
    const auto w = window();
    EXPECT_EQ(w->lists.recent_folders, QStringList({"/r1", "/r2"}));
    EXPECT_EQ(w->lists.protected_dirs, QStringList({"/p"}));
    EXPECT_EQ(w->lists.protected_files, QStringList({"/p/f.jpg"}));
    EXPECT_EQ(w->lists.saved_scans, QStringList({"/s.plxscan"}));
    EXPECT_EQ(w->lists.recent_dests, QStringList({"/d"}));
    ASSERT_EQ(w->lists.scan_history.size(), 1u);
    EXPECT_TRUE(w->look._seen_intro);
    EXPECT_FALSE(w->scan._scanning);
    EXPECT_TRUE(w->results.current_groups->empty());
    EXPECT_TRUE(w->removal.undo_stack.empty());
    EXPECT_EQ(w->scan._dup_tab, QStringLiteral("confirmed"));
    EXPECT_TRUE(w->panel._sidebar_open);
}

TEST_F(ShellTest, TheScreenBoundsTheDesignSizes) {
    struct Row {
        std::optional<QSize> area;
        QSize minimum, first;
    };
    // The design sizes are 1220x700 at least and 1320x980 at first, and each side is cut to the
    // area separately. An area of 1280x680 lowers the minimum height from 700 to 680 and the first
    // size to 1280x680, while 2560x1440 cuts nothing. An unusable area leaves the design sizes as
    // they are, rather than shrinking the window to zero.
    const Row rows[] = {
        {QSize(1280, 680), QSize(1220, 680), QSize(1280, 680)},
        {QSize(2560, 1440), QSize(1220, 700), QSize(1320, 980)},
        {std::nullopt, QSize(1220, 700), QSize(1320, 980)},       // the area cannot be read
        {QSize(0, 900), QSize(1220, 700), QSize(1320, 980)},      // a side that is not positive
    };
    for (const Row& row : rows) {
        plx_ui::MainWindowSeams s = seams();
        s.available_area = [area = row.area] { return area; };
        const auto w = window(std::move(s));
        // The width only labels a failure; the row without an area prints -1, the width of a
        // default QSize.
        EXPECT_EQ(w->minimumSize(), row.minimum) << row.area.value_or(QSize()).width();
        EXPECT_EQ(w->size(), row.first) << row.area.value_or(QSize()).width();
        EXPECT_FALSE(w->isVisible());   // the constructor never shows it
        clean();
    }
}

TEST_F(ShellTest, TheLastExitIsCleanUnlessAMarkOfAGoneProcessIsThere) {
    struct Row {
        const char* name;
        std::optional<QByteArray> mark;
        bool clean;
    };
    // The test process itself serves as the live one, so its mark must not count as a crash.
    const QByteArray own = QByteArray::number(QCoreApplication::applicationPid());
    // The first line of a mark is the process id. 999999999 is above the highest id Linux hands
    // out, so no running process can own it. Text that is not a number counts as an unclean exit,
    // just like a gone process.
    const Row rows[] = {
        {"no_mark", std::nullopt, true},
        {"mark_of_a_live_process", own + "\n2026-01-01 10:00\n", true},
        {"mark_of_a_gone_process", "999999999\n2026-01-01 10:00\n", false},
        {"unreadable_mark", "not a number\n", false},
    };
    for (const Row& row : rows) {
        clean();
        // The mark must be planted before the window is built, because the constructor judges it
        // and then replaces it with its own.
        if (row.mark) write_file(plx_const::RUNNING_MARK_PATH(), *row.mark);
        const auto w = window();
        EXPECT_EQ(w->look._last_exit_clean, row.clean) << row.name;
        // This run's own mark is written after the question.
        QFile mark(plx_const::RUNNING_MARK_PATH());
        ASSERT_TRUE(mark.open(QIODevice::ReadOnly)) << row.name;
        EXPECT_EQ(mark.readLine().trimmed(), own) << row.name;
    }
}

TEST_F(ShellTest, TimersRunAsTheWindowStarts) {
    const auto w = window();
    struct Row {
        const char* name;
        QTimer* timer;
        bool active, single_shot;
        int interval_ms;   // -1: not looked at
    };
    // Only the two repeating timers for the schedule and the drive probe run from the start. The
    // single-shot ones stay idle until something starts them, and the watch timer repeats but is
    // not yet running.
    const Row rows[] = {
        {"schedule", w->timers._sched_timer, true, false, 120000},
        {"drive probe", w->timers._drive_timer, true, false, 8000},
        {"watch", w->timers._watch_timer, false, false, -1},
        {"change settle", w->timers._fs_debounce, false, true, 20000},
        {"lazy thumbnails", w->timers._lazy_timer, false, true, -1},
        {"list relayout", w->timers._list_relayout_timer, false, true, -1},
        {"virtualisation", w->timers._virt_timer, false, true, -1},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.timer, nullptr) << row.name;
        // The window as parent means that Qt deletes the timers with it.
        EXPECT_EQ(row.timer->parent(), w.get()) << row.name;
        EXPECT_EQ(row.timer->isActive(), row.active) << row.name;
        EXPECT_EQ(row.timer->isSingleShot(), row.single_shot) << row.name;
        if (row.interval_ms >= 0) EXPECT_EQ(row.timer->interval(), row.interval_ms) << row.name;
    }
    EXPECT_EQ(w->timers._hb_timer, nullptr);   // no watchdog, no heartbeat
}

TEST_F(ShellTest, TheHeartbeatBeatsOnlyWithTheWatchdogAndTheWindowsEndDisarmsIt) {
    double now = 100.0;
    plx_ui::HangWatchdog::Setup setup;
    // Captures now by reference, so adding to the variable moves the watchdog's time without any
    // waiting.
    setup.clock = [&] { return now; };
    // No background thread: the test calls tick() itself, which makes the moment of each check
    // exact.
    setup.start_thread = false;
    setup.stacks = [] { return std::vector<plx_ui::ThreadStack>(); };
    plx_ui::HangWatchdog watchdog(setup);
    plx_ui::MainWindowSeams s = seams();
    s.watchdog = &watchdog;
    auto w = window(std::move(s));
    ASSERT_NE(w->timers._hb_timer, nullptr);
    EXPECT_TRUE(w->timers._hb_timer->isActive());
    EXPECT_EQ(w->timers._hb_timer->interval(), 500);
    w->_heartbeat();
    now += 5.0;    // a silence past the threshold after the beat
    watchdog.tick();
    // The beat came at 100 and the tick at 105, a silence of 5 seconds; the bound of 4 leaves room
    // for how the length is counted.
    EXPECT_GE(watchdog.take_hang(), 4.0);
    w.reset();     // disarmed: the next silence is not reported
    // The clock now stands at 110 with no beat since 100, so a watchdog still armed would have a
    // silence to report.
    now += 5.0;
    watchdog.tick();
    EXPECT_EQ(watchdog.take_hang(), 0.0);
}

TEST_F(ShellTest, AssemblingAgainKeepsThePoolItsSignalsAndTheTimers) {
    const auto w = window();
    QThreadPool* pool = w->central._thumb_pool;
    plx_ui::ThumbSignals* signals_ = w->central._thumb_signals;
    QTimer* virt = w->timers._virt_timer;
    // A copy of the pointers, taken before assembling, to compare with afterwards.
    const plx_ui::WindowTimers before = w->timers;
    QWidget* old_sidebar = w->central.sidebar_widget;
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(signals_, nullptr);
    EXPECT_EQ(pool->parent(), w.get());

    w->_assemble_central();
    EXPECT_EQ(w->central._thumb_pool, pool);
    EXPECT_EQ(w->central._thumb_signals, signals_);
    EXPECT_EQ(w->timers._virt_timer, virt);
    EXPECT_EQ(w->timers._sched_timer, before._sched_timer);
    EXPECT_EQ(w->timers._drive_timer, before._drive_timer);
    // findChildren searches the whole tree below the window, so a second pool under any nested
    // widget would be counted as well.
    EXPECT_EQ(w->findChildren<QThreadPool*>().size(), 1);
    EXPECT_EQ(w->findChildren<plx_ui::ThumbSignals*>().size(), 1);
    EXPECT_NE(w->central.sidebar_widget, old_sidebar);   // every widget is new
    EXPECT_TRUE(bool(plx_ui::ThumbnailCard::enqueue_loader));
    EXPECT_TRUE(w->panel._sidebar_open);   // a re-assembly never collapses the panel
}

TEST_F(ShellTest, AScrollStepRestartsTheLazyAndVirtualisationTimers) {
    const auto w = window();
    w->show();
    QScrollBar* bar = w->central.scroll_area->verticalScrollBar();
    EXPECT_EQ(bar->singleStep(), 32);
    // A scroll bar clamps its value to its range, so without a range wide enough the next call
    // might change nothing and start no timer.
    bar->setRange(0, 1000);
    bar->setValue(100);
    // No events are processed between the scroll step and these checks, so the single-shot timers
    // cannot have fired yet and must still be active.
    EXPECT_TRUE(w->timers._lazy_timer->isActive());
    EXPECT_EQ(w->timers._lazy_timer->interval(), 60);
    EXPECT_TRUE(w->timers._virt_timer->isActive());
    EXPECT_EQ(w->timers._virt_timer->interval(), 250);
    EXPECT_GT(plx_ui::ui_state().last_scroll_ms, 0);
}

TEST_F(ShellTest, TheCentralTreeHasItsFramesInOrder) {
    const auto w = window();
    QWidget* root = w->centralWidget();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), QStringLiteral("CentralRoot"));
    EXPECT_EQ(root->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
    EXPECT_EQ(w->central.scan_model_widget->objectName(), QStringLiteral("ScanModel"));
    // isHidden is asked rather than isVisible, because the window is not shown here and isVisible
    // would be false for everything in it.
    EXPECT_TRUE(w->central.scan_model_widget->isHidden());
    EXPECT_EQ(w->central._left_stack->widget(0), w->central.sidebar_widget);
    EXPECT_EQ(w->central._left_stack->widget(1), w->central.rail_widget);
    EXPECT_EQ(w->central._left_stack->currentIndex(), 0);
    // findChild searches the tree at any depth, so these widgets only need to exist somewhere
    // under the root.
    for (const char* name : {"Topbar", "ActionRowHost", "ResultTabsRow", "WarnBar", "DetectBar", "Footer"})
        EXPECT_NE(root->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(ShellTest, TheTitleBarIsTheFirstRowOnlyWhenFrameless) {
    for (const bool frameless : {false, true}) {
        plx_ui::MainWindowSeams s = seams();
        s.frameless = frameless;
        const auto w = window(std::move(s));
        EXPECT_EQ(w->look._frameless, frameless);
        EXPECT_EQ(w->windowFlags().testFlag(Qt::FramelessWindowHint), frameless);
        QLayout* column = w->centralWidget()->layout();
        // indexOf gives -1 for a widget that is not in the layout, so with a system frame the bar
        // may be absent from the column or sit in a later row, but not in row 0.
        EXPECT_EQ(column->indexOf(w->central.title_bar) == 0, frameless);
        EXPECT_EQ(w->central.title_bar->isHidden(), !frameless);
        clean();
    }
}

TEST_F(ShellTest, ThePanelStartsCollapsedOnlyWithMotionOnARealScreen) {
    struct Row {
        const char* platform;
        bool reduce_motion;
        bool open;
    };
    // The panel stays open when either condition fails: an offscreen platform, or reduced motion.
    // Only xcb with motion on starts collapsed, with the reveal pending and the rail, page 1 of
    // the stack, in front.
    const Row rows[] = {{"offscreen", false, true}, {"xcb", true, true}, {"xcb", false, false}};
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    for (const Row& row : rows) {
        // The application already runs on its platform plugin, so this changes only what code
        // reading the variable sees, not the real screen.
        qputenv("QT_QPA_PLATFORM", row.platform);
        plx_ui::REDUCE_MOTION().set(row.reduce_motion);
        const auto w = window();
        EXPECT_EQ(w->panel._sidebar_open, row.open) << row.platform << row.reduce_motion;
        EXPECT_EQ(w->central._reveal_pending, !row.open) << row.platform << row.reduce_motion;
        EXPECT_EQ(w->central._left_stack->currentIndex(), row.open ? 0 : 1);
        clean();
    }
    // The variable belongs to the whole process and would otherwise reach later tests. The loop
    // uses EXPECT only, since a failing ASSERT would return before this line.
    qputenv("QT_QPA_PLATFORM", saved);
}

TEST_F(ShellTest, ReduceMotionFromTheSettingsTurnsTheSwitchOn) {
    write_settings(R"({"reduce_motion": true})");
    const auto w = window();
    EXPECT_TRUE(plx_ui::REDUCE_MOTION().chosen());
    // These effects are application-wide Qt switches, so they are asked of QApplication and not of
    // the window.
    EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_AnimateCombo));
    EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu));
}

TEST_F(ShellTest, StartLogsItsLineAndBuildsEagerPanesInOrderWhenAsked) {
    plx_test::LogCapture log;
    // Set just around the construction and removed before the first ASSERT, so an early return
    // cannot leave eager panes on for later tests.
    qputenv("PLX_EAGER_PANES", "1");
    const auto w = window();
    qunsetenv("PLX_EAGER_PANES");
    const QStringList lines = log->messages();
    const QStringList init = lines.filter(QStringLiteral("MainWindow init — "));
    // Has to be an ASSERT, as the next check indexes the first entry.
    ASSERT_EQ(init.size(), 1);
    EXPECT_TRUE(init[0].endsWith(QStringLiteral(", pid=%1").arg(QCoreApplication::applicationPid())));
    // Checks that no captured line mentions a panel pane, and prints the whole log if one does.
    EXPECT_TRUE(lines.filter(QStringLiteral("panel pane")).isEmpty()) << lines.join('\n').toStdString();
    EXPECT_NE(w->side_panel().pn_peek(QStringLiteral("pn_filter_body")), nullptr);
    EXPECT_NE(w->side_panel().pn_peek(QStringLiteral("pn_rev_body")), nullptr);
    EXPECT_NE(w->side_panel().pn_rows.peek(QStringLiteral("tb_quarantine")), nullptr);
    EXPECT_EQ(w->side_panel()._panes_filled.size(), 4u);
    EXPECT_TRUE(w->look._panes_ready);
}

TEST_F(ShellTest, APreferenceStoreThatCannotOpenLeavesNone) {
    {
        // The inner scope destroys the first window before its store file is removed; it also
        // proves that the store opens under normal conditions.
        const auto w = window();
        EXPECT_NE(w->removal._pref_db, nullptr);
    }
    QFile::remove(plx_const::PREF_DB_PATH());
    ASSERT_TRUE(QDir().mkpath(plx_const::PREF_DB_PATH()));   // a folder where the store should be
    const auto w = window();
    EXPECT_EQ(w->removal._pref_db, nullptr);
    // The path is now a directory, which QFile::remove would not delete, and a leftover would keep
    // the store from opening in later tests.
    QDir(plx_const::PREF_DB_PATH()).removeRecursively();
}

TEST_F(ShellTest, ACloseEndsTheSessionCleanly) {
    const auto w = window();
    // Makes sure the mark was there to begin with, or its absence after the close would prove
    // nothing.
    ASSERT_TRUE(QFile::exists(plx_const::RUNNING_MARK_PATH()));
    w->show();
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(QFile::exists(plx_const::RUNNING_MARK_PATH()));
    // The window object still exists after close(), so the timer must have been stopped by the
    // close itself and not by destruction.
    EXPECT_FALSE(w->timers._sched_timer->isActive());
}
