// The zoom model of the viewers, its slider and its buttons.

#include "ui/cards/zoom_view.h"

#include "core/log.h"
#include "core/number_text.h"
#include "i18n/i18n.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/card_tables.h"
#include "ui/services/thumb_pixmaps.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace plx_ui {

namespace {

std::optional<QPixmap> decode_uncached(const QString& path, int edge) { return load_thumbnail(path, edge, false); }

// A slider that leaves the wheel to the widgets behind it.
class NoWheelSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

// Keys match exactly, case included. The pointer refers into the storage behind `steps`, so it
// stays valid only as long as that table does; the default table lives for the whole program.
const ZoomStep* find_zoom_step(QStringView key, std::span<const ZoomStep> steps) {
    for (const ZoomStep& s : steps)
        if (s.key == key) return &s;
    return nullptr;
}

// ---- Model ----------------------------------------------------------------------------

ZoomModel::ZoomModel(ZoomHooks& hooks, Decoder decoder)
    : hooks_(hooks), decoder_(decoder ? std::move(decoder) : Decoder(decode_uncached)) {
    _zoom_init();
}

void ZoomModel::_zoom_init() {
    _zoom = 1.0;
    _orig_pix.reset();
    _peek.reset();
    peek_tried_ = false;
}

// Replaces the pictures but leaves _zoom alone and draws nothing, so the new picture appears only
// with the next set_zoom or _apply_zoom. Clearing peek_tried_ is what allows a one-to-one decode
// for the new file.
void ZoomModel::load_picture(std::optional<QPixmap> working) {
    _peek.reset();
    peek_tried_ = false;
    // A null pixmap counts as no picture, so an engaged _orig_pix taken here always has pixels.
    if (working && working->isNull()) working.reset();
    _orig_pix = std::move(working);
}

// The factor is stored and drawn before it is announced, so the hook runs with the picture already
// at its new size. It hears the capped value: a request for 12 announces 8. The announcement is
// made even when there is no picture to draw.
void ZoomModel::set_zoom(double z, bool announce) {
    _zoom = std::min(z, ZOOM_MAX);
    _apply_zoom();
    if (announce) hooks_._zoom_announce(_zoom);
}

void ZoomModel::_apply_zoom() {
    if (!_orig_pix || _orig_pix->isNull()) return;
    // Read before anything is redrawn: once the size changes, the old scroll position no longer
    // tells which part was in view.
    const ZoomFocus focus = hooks_._zoom_focus();
    // Truncated, never rounded up, and at least one pixel: a tiny zoom still draws.
    const auto side = [this](int length) {
        // A length of 333 at zoom 0.1 gives 33.3 and so 33; a length of 3 gives 0.3, which
        // truncates to 0 and is raised to 1 below.
        const double scaled = std::trunc(double(length) * _zoom);
        if (!(scaled >= 1.0)) return 1;   // also a factor that is no number
        // The bound is applied while the value is still a double, because converting one beyond
        // the range of int is undefined.
        return int(std::min(scaled, double(std::numeric_limits<int>::max() / 4)));
    };
    const int w = side(_orig_pix->width());
    const int h = side(_orig_pix->height());
    const QPixmap* source = &*_orig_pix;
    std::optional<QPixmap> peek;
    // Only enlarging past the working picture can trigger the costly decode: a 1000 pixel wide
    // picture asks for it at zoom 1.3 (1300 pixels) but not at 1.0. The width is compared again
    // because _peek_pix may answer the working picture itself. `peek` is declared outside this
    // block since `source` may point into it until the drawing is done.
    if (w > _orig_pix->width()) {
        peek = _peek_pix();
        if (peek && peek->width() > _orig_pix->width()) source = &*peek;
    }
    if (!hooks_._zoom_draw(*source, QSize(w, h))) {
        const QPixmap shown = source->scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (QLabel* label = hooks_._zoom_label()) {
            label->setPixmap(shown);
            // Keeping the aspect ratio can leave the result smaller than w by h on one side, so
            // the label takes the size of the scaled picture.
            label->resize(shown.size());
        }
    }
    hooks_._zoom_refocus(focus);
}

void ZoomModel::_zoom_in() { set_zoom(std::min(_zoom * ZOOM_STEP, ZOOM_MAX)); }
void ZoomModel::_zoom_out() { set_zoom(std::max(_zoom / ZOOM_STEP, ZOOM_MIN_OUT)); }

void ZoomModel::_zoom_reset() {
    if (hooks_._zoom_reset_own()) return;
    set_zoom(hooks_._fit_zoom());
}

void ZoomModel::_zoom_actual() { set_zoom(_actual_zoom()); }

// The ratio of the two widths: a working picture 1000 pixels wide and a one-to-one picture of 4000
// give 4.0. The first call for a file may decode it. The answer is 1.0 without a working picture,
// or when that picture stands in for a failed decode.
double ZoomModel::_actual_zoom() {
    if (!_orig_pix || _orig_pix->width() <= 0) return 1.0;
    const std::optional<QPixmap> peek = _peek_pix();
    if (!peek || peek->width() <= 0) return 1.0;
    return double(peek->width()) / double(_orig_pix->width());
}

std::optional<QPixmap> ZoomModel::_peek_pix() {
    if (_peek || peek_tried_) return _peek;
    // Set before decoding, so a failure is remembered too and redraws do not repeat the attempt.
    peek_tried_ = true;
    const QString path = hooks_._zoom_path();
    std::optional<QPixmap> decoded;
    try {
        decoded = decoder_(path, PEEK_MAX_EDGE);
    } catch (...) {
        PLX_EXCEPTION("could not decode a 1:1 view of %1", path);
    }
    if (decoded && decoded->isNull()) decoded.reset();
    _peek = decoded ? decoded : _orig_pix;
    return _peek;
}

// With a one-to-one factor of 4.0, the 50% step sets 2.0 and the 200% step 8.0. The cap in
// set_zoom still holds, so a factor of 5.0 makes 200% stop at 8.0 instead of 10.0.
void ZoomModel::apply_step(const ZoomStep& step) {
    if (!step.multiplier) set_zoom(hooks_._fit_zoom(), false);
    else set_zoom(_actual_zoom() * *step.multiplier, false);
}

ZoomReadout zoom_readout(double zoom, double actual_zoom, std::span<const ZoomStep> steps) {
    // Zoom 3.0 with a one-to-one factor of 4.0 gives 0.75, shown as 75%. The 50% and 100% steps
    // are then equally near, and the 50% notch is chosen. The lower bound on the divisor prevents
    // a division by zero.
    const double m = zoom / std::max(0.000001, actual_zoom);
    const QString text = QString::number(plx_const::round_half_even(m * 100.0), 'f', 0) + u'%';
    int nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Fit has no fixed multiplier to compare with. If no step has one, the nearest notch stays
        // 0.
        if (!steps[i].multiplier) continue;
        const double d = std::abs(*steps[i].multiplier - m);
        if (d < best) {   // the earlier of two equally near steps wins
            best = d;
            nearest = int(i);
        }
    }
    return {text, nearest};
}

// ---- Slider ---------------------------------------------------------------------------

ZoomSlider::ZoomSlider(std::vector<ZoomStep> steps, QWidget* parent) : QWidget(parent), steps_(std::move(steps)) {
    setObjectName(QStringLiteral("ZoomSlider"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    slider_ = new NoWheelSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("ZoomRange"));
    slider_->setFixedWidth(SLIDER_W);
    // Positions are indexes into steps_: five steps give 0 to 4. An empty table gives the single
    // position 0, which key() answers with an empty string.
    slider_->setRange(0, std::max(0, int(steps_.size()) - 1));
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    row->addWidget(slider_);

    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("MiniLabel"));
    readout_->setTextFormat(Qt::PlainText);
    row->addWidget(readout_);
    // Wide enough for every step's label, so the row does not move when it changes.
    readout_->ensurePolished();
    // Measured after polishing, so that the font is the one the style sheet gives the label.
    const QFontMetrics metrics(readout_->font());
    int widest = READOUT_MIN_W;
    for (const ZoomStep& s : steps_) widest = std::max(widest, metrics.horizontalAdvance(label_for(s.key)));
    readout_->setMinimumWidth(widest + 6);

    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(SETTLE_MS);
    connect(settle_, &QTimer::timeout, this, &ZoomSlider::settle_now);
    connect(slider_, &QSlider::valueChanged, this, &ZoomSlider::on_moved);
    connect(slider_, &QSlider::sliderReleased, this, &ZoomSlider::settle_now);

    quiet_ = true;
    slider_->setValue(0);
    quiet_ = false;
    readout_->setText(steps_.empty() ? QString() : label_for(steps_.front().key));
}

QString ZoomSlider::label_for(QStringView key) {
    if (key == u"fit") return plx_i18n::tr("cmp_zoom_fit");
    return key.toString();
}

void ZoomSlider::set_key(QStringView key) {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i].key != key) continue;
        // setValue emits valueChanged before it returns, so raising the flag around the call is
        // enough. Without it on_moved would treat the move as the user's and start the timer that
        // ends in `picked`.
        quiet_ = true;
        slider_->setValue(int(i));
        quiet_ = false;
        readout_->setText(label_for(key));
        return;
    }
}

void ZoomSlider::set_free(const QString& text, std::optional<int> nearest) {
    // Without a notch the handle stays where it was, and key() goes on naming that step whatever
    // the text says. The text is set last and is not derived from the handle.
    if (nearest) {
        quiet_ = true;
        slider_->setValue(std::clamp(*nearest, 0, std::max(0, int(steps_.size()) - 1)));
        quiet_ = false;
    }
    readout_->setText(text);
}

QString ZoomSlider::key() const {
    const int at = slider_->value();
    if (at < 0 || at >= int(steps_.size())) return {};
    return steps_[std::size_t(at)].key.toString();
}

QString ZoomSlider::readout_text() const { return readout_->text(); }

void ZoomSlider::on_moved(int position) {
    if (quiet_ || position < 0 || position >= int(steps_.size())) return;
    readout_->setText(label_for(steps_[std::size_t(position)].key));
    // Starting a running timer restarts it: moves at 0, 50 and 100 ms lead to a single `picked` at
    // about 180 ms, with the last notch.
    settle_->start();
}

void ZoomSlider::settle_now() {
    // A release can come while the timer is still running; stopping it keeps the same move from
    // being reported twice. A release without a move also gets here, so `picked` can repeat the
    // current key.
    settle_->stop();
    emit_settled();
}

void ZoomSlider::emit_settled() {
    if (quiet_) return;
    const QString k = key();
    if (k.isEmpty()) return;
    emit picked(k);
}

// ---- Buttons --------------------------------------------------------------------------

std::vector<QPushButton*> _add_zoom_buttons(QBoxLayout* row, ZoomModel& model) {
    struct ZoomButton {
        QStringView icon;
        const char* tip;
        void (ZoomModel::*call)();
    };
    const ZoomButton kinds[] = {{u"minus", "Zoom out", &ZoomModel::_zoom_out},
                          {u"plus", "Zoom in", &ZoomModel::_zoom_in},
                          {u"fit", "Fit to window", &ZoomModel::_zoom_reset},
                          {{}, "Actual size \u2014 one photo pixel per screen pixel", &ZoomModel::_zoom_actual}};
    std::vector<QPushButton*> out;
    for (const ZoomButton& s : kinds) {
        auto* b = new QPushButton;
        b->setObjectName(QStringLiteral("Ghost"));
        b->setProperty("center", QStringLiteral("true"));
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(plx_i18n::trt(QString::fromUtf8(s.tip)));
        // The entry without an icon is the actual-size button, which carries text and may grow
        // with it; the icon buttons have a fixed width.
        if (s.icon.isEmpty()) {
            b->setText(QStringLiteral("1:1"));
            b->setMinimumWidth(38);
        } else {
            b->setFixedWidth(32);
            _set_btn_icon(b, s.icon, {}, 14);
        }
        const auto call = s.call;
        // The model is captured by reference and must outlive the buttons. The member pointer is
        // copied, since the table it comes from is gone when this function returns.
        QObject::connect(b, &QPushButton::clicked, b, [&model, call] { (model.*call)(); });
        // The buttons are created without a parent, so with a null `row` they belong to the
        // caller.
        if (row) row->addWidget(b);
        out.push_back(b);
    }
    return out;
}

}  // namespace plx_ui
