#pragma once
// Shared pieces of the hash-cache tests: a log catcher, a fresh store per
// test, a typical photo entry, and raw access to the file beside the store.

#include "core/log.h"
#include "store/hash_cache.h"
#include "store/store_connection.h"
#include "store/store_state.h"
#include "support/temp_tree.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace plx_test {

class CapturedLog final : public plx_log::Handler {
public:
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& record) override {
        std::lock_guard guard(lock_);
        messages_.push_back(record.message);
    }
    QStringList messages() const {
        std::lock_guard guard(lock_);
        return messages_;
    }
    int count(const QString& needle) const {
        int n = 0;
        for (const QString& m : messages()) n += m.contains(needle);
        return n;
    }

private:
    mutable std::mutex lock_;
    QStringList messages_;
};

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> at =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    void advance(double secs) {
        *at += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(secs));
    }
    plx_cache::HashCache::Clock fn() const {
        return [at = at] { return *at; };
    }
};

// A typical photo row: size, time, pixels, two hash lists, similar on.
inline plx_cache::CacheEntry photo_entry(double size = 123456, double mtime = 1700000000.25) {
    plx_cache::CacheEntry e;
    e.size = size;
    e.mtime = mtime;
    e.w = 4000;
    e.h = 3000;
    e.sharp = 12.5;
    e.ph = {1, 2, 3};
    e.dh = {4, 5};
    e.sim = true;
    e.hv = QStringLiteral("3np");
    return e;
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        plx_cache::detail::reset_store_state_for_tests();
        plx_log::LOG().add_handler(log_);
        db_ = tree_.path(QStringLiteral("cache.db"));
    }
    void TearDown() override {
        plx_log::LOG().remove_handler(log_);
        plx_cache::detail::reset_store_state_for_tests();
    }
    // A second connection to the store's file, under its key.
    plx_store::Connection raw() { return plx_cache::cache_connect(db_); }
    int degraded_warnings(const char* tag) const {
        return log_->count(QStringLiteral("HashCache degraded (%1):").arg(QLatin1String(tag)));
    }

    std::shared_ptr<CapturedLog> log_ = std::make_shared<CapturedLog>();
    TempTree tree_;
    QString db_;
};

}  // namespace plx_test
