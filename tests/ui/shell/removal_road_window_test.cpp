// The remove action in the real window: a marked copy of real files (HOME
// and XDG_DATA_HOME in the sandbox) goes to the bin, its set leaves the
// results and the cards are rendered again; a close asked for meanwhile
// waits for the road's end.

#include "removal_window_support.h"
#include "shell_fixture.h"

#include "core/models.h"
#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/removal_test_support.h"
#include "ui/shell/removal_bridge.h"

#include <QElapsedTimer>

using plx_test::real_sets;
using plx_test::settle;
using plx_test::ShellTest;

// Each set here holds two files, so removing one leaves a single file, which is no set any more:
// the only set goes and the results end up empty.
TEST_F(ShellTest, TheAllHandledViewAfterTheLastSetWentInEachTheme) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_ui::REDUCE_MOTION().set(true);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::TempTree tree;
        // Written before the window is built; the test's theme is applied separately once the
        // window exists.
        write_settings(theme == plx_test::Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        const plx_models::ScanResult sets = real_sets(*w, tree, 1, nullptr);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("removal_all_handled"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
                                                        // The cards exist only once the result is applied
                                                        // and settled, and the marking below indexes them
                                                        // unchecked, so this order matters.
                                                        w->_apply_scan_result(sets);
                                                        settle(r);
                                                        // With the confirmation off, delete_selected() opens
                                                        // no dialog, which nothing here would answer.
                                                        w->_settings_attrs()._confirm_delete = false;
                                                        r.live_cards()[0]->file_card_views()[1]->set_selected(true);
                                                        w->delete_selected();
                                                        settle(r);
                                                    });
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(w->results.current_groups->empty());
        EXPECT_TRUE(r.live_cards().empty());
        // The next theme builds its own window within the same test, so this one is closed first.
        w->close();
        clean();
    }
}

TEST_F(ShellTest, TheRemoveActionSendsTheMarkedCopyToTheBinAndRendersTheRest) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_test::TempTree tree;
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_models::ScanResult sets;
    // The worker is never started; it only carries the records that a finished scan would have
    // left behind.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, w.get());
    QStringList paths;
    for (int s = 1; s <= 2; ++s) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            // Paths fill up in the order set1/a, set1/b, set2/a, set2/b, so paths[1] below is
            // b.jpg of the first set.
            const QString p = tree.write(QStringLiteral("lib/set%1/%2").arg(s).arg(QLatin1String(name)), "photo");
            const QFileInfo fi(p);
            // Size and time come from the file on disk, as a file that differs from its scan
            // record is left behind by a removal. The time is in seconds with a fraction: 1500 ms
            // becomes 1.5.
            m.push_back(plx_models::make_photo(
                {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0}));
            worker->scan_infos.push_back(m.back());
            paths << p;
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w->scan.worker = worker;
    // Two sets of two files each make 4 files walked.
    w->scan_control().live._scan_walked = 4;
    w->lists.folders = {tree.path("lib")};
    w->_apply_scan_result(sets);
    plx_ui::RenderController& r = w->render_controller();
    settle(r);
    ASSERT_EQ(r.live_cards().size(), 2u);
    w->_settings_attrs()._confirm_delete = false;
    // Only the second file is marked; the first stays unmarked and must survive.
    r.live_cards()[0]->file_card_views()[1]->set_selected(true);

    w->delete_selected();
    settle(r);
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_TRUE(QDir(sandbox.trash() + "/files").exists("b.jpg"));
    EXPECT_FALSE(w->results._deleting);
    // The first set is down to a.jpg and drops out, so of two sets one remains.
    ASSERT_EQ(w->results.current_groups->size(), 1u);
    EXPECT_EQ(r.live_cards().size(), 1u);
    EXPECT_TRUE(w->removal_bridge().undo_stacks().can_undo());
    EXPECT_FALSE(w->removal_bridge().last_removal().first.isEmpty());

    // A close during a removal is parked and carried out after it.
    w->results._deleting = true;
    // The flag alone stands in for a running removal: close() answers false and the window stays
    // up.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    // The flag is cleared before the replay, since a close asked for while it is set is refused.
    w->results._deleting = false;
    w->removal_bridge().road()._replay_parked_close();
    // Pending events run before the check, so that a close queued by the replay has taken effect.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
}
