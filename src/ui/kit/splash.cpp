// The start-up splash: its timeline, its drawing and its stages.

#include "ui/kit/splash.h"

#include "core/log.h"
#include "core/version.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace plx_ui {

namespace {

// The splash's own colours: it looks the same in every theme.
constexpr char GROUND_TOP[] = "#2A1552";
constexpr char GROUND_BOTTOM[] = "#0C0619";
constexpr char BORDER[] = "#8E6FD6";
constexpr char TEXT[] = "#F7F2FF";
constexpr char DIM[] = "#BCA9E4";
constexpr char ACCENT[] = "#FF7AC8";
constexpr char ACCENT2[] = "#5CE1E6";
constexpr char GLOW1[] = "#B14DFF";
constexpr double GLOW1_ALPHA = 0.36;
constexpr char GLOW2[] = "#3BE0E0";
constexpr double GLOW2_ALPHA = 0.24;
const QColor RIM(255, 255, 255, 56);
const QColor HI(255, 255, 255, 33);
constexpr char PILL_INK[] = "#1B0B33";
constexpr int SHADOW_ALPHA = 117;   // 255 × 0.46
constexpr int VIG_ALPHA = 51;       // 255 × 0.2

// Timeline, in seconds of timeline time.
constexpr double FAN_START = 0.04, FAN_STEP = 0.05, FAN_DUR = 0.34;
// The outer cards go in first, from 0.44 to 0.66, and their neighbours follow from 0.51 to 0.73.
// The outer ones finish fanning out only at 0.48, so the two movements overlap a little.
constexpr double ABS_START = 0.44, ABS_STEP = 0.07, ABS_DUR = 0.22;
constexpr double POP_A = 0.58, POP_B = 0.78;
constexpr double RING_A = 0.6, RING_B = 0.88;
constexpr double PILL_A = 0.62, PILL_B = 0.8;
// The last of the seven letters starts at 0.46 + 6 × 0.022 = 0.592 and is done at 0.792.
constexpr double WORD_START = 0.46, WORD_STEP = 0.022, WORD_DUR = 0.2;
constexpr double SUB_A = 0.58, SUB_B = 0.8;
constexpr double BAR_A = 0.62, BAR_B = 0.86;
// The latest end of all the stages. SPLASH_END must not lie before it, or the resting picture
// would lack part of the version text.
constexpr double VER_A = 0.72, VER_B = 0.94;
constexpr double BLOOM_END = ABS_START + ABS_DUR + 0.25;

// Cards are drawn around the origin, so that a caller's translate, rotate and scale act on the
// card's centre.
constexpr double CARD_X = -SPLASH_CARD_W / 2, CARD_Y = -SPLASH_CARD_H / 2;
constexpr double CARD_RADIUS = 10;
constexpr double PI = std::numbers::pi;

QColor blend(const char* a, const char* b, double amount) {
    return QColor(plx_theme::_blend(QString::fromLatin1(a), QString::fromLatin1(b), amount));
}

void fill_path(QPainter& p, const QPainterPath& path, const QBrush& brush) {
    p.fillPath(path, brush);
}

void fill_vertical(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// The outer stop is the same colour at alpha 0, so the hue does not shift towards the rim. Past
// the radius the gradient goes on with that stop, so filling the whole window leaves no edge.
void _glow(QPainter& p, double x, double y, double radius, const char* colour, double alpha) {
    QRadialGradient g(QPointF(x, y), radius);
    g.setColorAt(0, _sp_rgba(colour, alpha));
    g.setColorAt(1, _sp_rgba(colour, 0));
    p.fillRect(QRectF(0, 0, SPLASH_W, SPLASH_H), g);
}

// The turned-down corner at the top right, 15 units on a side.
void _fold(QPainter& p, double x, double y, double w, double sat, double hue) {
    QPainterPath tri;
    tri.moveTo(x + w - 15, y);
    tri.lineTo(x + w, y + 15);
    tri.lineTo(x + w - 15, y + 15);
    tri.closeSubpath();
    fill_path(p, tri, _sp_hsl(hue, 20 * sat, 62));
}

// Relies on the caller for two things: no pen, or the sun would get an outline, and a clip to the
// card, because the hills reach one unit past its edges. `sat` moves the lightness too: the top of
// the sky goes from 61.4 at 1 to about 34 at 0.08, so a card that loses its colour also darkens.
void _scene(QPainter& p, double x, double y, double w, double h, double hue, double sat) {
    QLinearGradient sky(QPointF(x, y), QPointF(x, y + h));
    sky.setColorAt(0, _sp_hsl(hue + 16, 58 * sat, 20 + 46 * 0.9 * sat + 12 * (1 - sat)));
    sky.setColorAt(0.52, _sp_hsl(hue, 52 * sat, 18 + 32 * sat + 20 * (1 - sat)));
    sky.setColorAt(1, _sp_hsl(hue - 16, 42 * sat, 14 + 18 * sat + 18 * (1 - sat)));
    p.fillRect(QRectF(x, y, w, h), sky);
    const double sun_r = 0.125 * std::min(w, h);
    p.setBrush(_sp_hsl(hue + 26, 74 * sat, 62 + 22 * sat, 0.92));
    p.drawEllipse(QPointF(x + 0.73 * w, y + 0.29 * h), sun_r, sun_r);
    QPainterPath far;
    far.moveTo(x - 1, y + h + 1);
    far.lineTo(x + 0.36 * w, y + 0.48 * h);
    far.lineTo(x + 0.7 * w, y + h + 1);
    far.closeSubpath();
    fill_path(p, far, _sp_hsl(hue - 28, 34 * sat, 11 + 8 * sat));
    QPainterPath near;
    near.moveTo(x + 0.4 * w, y + h + 1);
    near.lineTo(x + 0.74 * w, y + 0.6 * h);
    near.lineTo(x + w + 1, y + 0.86 * h);
    near.lineTo(x + w + 1, y + h + 1);
    near.closeSubpath();
    fill_path(p, near, _sp_hsl(hue - 6, 28 * sat, 17 + 8 * sat));
}

void _media_card(QPainter& p, double x, double y, double w, double h, SplashKind kind, double hue, double sat,
                 double alpha, bool rim) {
    p.save();
    // Multiplied into the painter's present opacity rather than set, so a fade applied around the
    // card still counts.
    p.setOpacity(p.opacity() * alpha);
    QRadialGradient shadow(QPointF(x + w / 2, y + h + 3), 0.62 * w);
    shadow.setColorAt(0, QColor(0, 0, 0, SHADOW_ALPHA));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    // Drawn before the clip is set, as the shadow lies mostly below the card.
    p.fillRect(QRectF(x - 0.3 * w, y + h - 10, 1.6 * w, 34), shadow);

    // A second save of its own for the clip: the restore after the switch lifts it, so the outline
    // is drawn whole, while the opacity lasts until the final restore.
    p.save();
    p.setClipPath(_sp_round(x, y, w, h, CARD_RADIUS));
    p.setPen(Qt::NoPen);
    switch (kind) {
    case SplashKind::photo: _scene(p, x, y, w, h, hue, sat); break;
    case SplashKind::video: {
        _scene(p, x, y, w, h, hue, sat);
        p.fillRect(QRectF(x, y, w, h), QColor(0, 0, 0, 87));
        const double mx = x + w / 2, my = y + 0.46 * h;
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(QPointF(mx, my), 11, 11);
        QPainterPath play;
        play.moveTo(mx - 3.6, my - 5.4);
        play.lineTo(mx + 5.8, my);
        play.lineTo(mx - 3.6, my + 5.4);
        play.closeSubpath();
        fill_path(p, play, _sp_hsl(hue, 46 * sat, 22));
        // The player's track, with the same shape over it at 42 percent of the width as the part
        // played.
        fill_path(p, _sp_round(x + 9, y + h - 11, w - 18, 3, 1.5), QColor(255, 255, 255, 77));
        fill_path(p, _sp_round(x + 9, y + h - 11, 0.42 * (w - 18), 3, 1.5), _sp_hsl(hue + 10, 70 * sat, 66));
        break;
    }
    case SplashKind::audio: {
        fill_vertical(p, QRectF(x, y, w, h), _sp_hsl(hue, 40 * sat, 26 + 6 * sat),
                      _sp_hsl(hue - 14, 32 * sat, 15 + 5 * sat));
        static constexpr double BARS[] = {0.3, 0.54, 0.8, 0.98, 0.62, 0.88, 0.44, 0.74, 0.96, 0.56, 0.32};
        const QColor ink = _sp_hsl(hue + 16, 66 * sat, 58 + 14 * sat);
        // 59 is the width of the group: 11 bars of 3 and 10 gaps of 2.6. Changing the number of
        // bars means changing it too, or the group is no longer centred.
        double bx = x + (w - 59) / 2;
        for (const double v : BARS) {
            const double bh = 0.6 * h * v;
            fill_path(p, _sp_round(bx, y + h / 2 - bh / 2, 3, bh, 1.5), ink);
            bx += 3 + 2.6;
        }
        break;
    }
    case SplashKind::doc: {
        p.fillRect(QRectF(x, y, w, h), _sp_hsl(hue, 8 * sat, 93));
        _fold(p, x, y, w, sat, hue);
        fill_path(p, _sp_round(x + 10, y + 13, 0.42 * w, 5, 2.5), _sp_hsl(hue, 62 * sat, 40));
        static constexpr double LINES[] = {0.72, 0.8, 0.58, 0.76};
        for (int j = 0; j < 4; ++j)
            fill_path(p, _sp_round(x + 10, y + 26 + 8 * j, (w - 20) * LINES[j], 3, 1.5), QColor(0, 0, 0, 66));
        break;
    }
    case SplashKind::other: {
        fill_vertical(p, QRectF(x, y, w, h), _sp_hsl(hue, 34 * sat, 34 + 6 * sat),
                      _sp_hsl(hue - 16, 26 * sat, 20 + 5 * sat));
        _fold(p, x, y, w, sat, hue);
        const QColor ink = _sp_hsl(hue + 12, 52 * sat, 68 + 8 * sat);
        // Two squares of 9 set 14 apart span 23, hence the 11.5; the extra 3 moves the grid down a
        // little.
        const double gx = x + w / 2 - 11.5, gy = y + h / 2 - 11.5 + 3;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) fill_path(p, _sp_round(gx + c * 14, gy + r * 14, 9, 9, 2.5), ink);
        break;
    }
    }
    p.restore();

    p.setBrush(Qt::NoBrush);
    // Only the highlighted card gets the thicker accent outline; the others have a faint white
    // one.
    p.setPen(rim ? QPen(_sp_rgba(ACCENT), 1.8) : QPen(RIM, 1.0));
    p.drawPath(_sp_round(x + 0.5, y + 0.5, w - 1, h - 1, CARD_RADIUS));
    p.restore();
}

QFont splash_font(const QString& family, int pixels, QFont::Weight weight) {
    QFont f(family);
    // Pixels and not points, because the layout around the text is in fixed units and must not
    // grow with the screen's font resolution.
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// The order of `wanted` decides, not that of the installed fonts. If none is installed, the
// system's own font of the given sort is used.
QString pick_family(std::initializer_list<const char*> wanted, QFontDatabase::SystemFont fallback) {
    const QStringList installed = QFontDatabase::families();
    for (const char* name : wanted)
        if (installed.contains(QLatin1String(name), Qt::CaseInsensitive)) return QString::fromLatin1(name);
    return QFontDatabase::systemFont(fallback).family();
}

// Draws the word letter by letter, then the subtitle and the moving bar, each with its own stretch
// of the timeline.
void draw_wordmark(QPainter& p, double t, double ph) {
    const QString word = QStringLiteral("QUOBRIX");
    const int n = int(word.size());
    // Before the first letter starts, the whole function can be left: the subtitle and the bar
    // begin later, at 0.58 and 0.62.
    if (_sp_seg(t, WORD_START, WORD_START + WORD_STEP * (n - 1) + WORD_DUR) == 0) return;
    const QFont letters = splash_font(splash_sans_family(), 27, QFont::DemiBold);
    const QFontMetricsF fm(letters);
    // Six units between letters but none after the last, so the word is centred by its visible
    // width.
    double total = 6.0 * (n - 1);
    for (const QChar c : word) total += fm.horizontalAdvance(c);
    double x = SPLASH_TEXT_X - total / 2;
    p.setFont(letters);
    for (int i = 0; i < n; ++i) {
        const QString letter(word[i]);
        const double w0 = WORD_START + WORD_STEP * i;
        const double k = _sp_out_cubic(_sp_seg(t, w0, w0 + WORD_DUR));
        if (k > 0.005) {
            // Each letter rises from a baseline of 131 to 126 while it fades in.
            const double base = 126 + 5 * (1 - k);
            QColor glow = blend(ACCENT2, ACCENT, double(i) / (n - 1));
            glow.setAlphaF(float(0.34 * k));
            p.setPen(glow);
            // The glow is four faint copies, shifted 1.3 units to each side, with the sharp letter
            // drawn over them.
            for (const QPointF off : {QPointF(-1.3, 0), QPointF(1.3, 0), QPointF(0, -1.3), QPointF(0, 1.3)})
                p.drawText(QPointF(x, base) + off, letter);
            QColor ink = blend(DIM, TEXT, 0.3 + 0.7 * k);
            ink.setAlphaF(float(k));
            p.setPen(ink);
            p.drawText(QPointF(x, base), letter);
        }
        // Runs also for letters not drawn yet, so each one appears at its final place.
        x += fm.horizontalAdvance(letter) + 6;
    }

    const double a_s = _sp_seg(t, SUB_A, SUB_B);
    if (a_s > 0) {
        QFont sub = splash_font(splash_sans_family(), 11, QFont::DemiBold);
        sub.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
        const QString text = QString::fromUtf8(SPLASH_SUBTITLE);
        // Qt adds the letter spacing after the last character as well; taking it off once keeps
        // the line centred.
        const double width = QFontMetricsF(sub).horizontalAdvance(text) - 2.2;
        QColor ink = blend(DIM, TEXT, 0.45);
        ink.setAlphaF(float(a_s));
        p.setFont(sub);
        p.setPen(ink);
        p.drawText(QPointF(SPLASH_TEXT_X - width / 2, 145), text);
    }

    const double a_b = _sp_seg(t, BAR_A, BAR_B);
    if (a_b > 0) {
        p.save();
        p.setOpacity(a_b);
        const QPainterPath track = _sp_round(261, 166, 150, 4, 2);
        fill_path(p, track, _sp_rgba(BORDER, 0.43));
        p.setClipPath(track);
        // The sine is brought to 0..1 and scaled by 94, the track's 150 less the slider's 56, so
        // the slider glides from end to end without leaving the track.
        const double pos = (0.5 * std::sin(1.15 * ph) + 0.5) * 94;
        QLinearGradient g(QPointF(261 + pos, 0), QPointF(261 + pos + 56, 0));
        g.setColorAt(0, _sp_rgba(ACCENT2));
        g.setColorAt(1, _sp_rgba(ACCENT));
        p.fillRect(QRectF(261 + pos, 166, 56, 4), g);
        p.restore();
    }
}

}  // namespace

// ---- Easing and colour ---------------------------------------------------------------

double _sp_seg(double t, double a, double b) {
    // A stretch without length becomes a step and avoids a division by zero. Otherwise the result
    // is the share covered: 0.68 between 0.58 and 0.78 gives 0.5.
    if (b <= a) return t >= b ? 1.0 : 0.0;
    return std::clamp((t - a) / (b - a), 0.0, 1.0);
}

// Fast at first and slow at the end: halfway through, the value is already 1 − 0.125 = 0.875.
double _sp_out_cubic(double x) { return 1 - std::pow(1 - x, 3); }

// Starts at 0, ends at 1 and goes past it on the way, to 1.08 at x = 0.6. Users of the result must
// put up with values above 1.
double _sp_out_back(double x) {
    constexpr double c = 1.5;
    return 1 + (c + 1) * std::pow(x - 1, 3) + c * std::pow(x - 1, 2);
}

// Takes any finite hue, so callers may add and subtract freely: −14 becomes 346. The other parts
// are given in percent and clamped.
QColor _sp_hsl(double h, double s, double l, double a) {
    double hue = std::fmod(h, 360.0);
    if (hue < 0) hue += 360.0;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which belongs at 0.
    if (hue >= 360.0) hue = 0.0;
    return QColor::fromHslF(float(hue / 360.0), float(std::clamp(s / 100.0, 0.0, 1.0)),
                            float(std::clamp(l / 100.0, 0.0, 1.0)), float(std::clamp(a, 0.0, 1.0)));
}

QColor _sp_rgba(const char* hex, double a) {
    QColor c = QColor::fromString(QLatin1String(hex));
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

QPainterPath _sp_round(double x, double y, double w, double h, double r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

SplashCardPlacement splash_card_placement(int index, double t) {
    // The distance from the kept card: 0 for itself, growing outwards. Each ring starts to open
    // 0.05 after the one inside it.
    const int ring = std::abs(index - SPLASH_KEEP);
    const double f0 = FAN_START + FAN_STEP * ring;
    SplashCardPlacement out;
    out.opened = _sp_out_back(_sp_seg(t, f0, f0 + FAN_DUR));
    // −1 for the card two places left of the kept one, 0 for the kept one, 1 for the card two
    // places right.
    const double side = (index - SPLASH_KEEP) / 2.0;
    out.angle = side * 0.44 * out.opened;
    const double reach = 56 * out.opened * std::abs(side);
    // Fully open, the card at side 1 leans 0.44 radians and stands about 37 units right of the
    // centre and 17 above it. While closed, the cards lie in a pile, each 1.6 lower than the one
    // before.
    out.x = SPLASH_CX + std::sin(out.angle) * reach * 1.55;
    out.y = SPLASH_CY - std::cos(out.angle) * reach * 0.34 + (index - SPLASH_KEEP) * 1.6 * (1 - out.opened);
    return out;
}

// How far a card has been drawn into the kept one, from 0 to 1. The start is counted back from
// ring 2, so the farthest cards go first.
double splash_absorption(int index, double t) {
    const int ring = std::abs(index - SPLASH_KEEP);
    const double a0 = ABS_START + (2 - ring) * ABS_STEP;
    return _sp_out_cubic(_sp_seg(t, a0, a0 + ABS_DUR));
}

// Looked up on the first call and kept for the rest of the run. The font database needs a running
// QGuiApplication, so this must not be called during static initialisation.
const QString& splash_sans_family() {
    static const QString family = pick_family(
        {"Segoe UI", "Inter", "Noto Sans", "DejaVu Sans", "Liberation Sans", "Cantarell"}, QFontDatabase::GeneralFont);
    return family;
}

const QString& splash_mono_family() {
    static const QString family = pick_family({"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"},
                                              QFontDatabase::FixedFont);
    return family;
}

// ---- The widget ----------------------------------------------------------------------

QuobrixSplash::QuobrixSplash(Clock clock) : QWidget(nullptr), clock_(std::move(clock)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(SPLASH_W, SPLASH_H);
    t0_ = now();
    timer_ = new QTimer(this);
    timer_->setInterval(SPLASH_FRAME_MS);
    connect(timer_, &QTimer::timeout, this, &QuobrixSplash::_tick);
    // Under reduce motion the finished picture is shown from the beginning and the timer stays
    // idle.
    if (REDUCE_MOTION().get()) t_ = SPLASH_END;
    else timer_->start();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + g.width() / 2 - SPLASH_W / 2, g.y() + g.height() / 2 - SPLASH_H / 2);
    }
}

QuobrixSplash::~QuobrixSplash() = default;

double QuobrixSplash::now() const {
    if (clock_) return clock_();
    // The steady clock does not jump when the system time is set, which would throw the timeline
    // forward or back.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool QuobrixSplash::frame_timer_running() const { return timer_->isActive(); }

void QuobrixSplash::_tick() {
    // Time is measured, not counted in frames, so a late tick skips ahead and the animation keeps
    // its length.
    t_ = now() - t0_;
    update();
}

// Stops the timer the constructor may have started and freezes the first picture, so that no part
// of the animation passes while the program is busy. play() starts the timeline again from 0.
void QuobrixSplash::hold() {
    timer_->stop();
    t_ = REDUCE_MOTION().get() ? SPLASH_END : 0.0;
    update();
    _warm();
}

// Paints the finished picture once into a pixmap that is thrown away, which also settles the font
// families. A failure is only logged, since nothing depends on the result.
void QuobrixSplash::_warm() {
    // Glyphs and gradients of the finished frame are cached before anything moves.
    try {
        QPixmap pixmap(size());
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint_frame(p, SPLASH_END);
        p.end();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not warm the splash's paint caches");
    }
}

void QuobrixSplash::fade_in() {
    if (REDUCE_MOTION().get() || !window_opacity_shows()) {
        setWindowOpacity(1.0);
        show();
        return;
    }
    // Set before show(), or the window could flash up at full strength before the first step of
    // the fade.
    setWindowOpacity(0.0);
    show();
    fadein_ = new QPropertyAnimation(this, "windowOpacity", this);
    fadein_->setDuration(SPLASH_FADE_IN_MS);
    fadein_->setStartValue(0.0);
    fadein_->setEndValue(1.0);
    fadein_->setEasingCurve(QEasingCurve::OutCubic);
    fadein_->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns only when the loop it runs is over, and leaves the finished picture standing. A
// `run_loop` passed in has to process events for the given time, because the frames come from the
// timer.
void QuobrixSplash::play(const std::function<void(int ms)>& run_loop) {
    if (REDUCE_MOTION().get()) {
        t_ = SPLASH_END;
        update();
        return;
    }
    // A fresh start: the time spent since construction does not count.
    t0_ = now();
    t_ = 0.0;
    timer_->start();
    // The extra 80 ms give the last frames time to be painted before the timer stops.
    const int ms = int(SPLASH_END * 1000) + 80;
    if (run_loop) run_loop(ms);
    else _pump(ms);
    timer_->stop();
    t_ = SPLASH_END;
    update();
}

// Ends the splash with or without a fade. The widget deletes itself afterwards, so callers must
// not use the pointer once events have run.
void QuobrixSplash::finish() {
    timer_->stop();
    // deleteLater and not delete, because this may run inside a signal of the animation, which is
    // a child of the widget.
    const auto close_now = [this] {
        close();
        deleteLater();
    };
    if (REDUCE_MOTION().get() || !window_opacity_shows()) {
        close_now();
        return;
    }
    try {
        // From zero there would be nothing to fade, so the fade then starts at full opacity.
        const double from = windowOpacity() > 0 ? windowOpacity() : 1.0;
        fadeout_ = new QPropertyAnimation(this, "windowOpacity", this);
        fadeout_->setDuration(SPLASH_FADE_OUT_MS);
        fadeout_->setStartValue(from);
        fadeout_->setEndValue(0.0);
        fadeout_->setEasingCurve(QEasingCurve::InOutCubic);
        connect(fadeout_, &QPropertyAnimation::finished, this, close_now);
        fadeout_->start(QAbstractAnimation::DeleteWhenStopped);
    } catch (...) {
        close_now();
    }
}

void QuobrixSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_frame(p, t_);
}

// The picture depends on `t` alone and not on the widget's clock, which lets _warm paint the end
// ahead of time. The parts are drawn from back to front, so their order matters.
void QuobrixSplash::paint_frame(QPainter& p, double t) {
    constexpr double W = SPLASH_W, H = SPLASH_H;
    constexpr double cx = SPLASH_CX, cy = SPLASH_CY;
    // A slower phase of the same time; it moves the two glows and the slider under the wordmark.
    const double ph = 1.2 * t;
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setClipPath(_sp_round(0, 0, W, H, SPLASH_RADIUS));

    QLinearGradient ground(QPointF(0, 0), QPointF(0.35 * W, H));
    ground.setColorAt(0, _sp_rgba(GROUND_TOP));
    ground.setColorAt(1, _sp_rgba(GROUND_BOTTOM));
    p.fillRect(QRectF(0, 0, W, H), ground);
    _glow(p, 0.28 * W + 40 * std::sin(ph), 0.3 * H + 18 * std::cos(0.8 * ph), 220, GLOW1, GLOW1_ALPHA);
    _glow(p, 0.76 * W + 40 * std::cos(0.9 * ph), 0.68 * H + 18 * std::sin(ph), 210, GLOW2, GLOW2_ALPHA);

    p.setPen(HI);
    p.drawLine(QPointF(28, 1), QPointF(W - 28, 1));

    const double b = _sp_seg(t, ABS_START, BLOOM_END);
    if (b > 0) {
        // The radius grows from about 105 to 300 while the light gains strength.
        QRadialGradient bloom(QPointF(cx, cy), 300 * (0.35 + 0.65 * b));
        bloom.setColorAt(0, _sp_hsl(26, 74, 56, 0.3 * b));
        bloom.setColorAt(0.55, _sp_hsl(44, 60, 44, 0.12 * b));
        bloom.setColorAt(1, _sp_hsl(26, 60, 40, 0));
        p.fillRect(QRectF(0, 0, W, H), bloom);
    }

    // The kept card, index 2, is left out here and drawn after the loop, so that the others vanish
    // behind it.
    for (const int i : {0, 1, 3, 4}) {
        const SplashCardPlacement at = splash_card_placement(i, t);
        const double ab = splash_absorption(i, t);
        const double alpha = 1 - ab;
        // Skips cards that would not be seen: nearly absorbed, or not yet opened.
        if (alpha <= 0.012 || at.opened <= 0.001) continue;
        p.save();
        // Moves the card towards the centre by its absorbed share, halfway at 0.5. On the way it
        // also straightens, shrinks to 0.58 of its size, loses colour down to 0.08 and fades out.
        p.translate(at.x + (cx - at.x) * ab, at.y + (cy - at.y) * ab);
        p.rotate(at.angle * (1 - ab) * 180.0 / PI);
        p.scale(1 - 0.42 * ab, 1 - 0.42 * ab);
        _media_card(p, CARD_X, CARD_Y, SPLASH_CARD_W, SPLASH_CARD_H, SPLASH_KINDS[i], SPLASH_HUES[i], 1 - 0.92 * ab,
                    1 - ab, false);
        p.restore();
    }

    const double rgp = _sp_seg(t, RING_A, RING_B);
    // Both ends are left out, so the ring is absent from the finished picture. In between it
    // widens from 6 to 28 units around its base, thins from 2 to 0.6 and fades.
    if (rgp > 0 && rgp < 1) {
        const double e = _sp_out_cubic(rgp);
        const double gr = 6 + 22 * e;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(_sp_rgba(ACCENT, 0.5 * (1 - rgp)), 2 - 1.4 * e));
        p.drawPath(_sp_round(cx - 38 - gr, cy - 29 - gr, 76 + 2 * gr, 58 + 2 * gr, 12 + 0.5 * gr));
    }

    if (splash_card_placement(SPLASH_KEEP, t).opened > 0.001) {
        const double pp = _sp_seg(t, POP_A, POP_B);
        // Grows to 1.06, passing about 1.065 on the way. The easing starts at 0, so there is no
        // jump from the plain size. The accent rim comes on a quarter of the way in, at 0.63.
        const double scale = pp > 0 ? 1 + 0.06 * _sp_out_back(pp) : 1.0;
        p.save();
        p.translate(cx, cy);
        p.scale(scale, scale);
        _media_card(p, CARD_X, CARD_Y, SPLASH_CARD_W, SPLASH_CARD_H, SplashKind::photo, SPLASH_HUES[SPLASH_KEEP], 1, 1,
                    pp > 0.25);
        p.restore();
    }

    const double kp = _sp_seg(t, PILL_A, PILL_B);
    if (kp > 0) {
        const QFont font = splash_font(splash_sans_family(), 10, QFont::DemiBold);
        const QString keep = QStringLiteral("KEEP");
        // The 35 added units are the 25 before the text, tick included, and 10 after it.
        const double pw = QFontMetricsF(font).horizontalAdvance(keep) + 13 + 22;
        const double ppx = cx - pw / 2;
        // Starts 5 units lower and rises into place as it fades in.
        const double ppy = cy - 29 - 26 + 5 * (1 - kp);
        p.save();
        p.setOpacity(kp);
        fill_path(p, _sp_round(ppx, ppy, pw, 18, 9), _sp_rgba(ACCENT));
        QPen tick(_sp_rgba(PILL_INK), 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const QPointF points[] = {{ppx + 10, ppy + 9.4}, {ppx + 13, ppy + 12.4}, {ppx + 18.5, ppy + 5.8}};
        p.drawPolyline(points, 3);
        p.setFont(font);
        p.setPen(_sp_rgba(PILL_INK));
        p.drawText(QPointF(ppx + 25, ppy + 12.5), keep);
        p.restore();
    }

    draw_wordmark(p, t, ph);

    // Darkens the bottom edge; the version text is drawn after it and so keeps its strength.
    fill_vertical(p, QRectF(0, H - 64, W, 64), QColor(0, 0, 0, 0), QColor(0, 0, 0, VIG_ALPHA));

    const double a_v = _sp_seg(t, VER_A, VER_B);
    if (a_v > 0) {
        p.setFont(splash_font(splash_mono_family(), 9, QFont::Medium));
        p.setPen(_sp_rgba(DIM, 0.62 * a_v));
        p.drawText(QRectF(0, H - 26, W - 18, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("v") + QString::fromLatin1(plx_const::APP_VERSION));
    }

    // The clip follows the window's rounded edge and would shave the outline, so it is lifted
    // before the border is drawn.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(_sp_rgba(BORDER), 1));
    p.drawPath(_sp_round(0.5, 0.5, W - 1, H - 1, SPLASH_RADIUS));
    p.restore();
}

// ---- Around the window's construction -------------------------------------------------

bool window_opacity_shows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Runs a nested event loop for the given time. Other events are handled meanwhile, so the caller's
// objects may change before it returns.
void _pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows the splash, runs `build` once, then plays the animation. The splash is optional: if it
// fails, `build` still runs and the result is null. Otherwise the caller gets a splash resting on
// its last picture and is to end it with finish().
QuobrixSplash* detail::splash_around(const std::function<void()>& build, const SplashSeams& seams) {
    // Goes null by itself if the splash is deleted while events are pumped, which the later checks
    // rely on.
    QPointer<QuobrixSplash> splash;
    try {
        splash = new QuobrixSplash(seams.clock);
        splash->hold();
        splash->fade_in();
        if (seams.pump) seams.pump(SPLASH_PUMP_MS);
        else _pump(SPLASH_PUMP_MS);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "the splash could not be shown");
        delete splash.data();
        splash = nullptr;
    }
    try {
        // Stands outside the first try, so an error here is not taken for a failure of the splash.
        build();
    } catch (...) {
        if (splash) {
            try {
                splash->close();
            } catch (...) {
            }
            // Deleted at once, as the event loop that deleteLater waits for may never run after a
            // failed build. The error then goes on to the caller unchanged.
            delete splash.data();
        }
        throw;
    }
    if (splash) splash->play(seams.play_loop);
    return splash.data();
}

}  // namespace plx_ui
