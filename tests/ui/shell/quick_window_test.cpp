// The set cards' actions in the real window: comparing a set and keeping the
// left copy marks the set's other copies and the summary counts them; keys
// typed into the search box leave the results alone; and the batch bar with
// two ticked sets and a highlighted set as pictures in each theme.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/viewers.h"
#include "ui/review/nav.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Answers the compare window with its left copy kept; nothing else opens.
class LeftKeeper final : public plx_ui::Viewers {
public:
    int open_preview(QWidget*, const plx_ui::PreviewRequest&) override { return 0; }
    void open_slideshow(QWidget*, const plx_models::PhotoSet&) override {}
    void open_diff(QWidget*, const plx_models::PhotoPtr&, const plx_models::PhotoPtr&) override {}
    // Accepts at once with the group's first member as the chosen copy and shows no window. The
    // group needs at least one member, since front() on an empty list is undefined.
    plx_ui::CompareOutcome open_compare(QWidget*, const plx_ui::CompareRequest& r) override {
        ++opened;
        plx_ui::CompareOutcome out;
        out.accepted = true;
        out.chosen = r.group.members.front();
        return out;
    }
    int opened = 0;
};

// Notes the set number each preview is opened with.
class PreviewNumbers final : public plx_ui::Viewers {
public:
    int open_preview(QWidget*, const plx_ui::PreviewRequest& r) override {
        // The optional is stored as it comes, so a preview opened without a set number would leave
        // an empty entry and fail the comparison with the card numbers.
        numbers.push_back(r.set_no);
        return 0;
    }
    void open_slideshow(QWidget*, const plx_models::PhotoSet&) override {}
    void open_diff(QWidget*, const plx_models::PhotoPtr&, const plx_models::PhotoPtr&) override {}
    plx_ui::CompareOutcome open_compare(QWidget*, const plx_ui::CompareRequest&) override { return {}; }
    std::vector<std::optional<int>> numbers;
};

// Builds sets_n sets of three photos from made-up paths, writing no files, and gives the window a
// worker that holds the same photos, as after a scan. A copy in set i has 4096 * i bytes, so one
// in set 3 has 12288 against 4096 in set 1. It has to run before _apply_scan_result does its work;
// written as that call's argument, it does.
plx_models::ScanResult plain_result(plx_ui::MainWindow& w, int sets_n = 3) {
    plx_models::ScanResult sets;
    // The worker is not started here and serves as a holder of scan data. The window is its
    // parent, so Qt deletes it along with the window.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int i = 1; i <= sets_n; ++i) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            m.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/set%1/%2").arg(i).arg(QLatin1String(name)),
                                                .size = 4096 * i, .width = 400, .height = 300, .mtime = 1.0}));
            // This must come before m is moved into its set below, because the list's content
            // can't be relied on after the move.
            worker->scan_infos.push_back(m.back());
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    // Keeps the walked count in step with the photos made: 3 sets give 9.
    w.scan_control().live._scan_walked = 3 * sets_n;
    return sets;
}

// Runs events until the page of cards is built. After ten seconds it gives up without failing,
// which is why tests check the number of live cards right after it. The last processEvents handles
// what the final building step left in the queue.
void settle(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    while (r._page_building() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

// Collects marks from the live cards, so a marked file whose card isn't built would be missing
// from the list.
QStringList marked_paths(plx_ui::RenderController& r) {
    QStringList out;
    for (plx_ui::SetCardView* c : r.live_cards())
        for (plx_ui::FileCardView* f : c->file_card_views())
            if (f->is_selected()) out << f->record()->path;
    // Sorting makes the list independent of card order, so expected paths can be written
    // alphabetically.
    out.sort();
    return out;
}

}  // namespace

TEST_F(ShellTest, CompareAndKeepTheLeftCopyMarksTheOthers) {
    plx_ui::REDUCE_MOTION().set(true);
    // Declared before the window so that it is destroyed after it; the window is given its bare
    // address.
    LeftKeeper viewers;
    plx_ui::MainWindowSeams s = seams();
    s.viewers = &viewers;
    const auto w = window(std::move(s));
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(plain_result(*w));
    settle(r);
    ASSERT_EQ(r.live_cards().size(), 3u);

    w->_nav_card(1);
    // The first step lands on the first card and this one on the second. That card is set 2
    // whether the sets run 1, 2, 3 or, by space, 3, 2, 1.
    w->_nav_card(1);
    w->_nav_compare();
    EXPECT_EQ(viewers.opened, 1);
    w->_update_summary();
    // The viewer kept a.jpg, the front member, so the other two of the three copies carry the
    // marks.
    EXPECT_EQ(marked_paths(r), (QStringList{"/lib/set2/b.jpg", "/lib/set2/c.jpg"}));
    EXPECT_EQ(std::get<0>(w->_marked_now()), 2);
    w->close();
}

TEST_F(ShellTest, ThePreviewNamesEachSetByTheNumberOnItsCard) {
    plx_ui::REDUCE_MOTION().set(true);
    PreviewNumbers viewers;
    plx_ui::MainWindowSeams s = seams();
    s.viewers = &viewers;
    const auto w = window(std::move(s));
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    // The largest set is the result's last but the first card: most space first.
    w->_apply_scan_result(plain_result(*w));
    settle(r);
    ASSERT_EQ(r.live_cards().size(), 3u);
    std::vector<std::optional<int>> on_cards;
    for (plx_ui::SetCardView* card : r.live_cards()) {
        on_cards.push_back(card->set_number());
        // Opening by path makes the window work out the set number itself; the viewer's list then
        // grows in the same order as on_cards.
        w->_open_preview(card->file_card_views().front()->record()->path);
    }
    EXPECT_EQ(on_cards, (std::vector<std::optional<int>>{1, 2, 3}));
    EXPECT_EQ(viewers.numbers, on_cards);
    // Shows that numbers follow the screen and not the result's order: card 1 holds set 3, whose
    // two spare copies take 24576 bytes against 8192 in set 1.
    EXPECT_EQ(r.live_cards().front()->group()->members.front()->path, "/lib/set3/a.jpg");
    w->close();
}

TEST_F(ShellTest, KeysTypedIntoTheSearchBoxLeaveTheResultsAlone) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    // Qt gives a widget keyboard focus only in the active window, so this comes before the search
    // box asks for it.
    QApplication::setActiveWindow(w.get());
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(plain_result(*w));
    settle(r);
    plx_ui::FileCardView* marked = r.live_cards()[0]->file_card_views()[1];
    marked->set_selected(true);
    const QStringList before{marked->record()->path};
    auto* search = qobject_cast<QLineEdit*>(w->central.search_box);
    ASSERT_TRUE(search);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("jkx"));
    QTest::keyClick(search, Qt::Key_Delete);
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    // No card was stepped to before the typing, so a focused card here could only come from the
    // typed keys.
    EXPECT_EQ(w->nav()._nav_focus_card(), nullptr);
    EXPECT_EQ(marked_paths(r), before);

    // Esc empties the box first, and clears the marks only when pressed again.
    search->setText(QStringLiteral("set"));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(marked_paths(r), before);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(marked_paths(r).isEmpty());
    w->close();
}

TEST_F(ShellTest, TheBatchBarAndAHighlightedSetInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        const plx_models::ScanResult sets = plain_result(*w);
        const QImage shot = plx_test::render_screen(*w, "batch_bar_and_highlight", theme, plx_test::SNAPSHOT_SIZE, [&] {
            w->_apply_scan_result(sets);
            settle(r);
            // Cards 0 and 2 are ticked and card 1 is highlighted, so the picture shows both states
            // on separate cards.
            r.live_cards()[0]->set_batch_ticked(true);
            r.live_cards()[2]->set_batch_ticked(true);
            w->_nav_card(1);
            w->_nav_card(1);
            QCoreApplication::processEvents();
        });
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(w->top.batch_bar);
        EXPECT_TRUE(w->top.batch_bar->isVisible());
        EXPECT_EQ(w->top._batch_count_lbl->text(), QStringLiteral("2 sets selected"));
        // The property is compared as the text "true", not as a boolean.
        EXPECT_EQ(r.live_cards()[1]->widget()->property("focused").toString(), QStringLiteral("true"));

        // A new rendering clears every tick and hides the bar.
        w->_rerender_preserving_marks(false);
        // The cards must be in place again before the loop, which asks for the live cards afresh
        // instead of using earlier pointers.
        settle(r);
        for (plx_ui::SetCardView* c : r.live_cards()) EXPECT_FALSE(c->is_batch_ticked());
        EXPECT_FALSE(w->top.batch_bar->isVisible());
        w->close();
    }
}
