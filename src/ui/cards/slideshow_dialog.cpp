// The slideshow of one set.

#include "ui/cards/slideshow_dialog.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/cards/cards_host.h"
#include "ui/cards/preview_dialog.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/open_feedback.h"
#include "ui/services/desktop_open.h"
#include "ui/services/keep_rules.h"
#include "ui/services/thumb_pixmaps.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace plx_ui {

namespace {

QRect primary_available_area() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    // Without a primary screen the dialog still needs an area to size itself from, so a plain 1280
    // × 800 stands in.
    return QRect(0, 0, 1280, 800);
}

std::optional<QPixmap> decode_for_view(const QString& path, int edge) { return load_thumbnail(path, edge, false); }

QPushButton* glyph(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("ViewerGlyph"));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFixedSize(26, 26);
    return b;
}

// The centre of the visible part of a scroll bar's range, as a fraction.
double visible_centre(const QScrollBar* bar) {
    // The whole content is the maximum plus one page. With value 300, page 400 and maximum 600 the
    // centre is (300 + 200) / 1000 = 0.5. An empty range counts as centred, which also avoids a
    // division by zero.
    const int span = bar->maximum() + bar->pageStep();
    if (span <= 0) return 0.5;
    return (bar->value() + bar->pageStep() / 2.0) / span;
}

// The inverse of visible_centre for the range the bar has now. Fraction 0.5 with page 400 and
// maximum 1600 gives 0.5 × 2000 − 200 = 800. A fraction near an edge can fall outside the range,
// so the result is clamped.
void put_centre(QScrollBar* bar, double fraction) {
    const double value = fraction * (bar->maximum() + bar->pageStep()) - bar->pageStep() / 2.0;
    bar->setValue(std::clamp(int(std::lround(value)), bar->minimum(), bar->maximum()));
}

}  // namespace

std::function<QRect()> SlideshowDialog::screen_area = primary_available_area;
// The zoom model's lambda reads this static at each call, so a decoder put in later also serves
// dialogs that are already open.
ZoomModel::Decoder SlideshowDialog::decoder = decode_for_view;

SlideshowDialog::SlideshowDialog(const plx_models::PhotoSet& set, QWidget* parent)
    : QDialog(parent),
      zoom_(*this, [](const QString& path, int edge) { return SlideshowDialog::decoder(path, edge); }),
      parent_(parent) {
    // Null members are dropped here, because the later loops and the keeper comparison dereference
    // each copy unchecked.
    for (const auto& m : set.members)
        if (m) copies_.push_back(m);
    // Without a parent the four hosts stay null: no Protect or Remove button is made, no copy gets
    // the KEEP badge and notices only reach the log.
    if (parent) {
        removal_ = host_of<RemovalRequestHost>(parent);
        protection_ = host_of<ProtectionHost>(parent);
        cards_ = host_of<CardsHost>(parent);
        rules_ = host_of<KeepRuleHost>(parent);
    }
    setObjectName(QStringLiteral("Slideshow"));
    setWindowTitle(plx_i18n::tr("slideshow"));
    setModal(true);
    setMinimumSize(MIN_W, MIN_H);
    const QRect area = screen_area ? screen_area() : primary_available_area();
    // Three quarters of the width and four fifths of the height, at most 960 × 720. An area of
    // 1280 × 800 gives 960 × 640; on a small screen the minimum size set above wins.
    resize(std::min(960, int(area.width() * 0.75)), std::min(720, int(area.height() * 0.80)));
    // The order matters: the chrome hangs its event filter on the viewport that build() makes, and
    // _load_current writes to the picture label as well as the badge, pill and caption.
    build();
    _build_chrome();
    _keep_the_advertised_keys(this);
    _load_current();
}

void SlideshowDialog::build() {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setAlignment(Qt::AlignCenter);
    // The label fills the viewport, so a small picture or the "unavailable" text sits in the
    // middle, while a larger picture makes the area scroll.
    area_->setWidgetResizable(true);
    picture_ = new QLabel;
    picture_->setObjectName(QStringLiteral("SlideshowImg"));
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setTextFormat(Qt::PlainText);
    area_->setWidget(picture_);
    lay->addWidget(area_, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 12);
    bar->setSpacing(12);
    zoom_btns_ = _add_zoom_buttons(bar, zoom_);
    bar->addStretch(1);
    open_btn_ = new QPushButton(plx_i18n::tr("open_in_viewer"), this);
    open_btn_->setObjectName(QStringLiteral("Ghost"));
    connect(open_btn_, &QPushButton::clicked, this, &SlideshowDialog::_open_external);
    bar->addWidget(open_btn_);
    // Both buttons depend on the removal host; without one their pointers stay null, so callers of
    // protect_button() and remove_button() must expect that.
    if (removal_) {
        protect_btn_ = new QPushButton(plx_i18n::trt(QStringLiteral("Protect")), this);
        protect_btn_->setObjectName(QStringLiteral("Ghost"));
        protect_btn_->setToolTip(plx_i18n::tr("sc_protect"));
        connect(protect_btn_, &QPushButton::clicked, this, &SlideshowDialog::_protect_current);
        bar->addWidget(protect_btn_);
        remove_btn_ = new QPushButton(plx_i18n::trt(QStringLiteral("Remove this copy")), this);
        remove_btn_->setObjectName(QStringLiteral("Danger"));
        connect(remove_btn_, &QPushButton::clicked, this, &SlideshowDialog::_remove_current);
        bar->addWidget(remove_btn_);
    }
    // Runs after the last button of the bar is made, since it only reaches existing children. The
    // glyphs come later and set their own cursor.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setCursor(Qt::PointingHandCursor);
    lay->addLayout(bar);
}

// These widgets belong to no layout of the dialog: they float over the picture, and _place_chrome
// gives them their positions.
void SlideshowDialog::_build_chrome() {
    badge_ = new QLabel(plx_i18n::tr("badge_keep"), this);
    badge_->setObjectName(QStringLiteral("KeepBadge"));
    badge_->setTextFormat(Qt::PlainText);
    badge_->hide();
    pill_ = new QLabel(this);
    pill_->setObjectName(QStringLiteral("ViewerPill"));
    pill_->setTextFormat(Qt::PlainText);
    close_ = glyph(QStringLiteral("\u2715"), plx_i18n::tr("close"), this);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    foot_ = new QWidget(this);
    foot_->setObjectName(QStringLiteral("ViewerFoot"));
    foot_->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(foot_);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    prev_ = glyph(QStringLiteral("\u2039"), plx_i18n::tr("prev"), foot_);
    next_ = glyph(QStringLiteral("\u203A"), plx_i18n::tr("next"), foot_);
    meta_ = new QLabel(foot_);
    meta_->setObjectName(QStringLiteral("ViewerMeta"));
    // The caption holds a file name, which must not be read as rich text.
    meta_->setTextFormat(Qt::PlainText);
    meta_->setAlignment(Qt::AlignCenter);
    meta_->setMinimumWidth(0);
    // With its width hint ignored, a long file name cannot push the arrows out of the bar; the
    // label takes whatever width they leave.
    meta_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(prev_);
    row->addWidget(meta_, 1);
    row->addWidget(next_);
    connect(prev_, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { _step(1); });
    prev_->setVisible(copies_.size() >= 2);
    next_->setVisible(copies_.size() >= 2);
    area_->viewport()->installEventFilter(this);
}

plx_models::PhotoPtr SlideshowDialog::current() const {
    if (idx_ < 0 || idx_ >= int(copies_.size())) return nullptr;
    return copies_[std::size_t(idx_)];
}

QString SlideshowDialog::_zoom_path() const {
    const plx_models::PhotoPtr c = current();
    return c ? c->path : QString();
}

// Places the chrome in dialog coordinates from the viewport's rectangle, so it stays clear of the
// scroll bars. It can run before the chrome exists or the viewport has a real width, and then does
// nothing.
void SlideshowDialog::_place_chrome() {
    if (!area_ || !badge_) return;
    const QWidget* port = area_->viewport();
    const QRect r(port->mapTo(this, QPoint(0, 0)), port->size());
    if (r.width() < 2) return;
    int x = r.left() + 10;
    const int y = r.top() + 10;
    // isHidden rather than isVisible: the constructor gets here before the dialog is shown, when
    // every child still counts as not visible. A shown badge pushes the pill to its right.
    if (!badge_->isHidden()) {
        badge_->adjustSize();
        badge_->move(x, y);
        x += badge_->width() + 6;
    }
    pill_->move(x, y);
    // QRect::right() is the last pixel inside, hence the + 1. For a viewport from 0 with width 900
    // and a glyph 26 wide, x is 899 + 1 − 10 − 26 = 864, which leaves a margin of 10. The bottom
    // edge below works the same way.
    close_->move(r.right() + 1 - 10 - close_->width(), y);
    const int h = std::max(CAPTION_MIN_H, foot_->sizeHint().height());
    foot_->setGeometry(r.left(), r.bottom() + 1 - h, r.width(), h);
    for (QWidget* w : {static_cast<QWidget*>(badge_), static_cast<QWidget*>(pill_), static_cast<QWidget*>(close_), foot_})
        w->raise();
}

// Decodes the copy at idx_, fits it to the viewport, resets the zoom and refreshes pill, badge and
// caption. Stepping, refitting, zoom reset and removal all end here, so the parts cannot drift
// from idx_.
void SlideshowDialog::_load_current() {
    const plx_models::PhotoPtr c = current();
    if (!c) return;
    const QSize avail = area_->viewport()->size();
    // The longer viewport side, but at least 640 and at most PEEK_MAX_EDGE: a viewport of 900 ×
    // 600 asks for an edge of 900.
    const int edge = std::min(PEEK_MAX_EDGE, std::max({640, avail.width(), avail.height()}));
    std::optional<QPixmap> decoded;
    zoom_.load_picture(std::nullopt);   // the one-to-one picture of the last copy goes first
    try {
        decoded = decoder ? decoder(c->path, edge) : std::nullopt;
    } catch (const std::exception& e) {
        PLX_DEBUG("slideshow could not decode %1: %2", c->path, QString::fromUtf8(e.what()));
        decoded.reset();
    } catch (...) {
        PLX_DEBUG("slideshow could not decode %1", c->path);
        decoded.reset();
    }
    std::optional<QPixmap> fitted;
    if (decoded && !decoded->isNull()) {
        // Never enlarged; a viewport under 640 × 480 gets a picture that scrolls.
        const int bw = std::max(1, std::min(decoded->width(), std::max(avail.width(), 640)));
        // The two bounds form a box and the aspect ratio decides within it: a 900 × 675 picture in
        // a 900 × 600 viewport gets the box 900 × 600 and becomes 800 × 600.
        const int bh = std::max(1, std::min(decoded->height(), std::max(avail.height(), 480)));
        fitted = decoded->scaled(bw, bh, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        PLX_DEBUG("slideshow has no picture of %1", c->path);
    }
    zoom_.load_picture(std::move(fitted));
    zoom_._zoom = 1.0;
    if (zoom_._orig_pix) {
        picture_->setText(QString());
        zoom_._apply_zoom();
    } else {
        picture_->clear();
        picture_->setText(plx_i18n::tr("preview_unavailable"));
    }

    // The numbers go in after translation, so a language may put {i} and {n} in its own order. The
    // position counts from 1.
    pill_->setText(plx_i18n::trt(QStringLiteral("{i} of {n}"))
                       .replace(QStringLiteral("{i}"), QString::number(idx_ + 1))
                       .replace(QStringLiteral("{n}"), QString::number(copies_.size())));
    pill_->adjustSize();
    const plx_models::PhotoPtr keeper = _keeper();
    // Compared by normalized path, so the badge does not depend on _pick_best handing back the
    // same record object.
    badge_->setVisible(keeper && plx_const::normpath_key(keeper->path) == plx_const::normpath_key(c->path));

    QStringList parts{plx_const::base_name(c->path)};
    // A copy whose dimensions are not known shows only its name and size.
    if (c->width > 0 && c->height > 0) parts << QStringLiteral("%1\u00D7%2").arg(c->width).arg(c->height);
    parts << plx_const::human_size(c->size);
    meta_->setText(parts.join(QStringLiteral("   \u00B7   ")));
    // Comes last, because the pill's place depends on whether the badge shows and how wide it is.
    _place_chrome();
}

plx_models::PhotoPtr SlideshowDialog::_keeper() const {
    if (!cards_ || copies_.size() < 2) return nullptr;
    try {
        const QString rule = rules_ ? rules_->_keep_rule_key() : FALLBACK_RULE.toString();
        // The choice is made among the copies still in the slideshow, so after a removal the badge
        // can move to another one. No answer and a null answer both mean no keeper.
        const std::optional<plx_models::PhotoPtr> best = cards_->_pick_best(plx_models::PhotoSet::plain(copies_), rule);
        return best ? *best : nullptr;
    } catch (const std::exception& e) {
        PLX_DEBUG("slideshow could not work out the keeper: %1", QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_DEBUG("slideshow could not work out the keeper");
    }
    return nullptr;
}

void SlideshowDialog::_step(int by) {
    const int n = int(copies_.size());
    if (n == 0) return;
    // Wraps at both ends. C++ keeps the sign of a remainder, so n is added before the second one:
    // from 0 by −1 with five copies gives (−1 + 5) % 5 = 4, and from 4 by 1 gives 0.
    idx_ = ((idx_ + by) % n + n) % n;
    _load_current();
}

// ---- Zoom hooks ---------------------------------------------------------------------------

ZoomFocus SlideshowDialog::_zoom_focus() const {
    if (!area_) return std::nullopt;
    return std::pair{visible_centre(area_->horizontalScrollBar()), visible_centre(area_->verticalScrollBar())};
}

void SlideshowDialog::_zoom_refocus(const ZoomFocus& focus) {
    if (!focus || !area_) return;
    // The new size reaches the scroll bars once the area has laid out its widget.
    if (QWidget* w = area_->widget()) {
        w->adjustSize();
        area_->widget()->updateGeometry();
    }
    put_centre(area_->horizontalScrollBar(), focus->first);
    put_centre(area_->verticalScrollBar(), focus->second);
}

bool SlideshowDialog::_zoom_reset_own() {
    // Resetting decodes the copy again for the present viewport, just as the 0 key does.
    _load_current();
    return true;
}

// ---- Resizes ------------------------------------------------------------------------------

bool SlideshowDialog::eventFilter(QObject* watched, QEvent* event) {
    // Scroll bars that come or go resize the viewport without resizing the dialog, so the chrome
    // follows the viewport. The event is passed on, not consumed.
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) _place_chrome();
    return QDialog::eventFilter(watched, event);
}

void SlideshowDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (std::abs(zoom_._zoom - 1.0) > FIT_EPSILON) return;   // a zoomed view is never refitted
    if (!refit_) {
        refit_ = new QTimer(this);
        refit_->setSingleShot(true);
        refit_->setInterval(REFIT_MS);
        connect(refit_, &QTimer::timeout, this, &SlideshowDialog::refit_now);
    }
    // Each resize restarts the wait, so dragging the window edge costs one decode, REFIT_MS after
    // the last change.
    refit_->start();
}

void SlideshowDialog::refit_now() {
    if (refit_) refit_->stop();
    // Asked again because the user may have zoomed while the timer ran, and a reload would throw
    // that zoom away.
    if (std::abs(zoom_._zoom - 1.0) <= FIT_EPSILON) _load_current();
}

// ---- Buttons ------------------------------------------------------------------------------

void SlideshowDialog::_open_external() {
    const plx_models::PhotoPtr c = current();
    if (!c) return;
    bool opened = false;
    try {
        opened = open_file(c->path);
    } catch (...) {
        PLX_DEBUG("slideshow could not open %1", c->path);
    }
    // An exception leaves opened false, so it is reported like a plain failure. The notice goes
    // through the parent, or through the dialog once the QPointer has gone null.
    if (!opened) _notify_missing(parent_ ? parent_.data() : static_cast<QWidget*>(this), c->path);
}

void SlideshowDialog::_protect_current() {
    const plx_models::PhotoPtr c = current();
    if (!c || !protection_) return;
    try {
        protection_->_protect_folder_path(c->path);
    } catch (...) {
        PLX_DEBUG("slideshow could not protect the folder of %1", c->path);
    }
}

void SlideshowDialog::_say(const QString& text) {
    ToastHost* host = parent_ ? toast_host_of(parent_) : nullptr;
    if (!host) {
        PLX_DEBUG("slideshow notice without a window: %1", text);
        return;
    }
    try {
        host->toast(text, QStringLiteral("info"));
    } catch (...) {
        PLX_DEBUG("slideshow could not show a notice");
    }
}

// Refuses, in this order, a member key, a protected copy and the last distinct file; only then
// does the request go to the window. Each refusal tells the user why.
void SlideshowDialog::_remove_current() {
    const plx_models::PhotoPtr c = current();
    if (!c || !removal_) return;
    if (plx_const::is_member_key(c->path)) {
        _say(plx_i18n::tr("scope_zip_readonly"));
        return;
    }
    // Starts true so that an exception from the host refuses the removal instead of letting it
    // through.
    bool shielded = true;
    try {
        shielded = protection_ && protection_->_path_is_protected(c->path);
    } catch (...) {
        PLX_DEBUG("slideshow could not ask whether %1 is protected", c->path);
    }
    if (shielded) {
        _say(plx_i18n::tr("tt_protected_chip"));
        return;
    }
    const QString key = plx_const::normpath_key(c->path);
    // Another record counts only if its normalized path differs. Two records that lead to the same
    // file would otherwise pass as two copies, and removing one would leave none.
    const bool another = std::any_of(copies_.begin(), copies_.end(), [&](const plx_models::PhotoPtr& o) {
        return o != c && plx_const::normpath_key(o->path) != key;
    });
    if (!another) {
        _say(plx_i18n::trt(QStringLiteral("This is the only copy left in this set.")));
        return;
    }
    ViewerRemoval request;
    request.expand_auto = false;
    request.preselected = std::vector<InfoRef>{InfoRef{c}};
    try {
        removal_->delete_selected(request);
    } catch (const std::exception& e) {
        PLX_DEBUG("slideshow removal failed: %1", QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_DEBUG("slideshow removal failed");
    }
    // Runs after failures too: the outcome is read from the disk, not from the call.
    _after_removal();
}

void SlideshowDialog::_after_removal() {
    plx_models::PhotoList alive;
    for (const auto& c : copies_)
        if (plx_const::is_member_key(c->path) || QFileInfo::exists(c->path)) alive.push_back(c);
    // Cancelled, failed, or replaced by a link: nothing changes.
    if (alive.size() == copies_.size()) return;
    copies_ = std::move(alive);
    // Must come before the index is clamped, which would give −1 for an empty list.
    if (copies_.empty()) {
        accept();
        return;
    }
    // Removing the last of three at index 2 moves to index 1; removing the first keeps index 0,
    // which now shows the copy that followed.
    idx_ = std::min(idx_, int(copies_.size()) - 1);
    prev_->setVisible(copies_.size() >= 2);
    next_->setVisible(copies_.size() >= 2);
    _load_current();
}

// ---- Keys ---------------------------------------------------------------------------------

void SlideshowDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Space: _step(1); break;
    case Qt::Key_Left: _step(-1); break;
    case Qt::Key_Plus:
    // Equal and Underscore stand beside Plus and Minus so that zooming works with or without Shift
    // on layouts where they share keys.
    case Qt::Key_Equal: zoom_._zoom_in(); break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: zoom_._zoom_out(); break;
    case Qt::Key_0: _load_current(); break;
    case Qt::Key_1: zoom_._zoom_actual(); break;
    // Accepts like the close glyph, where QDialog's own Escape handling would reject.
    case Qt::Key_Escape: accept(); break;
    default: QDialog::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace plx_ui
