/*
 * Exercises the handling around the hash cache: the recipe tag of a path, storing a row, setting a
 * damaged database aside, importing the legacy JSON file and serving from memory when no database
 * opens. The quarantine and import tests lay files into a temporary tree, run the lifecycle
 * functions, then look at the files, rows and log lines left behind. The corruption check keeps a
 * process-wide mark, so the fixture resets it around each test, and a reset inside a test stands
 * for a new process.
 */
#include "store/cache_lifecycle.h"

#include "cache_test_support.h"
#include "core/file_identity.h"
#include "core/json.h"
#include "core/number_text.h"
#include "platform/file_identity.h"
#include "store/memory_cache.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace plx_persist;
using plx_cache::CacheEntry;
using plx_store::Connection;
using plx_test::photo_entry;

namespace {

const QString A = QStringLiteral("/photos/a.jpg");

class Lifecycle : public plx_test::CacheTest {
protected:
    // The base runs first, as files_ is built from db_ and tree_. The mark could be left over from
    // an earlier test; while it is set, a corrupt flag is not acted on.
    void SetUp() override {
        CacheTest::SetUp();
        detail::reset_quarantine_mark_for_tests();
        files_ = {db_, tree_.path(QStringLiteral("cache.json")), 50};
    }
    void TearDown() override {
        detail::reset_quarantine_mark_for_tests();
        CacheTest::TearDown();
    }
    QString flag() const { return db_ + QStringLiteral(".corrupt-flag"); }
    QString aside() const { return db_ + QStringLiteral(".corrupt"); }
    void make_store() { plx_cache::HashCache(db_).close(); }
    void write_json(const QByteArray& bytes) { tree_.write(QStringLiteral("cache.json"), bytes); }
    bool json_exists() const { return QFileInfo::exists(files_.json_path); }
    std::optional<QString> stored_tag() {
        return plx_cache::HashCache(db_).get_meta(QString::fromLatin1(JSON_MIGRATED_KEY));
    }
    int logged(const char* needle) const { return log_->count(QString::fromUtf8(needle)); }
    // Later checks of this process: only the probe may move the database.
    void mark_checked() const { detail::_quarantine_check({tree_.path(QStringLiteral("none.db")), {}}); }

    detail::CacheFiles files_;
};

// ---- Recipe tag -------------------------------------------------------------------

struct TagCase {
    const char* base;
    const char* path;
    const char* tag;
};
// The extension comes from the last name in the path, after a slash or an archive's > sign,
// whatever its case. The letter goes behind the whole base, so 3npa becomes 3npav.
const TagCase TAG_CASES[] = {
    {"3np", "/shots/IMG_0001.CR2", "3npr"},          // RAW, extension in capitals
    {"3npa", "/clips/holiday.mp4", "3npav"},         // video after the fast-scan mark
    {"3py", "/scans/page.png", "3pyg"},              // grey-feature image
    {"3np", "/scans/page.TIFF", "3npg"},
    {"3np", "/photos/a.jpg", "3np"},                 // no letter
    {"3np", "/photos/README", "3np"},                // no extension
    {"3np", "/photos/.png", "3np"},                  // a hidden name is no extension
    {"3np", "/photos.mp4/a", "3np"},                 // a dot in a folder is not the file's
    {"3np", "/backup/old.zip>raw/x.nef", "3npr"},    // a member by its own name
};

TEST(HashVersion, KindLetterFollowsTheBase) {
    EXPECT_TRUE(HASH_VERSION() == QStringLiteral("3np") || HASH_VERSION() == QStringLiteral("3py"));
    for (const TagCase& c : TAG_CASES)
        EXPECT_EQ(hash_version_for(QString::fromUtf8(c.path), QString::fromUtf8(c.base)), QString::fromUtf8(c.tag))
            << c.path;
}

// ---- Storing a row without losing hashes ------------------------------------------------

// A row as an exact-only pass would store it: no perceptual hashes, but its
// own flags and recipe tag.
CacheEntry hashless(double size, double mtime) {
    CacheEntry e;
    e.size = size;
    e.mtime = mtime;
    e.w = 10;
    e.h = 20;
    e.sim = false;
    // The opposite of rot in hashed(), so the row read back shows which entry supplied it.
    e.rot = true;
    e.hv = QStringLiteral("3npv");
    e.md5 = plx_const::Digest{};
    return e;
}

CacheEntry hashed() {
    CacheEntry e = photo_entry(1000, 1700000000.5);
    e.rot = false;
    e.crop = true;
    e.phash_rots = {7, 8};
    e.fft = 99;
    return e;
}

// Same size and time as hashed(), so the file counts as unchanged; having its own ph is what keeps
// the stored hashes from being taken.
CacheEntry with_hashes() {
    CacheEntry e = photo_entry(1000, 1700000000.5);
    e.ph = {42};
    e.hv = QStringLiteral("3npa");
    return e;
}

struct KeepCase {
    const char* name;
    CacheEntry incoming;
    bool keeps;   // the stored hashes complete the incoming entry
};
// The size must match, the time only closely. Doubles near 1.7e9 are about 0.24 microseconds
// apart, so .5000004 lands roughly half a microsecond away and passes, while .5001 is 100
// microseconds off and counts as another file.
const KeepCase KEEP_CASES[] = {
    {"unchanged_file", hashless(1000, 1700000000.5), true},
    {"time_within_a_microsecond", hashless(1000, 1700000000.5000004), true},
    {"other_size", hashless(1001, 1700000000.5), false},
    {"other_time", hashless(1000, 1700000000.5001), false},
    {"new_hashes_win", with_hashes(), false},
};

class KeepHashes : public Lifecycle, public ::testing::WithParamInterface<std::tuple<KeepCase, bool>> {};

TEST_P(KeepHashes, CompletesOnlyAnUnchangedFile) {
    const auto& [c, in_database] = GetParam();
    LoadedCache cache = in_database ? LoadedCache(std::make_unique<plx_cache::HashCache>(db_))
                                    : LoadedCache(MemoryCache(), files_.json_path);
    ASSERT_EQ(cache.is_database(), in_database);
    const CacheEntry stored = hashed();
    cache.set(A, stored);
    const CacheEntry before = c.incoming;
    store_row_keeping_hashes(cache, A, c.incoming);
    EXPECT_EQ(c.incoming, before);   // the caller's entry is not touched
    const std::optional<CacheEntry> row = cache.get(A);
    ASSERT_TRUE(row);
    // Nothing is mixed when the stored hashes are not taken: for a changed file ph ends up as
    // empty as the new pass left it, rather than keeping hashes of other content.
    if (!c.keeps) {
        EXPECT_EQ(row->ph, c.incoming.ph);
        EXPECT_EQ(row->hv, c.incoming.hv);
        EXPECT_EQ(row->sim, c.incoming.sim);
        return;
    }
    // These fields move as a set. The hv tag goes with the hashes it describes; old hashes under
    // the new pass's tag would pass for a different recipe.
    for (const auto& [field, same] : std::initializer_list<std::pair<const char*, bool>>{
             {"ph", row->ph == stored.ph},     {"dh", row->dh == stored.dh},
             {"sim", row->sim == stored.sim},  {"rot", row->rot == stored.rot},
             {"crop", row->crop == stored.crop}, {"hv", row->hv == stored.hv},
             {"phash_rots", row->phash_rots == stored.phash_rots}, {"fft", row->fft == stored.fft},
             {"sharp", row->sharp == stored.sharp}})
        EXPECT_TRUE(same) << field;
    EXPECT_EQ(row->w, c.incoming.w);   // everything else is the new pass's
    EXPECT_EQ(row->md5, c.incoming.md5);
    EXPECT_EQ(row->mtime, c.incoming.mtime);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepHashes, ::testing::Combine(::testing::ValuesIn(KEEP_CASES), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_database" : "_memory");
                         });

// ---- Quarantine ----------------------------------------------------------------------

TEST_F(Lifecycle, AFlagWithoutADatabaseIsRemovedAndNeverActedOn) {
    tree_.write(QStringLiteral("cache.db.corrupt-flag"), "disk image is malformed");
    // Loading creates a new database here. A flag left beside it would make the next process set
    // that new store aside, so the flag has to go.
    LoadedCache cache = detail::load_cache(files_);
    EXPECT_TRUE(cache.is_database());
    EXPECT_FALSE(QFileInfo::exists(flag()));
    EXPECT_FALSE(QFileInfo::exists(aside()));
    EXPECT_EQ(logged("reported corrupt"), 0);
}

TEST_F(Lifecycle, AFlagWrittenDuringARunIsHonouredByTheNextProcess) {
    {
        LoadedCache first = detail::load_cache(files_);   // this process's first check
        first.set(A, photo_entry());
    }
    tree_.write(QStringLiteral("cache.db.corrupt-flag"), "database disk image is malformed");
    {
        // The process has had its check, so the flag is not acted on; the probe finds no damage
        // and the row is still there. The flag stays in place for the next process.
        LoadedCache again = detail::load_cache(files_);   // same process: only the probe decides
        EXPECT_TRUE(again.get(A));
    }
    EXPECT_FALSE(QFileInfo::exists(aside()));
    EXPECT_TRUE(QFileInfo::exists(flag()));

    detail::reset_quarantine_mark_for_tests();   // the next process
    LoadedCache next = detail::load_cache(files_);
    EXPECT_TRUE(QFileInfo::exists(aside()));
    EXPECT_FALSE(QFileInfo::exists(flag()));
    EXPECT_FALSE(next.get(A));   // a fresh store
    EXPECT_EQ(logged("hash cache was reported corrupt by a previous run ("), 1);
    EXPECT_EQ(logged("database disk image is malformed"), 1);
}

TEST_F(Lifecycle, AnUnreadableFlagIsQuotedAsSuch) {
    // Two ways the reason can be unreadable: bytes that are not UTF-8, and a folder where the file
    // should be. The flag counts by being there, not by its text.
    for (const bool as_folder : {false, true}) {
        // Each pass has to be the first check of a process, and needs a new database because the
        // previous one was moved.
        detail::reset_quarantine_mark_for_tests();
        make_store();
        if (as_folder) QDir().mkpath(flag());
        else tree_.write(QStringLiteral("cache.db.corrupt-flag"), QByteArray("\xff\xfe not text", 11));
        detail::_quarantine_check(files_);
        EXPECT_FALSE(QFileInfo::exists(db_)) << as_folder;   // moved aside all the same
        EXPECT_TRUE(QFileInfo::exists(aside())) << as_folder;
        QDir(flag()).removeRecursively();
    }
    EXPECT_EQ(logged("(marker unreadable)"), 2);
}

TEST_F(Lifecycle, ALockedDatabaseIsNeverMoved) {
    {
        Connection c = raw();   // rollback journal: an exclusive lock keeps readers out
        c.execute_script("CREATE TABLE t (x)");
    }
    Connection holder = raw();
    // The transaction stays open across the check, so the probe is refused by the lock. That says
    // nothing about damage, and the holder is still using the file, so it must stay where it is.
    holder.execute_script("BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
    detail::_quarantine_check(files_);
    EXPECT_TRUE(QFileInfo::exists(db_));
    EXPECT_FALSE(QFileInfo::exists(aside()));
    EXPECT_EQ(logged("hash cache not openable right now ("), 1);
    holder.execute_script("ROLLBACK");
}

TEST_F(Lifecycle, ADatabaseTheProbeFindsDamagedIsMovedAside) {
    plx_cache::detail::force_sqlcipher_for_tests(0);   // plain files: the probe itself reads the damage
    // The start is that of a SQLite file, so the damage shows when the probe reads on; the fill
    // behind it makes no usable page.
    QByteArray damaged = plx_cache::PLAIN_SQLITE_HEADER + QByteArray(4080, '\x5a');
    tree_.write(QStringLiteral("cache.db"), damaged);
    tree_.write(QStringLiteral("cache.db-wal"), "w");
    tree_.write(QStringLiteral("cache.db.corrupt"), "older evidence");
    tree_.write(QStringLiteral("cache.db.corrupt-flag"), "x");
    // Spends the process's check on a path with no database, so the flag written above no longer
    // decides and the move is the probe's doing.
    mark_checked();
    detail::_quarantine_check(files_);
    EXPECT_FALSE(QFileInfo::exists(db_));
    EXPECT_FALSE(QFileInfo::exists(db_ + QStringLiteral("-wal")));
    // The newest damaged file is kept byte for byte, in place of the older one.
    EXPECT_EQ(plx_test::TempTree::read(aside()), damaged);
    EXPECT_FALSE(QFileInfo::exists(flag()));
    EXPECT_EQ(logged("hash cache is corrupt ("), 1);
    EXPECT_EQ(logged("replacing an earlier quarantined cache at"), 1);
}

TEST_F(Lifecycle, ADatabaseThatCannotBeMovedNorDeletedStays) {
    QDir().mkpath(db_ + QStringLiteral("/inside"));   // a folder is neither renamed over a file nor deleted
    tree_.write(QStringLiteral("cache.db.corrupt"), "a file");
    EXPECT_FALSE(detail::_move_corrupt_cache_aside(db_));
    EXPECT_TRUE(QFileInfo(db_).isDir());
    EXPECT_EQ(logged("could not move the corrupt cache aside: "), 1);
}

// ---- Legacy JSON import --------------------------------------------------------------

QByteArray three_entries() {
    // Five members, but the list under /p/skip and the null are not entries, so imports expect 3
    // rows. The second entry uses the column names exp and cspace, which are read into exposure
    // and colour_space.
    return R"({"/p/a.jpg": {"size": 1, "mtime": 2.5, "ph": [1, 2]},)"
           R"( "/p/b.jpg": {"size": 2, "mtime": 3, "exp": 4.5, "cspace": "sRGB"},)"
           R"( "/p/c.jpg": {"size": 3, "mtime": 4.25}, "/p/skip": [1, 2], "/p/none": null})";
}

TEST_F(Lifecycle, ACompleteImportStoresItsTagAndDeletesTheFile) {
    write_json(three_entries());
    // Taken before loading, since a complete import deletes the file the tag is made from.
    const std::optional<QString> tag = detail::migration_tag(files_.json_path);
    ASSERT_TRUE(tag);
    const auto status = plx_platform::entry_status(files_.json_path, true);
    // Size, a colon, then the modification time: 230 bytes changed at 1700000000.5 would give
    // 230:1700000000.5.
    EXPECT_EQ(*tag, QString::number(status->size) + u':' + plx_const::float_repr(status->mtime));
    {
        LoadedCache cache = detail::load_cache(files_);
        ASSERT_TRUE(cache.is_database());
        EXPECT_EQ(cache.store()->row_count(), 3);
        const auto b = cache.get(QStringLiteral("/p/b.jpg"));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->exposure, 4.5);
        EXPECT_EQ(b->colour_space, QStringLiteral("sRGB"));
        EXPECT_EQ(cache.get(QStringLiteral("/p/a.jpg"))->ph, (plx_models::HashList{1, 2}));
    }
    EXPECT_FALSE(json_exists());
    EXPECT_EQ(stored_tag(), tag);
}

TEST_F(Lifecycle, APartialImportKeepsTheFileWithoutATag) {
    make_store();
    // RAISE(IGNORE) drops the row without an error, so the loss shows only when the rows are
    // counted. Two of three land; with no tag stored and the file kept, a later opening can try
    // again.
    raw().execute_script(
        "CREATE TRIGGER refuse_b BEFORE INSERT ON files WHEN NEW.path = '/p/b.jpg' BEGIN SELECT RAISE(IGNORE); END");
    write_json(three_entries());
    detail::load_cache(files_);
    EXPECT_TRUE(json_exists());
    EXPECT_FALSE(stored_tag());
    EXPECT_EQ(logged("JSON cache migration incomplete (2/3 rows landed, DB busy?)"), 1);
}

TEST_F(Lifecycle, AFileHoldingAListIsTaggedAndDeleted) {
    // A list has no paths, so there is nothing to import. That counts as complete, and the file is
    // not kept to be read again at the next start.
    write_json("[{\"size\": 1, \"mtime\": 2}]");
    const auto tag = detail::migration_tag(files_.json_path);
    EXPECT_EQ(detail::load_cache(files_).store()->row_count(), 0);
    EXPECT_FALSE(json_exists());
    EXPECT_EQ(stored_tag(), tag);
}

TEST_F(Lifecycle, AnImportedFileGoesOnlyOnceEveryRowIsThere) {
    write_json(three_entries());
    const auto tag = detail::migration_tag(files_.json_path);
    make_store();
    {
        plx_cache::HashCache store(db_);
        store.set_meta(QString::fromLatin1(JSON_MIGRATED_KEY), *tag);   // imported, its deletion failed
        store.set(QStringLiteral("/p/a.jpg"), photo_entry());
    }
    // The matching tag stops a second import, yet the file stays because b and c have no row;
    // deleting it now would lose them.
    EXPECT_EQ(detail::load_cache(files_).store()->row_count(), 1);   // not imported again
    EXPECT_TRUE(json_exists());
    {
        plx_cache::HashCache store(db_);
        store.set(QStringLiteral("/p/b.jpg"), photo_entry());
        store.set(QStringLiteral("/p/c.jpg"), photo_entry());
    }
    detail::load_cache(files_);
    EXPECT_FALSE(json_exists());
}

TEST_F(Lifecycle, ADamagedFileIsKeptForTheNextOpening) {
    // Forty bytes end inside the first entry, just after its mtime. The store still opens, only
    // empty, and without a tag the file does not pass for imported.
    write_json(three_entries().left(40));
    EXPECT_EQ(detail::load_cache(files_).store()->row_count(), 0);
    EXPECT_TRUE(json_exists());
    EXPECT_FALSE(stored_tag());
    EXPECT_EQ(logged("JSON cache migration failed"), 1);
}

// ---- In-memory fall-back ----------------------------------------------------------------

struct FallbackCase {
    const char* name;
    QByteArray json;
    QStringList kept;
};
// Broken text gives up the whole file: the 60 bytes of the truncated case hold /p/a.jpg complete,
// yet nothing is kept. In readable text entries are judged singly, and a size that is text, true
// or missing drops just that one. Numbers out of range do not drop an entry here: 1e999 overflows
// a double, and 36893488147419103232 is 2^65, beyond a 64-bit hash.
const FallbackCase FALLBACK_CASES[] = {
    {"truncated", three_entries().left(60), {}},
    {"not_json", "not json at all", {}},
    {"empty", "", {}},
    {"key_not_text", R"({1: {"size": 1, "mtime": 2}})", {}},
    {"a_list", R"([{"size": 1, "mtime": 2}])", {}},
    {"bad_values_skipped",
     R"({"/a": 5, "/b": {"size": "1", "mtime": 2}, "/c": {"size": true, "mtime": 2}, "/d": {"mtime": 2},)"
     R"( "/e": {"size": 1, "mtime": 2}})",
     {"/e"}},
    {"beyond_64_bits", R"({"/a": {"size": 1e999, "mtime": 2}, "/b": {"size": 1, "mtime": 2, "ph": [36893488147419103232]}})",
     {"/a", "/b"}},
    {"nan_tokens", R"({"/a": {"size": 1, "mtime": NaN, "sharp": Infinity}})", {"/a"}},
};

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, KeepsOnlyUsableEntries) {
    const MemoryCache m = memory_cache_from_json(GetParam().json);
    QStringList kept;
    for (const auto& [path, entry] : m.entries()) kept << path;
    EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fallback, ::testing::ValuesIn(FALLBACK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, WithoutADatabaseTheMapServesAndIsSavedAsTheLegacyFile) {
    files_.db_path = tree_.path(QStringLiteral("missing/cache.db"));   // cannot be created
    write_json(R"({"/p/\u00e9t\u00e9.jpg": {"size": 7, "mtime": 1.5, "emb": [0.5, 0.25]}})");
    LoadedCache cache = detail::load_cache(files_);
    ASSERT_FALSE(cache.is_database());
    EXPECT_EQ(logged("hash cache unavailable, falling back to RAM: "), 1);
    const QString ete = QString::fromUtf8("/p/\xc3\xa9t\xc3\xa9.jpg");
    ASSERT_TRUE(cache.get(ete));
    CacheEntry e = photo_entry();
    e.cnn = {1.5f, -2.0f};
    // Standard JSON has no such number; the saved file must still load with both entries.
    e.sharp = std::numeric_limits<double>::quiet_NaN();
    store_row_keeping_hashes(cache, A, e);
    save_cache(cache);

    const QByteArray text = plx_test::TempTree::read(files_.json_path);
    EXPECT_TRUE(text.startsWith(R"({"/p/\u00e9t\u00e9.jpg": {"size": 7, "mtime": 1.5,)")) << text.left(80).constData();
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.contains(R"("cnn": [1.5, -2.0])"));
    // The file lists the paths of the user's photos, so neither group nor others may read it.
    EXPECT_FALSE(QFileInfo(files_.json_path).permissions().testAnyFlags(QFile::ReadGroup | QFile::ReadOther));
    const MemoryCache back = detail::load_memory_cache(files_.json_path);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.get(ete)->emb, (plx_models::FloatVec{0.5f, 0.25f}));
    EXPECT_EQ(back.get(A)->cnn, e.cnn);
    EXPECT_EQ(back.get(A)->ph, e.ph);
}

}  // namespace
