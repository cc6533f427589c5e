#pragma once
// SetBlocks: the set widgets of the results list (cards and slot spacers)
// sit in blocks of up to SETS_PER_BLOCK, each a plain widget with its own
// column, and the results layout holds the blocks. Showing a widget makes Qt
// look for the widget under the pointer through its parent's children, and
// changing one lays out its parent's column: with blocks both see one block
// and the list of blocks, not every set of a long list.
//
// A set widget is made with its block as parent (tail_parent(), or the
// parent of the widget it replaces): moving a styled card to another parent
// would polish it again. A block whose set widgets are all hidden is hidden
// (sync), so it takes no room and no spacing.
//
// GUI thread only. The blocks are children of the results host; a new
// results layout (the window rebuilds it on a language change) starts an
// empty list.

#include <QPointer>
#include <QRect>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace plx_ui {

// One block: a plain widget whose column holds its set widgets.
class SetBlock final : public QWidget {
    Q_OBJECT
public:
    SetBlock(QWidget* host, int spacing);
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

class SetBlocks {
public:
    static constexpr int SETS_PER_BLOCK = 128;

    // Follows the results layout; a different one drops what was known of
    // the old one's blocks (they went with its host).
    void attach(QVBoxLayout* layout);
    QVBoxLayout* host_layout() const { return layout_; }

    // The block a set widget for the end of the list is made under: the
    // last one while it has room, else a new one after it. Null without a
    // results layout.
    QWidget* tail_parent();
    // Puts `w` at the end of the list (into its parent when that is the
    // last block, else into tail_parent()). Shows the block when hidden.
    // Returns the block, or null without a results layout.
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
    const std::vector<QPointer<SetBlock>>& blocks() const { return blocks_; }
    // `w`'s geometry in the results host's coordinates.
    QRect geometry_in_host(const QWidget* w) const;
    // The set widgets of the shown blocks that overlap host rows
    // top..bottom, in list order.
    std::vector<QWidget*> widgets_near(int top, int bottom) const;

    // Hides `w`'s block when all its set widgets are hidden, shows it
    // otherwise.
    void sync(const QWidget* w);
    void sync_all();

    // Lays out now what waits for it: the results layout (unless held),
    // then each block's column that changed while it was held.
    void settle();

    // While one lives, a block whose column takes or gives a set widget is
    // not laid out at each show (a pass changes dozens of sets, several in
    // one block): its column is held until the scope ends (also on a throw)
    // or release(). Lay them out with settle() after the results layout.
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

    // Takes every block out of the results layout and forgets them; the
    // set widgets stay in their blocks. Returns the blocks.
    std::vector<QWidget*> take_all();

private:
    void sync_block(SetBlock* block);
    SetBlock* add_block();
    // Under a ColumnsHold: holds `block`'s column until it ends.
    void hold_column(SetBlock* block);

    QPointer<QVBoxLayout> layout_;
    std::vector<QPointer<SetBlock>> blocks_;
    bool holding_ = false;
    std::vector<QPointer<SetBlock>> held_;
};

}  // namespace plx_ui
