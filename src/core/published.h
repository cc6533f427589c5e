#pragma once
// Copyable slots for record fields that a background pass fills while other
// threads read the record. A slot goes from empty to its final value once;
// readers see either empty or the whole value, never a torn one.

#include <atomic>
#include <cstdint>
#include <optional>

namespace plx_models {

// An optional 64-bit hash, published once.
class PublishedHash {
public:
    PublishedHash() = default;
    PublishedHash(std::optional<std::uint64_t> v) { if (v) set_once(*v); }
    PublishedHash(const PublishedHash& o) : PublishedHash(o.load()) {}
    PublishedHash& operator=(const PublishedHash& o) {
        // Whole-record assignment happens before the record is shared.
        const auto v = o.load();
        value_.store(v.value_or(0), std::memory_order_relaxed);
        claimed_.store(v.has_value(), std::memory_order_relaxed);
        has_.store(v.has_value(), std::memory_order_release);
        return *this;
    }

    std::optional<std::uint64_t> load() const {
        if (!has_.load(std::memory_order_acquire)) return std::nullopt;
        return value_.load(std::memory_order_relaxed);
    }
    // Publishes a value into an empty slot; false when it already holds one.
    bool set_once(std::uint64_t v) {
        bool expected = false;
        if (!claimed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
        value_.store(v, std::memory_order_relaxed);
        has_.store(true, std::memory_order_release);
        return true;
    }

private:
    std::atomic<std::uint64_t> value_{0};
    std::atomic<bool> has_{false};
    std::atomic<bool> claimed_{false};   // the one writer that may store value_
};

// A flag that background passes may raise while others read it.
class PublishedFlag {
public:
    PublishedFlag(bool v = false) : v_(v) {}
    PublishedFlag(const PublishedFlag& o) : v_(o.load()) {}
    PublishedFlag& operator=(const PublishedFlag& o) { v_.store(o.load(), std::memory_order_release); return *this; }
    PublishedFlag& operator=(bool v) { v_.store(v, std::memory_order_release); return *this; }
    bool load() const { return v_.load(std::memory_order_acquire); }
    operator bool() const { return load(); }

private:
    std::atomic<bool> v_;
};

}  // namespace plx_models
