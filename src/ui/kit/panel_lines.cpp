/*
 * Builds the side panel's rows from labels, frames and box layouts, with no painting of its own.
 * Meters are made of layout stretches instead of pixel widths: a track's fill and rest share FULL
 * between them, so a bar keeps its proportions when the panel is resized. whole_weight and
 * capped_stretches turn the caller's weights into such stretches for both PanelBar and
 * PanelMiniBar. Clickable rows emit on the press of the left button, not on its release, and take
 * the keys that _row_key_activates accepts.
 */
#include "ui/kit/panel_lines.h"

#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/services/safe_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

// A weight as a whole number: missing, not finite or negative is 0,
// fractions cut toward zero, held below the largest stretch a layout sums.
long long whole_weight(std::optional<double> w) {
    // The finite test stands before the comparison and the cast, since a NaN or an infinity has no
    // whole number to become. 2.7 gives 2 and 0.9 gives 0, so a weight below 1 counts as none.
    if (!w || !std::isfinite(*w) || *w <= 0) return 0;
    return std::min<long long>((long long)std::trunc(*w), 1LL << 50);
}

// Stretches a layout can sum without overflow: above the cap each weight is
// scaled to weight × cap / total, rounded down, at least 1.
std::vector<int> capped_stretches(const std::vector<long long>& weights) {
    long long total = 0;
    for (long long w : weights) total += w;
    std::vector<int> out;
    out.reserve(weights.size());
    for (long long w : weights) {
        // Weights 300000 and 1 scale to 99999 and 0, and the 0 is raised to 1 so that the small
        // part stays visible. Raised parts can take the sum slightly past the cap.
        if (total <= PanelMiniBar::STRETCH_MAX) out.push_back(int(w));
        else out.push_back(int(std::max<long long>(1, (long long)std::floor(double(w) * PanelMiniBar::STRETCH_MAX / double(total)))));
    }
    return out;
}

QHBoxLayout* hbox(QWidget* on, int left, int top, int right, int bottom, int spacing) {
    // Constructing it on the widget installs it as that widget's layout, which then owns it; a
    // widget takes only one.
    auto* box = new QHBoxLayout(on);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(spacing);
    return box;
}

QLabel* plain_label(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // QLabel's default format guesses markup from the text, and a name such as "<b>x" would lose
    // its tag.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

ElideLabel* shrinking_label(const QString& name, const QString& text, QWidget* parent,
                            Qt::TextElideMode mode = Qt::ElideRight) {
    auto* l = new ElideLabel(text, parent, mode);
    l->setObjectName(name);
    // Ignored leaves the text's width out of the layout's sums: a long name cannot widen the row,
    // and the label may go below its width floor. Its width comes from the stretch the caller
    // gives it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

}  // namespace

bool _row_key_activates(bool clickable, const QKeyEvent* event) {
    if (!clickable) return false;
    const int key = event->key();
    // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return, so both are
    // needed.
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// ---- Labels ---------------------------------------------------------------------------

PanelSec::PanelSec(const QString& text, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("PanelSec"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

PanelDim::PanelDim(const QString& text, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("PanelDim"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

// ---- PanelLine ------------------------------------------------------------------------

PanelLine::PanelLine(const QString& text, const QString& value, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelLineRow"));
    // Without this attribute a plain QWidget subclass does not draw the background a style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* box = hbox(this, 0, 1, 0, 1, 10);
    name_ = plain_label(QStringLiteral("PanelLineName"), text, this);
    value_ = plain_label(QStringLiteral("PanelLineN"), value, this);
    box->addWidget(name_);
    // The stretch takes all spare width and so holds the value at the right edge.
    box->addStretch(1);
    box->addWidget(value_, 0, Qt::AlignVCenter);
}

PanelLine* PanelLine::set_value(const QString& value) {
    value_->setText(value);
    return this;
}

PanelLine* PanelLine::make_clickable() {
    clickable_ = true;
    setCursor(Qt::PointingHandCursor);
    // Keys reach the row only while it has the focus; this policy lets both Tab and a click give
    // it.
    setFocusPolicy(Qt::StrongFocus);
    return this;
}

void PanelLine::mousePressEvent(QMouseEvent* event) {
    // Presses on the two labels arrive here as well, because a plain-text QLabel ignores the
    // mouse.
    if (clickable_ && event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    // The base handler ignores the event, so a press on a row not made clickable travels on to the
    // parent widget.
    QWidget::mousePressEvent(event);
}

void PanelLine::keyPressEvent(QKeyEvent* event) {
    if (_row_key_activates(clickable_, event)) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- PanelPair ------------------------------------------------------------------------

PanelPair::PanelPair(const QString& text, const QString& action, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelPair"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* box = hbox(this, 2, 5, 2, 5, 10);
    name_ = shrinking_label(QStringLiteral("PanelPairName"), text, this);
    box->addWidget(name_, 1);
    act_ = new QPushButton(this);
    act_->setObjectName(QStringLiteral("PanelPairAct"));
    act_->setCursor(Qt::PointingHandCursor);
    box->addWidget(act_, 0, Qt::AlignVCenter);
    // The button consumes its own presses, so using it emits acted without the row's clicked.
    connect(act_, &QPushButton::clicked, this, &PanelPair::acted);
    // Needs act_ to exist, and hides the button at once when there is no action.
    set_action(action);
}

PanelPair* PanelPair::set_text(const QString& text) {
    name_->setText(text);
    return this;
}

PanelPair* PanelPair::set_action(const QString& action) {
    act_->setText(action);
    // A hidden button takes no room in the layout, which leaves the full width to the name.
    act_->setVisible(!action.isEmpty());
    return this;
}

PanelPair* PanelPair::make_clickable() {
    clickable_ = true;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    return this;
}

void PanelPair::mousePressEvent(QMouseEvent* event) {
    // Unlike PanelLine, this does not ask clickable_: make_clickable adds only the hand, the focus
    // and the keys.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PanelPair::keyPressEvent(QKeyEvent* event) {
    if (_row_key_activates(clickable_, event)) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- PanelSplit -----------------------------------------------------------------------

PanelSplit::PanelSplit(const QString& left, const QString& right, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelSplitRow"));
    auto* box = hbox(this, 0, 0, 0, 0, 10);
    left_ = shrinking_label(QStringLiteral("PanelSplitL"), left, this);
    right_ = plain_label(QStringLiteral("PanelSplitR"), right, this);
    // The right text gets the width it asks for and the left one elides in what remains.
    box->addWidget(left_, 1);
    box->addWidget(right_, 0, Qt::AlignVCenter);
}

PanelSplit* PanelSplit::set_both(const QString& left, const QString& right) {
    left_->setText(left);
    right_->setText(right);
    return this;
}

// ---- PanelBar -------------------------------------------------------------------------

PanelBar::PanelBar(int segments, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelBarRow"));
    row_ = hbox(this, 0, 0, 0, 0, 10);
    // At least one segment exists whatever is asked for, so the default index 0 of the setters is
    // valid.
    const int n = std::max(1, segments);
    for (int i = 0; i < n; ++i) {
        auto* track = new QFrame(this);
        track->setObjectName(QStringLiteral("PanelBarTrack"));
        track->setFixedHeight(H);
        auto* inner = hbox(track, 0, 0, 0, 0, 0);
        auto* fill = new QFrame(track);
        fill->setObjectName(QStringLiteral("PanelBarFill"));
        auto* rest = new QWidget(track);
        rest->setObjectName(QStringLiteral("PanelBarRest"));
        // A new segment starts full and stays so until set_fraction or set_weights changes it.
        inner->addWidget(fill, FULL);
        inner->addWidget(rest, 0);
        // The row holds nothing but tracks, in the order of segs_, so a segment's index is also
        // its index in the layout. set_weights and weight_of rely on this.
        row_->addWidget(track, 1);
        segs_.push_back({track, fill, rest});
    }
}

PanelBar* PanelBar::set_fraction(std::optional<double> frac, int i) {
    if (i < 0 || i >= segments()) return this;
    // An infinite fraction counts as missing and empties the bar; it is not clamped to full.
    double f = frac && std::isfinite(*frac) ? std::clamp(*frac, 0.0, 1.0) : 0.0;
    // nearbyint rounds halves to even in the default rounding mode.
    const int n = int(std::nearbyint(f * FULL));
    auto* inner = static_cast<QHBoxLayout*>(segs_[i].track->layout());
    // The two stretches must add up to FULL, as fill_of reads the first as thousandths: 0.4567
    // gives 457 and 543.
    inner->setStretch(0, n);
    inner->setStretch(1, FULL - n);
    return this;
}

PanelBar* PanelBar::set_weights(const std::vector<std::optional<double>>& weights) {
    std::vector<long long> used;
    // Surplus weights are dropped. With fewer weights than segments, the remaining segments keep
    // the width and fill they had.
    for (std::size_t i = 0; i < weights.size() && i < segs_.size(); ++i) used.push_back(whole_weight(weights[i]));
    long long total = 0;
    for (long long w : used) total += w;
    // This covers every segment, even when fewer weights were given. Weights of 0.5 and missing
    // both cut to 0, so the segments become equal.
    if (total == 0) used.assign(segs_.size(), 1);
    const std::vector<int> stretches = capped_stretches(used);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        row_->setStretch(int(i), stretches[i]);
        // Replaces a fraction set earlier, so call set_fraction after set_weights, not before.
        set_fraction(1.0, int(i));
    }
    return this;
}

PanelBar* PanelBar::set_hot(bool on, int i) {
    if (i < 0 || i >= segments()) return this;
    return _mirror_state(this, "hot", on ? QStringLiteral("true") : QString(), segs_[i].fill);
}

int PanelBar::fill_of(int i) const {
    // at() throws for an index out of range, whereas the setters return without a change.
    return segs_.at(i).track->layout() ? static_cast<QHBoxLayout*>(segs_.at(i).track->layout())->stretch(0) : 0;
}

int PanelBar::weight_of(int i) const {
    return row_->stretch(i);
}

QFrame* PanelBar::fill(int i) const {
    return segs_.at(i).fill;
}

// ---- PanelFolderBar -------------------------------------------------------------------

PanelFolderBar::PanelFolderBar(const QString& name, const QString& size, double frac, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PanelFold"));
    auto* box = hbox(this, 0, 2, 0, 2, 9);
    name_ = shrinking_label(QStringLiteral("PanelFoldName"), QString(), this, Qt::ElideLeft);
    bar_ = new PanelBar(1, this);
    size_ = plain_label(QStringLiteral("PanelFoldSize"), QString(), this);
    // Name and meter share 44 to 56 what the size text leaves over, so the meter's width shifts
    // with the length of that text.
    box->addWidget(name_, 44);
    box->addWidget(bar_, 56);
    box->addWidget(size_, 0, Qt::AlignVCenter);
    // The labels start empty and get their texts here, so the first fill and later updates take
    // the same path.
    set_row(name, size, frac);
}

PanelFolderBar* PanelFolderBar::set_row(const QString& name, const QString& size, double frac) {
    name_->setText(name);
    name_->setToolTip(_as_plain(name));
    size_->setText(size);
    bar_->set_fraction(frac);
    return this;
}

// ---- PanelMiniBar ---------------------------------------------------------------------

PanelMiniBar::PanelMiniBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelMini"));
    setFixedSize(W, H);
    row_ = hbox(this, 0, 0, 0, 0, 0);
}

// Weights (1, 3), (7, 1) and (2, missing) give two frames: seg 1 with stretch 3 and seg 5 with
// stretch 1. The old frames go first, so a call replaces the bar and adds nothing to it.
PanelMiniBar* PanelMiniBar::set_weights(const Weights& weights) {
    _clear_layout(row_);
    std::vector<int> segs;
    std::vector<long long> kept;
    for (const auto& [seg, weight] : weights) {
        const long long w = whole_weight(weight);
        // segs and kept grow together, so the same index in both means the same segment.
        if (w == 0) continue;
        segs.push_back(std::clamp(seg, 1, 5));
        kept.push_back(w);
    }
    _mirror_state(this, "empty", kept.empty() ? QStringLiteral("true") : QString(), this);
    const std::vector<int> stretches = capped_stretches(kept);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("PanelMiniSeg"));
        // Set before the frame is first shown, so the sheet's rule for this seg applies from the
        // start.
        frame->setProperty("seg", QString::number(segs[i]));
        row_->addWidget(frame, stretches[i]);
    }
    return this;
}

std::vector<std::pair<QString, int>> PanelMiniBar::segment_stretches() const {
    std::vector<std::pair<QString, int>> out;
    // Reads the layout itself, so the answer is what the bar shows, after clamping and scaling.
    for (int i = 0; i < row_->count(); ++i)
        if (QWidget* w = row_->itemAt(i)->widget()) out.emplace_back(w->property("seg").toString(), row_->stretch(i));
    return out;
}

}  // namespace plx_ui
