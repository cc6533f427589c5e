// The footer in the real window: marks made on "Confirmed" are worded on its
// button, and on "Needs a look" the button names the marks of the other tab;
// and the footer's three looks (nothing marked, marks on another tab, a
// removal's receipt) as pictures in each theme.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"
#include "ui/review/footer_bar.h"
#include "ui/review/render.h"
#include "ui/review/summary.h"
#include "ui/scan/scan_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Two plain sets and one same-moment set, handed to the window's worker.
plx_models::ScanResult mixed_result(plx_ui::MainWindow& w) {
    plx_models::ScanResult sets;
    // The worker is not started here. It holds the flat list of records that goes with the sets,
    // and the window must have it before the result is applied.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int i = 1; i <= 3; ++i) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            // Size grows with the set number, so the two files of a set agree and the sets differ:
            // 4096 bytes in set 1, 12288 in set 3. Nothing is written to disk for these paths.
            m.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/set%1/%2").arg(i).arg(QLatin1String(name)),
                                                .size = 4096 * i, .width = 400, .height = 300, .mtime = 1.0}));
            worker->scan_infos.push_back(m.back());
        }
        // The third set is the related one, which puts it on the "Needs a look" tab; the tests
        // count on two cards on the first tab and one on the other.
        sets.push_back(i == 3 ? plx_models::PhotoSet::related(std::move(m), QStringLiteral("same-moment"))
                              : plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    // Three sets of two files: this has to follow the loop above if its counts change.
    w.scan_control().live._scan_walked = 6;
    return sets;
}

// Runs events until the page is built. After 10 seconds it gives up without a failure of its own,
// so the checks that follow have to catch an unfinished page. The last processEvents() handles
// what the final build step left queued, and runs even if no build was under way.
void settle(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    while (r._page_building() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

// Null when the central area holds no footer or one of another type, so callers check it before
// use.
plx_ui::FooterBar* footer_of(plx_ui::MainWindow& w) { return qobject_cast<plx_ui::FooterBar*>(w.central.footer_bar); }

}  // namespace

TEST_F(ShellTest, TheFooterNamesMarksOfTheOtherTab) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(mixed_result(*w));
    settle(r);
    plx_ui::FooterBar* bar = footer_of(*w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(r.live_cards().size(), 2u) << "the confirmed tab holds the two plain sets";
    EXPECT_EQ(w->top.hero->text(), "2 sets") << "the header counts the sets of the tab on show, as the tab does";
    // Marks the second file of each set and leaves the first: two sets give the "2 duplicate
    // files" expected below.
    for (plx_ui::SetCardView* c : r.live_cards()) c->file_card_views()[1]->set_selected(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->foot_split->main_button()->text(), "Action on 2 duplicate files…");
    EXPECT_TRUE(bar->foot_split->main_button()->isEnabled());
    EXPECT_TRUE(bar->summary_label->text().startsWith("Selected 2 files")) << bar->summary_label->text().toStdString();

    // Changing tab builds another page, so the cards can be counted only after settling again.
    ASSERT_TRUE(w->_show_unsure_tab());
    settle(r);
    w->_update_summary();
    ASSERT_EQ(r.live_cards().size(), 1u);
    // The two marks still count in the summary, but none is on this tab, so the button is off and
    // its tooltip says where they are.
    EXPECT_FALSE(bar->foot_split->main_button()->isEnabled());
    EXPECT_EQ(bar->foot_split->main_button()->text(), "Action on uncertain files…");
    EXPECT_EQ(bar->foot_split->main_button()->toolTip(), "2 more are marked on another tab — open it to act on them");
    EXPECT_TRUE(bar->summary_label->text().startsWith("Selected 2 files"));
    EXPECT_EQ(std::get<0>(w->_marked_now()), 2);
    w->close();
}

TEST_F(ShellTest, TheFootersThreeLooksInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        const plx_models::ScanResult sets = mixed_result(*w);
        plx_ui::FooterBar* bar = nullptr;
        // Applies one step inside the render callback and fetches the footer after it, so the
        // checks between pictures see the current bar. An ASSERT in here leaves only the lambda,
        // not the test, which is why the bar is checked again in the test body.
        const auto shoot = [&](const QString& name, const std::function<void()>& step) {
            const QImage shot = plx_test::render_screen(*w, name, theme, plx_test::SNAPSHOT_SIZE, [&] {
                step();
                bar = footer_of(*w);
            });
            ASSERT_FALSE(shot.isNull());
            // Without PLX_SNAPSHOT_DIR this is empty and the close-up of the bar is skipped; the
            // checks run either way.
            const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
            if (!dir.isEmpty() && bar)
                bar->grab().toImage().save(QDir(dir).filePath(name + "_bar-" + plx_test::theme_name(theme) + ".png"));
        };
        shoot("footer_nothing_marked", [&] {
            w->_apply_scan_result(sets);
            settle(r);
            w->_update_summary();
        });
        ASSERT_TRUE(bar);
        EXPECT_TRUE(bar->selectx_btn->isVisible());
        // A single mark, made before leaving its tab, brings out the singular wording: "1 more is
        // marked" and "act on it".
        shoot("footer_marks_elsewhere", [&] {
            r.live_cards().front()->file_card_views()[1]->set_selected(true);
            w->_show_unsure_tab();
            settle(r);
            w->_update_summary();
        });
        EXPECT_EQ(bar->foot_split->main_button()->toolTip(), "1 more is marked on another tab — open it to act on it");
        shoot("footer_receipt", [&] {
            // The receipt is set by hand, with no removal run. The mark from the look before is
            // not taken off here, yet the label is expected to show the receipt instead of a
            // "Selected" text.
            w->summary()._last_removal = QStringLiteral("3 files to the Recycle Bin · 12.0 KB freed");
            w->_update_summary();
        });
        EXPECT_EQ(bar->summary_label->text(), "3 files to the Recycle Bin · 12.0 KB freed");
        EXPECT_EQ(warnings.caught(), QStringList());
        w->close();
        clean();
    }
}
