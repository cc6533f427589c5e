// The top bar and results chrome in the real window: the hidden combos and
// the More menu against their tables, the search box's debounce, the cost
// hint of the find button, the action row's ends, the result tabs as the
// side panel works them out, the settings lock of a running scan, and the
// window idle, scanning (three drives) and after a scan with sets, dark and
// light.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/kit/animated.h"
#include "ui/kit/labels.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/cards/group_card.h"
#include "ui/review/result_chrome.h"
#include "ui/review/view.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/scan_bridge.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <chrono>
#include <thread>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// The item texts in combo order, so a whole list can be compared at once and a moved item fails as
// well as a renamed one.
QStringList texts(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// The item data as numbers. An item without data reads as 0, since an invalid QVariant converts to
// that.
QList<long long> datas(const QComboBox* c) {
    QList<long long> out;
    for (int i = 0; i < c->count(); ++i) out << c->itemData(i).toLongLong();
    return out;
}

// Runs until it is stopped; a stopped run says so.
class WaitingWorker final : public plx_workers::ScanWorker {
public:
    using ScanWorker::ScanWorker;

protected:
    // The phase goes out first, so a test can wait until the run has reached the controller. The
    // loop then looks at the abort flag every 2 ms, and the run ends with cancelled and without a
    // result. Someone has to abort it, or waiting for the thread would not return.
    void run() override {
        emit phase(QStringLiteral("walk"));
        while (!_abort()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        emit cancelled();
    }
};

// Draws a PNG-sized pattern that depends on the seed and returns its path. Red shifts with the
// seed, green climbs faster with it, and blue is a checkerboard of 8-pixel squares. In row 10
// green is 50 for seed 1 and 94 for seed 7 (350 modulo 256), so the two pictures are not copies of
// each other.
QString picture(plx_test::TempTree& tree, const QString& name, int seed) {
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed * 41) % 256, (y * 5 * seed) % 256, ((x / 8 + y / 8) % 2) * 180));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

}  // namespace

TEST_F(ShellTest, TheHiddenCombosHoldTheirItemsDataAndTooltips) {
    const auto w = window();
    const plx_ui::TopBarWidgets& t = w->top;
    struct Case {
        const char* name;
        QComboBox* combo;
        QStringList items;
        QList<long long> data;   // empty: the item positions
        int start;
        QString tip;
    };
    // Sizes count in steps of 1,024, so "≥ 100 KB" carries 102,400 and "≥ 20 MB" carries
    // 20,971,520. The first entry of each filter with data carries 0, which sets no limit. The
    // tile size is the one combo that starts at index 1, "Medium".
    const Case cases[] = {
        {"view", t.view_combo,
         {"Duplicates", "By time", "By place", "By burst", "RAW + JPEG pairs", "Renamed copies"}, {}, 0,
         "How to group the scanned items — Duplicates (the scan result) or\nregroup them by capture time / GPS place / "
         "burst sequence,\nor list just the RAW+JPEG pairs / renamed copies it found."},
        {"sort", t.sort_combo, {"Most space first", "Most copies first", "Newest first", "By folder", "By location"}, {}, 0,
         "Sort the sets by: size / count / date / folder / GPS location"},
        {"type", t.type_combo, {"All types", "Photos only", "Videos only", "Audio", "Documents"}, {}, 0,
         "Filter results by media type — photos, videos, audio or documents"},
        {"showsize", t.showsize_combo, {"All sizes", "≥ 100 KB", "≥ 500 KB", "≥ 1 MB", "≥ 5 MB", "≥ 20 MB"},
         {0, 102'400, 512'000, 1'048'576, 5'242'880, 20'971'520}, 0, "Hide sets where all copies are smaller than this"},
        {"copies", t.copies_combo, {"Any number", "3 or more", "5 or more", "10 or more"}, {0, 3, 5, 10}, 0,
         "Only show sets that hold at least this many copies"},
        {"setsize", t.setsize_combo, {"Any size", "≥ 100 MB", "≥ 500 MB", "≥ 1 GB"},
         {0, 104'857'600, 524'288'000, 1'073'741'824}, 0, "Only show sets whose copies add up to at least this"},
        {"thumb", t.thumb_combo, {"Small", "Medium", "Large", "Extra large", "List View"}, {}, 1,
         "How big the photo tiles are — Small, Medium, Large or Extra large (Ctrl + 1)"},
        {"date", t.date_combo, {"Any date", "Last 7 days", "Last 30 days", "This year", "Last year", "2+ years ago"}, {},
         0, "Filter by file modification date"},
        {"minsim", t.minsim_combo, {"Any match", "≥70%", "≥80%", "≥90%", "≥95%"}, {0, 70, 80, 90, 95}, 0,
         "Only show sets whose match badge is at least this. The badge is measured against the set's sharpest copy and "
         "is not the same figure as Detection strength — a set found at 90% can carry an 88% badge."},
        {"show", t.show_combo, {"All sets", "Exact copies", "Reviewed", "Unreviewed"}, {}, 0,
         "Narrow the shown sets: only byte-exact copies, or the sets you've\nmarked reviewed (★) vs not yet reviewed."},
        {"folder", t.folder_filter_combo, {"All folders"}, {}, 0,
         "Only show sets that include a photo inside this scanned folder\n(useful when you scanned several folders or "
         "drives)."},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.combo, nullptr) << c.name;
        EXPECT_EQ(texts(c.combo), c.items) << c.name;
        // Combos listed without data skip this check; their texts, start, tooltip and parent are
        // still compared.
        if (!c.data.isEmpty()) EXPECT_EQ(datas(c.combo), c.data) << c.name;
        EXPECT_EQ(c.combo->currentIndex(), c.start) << c.name;
        EXPECT_EQ(c.combo->toolTip(), c.tip) << c.name;
        // isHidden asks whether the combo itself was hidden. The window is not shown in this test,
        // so a check on isVisible would pass for any child and prove nothing.
        EXPECT_TRUE(c.combo->isHidden()) << c.name;
        EXPECT_EQ(c.combo->parentWidget(), t.topbar.data()) << c.name;
    }
    // The panel's chips mirror them by name.
    EXPECT_EQ(w->side_panel().combo_named(QStringLiteral("sort_combo")), t.sort_combo.data());
    // Relies on the view combo being the first case of the table.
    EXPECT_EQ(w->side_panel()._view_base_texts, cases[0].items);
}

TEST_F(ShellTest, TheMoreMenuListsItsRowsAndLocksTheSavedScansWhileBusy) {
    const auto w = window();
    QMenu* menu = w->_build_more_menu();
    ASSERT_NE(menu, nullptr);
    QStringList rows;
    // A separator has no text to compare, so it is written as a dash to pin its place between the
    // rows.
    for (QAction* a : menu->actions()) rows << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(rows, (QStringList{"Recently saved", "—", "User guide", "Welcome tour", "About", "Check for updates",
                                 "Report a problem", "Keyboard shortcuts\tF1"}));
    // The recently saved entry is the one row a scan locks. The list is filled when the menu is
    // built, so the tests read the action again after each build.
    ASSERT_EQ(w->top._scan_lock_actions.size(), 1);
    QAction* recent = w->top._scan_lock_actions.front();
    EXPECT_FALSE(recent->isEnabled());   // nothing saved yet

    // The ampersand in the file name is there to be doubled in the menu, where a single one would
    // mark a shortcut key. The row shows just the file name, and the folder goes into the tooltip.
    w->lists.saved_scans = {QStringLiteral("/saves/trip & more.plxscan")};
    menu = w->_build_more_menu();
    recent = w->top._scan_lock_actions.front();
    EXPECT_TRUE(recent->isEnabled());
    ASSERT_EQ(w->top._recent_scans_menu->actions().size(), 1);
    EXPECT_EQ(w->top._recent_scans_menu->actions().front()->text(), "trip && more.plxscan");
    EXPECT_EQ(w->top._recent_scans_menu->actions().front()->toolTip(), "/saves");

    w->scan_control()._set_more_actions_scan_locked(true);   // a scan starts
    EXPECT_FALSE(recent->isEnabled());
    // Unlocking gives the row back because a saved scan exists; the empty list at the start kept
    // it disabled without any lock.
    w->scan_control()._set_more_actions_scan_locked(false);
    EXPECT_TRUE(recent->isEnabled());
    w->scan._scanning = true;   // a menu made during a scan is locked at once
    w->_build_more_menu();
    EXPECT_FALSE(w->top._scan_lock_actions.front()->isEnabled());
    w->scan._scanning = false;
}

TEST_F(ShellTest, TheSearchBoxFiltersOnceAfterTypingStops) {
    const auto w = window();
    int runs = 0;
    // Takes the place of the real filter, so the test counts how often the timer would have
    // filtered.
    w->top.search_filter = [&runs] { ++runs; };
    QLineEdit* box = w->top.search_box;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(w->top._search_timer->interval(), 250);
    EXPECT_TRUE(w->top._search_timer->isSingleShot());
    // Each setText changes the text and so concerns the timer anew. All three changes happen
    // before any event is processed, and the timer cannot fire in between, so runs is still 0
    // afterwards.
    for (const char* text : {"a", "ab", "abc"}) box->setText(QString::fromLatin1(text));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(w->top._search_timer->isActive());
    // Bounds the wait for a 250 ms timer at 3 seconds, so a timer that does not fire ends in a
    // failed check and not in a hang.
    QDeadlineTimer deadline(3000);
    while (runs == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Three changes lead to a single run: the waits are merged and the timer does not repeat.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(w->top._search_timer->isActive());
}

TEST_F(ShellTest, TheActionRowEndsWithTheThemeSwitchOnlyWhenFramed) {
    for (const bool frameless : {false, true}) {
        plx_ui::MainWindowSeams s = seams();
        s.frameless = frameless;
        const auto w = window(std::move(s));
        QHBoxLayout* lay = w->top._action_row_lay;
        ASSERT_NE(lay, nullptr);
        QWidget* last = nullptr;
        // Walks back from the end past spacers and nested layouts, whose widget() is null, until
        // it meets a real widget.
        for (int i = lay->count() - 1; i >= 0 && !last; --i) last = lay->itemAt(i)->widget();
        ASSERT_NE(last, nullptr);
        // With a system frame the row ends in the theme switch. Without one it ends in the
        // settings button, which has the object name "Ghost"; the name alone may be shared, so the
        // pointer is compared too.
        EXPECT_EQ(last->objectName(), frameless ? "Ghost" : "ThemeSwitch") << frameless;
        if (frameless) EXPECT_EQ(last, w->top.settings_btn.data());
        // search box, stretch, find button, view switch, then the rest.
        EXPECT_EQ(lay->itemAt(0)->widget(), w->top.search_box.data());
        // Index 1 is the stretch, so the find button comes at 2 and the view switch at 3. A widget
        // put in before them would move both.
        EXPECT_EQ(lay->itemAt(2)->widget(), w->top._ai_find_btn.data());
        EXPECT_EQ(lay->itemAt(3)->widget(), w->top._stat_views.data());
        w->close();
        clean();
    }
}

TEST_F(ShellTest, TheFindButtonAndViewSwitchFollowTheResults) {
    const auto w = window();
    auto set = std::make_shared<plx_models::PhotoSet>();
    set->members = {plx_models::make_photo({.path = QStringLiteral("/a/1.jpg"), .size = 10}),
                    plx_models::make_photo({.path = QStringLiteral("/a/2.jpg"), .size = 10})};
    // One set is enough to bring out both controls, and the empty list afterwards hides them
    // again, so the call has to work in both directions on the same window.
    w->_update_stat_pills(plx_ui::make_set_list({set}));
    EXPECT_FALSE(w->top._ai_find_btn->isHidden());
    EXPECT_FALSE(w->top._stat_views->isHidden());
    w->_update_stat_pills(plx_ui::empty_set_list());
    EXPECT_TRUE(w->top._ai_find_btn->isHidden());
    EXPECT_TRUE(w->top._stat_views->isHidden());
}

TEST(AiCostHint, CasesOfTheFindButtonsTooltip) {
    // The hints are translated and this test has no window fixture to set a language, so it picks
    // English itself.
    plx_i18n::set_language(QStringLiteral("en"));
    struct Case {
        const char* name;
        plx_ui::AiCostFacts f;
        QString want;
    };
    // The limit is looked at before the cache: 60 photos with nothing left to analyse are still
    // skipped under a cap of 50, while 100,001 run when limits are off. One photo over the usual
    // 100,000 is already too many. The first run promises 75 seconds for 1,000 photos on two
    // workers, and 20 photos on four are too quick to be worth a hint.
    const Case cases[] = {
        {"all cached", {.photos = 500, .need = 0}, "Already analysed — this runs instantly"},
        {"too short to say", {.photos = 20, .need = 20, .adaptive_workers = 4}, ""},
        {"a first run", {.photos = 1000, .need = 1000, .adaptive_workers = 2},
         "First run: about 1m 15s for 1,000 photos · instant after that"},
        {"one over the cap", {.photos = 100'001, .need = 10},
         "100,001 photos is over the 100,000 limit — this pass will be skipped"},
        {"no limits", {.photos = 100'001, .need = 0, .no_limits = true}, "Already analysed — this runs instantly"},
        {"an overridden cap", {.photos = 60, .need = 0, .cap_override = 50},
         "60 photos is over the 50 limit — this pass will be skipped"},
    };
    for (const Case& c : cases) EXPECT_EQ(plx_ui::ai_cost_hint(c.f), c.want) << c.name;
}

TEST_F(ShellTest, TheResultTabsShowWhatTheSidePanelWorksOut) {
    const auto w = window();
    plx_ui::ResultTabs* tabs = w->top.result_tabs;
    ASSERT_NE(tabs, nullptr);
    // The top bar and the side panel must hold the same widget, since the panel works out the
    // counts that the bar displays.
    EXPECT_EQ(w->side_panel().result_tabs.data(), tabs);
    EXPECT_TRUE(w->top.result_tabs_row->isHidden());   // nothing found yet

    auto sure = std::make_shared<plx_models::PhotoSet>();
    sure->members = {plx_models::make_photo({.path = QStringLiteral("/a/1.jpg"), .size = 10}),
                     plx_models::make_photo({.path = QStringLiteral("/a/2.jpg"), .size = 10})};
    // Both lists are filled by hand, as after a scan, and share one set list. The refresh then
    // reads them, so it has to come last.
    w->results.current_groups = plx_ui::make_set_list({sure});
    w->results._dup_groups = w->results.current_groups;
    w->side_panel()._refresh_result_tabs();
    EXPECT_FALSE(w->top.result_tabs_row->isHidden());
    EXPECT_FALSE(tabs->isHidden());
    // Stops the test before the two counts are indexed, should the list be shorter than that.
    ASSERT_GE(tabs->counts().size(), 2u);
    EXPECT_EQ(tabs->counts()[0], 1);
    EXPECT_EQ(tabs->counts()[1], 0);
    const auto& st = w->side_panel().tabs_state;
    ASSERT_EQ(st.available.size(), 5u);
    // A tab is available when it has something to show: the first holds the one set, the second
    // holds none.
    EXPECT_TRUE(st.available[0]);
    EXPECT_FALSE(st.available[1]);
    EXPECT_EQ(tabs->words().front(), "Confirmed");
}

TEST_F(ShellTest, TheDetectionLockLocksAndUnlocksEverySettingAndRefreshesThePanes) {
    const auto w = window();
    plx_ui::ScanModelWidgets& m = w->scan_model;
    // The widgets are picked up once and used in both rounds, so the lock has to switch these same
    // objects and may not rebuild them. The names are there to tell which one failed.
    const std::vector<std::pair<const char*, QWidget*>> targets = {
        {"strength", m._strength_box}, {"photos", m.photos_cb},       {"videos", m.videos_cb},
        {"audio", m.audio_cb},         {"documents", m.documents_cb}, {"all", m.allfiles_cb},
        {"archives", m.archives_cb},   {"minsize", m.minsize_edit},   {"minunit", m.minsize_unit},
        {"maxsize", m.maxsize_edit},   {"maxunit", m.maxsize_unit},   {"manual", m.manual_btn},
        {"auto", m.auto_btn},          {"recent", m.recent_btn},      {"protect", m.protect_btn},
        {"watch", m.watch_cb},         {"folders", m.folders_list},   {"rule", m.rule_combo},
        {"include", m.include_edit},   {"pattern", m.pattern_edit},
    };
    // Locks first and then unlocks, so the second round proves that each setting comes back.
    for (const bool locked : {true, false}) {
        w->scan_bridge()._set_detection_locked(locked);
        EXPECT_EQ(w->side_panel()._scan_locked, locked);
        for (const auto& [name, widget] : targets) {
            ASSERT_NE(widget, nullptr) << name;
            // isEnabled is also false when a parent is disabled, so a setting may be locked by
            // itself or through the box it sits in.
            EXPECT_EQ(widget->isEnabled(), !locked) << name << " locked=" << locked;
        }
    }
}

TEST_F(ShellTest, TheTopBarIdleScanningAndAfterAScanWithSets) {
    plx_ui::REDUCE_MOTION().set(true);   // fades shown at their end for the pictures
    for (const Theme theme : {Theme::dark, Theme::light}) {
        // Catches warnings from before the window is built up to the check at the end of the
        // round.
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light", "photos": true})"
                                             : R"({"theme": "dark", "photos": true})");
        plx_test::TempTree tree;
        // Each picture gets a byte-for-byte copy under another name. That makes two sets of two
        // files, the number that the real scan has to find.
        const QString sea = picture(tree, QStringLiteral("sea.png"), 1);
        tree.write(QStringLiteral("sea copy.png"), plx_test::TempTree::read(sea));
        const QString hill = picture(tree, QStringLiteral("hill.png"), 7);
        tree.write(QStringLiteral("hill again.png"), plx_test::TempTree::read(hill));

        plx_ui::MainWindowSeams s = seams();
        // Read by the worker factory each time a scan starts. False gives the scripted worker, and
        // setting it to true later makes the next start_scan run a real one. Like made, it is
        // captured by reference and must outlive the window.
        bool real = false;
        QPointer<plx_workers::ScanWorker> made;
        s.scan_deps = [&made, &real](plx_ui::ScanControllerDeps& d) {
            d.make_worker = [&made, &real](const plx_workers::ScanOptions& given) {
                // The window's options are kept apart from two: photos are always included and the
                // deep refinement is left out.
                plx_workers::ScanOptions o = given;
                o.include_photos = true;
                o.deep_refine = false;
                if (!real) made = new WaitingWorker(o);
                else {
                    // Pins what the pool learns about the machine to one worker by memory and two
                    // processors, so the scan does not vary with the computer it runs on.
                    plx_workers::ScanHooks hooks;
                    hooks.pool_probes.ram_workers = [] { return 1; };
                    hooks.pool_probes.logical_cpus = [] { return 2; };
                    made = new plx_workers::ScanWorker(o, {}, hooks);
                }
                // The guarded pointer just watches the worker, so it turns null when the worker is
                // destroyed.
                return made.data();
            };
        };
        const auto w = window(std::move(s));
        plx_test::use_theme(theme);
        w->lists.folders = {tree.root()};
        const std::string tag = plx_test::theme_name(theme).toStdString();

        // Taken before any scan starts, so the checks that follow describe a fresh window: the
        // hero says "Ready" and the phase strip is hidden.
        const QImage idle = plx_test::render_screen(*w, QStringLiteral("topbar_idle"), theme);
        ASSERT_FALSE(idle.isNull());
        EXPECT_EQ(w->top.hero->text(), "Ready") << tag;
        EXPECT_TRUE(w->top.phase_strip->isHidden()) << tag;
        // Before any scan the results area greets with its first texts.
        auto* empty = dynamic_cast<plx_ui::EmptyStateBlock*>(w->central.empty_wrap.data());
        ASSERT_NE(empty, nullptr);
        EXPECT_FALSE(empty->isHidden()) << tag;
        EXPECT_TRUE(empty->text().startsWith("No scan yet\n")) << tag;
        EXPECT_TRUE(empty->text().endsWith("\n\nYou can also drag folders straight onto this window.")) << tag;
        EXPECT_FALSE(empty->empty_cta->isHidden()) << tag;
        EXPECT_EQ(empty->empty_cta->text(), "Add folder / drive") << tag;
        EXPECT_FALSE(empty->wizard_cta->isHidden()) << tag;
        EXPECT_TRUE(empty->buttons().empty()) << tag;

        const QImage scanning = plx_test::render_screen(*w, QStringLiteral("topbar_scanning"), theme,
                                                        plx_test::SNAPSHOT_SIZE, [&] {
            w->start_scan(true);
            plx_ui::ScanController& c = w->scan_control();
            // The worker's own first phase must be in before the scripted one,
            // or it lands after it on a busy machine.
            QDeadlineTimer first_phase(10000);
            // Events are processed until the worker's queued phase has raised the step from its
            // negative start, for at most 10 seconds.
            while (c.live._scan_step < 0 && !first_phase.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // An ASSERT in a lambda leaves just the lambda, so the test would go on to the checks
            // below it.
            ASSERT_GE(c.live._scan_step, 0) << tag;
            c._on_phase(QStringLiteral("analyze"));
            plx_ui::LiveScanDisplay& live = w->scan_bridge().live_display();
            // Three drives, sampled 3 s apart: one fast, one steady, one slow.
            live.drives.note({{"C:", 0}, {"D:", 0}, {"E:", 0}}, 0.0);
            // Over the 3 seconds this makes 300, 50 and 10 files a second. Two samples are needed,
            // because a rate comes from the difference between them.
            live.drives.note({{"C:", 900}, {"D:", 150}, {"E:", 30}}, 3.0);
            live._sync_drive_chips();
            c.live._scan_rate = 362.0;
            c.live._scan_eta = live._quantize_eta(700);
            // Of 4,200 files 1,080 are done, which leaves the 3,120 that the rail label shows. The
            // rate and the remaining time are set before this call so that it can display them.
            c._on_progress(1080, 4200, QStringLiteral("/photos/2019/beach/IMG_0412.jpg"));
        });
        ASSERT_FALSE(scanning.isNull());
        EXPECT_FALSE(w->top.phase_strip->isHidden()) << tag;
        EXPECT_FALSE(w->top.pulse_dot->isHidden()) << tag;
        EXPECT_EQ(w->top.num_box->currentIndex(), 1) << tag;   // the rail
        EXPECT_EQ(w->top.num_box->rail_label(0)->text(), "3,120 files left") << tag;
        EXPECT_EQ(w->top.band->state().first, "work") << tag;
        // The band spans four phases and analyze is the second, so one whole phase counts as done
        // plus 1,080 of 4,200 of the next: (1 + 0.257) / 4, about 0.314.
        EXPECT_DOUBLE_EQ(w->top.band->state().second, (1 + 1080.0 / 4200) / 4) << tag;
        EXPECT_GE(plx_ui::_row_widget_count(w->top._drive_chip_row), 3) << tag;
        // Saved scans must be out of reach while scanning; it is enough that either the button or
        // the menu entry is disabled.
        EXPECT_FALSE(w->top.more_btn->isEnabled() && w->top._scan_lock_actions.front()->isEnabled()) << tag;

        // Stop the scripted scan, then a real one over the folder.
        made->abort();
        // Once the thread has ended, its cancelled signal may still be queued. Processing events
        // delivers it, so the controller has closed the first scan before the second begins.
        made->wait();
        QCoreApplication::processEvents();
        real = true;
        const QImage after = plx_test::render_screen(*w, QStringLiteral("topbar_sets"), theme,
                                                     plx_test::SNAPSHOT_SIZE, [&] {
            w->start_scan(true);
            QEventLoop loop;
            // The queued connection posts the quit to this thread, so a worker that finishes
            // between the isRunning check and exec still ends the loop. One that has finished
            // before the check skips exec, which might otherwise wait for good.
            QObject::connect(made, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            if (made->isRunning()) loop.exec();
            made->wait();
            // The result arrives queued and its first page is built in ticks:
            // both cards, one per tick.
            QDeadlineTimer shown(10000);
            // Waits for both cards, at most 10 seconds, so that the picture does not show a
            // half-built page.
            while (w->findChildren<QWidget*>(QStringLiteral("GroupCard")).size() < 2 && !shown.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        });
        ASSERT_FALSE(after.isNull());
        EXPECT_EQ(w->results.current_groups->size(), 2u) << tag;
        EXPECT_EQ(w->top.num_box->currentIndex(), 0) << tag;   // the cells
        // The drive chips belong to a running scan and must be gone once it ends.
        EXPECT_EQ(plx_ui::_row_widget_count(w->top._drive_chip_row), 0) << tag;
        EXPECT_FALSE(w->top._ai_find_btn->isHidden()) << tag;
        EXPECT_TRUE(empty->isHidden()) << tag;
        // Every set has its card: no "Shown" cell until one is hidden; the
        // reviewed count follows the cards (the "Reviewed" cell gives way to
        // the unreadable and reclaim cells when the column is full).
        const auto cell_keys = [&] {
            QStringList keys;
            // The cells are worked out anew on each call, so the lambda can be used before and
            // after a card is hidden.
            for (const auto& c : w->scan_bridge().live_display()._num_cells()) keys << c.key;
            return keys;
        };
        EXPECT_FALSE(cell_keys().contains("Shown")) << tag;
        auto* card = w->findChild<plx_ui::GroupCard*>(QStringLiteral("GroupCard"));
        ASSERT_NE(card, nullptr) << tag;
        // Marks one of the two cards, so the counts should read two shown and one reviewed.
        card->tick_reviewed();
        const auto counts = w->view_controller()._card_counts();
        EXPECT_EQ(counts.shown, 2) << tag;
        EXPECT_EQ(counts.reviewed, 1) << tag;
        // Now one of two cards is hidden, the shown number differs from the total, and the "Shown"
        // cell appears in first place.
        card->hide();
        EXPECT_EQ(cell_keys().front(), "Shown") << tag;
        // Checked before the window closes, so it covers the idle, scripted and real scan stages
        // of this theme.
        EXPECT_EQ(warnings.caught(), QStringList()) << tag;
        w->close();
        clean();
    }
}
