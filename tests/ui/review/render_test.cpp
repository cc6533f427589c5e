// Paged rendering with fake set cards: pages and their end, the show-more
// controls, loading on scroll, the post-render queue, notes that move to the
// first member, owed marks and keepers, the focus given back, and clearing.

#include "render_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Size, dimensions and time are the same for each default photo, so two of them differ only by
// path.
PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0});
}

// n plain sets of two files each: /s<i>/a.jpg and /s<i>/b.jpg.
SetListPtr sets_of(int n) {
    // Numbering starts at 1 to match card(n): set 18 holds /s18/a.jpg and /s18/b.jpg but sits at
    // index 17 of the list.
    std::vector<PhotoSet> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(PhotoSet::plain({rec(QStringLiteral("/s%1/a.jpg").arg(i)), rec(QStringLiteral("/s%1/b.jpg").arg(i))}));
    return make_set_list(std::move(out));
}

class Render : public ::testing::Test {
protected:
    // The label and toast checks compare English text, so the language is fixed before each test.
    Render() { plx_i18n::set_language(QStringLiteral("en")); }
    void show(SetListPtr sets) {
        // Both fields share one list object. This only fills the model; a test still has to call
        // _render_all and then finish or step the page.
        rig.model.current_groups = sets;
        rig.model._dup_groups = sets;
    }
    RenderController& r() { return *rig.render; }
    RenderRig rig;
};

TEST_F(Render, AnEmptyResultStillEndsItsPageOnTheFirstTick) {
    int ran = 0;
    r()._render_all();
    EXPECT_TRUE(r()._render_timer->isActive());
    // Pushed straight into the queue instead of through _run_after_render, which may run its
    // callback at once, so only the end of the page can run it.
    r()._post_render.push_back([&] { ++ran; });
    r()._render_batch();
    EXPECT_FALSE(r()._render_timer->isActive());
    EXPECT_TRUE(r().group_cards.empty());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(r()._post_render.empty());
    EXPECT_TRUE(r()._load_more_btn.isNull());
    EXPECT_TRUE(rig.log.calls.contains("chrome(0)"));
}

struct PageCase {
    const char* name;
    int sets;
    int built_after_first_page;
    const char* label;    // empty: no controls shown
    const char* button;
};
// The cases sit on both sides of the 12-set page: 12 leaves nothing to offer, 13 leaves 1, and
// 1500 leaves 1500 - 12 = 1,488, which also checks the thousands separator.
const PageCase PAGE_CASES[] = {
    {"one_page_exactly", 12, 12, "", ""},
    {"one_more_than_a_page", 13, 12, "Showing 12 of 13 sets — the rest are built as you scroll",
     "↓  Show more sets   (1)"},
    {"thousands_grouped", 1500, 12, "Showing 12 of 1,500 sets — the rest are built as you scroll",
     "↓  Show more sets   (1,488)"},
};
class Pages : public Render, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Pages, ShowMoreControlsAtThePageBoundary) {
    const PageCase& c = GetParam();
    show(sets_of(c.sets));
    r()._render_all();
    rig.finish_page();
    ASSERT_EQ(int(r().group_cards.size()), c.built_after_first_page);
    EXPECT_EQ(rig.card(1)->_slot_idx(), 1);
    // With nothing left to show, the controls may either not exist or exist hidden; both count as
    // absent.
    if (!*c.label) {
        EXPECT_TRUE(r()._load_more_btn.isNull() || r()._load_more_btn->isHidden());
        return;
    }
    ASSERT_TRUE(r()._shown_of_lbl && r()._load_more_btn);
    EXPECT_EQ(r()._shown_of_lbl->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(r()._load_more_btn->text(), QString::fromUtf8(c.button));
    EXPECT_EQ(r()._load_more_btn->objectName(), "Ghost");
    // Cards (in their block, in its stack), label, button, trailing stretch:
    // the controls close the list.
    QVBoxLayout* layout = rig.window.layout;
    EXPECT_EQ(layout->itemAt(layout->count() - 3)->widget(), r()._shown_of_lbl.data());
    EXPECT_EQ(layout->itemAt(layout->count() - 2)->widget(), r()._load_more_btn.data());
    EXPECT_EQ(layout->itemAt(layout->count() - 4)->widget(), r().blocks().stack_of(rig.card(12)));
    // Positions in the blocks count from 0 and cover sets only, so the last one is card 12 even
    // though the layout ends with the controls and the stretch.
    EXPECT_EQ(r().blocks().widget_at(r().blocks().count() - 1), rig.card(12));

    r()._load_more_btn->click();
    rig.finish_page();
    // A second page adds up to 12 more: 13 sets end at 13 with the controls hidden, while 1500
    // stop at 24.
    EXPECT_EQ(int(r().group_cards.size()), std::min(c.sets, 24));
    EXPECT_EQ(rig.card(13)->_slot_idx(), 13);
    if (c.sets == 13) EXPECT_TRUE(r()._load_more_btn->isHidden() && r()._shown_of_lbl->isHidden());
}
INSTANTIATE_TEST_SUITE_P(Cases, Pages, ::testing::ValuesIn(PAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Render, ScrollingNearTheBottomLoadsThenWaitsForThePage) {
    // With 40 sets a third page would still be available, so a cursor that stays at 24 shows that
    // loading waited, not that the list ran out.
    show(sets_of(40));
    r()._render_all();
    rig.finish_page();
    QScrollBar* bar = rig.window.area.verticalScrollBar();
    // The range is set by hand so the distances do not depend on card heights. Loading begins
    // within three page steps of the bottom: 600 leaves 400 and does nothing, 700 leaves exactly
    // 300 and loads.
    bar->setRange(0, 1000);
    bar->setPageStep(100);
    bar->setValue(600);   // more than three page steps above the bottom
    r()._on_scroll_load_more();
    EXPECT_FALSE(r()._page_building());
    bar->setValue(700);
    r()._on_scroll_load_more();
    ASSERT_TRUE(r()._page_building());
    // The cursor moves over the whole page, from 12 to 24, when loading starts, before the page's
    // cards are built.
    EXPECT_EQ(r()._render_cursor, 24);
    r()._render_batch();
    r()._on_scroll_load_more();   // the page is still being built: nothing more
    EXPECT_EQ(r()._render_cursor, 24);
    rig.finish_page();
    EXPECT_EQ(r().group_cards.size(), 24u);
}

TEST_F(Render, PostRenderQueue) {
    QStringList order;
    r()._run_after_render([&] { order << "idle"; });
    EXPECT_EQ(order, QStringList{"idle"}) << "runs before the call returns when nothing is built";

    show(sets_of(3));
    r()._render_all();
    r()._run_after_render([&] {
        order << "first";
        // By the time this runs the page has ended, so the inner callback runs at once, ahead of
        // the ones still waiting in the queue.
        r()._run_after_render([&] { order << "queued by a callback"; });
    });
    // An exception from one callback must neither escape the batch nor keep the later callbacks
    // from running.
    r()._run_after_render([&] { throw std::runtime_error("boom"); });
    r()._run_after_render([&] { order << "after a failure"; });
    EXPECT_EQ(order.size(), 1);
    rig.finish_page();
    EXPECT_EQ(order, (QStringList{"idle", "first", "queued by a callback", "after a failure"}));
}

TEST_F(Render, ANoteUnderALaterMemberMovesToTheFirst) {
    const SetListPtr sets = sets_of(1);
    // The store is keyed by normalised paths, so the test has to build its keys the same way to
    // find the entries.
    const QString first = plx_const::normpath_key("/s1/a.jpg"), second = plx_const::normpath_key("/s1/b.jpg");
    rig.notes._notes_store().insert(second, "keep for the album");
    show(sets);
    r()._render_all();
    rig.finish_page();
    EXPECT_EQ(rig.card(1)->get_note(), "keep for the album");
    EXPECT_EQ(rig.notes._notes_store().value(first), "keep for the album");
    // The note is moved, not copied: a leftover entry under the second member would be a stale
    // duplicate once the first is edited.
    EXPECT_FALSE(rig.notes._notes_store().contains(second));

    // A note under the first member wins; clearing stores what the card holds.
    rig.card(1)->set_note("edited");
    r()._clear_results();
    EXPECT_EQ(rig.notes._notes_store().value(first), "edited");
    // A set without members has no first path to look up, so the answer is no note at all.
    EXPECT_EQ(r()._note_for(PhotoSet::plain({})), std::nullopt);
}

TEST_F(Render, OwedMarksAndKeepersLandWhenTheirPageIsBuilt) {
    const SetListPtr sets = sets_of(20);
    show(sets);
    rig.model.scanned_infos = std::make_shared<const plx_models::PhotoList>();
    rig.model._marks_all = {"/s18/b.jpg"};   // remembered, its set not built yet
    r()._render_all();
    // Keepers are keyed by the set object, not by its number; index 17 is set 18, which belongs to
    // the second page (13 to 20).
    r()._keepers_to_restore[(*sets)[17]] = {"/s18/b.jpg"};
    rig.finish_page();
    EXPECT_FALSE(r()._marks_to_restore.isEmpty()) << "kept until the whole list is rendered";
    r()._load_more();
    rig.finish_page();
    FakeSetCard* late = rig.card(18);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->file(1)->is_selected());
    EXPECT_FALSE(late->file(0)->is_selected());
    EXPECT_TRUE(late->file(1)->best);
    EXPECT_FALSE(late->file(0)->best);
    // The second page completes the list, so both owed stores are emptied, while the remembered
    // mark itself stays in the model.
    EXPECT_TRUE(r()._marks_to_restore.isEmpty());
    EXPECT_TRUE(r()._keepers_to_restore.empty());
    EXPECT_TRUE(rig.model._marks_all.contains("/s18/b.jpg"));
}

TEST_F(Render, PageEndAppliesTheModeToThatPageOnly) {
    show(sets_of(15));
    rig.controls.automatic = true;
    r()._render_all();
    rig.finish_page();
    EXPECT_EQ(rig.card(1)->applied, 1);
    r()._load_more();
    rig.finish_page();
    // Still 1 after the second page ends: applying the mode again to earlier cards could overwrite
    // marks changed on them since.
    EXPECT_EQ(rig.card(1)->applied, 1);
    EXPECT_EQ(rig.card(13)->applied, 1);
    EXPECT_TRUE(rig.card(13)->file(1)->is_selected());
}

TEST_F(Render, FocusIsGivenBackOnlyWhenItWasInTheResults) {
    QWidget outside;
    auto* field = new QWidget(&outside);
    field->setFocusPolicy(Qt::StrongFocus);
    outside.show();
    rig.window.area.show();
    show(sets_of(2));
    r()._render_all();
    rig.finish_page();
    // Qt reports a focus widget only within the active window, so each half of the test activates
    // its window before setting focus.
    QApplication::setActiveWindow(&rig.window.area);
    rig.card(2)->file(1)->widget()->setFocus();
    ASSERT_TRUE(r()._focus_is_in_results());

    r()._render_all();   // the focused card goes
    rig.finish_page();
    QCoreApplication::processEvents();
    // The widget that had focus, in set 2, no longer exists, so focus lands on the first file of
    // the first card.
    EXPECT_EQ(QApplication::focusWidget(), rig.card(1)->file(0)->widget());

    QApplication::setActiveWindow(&outside);
    field->setFocus();
    ASSERT_FALSE(r()._focus_is_in_results());
    r()._render_all();
    rig.finish_page();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(Render, ClearingRemovesEverythingButThePostRenderQueue) {
    // 30 sets leave 18 unbuilt after the first page, so the show-more controls exist and their
    // removal can be checked.
    show(sets_of(30));
    rig.window.regroup_running = true;
    r()._render_all();
    rig.finish_page();
    r()._marks_to_restore = {"/s1/a.jpg"};
    r()._virt_slots[40] = VirtSlot{(*sets_of(1))[0], {}, 0, {}, new QWidget(rig.window.results_host())};
    const QPointer<QWidget> spacer = r()._virt_slots[40].spacer;
    const QPointer<QWidget> card = rig.card(1);
    r()._post_render.push_back([] {});
    // Rendering has logged steps of its own, so the log is emptied to compare only what clearing
    // does.
    rig.log.calls.clear();
    r()._clear_results();
    EXPECT_EQ(rig.log.calls, (QStringList{"drop_receipt", "batch_bar", "regroup_aborted", "clear_pool"}));
    EXPECT_TRUE(card && card->isHidden() && spacer && spacer->isHidden()) << "hidden at once, deleted later";
    while (r().awaiting_deletion() > 0) QCoreApplication::processEvents();
    EXPECT_TRUE(card.isNull() && spacer.isNull());
    EXPECT_TRUE(r().group_cards.empty() && r()._virt_slots.empty() && r()._sorted_all->empty());
    EXPECT_TRUE(r()._load_more_btn.isNull() && r()._shown_of_lbl.isNull());
    EXPECT_EQ(r()._render_cursor, 0);
    EXPECT_TRUE(r()._marks_to_restore.isEmpty());
    // The queue outlives clearing, so work that waits for the end of a page is still owed when a
    // new render replaces the old one.
    EXPECT_EQ(r()._post_render.size(), 1u);
    EXPECT_EQ(rig.window.layout->count(), 1) << "only the trailing stretch is left";
}

TEST_F(Render, AFullRenderRunsItsStepsAndDefersThePanelOnce) {
    show(sets_of(1));
    r()._render_all();
    r()._render_all();
    EXPECT_EQ(rig.log.calls.count("panel"), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.log.calls.count("panel"), 1);
    rig.log.calls.clear();
    // With false as the first argument the panel is restated inside the call, as its last step,
    // instead of waiting for the event loop.
    r()._render_all(false);
    EXPECT_EQ(rig.log.calls, (QStringList{"cancel_thumbs", "drop_receipt", "batch_bar", "clear_pool", "skeletons",
                                          "nav", "hide_empty", "chrome(1)", "detect_bar", "list_width", "panel"}));
    // With false as the second argument the panel is left out altogether: the count stays at the 1
    // from the direct call above, even after events run.
    r()._render_all(true, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.log.calls.count("panel"), 1);
}

TEST_F(Render, CardWiringReachesTheWindowAndTheReviewStore) {
    show(sets_of(1));
    r()._render_all();
    rig.finish_page();
    FakeSetCard* card = rig.card(1);
    card->cb.on_protect("/s1/a.jpg");
    card->cb.on_unprotect("/s1/a.jpg");
    card->cb.on_note(card);
    // The paths change after the card was built, so the answer shows that the callback asks the
    // protection host at call time and keeps no earlier result.
    rig.protection.paths = {"/s1/b.jpg"};
    EXPECT_TRUE(card->cb.is_protected("/s1/b.jpg"));
    EXPECT_FALSE(card->cb.is_protected("/s1/a.jpg"));
    EXPECT_TRUE(rig.log.calls.contains("protect(/s1/a.jpg)"));
    EXPECT_TRUE(rig.log.calls.contains("unprotect(/s1/a.jpg)"));
    EXPECT_TRUE(rig.log.calls.contains("note_committed"));
}

TEST_F(Render, ACardThatFailsToBuildIsSkippedAndThePageStillEnds) {
    show(sets_of(3));
    rig.cards.prepare = [](FakeSetCard& card) {
        // Thrown inside the factory while set 2 is being made, so the batch gets an exception in
        // place of a card.
        if (card.group()->members[0]->path == "/s2/a.jpg") throw std::runtime_error("broken card");
    };
    bool ended = false;
    r()._render_all();
    r()._run_after_render([&] { ended = true; });
    // A fixed number of ticks is used because finish_page loops until the page ends and would hang
    // if the broken card kept it open.
    for (int tick = 0; tick < 4; ++tick) r()._render_batch();
    EXPECT_TRUE(ended);
    EXPECT_EQ(r().group_cards.size(), 2u);
    // The skipped set keeps its number: the third set is still card 3, not renumbered to 2.
    EXPECT_TRUE(rig.card(1) && rig.card(3));
}

// With no cards the request ends in a toast; once a card is built, the same call reaches the
// window.
TEST_F(Render, PowerSelectNeedsBuiltCards) {
    r()._open_power_select();
    EXPECT_EQ(rig.toasts.shown, QStringList{"info:Scan first — nothing to select"});
    show(sets_of(1));
    r()._render_all();
    rig.finish_page();
    r()._open_power_select();
    EXPECT_TRUE(rig.log.calls.contains("power_select"));
}

}  // namespace
