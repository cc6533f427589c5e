#include "store/store_state.h"

#include "core/capabilities.h"
#include "store/sqlite.h"

#include <atomic>
#include <mutex>
#include <set>

namespace plx_cache {

namespace {

std::atomic_bool went_plain{false};
std::atomic_bool went_cacheless{false};
std::atomic_bool writes_failed{false};
std::atomic_bool precious_plain{false};
std::atomic_int forced_sqlcipher{-1};

struct Events {
    std::mutex lock;
    QString write_failure;
    std::vector<CacheSetAside> set_aside;
};

// Never destroyed, as the warned tags below.
Events& events() {
    static Events& e = *new Events;
    return e;
}

struct WarnedTags {
    std::mutex lock;
    std::set<QString> tags;
};

// Never destroyed: a background thread may still warn while the process ends.
WarnedTags& warned() {
    static WarnedTags& w = *new WarnedTags;
    return w;
}

// The build links SQLCipher, but the system libsqlite3 exports the same
// symbols: when another library pulls it in and it binds first, keys are
// silently ignored. Asking the cipher for its version tells the two apart.
bool probe_sqlcipher() {
    if (!plx_const::fixed_capabilities().HAS_SQLCIPHER) return false;
    try {
        auto db = plx_store::Connection::open(QStringLiteral(":memory:"));
        return !plx_store::as_text(db.query_value("PRAGMA cipher_version")).isEmpty();
    } catch (const plx_store::DbError&) {
        return false;
    }
}

}  // namespace

bool sqlcipher_available() {
    if (const int forced = forced_sqlcipher.load(); forced >= 0) return forced != 0;
    static const bool live = probe_sqlcipher();
    return live;
}

void note_plain_cache() { went_plain.store(true); }
bool cache_is_unencrypted() { return !sqlcipher_available() || went_plain.load(); }
void note_cacheless_cache() { went_cacheless.store(true); }
bool cache_is_cacheless() { return went_cacheless.load(); }
void note_cache_writes_failed(const QString& why) {
    auto& e = events();
    std::lock_guard guard(e.lock);
    if (!writes_failed.exchange(true)) e.write_failure = why;
}
bool cache_writes_failed() { return writes_failed.load(); }
QString cache_write_failure() {
    auto& e = events();
    std::lock_guard guard(e.lock);
    return e.write_failure;
}

void note_cache_set_aside(CacheSetAside event) {
    auto& e = events();
    std::lock_guard guard(e.lock);
    e.set_aside.push_back(std::move(event));
}
std::vector<CacheSetAside> caches_set_aside() {
    auto& e = events();
    std::lock_guard guard(e.lock);
    return e.set_aside;
}

bool db_warn_first(const QString& tag) {
    auto& w = warned();
    std::lock_guard guard(w.lock);
    return w.tags.insert(tag).second;
}

namespace detail {
void note_precious_went_plain() { precious_plain.store(true); }
bool precious_went_plain() { return precious_plain.load(); }

void force_sqlcipher_for_tests(int sqlcipher) { forced_sqlcipher.store(sqlcipher); }

void reset_store_state_for_tests(int sqlcipher) {
    went_plain.store(false);
    precious_plain.store(false);
    went_cacheless.store(false);
    writes_failed.store(false);
    forced_sqlcipher.store(sqlcipher);
    {
        auto& e = events();
        std::lock_guard guard(e.lock);
        e.write_failure.clear();
        e.set_aside.clear();
    }
    auto& w = warned();
    std::lock_guard guard(w.lock);
    w.tags.clear();
}
}  // namespace detail

}  // namespace plx_cache
