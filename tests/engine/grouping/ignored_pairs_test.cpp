// The ignored-pairs store at its one path in the suite's data home, and the
// filter over it.

#include "engine/grouping/ignored_pairs.h"

#include "core/data_home.h"
#include "store/store_connection.h"
#include "store/store_state.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {

using namespace plx_grouping;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::TempTree;

// Every file of a store beside its database: key, lock, journals.
void remove_store_files(const QString& db) {
    // The wildcard also matches the bare name, so the database itself goes too. Any other file
    // whose name starts the same way would be removed with it.
    QDir home(QFileInfo(db).absolutePath());
    const QString base = QFileInfo(db).fileName();
    for (const QString& name : home.entryList({base + u'*'}, QDir::Files | QDir::Hidden)) QFile::remove(home.filePath(name));
}

// Each test starts and ends with no store files and no remembered state. Cleaning on both sides
// keeps leftovers of a run that broke off from reaching the first test.
class IgnoredPairsTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        // Store state and the migration flag live as long as the process, so they are reset along
        // with the files; otherwise a test would meet what an earlier one had remembered about a
        // store that is gone. The hash cache is removed as well because pairs can be carried over
        // from it.
        plx_cache::detail::reset_store_state_for_tests();
        detail::reset_migration_flag_for_tests();
        ASSERT_TRUE(plx_const::ensure_data_home());
        remove_store_files(plx_const::IGNORE_DB_PATH());
        remove_store_files(plx_const::CACHE_DB_PATH());
    }
    // Reads strictly, so an unreadable store throws here instead of passing for an empty one. The
    // map orders rows by pair, which makes comparisons independent of the listing order; a missing
    // value stands for an unknown time.
    static std::map<IgnoredPair, std::optional<std::int64_t>> rows() {
        std::map<IgnoredPair, std::optional<std::int64_t>> out;
        for (const IgnoredPairRow& r : _ignore_pairs_load_meta(1'000'000, {}, true)) out[{r.a, r.b}] = r.ts;
        return out;
    }
    static void set_all_ts(std::int64_t ts) { _ignore_pairs_con().execute("UPDATE ignore_pairs SET ts = ?", ts); }
};

// Only the path matters to the filter; the size is the same for each photo.
plx_models::PhotoPtr photo(const QString& path) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = 10;
    return plx_models::make_photo(std::move(f));
}

PhotoSet plain(std::initializer_list<const char*> paths) {
    PhotoList members;
    for (const char* p : paths) members.push_back(photo(QString::fromUtf8(p)));
    return PhotoSet::plain(std::move(members));
}

QStringList paths_of(const PhotoSet& s) {
    QStringList out;
    for (const auto& p : s) out << p->path;
    return out;
}

TEST_F(IgnoredPairsTest, AddFormsEveryPairOnceAndKeepsTheFirstTime) {
    const QStringList four = {"/p/d.jpg", "/p/b.jpg", "/p/a.jpg", "/p/c.jpg", "/p/a.jpg"};
    // Five entries hold four different paths, since a.jpg comes twice, and four paths form 4 × 3 /
    // 2 = 6 pairs.
    EXPECT_EQ(_ignore_pairs_add(four), 6);
    // Moves the times to a value the clock would not give, so that a second add that overwrote
    // them would show.
    set_all_ts(1000);
    EXPECT_EQ(_ignore_pairs_add(four), 6) << "pairs already stored still count";
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 6u);
    for (const auto& [pair, ts] : stored) {
        EXPECT_LT(pair.first, pair.second) << "the smaller path comes first";
        EXPECT_EQ(ts, 1000) << "a pair stored again keeps its first time";
    }
    EXPECT_EQ(_ignore_pairs_add({"/p/x.jpg"}), 0);
    // A path is not paired with itself, so one path, given once or twice, adds nothing.
    EXPECT_EQ(_ignore_pairs_add({"/p/x.jpg", "/p/x.jpg"}), 0);
    EXPECT_EQ(_ignore_pairs_count(), 6);

    // Code-point order: U+1F600 (a surrogate pair in UTF-16) sorts after U+FF01.
    const QString emoji = QString::fromUtf8("/p/\xF0\x9F\x98\x80.jpg"), wide = QString::fromUtf8("/p/\xEF\xBC\x81.jpg");
    // The first unit of the emoji, 0xD83D, is less than 0xFF01, so comparing UTF-16 units would
    // store this pair the other way round and the lookup below would miss it.
    EXPECT_EQ(_ignore_pairs_add({emoji, wide}), 1);
    EXPECT_TRUE(rows().contains({wide, emoji}));
}

TEST_F(IgnoredPairsTest, RemoveTakesEitherOrderAndClearCountsFirst) {
    _ignore_pairs_add({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    // The first pair is given in reverse and still finds the stored (a, b). The second was not
    // stored, so it adds nothing to the count: of three pairs one goes and two stay.
    const std::vector<IgnoredPair> gone = {{"/p/b.jpg", "/p/a.jpg"}, {"/p/a.jpg", "/p/z.jpg"}};
    EXPECT_EQ(_ignore_pairs_remove(gone, true), 1);
    EXPECT_EQ(_ignore_pairs_count(true), 2);
    EXPECT_EQ(_ignore_pairs_clear(), 2);
    EXPECT_EQ(_ignore_pairs_count(true), 0);
    EXPECT_EQ(_ignore_pairs_clear(), 0);
}

TEST_F(IgnoredPairsTest, ListingMatchesTheNeedleLiterallyNewestFirst) {
    plx_store::Connection con = _ignore_pairs_con();
    // Rows go in by SQL because adding pairs through the interface does not let the caller choose
    // their times. One time is null, to show that unknown times are listed last.
    const std::pair<const char*, std::optional<std::int64_t>> stored[] = {
        {"/p/100%.jpg", 10}, {"/p/a_b.jpg", 30}, {"/p/axb.jpg", 25},
        {"/p/back\\slash.jpg", std::nullopt}, {"/p/backslash.jpg", 5}, {"/q/Mixed.JPG", 20}};
    int n = 0;
    // The second path is /r/1, /r/2 and so on. It contains none of the non-empty needles, so a hit
    // can come from the first path alone.
    for (const auto& [a, ts] : stored)
        con.execute("INSERT INTO ignore_pairs VALUES (?, ?, ?)", QString::fromUtf8(a), QStringLiteral("/r/%1").arg(++n), ts);

    const auto firsts = [](const std::vector<IgnoredPairRow>& rows) {
        QStringList out;
        for (const auto& r : rows) out << r.a;
        return out;
    };
    struct Case {
        const char* needle;
        QStringList want;
    };
    // In SQL LIKE, % and _ are wildcards: unescaped, "%" would return all six rows and "a_b" would
    // return axb too. The empty needle lists everything, by times 30, 25, 20, 10, 5 and then the
    // unknown one.
    const Case cases[] = {
        {"", {"/p/a_b.jpg", "/p/axb.jpg", "/q/Mixed.JPG", "/p/100%.jpg", "/p/backslash.jpg", "/p/back\\slash.jpg"}},
        {"  0%  ", {"/p/100%.jpg"}},          // trimmed
        {"%", {"/p/100%.jpg"}},               // no wildcard
        {"a_b", {"/p/a_b.jpg"}},              // no wildcard: "axb" stays out
        {"k\\s", {"/p/back\\slash.jpg"}},     // no escape: "backslash" stays out
        {"mixed.jpg", {"/q/Mixed.JPG"}},      // ASCII letters without regard to case
        {"nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firsts(_ignore_pairs_load_meta(IGNORE_PAIRS_LIST_MAX, QString::fromUtf8(c.needle), true)), c.want)
            << "needle " << c.needle;
    // The limit applies after sorting, so two rows are the two newest, with times 30 and 25.
    EXPECT_EQ(firsts(_ignore_pairs_load_meta(2)), (QStringList{"/p/a_b.jpg", "/p/axb.jpg"}));
}

TEST_F(IgnoredPairsTest, RepointFollowsRenamesAndKeepsTimes) {
    _ignore_pairs_add({"/p/a.jpg", "/p/m.jpg"});
    _ignore_pairs_add({"/p/b.jpg", "/p/z.jpg"});
    _ignore_pairs_add({"/p/y.jpg", "/p/z.jpg"});
    plx_store::Connection con = _ignore_pairs_con();
    // Two of the three pairs get times of their own, so that after the renames it can be told
    // which row survived and whether its time came along.
    con.execute("UPDATE ignore_pairs SET ts = 5 WHERE a = '/p/a.jpg'");
    con.execute("UPDATE ignore_pairs SET ts = 7 WHERE a = '/p/y.jpg'");

    // A path renamed to itself and an empty old path are both skipped, so no row is touched or
    // counted.
    EXPECT_EQ(_ignore_pairs_repoint({{"/p/m.jpg", "/p/m.jpg"}, {"", "/p/q.jpg"}}), 0) << "nothing to do";
    // a → zz reorders the pair; b → y collides with (y, z), which stays as it was.
    EXPECT_EQ(_ignore_pairs_repoint({{"/p/a.jpg", "/p/zz.jpg"}, {"/p/b.jpg", "/p/y.jpg"}}), 2);
    const auto stored = rows();
    const std::map<IgnoredPair, std::optional<std::int64_t>> want = {
        {{"/p/m.jpg", "/p/zz.jpg"}, 5}, {{"/p/y.jpg", "/p/z.jpg"}, 7}};
    EXPECT_EQ(stored, want);

    // More old paths than one statement may bind.
    QHash<QString, QString> many;
    for (int i = 0; i < 1500; ++i) many.insert(QStringLiteral("/old/%1").arg(i), QStringLiteral("/new/%1").arg(i));
    many.insert(QStringLiteral("/p/z.jpg"), QStringLiteral("/p/z2.jpg"));
    // None of the 1,500 /old paths is stored, so the result counts the one row changed, not the
    // renames asked for. The entry that matters still has to be found among them.
    EXPECT_EQ(_ignore_pairs_repoint(many), 1);
    EXPECT_TRUE(rows().contains({"/p/y.jpg", "/p/z2.jpg"}));
}

TEST_F(IgnoredPairsTest, PruneDropsOnlyPairsWhoseFilesAreBothGone) {
    TempTree tree;
    const QString kept = tree.write("kept.jpg", "x");
    const QString archive = tree.write("album.zip", "not really a zip, but it exists");
    // The folder is not created, so paths below it do not exist.
    const QString gone_dir = tree.path("gone");
    _ignore_pairs_add({gone_dir + "/a.jpg", gone_dir + "/b.jpg"});                        // both gone
    _ignore_pairs_add({gone_dir + "/c.jpg", kept});                                        // one survives
    // The part before ">" is the archive on disk and the part after it a name inside. Pruning
    // looks for the archive alone, which is why a file that is no real zip is enough to keep the
    // pair.
    _ignore_pairs_add({archive + ">x.jpg", archive + ">y.jpg"});                           // archive is there
    _ignore_pairs_add({gone_dir + "/old.zip>x.jpg", gone_dir + "/old.zip>y.jpg"});         // archive gone
    // A path below a regular file fails with ENOTDIR instead of ENOENT. Both have to mean that the
    // file is gone, or this pair would stay and the count would be 2.
    _ignore_pairs_add({kept + "/not-a-folder.jpg", gone_dir + "/d.jpg"});                  // ENOTDIR counts
    EXPECT_EQ(_ignore_pairs_prune_missing(), 3);
    const auto stored = rows();
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.contains(IgnoredPair{gone_dir + "/c.jpg", kept}));
    EXPECT_TRUE(stored.contains(IgnoredPair{archive + ">x.jpg", archive + ">y.jpg"}));
}

TEST_F(IgnoredPairsTest, PruneStopsAfterTheBatchThatSpendsTheBudgetOrReachesTheCap) {
    plx_store::Connection con = _ignore_pairs_con();
    // One transaction for the 50 rows, which saves a commit for each insert.
    con.execute_script("BEGIN");
    for (int i = 0; i < 50; ++i)
        con.execute("INSERT INTO ignore_pairs VALUES (?, ?, 1)", QStringLiteral("/gone/a%1").arg(i, 3, 10, QChar(u'0')),
                    QStringLiteral("/gone/b%1").arg(i));
    con.execute_script("COMMIT");

    // Held by a shared pointer so that copies of the clock function go on advancing the same time;
    // a captured value would start again in each copy.
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    detail::PruneLimits by_time;
    by_time.batch = 10;
    by_time.budget_s = 2.5;
    // Every reading of the clock moves it one second: the start, then once per batch.
    by_time.clock = [t] { return *t += std::chrono::seconds(1); };
    EXPECT_EQ(detail::prune_missing(by_time), 30) << "checked after 10, 20 and 30 rows: 1, 2, then 3 s > 2.5 s";

    detail::PruneLimits by_cap;
    by_cap.batch = 7;
    by_cap.max_gone = 10;
    EXPECT_EQ(detail::prune_missing(by_cap), 14) << "the cap is looked at after each batch of 7";
    // Of 50 rows, 30 went by time and 14 by the cap. Each call goes on with what the one before
    // left.
    EXPECT_EQ(_ignore_pairs_count(), 6);
}

// The sets go in as they are and the expected result is full paths, in the order of sets and of
// members within them.
struct FilterCase {
    const char* name;
    std::vector<IgnoredPair> pairs;
    ScanResult in;
    std::vector<QStringList> want;
};

class FilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterCases, TakesIgnoredPairsApart) {
    const FilterCase& c = GetParam();
    // Takes the pairs as an argument, so these cases need no store and no fixture to clean one.
    const ScanResult out = filter_ignored_groups_with(c.in, c.pairs);
    std::vector<QStringList> got;
    for (const PhotoSet& s : out) got.push_back(paths_of(s));
    EXPECT_EQ(got, c.want);
}

// Members stay together while a chain of pairs that are not ignored links them. With (a, b)
// ignored, c still links both. With (a, b) and (a, c) ignored, a has no link left and goes. In the
// split case the free pairs are (a, c) and (d, b); d comes first in the input, so its set does
// too. A part of one member is dropped. Paths are compared after doubled slashes and dot
// components are resolved, folders included.
const FilterCase FILTER_CASES[] = {
    {"chain_keeps_three", {{"/a", "/b"}}, {plain({"/a", "/b", "/c"})}, {{"/a", "/b", "/c"}}},
    {"hub_leaves", {{"/a", "/b"}, {"/a", "/c"}}, {plain({"/a", "/b", "/c"})}, {{"/b", "/c"}}},
    {"pair_disappears", {{"/a", "/b"}}, {plain({"/b", "/a"}), plain({"/c", "/d"})}, {{"/c", "/d"}}},
    {"one_free_member_links_all",
     {{"/a", "/b"}, {"/a", "/d"}, {"/c", "/b"}, {"/c", "/d"}},
     {plain({"/a", "/b", "/c", "/d", "/e"})},
     {{"/a", "/b", "/c", "/d", "/e"}}},
    {"split_in_two_by_lowest_member",
     {{"/a", "/b"}, {"/a", "/d"}, {"/c", "/b"}, {"/c", "/d"}},
     {plain({"/d", "/a", "/c", "/b"})},
     {{"/d", "/b"}, {"/a", "/c"}}},
    {"other_spelling_still_apart", {{"/x//a.jpg", "/x/./b.jpg"}}, {plain({"/x/a.jpg", "/x/b.jpg"})}, {}},
    {"dot_components_still_apart", {{"/x/a.jpg", "/x/b.jpg"}}, {plain({"/x/sub/../a.jpg", "/x/b.jpg/."})}, {}},
    {"same_names_other_folders", {{"/p/a.jpg", "/q/b.jpg"}}, {plain({"/r/a.jpg", "/s/b.jpg"})}, {{"/r/a.jpg", "/s/b.jpg"}}},
    {"set_order_kept",
     {{"/a", "/b"}},
     {plain({"/c", "/d"}), plain({"/a", "/b", "/e"}), plain({"/f", "/g"})},
     {{"/c", "/d"}, {"/a", "/b", "/e"}, {"/f", "/g"}}},
    {"nothing_stored", {}, {plain({"/a", "/b"})}, {{"/a", "/b"}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FilterCases, ::testing::ValuesIn(FILTER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IgnoredFilter, KeepsKindsAndPassesUntouchedSetsAsTheyAre) {
    const std::vector<IgnoredPair> pairs = {{"/a", "/b"}, {"/a", "/c"}};
    // Carries the ignored pair (a, b) but is a burst, which the filter lets through whole. The
    // raw+jpeg set below is also a related one, yet it is taken apart like a plain set.
    PhotoSet burst = PhotoSet::related(plain({"/a", "/b"}).members, "burst", "Burst");
    PhotoSet raw = PhotoSet::related(plain({"/a", "/b", "/c"}).members, "raw+jpeg", "RAW + JPEG");
    PhotoSet untouched = plain({"/d", "/e"});
    // Kept to compare pointers afterwards: the output has to hold the same record object, not an
    // equal one.
    const auto first_member = untouched.members.front();
    const ScanResult out = filter_ignored_groups_with({burst, raw, untouched}, pairs);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(paths_of(out[0]), (QStringList{"/a", "/b"})) << "a circumstance group passes";
    EXPECT_EQ(out[0].label, "burst");
    // a is ignored with both others and leaves; b and c go on as a set that keeps the kind, label
    // and title it came with.
    EXPECT_EQ(paths_of(out[1]), (QStringList{"/b", "/c"}));
    EXPECT_TRUE(out[1].is_related);
    EXPECT_EQ(out[1].label, "raw+jpeg");
    EXPECT_EQ(out[1].title, "RAW + JPEG");
    EXPECT_EQ(out[2].members.front(), first_member) << "records are shared, never copied";
}

TEST_F(IgnoredPairsTest, FilterReadsTheStore) {
    const ScanResult in = {plain({"/s/a.jpg", "/s/b.jpg"}), plain({"/s/c.jpg", "/s/d.jpg"})};
    // An empty store filters nothing, so the set missing further down is due to the pair added in
    // between, which is given in reverse order on purpose.
    EXPECT_EQ(_filter_ignored_groups(in).size(), 2u);
    _ignore_pairs_add({"/s/b.jpg", "/s/a.jpg"});
    const ScanResult out = _filter_ignored_groups(in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(paths_of(out[0]), (QStringList{"/s/c.jpg", "/s/d.jpg"}));
}

// The store as a session without its key, or with a damaged file, finds it.
enum class Broken { Damaged, NoKey };
// Adds the parameter through WithParamInterface because the base is already a test fixture;
// cleaning before and after is inherited.
class UnreadableStore : public IgnoredPairsTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(UnreadableStore, NothingIsWrittenAndStrictCallsRaise) {
    const QString db = plx_const::IGNORE_DB_PATH();
    // Creates the store with its key and one pair, so that there is something to damage and
    // something that a failed read could lose.
    _ignore_pairs_add({"/u/a.jpg", "/u/b.jpg"});
    if (GetParam() == Broken::NoKey) {
        ASSERT_TRUE(QFile::remove(plx_cache::cache_key_path(db)));
    } else {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Overwrites the file from its start with as many pattern bytes as it had, so the length
        // stays the same and no part of the header survives. The file is closed at the end of this
        // block, before it is read back below.
        f.seek(0);
        f.write(plx_test::patterned_bytes(f.size(), 7));
    }
    // Without this the process would go on with what it remembers of the store from the add above,
    // and would not meet the damage or the missing key.
    plx_cache::detail::reset_store_state_for_tests();
    const QByteArray before = TempTree::read(db);
    // The opener mints a key file beside a store that has none (its own
    // rule); nothing else may appear.
    const auto files = [] {
        QStringList names = QDir(plx_const::HOME_DIR()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QFileInfo(plx_cache::cache_key_path(plx_const::IGNORE_DB_PATH())).fileName());
        return names;
    };
    const QStringList files_before = files();

    const ScanResult in = {plain({"/u/a.jpg", "/u/b.jpg"})};
    // The pair in this set is the one stored, so a readable store would have removed it. When the
    // store cannot be read, the set is shown, not hidden.
    EXPECT_EQ(_filter_ignored_groups(in).size(), 1u) << "the filter lets every set through";
    EXPECT_TRUE(_ignore_pairs_load().empty());
    EXPECT_TRUE(_ignore_pairs_load_meta().empty());
    EXPECT_EQ(_ignore_pairs_count(), 0);
    // The same reads and the removal in strict mode raise, which lets a caller tell an unreadable
    // store from an empty one. The calls without that flag report 0 or nothing.
    EXPECT_THROW(_ignore_pairs_load_meta(10, {}, true), plx_store::DbError);
    EXPECT_THROW(_ignore_pairs_count(true), plx_store::DbError);
    const std::vector<IgnoredPair> one = {{"/u/a.jpg", "/u/b.jpg"}};
    EXPECT_THROW(_ignore_pairs_remove(one, true), plx_store::DbError);
    EXPECT_EQ(_ignore_pairs_add({"/u/c.jpg", "/u/d.jpg"}), 0);
    EXPECT_EQ(_ignore_pairs_clear(), 0);
    EXPECT_EQ(_ignore_pairs_prune_missing(), 0);
    EXPECT_EQ(_ignore_pairs_repoint({{"/u/a.jpg", "/u/z.jpg"}}), 0);

    // The writes above returned 0, but a result alone would not show a store that was emptied or
    // created anew, so the bytes are compared too.
    EXPECT_EQ(TempTree::read(db), before) << "the file is untouched";
    EXPECT_EQ(files(), files_before);
}
INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableStore, ::testing::Values(Broken::Damaged, Broken::NoKey),
                         [](const auto& info) { return std::string(info.param == Broken::NoKey ? "NoKey" : "Damaged"); });

TEST_F(IgnoredPairsTest, PairsLeftInTheHashCacheAreCarriedOverOnce) {
    {
        // The inner block closes this connection before the first open of the ignore store, which
        // reads the table and removes it. The table has no time column, and its second row holds
        // the larger path first.
        plx_store::Connection cache = plx_cache::cache_connect(plx_const::CACHE_DB_PATH());
        cache.execute_script("CREATE TABLE ignore_pairs (a TEXT, b TEXT, PRIMARY KEY (a, b));"
                             "INSERT INTO ignore_pairs VALUES ('/m/a.jpg', '/m/b.jpg');"
                             "INSERT INTO ignore_pairs VALUES ('/m/d.jpg', '/m/c.jpg');");
    }
    _ignore_pairs_add({"/m/a.jpg", "/m/b.jpg"});   // the first open carries them
    // (d, c) arrives as (c, d), so carried rows are put in order too. The add names (a, b), which
    // was carried first, so its time stays unknown.
    const auto stored = rows();
    const std::map<IgnoredPair, std::optional<std::int64_t>> want = {{{"/m/a.jpg", "/m/b.jpg"}, std::nullopt},
                                                                     {{"/m/c.jpg", "/m/d.jpg"}, std::nullopt}};
    EXPECT_EQ(stored, want) << "times stay unknown; a carried pair keeps its place over a new add";
    plx_store::Connection cache = plx_cache::cache_connect(plx_const::CACHE_DB_PATH());
    EXPECT_EQ(plx_store::as_int64(cache.query_value("SELECT count(*) FROM sqlite_master WHERE name = 'ignore_pairs'")), 0)
        << "the old table leaves the hash cache";

    // Attempted once per process: a table that comes back later stays.
    cache.execute_script("CREATE TABLE ignore_pairs (a TEXT, b TEXT, ts INTEGER);"
                         "INSERT INTO ignore_pairs VALUES ('/m/e.jpg', '/m/f.jpg', 9);");
    // The new table is left alone while the flag is set, so the count stays at 2. After the reset
    // the next open carries the third pair, and since this table has a time column, the 9 comes
    // along.
    EXPECT_EQ(_ignore_pairs_count(), 2);
    detail::reset_migration_flag_for_tests();
    EXPECT_EQ(_ignore_pairs_count(), 3);
    EXPECT_EQ(rows().at({"/m/e.jpg", "/m/f.jpg"}), 9);
}

}  // namespace
