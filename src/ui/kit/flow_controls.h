#pragma once
// Layout and motion blocks: the wrapping flow layout, the minutes chooser,
// the scan progress bar that eases forward under a pulsing cap and the
// sideways chip scroller (the results' gliding area is in glide_scroll.h).
// Every motion asks the reduce-motion switch when it acts. GUI thread only.

#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <span>
#include <vector>

class QAbstractButton;
class QButtonGroup;

namespace plx_ui {

// Items in rows, wrapping at the width; with justify the first row's slack
// widens the one gap used on every row, so equal items line up in columns.
// Owns its items; takeAt hands one back.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 12, bool justify = false);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int pass(const QRect& rect, bool measuring) const;

    std::vector<QLayoutItem*> items_;
    bool justify_;
};

// One checkable button per minute value, then "min"; emits valueChanged when
// the user checks another value.
class MinutesChoice : public QWidget {
    Q_OBJECT
public:
    MinutesChoice(std::vector<int> values, int fallback = 15, QWidget* parent = nullptr);
    // The usual folder-watch steps with 15 as the default.
    explicit MinutesChoice(QWidget* parent = nullptr);

    int value() const;
    // Checks the nearest value (the first of equally near ones).
    void setValue(int v);
    // A text that is no whole number checks the default.
    void setValue(const QString& text);
    // On the control and on every button.
    void setToolTip(const QString& text);

    QAbstractButton* button(int value) const;

signals:
    void valueChanged(int value);

private:
    std::vector<int> values_;
    int default_;
    QButtonGroup* group_;
    std::map<int, QAbstractButton*> buttons_;
};

// The scan's bar: rises with a 300 ms cubic ease, marks its leading edge with
// a pulsing cap and halo, and shows a sweeping striped block while its range
// is empty. Its clock (monotonic seconds) is injectable for tests.
class ScanProgressBar : public QProgressBar {
public:
    static constexpr int CAP_W = 3;
    static constexpr int HALO_W = 9;
    static constexpr int EASE_MS = 300;
    static constexpr int EASE_TICK_MS = 33;
    static constexpr double INDET_W = 0.38;
    static constexpr double INDET_TRAVEL = 0.62;
    static constexpr int INDET_MS = 1700;
    static constexpr int STRIPE_PX = 14;
    static constexpr int STRIPE_MS = 800;
    static constexpr int PULSE_MS = 90;

    using Clock = std::function<double()>;
    explicit ScanProgressBar(QWidget* parent = nullptr, Clock clock = {});

    void setRange(int minimum, int maximum);
    void setValue(int value);
    // The value being eased to while easing, else the value.
    int target_value() const;

    bool easing() const { return ease_.isActive(); }
    bool pulsing() const { return pulse_.isActive(); }
    // One easing tick now (the timer calls it every 33 ms).
    void ease_tick();
    // The left edge of the busy block at this moment, and its width.
    std::pair<double, double> sweep_block() const;
    // The pulse level at this moment, 0.44 to 1.
    double pulse_level() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish_ease();
    double since_pulse() const;
    void paint_sweep(class QPainter& p);

    Clock clock_;
    QTimer pulse_;
    QTimer ease_;
    double pulse_start_ = 0.0;
    double ease_from_ = 0.0;
    int ease_to_ = 0;
    double ease_start_ = 0.0;
    double shown_ = 0.0;   // the value the bar stands at, fractions included
    bool rescaled_ = true;
};

// The detect bar's chip scroller: wheel turns scroll sideways, and every
// resize calls the hook while its owner lives.
class ChipScrollArea : public QScrollArea {
public:
    explicit ChipScrollArea(QWidget* parent = nullptr);
    // The hook runs only while `owner` exists; the scroller does not keep it alive.
    void set_resize_hook(QObject* owner, std::function<void()> hook);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointer<QObject> hook_owner_;
    std::function<void()> hook_;
};

}  // namespace plx_ui
