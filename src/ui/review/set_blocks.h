#pragma once
// SetBlocks: the set widgets of the results list (cards and slot spacers)
// sit in blocks of up to SETS_PER_BLOCK, each a plain widget with its own
// column; the blocks sit in stacks of up to BLOCKS_PER_STACK, and the
// results layout holds the stacks. Showing a widget makes Qt look for the
// widget under the pointer through its parent's children, and changing one
// lays out its parent's column: with two levels each sees one block, one
// stack and the list of stacks, none of which grows much with the list.
//
// A set widget is made with its block as parent (tail_parent(), or the
// parent of the widget it replaces): moving a styled card to another parent
// would polish it again. A block whose set widgets are all hidden is hidden,
// and a stack whose blocks are all hidden (sync), so it takes no room and no
// spacing.
//
// GUI thread only. The stacks are children of the results host; a new
// results layout (the window rebuilds it on a language change) starts an
// empty list.

#include <QPointer>
#include <QRect>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace plx_ui {

// One block: a plain widget whose column holds its set widgets.
class SetBlock final : public QWidget {
    Q_OBJECT
public:
    SetBlock(QWidget* stack, int spacing);
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

// One stack: a plain widget whose column holds its blocks.
class BlockStack final : public QWidget {
    Q_OBJECT
public:
    BlockStack(QWidget* host, int spacing);
    QVBoxLayout* column() const { return column_; }

protected:
    bool event(QEvent* event) override;

private:
    QVBoxLayout* column_;
};

class SetBlocks {
public:
    static constexpr int SETS_PER_BLOCK = 128;
    // 100,000 sets make 782 blocks in 25 stacks.
    static constexpr int BLOCKS_PER_STACK = 32;

    explicit SetBlocks(int sets_per_block = SETS_PER_BLOCK, int blocks_per_stack = BLOCKS_PER_STACK)
        : per_block_(std::max(1, sets_per_block)), per_stack_(std::max(1, blocks_per_stack)) {}

    // Follows the results layout; a different one drops what was known of
    // the old one's blocks (they went with its host).
    void attach(QVBoxLayout* layout);
    QVBoxLayout* host_layout() const { return layout_; }

    // The block a set widget for the end of the list is made under: the
    // last one while it has room, else a new one after it. Null without a
    // results layout.
    QWidget* tail_parent();
    // Puts `w` at the end of the list (into its parent when that is the
    // last block, else into tail_parent()). Returns the block, or null
    // without a results layout.
    SetBlock* append(QWidget* w);
    // Puts `fresh` where `old` is and takes `old` out (it stays its block's
    // child). False when `old` is in no block.
    bool replace(QWidget* old, QWidget* fresh);

    // The set widgets, in list order.
    int count() const;
    int index_of(const QWidget* w) const;
    QWidget* widget_at(int index) const;
    // The block holding `w`, or null.
    SetBlock* block_of(const QWidget* w) const;
    // The stack holding `w`'s block, or null.
    BlockStack* stack_of(const QWidget* w) const;
    const std::vector<QPointer<SetBlock>>& blocks() const { return blocks_; }
    // `w`'s geometry in the results host's coordinates.
    QRect geometry_in_host(const QWidget* w) const;
    // The set widgets of the shown blocks that overlap host rows
    // top..bottom, in list order.
    std::vector<QWidget*> widgets_near(int top, int bottom) const;

    // Hides `w`'s block when all its set widgets are hidden, shows it
    // otherwise; its stack likewise.
    void sync(const QWidget* w);
    void sync_all();

    // Lays out now what waits for it (each block's and stack's column that
    // changed while it was held, then the results layout unless held).
    void settle();

    // While one lives, a block whose column takes or gives a set widget is
    // not laid out at each show (a pass changes dozens of sets, several in
    // one block), nor its stack: their columns are held until the scope
    // ends (also on a throw) or release(). Lay them out with settle() after
    // the results layout.
    class ColumnsHold {
    public:
        explicit ColumnsHold(SetBlocks& blocks);
        ~ColumnsHold() { release(); }
        void release();
        ColumnsHold(const ColumnsHold&) = delete;
        ColumnsHold& operator=(const ColumnsHold&) = delete;

    private:
        SetBlocks& blocks_;
        bool was_;
    };

    // Takes every stack out of the results layout and forgets them; the set
    // widgets stay in their blocks, the blocks in their stacks. Returns the
    // blocks, then the stacks (the order to delete them in).
    std::vector<QWidget*> take_all();

private:
    void sync_block(SetBlock* block);
    void sync_stack(BlockStack* stack);
    SetBlock* add_block();
    BlockStack* add_stack();
    // Under a ColumnsHold: holds `block`'s column and its stack's until it
    // ends.
    void hold_column(SetBlock* block);
    void hold(QLayout* column);

    int per_block_;
    int per_stack_;
    QPointer<QVBoxLayout> layout_;
    std::vector<QPointer<BlockStack>> stacks_;
    std::vector<QPointer<SetBlock>> blocks_;
    bool holding_ = false;
    std::vector<QPointer<QLayout>> held_;
};

}  // namespace plx_ui
