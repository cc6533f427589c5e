// SetBlocks over plain widgets, with blocks of two sets and stacks of three
// blocks, so that a short list spans several of each.

#include "ui/review/set_blocks.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QVBoxLayout>

#include <set>
#include <vector>

namespace {

using plx_ui::BlockStack;
using plx_ui::SetBlock;
using plx_ui::SetBlocks;

constexpr int H = 30;

struct List {
    List() : blocks(2, 3) {
        area.resize(400, 300);
        area.setWidgetResizable(true);
        auto* host = new QWidget;
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addStretch(1);
        area.setWidget(host);
        blocks.attach(layout);
        area.show();
    }
    QWidget* add() {
        auto* w = new QWidget(blocks.tail_parent());
        w->setFixedHeight(H);
        blocks.append(w);
        w->show();
        blocks.sync(w);
        return w;
    }
    std::vector<QWidget*> add(int n) {
        std::vector<QWidget*> out;
        for (int i = 0; i < n; ++i) out.push_back(add());
        return out;
    }
    QScrollArea area;
    QVBoxLayout* layout = nullptr;
    SetBlocks blocks;
};

std::vector<QWidget*> slice(const std::vector<QWidget*>& all, std::size_t from, std::size_t to) {
    return {all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to)};
}

TEST(SetBlocks, AListSpreadsOverBlocksAndStacksInOrder) {
    List l;
    const std::vector<QWidget*> ws = l.add(14);
    l.blocks.settle();
    // Seven blocks in three stacks; the results layout holds only the stacks
    // (and its closing stretch).
    ASSERT_EQ(l.blocks.blocks().size(), 7u);
    std::set<const BlockStack*> stacks;
    for (const QWidget* w : ws) stacks.insert(l.blocks.stack_of(w));
    EXPECT_EQ(stacks.size(), 3u);
    EXPECT_EQ(stacks.count(nullptr), 0u);
    EXPECT_EQ(l.layout->count(), 4);
    ASSERT_EQ(l.blocks.count(), 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(l.blocks.widget_at(i), ws[std::size_t(i)]) << i;
        EXPECT_EQ(l.blocks.index_of(ws[std::size_t(i)]), i) << i;
        EXPECT_EQ(l.blocks.geometry_in_host(ws[std::size_t(i)]).y(), i * H) << i;
        EXPECT_EQ(l.blocks.block_of(ws[std::size_t(i)])->parentWidget(), l.blocks.stack_of(ws[std::size_t(i)]));
    }
    // Whole blocks near rows of sets 5 to 8: sets 4 to 9, across two stacks.
    EXPECT_EQ(l.blocks.widgets_near(5 * H, 8 * H), slice(ws, 4, 10));
    EXPECT_EQ(l.blocks.block_of(&l.area), nullptr);
    EXPECT_EQ(l.blocks.index_of(&l.area), -1);
}

TEST(SetBlocks, AStackWhoseSetsAreAllHiddenTakesNoRoomUntilOneShows) {
    List l;
    const std::vector<QWidget*> ws = l.add(14);
    // The second stack holds sets 6 to 11.
    for (std::size_t i = 6; i < 12; ++i) {
        ws[i]->hide();
        l.blocks.sync(ws[i]);
    }
    l.blocks.settle();
    EXPECT_TRUE(l.blocks.stack_of(ws[6])->isHidden());
    EXPECT_FALSE(l.blocks.stack_of(ws[5])->isHidden());
    EXPECT_EQ(l.blocks.geometry_in_host(ws[12]).y(), 6 * H);
    std::vector<QWidget*> shown = slice(ws, 0, 6);
    shown.push_back(ws[12]);
    shown.push_back(ws[13]);
    EXPECT_EQ(l.blocks.widgets_near(0, 14 * H), shown);

    ws[7]->show();
    l.blocks.sync(ws[7]);
    l.blocks.settle();
    EXPECT_FALSE(l.blocks.stack_of(ws[7])->isHidden());
    EXPECT_TRUE(l.blocks.block_of(ws[9])->isHidden());
    EXPECT_EQ(l.blocks.geometry_in_host(ws[7]).y(), 6 * H);
    EXPECT_EQ(l.blocks.geometry_in_host(ws[12]).y(), 7 * H);
}

TEST(SetBlocks, AReplacedWidgetGivesItsPlaceAndTakeAllReturnsBlocksThenStacks) {
    List l;
    const std::vector<QWidget*> ws = l.add(14);
    {
        SetBlocks::ColumnsHold hold(l.blocks);
        auto* fresh = new QWidget(l.blocks.block_of(ws[3]));
        fresh->setFixedHeight(2 * H);
        ASSERT_TRUE(l.blocks.replace(ws[3], fresh));
        fresh->show();
        ws[3]->hide();
        hold.release();
        l.blocks.settle();
        EXPECT_EQ(l.blocks.index_of(fresh), 3);
        EXPECT_EQ(l.blocks.index_of(ws[3]), -1);
        EXPECT_EQ(l.blocks.geometry_in_host(fresh).y(), 3 * H);
        // A taller set moves the sets after it, in the next stack too.
        EXPECT_EQ(l.blocks.geometry_in_host(ws[4]).y(), 5 * H);
        EXPECT_EQ(l.blocks.geometry_in_host(ws[13]).y(), 14 * H);
    }
    EXPECT_FALSE(l.blocks.replace(&l.area, ws[0]));

    const std::vector<QWidget*> out = l.blocks.take_all();
    ASSERT_EQ(out.size(), 10u);
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(qobject_cast<SetBlock*>(out[i]) != nullptr, i < 7) << i;
    EXPECT_EQ(l.layout->count(), 1);
    EXPECT_EQ(l.blocks.count(), 0);
    for (QWidget* w : out)
        if (qobject_cast<BlockStack*>(w)) delete w;
}

TEST(SetBlocks, LaidOutInAShortHostNoBlockIsSqueezed) {
    // The viewport is 300 px high and the list 420: laid out before the
    // scroll area grows the host, the host and each stack grow first.
    List l;
    l.layout->setEnabled(false);
    const std::vector<QWidget*> ws = l.add(14);
    l.layout->setEnabled(true);
    l.layout->activate();
    l.blocks.settle();
    EXPECT_GE(l.layout->parentWidget()->height(), 14 * H);
    for (const auto& block : l.blocks.blocks()) EXPECT_EQ(block->height(), 2 * H);
    for (std::size_t i = 0; i < ws.size(); ++i) EXPECT_EQ(ws[i]->height(), H) << i;
}

}  // namespace
