#pragma once
// The results' scroll area and the column its widget lays out with.
//
// Qt caps a widget's height at 16,777,215 px, and a large result passes it
// (about 48,000 sets of tiles). TallColumn lays its items out at their own
// heights however short its widget is, moved up by a base, and reports a
// size no taller than its cap; its full height is asked for apart.
// GlideScrollArea scrolls over that full height: its widget stands at
// base - value, and it moves the base when the viewport nears the widget's
// top or bottom edge. A column within its cap has base 0 and is laid out as
// a plain QVBoxLayout would.
//
// The area's wheel notches glide 180 ms on the ease-move curve and add up on
// the pending target. GUI thread only.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <functional>
#include <optional>


namespace plx_ui {

class TallColumn : public QVBoxLayout {
public:
    // Half Qt's largest height: the viewport and the margin for moving the
    // base fit within it.
    static constexpr int CAP = 8'000'000;

    explicit TallColumn(QWidget* parent = nullptr);

    int cap() const { return cap_; }
    void set_cap(int cap);
    // The height the column's widget needs at `width` (the widget's, margins
    // included) with every item at its own height, uncapped.
    int full_height(int width) const;
    int base() const { return base_; }
    // Moves the items up by `base` and lays them out again now.
    void set_base(int base);
    // Called after a layout that changed the full height.
    void on_full_height(std::function<void()> hook) { hook_ = std::move(hook); }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    // The layout's own height at its own width, uncapped.
    int natural(int width) const;
    void place_items(const QRect& rect);
    static void place_widget(QLayoutItem* item, QWidget* w, const QRect& rect);

    int cap_ = CAP;
    int base_ = 0;
    int last_full_ = -1;
    bool manual_ = false;   // the items stand where place_items put them
    std::function<void()> hook_;
};

class GlideScrollArea : public QAbstractScrollArea {
public:
    explicit GlideScrollArea(QWidget* parent = nullptr);
    ~GlideScrollArea() override;

    // Takes `widget` into the viewport (an earlier one is deleted) and fills
    // its background.
    void setWidget(QWidget* widget);
    QWidget* widget() const { return widget_; }
    // Gives the widget back, out of the viewport, and forgets it.
    QWidget* takeWidget();
    // Resizable: the widget takes the viewport's width and at least its
    // height, within its own least and largest sizes.
    void setWidgetResizable(bool on);
    bool widgetResizable() const { return resizable_; }
    // Scrolls the least that shows `child` with the margins.
    void ensureWidgetVisible(QWidget* child, int xmargin = 50, int ymargin = 50);
    // The widget's own y at the viewport's top.
    int content_top() const;
    // The widget's column when it is a TallColumn.
    TallColumn* column() const;

    QPropertyAnimation* glide() const { return glide_; }
    std::optional<int> pending() const { return pending_; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Sizes the widget, sets the ranges and places the widget.
    void sync();
    // Moves the base when the viewport nears the widget's edge, then the
    // widget.
    void place();
    void cancel();

    QPointer<QWidget> widget_;
    bool resizable_ = false;
    bool syncing_ = false;
    int full_ = 0;
    QPointer<QPropertyAnimation> glide_;
    std::optional<int> pending_;
};

}  // namespace plx_ui
