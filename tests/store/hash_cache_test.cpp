/*
 * Pins down what HashCache writes to disk and what it hands back. The tests drive a cache opened
 * on db_ and check it from two sides: through its own getters, and through raw(), a second
 * connection that sees committed rows only. SQLite lets one connection write at a time, so
 * wherever a test changes the file through raw(), the cache has committed or has nothing pending.
 * Later tests drop a table, install failing triggers or close the store, and expect a fallback
 * value and one warning per tag instead of an exception; a failed opening is where a throw is
 * expected.
 */
#include "store/hash_cache.h"

#include "cache_test_support.h"
#include "store/cache_codec.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

using namespace plx_cache;
using plx_store::Connection;
using plx_test::CacheTest;
using plx_test::photo_entry;

namespace {

// All 64 bits set. SQLite integers are signed, so this is the value that shows how an unsigned
// hash is stored: it lands in the file as -1.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
const QString A = QStringLiteral("/photos/a.jpg");
const QString B = QStringLiteral("/photos/b.jpg");

// Reads one stored column past the cache's own decoding. The column name is spliced into the SQL
// because a parameter can bind a value but not an identifier, so callers pass literals. An SQL
// NULL arrives as a present Value holding monostate, which the cnn check below relies on.
std::optional<plx_store::Value> raw_value(Connection& c, const char* column, const QString& path) {
    return c.query_value("SELECT " + std::string(column) + " FROM files WHERE path = ?", path);
}

// Repeats one byte through the whole digest, so its stored hex form is easy to predict: '\x11'
// becomes 32 times the digit 1.
plx_const::Digest digest_of(char c) {
    plx_const::Digest d;
    d.bytes.fill(std::uint8_t(c));
    return d;
}

}  // namespace

// The second connection finds the schema although the test never commits, so the constructor alone
// has to leave it in the file.
TEST_F(CacheTest, OpeningMakesTheTablesAndSettings) {
    HashCache cache(db_);
    EXPECT_EQ(cache.row_count(), 0);   // empty, yet a store
    Connection c = raw();
    EXPECT_EQ(plx_store::as_text(c.query_value("PRAGMA journal_mode")), QStringLiteral("wal"));
    QStringList columns;
    // Column 1 of table_info is the column's name. Joining the names in order makes the test fail
    // on a reordered column as well as on a missing one.
    plx_store::Statement info = c.prepare("PRAGMA table_info(files)");
    while (info.step()) columns << info.column_text(1);
    EXPECT_EQ(columns.join(u','), QStringLiteral("path,size,mtime,w,h,sharp,ph,dh,sim,rot,crop,ssh,mrch,pbhf,emb,"
                                                 "fft,singleton,vid_temporal,hv,cnn,face_count,phash_rots,md5,"
                                                 "vcolor,vsecs,exp,dpi,camera,cspace,created"));
    EXPECT_EQ(plx_store::as_int64(c.query_value(
                  "SELECT count(*) FROM sqlite_master WHERE name IN ('meta', 'media_sig')")),
              2);
    EXPECT_NE(plx_cache::read_file_head(db_), PLAIN_SQLITE_HEADER);   // encrypted at rest
}

// Covers each conversion twice: the raw column shows the form on disk, and get() shows what comes
// back. Where the two forms lose something, the expected entry is adjusted by hand before the
// comparison.
TEST_F(CacheTest, RowsRoundTripWithTheirStoredForms) {
    CacheEntry e = photo_entry();
    e.ph = {U64_MAX, 9223372036854775807ull};
    // These three values sit around the sign boundary of a 64-bit integer: 2^64-1 is stored as -1,
    // 2^63-1 stays as it is, and 2^63 becomes the smallest signed value. The round trip has to
    // bring back the same unsigned numbers.
    e.ssh = U64_MAX;
    e.pbhf = 9223372036854775807ull;
    e.fft = 9223372036854775808ull;
    e.emb = FloatVec{0.5f, -0.25f};
    e.cnn = FloatVec::empty_list();
    e.mrch = HashList::empty_list();
    e.md5 = digest_of('\x11');
    e.vcolor = RealList{0.1, 200.0};
    e.dpi = Dpi(300, 300);
    e.camera = QString(100, u'c');
    // Blanks on both sides and a NUL near the end: everything around the name is to be trimmed,
    // leaving "Adobe RGB".
    e.colour_space = QStringLiteral("  Adobe RGB\0 ").replace(u'\0', QChar(0));
    e.exposure = 42.5;
    {
        HashCache cache(db_);
        cache.set(A, e);
        CacheEntry no_ph;
        no_ph.size = 1;
        no_ph.mtime = 2;
        // A null ph is deliberately given here. It is stored as "[]" and so reads back as an empty
        // list, while mrch, left unset in the same entry, stays null.
        no_ph.ph = HashList::null_list();
        cache.set(B, no_ph);
    }   // closing commits
    Connection c = raw();
    EXPECT_EQ(plx_store::as_int64(raw_value(c, "ssh", A)), -1);
    EXPECT_EQ(plx_store::as_int64(raw_value(c, "pbhf", A)), 9223372036854775807ll);
    EXPECT_EQ(plx_store::as_int64(raw_value(c, "fft", A)), std::numeric_limits<std::int64_t>::min());
    // A hash list is stored as decimal text, so the first value keeps its unsigned form here,
    // unlike the single hashes in integer columns above.
    EXPECT_EQ(plx_store::as_text(raw_value(c, "ph", A)), QStringLiteral("[18446744073709551615, 9223372036854775807]"));
    EXPECT_EQ(plx_store::as_text(raw_value(c, "mrch", A)), QStringLiteral("[]"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*raw_value(c, "cnn", A)));   // empty vector: null
    // Vectors are stored as little-endian 32-bit floats: 0.5 is 0x3f000000 and -0.25 is
    // 0xbe800000, giving eight bytes. The explicit length is needed because the literal begins
    // with NUL bytes.
    EXPECT_EQ(std::get<QByteArray>(*raw_value(c, "emb", A)), QByteArray("\x00\x00\x00\x3f\x00\x00\x80\xbe", 8));
    // A whole number keeps its ".0", so 200.0 is not written as the integer 200.
    EXPECT_EQ(plx_store::as_text(raw_value(c, "vcolor", A)), QStringLiteral("[0.1, 200.0]"));
    EXPECT_EQ(plx_store::as_text(raw_value(c, "dpi", A)), QStringLiteral("300x300"));
    // Text is cut on the way in: of the 100 letters given, 80 are stored, and the entry read back
    // is expected to have 80 too.
    EXPECT_EQ(plx_store::as_text(raw_value(c, "camera", A)), QString(80, u'c'));
    EXPECT_EQ(plx_store::as_text(raw_value(c, "md5", A)), QString(32, u'1'));
    EXPECT_EQ(plx_store::as_text(raw_value(c, "ph", B)), QStringLiteral("[]"));
    EXPECT_EQ(plx_store::as_int64(raw_value(c, "singleton", A)), 0);

    HashCache cache(db_);
    const auto back = cache.get(A);
    ASSERT_TRUE(back);
    // Start from the entry as given and change just the three fields that storage alters: the cut
    // camera name, the trimmed colour space, and the empty cnn vector, which comes back as null.
    CacheEntry want = e;
    want.camera = QString(80, u'c');
    want.colour_space = QStringLiteral("Adobe RGB");
    want.cnn = FloatVec::null_list();
    EXPECT_EQ(*back, want);
    EXPECT_TRUE(cache.get(B)->ph.empty());
    EXPECT_TRUE(cache.get(B)->mrch.is_null());
    EXPECT_FALSE(cache.get(QStringLiteral("/photos/none.jpg")));
}

TEST_F(CacheTest, AListHoldingANonFiniteNumberIsStoredAsNull) {
    HashCache cache(db_);
    CacheEntry e = photo_entry();
    // A single NaN costs the whole list: the valid 1.0 beside it is not kept either. The other
    // columns of the row are unaffected.
    e.vcolor = RealList{1.0, std::numeric_limits<double>::quiet_NaN()};
    cache.set(A, e);
    const auto back = cache.get(A);
    ASSERT_TRUE(back);   // the row stays readable
    EXPECT_TRUE(back->vcolor.is_null());
    EXPECT_EQ(back->ph, e.ph);
}

// What an update keeps of the stored row.
TEST_F(CacheTest, AnUpdateKeepsValuesOfAnUnchangedFileWithinItsRecipe) {
    // The stored row carries values of two kinds. cnn and ssh depend on the recipe tag hv as well
    // as on the file; md5, vsecs, exposure, dpi, camera, colour space and created depend on the
    // file alone.
    CacheEntry stored = photo_entry();
    stored.hv = QStringLiteral("3np");
    stored.cnn = FloatVec{1.0f};
    stored.ssh = 7;
    stored.md5 = digest_of('\x22');
    stored.vsecs = 3.0;
    stored.exposure = 50.0;
    stored.dpi = Dpi(72, 72);
    stored.camera = QStringLiteral("Canon");
    stored.colour_space = QStringLiteral("sRGB");
    stored.created = 99.0;

    // Each case describes the second write relative to the stored row, and which of the two kinds
    // of value must outlive it.
    struct Case {
        const char* name;
        const char* new_tag;     // nullptr: null
        double size_delta;
        double time_delta;
        bool keeps_recipe_bound;
        bool keeps_facts;
    };
    // The file counts as unchanged when the size is equal and the time is off by less than about a
    // microsecond: 5e-7 s passes and 2e-6 s does not. A trailing "a" or a null tag leaves the
    // recipe alone, but "3npr" against "3np" drops the recipe-bound values while the facts stay.
    const Case cases[] = {
        {"same_everything", "3np", 0, 0, true, true},
        {"fast_scan_mark_only", "3npa", 0, 0, true, true},
        {"new_tag_null", nullptr, 0, 0, true, true},
        {"kind_letter_differs", "3npr", 0, 0, false, true},
        {"time_within_a_microsecond", "3np", 0, 5e-7, true, true},
        {"time_two_microseconds", "3np", 0, 2e-6, false, false},
        {"other_size", "3np", 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The -wal and -shm files belong to the database file, so all three are removed together;
        // each case then starts from an empty store. The previous case's cache has already been
        // destroyed at the end of its loop pass.
        QFile::remove(db_);
        QFile::remove(db_ + "-wal");
        QFile::remove(db_ + "-shm");
        HashCache cache(db_);
        cache.set(A, stored);
        CacheEntry next = photo_entry(*stored.size + c.size_delta, *stored.mtime + c.time_delta);
        next.hv = c.new_tag ? QString::fromLatin1(c.new_tag) : QString();
        next.ph = {9};
        cache.set(A, next);
        const auto got = cache.get(A);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->ph, HashList{9});   // the always-set columns take the new row
        // The new tag replaces the old one even when it is null and the old recipe-bound values
        // were kept.
        EXPECT_EQ(got->hv, next.hv);
        EXPECT_EQ(got->cnn == stored.cnn, c.keeps_recipe_bound);
        EXPECT_EQ(got->ssh == stored.ssh, c.keeps_recipe_bound);
        // Together with the comparison above this rules out a third outcome: a dropped vector is
        // null, not some leftover value.
        EXPECT_EQ(got->cnn.is_null(), !c.keeps_recipe_bound);
        // The file facts stand or fall together, so one expected value serves for all seven
        // comparisons.
        for (const bool kept : {got->md5 == stored.md5, got->vsecs == stored.vsecs, got->exposure == stored.exposure,
                                got->dpi == stored.dpi, got->camera == stored.camera,
                                got->colour_space == stored.colour_space, got->created == stored.created})
            EXPECT_EQ(kept, c.keeps_facts);
    }
}

TEST_F(CacheTest, TagsCompareWithTrailingMarksRemovedInsideTheDatabase) {
    // 3npar and 3npr differ: only trailing "a" letters are ignored.
    HashCache cache(db_);
    // "3npar" ends in "r", so nothing is stripped from it and its inner "a" still counts. Against
    // "3npr" the recipes differ, and ssh is dropped although the file is the same.
    CacheEntry stored = photo_entry();
    stored.hv = QStringLiteral("3npar");
    stored.ssh = 1;
    cache.set(A, stored);
    CacheEntry next = photo_entry();
    next.hv = QStringLiteral("3npr");
    cache.set(A, next);
    EXPECT_FALSE(cache.get(A)->ssh);

    // The opposite case: both trailing letters of "3npaa" go, which leaves "3np", equal to the new
    // tag, so ssh survives.
    stored.hv = QStringLiteral("3npaa");
    cache.set(B, stored);
    next.hv = QStringLiteral("3np");
    cache.set(B, next);
    EXPECT_EQ(cache.get(B)->ssh, 1u);
}

TEST_F(CacheTest, TheSingletonFlagSurvivesOnlyAnUnchangedFile) {
    HashCache cache(db_);
    cache.set(A, photo_entry());
    cache.set(B, photo_entry());
    // Both rows are flagged first, so the writes that follow are the sole reason for a flag to
    // disappear.
    cache.mark_singletons({A, B});
    // Doubles near 1.7e9 lie 2^-22 s apart, about 2.4e-7, so adding 9e-7 really moves the time by
    // four steps, or 9.5e-7 s. That is still under a microsecond, whereas the 1e-3 given to B is
    // far over it.
    cache.set(A, photo_entry(123456, 1700000000.25 + 9e-7));   // same file
    cache.set(B, photo_entry(123456, 1700000000.25 + 1e-3));   // touched
    EXPECT_EQ(cache.singleton_paths(), QSet<QString>{A});
}

// Unlike set(), which forgives a microsecond, store_md5s compares the time exactly. It changes one
// column of a matching row, adds a row for an unknown path, and leaves a row with a different time
// untouched.
TEST_F(CacheTest, StoreMd5sFillsUnchangedRowsAndMakesPlaceholders) {
    HashCache cache(db_);
    CacheEntry e = photo_entry(100, 50.0);
    e.md5 = digest_of('\x01');
    cache.set(A, e);
    cache.set(B, e);
    const QString C = QStringLiteral("/photos/c.jpg");
    // At 50.0 a double can easily hold a difference of 1e-9, so B's time is truly another number
    // and its old digest has to stay. The last item has no digest and must not create a row.
    const std::vector<Md5Item> items = {
        {A, 100, 50.0, digest_of('\x02')},           // exactly the stored size and time
        {B, 100, 50.0 + 1e-9, digest_of('\x03')},    // a time 1e-9 s off: not the stored one
        {C, 7, 8.5, digest_of('\x04')},              // no row yet
        {QStringLiteral("/photos/d.jpg"), 1, 1.0, std::nullopt},
    };
    cache.store_md5s(items);
    EXPECT_EQ(cache.get(A)->md5, digest_of('\x02'));
    EXPECT_EQ(cache.get(B)->md5, digest_of('\x01'));
    EXPECT_EQ(cache.get(A)->ph, e.ph);   // nothing else of a row changes
    const auto placeholder = cache.get(C);
    ASSERT_TRUE(placeholder);
    // The placeholder keeps the given size but has zero width and height and an empty, non-null
    // ph, so it can be read as a row although no image hash has been made.
    EXPECT_EQ(*placeholder->size, 7.0);
    EXPECT_EQ(*placeholder->w, 0.0);
    EXPECT_EQ(*placeholder->h, 0.0);
    EXPECT_TRUE(placeholder->ph.empty());
    EXPECT_FALSE(placeholder->ph.is_null());
    EXPECT_FALSE(placeholder->sim);
    EXPECT_EQ(placeholder->md5, digest_of('\x04'));
    // A, B and the new C; the item without a digest added nothing.
    EXPECT_EQ(cache.row_count(), 3);
    // Committed: another connection sees it.
    Connection c = raw();
    EXPECT_EQ(plx_store::as_int64(c.query_value("SELECT count(*) FROM files")), 3);
}

// A signature is found by path and kind, then accepted if size and time still match the file. The
// time has the same microsecond tolerance as file rows.
TEST_F(CacheTest, MediaSignaturesAreValidOnlyForTheSameFile) {
    HashCache cache(db_);
    const QByteArray sig("\x00\x01\xfe", 3);
    cache.set_media_sig(A, 10, 100.0, QStringLiteral("audio_fp"), sig);
    EXPECT_EQ(cache.get_media_sig(A, 10, 100.0, QStringLiteral("audio_fp")), sig);
    EXPECT_EQ(cache.get_media_sig(A, 10, 100.0 + 5e-7, QStringLiteral("audio_fp")), sig);
    EXPECT_FALSE(cache.get_media_sig(A, 10, 100.0 + 2e-6, QStringLiteral("audio_fp")));
    EXPECT_FALSE(cache.get_media_sig(A, 11, 100.0, QStringLiteral("audio_fp")));
    EXPECT_FALSE(cache.get_media_sig(A, 10, 100.0, QStringLiteral("gps")));
    cache.set_media_sig(A, 10, 100.0, QStringLiteral("gps"), QByteArray(""));
    EXPECT_EQ(cache.get_media_sig(A, 10, 100.0, QStringLiteral("gps")), QByteArray(""));   // empty, not null
    // Writing the same path and kind again replaces the old signature together with its size and
    // time. The "gps" one keeps its own size of 10 and time of 100.0, which is why it can still be
    // asked for with those below.
    cache.set_media_sig(A, 12, 101.0, QStringLiteral("audio_fp"), "new");
    EXPECT_EQ(cache.get_media_sig(A, 12, 101.0, QStringLiteral("audio_fp")), QByteArray("new"));
    // Ends the pending transaction; without this the cache would still hold the write lock and the
    // UPDATE below could not run.
    cache.commit();
    Connection c = raw();
    // A signature stored as text is not one of ours.
    c.execute("UPDATE media_sig SET sig = 'text' WHERE kind = 'gps'");
    // Size and time match here, so the column type alone causes the miss.
    EXPECT_FALSE(cache.get_media_sig(A, 10, 100.0, QStringLiteral("gps")));
}

TEST_F(CacheTest, MetaValuesAreText) {
    HashCache cache(db_);
    EXPECT_FALSE(cache.get_meta(QStringLiteral("json_migrated")));
    cache.set_meta(QStringLiteral("json_migrated"), QStringLiteral("12:3.5"));
    // A second write under the same key replaces the value instead of failing on the duplicate.
    cache.set_meta(QStringLiteral("json_migrated"), QStringLiteral("13:4.5"));
    EXPECT_EQ(cache.get_meta(QStringLiteral("json_migrated")), QStringLiteral("13:4.5"));
}

TEST_F(CacheTest, GetManyReadsInChunksAndLeavesOutDamagedRows) {
    HashCache cache(db_);
    QStringList paths;
    // Sizes run from 1 to 2000, so each row can be told from the others: paths[1999] must come
    // back with size 2000.
    for (int i = 0; i < 2000; ++i) {
        paths << QStringLiteral("/lib/%1.jpg").arg(i);
        cache.set(paths.back(), photo_entry(i + 1));
    }
    cache.commit();
    Connection c = raw();
    // Two kinds of damage, placed far apart in the request: a required number that is NULL, and a
    // hash list holding a fraction.
    c.execute("UPDATE files SET size = NULL WHERE path = ?", paths[5]);
    c.execute("UPDATE files SET ph = '[1.5]' WHERE path = ?", paths[1500]);
    QStringList asked = paths;
    asked << QStringLiteral("/lib/absent.jpg") << paths[0];   // a duplicate is harmless
    const auto rows = cache.get_many(asked);
    // 2000 rows less the two damaged ones. The absent path adds no entry, and the repeated one
    // falls on the same key.
    EXPECT_EQ(rows.size(), 1998u);
    EXPECT_FALSE(rows.contains(paths[5]));
    EXPECT_FALSE(rows.contains(paths[1500]));
    EXPECT_EQ(*rows.at(paths[1999]).size, 2000.0);
    EXPECT_FALSE(cache.get(paths[5]));
    EXPECT_EQ(log_->count("HashCache degraded (get-parse): cached size is NULL"), 1);
    // Rows, damaged or not; counted per query, so paths[0], asked again in
    // the last chunk, counts twice.
    EXPECT_EQ(cache.count_paths(asked), 2001);
    EXPECT_TRUE(cache.get_many({}).empty());
}

TEST_F(CacheTest, LaterColumnsThatCannotBeAddedLeaveTheFirstTenReadable) {
    {
        // `files` as a view over the first eleven columns: no column can be added to it.
        Connection c = raw();
        // A store with the path and ten further columns, filled by hand. ALTER TABLE cannot add a
        // column to a view, so the upgrade made on opening is bound to fail here.
        c.execute_script(
            "CREATE TABLE base (path TEXT PRIMARY KEY, size INTEGER, mtime REAL, w INTEGER, h INTEGER, "
            "sharp REAL, ph TEXT, dh TEXT, sim INTEGER, rot INTEGER, crop INTEGER);"
            "INSERT INTO base VALUES ('/old/a.jpg', 5, 6.5, 7, 8, NULL, '[1]', '[2]', 1, 0, 0);"
            "INSERT INTO base VALUES ('/old/b.jpg', 5, 6.5, 7, 8, NULL, '[3]', '[4]', 0, 0, 0);"
            "CREATE VIEW files AS SELECT * FROM base");
    }
    HashCache cache(db_);
    EXPECT_EQ(log_->count("HashCache degraded (schema-migration):"), 1);   // once, not once per column
    const auto a = cache.get(QStringLiteral("/old/a.jpg"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ph, HashList{1});
    EXPECT_TRUE(a->sim);
    // Columns that do not exist are reported like null ones, so callers need no special case for
    // an old store.
    EXPECT_FALSE(a->ssh);
    EXPECT_TRUE(a->hv.isNull());
    EXPECT_TRUE(a->mrch.is_null());
    EXPECT_EQ(degraded_warnings("get"), 1);
    const auto many = cache.get_many({QStringLiteral("/old/a.jpg"), QStringLiteral("/old/b.jpg")});
    EXPECT_EQ(many.size(), 2u);
    EXPECT_EQ(many.at(QStringLiteral("/old/b.jpg")).dh, HashList{4});
    EXPECT_FALSE(cache_writes_failed());   // reads only
}

// Follows the batching of writes through a second connection. A manual clock replaces real
// waiting, and no explicit commit is made, so each change in the visible count comes from the
// cache's own rule.
TEST_F(CacheTest, WritesCommitEveryThreeThousandOrAfterThirtySeconds) {
    plx_test::ManualClock clock;
    HashCache cache(db_, clock.fn());
    Connection other = raw();
    // Each call runs a new query and so sees the latest commit. The -1 keeps a query without a
    // result apart from a true count of zero.
    const auto visible = [&] {
        return plx_store::as_int64(other.query_value("SELECT count(*) FROM files")).value_or(-1);
    };
    // One write short of the limit: nothing is visible yet. The next write fills the batch and
    // makes all of it appear at once.
    for (int i = 0; i < COMMIT_ROWS - 1; ++i) cache.set(QStringLiteral("/r/%1").arg(i), photo_entry());
    EXPECT_EQ(visible(), 0);
    cache.set(QStringLiteral("/r/last"), photo_entry());
    EXPECT_EQ(visible(), COMMIT_ROWS);

    cache.set(QStringLiteral("/s/1"), photo_entry());
    // Just short of thirty seconds after the first write of the new batch, so time alone gives no
    // reason to commit.
    clock.advance(29.9);
    cache.set_meta(QStringLiteral("k"), QStringLiteral("v"));   // joins without counting or committing
    EXPECT_EQ(visible(), COMMIT_ROWS);
    clock.advance(0.1);
    EXPECT_EQ(visible(), COMMIT_ROWS);   // no timer: nothing happens until the next write
    // This write finds the time used up and commits the batch, which takes the waiting "/s/1" row
    // and the meta value along. The signature goes to another table, so the count of files rises
    // by one.
    cache.set_media_sig(A, 1, 2.0, QStringLiteral("gps"), "x");
    EXPECT_EQ(visible(), COMMIT_ROWS + 1);
    EXPECT_EQ(plx_store::as_text(other.query_value("SELECT v FROM meta WHERE k = 'k'")), QStringLiteral("v"));
}

TEST_F(CacheTest, RewriteSingletonsReplacesEveryFlagAndRecordsTheScan) {
    HashCache cache(db_);
    for (const QString& p : {A, B}) cache.set(p, photo_entry());
    cache.mark_singletons({A});
    // The new set replaces the old one: A loses its flag, B gains one, and the path without a row
    // is passed over without making the call fail.
    EXPECT_TRUE(cache.rewrite_singletons({B, QStringLiteral("/photos/no-row.jpg")}, QStringLiteral("sig-1"),
                                         QStringLiteral("90")));
    EXPECT_EQ(cache.singleton_paths(), QSet<QString>{B});
    // An empty set is a valid scan result: it clears all flags and still records its signature and
    // similarity.
    EXPECT_TRUE(cache.rewrite_singletons({}, QStringLiteral("sig-2"), QStringLiteral("85.5")));
    EXPECT_TRUE(cache.singleton_paths().isEmpty());
    Connection c = raw();   // committed
    const auto meta = [&](const char* key) {
        return plx_store::as_text(c.query_value("SELECT v FROM meta WHERE k = ?", QString::fromLatin1(key)));
    };
    EXPECT_EQ(meta(SINGLETON_SIG_KEY), QStringLiteral("sig-2"));
    EXPECT_EQ(meta(SINGLETON_SIM_KEY), QStringLiteral("85.5"));

    cache.mark_singletons({A});
    cache.clear_singletons();
    EXPECT_TRUE(cache.singleton_paths().isEmpty());
}

TEST_F(CacheTest, AFailedSingletonRewriteLeavesNoSignatureToTrust) {
    HashCache cache(db_);
    cache.set(A, photo_entry());
    // A successful rewrite first, so there is an older signature that the failing one must remove.
    // It also commits, which lets the other connection add the trigger.
    ASSERT_TRUE(cache.rewrite_singletons({A}, QStringLiteral("sig"), QStringLiteral("90")));
    // ABORT undoes the failing statement but leaves the transaction open, so the cache can still
    // commit the removal of the signature.
    raw().execute_script(
        "CREATE TRIGGER no_flags BEFORE UPDATE OF singleton ON files "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    EXPECT_FALSE(cache.rewrite_singletons({A}, QStringLiteral("sig-next"), QStringLiteral("90")));
    // Neither "sig" nor "sig-next" may remain. A stored signature vouches for the flags beside it,
    // and after a failed rewrite those flags match no finished scan.
    EXPECT_FALSE(cache.get_meta(QString::fromLatin1(SINGLETON_SIG_KEY)));
    EXPECT_FALSE(cache.get_meta(QString::fromLatin1(SINGLETON_SIM_KEY)));
    EXPECT_EQ(plx_store::as_int64(raw().query_value("SELECT count(*) FROM meta")), 0);   // committed
    EXPECT_TRUE(cache_writes_failed());
}

// ---- Degraded mode -------------------------------------------------------------------

struct InjectedFailure {
    const char* name;
    const char* error_text;
    bool counts_as_failed_write;
    bool raises_corrupt_flag;
};

class CacheDegraded : public CacheTest, public ::testing::WithParamInterface<InjectedFailure> {};

TEST_P(CacheDegraded, AFailedWriteIsDroppedLoggedOnceAndFlaggedByItsText) {
    HashCache cache(db_);
    // Whatever the text says, SQLite reports the same trigger-constraint code for each case, so
    // the message is the one thing that tells the failures apart.
    raw().execute_script("CREATE TRIGGER fail BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, '" +
                         std::string(GetParam().error_text) + "'); END");
    cache.set(A, photo_entry());
    // The second write fails in the same way; the single warning expected below shows that repeats
    // under one tag stay silent.
    cache.set(B, photo_entry());
    EXPECT_FALSE(cache.get(A));
    EXPECT_EQ(degraded_warnings("set"), 1);
    EXPECT_EQ(log_->count(QStringLiteral("HashCache degraded (set): %1 — falling back to cache misses; re-scans "
                                         "will re-hash until this is fixed")
                              .arg(QLatin1String(GetParam().error_text))),
              1);
    EXPECT_EQ(cache_writes_failed(), GetParam().counts_as_failed_write);
    // The first failure's words are kept for the user.
    EXPECT_EQ(cache_write_failure(),
              GetParam().counts_as_failed_write ? QLatin1String(GetParam().error_text) : QLatin1String(""));
    // The flag is a file beside the database that holds the error text. It appears only for
    // messages that point to a damaged file, not for a full disk.
    const QString flag = db_ + QLatin1String(CORRUPT_FLAG_SUFFIX);
    EXPECT_EQ(QFileInfo::exists(flag), GetParam().raises_corrupt_flag);
    if (GetParam().raises_corrupt_flag) {
        EXPECT_EQ(QString::fromUtf8(plx_test::TempTree::read(flag)), QLatin1String(GetParam().error_text));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(flag).constData(), &st), 0);
        // The mask removes the file-type bits from st_mode, leaving read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The store stays usable: a write that does not fail lands.
    cache.commit();   // lets the other connection change the schema
    raw().execute_script("DROP TRIGGER fail");
    cache.set(A, photo_entry());
    EXPECT_TRUE(cache.get(A));
}

// A locked or busy store is passing contention, so it sets neither flag. A full disk is a failed
// write but no damage. The upper-case entry shows that matching ignores case.
const InjectedFailure INJECTED_FAILURES[] = {
    {"malformed_image", "database disk image is malformed", true, true},
    {"not_a_database", "file is not a database", true, true},
    {"corruption_upper_case", "DATABASE CORRUPTION at page 7", true, true},
    {"malformed_schema", "malformed database schema (files)", true, true},
    {"locked", "database is locked", false, false},
    {"busy", "the store is busy", false, false},
    {"disk_full", "database or disk is full", true, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, CacheDegraded, ::testing::ValuesIn(INJECTED_FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheTest, ReadAndPruneFailuresNeverCountAsFailedWrites) {
    HashCache cache(db_);
    // With the table gone, each query on it fails, while the connection itself stays open.
    raw().execute_script("DROP TABLE files");
    EXPECT_FALSE(cache.get(A));
    EXPECT_TRUE(cache.get_many({A}).empty());
    EXPECT_EQ(cache.count_paths({A}), 0);
    EXPECT_EQ(cache.row_count(), 0);
    EXPECT_TRUE(cache.singleton_paths().isEmpty());
    EXPECT_EQ(cache.prune_missing(), 0);
    EXPECT_FALSE(cache_writes_failed());
    // The tags are the cache's own words for its operations: row_count, for instance, warns under
    // "len".
    for (const char* tag : {"get", "get_many", "count_paths", "len", "singleton_paths", "prune"})
        EXPECT_EQ(degraded_warnings(tag), 1) << tag;
    EXPECT_FALSE(QFileInfo::exists(db_ + QLatin1String(CORRUPT_FLAG_SUFFIX)));
}

TEST_F(CacheTest, OneRegistryOfWarnedTagsForTheProcess) {
    // A tag already warned by another store (or another HashCache) is not warned again.
    ASSERT_TRUE(db_warn_first(QStringLiteral("len")));
    HashCache cache(db_);
    raw().execute_script("DROP TABLE files");
    EXPECT_EQ(cache.row_count(), 0);
    EXPECT_EQ(degraded_warnings("len"), 0);
}

TEST_F(CacheTest, EveryOperationOfAClosedStoreGivesItsFailureValue) {
    HashCache cache(db_);
    // This write is still pending when close() is called and must be committed by it, as the count
    // after reopening shows.
    cache.set(A, photo_entry());
    cache.close();
    EXPECT_FALSE(cache.get(A));
    EXPECT_TRUE(cache.get_many({A}).empty());
    EXPECT_EQ(cache.count_paths({A}), 0);
    EXPECT_EQ(cache.row_count(), 0);
    EXPECT_FALSE(cache.get_meta(QStringLiteral("k")));
    EXPECT_FALSE(cache.get_media_sig(A, 1, 1.0, QStringLiteral("gps")));
    EXPECT_FALSE(cache.rewrite_singletons({A}, QStringLiteral("s"), QStringLiteral("90")));
    EXPECT_TRUE(cache.singleton_paths().isEmpty());
    EXPECT_EQ(cache.prune_missing(), 0);
    // The calls without a return value must drop their work quietly, and a second close must do no
    // harm.
    cache.set(B, photo_entry());
    cache.set_meta(QStringLiteral("k"), QStringLiteral("v"));
    cache.set_media_sig(A, 1, 1.0, QStringLiteral("gps"), "x");
    const std::vector<Md5Item> items = {{A, 1, 1.0, digest_of('\x05')}};
    cache.store_md5s(items);
    cache.mark_singletons({A});
    cache.clear_singletons();
    cache.commit();
    cache.close();
    HashCache reopened(db_);
    EXPECT_EQ(reopened.row_count(), 1);   // what was stored before closing, and nothing after
}

TEST_F(CacheTest, OpeningFailuresRaise) {
    // A folder cannot be opened as a database. The constructor has to throw, since without a
    // connection there is no store to fall back to.
    const QString folder = tree_.mkdir(QStringLiteral("not-a-file.db"));
    EXPECT_THROW(HashCache{folder}, plx_store::DbError);
}
