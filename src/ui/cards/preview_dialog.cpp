// The preview dialog, its set rail, the freeing of advertised keys and the
// cards' viewers.

#include "ui/kit/widget_state.h"
#include "ui/cards/preview_dialog.h"

#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/cards/compare_dialog.h"
#include "ui/cards/diff_dialog.h"
#include "ui/cards/preview_facts.h"
#include "ui/cards/slideshow_dialog.h"
#include "ui/kit/labels.h"
#include "ui/kit/modal.h"
#include "ui/kit/open_feedback.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"
#include "ui/services/thumb_pixmaps.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

// Without a screen a fixed area stands in, so the size limits of the dialog are still usable
// numbers.
QRect primary_available_area() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return QRect(0, 0, 1280, 800);
}

std::optional<QPixmap> decode_for_view(const QString& path, int edge) { return load_thumbnail(path, edge, false); }

QPushButton* ghost(const QString& text, const char* object_name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(object_name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// ---- Freeing the advertised keys ------------------------------------------------------

int _keep_the_advertised_keys(QWidget* dialog) {
    // A dialog makes its push buttons auto-default, so Enter would press one of them, and a button
    // holding the focus would take Space. Clearing both defaults leaves these keys to the dialog's
    // own handling. The search covers nested children but only those existing now, so call it
    // after the widgets are built. Returns how many buttons were handled, including those that
    // needed no change.
    if (!dialog) return 0;
    int changed = 0;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        try {
            b->setAutoDefault(false);
            b->setDefault(false);
            // A click no longer moves the focus to the button, while Tab still reaches it. Buttons
            // with another policy, such as NoFocus, are left as they are.
            if (b->focusPolicy() == Qt::StrongFocus) b->setFocusPolicy(Qt::TabFocus);
            ++changed;
        } catch (...) {
            PLX_DEBUG("could not free the keys on a dialog button");
        }
    }
    return changed;
}

// ---- Set rail ---------------------------------------------------------------------------

SetRail::SetRail(const QStringList& paths, const std::optional<QString>& keeper, QWidget* parent) : QWidget(parent) {
    setFixedWidth(W);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("RailScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rail must not take the focus, or the arrow keys would scroll it instead of stepping
    // through the photos.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    const QString keeper_key = keeper ? plx_const::normpath_key(*keeper) : QString();
    // At most MAX tiles are made, and a tile's index equals its path's index in `paths`.
    // set_current and the pick callback both rely on that.
    const int shown = std::min<int>(int(paths.size()), MAX);
    for (int i = 0; i < shown; ++i) {
        const QString& path = paths[i];
        auto* tile = new QPushButton(inner);
        tile->setObjectName(QStringLiteral("StripFrame"));
        tile->setFlat(true);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setFixedSize(TILE_W + 4, TILE_H + 4);
        tile->setToolTip(_as_plain(path));
        // Starts as not current, the state set_current compares with.
        tile->setProperty("side", QString());
        tile->setIconSize(QSize(TILE_W, TILE_H));
        // A thumbnail that is missing or throws leaves the tile without an icon; it is still
        // added, so the indexes stay in step.
        try {
            if (const auto pix = load_thumbnail(path, 64, true); pix && !pix->isNull())
                tile->setIcon(QIcon(pix->scaled(TILE_W, TILE_H, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } catch (...) {
            PLX_DEBUG("could not load the rail thumbnail of %1", path);
        }
        // Paths are compared by their normalised keys, so two spellings of one path can match. The
        // test for a keeper comes first because keeper_key is empty without one.
        if (keeper && plx_const::normpath_key(path) == keeper_key) {
            // The badge is a child of the tile outside any layout, so it has to be sized, placed
            // and raised by hand to lie over the icon.
            auto* keep = new QLabel(plx_i18n::tr("badge_keep"), tile);
            keep->setObjectName(QStringLiteral("RailKeep"));
            keep->setTextFormat(Qt::PlainText);
            keep->adjustSize();
            keep->move(3, 3);
            keep->raise();
        }
        // on_pick_ is looked up at the click, not here, so it may be set after the rail has been
        // built.
        QObject::connect(tile, &QPushButton::clicked, this, [this, i] {
            if (on_pick_) on_pick_(i);
        });
        column->addWidget(tile, 0, Qt::AlignHCenter);
        tiles_.push_back(tile);
    }
    // The rest of a large set is only counted: with MAX + 3 paths the label reads +3. Those photos
    // have no tile but can still be reached by stepping.
    if (paths.size() > MAX) {
        more_ = new QLabel(u'+' + plx_i18n::group_num(qint64(paths.size() - MAX)), inner);
        more_->setObjectName(QStringLiteral("MiniLabel"));
        more_->setAlignment(Qt::AlignCenter);
        column->addWidget(more_);
    }
    column->addStretch(1);
    // The scroll area takes ownership of `inner`, which was created without a parent.
    scroll_->setWidget(inner);
    outer->addWidget(scroll_, 1);

    position_ = new QLabel(this);
    position_->setObjectName(QStringLiteral("MiniLabel"));
    position_->setAlignment(Qt::AlignCenter);
    outer->addWidget(position_);
}

// `index` counts within the whole set and may lie beyond the last tile. Then no tile is marked and
// nothing scrolls, but the position is still right: index 44 of a total of 60 reads 45 / 60.
// Without a total the number of tiles is used.
void SetRail::set_current(int index, std::optional<int> total) {
    for (int i = 0; i < int(tiles_.size()); ++i) {
        const QString side = i == index ? QStringLiteral("cur") : QString();
        // A style sheet does not follow a changed property by itself, so a tile must be
        // repolished. Skipping unchanged tiles limits that to the old and the new current one.
        if (tiles_[std::size_t(i)]->property("side").toString() == side) continue;
        tiles_[std::size_t(i)]->setProperty("side", side);
        repolish(tiles_[std::size_t(i)]);
    }
    const int n = total.value_or(int(tiles_.size()));
    position_->setText(plx_i18n::group_num(index + 1) + QStringLiteral(" / ") + plx_i18n::group_num(n));
    if (index >= 0 && index < int(tiles_.size())) {
        try {
            // The margin of 12 leaves a strip of the neighbouring tile in view.
            scroll_->ensureWidgetVisible(tiles_[std::size_t(index)], 0, 12);
        } catch (...) {
            PLX_DEBUG("could not scroll the rail");
        }
    }
}

// ---- Preview dialog -----------------------------------------------------------------------

std::function<QRect()> PreviewDialog::screen_area = primary_available_area;
// Both functions are shared by all previews and can be replaced. The decoder is looked up at each
// call, so a replacement also reaches a dialog already open; the screen area is read once, in the
// constructor.
ZoomModel::Decoder PreviewDialog::decoder = decode_for_view;

PreviewDialog::PreviewDialog(const PreviewRequest& request, QWidget* parent)
    : QDialog(parent),
      keeper_(request.keeper),
      md5_(request.md5),
      opened_path_(request.path),
      set_no_(request.set_no),
      on_mark_(request.on_mark),
      on_keep_only_(request.on_keep_only),
      zoom_(*this, [](const QString& path, int edge) { return PreviewDialog::decoder(path, edge); }) {
    setObjectName(QStringLiteral("PreviewDialog"));
    // A level given by the request pins the dialog: set_level then does not store later changes as
    // the remembered level.
    if (request.level) {
        level_ = _clamp_info_level(std::clamp(*request.level, 0, 3));
        level_pinned_ = true;
    }
    const QRect area = screen_area ? screen_area() : primary_available_area();
    // The window may take 85% of the available area: 1280 by 800 gives limits of 1088 by 680.
    maxw_ = int(area.width() * 0.85);
    maxh_ = int(area.height() * 0.85);

    if (request.group && !request.group->empty()) {
        group_ = request.group;
        for (const auto& m : group_->members) {
            // Null members are skipped, so an index into paths_ need not equal the index in the
            // group's members.
            if (!m) continue;
            paths_ << m->path;
            infos_.insert(m->path, m);
        }
    }
    idx_ = int(paths_.indexOf(request.path));
    // Without a group, or when the opened photo is not in it, the dialog shows that one path
    // alone, with no rail and no arrows. There is then no record for it, so marking and keeping do
    // nothing.
    if (idx_ < 0) {
        paths_ = QStringList{request.path};
        idx_ = 0;
    }
    build(request.path);
    // Has to follow build(), as it only reaches buttons that exist.
    _keep_the_advertised_keys(this);
    // The head row and the bottom bar as styled: a picture fitted into the
    // photo box must fit the window below them, without scroll bars.
    ensurePolished();
    chrome_h_ = std::max(CHROME_H_MIN, head_row_->sizeHint().height() + bar_row_->sizeHint().height());
    // The dialog holds the focus, so Space and Enter reach its key handling.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    // The level does not change here, so this call only sets visibility, buttons and slider. The
    // picture and the facts come from _load, which needs chrome_h_ for its photo box.
    set_level(level_, false);
    _load();
}

int PreviewDialog::rail_width() const { return rail_ ? SetRail::W : 0; }

QSize PreviewDialog::photo_box() const {
    // The largest area a fitted picture may take. The 36 taken off here is added again when _load
    // sizes the window: a limit of 1088 without a rail leaves 1052. Neither side goes below 240,
    // however small the screen.
    return {std::max(240, maxw_ - 36 - rail_width()), std::max(240, maxh_ - chrome_h_)};
}

// Creates every widget that set_level and _load touch without a null check, so it must run before
// them. The rail is the exception: it exists only for more than one photo and is checked at each
// use.
void PreviewDialog::build(const QString& first_path) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const bool many = paths_.size() > 1;

    // Head row: the name, the position and the level switch.
    auto* head = head_row_ = new QHBoxLayout;
    head->setContentsMargins(16, 10, 12, 6);
    head->setSpacing(10);
    head_ = new ElideLabel(plx_const::base_name(first_path), this);
    head_->setObjectName(QStringLiteral("HeroLabel"));
    head_->allow_shrink();
    head->addWidget(head_, 1);
    position_ = new QLabel(this);
    position_->setObjectName(QStringLiteral("SimBadge"));
    position_->setVisible(many);
    head->addWidget(position_);
    auto* track = new QWidget(this);
    track->setObjectName(QStringLiteral("SegTabs"));
    track->setAttribute(Qt::WA_StyledBackground, true);
    auto* seg = new QHBoxLayout(track);
    seg->setContentsMargins(3, 3, 3, 3);
    seg->setSpacing(2);
    // level_btns_ runs parallel to INFO_LEVELS, button i standing for INFO_LEVELS[i]. The buttons
    // get no text here, since the wording depends on the photo; refresh_level_words supplies it.
    for (int live : INFO_LEVELS) {
        auto* b = new QPushButton(track);
        b->setObjectName(QStringLiteral("SegTab"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, live] {
            set_level(live);
            // A click on the pressed level leaves it pressed.
            for (std::size_t i = 0; i < level_btns_.size(); ++i) level_btns_[i]->setChecked(INFO_LEVELS[i] == level_);
        });
        seg->addWidget(b);
        level_btns_.push_back(b);
    }
    head->addWidget(track);
    lay->addLayout(head);

    // Body: rail, picture, facts.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    if (many) {
        rail_ = new SetRail(paths_, keeper_, this);
        rail_->set_on_pick([this](int index) { _go_to(index); });
        body->addWidget(rail_);
    }
    photo_area_ = new QScrollArea(this);
    photo_area_->setObjectName(QStringLiteral("PreviewPhotoArea"));
    photo_area_->setFrameShape(QFrame::NoFrame);
    photo_area_->setAlignment(Qt::AlignCenter);
    photo_area_->setFocusPolicy(Qt::NoFocus);
    // The label keeps the size of the picture shown, so the scroll bars know
    // their new range as soon as a zoom has resized it.
    photo_area_->setWidgetResizable(false);
    photo_label_ = new QLabel;
    photo_label_->setAlignment(Qt::AlignCenter);
    photo_label_->setTextFormat(Qt::PlainText);
    photo_area_->setWidget(photo_label_);
    body->addWidget(photo_area_, 1);
    facts_ = new PreviewFacts(this);
    facts_->setFocusPolicy(Qt::NoFocus);
    // Picture and facts have equal stretch and share the width while both are visible. set_level
    // hides the facts at level 0 and the picture at level 3, and the one left takes all of it.
    body->addWidget(facts_, 1);
    lay->addLayout(body, 1);

    // Bottom bar.
    auto* bar = bar_row_ = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 10);
    bar->setSpacing(10);
    prev_btn_ = ghost(QStringLiteral("\u2190"), "IconBtn", this);
    next_btn_ = ghost(QStringLiteral("\u2192"), "IconBtn", this);
    for (auto [b, key] : {std::pair{prev_btn_, "prev"}, std::pair{next_btn_, "next"}}) {
        // The buttons show only an arrow, so the word goes into the tooltip and the accessible
        // name.
        b->setToolTip(plx_i18n::tr(key));
        b->setAccessibleName(plx_i18n::tr(key));
        b->setVisible(many);
        bar->addWidget(b);
    }
    connect(prev_btn_, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(next_btn_, &QPushButton::clicked, this, [this] { _step(1); });
    slider_ = new ZoomSlider({ZOOM_STEPS.begin(), ZOOM_STEPS.end()}, this);
    connect(slider_, &ZoomSlider::picked, this, &PreviewDialog::_set_zoom_step);
    bar->addWidget(slider_);
    copy_btn_ = ghost(plx_i18n::tr("prop_copy_all"), "Ghost", this);
    connect(copy_btn_, &QPushButton::clicked, this, [this] { copy_all(); });
    bar->addWidget(copy_btn_);
    reveal_btn_ = ghost(plx_i18n::tr("show_in_folder"), "Ghost", this);
    connect(reveal_btn_, &QPushButton::clicked, this, &PreviewDialog::_reveal_current);
    bar->addWidget(reveal_btn_);
    auto* keys = new ElideLabel(plx_i18n::tr("pv_keys"), this);
    keys->setObjectName(QStringLiteral("MiniLabel"));
    keys->allow_shrink();
    bar->addWidget(keys, 1);
    auto* density = new ElideLabel(plx_i18n::tr("insp_density_hint"), this);
    density->setObjectName(QStringLiteral("MiniLabel"));
    density->allow_shrink();
    bar->addWidget(density);
    mark_btn_ = ghost(plx_i18n::tr("pv_mark"), "Ghost", this);
    // Without a handler the button exists but stays hidden; the same holds for the keep button
    // below.
    mark_btn_->setVisible(bool(on_mark_));
    connect(mark_btn_, &QPushButton::clicked, this, &PreviewDialog::_mark_current);
    bar->addWidget(mark_btn_);
    keep_btn_ = ghost(plx_i18n::tr("pv_keep_only"), "ScanBtn", this);
    keep_btn_->setVisible(bool(on_keep_only_));
    connect(keep_btn_, &QPushButton::clicked, this, &PreviewDialog::_keep_only_current);
    bar->addWidget(keep_btn_);
    lay->addLayout(bar);
}

// Null when the current path belongs to no member of the group; callers have to check.
plx_models::PhotoPtr PreviewDialog::current_record() const { return infos_.value(current_path()); }

// Shows the photo at idx_ and brings every dependent part up to date; _step and _go_to only move
// idx_ and then call it. The order matters: the picture is fitted before the window is sized and
// the head rebuilt, because both read the size of the pixmap on the label.
void PreviewDialog::_load() {
    const QString path = current_path();
    setWindowTitle(plx_const::base_name(path));
    // Each photo starts fitted; a zoom chosen for the one before is not carried over.
    zoom_step_ = QStringLiteral("fit");
    std::optional<QPixmap> working;
    const QSize box = photo_box();
    try {
        // The longer side of the photo box is the edge asked for: a box of 1052 by 572 asks for
        // 1052.
        working = decoder ? decoder(path, std::max(box.width(), box.height())) : std::nullopt;
    } catch (...) {
        PLX_DEBUG("preview could not decode %1", path);
        working.reset();
    }
    if (!working || working->isNull()) PLX_DEBUG("preview has no picture of %1", path);
    // An empty result is handed over as well; from here on _orig_pix tells whether there is a
    // picture.
    zoom_.load_picture(std::move(working));
    zoom_._zoom = 1.0;
    if (zoom_._orig_pix) {
        photo_label_->setText(QString());
        fit_picture();
    } else {
        photo_label_->clear();
        photo_label_->setText(plx_i18n::tr("preview_unavailable"));
        photo_label_->adjustSize();
    }
    // Only the first photo sizes the window, so it does not jump while stepping through a set. A
    // picture shown 800 wide without a rail asks for 836, as far as maxw_ allows; the height is at
    // least FIRST_H unless maxh_ is lower.
    if (!sized_) {
        sized_ = true;
        if (zoom_._orig_pix) {
            const QSize shown = photo_label_->pixmap().size();
            resize(std::min(maxw_, shown.width() + 36 + rail_width()),
                   std::min(maxh_, std::max(FIRST_H, shown.height() + chrome_h_)));
            widen_for_properties();
        } else {
            resize(FIRST_W_NO_PICTURE, FIRST_H);
        }
    }
    rebuild_head();
    refresh_level_words();
    _sync_zoom_slider();
    if (position_)
        position_->setText(QStringLiteral("%1 / %2").arg(idx_ + 1).arg(paths_.size()));
    // The full count is passed because the rail may hold fewer tiles than the set has photos.
    if (rail_) rail_->set_current(idx_, int(paths_.size()));
    _fill_facts();
}

void PreviewDialog::fit_picture() {
    if (!zoom_._orig_pix) return;
    zoom_step_ = QStringLiteral("fit");
    // The result is used unchecked, so the table of zoom steps must keep its "fit" entry.
    zoom_.apply_step(*find_zoom_step(u"fit"));
}

void PreviewDialog::rebuild_head() {
    QString text = plx_const::base_name(current_path());
    // The size is that of the pixmap on the label, not of the file, and is added only at level 0,
    // where the facts panel is hidden.
    if (level_ == 0 && zoom_._orig_pix) {
        const QSize shown = photo_label_->pixmap().size();
        text += QStringLiteral("   \u00B7   %1\u00D7%2 shown").arg(shown.width()).arg(shown.height());
    }
    head_->setText(text);
}

void PreviewDialog::refresh_level_words() {
    for (std::size_t i = 0; i < level_btns_.size(); ++i) {
        // The wording of the level 0 button depends on the current path, so _load calls this for
        // each photo.
        const char* key = INFO_LEVELS[i] == 0 ? PreviewFacts::medium_key(current_path()) : "insp_lv_all";
        level_btns_[i]->setText(plx_i18n::tr(key));
    }
}

// Applies a level to all parts that depend on it. The first half runs on every call, so that the
// constructor can use it to set up the widgets; the facts, the fit and the window size follow only
// when the level really changed.
void PreviewDialog::set_level(int level, bool remember) {
    const int clamped = _clamp_info_level(level);
    const bool changed = clamped != level_;
    level_ = clamped;
    facts_->setVisible(level_ > 0);
    facts_->set_level(level_);
    copy_btn_->setEnabled(level_ > 0);
    copy_btn_->setToolTip(level_ > 0 ? QString() : plx_i18n::tr("prop_copy_no_facts"));
    photo_area_->setVisible(level_ < 3);
    for (std::size_t i = 0; i < level_btns_.size(); ++i) level_btns_[i]->setChecked(INFO_LEVELS[i] == level_);
    refresh_level_words();
    _sync_zoom_slider();
    // Stored only for a real change that the caller wants remembered, and not in a dialog opened
    // at a level fixed by its request.
    if (changed && remember && !level_pinned_) _remember_info_level(level_);
    if (changed) {
        _fill_facts();
        // Back from the facts the picture is fitted again, and the slider says so.
        fit_picture();
        _sync_zoom_slider();
        rebuild_head();
        widen_for_properties();
    }
}

void PreviewDialog::widen_for_properties() {
    // Only level 3 asks for more room. The window grows towards the wanted size within maxw_ and
    // maxh_ and is never made smaller here.
    if (level_ != 3) return;
    int rail_w = 0;
    // Before the first layout the rail may have no width yet; its fixed width W is used then.
    if (rail_) rail_w = rail_->width() > 0 ? rail_->width() : SetRail::W;
    const int want_w = std::min(maxw_, PreviewFacts::W_FULL + rail_w + 36);
    const int want_h = std::min(maxh_, std::max(height(), PROPERTIES_H));
    if (width() < want_w || height() < want_h) resize(std::max(width(), want_w), std::max(height(), want_h));
}

void PreviewDialog::_step(int by) {
    const int n = int(paths_.size());
    if (n < 2) return;
    // The added n is needed because % keeps the sign in C++: from index 0 of 5 a step of -1 gives
    // -1, then 4, the last photo. A step of 1 from index 4 gives 0.
    idx_ = ((idx_ + by) % n + n) % n;
    _load();
}

void PreviewDialog::_go_to(int index) {
    // Picking the current tile does nothing, so it does not reset the zoom.
    if (index < 0 || index >= int(paths_.size()) || index == idx_) return;
    idx_ = index;
    _load();
}

void PreviewDialog::_step_level(int by) {
    const auto at = std::find(INFO_LEVELS.begin(), INFO_LEVELS.end(), level_);
    // A level not found in the list counts as the first. Only the sign of `by` matters, and the
    // ends do not wrap: a step beyond the last level sets the same level again, which changes
    // nothing.
    int pos = at == INFO_LEVELS.end() ? 0 : int(at - INFO_LEVELS.begin());
    pos = std::clamp(pos + (by > 0 ? 1 : -1), 0, int(INFO_LEVELS.size()) - 1);
    set_level(INFO_LEVELS[std::size_t(pos)]);
}

void PreviewDialog::_fill_facts() {
    // The panel is hidden at level 0, so the work is put off; set_level calls this again when the
    // level rises.
    if (level_ <= 0) return;
    try {
        const QString path = current_path();
        const plx_models::PhotoPtr info = current_record();
        // The checksum from the request belongs to the photo the dialog was opened with and must
        // not be shown for another one of the set.
        const std::optional<QString> md5 = path == opened_path_ ? md5_ : std::nullopt;
        facts_->show_photo(path, info.get(), group_ ? &*group_ : nullptr, md5, set_no_, keeper_);
    } catch (...) {
        PLX_DEBUG("preview could not fill its facts panel");
    }
}

// Reached by Space as well as by the button, so the handler is checked here too, not only through
// the button's visibility. The dialog stays open.
void PreviewDialog::_mark_current() {
    const plx_models::PhotoPtr record = current_record();
    if (!record || !on_mark_) return;
    try {
        on_mark_(record);
    } catch (...) {
        PLX_DEBUG("preview could not mark the photo");
    }
}

void PreviewDialog::_keep_only_current() {
    const plx_models::PhotoPtr record = current_record();
    if (!record || !on_keep_only_) return;
    bool kept = false;
    try {
        kept = on_keep_only_(record);
    } catch (...) {
        PLX_DEBUG("preview could not keep only this photo");
        return;
    }
    // Closes only when the handler reports success. If it returns false or throws, the preview
    // stays open on the same photo.
    if (kept) accept();
}

// Puts the facts on the clipboard, one "label: value" line per row, and returns exactly that text.
// An empty result means that nothing was copied: level 0, no rows, or no clipboard.
QString PreviewDialog::copy_all() {
    if (level_ == 0) return {};
    const PropertyRows rows = facts_->rows_flat();
    if (rows.empty()) return {};
    QStringList lines;
    for (const auto& [label, value] : rows) lines << label + QStringLiteral(": ") + value;
    const QString text = clip_safe(lines.join(u'\n'));
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        PLX_DEBUG("could not copy the inspector's rows");
        return {};
    }
    clipboard->setText(text);
    return text;
}

void PreviewDialog::_reveal_current() {
    bool shown = false;
    try {
        shown = open_location(current_path());
    } catch (...) {
        PLX_DEBUG("could not reveal the photo");
    }
    // A failure by exception and one by return value end in the same notice.
    if (!shown) _notify_missing(this);
}

void PreviewDialog::_set_zoom_step(const QString& key) {
    const ZoomStep* step = find_zoom_step(key);
    // An unknown key leaves zoom and slider as they were.
    if (!step) return;
    zoom_step_ = key;
    zoom_.apply_step(*step);
    _sync_zoom_slider();
}

void PreviewDialog::_sync_zoom_slider() {
    slider_->setVisible(level_ < 3);
    // zoom_step_ holds the name of a chosen step. It is empty after a free zoom, and then the
    // slider gets a text and the nearest step worked out from the current zoom.
    if (zoom_step_) {
        slider_->set_key(*zoom_step_);
        return;
    }
    const ZoomReadout r = zoom_readout(zoom_._zoom, zoom_._actual_zoom());
    slider_->set_free(r.text, r.nearest);
}

// ---- Zoom hooks ---------------------------------------------------------------------------

void PreviewDialog::_zoom_announce(double) {
    // A zoom announced by the zoom model belongs to no named step. The value passed in is not
    // needed, as the slider reads the zoom from zoom_.
    zoom_step_.reset();
    _sync_zoom_slider();
}

// Gives the scroll position as a fraction of each bar's range, because the range changes with the
// zoom. A bar without a range counts as 0.5, so a picture that fitted before is enlarged around
// its middle.
ZoomFocus PreviewDialog::_zoom_focus() const {
    if (!photo_area_) return std::nullopt;
    const auto fraction = [](const QScrollBar* bar) {
        return bar->maximum() == 0 ? 0.5 : double(bar->value()) / double(bar->maximum());
    };
    return std::pair{fraction(photo_area_->horizontalScrollBar()), fraction(photo_area_->verticalScrollBar())};
}

void PreviewDialog::_zoom_refocus(const ZoomFocus& focus) {
    if (!focus || !photo_area_) return;
    QScrollBar* h = photo_area_->horizontalScrollBar();
    QScrollBar* v = photo_area_->verticalScrollBar();
    // The fraction is applied to the new range: 300 of 1200 was 0.25, and with a new maximum of
    // 2000 it becomes 500. The bars must already have their new range here.
    h->setValue(int(focus->first * h->maximum()));
    v->setValue(int(focus->second * v->maximum()));
}

double PreviewDialog::_fit_zoom() const {
    if (!zoom_._orig_pix) return 1.0;
    const QSize box = photo_box();
    const QSize pic = zoom_._orig_pix->size();
    // A picture that fits is not enlarged. Otherwise the tighter side decides: 2104 by 1000 in a
    // box of 1052 by 572 gives 0.5 and 0.572, so 0.5.
    if (pic.width() <= box.width() && pic.height() <= box.height()) return 1.0;
    return std::min(double(box.width()) / pic.width(), double(box.height()) / pic.height());
}

// ---- Keys -------------------------------------------------------------------------------

void PreviewDialog::keyPressEvent(QKeyEvent* event) {
    // Handled keys are accepted and go no further, so Enter does not reach QDialog, which would
    // look for a default button. All other keys go to QDialog, which keeps Escape closing the
    // window.
    const int key = event->key();
    switch (key) {
    case Qt::Key_Left: _step(-1); break;
    case Qt::Key_Right: _step(1); break;
    case Qt::Key_Space: _mark_current(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: _keep_only_current(); break;
    case Qt::Key_I: _step_level((event->modifiers() & Qt::ShiftModifier) ? -1 : 1); break;
    default: QDialog::keyPressEvent(event); return;
    }
    event->accept();
}

// ---- Viewers ------------------------------------------------------------------------------

int CardViewers::open_preview(QWidget* parent, const PreviewRequest& request) {
    return _exec_dialog(new PreviewDialog(request, parent));
}

void CardViewers::open_slideshow(QWidget* parent, const plx_models::PhotoSet& set) {
    _exec_dialog(new SlideshowDialog(set, parent));
}

void CardViewers::open_diff(QWidget* parent, const plx_models::PhotoPtr& a, const plx_models::PhotoPtr& b) {
    _exec_dialog(new DiffDialog(a, b, parent));
}

CompareOutcome CardViewers::open_compare(QWidget* parent, const CompareRequest& request) {
    auto* dialog = new CompareDialog(request.group, parent, request.md5_of, request.set_no, request.unresolved,
                                     request.set_total);
    // The dialog is deleted later, after the event loop turns: its answers
    // are read at once.
    CompareOutcome out;
    out.accepted = _exec_dialog(dialog) == QDialog::Accepted;
    // For a dialog that was not accepted, the other answers keep their defaults.
    if (out.accepted) {
        out.chosen = dialog->chosen;
        out.keep_both = dialog->keep_both;
        out.want_next = dialog->want_next;
    }
    return out;
}

Viewers& card_viewers() {
    // One instance, created at the first call and kept until the program ends, so the reference
    // may be held.
    static CardViewers viewers;
    return viewers;
}

}  // namespace plx_ui
