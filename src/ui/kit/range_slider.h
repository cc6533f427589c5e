#pragma once
// The two-knob slider of a file-size range. Knob positions 0..1000 map on a
// logarithmic scale from 1 KiB to 5 GiB, snapped to round sizes (1, 1.5, 2,
// 3, 5, 7.5 times a power of ten in KiB, MiB or GiB); the track's two ends
// mean no limit (size 0). Sizes are 64-bit throughout: 5 GiB does not fit
// in 32 bits. GUI thread only; the class operations are safe anywhere.

#include <QWidget>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace plx_ui {

class KitRangeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int STEPS = 1000;
    static constexpr qint64 SPAN_LO = 1024;
    static constexpr qint64 SPAN_HI = 5'368'709'120;
    static constexpr int KNOB = 16;
    static constexpr int TRACK = 6;
    static constexpr int ROW_H = 22;
    static constexpr int ARROW = 10;
    static constexpr int PAGE = 100;

    enum class Knob { low, high, none };

    KitRangeSlider(const QString& lo_text, const QString& hi_text, QWidget* parent = nullptr);

    // The sizes every knob snaps to, ascending (41 of them); built once.
    static const std::vector<qint64>& stops();
    // 0 (no limit) at or beyond either end, else the round size there.
    static qint64 pos_to_bytes(int position);
    // No value, 0 or less: the knob's own open end (1000 high, 0 low); else
    // the position of the size clamped into the span, 1..999.
    static int bytes_to_pos(std::optional<qint64> bytes, bool high);

    // The sizes at the two knobs.
    std::pair<qint64, qint64> values() const;
    // Seats both knobs (low ≤ high, or 0 for an open end); emits nothing.
    void set_bytes(qint64 low, qint64 high);

    int low_pos() const { return low_; }
    int high_pos() const { return high_; }
    Knob active() const { return active_; }
    QLabel* lo_end() const { return lo_end_; }
    QLabel* hi_end() const { return hi_end_; }

    // The track's rectangle, the x of a position and the position under an
    // x. Mirrored in a right-to-left layout, like the end labels under it.
    QRectF track_rect() const;
    double x_of(int position) const;
    int pos_at(double x) const;

signals:
    void rangeChanged(qint64 low, qint64 high);
    void rangeCommitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void move_active(int position);

    int low_ = 0;
    int high_ = STEPS;
    Knob active_ = Knob::low;
    Knob dragged_ = Knob::none;
    QLabel* lo_end_;
    QLabel* hi_end_;
};

}  // namespace plx_ui
