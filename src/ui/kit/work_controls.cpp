/*
 * Shows the progress of work per drive and overall, and offers the buttons to act on a set. Drive
 * figures enter through _fill_drive_chips, which sorts the drives, works out how many chips fit,
 * reuses or creates them and hands each its rate; drives left out are counted in one label at the
 * row's end and named in its tooltip. The setters of DriveChip and SetSplit put the new state on
 * their child widgets, mirror it into a style-sheet property and answer the object for chaining,
 * whereas ProgressBand keeps its state and paints it itself.
 */
#include "ui/kit/work_controls.h"

#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/widget_state.h"
#include "ui/services/safe_text.h"
#include "ui/theme/colours.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_theme::Token;

// ---- Drive chips ----------------------------------------------------------------------

DriveChip::DriveChip(const QString& drive, QWidget* parent)
    : QWidget(parent), drive_(drive), name_(new QLabel(drive)), meter_(new SigMeter), class_(new QLabel) {
    setObjectName(QStringLiteral("DriveChip"));
    setAttribute(Qt::WA_StyledBackground, true);
    name_->setObjectName(QStringLiteral("DriveName"));
    class_->setObjectName(QStringLiteral("DriveClass"));
    // Plain text keeps a drive name that looks like markup from being rendered as such.
    name_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(6);
    // The three parts were created without a parent; adding them to the row makes the chip their
    // owner.
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addWidget(meter_, 0, Qt::AlignVCenter);
    row->addWidget(class_, 0, Qt::AlignVCenter);
    // There is no speed word until set_rate gets a measured rate.
    class_->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

DriveChip* DriveChip::set_rate(std::optional<double> fps, long long done, bool holding) {
    // No rate means not measured yet: no bars, no word and a dash in the tooltip. A measured rate
    // below both limits still gets one bar.
    int bars = 0;
    const char* word = nullptr;
    if (fps) {
        if (*fps >= DRIVE_FAST_FPS) bars = 3, word = "drv_fast";
        else if (*fps >= DRIVE_STEADY_FPS) bars = 2, word = "drv_steady";
        else bars = 1, word = "drv_slow";
    }
    meter_->set_bars(bars, holding);
    class_->setText(word ? plx_i18n::tr(word) : QString());
    class_->setVisible(word != nullptr);
    // Measured after the word is set and shown or hidden, since a hidden label takes no room in
    // the hint. The fixed width is touched only when it differs, which spares the row a new
    // layout.
    const int want = sizeHint().width();
    if (want > 0 && want != width()) setFixedWidth(want);
    _mirror_state(this, "drv", holding ? QStringLiteral("wait") : QString(), this, name_, class_);
    QString rate = QStringLiteral("—");
    // One decimal below 10, none from there on: 3.27 reads 3.3 and 12.4 reads 12.
    if (fps) rate = QString::number(*fps, 'f', *fps >= 10.0 ? 0 : 1);
    // The drive's name is a volume label or a mount name: never rich text.
    setToolTip(_as_plain(
        plx_i18n::tr_n("drv_tip", done, {{"d", drive_}, {"n", plx_i18n::group_num(done)}, {"r", rate}})));
    return this;
}

namespace {

DriveChip* chip_of(const DriveChips& chips, const QString& drive) {
    for (const auto& [name, chip] : chips)
        if (name == drive) return chip;
    return nullptr;
}

// The label is found again by its object name, so repeated fills of a row share one. Spacers and
// nested layouts have no widget and are passed over.
QLabel* more_label_of(QBoxLayout* row) {
    for (int i = 0; i < row->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(row->itemAt(i)->widget()); l && l->objectName() == u"RunLiveMore") return l;
    return nullptr;
}

// The slowest measured drive when it holds the others up, else nothing.
std::optional<QString> laggard(const DriveRates& rates) {
    std::vector<std::pair<QString, double>> measured;
    for (const auto& [drive, fps] : rates)
        if (fps) measured.emplace_back(drive, *fps);
    // A single measured drive has no others to hold up.
    if (measured.size() < 2) return std::nullopt;
    auto slow = measured.begin();
    double fastest = measured.front().second;
    for (auto it = measured.begin(); it != measured.end(); ++it) {
        if (it->second < slow->second) slow = it;   // the first of equal minima stays
        fastest = std::max(fastest, it->second);
    }
    const double low = slow->second;
    // Zero needs its own test: two drives both at 0 would pass the ratio test, as 0 >= ratio * 0.
    // With rates 0 and 5 the first drive is named, with 0 and 0 none.
    if ((low > 0 && fastest >= DRIVE_LAG_RATIO * low) || (low <= 0 && fastest > 0)) return slow->first;
    return std::nullopt;
}

}  // namespace

DriveChips& _fill_drive_chips(QBoxLayout* row, DriveChips& chips, const DriveRates& rates, const DriveCounts& counts) {
    if (!row) return chips;
    std::vector<std::pair<QString, long long>> order;
    for (const auto& [drive, done] : counts)
        if (!drive.isEmpty()) order.emplace_back(drive, done);
    // Drives with the highest counts come first; equal counts go by name, so that chips do not
    // swap between two updates.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    const int drives = static_cast<int>(order.size());
    // The width is 0 until the row has been laid out; then only DRIVE_CHIPS_MAX limits the number.
    const int width = std::max(0, row->geometry().width());
    int shown = std::min(drives, DRIVE_CHIPS_MAX);
    if (width > 0 && drives > 1) {
        // The constant is an estimate for the first fill; afterwards the first chip with a usable
        // size hint stands for all.
        int chip_w = DRIVE_CHIP_W;
        for (const auto& [name, chip] : chips)
            if (chip && chip->sizeHint().width() > 0) {
                chip_w = chip->sizeHint().width();
                break;
            }
        const int gap = std::max(0, row->spacing());
        // n chips need n widths and n - 1 gaps, hence the extra gap on top: 320 px with chips of
        // 100 and gaps of 10 gives 330 / 110 = 3.
        int fits = (width + gap) / (chip_w + gap);
        // When not all fit, room for the "more" label is set aside first: were it 60 px, the same
        // row would hold 270 / 110 = 2 chips.
        if (fits < drives) fits = std::max(0, width - DRIVE_MORE_W + gap) / (chip_w + gap);
        // At least one chip stays, however narrow the row.
        shown = std::clamp(fits, 1, std::min(drives, DRIVE_CHIPS_MAX));
    }
    const std::optional<QString> slow = laggard(rates);
    // A drive that is counted but missing from the rates is treated as not measured.
    const auto rate_of = [&rates](const QString& drive) -> std::optional<double> {
        for (const auto& [name, fps] : rates)
            if (name == drive) return fps;
        return std::nullopt;
    };
    QStringList hidden;
    for (int i = 0; i < drives; ++i) {
        const auto& [drive, done] = order[static_cast<std::size_t>(i)];
        const bool show = i < shown;
        DriveChip* chip = chip_of(chips, drive);
        if (!chip && show) {
            // A chip keeps its place in the row once made; the sort decides which chips show and
            // in what order new ones are appended.
            chip = new DriveChip(drive);
            chips.emplace_back(drive, chip);
            row->addWidget(chip, 0, Qt::AlignVCenter);
        }
        if (!show) hidden << drive;
        // A drive that has never been shown gets no chip. An existing one is updated even while
        // hidden, so it is current when it returns.
        if (!chip) continue;
        chip->set_rate(rate_of(drive), done, slow && *slow == drive);
        chip->setVisible(show);
    }
    QLabel* more = more_label_of(row);
    // The label is made the first time a drive is left out; later fills with none left out merely
    // hide it.
    if (!hidden.isEmpty() && !more) {
        more = new QLabel;
        more->setObjectName(QStringLiteral("RunLiveMore"));
        more->setTextFormat(Qt::PlainText);
        row->addWidget(more, 0, Qt::AlignVCenter);
    }
    if (more) {
        const int rest = static_cast<int>(hidden.size());
        more->setText(rest ? plx_i18n::tr_n("rw_live_more", rest, {{"n", plx_i18n::group_num(rest)}}) : QString());
        more->setToolTip(rest ? _as_plain(hidden.join(QStringLiteral(", "))) : QString());
        more->setVisible(rest > 0);
    }
    return chips;
}

// Counts direct children only, hidden ones included; spacers and nested layouts do not count.
int _row_widget_count(const QLayout* layout) {
    if (!layout) return 0;
    int n = 0;
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i)->widget()) ++n;
    return n;
}

// ---- SetSplit -------------------------------------------------------------------------

QString split_tip(const QString& action) {
    struct Tip {
        const char* action;
        const char* english;   // translated through its English text, with a key hint
        const char* key;       // translated through its key, without one
    };
    // Each row fills exactly one of `english` and `key`: the key is used whenever the English text
    // is null.
    static const Tip TIPS[] = {
        {"clean", "Keep the best copy and immediately remove the rest", nullptr},
        {"keepbest", "Mark the best copy as KEEP and the rest for deletion (does not delete yet)", nullptr},
        {"burstthin", nullptr, "sv_keep_one_per_burst_tip"},
        {"compare", "Open side-by-side comparison to choose which to keep", nullptr},
        {"delete", nullptr, "sv_delete_tip"},
    };
    for (const Tip& tip : TIPS) {
        if (action != QLatin1String(tip.action)) continue;
        const QString text = tip.english ? plx_i18n::trt(QString::fromUtf8(tip.english)) : plx_i18n::tr(tip.key);
        return _key_hint(text, action);
    }
    // An action not in the table gets an empty tip, which clears the button's tooltip.
    return {};
}

SetSplit::SetSplit(QWidget* parent) : QWidget(parent), main_(new QPushButton), more_(new QPushButton) {
    setObjectName(QStringLiteral("SetSplit"));
    main_->setObjectName(QStringLiteral("SetSplitMain"));
    more_->setObjectName(QStringLiteral("SetSplitMore"));
    more_->setText(QStringLiteral("▾"));
    more_->setToolTip(plx_i18n::tr("sv_more_tip"));
    for (QPushButton* b : {main_, more_}) b->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(main_);
    row->addWidget(more_);
    // The change event comes only when the direction changes, so the first value is written here.
    mirror_dir();
}

SetSplit* SetSplit::set_verb(const QString& action, const QString& label, const QString& kind, bool enabled,
                             const QString& reason) {
    action_ = action;
    main_->setText(label);
    // Only the main part is disabled; the arrow beside it stays usable. A given reason replaces
    // the action's tip, enabled or not.
    main_->setEnabled(enabled);
    main_->setToolTip(reason.isEmpty() ? split_tip(action) : reason);
    return _mirror_state(this, "verb", kind, this, main_, more_);
}

SetSplit* SetSplit::set_solo(bool solo) {
    more_->setVisible(!solo);
    // The arrow is hidden when solo, so only the main part has to be styled anew.
    return _mirror_state(this, "solo", solo ? QStringLiteral("true") : QStringLiteral("false"), main_);
}

void SetSplit::mirror_dir() {
    _mirror_state(this, "dir", layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"),
                  main_, more_);
}

void SetSplit::changeEvent(QEvent* event) {
    // Qt sends this also when the direction is inherited from a parent or the application.
    if (event->type() == QEvent::LayoutDirectionChange) mirror_dir();
    QWidget::changeEvent(event);
}

// ---- ChipBody -------------------------------------------------------------------------

void ChipBody::keyPressEvent(QKeyEvent* event) {
    // The chip only asks to be removed; whoever receives the signal does it. Other keys go to the
    // button, so Space still presses it.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit removeRequested();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// ---- ProgressBand ---------------------------------------------------------------------

ProgressBand::ProgressBand(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProgressBand"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(H_IDLE);
}

ProgressBand* ProgressBand::set_state(const QString& kind, std::optional<double> fraction) {
    // A missing, infinite or NaN fraction keeps the last one, so the kind can change without
    // moving the fill; 1.2 is stored as 1.
    if (fraction && std::isfinite(*fraction)) fraction_ = std::clamp(*fraction, 0.0, 1.0);
    // The height is set only when the kind changes, so plain progress updates repaint without a
    // new layout.
    if (kind != kind_) {
        kind_ = kind;
        setFixedHeight(kind_.isEmpty() ? H_IDLE : H_BUSY);
    }
    update();
    return this;
}

void ProgressBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    if (kind_.isEmpty()) {
        QColor hair(_pal(Token::border));
        hair.setAlphaF(0.38f);
        p.fillRect(rect(), hair);
        return;
    }
    const QColor track(_pal(Token::hover));
    p.fillRect(rect(), track);
    // At 300 px a fraction of 0.25 fills 75 px, starting at x = 225 in a right-to-left window;
    // 0.001 rounds to 0 and leaves the bare track.
    const int fill_w = static_cast<int>(std::lround(w * fraction_));
    if (fill_w <= 0) return;
    const int x0 = layoutDirection() == Qt::RightToLeft ? w - fill_w : 0;
    const QRect fill(x0, 0, fill_w, h);
    // The accent is the ink for every busy kind not named below, "hold" included.
    QColor ink(_pal(Token::accent));
    if (kind_ == u"danger") ink = QColor(_pal(Token::delete_));
    else if (kind_ == u"fade") {
        ink = QColor(_pal(Token::text_dim));
        ink.setAlphaF(0.5f);
    }
    p.fillRect(fill, ink);
    if (kind_ != u"hold") return;
    // Slanted stripes of the track colour, each as tall as the band.
    p.setClipRect(fill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    // A stripe leans right by h, so the first starts h to the left; starting at the edge would
    // leave a gap at the top. With h = 6 and the fill at 0 it runs from -6..-1 at the bottom to
    // 0..5 at the top. Steps of 10 with stripes of 5 give equal bands of ink and track.
    for (int x = fill.left() - h; x < fill.left() + fill_w; x += 10) {
        QPainterPath stripe;
        stripe.moveTo(x, h);
        stripe.lineTo(x + 5, h);
        stripe.lineTo(x + 5 + h, 0);
        stripe.lineTo(x + h, 0);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
}

}  // namespace plx_ui
