#pragma once
// LayoutHold: holds the results layout while cards and spacers come and go.
// Showing a widget whose parent is shown activates the parent's layout at
// once, and with thousands of slots in it every show would lay out the whole
// list; held, the list is laid out once when the scope ends (also on a
// throw) or at release().
//
// GUI thread only.

#include <QLayout>
#include <QPointer>

namespace plx_ui {

class LayoutHold {
public:
    explicit LayoutHold(QLayout* layout) : layout_(layout), was_(layout && layout->isEnabled()) {
        if (was_) layout_->setEnabled(false);
    }
    ~LayoutHold() { release(); }
    // Gives the layout back and lays the list out now, once, unless nothing
    // moved.
    void release(bool moved = true) {
        if (!was_ || !layout_) return;
        was_ = false;
        layout_->setEnabled(true);
        if (!moved) return;
        layout_->invalidate();
        layout_->activate();
    }
    // Gives the layout back and leaves laying the list out to the next turn
    // of the event loop.
    void release_later() {
        if (!was_ || !layout_) return;
        was_ = false;
        layout_->setEnabled(true);
        layout_->invalidate();
    }
    LayoutHold(const LayoutHold&) = delete;
    LayoutHold& operator=(const LayoutHold&) = delete;

private:
    QPointer<QLayout> layout_;
    bool was_;
};

}  // namespace plx_ui
