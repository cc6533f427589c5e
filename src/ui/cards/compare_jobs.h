#pragma once
// How the compare window hands work off the GUI thread: `work` runs through
// ComparePane::background and its answer reaches `deliver` on the GUI thread
// through the event loop, only while `owner` exists. A failing `work` is
// logged and delivers a default answer. Private to the compare files.

#include "core/log.h"
#include "ui/cards/compare_dialog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <utility>

namespace plx_ui::compare_detail {

template <class T>
void run_detached(QObject* owner, const char* what, std::function<T()> work, std::function<void(T)> deliver) {
    QPointer<QObject> guard(owner);
    std::function<void(T)> fallback = deliver;
    auto job = [guard, what, work = std::move(work), deliver = std::move(deliver)]() mutable {
        T out{};
        try {
            out = work();
        } catch (const std::exception& e) {
            PLX_DEBUG("%1 failed: %2", QString::fromLatin1(what), QString::fromUtf8(e.what()));
        } catch (...) {
            PLX_DEBUG("%1 failed", QString::fromLatin1(what));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, deliver = std::move(deliver), out = std::move(out)]() mutable {
                if (guard) deliver(std::move(out));
            },
            Qt::QueuedConnection);
    };
    try {
        ComparePane::background(std::move(job));
    } catch (...) {
        PLX_DEBUG("%1 could not start", QString::fromLatin1(what));
        if (guard) fallback(T{});
    }
}

}  // namespace plx_ui::compare_detail
