// The folder watch in the real window: a watch left on is armed again at
// start-up, quietly and with the saved baseline; the switch arms and stops it;
// the shown sets reach the baseline while it is on.

#include "shell_fixture.h"

#include "support/temp_tree.h"
#include "ui/automation/watch_controller.h"
#include "ui/kit/small_controls.h"
#include "ui/shell/review_bridge.h"

#include <QTimer>

using plx_test::ShellTest;

namespace {

TEST_F(ShellTest, AWatchLeftOnIsArmedAgainAtStartUpWithTheSavedBaseline) {
    plx_test::TempTree lib;
    write_settings(QStringLiteral(R"({"folders": ["%1"], "watch_enabled": true, "watch_mode": "timer",
                                      "watch_interval_min": 20, "watch_baseline": ["2:0123456789abcdef", 7]})")
                       .arg(lib.root())
                       .toUtf8());
    const auto w = window();
    ASSERT_TRUE(w->scan_model.watch_cb);
    EXPECT_TRUE(w->scan_model.watch_cb->isChecked());
    EXPECT_TRUE(w->timers._watch_timer->isActive());
    EXPECT_EQ(w->timers._watch_timer->interval(), 15 * 60'000) << "20 min is no longer offered";
    EXPECT_EQ(w->watch._watch_known_sigs, QSet<QString>{"2:0123456789abcdef"});
    EXPECT_FALSE(w->watch._watch_baseline_pending);

    // The switch stops it and arms it again; without folders it refuses.
    w->scan_model.watch_cb->click();
    EXPECT_FALSE(w->scan_model.watch_cb->isChecked());
    EXPECT_FALSE(w->timers._watch_timer->isActive());
    w->scan_model.watch_cb->click();
    EXPECT_TRUE(w->timers._watch_timer->isActive());
    w->scan_model.watch_cb->click();
    w->lists.folders.clear();
    w->scan_model.watch_cb->click();
    EXPECT_FALSE(w->scan_model.watch_cb->isChecked());
    EXPECT_FALSE(w->timers._watch_timer->isActive());
}

TEST_F(ShellTest, TheSetsTakenInReachTheBaselineOnlyWhileWatching) {
    plx_test::TempTree lib;
    const auto w = window();
    w->lists.folders = {lib.root()};
    auto sets = std::make_shared<std::vector<plx_models::SetPtr>>();
    sets->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(
        {plx_models::make_photo({.path = lib.path("a.jpg")}), plx_models::make_photo({.path = lib.path("b.jpg")})})));
    w->review_bridge()._sync_watch_baseline(sets);
    EXPECT_TRUE(w->watch._watch_known_sigs.isEmpty());
    w->scan_model.watch_cb->click();
    ASSERT_TRUE(w->timers._watch_timer->isActive());
    w->review_bridge()._sync_watch_baseline(sets);
    EXPECT_EQ(w->watch._watch_known_sigs.size(), 1);
    w->review_bridge()._set_watch_new_files(0);
    EXPECT_EQ(w->watch._watch_new_files, 0);
}

}  // namespace
