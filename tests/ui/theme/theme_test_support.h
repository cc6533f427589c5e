#pragma once
// Shared by the theme suites: the window application, a live palette put
// back to dark after each test, and the log lines a test provokes.

#include "core/log.h"
#include "support/widget_application.h"
#include "ui/theme/live_palette.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace plx_test {

class LivePaletteTest : public ::testing::Test {
protected:
    void TearDown() override { plx_theme::apply_palette(plx_theme::make_dark()); }
};

class LogLines final : public plx_log::Handler {
public:
    explicit LogLines(plx_log::Level level = plx_log::Level::Debug)
        : level_(level), self_(std::shared_ptr<LogLines>(this, [](LogLines*) {})) {
        plx_log::LOG().add_handler(self_);
    }
    ~LogLines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return level_; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        lines_ << r.message;
    }
    QStringList lines() const {
        std::lock_guard g(lock_);
        return lines_;
    }

private:
    plx_log::Level level_;
    std::shared_ptr<LogLines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

}  // namespace plx_test
