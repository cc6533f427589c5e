/*
 * Draws a vertical list of steps and a compact row of picture tiles. The rail builds one row per
 * step, and set_phase then compares each row's position with the current index, handing the
 * resulting state word to the dot, the labels and the connecting line. Progress goes two ways from
 * the same fraction: into the dot, as a percentage and an arc, and into the thin bar under the
 * text, as layout stretch. The tiles start with a generated gradient and keep their path as a
 * property, by which a later picture finds its place.
 */
#include "ui/kit/step_rail.h"

#include "core/number_text.h"
#include "i18n/i18n.h"
#include "ui/kit/widget_state.h"
#include "ui/services/rounded_pixmap.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/live_palette.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_theme::Token;

namespace {

// NaN is caught first because std::clamp would hand it back unchanged, and it would then reach the
// casts to int.
double clamp_fraction(double fraction) { return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0); }

// With index 2, steps 0 and 1 are "done", 2 is "now" and 3 gets the empty string. An index of -1
// leaves all steps empty, and one past the last step makes them all "done".
QString state_word(int at, int index) {
    if (at < index) return QStringLiteral("done");
    if (at == index) return QStringLiteral("now");
    return {};
}

}  // namespace

// ---- Whole-percent text ---------------------------------------------------------------

QString _pct_text(double fraction) {
    // Negative and NaN mean no figure at all, so they give empty text, while zero still reads 0%.
    if (std::isnan(fraction) || fraction < 0.0) return {};
    // Truncated, so a step shows 100% only once it is whole.
    return QString::number(static_cast<int>(std::min(fraction, 1.0) * 100.0)) + QLatin1Char('%');
}

QString _pct_text(const QVariant& fraction) {
    const int type = fraction.typeId();
    // Text is taken out before the general conversion so that parse_float decides what counts as a
    // number; what it can't read gives empty text.
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        const std::optional<double> read = plx_const::parse_float(fraction.toString());
        return read ? _pct_text(*read) : QString();
    }
    // QVariant would turn true into 1.0, which would read as 100%, so a bool is refused by type.
    if (type == QMetaType::Bool || !fraction.canConvert<double>()) return {};
    bool ok = false;
    const double value = fraction.toDouble(&ok);
    return ok ? _pct_text(value) : QString();
}

// ---- RunStepDot -----------------------------------------------------------------------

RunStepDot::RunStepDot(const QString& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    setObjectName(QStringLiteral("RunStepDot"));
    setFixedSize(BOX, BOX);
    disc_ = new QLabel(this);
    disc_->setObjectName(QStringLiteral("RunDot"));
    disc_->setFixedSize(DISC, DISC);
    disc_->move((BOX - DISC) / 2, (BOX - DISC) / 2);
    disc_->setAlignment(Qt::AlignCenter);
    disc_->setTextFormat(Qt::PlainText);
    redraw_face();
}

RunStepDot* RunStepDot::set_state(const QString& state) {
    state_ = state;
    _mirror_state(this, "state", state, disc_);
    redraw_face();
    update();
    return this;
}

// The value is compared with the last one kept, not the last one passed in, so a run of moves each
// smaller than MIN_MOVE still adds up to a redraw. The fraction is kept in other states too, but
// shows only in "now".
RunStepDot* RunStepDot::set_fraction(double fraction) {
    fraction = clamp_fraction(fraction);
    if (std::abs(fraction - fraction_) < MIN_MOVE) return this;
    fraction_ = fraction;
    redraw_face();
    update();
    return this;
}

void RunStepDot::redraw_face() {
    const bool now = state_ == QLatin1String("now");
    // At zero the current step keeps its icon; the percentage takes over with the first progress.
    if (now && fraction_ > 0.0) {
        // A QLabel holds either text or a pixmap and setting one drops the other, so the clearing
        // call has to come first here and in the branches below.
        disc_->setPixmap({});
        disc_->setText(_pct_text(fraction_));
        return;
    }
    const bool done = state_ == QLatin1String("done");
    const QString ink = _pal(done || now ? Token::accent : Token::text_dim);
    const QIcon icon = plx_theme::make_icon(done ? QStringView(u"check") : QStringView(icon_), ink, ICON);
    // A null icon falls back to a plain character: a tick when done, otherwise a middle dot.
    if (icon.isNull()) {
        disc_->setPixmap({});
        disc_->setText(done ? QStringLiteral("\u2713") : QStringLiteral("\u00B7"));
        return;
    }
    disc_->setText({});
    disc_->setPixmap(icon.pixmap(ICON, ICON));
}

void RunStepDot::paintEvent(QPaintEvent*) {
    if (state_ != QLatin1String("now")) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 2 wide reaches 1 pixel to each side of its path, so the inset of 1.5 keeps the stroke
    // inside the widget's edge.
    const QRectF ring(1.5, 1.5, BOX - 3, BOX - 3);
    QColor accent(_pal(Token::accent));
    QColor track = accent;
    track.setAlphaF(0.26f);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, 2));
    p.drawEllipse(ring);
    if (fraction_ <= 0.0) return;
    QPen arc(accent, 2);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Whole degrees, clockwise from twelve o'clock (Qt counts sixteenths, anticlockwise).
    const int degrees = static_cast<int>(360.0 * fraction_);
    // A fraction of 0.25 gives 90 degrees: start 1440, span -1440, ending at three o'clock.
    p.drawArc(ring, 90 * 16, -degrees * 16);
}

// ---- KitStepRail ----------------------------------------------------------------------

KitStepRail::KitStepRail(const std::vector<StepSpec>& specs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KitStepRail"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const bool last = i + 1 == specs.size();
        Step step{};
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(9);

        auto* marker = new QVBoxLayout;
        marker->setContentsMargins(0, 0, 0, 0);
        marker->setSpacing(0);
        step.dot = new RunStepDot(specs[i].icon);
        marker->addWidget(step.dot, 0, Qt::AlignHCenter);
        if (!last) {
            auto* holder = new QHBoxLayout;
            holder->setContentsMargins(0, 0, 0, 0);
            holder->setSpacing(0);
            step.line = new QWidget;
            step.line->setObjectName(QStringLiteral("RunStepLine"));
            step.line->setAttribute(Qt::WA_StyledBackground, true);
            step.line->setFixedWidth(2);
            step.line->setMinimumHeight(10);
            step.line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
            holder->addStretch(1);
            holder->addWidget(step.line);
            holder->addStretch(1);
            marker->addLayout(holder, 1);
        } else {
            // With no line below the last dot, the stretch takes up the spare height and holds the
            // dot at the top.
            marker->addStretch(1);
        }

        auto* text = new QVBoxLayout;
        text->setContentsMargins(0, 2, 0, 0);
        text->setSpacing(2);
        step.title = new QLabel(plx_i18n::tr(specs[i].key));
        step.title->setObjectName(QStringLiteral("RunStepTitle"));
        step.title->setWordWrap(true);
        step.detail = new QLabel;
        step.detail->setObjectName(QStringLiteral("RunStepDetail"));
        step.detail->setWordWrap(true);
        step.detail->setTextFormat(Qt::PlainText);   // details carry folder and file names
        step.mini = new QFrame;
        step.mini->setObjectName(QStringLiteral("RunStepMini"));
        step.mini->setFixedHeight(3);
        auto* bar = new QHBoxLayout(step.mini);
        bar->setContentsMargins(0, 0, 0, 0);
        bar->setSpacing(0);
        step.fill = new QFrame;
        step.fill->setObjectName(QStringLiteral("RunStepMiniFill"));
        // size_fill addresses these two by position: the fill must stay item 0 and the empty
        // stretch item 1.
        bar->addWidget(step.fill);
        bar->addStretch(1);
        step.mini->hide();
        text->addWidget(step.title);
        text->addWidget(step.detail);
        text->addWidget(step.mini);
        // The gap between steps lies inside the row, since the outer layout has no spacing; the
        // connecting line can therefore run through it to the next dot.
        text->addSpacing(9);

        row->addLayout(marker);
        row->addLayout(text, 1);
        // Joining the rail's own layout makes the rail the Qt parent of the widgets created above
        // without one; steps_ only points at them.
        rows->addLayout(row);
        steps_.push_back(step);
    }
    // No step matches -1, so the rail starts with nothing done, nothing current and each bar
    // hidden.
    set_phase(-1);
}

// Recomputes all the steps, so the index may jump forwards or back. The fraction reaches only the
// current step.
KitStepRail* KitStepRail::set_phase(int index, double fraction) {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const int at = static_cast<int>(i);
        const Step& step = steps_[i];
        const QString state = state_word(at, index);
        step.dot->set_state(state);
        if (at == index) step.dot->set_fraction(fraction);
        _mirror_state(this, "state", state, step.title, step.detail);
        if (step.line) _mirror_state(this, "on", at < index ? QStringLiteral("true") : QStringLiteral("false"), step.line);
        step.mini->setVisible(at == index);
        if (at == index) size_fill(step, fraction);
    }
    return this;
}

// An index outside the rail is ignored. The size is cast to int so that a negative index is
// compared as signed.
KitStepRail* KitStepRail::set_detail(int index, const QString& text) {
    if (index >= 0 && index < static_cast<int>(steps_.size())) steps_[static_cast<std::size_t>(index)].detail->setText(text);
    return this;
}

KitStepRail* KitStepRail::set_title(int index, const QString& text) {
    if (index >= 0 && index < static_cast<int>(steps_.size())) steps_[static_cast<std::size_t>(index)].title->setText(text);
    return this;
}

// On a step that isn't current the value is stored but not seen, as its bar is hidden and its dot
// shows no progress; set_phase passes a new one when the step becomes current.
KitStepRail* KitStepRail::set_fraction(int index, double fraction) {
    if (index < 0 || index >= static_cast<int>(steps_.size())) return this;
    const Step& step = steps_[static_cast<std::size_t>(index)];
    step.dot->set_fraction(fraction);
    size_fill(step, fraction);
    return this;
}

void KitStepRail::size_fill(const Step& step, double fraction) {
    // Stretch factors share the bar's width out in thousandths.
    const int share = static_cast<int>(clamp_fraction(fraction) * 1000.0);
    // The cast relies on the constructor having given the bar a QHBoxLayout. A fraction of 0.25
    // then sets the stretches to 250 and 750.
    auto* bar = static_cast<QHBoxLayout*>(step.mini->layout());
    bar->setStretch(0, share);
    bar->setStretch(1, 1000 - share);
}

// ---- Placeholder wash -----------------------------------------------------------------

QPixmap _wash_pixmap(long long seed, int size) {
    // A pixmap of zero size would be null and could not be painted on.
    size = std::max(size, 1);
    QPixmap pixmap(size, size);
    // The rounded rectangle leaves the corners untouched, so they must be made transparent
    // beforehand.
    pixmap.fill(Qt::transparent);
    struct Role {
        Token token;
        double fade;
    };
    static constexpr Role ROLES[] = {{Token::accent, 0.0}, {Token::accent2, 0.3}, {Token::keep, 0.58}};
    // The remainder keeps the sign of the seed in C++, hence the second step: -1 gives -1, then 2,
    // and 2 stays 2. The index is thus 0 to 2 for negative seeds as well.
    const Role& role = ROLES[((seed % 3) + 3) % 3];
    const QString ground = _pal(Token::plate);
    const QString colour = plx_theme::_blend(_pal(role.token), ground, role.fade);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0.0, QColor(colour));
    gradient.setColorAt(1.0, QColor(ground));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(0, 0, size, size), 4, 4);
    return pixmap;
}

// ---- KitSetMini -----------------------------------------------------------------------

int KitSetMini::thumb_radius() { return std::max(2, plx_theme::UI_THUMB / 2); }

KitSetMini::KitSetMini(long long seed, int count, const QStringList& paths, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KitSetMini"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 4, 7, 4);
    row->setSpacing(3);
    // At least one tile is made even for a count of zero; the label at the end shows the count as
    // given, beyond MAX_TILES too.
    const int shown = std::max(1, std::min(MAX_TILES, count));
    for (int i = 0; i < shown; ++i) {
        auto* tile = new QLabel;
        tile->setObjectName(QStringLiteral("KitSetTile"));
        tile->setFixedSize(TILE, TILE);
        // Adding the position moves each tile on to the next of the three colours, so neighbours
        // differ.
        tile->setPixmap(_wash_pixmap(seed + i, TILE));
        tile->setProperty("plx_path", i < paths.size() ? paths[i] : QString());
        row->addWidget(tile, 0, Qt::AlignVCenter);
        tiles_.push_back(tile);
    }
    count_ = new QLabel(QStringLiteral("\u00D7") + QString::number(count));
    count_->setObjectName(QStringLiteral("KitSetCount"));
    row->addWidget(count_, 0, Qt::AlignVCenter);
}

void KitSetMini::set_thumb(const QString& path, const QPixmap& pixmap) {
    // A tile without a path waits for no file, so an empty path fills none.
    if (pixmap.isNull() || path.isEmpty()) return;
    // The loop runs on after a match, because the same path may stand on several tiles.
    for (QLabel* tile : tiles_)
        if (tile->property("plx_path").toString() == path) tile->setPixmap(rounded_pixmap(pixmap, thumb_radius()));
}

}  // namespace plx_ui
