#include "ui/review/set_blocks.h"

#include <QEvent>
#include <QSet>

#include <algorithm>

namespace plx_ui {

namespace {

// A plain column with no margins and the list's gap between its widgets.
QVBoxLayout* make_column(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Laid out while the results layout is held (the bulk render), a stack
    // or block grows to what it holds instead of squeezing its blocks.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    return column;
}

// `w`'s parent when it is a T, else null.
template <class T>
T* parent_as(const QWidget* w) {
    return w ? qobject_cast<T*>(w->parentWidget()) : nullptr;
}

}  // namespace

// A block or a stack is at least as high as what it holds asks: given less,
// every block in it would be squeezed and lay out its whole column, then
// again once given enough. It may be higher: tiles in rows (the grid views)
// need more height the narrower the list, and that height, not the one of
// the width the cards would like, is what the results layout gives it. A
// block capped at the height of its preferred width would be squeezed and
// centred in the room it was given, its first card a screen down.
SetBlock::SetBlock(QWidget* stack, int spacing) : QWidget(stack), column_(make_column(this, spacing)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

BlockStack::BlockStack(QWidget* host, int spacing) : QWidget(host), column_(make_column(this, spacing)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

bool BlockStack::event(QEvent* event) {
    const bool done = QWidget::event(event);
    // Its column has just been laid out (Qt does that before this) and told
    // the results layout its new size, which would place it only at the
    // next turn of the loop: placed now, a change in a block settles in the
    // turns it took when the blocks sat in the results layout.
    if (event->type() == QEvent::LayoutRequest)
        if (QLayout* results = parentWidget() ? parentWidget()->layout() : nullptr) results->activate();
    return done;
}

void SetBlocks::attach(QVBoxLayout* layout) {
    if (layout == layout_) return;
    layout_ = layout;
    stacks_.clear();
    blocks_.clear();
    // The host grows to hold the stacks as soon as the list is laid out,
    // not a turn later when the scroll area resizes it: laid out shorter, it
    // would squeeze every stack.
    if (layout_) layout_->setSizeConstraint(QLayout::SetMinimumSize);
}

SetBlock* SetBlocks::block_of(const QWidget* w) const {
    if (!w || !layout_) return nullptr;
    auto* block = parent_as<SetBlock>(w);
    const auto* stack = parent_as<BlockStack>(block);
    return stack && stack->parentWidget() == layout_->parentWidget() ? block : nullptr;
}

BlockStack* SetBlocks::stack_of(const QWidget* w) const {
    return block_of(w) ? parent_as<BlockStack>(w->parentWidget()) : nullptr;
}

BlockStack* SetBlocks::add_stack() {
    QWidget* host = layout_ ? layout_->parentWidget() : nullptr;
    if (!host) return nullptr;
    stacks_.erase(std::remove_if(stacks_.begin(), stacks_.end(), [](const QPointer<BlockStack>& s) { return s.isNull(); }),
                  stacks_.end());
    const int spacing = std::max(0, layout_->spacing());
    auto* stack = new BlockStack(host, spacing);
    // Out of sight until its first block shows: an empty stack would still
    // take the list's spacing.
    stack->hide();
    // Right after the last stack; the first one before the closing stretch.
    int at = -1;
    if (!stacks_.empty())
        if (const int last = layout_->indexOf(stacks_.back().data()); last >= 0) at = last + 1;
    if (at < 0) at = std::max(0, layout_->count() - 1);
    layout_->insertWidget(at, stack);
    // Laid out once, so that a change of its column asks for a layout.
    stack->column()->activate();
    stacks_.emplace_back(stack);
    return stack;
}

SetBlock* SetBlocks::add_block() {
    if (!layout_) return nullptr;
    blocks_.erase(std::remove_if(blocks_.begin(), blocks_.end(), [](const QPointer<SetBlock>& b) { return b.isNull(); }),
                  blocks_.end());
    BlockStack* stack = nullptr;
    if (!stacks_.empty() && stacks_.back() && stacks_.back()->column()->count() < per_stack_)
        stack = stacks_.back();
    else
        stack = add_stack();
    if (!stack) return nullptr;
    auto* block = new SetBlock(stack, std::max(0, layout_->spacing()));
    // Hidden until its first set widget shows, as the stack.
    block->hide();
    stack->column()->addWidget(block);
    block->column()->activate();
    blocks_.emplace_back(block);
    return block;
}

QWidget* SetBlocks::tail_parent() {
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        if (!*it) continue;
        if ((*it)->column()->count() < per_block_) return it->data();
        break;
    }
    return add_block();
}

SetBlock* SetBlocks::append(QWidget* w) {
    if (!w || !layout_) return nullptr;
    auto* block = qobject_cast<SetBlock*>(tail_parent());
    if (!block) return nullptr;
    hold_column(block);
    // Made under another parent (not the way this list makes them): moved.
    block->column()->addWidget(w);
    return block;
}

bool SetBlocks::replace(QWidget* old, QWidget* fresh) {
    SetBlock* block = block_of(old);
    if (!block || !fresh) return false;
    QVBoxLayout* column = block->column();
    const int at = column->indexOf(old);
    if (at < 0) return false;
    hold_column(block);
    column->insertWidget(at, fresh);
    delete column->takeAt(at + 1);
    return true;
}

int SetBlocks::count() const {
    int n = 0;
    for (const QPointer<SetBlock>& b : blocks_)
        if (b) n += b->column()->count();
    return n;
}

int SetBlocks::index_of(const QWidget* w) const {
    const SetBlock* block = block_of(w);
    if (!block) return -1;
    int before = 0;
    for (const QPointer<SetBlock>& b : blocks_) {
        if (!b) continue;
        if (b == block) {
            const int at = block->column()->indexOf(const_cast<QWidget*>(w));
            return at < 0 ? -1 : before + at;
        }
        before += b->column()->count();
    }
    return -1;
}

QWidget* SetBlocks::widget_at(int index) const {
    if (index < 0) return nullptr;
    for (const QPointer<SetBlock>& b : blocks_) {
        if (!b) continue;
        const int n = b->column()->count();
        if (index < n) return b->column()->itemAt(index)->widget();
        index -= n;
    }
    return nullptr;
}

QRect SetBlocks::geometry_in_host(const QWidget* w) const {
    if (!w) return {};
    const SetBlock* block = block_of(w);
    return block ? w->geometry().translated(block->pos() + block->parentWidget()->pos()) : w->geometry();
}

std::vector<QWidget*> SetBlocks::widgets_near(int top, int bottom) const {
    std::vector<QWidget*> out;
    const auto overlaps = [&](const QRect& g) { return g.y() + g.height() >= top && g.y() <= bottom; };
    for (const QPointer<BlockStack>& s : stacks_) {
        // A hidden stack's or block's sets are all hidden: nothing there to
        // come near.
        if (!s || s->isHidden() || !overlaps(s->geometry())) continue;
        const QVBoxLayout* blocks = s->column();
        for (int i = 0; i < blocks->count(); ++i) {
            const QWidget* b = blocks->itemAt(i)->widget();
            if (!b || b->isHidden() || !overlaps(b->geometry().translated(s->pos()))) continue;
            const QLayout* column = static_cast<const SetBlock*>(b)->column();
            for (int j = 0; j < column->count(); ++j)
                if (QWidget* w = column->itemAt(j)->widget()) out.push_back(w);
        }
    }
    return out;
}

namespace {

// Shows `owner` while a widget of its column is shown, hides it otherwise.
void show_while_any_shown(QWidget* owner, const QLayout* column) {
    bool shown = false;
    for (int i = 0; i < column->count() && !shown; ++i)
        if (const QWidget* w = column->itemAt(i)->widget(); w && !w->isHidden()) shown = true;
    if (shown == owner->isHidden()) owner->setVisible(shown);
}

}  // namespace

void SetBlocks::sync_block(SetBlock* block) {
    if (!block) return;
    show_while_any_shown(block, block->column());
    sync_stack(parent_as<BlockStack>(block));
}

void SetBlocks::sync_stack(BlockStack* stack) {
    if (stack) show_while_any_shown(stack, stack->column());
}

void SetBlocks::sync(const QWidget* w) { sync_block(block_of(w)); }

void SetBlocks::sync_all() {
    for (const QPointer<SetBlock>& b : blocks_) sync_block(b);
}

void SetBlocks::hold(QLayout* column) {
    if (!column || !column->isEnabled()) return;
    column->setEnabled(false);
    held_.emplace_back(column);
}

void SetBlocks::hold_column(SetBlock* block) {
    if (!holding_ || !block) return;
    hold(block->column());
    if (auto* stack = parent_as<BlockStack>(block)) hold(stack->column());
}

SetBlocks::ColumnsHold::ColumnsHold(SetBlocks& blocks) : blocks_(blocks), was_(!blocks.holding_) {
    blocks_.holding_ = true;
}

void SetBlocks::ColumnsHold::release() {
    if (!was_) return;   // an outer hold gives them back
    was_ = false;
    blocks_.holding_ = false;
    std::vector<QPointer<QLayout>> held;
    held.swap(blocks_.held_);
    for (const QPointer<QLayout>& column : held)
        if (column) column->setEnabled(true);
}

void SetBlocks::settle() {
    if (!layout_) return;
    // From the inside out: a column laid out restates its widget's size to
    // the column around it, which then places it at its new size. Nothing
    // for a column held or already laid out.
    for (const QPointer<SetBlock>& b : blocks_)
        if (b) b->column()->activate();
    for (const QPointer<BlockStack>& s : stacks_)
        if (s) s->column()->activate();
    layout_->activate();
}

std::vector<QWidget*> SetBlocks::take_all() {
    std::vector<QWidget*> out;
    QSet<const QWidget*> ours;
    for (const QPointer<SetBlock>& b : blocks_)
        if (b) out.push_back(b);
    for (const QPointer<BlockStack>& s : stacks_)
        if (s) {
            out.push_back(s);
            ours.insert(s);
        }
    blocks_.clear();
    stacks_.clear();
    if (!layout_ || ours.isEmpty()) return out;
    // One pass: removeWidget would scan the whole layout for each.
    bool taken = false;
    for (int i = layout_->count() - 1; i >= 0; --i)
        if (const QWidget* w = layout_->itemAt(i)->widget(); w && ours.contains(w)) {
            delete layout_->takeAt(i);
            taken = true;
        }
    if (taken) layout_->invalidate();
    return out;
}

}  // namespace plx_ui
