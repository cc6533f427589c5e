// The re-render that keeps marks and keepers, and the bulk render: nothing
// left, the status line and the progress dialog by size, Cancel with the
// show-more controls, the window's filter and updates restored, and results
// parked meanwhile applied at the end.

#include "render_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/review/rerender.h"
#include "ui/review/set_blocks.h"
#include "ui/review/virtualize.h"

#include <QHash>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 100, .width = 10, .height = 10, .mtime = 1.0});
}

SetListPtr sets_of(int n) {
    std::vector<PhotoSet> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(PhotoSet::plain({rec(QStringLiteral("/s%1/a.jpg").arg(i)), rec(QStringLiteral("/s%1/b.jpg").arg(i))}));
    return make_set_list(std::move(out));
}

class FakeBulkHost final : public BulkRenderHost {
public:
    explicit FakeBulkHost(ResultModel& m) : m_(m) {}
    bool _lift_event_filter() override {
        ++lifted;
        return filter_on;
    }
    void _restore_event_filter() override { ++restored; }
    void _set_status_line(const QString& text) override { status << text; }
    QWidget* _drain_dialog_parent() override { return nullptr; }
    void _virtualize_pass() override {
        ++passes;
        if (on_pass) on_pass();
    }
    std::function<void()> on_pass;
    void _replay_parked_results() override {
        ++replays;
        m_._replay_parked_results();
    }
    bool filter_on = true;
    int lifted = 0, restored = 0, passes = 0, replays = 0;
    QStringList status;

private:
    ResultModel& m_;
};

class Rerender : public ::testing::Test {
protected:
    Rerender() {
        plx_i18n::set_language(QStringLiteral("en"));
        rig.render->bulk = &bulk;
    }
    void show(int n) {
        rig.model.current_groups = sets_of(n);
        rig.model._dup_groups = rig.model.current_groups;
        r()._render_all();
        rig.finish_page();
    }
    ~Rerender() override { r().virt = nullptr; }
    // Cards 100 px high, no spacing, and the real virtualisation pass
    // between the drain's pages.
    void use_real_passes() {
        rig.window.layout->setSpacing(0);
        rig.window.layout->setContentsMargins(0, 0, 0, 0);
        rig.cards.prepare = [](FakeSetCard& card) { card.setFixedHeight(100); };
        virt.emplace(rig.virt_hosts());
        r().virt = &*virt;
        bulk.on_pass = [this] { virt->_virtualize_pass(); };
        rig.window.area.show();
    }
    RenderController& r() { return *rig.render; }
    FileCardView* file(int set, int i) { return rig.card(set)->file_card_views()[std::size_t(i)]; }
    RenderRig rig;
    FakeBulkHost bulk{rig.model};
    std::optional<Virtualizer> virt;
};

TEST_F(Rerender, WithEverySetBuiltTheBulkRenderChangesNothing) {
    show(10);
    const auto before = r().live_cards();
    EXPECT_TRUE(r()._render_remaining_pages());
    EXPECT_EQ(r().live_cards(), before);
    EXPECT_EQ(bulk.lifted, 0);
    EXPECT_EQ(bulk.replays, 0);
}

struct DrainCase {
    const char* name;
    int sets;              // 12 built first
    bool status_line;
    bool dialog;
};
const DrainCase DRAIN_CASES[] = {
    {"sixty_left_builds_quietly", 72, false, false},
    {"sixty_one_left_says_so", 73, true, false},
    {"one_twenty_left_says_so", 132, true, false},
    {"one_twenty_one_left_opens_the_dialog", 133, false, true},
};
class Drain : public Rerender, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(Drain, BuildsEverySetWithFeedbackBySize) {
    const DrainCase& c = GetParam();
    show(c.sets);
    bool saw_dialog = false;
    rig.cards.prepare = [&](FakeSetCard&) {
        if (r()._drain_dialog) saw_dialog = true;
        EXPECT_TRUE(rig.model._draining);
        EXPECT_FALSE(rig.window.results_host()->updatesEnabled());
    };
    EXPECT_TRUE(r()._render_remaining_pages());
    EXPECT_EQ(int(r().live_cards().size()), c.sets);
    EXPECT_EQ(r().remaining(), 0);
    EXPECT_EQ(saw_dialog, c.dialog);
    EXPECT_EQ(bulk.status.size(), c.status_line ? 1 : 0);
    if (c.status_line) {
        EXPECT_EQ(bulk.status[0], QStringLiteral("Preparing %1 sets…").arg(c.sets - 12));
    }
    EXPECT_FALSE(rig.model._draining);
    EXPECT_TRUE(rig.window.results_host()->updatesEnabled());
    EXPECT_EQ(bulk.lifted, 1);
    EXPECT_EQ(bulk.restored, 1);
    EXPECT_EQ(bulk.passes, 1);
    EXPECT_FALSE(r()._drain_dying.has_value());
    EXPECT_TRUE(r()._drain_dialog.isNull());
    EXPECT_EQ(rig.window.lazy_ms, DRAIN_THUMBS_MS);
}
INSTANTIATE_TEST_SUITE_P(Cases, Drain, ::testing::ValuesIn(DRAIN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rerender, ALargeDrainKeepsOnlyCardsNearTheViewAndTheirMarksGoIntoTheSlots) {
    // Real virtualisation between pages, cards 100 px high: far cards become
    // slots during the drain, and a mark owed to one of them is in its slot.
    use_real_passes();
    const int n = 900;
    show(n);
    // One owed to a set built before the passes begin to act, one after.
    r()._marks_to_restore.insert(QStringLiteral("/s100/b.jpg"));
    r()._marks_to_restore.insert(QStringLiteral("/s850/b.jpg"));
    std::size_t most_live = 0;
    rig.cards.prepare = [&](FakeSetCard& card) {
        card.setFixedHeight(100);
        most_live = std::max(most_live, r().live_cards().size());
    };
    EXPECT_TRUE(r()._render_remaining_pages());
    EXPECT_GT(bulk.passes, 2);
    EXPECT_EQ(r().remaining(), 0);
    EXPECT_EQ(r().live_cards().size() + r()._virt_slots.size(), std::size_t(n));
    // Passes act from 500 sets on: never much more than that is built.
    EXPECT_LE(most_live, std::size_t(VIRT_MIN_CARDS + 60));
    EXPECT_LT(r().live_cards().size(), std::size_t(150));
    for (const int number : {100, 850}) {
        ASSERT_TRUE(r()._virt_slots.count(number)) << number;
        const auto& sel = r()._virt_slots.at(number).sel;
        ASSERT_EQ(sel.size(), 1u) << number;
        EXPECT_EQ(sel[0]->path, QStringLiteral("/s%1/b.jpg").arg(number));
        // Counted once the drain ends (not after each of its pages).
        EXPECT_TRUE(rig.model._marks_all.contains(sel[0]->path)) << number;
    }
    EXPECT_FALSE(r()._drain_dying.has_value());
}

// Counts each results block's resizes once a later block exists (a resized
// block lays its whole column out again).
class BlockResizes final : public QObject {
public:
    explicit BlockResizes(SetBlocks& blocks) : blocks_(blocks) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Resize) return false;
        auto* block = qobject_cast<SetBlock*>(o);
        if (block && !blocks_.blocks().empty() && blocks_.blocks().back() != block) most = std::max(most, ++count[block]);
        return false;
    }
    int most = 0;

private:
    SetBlocks& blocks_;
    QHash<const QObject*, int> count;
};

TEST_F(Rerender, ADrainGrowsTheListWithoutLayingOutTheBlocksItFilledAgain) {
    // Each pass between pages lays the list out: a filled block keeps its
    // size, so it is laid out again only when the list's width changes (the
    // scroll bar comes) or to take the sets that filled it, not at every pass.
    use_real_passes();
    const int n = 1500;
    show(n);
    BlockResizes resizes(r().blocks());
    EXPECT_TRUE(r()._render_remaining_pages());
    EXPECT_EQ(r().live_cards().size() + r()._virt_slots.size(), std::size_t(n));
    EXPECT_GT(r().blocks().blocks().size(), 10u);
    EXPECT_LE(resizes.most, 2);
    // The list is as tall as its sets: none squeezed.
    const QWidget* host = rig.window.results_host();
    EXPECT_GE(host->height(), n * 100);
    for (const QPointer<SetBlock>& b : r().blocks().blocks())
        if (b && b != r().blocks().blocks().back()) {
            EXPECT_EQ(b->height(), SetBlocks::SETS_PER_BLOCK * 100);
        }
}

TEST_F(Rerender, PastTheColumnsCapTheSetsInViewAreBuiltWhereverTheListIsScrolled) {
    // A list taller than its column's cap (Qt's largest widget, scaled
    // down): the host stays within the cap, and every part of the list can
    // be scrolled to, its sets built in place at their own heights.
    use_real_passes();
    auto* column = dynamic_cast<plx_ui::TallColumn*>(rig.window.layout);
    ASSERT_NE(column, nullptr);
    column->set_cap(20'000);
    const int n = 1500;
    show(n);
    EXPECT_TRUE(r()._render_remaining_pages());
    EXPECT_LE(rig.window.results_host()->height(), 20'000);
    plx_ui::GlideScrollArea& area = rig.window.area;
    QScrollBar* bar = area.verticalScrollBar();
    EXPECT_GE(bar->maximum() + area.viewport()->height(), n * 100);
    const SetBlocks& blocks = r().blocks();
    for (const int k : {n - 1, n / 2, 1200, 0}) {
        SCOPED_TRACE(k);
        bar->setValue(k * 100);
        for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        virt->_virtualize_pass();
        const QWidget* w = blocks.widget_at(k);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(qobject_cast<const VirtSpacer*>(w), nullptr);
        EXPECT_EQ(w->height(), 100);
        EXPECT_EQ(w->mapTo(area.viewport(), QPoint(0, 0)).y(), k * 100 - bar->value());
    }
    EXPECT_EQ(column->base(), 0);   // back near the top
}

TEST_F(Rerender, AFilterThatCouldNotBeLiftedIsNotPutBack) {
    show(30);
    bulk.filter_on = false;
    EXPECT_TRUE(r()._render_remaining_pages());
    EXPECT_EQ(bulk.restored, 0);
}

TEST_F(Rerender, CancelKeepsTheBuiltCardsAndOffersTheRest) {
    show(300);
    int made = 0;
    rig.cards.prepare = [&](FakeSetCard&) {
        if (++made == 30 && r()._drain_dialog) r()._drain_dialog->cancel();
    };
    EXPECT_FALSE(r()._render_remaining_pages());
    const auto built = qsizetype(r().live_cards().size());
    EXPECT_GT(built, 12 + 30 - 1);
    EXPECT_LT(built, 300);
    // Every set not built is offered again, none skipped.
    EXPECT_EQ(r().remaining(), 300 - built);
    ASSERT_FALSE(r()._load_more_btn.isNull());
    EXPECT_FALSE(r()._load_more_btn->isHidden());
    EXPECT_TRUE(r()._load_more_btn->text().contains(QString::number(300 - built)));
    EXPECT_EQ(bulk.replays, 1);
    // The show-more button builds the next set in order.
    r()._load_more();
    rig.finish_page();
    EXPECT_NE(rig.card(int(built) + 1), nullptr);
}

TEST_F(Rerender, ResultsParkedDuringTheDrainAreAppliedAfterUnlessARemovalRuns) {
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        show(40);
        int applied = 0;
        bool parked = false;
        rig.cards.prepare = [&](FakeSetCard&) {
            if (!parked) parked = rig.model._park_worker_result(QStringLiteral("regroup"), [&] { ++applied; });
        };
        rig.model._deleting = deleting;
        EXPECT_TRUE(r()._render_remaining_pages());
        rig.model._deleting = false;
        EXPECT_TRUE(parked);
        EXPECT_EQ(applied, deleting ? 0 : 1);
        rig.cards.prepare = {};
        rig.model._replay_parked_results();
    }
}

TEST_F(Rerender, MarksAndKeepersComeBackAlsoOnLaterPages) {
    show(30);
    ASSERT_TRUE(r()._render_remaining_pages());
    file(2, 1)->set_selected(true);
    file(25, 0)->set_selected(true);
    file(25, 1)->set_best(true);
    r()._rerender_preserving_marks(false);
    rig.finish_page();
    EXPECT_TRUE(file(2, 1)->is_selected());
    EXPECT_EQ(rig.card(25), nullptr);   // not built yet
    ASSERT_TRUE(r()._render_remaining_pages());
    EXPECT_TRUE(file(25, 0)->is_selected());
    EXPECT_TRUE(file(25, 1)->is_keeper());
    EXPECT_FALSE(file(2, 0)->is_selected());
    EXPECT_FALSE(rig.log.calls.contains(QStringLiteral("panel")));
}

TEST_F(Rerender, ASetKeptOnlyInAVirtualSlotKeepsItsMarksAndKeeper) {
    show(30);
    ASSERT_TRUE(r()._render_remaining_pages());
    const plx_models::SetPtr set = (*r()._sorted_all)[19];
    VirtSlot slot;
    slot.group = set;
    slot.sel = {set->members[0]};
    slot.sel_bytes = set->members[0]->size;
    slot.keep = {set->members[1]->path};
    r()._virt_slots[20] = slot;
    r()._rerender_preserving_marks();
    ASSERT_TRUE(r()._render_remaining_pages());
    EXPECT_TRUE(file(20, 0)->is_selected());
    EXPECT_TRUE(file(20, 1)->is_keeper());
    EXPECT_FALSE(file(20, 0)->is_keeper());
}

TEST_F(Rerender, ARebuiltSetGetsNoSavedKeeper) {
    show(3);
    file(1, 1)->set_best(true);
    // The same members in a new set object, as a regroup makes them.
    std::vector<plx_models::SetPtr> again;
    for (const auto& s : *rig.model.current_groups) again.push_back(std::make_shared<const PhotoSet>(*s));
    rig.model.current_groups = make_set_list(std::move(again));
    r()._rerender_preserving_marks(false);
    rig.finish_page();
    EXPECT_FALSE(file(1, 1)->is_keeper());
}

}  // namespace

namespace {

TEST_F(Rerender, APageBegunByTheTicksIsEndedByTheDrainAsAWhole) {
    rig.model.current_groups = sets_of(30);
    rig.controls.automatic = true;
    r()._render_all();
    r()._render_batch();   // one card of the first page, by its tick
    r()._render_batch();
    ASSERT_TRUE(r()._page_building());
    EXPECT_TRUE(r()._render_remaining_pages());
    ASSERT_EQ(r().live_cards().size(), 30u);
    // Automatic mode marked the extra copy of the first sets too.
    EXPECT_TRUE(file(1, 1)->is_selected());
    EXPECT_TRUE(file(2, 1)->is_selected());
    EXPECT_TRUE(file(30, 1)->is_selected());
}

}  // namespace
