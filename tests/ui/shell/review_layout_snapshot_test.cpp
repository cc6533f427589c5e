// The list view at a narrow width with columns given way, and the bulk
// render's progress dialog over the window, in the dark and light themes.
// With PLX_SNAPSHOT_DIR set the pictures are written there to be looked at.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/cards/list_layout.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/ui_state.h"
#include "ui/shell/topbar/top_bar.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Builds n sets of two records with no files behind them and gives the window an unstarted worker
// holding the same records. The set number is part of the folder, so no two paths are the same.
plx_models::ScanResult result_of(plx_ui::MainWindow& w, int n) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int i = 1; i <= n; ++i) {
        plx_models::PhotoList m;
        for (const char* name : {"holiday_beach_sunset.jpg", "holiday_beach_sunset (copy).jpg"}) {
            m.push_back(plx_models::make_photo({.path = QStringLiteral("/library/2023/trip %1/%2").arg(i).arg(QLatin1String(name)),
                                                .size = 2048 * i, .width = 4000, .height = 3000, .mtime = 1.7e9}));
            worker->scan_infos.push_back(m.back());
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    // Two files a set: 8 sets make 16 walked files, 400 make 800.
    w.scan_control().live._scan_walked = 2 * n;
    return sets;
}

// Returns when the page is built or after 10 seconds, whichever comes first, without saying which;
// the callers' checks have to notice a page that isn't complete.
void finish_page(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    while (r._page_building() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

}  // namespace

TEST_F(ShellTest, TheListViewAtANarrowWidthDropsColumnsInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        const plx_models::ScanResult sets = result_of(*w, 8);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("results_list_narrow"), theme, QSize(1220, 900),
                                                    [&] {
                                                        // The list view is chosen before the result goes in,
                                                        // so the first page is already built as a list.
                                                        w->top.thumb_combo->setCurrentIndex(4);
                                                        w->_apply_scan_result(sets);
                                                        finish_page(r);
                                                    });
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(plx_ui::ui_state().list_view);
        // A width above zero shows that the list has been laid out. Without it, dropped columns
        // could come from a width that was never measured.
        EXPECT_GT(plx_ui::ui_state().list_avail, 0);
        EXPECT_FALSE(plx_ui::_list_dropped_cols().empty()) << plx_ui::ui_state().list_avail;
        w->close();
        // Puts the combo back from the list entry, so that the next round and later tests don't
        // start from the list view.
        w->top.thumb_combo->setCurrentIndex(1);
        clean();
    }
}

TEST_F(ShellTest, TheBulkRendersProgressDialogInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        // Far more sets than the first page holds, so that pages are left to render and the dialog
        // has time to come up.
        const plx_models::ScanResult sets = result_of(*w, 400);
        QImage shot;
        // Starts as true, so the check at the end also fails when the dialog has no progress bar
        // to ask.
        bool bar_text = true;
        plx_test::render_screen(*w, QStringLiteral("results_first_page_for_drain"), theme, plx_test::SNAPSHOT_SIZE, [&] {
            w->_apply_scan_result(sets);
            finish_page(r);
        });
        // The dialog lets events through once it is up: take the picture
        // then, and cancel.
        QTimer probe;
        // The call to _render_remaining_pages() below doesn't return until it is done or
        // cancelled, so the picture has to be taken from inside it, by a timer firing while the
        // dialog lets events through. Ticks before the dialog is visible, or after the picture is
        // taken, do nothing.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            QProgressDialog* dialog = r._drain_dialog;
            if (!dialog || !dialog->isVisible() || !shot.isNull()) return;
            shot = w->grab().toImage();
            // A thin bar shows no percentage over itself.
            if (const auto* bar = dialog->findChild<QProgressBar*>()) bar_text = bar->isTextVisible();
            const QImage box = dialog->grab().toImage();
            // Grabbing the window leaves out the dialog, which is a window of its own, so it is
            // painted in at the centre: a box 400 wide on a picture 1200 wide starts at x = 400.
            QPainter p(&shot);
            p.drawImage(QPoint((shot.width() - box.width()) / 2, (shot.height() - box.height()) / 2), box);
            p.end();
            dialog->cancel();
        });
        probe.start(5);
        // False is the answer to a cancelled render. The card count below confirms that it stopped
        // before all 400 sets were built.
        EXPECT_FALSE(w->_render_remaining_pages());
        probe.stop();
        ASSERT_FALSE(shot.isNull()) << "the dialog never showed";
        EXPECT_FALSE(bar_text);
        EXPECT_LT(r.live_cards().size(), 400u);
        const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
        // mkpath() also succeeds when the folder is already there, so repeated runs write to the
        // same place.
        if (!dir.isEmpty() && QDir().mkpath(dir))
            shot.save(QDir(dir).filePath(QStringLiteral("results_drain_dialog-%1.png").arg(plx_test::theme_name(theme))));
        w->close();
        clean();
    }
}
