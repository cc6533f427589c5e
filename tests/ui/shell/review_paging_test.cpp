// Set cards paging into the real window: a 30-set result comes in page by
// page, a mark on a late page survives a full render and is listed for
// removal, and the first page with its show-more controls as pictures.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/review_bridge.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// n sets of two records each, handed to the window's worker as its records.
plx_models::ScanResult result_of(plx_ui::MainWindow& w, int n) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int i = 1; i <= n; ++i) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            m.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/set%1/%2").arg(i).arg(QLatin1String(name)),
                                                .size = 2048 * i, .width = 400, .height = 300, .mtime = 1.0}));
            worker->scan_infos.push_back(m.back());
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    w.scan_control().live._scan_walked = 2 * n;
    return sets;
}

// Lets the render timer build the page under way.
void finish_page(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    while (r._page_building() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

plx_ui::FileCardView* file_of(plx_ui::RenderController& r, int set_number, int member) {
    for (plx_ui::SetCardView* c : r.live_cards())
        if (c->_slot_idx() == set_number) return c->file_card_views()[std::size_t(member)];
    return nullptr;
}

}  // namespace

TEST_F(ShellTest, AResultPagesInAndALateMarkSurvivesAFullRender) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(result_of(*w, 30));
    finish_page(r);
    ASSERT_EQ(r.live_cards().size(), 12u);
    ASSERT_TRUE(r._shown_of_lbl && r._load_more_btn);
    EXPECT_EQ(r._shown_of_lbl->text(), "Showing 12 of 30 sets — the rest are built as you scroll");
    EXPECT_TRUE(r._load_more_btn->isVisible());
    for (int page = 0; page < 2; ++page) {
        r._load_more_btn->click();
        finish_page(r);
    }
    ASSERT_EQ(r.live_cards().size(), 30u);
    EXPECT_FALSE(r._load_more_btn->isVisible());

    plx_ui::FileCardView* late = file_of(r, 27, 1);
    ASSERT_TRUE(late);
    // The most space first: the 27th set shown is the 4th smallest.
    const QString path = late->record()->path;
    EXPECT_EQ(path, "/lib/set4/b.jpg");
    late->set_selected(true);
    QCoreApplication::processEvents();   // the card's change restates the summary on the next turn
    EXPECT_TRUE(w->results._marks_all.contains(path));

    r._render_all();
    finish_page(r);
    EXPECT_EQ(r.live_cards().size(), 12u);
    EXPECT_TRUE(w->results._marks_all.contains(path)) << "remembered while its card is not built";
    ASSERT_TRUE(w->_render_remaining_pages());
    QStringList listed;
    for (plx_ui::FileCardView* f : w->selection()._marked_cards()) listed << f->record()->path;
    EXPECT_EQ(listed, QStringList{path});
    w->close();
}

TEST_F(ShellTest, TheFirstPageWithItsShowMoreControlsInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        const plx_models::ScanResult sets = result_of(*w, 30);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("results_first_page"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
                                                        w->_apply_scan_result(sets);
                                                        finish_page(r);
                                                        // At the bottom without loading the next page,
                                                        // as the user sees it just before.
                                                        QScrollBar* bar = w->central.scroll_area->verticalScrollBar();
                                                        const QSignalBlocker quiet(bar);
                                                        bar->setValue(bar->maximum());
                                                        w->central.scroll_area->widget()->move(0, -bar->maximum());
                                                    });
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(r.live_cards().size(), 12u);
        EXPECT_TRUE(r._load_more_btn && r._load_more_btn->isVisible());
        EXPECT_TRUE(r._shown_of_lbl && r._shown_of_lbl->isVisible());
        EXPECT_EQ(warnings.caught(), QStringList());
        w->close();
        clean();
    }
}
