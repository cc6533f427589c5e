/*
 * Draws or styles the small controls and holds the state each one shows. The painted ones keep
 * plain numbers, call update() on a change and fetch their colours while painting. The others are
 * built once from labels and bare widgets, and later calls only change texts, visibility and a
 * property set through _mirror_state, which the style sheet can match. The number column depends
 * on order: cells are filled and shown, then dropped until they fit, and only then is the page
 * turned.
 */
#include "ui/kit/small_controls.h"

#include "i18n/i18n.h"
#include "ui/kit/fades.h"
#include "ui/kit/widget_state.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/colours.h"
#include "ui/theme/motion.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_theme::Token;

namespace {

// Looks the colour up on every call; keeping the result in a member would freeze the theme.
QColor token_colour(Token token) { return QColor(_pal(token)); }

QColor with_alpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QString tr_key(const char* key) { return plx_i18n::tr(key); }

}  // namespace

// Going from 10 to 11 at t = 0.5 gives 10.5 and so 10, while 10 to 13 gives 11.5 and so 12. Alpha
// is not carried over, so callers that want a faded colour apply it after blending.
QColor _blend_qcolor(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const auto mix = [t](int x, int y) { return static_cast<int>(std::nearbyint(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// ---- ToggleSwitch ---------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent, bool panel) : QAbstractButton(parent), panel_(panel) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(TRACK_W, TRACK_H);
    knob_ = isChecked() ? 1.0 : 0.0;
    // The only route to the knob's movement. Setting the state the button already has emits no
    // `toggled`, so nothing slides then.
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::slide_to);
}

// The write side of the `knob_pos` property: the animation calls it by name on each step, and the
// repaint request here is what makes the slide visible.
void ToggleSwitch::set_knob_pos(double pos) {
    knob_ = pos;
    update();
}

void ToggleSwitch::slide_to(bool on) {
    const double target = on ? 1.0 : 0.0;
    if (REDUCE_MOTION().get()) {
        // A slide still running from before the setting changed would otherwise overwrite the
        // target on its next step.
        if (slide_) slide_->stop();
        set_knob_pos(target);
        return;
    }
    // Made once, owned by the switch and started again for later toggles, so it must not be
    // deleted when it stops.
    if (!slide_) {
        slide_ = new QPropertyAnimation(this, "knob_pos", this);
        slide_->setDuration(M_SWITCH_MS);
        slide_->setEasingCurve(EASE_MOVE());
    }
    slide_->stop();
    // Starting from the knob's present place avoids a jump on a quick second click. The duration
    // stays the full one even if little way is left.
    slide_->setStartValue(knob_);
    slide_->setEndValue(target);
    slide_->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pos = std::clamp(knob_, 0.0, 1.0);
    const QColor off_track = token_colour(panel_ ? Token::panel_surface : Token::elevated);
    const QColor off_edge = token_colour(panel_ ? Token::panel_border : Token::border);
    const QColor accent = token_colour(panel_ ? Token::panel_accent : Token::accent);
    // Kept opaque beside `track`, because the focus ring picks its ink from this colour's name and
    // the disabled fade below must not play a part in that.
    const QColor track_solid = _blend_qcolor(off_track, accent, pos);
    QColor track = track_solid;
    QColor edge = _blend_qcolor(off_edge, accent, pos);
    const bool disabled = !isEnabled();
    if (disabled) {
        track = with_alpha(track, 0.45);
        edge = with_alpha(edge, 0.45);
    }
    // One pixel less on the right and bottom leaves room for the outline, which is drawn centred
    // on the rectangle's edge.
    const QRectF r = QRectF(rect()).adjusted(0, 0, -1, -1);
    const double radius = TRACK_H / 2.0;
    p.setPen(QPen(edge, 1.0));
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(QColor(plx_theme::ink_over(track_solid.name())), 1.0));
        p.setBrush(Qt::NoBrush);
        // 17 / 2 − 1.5 = 7, so the focus ring's corners run parallel to the track's.
        const double inner = std::max(1.0, radius - 1.5);
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), inner, inner);
    }
    QColor knob = _blend_qcolor(token_colour(panel_ ? Token::panel_dim : Token::text_dim),
                                QColor(plx_theme::ink_over(accent.name())), pos);
    if (disabled) knob = with_alpha(knob, 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    const double travel = TRACK_W - KNOB - 2 * INSET;   // 15
    // The knob's left edge goes from 2 to 2 + 15 = 17; with its 11 pixels it ends at 28, two short
    // of the track's 30.
    p.drawEllipse(QRectF(INSET + travel * pos, INSET, KNOB, KNOB));
}

// ---- PhaseSteps -----------------------------------------------------------------------

PhaseSteps::PhaseSteps(const std::vector<const char*>& keys, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PhaseSteps"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    int number = 0;
    for (const char* key : keys) {
        ++number;
        // A line goes before every step but the first, so n steps get n − 1 lines. The lines take
        // up the spare width, while badges and texts keep theirs.
        if (number > 1) {
            row->addSpacing(6);
            auto* line = new QWidget;
            line->setObjectName(QStringLiteral("StepLine"));
            line->setAttribute(Qt::WA_StyledBackground, true);
            line->setFixedHeight(1);
            line->setMinimumWidth(10);
            line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->addWidget(line, 1, Qt::AlignVCenter);
            row->addSpacing(6);
        }
        auto* badge = new QLabel(QString::number(number));
        badge->setObjectName(QStringLiteral("StepBadge"));
        badge->setFixedSize(BADGE, BADGE);
        badge->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(tr_key(key));
        text->setObjectName(QStringLiteral("StepText"));
        row->addWidget(badge, 0, Qt::AlignVCenter);
        row->addSpacing(6);
        row->addWidget(text, 0, Qt::AlignVCenter);
        steps_.push_back({badge, text, number});
    }
    // Needs the finished list of steps; it gives each badge and text its first `step` state.
    set_phase(-1);
}

// With four steps and index 2, the first two show a tick, the third is "on" and the last is plain.
// An index of 4 or more marks them all done. Each number is kept in its Step, so going back turns
// a tick into the number again.
PhaseSteps* PhaseSteps::set_phase(int index) {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const int at = static_cast<int>(i);
        const QString state = at < index ? QStringLiteral("done") : at == index ? QStringLiteral("on") : QString();
        _mirror_state(this, "step", state, steps_[i].badge, steps_[i].text);
        steps_[i].badge->setText(at < index ? QStringLiteral("✓") : QString::number(steps_[i].number));
    }
    return this;
}

// ---- NumberCell and NumberColumn ----------------------------------------------------------

NumberCell::NumberCell(QWidget* parent) : QWidget(parent), key_(new QLabel), value_(new QLabel) {
    setObjectName(QStringLiteral("NumberCell"));
    key_->setObjectName(QStringLiteral("NumKey"));
    value_->setObjectName(QStringLiteral("NumVal"));
    // The capitals come from the font alone; the label's text stays as it was given.
    QFont caps = key_->font();
    caps.setCapitalization(QFont::AllUppercase);
    key_->setFont(caps);
    for (QLabel* l : {key_, value_}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Without this a QLabel guesses the format and could take a text with angle brackets for
        // markup.
        l->setTextFormat(Qt::PlainText);
    }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 1, 0, 1);
    box->setSpacing(0);
    box->addWidget(key_);
    box->addWidget(value_);
}

// The kind is stored on the value label only, and drop_to_fit reads it back from there to choose
// what gives way.
NumberCell* NumberCell::fill(const QString& key, const QString& value, const QString& kind) {
    key_->setText(key);
    value_->setText(value);
    return _mirror_state(this, "kind", kind, value_);
}

NumberColumn::NumberColumn(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("NumberColumn"));
    auto* cells_page = new QWidget;
    cells_page->setObjectName(QStringLiteral("NumCells"));
    auto* row = new QHBoxLayout(cells_page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(NUM_GAP);
    // The stretch on the left pushes the shown cells to the right edge, also after some were
    // hidden.
    row->addStretch(1);
    for (auto& c : cells_) {
        c = new NumberCell;
        c->hide();
        row->addWidget(c, 0, Qt::AlignVCenter);
    }
    auto* rail_page = new QWidget;
    rail_page->setObjectName(QStringLiteral("NumRail"));
    auto* column = new QVBoxLayout(rail_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    for (std::size_t i = 0; i < rail_.size(); ++i) {
        rail_[i] = new QLabel;
        rail_[i]->setObjectName(i == 0 ? QStringLiteral("NumRailBig") : QStringLiteral("NumRailSmall"));
        rail_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rail_[i]->setTextFormat(Qt::PlainText);
        column->addWidget(rail_[i]);
    }
    column->addStretch(1);
    // The order fixes the page numbers that turn_to is called with: cells 0, rail 1.
    addWidget(cells_page);
    addWidget(rail_page);
    setCurrentIndex(0);
    fit_width();
}

void NumberColumn::fit_width() {
    // A font height of 16 gives 16 × 15.6 = 249.6, rounded to 250 pixels.
    setFixedWidth(static_cast<int>(std::lround(fontMetrics().height() * NUM_COL_RATIO)));
}

void NumberColumn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) fit_width();
    QStackedWidget::changeEvent(event);
}

// Each cell that has a text is shown again first, since an earlier call may have dropped it for
// lack of room. Texts past the fourth are ignored, and cells without a text are hidden.
NumberColumn* NumberColumn::show_cells(const std::vector<NumberCellText>& cells) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (i < cells.size()) {
            cells_[i]->fill(cells[i].key, cells[i].value, cells[i].kind);
            cells_[i]->show();
        } else {
            cells_[i]->hide();
        }
    }
    drop_to_fit();
    turn_to(0);
    return this;
}

// Hides one cell at a time and measures again until the rest fit the fixed width. Three cells of
// 90 need 270 + 2 × 16 = 302; with a width of 250 one goes, and the other two need 196. The last
// cell stays even if it is too wide.
void NumberColumn::drop_to_fit() {
    const int budget = width();
    // Tests each cell's own hidden flag and not isVisible(), which would be false for all of them
    // while the rail page is in front.
    const auto shown = [this] {
        std::vector<NumberCell*> out;
        for (NumberCell* c : cells_)
            if (!c->isHidden()) out.push_back(c);
        return out;
    };
    for (std::vector<NumberCell*> now = shown(); now.size() > 1; now = shown()) {
        int wanted = NUM_GAP * static_cast<int>(now.size() - 1);
        for (NumberCell* c : now) wanted += c->sizeHint().width();
        if (wanted <= budget) return;
        NumberCell* drop = nullptr;
        // Kinds are tried in the order they may go; within a kind the leftmost cell goes first.
        for (const QString kind : {QString(), QStringLiteral("n"), QStringLiteral("d")}) {
            for (NumberCell* c : now)
                if (c->value_label()->property("kind").toString() == kind) {
                    drop = c;
                    break;
                }
            if (drop) break;
        }
        if (!drop) return;   // only payoff cells are left
        drop->hide();
    }
}

NumberColumn* NumberColumn::show_rail(const QString& big, const QString& mid, const QString& low) {
    const QString texts[] = {big, mid, low};
    for (std::size_t i = 0; i < rail_.size(); ++i) {
        rail_[i]->setText(texts[i]);
        rail_[i]->setHidden(texts[i].isEmpty());
    }
    turn_to(1);
    return this;
}

void NumberColumn::turn_to(int page) {
    // New numbers on the page already in front appear at once; only a real page change fades.
    if (currentIndex() == page) return;
    setCurrentIndex(page);
    _fade_in_widget(currentWidget(), NUM_FADE_MS);
}

// ---- PhaseTicks -----------------------------------------------------------------------

PhaseTicks::PhaseTicks(const std::vector<const char*>& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
    setObjectName(QStringLiteral("PhaseTicks"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        auto* tick = new QWidget;
        tick->setObjectName(QStringLiteral("PhaseTick"));
        tick->setAttribute(Qt::WA_StyledBackground, true);
        tick->setFixedSize(W, H);
        row->addWidget(tick, 0, Qt::AlignVCenter);
        ticks_.push_back(tick);
    }
    retitle();
    set_phase(-1);
}

// Translates the stored keys afresh, so calling it again after a language change renews the
// tooltip. The widget keeps the key pointers and not copies, so the strings have to outlive it.
void PhaseTicks::retitle() {
    QStringList names;
    for (const char* key : keys_) names << tr_key(key);
    setToolTip(names.join(QStringLiteral(" › ")));
}

// The words differ from those of PhaseSteps: here "on" marks a finished step and "now" the current
// one. With −1 every tick is blank.
PhaseTicks* PhaseTicks::set_phase(int index) {
    for (std::size_t i = 0; i < ticks_.size(); ++i) {
        const int at = static_cast<int>(i);
        const QString state = at < index ? QStringLiteral("on") : at == index ? QStringLiteral("now") : QString();
        _mirror_state(this, "tick", state, ticks_[i]);
    }
    return this;
}

// ---- SigMeter -------------------------------------------------------------------------

SigMeter::SigMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SigMeter"));
    // 3 × 3 + 2 × 2 = 13 pixels wide.
    setFixedSize(3 * BAR_W + 2 * GAP, H);
}

SigMeter* SigMeter::set_bars(double n, bool danger) {
    // Clamping comes before the cast, since converting NaN or a huge double to int is undefined.
    // 2.9 lights two bars and −0.5 none; infinity counts as 0, not as full.
    const int lit = std::isfinite(n) ? static_cast<int>(std::clamp(n, -1.0, 4.0)) : 0;
    const int bars = std::clamp(lit, 0, 3);
    if (bars == bars_ && danger == danger_) return this;
    bars_ = bars;
    danger_ = danger;
    update();
    return this;
}

void SigMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor lit = token_colour(danger_ ? Token::delete_ : Token::accent);
    const QColor dim = with_alpha(token_colour(Token::border), 0.4);
    for (int i = 0; i < 3; ++i) {
        // Heights of 3, 6 and 9 standing on the bottom edge; the last one fills H. The left edges
        // are at 0, 5 and 10.
        const int h = 3 + 3 * i;
        p.setBrush(i < bars_ ? lit : dim);
        p.drawRoundedRect(QRectF((BAR_W + GAP) * i, height() - h, BAR_W, h), 1, 1);
    }
}

}  // namespace plx_ui
