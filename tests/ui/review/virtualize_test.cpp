// Card virtualisation with fake set cards of a fixed height in a shown
// results area: the 500-set threshold, the cards that always stay, the
// hysteresis band between rebuilding and destroying, marks, keepers, notes
// and review state through a destroy and a rebuild, spacers of filtered
// sets, the preparing text and the spacer's least height.

#include "filter_fakes.h"

#include "core/probes.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/review/arrival.h"
#include "ui/review/layout_hold.h"
#include "ui/review/rerender.h"
#include "ui/review/virtualize.h"

#include <QLabel>
#include <QScrollBar>

#include <set>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

constexpr int CARD_H = 100;

PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0});
}

// n plain sets of two files each: /s<i>/a.jpg and /s<i>/b.jpg.
SetListPtr sets_of(int n) {
    std::vector<PhotoSet> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(PhotoSet::plain({rec(QStringLiteral("/s%1/a.jpg").arg(i)), rec(QStringLiteral("/s%1/b.jpg").arg(i), 300)}));
    return make_set_list(std::move(out));
}

// n plain sets of two files; every fourth in a folder "drop", the others in
// a folder "keep" (a search for "keep" hides every fourth set, and the list's
// order mixes them).
SetListPtr keep_or_drop_sets(int n) {
    std::vector<PhotoSet> out;
    for (int i = 1; i <= n; ++i) {
        const QString folder = QStringLiteral("/s%1/%2").arg(i).arg(i % 4 ? u"keep" : u"drop");
        out.push_back(PhotoSet::plain({rec(folder + QStringLiteral("/a.jpg")), rec(folder + QStringLiteral("/b.jpg"))}));
    }
    return make_set_list(std::move(out));
}

bool kept(const PhotoSet* set) { return set && set->members[0]->path.contains(QStringLiteral("/keep/")); }

class Virtualise : public ::testing::Test {
protected:
    Virtualise() {
        plx_i18n::set_language(QStringLiteral("en"));
        rig.r.window.layout->setSpacing(0);
        rig.r.window.layout->setContentsMargins(0, 0, 0, 0);
        rig.r.cards.prepare = [](FakeSetCard& card) { card.setFixedHeight(CARD_H); };
        VirtHosts vh;
        vh.model = &rig.r.model;
        vh.render = rig.r.render.get();
        vh.window = &rig.r.window;
        vh.controls = &rig.r.controls;
        vh.protection = &rig.r.protection;
        vh.notes = &rig.r.notes;
        vh.status = [this](const QString& text) { statuses << text; };
        vh.pump = [] {};
        virt = std::make_unique<Virtualizer>(vh);
        rig.r.render->virt = virt.get();
        rig.r.window.area.show();
    }
    // Renders n sets in full, every card laid out.
    void render(int n) {
        rig.show_sets(sets_of(n));
        rig.r.render->_render_all(true, false);
        rig.r.render->_render_remaining_pages();
        settle();
    }
    void settle() {
        rig.r.window.layout->activate();
        QCoreApplication::processEvents();
    }
    void scroll_to(int y) {
        settle();
        rig.r.window.area.verticalScrollBar()->setValue(y);
        ASSERT_EQ(rig.r.window.area.verticalScrollBar()->value(), y);
    }
    RenderController& r() { return *rig.r.render; }
    bool built(int n) { return rig.r.card(n) != nullptr; }

    FilterRig rig;
    std::unique_ptr<Virtualizer> virt;
    QStringList statuses;
};

TEST_F(Virtualise, NothingHappensBelowFiveHundredRenderedSets) {
    render(499);
    virt->_virtualize_pass();
    EXPECT_TRUE(r()._virt_slots.empty());
    EXPECT_EQ(r().live_cards().size(), 499u);
}

TEST_F(Virtualise, AtFiveHundredFarCardsBecomeSpacersOfTheirHeight) {
    render(500);
    virt->_virtualize_pass();
    // Viewport 0..h; cards wholly below h + 4500 go (card 52 starts at 5100).
    const int vh = rig.r.window.area.viewport()->height();
    const int first_gone = (vh + VIRT_DESTROY_PX) / CARD_H + 2;
    EXPECT_TRUE(built(first_gone - 1));
    EXPECT_FALSE(built(first_gone));
    EXPECT_EQ(r()._virt_slots.size(), std::size_t(500 - first_gone + 1));
    const VirtSlot& slot = r()._virt_slots.at(first_gone);
    ASSERT_TRUE(slot.spacer);
    EXPECT_EQ(slot.spacer->objectName(), QStringLiteral("VirtSpacer"));
    EXPECT_EQ(slot.spacer->height(), CARD_H);
    ASSERT_TRUE(qobject_cast<VirtSpacer*>(slot.spacer.data()));
    EXPECT_EQ(qobject_cast<VirtSpacer*>(slot.spacer.data())->text(),
              QStringLiteral("Set %1 · not built yet").arg(first_gone));
    EXPECT_EQ(slot.group.get(), (*r()._sorted_all)[std::size_t(first_gone - 1)].get());
    // Built cards stay in set-number order.
    int last = 0;
    for (SetCardView* c : r().live_cards()) {
        EXPECT_GT(c->_slot_idx(), last);
        last = c->_slot_idx();
    }
}

TEST_F(Virtualise, CardsWithStateStayHoweverFarAway) {
    rig.show_sets([] {
        std::vector<PhotoSet> out;
        for (int i = 1; i <= 600; ++i) {
            // The large set frees nothing, so the most-space order puts it last.
            const std::int64_t size = i == 560 ? 0 : 100;
            PhotoList m{rec(QStringLiteral("/s%1/a.jpg").arg(i), size), rec(QStringLiteral("/s%1/b.jpg").arg(i), size)};
            if (i == 560)   // a set larger than a card may show
                for (int k = 0; k < 120; ++k) m.push_back(rec(QStringLiteral("/s%1/x%2.jpg").arg(i).arg(k), 0));
            out.push_back(PhotoSet::plain(std::move(m)));
        }
        return make_set_list(std::move(out));
    }());
    r()._render_all(true, false);
    r()._render_remaining_pages();
    // The set number of the set in /s<i>, whatever order the view chose.
    const auto number = [this](int i) {
        const QString first = QStringLiteral("/s%1/a.jpg").arg(i);
        for (std::size_t k = 0; k < r()._sorted_all->size(); ++k)
            if ((*r()._sorted_all)[k]->members[0]->path == first) return int(k) + 1;
        return 0;
    };
    for (int i : {520, 530, 540, 550, 555, 560, 570, 580}) ASSERT_GT(number(i), 60) << "far below the viewport";
    rig.r.card(number(520))->reviewed = true;
    rig.r.card(number(530))->collapsed = true;
    rig.r.card(number(540))->ticked = true;
    rig.r.card(number(550))->note = QStringLiteral("keep the one from the camera");
    rig.r.card(number(555))->note = QStringLiteral("   ");
    rig.r.card(number(560))->file(5)->selected = true;
    rig.r.card(number(570))->file(1)->selected = true;   // a whole set: may go, its mark goes with it
    settle();
    virt->_virtualize_pass();
    for (int i : {520, 530, 540, 550, 560}) EXPECT_TRUE(built(number(i))) << i;
    for (int i : {555, 570, 580}) EXPECT_FALSE(built(number(i))) << i;
    EXPECT_EQ(r()._virt_slots.at(number(570)).sel.size(), 1u);
}

TEST_F(Virtualise, TheHysteresisBandLeavesCardsAndSpacersAsTheyAre) {
    render(600);
    virt->_virtualize_pass();
    const int vh = rig.r.window.area.viewport()->height();
    const int last = (vh + VIRT_DESTROY_PX) / CARD_H + 1;   // the last card left built
    ASSERT_TRUE(built(last));
    ASSERT_FALSE(built(last + 1));
    // Card `last` ends at last * CARD_H, spacer last + 1 one card lower.
    scroll_to(last * CARD_H + 3000);
    virt->_virtualize_pass();
    EXPECT_TRUE(built(last)) << "a card that ends 3000 px above stays built";
    EXPECT_FALSE(built(last + 4));
    EXPECT_TRUE(built(last + 5)) << "a spacer that ends 2500 px above is rebuilt";
    EXPECT_EQ(rig.r.window.lazy_ms, REBUILT_THUMBS_MS);
    // The pass leaves the list laid out and its layout live.
    EXPECT_TRUE(rig.r.window.layout->isEnabled());
    EXPECT_EQ(r().blocks().geometry_in_host(rig.r.card(last + 5)).y(), (last + 4) * CARD_H);
    scroll_to((last + 1) * CARD_H + 3000);
    virt->_virtualize_pass();
    EXPECT_FALSE(built(last + 1)) << "a spacer that ends 3000 px above stays a spacer";
    EXPECT_TRUE(built(last)) << "and the card above it is not destroyed yet";
}

TEST_F(Virtualise, MarksKeepersNoteAndStateComeBackAfterADestroyAndARebuild) {
    render(500);
    FakeSetCard* card = rig.r.card(300);
    const QString b = card->file(1)->record()->path;
    card->file(1)->selected = true;
    card->file(0)->best = false;
    card->file(1)->best = true;   // a keeper chosen by hand, not the rule's pick
    const QPointer<QWidget> old = card;
    virt->_destroy_card(card);
    settle();
    ASSERT_EQ(r()._virt_slots.count(300), 1u);
    {
        const VirtSlot& slot = r()._virt_slots.at(300);
        ASSERT_EQ(slot.sel.size(), 1u);
        EXPECT_EQ(slot.sel[0]->path, b);
        EXPECT_EQ(slot.sel_bytes, 300);
        EXPECT_EQ(slot.keep, QStringList{b});
    }
    // A slot's state as other code may have left it before the rebuild.
    r()._virt_slots.at(300).note = QStringLiteral("look again");
    r()._virt_slots.at(300).reviewed = true;
    r()._virt_slots.at(300).collapsed = true;
    ASSERT_TRUE(virt->_rebuild_slot(300));
    FakeSetCard* back = rig.r.card(300);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(old.isNull()) << "the destroyed card is gone: a new one was built (its address may be reused)";
    EXPECT_EQ(back->applied, 1) << "the keep rule was applied once, then the slot's state imposed";
    EXPECT_FALSE(back->file(0)->selected);
    EXPECT_TRUE(back->file(1)->selected);
    EXPECT_FALSE(back->file(0)->best);
    EXPECT_TRUE(back->file(1)->best);
    EXPECT_EQ(back->note, QStringLiteral("look again"));
    EXPECT_TRUE(back->reviewed);
    EXPECT_TRUE(back->collapsed);
    EXPECT_EQ(r()._virt_slots.count(300), 0u);
    EXPECT_FALSE(virt->_rebuild_slot(300)) << "no slot twice";
    // The card sits where the spacer was, in the layout and in group_cards.
    EXPECT_EQ(r().blocks().index_of(back), 299);
    const auto cards = r().live_cards();
    EXPECT_EQ(cards[299], back);
}

TEST_F(Virtualise, CardsAndSpacersTakenOutAreDeletedOnTheNextTurnUnderTheLayoutsHold) {
    render(500);
    const QPointer<QWidget> first = rig.r.card(300);
    const QPointer<QWidget> second = rig.r.card(301);
    virt->_destroy_card(rig.r.card(300));
    virt->_destroy_card(rig.r.card(301));
    const QPointer<QWidget> spacer = r()._virt_slots.at(300).spacer;
    ASSERT_TRUE(virt->_rebuild_slot(300));
    EXPECT_TRUE(first && second && spacer) << "none deleted at once";
    delete second.data();   // gone before the turn: passed over
    {
        LayoutHold elsewhere(rig.r.window.layout);
        QCoreApplication::processEvents();
        EXPECT_TRUE(first.isNull() && spacer.isNull());
        EXPECT_FALSE(rig.r.window.layout->isEnabled()) << "a hold taken by other code stays";
    }
    EXPECT_TRUE(rig.r.window.layout->isEnabled());
    // Later deletions are posted afresh and the layout is given back.
    const QPointer<QWidget> third = rig.r.card(302);
    virt->_destroy_card(rig.r.card(302));
    QCoreApplication::processEvents();
    EXPECT_TRUE(third.isNull());
    EXPECT_TRUE(rig.r.window.layout->isEnabled());
    EXPECT_EQ(r().blocks().index_of(rig.r.card(300)), 299);
    EXPECT_EQ(r().blocks().index_of(r()._virt_slots.at(302).spacer), 301);
}

TEST_F(Virtualise, ADestroyedCardsNoteGoesToTheNotesStoreUnderItsFirstMember) {
    render(500);
    FakeSetCard* card = rig.r.card(10);
    const QString key = plx_const::normpath_key(card->group()->members[0]->path);
    rig.r.notes._notes_store().insert(key, QStringLiteral("old"));
    card->note = QStringLiteral("new");
    virt->_destroy_card(card);
    EXPECT_EQ(rig.r.notes._notes_store().value(key), QStringLiteral("new"));
    FakeSetCard* other = rig.r.card(11);
    const QString other_key = plx_const::normpath_key(other->group()->members[0]->path);
    rig.r.notes._notes_store().insert(other_key, QStringLiteral("old"));
    virt->_destroy_card(other);
    EXPECT_FALSE(rig.r.notes._notes_store().contains(other_key)) << "an empty note removes the key";
}

TEST_F(Virtualise, ASpacerOfAFilteredSetIsHiddenAndARebuiltCardIsHiddenAgain) {
    render(500);
    rig.combo("copies_combo")->setCurrentIndex(1);   // three or more: every set fails
    rig.filters->_apply_all_filters();
    FakeSetCard* card = rig.r.card(400);
    ASSERT_FALSE(card->_virt_visible());
    virt->_destroy_card(card);
    const VirtSlot& slot = r()._virt_slots.at(400);
    EXPECT_FALSE(slot.visible);
    EXPECT_TRUE(slot.spacer->isHidden());
    virt->_materialize_slots();
    ASSERT_NE(rig.r.card(400), nullptr);
    EXPECT_TRUE(rig.r.card(400)->isHidden());
    EXPECT_FALSE(rig.r.card(400)->_virt_visible());
}

TEST_F(Virtualise, MaterialisingMoreThanAHundredSlotsSaysSoFirst) {
    render(500);
    for (int n = 200; n < 301; ++n) virt->_destroy_card(rig.r.card(n));
    rig.r.card(301)->file(0)->selected = true;
    virt->_destroy_card(rig.r.card(301));
    virt->_materialize_slots(true);
    EXPECT_TRUE(statuses.isEmpty()) << "one stateful slot";
    EXPECT_TRUE(built(301));
    EXPECT_FALSE(built(200));

    virt->_materialize_slots();
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Preparing 101 sets…")});
    EXPECT_TRUE(r()._virt_slots.empty());

    statuses.clear();
    for (int n = 200; n < 300; ++n) virt->_destroy_card(rig.r.card(n));
    virt->_materialize_slots();
    EXPECT_TRUE(statuses.isEmpty()) << "100 slots: no text";
}

TEST_F(Virtualise, ALowCardLeavesASpacerOfTheLeastHeight) {
    render(500);
    FakeSetCard* card = rig.r.card(450);
    card->setFixedHeight(20);
    settle();
    virt->_destroy_card(card);
    EXPECT_EQ(r()._virt_slots.at(450).spacer->height(), VIRT_SPACER_MIN_H);
}

TEST_F(Virtualise, SetsSitInBlocksInOrderAndABlockWhoseSetsAllFailTakesNoRoom) {
    // Two blocks' worth of sets of three files and one of two: in either
    // order the two-file sets fill one block exactly.
    constexpr int B = SetBlocks::SETS_PER_BLOCK;
    constexpr int N = 3 * B;
    static_assert(N < VIRT_MIN_CARDS, "no virtualisation here");
    std::vector<PhotoSet> sets;
    for (int i = 1; i <= N; ++i) {
        PhotoList files{rec(QStringLiteral("/s%1/a.jpg").arg(i)), rec(QStringLiteral("/s%1/b.jpg").arg(i))};
        if (i % 3 != 0) files.push_back(rec(QStringLiteral("/s%1/c.jpg").arg(i)));
        sets.push_back(PhotoSet::plain(std::move(files)));
    }
    rig.show_sets(make_set_list(std::move(sets)));
    r()._render_all(true, false);
    r()._render_remaining_pages();
    settle();
    SetBlocks& blocks = r().blocks();
    ASSERT_EQ(blocks.count(), N);
    EXPECT_EQ(blocks.blocks().size(), 3u);
    for (int n : {1, B, B + 1, 2 * B, 2 * B + 1, N}) {
        EXPECT_EQ(blocks.widget_at(n - 1), rig.r.card(n));
        EXPECT_EQ(blocks.index_of(rig.r.card(n)), n - 1);
        EXPECT_EQ(blocks.geometry_in_host(rig.r.card(n)).y(), (n - 1) * CARD_H);
    }
    EXPECT_NE(blocks.block_of(rig.r.card(B)), blocks.block_of(rig.r.card(B + 1)));
    // Shown cards follow each other with no gap; a block is hidden exactly
    // when all its sets are.
    const auto check_shown = [&](int expect_hidden_blocks) {
        int y = 0, hidden_blocks = 0;
        for (int n = 1; n <= N; ++n) {
            FakeSetCard* card = rig.r.card(n);
            ASSERT_NE(card, nullptr) << n;
            if (card->isHidden()) continue;
            EXPECT_EQ(blocks.geometry_in_host(card).y(), y) << n;
            y += CARD_H;
        }
        for (const QPointer<SetBlock>& block : blocks.blocks()) {
            ASSERT_TRUE(block);
            bool any = false;
            for (int i = 0; i < block->column()->count(); ++i)
                any = any || !block->column()->itemAt(i)->widget()->isHidden();
            EXPECT_EQ(block->isHidden(), !any);
            hidden_blocks += block->isHidden() ? 1 : 0;
        }
        EXPECT_EQ(hidden_blocks, expect_hidden_blocks);
    };

    rig.combo("copies_combo")->setCurrentIndex(1);   // three or more
    rig.filters->_apply_all_filters();
    settle();
    check_shown(1);

    // A slot in the hidden block comes back as a hidden card in its place.
    int failing = 0;
    for (int n = 1; n <= N && !failing; ++n)
        if (rig.r.card(n)->isHidden()) failing = n + 10;
    ASSERT_GT(failing, 10);
    virt->_destroy_card(rig.r.card(failing));
    EXPECT_TRUE(r()._virt_slots.at(failing).spacer->isHidden());
    virt->_materialize_slots();
    settle();
    ASSERT_NE(rig.r.card(failing), nullptr);
    EXPECT_EQ(blocks.index_of(rig.r.card(failing)), failing - 1);
    check_shown(1);

    rig.combo("copies_combo")->setCurrentIndex(0);
    rig.filters->_apply_all_filters();
    settle();
    check_shown(0);
    EXPECT_EQ(blocks.geometry_in_host(rig.r.card(N)).y(), (N - 1) * CARD_H);
}

// A pass changes no set and no filter: it tests the cards it rebuilt and
// nothing else (no chips, no filter pane, whose count tests every set).
TEST_F(Virtualise, APassTestsOnlyTheCardsItRebuiltAndLeavesTheChipsAndThePaneAlone) {
    rig.show_sets(keep_or_drop_sets(600));
    rig.r.render->_render_all(true, false);
    rig.r.render->_render_remaining_pages();
    rig.host.search.setText(QStringLiteral("keep"));
    rig.filters->_apply_all_filters();
    settle();
    scroll_to(0);
    virt->_virtualize_pass();
    settle();
    std::set<int> were_slots;
    for (const auto& [number, slot] : r()._virt_slots) {
        were_slots.insert(number);
        EXPECT_EQ(slot.visible, kept(slot.group.get())) << number;
    }
    ASSERT_GT(were_slots.size(), 100u);

    const int panes = rig.host.pane_refreshes;
    ASSERT_GT(rig.host.row_layout->count(), 0);
    QWidget* chip = rig.host.row_layout->itemAt(0)->widget();
    ASSERT_NE(chip, nullptr);
    // To the top of the fourth block: the spacers of its hidden sets sit at
    // its top, so that the pass rebuilds some of them too.
    const SetBlocks& blocks = r().blocks();
    ASSERT_GE(blocks.blocks().size(), 4u);
    const SetBlock* fourth = blocks.blocks()[3];
    scroll_to(std::min(rig.r.window.area.verticalScrollBar()->maximum(),
                       fourth->pos().y() + fourth->parentWidget()->pos().y()));
    virt->_virtualize_pass();
    settle();

    int shown = 0, hidden = 0;
    for (SetCardView* card : r().live_cards()) {
        if (!were_slots.count(card->_slot_idx())) continue;
        const bool passes = kept(card->group());
        EXPECT_EQ(card->_virt_visible(), passes) << card->_slot_idx();
        EXPECT_EQ(card->widget()->isHidden(), !passes) << card->_slot_idx();
        (passes ? shown : hidden) += 1;
    }
    EXPECT_GT(shown, 0) << "the pass rebuilt passing sets";
    EXPECT_GT(hidden, 0) << "the pass rebuilt failing sets";
    EXPECT_EQ(rig.host.pane_refreshes, panes) << "the pane's count is not run by a pass";
    ASSERT_GT(rig.host.row_layout->count(), 0);
    EXPECT_EQ(rig.host.row_layout->itemAt(0)->widget(), chip) << "the chips are not made again";
}

// A drain with a filter on tests each page's cards before its pass, and
// restates the chips and the pane once, at its end.
TEST_F(Virtualise, ADrainWithAFilterOnHidesFailingCardsAndSlotsAndRestatesThePaneOnce) {
    PassingBulkHost bulk(*virt);
    r().bulk = &bulk;
    rig.show_sets(keep_or_drop_sets(900));
    r()._render_all(true, false);
    // Set while the list is built: the drain's pages hold sets that fail.
    rig.host.search.setText(QStringLiteral("keep"));
    // The automatic mode marks only the sets shown: the test goes on first.
    rig.r.controls.automatic = true;
    const int panes = rig.host.pane_refreshes;
    EXPECT_TRUE(r()._render_remaining_pages());
    r().bulk = nullptr;
    EXPECT_EQ(rig.host.pane_refreshes, panes + 1);
    ASSERT_GT(r()._virt_slots.size(), 300u) << "passes ran during the drain";
    EXPECT_EQ(r().live_cards().size() + r()._virt_slots.size(), 900u);
    int marked = 0;
    for (SetCardView* card : r().live_cards()) {
        const bool passes = kept(card->group());
        EXPECT_EQ(card->_virt_visible(), passes) << card->_slot_idx();
        EXPECT_EQ(card->widget()->isHidden(), !passes) << card->_slot_idx();
        for (FileCardView* f : card->file_card_views()) {
            if (!passes) EXPECT_FALSE(f->is_selected()) << card->_slot_idx();
            marked += f->is_selected() ? 1 : 0;
        }
    }
    for (const auto& [number, slot] : r()._virt_slots) {
        EXPECT_EQ(slot.visible, kept(slot.group.get())) << number;
        ASSERT_TRUE(slot.spacer) << number;
        EXPECT_EQ(slot.spacer->isHidden(), !kept(slot.group.get())) << number;
        if (!slot.visible) EXPECT_TRUE(slot.sel.empty()) << number;
        marked += int(slot.sel.size());
    }
    EXPECT_GT(marked, 600) << "the shown sets are marked";
}

}  // namespace
