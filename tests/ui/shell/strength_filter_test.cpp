// The window's match strengths, its application-wide event filter on an
// injected clock, Esc, the hover glows, and the scan model and notices as
// the window holds them.

#include "shell_fixture.h"

#include "ui/kit/glows.h"
#include "ui/kit/toast.h"
#include "ui/services/ui_state.h"
#include "ui/shell/notices.h"
#include "ui/support/recording_hosts.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

using plx_test::ShellTest;

namespace {

// ---- Strength readers ---------------------------------------------------------------------

struct StrengthCase {
    const char* name;
    bool slider_gone;         // the readers before the slider exists
    QVariant default_sim;
    QVariant override_sim;
    // Set once the results were regrouped at another strength. With nullopt the results reader is
    // expected to answer 90, whatever the default or the picked strength says.
    std::optional<int> applied;
    int default_strength, scan_strength, results_strength;
};

// Each row gives the default, the picked strength and the regroup, then the three expected
// answers. In held_within_the_slider the default 120 comes back as 100 and the pick 50 as 70,
// while unbounded_before_the_slider expects the same 120 unchanged. A default that is no number,
// such as "very", falls back to 90.
const StrengthCase STRENGTH_CASES[] = {
    {"nothing_set", false, QVariant(), QVariant(), std::nullopt, 90, 90, 90},
    {"the_default_serves_the_scan", false, 85, QVariant(), std::nullopt, 85, 85, 90},
    {"a_picked_strength_wins_for_the_scan", false, 85, 78, std::nullopt, 85, 78, 90},
    {"a_regroup_changes_only_the_results", false, 85, QVariant(), 80, 85, 85, 80},
    {"a_bad_default_is_balanced", false, QStringLiteral("very"), QVariant(), std::nullopt, 90, 90, 90},
    {"held_within_the_slider", false, 120, 50, std::nullopt, 100, 70, 90},
    {"unbounded_before_the_slider", true, 120, QVariant(), std::nullopt, 120, 120, 90},
};

// GoogleTest finds this through argument-dependent lookup and prints the case name instead of raw
// bytes, so it has to stay in the namespace of its type.
void PrintTo(const StrengthCase& c, std::ostream* os) { *os << c.name; }

class Strengths : public ShellTest, public ::testing::WithParamInterface<StrengthCase> {};

TEST_P(Strengths, EachReaderTakesItsOwnStrength) {
    const StrengthCase& c = GetParam();
    const auto w = window();
    // Without the slider there is no range to hold a strength in, so the readers must cope with
    // its absence and pass the stored default through.
    if (c.slider_gone) delete w->scan_model.slider.data();
    w->strength._default_sim = c.default_sim;
    w->strength._scan_sim_override = c.override_sim;
    w->results._applied_sim = c.applied;
    EXPECT_EQ(w->_default_strength(), c.default_strength);
    EXPECT_EQ(w->_scan_strength(), c.scan_strength);
    EXPECT_EQ(w->_results_strength(), c.results_strength);
}

// The lambda makes the case name part of the test name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Strengths, ::testing::ValuesIn(STRENGTH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, AStrengthPickedForAScanServesThatScanOnly) {
    const auto w = window();
    w->strength._default_sim = 88;
    w->strength._scan_sim_override = 75;
    // The pick of 75 wins over the default of 88, is recorded as the strength the scan ran at and
    // shown on the slider, and is then used up: the override goes back to an invalid QVariant,
    // which stands for nothing picked.
    w->_reset_strength_to_default();   // the scan starts
    EXPECT_EQ(w->strength._scan_ran_at, 75);
    EXPECT_EQ(w->scan_model.slider->value(), 75);
    EXPECT_FALSE(w->strength._scan_sim_override.isValid());
    // With the override gone the same call falls back to the default, so 88 replaces 75 in both
    // places.
    w->_reset_strength_to_default();   // the next scan
    EXPECT_EQ(w->strength._scan_ran_at, 88);
    EXPECT_EQ(w->scan_model.slider->value(), 88);
}

// ---- The event filter ------------------------------------------------------------------------

enum class Input { move, wheel };

struct TipCase {
    const char* name;
    std::vector<std::pair<long long, Input>> before;   // (ms, input) in order
    long long tip_at;
    bool suppressed;
};

// The rows sit on both sides of each limit. A pointer at rest since 8,500 has rested 1,500 ms at
// 10,000 and still gets its tip, one since 8,499 does not. A scroll at 9,001 is 999 ms old and
// suppresses the tip, one at 9,000 is 1,000 ms old and no longer does.
const TipCase TIP_CASES[] = {
    {"pointer_never_moved", {}, 10'000, true},
    {"pointer_moved_just_now", {{9'000, Input::move}}, 10'000, false},
    {"pointer_rested_1500_ms", {{8'500, Input::move}}, 10'000, false},
    {"pointer_rested_longer", {{8'499, Input::move}}, 10'000, true},
    {"scrolled_under_a_second_ago", {{9'800, Input::move}, {9'001, Input::wheel}}, 10'000, true},
    {"scrolled_a_second_ago", {{9'800, Input::move}, {9'000, Input::wheel}}, 10'000, false},
};

void PrintTo(const TipCase& c, std::ostream* os) { *os << c.name; }

class Tooltips : public ShellTest, public ::testing::WithParamInterface<TipCase> {};

TEST_P(Tooltips, ShowOnlyUnderAMovingPointerAndNotRightAfterAScroll) {
    const TipCase& c = GetParam();
    long long now = 0;
    plx_ui::MainWindowSeams s = seams();
    // The window reads the time through this reference, so now is declared before the window and
    // outlives it.
    s.clock_ms = [&] { return now; };
    const auto w = window(std::move(s));
    // These stamps are shared beyond one window, so they are zeroed to keep an earlier case from
    // leaking in. In pointer_never_moved the pointer then counts as resting for 10,000 ms.
    plx_ui::ui_state().last_scroll_ms = 0;
    plx_ui::ui_state().last_mousemove_ms = 0;
    QLabel target(QStringLiteral("has a tip"));
    target.setToolTip(QStringLiteral("tip"));
    const QPointF at(5, 5);
    for (const auto& [ms, input] : c.before) {
        // The clock may step back between inputs, as from 9,800 to 9,001, because the move and the
        // scroll each leave a stamp of their own.
        now = ms;
        if (input == Input::move) {
            QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            // False lets the event travel on: the filter may note the time of an input but must
            // not swallow it.
            EXPECT_FALSE(w->eventFilter(&target, &move));
        } else {
            QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            EXPECT_FALSE(w->eventFilter(&target, &wheel));
        }
    }
    now = c.tip_at;
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), QPoint(5, 5));
    // True from the filter means the tip event stops here and no tooltip appears.
    EXPECT_EQ(w->eventFilter(&target, &tip), c.suppressed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tooltips, ::testing::ValuesIn(TIP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, TheFilterIsInstalledOnTheApplicationAndPassesOtherEventsOn) {
    long long now = 5'000;
    plx_ui::MainWindowSeams s = seams();
    s.clock_ms = [&] { return now; };
    const auto w = window(std::move(s));
    QWidget target;
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The target is no child of the window and the filter is not called by hand here, so the stamp
    // of 5,000 can only come from a filter installed on the application.
    QCoreApplication::sendEvent(&target, &move);   // through the application's filters
    EXPECT_EQ(plx_ui::ui_state().last_mousemove_ms, 5'000);
    QDialog dialog;
    QShowEvent show;
    EXPECT_FALSE(w->eventFilter(&dialog, &show));   // a dialog's title bar is asked for, the show goes on
    QEvent other(QEvent::Enter);
    EXPECT_FALSE(w->eventFilter(&target, &other));
}

// ---- Esc -------------------------------------------------------------------------------------------

TEST(Escape, ClearsTheSearchTextFirstThenTheSelection) {
    QLineEdit search(QStringLiteral("beach"));
    int cleared = 0;
    const auto clear_selection = [&] { ++cleared; };
    // The box still holds text, so this step empties it and leaves the selection alone; the next
    // step finds it empty and goes on to the selection.
    plx_ui::_escape_step(&search, clear_selection);
    EXPECT_EQ(search.text(), QString());
    EXPECT_EQ(cleared, 0);
    plx_ui::_escape_step(&search, clear_selection);
    EXPECT_EQ(cleared, 1);
    plx_ui::_escape_step(nullptr, clear_selection);   // no search box yet
    EXPECT_EQ(cleared, 2);
}

TEST_F(ShellTest, EscOfTheWindowClearsItsSearchBox) {
    const auto w = window();
    auto* search = new QLineEdit(QStringLiteral("beach"), w->centralWidget());
    // The box is swapped in for the window's own, and its parent, the central widget, deletes it.
    w->central.search_box = search;
    w->_on_escape();
    EXPECT_EQ(search->text(), QString());
}

// ---- The scan model and the glows as the window holds them ----------------------------------

TEST_F(ShellTest, TheWindowsScanModelIsRebuiltWithTheCentralTreeAndTheMainButtonsGlow) {
    const auto w = window();
    ASSERT_FALSE(w->scan_model.host.isNull());
    EXPECT_EQ(w->central.scan_model_widget, w->scan_model.host.data());
    EXPECT_EQ(w->scan_model.host->parentWidget(), w.get());
    EXPECT_TRUE(w->scan_model._strength_box->testAttribute(Qt::WA_WState_ExplicitShowHide));   // kept visible
    ASSERT_EQ(w->_hover_glows.size(), 6u);   // choose, recent, protect, undo, select, clear
    // A glow is a child of its button, so deleting the button during a rebuild takes the glow
    // along.
    EXPECT_EQ(w->_hover_glows[0]->parent(), w->scan_model.choose_btn.data());

    // Guarded pointers turn null when their object is destroyed, which lets the test see that the
    // old widgets are really gone and not merely replaced.
    QPointer<QWidget> old_host = w->scan_model.host.data();
    QPointer<QPushButton> old_choose = w->scan_model.choose_btn.data();
    w->_assemble_central();
    // Objects given to deleteLater go when their DeferredDelete event is delivered. No event loop
    // runs here, so the events are sent by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_host.isNull());
    EXPECT_TRUE(old_choose.isNull());
    ASSERT_FALSE(w->scan_model.choose_btn.isNull());
    EXPECT_EQ(w->central.scan_model_widget, w->scan_model.host.data());
    EXPECT_TRUE(w->scan_model.host->isAncestorOf(w->scan_model.choose_btn));
}

// ---- Notices through the window --------------------------------------------------------------------

TEST_F(ShellTest, ToastsParkedWhileTheWindowIsHiddenReturnWithItsNextShow) {
    plx_ui::REDUCE_MOTION().set(true);
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> dwells;
    plx_ui::MainWindowSeams s = seams();
    // The seam collects the dwell callbacks and nothing fires them, so no toast can time out
    // during the test.
    s.toast_later = [&](int, QObject* context, std::function<void()> fire) {
        dwells.emplace_back(context, std::move(fire));
    };
    const auto w = window(std::move(s));
    w->show();
    EXPECT_TRUE(w->notices()._shown_once);
    w->hide();
    for (const char* text : {"one", "two", "three", "four", "five"}) w->toast(QString::fromLatin1(text));
    // Five toasts arrive while hidden and three stay parked: "three", "four" and "five". The next
    // show brings up "three" and leaves the other two queued.
    EXPECT_EQ(w->notices().book().parked().size(), 3u);
    w->show();
    plx_ui::Toast* shown = w->notices().toast_on_show();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->parentWidget(), w.get());
    EXPECT_EQ(shown->text_label()->text(), QStringLiteral("three"));
    EXPECT_EQ(w->notices().book().queued().size(), 2u);
}

TEST_F(ShellTest, TheWarningsStripLivesInTheResultsColumnAndStartsEmptyOnEveryBuild) {
    const auto w = window();
    ASSERT_NE(w->central._warn_bar, nullptr);
    EXPECT_EQ(w->central._warn_bar->objectName(), QStringLiteral("WarnBar"));
    EXPECT_EQ(w->central._warn_bar, w->notices()._warn_bar.data());
    // isVisible is true only when the ancestors are shown too, so the window must be up before the
    // strip can be checked.
    w->show();
    w->toast(QStringLiteral("Disk full"), QStringLiteral("error"));
    EXPECT_TRUE(w->central._warn_bar->isVisible());
    // An error goes to the strip in place of a toast, so no toast widget may exist.
    EXPECT_TRUE(w->findChildren<plx_ui::Toast*>().isEmpty());
    // Building the central tree again must also drop the stored warning texts, or the new strip
    // would come up with old ones.
    w->_assemble_central();
    EXPECT_FALSE(w->central._warn_bar->isVisible());
    EXPECT_TRUE(w->notices().warnings().texts().isEmpty());
}

}  // namespace
