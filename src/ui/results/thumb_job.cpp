#include "ui/results/thumb_job.h"

#include "core/log.h"

#include <exception>
#include <utility>

namespace plx_ui {

ThumbSignals::ThumbSignals(QObject* parent) : QObject(parent) {
    // Both results cross threads by value.
    qRegisterMetaType<plx_ui::CardThumbResult>("plx_ui::CardThumbResult");
    qRegisterMetaType<QImage>("QImage");
}

ThumbTask::ThumbTask(quint64 card_id, QString path, CardSize size, double ratio, ThumbSignals* thumb_signals,
                     CardDecoder decoder)
    : card_id_(card_id), path_(std::move(path)), size_(size), ratio_(ratio), signals_(thumb_signals),
      decoder_(std::move(decoder)), epoch_(thumb_signals ? thumb_signals->epoch.load(std::memory_order_acquire) : 0) {
    setAutoDelete(true);
}

ThumbTask* ThumbTask::for_path(QString path, CardSize size, double ratio, ThumbSignals* thumb_signals, CardDecoder decoder) {
    auto* task = new ThumbTask(0, std::move(path), size, ratio, thumb_signals, std::move(decoder));
    task->by_path_ = true;
    return task;
}

void ThumbTask::run() {
    if (!signals_) return;
    const auto stale = [this] { return !by_path_ && signals_->epoch.load(std::memory_order_acquire) != epoch_; };
    if (stale()) return;
    CardThumbResult result;
    try {
        result = decoder_ ? decoder_(path_, size_.width, size_.height, ratio_)
                          : decode_card_qimage(path_, size_.width, size_.height, ratio_);
    } catch (const std::exception& e) {
        PLX_DEBUG("[thumb] decoder failed for %1: %2", path_, QString::fromUtf8(e.what()));
        result = std::monostate{};
    } catch (...) {
        PLX_DEBUG("[thumb] decoder failed for %1", path_);
        result = std::monostate{};
    }
    if (stale()) return;
    // The card paints the picture once more to round its corners, which is
    // quick only from the painter's own pixel format: converted here, off
    // the GUI thread.
    if (QImage* image = std::get_if<QImage>(&result); image && !by_path_ && !image->isNull() &&
                                                      image->format() != QImage::Format_ARGB32_Premultiplied)
        image->convertTo(QImage::Format_ARGB32_Premultiplied);
    try {
        if (by_path_) {
            const QImage* image = thumb_image(result);
            emit signals_->path_ready(path_, image ? *image : QImage());
        } else {
            emit signals_->ready(card_id_, std::move(result));
        }
    } catch (...) {
        // A failure to hand the result over only costs this thumbnail.
    }
}

}  // namespace plx_ui
