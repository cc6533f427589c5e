// What a scan derives from its options before it starts, the book of
// unreadable files, and the small name tests the command line shares.

#include "pipeline/failure_book.h"
#include "pipeline/folder_walk.h"
#include "pipeline/scan_options.h"

#include "core/kinds.h"
#include "core/member_key.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using plx_workers::ScanConfig;
using plx_workers::ScanOptions;

// One change to the options and the find_exact value the config must hold after it. The test has
// already switched find_exact off before set runs, so a true result can only come from the
// ScanConfig constructor.
struct ExactCase {
    const char* name;
    std::function<void(ScanOptions&)> set;
    bool find_exact;
};
// The first row changes nothing and shows that the default kinds leave the user's choice alone.
// The others turn on one flag each, so each flag is proved enough by itself.
const ExactCase EXACT_CASES[] = {
    {"stays_off_for_photos", [](ScanOptions&) {}, false},
    {"forced_by_audio", [](ScanOptions& o) { o.include_audio = true; }, true},
    {"forced_by_documents", [](ScanOptions& o) { o.include_documents = true; }, true},
    {"forced_by_all_types", [](ScanOptions& o) { o.scan_all_types = true; }, true},
};
class ExactForcing : public ::testing::TestWithParam<ExactCase> {};
TEST_P(ExactForcing, ByteMatchingFollowsTheKinds) {
    ScanOptions o;
    o.find_exact = false;
    GetParam().set(o);
    EXPECT_EQ(ScanConfig(o).options.find_exact, GetParam().find_exact);
}
INSTANTIATE_TEST_SUITE_P(Cases, ExactForcing, ::testing::ValuesIn(EXACT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanConfig, WholeNumberOptionsNeverGoBelowZero) {
    struct Row {
        QVariant given;
        std::int64_t expected;
    };
    // Every row goes through both options. A fraction is cut, not rounded (3.7 gives 3), digits in
    // a string are parsed, and a negative number, plain text or an unset variant all end as 0.
    const Row rows[] = {{12, 12}, {-5, 0}, {QStringLiteral("not a number"), 0}, {QStringLiteral("40"), 40},
                        {3.7, 3}, {QVariant(), 0}};
    for (const Row& row : rows) {
        ScanOptions o;
        o.min_pixels = row.given;
        o.big_file_bytes = row.given;
        const ScanConfig c(o);
        EXPECT_EQ(c.min_pixels, row.expected) << row.given.toString().toStdString();
        EXPECT_EQ(c.big_file_bytes, row.expected) << row.given.toString().toStdString();
    }
}

TEST(ScanConfig, PatternsArePreparedOnce) {
    plx_test::TempTree tree;
    const QString real = tree.mkdir(QStringLiteral("real"));
    ASSERT_TRUE(plx_test::make_symlink(real, tree.path(QStringLiteral("alias"))));
    ScanOptions o;
    // Patterns are trimmed and blank ones dropped, so four entries become two. An opening bracket
    // is rewritten as a class holding only itself, which makes it match literally: *[raw]* becomes
    // *[[]raw]*.
    o.skip_globs = {QStringLiteral("  */cache/*  "), QString(), QStringLiteral("   "), QStringLiteral("*[raw]*")};
    // The second entry names a blank folder, so it is dropped together with its pattern. The first
    // loses only its empty pattern, which leaves one folder with one pattern.
    o.folder_skips = {{tree.path(QStringLiteral("alias")), {QStringLiteral("*.tmp"), QString()}},
                      {QStringLiteral("  "), {QStringLiteral("*.never")}}};
    // A comma inside braces does not split. This string gives a*.jpg and {b,c}.png, and the empty
    // pieces after the last commas vanish.
    o.exclude_patterns = QStringLiteral(" a*.jpg , {b,c}.png,, ");
    const ScanConfig c(o);
    EXPECT_EQ(c.skip_globs, (QStringList{QStringLiteral("*/cache/*"), QStringLiteral("*[[]raw]*")}));
    ASSERT_EQ(c.folder_skips.size(), 1u);
    // Keyed by the folder the link leads to, so either name finds the list.
    EXPECT_EQ(c.folder_skips_of(plx_workers::_realpath_key(real)), QStringList{QStringLiteral("*.tmp")});
    EXPECT_EQ(c.exclude_patterns, (QStringList{QStringLiteral("a*.jpg"), QStringLiteral("{b,c}.png")}));
    EXPECT_TRUE(c.include_patterns.isEmpty());
}

TEST(ScanConfig, ExtensionSetsFollowTheChosenKinds) {
    ScanOptions nothing;
    nothing.include_photos = false;
    nothing.include_videos = false;
    const ScanConfig fallback(nothing);
    EXPECT_TRUE(fallback.exts.contains(QStringLiteral(".jpg"))) << "no kind chosen scans photos";
    EXPECT_FALSE(fallback.exts.contains(QStringLiteral(".mp4")));

    // The same two cleared kinds gave .jpg through the fallback above. With scan_all_types set the
    // fallback must not apply, so the set stays empty.
    ScanOptions all_types = nothing;
    all_types.scan_all_types = true;
    EXPECT_EQ(ScanConfig(all_types).exts.size(), 0u) << "all types with no kind adds no known kind";

    ScanOptions media;
    media.include_audio = true;
    media.include_documents = true;
    const ScanConfig c(media);
    // Only audio and documents were switched on, so finding .jpg and .mp4 here also shows that
    // photos and videos are on by default.
    for (const char* e : {".jpg", ".cr2", ".mp4", ".mp3", ".pdf"}) EXPECT_TRUE(c.exts.contains(QString::fromLatin1(e))) << e;
    // Audio and documents are never listed inside archives, nor hashed by eye.
    EXPECT_TRUE(c.member_exts.contains(QStringLiteral(".jpg")));
    EXPECT_FALSE(c.member_exts.contains(QStringLiteral(".mp3")));
    EXPECT_FALSE(c.member_exts.contains(QStringLiteral(".pdf")));
    EXPECT_TRUE(c.perceptual_exts.contains(QStringLiteral(".jpg")));
    EXPECT_FALSE(c.perceptual_exts.contains(QStringLiteral(".mp3")));
    EXPECT_FALSE(c.perceptual_exts.contains(QStringLiteral(".pdf")));
}

TEST(ScanConfig, JunkKindsAndItemLabel) {
    struct Row {
        bool photos, videos, audio, documents;
        const char* label;
    };
    // The label joins the chosen kinds in a fixed order with commas. Only the full set of four
    // collapses to "files".
    const Row rows[] = {
        {true, false, false, false, "photos"},
        {true, true, false, false, "photos, videos"},
        {false, true, true, false, "videos, audio"},
        {true, true, true, true, "files"},
    };
    for (const Row& r : rows) {
        ScanOptions o;
        o.include_photos = r.photos;
        o.include_videos = r.videos;
        o.include_audio = r.audio;
        o.include_documents = r.documents;
        EXPECT_EQ(ScanConfig(o).item_label, QString::fromUtf8(r.label));
    }
    ScanOptions o;
    o.find_partial = true;
    EXPECT_EQ(ScanConfig(o).junk_kinds, QStringList{QStringLiteral("partial")});
    // System junk is switched on second but must be listed first: the order of the kinds is fixed
    // and does not follow the order in which options were set.
    o.find_system_junk = true;
    EXPECT_EQ(ScanConfig(o).junk_kinds, (QStringList{QStringLiteral("junk"), QStringLiteral("partial")}));
}

TEST(FailureBook, ReasonsByErrorNumber) {
    // Codes for a missing file and for a missing device share one reason. "broken" is also the
    // answer for code 0, so a failure that carries no error number still gets a reason.
    const std::pair<int, const char*> rows[] = {{EACCES, "locked"}, {EPERM, "locked"}, {ENOENT, "gone"},
                                                {ENODEV, "gone"},   {ENXIO, "gone"},   {EIO, "broken"},
                                                {ELOOP, "broken"},  {0, "broken"}};
    for (const auto& [code, reason] : rows)
        EXPECT_EQ(plx_workers::fail_reason(plx_platform::OsError{code, 0}), QString::fromLatin1(reason)) << code;
}

TEST(FailureBook, CountsEverythingKeepsFiveHundredRows) {
    plx_workers::FailureBook book;
    // This goes 100 past the row limit. Rows stop being added there, while the count per reason
    // keeps rising to 600.
    for (int i = 0; i < 600; ++i) book._note_failure(QStringLiteral("/f%1").arg(i), QStringLiteral("gone"));
    book._note_os_failure(QStringLiteral("/locked"), plx_platform::OsError{EACCES, 0});
    book._note_failure(QStringLiteral("/dir"), QStringLiteral("folder"));
    // Failures can also be added as a bare number. No path is given, so they raise the totals
    // without having a row to show.
    book.add_count(QStringLiteral("broken"), 3);
    EXPECT_EQ(book.read_failures().size(), std::size_t(plx_workers::FAIL_LIST_MAX));
    EXPECT_EQ(book.count(QStringLiteral("gone")), 600);
    // 600 gone, 1 locked, 1 folder and 3 broken make 605. The summary below leaves the folder out
    // and reports 604.
    EXPECT_EQ(book.noted_total(), 605);
    const plx_workers::UnreadSummary s = book.unread_summary();
    EXPECT_EQ(s.total, 604) << "folders are not files";
    // The summary does not follow the order of noting, in which the gone files came first and the
    // broken ones last.
    const std::vector<std::pair<QString, std::int64_t>> order = {
        {QStringLiteral("locked"), 1}, {QStringLiteral("broken"), 3}, {QStringLiteral("gone"), 600}};
    EXPECT_EQ(s.pairs, order);

    // With nothing but a folder noted, the summary must be empty, without even a pair for the
    // folder reason.
    plx_workers::FailureBook folders_only;
    folders_only._note_failure(QStringLiteral("/dir"), QStringLiteral("folder"));
    EXPECT_EQ(folders_only.unread_summary().total, 0);
    EXPECT_TRUE(folders_only.unread_summary().pairs.empty());
}

TEST(NameTests, ArchiveRootAppleDoubleAndJunkKind) {
    plx_test::TempTree tree;
    const QString zip = tree.write(QStringLiteral("a.zip"), "PK");
    tree.mkdir(QStringLiteral("folder.zip"));
    ASSERT_TRUE(plx_test::make_symlink(zip, tree.path(QStringLiteral("link.zip"))));
    // The path must lead to an existing regular file with an archive extension. A folder named
    // like an archive fails, and a link passes because it is followed. The content is not checked
    // here: two bytes are enough for a.zip to pass.
    const std::pair<QString, bool> roots[] = {
        {QString(), false},   {zip, true}, {tree.path(QStringLiteral("missing.zip")), false},
        {tree.path(QStringLiteral("folder.zip")), false}, {tree.write(QStringLiteral("a.txt"), "x"), false},
        {tree.path(QStringLiteral("link.zip")), true}};
    for (const auto& [path, expected] : roots) EXPECT_EQ(plx_workers::is_archive_root(path), expected) << path.toStdString();

    // The prefix needs at least one character after it and must stand at the start of the name.
    EXPECT_FALSE(plx_workers::_is_appledouble(u"._"));
    EXPECT_TRUE(plx_workers::_is_appledouble(u"._a"));
    EXPECT_FALSE(plx_workers::_is_appledouble(u"a._b"));

    const QStringList both{QStringLiteral("junk"), QStringLiteral("partial")};
    const QStringList partial_only{QStringLiteral("partial")};
    struct Row {
        const char* name;
        const char* ext;
        const QStringList* kinds;
        const char* kind;
    };
    // The name test ignores case, as Thumbs.DB shows. An unfinished download of a junk file counts
    // as partial because its last extension decides. A junk name gives an empty kind when only
    // partial files were asked for.
    const Row rows[] = {
        {"Thumbs.DB", ".db", &both, "junk"},         {"._IMG_1.jpg", ".jpg", &both, "junk"},
        {"desktop.ini.part", ".part", &both, "partial"},   {"Thumbs.db", ".db", &partial_only, ""},
        {"movie.crdownload", ".crdownload", &partial_only, "partial"}, {"photo.jpg", ".jpg", &both, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plx_workers::_junk_kind(QString::fromLatin1(r.name), QString::fromLatin1(r.ext), *r.kinds),
                  QString::fromLatin1(r.kind))
            << r.name;
}

}  // namespace
