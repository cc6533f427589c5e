#pragma once
// The log records a test causes, with their levels, for the window's suites.

#include "core/log.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace plx_test {

class CapturedLog final : public plx_log::Handler {
public:
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        records_.emplace_back(r.level, r.message);
    }
    std::vector<std::pair<plx_log::Level, QString>> records() const {
        std::lock_guard g(lock_);
        return records_;
    }
    // The messages at `level`.
    QStringList at(plx_log::Level level) const {
        QStringList out;
        for (const auto& [l, m] : records())
            if (l == level) out << m;
        return out;
    }
    QStringList messages() const {
        QStringList out;
        for (const auto& r : records()) out << r.second;
        return out;
    }
    void clear() {
        std::lock_guard g(lock_);
        records_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<plx_log::Level, QString>> records_;
};

// Captures every record while it lives.
struct LogCapture {
    std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
    LogCapture() { plx_log::LOG().add_handler(log); }
    ~LogCapture() { plx_log::LOG().remove_handler(log); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    CapturedLog* operator->() const { return log.get(); }
};

}  // namespace plx_test
