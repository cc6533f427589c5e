// The bulk bar over the window's own panel foot and band: refused while a
// scan or a background pass holds them, the range of an empty total, the
// result line, the lent Stop button and its return.

#include "shell_fixture.h"

#include "ui/kit/flow_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/shell/bulk_bar.h"
#include "ui/shell/panel/side_panel.h"
#include "support/temp_tree.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>

using plx_test::ShellTest;

namespace {

struct Foot {
    plx_ui::ScanProgressBar* progress;
    QLabel* status;
    QPushButton* stop;
    plx_ui::ProgressBand* band;
};

Foot foot_of(plx_ui::MainWindow& w) {
    plx_ui::SidePanel& p = w.side_panel();
    return {p.progress.data(), p.status_label.data(), p._post_stop_btn.data(), w.top.band.data()};
}

}  // namespace

TEST_F(ShellTest, TheBulkBarIsRefusedWhileAScanOrAPassHoldsTheDisplay) {
    const auto w = window();
    const Foot f = foot_of(*w);
    ASSERT_TRUE(f.progress && f.status && f.stop && f.band);
    QThread pass;   // a background pass only needs to be set, not to run
    for (const bool scanning : {true, false}) {
        w->scan._scanning = scanning;
        w->scan._busy_worker = scanning ? nullptr : &pass;
        w->_set_status_text(QStringLiteral("Scanning…"));
        f.band->set_state(QStringLiteral("work"), 0.4);
        f.progress->setRange(0, 50);
        f.progress->setValue(20);
        f.progress->show();

        EXPECT_TRUE(w->_bar_is_taken());
        EXPECT_FALSE(w->_bulk_bar_begin(10, true, true));
        EXPECT_TRUE(f.stop->isHidden());
        w->_bulk_bar_step(5);
        w->_bulk_bar_end("bulk_deleted", 3);
        // The owner's display is left alone.
        EXPECT_EQ(f.progress->maximum(), 50);
        EXPECT_EQ(f.progress->target_value(), 20);
        EXPECT_FALSE(f.progress->isHidden());
        EXPECT_EQ(f.band->state(), std::make_pair(QStringLiteral("work"), 0.4));
        EXPECT_EQ(f.status->text(), QStringLiteral("Scanning…"));
    }
    w->scan._busy_worker = nullptr;
}

TEST_F(ShellTest, TheBulkBarCountsStepsAndLeavesItsResultLine) {
    const auto w = window();
    const Foot f = foot_of(*w);
    ASSERT_TRUE(w->_bulk_bar_begin(0, false, false));
    EXPECT_EQ(f.progress->minimum(), 0);
    EXPECT_EQ(f.progress->maximum(), 1);   // an empty total still has a range
    EXPECT_FALSE(f.progress->isHidden());
    EXPECT_EQ(f.band->state(), std::make_pair(QStringLiteral("work"), 0.0));
    w->_bulk_bar_end("bulk_deleted", 0);
    EXPECT_TRUE(f.status->text().isEmpty());
    EXPECT_TRUE(f.progress->isHidden());
    EXPECT_TRUE(f.band->state().first.isEmpty());

    ASSERT_TRUE(w->_bulk_bar_begin(4, false, true));
    w->_bulk_bar_step(2);
    EXPECT_EQ(f.progress->target_value(), 2);
    EXPECT_EQ(f.band->state(), std::make_pair(QStringLiteral("danger"), 0.5));
    // A begin without Stop holds no owner: the next begin starts afresh.
    ASSERT_TRUE(w->_bulk_bar_begin(2500, false, false));
    EXPECT_EQ(f.progress->target_value(), 0);
    EXPECT_EQ(f.band->state(), std::make_pair(QStringLiteral("work"), 0.0));
    w->_bulk_bar_end("bulk_deleted", 3);
    EXPECT_EQ(f.status->text(), QStringLiteral("3 deleted"));
    w->_bulk_bar_end("bulk_restored", 1234);
    EXPECT_EQ(f.status->text(), QStringLiteral("1,234 restored"));
}

TEST_F(ShellTest, TheStopButtonIsLentToOneOperationAndGivenBack) {
    const auto w = window();
    const Foot f = foot_of(*w);
    ASSERT_TRUE(w->_bulk_bar_begin(10, true, false));
    EXPECT_FALSE(f.stop->isHidden());
    EXPECT_EQ(w->bulk_bar()._bar_owner, QStringLiteral("export"));
    EXPECT_TRUE(w->_bar_is_taken());
    EXPECT_FALSE(w->_bar_is_taken(true));
    // Every further begin is refused while Stop is lent; steps still count.
    EXPECT_FALSE(w->_bulk_bar_begin(3, false, false));
    w->_bulk_bar_step(4);
    EXPECT_EQ(f.progress->target_value(), 4);

    f.stop->click();   // sets the flag and nothing else
    EXPECT_TRUE(w->_bulk_bar_cancelled());
    EXPECT_FALSE(f.progress->isHidden());
    EXPECT_FALSE(f.stop->isHidden());

    w->_bulk_bar_release();
    EXPECT_TRUE(f.stop->isHidden());
    EXPECT_TRUE(f.progress->isHidden());
    EXPECT_FALSE(w->_bar_is_taken());
    // The next begin clears the flag; the button went back to the pass's
    // stop, so a click no longer reaches the bulk bar.
    ASSERT_TRUE(w->_bulk_bar_begin(5, false, false));
    EXPECT_FALSE(w->_bulk_bar_cancelled());
    f.stop->click();
    EXPECT_FALSE(w->_bulk_bar_cancelled());
    w->_bulk_bar_release();
}

TEST_F(ShellTest, AReleaseWithoutABeginHidesTheBarAndLeavesStopAlone) {
    const auto w = window();
    const Foot f = foot_of(*w);
    f.progress->show();
    f.stop->show();
    w->_bulk_bar_release();
    EXPECT_TRUE(f.progress->isHidden());
    EXPECT_FALSE(f.stop->isHidden());
}

TEST_F(ShellTest, SnapshotsOfTheWindowWithAStoppableBulkOperationUnderWay) {
    plx_test::TempTree tree;
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        const auto w = window();
        w->lists.folders = {tree.root()};
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("bulk_bar-removing"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
                                                        ASSERT_TRUE(w->_bulk_bar_begin(120, true, true));
                                                        w->_set_status_text(QStringLiteral("48 of 120"));
                                                        w->_bulk_bar_step(48);
                                                        // The bar eases forward to its value.
                                                        QDeadlineTimer eased(500);
                                                        while (!eased.hasExpired()) QCoreApplication::processEvents();
                                                    });
        EXPECT_FALSE(shot.isNull());
        w->_bulk_bar_release();
    }
}
