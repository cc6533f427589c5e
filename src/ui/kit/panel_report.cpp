/*
 * Builds the report rows, foldable bands and head of a panel from Qt widgets: the constructors fix
 * the layout, and setters later change texts and states. States go out as string properties
 * through _mirror_state. A press on a band only emits toggled; the owner answers with set_open,
 * and live_ decides whether that wish takes effect. A band's texts live in its labels, from which
 * refresh_tip rebuilds the tooltip. Folding and tooltip joining use the helpers shared with
 * PanelRow.
 */
#include "ui/kit/panel_report.h"

#include "i18n/i18n.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/services/safe_text.h"
#include "ui/theme/colours.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// Off is a null string and not "false", so a state is either "true" or blank.
QString flag(bool on) {
    return on ? QStringLiteral("true") : QString();
}

ElideLabel* elide(const QString& name, QWidget* parent, const QString& text = {}) {
    auto* l = new ElideLabel(text, parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

// ---- PanelReportRow -------------------------------------------------------------------

PanelReportRow::PanelReportRow(const QString& key, const QString& n, const QString& z, int seg, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PanelRepRow"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(7);
    dot_ = new QFrame(this);
    dot_->setObjectName(QStringLiteral("PanelRepDot"));
    dot_->setFixedSize(W_DOT, W_DOT);
    // Set before the row is first shown, so a sheet selector on it matches at the first polish and
    // needs no restyling later.
    dot_->setProperty("seg", QString::number(seg));
    key_ = elide(QStringLiteral("PanelRepKey"), this, key);
    // Ignored drops the key's own width wish: it takes what the other columns leave and can shrink
    // below its text.
    key_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    n_ = elide(QStringLiteral("PanelRepN"), this, n);
    n_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fit_count();
    n_->setVisible(!n.isEmpty());
    z_ = elide(QStringLiteral("PanelRepZ"), this, z);
    z_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width keeps the right-aligned sizes of stacked rows in one column.
    z_->setFixedWidth(W_Z);
    box->addWidget(dot_, 0, Qt::AlignVCenter);
    box->addWidget(key_, 1);
    box->addWidget(n_, 0, Qt::AlignVCenter);
    box->addWidget(z_, 0, Qt::AlignVCenter);
}

// At least W_N, wider for a longer count ("4 Gruppen"): the name beside it
// gives way instead of the figure.
void PanelReportRow::fit_count() {
    // The sheet's font has to be applied before measuring, or the width would fit another font. An
    // advance of 30 gives 52, one of 60 gives 62.
    n_->ensurePolished();
    n_->setFixedWidth(std::max(W_N, n_->fontMetrics().horizontalAdvance(n_->text()) + 2));
}

// A nullopt part stays as it is, while an empty string is a real value: an empty count hides its
// label, and the key gains the room.
PanelReportRow* PanelReportRow::set_row(const std::optional<QString>& key, const std::optional<QString>& n,
                                        const std::optional<QString>& z) {
    if (key) {
        key_->setText(*key);
        // Qt tooltips can read text as markup, so the key goes through _as_plain first.
        key_->setToolTip(_as_plain(*key));
    }
    if (n) {
        n_->setText(*n);
        n_->setVisible(!n->isEmpty());
        fit_count();
    }
    if (z) z_->setText(*z);
    return this;
}

PanelReportRow* PanelReportRow::set_zero(bool on) {
    return _mirror_state(this, "zero", flag(on), this, key_, n_, z_);
}

// Nothing here sets clickable_ back, so a row stays clickable for life.
PanelReportRow* PanelReportRow::make_clickable() {
    clickable_ = true;
    setCursor(Qt::PointingHandCursor);
    return this;
}

// The signal goes out before the base handling, which still uses the row: a slot that removes the
// row has to use deleteLater, not delete.
void PanelReportRow::mouseReleaseEvent(QMouseEvent* event) {
    if (clickable_ && event->button() == Qt::LeftButton) emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// ---- PanelReportBand ------------------------------------------------------------------

PanelReportBand::PanelReportBand(const QString& label, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelBand"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    fold_ = new LayoutFitButton(this);
    fold_->setObjectName(QStringLiteral("PanelFoldRow"));
    fold_->setFlat(true);
    fold_->setCursor(Qt::PointingHandCursor);
    // The layout sits on the button itself; LayoutFitButton takes its minimum height from it, as a
    // plain push button would not.
    auto* row = new QHBoxLayout(fold_);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(GAP);
    name_ = elide(QStringLiteral("PanelBandName"), fold_, label);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mini_ = new PanelMiniBar(fold_);
    val_ = elide(QStringLiteral("PanelBandVal"), fold_);
    val_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The values share a column; one longer than it (a long word of another
    // language) takes its room from the name, which gives way first.
    val_->setMinimumWidth(W_VAL);
    val_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    chev_ = new QLabel(SHUT.toString(), fold_);
    chev_->setObjectName(QStringLiteral("PanelBandChev"));
    chev_->setFixedWidth(W_CHEV);
    chev_->setAlignment(Qt::AlignCenter);
    row->addWidget(name_, 1);
    row->addWidget(mini_, 0, Qt::AlignVCenter);
    row->addWidget(val_, 0, Qt::AlignVCenter);
    row->addWidget(chev_);
    column->addWidget(fold_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("PanelBandBody"));
    body_layout_ = new QVBoxLayout(body_);
    body_layout_->setContentsMargins(0, 7, 0, 3);
    body_layout_->setSpacing(6);
    // Starts closed in both ways, hidden and capped at 0, to match open_; an animated opening then
    // grows from 0.
    body_->setMaximumHeight(0);
    body_->hide();
    column->addWidget(body_);

    // open_ is only read here, so without a set_open from the owner the band stays as it was.
    connect(fold_, &QPushButton::clicked, this, [this] {
        if (live_) emit toggled(!open_);
    });
    // Reads name_ and val_, so it has to come after both are built.
    refresh_tip();
}

// Leaves the open state and the height limit alone, so an open band stays open while it is filled
// again.
void PanelReportBand::clear_content() {
    _clear_layout(body_layout_);
}

PanelReportBand* PanelReportBand::set_label(const QString& text) {
    name_->setText(text);
    refresh_tip();
    return this;
}

QString PanelReportBand::label() const {
    return name_->text();
}

PanelReportBand* PanelReportBand::set_line(const QString& value, const PanelMiniBar::Weights& weights) {
    val_->setText(value);
    mini_->set_weights(weights);
    refresh_tip();
    return this;
}

QString PanelReportBand::value() const {
    return val_->text();
}

// Works with set_open: a wish made while inert is only stored in want_open_, and the next
// set_live(true) carries it out. live_ has to be assigned first, because set_open reads it.
PanelReportBand* PanelReportBand::set_live(bool on) {
    const bool was = live_;
    live_ = on;
    _mirror_state(this, "inert", flag(!on), this, name_, val_);
    chev_->setVisible(on);
    mini_->setVisible(on);
    fold_->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Closing through set_open(false) also resets want_open_, so a band that was open does not
    // reopen by itself. The check of was keeps a repeated set_live(true) from lifting the height
    // limit in the middle of an owner's animation.
    if (!on && open_) set_open(false, false);
    else if (on && !was && want_open_) set_open(true, false);
    return this;
}

// Keeps the rule that open_ implies live_. On an inert band set_open(true) gives want_open_ true
// and open_ false, so the body stays hidden.
PanelReportBand* PanelReportBand::set_open(bool on, bool animate) {
    want_open_ = on;
    open_ = on && live_;
    chev_->setText(open_ ? OPEN.toString() : SHUT.toString());
    _mirror_state(this, "open", flag(open_), this, name_, chev_);
    body_->setVisible(open_);
    // With animate the height limit keeps its old value, and the owner has to move it, for
    // instance from 0 up to body_height().
    if (!animate) set_body_unlimited(body_, open_);
    return this;
}

int PanelReportBand::body_height() const {
    return folding_body_height(body_, this);
}

// The button has no text of its own, only child labels, so the accessible name must be set for
// screen readers.
void PanelReportBand::refresh_tip() {
    const QString tip = joined_tip(label(), value());
    fold_->setToolTip(tip);
    fold_->setAccessibleName(tip);
}

void PanelReportBand::enterEvent(QEnterEvent* event) {
    if (live_) _mirror_state(this, "hover", QStringLiteral("true"), this, name_, chev_);
    QWidget::enterEvent(event);
}

// Cleared without asking live_: a band made inert under the pointer would otherwise keep its hover
// look.
void PanelReportBand::leaveEvent(QEvent* event) {
    _mirror_state(this, "hover", QString(), this, name_, chev_);
    QWidget::leaveEvent(event);
}

// ---- PanelHead ------------------------------------------------------------------------

PanelHead::PanelHead(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelHead"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("PanelMark"));
    mark_->setFixedSize(MARK_PX, MARK_PX);
    mark_->setScaledContents(true);
    mark_->setPixmap(quobrix_mark_pixmap(MARK_PX));
    row->addWidget(mark_, 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    brand_ = elide(QStringLiteral("Brand"), this, QStringLiteral("Quobrix"));
    brand_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString subtitle = plx_i18n::tr("brand_subtitle");
    sub_ = elide(QStringLiteral("BrandSub"), this, subtitle);
    sub_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The sheet cannot ask for capitals.
    QFont caps = sub_->font();
    // Capitalization changes only how the font draws, so the label's text and the tooltip keep
    // their case.
    caps.setCapitalization(QFont::AllUppercase);
    sub_->setFont(caps);
    sub_->setToolTip(_as_plain(subtitle));
    names->addWidget(brand_);
    names->addWidget(sub_);
    row->addLayout(names, 1);

    chevron_ = new QPushButton(this);
    chevron_->setObjectName(QStringLiteral("PanelChevron"));
    chevron_->setCursor(Qt::PointingHandCursor);
    chevron_->setToolTip(plx_i18n::trt(QStringLiteral("Collapse the panel to its icon rail")));
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // The head collapses nothing itself; it passes the press on.
    connect(chevron_, &QPushButton::clicked, this, &PanelHead::collapse_clicked);
    retheme();
}

// The ink is looked up at the time of the call, so the owner has to call this after a change of
// palette; the head does not listen for one. The constructor uses it for the first icon.
void PanelHead::retheme() {
    _set_btn_icon(chevron_, u"chev_left", plx_theme::icon_ink(false, true), CHEVRON_ICON_PX, QStringLiteral("\u2039"));
}

}  // namespace plx_ui
