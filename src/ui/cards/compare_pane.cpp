// One side of the compare window: picker, picture, fact chips and path.

#include "ui/cards/compare_dialog.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/cards/compare_jobs.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/results/file_facts.h"
#include "ui/services/card_tables.h"
#include "ui/services/safe_text.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/thumb_pixmaps.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

// Shows one copy of a set and loads it again whenever the picker moves. A refresh clears the old
// picture, starts a decode on a pool thread, reads the EXIF pair, rebuilds the chips and path and
// emits photo_changed; the decoded picture comes back later through take_picture, which fits it
// and emits picture_ready. A larger picture for one-to-one viewing is fetched only when
// ensure_peek is asked for it. Both decodes carry the value of generation_ they started with, so
// an answer for a copy no longer shown is dropped. The zoom model holds the pictures and reaches
// the label and scroll bars through the hooks at the end.
ComparePane::ImageDecoder ComparePane::decoder = [](const QString& path, int edge, bool use_cache) {
    return decode_thumbnail_qimage(path, edge, use_cache);
};

std::function<void(std::function<void()>)> ComparePane::background = [](std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
};

namespace {

// The zoom model of a pane never decodes on the GUI thread: its one-to-one
// picture is fetched by ensure_peek and put in place when it arrives.
std::optional<QPixmap> no_decode(const QString&, int) { return std::nullopt; }

// The picture of a pane: the source drawn at the zoomed size when painted,
// only the part in view, so a large zoom of a large picture costs what the
// viewport shows rather than a scaled copy of the whole.
class ZoomLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The source and size are stored before the resize, because the size hints answer from them
    // from then on. Clearing the text also removes an earlier "Preview unavailable".
    void set_source(const QPixmap& source, QSize size) {
        source_ = source;
        shown_ = size;
        QLabel::setText(QString());
        resize(size);
        updateGeometry();
        update();
    }
    // Hands painting and size hints back to QLabel. The widget keeps its old size until the caller
    // adjusts it.
    void drop_source() {
        source_ = QPixmap();
        shown_ = QSize();
    }
    bool has_source() const { return !source_.isNull(); }
    QSize sizeHint() const override { return has_source() ? shown_ : QLabel::sizeHint(); }
    QSize minimumSizeHint() const override { return has_source() ? shown_ : QLabel::minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!has_source()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(QPoint(0, 0), shown_), source_);
    }

private:
    QPixmap source_;
    QSize shown_;
};

// Decodes on the calling (pool) thread into the pixel layout a screen
// pixmap keeps, so that making the pixmap on the GUI thread is a move, not
// a conversion of every pixel (hundreds of milliseconds for a 12 MP copy).
std::optional<QImage> decode_for_pixmap(const QString& path, int edge, bool use_cache) {
    // An unset decoder counts as a file that cannot be decoded.
    std::optional<QImage> image = ComparePane::decoder ? ComparePane::decoder(path, edge, use_cache) : std::nullopt;
    if (!image || image->isNull()) return std::nullopt;
    // Only a picture with an alpha channel needs the premultiplied layout; an opaque one is kept
    // as RGB32.
    const QImage::Format want =
        image->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image->format() != want) *image = image->convertToFormat(want);
    return image;
}

// The extension in capitals without its first character, so ".jpg" gives "JPG"; empty when the
// path has no extension, and then no chip is made.
QString chip_type(const QString& path) {
    const QString ext = plx_const::lower_ext(path);
    return ext.isEmpty() ? QString() : ext.mid(1).toUpper();
}

}  // namespace

ComparePane::ComparePane(plx_models::PhotoList infos, int index, QWidget* parent)
    : QWidget(parent), infos_(std::move(infos)), zoom_(*this, no_decode) {
    setObjectName(QStringLiteral("ComparePane"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);

    picker = new QComboBox(this);
    const auto n = static_cast<long long>(infos_.size());
    for (long long i = 0; i < n; ++i) {
        const auto& info = infos_[std::size_t(i)];
        const QString copy_no = plx_i18n::tr_n("cmp_copy_no", n,
                                               {{"i", plx_i18n::group_num(i + 1)}, {"n", plx_i18n::group_num(n)}});
        // A null record still gets an entry, so that a picker index is also the index into infos_.
        picker->addItem(plx_const::base_name(info ? info->path : QString()) + QStringLiteral("   \u00B7   ") + copy_no);
    }
    _polish_combo(picker);
    lay->addWidget(picker);

    scroll_area = new QScrollArea(this);
    scroll_area->setObjectName(QStringLiteral("ComparePicture"));
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setAlignment(Qt::AlignCenter);
    scroll_area->setMinimumHeight(PICTURE_MIN_H);
    // The label keeps the size of the picture shown, so the scroll bars know
    // their range as soon as a zoom resized it (the follower reads it at once).
    scroll_area->setWidgetResizable(false);
    label_ = new ZoomLabel;
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextFormat(Qt::PlainText);
    scroll_area->setWidget(label_);
    lay->addWidget(scroll_area, 1);

    chip_host_ = new QWidget(this);
    chip_row_ = new QHBoxLayout(chip_host_);
    chip_row_->setContentsMargins(0, 0, 0, 0);
    chip_row_->setSpacing(6);
    // The stretch stays last in the row: rebuild_chips inserts in front of it, which keeps the
    // chips to the left.
    chip_row_->addStretch(1);
    lay->addWidget(chip_host_);

    path_ = new ElideLabel(this, Qt::ElideLeft);
    path_->setObjectName(QStringLiteral("MiniLabel"));
    path_->setTextFormat(Qt::PlainText);
    path_->allow_shrink();
    lay->addWidget(path_);

    // An index out of range is pulled in: 7 in a set of three selects 2. An empty set leaves the
    // picker at -1, and current_info then answers null. The index is set before the connection is
    // made, so the first copy is loaded once, by the call below.
    picker->setCurrentIndex(std::clamp(index, 0, std::max(0, int(n) - 1)));
    connect(picker, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });
    _refresh();
}

plx_models::PhotoPtr ComparePane::current_info() const {
    const int at = picker ? picker->currentIndex() : -1;
    if (at < 0 || at >= int(infos_.size())) return nullptr;
    return infos_[std::size_t(at)];
}

std::optional<QPixmap> ComparePane::original_pixmap() const {
    if (!zoom_._orig_pix || zoom_._orig_pix->isNull()) return std::nullopt;
    return zoom_._orig_pix;
}

QString ComparePane::_zoom_path() const {
    const auto info = current_info();
    return info ? info->path : QString();
}

void ComparePane::_refresh() {
    // Raised before anything else, so that answers still on their way for the previous copy no
    // longer match.
    const unsigned generation = ++generation_;
    zoom_.load_picture(std::nullopt);
    zoom_._zoom = 1.0;
    peek_ = Peek::none;
    // The source has to go before adjustSize, or the size hint would still be that of the old
    // picture. The cast holds because the constructor makes label_ a ZoomLabel.
    static_cast<ZoomLabel*>(label_)->drop_source();
    label_->clear();
    label_->adjustSize();
    const QString path = _zoom_path();
    loading_ = !path.isEmpty();
    if (loading_) {
        // The job gets its own copy of the path and touches no member, since it runs on another
        // thread; only the second function, back on the GUI thread, uses the pane.
        compare_detail::run_detached<std::optional<QImage>>(
            this, "compare pane decode",
            [path] { return decode_for_pixmap(path, FIT_PREVIEW_EDGE, false); },
            [this, generation](std::optional<QImage> image) { take_picture(generation, std::move(image)); });
    } else {
        // With no path the answer is given at once, so picture_ready comes before photo_changed
        // here. The same happens when the pool cannot take the job; otherwise it comes after,
        // through the event loop.
        take_picture(generation, std::nullopt);
    }
    try {
        // Read within the refresh, so the pair already belongs to the new copy when photo_changed
        // is emitted. A failure leaves both texts empty.
        exif_ = path.isEmpty() ? std::pair<QString, QString>{} : exif_camera_and_taken(path);
    } catch (...) {
        PLX_DEBUG("compare could not read the EXIF of %1", path);
        exif_ = {};
    }
    rebuild_chips();
    path_->setText(path);
    path_->setToolTip(_as_plain(path));
    emit photo_changed();
}

// Takes the answer of a decode, empty when it failed. If copy 2 and then copy 3 are picked, the
// late answer for copy 2 returns at the first check and leaves loading_ true, as copy 3 is still
// awaited.
void ComparePane::take_picture(unsigned generation, std::optional<QImage> image) {
    if (generation != generation_) return;   // a later copy is on its way
    loading_ = false;
    if (image && !image->isNull()) {
        zoom_.load_picture(QPixmap::fromImage(std::move(*image)));
        label_->setText(QString());
        // The picture must be loaded before this, because _fit_zoom works from its size.
        zoom_.set_zoom(_fit_zoom(), true);
    } else {
        PLX_DEBUG("compare has no picture of %1", _zoom_path());
        zoom_.load_picture(std::nullopt);
        zoom_._zoom = 1.0;
        static_cast<ZoomLabel*>(label_)->drop_source();
        label_->setPixmap(QPixmap());
        label_->setText(plx_i18n::tr("preview_unavailable"));
        // The scroll area does not resize the label, so without this the wording would be cut to
        // the size left by _refresh.
        label_->adjustSize();
    }
    emit picture_ready();
}

// Without a working picture there is nothing to enlarge, so the answer is true. Calls made while a
// decode is pending start no second one.
bool ComparePane::ensure_peek() {
    if (!zoom_._orig_pix || peek_ == Peek::ready) return true;
    if (peek_ == Peek::pending) return false;
    // Set before the job is handed over: if it cannot start, the answer arrives inside
    // run_detached and sets ready, which a later assignment would overwrite.
    peek_ = Peek::pending;
    const QString path = _zoom_path();
    const unsigned generation = generation_;
    compare_detail::run_detached<std::optional<QImage>>(
        this, "compare one-to-one decode",
        [path] { return decode_for_pixmap(path, PEEK_MAX_EDGE, false); },
        [this, generation](std::optional<QImage> image) {
            if (generation != generation_ || !zoom_._orig_pix) return;
            // A failed decode leaves the working picture as the one-to-one one.
            if (image && !image->isNull()) zoom_._peek = QPixmap::fromImage(std::move(*image));
            else zoom_._peek = zoom_._orig_pix;
            // Ready after a failure too, so the file is not decoded again on each call; _refresh
            // resets the state for the next copy.
            peek_ = Peek::ready;
            emit peek_ready();
        });
    return false;
}

// Deleting a chip also takes it out of the layout. The size chip is there for every record; the
// others need a known value, so callers must not count on a key being present.
void ComparePane::rebuild_chips() {
    for (auto& [key, chip] : chips_) delete chip;
    chips_.clear();
    const auto info = current_info();
    if (!info) return;
    std::vector<std::pair<QString, QString>> texts;
    if (info->width > 0 && info->height > 0)
        texts.emplace_back(QStringLiteral("mp"), _mp_text(double(info->width) * double(info->height)));
    texts.emplace_back(QStringLiteral("size"), plx_const::human_size(info->size));
    // Missing, non-finite and zero sharpness give no chip. The fraction is dropped, so 127.8 reads
    // 127.
    if (info->sharpness && std::isfinite(*info->sharpness) && *info->sharpness != 0.0) {
        const double whole = std::trunc(*info->sharpness);
        texts.emplace_back(QStringLiteral("sharp"),
                           plx_i18n::tr("cmp_chip_sharp").replace(QStringLiteral("{n}"), plx_i18n::group_num(whole)));
    }
    if (const QString type = chip_type(info->path); !type.isEmpty()) texts.emplace_back(QStringLiteral("type"), type);
    int at = 0;
    for (const auto& [key, text] : texts) {
        auto* chip = new QLabel(text, chip_host_);
        chip->setObjectName(QStringLiteral("CmpChip"));
        chip->setTextFormat(Qt::PlainText);
        // New chips start unmarked, so mark_chips has to run again after each rebuild.
        chip->setProperty("win", QStringLiteral("false"));
        chip_row_->insertWidget(at++, chip);
        chips_.emplace_back(key, chip);
    }
}

void ComparePane::mark_chips(const QStringList& winners) {
    for (auto& [key, chip] : chips_) {
        const QString want = winners.contains(key) ? QStringLiteral("true") : QStringLiteral("false");
        if (chip->property("win").toString() == want) continue;
        chip->setProperty("win", want);
        // A style sheet rule that depends on a property is not evaluated again when the property
        // changes; polishing anew applies it.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
        chip->update();
    }
}

// ---- Zoom hooks ---------------------------------------------------------------------------

bool ComparePane::_zoom_draw(const QPixmap& source, QSize size) {
    static_cast<ZoomLabel*>(label_)->set_source(source, size);
    return true;
}

// The scroll position as fractions: value 150 of a maximum of 600 is 0.25. A bar with nothing to
// scroll gives 0.5, so zooming in from a fitted picture opens on its centre.
ZoomFocus ComparePane::_zoom_focus() const {
    const auto fraction = [](const QScrollBar* bar) {
        return bar->maximum() == 0 ? 0.5 : double(bar->value()) / double(bar->maximum());
    };
    return std::pair{fraction(scroll_area->horizontalScrollBar()), fraction(scroll_area->verticalScrollBar())};
}

// Turns the fractions back into bar values: 0.25 of a new maximum of 1000 is 250. The label must
// already have its new size, or the old maximum would be used.
void ComparePane::_zoom_refocus(const ZoomFocus& focus) {
    if (!focus) return;
    QScrollBar* h = scroll_area->horizontalScrollBar();
    QScrollBar* v = scroll_area->verticalScrollBar();
    h->setValue(int(std::lround(focus->first * h->maximum())));
    v->setValue(int(std::lround(focus->second * v->maximum())));
}

// The smaller of the two ratios, so that the whole picture fits: 1600 × 900 in a room of 800 × 600
// gives 0.5 and 0.67, hence 0.5. Without a picture or before the layout is done it answers 1.0.
double ComparePane::_fit_zoom() const {
    if (!zoom_._orig_pix || zoom_._orig_pix->width() <= 0 || zoom_._orig_pix->height() <= 0) return 1.0;
    // The room without scroll bars, so a fitted picture brings none.
    const QSize room = scroll_area->maximumViewportSize();
    if (room.width() < LAID_OUT_MIN || room.height() < LAID_OUT_MIN) return 1.0;
    const double z = std::min(double(room.width()) / zoom_._orig_pix->width(),
                              double(room.height()) / zoom_._orig_pix->height());
    // A small picture is not enlarged to fill the room. One that would need less than 0.1 stays at
    // 0.1 and scrolls.
    return std::clamp(z, 0.1, 1.0);
}

}  // namespace plx_ui
