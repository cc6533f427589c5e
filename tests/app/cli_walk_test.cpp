// The command line's walk over temporary trees, with standard error checked
// byte for byte: roots, the per-name rules, links, unreadable folders and
// files, archives, the file limit, hostile trees, the closing notes and the
// capability check.

#include "app/cli_options.h"
#include "app/cli_walk.h"
#include "app/cli_walk_notes.h"
#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/fake_system_probes.h"
#include "core/probes.h"
#include "engine/media/capability_checks.h"
#include "platform/file_rules.h"
#include "platform/files.h"
#include "pipeline/walk_fixtures.h"
#include "store/archive.h"
#include "store/archive_fixtures.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using plovex::CliWalk;
using plx_test::TempTree;

// Ten bytes are enough to keep a file out of the note on empty files, so a tree written with this
// content adds no line of its own to the expected standard error.
const QByteArray TEN = "0123456789";

// Standard error of the process, taken while the object lives.
class StderrCapture {
public:
    // The capture works on the descriptor, not on the stream object, so text written straight to
    // descriptor 2 is caught as well. The flush comes first: text still buffered from before would
    // otherwise end up in the file.
    StderrCapture() {
        std::fflush(stderr);
        file_.open();
        // This duplicate is the only way back to the real standard error once descriptor 2 points
        // at the file.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    // Covers the case where text() was not called. After text() it does nothing, since saved_ is
    // then -1.
    ~StderrCapture() { restore(); }
    QByteArray text() {
        // Restoring comes before reading because it also flushes what the stream still holds into
        // the file.
        restore();
        // The duplicated descriptor shares its file offset with file_, so after the writes the
        // position is at the end and a read without this seek would miss the text.
        file_.seek(0);
        return file_.readAll();
    }

private:
    // Safe to call twice: saved_ holds a descriptor only while the capture is active, and the
    // first call sets it back to -1.
    void restore() {
        if (saved_ < 0) return;
        // Must happen while descriptor 2 still is the file; flushed after the switch, the buffered
        // text would go to the real standard error and be missing from text().
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

struct Outcome {
    // Starts at a value that no test expects, so a status that was not set cannot pass for 0 or 2.
    int status = -1;
    QByteArray err;
    CliWalk walk;
    QStringList files;   // relative to the tree's root
    // The walk's second list, which the scanning line counts as "audio/doc"; also relative to the
    // tree's root.
    QStringList media;
};

// The slash is part of the prefix test, so a sibling such as /t/r2 is not taken for something
// under /t/r. With root /t/r, /t/r/a/x.jpg loses its first 4 + 1 characters and becomes a/x.jpg; a
// path outside the root stays whole.
QStringList relative(const QString& root, const plovex::WalkList& list) {
    QStringList out;
    for (const plovex::WalkedFile& f : list)
        out << (f.path.startsWith(root + u'/') ? f.path.mid(root.size() + 1) : f.path);
    return out;
}

// Parses and checks `args` as the command line does ("{R}" stands for the
// tree's root), then walks. The file limit is `limit`.
Outcome walk(const TempTree& tree, QStringList args, bool has_opencv = true, long long limit = 0) {
    for (QString& a : args) a.replace(QStringLiteral("{R}"), tree.root());
    const plovex::ParseOutcome parsed = plovex::parse_arguments(plovex::cli_parser_spec(), args);
    // These are EXPECTs because the function returns a value, and gtest's ASSERT macros work only
    // in functions that return void. A failed parse is therefore reported and the walk still runs.
    EXPECT_EQ(parsed.status, plovex::ParseOutcome::Status::Parsed) << parsed.reason.toStdString();
    plovex::CliOptions options = plovex::cli_options_from(parsed);
    EXPECT_FALSE(plovex::validate_cli_options(options));
    // The limit is a global of the process, not an option, so it is put back to 0 after the walk;
    // otherwise the small limit of one test would cut short the next. With 0 the trees here are
    // listed in full.
    plx_const::USER_MAX_FILES.store(limit);
    Outcome out;
    {
        // The capture spans just the walk, so the bytes compared later hold nothing from parsing
        // or validation.
        StderrCapture capture;
        out.status = plovex::walk_for_cli(options, out.walk, has_opencv);
        out.err = capture.text();
    }
    plx_const::USER_MAX_FILES.store(0);
    out.files = relative(tree.root(), out.walk.files);
    out.media = relative(tree.root(), out.walk.media_files);
    return out;
}

// Builds the line that parts the messages given during the walk from the closing notes.
// scanning(2, 1) gives "Scanning 2 files (+1 audio/doc)…"; with m at 0 the bracket is left out.
// The three escaped bytes are the ellipsis in UTF-8.
QByteArray scanning(int n, int m = 0) {
    QByteArray s = "Scanning " + QByteArray::number(n) + " files";
    if (m) s += " (+" + QByteArray::number(m) + " audio/doc)";
    return s + "\xe2\x80\xa6\n";
}
// Plays Windows' name rules: trailing dots and spaces are stripped.
class WindowsNameRules : public plx_platform::FileSystemRules {
public:
    // This answer makes the walk refuse a name such as "b.jpg.", although the file system under
    // the test keeps such a name as it is.
    bool strips_trailing_dots() const override { return true; }
    bool names_carry_streams() const override { return true; }
    bool is_lock_error(const plx_platform::OsError&) const override { return false; }
    bool is_replace_retryable(const plx_platform::OsError&) const override { return false; }
    void pause(std::chrono::milliseconds) override {}
    // The one rule that still does real work: it passes the call on to the platform's own
    // function.
    plx_platform::FileResult sync_folder(const QString& folder) override { return plx_platform::sync_folder(folder); }

private:
    // Being a member, the override lasts exactly as long as the object, so declaring a
    // WindowsNameRules in a block switches the rules for that block only.
    plx_platform::Seam<plx_platform::FileSystemRules>::ScopedOverride scope_{this};
};

// Expected when the walk ends with nothing listed, be the tree empty or its files passed over by
// name or kind. Files turned away by a size limit have a note of their own, and then this one is
// absent.
const QByteArray NO_FILES = "note: no files were found under the folder(s) given — nothing was compared\n";

QByteArray u8(const QString& s) { return s.toUtf8(); }

}  // namespace

TEST(CliWalkRoots, DuplicateNestedInvalidAndMissingRoots) {
    TempTree tree;
    tree.write("a/x.jpg", TEN);
    tree.write("a/inner/y.jpg", TEN);
    const QString file = tree.write("notes.txt", TEN);
    ASSERT_TRUE(plx_test::make_symlink(tree.path("a"), tree.path("link-to-a")));

    // A second spelling of a root (through a link, with "..") and a root
    // inside another: each folder is walked once, under the root that met it
    // first. Values that are not folders are warned of and counted.
    Outcome r = walk(tree, {"--scan", "{R}/a", "{R}/link-to-a", "{R}/a/../a/", "{R}/a/inner", "{R}/gone", file,
                            "--skip-glob-in", "{R}/elsewhere=*.jpg", "--include-videos"},
                     false);
    EXPECT_EQ(r.status, 0);
    // Of six values two remain. The link and the ".." spelling both resolve to a and fall away,
    // "gone" and the text file are no folders, and a/inner stays a root although it lies inside a.
    EXPECT_EQ(r.walk.roots, (QStringList{tree.path("a"), tree.path("a/inner")}));
    EXPECT_EQ(r.files, (QStringList{"a/x.jpg", "a/inner/y.jpg"}));
    // The two values that are not folders go into the same counter as folders that fail to list,
    // which is why the closing note speaks of 2 as well.
    EXPECT_EQ(r.walk.counters.unreadable_folders, 2);
    // The order is part of the check: warnings about options first, then one per bad root in the
    // order given, the scanning line, and the closing notes last. The OpenCV note appears because
    // videos are asked for and has_opencv is false.
    EXPECT_EQ(r.err, "warning: --skip-glob-in names '" + u8(tree.path("elsewhere")) +
                         "', which is not one of the folders being scanned — that rule will not fire. 'Never look "
                         "in' applies to a scan ROOT; name the root, or use --skip-glob for a pattern that applies "
                         "everywhere.\n"
                         "note: OpenCV is not installed — videos are matched by exact content only "
                         "(visual/near-duplicate video matching is off)\n"
                         "warning: '" + u8(tree.path("gone")) + "' is not a folder — NOT scanned\n"
                         "warning: '" + u8(file) + "' is not a folder — NOT scanned\n" +
                         scanning(2) + "note: 2 folder(s) could not be read — those subtrees were NOT scanned\n");

    // With no valid root left the walk ends with status 2 and one error; the warnings for the
    // single values and the scanning line do not appear.
    r = walk(tree, {"--scan", file, "{R}/gone"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: no valid folder(s) given\n");

    // An empty folder is still a valid root, so the status stays 0 and only the note tells that
    // nothing was compared.
    const QString empty = tree.mkdir("empty");
    r = walk(tree, {"--scan", empty});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, scanning(0) + NO_FILES);
}

// Files before subfolders, subtrees one after the other, names in the order
// the system lists them.
TEST(CliWalkRoots, DepthFirstFilesBeforeSubfoldersInListingOrder) {
    TempTree tree;
    // Created in neither alphabetical nor depth order, so a walk that sorted the names would stand
    // out wherever the system's own order differs.
    for (const char* name : {"b/2.jpg", "b/c/3.jpg", "d/4.jpg", "1.jpg", "0.jpg", "z.jpg"}) tree.write(name, TEN);
    const Outcome r = walk(tree, {"--scan", "{R}"});
    QStringList files, folders;
    // The expected order is read from the folder itself, unsorted, because it depends on the file
    // system. A fixed list here would fail on some machines.
    for (const QFileInfo& i : QDir(tree.root()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted))
        (i.isDir() ? folders : files) << i.fileName();
    QStringList expected = files;
    // Whichever of b and d is listed first, b brings its own file and then b/c before the walk
    // moves on, so 2.jpg and 3.jpg stay together.
    for (const QString& f : folders) expected << (f == "b" ? QStringList{"b/2.jpg", "b/c/3.jpg"} : QStringList{"d/4.jpg"});
    EXPECT_EQ(r.files, expected);
}

// One tree, the options for it and what must come out. The scanning line is not stored in a case,
// since the test builds it from the lengths of the two expected lists.
struct RuleCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::pair<const char*, int>> files;   // relative path, size (-1: a folder)
    QStringList args;                                 // after --scan {R}
    QStringList visual;                               // in any order
    QStringList exact;
    QByteArray notes;                                 // after the scanning line
};

class CliWalkRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CliWalkRules, LeaveOutAndCountAsTold) {
    const RuleCase& c = GetParam();
    TempTree tree;
    for (const auto& [path, size] : c.files) {
        // A size of 0 is not a folder but an empty file, which the walk treats in a way of its
        // own.
        if (size < 0) tree.mkdir(path);
        else tree.write(path, plx_test::patterned_bytes(size));
    }
    Outcome r = walk(tree, QStringList{"--scan", "{R}"} + c.args);
    // Only the walked lists are sorted, so a case must write its expected lists in sorted order.
    // The sort is by character code, with capitals first: "README" stands before "notes.xmp".
    r.files.sort();
    r.media.sort();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files, c.visual);
    EXPECT_EQ(r.media, c.exact);
    // An exact comparison, so a rule that leaves files out silently is held to that: an unexpected
    // note fails the case.
    EXPECT_EQ(r.err, scanning(int(c.visual.size()), int(c.exact.size())) + c.notes);
}

// Sizes are told apart in one tree: of 0, 5, 50 and 5000 bytes with limits 10 and 2048, only 50
// stays, and the empty file counts as empty, not also as too small. IMG_1.MOV goes because
// IMG_1.HEIC lies beside it, CLIP.LRV because of clip.mp4 in another case, while lone.mov has no
// partner and stays. photo.jpg.xmp goes with its photo; notes.xmp has none and is listed. In the
// glob case three files are left out but the note counts two.
const RuleCase RULE_CASES[] = {
    {"skipped_folder_names_in_any_case",
     {{"Node_Modules/a.jpg", 10}, {"$RECYCLE.BIN/b.jpg", 10}, {".git/c.jpg", 10}, {"keep/d.jpg", 10}},
     {},
     {"keep/d.jpg"},
     {},
     ""},
    {"kinds_not_asked_for_are_silent",
     {{"a.jpg", 10}, {"b.mp3", 10}, {"c.pdf", 10}, {"d.mp4", 10}, {"e.xyz", 10}, {"f.ai", 10}},
     {},
     {"a.jpg"},
     {"f.ai"},
     ""},
    {"kinds_asked_for",
     {{"a.jpg", 10}, {"b.mp3", 10}, {"c.pdf", 10}, {"d.mp4", 10}, {"e.xyz", 10}},
     {"--audio", "--documents", "--include-videos"},
     {"a.jpg", "d.mp4"},
     {"b.mp3", "c.pdf"},
     ""},
    {"glob_skips_and_the_folder_rule",
     {{"Previews/a.jpg", 10}, {"keep/b.jpg", 10}, {"keep/b.tmp.jpg", 10}, {"keep/c.jpg", 10}},
     {"--skip-glob", "*/Previews/*", "--skip-glob-in", "{R}=*.tmp.jpg", "--skip-glob", "*c.jpg"},
     {"keep/b.jpg"},
     {},
     "note: skipped 2 file(s) matching --skip-glob\n"},
    {"sizes_and_empty_files",
     {{"empty.jpg", 0}, {"small.jpg", 5}, {"mid.jpg", 50}, {"big.jpg", 5000}},
     {"--min-size", "10", "--max-size", "2048"},
     {"mid.jpg"},
     {},
     "note: skipped 1 empty (0-byte) file(s) — a 0-byte file has no content to compare\n"
     "note: skipped 1 file(s) smaller than 10 B (--min-size)\n"
     "note: skipped 1 file(s) larger than 2.0 KB (--max-size)\n"},
    {"every_file_too_large_is_no_empty_tree",
     {{"a.jpg", 100}},
     {"--max-size", "50"},
     {},
     {},
     "note: skipped 1 file(s) larger than 50 B (--max-size)\n"},
    {"live_photo_halves_and_proxies",
     {{"IMG_1.HEIC", 10}, {"IMG_1.MOV", 10}, {"clip.mp4", 10}, {"CLIP.LRV", 10}, {"lone.mov", 10}},
     {"--include-videos"},
     {"IMG_1.HEIC", "clip.mp4", "lone.mov"},
     {},
     ""},
    {"sidecars_with_all_files",
     {{"photo.jpg", 10}, {"photo.jpg.xmp", 10}, {"notes.xmp", 10}, {"song.mp3", 10}, {"README", 10}},
     {"--all-files"},
     {"photo.jpg"},
     {"README", "notes.xmp"},
     ""},
    {"appledouble_and_own_files",
     {{"._a.jpg", 10}, {"._", 10}, {"a.jpg", 10}, {".plovex_cache.db", 10}, {".plovex.log", 10}},
     {"--all-files"},
     {"a.jpg"},
     {"._"},
     ""},
    {"no_subfolders",
     {{"a.jpg", 10}, {"sub/b.jpg", 10}},
     {"--no-subfolders"},
     {"a.jpg"},
     {},
     ""},
    {"skipped_only_by_rules_is_not_an_empty_tree",
     {{"._a.jpg", 10}, {"b.txt", 10}},
     {},
     {},
     {},
     NO_FILES},
};
// The generator names each test after its case instead of its index, so a failure can be found in
// the table.
INSTANTIATE_TEST_SUITE_P(Cases, CliWalkRules, ::testing::ValuesIn(RULE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliWalkFilters, TheDateLimitAndTheLog) {
    TempTree tree;
    const QString old = tree.write("old.jpg", TEN);
    tree.write("new.jpg", TEN);
    // Only the old file's time is set; new.jpg keeps the present time and so lies after the limit.
    // Noon in mid-winter is more than a year before it, so no time zone can matter.
    ASSERT_TRUE(plx_test::set_mtime(old, QDateTime(QDate(2020, 1, 1), QTime(12, 0)).toSecsSinceEpoch()));
    plx_test::LogCapture log;
    // The month and day are given without leading zeros, so this also checks that such a date is
    // accepted.
    const Outcome r = walk(tree, {"--scan", "{R}", "--changed-since", "2021-6-1"});
    EXPECT_EQ(r.files, QStringList{"new.jpg"});
    EXPECT_EQ(r.err, scanning(1) + "note: skipped 1 file(s) older than --changed-since\n");
    // The file left out by date appears in none of these counts. Only the note on standard error
    // tells of it.
    EXPECT_EQ(log.count_containing(
                  "INFO [cli] walk done — 1 image(s), 0 audio/doc, 0 cloud-skipped, 0 empty, 0 below-min-size, 0 "
                  "unreadable folder(s), 0 AppleDouble, 0 sidecar(s) of walked media; roots=1 similar=True "
                  "min_size=0"),
              1)
        << log.lines().join(u'\n').toStdString();
}

TEST(CliWalkLinks, FollowedOnlyWhenAskedAndLoopsEndOnce) {
    TempTree tree;
    tree.write("photos/a.jpg", TEN);
    tree.write("outside/b.jpg", TEN);
    // Four kinds of link: to a file outside the root, to a folder outside it, to the root itself,
    // which would never end if followed blindly, and to nothing.
    ASSERT_TRUE(plx_test::make_symlink(tree.path("outside/b.jpg"), tree.path("photos/b-link.jpg")));
    ASSERT_TRUE(plx_test::make_symlink(tree.path("outside"), tree.path("photos/outside-link")));
    ASSERT_TRUE(plx_test::make_symlink(tree.path("photos"), tree.path("photos/loop")));
    ASSERT_TRUE(plx_test::make_symlink(tree.path("nowhere.jpg"), tree.path("photos/dangling.jpg")));
    const QString root = tree.path("photos");

    // Without the option links are passed over in silence; even the dangling one gives no note.
    Outcome r = walk(tree, {"--scan", root});
    EXPECT_EQ(r.files, QStringList{"photos/a.jpg"});
    EXPECT_EQ(r.err, scanning(1));

    // b.jpg is reached twice, through a link and through a linked folder: one
    // file, one entry, under its real path. A link to a file of the tree
    // itself is that file too, whichever of the two is met first.
    ASSERT_TRUE(plx_test::make_symlink(tree.path("photos/a.jpg"), tree.path("photos/0-a-link.jpg")));
    // With one name sorting before a.jpg and one after it, a listing by name meets a link first
    // and also meets one last.
    ASSERT_TRUE(plx_test::make_symlink(tree.path("photos/a.jpg"), tree.path("photos/z-a-link.jpg")));
    r = walk(tree, {"--scan", root, "--follow-links"});
    r.files.sort();
    EXPECT_EQ(r.files, (QStringList{"outside/b.jpg", "photos/a.jpg"}));
    // Five paths lead to two files: two to b.jpg and three to a.jpg. One path for each file
    // becomes its entry, and 1 + 2 are left as aliases. The loop adds none.
    EXPECT_EQ(r.walk.link_aliases, 3);
    // Once links are followed the dangling one counts as a file that is gone, where the walk
    // before said nothing of it.
    EXPECT_EQ(r.err, scanning(2) + "note: 1 file(s) could not be read — 1 gone\n"
                                   "note: 3 path(s) through a link led to a file already found — each file is scanned "
                                   "once, under its real path\n");

    // Archives alike. A folder lists its names in no fixed order, so each
    // has a link made before it and one after, and one of them is met before
    // it when the order follows creation, either way: the members are listed
    // once (a member key keeps the name it was listed by); one that cannot be
    // opened is a plain file, under its real path.
    tree.mkdir("arch");
    const QString pics = tree.path("arch/pics.zip"), junk = tree.path("arch/junk.zip");
    // The link is made before its target exists, which a symbolic link allows; this is how it
    // comes first in the order of creation.
    ASSERT_TRUE(plx_test::make_symlink(pics, tree.path("arch/0-pics.zip")));
    ASSERT_TRUE(plx_test::make_symlink(junk, tree.path("arch/0-junk.zip")));
    tree.write("arch/pics.zip", plx_test::build_zip({plx_test::zip_item("a.jpg", plx_test::patterned_bytes(100))}));
    tree.write("arch/junk.zip", "this is no archive at all");
    ASSERT_TRUE(plx_test::make_symlink(pics, tree.path("arch/z-pics.zip")));
    ASSERT_TRUE(plx_test::make_symlink(junk, tree.path("arch/z-junk.zip")));
    r = walk(tree, {"--scan", tree.path("arch"), "--follow-links", "--archives"});
    ASSERT_EQ(r.files.size(), 1);
    // Only the end is compared, because the key may begin with the link's name or the real one,
    // depending on which was listed first.
    EXPECT_TRUE(r.files[0].endsWith(QStringLiteral("pics.zip>a.jpg"))) << r.files[0].toStdString();
    EXPECT_EQ(r.media, QStringList{"arch/junk.zip"});
    // Each archive is reached by three paths and kept once, so 2 + 2 are aliases, whatever the
    // order.
    EXPECT_EQ(r.walk.link_aliases, 4);
    // junk.zip is reached three times but counted as one archive that could not be opened.
    EXPECT_EQ(r.walk.opaque_archives, 1);
}

TEST(CliWalkUnreadable, FoldersAndFilesCountedByReason) {
    TempTree tree;
    tree.write("ok.jpg", TEN);
    tree.write("locked.jpg", TEN);
    tree.write("broken.jpg", TEN);
    tree.write("gone.jpg", TEN);
    tree.write("closed/x.jpg", TEN);
    // Nothing is passed to the walk: the fake takes effect by existing and answers for chosen
    // paths with an error number. The files themselves stay readable, so the result does not
    // depend on the rights of the user who runs the test.
    plx_test::FakeFolderAccess fake;
    fake.list_errors.insert(tree.path("closed"), EACCES);
    fake.status_errors.insert(tree.path("locked.jpg"), EACCES);
    fake.status_errors.insert(tree.path("broken.jpg"), EIO);
    fake.status_errors.insert(tree.path("gone.jpg"), ENOENT);
    const Outcome r = walk(tree, {"--scan", "{R}"});
    EXPECT_EQ(r.files, QStringList{"ok.jpg"});
    // The error number decides the reason: EACCES counts as locked, EIO as broken and ENOENT as
    // gone.
    EXPECT_EQ(r.walk.unread_count(u"locked"), 1);
    // The three files alone. The closed folder is counted apart, and x.jpg inside it is in no
    // count since its name was never seen.
    EXPECT_EQ(r.walk.unread_total(), 3);
    // The folder's warning is given as the walk meets it, before the scanning line; files are only
    // summed up afterwards.
    EXPECT_EQ(r.err, "warning: could not read " + u8(tree.path("closed")) +
                         " (Permission denied) — that subtree was NOT scanned\n" + scanning(1) +
                         "note: 1 folder(s) could not be read — those subtrees were NOT scanned\n"
                         "note: 3 file(s) could not be read — 1 locked · 1 broken · 1 gone\n");

    // The root itself.
    plx_test::FakeFolderAccess root_fails;
    // The root passes as a folder and fails only when it is listed. So this is no "no valid
    // folder(s)" error: the walk ends with an empty list and both closing notes.
    root_fails.list_errors.insert(tree.root(), ENOENT);
    const Outcome gone = walk(tree, {"--scan", "{R}"});
    EXPECT_EQ(gone.err, "warning: could not read " + u8(tree.root()) +
                            " (No such file or directory) — that subtree was NOT scanned\n" + scanning(0) + NO_FILES +
                            "note: 1 folder(s) could not be read — those subtrees were NOT scanned\n");
}

TEST(CliWalkArchives, MembersJoinAndWhatAnArchiveLeavesOutIsTold) {
    TempTree tree;
    // At 100 bytes it is above the --min-size of 2 used below, while tiny.jpg with its single byte
    // is not.
    const QByteArray big = plx_test::patterned_bytes(100);
    // Of seven members two are kept. One is too small, two are of kinds not asked for, and two
    // have names that are refused: one climbs out with "..", one holds an escape character. Only
    // the refused ones are told of.
    tree.write("pics.zip", plx_test::build_zip({plx_test::zip_item("a.jpg", big), plx_test::zip_item("b.cr2", big),
                                                plx_test::zip_item("tiny.jpg", "x"), plx_test::zip_item("c.txt", big),
                                                plx_test::zip_item("d.mp4", big),
                                                plx_test::zip_item("../up.jpg", big),   // unsafe names
                                                plx_test::zip_item("x\x1b.png", big)}));
    tree.write("junk.zip", "this is no archive at all");
    plx_test::ZipItem secret = plx_test::zip_item("s.jpg", big);
    // Bit 0 of a zip entry's flags marks it as encrypted, so the archive opens but its member
    // cannot be read, which counts as locked.
    secret.extra_flags = 1;
    tree.write("locked.zip", plx_test::build_zip({secret}));
    std::vector<plx_test::ZipItem> many;   // past the member cap; no member kind among them
    // The loop runs one past the cap on purpose: with the 20,000 named in the warning it makes
    // 20,001 entries, the smallest archive that goes over.
    for (int i = 0; i <= plx_archive::MAX_MEMBERS; ++i)
        many.push_back(plx_test::zip_item(QByteArray::number(i) + ".txt", "x", 0));
    tree.write("many.zip", plx_test::build_zip(many));

    Outcome r = walk(tree, {"--scan", "{R}", "--archives", "--min-size", "2"});
    r.files.sort();
    EXPECT_EQ(r.files, (QStringList{"pics.zip>a.jpg", "pics.zip>b.cr2"}));
    // An archive that cannot be opened is an ordinary file, matched by its
    // bytes: not unread. One cut short at the member cap is unread in part.
    EXPECT_EQ(r.media, QStringList{"junk.zip"});
    EXPECT_EQ(r.walk.unread_count(u"broken"), 0);
    EXPECT_EQ(r.walk.unread_count(u"locked"), 1);
    EXPECT_EQ(r.walk.unread_count(u"capped"), 1);
    EXPECT_TRUE(r.walk.seen_exts.contains(".zip"));
    // The scanning line counts the two members as files and junk.zip as the one beside them. The 2
    // unread are locked.zip and many.zip, so junk.zip has a note of its own instead.
    EXPECT_EQ(r.err, scanning(2, 1) + "note: 2 file(s) could not be read — 1 locked · 1 capped\n"
                     "note: 1 archive(s) could not be opened as archives — each is matched by its bytes like any "
                     "other file\n"
                     "warning: 1 archive(s) hold more than 20,000 entries — the entries after that were not looked "
                     "at, so this scan is not complete (see the log)\n"
                     "warning: 2 file(s) inside archives were left out — their names could reach outside a folder, "
                     "name a drive or hide their text (see the log)\n");

    // Without --archives a zip is a file like others, with --all-files only.
    r = walk(tree, {"--scan", "{R}", "--all-files"});
    r.media.sort();
    // All four are listed whole, the encrypted and the overlong one too, because without
    // --archives none of them is looked into.
    EXPECT_EQ(r.media, (QStringList{"junk.zip", "locked.zip", "many.zip", "pics.zip"}));
}

TEST(CliWalkLimit, TheFileLimitEndsTheWholeWalk) {
    TempTree tree;
    for (int i = 0; i < 15; ++i) tree.write(QStringLiteral("a/%1.jpg").arg(i), TEN);
    for (int i = 0; i < 10; ++i) tree.write(QStringLiteral("b/%1.jpg").arg(i), TEN);
    // The limit of 10 is reached inside a, which alone holds 15 files, so a limit applied to each
    // root would list 20 files instead of 10.
    const Outcome r = walk(tree, {"--scan", "{R}/a", "{R}/b"}, true, 10);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.walk.files.size(), 10u);
    EXPECT_TRUE(r.walk.limit_reached);
    // What the limit cuts off is not counted as unreadable; limit_reached and the note are the
    // only signs of it.
    EXPECT_EQ(r.walk.unread_total() + r.walk.counters.unreadable_folders, 0);
    // Unlike the closing notes this one stands before the scanning line.
    EXPECT_EQ(r.err, "note: stopped at the 10-file limit from Settings ▸ Performance — there may be more files "
                     "below this point\n" +
                         scanning(10));
}

TEST(CliWalkHostile, OddNamesPipesAndBrokenNames) {
    TempTree tree;
    const QString root = tree.mkdir("root");
    tree.write("root/line\nbreak.jpg", TEN);
    // A ">" alone does no harm; the next name is refused because what stands before its ">" looks
    // like an archive.
    tree.write("root/sp ace>x.jpg", TEN);
    tree.write("root/pics.zip>a.jpg", TEN);   // would read as a member of pics.zip
    tree.write("root/日本 é.jpg", TEN);
    // The two names are put together as bytes and opened with the system call, since a byte such
    // as 0xff is not valid UTF-8 and would not survive the way through a QString.
    const QByteArray r = QFile::encodeName(root) + '/';
    for (const QByteArray& raw : {r + "bad\xff.jpg", r + "bad\xfe.jpg"}) {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "0123456789", 10), 10);
        ::close(fd);
    }
    // Its name is that of a picture, so only the type of the entry can keep it out. Opening a pipe
    // to read it can block until someone writes.
    plx_test::HeldFifo fifo(root + "/pipe.jpg");
    plx_test::LogCapture log;
    Outcome out = walk(tree, {"--scan", root});
    out.files.sort();
    EXPECT_EQ(out.files, (QStringList{"root/line\nbreak.jpg", "root/sp ace>x.jpg", "root/日本 é.jpg"}));
    // The two names that are not text and the one that would read as a member of pics.zip. The
    // pipe is not among them; it is told of in the log alone.
    EXPECT_EQ(out.walk.unread_count(u"broken"), 3);
    // Each name that is not text is named with the reason, its odd byte
    // escaped, so the user knows what to rename.
    const QString why = QStringLiteral(" — its name is not valid text in this file system's encoding\n");
    const QString bad_ff = QStringLiteral("note: left out '") + root + QStringLiteral("/bad\\udcff.jpg'") + why;
    const QString bad_fe = QStringLiteral("note: left out '") + root + QStringLiteral("/bad\\udcfe.jpg'") + why;
    const QString head = QString::fromUtf8(scanning(3) + "note: 3 file(s) could not be read — 3 broken\n");
    const QString err = QString::fromUtf8(out.err);
    // Both orders are right, as the folder may list the two names either way.
    EXPECT_TRUE(err == head + bad_ff + bad_fe || err == head + bad_fe + bad_ff) << out.err.toStdString();
    EXPECT_EQ(log.count_containing("its name is not valid text in this file system's encoding"), 2);
    EXPECT_EQ(log.count_containing("named pipe(s), socket(s) or device(s) left out"), 1);
    plx_test::remove_raw_tree(root);
}

TEST(CliWalkHostile, ATreeChangingUnderTheWalkAndAVeryDeepOne) {
    TempTree tree;
    tree.write("a/1.jpg", TEN);
    tree.write("a/2.jpg", TEN);
    tree.write("a/sub/3.jpg", TEN);
    plx_test::FakeFolderAccess fake;
    // Called once a folder's names have been read, so the walk already holds 2.jpg and sub when
    // they vanish and has to cope with both.
    fake.after_list = [&](const QString& folder) {
        // The hook also runs for other folders, such as those of the deep tree below, which must
        // be left alone.
        if (folder != tree.path("a")) return;
        QFile::remove(tree.path("a/2.jpg"));
        QDir(tree.path("a/sub")).removeRecursively();
    };
    const Outcome r = walk(tree, {"--scan", "{R}/a"});
    EXPECT_EQ(r.files, QStringList{"a/1.jpg"});
    // The two losses are reported differently: the folder by a warning with its path during the
    // walk, the file only in the closing count.
    EXPECT_EQ(r.err, "warning: could not read " + u8(tree.path("a/sub")) +
                         " (No such file or directory) — that subtree was NOT scanned\n" + scanning(1) +
                         "note: 1 folder(s) could not be read — those subtrees were NOT scanned\n"
                         "note: 1 file(s) could not be read — 1 gone\n");

    const QString root = tree.mkdir("deep");
    // The tree is built from descriptor to descriptor with one-letter names. As one path, 3000
    // levels of "/d" make 6000 characters, more than Linux takes in a single call.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        // The next folder is opened before the present one is closed, so only two descriptors are
        // held at a time, however deep the tree gets.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
    const Outcome deep = walk(tree, {"--scan", root});
    // Folders past the system's path limit are reported, not dropped.
    EXPECT_EQ(deep.walk.counters.unreadable_folders, 1);
    plx_test::remove_raw_tree(root);
}

// Windows' branches, played by fakes: trailing-dot names, cloud placeholders.
TEST(CliWalkWindows, AliasedNamesAndCloudPlaceholders) {
    TempTree tree;
    tree.write("a.jpg", TEN);
    // An ordinary file with a dot at the end of its name; only the rules faked below make it an
    // alias of b.jpg.
    tree.write("b.jpg.", TEN);
    {
        // Declared in a block of its own so that the real name rules are back for the second half
        // of the test.
        WindowsNameRules rules;
        const Outcome r = walk(tree, {"--scan", "{R}"});
        EXPECT_EQ(r.files, QStringList{"a.jpg"});
        // The file is named with its path in a note but enters no count, so the scanning line
        // follows with 1.
        EXPECT_EQ(r.err, "note: skipping '" + u8(tree.path("b.jpg.")) +
                             "' — a trailing space or dot means every read answers for a DIFFERENT file\n" +
                             scanning(1));
    }

    class PlaceholderAccess : public plx_test::FakeFolderAccess {
    public:
        std::optional<plx_platform::EntryStatus> status_in(const plx_platform::FolderListing& listing,
                                                           const QString& folder, std::size_t i, bool follow,
                                                           plx_platform::OsError* error) override {
            // The real status is asked for first and only its attributes are changed, so size and
            // type stay true and a failed status is passed on as it is.
            auto st = FakeFolderAccess::status_in(listing, folder, i, follow, error);
            if (st && listing.name(i) == "a.jpg") st->attributes = plx_const::FILE_ATTRIBUTE_OFFLINE;
            return st;
        }
    } placeholders;
    // The attribute alone is not all that is set up here: the probes also make the program take
    // itself to be on Windows.
    plx_test::FakeSystemProbes probes;
    probes.windows = true;
    plx_platform::Seam<plx_platform::SystemProbes>::ScopedOverride probes_scope(&probes);
    Outcome r = walk(tree, {"--scan", "{R}"});
    EXPECT_EQ(r.files, QStringList{});   // "b.jpg." has the extension "." here
    EXPECT_EQ(r.err, scanning(0) + "note: skipped 1 cloud-only files (OneDrive/iCloud online-only — set them to "
                                   "\"Always keep on this device\" to include them)\n");
    // The same tree and attribute again: the option alone turns the note into an entry.
    r = walk(tree, {"--scan", "{R}", "--include-cloud"});
    EXPECT_EQ(r.files, QStringList{"a.jpg"});
    EXPECT_EQ(r.err, scanning(1));
}

TEST(CliWalkCapabilities, FlagsOfTheSeenKindsAndTheirWarnings) {
    struct Row {
        QStringList args;
        QStringList expected;
    };
    // The same extensions serve all rows, so a difference between the rows comes from the options
    // alone.
    const QSet<QString> seen{".mp3", ".cr2", ".pdf", ".exr", ".jpg", ".xlsx"};
    const Row rows[] = {
        {{}, {"HAS_LIBRAW", "HAS_OPENCV"}},
        {{"--audio"}, {"HAS_LIBRAW", "HAS_OPENCV", "HAS_SNDFILE", "HAS_TAGS"}},
        {{"--documents"}, {"HAS_LIBRAW", "HAS_OPENCV", "HAS_PDFIUM", "HAS_XLSX"}},
    };
    // A seen extension is not enough by itself: .mp3 adds its two flags only with --audio, .pdf
    // and .xlsx theirs only with --documents, while HAS_LIBRAW is wanted in every row.
    for (const Row& row : rows) {
        const plovex::ParseOutcome parsed =
            plovex::parse_arguments(plovex::cli_parser_spec(), QStringList{"--scan", "x"} + row.args);
        EXPECT_EQ(plovex::walk_capability_flags(plovex::cli_options_from(parsed), seen), row.expected)
            << row.args.join(u' ').toStdString();
    }

    // Placed after the table, which needs no decoder, so that those checks still run in a build
    // without LibRaw.
    if (!plx_const::capabilities().HAS_LIBRAW) GTEST_SKIP() << "no RAW decoder in this build";
    // Done before the walk and again after it, so that no earlier result hides the failing check
    // and its own result does not reach later tests.
    plx_const::detail::reset_verification_for_tests();
    // Stands in for the real check of this flag. The text it returns is the failure, and it
    // reappears word for word in the warning and in the log.
    plx_const::register_capability_check(
        "HAS_LIBRAW", {"LibRaw", [] { return std::optional<QString>(QStringLiteral("ImportError: no libraw_r")); }});
    TempTree tree;
    // The walk must meet a RAW file, or the flag would not be wanted and its check would give no
    // warning.
    tree.write("a.cr2", TEN);
    plx_test::LogCapture log;
    const Outcome r = walk(tree, {"--scan", "{R}"});
    plx_const::detail::reset_verification_for_tests();
    plx_media::register_capability_checks();   // as the program has them
    // The file is listed all the same: a capability that fails makes the scan weaker but does not
    // stop it.
    EXPECT_EQ(r.err, scanning(1) + "warning: HAS_LIBRAW is installed but could not be imported (LibRaw: ImportError: "
                                   "no libraw_r) — any matching that depends on it is DEGRADED in this scan\n");
    EXPECT_EQ(log.count_containing("WARNING [cli] capability HAS_LIBRAW claims available but the import failed — "
                                   "LibRaw: ImportError: no libraw_r"),
              1)
        << log.lines().join(u'\n').toStdString();
}
