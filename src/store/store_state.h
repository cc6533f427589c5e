#pragma once
// Process-wide state of the stores: the three flags the window and the
// settings dialog read, and the one-time warning registry that the store
// opener, the hash cache and the preference database share.
//
// Every function is thread-safe. Flags start false and are never reset
// while the process runs (tests excepted).

#include "core/log.h"

#include <QString>

#include <vector>

namespace plx_cache {

// SQLCipher is linked into this build and live in this process (its
// `PRAGMA cipher_version` answers). Probed once.
bool sqlcipher_available();

// A store was opened with plain SQLite on disk.
void note_plain_cache();
// SQLCipher unavailable, or a store went plain during this run.
bool cache_is_unencrypted();
// An encrypted store had no key, so an in-memory database stood in for it.
void note_cacheless_cache();
bool cache_is_cacheless();
// A hash-cache write failed for a reason other than a busy or locked
// database. The first failure's words are kept for the user.
void note_cache_writes_failed(const QString& why = {});
bool cache_writes_failed();
QString cache_write_failure();

// A hash cache that could not be read was moved out of the way: kept aside
// (`aside` names where) or, when it was readable plaintext, deleted.
struct CacheSetAside {
    QString db_path;
    QString aside;   // empty: deleted
    QString why;
};
void note_cache_set_aside(CacheSetAside event);
// Every cache set aside in this process, in order.
std::vector<CacheSetAside> caches_set_aside();

// True the first time `tag` is seen in this process, whatever the caller.
bool db_warn_first(const QString& tag);

// Logs the warning only the first time its tag is seen in this process.
template <class... Args>
void db_warn_once(const char* tag, const char* message_template, const Args&... args) {
    if (db_warn_first(QString::fromLatin1(tag))) PLX_WARNING(message_template, args...);
}

namespace detail {
// The precious store was opened unencrypted on disk in this process. Its
// plain connections may still be open, so it is not converted to an
// encrypted copy before the next start (writes through them would be lost).
void note_precious_went_plain();
bool precious_went_plain();

// Tests only: clears the flags and the warned tags; `sqlcipher` forces the
// availability answer (-1 restores the probe).
void reset_store_state_for_tests(int sqlcipher = -1);
// Tests only: forces the availability answer and keeps everything else.
void force_sqlcipher_for_tests(int sqlcipher);
}  // namespace detail

}  // namespace plx_cache
