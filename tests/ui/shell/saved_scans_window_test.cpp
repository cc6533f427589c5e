// Saved scans in the real window: a saved scan opened from its recent entry
// replaces the results and renders them page by page, and the crash offer
// with nothing saved leaves its reassurance in the warnings strip.

#include "shell_fixture.h"

#include "store/saved_results.h"
#include "support/temp_tree.h"
#include "ui/automation/saved_scans.h"
#include "ui/review/render.h"
#include "ui/shell/notices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>

using plx_test::ShellTest;

namespace {

plx_models::PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 7, .width = 2, .height = 3, .mtime = 1.5});
}

}  // namespace

TEST_F(ShellTest, ARecentSavedScanOpensIntoTheWindow) {
    plx_test::TempTree tree;
    const QString path = tree.path("trip.plxscan");
    plx_models::ScanResult sets;
    plx_persist::DigestMap md5s;
    for (int i = 0; i < 3; ++i) {
        const QString a = QStringLiteral("/p/%1a").arg(i), b = QStringLiteral("/p/%1b").arg(i);
        sets.push_back(plx_models::PhotoSet::plain({rec(a), rec(b)}));
        md5s.insert(a, *plx_const::Digest::from_hex(QString(32, QChar(char16_t(u'a' + i)))));
        md5s.insert(b, *plx_const::Digest::from_hex(QString(32, QChar(char16_t(u'a' + i)))));
    }
    ASSERT_TRUE(plx_persist::save_results(sets, {.path = path, .md5s = &md5s}));

    const auto w = window();
    w->show();
    w->lists.saved_scans = {path};
    w->_build_more_menu();
    ASSERT_EQ(w->top._recent_scans_menu->actions().size(), 1);
    // Opened from the menu, the question comes first: answer it through a
    // path given without it instead.
    w->_load_results_action(path, false);
    ASSERT_EQ(w->results.current_groups->size(), 3u);
    EXPECT_EQ(w->results.current_groups, w->results._dup_groups);
    EXPECT_FALSE(w->results.current_groups->front()->is_related);   // proved by its digests
    EXPECT_EQ(w->results.scanned_md5->size(), 6u);
    EXPECT_EQ(w->lists.saved_scans, QStringList{path});
    EXPECT_EQ(w->top.hero_label->text(), "recoverable  ·  3 duplicates (loaded from disk)");
    const QDeadlineTimer deadline(20000);
    while (w->render_controller().live_cards().size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_EQ(w->render_controller().live_cards().size(), 3u);
    EXPECT_FALSE(w->_saved_scan_loading());
    EXPECT_FALSE(w->watch._watch_baseline_pending);

    // A scan saved before it ended is no baseline for the folder watch.
    const QString partial = tree.path("partial.plxscan");
    ASSERT_TRUE(plx_persist::save_results(sets, {.path = partial, .complete = false, .md5s = &md5s}));
    w->_load_results_action(partial, false);
    ASSERT_EQ(w->results.current_groups->size(), 3u);
    EXPECT_FALSE(w->results._scan_was_complete);
    EXPECT_TRUE(w->watch._watch_baseline_pending);
}

TEST_F(ShellTest, TheCrashOfferWithNothingSavedReassuresInTheWarningsStrip) {
    plx_test::TempTree tree;
    plx_ui::MainWindowSeams s = seams();
    s.saved_scans = [&](plx_ui::SavedScansSeams& saved) { saved.deletion_log = tree.path("no log"); };
    const auto w = window(s);
    w->look._last_exit_clean = false;
    w->lists.saved_scans.clear();
    QFile::remove(plx_const::RESULTS_PATH());
    w->_offer_crash_recovery();
    EXPECT_EQ(w->notices().warnings().texts(),
              QStringList{"The crash removed nothing. Anything you deleted before it is still in the Recycle Bin."});
}
