/*
 * Scrolls a widget whose content may be taller than Qt lets a widget be, by laying its items out
 * around a movable base. A change of size, style or layout runs sync, which sizes the widget,
 * measures the full height, sets the bar ranges and ends in place; a scroll runs place alone.
 * place picks the base and moves the widget to base - value, so an item keeps its spot on screen
 * when the base moves. The column reports a changed full height through its hook, which leads back
 * to sync. Wheel notches animate the vertical bar's value, so a glide takes the same path as any
 * other scroll.
 */
#include "ui/kit/glide_scroll.h"

#include "ui/services/ui_numbers.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace plx_ui {

// ---- TallColumn -----------------------------------------------------------------------

TallColumn::TallColumn(QWidget* parent) : QVBoxLayout(parent) {}

void TallColumn::set_cap(int cap) {
    cap_ = std::max(1, cap);
    invalidate();
}

// The calls name QVBoxLayout to get past this class's own overrides: those are capped, and a
// capped height would hide that the items overflow. The minimum wins where the hint is smaller.
int TallColumn::natural(int width) const {
    const int hint = hasHeightForWidth() ? QVBoxLayout::heightForWidth(width) : QVBoxLayout::sizeHint().height();
    return std::max(hint, QVBoxLayout::minimumSize().height());
}

// The layout works inside the widget's contents margins, so they come off the width and go back
// onto the height. With margins of 10 on each side and a width of 400 this is natural(380) + 20.
int TallColumn::full_height(int width) const {
    const QWidget* host = parentWidget();
    const QMargins m = host ? host->contentsMargins() : QMargins();
    return natural(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize TallColumn::sizeHint() const {
    QSize s = QVBoxLayout::sizeHint();
    s.setHeight(std::min(s.height(), cap_));
    return s;
}

QSize TallColumn::minimumSize() const {
    QSize s = QVBoxLayout::minimumSize();
    s.setHeight(std::min(s.height(), cap_));
    return s;
}

// A negative answer means the items have no height for width and is passed on as it is.
int TallColumn::heightForWidth(int width) const {
    const int h = QVBoxLayout::heightForWidth(width);
    return h < 0 ? h : std::min(h, cap_);
}

// The box layout does the work while the base is 0 and all items fit; otherwise place_items does,
// since the box layout would squeeze the items into the rectangle.
void TallColumn::setGeometry(const QRect& rect) {
    const int full = natural(rect.width());
    if (base_ == 0 && full <= rect.height()) {
        // The box layout lays out again only for a new rectangle or a
        // change among its items, and the items may stand where the last
        // manual layout put them.
        if (manual_) QLayout::setGeometry(QRect());
        manual_ = false;
        QVBoxLayout::setGeometry(rect);
    } else {
        place_items(rect);
    }
    // The hook runs after the items are placed, and the new height is stored first, so a layout
    // that the hook sets off does not report the same height again. The start value of -1 makes
    // the first layout report.
    if (full != last_full_) {
        last_full_ = full;
        if (hook_) hook_();
    }
}

void TallColumn::place_items(const QRect& rect) {
    // The base class only stores the rectangle, which set_base reads back through geometry().
    QLayout::setGeometry(rect);
    manual_ = true;
    const QMargins m = contentsMargins();
    const int x = rect.x() + m.left();
    const int width = rect.width() - m.left() - m.right();
    const int gap = std::max(0, spacing());
    // With the rectangle's top at 0 and a base of 5,000, an item 5,200 px down the column lands at
    // 200 and one 4,000 px down at -1,000, above the widget's top.
    int y = rect.y() + m.top() - base_;
    bool first = true;
    // As the box layout: hidden widgets take no room, spacing comes between
    // shown items only, and every item has its own height, none squeezed.
    for (int i = 0; i < count(); ++i) {
        QLayoutItem* item = itemAt(i);
        // An empty item without a widget, such as a spacer, goes on: it adds its height but no
        // gap.
        if (!item || (item->isEmpty() && item->widget())) continue;
        if (!item->isEmpty()) {
            if (!first) y += gap;
            first = false;
        }
        const int least = item->minimumSize().height();
        const int hint = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        // The upper bound is raised to the least height because std::clamp needs its bounds in
        // order: a least of 40 with a maximum of 30 gives 40.
        const int h = std::clamp(hint, least, std::max(least, item->maximumSize().height()));
        if (QWidget* w = item->widget()) place_widget(item, w, QRect(x, y, width, h));
        else item->setGeometry(QRect(x, y, width, h));
        y += h;
    }
}

void TallColumn::place_widget(QLayoutItem* item, QWidget* w, const QRect& rect) {
    // QWidgetItem::setGeometry moves a widget that would start above its
    // parent's top down to it, and the items before the base stand there:
    // the widget is placed here, its item's alignment followed.
    QSize s = rect.size().boundedTo(item->maximumSize());
    const Qt::Alignment align = item->alignment();
    // An aligned item shrinks to its hint's width, others take the row's width up to their
    // maximum. In a row of 300 a hint of 100 starts at 200 when right aligned and at 100 when
    // centred.
    if (align & Qt::AlignHorizontal_Mask) s.setWidth(std::min(s.width(), item->sizeHint().width()));
    int x = rect.x();
    // Left and right swap in a right-to-left widget, and no horizontal alignment counts as the
    // leading edge.
    const Qt::Alignment horizontal = QStyle::visualAlignment(w->layoutDirection(), align);
    if (horizontal & Qt::AlignRight) x += rect.width() - s.width();
    else if (!(horizontal & Qt::AlignLeft)) x += (rect.width() - s.width()) / 2;
    w->setGeometry(x, rect.y(), s.width(), s.height());
}

void TallColumn::set_base(int base) {
    base = std::max(0, base);
    if (base == base_) return;
    base_ = base;
    // Laid out now even while a layout waits (the rectangle is forgotten
    // then): the pass reads the positions at once.
    QRect r = geometry();
    if (!r.isValid())
        if (const QWidget* host = parentWidget()) r = host->contentsRect();
    // Without a rectangle the base is only remembered, and the next layout uses it.
    if (!r.isValid()) return;
    QLayout::setGeometry(QRect());
    setGeometry(r);
}

// ---- GlideScrollArea ------------------------------------------------------------------

namespace {

// The least and largest sizes a layout would give the widget (Qt's own rule
// for a scroll area's widget).
QSize least_size(const QWidget* w) {
    // Per axis: an ignored policy gives 0, one that may shrink gives the minimum hint, any other
    // the larger of both hints. With a hint of 200 and a minimum hint of 80, Preferred gives 80
    // and Fixed 200. An explicit minimum is applied last, so it beats the maximum, and the final
    // expandedTo turns an invalid hint of -1 into 0.
    const QSizePolicy policy = w->sizePolicy();
    const QSize hint = w->sizeHint();
    const QSize least = w->minimumSizeHint();
    QSize s(0, 0);
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? least.width()
                                                                        : std::max(hint.width(), least.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? least.height()
                                                                      : std::max(hint.height(), least.height()));
    s = s.boundedTo(w->maximumSize());
    if (w->minimumWidth() > 0) s.setWidth(w->minimumWidth());
    if (w->minimumHeight() > 0) s.setHeight(w->minimumHeight());
    return s.expandedTo(QSize(0, 0));
}

QSize largest_size(const QWidget* w) {
    // An explicit maximum stands. An unlimited one is cut to the hint when the policy has no grow
    // flag, so that such a widget is not stretched over the viewport.
    QSize s = w->maximumSize();
    const QSize hint = w->sizeHint().expandedTo(w->minimumSize());
    const QSizePolicy policy = w->sizePolicy();
    if (s.width() == QWIDGETSIZE_MAX && !(policy.horizontalPolicy() & QSizePolicy::GrowFlag)) s.setWidth(hint.width());
    if (s.height() == QWIDGETSIZE_MAX && !(policy.verticalPolicy() & QSizePolicy::GrowFlag))
        s.setHeight(hint.height());
    return s;
}

}  // namespace

GlideScrollArea::GlideScrollArea(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::NoRole);
    horizontalScrollBar()->setSingleStep(20);
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(20);
    // Arrow, page and drag actions on the bar end a glide. The animation sets the value directly,
    // which triggers no action, so it does not end itself here.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this](int) { cancel(); });
    // The glide's own writes equal its current value and pass the test below. A value cut by a
    // shrunken range differs, so it ends the glide as well.
    connect(bar, &QAbstractSlider::valueChanged, this, [this](int v) {
        // Another part of the program scrolled: the glide gives way.
        if (glide_ && glide_->state() == QAbstractAnimation::Running && glide_->currentValue().toInt() != v) cancel();
    });
}

GlideScrollArea::~GlideScrollArea() {
    // The hook captures this area, while the column lives on until the base destructor deletes the
    // viewport's children.
    if (TallColumn* col = column()) col->on_full_height({});
}

TallColumn* GlideScrollArea::column() const { return widget_ ? dynamic_cast<TallColumn*>(widget_->layout()) : nullptr; }

void GlideScrollArea::setWidget(QWidget* widget) {
    if (!widget || widget == widget_) return;
    // The old column's hook goes before its widget is deleted, so that nothing calls sync during
    // the deletion.
    if (TallColumn* col = column()) col->on_full_height({});
    delete widget_.data();
    widget_ = nullptr;
    // widget_ is null here, so the scrolls these calls cause place nothing.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    if (widget->parentWidget() != viewport()) widget->setParent(viewport());
    // A widget that was never given a size starts from its hint; an explicit size is kept.
    if (!widget->testAttribute(Qt::WA_Resized)) widget->resize(widget->sizeHint());
    widget_ = widget;
    widget->setAutoFillBackground(true);
    widget->installEventFilter(this);
    // The hook goes to the layout the widget has at this moment, so a TallColumn must be set on
    // the widget before this call.
    if (TallColumn* col = column()) col->on_full_height([this] { sync(); });
    sync();
    // setParent hides a widget, so it is shown again, once sync has sized and placed it.
    widget->show();
}

QWidget* GlideScrollArea::takeWidget() {
    QWidget* w = widget_;
    if (!w) return nullptr;
    // The hook and the event filter both lead to sync, so both are taken off. The caller then owns
    // a widget without a parent; the bars keep their ranges and values.
    if (TallColumn* col = column()) col->on_full_height({});
    widget_ = nullptr;
    w->removeEventFilter(this);
    w->setParent(nullptr);
    return w;
}

void GlideScrollArea::setWidgetResizable(bool on) {
    resizable_ = on;
    sync();
}

int GlideScrollArea::content_top() const {
    const TallColumn* col = column();
    // With a value of 9,000,000 and a base of 6,000,000 the viewport's top is at 3,000,000 in the
    // widget.
    return verticalScrollBar()->value() - (col ? col->base() : 0);
}

void GlideScrollArea::sync() {
    // The resize below comes back here through the event filter and the column's hook; the flag
    // turns those calls away until this pass is done.
    if (!widget_ || syncing_) return;
    syncing_ = true;
    QSize p = viewport()->size();
    // p is the viewport as it is now, m the size it would have without the bars that are shown
    // only when needed.
    const QSize m = maximumViewportSize();
    QSize least = least_size(widget_);
    const QSize most = largest_size(widget_);
    if (resizable_) {
        const QLayout* lay = widget_->layout();
        if (lay ? lay->hasHeightForWidth() : widget_->sizePolicy().hasHeightForWidth()) {
            const QSize fit = p.expandedTo(least).boundedTo(most);
            // For a TallColumn this height is capped, so the widget stays within Qt's limit
            // however tall the content is.
            int h = widget_->heightForWidth(fit.width());
            // A height that needs the vertical bar is taken at the width
            // left beside it, or the bar would come and go.
            if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
                const QSize fit_all = m.expandedTo(least).boundedTo(most);
                // With m at 400 by 600 and a bar 15 wide, a height of 700 at width 400 does not
                // fit, so the height is asked for again at 385.
                if (h > fit_all.height()) h = widget_->heightForWidth(fit_all.width() - verticalScrollBar()->sizeHint().width());
            }
            least = QSize(fit.width(), std::max(fit.height(), h));
        }
    }
    // A resizable widget needs no bars when its least size fits into m and its largest covers it.
    // p then takes that size even while bars still show.
    if ((resizable_ && m.expandedTo(least) == m && m.boundedTo(most) == m) ||
        (!resizable_ && m.expandedTo(widget_->size()) == m))
        p = m;   // no bars needed
    if (resizable_) widget_->resize(p.expandedTo(least).boundedTo(most));
    const TallColumn* col = column();
    // Set before the ranges, because a range that cuts the value scrolls at once and place reads
    // full_. A column of 20,000,000 in a widget of 8,000,000 gives 20,000,000, and with a viewport
    // of 600 the bar runs to 19,999,400.
    full_ = col ? std::max(widget_->height(), col->full_height(widget_->width())) : widget_->height();
    horizontalScrollBar()->setRange(0, std::max(0, widget_->width() - p.width()));
    horizontalScrollBar()->setPageStep(p.width());
    verticalScrollBar()->setRange(0, std::max(0, full_ - p.height()));
    verticalScrollBar()->setPageStep(p.height());
    // Needed even when the ranges stay as they were, since no scroll would place the widget then.
    place();
    syncing_ = false;
}

// Works from the bars' absolute values, so it may run at any time and as often as needed.
void GlideScrollArea::place() {
    if (!widget_) return;
    const QRect vp = viewport()->rect();
    const int value = verticalScrollBar()->value();
    int base = 0;
    if (TallColumn* col = column()) {
        base = col->base();
        const int height = widget_->height();
        int want = base;
        if (full_ <= height) {
            // Everything fits again, so base 0 hands the column back to the plain box layout.
            want = 0;
        } else {
            // The base moves a quarter of the widget before the viewport
            // would reach an edge, so a scroll of less never shows one.
            const int margin = height / 4;
            // The viewport's top in the widget's own coordinates. Take a height of 8,000,000, a
            // viewport of 600, full_ 20,000,000, base 0 and value 6,000,000: the viewport's
            // bottom, 6,000,600, passes 6,000,000, so the base becomes 2,000,300 and top
            // 3,999,700, the widget's middle. The tests on base stop the moves once the widget
            // already covers that end of the content.
            const int top = value - base;
            if ((top < margin && base > 0) || (top + vp.height() > height - margin && base + height < full_))
                want = std::clamp(value + vp.height() / 2 - height / 2, 0, full_ - height);
        }
        if (want != base) {
            // The items are laid out for the new base before the widget moves below; one without
            // the other would show them shifted.
            col->set_base(want);
            base = want;
        }
    }
    const Qt::LayoutDirection dir = layoutDirection();
    const QRect scrolled =
        QStyle::visualRect(dir, vp, QRect(QPoint(-horizontalScrollBar()->value(), base - value), widget_->size()));
    // On an axis where the widget is smaller than the viewport it sits at the leading or top edge
    // instead of following the bar.
    const QRect aligned = QStyle::alignedRect(dir, Qt::Alignment(), widget_->size(), vp);
    widget_->move(widget_->width() < vp.width() ? aligned.x() : scrolled.x(),
                  widget_->height() < vp.height() ? aligned.y() : scrolled.y());
}

void GlideScrollArea::ensureWidgetVisible(QWidget* child, int xmargin, int ymargin) {
    if (!widget_ || !child || !widget_->isAncestorOf(child)) return;
    const TallColumn* col = column();
    QRect focus(child->mapTo(widget_.data(), QPoint(0, 0)), child->size());
    // Adding the base turns the widget's y into one on the bar's scale, which the visible
    // rectangle uses too.
    focus.translate(0, col ? col->base() : 0);
    const QRect visible(-widget_->x(), verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    if (visible.contains(focus)) return;
    // The margins count only once a scroll is needed: a child in full view near the edge stays
    // where it is.
    focus.adjust(-xmargin, -ymargin, xmargin, ymargin);
    QScrollBar* h = horizontalScrollBar();
    if (focus.width() > visible.width()) h->setValue(focus.center().x() - visible.width() / 2);
    else if (focus.right() > visible.right()) h->setValue(focus.right() - visible.width() + 1);
    else if (focus.left() < visible.left()) h->setValue(focus.left());
    QScrollBar* v = verticalScrollBar();
    // A child taller than the view is centred. Else, with a view of 600, a child 20 high at 1,000
    // and a margin of 50, the bottom is 1,069 and the value 470, which shows rows 470 to 1,069;
    // the 1 is there because QRect's bottom is its last row.
    if (focus.height() > visible.height()) v->setValue(focus.center().y() - visible.height() / 2);
    else if (focus.bottom() > visible.bottom()) v->setValue(focus.bottom() - visible.height() + 1);
    else if (focus.top() < visible.top()) v->setValue(focus.top());
}

QSize GlideScrollArea::sizeHint() const {
    const int f = 2 * frameWidth();
    QSize s(f, f);
    // Sizes are counted in font heights: at 16 px the hint is at most 576 by 384, and 192 by 128
    // plus the frame without a widget.
    const int h = fontMetrics().height();
    if (widget_) s += resizable_ ? widget_->sizeHint() : widget_->size();
    else s += QSize(12 * h, 8 * h);
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s.rheight() += horizontalScrollBar()->sizeHint().height();
    return s.boundedTo(QSize(36 * h, 24 * h));
}

bool GlideScrollArea::event(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutRequest) sync();
    return QAbstractScrollArea::event(event);
}

bool GlideScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // Catches a resize made by other code, which changes the ranges; the ones sync makes itself
    // are turned away there.
    if (watched == widget_ && event->type() == QEvent::Resize) sync();
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool GlideScrollArea::viewportEvent(QEvent* event) {
    // The widget is the viewport's child, so a change of its size hint arrives as a layout request
    // to the viewport.
    if (event->type() == QEvent::LayoutRequest) sync();
    return QAbstractScrollArea::viewportEvent(event);
}

void GlideScrollArea::resizeEvent(QResizeEvent*) { sync(); }

// The deltas are not used, since the base may move along with the value.
void GlideScrollArea::scrollContentsBy(int, int) { place(); }

bool GlideScrollArea::focusNextPrevChild(bool next) {
    if (!QWidget::focusNextPrevChild(next)) return false;
    if (QWidget* focus = focusWidget()) ensureWidgetVisible(focus);
    return true;
}

void GlideScrollArea::cancel() {
    // An animation stopped midway does not emit finished, so the pending target is reset by hand.
    if (glide_) glide_->stop();
    pending_.reset();
}

void GlideScrollArea::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // Sideways scrolls, wheel turns with a modifier key and reduced motion get Qt's own handling,
    // without a glide.
    if (dy == 0 || event->modifiers() != Qt::NoModifier || REDUCE_MOTION().get()) {
        cancel();
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // One notch is 120 units: with 3 lines and a single step of 20 it moves 60 px. Turning down
    // gives a negative dy and so a larger target.
    const int step = static_cast<int>(std::lround(dy / 120.0 * QApplication::wheelScrollLines() * bar->singleStep()));
    // Notches add up on the target, not on the moving bar: a second notch at bar value 30 with 60
    // pending aims at 120.
    const int base = pending_.value_or(bar->value());
    const int target = std::clamp(base - step, bar->minimum(), bar->maximum());
    // The target cannot move further, so the glide stops where it is and Qt handles the event.
    if (target == base) {
        cancel();
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    if (!glide_) {
        glide_ = new QPropertyAnimation(bar, "value", this);
        glide_->setEasingCurve(EASE_MOVE());
        connect(glide_, &QAbstractAnimation::finished, this, [this] { pending_.reset(); });
    }
    // Each notch restarts the glide from where the bar stands now, so the motion has no jump. The
    // stop leaves pending_ alone, and the new target replaces it.
    glide_->stop();
    glide_->setDuration(M_GLIDE_MS);
    glide_->setStartValue(bar->value());
    glide_->setEndValue(target);
    pending_ = target;
    glide_->start();
    event->accept();
}

}  // namespace plx_ui
