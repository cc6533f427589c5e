/*
 * Lays out a strip of equally wide tabs with a pill that slides over the chosen one, and computes
 * sizes for a second kind of tabs. Each name exists twice: in a base row and in a copy row inside
 * the pill, which clips it, so the copy's look shows only where the pill is. span_of is the one
 * source of tab positions for drawing, pill and mouse. Presses and keys go through set_index;
 * place lays everything out again after a resize or font change. The closing functions are
 * independent of the widget.
 */
#include "ui/kit/panel_tabs.h"

#include "i18n/i18n.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/motion.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

// Plain text keeps a name with markup characters from being read as rich text.
QLabel* tab_label(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

PanelTabs::PanelTabs(const QStringList& names, QWidget* parent) : QWidget(parent), names_(names) {
    setObjectName(QStringLiteral("PanelTabs"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(H);

    base_row_ = new QWidget(this);
    base_row_->setObjectName(QStringLiteral("PanelTabRow"));
    pill_ = new QWidget(this);
    pill_->setObjectName(QStringLiteral("PanelPill"));
    pill_->setAttribute(Qt::WA_StyledBackground, true);
    // The pill lies over the labels, so it must let the mouse through for presses to reach the
    // strip's own handler.
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    pill_->raise();
    copy_row_ = new QWidget(pill_);
    copy_row_->setObjectName(QStringLiteral("PanelTabRow"));
    copy_row_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    for (qsizetype i = 0; i < names_.size(); ++i) {
        base_labels_.push_back(tab_label(QStringLiteral("PanelTab"), base_row_));
        pill_labels_.push_back(tab_label(QStringLiteral("PanelTabOn"), copy_row_));
    }
    place();
}

// Rounds the shared borders and not the widths, so each span ends where the next begins. An inner
// width of 100 for 3 tabs has borders 0, 33, 67 and 100, thus widths 33, 34 and 33. No tabs give
// width 0 before any division.
std::pair<int, int> PanelTabs::span_of(int i, int n, int width) {
    if (n <= 0) return {PAD, 0};
    const double inner = std::max(0, width - 2 * PAD);
    // nearbyint rounds halves to even in the default rounding mode.
    const int x0 = PAD + int(std::nearbyint(i * inner / n));
    const int x1 = PAD + int(std::nearbyint((i + 1) * inner / n));
    return {x0, std::max(0, x1 - x0)};
}

int PanelTabs::natural_width() const {
    if (names_.isEmpty()) return 0;
    // Measured in the sheet's font for the tabs, also before the strip is first shown.
    ensurePolished();
    // The advance rounded up: the labels elide by the exact advance, which
    // the whole-pixel one may undercut.
    const QFontMetricsF metrics(base_labels_.front()->font());
    int widest = 0;
    for (const QString& name : names_) widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(name))));
    // The tabs are equally wide, so the widest name counts for each. The 2 matches the 2 pixels
    // place() holds back when eliding: widest 55 with two tabs gives 114 plus both insets.
    return int(names_.size()) * (widest + 2) + 2 * PAD;
}

QRect PanelTabs::target() const {
    const auto [x, w] = span_of(index_, int(names_.size()), width());
    return {x, PAD, w, std::max(0, height() - 2 * PAD)};
}

// The copy row's position counts from the pill, so it is shifted back by the pill's offset and
// stays exactly over the base row. With the pill at PAD + 30 it goes to -30.
void PanelTabs::align_copy() {
    copy_row_->move(PAD - pill_->x(), 0);
}

void PanelTabs::place() {
    const int n = int(names_.size());
    const int h = std::max(0, height() - 2 * PAD);
    const int inner = std::max(0, width() - 2 * PAD);
    base_row_->setGeometry(PAD, PAD, inner, h);
    copy_row_->resize(inner, h);
    for (int i = 0; i < n; ++i) {
        const auto [x, w] = span_of(i, n, width());
        for (QLabel* l : {base_labels_[i], pill_labels_[i]}) {
            // Spans count from the strip's edge but the labels from their row, which itself starts
            // at PAD.
            l->setGeometry(x - PAD, 0, w, h);
            // Elided from names_ and not from the label's present text, so a strip made wider gets
            // its full names back.
            l->setText(l->fontMetrics().elidedText(names_[i], Qt::ElideRight, std::max(0, w - 2)));
        }
    }
    if (n == 0) return;
    if (!slide_ || slide_->state() != QAbstractAnimation::Running) pill_->setGeometry(target());
    align_copy();
}

// Out-of-range indexes are clamped: with 3 tabs, 7 becomes 2 and -1 becomes 0. With notify,
// changed goes out even when the index stayed the same, and only after index_ and the pill are
// updated.
PanelTabs* PanelTabs::set_index(int i, bool notify, bool animate) {
    const int n = int(names_.size());
    if (n == 0) return this;
    i = std::clamp(i, 0, n - 1);
    const bool moved = i != index_;
    index_ = i;
    // Stopping leaves the pill where it is; a new slide starts from that place, so a change of
    // target midway makes no jump.
    if (slide_) slide_->stop();
    if (animate && moved && !REDUCE_MOTION().get() && width() > 1) {
        if (!slide_) {
            slide_ = new QPropertyAnimation(pill_, "geometry", this);
            slide_->setDuration(MS);
            slide_->setEasingCurve(EASE_MOVE());
            // The pill carries its child along, so the copy row needs aligning at each step, or
            // its names would drift away from the base ones.
            connect(slide_, &QVariantAnimation::valueChanged, this, [this] { align_copy(); });
            connect(slide_, &QAbstractAnimation::finished, this, [this] { align_copy(); });
        }
        slide_->setStartValue(pill_->geometry());
        slide_->setEndValue(target());
        slide_->start();
    } else {
        pill_->setGeometry(target());
        align_copy();
    }
    if (notify) emit changed(i);
    return this;
}

void PanelTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Another font has other text widths, so the names must be elided again.
void PanelTabs::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) place();
}

void PanelTabs::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || names_.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int n = int(names_.size());
    const int x = int(event->position().x());
    int chosen = n - 1;   // right of the last span, and in the inset before the first
    for (int i = 0; i < n; ++i) {
        const auto [x0, w] = span_of(i, n, width());
        // The span is half open: a press on a shared border belongs to the tab on its right.
        if (x >= x0 && x < x0 + w) {
            chosen = i;
            break;
        }
    }
    setFocus(Qt::MouseFocusReason);
    set_index(chosen);
    event->accept();
}

void PanelTabs::keyPressEvent(QKeyEvent* event) {
    const int n = int(names_.size());
    if (n == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        to = (index_ + 1) % n;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Adding n first keeps the remainder from being negative: with 3 tabs, Left from 0 gives
        // 2, as Right from 2 gives 0.
        to = (index_ + n - 1) % n;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = n - 1;
        break;
    default:
        // The base handler ignores the key, so it can go on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    set_index(to);
    event->accept();
}

// ---- The result tabs' fitting ---------------------------------------------------------------

ResultTabsFit fit_result_tabs(int room, const ResultTabMeasure& measure) {
    ResultTabsFit fit{measure(RESULT_TAB_PAD, true), RESULT_TAB_PAD, true};
    const int n = int(fit.widths.size());
    if (room <= 0 || n == 0) return fit;
    const long long gaps = (long long)RESULT_TAB_GAP * (n - 1);
    // Captures fit by reference, so the second call sums the tight widths.
    auto total = [&] {
        long long sum = 0;
        for (int w : fit.widths) sum += w;
        return sum;
    };
    if (total() + gaps <= room) return fit;
    fit = {measure(RESULT_TAB_PAD_TIGHT, false), RESULT_TAB_PAD_TIGHT, false};
    const long long sum = total();
    // The sum is the divisor below, so 0 has to leave here.
    if (sum + gaps <= room || sum <= 0) return fit;
    const long long available = std::max<long long>((long long)RESULT_TAB_MIN_W * n, room - gaps);
    // With a sum of 200 and 150 available, a tab of 80 becomes 60. Division rounds down,
    // RESULT_TAB_MIN_W is the floor, and long long keeps the product from overflowing int.
    for (int& w : fit.widths) w = int(std::max<long long>(RESULT_TAB_MIN_W, w * available / sum));
    return fit;
}

// Zero gives an empty text, so an empty result shows no figure.
QString result_tab_count(long long count) {
    return count == 0 ? QString() : plx_i18n::group_num(count);
}

QString result_tab_tip(const QString& word, long long count) {
    return count == 0 ? word : word + QStringLiteral("  ") + plx_i18n::group_num(count);
}

// Gives the runs of a line that breaks under the selected tab, both ends inclusive while the tab's
// right edge is exclusive. Width 100 with a tab from 30 to 60 gives 0 to 29 and 60 to 99; a tab
// starting at 0 leaves only the right run.
std::vector<std::pair<int, int>> result_tabs_line(int width, std::optional<std::pair<int, int>> selected) {
    if (width <= 0) return {};
    if (!selected) return {{0, width - 1}};
    std::vector<std::pair<int, int>> runs;
    const auto [left, right] = *selected;
    if (left > 0) runs.emplace_back(0, std::min(left, width) - 1);
    if (right < width) runs.emplace_back(std::max(right, 0), width - 1);
    return runs;
}

}  // namespace plx_ui
