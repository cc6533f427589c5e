/*
 * Checks how cache_connect finds or makes a key file, opens the SQLCipher store under it, and
 * treats a database or key it cannot use. An ordinary cache may be deleted, set aside as .corrupt
 * or replaced by memory, while the precious store at IGNORE_DB_PATH must keep its contents
 * whatever happens. The store code keeps state for the whole process, such as warnings given once
 * and the unencrypted flag, so the fixture resets it around each test, and a reset within a test
 * plays the next program start. Fake key protectors and process lists go in through Seam
 * overrides, which last until their scope ends. Results are judged by the bytes on disk, the file
 * names left behind and the captured log messages.
 */
#include "store/store_connection.h"

#include "core/data_home.h"
#include "core/log.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/key_protector.h"
#include "platform/process.h"
#include "platform/seam.h"
#include "store/store_state.h"
#include "db_error_of.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plx_cache;
using plx_store::Connection;
using plx_store::DbError;
using plx_test::db_error_of;
using plx_test::TempTree;

namespace {

// Keeps log messages in memory so that tests can count them. The lock is needed because stores are
// also opened from several threads at once.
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
    // Counts messages that contain the text, not occurrences within one message. It works on the
    // copy from messages() and must not take the lock itself, since that mutex is not recursive.
    int count(const QString& needle) const {
        int n = 0;
        for (const QString& m : messages()) n += m.contains(needle);
        return n;
    }

private:
    mutable std::mutex lock_;
    QStringList messages_;
};

// Protection that only the "account" which made it can undo.
class FakeProtector final : public plx_platform::KeyProtector {
public:
    // Tests change this letter to play a switch of user; what was protected under the former
    // letter can then no longer be undone.
    char account = 'A';
    // The result is FAKE, the account letter and the data XORed with 0x5a. XOR is its own inverse,
    // so byte 0x01 becomes 0x5b here and 0x01 again in unprotect().
    std::optional<QByteArray> protect(const QByteArray& data) override {
        QByteArray out = QByteArray("FAKE") + account;
        for (char c : data) out += char(c ^ 0x5a);
        return out;
    }
    std::optional<QByteArray> unprotect(const QByteArray& data) override {
        const QByteArray prefix = QByteArray("FAKE") + account;
        // A prefix with another letter is how a foreign account shows itself: the call fails
        // instead of returning wrong bytes.
        if (!data.startsWith(prefix)) return std::nullopt;
        QByteArray out;
        for (char c : data.mid(prefix.size())) out += char(c ^ 0x5a);
        return out;
    }
};

// The caller must pass at least STORE_KEY_SIZE bytes; the length is not checked, and bytes beyond
// that are ignored.
StoreKey key_of(const QByteArray& bytes) {
    StoreKey key;
    std::copy(bytes.begin(), bytes.begin() + STORE_KEY_SIZE, key.bytes().begin());
    return key;
}

const QByteArray KEY_A = plx_test::patterned_bytes(STORE_KEY_SIZE, 7);

// A store under `key` holding table t with one row.
void make_keyed_store(const QString& path, const StoreKey& key) {
    // The key is handed over directly and no key file is written, so a test can decide afterwards
    // what, if anything, lies at the key path.
    Connection c = keyed_connect(path, key);
    c.execute_script("CREATE TABLE t(v TEXT)");
    c.execute("INSERT INTO t VALUES (?)", QStringLiteral("kept-row"));
}

bool has_table_t(Connection& c) {
    return plx_store::as_int64(c.query_value("SELECT count(*) FROM sqlite_master WHERE name = 't'")) == 1;
}
// Lets a temporary connection be checked in one expression. Inside, the named parameter is an
// lvalue, so the call goes to the overload above and not back to this one.
bool has_table_t(Connection&& c) { return has_table_t(c); }

QByteArray read(const QString& path) { return TempTree::read(path); }
bool exists(const QString& path) { return QFileInfo::exists(path); }
unsigned mode_of(const QString& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission bits. A failed stat gives 0, which
    // matches none of the expected modes.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Name → bytes of every entry in a folder (folders as "<dir>").
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    // Hidden entries are asked for because the precious store's file names start with a dot. The
    // listing does not go into subfolders.
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out[fi.fileName()] = fi.isDir() ? QByteArray("<dir>") : read(fi.filePath());
    return out;
}

// Processes that are alive for the test: only `live_pid`.
class FakeProcesses final : public plx_platform::ProcessServices {
public:
    qint64 live_pid = 0;
    bool attach_parent_console() override { return true; }
    bool is_process_alive(qint64 pid) override { return pid == live_pid; }
    bool end_with_parent() override { return false; }
};

// True when `needle` lies anywhere in this process's heap, freed blocks
// included. Only system calls and static buffers: the search itself puts
// nothing on the heap.
bool heap_holds(const std::uint8_t* needle, std::size_t n) {
    static char maps[1 << 16];
    static unsigned char window[1 << 20];
    std::size_t maps_len = 0;
    const int maps_fd = ::open("/proc/self/maps", O_RDONLY);
    // A search that cannot run reports "not found", so a caller has to prove first that it finds
    // something known to be there.
    if (maps_fd < 0) return false;
    // The kernel may hand the map over in pieces, so reading goes on until nothing more comes. One
    // byte stays free for the terminating zero.
    for (ssize_t got; maps_len < sizeof maps - 1; maps_len += std::size_t(got))
        if ((got = ::read(maps_fd, maps + maps_len, sizeof maps - 1 - maps_len)) <= 0) break;
    ::close(maps_fd);
    maps[maps_len] = 0;
    // In this file an offset is an address of the process, and pread reports an unreadable address
    // as an error instead of crashing.
    const int mem_fd = ::open("/proc/self/mem", O_RDONLY);
    if (mem_fd < 0) return false;
    bool found = false;
    for (char* line = maps; !found && line && *line;) {
        char* end = std::strchr(line, '\n');
        if (end) *end = 0;
        // Only the region the kernel labels [heap] is searched; blocks mapped separately lie
        // outside it.
        if (std::strstr(line, "[heap]")) {
            char* dash = nullptr;
            // A map line starts with two hexadecimal addresses joined by a dash. For "1000-3000"
            // the first call yields 0x1000 and stops at the dash, and the second starts just
            // behind it and yields 0x3000.
            const unsigned long long from = std::strtoull(line, &dash, 16);
            const unsigned long long to = std::strtoull(dash + 1, nullptr, 16);
            // Neighbouring windows overlap by n bytes, so a match across a border is not missed.
            // With n = 32, a needle starting 16 bytes before the end of one window lies complete
            // at offset 16 of the next.
            for (unsigned long long at = from; !found && at < to; at += sizeof window - n) {
                const std::size_t want = std::min<unsigned long long>(sizeof window, to - at);
                const ssize_t got = ::pread(mem_fd, window, want, off_t(at));
                if (got <= 0) break;
                found = ::memmem(window, std::size_t(got), needle, n) != nullptr;
            }
        }
        line = end ? end + 1 : nullptr;
    }
    ::close(mem_fd);
    return found;
}

class StoreTest : public ::testing::Test {
protected:
    // The data home has to exist before clear_precious() can list it, and the state is reset first
    // so that warnings meant to appear once are due again.
    void SetUp() override {
        detail::reset_store_state_for_tests();
        plx_log::LOG().add_handler(log_);
        ASSERT_TRUE(plx_const::ensure_data_home());
        clear_precious();
    }
    // Connections local to a test body are already closed here, so files can go. The handler is
    // taken out first and does not see the cleanup.
    void TearDown() override {
        plx_log::LOG().remove_handler(log_);
        clear_precious();
        detail::reset_store_state_for_tests();
    }
    // The ignored-pairs store lives at one path per process: start each test without it.
    static void clear_precious() {
        QDir home(plx_const::HOME_DIR());
        const QString base = QFileInfo(plx_const::IGNORE_DB_PATH()).fileName();
        // The pattern also catches the key, lock, .corrupt and conversion files, whose names begin
        // with the store's name. Some tests put folders at such paths, and those need a recursive
        // removal.
        for (const QString& name : home.entryList({base + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden))
            QFileInfo(home.filePath(name)).isDir() ? QDir(home.filePath(name)).removeRecursively()
                                                   : QFile::remove(home.filePath(name));
    }
    QStringList precious_files() const {
        const QString base = QFileInfo(plx_const::IGNORE_DB_PATH()).fileName();
        // QDir sorts by name unless told otherwise, so the result can be compared with a fixed
        // list.
        return QDir(plx_const::HOME_DIR()).entryList({base + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden);
    }

    std::shared_ptr<CapturedLog> log_ = std::make_shared<CapturedLog>();
    TempTree tree_;
};

}  // namespace

// Follows a first run from nothing: the database and key are created, then the store is opened
// again. The row read back the second time proves that the key file was reused, since a newly made
// key could not decrypt it.
TEST_F(StoreTest, FirstOpenMakesAnEncryptedStoreUnderAnOwnerOnlyKey) {
    const QString db = tree_.mkdir("home") + "/cache.db";
    ASSERT_TRUE(plx_platform::set_mode(tree_.path("home"), 0755));
    {
        Connection c = cache_connect(db);
        EXPECT_FALSE(cipher_version(c).isEmpty());
        c.execute_script("CREATE TABLE t(v TEXT)");
        c.execute("INSERT INTO t VALUES (?)", QStringLiteral("secret-row"));
    }
    const QByteArray bytes = read(db);
    // A plain SQLite file begins with these 16 bytes, the last of them zero, so the length is
    // spelled out. SQLCipher leaves no such header.
    EXPECT_NE(bytes.left(16), QByteArray("SQLite format 3\0", 16));
    EXPECT_FALSE(bytes.contains("secret-row"));
    EXPECT_FALSE(bytes.contains("CREATE TABLE"));
    // Pinned 1 KiB pages: the schema page and the table's page.
    EXPECT_EQ(bytes.size(), 2 * CIPHER_PAGE_SIZE);

    const QByteArray key_file = read(cache_key_path(db));
    // Four bytes of magic and 32 of key make 36.
    ASSERT_EQ(key_file.size(), 36);
    EXPECT_TRUE(key_file.startsWith("PLX0"));
    EXPECT_EQ(mode_of(cache_key_path(db)), 0600u);
    EXPECT_EQ(mode_of(tree_.path("home")), 0755u);   // a folder it did not make keeps its mode
    EXPECT_EQ(log_->count("key is stored without OS protection (no DPAPI on this platform)"), 1);
    EXPECT_FALSE(cache_is_unencrypted());

    Connection again = cache_connect(db);
    EXPECT_EQ(plx_store::as_text(again.query_value("SELECT v FROM t")), QStringLiteral("secret-row"));
    EXPECT_EQ(log_->count("without OS protection"), 1);   // once per process

    // The four magic bytes are skipped and the key itself is searched for in hexadecimal, in
    // either case, in what has been logged so far.
    const QString hex = QString::fromLatin1(key_file.mid(4).toHex());
    for (const QString& m : log_->messages()) EXPECT_FALSE(m.contains(hex, Qt::CaseInsensitive)) << qPrintable(m);
}

TEST_F(StoreTest, DataHomeIsMadeOwnerOnlyOnlyWhenTheOpenerCreatesIt) {
    const QString home = plx_const::HOME_DIR();
    // SetUp has just made this folder; it is removed so that the opener has to create it.
    ASSERT_TRUE(QDir(home).removeRecursively());
    cache_connect(plx_const::IGNORE_DB_PATH()).execute_script("CREATE TABLE t(v)");
    EXPECT_EQ(mode_of(home), 0700u);

    // 0751 is neither the 0700 the opener gives a new folder nor a common default, so finding it
    // again shows the mode was not set anew.
    ASSERT_TRUE(plx_platform::set_mode(home, 0751));
    const QString cache = plx_const::CACHE_DB_PATH();
    cache_connect(cache).execute_script("CREATE TABLE t(v)");
    EXPECT_EQ(read(cache_key_path(cache)).size(), 36);
    EXPECT_EQ(mode_of(home), 0751u);
    // The fixture clears only names that begin with the ignored-pairs store's name, so this cache
    // and its key are removed by hand.
    QFile::remove(cache);
    QFile::remove(cache_key_path(cache));
}

TEST_F(StoreTest, ReadingAKeyLeavesNoCopyOfItOnTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators keep their blocks outside the searched heap";
#endif
    // Key and file content live on the stack only, so every heap copy is the reader's.
    std::array<std::uint8_t, STORE_KEY_SIZE> key{};
    // The factor 37 is odd, so the 32 values are all different, and a chance match elsewhere in
    // memory is very unlikely.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(0xa5 ^ (i * 37 + 11));
    std::array<char, KEY_MAGIC_SIZE + STORE_KEY_SIZE> content{};
    std::memcpy(content.data(), KEY_MAGIC_PLAIN, KEY_MAGIC_SIZE);
    std::memcpy(content.data() + KEY_MAGIC_SIZE, key.data(), key.size());
    const QString key_path = tree_.path("cache.db.key");
    // Written with plain system calls, because a QByteArray holding the content would itself put
    // the key on the heap and spoil the search.
    const int fd = ::open(QFile::encodeName(key_path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    ::close(fd);

    // The search sees freed heap blocks.
    std::array<std::uint8_t, STORE_KEY_SIZE> other = key;
    // The trial run uses the key with its bits inverted: a recognisable pattern that does not
    // leave the real key behind.
    for (auto& b : other) b ^= 0xff;
    // The temporary array copies the bytes to the heap and frees them at the end of the statement,
    // leaving the kind of remnant the search must detect.
    QByteArray(reinterpret_cast<const char*>(other.data()), int(other.size())).detach();
    ASSERT_TRUE(heap_holds(other.data(), other.size()));
    // The starting point must be free of the key, or the checks in the loop would prove nothing
    // about the reader.
    ASSERT_FALSE(heap_holds(key.data(), key.size()));

    for (int round = 0; round < 3; ++round) {
        const KeyLookup found = read_cache_key(key_path, /*precious=*/false);
        ASSERT_EQ(found.state, KeyState::Key);
        EXPECT_EQ(found.key.bytes(), key);
        EXPECT_FALSE(heap_holds(key.data(), key.size()));
    }
}

TEST_F(StoreTest, ProtectedKeyOfAnotherAccountSetsTheCacheAside) {
    FakeProtector fake;
    // Declared after the fake, so the override ends before the fake is destroyed.
    plx_platform::Seam<plx_platform::KeyProtector>::ScopedOverride scope(&fake);
    const QString db = tree_.path("cache.db");
    cache_connect(db).execute_script("CREATE TABLE t(v)");
    // PLX1 marks a protected key, where PLX0 marks a plain one; what follows is the protector's
    // own output.
    EXPECT_TRUE(read(cache_key_path(db)).startsWith("PLX1FAKEA"));
    EXPECT_EQ(log_->count("hash"), 0);   // a protected key is no news
    EXPECT_TRUE(has_table_t(cache_connect(db)));

    fake.account = 'B';
    // Taken before the next open, because that open moves the file away.
    const QByteArray old_db = read(db);
    Connection fresh = cache_connect(db);
    EXPECT_FALSE(has_table_t(fresh));
    EXPECT_EQ(read(db + ".corrupt"), old_db);
    // The replacement key is protected for the account that is now active, so account B can go on
    // using the fresh cache.
    EXPECT_TRUE(read(cache_key_path(db)).startsWith("PLX1FAKEB"));
    EXPECT_EQ(log_->count("cannot be unprotected by this user"), 1);
    EXPECT_EQ(log_->count("kept aside as .corrupt"), 1);
}

struct KeyFileCase {
    const char* name;
    QByteArray content;
    bool accepted;
    const char* warning;   // logged when the file is replaced
};
// Makes a failed case show its name instead of the raw bytes of the key file.
void PrintTo(const KeyFileCase& c, std::ostream* os) { *os << c.name; }

class KeyFileForms : public StoreTest, public ::testing::WithParamInterface<KeyFileCase> {};

// The store is encrypted under KEY_A, so it opens only if the key file yields exactly that key.
// Otherwise the old database must turn up unchanged as .corrupt beside a new store with a new key.
TEST_P(KeyFileForms, AcceptedOrReplacedWithTheCacheSetAside) {
    const KeyFileCase& c = GetParam();
    const QString db = tree_.path("cache.db");
    make_keyed_store(db, key_of(KEY_A));
    const QByteArray old_db = read(db);
    tree_.write("cache.db.key", c.content);

    Connection opened = cache_connect(db);
    const QByteArray key_now = read(cache_key_path(db));
    if (c.accepted) {
        EXPECT_EQ(plx_store::as_text(opened.query_value("SELECT v FROM t")), QStringLiteral("kept-row"));
        // A usable key file is only read, never rewritten.
        EXPECT_EQ(key_now, c.content);
        EXPECT_FALSE(exists(db + ".corrupt"));
        return;
    }
    EXPECT_EQ(log_->count(QString::fromUtf8(c.warning)), 1);
    EXPECT_FALSE(has_table_t(opened));
    EXPECT_EQ(read(db + ".corrupt"), old_db);
    EXPECT_EQ(key_now.size(), 36);
    EXPECT_TRUE(key_now.startsWith("PLX0"));
    // The replacement must be a newly made key, not the old one repaired from the rest of the
    // file.
    EXPECT_NE(key_now.mid(4), KEY_A);
}

// A plain key is accepted only at exactly 4 + 32 = 36 bytes; one fewer or one more is refused. The
// last case has a correct magic for a protected key, but no protector is installed to undo it,
// which gives a different warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFileForms,
    ::testing::Values(KeyFileCase{"plain_36_bytes", "PLX0" + KEY_A, true, ""},
                      KeyFileCase{"plain_35_bytes", "PLX0" + KEY_A.left(31), false, "not in a format this build understands"},
                      KeyFileCase{"plain_37_bytes", "PLX0" + KEY_A + "x", false, "not in a format this build understands"},
                      KeyFileCase{"truncated_magic", "PLX", false, "not in a format this build understands"},
                      KeyFileCase{"random_bytes", plx_test::patterned_bytes(300, 3), false, "not in a format this build understands"},
                      KeyFileCase{"protected_without_protector", "PLX1" + plx_test::patterned_bytes(200, 4), false,
                                  "cannot be unprotected by this user"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty key file is told apart from a malformed one and logged with its own message. The cache
// then works encrypted under a new key.
TEST_F(StoreTest, EmptyKeyFileIsReplacedAfterTheRetries) {
    const QString db = tree_.path("cache.db");
    tree_.write("cache.db.key", {});
    Connection c = cache_connect(db);
    // SQLite writes nothing to a new database until something is stored, so the table is needed
    // before the header can be judged.
    c.execute_script("CREATE TABLE t(v)");
    EXPECT_EQ(read(cache_key_path(db)).size(), 36);
    EXPECT_EQ(log_->count("was empty (left behind by an interrupted first run)"), 1);
    EXPECT_NE(read(db).left(16), PLAIN_SQLITE_HEADER);
}

TEST_F(StoreTest, PlainCacheFromBeforeEncryptionIsDeletedAndRecreated) {
    const QString db = tree_.path("cache.db");
    Connection::open(db).execute_script("CREATE TABLE t(v); INSERT INTO t VALUES ('plaintext-row')");
    Connection c = cache_connect(db);
    EXPECT_FALSE(has_table_t(c));
    EXPECT_EQ(log_->count("it predates cache encryption, so it is DELETED"), 1);
    // A plain cache is not set aside, because the copy would keep its rows readable on disk.
    EXPECT_FALSE(exists(db + ".corrupt"));
    c.execute_script("CREATE TABLE u(v)");
    EXPECT_NE(read(db).left(16), PLAIN_SQLITE_HEADER);
}

// Without the plain SQLite header these bytes could as well be a store under another key, so they
// are kept as .corrupt and not deleted, readable by the owner only.
TEST_F(StoreTest, RandomBytesAsCacheAreKeptAsideAndReplaced) {
    const QString db = tree_.write("cache.db", plx_test::patterned_bytes(5000, 9));
    Connection c = cache_connect(db);
    EXPECT_FALSE(has_table_t(c));
    EXPECT_EQ(read(db + ".corrupt"), plx_test::patterned_bytes(5000, 9));
    EXPECT_EQ(mode_of(db + ".corrupt"), 0600u);
}

TEST_F(StoreTest, BusyStorePassesItsErrorAndTouchesNothing) {
    const QString db = tree_.path("cache.db");
    Connection holder = cache_connect(db);
    holder.execute_script("CREATE TABLE t(v); INSERT INTO t VALUES (1); BEGIN EXCLUSIVE;");
    // Taken while the lock is held, so a .corrupt copy, a changed key or any rewritten byte would
    // show as a difference.
    const auto before = snapshot(tree_.root());

    const DbError e = db_error_of([&] { cache_connect(db, {.busy_timeout_ms = 0}); });
    EXPECT_TRUE(e.is_operational()) << e.what();
    EXPECT_EQ(snapshot(tree_.root()), before);
    holder.execute_script("ROLLBACK");
    // The row was inserted before BEGIN EXCLUSIVE and so survives the rollback. Reading it shows
    // that store and key still belong together.
    EXPECT_EQ(plx_store::as_int64(cache_connect(db).query_value("SELECT count(*) FROM t")), 1);
}

TEST_F(StoreTest, FolderWhereTheStoreShouldBeFailsAsOperational) {
    const QString db = tree_.mkdir("cache.db");
    // The file inside would betray an attempt to delete the folder or move it aside.
    tree_.write("cache.db/inside", "x");
    const DbError e = db_error_of([&] { cache_connect(db); });
    EXPECT_TRUE(e.is_operational()) << e.what();
    EXPECT_EQ(read(db + "/inside"), QByteArray("x"));
    EXPECT_FALSE(exists(db + ".corrupt"));
}

// A key that cannot be read may still be the right one, unlike a malformed key. The encrypted
// cache is therefore neither replaced nor set aside, and the session works in memory.
TEST_F(StoreTest, UnreadableKeyLeavesAnEncryptedCacheAloneAndRunsInMemory) {
    const QString db = tree_.path("cache.db");
    make_keyed_store(db, key_of(KEY_A));
    const QByteArray old_db = read(db);
    tree_.mkdir("cache.db.key");   // exists, cannot be read as a file

    Connection c = cache_connect(db);
    EXPECT_FALSE(has_table_t(c));
    c.execute_script("CREATE TABLE scratch(v)");   // a working in-memory store
    EXPECT_EQ(read(db), old_db);
    EXPECT_TRUE(cache_is_cacheless());
    // The in-memory store is plain too, but nothing of it reaches the disk, so the flag stays off.
    // It turns on in the second half, where a plain file is written.
    EXPECT_FALSE(cache_is_unencrypted());
    EXPECT_EQ(log_->count("exists but cannot be read by this process"), 1);
    EXPECT_EQ(log_->count("LEFT ALONE"), 1);

    // Without a database file the cache runs plain on disk.
    const QString other = tree_.path("other.db");
    tree_.mkdir("other.db.key");
    cache_connect(other).execute_script("CREATE TABLE t(v)");
    EXPECT_EQ(read(other).left(16), PLAIN_SQLITE_HEADER);
    EXPECT_TRUE(cache_is_unencrypted());
}

// Eight threads race to create the same store and key. Each inserts one row, so 8 rows at the end
// mean that they all worked on one database under one key; a thread with a key of its own would
// fail or leave its row elsewhere.
TEST_F(StoreTest, ConcurrentFirstOpensAgreeOnOneKey) {
    const QString db = tree_.path("cache.db");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            try {
                // The long timeout lets the threads queue for the write lock, so a failure here
                // points to the key and not to mere contention.
                Connection c = cache_connect(db, {.busy_timeout_ms = 10000});
                c.execute_script("CREATE TABLE IF NOT EXISTS t(v)");
                c.execute("INSERT INTO t VALUES (?)", i);
            } catch (const DbError&) {
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(plx_store::as_int64(cache_connect(db).query_value("SELECT count(*) FROM t")), 8);
    EXPECT_EQ(log_->count("could not agree"), 0);
    EXPECT_EQ(log_->count("could not be opened"), 0);
}

// ---- The precious store -----------------------------------------------------

TEST_F(StoreTest, PreciousStoreWithAKeyOfAnotherAccountIsNeverTouched) {
    FakeProtector fake;
    plx_platform::Seam<plx_platform::KeyProtector>::ScopedOverride scope(&fake);
    const QString db = plx_const::IGNORE_DB_PATH();
    ASSERT_TRUE(is_precious_store(db));
    cache_connect(db).execute_script("CREATE TABLE ignore_pairs(a, b)");
    fake.account = 'B';
    const auto before = snapshot(plx_const::HOME_DIR());
    // Both attempts must throw the same error, yet the warnings counted below appear once, not
    // once per attempt.
    for (int round = 0; round < 2; ++round) {
        const DbError e = db_error_of([&] { cache_connect(db); });
        EXPECT_TRUE(e.is_operational());
        EXPECT_EQ(e.message(), QStringLiteral("the store at %1 cannot be opened without its key").arg(db));
    }
    EXPECT_EQ(snapshot(plx_const::HOME_DIR()), before);
    EXPECT_EQ(log_->count("cannot be unprotected by this user"), 1);
    EXPECT_EQ(log_->count("cannot be used by this account"), 1);
    EXPECT_EQ(log_->count("exists but cannot be read by this process"), 1);
}

// The first open finds no key file and mints a key, which cannot decrypt the store. The second
// must keep that key and not mint another. Both fail as non-operational, and the database keeps
// its bytes throughout.
TEST_F(StoreTest, PreciousStoreWithoutItsKeyFileKeepsItsBytes) {
    const QString db = plx_const::IGNORE_DB_PATH();
    make_keyed_store(db, key_of(KEY_A));
    const QByteArray old_db = read(db);
    const DbError first = db_error_of([&] { cache_connect(db); });
    EXPECT_FALSE(first.is_operational());
    const QByteArray minted = read(cache_key_path(db));
    EXPECT_EQ(minted.size(), 36);
    const DbError second = db_error_of([&] { cache_connect(db); });
    EXPECT_FALSE(second.is_operational());
    EXPECT_EQ(read(cache_key_path(db)), minted);
    EXPECT_EQ(read(db), old_db);
    EXPECT_FALSE(exists(db + ".corrupt"));
    EXPECT_EQ(log_->count("it is left exactly as it is and is NOT available this session"), 1);
}

TEST_F(StoreTest, PreciousStoreOfRandomBytesIsNeverDiscarded) {
    const QString db = plx_const::IGNORE_DB_PATH();
    // Written with QFile directly, as the precious store lies in the data home and not in the
    // test's temporary tree.
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plx_test::patterned_bytes(3000, 5));
    f.close();
    // The second round runs with the key file that the first one left behind, and must be just as
    // careful.
    for (int round = 0; round < 2; ++round) EXPECT_FALSE(db_error_of([&] { cache_connect(db); }).is_operational());
    EXPECT_EQ(read(db), plx_test::patterned_bytes(3000, 5));
    EXPECT_EQ(precious_files().size(), 3);   // the store, its key and its lock file
}

TEST_F(StoreTest, PlainPreciousStoreFromARunWithoutSqlcipherIsEncryptedInPlace) {
    const QString db = plx_const::IGNORE_DB_PATH();
    const QString cache = tree_.path("cache.db");
    // Zero makes SQLCipher count as unavailable, and so plays a build without it.
    detail::reset_store_state_for_tests(/*sqlcipher=*/0);
    {
        Connection plain = cache_connect(db);
        // WAL mode, a user version and a primary key are things a mere copy of the rows would lose
        // or trip over; the version 7 is looked for again after the conversion.
        plain.execute_script("PRAGMA journal_mode = WAL; PRAGMA user_version = 7;"
                             "CREATE TABLE ignore_pairs(a TEXT, b TEXT, PRIMARY KEY (a, b));");
        plain.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"));
        cache_connect(cache).execute_script("CREATE TABLE t(v)");
    }
    EXPECT_TRUE(cache_is_unencrypted());
    EXPECT_EQ(log_->count("SQLCipher is not available in this build"), 1);
    EXPECT_EQ(read(db).left(16), PLAIN_SQLITE_HEADER);
    // A plain store needs no key, so none is made.
    EXPECT_FALSE(exists(cache_key_path(db)));

    detail::reset_store_state_for_tests();   // the next run has SQLCipher
    // The first round converts the store and the second opens the result. Both must see the same
    // data, while the conversion is logged once.
    for (int round = 0; round < 2; ++round) {
        Connection c = cache_connect(db);
        auto st = c.prepare("SELECT a, b FROM ignore_pairs");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_text(1), QStringLiteral("/p/b.jpg"));
        EXPECT_EQ(plx_store::as_int64(c.query_value("PRAGMA user_version")), 7);
    }
    EXPECT_EQ(log_->count("it is now encrypted under its own key"), 1);
    EXPECT_EQ(log_->count("could not be opened"), 0);
    const QByteArray bytes = read(db);
    EXPECT_NE(bytes.left(16), PLAIN_SQLITE_HEADER);
    EXPECT_FALSE(bytes.contains("/p/b.jpg"));
    // Neither WAL files nor a half-made encrypted copy may stay behind; what remains is the store,
    // its key and its lock file.
    EXPECT_EQ(precious_files(),
              QStringList({".plovex_ignored.db", ".plovex_ignored.db.key", ".plovex_ignored.db.lock"}));
    EXPECT_EQ(mode_of(db), 0600u);
    // The hash cache, plain from that run too, is simply made afresh.
    EXPECT_FALSE(has_table_t(cache_connect(cache)));
}

TEST_F(StoreTest, PlainPreciousStoreInUseStaysPlainAndUsableUntilTheNextStart) {
    const QString db = plx_const::IGNORE_DB_PATH();
    // Opened through the bare wrapper, so this user of the file does not go through cache_connect
    // and its store lock.
    Connection other = Connection::open(db);
    other.execute_script("PRAGMA journal_mode = WAL; CREATE TABLE ignore_pairs(a, b);"
                         "INSERT INTO ignore_pairs VALUES ('x', 'y');");
    {
        Connection c = cache_connect(db);
        EXPECT_EQ(plx_store::as_int64(c.query_value("SELECT count(*) FROM ignore_pairs")), 1);
        c.execute_script("INSERT INTO ignore_pairs VALUES ('u', 'v')");
    }
    EXPECT_EQ(read(db).left(16), PLAIN_SQLITE_HEADER);
    EXPECT_EQ(log_->count("could not be encrypted"), 1);
    EXPECT_EQ(log_->count("could not be opened"), 0);
    EXPECT_TRUE(cache_is_unencrypted());
    // The row written through the other connection is visible here, so both still work on the same
    // file.
    EXPECT_EQ(plx_store::as_int64(other.query_value("SELECT count(*) FROM ignore_pairs")), 2);
    other.close();

    detail::reset_store_state_for_tests();   // the next start
    EXPECT_EQ(plx_store::as_int64(cache_connect(db).query_value("SELECT count(*) FROM ignore_pairs")), 2);
    EXPECT_NE(read(db).left(16), PLAIN_SQLITE_HEADER);
}

TEST_F(StoreTest, PlainPreciousStoreOpenInThisSessionStaysPlainUntilTheNextStart) {
    const QString db = plx_const::IGNORE_DB_PATH();
    // Changes only the answer about SQLCipher and leaves the rest of the session state alone,
    // unlike the full reset used for a new start.
    detail::force_sqlcipher_for_tests(0);
    Connection plain = cache_connect(db);
    plain.execute_script("CREATE TABLE ignore_pairs(a, b)");
    detail::force_sqlcipher_for_tests(-1);   // SQLCipher comes back within the run

    // Not swapped under the open connection, and not unavailable either.
    Connection later = cache_connect(db);
    later.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("x"), QStringLiteral("y"));
    plain.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("u"), QStringLiteral("v"));
    EXPECT_EQ(read(db).left(16), PLAIN_SQLITE_HEADER);
    EXPECT_EQ(log_->count("could not be opened"), 0);
    plain.close();
    later.close();

    detail::reset_store_state_for_tests();   // the next start
    // One row came from each connection. Finding both after the conversion proves that neither
    // wrote to a file that had been swapped out.
    EXPECT_EQ(plx_store::as_int64(cache_connect(db).query_value("SELECT count(*) FROM ignore_pairs")), 2);
    EXPECT_NE(read(db).left(16), PLAIN_SQLITE_HEADER);
}

std::int64_t pairs_in(Connection& c) {
    // The fallback of -1 can never be a real count, so a missing or non-integer result fails the
    // comparison.
    return plx_store::as_int64(c.query_value("SELECT count(*) FROM ignore_pairs")).value_or(-1);
}

// Another copy of the program has the plain store open, in the rollback
// journal mode where nothing in SQLite itself notices a second connection,
// when this copy could encrypt it: a swap would leave that connection
// writing to the unlinked plain file and reading it for the rest of its life.
TEST_F(StoreTest, PlainPreciousStoreOpenInAnotherProcessIsNotSwappedUnderIt) {
    const QString db = plx_const::IGNORE_DB_PATH();
    detail::force_sqlcipher_for_tests(0);   // the other copy: a build without SQLCipher
    Connection other = cache_connect(db);
    other.execute_script("CREATE TABLE ignore_pairs(a, b); INSERT INTO ignore_pairs VALUES ('x', 'y');");
    // Makes sure the premise holds: in WAL mode this would repeat the earlier test and not cover
    // the rollback journal.
    ASSERT_EQ(plx_store::as_text(other.query_value("PRAGMA journal_mode")), QStringLiteral("delete"));
    // The session state is forgotten while the connection stays open, which is how one process
    // plays two.
    detail::reset_store_state_for_tests();   // this copy: SQLCipher, and nothing of the other's session

    Connection mine = cache_connect(db);
    EXPECT_NO_THROW(other.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("u"), QStringLiteral("v")));
    EXPECT_NO_THROW(mine.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("s"), QStringLiteral("t")));
    // One row was there at the start and each connection added one, so both must count 3. Had the
    // file been swapped, each would miss the other's row.
    EXPECT_EQ(pairs_in(other), 3);
    EXPECT_EQ(pairs_in(mine), 3);
    EXPECT_EQ(read(db).left(16), PLAIN_SQLITE_HEADER);
    EXPECT_EQ(log_->count("is in use elsewhere — it is encrypted at a later start"), 1);
    other.close();
    mine.close();

    detail::reset_store_state_for_tests();   // the next start
    Connection later = cache_connect(db);
    EXPECT_EQ(pairs_in(later), 3);
    EXPECT_NE(read(db).left(16), PLAIN_SQLITE_HEADER);
}

TEST_F(StoreTest, PreciousOpenWaitsForAConversionElsewhereWithinTheBusyTimeout) {
    using plx_platform::FileLock;
    const QString db = plx_const::IGNORE_DB_PATH();
    cache_connect(db).execute_script("CREATE TABLE ignore_pairs(a, b)");
    FileLock converting;
    // The test holds the store lock exclusively, as a converting process would.
    ASSERT_TRUE(FileLock::try_take(store_lock_path(db), FileLock::Mode::Exclusive, &converting));
    const DbError e = db_error_of([&] { cache_connect(db, {.busy_timeout_ms = 30}); });
    EXPECT_TRUE(e.is_operational()) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("being converted by another process")));

    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        converting.release();
    });
    // The lock is released after about 50 ms, far inside this timeout, so the open has to wait and
    // then succeed. An open that did not wait would throw, as it did above with 30 ms.
    Connection c = cache_connect(db, {.busy_timeout_ms = 60'000});
    finisher.join();
    EXPECT_EQ(pairs_in(c), 0);
    // The hash cache has no lock of its own to wait for.
    cache_connect(tree_.path("cache.db")).execute_script("CREATE TABLE t(v)");
    EXPECT_FALSE(exists(store_lock_path(tree_.path("cache.db"))));
}

// Something outside the program (or a build from before the store lock) puts
// another file in the store's place while a connection is open: writes would
// fail for good with SQLite's "database moved" error.
TEST_F(StoreTest, StoreReplacedUnderAnOpenConnectionIsOpenedAgain) {
    const QString db = tree_.path("cache.db");
    Connection c = cache_connect(db);
    c.execute_script("CREATE TABLE t(v)");
    c.execute("INSERT INTO t VALUES (?)", QStringLiteral("before"));
    const QString other = tree_.path("other.db");
    // The replacement is made under the same key; otherwise reopening would fail on decryption and
    // hide what is tested here.
    const KeyLookup found = cache_key(db);
    ASSERT_EQ(found.state, KeyState::Key);
    keyed_connect(other, found.key).execute_script("CREATE TABLE t(v); INSERT INTO t VALUES ('replacement');");
    // The rename gives the path a new file, while the open connection still refers to the old one.
    ASSERT_TRUE(plx_platform::rename_replace(other, db));

    {
        // Inside a transaction the earlier work went to the old file: no reopen.
        plx_store::Transaction tx(c);
        const DbError moved = db_error_of([&] { c.execute("INSERT INTO t VALUES (?)", QStringLiteral("lost")); });
        EXPECT_EQ(moved.code(), 8 | (4 << 8)) << moved.what();   // SQLite's "read-only: database moved"
    }
    // Outside a transaction nothing earlier can be torn apart, so the store is opened anew and the
    // statement runs on the new file. "before" went with the old file and "lost" was never stored,
    // which leaves "replacement,after".
    c.execute("INSERT INTO t VALUES (?)", QStringLiteral("after"));
    EXPECT_EQ(plx_store::as_text(c.query_value("SELECT group_concat(v) FROM t")), QStringLiteral("replacement,after"));
    EXPECT_EQ(plx_store::as_text(cache_connect(db).query_value("SELECT group_concat(v) FROM t")),
              QStringLiteral("replacement,after"));
    EXPECT_EQ(log_->count("was replaced while it was open"), 1);
}

// The precious store's key file exists but cannot be used, and the store
// does not exist yet: it is made plain, stays plain and readable while the
// key stays unusable, and is encrypted at the first start with a usable key.
enum class UnusableKey { DamagedPlain, OtherAccount, Folder };
// Serves twice: for failure output and, through the suite's name generator, for the test names,
// hence only letters and underscores.
void PrintTo(UnusableKey k, std::ostream* os) {
    *os << (k == UnusableKey::DamagedPlain   ? "damaged_plain"
            : k == UnusableKey::OtherAccount ? "other_account"
                                             : "folder");
}

class PreciousUnusableKey : public StoreTest, public ::testing::WithParamInterface<UnusableKey> {};

// Plays four program starts on one precious store. The first three have an unusable key: one only
// opens the store, one writes a pair, one reads it back. The fourth has a usable key and must
// encrypt the store without losing the pair.
TEST_P(PreciousUnusableKey, StoreIsNeverStrandedAcrossSessions) {
    FakeProtector fake;
    plx_platform::Seam<plx_platform::KeyProtector>::ScopedOverride scope(&fake);
    const QString db = plx_const::IGNORE_DB_PATH();
    const QString key_path = cache_key_path(db);
    switch (GetParam()) {
    case UnusableKey::DamagedPlain: {
        QFile f(key_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4 + 31 = 35 bytes, one short of a valid plain key.
        f.write("PLX0" + KEY_A.left(31));
        break;
    }
    case UnusableKey::OtherAccount:
        // The key is published under account A before the switch to B, so it is intact and merely
        // out of reach.
        ASSERT_EQ(publish_cache_key(key_path).state, PublishState::Published);
        fake.account = 'B';
        break;
    case UnusableKey::Folder: ASSERT_TRUE(QDir().mkdir(key_path)); break;
    }
    const auto key_before = snapshot(plx_const::HOME_DIR())[QFileInfo(key_path).fileName()];
    // Takes a temporary connection, which the function of the same name above cannot, and hides
    // that function within this test.
    auto pairs_in = [&](Connection&& c) {
        return plx_store::as_int64(c.query_value("SELECT count(*) FROM ignore_pairs")).value_or(-1);
    };
    auto next_start = [] { detail::reset_store_state_for_tests(); };

    cache_connect(db).close();   // a session that only looked: SQLite leaves an empty file
    ASSERT_TRUE(exists(db));
    next_start();
    {
        Connection c = cache_connect(db);
        c.execute_script("CREATE TABLE ignore_pairs(a TEXT, b TEXT)");
        c.execute("INSERT INTO ignore_pairs VALUES (?, ?)", QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"));
    }
    next_start();
    EXPECT_EQ(pairs_in(cache_connect(db)), 1);
    EXPECT_EQ(pairs_in(cache_connect(db)), 1);
    EXPECT_TRUE(cache_is_unencrypted());
    EXPECT_EQ(read(db).left(16), PLAIN_SQLITE_HEADER);
    // An unusable key is left as it is; for the other account's key that is what makes the later
    // recovery possible.
    EXPECT_EQ(snapshot(plx_const::HOME_DIR())[QFileInfo(key_path).fileName()], key_before);
    // There were four opens but three starts: the two opens in the last start share one warning.
    EXPECT_EQ(log_->count("is opened UNENCRYPTED on disk"), 3);   // once in each of the three starts

    // The key becomes usable.
    if (GetParam() == UnusableKey::OtherAccount) fake.account = 'A';
    else if (GetParam() == UnusableKey::Folder) QDir().rmdir(key_path);
    else QFile::remove(key_path);
    next_start();
    for (int round = 0; round < 2; ++round) EXPECT_EQ(pairs_in(cache_connect(db)), 1);
    EXPECT_FALSE(cache_is_unencrypted());
    const QByteArray bytes = read(db);
    EXPECT_NE(bytes.left(16), PLAIN_SQLITE_HEADER);
    EXPECT_FALSE(bytes.contains("/p/b.jpg"));
    EXPECT_EQ(precious_files(),
              QStringList({".plovex_ignored.db", ".plovex_ignored.db.key", ".plovex_ignored.db.lock"}));
}

INSTANTIATE_TEST_SUITE_P(Keys, PreciousUnusableKey,
                         ::testing::Values(UnusableKey::DamagedPlain, UnusableKey::OtherAccount, UnusableKey::Folder),
                         [](const auto& info) {
                             std::ostringstream os;
                             PrintTo(info.param, &os);
                             return os.str();
                         });

// The number in a leftover's name is the process that made it. Only 4002 counts as alive, so the
// files of 4001 must go, and anything that is not exactly such a file must stay.
TEST_F(StoreTest, ConversionRemovesOnlyTheLeftoversOfConversionsWhoseProcessIsGone) {
    FakeProcesses processes;
    processes.live_pid = 4002;
    plx_platform::Seam<plx_platform::ProcessServices>::ScopedOverride scope(&processes);
    const QString db = plx_const::IGNORE_DB_PATH();
    Connection::open(db).execute_script("CREATE TABLE ignore_pairs(a, b); INSERT INTO ignore_pairs VALUES ('x', 'y');");
    auto put = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(plx_test::patterned_bytes(2048, 11)) == 2048;
    };
    const QStringList stale = {db + ".encrypting-4001", db + ".encrypting-4001-journal"};
    // The first belongs to the living process. The others only resemble leftovers: a foreign
    // suffix, no number at all, and a journal name with an extra digit.
    const QStringList kept = {db + ".encrypting-4002", db + ".encrypting-4001.old", db + ".encrypting-",
                              db + ".encrypting-4001-journal2"};
    for (const QString& p : stale + kept) ASSERT_TRUE(put(p));
    const QString outside = tree_.write("outside", "kept");
    // Process 4004 is gone, but this is a link: neither it nor the file it points to may be
    // removed. The folder for 4003 is spared as well.
    ASSERT_TRUE(QFile::link(outside, db + ".encrypting-4004"));
    ASSERT_TRUE(QDir().mkdir(db + ".encrypting-4003"));

    EXPECT_EQ(plx_store::as_int64(cache_connect(db).query_value("SELECT count(*) FROM ignore_pairs")), 1);
    EXPECT_EQ(log_->count("it is now encrypted under its own key"), 1);
    for (const QString& p : stale) EXPECT_FALSE(exists(p)) << qPrintable(p);
    for (const QString& p : kept) EXPECT_EQ(read(p), plx_test::patterned_bytes(2048, 11)) << qPrintable(p);
    EXPECT_TRUE(QFileInfo(db + ".encrypting-4004").isSymLink());
    EXPECT_EQ(read(outside), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo(db + ".encrypting-4003").isDir());
}

// A named pipe where a store or its key should be, held open by a writer that
// never writes: looking at it must not wait for ever.
TEST_F(StoreTest, NamedPipesAreNeverWaitedOn) {
    plx_test::HeldFifo store(tree_.path("cache.db"));
    plx_test::HeldFifo key(tree_.path("other.db.key"));
    ASSERT_TRUE(store.ok() && key.ok());
    // Starts with a non-empty value, so an empty result can only come from the call.
    QByteArray head = "unset";
    EXPECT_TRUE(plx_test::returns_while_held(store, [&] { head = read_file_head(tree_.path("cache.db")); }));
    EXPECT_TRUE(head.isEmpty());
    KeyLookup found;
    // Preset to the opposite of what is expected, so a call that never assigned its result would
    // be noticed.
    found.state = KeyState::Key;
    EXPECT_TRUE(plx_test::returns_while_held(key, [&] { found = read_cache_key(tree_.path("other.db.key"), false); }));
    EXPECT_EQ(found.state, KeyState::Unreadable);
}

TEST_F(StoreTest, MemoryPathIsAPlainPrivateDatabase) {
    Connection c = cache_connect(QStringLiteral(":memory:"));
    c.execute_script("CREATE TABLE t(v)");
    // Without special handling the name would turn into an ordinary file in the working directory.
    EXPECT_FALSE(exists(QDir::current().filePath(":memory:")));
    // The database is plain, but it exists only in memory, so it does not count as an unencrypted
    // cache.
    EXPECT_FALSE(cache_is_unencrypted());
}
