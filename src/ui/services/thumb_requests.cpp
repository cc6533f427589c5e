#include "ui/services/thumb_requests.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace plx_ui {
namespace {

// The answer travels on the queued `destroyed` signal of a courier object
// that the pool task deletes when it is done: Qt drops the connection when
// the receiver is destroyed first, and the receiver's destructor drops an
// answer already queued, so no pool thread ever touches the receiver.
template <class Answer>
void run_and_deliver(QThreadPool& pool, QObject* receiver, std::function<Answer()> work,
                     std::function<void(Answer)> done) {
    auto answer = std::make_shared<std::optional<Answer>>();
    auto* courier = new QObject;
    QObject::connect(
        courier, &QObject::destroyed, receiver,
        [answer, done = std::move(done)] {
            if (*answer) done(std::move(**answer));
        },
        Qt::QueuedConnection);
    courier->moveToThread(nullptr);   // deleted by the pool thread, which owns no event loop for it
    pool.start([courier, answer, work = std::move(work)] {
        *answer = work();
        delete courier;
    });
}

}  // namespace

void request_card_thumbnail(QThreadPool& pool, QObject* receiver, const QString& path, int width, int height,
                            std::optional<double> ratio, std::function<void(CardThumbResult)> done) {
    run_and_deliver<CardThumbResult>(
        pool, receiver, [path, width, height, ratio] { return decode_card_qimage(path, width, height, ratio); },
        std::move(done));
}

void request_thumbnail(QThreadPool& pool, QObject* receiver, const QString& path, int edge, bool use_cache,
                       std::function<void(std::optional<QImage>)> done) {
    run_and_deliver<std::optional<QImage>>(
        pool, receiver, [path, edge, use_cache] { return decode_thumbnail_qimage(path, edge, use_cache); },
        std::move(done));
}

}  // namespace plx_ui
