#pragma once
// Two small painted charts of the library views and their share text: bars
// per item with a label column, and a ring of up to five slices plus
// "Other" with a legend (mirrored in a right-to-left layout). Colours come
// from the live palette at paint time. GUI thread only.

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <array>
#include <utility>
#include <vector>

namespace plx_ui {

// The whole percent of value in total, halves to even; "0%" when either is
// 0 or less, "<1%" for a share that rounds to 0, ">99%" for less than all
// that rounds to 100.
QString _share_text(double value, double total);

// Horizontal bars, one 44 px row per item: label and smaller subtitle in a
// left column, a rounded bar over a faint full-width track. Not mirrored.
class BarChart : public QWidget {
public:
    struct Row {
        QString label;
        double value = 0.0;   // not negative
        QString subtitle;
    };
    static constexpr int ROW_STEP = 44;
    static constexpr int MIN_BAR = 2;

    BarChart(std::vector<Row> rows, const QColor& accent, QWidget* parent = nullptr);

    // min(180, width / 3): the label column of a chart this wide.
    static int label_column(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Row> rows_;
    QColor accent_;
    double largest_ = 1.0;
};

// A ring of slices in the accent colour at falling opacity (the five largest
// and the sum of the rest as "Other"), the total in the hole, and a legend
// of swatch, label, share and size beside it.
class DonutChart : public QWidget {
public:
    static constexpr int MAX = 5;
    static constexpr int RING = 24;
    static constexpr double FADE = 0.15;
    static constexpr int SWATCH = 12;
    static constexpr int KEY_GAP = 18;
    static constexpr int KEY_PAD = 12;
    static constexpr int COLUMN_GAP = 12;

    using Slice = std::pair<QString, qint64>;
    struct KeyRow {
        QRect swatch;
        QRect text;
        Qt::Alignment align;
    };
    using KeyColumn = std::pair<QRect, Qt::Alignment>;

    explicit DonutChart(const std::vector<Slice>& slices, QWidget* parent = nullptr);

    static double alpha_of(int i) { return 1.0 - FADE * i; }
    static QString pct_text(double value, double total) { return _share_text(value, total); }

    // The ring's square for the current size and layout direction.
    QRect ring_rect() const;
    // The swatch and text rectangles of a legend row whose top is y.
    KeyRow key_row_rects(const QRect& ring, int y) const;
    // The label, share and size columns inside a legend row's text rectangle.
    std::array<KeyColumn, 3> key_columns(const QRect& text, int label_w, int pct_w, int size_w) const;

    const std::vector<Slice>& rows() const { return rows_; }
    qint64 total() const { return total_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Slice> rows_;
    qint64 total_ = 0;
};

}  // namespace plx_ui
