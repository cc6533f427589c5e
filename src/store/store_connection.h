#pragma once
// The one opener of the two encrypted stores: the hash cache and the
// ignored-pairs store (the precious one: it holds the user's own decisions).
//
// cache_connect() opens a store under its own key from its key file
// (key_file.h), with SQLCipher's cipher proven live and the key proven by a
// first read. What happens when that fails depends on what the store can
// afford to lose:
//  - a busy, locked or otherwise operational failure passes to the caller and
//    nothing is touched;
//  - the hash cache, unreadable under its key, is set aside as ".corrupt" (or
//    deleted when it is a plain, pre-encryption file) and made afresh; with no
//    key at all it runs plain on disk, or in memory when its file is encrypted;
//  - the precious store is never discarded, recreated or read through a
//    stand-in. Without a usable key it runs plain only where that is what
//    an earlier run left (a plain or empty file, or none yet); the first
//    start with a usable key encrypts such a file in place (an encrypted copy
//    swapped in atomically). Anything else raises.
//
// Threads: any; every thread opens its own connection and owns it. Another
// copy of the program may open the same store at the same time.

#include "store/key_file.h"
#include "store/sqlite.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace plx_cache {

// The 16 bytes that begin every unencrypted SQLite file.
inline const QByteArray PLAIN_SQLITE_HEADER = QByteArray("SQLite format 3\0", 16);
inline constexpr char CACHE_CORRUPT_SUFFIX[] = ".corrupt";
inline constexpr char CORRUPT_FLAG_SUFFIX[] = ".corrupt-flag";
inline constexpr char STORE_LOCK_SUFFIX[] = ".lock";
inline constexpr std::chrono::milliseconds STORE_LOCK_POLL{10};
// SQLite's own files beside a database.
inline constexpr const char* DB_COMPANION_SUFFIXES[] = {"-wal", "-shm", "-journal"};

// Cipher parameters every keyed connection sets explicitly, so files stay
// readable across SQLCipher majors: the SQLCipher 3 format (1 KiB pages,
// HMAC-SHA1 page tags, PBKDF2-HMAC-SHA1 for the HMAC key). SQLCipher 3.4.1
// writes exactly this; SQLCipher 4 would otherwise default to 4 KiB pages
// and SHA-512 and could neither read nor write a file the other can.
inline constexpr int CIPHER_PAGE_SIZE = 1024;
inline constexpr int CIPHER_KDF_ITER = 64000;
inline constexpr char CIPHER_HMAC_ALGORITHM[] = "HMAC_SHA1";
inline constexpr char CIPHER_KDF_ALGORITHM[] = "PBKDF2_HMAC_SHA1";

// The cipher's version as this connection's library reports it; empty when
// the library is plain SQLite (keys would be silently ignored).
QString cipher_version(plx_store::Connection& connection);

// The first 16 bytes of a file; empty when it cannot be read.
QByteArray read_file_head(const QString& path);

// Opens `db_path` with SQLCipher under `key` and proves both the cipher and
// the key (a first read of the schema). Throws DbError: operational when the
// file could not be used now or the cipher is not live, otherwise (not a
// database, corrupt) the file cannot be read with this key.
plx_store::Connection keyed_connect(const QString& db_path, const StoreKey& key,
                                    const plx_store::OpenOptions& options = {});

// Moves an unreadable hash cache out of the way: a plain file is deleted, an
// encrypted one kept aside as ".corrupt" (replacing an earlier one); SQLite's
// companion files are removed. Logs every time. True when the file is gone.
bool discard_unreadable_cache(const QString& db_path, const plx_store::DbError& error);

// Opens a store for which no key could be had: a plain connection to the file
// (created when absent), or a fresh in-memory database when the file is
// encrypted, which is then left alone; for the precious store an encrypted
// file raises instead. Sets the matching flag.
plx_store::Connection keyless_connect(const QString& db_path, const plx_store::OpenOptions& options = {});

// The one opener (see above). ":memory:" gives a plain in-memory database.
// The connection belongs to the caller. Throws DbError of either category.
// A store file replaced while the connection is open is opened again through
// this opener (Connection::set_reopen). Every connection to the precious
// store holds its lock (store_lock_path) in the shared form; converting a
// plain precious store takes it exclusively, and a store open elsewhere stays
// plain until a later start. Waiting for a conversion of another process is
// bounded by the busy timeout; after it the open fails as busy.
plx_store::Connection cache_connect(const QString& db_path, const plx_store::OpenOptions& options = {});

// The lock file beside the precious store: the store's path + ".lock".
QString store_lock_path(const QString& db_path);

}  // namespace plx_cache
