// Building a file card in its two forms, and its verdict, protection, mark,
// quality, capture-time and "oldest" states.

#include "ui/cards/thumbnail_card.h"

#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/cards/cards_host.h"
#include "ui/cards/list_layout.h"
#include "ui/kit/labels.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/open_feedback.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/results/file_facts.h"
#include "ui/results/keeper.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"
#include "ui/services/time_texts.h"
#include "ui/services/ui_state.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"
#include "ui/theme/live_palette.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace detail {
// The registry of card ids (card_thumbs.cpp).
quint64 register_card(ThumbnailCard* card, const QString& path);
// The destructor passes back the id that register_card returned, so the registry does not keep an
// entry for a destroyed card.
void unregister_card(quint64 id);
}  // namespace detail

namespace {

constexpr QStringView META_SEP = u"  \u00B7  ";
// Counts characters, not pixels: a tile name of 20 characters stays whole and one of 21 is
// shortened in the middle. Rows do not use it.
constexpr int TILE_NAME_CHARS = 20;

// Numbers with a Latin unit read left to right in a right-to-left line too.
QString dims_text(const plx_models::PhotoInfo& info) {
    // A missing width or height gives an empty text. A tile then leaves the part out of its meta
    // line, while a row keeps an empty label in the column.
    if (info.width <= 0 || info.height <= 0) return {};
    return _path_text(QStringLiteral("%1\u00D7%2").arg(info.width).arg(info.height));
}

// Equal densities are written once: 300 and 300 give "300 DPI", while 300 and 150 give "300 × 150
// DPI". Without a stored density the text is empty and the caller adds no bit.
QString dpi_text(const plx_models::PhotoInfo& info) {
    if (!info.dpi) return {};
    const auto [x, y] = *info.dpi;
    if (x == y) return _path_text(QStringLiteral("%1 DPI").arg(x));
    return _path_text(QStringLiteral("%1 \u00D7 %2 DPI").arg(x).arg(y));
}

// The field is given without braces: fill("in {name}", u"name", "a.zip") gives "in a.zip". The
// text is taken by value, so the caller's string is unchanged.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{%1}").arg(field), value);
}

}  // namespace

// One hook shared by all cards. It is empty until assigned, and calling an empty std::function
// throws, so a caller has to test it first.
std::function<void(ThumbnailCard*)> ThumbnailCard::enqueue_loader;

// The record must not be null, as its path is read without a test. The order of steps matters:
// form and facts are settled first, then the labels are made, and build_tile or build_row comes
// last because it lays out widgets that must already exist.
ThumbnailCard::ThumbnailCard(plx_models::PhotoPtr record, Callbacks callbacks, Options options, QWidget* parent)
    : QFrame(parent), info(std::move(record)), cb_(std::move(callbacks)) {
    setObjectName(QStringLiteral("Thumb"));
    setFocusPolicy(Qt::StrongFocus);
    // The state properties are strings, not bools, and later setters write the same "true" and
    // "false". They exist from the start, so style rules that select on them have a value to
    // match.
    setProperty("selected", QStringLiteral("false"));
    setProperty("best", QStringLiteral("false"));
    setProperty("protected", QStringLiteral("false"));

    const UiState& state = ui_state();
    // An explicit option wins over the shared UI state. The state is read here once, so a later
    // change to it does not turn this card from tile to row.
    list_mode_ = options.list_mode.value_or(state.list_view);
    // Three sources in order of precedence: the caller's own set, then the fixed row facts, then
    // the current tile facts.
    if (options.facts) facts_ = *options.facts;
    else if (list_mode_) facts_.assign(LIST_FACTS.begin(), LIST_FACTS.end());
    else facts_.assign(state.cur_facts.begin(), state.cur_facts.end());
    thumb_ = cur_thumb();
    show_paths_ = state.show_paths;
    show_card_size_ = state.show_card_size;
    sim_value = options.sim;

    const QString& path = info->path;
    // The path may be a key for a file inside an archive. Such a card is read-only: its Mark box
    // stays disabled, and it gets no age, folder or capture time.
    member_ = plx_const::is_member_key(path);
    const QString ext = plx_const::lower_ext(path);
    audio_ = plx_const::AUDIO_EXTS().contains(ext);
    // Audio is tested first, so an extension found in both sets counts as audio and the two flags
    // are never true together.
    document_ = !audio_ && plx_const::NON_MEDIA_EXTS().contains(ext);
    card_id_ = detail::register_card(this, path);

    hover_timer_ = new QTimer(this);
    // Single shot, so one start gives at most one call of _hover_fire. As a child of the card, the
    // timer is destroyed with it and cannot fire afterwards.
    hover_timer_->setSingleShot(true);
    hover_timer_->setInterval(HOVER_DELAY_MS);
    connect(hover_timer_, &QTimer::timeout, this, [this] { _hover_fire(); });

    // The thumbnail label: in rows it exists (the removal confirmation copies
    // its pixmap) but is hidden and not laid out.
    img = new ClickableLabel(this);
    img->setObjectName(QStringLiteral("ThumbImage"));
    img->setFixedSize(thumb_.width, thumb_.height);
    img->setAlignment(Qt::AlignCenter);
    img->setCursor(Qt::PointingHandCursor);
    img->setTextFormat(Qt::PlainText);
    // Sound files and documents show their extension instead of a picture: ".mp3" becomes "MP3",
    // and a file without an extension shows "FILE". The others start with an ellipsis as
    // placeholder.
    if (audio_ || document_) {
        const QString bare = ext.mid(1).toUpper();
        img->setText(bare.isEmpty() ? QStringLiteral("FILE") : bare);
    } else {
        img->setText(QStringLiteral("\u2026"));
    }
    // The path is read when the click arrives, not captured here, so a changed record path is
    // followed. The callback is optional, hence the test.
    connect(img, &ClickableLabel::clicked, this, [this] {
        if (cb_.on_preview) cb_.on_preview(info->path);
    });
    connect(img, &ClickableLabel::doubleClicked, this, [this] { open_file_now(); });

    // The name, or the full path.
    name_label = new ElideLabel(shown_name(), this, show_paths_ ? Qt::ElideLeft : Qt::ElideMiddle);
    name_label->setObjectName(QStringLiteral("ThumbName"));
    name_label->setToolTip(_as_plain(path));
    name_label->setMinimumWidth(34);
    // With the Ignored policy the layout disregards the label's size hint, so a long name is
    // elided instead of widening the card. The minimum width of 34 keeps a little of it visible.
    name_label->setSizePolicy(QSizePolicy::Ignored, name_label->sizePolicy().verticalPolicy());

    // A row's chips are made in their cell: moving a styled widget to
    // another parent styles it again.
    if (list_mode_) {
        // Has to exist before build_name_badges runs, since that uses it as the parent of a row's
        // chips.
        badge_cell = new QWidget(this);
        badge_cell->setObjectName(QStringLiteral("ListBadgeCell"));
    }
    build_name_badges();

    // The meta line.
    if (show_card_size_ && !facts_.empty()) meta_parts_ << plx_const::human_size(info->size);
    // In a row the dimensions have a column of their own, so its meta text carries just the size
    // and, for an archive member, the archive name.
    if (!list_mode_) {
        if (has_fact(u"dims")) {
            if (const QString d = dims_text(*info); !d.isEmpty()) meta_parts_ << d;
        }
        // The product is taken in doubles so that large pictures cannot overflow an integer: 50000
        // by 50000 is 2,500,000,000, beyond a signed 32-bit int.
        if (has_fact(u"mp") && info->width > 0 && info->height > 0)
            meta_parts_ << _mp_text(double(info->width) * double(info->height));
    }
    if (member_) {
        // The first half of the split key is the archive's path; its base name is what the user
        // sees.
        const QString archive = plx_const::base_name(plx_const::split_key(path).first);
        meta_parts_ << fill(plx_i18n::tr("in_archive"), u"name", archive);
    }
    meta_label = new ElideLabel(this);
    meta_label->setObjectName(QStringLiteral("ThumbMeta"));
    if (member_) meta_label->setToolTip(_warn_tip(plx_i18n::tr("tt_member_readonly")));
    refresh_meta();

    // A tile leaves res_label null, as does a row whose facts lack "dims"; code that uses the
    // label must allow for that.
    if (list_mode_ && has_fact(u"dims")) {
        res_label = new QLabel(dims_text(*info), this);
        res_label->setObjectName(QStringLiteral("ThumbMeta"));
        res_label->setTextFormat(Qt::PlainText);
    }
    if (list_mode_ && has_fact(u"age") && !member_) {
        age_label = new ElideLabel(_age_phrase(info->mtime), this);
        age_label->setObjectName(QStringLiteral("ThumbAge"));
    }
    // A row makes its "oldest" chip now because build_row puts it in the badge cell. A tile makes
    // one on demand in tile_oldest_chip.
    if (list_mode_) {
        oldest_chip = make_badge("OldestChip", plx_i18n::tr("age_oldest"), badge_cell, false);
        oldest_chip->hide();
        size_later(oldest_chip, true);
    }

    // Left out when the name already shows the full path, which contains the folder, and for
    // archive members. folder_label then stays null.
    if (has_fact(u"folder") && !show_paths_ && !member_) {
        const QString folder = plx_const::folder_part(path);
        if (!folder.isEmpty()) {
            folder_label = new ElideLabel(folder, this, Qt::ElideLeft);
            folder_label->setObjectName(QStringLiteral("ThumbFolder"));
            folder_label->setToolTip(_as_plain(folder));
        }
    }
    // Both forms place the Mark box and the open button, so these are made before either layout is
    // built.
    build_mark_row();
    if (list_mode_) build_row();
    else build_tile();
}

ThumbnailCard::~ThumbnailCard() { detail::unregister_card(card_id_); }

// A full path is returned whole, and so is a row's name; their labels do the eliding. Just the
// tile's bare name is cut by character count.
QString ThumbnailCard::shown_name() const {
    if (show_paths_) return info->path;
    const QString name = plx_const::base_name(info->path);
    if (!list_mode_ && name.size() > TILE_NAME_CHARS) return _elide_middle(name, TILE_NAME_CHARS);
    return name;
}

// Call this after info->path has changed. It renews the name, folder and tooltip texts, but not
// what the constructor derived from the path, such as the member flag, the type badges and the
// registered id.
void ThumbnailCard::follow_path() {
    name_label->setText(shown_name());
    name_label->setToolTip(_as_plain(info->path));
    if (folder_label) {
        const QString folder = plx_const::folder_part(info->path);
        folder_label->setText(folder);
        folder_label->setToolTip(_as_plain(folder));
    }
}

bool ThumbnailCard::has_fact(QStringView key) const {
    return std::find(facts_.begin(), facts_.end(), key) != facts_.end();
}

// With sized false the label is returned unmeasured. The caller then either queues it with
// size_later, sizes it itself, or keeps it hidden.
QLabel* ThumbnailCard::make_badge(const char* object_name, const QString& text, QWidget* parent, bool sized) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return sized ? _fit_styled(label) : label;
}

// Remembers a chip whose measuring is put off until show_chip first turns it on. With fixed set,
// the chip is also locked to its measured size.
void ThumbnailCard::size_later(QLabel* chip, bool fixed) { unsized_.push_back({chip, fixed}); }

// Works once per queued chip: the entry is removed before measuring, so later calls find nothing
// and return. Chips that were never queued are left alone.
void ThumbnailCard::size_now(QLabel* chip) {
    const auto it = std::find_if(unsized_.begin(), unsized_.end(), [chip](const auto& u) { return u.first == chip; });
    if (it == unsized_.end()) return;
    const bool fixed = it->second;
    unsized_.erase(it);
    _fit_styled(chip);
    // Chips in the badge cell keep a fixed size so that the row layout cannot squeeze them;
    // fit_badge_cell relies on their widths.
    if (fixed) chip->setFixedSize(chip->sizeHint());
}

// A row makes every chip here, wanted or not, because build_row adds them to its cell without null
// tests. In a tile lock_badge stays null, and raw_badge and ai_badge do too unless they apply.
void ThumbnailCard::build_name_badges() {
    // Most of these start hidden and stay so: each is measured when first
    // shown (size_now), not here, and a tile makes only those it shows (the
    // quality tag when first tagged).
    QWidget* at = list_mode_ ? badge_cell : this;
    const QString lock_ink = plx_theme::DARK()[plx_theme::Token::lock];
    if (list_mode_) {
        lock_badge = make_badge("LockBadge", QString(), at, false);
        const QIcon icon = plx_theme::make_icon(u"lock", lock_ink, 14);
        // Without a usable icon the chip falls back to a padlock character, so it is not left
        // blank.
        if (icon.isNull()) lock_badge->setText(QStringLiteral("\U0001F512"));
        else lock_badge->setPixmap(icon.pixmap(14, 14));
        lock_badge->hide();
        size_later(lock_badge, true);
    }
    if (list_mode_) {
        // Not queued with size_later: its text changes with the tag, so set_quality measures it
        // anew each time.
        quality_tag = make_badge("QualityTag", QString(), at, false);
        quality_tag->hide();
    }
    const bool raw = plx_const::RAW_EXTS().contains(plx_const::lower_ext(info->path));
    if (raw || list_mode_) {
        raw_badge = make_badge("RawBadge", QStringLiteral("RAW"), at, false);
        size_later(raw_badge, true);
        raw_badge->setVisible(raw);
        if (raw) size_now(raw_badge);
    }
    const bool ai = info->ai_attached();
    if (ai || list_mode_) {
        ai_badge = make_badge("AiBadge", plx_i18n::tr("ai_badge"), at, false);
        ai_badge->setToolTip(plx_i18n::tr("ai_badge_tip"));
        size_later(ai_badge, true);
        ai_badge->setVisible(ai);
        if (ai) size_now(ai_badge);
    }
}

// Returns the existing tag if there is one, which is the case in a row. The insertion below
// therefore runs just for tiles, where build_tile has set name_row_.
QLabel* ThumbnailCard::tile_quality_tag() {
    if (!quality_tag) {
        quality_tag = make_badge("QualityTag", QString(), this, false);
        quality_tag->hide();
        name_row_->insertWidget(name_row_->count() - 1, quality_tag);   // before the closing stretch
    }
    return quality_tag;
}

// Must not be called before build_tile has set the layout: the cast takes the card's layout to be
// that column, and the chip goes in right after the meta label.
QLabel* ThumbnailCard::tile_oldest_chip() {
    if (!oldest_chip) {
        oldest_chip = make_badge("OldestChip", plx_i18n::tr("age_oldest"), this, false);
        oldest_chip->hide();
        size_later(oldest_chip, false);
        auto* column = static_cast<QBoxLayout*>(layout());
        column->insertWidget(column->indexOf(meta_label) + 1, oldest_chip, 0, Qt::AlignLeft);
    }
    return oldest_chip;
}

// These badges are children of the picture label, placed by hand from the thumbnail size and not
// by a layout. They are measured as they are made because the positions depend on their widths.
void ThumbnailCard::build_overlays() {
    keep_badge = make_badge("KeepBadge", plx_i18n::tr("badge_keep"), img);
    // Both verdict badges use the same corner. That works because set_best hides the duplicate
    // badge and set_duplicate_badge refuses to show it on the best copy.
    keep_badge->move(6, 6);
    keep_badge->hide();
    dup_badge = make_badge("DupBadge", plx_i18n::tr("badge_dup"), img);
    dup_badge->move(6, 6);
    dup_badge->hide();
    if (sim_value) {
        sim_badge = make_badge("SimBadge", QStringLiteral("%1%").arg(*sim_value), img);
        sim_badge->setToolTip(plx_i18n::trt(QStringLiteral("Visual similarity to the best copy in this set")));
        const int verdict = std::max(keep_badge->width(), dup_badge->width());
        const int x = thumb_.width - sim_badge->width() - 6;
        // The similarity badge goes top right unless it would come too near the verdict. With a 60
        // wide verdict and a 40 wide badge, a 160 wide thumbnail gives x = 114, at least 72, so it
        // stays on top; a 100 wide one gives x = 54, so it drops to the bottom.
        if (x < verdict + 12) sim_badge->move(x, thumb_.height - sim_badge->height() - 6);
        else sim_badge->move(x, 6);
    }
    if (plx_const::_is_video(info->path)) {
        QString text = QStringLiteral("\u25B6 ");
        if (info->video_secs.has_value()) {
            text += plx_const::fmt_clock(*info->video_secs);
        } else {
            text += plx_i18n::tr("badge_video");
        }
        video_badge = make_badge("VideoBadge", text, img);
        if (info->video_secs.has_value()) video_badge->setToolTip(plx_i18n::tr("tt_video_len"));
        video_badge->move(6, thumb_.height - video_badge->height() - 6);
    }
    // The tile facts' bits; they do not depend on the fact set.
    if (!member_) {
        // The order in which bits are added is the order in which they are shown: age, quality,
        // density. Facts without a value add no bit.
        if (const QString age = _age_phrase(info->mtime); !age.isEmpty()) fact_bits_.emplace_back(u"age", age);
    }
    if (const int qs = _quality_score(*info); qs > 0) fact_bits_.emplace_back(u"quality", QStringLiteral("Q:%1").arg(qs));
    if (const QString dpi = dpi_text(*info); !dpi.isEmpty()) fact_bits_.emplace_back(u"dpi", dpi);
    tile_facts = new QLabel(img);
    tile_facts->setObjectName(QStringLiteral("TileFacts"));
    tile_facts->setTextFormat(Qt::PlainText);
    _fit_tile_facts();
}

// Starts from the full list each time, so bits dropped in an earlier fit can return. A row has no
// tile_facts and leaves at once, which lets set_capture_time call this for both forms.
void ThumbnailCard::_fit_tile_facts() {
    if (!tile_facts) return;
    shown_bits_ = fact_bits_;
    const int room = thumb_.width - 2 * TILE_FACTS_INSET;
    const auto join = [this] {
        QStringList texts;
        for (const auto& bit : shown_bits_) texts << bit.second;
        return texts.join(TILE_SEP);
    };
    tile_facts->setText(join());
    _fit_styled(tile_facts);
    // Quality is given up first, then density, and the width is measured again after each removal.
    // Age is never dropped, and the last remaining bit stays even if it is too wide.
    for (QStringView drop : {QStringView(u"quality"), QStringView(u"dpi")}) {
        if (tile_facts->width() <= room || shown_bits_.size() <= 1) break;
        const auto it = std::find_if(shown_bits_.begin(), shown_bits_.end(), [&](const auto& b) { return b.first == drop; });
        if (it == shown_bits_.end()) continue;
        shown_bits_.erase(it);
        tile_facts->setText(join());
        _fit_styled(tile_facts);
    }
    tile_facts->setVisible(!shown_bits_.empty() && !list_mode_);
    // "Q:" alone does not say what it scores.
    const bool scored =
        std::any_of(shown_bits_.begin(), shown_bits_.end(), [](const auto& b) { return b.first == u"quality"; });
    tile_facts->setToolTip(scored ? plx_i18n::tr("tt_quality_score")
                                        .replace(QStringLiteral("{qs}"), QString::number(_quality_score(*info)))
                                  : QString());
    place_tile_facts();
}

// Depends on the label's final width, the lock state and the other badges' positions, so it runs
// again after a refit and whenever protection changes.
void ThumbnailCard::place_tile_facts() {
    if (!tile_facts) return;
    int bottom = thumb_.height - TILE_FACTS_INSET;
    // A similarity badge in the lower half holds this corner, so the facts move up by its height
    // plus a gap of 4: a 20 high badge lifts them by 24.
    if (sim_badge && sim_badge->y() >= thumb_.height / 2) bottom -= sim_badge->height() + 4;
    const int x = std::max(TILE_FACTS_INSET, thumb_.width - tile_facts->width() - TILE_FACTS_INSET);
    // The lock chip shares the corner, and on a narrow tile the video badge
    // reaches under the facts: the facts then sit above them.
    const bool under_lock = is_protected_flag && lock_chip;
    // A video badge at x = 6 with a width of 50 needs the facts to start at 60 or further right;
    // starting at 59 counts as an overlap.
    const bool over_video = video_badge && x < video_badge->x() + video_badge->width() + 4;
    if (under_lock || over_video) {
        const int lifted = thumb_.height - TILE_FACTS_INSET -
                           std::max(under_lock ? lock_chip->height() : 0, over_video ? video_badge->height() : 0) - 4;
        // A smaller y is higher up, so the minimum keeps whichever lift is greater, the one for
        // the similarity badge or the one for the lock and video badges.
        bottom = std::min(bottom, lifted);
    }
    tile_facts->move(x, bottom - tile_facts->height());
}

std::vector<QStringView> ThumbnailCard::tile_fact_keys() const {
    std::vector<QStringView> keys;
    // Visibility is asked relative to the card, so the answer holds even while the card itself is
    // not on screen. In a row there is no facts label and the list is empty.
    if (tile_facts && tile_facts->isVisibleTo(const_cast<ThumbnailCard*>(this)))
        for (const auto& bit : shown_bits_) keys.push_back(bit.first);
    return keys;
}

void ThumbnailCard::build_mark_row() {
    checkbox = new QCheckBox(plx_i18n::trt(QStringLiteral("Mark")), this);
    checkbox->setObjectName(QStringLiteral("DeleteCheck"));
    // The file name is part of the accessible name because a screen reader would otherwise
    // announce the same "Mark" for every card.
    checkbox->setAccessibleName(QStringLiteral("%1 \u2014 %2")
                                    .arg(plx_i18n::trt(QStringLiteral("Mark")), plx_const::base_name(info->path)));
    if (member_) {
        checkbox->setEnabled(false);
        checkbox->setToolTip(_warn_tip(plx_i18n::tr("tt_member_readonly")));
    }
    // The toggled signal comes from setChecked as well as from the user's click, so changes made
    // in code take the same path through on_mark_changed.
    connect(checkbox, &QCheckBox::toggled, this, [this] { on_mark_changed(); });
    open_btn = new QPushButton(this);
    open_btn->setObjectName(QStringLiteral("IconBtn"));
    open_btn->setFixedWidth(34);
    open_btn->setToolTip(plx_i18n::trt(QStringLiteral("Open file location")));
    _set_btn_icon(open_btn, u"open", QString(), 16, QStringLiteral("\U0001F4C2"));
    connect(open_btn, &QPushButton::clicked, this, [this] { open_location_now(); });
}

void ThumbnailCard::build_tile() {
    // The extra 20 are the left and right margins of 10: a 160 wide thumbnail gives a 180 wide
    // card.
    setFixedWidth(thumb_.width + 20);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(7);
    // Comes before the picture is laid out and uses thumb_ alone for positions, so it does not
    // depend on the layout having run.
    build_overlays();
    column->addWidget(img, 0, Qt::AlignHCenter);

    // The quality tag, when made, goes after the other badges; the "oldest"
    // chip under the meta line.
    name_row_ = new QHBoxLayout;
    name_row_->setSpacing(4);
    name_row_->addWidget(name_label, 1);
    if (raw_badge) name_row_->addWidget(raw_badge);
    if (ai_badge) name_row_->addWidget(ai_badge);
    name_row_->addStretch(0);   // holds the badges left while the name is hidden
    // With an empty fact set the name is hidden, but its row remains for the badges.
    name_label->setVisible(!facts_.empty());
    column->addLayout(name_row_);
    column->addWidget(meta_label);
    if (folder_label) column->addWidget(folder_label);

    auto* mark_row = new QHBoxLayout;
    mark_row->addWidget(checkbox);
    mark_row->addStretch(1);
    mark_row->addWidget(open_btn);
    column->addLayout(mark_row);
}

// Fills the badge cell first, then the columns, then the actions, and fixes the height last. The
// lock, RAW, AI, oldest and quality chips must already exist in badge_cell.
void ThumbnailCard::build_row() {
    setMinimumWidth(360);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    img->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(10);
    const ListColWidths widths = _list_col_widths();
    const int actions = _list_actions_width();
    const std::vector<QStringView> dropped = list_dropped_cols_for(widths, actions, ui_state().list_avail);
    // Kept for set_oldest, which must not show the chip when the Age column has been dropped for
    // lack of room.
    age_column_shown_ = std::find(dropped.begin(), dropped.end(), u"age") == dropped.end();

    auto* badges = new QHBoxLayout(badge_cell);
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(4);
    // Chips keep their size; the cell shows as many as its width allows.
    keep_chip = make_badge("KeepBadge", plx_i18n::tr("badge_keep"), badge_cell, false);
    dup_chip = make_badge("DupBadge", plx_i18n::tr("badge_dup"), badge_cell, false);
    keep_chip->hide();
    dup_chip->hide();
    size_later(keep_chip, true);
    size_later(dup_chip, true);
    // The badges on the hidden picture stay, so that a caller may ask for
    // them; they are never shown in a row, so never measured.
    keep_badge = make_badge("KeepBadge", plx_i18n::tr("badge_keep"), img, false);
    dup_badge = make_badge("DupBadge", plx_i18n::tr("badge_dup"), img, false);
    keep_badge->hide();
    dup_badge->hide();
    badges->addWidget(keep_chip);
    badges->addWidget(dup_chip);
    badges->addWidget(lock_badge);
    badges->addWidget(raw_badge);
    badges->addWidget(ai_badge);
    if (plx_const::_is_video(info->path)) {
        // Measured at once, unlike most chips here, because it is wanted from the start. A row
        // shows just the play mark and gives the length, if known, in the tooltip.
        video_badge = make_badge("VideoBadge", QStringLiteral("\u25B6"), badge_cell);
        video_badge->setFixedSize(video_badge->sizeHint());
        if (info->video_secs.has_value()) video_badge->setToolTip(plx_const::fmt_clock(*info->video_secs));
        badges->addWidget(video_badge);
    }
    badges->addWidget(oldest_chip);
    badges->addWidget(quality_tag);
    badges->addStretch(1);
    // Set before fit_badge_cell runs, because that reads the room from the cell's minimum width,
    // which setFixedWidth sets.
    badge_cell->setFixedWidth(widths.of(u"badges"));
    // This order is also the priority when room is short, and it has to match the order in which
    // the chips were added to the layout. cell_want_ runs parallel to cell_chips_, one entry per
    // chip, so both must grow together.
    for (QLabel* chip : {keep_chip, dup_chip, lock_badge, raw_badge, ai_badge, video_badge, oldest_chip, quality_tag}) {
        if (!chip) continue;
        cell_chips_.push_back(chip);
        // At the start the video badge is wanted, and RAW and AI if build_name_badges left them
        // unhidden. isHidden reports the explicit hide state, so it is right before the row is
        // ever shown. The others wait for show_chip.
        cell_want_.push_back(chip == video_badge || (!chip->isHidden() && (chip == raw_badge || chip == ai_badge)));
    }
    fit_badge_cell();
    row->addWidget(badge_cell);

    created_label = new ElideLabel(_created_phrase(info->created.to_optional()), this);
    created_label->setObjectName(QStringLiteral("ThumbAge"));
    match_label = new QLabel(this);
    match_label->setTextFormat(Qt::PlainText);
    // Without a score the label stays blank and does not get the object name that styles it as a
    // badge.
    if (sim_value) {
        match_label->setText(QStringLiteral("%1%").arg(*sim_value));
        match_label->setObjectName(QStringLiteral("SimBadge"));
        match_label->setToolTip(plx_i18n::trt(QStringLiteral("Visual similarity to the best copy in this set")));
    }
    add_list_cell(row, u"name", name_label, widths, dropped);
    add_list_cell(row, u"size", meta_label, widths, dropped);
    // res_label, age_label and folder_label can be null here when their fact is absent or the file
    // is an archive member.
    add_list_cell(row, u"res", res_label, widths, dropped);
    add_list_cell(row, u"age", age_label, widths, dropped);
    add_list_cell(row, u"created", created_label, widths, dropped);
    add_list_cell(row, u"match", match_label, widths, dropped);
    add_list_cell(row, u"folder", folder_label, widths, dropped);

    auto* act = new QHBoxLayout;
    act->setSpacing(6);
    // The 40 taken off are the open button's width of 34 and the spacing of 6, so box and button
    // together fill the actions width.
    checkbox->setFixedWidth(actions - 40);
    act->addWidget(checkbox);
    act->addWidget(open_btn);
    row->addLayout(act);
    // Done last, when every cell is in the layout; taken earlier, the size hint would miss the
    // cells still to be added.
    setFixedHeight(sizeHint().height());
}

// Builds from a copy of meta_parts_, so repeated calls do not pile up capture times. An empty meta
// line is hidden in a tile, but a row keeps it to hold its column.
void ThumbnailCard::refresh_meta() {
    QStringList parts = meta_parts_;
    if (!capture_text_.isEmpty()) parts.prepend(capture_text_);
    meta_label->setText(parts.join(META_SEP));
    if (!list_mode_) meta_label->setVisible(!parts.isEmpty());
}

// ---- States --------------------------------------------------------------------------

void ThumbnailCard::_repolish() {
    if (QStyle* s = style()) {
        s->unpolish(this);
        s->polish(this);
    }
    update();
}

// Returns the picture's badge and, in a row, the chip in the cell too. Callers that show them must
// keep the picture's badge off in rows.
std::vector<QLabel*> ThumbnailCard::_verdict_widgets(bool keep) const {
    std::vector<QLabel*> out;
    if (QLabel* badge = keep ? keep_badge : dup_badge) out.push_back(badge);
    if (list_mode_)
        if (QLabel* chip = keep ? keep_chip : dup_chip) out.push_back(chip);
    return out;
}

// Clears the keep reason, so set_keep_reason has to follow this call. Turning best off does not
// bring the duplicate badge back; set_duplicate_badge must be called for that.
void ThumbnailCard::set_best(bool value) {
    is_best_flag = value;
    for (QLabel* w : _verdict_widgets(true)) {
        show_chip(w, value && (w != keep_badge || !list_mode_));
        w->setToolTip(QString());
    }
    if (value)
        for (QLabel* w : _verdict_widgets(false)) show_chip(w, false);
    setProperty("best", value ? QStringLiteral("true") : QStringLiteral("false"));
    _repolish();
}

// Reads is_best_flag, so call it after set_best: the best copy never gets the duplicate badge,
// even when asked.
void ThumbnailCard::set_duplicate_badge(bool value) {
    const bool show = value && !is_best_flag;
    for (QLabel* w : _verdict_widgets(false)) show_chip(w, show && (w != dup_badge || !list_mode_));
}

// An empty reason removes the tooltip. The text goes on the keep widgets whether or not they are
// shown at the moment.
void ThumbnailCard::set_keep_reason(const QString& why) {
    const QString tip = why.isEmpty() ? QString() : fill(plx_i18n::tr("keep_why"), u"why", why);
    for (QLabel* w : _verdict_widgets(true)) w->setToolTip(tip);
}

void ThumbnailCard::make_lock_chip() {
    lock_chip = make_badge("LockChip", QString(), img);
    const QString lock = plx_theme::DARK()[plx_theme::Token::lock];
    const QIcon icon = plx_theme::make_icon(u"lock", plx_theme::ink_over(lock), 13);
    if (icon.isNull()) lock_chip->setText(QStringLiteral("\U0001F512"));
    else lock_chip->setPixmap(icon.pixmap(13, 13));
    // Measured after the icon or character is in, because the position in the bottom right corner
    // is worked out from the final size.
    _fit_styled(lock_chip);
    lock_chip->setToolTip(_warn_tip(plx_i18n::tr("tt_protected_chip")));
    lock_chip->move(thumb_.width - lock_chip->width() - 6, thumb_.height - lock_chip->height() - 6);
    lock_chip->raise();
}

// The flag is set first because the steps below read it: place_tile_facts to clear the chip, and
// is_selected if a callback asks during the uncheck. Taking protection away does not restore a
// mark that was cleared.
void ThumbnailCard::set_protected(bool value) {
    is_protected_flag = value;
    // Most files are never protected: the chip is made the first time.
    if (value && !lock_chip && !list_mode_) make_lock_chip();
    if (lock_chip) lock_chip->setVisible(value && !list_mode_);
    place_tile_facts();
    // A tile has no lock_badge; show_chip ignores a null chip, so no test is needed here.
    show_chip(lock_badge, value);
    checkbox->setEnabled(!value && !member_);
    if (value) checkbox->setChecked(false);   // a real change runs the Mark box handler
    setProperty("protected", value ? QStringLiteral("true") : QStringLiteral("false"));
    _repolish();
}

// A protected card ignores the call altogether, while an archive member may be unmarked but not
// marked. A real change reports through on_mark_changed.
void ThumbnailCard::set_selected(bool value) {
    if (is_protected_flag) return;
    if (member_ && value) return;
    checkbox->setChecked(value);
}

bool ThumbnailCard::can_mark() const { return !is_protected_flag && !member_ && checkbox->isEnabled(); }

// Protection overrides the box, so a card counts as unselected from the moment its flag is set,
// even before the box is cleared.
bool ThumbnailCard::is_selected() const { return checkbox->isChecked() && !is_protected_flag; }

// The card's look is brought up to date before the callback runs. The callback gets no arguments,
// so its receiver has to ask the cards for their state.
void ThumbnailCard::on_mark_changed() {
    setProperty("selected", checkbox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    _repolish();
    if (cb_.on_toggle) cb_.on_toggle();
}

// Accepts "sharpest" and "blurry"; another value hides the tag. When the quality fact is not in
// the set, the tag is hidden whatever the value.
void ThumbnailCard::set_quality(const QString& tag) {
    if (!has_fact(u"quality")) {
        show_chip(quality_tag, false);
        return;
    }
    const bool tagged = tag == u"sharpest" || tag == u"blurry";
    if (!quality_tag && !tagged) return;   // a tile's tag not made yet: nothing to hide
    // Called for its effect: it makes a tile's tag if needed, so quality_tag is not null below.
    tile_quality_tag();
    if (tag == u"sharpest") {
        quality_tag->setText(plx_i18n::tr("lbl_sharpest"));
        quality_tag->setProperty("q", QStringLiteral("sharp"));
    } else if (tag == u"blurry") {
        quality_tag->setText(plx_i18n::tr("lbl_blurry"));
        quality_tag->setProperty("q", QStringLiteral("blur"));
    }
    // The style is applied again because "q" has just changed, and before measuring, since the
    // style can alter the padding and font.
    if (QStyle* s = quality_tag->style()) {
        s->unpolish(quality_tag);
        s->polish(quality_tag);
    }
    quality_tag->adjustSize();
    // The fixed size is renewed on each call; otherwise the size for an earlier, shorter text
    // would cut off a longer one.
    quality_tag->setFixedSize(quality_tag->sizeHint());
    show_chip(quality_tag, tagged);
}

// Unusable times and archive members return before anything is changed, so the card keeps its age.
// A valid time replaces the age and goes in front of the meta text.
void ThumbnailCard::set_capture_time(std::optional<double> ts) {
    if (!ts || *ts == 0.0 || !std::isfinite(*ts) || member_) return;
    // The camera's wall clock counted as if UTC: hour and minute of the UTC
    // breakdown, in the interface locale's short time format.
    const double secs = std::floor(*ts);
    // Checked while still a double, because converting a double outside the range of qint64 is
    // undefined behaviour.
    if (secs < -62135596800.0 || secs > 253402300799.0) return;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(secs), QTimeZone::utc());
    if (!when.isValid()) return;
    const QString text = _ui_locale().toString(when.time(), QLocale::ShortFormat);
    if (text.isEmpty()) return;
    capture_text_ = text;
    // Tells set_oldest that a row no longer shows an age, so a later call does not bring the chip
    // back.
    age_replaced_ = true;
    refresh_meta();
    if (age_label) age_label->setText(QString());   // a row's Age cell keeps its place under its heading
    show_chip(oldest_chip, false);
    // Removed from the source list, not just from shown_bits_, because each refit starts again
    // from fact_bits_. A tile's set_oldest then finds no age and keeps its chip hidden.
    std::erase_if(fact_bits_, [](const auto& bit) { return bit.first == u"age"; });
    _fit_tile_facts();
}

// The chip needs an age beside it to refer to. A row checks its column and age_replaced_; a tile
// checks the bits on view, so the facts must be fitted before this is called.
void ThumbnailCard::set_oldest(bool value) {
    bool show = value && has_fact(u"age");
    if (list_mode_) {
        show = show && age_column_shown_ && !age_replaced_;
    } else {
        const auto keys = tile_fact_keys();
        show = show && std::find(keys.begin(), keys.end(), u"age") != keys.end();
        // Made just when it will be shown. Otherwise oldest_chip may still be null, which
        // show_chip accepts.
        if (show) tile_oldest_chip();
    }
    show_chip(oldest_chip, show);
}

// Chips in a row's cell have their wish recorded and the cell fitted again, so one that is turned
// on can still stay hidden for lack of room. Other chips are shown or hidden directly.
void ThumbnailCard::show_chip(QLabel* chip, bool on) {
    if (!chip) return;
    // Measured before the fit below, which adds up chip widths.
    if (on) size_now(chip);
    const auto at = std::find(cell_chips_.begin(), cell_chips_.end(), chip);
    if (at == cell_chips_.end()) {
        chip->setVisible(on);
        return;
    }
    cell_want_[std::size_t(at - cell_chips_.begin())] = on;
    fit_badge_cell();
}

void ThumbnailCard::fit_badge_cell() {
    // Left to right, as many wanted chips as the cell's width holds; the
    // verdict chips come first and always fit.
    const int room = badge_cell->minimumWidth();
    int used = 0;
    for (std::size_t i = 0; i < cell_chips_.size(); ++i) {
        QLabel* chip = cell_chips_[i];
        if (!cell_want_[i]) {
            chip->hide();
            continue;
        }
        // The gap of 4 matches the layout spacing and is not counted before the first chip. With
        // room for 100 and chips of 40, 30, 30 and 20, the sums are 40, 74, 108 and 98: the third
        // is hidden, but the narrower fourth still fits.
        const int need = used + (used ? 4 : 0) + chip->width();
        chip->setVisible(need <= room);
        if (need <= room) used = need;
    }
}

// ---- Opening --------------------------------------------------------------------------

void ThumbnailCard::open_file_now() {
    // A false result from open_file is reported to the user as a missing file. open_location_now
    // treats its own failure the same way.
    if (!open_file(info->path)) _notify_missing(this, info->path);
}

void ThumbnailCard::open_location_now() {
    if (!open_location(info->path)) _notify_missing(this, info->path);
}

// ---- Owner ----------------------------------------------------------------------------

void ThumbnailCard::set_owner(FileCardOwner* owner) {
    // The owner's widget is kept next to the pointer; _siblings asks the owner for its cards just
    // when both are set. Passing null detaches the card.
    owner_ = owner;
    owner_widget_ = owner ? owner->owner_widget() : nullptr;
}

// The result always holds this card. Null entries are skipped, and if there is no owner, or its
// list does not include this card, the card stands alone.
QList<ThumbnailCard*> ThumbnailCard::_siblings() const {
    if (owner_ && owner_widget_) {
        QList<ThumbnailCard*> cards;
        for (ThumbnailCard* card : owner_->file_cards())
            if (card) cards << card;
        if (cards.contains(const_cast<ThumbnailCard*>(this))) return cards;
    }
    return {const_cast<ThumbnailCard*>(this)};
}

// Gives the first other card flagged best. The result is null when there is none, which includes
// the case where this card is the sole keeper.
ThumbnailCard* ThumbnailCard::_keeper_sibling() const {
    for (ThumbnailCard* card : _siblings())
        if (card != this && card->is_best_flag) return card;
    return nullptr;
}

}  // namespace plx_ui
