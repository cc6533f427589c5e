/*
 * Puts encryption, logging and record contents under a test's control. While a ScopedFakeProtector
 * lives, code that asks the KeyProtector seam gets its FakeProtector, whose output starts with a
 * readable tag and account letter. FullLog listens to the global log from construction to
 * destruction, so it must exist before the code whose lines are wanted. The two record builders
 * supply input for saves, one with extreme values and one with little more than a path.
 */
#pragma once
// Shared pieces of the saved-results tests: a reversible protector that only
// its own "account" can undo, a log capture that keeps the attached failure
// texts, and records with every field set.

#include "core/log.h"
#include "core/models.h"
#include "platform/key_protector.h"
#include "platform/seam.h"
#include "store/saved_results.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace plx_test {

class FakeProtector final : public plx_platform::KeyProtector {
public:
    // Changing this after a save makes the saved bytes foreign: data tagged FAKEA is refused once
    // the account is 'B'.
    char account = 'A';
    std::optional<QByteArray> protect(const QByteArray& data) override {
        QByteArray out = QByteArray("FAKE") + account;
        // XOR with the same byte undoes itself: 'a' (0x61) becomes 0x3b and turns back into 0x61
        // in unprotect.
        for (char c : data) out += char(c ^ 0x5a);
        return out;
    }
    std::optional<QByteArray> unprotect(const QByteArray& data) override {
        const QByteArray prefix = QByteArray("FAKE") + account;
        if (!data.startsWith(prefix)) return std::nullopt;
        QByteArray out;
        for (char c : data.mid(prefix.size())) out += char(c ^ 0x5a);
        return out;
    }
};

class ScopedFakeProtector {
public:
    FakeProtector protector;
    ScopedFakeProtector() : scope_(&protector) {}

private:
    // Declared after `protector`, whose address it holds, so that it is destroyed first and the
    // seam does not point to a dead object.
    plx_platform::Seam<plx_platform::KeyProtector>::ScopedOverride scope_;
};

// Every record's level, message and attached failure text.
class FullLog {
public:
    FullLog() : handler_(std::make_shared<Collector>()) { plx_log::LOG().add_handler(handler_); }
    ~FullLog() { plx_log::LOG().remove_handler(handler_); }
    QStringList lines() const {
        // The list is copied while the lock is held, since records may be published from other
        // threads.
        std::lock_guard g(handler_->lock);
        return handler_->lines;
    }
    int count(const QString& fragment) const {
        int n = 0;
        // Counts lines, not occurrences: a fragment found twice in one line adds one.
        for (const QString& l : lines()) n += l.contains(fragment);
        return n;
    }
    bool has(const QString& fragment) const { return count(fragment) > 0; }

private:
    struct Collector : plx_log::Handler {
        // The lowest level asked for, so debug records are collected too.
        plx_log::Level level() const override { return plx_log::Level::Debug; }
        void publish(const plx_log::Record& r) override {
            std::lock_guard g(lock);
            lines << QString::fromLatin1(plx_log::level_name(r.level)) + u' ' + r.message + u' ' + r.exception;
        }
        mutable std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<Collector> handler_;
};

// A record with every saved field set, at the edges of its range.
inline plx_models::PhotoPtr full_record(const QString& path) {
    using plx_models::HashList;
    // Values with the top bit set would turn negative if a save or load passed them through a
    // signed 64-bit integer.
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    return plx_models::make_photo({.path = path,
                                   .size = std::numeric_limits<std::int64_t>::max(),
                                   .width = 6000,
                                   .height = 4000,
                                   .mtime = 1700000000.123456,
                                   .phash_ints = {0, MAX, 0x8000000000000000ull},
                                   .dhash_ints = {1, MAX - 1},
                                   .sharpness = 0.1,
                                   .face_count = -1,
                                   .ssh_hash = MAX,
                                   .mrch_hashes = HashList::empty_list(),
                                   .pbhf_hash = 0,
                                   .phash_rotations = {5, MAX},
                                   .fft_hash = 0x8000000000000000ull,
                                   .video_temporal = {7},
                                   .video_color = {12.3, 45.6, 255.0},
                                   .video_secs = 1e-300,
                                   .exposure = -3.5,
                                   .ai_attached = true,
                                   .dpi = plx_models::Dpi(300, 72),
                                   .camera = QStringLiteral("Canon \u00c9OS \U0001F600"),
                                   .colour_space = QStringLiteral("sRGB"),
                                   .created = 1.6e9});
}

// A record with only the required fields.
inline plx_models::PhotoPtr bare_record(const QString& path, std::int64_t size = 10, double mtime = 1.5) {
    return plx_models::make_photo({.path = path, .size = size, .width = 2, .height = 3, .mtime = mtime});
}

}  // namespace plx_test
