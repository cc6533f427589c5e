/*
 * Checks how duplicate sets are turned into statements about folders: how a path is split into
 * folder and name, how files are counted per folder, which folder pairs mirror each other, and
 * which folders are mostly covered by copies elsewhere. The helpers build sets from paths alone,
 * as nothing here depends on hashes or on files on disk. Two tables of cases carry most of the
 * rules, with totals per folder given by hand so that a case can sit right beside a limit.
 */
#include "engine/grouping/folder_copies.h"

#include <gtest/gtest.h>

#include <utility>

using namespace plx_grouping;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

PhotoSet set_of(std::initializer_list<QString> paths) {
    PhotoList members;
    for (const QString& p : paths) members.push_back(plx_models::make_photo({.path = p, .size = 1}));
    return PhotoSet::plain(std::move(members));
}

// `n` sets, each one file in folder `a` and its copy in folder `b`.
ScanResult mirrored(const QString& a, const QString& b, int n, int first = 0) {
    ScanResult out;
    for (int i = first; i < first + n; ++i) {
        // `first` shifts the file names, so that joined lists don't name the same file twice in a
        // folder they share.
        const QString name = QStringLiteral("/f%1.jpg").arg(i);
        out.push_back(set_of({a + name, b + name}));
    }
    return out;
}

// Keeps x before y. The cases about ties rely on this, since the folder pair counted first wins
// among equals.
ScanResult operator+(ScanResult x, const ScanResult& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
}

// One set with a member in each of `folders` folders.
PhotoSet spread(int folders) {
    // No two members share a folder, so a set over n folders touches n(n − 1)/2 folder pairs.
    PhotoList members;
    for (int i = 0; i < folders; ++i)
        members.push_back(plx_models::make_photo({.path = QStringLiteral("/s/d%1/x.jpg").arg(i), .size = 1}));
    return PhotoSet::plain(std::move(members));
}

const QString A = QStringLiteral("/lib/a"), B = QStringLiteral("/lib/b");

}  // namespace

TEST(FolderOf, SplitsAtTheLastSeparator) {
    // A file at the root keeps the slash as its folder, and a path without any separator gives an
    // empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"/lib/a/x.jpg", "/lib/a"},
        {"/x.jpg", "/"},
        {"//x.jpg", "//"},
        {"/lib/a//x.jpg", "/lib/a"},
        {"x.jpg", ""},
        {"/lib/p.zip>sub/x.jpg", "/lib/p.zip>sub"},   // a member's folder inside its archive
        {"/lib/p.zip>x.jpg", "/lib"},                 // a member at the archive's top
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(folder_of(QString::fromUtf8(path)), QString::fromUtf8(folder)) << path;
}

TEST(CountFolderTotals, CountsEveryFileOnceWhateverTheOrder) {
    // Runs of one folder, a folder met again later, a sub folder, a doubled
    // separator, a root file and a missing record: the same counts as
    // splitting every path.
    const char* paths[] = {"/a/1.jpg", "/a/2.jpg", "/a/sub/3.jpg", "/a/4.jpg", "/b/1.jpg", "/a/5.jpg",
                           "/a//6.jpg", "/x.jpg",  "/ab/1.jpg",    "/a/7.jpg", "rel.jpg"};
    PhotoList files;
    FolderTotals expected;
    for (const char* p : paths) {
        files.push_back(plx_models::make_photo({.path = QString::fromUtf8(p), .size = 1}));
        ++expected[folder_of(QString::fromUtf8(p))];
        // Puts the missing record in the middle of a run. The size is 4 just once, as it goes on
        // to 5 right here, and `expected` gets no count for it.
        if (files.size() == 4) files.push_back(nullptr);
    }
    EXPECT_EQ(count_folder_totals(files), expected);
    // Files 1, 2, 4, 5, 6 and 7. The one in /a/sub and the one in /ab, which merely begins with
    // the same letters, are not among them.
    EXPECT_EQ(expected.value(QStringLiteral("/a")), 6);
    EXPECT_TRUE(count_folder_totals({}).isEmpty());
}

struct CopyCase {
    const char* name;
    ScanResult groups;
    std::optional<FolderTotals> totals;
    std::vector<FolderPair> expected;
};

class DetectFolderCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(DetectFolderCopies, ReportsMirroredPairs) {
    const CopyCase& c = GetParam();
    // Missing totals are passed as a null pointer. The comparison covers the order of the pairs as
    // well as their counts.
    EXPECT_EQ(_detect_folder_copies(c.groups, c.totals ? &*c.totals : nullptr), c.expected);
}

const QString C = QStringLiteral("/lib/c"), D = QStringLiteral("/lib/d");
// Built from A and B, so it has to stand below them: globals in one file are set up in the order
// they are written.
const FolderTotals FIVE_EACH = {{A, 5}, {B, 5}};

// Two limits apply. Three shared sets are too few even at 3 of 5, and four are enough when they
// are a large part of the smaller folder: 4 of 5 passes, 4 of 10 does not. In the letter case
// example, 2 + 2 sets would reach four if /lib/b and /LIB/B were taken as one folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectFolderCopies,
    ::testing::Values(
        CopyCase{"four_of_five_shared", mirrored(A, B, 4), FIVE_EACH, {{A, B, 4}}},
        CopyCase{"three_of_five_shared", mirrored(A, B, 3), FIVE_EACH, {}},
        CopyCase{"four_of_ten_is_too_few", mirrored(A, B, 4), FolderTotals{{A, 10}, {B, 10}}, {}},
        CopyCase{"the_smaller_total_decides", mirrored(A, B, 4), FolderTotals{{A, 10}, {B, 5}}, {{A, B, 4}}},
        CopyCase{"without_totals_the_count_decides", mirrored(A, B, 4), std::nullopt, {{A, B, 4}}},
        CopyCase{"three_without_totals", mirrored(A, B, 3), std::nullopt, {}},
        CopyCase{"a_folder_without_total", mirrored(A, B, 4), FolderTotals{{A, 100}}, {{A, B, 4}}},
        CopyCase{"a_total_of_zero_keeps_nothing", mirrored(A, B, 4), FolderTotals{{A, 0}, {B, 5}}, {}},
        CopyCase{"folder_b_sorts_first", mirrored(B, A, 4), std::nullopt, {{A, B, 4}}},
        CopyCase{"sets_within_one_folder_add_nothing",
                 {set_of({A + "/1.jpg", A + "/2.jpg"}), set_of({A + "/3.jpg", A + "/4.jpg"}),
                  set_of({A + "/5.jpg", A + "/6.jpg"}), set_of({A + "/7.jpg", A + "/8.jpg"})},
                 std::nullopt,
                 {}},
        // Largest first; C-D is counted before A-B and keeps its place among equals.
        CopyCase{"by_count_then_first_counted", mirrored(C, D, 4) + mirrored(A, B, 6) + mirrored(A, C, 4),
                 std::nullopt,
                 {{A, B, 6}, {C, D, 4}, {A, C, 4}}},
        CopyCase{"letter_case_makes_two_folders", mirrored(A, B, 2) + mirrored(A, "/LIB/B", 2), std::nullopt, {}},
        // Three files in A, B and C: each pair of folders shares the set once.
        CopyCase{"one_set_counts_each_pair_once",
                 ScanResult(4, set_of({A + "/x.jpg", A + "/y.jpg", B + "/x.jpg", C + "/x.jpg"})),
                 std::nullopt,
                 {{A, B, 4}, {A, C, 4}, {B, C, 4}}},
        CopyCase{"spread_over_201_folders_is_ignored", ScanResult(5, spread(201)), std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectFolderCopies, TwoHundredFoldersStillCount) {
    // Four equal sets give each folder pair a count of 4, just enough to be reported, so all 200 ·
    // 199 / 2 = 19,900 pairs appear. One folder more and such sets are ignored.
    const auto pairs = _detect_folder_copies(ScanResult(4, spread(200)));
    EXPECT_EQ(pairs.size(), std::size_t(200 * 199 / 2));
}

struct CoverCase {
    const char* name;
    ScanResult groups;
    FolderTotals totals;
    // (folder, partner, covered, total, ratio) per reported folder, in order.
    std::vector<std::tuple<QString, QString, std::int64_t, std::int64_t, double>> expected;
};

class FolderContainment : public ::testing::TestWithParam<CoverCase> {};

TEST_P(FolderContainment, ReportsMostlyDuplicatedFolders) {
    const CoverCase& c = GetParam();
    const auto got = _folder_containment(c.groups, &c.totals);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& [folder, partner, covered, total, ratio] = c.expected[i];
        EXPECT_EQ(got[i].folder, folder) << i;
        EXPECT_EQ(got[i].partner, partner) << i;
        EXPECT_EQ(got[i].covered, covered) << i;
        EXPECT_EQ(got[i].total, total) << i;
        EXPECT_DOUBLE_EQ(got[i].ratio, ratio) << i;
        // Ties the number to the list: `covered` has to be the count of the paths handed out.
        EXPECT_EQ(got[i].covered_paths.size(), covered) << i;
    }
}

// 6 of 10 is reported and 5 of 10 is not. More covered files than the total raise the total: 8 of
// 6 becomes 8 of 8. In the last case B has 6 + 6 of 12 and D has 9 of 9, both 1.0, so B's larger
// total puts it first. A follows with 6 of 8, and C drops out with 6 + 9 = 15 of 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderContainment,
    ::testing::Values(
        CoverCase{"six_of_ten", mirrored(A, B, 6), {{A, 10}, {B, 60}}, {{A, B, 6, 10, 0.6}}},
        CoverCase{"five_of_ten", mirrored(A, B, 5), {{A, 10}, {B, 60}}, {}},
        CoverCase{"a_folder_of_five_never", mirrored(A, B, 5), {{A, 5}, {B, 600}}, {}},
        CoverCase{"covered_above_total_is_whole", mirrored(A, B, 8), {{A, 6}, {B, 600}}, {{A, B, 8, 8, 1.0}}},
        CoverCase{"no_total_no_entry", mirrored(A, B, 8), {{B, 600}}, {}},
        CoverCase{"same_folder_sets_cover_nothing",
                  ScanResult(8, set_of({A + "/1.jpg", A + "/2.jpg"})),
                  {{A, 6}},
                  {}},
        CoverCase{"spread_over_201_folders_is_ignored", ScanResult(3, spread(201)), {{"/s/d0", 6}}, {}},
        // Ratio first, then the larger total; B's partners tie, A came first.
        CoverCase{"order_and_partner",
                  mirrored(A, B, 6) + mirrored(C, B, 6, 100) + mirrored(D, C, 9, 200),
                  {{A, 8}, {B, 12}, {C, 30}, {D, 9}},
                  {{B, A, 12, 12, 1.0}, {D, C, 9, 9, 1.0}, {A, B, 6, 8, 0.75}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Coverage is a share of a folder's total, so without totals there is nothing to report, unlike
// the folder pairs, which fall back on the count.
TEST(FolderContainment, WithoutTotalsNothing) {
    EXPECT_TRUE(_folder_containment(mirrored(A, B, 10), nullptr).empty());
    const FolderTotals none;
    EXPECT_TRUE(_folder_containment(mirrored(A, B, 10), &none).empty());
}

TEST(FolderContainment, CoveredPathsAreDistinctInFirstMetOrder) {
    // A path listed in two sets is one covered file.
    const ScanResult groups = {set_of({A + "/1.jpg", B + "/1.jpg"}), set_of({A + "/1.jpg", C + "/1.jpg"}),
                               set_of({A + "/2.jpg", B + "/2.jpg"})};
    const FolderTotals totals = {{A, 6}};
    const FolderTotals loose = {{A, 2}};
    EXPECT_TRUE(_folder_containment(groups, &totals).empty());   // 2 of 6
    // The same two files now make up 2 of 2. The last argument has to be lowered for a folder this
    // small, as a default call leaves out even a fully covered folder of five.
    const auto got = _folder_containment(groups, &loose, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].covered_paths, QStringList({A + "/1.jpg", A + "/2.jpg"}));
    EXPECT_EQ(got[0].partner, B);   // B 2, C 1
}
