// A file card's thumbnail: asking for it once, showing what comes back, and
// the registry through which a pool job's result finds its card.

#include "ui/cards/thumbnail_card.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/services/thumb_pixmaps.h"

#include <QBrush>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <exception>

namespace plx_ui {

namespace {

struct Entry {
    QPointer<ThumbnailCard> card;
    QString path;
    bool dead = false;
};

// Card id to card; GUI thread only. A destroyed card's entry stays while a
// job may still report for it, so that the drop can name the file.
QHash<quint64, Entry>& registry() {
    static QHash<quint64, Entry> map;
    return map;
}
quint64 next_id = 0;

// The decoded picture with its corners rounded, as rounded_pixmap gives for
// its screen copy, in one pass: its pixels are painted once, in device
// pixels, through a rounded rectangle of its logical size.
QPixmap rounded_thumb(const QImage& image, double radius) {
    const double ratio = image.devicePixelRatio();
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    out.fill(Qt::transparent);
    {
        // A view of the same pixels at ratio 1, so that nothing is resampled.
        const QImage texture(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(texture));
        painter.drawRoundedRect(QRectF(out.rect()), radius * ratio, radius * ratio);
    }
    out.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(std::move(out));
}

}  // namespace

namespace detail {

quint64 register_card(ThumbnailCard* card, const QString& path) {
    const quint64 id = ++next_id;
    registry().insert(id, Entry{card, path, false});
    return id;
}

void unregister_card(quint64 id) {
    auto it = registry().find(id);
    if (it == registry().end()) return;
    ThumbnailCard* card = it->card.data();
    // A job was handed out and has not reported: keep the path for its drop.
    if (card && card->awaiting_thumb())
        it->dead = true;
    else
        registry().erase(it);
}

}  // namespace detail

ThumbnailCard* card_by_id(quint64 card_id) {
    const auto it = registry().constFind(card_id);
    return it == registry().cend() || it->dead ? nullptr : it->card.data();
}

int forget_dead_cards() {
    int n = 0;
    for (auto it = registry().begin(); it != registry().end();) {
        if (it->dead || !it->card) {
            it = registry().erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

int card_registry_size() { return int(registry().size()); }

bool deliver_card_thumb(quint64 card_id, const CardThumbResult& result) {
    const auto it = registry().find(card_id);
    if (it == registry().end() || it->dead || !it->card) {
        const QString path = it == registry().end() ? QStringLiteral("card %1").arg(card_id) : it->path;
        if (it != registry().end()) registry().erase(it);
        PLX_DEBUG("thumbnail discarded, its card is gone: %1", path);
        return false;
    }
    try {
        it->card->set_thumb_image(result);
    } catch (const std::exception& e) {
        PLX_ERROR("could not paint the thumbnail for %1: %2", it->path, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void ThumbnailCard::load_now() {
    if (_loaded) return;
    _loaded = true;
    if (list_mode_) return;                 // the list shows no thumbnails
    if (audio_ || document_) return;        // the label keeps its extension
    if (enqueue_loader) {
        awaiting_ = true;
        enqueue_loader(this);
        return;
    }
    const CardSize size = cur_thumb();
    if (const std::optional<QPixmap> pm = load_card_thumbnail(info->path, size.width, size.height)) {
        img->setPixmap(*pm);
    } else {
        show_text_on_image(plx_i18n::tr("no_preview"));
    }
}

QPixmap ThumbnailCard::shown_thumbnail() const { return img ? img->pixmap() : QPixmap(); }

void ThumbnailCard::show_text_on_image(const QString& text) {
    img->setPixmap(QPixmap());
    img->setText(text);
}

void ThumbnailCard::set_thumb_image(const CardThumbResult& result) {
    awaiting_ = false;
    if (is_thumb_in_use(result)) {
        ++in_use_count_;
        show_text_on_image(plx_i18n::tr("thumb_in_use"));
        if (in_use_count_ <= THUMB_RETRIES) _loaded = false;
        return;
    }
    const QImage* image = thumb_image(result);
    if (!image || image->isNull()) {
        show_text_on_image(plx_i18n::tr("no_preview"));
        return;
    }
    img->setText(QString());
    img->setPixmap(rounded_thumb(*image, THUMB_RADIUS));
}

}  // namespace plx_ui
