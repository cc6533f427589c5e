/*
 * Keeps the card hook in one function-local static, empty until assigned.
 */
#include "ui/kit/host/thumb_signals.h"

namespace plx_ui {

std::function<void(QObject* card)>& card_enqueue_loader() {
    static std::function<void(QObject* card)> hook;
    return hook;
}

}  // namespace plx_ui
