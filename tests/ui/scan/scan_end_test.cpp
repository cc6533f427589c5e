// The end of a scan over fakes: the end state after a stop before and after
// results, the automations (once per scan, none after an incomplete one, the
// auto-save's unique name, read-back and failure), the empty state's loosen
// offer and its rewired buttons, the scrim under a title bar and the
// placeholder cards.

#include "scan_fakes.h"

#include "core/models.h"
#include "i18n/i18n.h"
#include "store/saved_results.h"
#include "support/widget_application.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/glows.h"
#include "ui/scan/scan_end.h"

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using plx_test::ControllerRig;

namespace {

// Builds two sets of two photos each, such as sea.jpg with "sea copy.jpg" under `folder`, every
// photo with size 1000. Only paths are made up and no picture is written, so the result can be
// saved and loaded but not scanned.
plx_models::ScanResult two_sets(const QString& folder) {
    plx_models::ScanResult sets;
    for (const char* stem : {"sea", "hill"}) {
        plx_models::PhotoList members;
        for (const char* tail : {".jpg", " copy.jpg"})
            members.push_back(plx_models::make_photo(
                {.path = folder + u'/' + QString::fromLatin1(stem) + QString::fromLatin1(tail), .size = 1000}));
        sets.push_back(plx_models::PhotoSet::plain(std::move(members)));
    }
    return sets;
}

// A scan that delivered `sets` sets and ended.
void finish(ControllerRig& rig, int sets = 2) {
    // The set count comes after the start because the fake host's _clear_results_area zeroes
    // `sets`, so a start that clears the results would wipe an earlier value. The end is called
    // directly while the scripted worker still waits for its release.
    rig.controller->start_scan(true);
    rig.host.sets = sets;
    rig.controller->_scan_finished_ui();
}

}  // namespace

// Both cases go through the same stop, and only the number of sets on the host differs. That
// number decides whether the results chrome stays visible and whether an empty state takes its
// place.
TEST(ScanEnd, StoppedBeforeAndAfterResults) {
    struct Case {
        const char* name;
        int sets;
        bool empty_state;
    };
    for (const Case& c : {Case{"before any result", 0, true}, Case{"after results", 2, false}}) {
        ControllerRig rig;
        rig.controller->start_scan(true);
        rig.host.sets = c.sets;
        rig.controller->stop_scan();
        rig.controller->_on_cancelled();   // the handler, then the thread's end: twice
        rig.controller->_scan_finished_ui();
        EXPECT_FALSE(rig.host.scanning) << c.name;
        // The recorded value is an optional, so this fails when the chrome was never told anything
        // as well as when it was told the wrong thing.
        EXPECT_EQ(rig.host.chrome_visible, std::optional<bool>(c.sets > 0)) << c.name;
        // A lower bound is enough here, because the end runs twice and removing the placeholders
        // again does no harm.
        EXPECT_GE(rig.host.skeletons_removed, 1) << c.name;
        EXPECT_TRUE(rig.host.scan_btn.isVisibleTo(nullptr) || !rig.host.scan_btn.isHidden()) << c.name;
        EXPECT_TRUE(rig.host.stop_btn.isHidden()) << c.name;
        EXPECT_TRUE(rig.host.pause_btn.isHidden()) << c.name;
        // The fake's ticks are a plain QWidget, so the step arrives as a dynamic property. A
        // property never written would read as 0, which means -1 proves that the end wrote it.
        EXPECT_EQ(rig.host.ticks.property("step").toInt(), -1) << c.name;
        // The count covers the whole run with the start included, so an extra trim from the
        // doubled end would show up here.
        EXPECT_EQ(rig.trims, 2) << c.name;
        if (c.empty_state) {
            EXPECT_EQ(rig.host.empty_icon, "stop");
            EXPECT_EQ(rig.host.empty_text, "Scan stopped.\nPress  Scan  to start again.");
            EXPECT_EQ(rig.host.empty_args.action, "Scan again");
            EXPECT_EQ(rig.host.empty_args.action_icon, "refresh");
            // An empty second label means that a stopped scan offers one button, unlike the loosen
            // offer further down, which can have two.
            EXPECT_TRUE(rig.host.empty_args.action2.isEmpty());
        } else {
            EXPECT_TRUE(rig.host.empty_text.isEmpty()) << c.name;
        }
    }
}

// The phase is left at "deep" with no deep result delivered, which is what the warning reports.
// The end is then called twice to prove that the warning belongs to the scan and not to each call.
TEST(ScanEnd, TheDeepWarningShowsOnceAndStageTextsBecomeComplete) {
    ControllerRig rig;
    rig.controller->start_scan(true);
    rig.controller->_on_phase(QStringLiteral("deep"));
    // The added space makes the label differ from the bare translation, and the end must still
    // take it for a stage text and replace it.
    rig.host.status.setText(plx_i18n::tr("stage_hashing") + u' ');
    rig.controller->_scan_finished_ui();
    rig.controller->_scan_finished_ui();
    // The toasts are kept as "kind:text" and filter() matches substrings, so this counts the
    // message whatever its kind.
    EXPECT_EQ(rig.toasts.shown.filter(QStringLiteral("Verification did not finish")).size(), 1);
    EXPECT_EQ(rig.host.status.text(), "Scan complete");
}

// An offer needs a complete scan and at least one set. Each case takes away one of the two, and
// the offer count must drop from 1 to 0.
TEST(ScanEnd, AutomationsRunOncePerCompleteScanWithSets) {
    struct Case {
        const char* name;
        bool complete;
        int sets;
        int offers;
    };
    for (const Case& c : {Case{"complete with sets", true, 2, 1}, Case{"incomplete", false, 2, 0},
                          Case{"complete, nothing found", true, 0, 0}}) {
        ControllerRig rig;
        rig.host.settings.auto_consolidate = true;
        rig.controller->start_scan(true);
        // Completeness and the set count are given after the start, as they would become known in
        // a real scan, and so that clearing the results cannot undo them.
        rig.host.complete = c.complete;
        rig.host.sets = c.sets;
        rig.controller->_on_failed(QStringLiteral("late failure"));   // after the result: the end runs twice
        rig.controller->_scan_finished_ui();
        EXPECT_EQ(rig.host.consolidate_offers, c.offers) << c.name;
        // The next scan arms them again.
        if (c.offers) {
            // Without a script the worker loops until it is aborted or released. Releasing it and
            // joining the thread lets the next start_scan meet a finished worker.
            rig.last->release = true;
            rig.last->wait();
            finish(rig);
            // The counter is never reset: one offer from the first scan plus one from the second
            // makes 2.
            EXPECT_EQ(rig.host.consolidate_offers, 2) << c.name;
        }
    }
}

// Runs the auto-save twice on one rig, first with its file name already taken and then with a
// folder that cannot exist. The consolidate offer counts the step after the save, so it shows that
// the chain goes on in both cases.
TEST(ScanEnd, AutoSaveTakesAUniqueNameReadsBackAndAFailureLetsTheNextStepRun) {
    QTemporaryDir docs;
    ASSERT_TRUE(docs.isValid());
    ControllerRig rig;
    rig.host.settings.auto_save_scan = true;
    rig.host.settings.auto_consolidate = true;
    rig.host.complete = true;
    rig.host.sets = 2;
    rig.host.save_dir = docs.filePath(QStringLiteral("Quobrix scans"));
    rig.host.save_name = QStringLiteral("Scan 2026.plxscan");
    rig.host.to_save.sets = two_sets(docs.path());
    // The folder has to exist beforehand so that a file can occupy the default name in it.
    ASSERT_TRUE(QDir().mkpath(rig.host.save_dir));
    QFile taken(rig.host.save_dir + QStringLiteral("/Scan 2026.plxscan"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("taken");
    taken.close();

    finish(rig);
    ASSERT_EQ(rig.host.remembered.size(), 1);
    const QString saved = rig.host.remembered.first();
    // The existing file must not be overwritten, so the save has to pick another name in the same
    // folder.
    EXPECT_NE(saved, taken.fileName());
    EXPECT_EQ(QFileInfo(saved).path(), rig.host.save_dir);
    // The message must carry the name really used, not the default one that was already taken.
    EXPECT_TRUE(rig.toasts.shown.contains(QStringLiteral("success:Scan saved as ") + QFileInfo(saved).fileName()));
    // Loading the file from disk checks its content and not just its presence: the two sets from
    // two_sets must come back.
    const auto back = plx_persist::load_results(saved);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), 2u);
    EXPECT_EQ(rig.host.consolidate_offers, 1);

    // A folder that cannot be made: the flag's warning, then the next step.
    rig.last->release = true;
    rig.last->wait();
    // Cleared so that the checks below see only the second scan's messages.
    rig.toasts.shown.clear();
    // `taken` is a regular file, so no folder can be made beneath it, whatever rights the test
    // runs with.
    rig.host.save_dir = taken.fileName() + QStringLiteral("/below a file");
    finish(rig);
    EXPECT_TRUE(rig.toasts.shown.contains(QStringLiteral("warning:Could not save the scan automatically")));
    EXPECT_EQ(rig.host.consolidate_offers, 2);
    // Still the one path from the first scan: a save that failed must not be remembered.
    EXPECT_EQ(rig.host.remembered.size(), 1);
}

// The slider pair is lowest value and current value. With a lowest value of 70, an applied
// strength of 75 leaves room for a loosen offer while 72 does not, and a scan without similar
// matching has nothing to loosen.
TEST(ScanEnd, TheEmptyStateOffersToLoosenByStrength) {
    struct Case {
        const char* name;
        int strength;
        bool similar;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {"75 over 70", 75, true, QStringLiteral("Loosen to 70%"), QStringLiteral("Add folder / drive")},
        {"72 over 70", 72, true, QStringLiteral("Add folder / drive"), {}},
        {"exact only", 90, false, QStringLiteral("Add folder / drive"), {}},
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.host.similar = c.similar;
        rig.host.infos = true;
        // The slider stands at 90, away from the applied strength. An offer worked out from the
        // slider would see 20 points of room in the 72 case and wrongly appear there.
        rig.host.slider = std::pair{70, 90};
        rig.host.applied = c.strength;
        rig.controller->live._scan_walked = 1234;
        const plx_ui::EmptyArgs a = rig.controller->_empty_result_actions();
        EXPECT_EQ(a.sub, "1,234 files checked") << c.name;
        EXPECT_EQ(a.action, c.first) << c.name;
        EXPECT_EQ(a.action2, c.second) << c.name;
        // Calling the slot checks that the label and the action belong together: the loosen button
        // moves the slider from 90 to 70 and regroups once, the other one opens the folder choice.
        a.action_slot();
        if (c.second.isEmpty()) {
            EXPECT_EQ(rig.host.folder_picks, 1) << c.name;
        } else {
            EXPECT_EQ(rig.host.slider->second, 70) << c.name;
            EXPECT_EQ(rig.results.regroups, 1) << c.name;
        }
    }
    // Nothing lower to go to: no regroup.
    ControllerRig rig;
    // The current value already equals the lowest one, so loosening would only repeat the same
    // grouping.
    rig.host.slider = std::pair{70, 70};
    rig.controller->_loosen_strength();
    EXPECT_EQ(rig.results.regroups, 0);
}

// Sets two states on one panel. Both slots of the first state count into `first` and both of the
// second into `second`, so a connection left over from the first state would make `first` differ
// from 0.
TEST(EmptyState, ASecondStateKeepsOnlyItsOwnSlotsAndButtonsFollowTheWidthRule) {
    plx_ui::EmptyStatePanel panel;
    int first = 0, second = 0;
    plx_ui::EmptyArgs a;
    a.action = QStringLiteral("Scan again");
    a.action_slot = [&] { ++first; };
    a.action2 = QStringLiteral("Add folder / drive");
    a.action2_slot = [&] { ++first; };
    plx_ui::_set_empty(&panel, QStringLiteral("stop"), QStringLiteral("Scan stopped."), a);
    a.action_slot = [&] { ++second; };
    a.action2_slot = [&] { ++second; };
    plx_ui::_set_empty(&panel, QStringLiteral("sparkles"), QStringLiteral("All clear"), a);
    panel.empty_action->click();
    panel.empty_action2->click();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(panel.empty_label->text(), "All clear");
    // No sub text was given, so its label must be hidden and not just left empty.
    EXPECT_TRUE(panel.empty_sub->isHidden());

    // The button's maximum width is the larger of EMPTY_ACTION_MIN_W and its size hint plus 32.
    // The short label stays at the minimum.
    EXPECT_EQ(panel.empty_action->maximumWidth(), plx_ui::EMPTY_ACTION_MIN_W);
    a.action = QString(60, u'W');
    plx_ui::_set_empty(&panel, QStringLiteral("stop"), QStringLiteral("x"), a);
    // Makes sure that the long label really exceeds the minimum on this machine's font; otherwise
    // the next check would not reach the other side of the rule.
    EXPECT_GT(panel.empty_action->sizeHint().width() + 32, plx_ui::EMPTY_ACTION_MIN_W);
    EXPECT_EQ(panel.empty_action->maximumWidth(), panel.empty_action->sizeHint().width() + 32);

    // No slot: the button goes.
    a.action2_slot = nullptr;
    // The label of the second button is still set, so it is the missing slot alone that hides it.
    plx_ui::_set_empty(&panel, QStringLiteral("stop"), QStringLiteral("x"), a);
    EXPECT_TRUE(panel.empty_action2->isHidden());
}

// The scrim covers the central widget except for a title bar that is visible, so the bar's buttons
// stay within reach. The window is tried before it is shown, then with the bar visible and hidden.
TEST(ScanScrim, StartsBelowAVisibleTitleBar) {
    QMainWindow window;
    auto* central = new QWidget;
    auto* lay = new QVBoxLayout(central);
    // Margins and spacing are zero so that the bar sits exactly at the top and the expected
    // rectangle needs no correction.
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* bar = new QWidget(central);
    // The scrim call receives only the window, not the bar; the object name is what sets this
    // child apart.
    bar->setObjectName(QStringLiteral("TitleBar"));
    bar->setFixedHeight(32);
    lay->addWidget(bar);
    lay->addWidget(new QWidget(central), 1);
    window.setCentralWidget(central);
    window.resize(640, 480);
    QPointer<plx_ui::ScanScrim> scrim;
    plx_ui::_show_scan_scrim(&window, scrim, true);
    EXPECT_FALSE(scrim) << "a window not shown yet gets none";
    window.show();
    // The layout gets its final sizes through events, so they must run before any geometry is
    // compared.
    QCoreApplication::processEvents();
    for (bool bar_shown : {true, false}) {
        bar->setVisible(bar_shown);
        QCoreApplication::processEvents();
        plx_ui::_show_scan_scrim(&window, scrim, true);
        ASSERT_TRUE(scrim);
        // With a central height of 480 the scrim starts at 32 and is 448 high, and with the bar
        // hidden it starts at 0 and takes all 480.
        const int top = bar_shown ? 32 : 0;
        EXPECT_EQ(scrim->geometry(), QRect(0, top, central->width(), central->height() - top)) << bar_shown;
        EXPECT_TRUE(scrim->isVisible());
    }
    plx_ui::_show_scan_scrim(&window, scrim, false);
    // Turning the scrim off hides it and keeps the object, so the pointer can still be used here.
    EXPECT_FALSE(scrim->isVisible());
    // Deleting the widget clears the QPointer, and the lookup must then answer null instead of a
    // dead object.
    delete scrim.data();
    EXPECT_EQ(plx_ui::_live_scan_scrim(scrim), nullptr);
}

TEST(ScanSkeletons, ThreeCardsAtTheTopThenGone) {
    QWidget host;
    auto* lay = new QVBoxLayout(&host);
    // A widget already in the layout shows that the placeholders go in above it and not just at
    // the end.
    lay->addWidget(new QWidget(&host));
    QPointer<QWidget> box;
    plx_ui::_show_scan_skeletons(lay, &host, box, false);
    plx_ui::_show_scan_skeletons(lay, &host, box, false);   // the earlier box replaced
    ASSERT_TRUE(box);
    EXPECT_EQ(lay->itemAt(0)->widget(), box.data());
    EXPECT_EQ(box->findChildren<QFrame*>(QStringLiteral("SkeletonCard")).size(), 3);
    // findChildren searches the whole tree below the box; 18 blocks over three cards make six to a
    // card.
    EXPECT_EQ(box->findChildren<QFrame*>(QStringLiteral("SkeletonBlock")).size(), 18);
    // The first widget plus one box: the box from the first call must have left the layout too, or
    // this would be 3.
    EXPECT_EQ(lay->count(), 2);
    plx_ui::_remove_scan_skeletons(box);
    // No events run between the call and this check, so the pointer must be clear and the layout
    // item gone as soon as the call returns.
    EXPECT_FALSE(box);
    EXPECT_EQ(lay->count(), 1);
}
