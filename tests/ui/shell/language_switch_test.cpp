// The live language switch over a window with results: what the user was
// looking at comes back in the new widgets (marks, reviewed and collapsed
// sets, the scroll position, the warnings with the last one's action, the
// hidden combos, a collapsed panel, one search icon and one theme switch),
// the window's pool and timers are the same, Arabic mirrors the window and
// English turns it back; while work runs the switch is refused. The main
// window in Arabic is drawn in each theme.

#include "photo_library.h"
#include "removal_window_support.h"
#include "shell_fixture.h"

#include "core/display_format.h"
#include "pipeline/regroup_worker.h"
#include "pipeline/scan_worker.h"
#include "support/log_lines.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/automation/settings_dialog.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/work_controls.h"
#include "ui/kit/toast.h"
#include "ui/review/footer_bar.h"
#include "ui/review/regroup.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/safe_text.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/topbar/top_bar.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QTextLayout>
#include <QTimer>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Switches the language of a live main window and compares what it shows before and after. Some
// tests fill the window with made-up sets from plain_result(); others scan generated photos and
// reduce the window to a Look or a ScanLines value. The switch is made either by setting the
// language and then rebuilding, or through a replaced settings dialog that applies it. State is
// recorded first, then the switch is made, and settle() lets the page finish building before the
// new widgets are read.
plx_models::ScanResult plain_result(plx_ui::MainWindow& w, int sets_n) {
    plx_models::ScanResult sets;
    // This worker is not started. It carries the record of each photo in scan_infos, and the
    // window is its parent and deletes it.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int i = 1; i <= sets_n; ++i) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            // Set 2, for example, gets "/lib/set2/a.jpg" and so on, each of 8192 bytes.
            // sets_where() reads the set number back out of this path, so the two must change
            // together.
            m.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/set%1/%2").arg(i).arg(QLatin1String(name)),
                                                .size = 4096 * i, .width = 400, .height = 300, .mtime = 1.0}));
            worker->scan_infos.push_back(m.back());
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    // Callers pass this function's result straight to _apply_scan_result(), so the worker and the
    // walked count are in place before the window takes the sets in.
    w.scan.worker = worker;
    // Three photos per set: 12 sets count as 36 walked files.
    w.scan_control().live._scan_walked = 3 * sets_n;
    return sets;
}

// Runs the event loop until the controller has finished building its page, for at most ten
// seconds. It reports nothing when the time runs out, so the caller's own checks have to notice an
// unfinished page.
void settle(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    while (r._page_building() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // A few more rounds handle events that were posted while the last part of the page was being
    // built.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Marks are compared by file path, because the cards themselves are replaced in a switch. The list
// is sorted so that the order of the cards does not matter.
QStringList marked_paths(plx_ui::RenderController& r) {
    QStringList out;
    for (plx_ui::SetCardView* c : r.live_cards())
        for (plx_ui::FileCardView* f : c->file_card_views())
            if (f->is_selected()) out << f->record()->path;
    out.sort();
    return out;
}

// The set numbers (1-based, by first path) whose cards answer `test`.
QList<int> sets_where(plx_ui::RenderController& r, bool (plx_ui::SetCardView::*test)() const) {
    QList<int> out;
    // In "/lib/set5/a.jpg" the part before the first slash is field 0 and "lib" is field 1, so
    // field 2 is "set5", and dropping three characters leaves 5. This works only for the paths
    // made by plain_result().
    for (plx_ui::SetCardView* c : r.live_cards())
        if ((c->*test)()) out << c->group()->members.front()->path.section(u'/', 2, 2).mid(3).toInt();
    std::sort(out.begin(), out.end());
    return out;
}

// Gathers the text of each non-empty label in the window's toasts. Toasts already on their way out
// are included, so a message counts even if it is about to go.
QStringList toast_texts(QWidget* window) {
    QStringList out;
    for (auto* toast : window->findChildren<plx_ui::Toast*>())
        for (auto* label : toast->findChildren<QLabel*>())
            if (!label->text().isEmpty()) out << label->text();
    return out;
}

// Counts the actions the application put into the search box. A rebuild that added the search icon
// a second time would give 2.
int own_search_actions(QLineEdit* search) {
    int n = 0;
    for (QAction* a : search->actions())
        if (!a->objectName().startsWith(QLatin1String("_q_"))) ++n;   // Qt's own clear button is not ours
    return n;
}

}  // namespace

TEST_F(ShellTest, ALanguageSwitchKeepsWhatTheUserWasLookingAt) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window(seams(QSize(1400, 800)));
    w->resize(1300, 760);
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(plain_result(*w, 12));
    settle(r);
    ASSERT_EQ(r.live_cards().size(), 12u);

    // The marks, the reviewed tick and the collapse go to different cards, so one kind of state
    // cannot pass for another after the switch.
    r.live_cards()[0]->file_card_views()[1]->set_selected(true);
    r.live_cards()[4]->file_card_views()[2]->set_selected(true);
    r.live_cards()[1]->tick_reviewed();
    r.live_cards()[2]->toggle_collapse();
    w->_update_summary();
    const QStringList marks = marked_paths(r);
    ASSERT_EQ(marks.size(), 2);
    // Counts the runs of the warning's action, to show that the callback itself survives the
    // rebuild and not just the button's text.
    int acted = 0;
    w->_show_warning(QStringLiteral("2 folders could not be read."));
    w->_show_warning(QStringLiteral("The deletion log could not be written."), QStringLiteral("Retry"), [&] { ++acted; });
    {
        // With its signals blocked the combo changes its index without running the slots connected
        // to it, so the results on screen stay as they are.
        const QSignalBlocker quiet(w->top.minsim_combo);
        w->top.minsim_combo->setCurrentIndex(w->top.minsim_combo->count() - 1);
    }
    const int minsim = w->top.minsim_combo->currentIndex();
    // An index above 0 can be told apart from a newly built combo that simply stands on its first
    // entry.
    ASSERT_GT(minsim, 0);
    QScrollBar* bar = w->central.scroll_area->verticalScrollBar();
    // With a shorter range setValue(200) would be cut to the maximum, and the later check for 200
    // would say nothing about the switch.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    w->_toggle_sidebar();
    ASSERT_FALSE(w->_sidebar_is_open());

    // The pool and the timers are remembered by address, since the same objects have to serve the
    // rebuilt window.
    QThreadPool* pool = w->central._thumb_pool;
    QTimer* const timers_before[] = {w->timers._sched_timer, w->timers._drive_timer, w->timers._virt_timer,
                                     w->timers._lazy_timer};
    const auto theme_switches = [&] { return w->findChildren<QWidget*>(QStringLiteral("ThemeSwitch")).size(); };
    ASSERT_EQ(theme_switches(), 1);
    const QList<int> reviewed = sets_where(r, &plx_ui::SetCardView::is_reviewed);
    const QList<int> collapsed = sets_where(r, &plx_ui::SetCardView::is_collapsed);
    ASSERT_EQ(reviewed.size(), 1);
    ASSERT_EQ(collapsed.size(), 1);
    // These pointers become null when their widgets are deleted, which is how the test sees that
    // the old window content is really gone.
    const QPointer<QWidget> old_root = w->centralWidget();
    const QPointer<QWidget> old_scan_btn = w->side_panel().scan_btn.data();

    // The language is set before the rebuild, so that the new widgets are made in it. The toast's
    // text below is therefore looked up in Arabic too.
    plx_i18n::set_language(QStringLiteral("ar"));
    w->_do_language_rebuild();
    EXPECT_TRUE(toast_texts(w.get()).contains(plx_i18n::tr("settings_applied")));
    EXPECT_FALSE(old_root && old_root->isVisible());   // hidden at once
    settle(r);
    // Objects given to deleteLater() are not deleted by the plain processEvents() calls in
    // settle(), so their pending deletions are delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_root.isNull());                      // and gone on the next turn
    EXPECT_TRUE(old_scan_btn.isNull());

    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    // The controller reference taken before the switch is still in use: the rebuild replaces the
    // cards but keeps the controller.
    EXPECT_EQ(marked_paths(r), marks);
    EXPECT_EQ(sets_where(r, &plx_ui::SetCardView::is_reviewed), reviewed);
    EXPECT_EQ(sets_where(r, &plx_ui::SetCardView::is_collapsed), collapsed);
    EXPECT_EQ(w->central.scroll_area->verticalScrollBar()->value(), 200);
    EXPECT_EQ(w->notices().warnings().texts(),
              (QStringList{"2 folders could not be read.", "The deletion log could not be written."}));
    ASSERT_TRUE(w->notices()._warn_action_btn);
    EXPECT_EQ(w->notices()._warn_action_btn->text(), QStringLiteral("Retry"));
    // The click must reach the callback given before the switch, and exactly once.
    w->notices()._warn_action_btn->click();
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(w->top.minsim_combo->currentIndex(), minsim);
    EXPECT_FALSE(w->_sidebar_is_open());
    // The page on show has to agree with the closed state: page 1 belongs to the closed panel.
    EXPECT_EQ(w->central._left_stack->currentIndex(), 1);
    auto* search = qobject_cast<QLineEdit*>(w->central.search_box.data());
    ASSERT_TRUE(search);
    EXPECT_EQ(own_search_actions(search), 1);
    EXPECT_EQ(theme_switches(), 1);   // moved, not made again
    EXPECT_EQ(w->central._thumb_pool, pool);
    // Finding a single pool also rules out a second one created next to the first.
    EXPECT_EQ(w->findChildren<QThreadPool*>().size(), 1);
    QTimer* const timers_after[] = {w->timers._sched_timer, w->timers._drive_timer, w->timers._virt_timer,
                                    w->timers._lazy_timer};
    for (std::size_t i = 0; i < std::size(timers_after); ++i) EXPECT_EQ(timers_after[i], timers_before[i]) << i;
    // The names follow the new tooltips.
    QPushButton* more = w->top.more_btn;
    ASSERT_TRUE(more);
    // The expected name is worked out from the tooltip the button has now, so a name left over in
    // the old language would fail.
    EXPECT_EQ(more->accessibleName(), plx_ui::_spoken(more->toolTip()).trimmed());
    EXPECT_EQ(more->cursor().shape(), Qt::PointingHandCursor);

    plx_i18n::set_language(QStringLiteral("en"));
    w->_do_language_rebuild();
    settle(r);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    // The marks have now passed through two rebuilds and must still name the same two files.
    EXPECT_EQ(marked_paths(r), marks);
    EXPECT_EQ(own_search_actions(qobject_cast<QLineEdit*>(w->central.search_box.data())), 1);
    w->close();
}

namespace {

// What a user sees of a window over a real scan, for comparing before and
// after a switch: each top-bar control that shows, the place and size,
// whether every card on screen has its picture, the set count of the header
// and of the side panel, and the texts that must follow the language.
struct Look {
    // Names are added in the fixed order of the table in look_of(), so two lists are equal exactly
    // when the same controls show.
    QStringList controls;
    QRect geometry;
    int cards_on_screen = 0, cards_without_picture = 0;
    // A count of -1 means that no number was read, which keeps a missing label or a text without
    // digits apart from a real zero.
    long long hero_sets = -1, panel_sets = -1;
    QString footer, theme_tip;
};

// The number in a text, in whichever digits the language writes.
long long number_in(const QString& text) {
    // Reads the first number and skips grouping marks and spaces inside it. "1,234 sets" goes 1,
    // 12, 123, 1234 and ends at the "s". Spaces do not end a number, so "3 4" would read as 34.
    // Without any digit the answer is -1.
    long long n = -1;
    for (const QChar c : text) {
        // digitValue() knows the decimal digits of other scripts as well, so Arabic-Indic digits
        // give the same number as Western ones.
        if (c.digitValue() >= 0) n = (n < 0 ? 0 : n * 10) + c.digitValue();
        else if (n >= 0 && !c.isSpace() && c != u',' && c != u'.' && c != QChar(0x066C) && c != QChar(0x00A0) &&
                 c != QChar(0x202F))
            break;
    }
    return n;
}

Look look_of(plx_ui::MainWindow& w) {
    Look out;
    const std::pair<const char*, QWidget*> controls[] = {
        {"find more copies", w.top._ai_find_btn}, {"view buttons", w.top._stat_views},
        {"search", w.top.search_box},             {"undo", w.top.undo_btn},
        {"redo", w.top.redo_btn},                 {"more", w.top.more_btn},
        {"settings", w.top.settings_btn},         {"result tabs", w.top.result_tabs_row},
        {"hero", w.top.hero},                     {"theme switch", w.findChild<QWidget*>(QStringLiteral("ThemeSwitch"))},
    };
    // Visibility is asked relative to the window, so a control counts as shown even while the
    // window itself is not.
    for (const auto& [name, widget] : controls)
        if (widget && widget->isVisibleTo(&w)) out.controls << QString::fromLatin1(name);
    out.geometry = w.geometry();
    QWidget* viewport = w.central.scroll_area->viewport();
    for (plx_ui::SetCardView* set : w.render_controller().live_cards())
        for (plx_ui::FileCardView* f : set->file_card_views()) {
            auto* card = qobject_cast<plx_ui::ThumbnailCard*>(f->widget());
            if (!card || !card->isVisibleTo(viewport)) continue;
            // The card's rectangle is moved into the viewport's coordinates, because a card's own
            // position is relative to its parent.
            const QRect on_screen(card->mapTo(viewport, QPoint(0, 0)), card->size());
            // Only cards that lie completely inside the viewport count. One cut off at the edge is
            // left out of both totals.
            if (!viewport->rect().contains(on_screen)) continue;
            ++out.cards_on_screen;
            if (card->img->pixmap().isNull()) ++out.cards_without_picture;
        }
    out.hero_sets = number_in(w.top.hero->text());
    // If the panel has no such label, panel_sets keeps its -1.
    if (auto* sets = w.side_panel().pn_peek_as<QLabel>(QStringLiteral("pn_sets"))) out.panel_sets = number_in(sets->text());
    if (auto* bar = qobject_cast<plx_ui::FooterBar*>(w.central.footer_bar.data())) out.footer = bar->summary_label->text();
    if (auto* orb = w.findChild<QWidget*>(QStringLiteral("ThemeSwitch"))) out.theme_tip = orb->toolTip();
    return out;
}

}  // namespace

// A real scan of real photos, switched to Arabic and back as a user would:
// the window keeps its place and size and every control it showed, the cards
// on screen get their pictures, the header and the side panel count the
// same sets, and the footer and the theme switch speak the new language.
// The switched window is drawn in German and in Arabic, in each theme.
TEST_F(ShellTest, ALanguageSwitchOverARealScanShowsWhatAFreshStartWould) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree lib;
    plx_test::write_photo_library(lib, 4);
    // This pointer turns null if the worker is deleted after its run, so the wait below can ask
    // about it without touching a dead object.
    QPointer<plx_workers::ScanWorker> made;
    plx_ui::MainWindowSeams s = seams();
    // The settings window, where the user picks the language and applies.
    QString picked;
    // Stands in for showing the dialog: it takes the configuration the dialog would apply, changes
    // nothing but the language, and sends it on through the dialog's own signal.
    s.run_settings = [&picked](plx_ui::SettingsDialog* dialog) {
        plx_json::Object cfg = dialog->_collect_dialog_cfg();
        cfg.insert(QStringLiteral("language"), picked);
        emit dialog->applied(cfg);
        return int(QDialog::Accepted);
    };
    s.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&made](const plx_workers::ScanOptions& given) {
            plx_workers::ScanHooks hooks;
            // The probes answer 2 whatever the machine offers, so the scan's pool is not sized by
            // the computer the test runs on.
            hooks.pool_probes.ram_workers = [] { return 2; };
            hooks.pool_probes.logical_cpus = [] { return 2; };
            made = new plx_workers::ScanWorker(given, {}, hooks);
            return made.data();
        };
    };
    // The seams hold references to `picked` and `made`. Both are declared before the window and so
    // outlive it.
    const auto w = window(std::move(s));
    w->setGeometry(QRect(140, 90, 1400, 860));
    w->show();
    w->lists.folders = {lib.root()};
    w->start_scan(true);
    ASSERT_TRUE(made);
    // Waits for the window's flag to drop and for the thread to end, for up to four minutes. A
    // worker that has already been deleted counts as ended.
    ASSERT_TRUE(plx_test::spin_until([&] { return !w->scan._scanning && !(made && made->isRunning()); }, 240'000));
    plx_ui::RenderController& r = w->render_controller();
    settle(r);
    const auto pictures_shown = [&] {
        return plx_test::spin_until([&] {
            const Look now = look_of(*w);
            // At least one card has to be on screen; otherwise an empty page would pass, having no
            // card without a picture.
            return now.cards_on_screen > 0 && now.cards_without_picture == 0;
        });
    };
    // The look to compare with is taken in dark, the theme the loop returns to after drawing, so a
    // difference in the theme switch's tip comes from the language.
    w->_set_theme_mode(QStringLiteral("dark"));
    ASSERT_TRUE(pictures_shown());
    const Look english = look_of(*w);
    // The list of controls is checked before it becomes the yardstick: if these were missing here,
    // their absence after a switch would go unnoticed.
    ASSERT_TRUE(english.controls.contains("find more copies") && english.controls.contains("view buttons"))
        << english.controls.join(", ").toStdString();
    ASSERT_GT(english.hero_sets, 1);
    ASSERT_EQ(english.panel_sets, english.hero_sets);
    ASSERT_FALSE(english.footer.isEmpty());

    // English comes last, so the final round shows that the texts return after two other
    // languages.
    for (const char* language : {"de", "ar", "en"}) {
        SCOPED_TRACE(language);
        picked = QString::fromLatin1(language);
        // The call goes through the replaced run_settings above, which applies the language in
        // `picked`, so `picked` has to be set first.
        w->_show_settings();
        ASSERT_EQ(plx_i18n::current_language(), picked);
        settle(r);
        EXPECT_TRUE(pictures_shown());
        const Look now = look_of(*w);
        EXPECT_EQ(now.controls, english.controls);
        EXPECT_EQ(now.geometry, english.geometry);
        EXPECT_GT(now.cards_on_screen, 0);
        EXPECT_EQ(now.cards_without_picture, 0);
        EXPECT_EQ(now.hero_sets, english.hero_sets);
        EXPECT_EQ(now.panel_sets, english.panel_sets);
        // Back in English the texts must equal the first ones exactly. In the other languages they
        // must differ, and a footer left empty would not do as a difference.
        if (QLatin1String(language) == QLatin1String("en")) {
            EXPECT_EQ(now.footer, english.footer);
            EXPECT_EQ(now.theme_tip, english.theme_tip);
        } else {
            EXPECT_NE(now.footer, english.footer);
            EXPECT_FALSE(now.footer.isEmpty());
            EXPECT_TRUE(now.theme_tip.startsWith(plx_i18n::tr("st_appearance"))) << now.theme_tip.toStdString();
            EXPECT_NE(now.theme_tip, english.theme_tip);
            // As the user sees it, in each theme; then back to the place the checks hold.
            for (const Theme theme : {Theme::dark, Theme::light}) {
                w->_set_theme_mode(theme == Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
                const QImage shot =
                    plx_test::render_screen(*w, QStringLiteral("main_window_switched_%1").arg(QLatin1String(language)),
                                            theme, plx_test::SNAPSHOT_SIZE, [&] { pictures_shown(); });
                EXPECT_FALSE(shot.isNull());
            }
            w->_set_theme_mode(QStringLiteral("dark"));
            w->setGeometry(english.geometry);
            QCoreApplication::processEvents();
        }
    }
    w->close();
}

TEST_F(ShellTest, ALanguageSwitchReentersTheOpenViewWhenItCan) {
    plx_ui::REDUCE_MOTION().set(true);
    struct Row {
        const char* name;
        QString view;
        bool entered;   // opened for real before the switch (else only recorded)
    };
    const Row rows[] = {
        {"singles_view_with_scanned_files", QStringLiteral("unique"), true},
        {"ruled_out_view_with_nothing_ruled_out", QStringLiteral("false-positive"), false},
        {"lookup_view", QStringLiteral("lookup"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto w = window();
        w->show();
        plx_ui::RenderController& r = w->render_controller();
        w->_apply_scan_result(plain_result(*w, 3));
        settle(r);
        if (row.entered) {
            w->_show_unique_view();
            settle(r);
        } else {
            // Here the view is only noted in the state, so the page still shows the ordinary sets.
            w->results._review_view = row.view;
        }
        ASSERT_EQ(w->results._review_view, std::optional<QString>(row.view));
        // An entered view has its own number of cards, counted now. A view that is only recorded
        // leaves the three sets from plain_result() on the page.
        const std::size_t cards = row.entered ? r.live_cards().size() : 3u;
        w->scan._scanning = false;
        // The rebuild answers whether it was done. A refusal would leave the old widgets in place
        // and make the checks below pass for nothing.
        ASSERT_TRUE(w->_rebuild_ui_for_language());
        settle(r);
        EXPECT_EQ(w->results._review_view, std::optional<QString>(row.view));   // still open, not toggled shut
        EXPECT_EQ(r.live_cards().size(), cards);                                // the same cards are shown
        w->close();
    }
}

TEST_F(ShellTest, ALanguageSwitchWaitsWhileWorkRuns) {
    struct Row {
        const char* name;
        // Puts the window into one kind of busy state and returns the function that ends it.
        std::function<std::function<void()>(plx_ui::MainWindow&)> busy;   // answers the undo
    };
    // A plain QThread runs an event loop and so keeps running until quit(). The undo also waits
    // for it, because destroying a QThread that still runs aborts the program.
    const auto running_thread = [](QPointer<QThread>& slot, plx_ui::MainWindow& w) {
        auto* t = new QThread(&w);
        t->start();
        slot = t;
        return std::function<void()>([t] {
            t->quit();
            t->wait();
        });
    };
    const Row rows[] = {
        {"scan", [&](plx_ui::MainWindow& w) { return running_thread(w.scan.worker, w); }},
        {"regroup",
         [](plx_ui::MainWindow& w) {
             // A regroup held at its first step until the row is undone.
             auto gate = std::make_shared<QSemaphore>(0);
             plx_workers::RegroupHooks hooks;
             hooks.has_arrays = false;
             // The semaphore starts at zero, so the first call of the hook blocks and the worker
             // stays running while the switch is tried.
             hooks.fault = [gate](const char*) { gate->acquire(); };
             auto* worker = new plx_workers::RegroupWorker({}, 85, true, true, nullptr, nullptr, hooks, &w);
             w.refine_bridge().regroup().regroup_worker = worker;
             worker->start();
             return std::function<void()>([gate, worker] {
                 // Each call of the hook takes one permit, so these four let up to four calls go
                 // on, and the wait that follows can see the worker finish.
                 gate->release(4);
                 worker->wait();
             });
         }},
        {"busy_pass",
         [](plx_ui::MainWindow& w) {
             // The thread is not started: having a busy worker set is enough to refuse the switch.
             // Clearing the pointer ends the state, and the thread stays with the window as its
             // child.
             w.scan._busy_worker = new QThread(&w);
             return std::function<void()>([&w] { w.scan._busy_worker.clear(); });
         }},
        {"bulk_operation",
         [](plx_ui::MainWindow& w) {
             // If the bar could not begin, there would be no bulk operation to refuse the switch,
             // so its answer is checked too.
             EXPECT_TRUE(w._bulk_bar_begin(10, true, false));
             return std::function<void()>([&w] { w._bulk_bar_release(); });
         }},
        {"removal",
         [](plx_ui::MainWindow& w) {
             w.results._deleting = true;
             return std::function<void()>([&w] { w.results._deleting = false; });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto w = window();
        w->show();
        // The same central widget after the call, still visible, is the proof that nothing was
        // rebuilt.
        const QPointer<QWidget> root = w->centralWidget();
        const std::function<void()> undo = row.busy(*w);
        // The language changes even though the rebuild is then refused, so the note about
        // restarting is looked up in German below.
        plx_i18n::set_language(QStringLiteral("de"));
        w->_do_language_rebuild();
        EXPECT_EQ(w->centralWidget(), root.data());
        EXPECT_TRUE(root && root->isVisible());
        EXPECT_TRUE(toast_texts(w.get()).contains(plx_i18n::tr("restart_note")));
        // The busy state ends before the second try, which must then succeed. This shows that the
        // refusal came from the work and left nothing behind that blocks a later switch.
        undo();
        plx_i18n::set_language(QStringLiteral("en"));
        EXPECT_TRUE(w->_rebuild_ui_for_language());   // free again
        w->close();
    }
}

TEST_F(ShellTest, TheMainWindowSwitchedToArabicInEachTheme) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        // The catcher exists before the window, so it covers building, switching and drawing, and
        // each theme starts with an empty list.
        plx_test::WarningCatcher warnings;
        // The theme is written before the window is built, so the window starts in it rather than
        // changing to it later.
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_i18n::set_language(QStringLiteral("ar"));
        ASSERT_TRUE(w->_rebuild_ui_for_language());
        EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("main_window_arabic"), theme);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(warnings.caught(), QStringList());
        w->close();
        // The language and the layout direction belong to the whole application, not to the
        // window, so they are put back before the next round and the next test.
        plx_i18n::set_language(QStringLiteral("en"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
        clean();
    }
}

// A size inside Arabic text reads as it does elsewhere, the unit after the
// number ("12.3 MB"), not flipped to its left as a bare size would be in a
// right-to-left line.
TEST_F(ShellTest, ASizeKeepsItsUnitAfterTheNumberInEveryDirection) {
    // Arabic and Urdu run right to left, German and English left to right, so the same rule is
    // checked in both directions.
    for (const char* language : {"ar", "ur", "de", "en"}) {
        SCOPED_TRACE(language);
        plx_i18n::set_language(QString::fromLatin1(language));
        // 1,290,000 divided by 1,048,576 is about 1.23, which is shown with one decimal.
        const QString size = plx_const::human_size(1'290'000);   // "1.2 MB"
        const QString text = plx_i18n::tr("ss_free_space").replace(QStringLiteral("{size}"), size);
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        // The layout stands alone without a widget, so the direction of the paragraph has to be
        // given to it.
        option.setTextDirection(plx_i18n::is_rtl() ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // The width is generous so that the whole text fits on the single line created here;
        // positions on a second line could not be compared.
        line.setLineWidth(2000);
        layout.endLayout();
        // These are positions in the string, where the number comes before the unit in any
        // language. They say nothing yet about the places on screen.
        const qsizetype digit = text.indexOf(u'1'), unit = text.indexOf(QStringLiteral("MB"));
        ASSERT_GE(digit, 0);
        ASSERT_GT(unit, digit);
        // cursorToX() gives the place on the drawn line. A smaller x for the digit means that the
        // number stands to the left of "MB", even where the sentence runs right to left.
        EXPECT_LT(line.cursorToX(int(digit)), line.cursorToX(int(unit))) << text.toStdString();
    }
}

namespace {

// The lines a finished scan leaves in the window: the header's scan line
// (its duration written as "{took}": two scans take their own time), the
// headline and its sub-line, the band under the header, the side panel's
// tab and the status line.
struct ScanLines {
    QString scan_line, hero, hero_sub, band, status;
    // -1 stands for a tab bar or page stack that is not there, as 0 is a valid index.
    int panel_tab = -1, panel_page = -1;
    // Compares the members one by one, so a new field joins the comparison by itself, but
    // operator<< has to be extended by hand to show it.
    bool operator==(const ScanLines&) const = default;
};

// GoogleTest uses this operator to print both values when a comparison fails; without it the
// message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const ScanLines& l) {
    return out << "scan line \"" << l.scan_line.toStdString() << "\", hero \"" << l.hero.toStdString() << "\" / \""
               << l.hero_sub.toStdString() << "\", band \"" << l.band.toStdString() << "\", status \""
               << l.status.toStdString() << "\", panel tab " << l.panel_tab << " page " << l.panel_page;
}

ScanLines scan_lines_of(plx_ui::MainWindow& w) {
    ScanLines out;
    // A hidden label counts as empty, because text left in it is not something the user sees.
    if (QLabel* line = w.top.stats_label) out.scan_line = line->isHidden() ? QString() : line->text();
    // The duration is formatted again from the scan's own figures and that text is replaced in the
    // line. Without this, two scans of the same photos could differ merely by the time they took.
    if (const auto& stats = w.scan_control().live._last_scan_stats; stats && stats->elapsed)
        out.scan_line.replace(plx_const::_fmt_eta(*stats->elapsed), QStringLiteral("{took}"));
    if (w.top.hero) out.hero = w.top.hero->text();
    if (w.top.hero_label) out.hero_sub = w.top.hero_label->text();
    if (w.top.band) out.band = w.top.band->state().first;
    plx_ui::SidePanel& panel = w.side_panel();
    if (panel.status_label) out.status = panel.status_label->isHidden() ? QString() : panel.status_label->text();
    if (panel.panel_tabs) out.panel_tab = panel.panel_tabs->index();
    if (panel.panel_body) out.panel_page = panel.panel_body->currentIndex();
    return out;
}

// A window over `lib` in `language` whose settings window applies the
// language `picked` holds; its scan is run and the side panel put on the
// filter tab, as a user would.
std::unique_ptr<plx_ui::MainWindow> scanned_window(const QString& root, QString* picked,
                                                   plx_ui::MainWindowSeams s) {
    // With a null `picked` the settings seam stays as the caller gave it. Otherwise the pointer is
    // read each time the dialog runs, so the caller can change the language between switches and
    // must keep the string alive as long as the window.
    if (picked)
        s.run_settings = [picked](plx_ui::SettingsDialog* dialog) {
            plx_json::Object cfg = dialog->_collect_dialog_cfg();
            cfg.insert(QStringLiteral("language"), *picked);
            emit dialog->applied(cfg);
            return int(QDialog::Accepted);
        };
    s.scan_deps = [](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [](const plx_workers::ScanOptions& given) {
            plx_workers::ScanHooks hooks;
            hooks.pool_probes.ram_workers = [] { return 2; };
            hooks.pool_probes.logical_cpus = [] { return 2; };
            return new plx_workers::ScanWorker(given, {}, hooks);
        };
    };
    auto w = std::make_unique<plx_ui::MainWindow>(std::move(s));
    w->setGeometry(QRect(140, 90, 1400, 860));
    w->show();
    w->lists.folders = {root};
    w->start_scan(true);
    // This is an EXPECT because GoogleTest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(plx_test::spin_until(
        [&] { return !w->scan._scanning && w->scan_control().worker() && !w->scan_control().worker()->isRunning(); },
        240'000));
    settle(w->render_controller());
    // The tab is changed from the one a scan leaves in place to index 1, which gives the later
    // comparison a choice of the user's to lose.
    if (plx_ui::PanelTabs* tabs = w->side_panel().panel_tabs) tabs->set_index(1);   // Filter
    settle(w->render_controller());
    return w;
}

}  // namespace

// A switch de → ar → en over a real scan leaves the lines the scan left as a
// fresh start in each language shows them after the same scan. The switched
// window is drawn in German and Arabic, in each theme.
TEST_F(ShellTest, ALanguageSwitchKeepsTheLinesOfAFinishedScanAsAFreshStartShowsThem) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree lib;
    plx_test::write_photo_library(lib, 2);
    const char* languages[] = {"de", "ar", "en"};
    std::map<std::string, ScanLines> fresh;
    for (const char* language : languages) {
        // The language is in the settings before the window is built, so these lines come from a
        // start in that language and not from a switch.
        write_settings(QStringLiteral(R"({"language": "%1"})").arg(QLatin1String(language)).toUtf8());
        const auto w = scanned_window(lib.root(), nullptr, seams());
        ASSERT_EQ(plx_i18n::current_language(), QLatin1String(language));
        // Kept by language as the expected result for the single window that is switched below.
        fresh[language] = scan_lines_of(*w);
        ASSERT_FALSE(fresh[language].scan_line.isEmpty()) << language;
        // Confirms that the filter tab is really selected; the switched window has to show the
        // same index.
        ASSERT_EQ(fresh[language].panel_tab, 1) << language;
        w->close();
        clean();
    }

    write_settings(R"({"language": "en"})");
    // Declared before the window, whose settings seam keeps a pointer to it.
    QString picked;
    const auto w = scanned_window(lib.root(), &picked, seams());
    for (const char* language : languages) {
        SCOPED_TRACE(language);
        picked = QString::fromLatin1(language);
        w->_show_settings();
        ASSERT_EQ(plx_i18n::current_language(), picked);
        settle(w->render_controller());
        // Compares the lines all at once with those of the fresh start. Both windows scanned the
        // same library, so the counts in them should agree.
        EXPECT_EQ(scan_lines_of(*w), fresh[language]);
        if (QLatin1String(language) == QLatin1String("en")) continue;
        for (const Theme theme : {Theme::dark, Theme::light}) {
            w->_set_theme_mode(theme == Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
            const QImage shot = plx_test::render_screen(
                *w, QStringLiteral("main_window_switched_scan_%1").arg(QLatin1String(language)), theme,
                plx_test::SNAPSHOT_SIZE, [&] {
                    settle(w->render_controller());
                    // The answer of this wait is not used: if the pictures do not come in time,
                    // the window is drawn as it is.
                    plx_test::spin_until([&] {
                        const Look now = look_of(*w);
                        return now.cards_on_screen > 0 && now.cards_without_picture == 0;
                    });
                });
            EXPECT_FALSE(shot.isNull());
        }
        // The next round starts again from the dark theme and the first geometry, so the drawing
        // done here does not carry over into its comparison.
        w->_set_theme_mode(QStringLiteral("dark"));
        w->setGeometry(QRect(140, 90, 1400, 860));
        QCoreApplication::processEvents();
    }
    w->close();
}
