/*
 * Reads, creates and wipes the key that encrypts a store. The driver is cache_key: it tries to
 * read the key file, publishes a new key when there is none, and goes round again when another
 * creator got there first. No lock is taken; exclusive creation of the file decides between
 * competing threads and processes. The outcome tells the caller whether it has a key, has none, or
 * must leave the store closed because a key exists that it cannot use. Buffers that held key bytes
 * are overwritten before they are released.
 */
#include "store/key_file.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "store/dpapi.h"
#include "store/store_state.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <thread>

namespace plx_cache {

namespace {

using plx_platform::NativeFile;

bool path_exists(const QString& path) {
    return plx_platform::entry_status(path, /*follow=*/true).has_value();
}

// The absolute, normalised path; folded to one case where the file system
// ignores case.
QString comparison_path(const QString& path) {
    // Only the text of the path is normalised: "/d/x/../c.db" and "/d/c.db" compare equal, while
    // links are not resolved.
    QString out = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    out = out.toCaseFolded();
#endif
    return out;
}

enum class ReadState { Ok, Missing, Failed };

// The whole file, up to MAX_KEY_FILE_SIZE + 1 bytes (more is not a key file).
ReadState read_key_bytes(const QString& path, QByteArray* out) {
    NativeFile file;
    if (auto r = NativeFile::open_read(path, &file); !r)
        return r.error().is_missing() ? ReadState::Missing : ReadState::Failed;
    out->clear();
    // Room for the largest file up front: growing would free a block that
    // still holds key bytes.
    out->reserve(MAX_KEY_FILE_SIZE + 1);
    // One read may return less than was asked for, so pieces are joined until an empty chunk marks
    // the end. After a first piece of 100 bytes, the next read asks for at most 65537 - 100 =
    // 65437, which keeps the buffer within its reserved room.
    while (out->size() <= MAX_KEY_FILE_SIZE) {
        QByteArray chunk;
        if (!file.read_some(MAX_KEY_FILE_SIZE + 1 - out->size(), &chunk)) {
            // The pieces read before the error may already hold key bytes.
            wipe_bytes(*out);
            return ReadState::Failed;
        }
        if (chunk.isEmpty()) break;
        out->append(chunk);
        wipe_bytes(chunk);
    }
    return ReadState::Ok;
}

// Any length but STORE_KEY_SIZE is refused before the copy, and the target key then stays as it
// was.
bool take_key(const char* data, qsizetype size, StoreKey* key) {
    if (size != STORE_KEY_SIZE) return false;
    std::memcpy(key->bytes().data(), data, STORE_KEY_SIZE);
    return true;
}

}  // namespace

StoreKey::~StoreKey() {
    // Without volatile the compiler could drop these writes, since nothing reads the object
    // afterwards. Each copy of a key wipes its own bytes this way.
    volatile std::uint8_t* p = bytes_.data();
    for (std::size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
}

QByteArray StoreKey::raw_key_spec() const {
    static const char HEX[] = "0123456789abcdef";
    // The size is 3 + 2 * 32 = 67 bytes: x, two quotes and 64 digits. The loop and the three fixed
    // characters fill it exactly, so leaving it uninitialised exposes nothing. A key byte of 0xa5
    // becomes "a5", high half first.
    QByteArray spec(3 + 2 * STORE_KEY_SIZE, Qt::Uninitialized);
    char* out = spec.data();
    *out++ = 'x';
    *out++ = '\'';
    for (std::uint8_t b : bytes_) {
        *out++ = HEX[b >> 4];
        *out++ = HEX[b & 0x0f];
    }
    *out = '\'';
    return spec;
}

void wipe_bytes(QByteArray& bytes) {
    // Leaving early also avoids asking an empty array for a writable buffer.
    if (bytes.isEmpty()) return;
    // data() detaches: a shared buffer would be copied, wiping only the copy.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

QString cache_key_path(const QString& db_path) { return db_path + QLatin1String(CACHE_KEY_SUFFIX); }

bool is_precious_store(const QString& db_path) {
    if (db_path.isEmpty()) return false;
    const QString precious = plx_const::IGNORE_DB_PATH();
    return !precious.isEmpty() && comparison_path(db_path) == comparison_path(precious);
}

bool is_in_data_home(const QString& db_path) {
    if (db_path.isEmpty()) return false;
    const QString home = plx_const::HOME_DIR();
    // Only the parent folder is compared, so with a home of /h, /h/c.db is inside and /h/sub/c.db
    // is not.
    return !home.isEmpty() && comparison_path(QFileInfo(db_path).absolutePath()) == comparison_path(home);
}

KeyLookup read_cache_key(const QString& key_path, bool precious) {
    KeyLookup out;
    QByteArray bytes;
    switch (read_key_bytes(key_path, &bytes)) {
    case ReadState::Ok: break;
    case ReadState::Missing: out.state = KeyState::NoKey; return out;
    // A file that vanished after the failed open or read counts as no key, so the caller may mint
    // one. A file that is still there is reported as unreadable and must not be replaced.
    case ReadState::Failed: out.state = path_exists(key_path) ? KeyState::Unreadable : KeyState::NoKey; return out;
    }
    if (bytes.isEmpty()) {
        out.state = KeyState::NoKey;   // an interrupted first run; left in place
        return out;
    }
    // The payload is read in place: a copy would be one more buffer to wipe.
    const char* payload = bytes.constData() + KEY_MAGIC_SIZE;
    // A file shorter than the magic makes this negative, for example 3 - 4 = -1. The value is used
    // only after startsWith has matched all four magic bytes, so it is then at least 0.
    const qsizetype payload_size = bytes.size() - KEY_MAGIC_SIZE;
    bool usable = false;
    if (bytes.startsWith(KEY_MAGIC_PROTECTED)) {
        std::optional<QByteArray> key =
            dpapi(QByteArray::fromRawData(payload, payload_size), /*unprotect=*/true);
        // Unprotecting can fail outright or yield a key of the wrong length; both leave usable
        // false.
        usable = key && take_key(key->constData(), key->size(), &out.key);
        if (key) wipe_bytes(*key);
        if (!usable)
            db_warn_once("cache-key-unprotect",
                         "hash-cache key at %1 cannot be unprotected by this user — starting a fresh "
                         "encrypted cache",
                         key_path);
    } else if (bytes.startsWith(KEY_MAGIC_PLAIN) && bytes.size() == KEY_MAGIC_SIZE + STORE_KEY_SIZE) {
        usable = take_key(payload, payload_size, &out.key);
    } else {
        db_warn_once("cache-key-corrupt",
                     "hash-cache key file %1 is not in a format this build understands — replacing it",
                     key_path);
    }
    // This must come after the last use of payload, which points into this buffer.
    wipe_bytes(bytes);
    if (usable) {
        out.state = KeyState::Key;
        return out;
    }
    out.key = StoreKey();
    // Losing a cache key costs a re-hash, but losing the precious store's key would make its
    // contents unreadable for good. So this branch returns before the removal below.
    if (precious) {
        db_warn_once("precious-key-unusable",
                     "the key at %1 cannot be used by this account — the store it protects is left "
                     "exactly as it is and is NOT available this session",
                     key_path);
        out.state = KeyState::Unreadable;
        return out;
    }
    plx_platform::remove_file(key_path);
    out.state = KeyState::NoKey;
    return out;
}

PublishOutcome publish_cache_key(const QString& key_path) {
    PublishOutcome out;
    StoreKey key;
    // The key is drawn before the file is created, so a failure here leaves nothing on disk.
    if (!plx_platform::secure_random(key.bytes())) {
        db_warn_once("cache-key-write",
                     "could not store the hash-cache key at %1 (%2) — the cache will be UNENCRYPTED "
                     "on disk this session",
                     key_path, QStringLiteral("no secure random source"));
        return out;
    }
    // The key's own bytes, not a copy (StoreKey wipes them).
    const char* raw = reinterpret_cast<const char*>(key.bytes().data());
    // fromRawData only refers to the key's bytes, so key must outlive the call. An empty result
    // selects the plain format below.
    std::optional<QByteArray> protected_key = dpapi(QByteArray::fromRawData(raw, STORE_KEY_SIZE), /*unprotect=*/false);
    QByteArray content;
    if (protected_key) {
        // Reserving the full size first keeps the appends from growing the buffer and freeing a
        // block that holds key bytes.
        content.reserve(KEY_MAGIC_SIZE + protected_key->size());
        content.append(KEY_MAGIC_PROTECTED, KEY_MAGIC_SIZE).append(*protected_key);
        wipe_bytes(*protected_key);
    } else {
        db_warn_once("cache-key-unprotected",
                     "hash cache is encrypted but its key is stored without OS protection (no DPAPI "
                     "on this platform) at %1",
                     key_path);
        content.reserve(KEY_MAGIC_SIZE + STORE_KEY_SIZE);
        content.append(KEY_MAGIC_PLAIN, KEY_MAGIC_SIZE).append(raw, STORE_KEY_SIZE);
    }

    NativeFile file;
    // Creation fails if the name is taken, so two creators cannot both publish. Losing that race
    // is reported as Taken, without a warning, and cache_key then reads the winner's file.
    if (auto r = NativeFile::create_exclusive(key_path, 0600, &file); !r) {
        wipe_bytes(content);
        if (r.error().is_exists()) {
            out.state = PublishState::Taken;
            return out;
        }
        db_warn_once("cache-key-write",
                     "could not store the hash-cache key at %1 (%2) — the cache will be UNENCRYPTED "
                     "on disk this session",
                     key_path, r.error().text());
        return out;
    }
    plx_platform::FileResult written = file.write_all(content);
    wipe_bytes(content);
    if (written) {
        file.sync();   // a failure to force is not a failure to write
        // Closing can report a write error that came late, so its result counts as part of the
        // write.
        written = file.close();
    }
    if (!written) {
        file.close();
        // A partly written file must not stay: later readers would find an unusable key, and
        // exclusive creation would keep failing.
        plx_platform::remove_file(key_path);
        db_warn_once("cache-key-write",
                     "could not store the hash-cache key at %1 (%2) — the cache will be UNENCRYPTED "
                     "on disk this session",
                     key_path, written.error().text());
        return out;
    }
    // The folder keeps the mode its owner gave it (on Linux the data home is
    // the home folder itself); a data home made by the opener is owner-only.
    plx_const::_restrict_perms(key_path);
    out.state = PublishState::Published;
    out.key = key;
    return out;
}

KeyLookup cache_key(const QString& db_path) {
    const QString key_path = cache_key_path(db_path);
    const bool precious = is_precious_store(db_path);
    for (int attempt = 1; attempt <= KEY_ATTEMPTS; ++attempt) {
        KeyLookup found = read_cache_key(key_path, precious);
        if (found.state == KeyState::Unreadable) {
            db_warn_once("cache-key-unreadable",
                         "the hash-cache key at %1 exists but cannot be read by this process — the "
                         "cache will not be opened this session, and it is left exactly as it is",
                         key_path);
            return found;
        }
        // A usable key ends the search at once; only NoKey goes on to publishing.
        if (found.state == KeyState::Key) return found;
        PublishOutcome published = publish_cache_key(key_path);
        if (published.state == PublishState::Published) return {KeyState::Key, published.key};
        // A failed write is not retried, and publish_cache_key has already warned about it.
        if (published.state == PublishState::Failed) return {KeyState::NoKey, {}};
        // Taken: another thread or process created it and may still be writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    // Still no key after 0.42 s: an empty file is the remains of a first run
    // that stopped between creating and writing it.
    const auto status = plx_platform::entry_status(key_path, /*follow=*/false);
    // Only an empty regular file is removed here. One that has gained content belongs to another
    // creator, and deleting it would destroy a key that may be in use.
    if (status && status->type == plx_platform::EntryType::Regular && status->size == 0) {
        plx_platform::remove_file(key_path);
        // Another process may do the same at this moment. Exclusive creation again lets one of
        // them win, and the loser falls through to the warning and runs without a key.
        PublishOutcome published = publish_cache_key(key_path);
        if (published.state == PublishState::Published) {
            db_warn_once("cache-key-empty",
                         "the hash-cache key at %1 was empty (left behind by an interrupted first "
                         "run) — a new key was minted, so the cache is encrypted again and the next "
                         "scan re-hashes",
                         key_path);
            return {KeyState::Key, published.key};
        }
    }
    db_warn_once("cache-key-race",
                 "could not agree on a hash-cache key at %1 after several attempts — the cache will "
                 "be UNENCRYPTED this session",
                 key_path);
    return {KeyState::NoKey, {}};
}

}  // namespace plx_cache
