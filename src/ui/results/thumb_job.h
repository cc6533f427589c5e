#pragma once
// The thumbnail job of file cards and of the scan run window's live tiles: a
// pool job decodes one thumbnail and hands it back to the GUI thread through
// a signal object. File-card jobs carry the epoch their signal object had
// when they were made; the window raises the epoch when it throws its cards
// away, and a job of an older epoch then ends without decoding (not started
// yet) or without reporting (already decoding).
//
// Threads: ThumbSignals lives on the GUI thread; its epoch is read by pool
// threads. A job reads nothing of the window: the path, the card size and the
// pixel ratio are taken when it is made, and it never touches a widget. The
// signal object must outlive every job made with it (the window owns both
// and destroys the pool, which waits for its jobs, first).

#include "ui/services/thumb_cache.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

Q_DECLARE_METATYPE(plx_ui::CardThumbResult)

namespace plx_ui {

// The one signal object of a window's thumbnail jobs.
class ThumbSignals final : public QObject {
    Q_OBJECT
public:
    explicit ThumbSignals(QObject* parent = nullptr);
    // Raised on the GUI thread only; read by jobs before and after decoding.
    std::atomic<int> epoch{0};

signals:
    // A file card's job: the card's id (see the card registry of the cards)
    // and the decode result.
    void ready(quint64 card_id, plx_ui::CardThumbResult result);
    // A live tile's job (no epoch): the file path and the picture, null when
    // none could be made.
    void path_ready(QString path, QImage image);
};

// Decodes one card thumbnail (decode_card_qimage's shape). Any thread.
using CardDecoder =
    std::function<CardThumbResult(const QString& path, int width, int height, std::optional<double> ratio)>;

class ThumbTask final : public QRunnable {
public:
    // A file card's job: the epoch is read from `signals` now. An empty
    // decoder means decode_card_qimage.
    ThumbTask(quint64 card_id, QString path, CardSize size, double ratio, ThumbSignals* thumb_signals,
              CardDecoder decoder = {});
    // A live tile's job: no epoch; emits path_ready.
    static ThumbTask* for_path(QString path, CardSize size, double ratio, ThumbSignals* thumb_signals,
                               CardDecoder decoder = {});

    void run() override;

    int job_epoch() const { return epoch_; }

private:
    quint64 card_id_ = 0;
    QString path_;
    CardSize size_;
    double ratio_ = 1.0;
    ThumbSignals* signals_ = nullptr;
    CardDecoder decoder_;
    int epoch_ = 0;
    bool by_path_ = false;
};

}  // namespace plx_ui
