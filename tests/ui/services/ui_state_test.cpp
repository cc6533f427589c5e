/*
 * Checks values and small rules that the whole window shares: the easing curve, layout widths, the
 * AI time estimate, the starting state, the limits set by the user, and the register that keeps
 * background threads alive. The limits and the register outlive a single test, so the tests that
 * touch them put them back or wait until they are empty.
 */
#include "core/budgets.h"
#include "ui/services/ui_numbers.h"
#include "ui/services/ui_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

using namespace plx_ui;

TEST(Motion, EaseMoveLeavesFastAndSettlesSlowly) {
    const QEasingCurve& curve = EASE_MOVE();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0.0), 0.0);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-9);
    // A fifth of the time covers well over half the way.
    EXPECT_GT(curve.valueForProgress(0.2), 0.6);
    EXPECT_LT(curve.valueForProgress(0.2), curve.valueForProgress(0.4));
    // Both calls must give the same object, so callers may hold on to the reference.
    EXPECT_EQ(&curve, &EASE_MOVE());
}

TEST(LayoutNumbers, RulesOverTheNumbers) {
    EXPECT_EQ(cta_max_width(100), 240);
    EXPECT_EQ(cta_max_width(200), 248);
    EXPECT_EQ(sidebar_label_width(300), 238);
    EXPECT_EQ(sidebar_label_width(100), 80);
    // photos × 0.151 s over the workers, held between 2 and the photos.
    EXPECT_EQ(ai_cost_seconds(1000, 8), 18);
    // 1000 photos take 151 s of work. Eight workers need 18.875 s, cut to 18; a single worker is
    // counted as two, giving 75.5 s, cut to 75. With 3 photos the 16 workers count as 3, and 0.151
    // s is cut to 0.
    EXPECT_EQ(ai_cost_seconds(1000, 1), 75);
    EXPECT_EQ(ai_cost_seconds(3, 16), 0);
    EXPECT_EQ(ai_cost_seconds(0, 4), 0);
    EXPECT_EQ(FOLDER_KEY_ROLE, Qt::UserRole + 1);
}

TEST(UiState, CellsStartAsTheWindowExpects) {
    const UiState fresh;
    EXPECT_FALSE(fresh.scan_active);
    EXPECT_TRUE(fresh.show_card_size);
    EXPECT_FALSE(fresh.show_paths || fresh.ungrouped || fresh.list_view);
    ASSERT_EQ(fresh.cur_facts.size(), 5u);   // the default card size "M"
    EXPECT_EQ(fresh.cur_facts.back(), u"dpi");
    EXPECT_FALSE(fresh.cb_chrome.has_value());
    EXPECT_FALSE(native_picker_up());
}

TEST(UiLimits, SettingsRebindTheCacheCapAndTheLogLimit) {
    // The destructor restores the defaults however the test ends, so its limits do not reach other
    // tests.
    struct Reset {
        ~Reset() {
            detail::reset_limits_for_tests();
            plx_const::detail::reset_budgets_for_tests();
        }
    } reset;
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), 5000);
    set_deletion_log_max_lines(20'000);
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), 20'000);
    set_deletion_log_max_lines(0);   // unreadable or none: unchanged
    set_deletion_log_max_lines(-5);
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), 20'000);
    set_deletion_log_max_lines(1'000'000);
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), LOG_MAX_LINES_CAP);

    apply_user_cache_mb(300);
    EXPECT_EQ(USER_CACHE_MB(), 300);
    EXPECT_EQ(THUMB_CACHE_MAX_BYTES(), 300LL << 20);
    apply_user_cache_mb(1LL << 40);
    EXPECT_EQ(USER_CACHE_MB(), USER_CACHE_MB_MAX);
    EXPECT_EQ(THUMB_CACHE_MAX_BYTES(), USER_CACHE_MB_MAX << 20);
    apply_user_cache_mb(0);   // automatic again: a tenth of the free space, 200 MiB to 2 GiB
    EXPECT_EQ(USER_CACHE_MB(), 0);
    // Free space differs between machines, so the automatic size can be checked only against its
    // two ends.
    EXPECT_GE(THUMB_CACHE_MAX_BYTES(), 200LL << 20);
    EXPECT_LE(THUMB_CACHE_MAX_BYTES(), 2048LL << 20);
}

TEST(LiveProbes, AThreadOutlivesTheObjectThatStartedIt) {
    QSemaphore release;
    QPointer<QThread> thread;
    {
        QObject starter;
        // The thread blocks until the test releases the semaphore, so it is certain to be running
        // when its starter is destroyed.
        thread = QThread::create([&release] { release.acquire(); });
        thread->setParent(&starter);
        thread->start();
        // A QObject deletes its children, and deleting a QThread that still runs ends the program.
        // This call must therefore take the thread away from its parent before the block closes.
        keep_until_finished(thread);
        EXPECT_EQ(live_probe_count(), 1);
    }   // the starter goes while the thread runs
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isRunning());
    release.release();
    ASSERT_TRUE(thread->wait(10'000));
    // Its end is delivered to the GUI thread, which then lets it go.
    for (int i = 0; i < 100 && (thread || live_probe_count() > 0); ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(thread);
    EXPECT_EQ(live_probe_count(), 0);
}
