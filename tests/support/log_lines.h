#pragma once
// Every message the program's logger takes while one of these lives, at
// every level, for tests that check what went to the log. Header-only: the
// tests that use it link the logger already.

#include "core/log.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace plx_test {

class LogLines {
public:
    LogLines() : handler_(std::make_shared<Collector>()) { plx_log::LOG().add_handler(handler_); }
    ~LogLines() { plx_log::LOG().remove_handler(handler_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const {
        std::lock_guard g(handler_->lock);
        return handler_->lines;
    }
    // The messages that hold `part`.
    QStringList with(const QString& part) const { return lines().filter(part); }

private:
    struct Collector : plx_log::Handler {
        plx_log::Level level() const override { return plx_log::Level::Debug; }
        void publish(const plx_log::Record& r) override {
            std::lock_guard g(lock);
            lines << r.message;
        }
        mutable std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<Collector> handler_;
};

}  // namespace plx_test
