/*
 * Paints a bar chart and a donut chart from rows prepared once in their constructors. Unusable
 * values are dropped or zeroed there, and the scale (the largest bar, the total) is fixed there
 * too, so the paint handlers can divide without checking each row. Geometry is worked out anew on
 * each paint from the current size. The donut mirrors its layout itself for right-to-left
 * interfaces and marks its alignments absolute, so that Qt does not swap the sides a second time.
 */
#include "ui/kit/charts.h"

#include "core/display_format.h"
#include "i18n/i18n.h"
#include "ui/theme/colours.h"
#include "ui/theme/live_palette.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_theme::Token;

namespace {

QColor with_alpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// Sets Left for Right and Right for Left, keeping the other flags.
Qt::Alignment mirrored(Qt::Alignment align) {
    // This mask includes AlignAbsolute, so the flag is dropped with the rest and has to be put
    // back at the end.
    const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
    Qt::Alignment out = align & ~Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignLeft) out |= Qt::AlignRight;
    else if (horizontal & Qt::AlignRight) out |= Qt::AlignLeft;
    else out |= horizontal;
    // Without the absolute flag Qt would swap Left and Right again for right-to-left text and undo
    // the mirroring.
    return out | Qt::AlignAbsolute;
}

}  // namespace

QString _share_text(double value, double total) {
    // Written as negated comparisons so that NaN also ends here, as does a zero total before the
    // division.
    if (!(total > 0.0) || !(value > 0.0)) return QStringLiteral("0%");
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double pct = std::nearbyint(100.0 * value / total);
    // A share that exists never reads as nothing, and an incomplete one never as the whole: 0.3 of
    // 100 gives "<1%", 99.7 gives ">99%". Halves go to the even side, so 12.5 reads "12%".
    if (pct == 0.0) return QStringLiteral("<1%");
    if (pct == 100.0 && value < total) return QStringLiteral(">99%");
    return QString::number(static_cast<long long>(pct)) + QLatin1Char('%');
}

// ---- BarChart -------------------------------------------------------------------------

BarChart::BarChart(std::vector<Row> rows, const QColor& accent, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), accent_(accent) {
    double largest = 0.0;
    for (Row& row : rows_) {
        if (!(row.value > 0.0)) row.value = 0.0;   // negative and NaN draw as nothing
        largest = std::max(largest, row.value);
    }
    // With no positive value the divisor becomes 1, which keeps the bar width defined.
    largest_ = largest > 0.0 ? largest : 1.0;
    // Room for 48 px per row plus margins: three rows ask for 156, none or one for 60.
    setMinimumHeight(std::max(60, 48 * static_cast<int>(rows_.size()) + 12));
}

// A third of the width until the cap takes over at 540: 300 gives 100, 600 gives 180.
int BarChart::label_column(int width) { return std::min(180, width / 3); }

void BarChart::paintEvent(QPaintEvent*) {
    if (rows_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Each label reads in its own direction (a folder name stays left to
    // right in a right-to-left interface); the geometry is set apart from it.
    p.setLayoutDirection(Qt::LayoutDirectionAuto);
    const int label_w = label_column(width());
    // Leaves 6 px on either side of the track: at width 600 the label takes 180 and the track runs
    // from 186 to 594.
    const int area = width() - label_w - 12;
    const QColor text(_pal(Token::text)), dim(_pal(Token::text_dim));
    const QFont font = p.font();
    QFont small = font;
    // pointSizeF is -1 for a font set in pixels; that case gets 7 points, the same floor as the
    // reduced size.
    small.setPointSizeF(font.pointSizeF() > 0 ? std::max(7.0, font.pointSizeF() - 1.0) : 7.0);
    int y = 6;
    for (const Row& row : rows_) {
        // The largest row fills the track and the rest are in proportion: 50 against 200 on a 408
        // px track gives 102. Even a zero row keeps a stub of MIN_BAR.
        const int bar = std::max(MIN_BAR, static_cast<int>(area * row.value / largest_));
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(accent_, 40 / 255.0));
        p.drawRoundedRect(QRectF(label_w + 6, y + 8, area, 20), 10, 10);
        p.setBrush(accent_);
        p.drawRoundedRect(QRectF(label_w + 6, y + 8, bar, 20), 10, 10);

        p.setPen(text);
        // Must come before the label is shortened, because the painter's metrics follow its
        // current font and the previous row ended with other settings.
        p.setFont(font);
        p.drawText(QRect(0, y + 6, label_w - 6, 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute,
                   p.fontMetrics().elidedText(row.label, Qt::ElideMiddle, label_w - 6));
        p.setPen(dim);
        p.setFont(small);
        p.drawText(QRect(0, y + 22, label_w - 6, 14), Qt::AlignLeft | Qt::AlignTop | Qt::AlignAbsolute,
                   p.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, label_w - 6));
        p.setFont(font);
        y += ROW_STEP;
    }
}

// ---- DonutChart -----------------------------------------------------------------------

DonutChart::DonutChart(const std::vector<Slice>& slices, QWidget* parent) : QWidget(parent) {
    std::vector<Slice> kept;
    for (const Slice& s : slices)
        if (s.second > 0) kept.push_back(s);
    // Stable, so slices of equal size keep the order the caller gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const Slice& a, const Slice& b) { return a.second > b.second; });
    qint64 rest = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i < MAX) rows_.push_back(kept[i]);
        else rest += kept[i].second;
    }
    // Added after sorting, so it stays last even when its sum exceeds the rows above it. With MAX
    // + 3 slices the last three merge into this one row.
    if (kept.size() > MAX) rows_.emplace_back(plx_i18n::trt(QStringLiteral("Other")), rest);
    // Because the merged row carries the remainder, the total still covers every positive slice.
    for (const Slice& s : rows_) total_ += s.second;
    setMinimumHeight(std::max(160, 24 + 20 * static_cast<int>(rows_.size())));
}

QRect DonutChart::ring_rect() const {
    // Can be zero or negative when the widget is 16 px high or less; paintEvent gives up in that
    // case.
    const int side = std::min(height() - 16, 140);
    const int x = isRightToLeft() ? width() - 8 - side : 8;
    return {x, 8, side, side};
}

DonutChart::KeyRow DonutChart::key_row_rects(const QRect& ring, int y) const {
    if (isRightToLeft()) {
        const int swatch_left = ring.left() - KEY_GAP - SWATCH;
        return {QRect(swatch_left, y + 3, SWATCH, SWATCH), QRect(KEY_PAD, y, std::max(10, swatch_left - 6 - KEY_PAD), 18),
                Qt::AlignRight | Qt::AlignAbsolute};
    }
    // QRect::right() is the last pixel inside, so the 1 steps past it: a 140 px ring at x = 8 has
    // right() 147 and the gap starts at 148.
    const int swatch_left = ring.right() + 1 + KEY_GAP;
    const int text_left = swatch_left + SWATCH + 6;
    return {QRect(swatch_left, y + 3, SWATCH, SWATCH), QRect(text_left, y, std::max(10, width() - KEY_PAD - text_left), 18),
            Qt::AlignLeft | Qt::AlignAbsolute};
}

std::array<DonutChart::KeyColumn, 3> DonutChart::key_columns(const QRect& text, int label_w, int pct_w, int size_w) const {
    const QRect label(text.left(), text.top(), label_w, text.height());
    const QRect pct(label.left() + label_w + COLUMN_GAP, text.top(), pct_w, text.height());
    const QRect size(pct.left() + pct_w + COLUMN_GAP, text.top(), size_w, text.height());
    const Qt::Alignment v = Qt::AlignVCenter | Qt::AlignAbsolute;
    std::array<KeyColumn, 3> out{{{label, Qt::AlignLeft | v}, {pct, Qt::AlignRight | v}, {size, Qt::AlignRight | v}}};
    if (isRightToLeft())
        for (KeyColumn& c : out) {
            // Reflects the column within the text area, again with inclusive edges: in an area
            // from 0 to 99, a column at 0 to 39 moves to 60 to 99.
            c.first.moveLeft(text.left() + text.right() - c.first.right());
            c.second = mirrored(c.second);
        }
    return out;
}

void DonutChart::paintEvent(QPaintEvent*) {
    if (rows_.empty() || total_ <= 0) return;
    const QRect ring = ring_rect();
    if (ring.width() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(Qt::LayoutDirectionAuto);
    const QColor accent(_pal(Token::accent));
    p.setPen(Qt::NoPen);
    // Twelve o'clock in Qt's sixteenths of a degree; the negative spans run clockwise from there.
    // A quarter of the total spans 1440 of the 5760 in a full turn.
    int start = 90 * 16;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Each span is rounded on its own, to sixteenths of a degree.
        const int span = static_cast<int>(std::nearbyint(360.0 * double(rows_[i].second) / double(total_) * 16.0));
        p.setBrush(with_alpha(accent, alpha_of(static_cast<int>(i))));
        p.drawPie(ring, start, -span);
        start -= span;
    }
    // The hole is not cut out but covered with a disc in the card colour, so it must be painted
    // after the slices and before the total.
    p.setBrush(QColor(_pal(Token::card)));
    p.drawEllipse(ring.adjusted(RING, RING, -RING, -RING));
    p.setPen(QColor(_pal(Token::text)));
    p.drawText(ring, Qt::AlignCenter, plx_const::human_size(total_));

    const KeyRow key = key_row_rects(ring, 10);
    const QFontMetrics fm = p.fontMetrics();
    // Measured over all rows before any is drawn, so that the three columns line up from row to
    // row.
    int widest_label = 0, widest_pct = 0, widest_size = 0;
    for (const Slice& s : rows_) {
        widest_label = std::max(widest_label, fm.horizontalAdvance(s.first));
        widest_pct = std::max(widest_pct, fm.horizontalAdvance(pct_text(double(s.second), double(total_))));
        widest_size = std::max(widest_size, fm.horizontalAdvance(plx_const::human_size(s.second)));
    }
    // The label column gives way first: with 200 px of text area, 30 for the percentage and 50 for
    // the size, it gets at most 96. Its floor is 20, and longer names are shortened in the middle.
    const int label_w = std::max(20, std::min(widest_label, key.text.width() - widest_pct - widest_size - 24));
    const QColor dim(_pal(Token::text_dim));
    int y = 10;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const double alpha = alpha_of(static_cast<int>(i));
        p.setBrush(with_alpha(accent, alpha));
        p.setPen(QPen(with_alpha(accent, std::min(1.0, alpha + 0.3)), 1));
        p.drawRoundedRect(QRectF(key.swatch.left(), y + 3, SWATCH, SWATCH), 3, 3);
        p.setPen(dim);
        // The rectangles were worked out once for the first row; only their vertical position
        // changes here.
        const QRect text = key.text.translated(0, y - key.text.top());
        const auto columns = key_columns(text, label_w, widest_pct, widest_size);
        const QString texts[] = {rows_[i].first, pct_text(double(rows_[i].second), double(total_)),
                                 plx_const::human_size(rows_[i].second)};
        for (std::size_t c = 0; c < columns.size(); ++c)
            p.drawText(columns[c].first, static_cast<int>(columns[c].second),
                       fm.elidedText(texts[c], Qt::ElideMiddle, columns[c].first.width() + 2));
        y += 20;
    }
}

}  // namespace plx_ui
