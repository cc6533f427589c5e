#include "store/store_connection.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/store_state.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace plx_cache {

namespace {

using plx_store::Connection;
using plx_store::DbError;
using plx_store::OpenOptions;

bool path_exists(const QString& path) {
    return plx_platform::entry_status(path, /*follow=*/true).has_value();
}

void remove_with_companions(const QString& path) {
    plx_platform::remove_file(path);
    for (const char* suffix : DB_COMPANION_SUFFIXES) plx_platform::remove_file(path + QLatin1String(suffix));
}

// `schema` is one of our own names, never outside input.
void pin_cipher_parameters(Connection& c, const char* schema) {
    const QString s = QString::fromLatin1(schema);
    const QString sql = QStringLiteral("PRAGMA %1.cipher_page_size = %2;"
                                       "PRAGMA %1.kdf_iter = %3;"
                                       "PRAGMA %1.cipher_hmac_algorithm = %4;"
                                       "PRAGMA %1.cipher_kdf_algorithm = %5;")
                            .arg(s)
                            .arg(CIPHER_PAGE_SIZE)
                            .arg(CIPHER_KDF_ITER)
                            .arg(QLatin1String(CIPHER_HMAC_ALGORITHM), QLatin1String(CIPHER_KDF_ALGORITHM));
    c.execute_script(sql.toStdString());
}

void require_live_cipher(Connection& c) {
    // Without this check a plain libsqlite3 bound in place of SQLCipher
    // would accept the key silently and write the store in the clear.
    if (cipher_version(c).isEmpty())
        throw DbError(SQLITE_ERROR, QStringLiteral("SQLCipher is not active in this process; the store is "
                                                   "not opened, so that it is never written unencrypted"));
}

// The precious store, asked for without its key, raises rather than open
// anything that could hide the user's pairs.
[[noreturn]] void raise_without_key(const QString& db_path) {
    throw DbError(SQLITE_CANTOPEN, QStringLiteral("the store at %1 cannot be opened without its key").arg(db_path));
}

// A regular file that plain SQLite reads as it is: empty (an open that never
// wrote) or beginning with the plain header.
bool is_plain_store_file(const QString& path) {
    const auto status = plx_platform::entry_status(path, /*follow=*/true);
    if (!status || status->type != plx_platform::EntryType::Regular) return false;
    return status->size == 0 || read_file_head(path) == PLAIN_SQLITE_HEADER;
}

// The temporary of a conversion: the store's name, this infix and the pid of
// the process converting it.
constexpr char ENCRYPTING_INFIX[] = ".encrypting-";

// A conversion cut short (a crash, a power cut) leaves its encrypted copy
// behind for good. Such a copy only repeats the plain store, which is still
// in place: remove the copies of processes that are gone. Only our own
// regular files of exactly that name; never a link or a folder.
void remove_stale_conversions(const QString& db_path) {
    const QFileInfo store(db_path);
    const QDir folder = store.absoluteDir();
    const QString prefix = store.fileName() + QLatin1String(ENCRYPTING_INFIX);
    static const QRegularExpression tail(QStringLiteral("^([0-9]{1,10})(-wal|-shm|-journal)?$"));
    const qint64 own = plx_platform::current_process_id();
    const auto filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : folder.entryList(filters)) {
        if (!name.startsWith(prefix)) continue;
        const QRegularExpressionMatch m = tail.match(QStringView(name).mid(prefix.size()));
        if (!m.hasMatch()) continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid == own || plx_platform::process_services().is_process_alive(pid)) continue;
        const QString path = folder.filePath(name);
        const auto status = plx_platform::entry_status(path, /*follow=*/false);
        if (!status || status->type != plx_platform::EntryType::Regular || !status->owned_by_current_user) continue;
        plx_platform::remove_file(path);
    }
}

std::optional<std::pair<std::int64_t, double>> size_and_mtime(const QString& path) {
    const auto status = plx_platform::entry_status(path, /*follow=*/true);
    if (!status || status->type != plx_platform::EntryType::Regular) return std::nullopt;
    return std::make_pair(status->size, status->mtime);
}

// The precious store as a plain SQLite file, left by a run that had no key
// or no SQLCipher: keyed opens fail on it at every start while the user's
// pairs stay unreadable. Copy it into a new encrypted file under the key and
// swap that in with one rename; the plain file stays until the rename
// replaces it. Nullopt (logged) when the store could not be converted; it is
// then exactly as it was.
std::optional<Connection> encrypt_plain_store(const QString& db_path, const StoreKey& key,
                                              const OpenOptions& options, plx_platform::FileLock& lock) {
    static std::mutex one_at_a_time;
    std::lock_guard guard(one_at_a_time);
    if (read_file_head(db_path) != PLAIN_SQLITE_HEADER) {
        // Another thread converted it while this one waited.
        try {
            return keyed_connect(db_path, key, options);
        } catch (const DbError&) {
            return std::nullopt;
        }
    }
    // Plain connections of this session may still be open, and a swap would
    // lose what they write: the store stays plain until the next start.
    if (detail::precious_went_plain()) return keyless_connect(db_path, options);
    // The same holds for connections of other processes (or other threads):
    // each holds the store's lock, so an exclusive one means there are none.
    // A connection that outlived the swap would write to the unlinked plain
    // file and read it for the rest of its life.
    if (!lock.is_held() || !lock.try_switch(plx_platform::FileLock::Mode::Exclusive)) {
        PLX_INFO("[store] the unencrypted store at %1 is in use elsewhere — it is encrypted at a later start",
                 db_path);
        return keyless_connect(db_path, options);
    }
    struct BackToShared {
        plx_platform::FileLock& lock;
        ~BackToShared() { lock.try_switch(plx_platform::FileLock::Mode::Shared); }
    } back_to_shared{lock};
    remove_stale_conversions(db_path);
    const QString temp =
        db_path + QLatin1String(ENCRYPTING_INFIX) + QString::number(plx_platform::current_process_id());
    remove_with_companions(temp);
    try {
        std::optional<std::pair<std::int64_t, double>> before;
        std::int64_t objects = 0;
        {
            Connection plain = Connection::open(db_path, options);
            // Out of WAL: the log is folded into the file and removed, so no
            // log of the plain store can be replayed over the encrypted file.
            // Fails while another connection has the store open.
            const QString mode = plx_store::as_text(plain.query_value("PRAGMA journal_mode = DELETE"));
            if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
                throw DbError(SQLITE_BUSY, QStringLiteral("the store is in use by another connection"));
            before = size_and_mtime(db_path);
            if (!before) throw DbError(SQLITE_CANTOPEN, QStringLiteral("the store is not a regular file"));
            objects = plx_store::as_int64(plain.query_value("SELECT count(*) FROM sqlite_master")).value_or(-1);
            QByteArray spec = key.raw_key_spec();
            try {
                plx_store::Statement attach = plain.prepare("ATTACH DATABASE ? AS encrypted KEY ?");
                attach.bind(1, temp).bind_unowned(2, spec);
                attach.step();
            } catch (...) {
                wipe_bytes(spec);
                throw;
            }
            wipe_bytes(spec);
            pin_cipher_parameters(plain, "encrypted");
            plain.query_value("SELECT sqlcipher_export('encrypted')");
            // SQLCipher 3's export leaves the header's version fields behind.
            const auto version = plx_store::as_int64(plain.query_value("PRAGMA main.user_version")).value_or(0);
            const auto app_id = plx_store::as_int64(plain.query_value("PRAGMA main.application_id")).value_or(0);
            plain.execute_script(QStringLiteral("PRAGMA encrypted.user_version = %1; PRAGMA encrypted.application_id = %2;")
                                     .arg(version)
                                     .arg(app_id)
                                     .toStdString());
            plain.execute_script("DETACH DATABASE encrypted");
        }
        {
            Connection check = keyed_connect(temp, key, options);
            const auto copied = plx_store::as_int64(check.query_value("SELECT count(*) FROM sqlite_master"));
            if (copied != objects) throw DbError(SQLITE_CORRUPT, QStringLiteral("the encrypted copy is incomplete"));
        }
        const QByteArray head = read_file_head(temp);
        if (head.isEmpty() || head == PLAIN_SQLITE_HEADER)
            throw DbError(SQLITE_ERROR, QStringLiteral("the copy was not encrypted"));
        if (size_and_mtime(db_path) != before)
            throw DbError(SQLITE_BUSY, QStringLiteral("the store changed while it was being encrypted"));
        if (path_exists(db_path + QLatin1String("-wal")))
            throw DbError(SQLITE_BUSY, QStringLiteral("the store is in use by another connection"));
        plx_const::_restrict_perms(temp);
        if (auto r = plx_const::_replace_when_free(temp, db_path); !r)
            throw DbError(SQLITE_CANTOPEN, r.error().text());
        plx_platform::sync_folder(QFileInfo(db_path).absolutePath());
    } catch (const DbError& e) {
        remove_with_companions(temp);
        PLX_WARNING("[store] the unencrypted store at %1 could not be encrypted (%2) — its contents are "
                    "left as they are",
                    db_path, e.message());
        return std::nullopt;
    }
    remove_with_companions(temp);   // the companions; the file itself was renamed
    PLX_WARNING("[store] the store at %1 had been written unencrypted by an earlier run — it is now "
                "encrypted under its own key",
                db_path);
    try {
        return keyed_connect(db_path, key, options);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

}  // namespace

QString cipher_version(Connection& connection) {
    return plx_store::as_text(connection.query_value("PRAGMA cipher_version"));
}

QByteArray read_file_head(const QString& path) {
    plx_platform::NativeFile file;
    if (!plx_platform::NativeFile::open_read(path, &file)) return {};
    QByteArray head;
    while (head.size() < PLAIN_SQLITE_HEADER.size()) {
        QByteArray chunk;
        if (!file.read_some(PLAIN_SQLITE_HEADER.size() - head.size(), &chunk)) return {};
        if (chunk.isEmpty()) break;
        head += chunk;
    }
    return head;
}

Connection keyed_connect(const QString& db_path, const StoreKey& key, const OpenOptions& options) {
    for (int attempt = 1;; ++attempt) {
        const auto status = plx_platform::entry_status(db_path, /*follow=*/true);
        const bool is_new = !status || (status->type == plx_platform::EntryType::Regular && status->size == 0);
        Connection c = Connection::open(db_path, options);
        try {
            require_live_cipher(c);
            c.execute_script("PRAGMA cipher_log_level = NONE");
            QByteArray spec = key.raw_key_spec();
            try {
                c.set_key(spec);
            } catch (...) {
                wipe_bytes(spec);
                throw;
            }
            wipe_bytes(spec);
            pin_cipher_parameters(c, "main");
            if (is_new) {
                // SQLCipher 3 takes a store's salt from the file when it is
                // keyed, and makes up its own for an empty file. Two
                // connections that key one new store at once would each write
                // under their own salt; writing the first page now makes the
                // slower one fail here, and its second attempt reads the
                // winner's salt.
                plx_store::Transaction tx(c, plx_store::Transaction::Mode::Immediate);
                const auto version = plx_store::as_int64(c.query_value("PRAGMA user_version")).value_or(0);
                c.execute_script(QStringLiteral("PRAGMA user_version = %1").arg(version).toStdString());
                tx.commit();
            }
            // SQLCipher checks a key only when it first reads a page.
            c.query_value("SELECT count(*) FROM sqlite_master");
            return c;
        } catch (const DbError& e) {
            c.close();
            if (is_new && attempt == 1 && e.is_unreadable_file()) continue;
            throw;
        } catch (...) {
            c.close();
            throw;
        }
    }
}

bool discard_unreadable_cache(const QString& db_path, const DbError& error) {
    const bool plain = read_file_head(db_path) == PLAIN_SQLITE_HEADER;
    bool gone = false;
    QString kept_as;
    if (!plain) {
        const QString aside = db_path + QLatin1String(CACHE_CORRUPT_SUFFIX);
        if (plx_platform::rename_replace(db_path, aside)) {
            plx_const::_restrict_perms(aside);
            gone = true;
            kept_as = aside;
        }
    }
    if (!gone) gone = bool(plx_platform::remove_file(db_path));
    if (!gone) return false;
    note_cache_set_aside({db_path, kept_as, error.message()});
    for (const char* suffix : DB_COMPANION_SUFFIXES) plx_platform::remove_file(db_path + QLatin1String(suffix));
    PLX_WARNING("hash cache at %1 could not be opened (%2) — %3; starting a fresh encrypted one, so the "
                "next scan re-hashes",
                db_path, error.message(),
                plain ? QStringLiteral("it predates cache encryption, so it is DELETED rather than kept "
                                       "aside (it is readable plaintext)")
                      : QStringLiteral("its key is missing, belongs to another account, or the file is "
                                       "damaged; kept aside as .corrupt"));
    return true;
}

Connection keyless_connect(const QString& db_path, const OpenOptions& options) {
    const QByteArray head = read_file_head(db_path);
    const bool precious = is_precious_store(db_path);
    if (!head.isEmpty() && head != PLAIN_SQLITE_HEADER) {
        // Never an in-memory stand-in for the user's pairs: what is added to
        // it would be gone at the end of the session.
        if (precious) raise_without_key(db_path);
        db_warn_once("cache-keyless-encrypted",
                     "the hash cache at %1 is encrypted and this session has no key for it — it has been "
                     "LEFT ALONE and the scan will run without a cache rather than replace it",
                     db_path);
        note_cacheless_cache();
        return Connection::open(QStringLiteral(":memory:"), options);
    }
    Connection c = Connection::open(db_path, options);
    note_plain_cache();
    if (precious) {
        detail::note_precious_went_plain();
        db_warn_once("precious-store-plain",
                     "the store at %1 is opened UNENCRYPTED on disk in this session — it is encrypted "
                     "under its own key at a later start, once that key can be used",
                     db_path);
    }
    return c;
}

namespace {

// Opens a store whose lock, for the precious store, is already held.
Connection open_store(const QString& db_path, const OpenOptions& options, plx_platform::FileLock& lock) {
    if (!sqlcipher_available()) {
        db_warn_once("sqlcipher-missing",
                     "SQLCipher is not available in this build — the hash cache at %1 will be stored "
                     "UNENCRYPTED",
                     db_path);
        Connection c = Connection::open(db_path, options);
        note_plain_cache();
        if (is_precious_store(db_path)) detail::note_precious_went_plain();
        return c;
    }
    const bool precious = is_precious_store(db_path);
    const KeyLookup found = cache_key(db_path);
    if (found.state != KeyState::Key) {
        // Plain as a session without a usable key left it (the next start
        // with a usable key encrypts it); anything else may hold pairs only
        // the key can read.
        if (precious && path_exists(db_path) && !is_plain_store_file(db_path)) raise_without_key(db_path);
        return keyless_connect(db_path, options);
    }
    try {
        return keyed_connect(db_path, found.key, options);
    } catch (const DbError& e) {
        if (e.is_operational()) throw;
        if (precious) {
            if (read_file_head(db_path) == PLAIN_SQLITE_HEADER) {
                if (auto c = encrypt_plain_store(db_path, found.key, options, lock)) return std::move(*c);
                // Not converted this time: plain as it is rather than
                // unavailable, and a later start tries again.
                if (is_plain_store_file(db_path)) return keyless_connect(db_path, options);
            }
            db_warn_once("precious-store-unopenable",
                         "the store at %1 could not be opened (%2) — it is left exactly as it is and is NOT "
                         "available this session",
                         db_path, e.message());
            throw;
        }
        if (!path_exists(db_path) || !discard_unreadable_cache(db_path, e)) throw;
    }
    return keyed_connect(db_path, found.key, options);
}

// The precious store's lock in its shared form, waiting while a conversion
// holds it exclusively. A lock file that cannot be used at all costs the
// lock, not the store: the store opens, but is not converted.
plx_platform::FileLock take_store_lock(const QString& db_path, const OpenOptions& options) {
    using plx_platform::FileLock;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(options.busy_timeout_ms, 0));
    for (;;) {
        FileLock lock;
        const plx_platform::FileResult r =
            FileLock::try_take(store_lock_path(db_path), FileLock::Mode::Shared, &lock);
        if (r) return lock;
        if (!FileLock::is_contention(r.error())) {
            db_warn_once("store-lock", "the lock file of the store at %1 cannot be used (%2) — the store is opened "
                                       "without it and is not converted this session",
                         db_path, r.error().text());
            return lock;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw DbError(SQLITE_BUSY,
                          QStringLiteral("the store at %1 is being converted by another process").arg(db_path));
        std::this_thread::sleep_for(STORE_LOCK_POLL);
    }
}

}  // namespace

QString store_lock_path(const QString& db_path) { return db_path + QLatin1String(STORE_LOCK_SUFFIX); }

Connection cache_connect(const QString& db_path, const OpenOptions& options) {
    if (db_path == QLatin1String(":memory:")) return Connection::open(db_path, options);
    // A store may be the first to need the data home; a failure shows at the
    // open. A home that is not used gets no key file, lock or store.
    if (is_in_data_home(db_path)) {
        if (const plx_const::HomeCheck& home = plx_const::check_data_home(); home.refused)
            throw DbError(SQLITE_CANTOPEN,
                          QStringLiteral("the data folder %1 is not used: %2").arg(plx_const::HOME_DIR(), home.why));
        plx_const::ensure_data_home();
    }
    Connection c;
    if (is_precious_store(db_path)) {
        auto lock = std::make_shared<plx_platform::FileLock>(take_store_lock(db_path, options));
        c = open_store(db_path, options, *lock);
        c.hold_while_open(std::move(lock));
    } else {
        plx_platform::FileLock none;
        c = open_store(db_path, options, none);
    }
    c.set_reopen([db_path, options] {
        PLX_WARNING("[store] the store at %1 was replaced while it was open — opening it again", db_path);
        return cache_connect(db_path, options);
    });
    return c;
}

}  // namespace plx_cache
