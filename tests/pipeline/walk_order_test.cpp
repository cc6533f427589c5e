// The per-name tests of the folder walk: each name below is decided by
// exactly one test, the first that applies, although later tests would
// decide it otherwise (a litter file of an unknown kind is junk, not an
// "all types" file; a big file above the size cap is junk and not scanned).

#include "pipeline/folder_walk.h"

#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

using plx_workers::ScanOptions;
using plx_workers::WalkResult;

// Silent means that the name is in neither list and raises no counter, so a case fails if the walk
// reports it in some other way.
enum class Outcome { Found, Silent, Junk, FoundAndJunk, AppleDouble, Sidecar, Failure };

struct OrderCase {
    const char* label;
    QString name;
    int size;
    Outcome outcome;
    const char* detail = "";   // junk kind, or failure reason
    // Applied on top of permissive(), so a row shows the one option that moves the decision.
    std::function<void(ScanOptions&)> tweak = {};
    // Runs after the named file is written and before the walk, so it can add neighbours or change
    // the file's time.
    std::function<void(plx_test::TempTree&, const QString& root)> setup = {};
};

// Carries this process's id and the current time, so the temporary belongs to a live process and
// the walk must leave it in place. The result is stored in the table once; a second call could
// give a different second and so a different name.
QString link_temp_name() {
    return QStringLiteral(".plx_link_%1_%2_a.jpg.tmp")
        .arg(::getpid())
        .arg(QDateTime::currentSecsSinceEpoch());
}

// Every test enabled and every kind scanned: what stops a name is the first
// test that applies to it.
ScanOptions permissive(const QString& root) {
    ScanOptions o = plx_test::walk_options({root});
    o.scan_all_types = true;
    o.find_zero_byte = true;
    o.find_system_junk = true;
    o.find_partial = true;
    // The usual 10-byte file stays below this, while the 2000-byte ones count as big.
    o.big_file_bytes = 1000;
    // An empty file is also below this minimum, yet zero.jpg is expected as "zero" junk: the
    // empty-file test has to come before the size limits.
    o.min_size = 2;
    // Leaves room for big.jpg to be both junk and found; the row for huge.jpg lowers the cap to
    // 1500 to get junk alone.
    o.max_size = 1'000'000;
    // Falls in 2001, so files written by the test pass, and old.jpg, set back to 6e8 (1989), does
    // not.
    o.changed_after = 1e9;
    o.skip_globs = {QStringLiteral("*skipme*")};
    o.exclude_patterns = QStringLiteral("ex_*");
    return o;
}

// Some names appear twice, with a tweak that hands them to another test: Thumbs.db is junk until a
// skip glob matches it, then silent. The photos that setup puts beside c.xmp and IMG_2.MOV hold 1
// byte, under min_size, so the sidecar decision rests on the photo being there, not on its being
// found.
const OrderCase ORDER_CASES[] = {
    {"own_data_file", QStringLiteral(".plovex_cache.db-wal"), 10, Outcome::Silent},
    {"own_link_temporary", link_temp_name(), 10, Outcome::Silent},
    {"excluded_name", QStringLiteral("ex_a.jpg"), 10, Outcome::Silent},
    {"not_included", QStringLiteral("a.jpg"), 10, Outcome::Silent,
     "", [](ScanOptions& o) { o.include_patterns = QStringLiteral("*.png"); }},
    {"litter_of_unknown_kind", QStringLiteral("Thumbs.db"), 10, Outcome::Junk, "junk"},
    {"litter_path_skipped", QStringLiteral("Thumbs.db"), 10, Outcome::Silent,
     "", [](ScanOptions& o) { o.skip_globs = {QStringLiteral("*Thumbs*")}; }},
    {"appledouble_as_junk", QStringLiteral("._IMG_1.jpg"), 10, Outcome::Junk, "junk"},
    {"appledouble_counted", QStringLiteral("._IMG_1.jpg"), 10, Outcome::AppleDouble,
     "", [](ScanOptions& o) { o.find_system_junk = false; }},
    {"partial_download", QStringLiteral("clip.mp4.part"), 10, Outcome::Junk, "partial"},
    {"unknown_kind_without_all_types", QStringLiteral("a.xyz"), 10, Outcome::Silent,
     "", [](ScanOptions& o) { o.scan_all_types = false; }},
    {"unknown_kind_with_all_types", QStringLiteral("a.xyz"), 10, Outcome::Found},
    {"sidecar_of_a_photo", QStringLiteral("c.xmp"), 10, Outcome::Sidecar,
     "", {}, [](plx_test::TempTree& t, const QString&) { t.write(QStringLiteral("root/c.jpg"), "x"); }},
    {"live_photo_clip", QStringLiteral("IMG_2.MOV"), 10, Outcome::Sidecar,
     "", {}, [](plx_test::TempTree& t, const QString&) { t.write(QStringLiteral("root/IMG_2.HEIC"), "x"); }},
    {"clip_without_its_photo", QStringLiteral("IMG_3.MOV"), 10, Outcome::Found},
    {"path_skipped", QStringLiteral("skipme.jpg"), 10, Outcome::Silent},
    {"empty_file", QStringLiteral("zero.jpg"), 0, Outcome::Junk, "zero"},
    {"empty_file_not_asked", QStringLiteral("zero.jpg"), 0, Outcome::Silent,
     "", [](ScanOptions& o) { o.find_zero_byte = false; }},
    {"big_file_still_scanned", QStringLiteral("big.jpg"), 2000, Outcome::FoundAndJunk, "big"},
    {"big_file_over_the_cap", QStringLiteral("huge.jpg"), 2000, Outcome::Junk, "big",
     [](ScanOptions& o) { o.max_size = 1500; }},
    {"below_min_size", QStringLiteral("small.jpg"), 1, Outcome::Silent},
    {"older_than_asked", QStringLiteral("old.jpg"), 10, Outcome::Silent,
     "", {}, [](plx_test::TempTree& t, const QString& root) { plx_test::set_mtime(root + "/old.jpg", 6e8); }},
    {"plain_photo", QStringLiteral("plain.jpg"), 10, Outcome::Found},
};

// Holds no state. Its cases run under the suite name Names/WalkOrder, apart from the plain
// WalkOrder test at the end.
class WalkOrder : public ::testing::TestWithParam<OrderCase> {};

// Walks a root holding the one named file, plus whatever setup adds, and compares both lists and
// both skip counters with the expected outcome. Checking all of them for each row also catches a
// name that is decided twice.
TEST_P(WalkOrder, FirstTestThatAppliesDecides) {
    const OrderCase& c = GetParam();
    plx_test::TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    tree.write(QStringLiteral("root/") + c.name, QByteArray(c.size, 'x'));
    if (c.setup) c.setup(tree, root);
    ScanOptions o = permissive(root);
    if (c.tweak) c.tweak(o);
    plx_test::Walk walk(o);
    const WalkResult r = walk.run();

    const QString path = root + u'/' + c.name;
    // Matched by full path, because neighbours made by setup may be reported as well.
    const bool found = std::any_of(r.files.begin(), r.files.end(), [&](const auto& f) { return f.path == path; });
    const auto junk = std::find_if(r.junk_files.begin(), r.junk_files.end(), [&](const auto& j) { return j.path == path; });
    const bool is_found = c.outcome == Outcome::Found || c.outcome == Outcome::FoundAndJunk;
    const bool is_junk = c.outcome == Outcome::Junk || c.outcome == Outcome::FoundAndJunk;
    EXPECT_EQ(found, is_found);
    // Has to stop the test on a mismatch: the kind is read through this iterator next, which must
    // not be the end.
    ASSERT_EQ(junk != r.junk_files.end(), is_junk);
    if (is_junk) {
        EXPECT_EQ(junk->kind, QString::fromLatin1(c.detail));
    }
    // These counters cover the whole walk, so a neighbour added by setup must not raise them
    // either.
    EXPECT_EQ(r.appledouble_skipped, c.outcome == Outcome::AppleDouble ? 1 : 0);
    EXPECT_EQ(r.sidecars_skipped, c.outcome == Outcome::Sidecar ? 1 : 0);
    EXPECT_EQ(walk.failures.noted_total(), 0);
    EXPECT_TRUE(QFile::exists(path)) << "the walk deletes nothing of the user's";
}

// The label becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, WalkOrder, ::testing::ValuesIn(ORDER_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

// Links, by the link test of the walk: never followed unless asked; a
// dangling one then counts as gone.
TEST(WalkOrder, LinkedFilesOnlyWhenLinksAreFollowed) {
    plx_test::TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    // Lies outside the walked root, so the walk can reach it only through the link.
    const QString outside = tree.write(QStringLiteral("outside/target.jpg"), "0123456789");
    ASSERT_TRUE(plx_test::make_symlink(outside, root + "/link.jpg"));
    ASSERT_TRUE(plx_test::make_symlink(root + "/missing.jpg", root + "/dangling.jpg"));

    plx_test::Walk off(plx_test::walk_options({root}));
    EXPECT_TRUE(off.run().files.empty());
    // With links off, even the dangling link is passed over without a failure being noted.
    EXPECT_EQ(off.failures.noted_total(), 0);

    ScanOptions o = plx_test::walk_options({root});
    o.follow_links = true;
    plx_test::Walk on(o);
    const WalkResult r = on.run();
    ASSERT_EQ(r.files.size(), 1u);
    // The file is reported under the link's path, although its size comes from the target's ten
    // bytes.
    EXPECT_EQ(r.files[0].path, root + "/link.jpg");
    EXPECT_EQ(r.files[0].size, 10) << "size and time of the target";
    EXPECT_EQ(on.failures.count(QStringLiteral("gone")), 1);
}

}  // namespace
