/*
 * Shows one notice card from pop() to its own deletion. The constructor sets the dwell from the
 * text's length, builds the card and breaks up pieces of text too wide for the label. pop() then
 * sizes, places and shows the widget, and hands the dwell to later_, whose callback starts the
 * fade-out. A click on the action button ends in the same fade-out, and dying_ lets just the first
 * of the two begin it. Both fades drive one opacity effect, and fade_ tracks the running animation
 * so that a new fade can stop it.
 */
#include "ui/kit/toast.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/theme/motion.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

constexpr int ACTION_DWELL_MS = Toast::DWELL_MAX_MS;   // a toast with an action stays at least this long
constexpr int NO_PARENT_WIDTH = 1200;
constexpr int SHADOW_LAYERS = 15;
constexpr char16_t WORD_JOINER = 0x2060;
constexpr char16_t ZERO_WIDTH_SPACE = 0x200B;

QString glyph_of(const QString& kind) {
    if (kind == QLatin1String("success")) return QStringLiteral("\u2713");
    if (kind == QLatin1String("error")) return QStringLiteral("\u2715");
    return QStringLiteral("i");
}

// Binding the timer to the context means that it does not fire once the toast is destroyed.
void default_later(int ms, QObject* context, std::function<void()> fire) {
    QTimer::singleShot(ms, context, std::move(fire));
}

}  // namespace

bool _is_cjk(char32_t ch) {
    return (ch >= 0x2E80 && ch <= 0x9FFF) || (ch >= 0xAC00 && ch <= 0xD7AF) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFF00 && ch <= 0xFFEF) || (ch >= 0x20000 && ch <= 0x2FA1F);
}

int Toast::_reading_units(const QString& text) {
    int cjk = 0;
    int words = 0;
    bool in_word = false;
    // Walks code points rather than UTF-16 units, so a CJK character outside the BMP counts once.
    // A CJK character also ends the current word: "ab漢cd" gives 2 words and 1 / 2 = 0, so 2 units.
    for (const char32_t ch : text.toUcs4()) {
        const bool is_cjk = _is_cjk(ch);
        if (is_cjk) ++cjk;
        const bool space = is_cjk || QChar::isSpace(ch);
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words + cjk / 2;
}

int Toast::_dwell_ms(const QString& text) {
    // Ten units give 900 + 2400 = 3300 ms. Up to 6 units the lower bound applies, and from 26
    // units (7140 ms) the upper one.
    const int ms = DWELL_NOTICE_MS + DWELL_PER_WORD_MS * _reading_units(text);
    return std::clamp(ms, DWELL_MIN_MS, DWELL_MAX_MS);
}

QString Toast::_fit_text(const QString& text, int width, const QFontMetrics& metrics) {
    if (width <= 0) return text;
    QStringList pieces = text.split(u' ');
    for (QString& piece : pieces) {
        if (metrics.horizontalAdvance(piece) <= width) continue;
        // A word joiner forbids a line break at its place, so it would work against the cuts made
        // here.
        piece.remove(QChar(WORD_JOINER));
        // Cut by code points, so that no run ends inside a surrogate pair.
        const QList<uint> points = piece.toUcs4();
        const qsizetype px = std::max(1, metrics.horizontalAdvance(piece));
        // Points per run, from the piece's average character width: 40 points measuring 400 px at
        // a width of 100 give 10 - 1 = 9. The one less leaves slack for wider characters, and the
        // minimum of 1 keeps the loop advancing.
        const qsizetype step = std::max<qsizetype>(1, points.size() * width / px - 1);
        QString cut;
        for (qsizetype at = 0; at < points.size(); at += step) {
            if (at > 0) cut += QChar(ZERO_WIDTH_SPACE);
            const qsizetype n = std::min(step, points.size() - at);
            cut += QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + at), n);
        }
        piece = cut;
    }
    return pieces.join(u' ');
}

Toast::Toast(QWidget* parent, const QString& text, const QString& kind, const QString& action,
             std::function<void()> on_action, Later later)
    : QWidget(parent), on_action_(std::move(on_action)), later_(later ? std::move(later) : Later(default_later)) {
    // The callback alone decides whether there is a button; a label passed without one is ignored.
    const bool with_action = bool(on_action_);
    dwell_ms_ = _dwell_ms(text);
    if (with_action) dwell_ms_ = std::max(dwell_ms_, ACTION_DWELL_MS);

    setAttribute(Qt::WA_TransparentForMouseEvents, !with_action);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(PAD, PAD, PAD, PAD);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("Toast"));
    card_->setProperty("kind", kind);
    outer->addWidget(card_);

    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(11, 8, 14, 8);
    row->setSpacing(9);
    auto* icon = new QLabel(glyph_of(kind), card_);
    icon->setObjectName(QStringLiteral("ToastIcon"));
    icon->setProperty("kind", kind);
    icon->setFixedSize(18, 18);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    text_ = new QLabel(card_);
    text_->setObjectName(QStringLiteral("ToastText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    if (with_action) {
        auto* btn = new QPushButton(action.isEmpty() ? plx_i18n::tr("undo") : action, card_);
        btn->setObjectName(QStringLiteral("ToastAction"));
        btn->setCursor(Qt::PointingHandCursor);
        connect(btn, &QPushButton::clicked, this, &Toast::fire_action);
        row->addWidget(btn, 0);
        action_btn_ = btn;
    }

    const int parent_w = parent ? parent->width() : NO_PARENT_WIDTH;
    // A parent 300 px wide gives a card of 260; below 280 the floor of 240 holds, even if the card
    // then outgrows the parent.
    const int card_w = std::max(240, std::min(with_action ? 400 : 340, parent_w - 40));
    card_->setFixedWidth(card_w);
    // The card's side margins, the icon and one spacing take 52 px; the
    // button about 80 more.
    const int budget = card_w - 52 - (with_action ? 80 : 0);
    try {
        text_->setText(_fit_text(text, int(std::floor(budget * 0.9)), QFontMetrics(text_->font())));
    } catch (...) {
        text_->setText(text);
    }

    effect_ = new QGraphicsOpacityEffect(this);
    effect_->setOpacity(0.0);
    setGraphicsEffect(effect_);
    hide();
}

double Toast::opacity() const { return effect_ ? effect_->opacity() : 1.0; }

void Toast::pop(int offset_y) {
    // The position below is computed from width() and height(), so the size must be settled first.
    adjustSize();
    const QWidget* p = parentWidget();
    const int pw = p ? p->width() : 0;
    const int ph = p ? p->height() : 0;
    // At the window's far corner from the side panel: bottom right, or
    // bottom left in a mirrored window.
    const int margin = 20 - PAD;
    const int x = isRightToLeft() ? std::max(0, margin) : std::max(0, pw - width() - margin);
    const int y = std::max(0, ph - height() + PAD - 76 - offset_y);
    move(x, y);
    show();
    raise();
    if (REDUCE_MOTION().get()) effect_->setOpacity(1.0);
    else fade_to(1.0, {});
    // A clock passed in may ignore the context, so the guarded pointer covers a toast that is
    // already gone.
    later_(dwell_ms_, this, [self = QPointer<Toast>(this)] {
        if (self) self->_fade_out();
    });
}

void Toast::fade_to(double end, const std::function<void()>& then) {
    // An animation stopped before its end does not emit finished, so the old fade's follow-up does
    // not run.
    if (fade_) fade_->stop();
    auto* anim = new QPropertyAnimation(effect_, "opacity", this);
    anim->setDuration(FADE_MS);
    anim->setStartValue(1.0 - end);
    anim->setEndValue(end);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    if (then) connect(anim, &QAbstractAnimation::finished, this, then);
    fade_ = anim;
    // The animation deletes itself once stopped, which is why fade_ is a QPointer.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void Toast::_fade_out() {
    if (dying_) return;
    dying_ = true;
    // With reduced motion there is no animation whose end could trigger the deletion, so it is
    // requested here.
    if (REDUCE_MOTION().get()) {
        if (fade_) fade_->stop();
        deleteLater();
        return;
    }
    fade_to(0.0, [this] { deleteLater(); });
}

void Toast::fire_action() {
    // Moved into a local first: a second click finds nothing to run, and nothing after the call
    // reads a member, even if the action destroys the toast.
    std::function<void()> action = std::exchange(on_action_, nullptr);
    if (action_btn_) action_btn_->setEnabled(false);
    _fade_out();
    if (!action) return;
    // An exception must not leave a slot and unwind through Qt's event loop.
    try {
        action();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Error, "the action of a toast failed");
    }
}

void Toast::paintEvent(QPaintEvent*) {
    const QRect r = card_->geometry();
    if (r.width() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < SHADOW_LAYERS; ++i) {
        const double t = double(i) / (SHADOW_LAYERS - 1);
        const double grow = 1 + 15 * t;
        const double dy = 3 + 8 * t;
        // Layers overlap, so the shadow is darkest next to the card. Alpha falls from 30 at i = 0
        // to 7 at i = 7 and 1 at i = 11; later layers round to 0 and are skipped. Layer 11 reaches
        // about 22 px below the card, inside PAD; larger growth or offset values could be clipped
        // at the widget's edge.
        const int alpha = int(30 * (1 - t) * (1 - t));
        if (alpha <= 0) continue;
        QPainterPath path;
        path.addRoundedRect(QRectF(r.left() - grow, r.top() - grow + dy, r.width() + 2 * grow, r.height() + 2 * grow),
                            CARD_RADIUS + grow, CARD_RADIUS + grow);
        p.fillPath(path, QColor(0, 0, 0, alpha));
    }
}

}  // namespace plx_ui
