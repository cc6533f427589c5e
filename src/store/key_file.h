#pragma once
// Store key files: one random 32-byte key per encrypted store, kept beside
// the database at its path + ".key".
//
//   "PLX1" + the key as the platform's key protector protected it (Windows);
//   "PLX0" + the 32 key bytes, 36 bytes in all, where no protector exists
//          (Linux).
// Every key file is owner-only. Its folder keeps the mode its owner gave it:
// on Linux the data home is the home folder itself.
//
// A key file is created exclusively (the first creator wins a race), written
// in one piece, forced to the device and never rewritten in place. An
// unusable key file is deleted and replaced, except the precious store's
// (the ignored-pairs store), which is never touched.
//
// Key bytes never reach a log, a message or any file but the key file.
// Thread-safe; other processes may race on the same file.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace plx_cache {

inline constexpr char CACHE_KEY_SUFFIX[] = ".key";
inline constexpr char KEY_MAGIC_PROTECTED[] = "PLX1";
inline constexpr char KEY_MAGIC_PLAIN[] = "PLX0";
inline constexpr int KEY_MAGIC_SIZE = 4;
inline constexpr int STORE_KEY_SIZE = 32;
// A protected key is a few hundred bytes; anything far larger is not a key
// file and is not read whole.
inline constexpr qsizetype MAX_KEY_FILE_SIZE = 64 * 1024;
inline constexpr int KEY_ATTEMPTS = 6;

// A store key; its bytes are wiped when it goes.
class StoreKey {
public:
    StoreKey() = default;
    StoreKey(const StoreKey& other) = default;
    StoreKey& operator=(const StoreKey& other) = default;
    ~StoreKey();

    std::array<std::uint8_t, STORE_KEY_SIZE>& bytes() { return bytes_; }
    const std::array<std::uint8_t, STORE_KEY_SIZE>& bytes() const { return bytes_; }
    bool operator==(const StoreKey& other) const = default;
    // SQLCipher's raw-key text: x'…' with the 64 lower-case hex digits, so
    // nothing is derived from it. The caller wipes it (wipe_bytes) after use.
    QByteArray raw_key_spec() const;

private:
    std::array<std::uint8_t, STORE_KEY_SIZE> bytes_{};
};

// Overwrites the bytes of a buffer this code owns alone.
void wipe_bytes(QByteArray& bytes);

enum class KeyState { Key, NoKey, Unreadable };
struct KeyLookup {
    KeyState state = KeyState::NoKey;
    StoreKey key;   // meaningful for KeyState::Key
};

enum class PublishState { Published, Taken, Failed };
struct PublishOutcome {
    PublishState state = PublishState::Failed;
    StoreKey key;   // meaningful for PublishState::Published
};

// The database path + ".key".
QString cache_key_path(const QString& db_path);
// True when `db_path` names the ignored-pairs store (IGNORE_DB_PATH);
// false on any error.
bool is_precious_store(const QString& db_path);

// True when the database lies directly in the data home; false on any error.
bool is_in_data_home(const QString& db_path);

// Reads a key file: a key; no key (absent, empty, or just deleted as
// unusable); or unreadable (it exists but cannot be read, or it is the
// precious store's and holds no usable key, which is then left alone).
KeyLookup read_cache_key(const QString& key_path, bool precious);
// Mints a new key and creates the key file exclusively: published (with the
// key), taken (the file exists already), or failed (logged once).
PublishOutcome publish_cache_key(const QString& key_path);
// The key of the store at `db_path`, minting one when none exists (also for
// an existing database). Retries while another thread or process is still
// writing a key file it has just created, sleeping 0.02 s × attempt; an empty
// key file that outlasts the retries is replaced.
KeyLookup cache_key(const QString& db_path);

}  // namespace plx_cache
