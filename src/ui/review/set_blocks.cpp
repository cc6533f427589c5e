#include "ui/review/set_blocks.h"

#include <QSet>

#include <algorithm>

namespace plx_ui {

SetBlock::SetBlock(QWidget* host, int spacing) : QWidget(host), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    // The same gap between two sets inside a block as between two blocks.
    column_->setSpacing(spacing);
}

void SetBlocks::attach(QVBoxLayout* layout) {
    if (layout == layout_) return;
    layout_ = layout;
    blocks_.clear();
}

SetBlock* SetBlocks::block_of(const QWidget* w) const {
    if (!w || !layout_) return nullptr;
    auto* block = qobject_cast<SetBlock*>(w->parentWidget());
    return block && block->parentWidget() == layout_->parentWidget() ? block : nullptr;
}

SetBlock* SetBlocks::add_block() {
    QWidget* host = layout_ ? layout_->parentWidget() : nullptr;
    if (!host) return nullptr;
    blocks_.erase(std::remove_if(blocks_.begin(), blocks_.end(), [](const QPointer<SetBlock>& b) { return b.isNull(); }),
                  blocks_.end());
    auto* block = new SetBlock(host, std::max(0, layout_->spacing()));
    // Out of sight until its first set widget shows: an empty block would
    // still take the list's spacing.
    block->hide();
    // Right after the last block; the first one before the closing stretch.
    int at = -1;
    if (!blocks_.empty())
        if (const int last = layout_->indexOf(blocks_.back().data()); last >= 0) at = last + 1;
    if (at < 0) at = std::max(0, layout_->count() - 1);
    layout_->insertWidget(at, block);
    // Laid out once, so that a change of its column asks for a layout.
    block->column()->activate();
    blocks_.emplace_back(block);
    return block;
}

QWidget* SetBlocks::tail_parent() {
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        if (!*it) continue;
        if ((*it)->column()->count() < SETS_PER_BLOCK) return it->data();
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
    return block ? w->geometry().translated(block->pos()) : w->geometry();
}

std::vector<QWidget*> SetBlocks::widgets_near(int top, int bottom) const {
    std::vector<QWidget*> out;
    for (const QPointer<SetBlock>& b : blocks_) {
        // A hidden block's sets are all hidden: nothing there to come near.
        if (!b || b->isHidden()) continue;
        const QRect g = b->geometry();
        if (g.y() + g.height() < top || g.y() > bottom) continue;
        const QVBoxLayout* column = b->column();
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* w = column->itemAt(i)->widget()) out.push_back(w);
    }
    return out;
}

void SetBlocks::sync_block(SetBlock* block) {
    if (!block) return;
    bool shown = false;
    const QVBoxLayout* column = block->column();
    for (int i = 0; i < column->count() && !shown; ++i)
        if (const QWidget* w = column->itemAt(i)->widget(); w && !w->isHidden()) shown = true;
    if (shown == block->isHidden()) block->setVisible(shown);
}

void SetBlocks::sync(const QWidget* w) { sync_block(block_of(w)); }

void SetBlocks::sync_all() {
    for (const QPointer<SetBlock>& b : blocks_) sync_block(b);
}

void SetBlocks::hold_column(SetBlock* block) {
    if (!holding_ || !block || !block->column()->isEnabled()) return;
    block->column()->setEnabled(false);
    held_.emplace_back(block);
}

SetBlocks::ColumnsHold::ColumnsHold(SetBlocks& blocks) : blocks_(blocks), was_(!blocks.holding_) {
    blocks_.holding_ = true;
}

void SetBlocks::ColumnsHold::release() {
    if (!was_) return;   // an outer hold gives them back
    was_ = false;
    blocks_.holding_ = false;
    std::vector<QPointer<SetBlock>> held;
    held.swap(blocks_.held_);
    for (const QPointer<SetBlock>& b : held)
        if (b) b->column()->setEnabled(true);
}

void SetBlocks::settle() {
    if (!layout_) return;
    layout_->activate();   // nothing when held or already laid out
    for (const QPointer<SetBlock>& b : blocks_)
        if (b) b->column()->activate();
}

std::vector<QWidget*> SetBlocks::take_all() {
    std::vector<QWidget*> out;
    QSet<const QWidget*> ours;
    for (const QPointer<SetBlock>& b : blocks_)
        if (b) {
            out.push_back(b);
            ours.insert(b);
        }
    blocks_.clear();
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
