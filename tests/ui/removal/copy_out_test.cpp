// Copying and zipping files out: entry and destination naming, members,
// files under no scanned root, skip-on-clash (also for a name taken as the
// copy is published, made without a name or staged), cancelling, whole-ZIP
// failures that leave nothing behind, and the new-ZIP question.

#include "core/member_key.h"
#include "core/probes.h"
#include "platform/file_copy.h"
#include "platform/seam.h"
#include "store/archive.h"
#include "store/zip_writer.h"
#include "ui/removal/copy_out.h"
#include "ui/removal/undo_test_support.h"
#include "ui/support/recording_hosts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::photo_of;
using plx_test::present;

namespace {

// The two lists run in parallel: out[i] is the name that in[i] gets once the names before it are
// taken.
struct NamesCase {
    const char* name;
    QStringList in, out;
};
// A number goes before the extension and counts up until the name is free. In the last case the
// third file would become "x (2).jpg", but the first file already has that name, so it gets 3. In
// "a.b/c" the dot belongs to the folder, so the number goes at the end.
const NamesCase NAMES[] = {
    {"case_blind_numbering", {"IMG_1.jpg", "IMG_1.jpg", "img_1.JPG"}, {"IMG_1.jpg", "IMG_1 (2).jpg", "img_1 (3).JPG"}},
    {"extension_of_the_last_part", {"a.b/c", "a.b/c"}, {"a.b/c", "a.b/c (2)"}},
    {"leading_dot_is_no_extension", {".hidden", ".hidden"}, {".hidden", ".hidden (2)"}},
    {"numbered_name_taken_already", {"x (2).jpg", "x.jpg", "x.jpg"}, {"x (2).jpg", "x.jpg", "x (3).jpg"}},
};
class ZipEntryNames : public ::testing::TestWithParam<NamesCase> {};
TEST_P(ZipEntryNames, AreUniqueWithoutRegardToCase) {
    // One set serves the whole loop, so every name is checked against those handed out before it.
    QSet<QString> reserved;
    QStringList got;
    for (const QString& n : GetParam().in) got << unique_zip_entry_name(n, reserved);
    EXPECT_EQ(got, GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Cases, ZipEntryNames, ::testing::ValuesIn(NAMES),
                         [](const auto& info) { return std::string(info.param.name); });

// The context points at the fixture's own stacks, host and asker, so a test runs _save_out and
// then reads from these members what was pushed, shown or asked.
class CopyOut : public plx_test::UndoFixture {
protected:
    plx_test::RecordingAsker asker;
    SaveOutContext ctx;
    QString r1, r2;

    void SetUp() override {
        UndoFixture::SetUp();
        r1 = tree.mkdir("r1");
        r2 = tree.mkdir("r2");
        ctx.stacks = &stacks;
        ctx.host = &host;
        ctx.asker = &asker;
        ctx.naming.folders = {r1, r2};
        // Every folder counts as writable by default; the test of an unwritable destination
        // replaces this probe.
        ctx.probe = [](const QString&) { return true; };
    }
    // holiday.zip holding dir/pic.jpg; answers its member key.
    QString member() {
        const QString src = tree.write("stage/pic.jpg", "member bytes");
        const QString zip = tree.path("r1/holiday.zip");
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a string.
        EXPECT_TRUE(plx_archive::write_verified_zip(zip, {{"dir/pic.jpg", src, {}}}).ok);
        return plx_const::member_key(zip, "dir/pic.jpg");
    }
    static QStringList entries(const QString& zip) {
        QStringList out;
        for (const auto& m : plx_archive::list_members(zip)) out << m.name;
        return out;
    }
    static std::vector<PlainCard> cards(const QStringList& paths) {
        std::vector<PlainCard> out;
        for (const QString& p : paths)
            out.push_back({plx_plain_photo(p)});
        return out;
    }
    // A member key names no file on disk that could be measured, so its size is given: 12 is the
    // length of "member bytes". Other paths go through photo_of.
    static plx_models::PhotoPtr plx_plain_photo(const QString& p) {
        if (plx_const::is_member_key(p)) return plx_models::make_photo({.path = p, .size = 12});
        return photo_of(p);
    }
};

TEST_F(CopyOut, AZipNamesEntriesByRootMemberAndBaseNameAndIsOneUndoEntry) {
    const QString a = tree.write("r1/IMG_1.jpg", "a"), b = tree.write("r2/IMG_1.jpg", "b"),
                  c = tree.write("r2/img_1.JPG", "c"), stray = tree.write("elsewhere/deep/x.jpg", "x");
    const QString m = member();
    const QString zip = tree.path("out/new.zip");
    QDir().mkpath(tree.path("out"));

    const SaveOutResult r = _save_out(cards({a, b, c, m, stray}), "zip", zip, ctx);

    EXPECT_EQ(r.saved, 5);
    // The first three names differ in case at most and are numbered across both roots. The member
    // goes under its archive's name without ".zip". The stray file is under no root and keeps its
    // base name alone, without "elsewhere/deep".
    EXPECT_EQ(entries(zip), (QStringList{"IMG_1.jpg", "IMG_1 (2).jpg", "img_1 (3).JPG", "holiday/dir/pic.jpg", "x.jpg"}));
    EXPECT_EQ(plx_archive::read_member(zip, "holiday/dir/pic.jpg"), QByteArray("member bytes"));
    ASSERT_TRUE(r.batch);
    // Five photos make a single entry, the ZIP itself. Its source is empty because no file was
    // moved from anywhere.
    EXPECT_EQ(r.batch->entries, (std::vector<BatchEntry>{{std::nullopt, zip}}));
    EXPECT_EQ(toast_texts("success"), QStringList{"Saved 5 photos"});
    EXPECT_EQ(host.buttons, std::make_pair(true, false));
}

TEST_F(CopyOut, CopiesKeepTheTreeUnderTheirRootAndTheirTimes) {
    const QString rooted = tree.write("r1/sub/y.jpg", "y"), stray = tree.write("elsewhere/deep/x.jpg", "x");
    // The half second shows whether fractions of a time survive the copy; the comparison below
    // allows 0.01 seconds.
    plx_test::set_mtime(rooted, 1'500'000'000.5);
    // Read and write for the owner and read for the group is mode 0640, which the copy must have
    // as well.
    ASSERT_TRUE(QFile::setPermissions(rooted, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString m = member();
    const QString out = tree.mkdir("out");
    // With the tree kept, r1/sub/y.jpg lands at sub/y.jpg, its path below the root. The stray file
    // has no root to be relative to and lands directly in the destination.
    ctx.naming.keep_tree = true;

    const SaveOutResult r = _save_out(cards({rooted, m, stray}), "copy", out, ctx);

    EXPECT_EQ(r.saved, 3) << r.errors.join('\n').toStdString();
    EXPECT_EQ(bytes_of(out + "/sub/y.jpg"), "y");
    EXPECT_NEAR(plx_test::mtime_of(out + "/sub/y.jpg"), 1'500'000'000.5, 0.01);
    EXPECT_EQ(bytes_of(out + "/holiday/dir/pic.jpg"), "member bytes");
    EXPECT_EQ(bytes_of(out + "/x.jpg"), "x");
    EXPECT_TRUE(present(rooted));   // nothing leaves
    EXPECT_EQ(plx_platform::entry_status(out + "/sub/y.jpg", true)->mode, 0640u);
    ASSERT_TRUE(r.batch);
    EXPECT_EQ(r.batch->size(), 3);
    EXPECT_FALSE((*r.batch)[0].source.has_value());
    // Undo later finds each copy as it was made.
    for (const QString& made : {out + "/sub/y.jpg", out + "/holiday/dir/pic.jpg", out + "/x.jpg"}) {
        const auto st = plx_platform::entry_status(made, true);
        ASSERT_TRUE(st);
        // The batch stores size and time under the normalised path. They must match the finished
        // copy, so they have to be taken after the original's time was put on it.
        EXPECT_EQ(r.batch->verify.value(plx_const::normpath_key(made)), (FileCheck{st->size, st->mtime})) << made.toStdString();
    }
}

// lands_at is null where nothing may be written.
struct ClashCase {
    const char* name;
    bool skip;
    int saved;
    const char* lands_at;
};
const ClashCase CLASHES[] = {{"skip_on_clash", true, 0, nullptr}, {"numbered", false, 1, "a_1.jpg"}};
class CopyClash : public CopyOut, public ::testing::WithParamInterface<ClashCase> {};
TEST_P(CopyClash, ATakenNameIsSkippedOrNumberedNeverReplaced) {
    const QString a = tree.write("r1/a.jpg", "mine");
    const QString out = tree.mkdir("out");
    tree.write("out/a.jpg", "already there");
    ctx.naming.clash_skip = GetParam().skip;

    const SaveOutResult r = _save_out(cards({a}), "copy", out, ctx);

    EXPECT_EQ(r.saved, GetParam().saved);
    EXPECT_EQ(bytes_of(out + "/a.jpg"), "already there");
    // Copies into a folder are numbered as "a_1.jpg", unlike ZIP entries, which become "a
    // (2).jpg".
    if (GetParam().lands_at) EXPECT_EQ(bytes_of(out + "/" + GetParam().lands_at), "mine");
    // A run that saved nothing returns no batch, so there is nothing to undo.
    EXPECT_EQ(r.batch != nullptr, GetParam().saved > 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, CopyClash, ::testing::ValuesIn(CLASHES),
                         [](const auto& info) { return std::string(info.param.name); });

// Unnamed files as a folder's file system makes them, or refused as some do;
// `plant` is written first, as another program taking the name meanwhile.
class UnnamedFilesAs : public plx_platform::UnnamedFiles {
public:
    bool refuse = false;
    QString plant;
    int opened = 0;
    // The order matters: the name is taken first, and then the call either fails or goes on to the
    // real implementation. One class can thus play a clash on both ways of copying.
    int open_in(const QByteArray& folder) override {
        ++opened;
        // Planting happens once. `plant` is cleared because NewOnly fails on an existing file, so
        // a second call would fail the expectation. The file is closed at the end of this block,
        // before the copy continues.
        if (!plant.isEmpty()) {
            QFile f(plant);
            EXPECT_TRUE(f.open(QIODevice::NewOnly));
            f.write("theirs");
            plant.clear();
        }
        if (refuse) {
            // The return value and errno that Linux gives when a file system does not support
            // unnamed temporary files.
            errno = EOPNOTSUPP;
            return -1;
        }
        return UnnamedFiles::open_in(folder);
    }
};

struct PublishCase {
    const char* name;
    bool unnamed_refused;   // staged under ".part" instead
    bool skip;
    int saved;
    const char* lands_at;
};
const PublishCase PUBLISHES[] = {
    {"unnamed_skip_on_clash", false, true, 0, nullptr},
    {"unnamed_numbered", false, false, 1, "a_1.jpg"},
    {"staged_skip_on_clash", true, true, 0, nullptr},
    {"staged_numbered", true, false, 1, "a_1.jpg"},
};
// The name was free when chosen and is taken before the copy takes it: a
// clash like any other, and what took it is left alone.
class PublishClash : public CopyOut, public ::testing::WithParamInterface<PublishCase> {};
// The destination starts empty, so a.jpg looks free when the name is chosen. The override creates
// it when the unnamed file is opened, and the copy meets the clash only on publishing.
TEST_P(PublishClash, IsSkippedOrNumberedAndReplacesNothing) {
    const PublishCase& c = GetParam();
    const QString a = tree.write("r1/a.jpg", "mine");
    const QString out = tree.mkdir("out");
    UnnamedFilesAs files;
    files.refuse = c.unnamed_refused;
    files.plant = out + "/a.jpg";
    // Declared after `files`, so the override is lifted before the object it points to is
    // destroyed.
    plx_platform::Seam<plx_platform::UnnamedFiles>::ScopedOverride scope(&files);
    ctx.naming.clash_skip = c.skip;

    const SaveOutResult r = _save_out(cards({a}), "copy", out, ctx);

    EXPECT_EQ(r.saved, c.saved);
    // A clash is an expected outcome and not a failure: even when the file is skipped, no error
    // line appears.
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
    EXPECT_EQ(bytes_of(out + "/a.jpg"), "theirs");
    QStringList expected{"a.jpg"};
    if (c.lands_at) {
        EXPECT_EQ(bytes_of(out + "/" + c.lands_at), "mine");
        expected << c.lands_at;
        ASSERT_TRUE(r.batch);
        EXPECT_EQ(r.batch->entries, (std::vector<BatchEntry>{{std::nullopt, out + "/" + c.lands_at}}));
    } else {
        EXPECT_FALSE(r.batch);
    }
    // The listing includes hidden entries, so a leftover whose name starts with a dot would show
    // up too.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);   // no ".part"
}
INSTANTIATE_TEST_SUITE_P(Cases, PublishClash, ::testing::ValuesIn(PUBLISHES),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the folder's file system makes no unnamed files, a copy is staged
// under ".part" and keeps what the other way keeps.
TEST_F(CopyOut, ACopyIsStagedWhereUnnamedFilesAreRefused) {
    const QString a = tree.write("r1/a.jpg", "mine");
    plx_test::set_mtime(a, 1'500'000'000.5);
    const QString out = tree.mkdir("out");
    UnnamedFilesAs files;
    files.refuse = true;
    plx_platform::Seam<plx_platform::UnnamedFiles>::ScopedOverride scope(&files);

    const SaveOutResult r = _save_out(cards({a}), "copy", out, ctx);

    // The unnamed way was tried once and refused before the copy fell back to staging.
    EXPECT_EQ(files.opened, 1);
    EXPECT_EQ(r.saved, 1);
    EXPECT_EQ(bytes_of(out + "/a.jpg"), "mine");
    EXPECT_NEAR(plx_test::mtime_of(out + "/a.jpg"), 1'500'000'000.5, 0.01);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"a.jpg"});
    const auto st = plx_platform::entry_status(out + "/a.jpg", true);
    ASSERT_TRUE(st && r.batch);
    EXPECT_EQ(r.batch->verify.value(plx_const::normpath_key(out + "/a.jpg")), (FileCheck{st->size, st->mtime}));
}

// Cancelled at each step: while writing (0, 1) and while reading back (2, 3).
class ZipCancel : public CopyOut, public ::testing::WithParamInterface<int> {};
// Two files make four steps, two writes and two reads, and the callback is asked before each one.
// With parameter 2 it answers yes at 0 and 1 and no at 2: three calls, the last with (2, 4).
TEST_P(ZipCancel, LeavesNeitherTheZipNorItsPart) {
    const QString a = tree.write("r1/a.jpg", "a"), b = tree.write("r1/b.jpg", "b");
    const QString zip = tree.path("new.zip");
    std::vector<std::pair<int, int>> asked;
    QStringList errors;
    const int n = _write_photo_zip(zip, {{a, "a.jpg"}, {b, "b.jpg"}}, errors, [&](int done, int total) {
        asked.push_back({done, total});
        return done < GetParam();
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(errors, QStringList{"Cancelled — the ZIP was not created and nothing was changed."});
    EXPECT_FALSE(present(zip));
    EXPECT_FALSE(present(zip + ".part"));
    ASSERT_EQ(asked.size(), std::size_t(GetParam() + 1));
    EXPECT_EQ(asked.back(), std::make_pair(GetParam(), 4));
}
INSTANTIATE_TEST_SUITE_P(Steps, ZipCancel, ::testing::Values(0, 1, 2, 3));

// An exception from the callback counts as permission to continue, not as a cancel; the ZIP is
// finished and no error is listed.
TEST_F(CopyOut, ACallbackThatThrowsLetsTheZipGoOn) {
    const QString a = tree.write("r1/a.jpg", "a");
    QStringList errors;
    const int n = _write_photo_zip(tree.path("new.zip"), {{a, "a.jpg"}}, errors,
                                   [](int, int) -> bool { throw std::runtime_error("callback"); });
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(errors.isEmpty());
}

// Vanished and Before1980 spoil the second of two files, so the first is good and the whole ZIP
// must still fail. ExistingTarget spoils the destination instead.
enum class Spoil { Vanished, Before1980, ExistingTarget };
struct SpoilCase {
    const char* name;
    Spoil spoil;
};
const SpoilCase SPOILS[] = {{"vanished", Spoil::Vanished}, {"time_before_1980", Spoil::Before1980},
                            {"existing_target", Spoil::ExistingTarget}};
class ZipFailure : public CopyOut, public ::testing::WithParamInterface<SpoilCase> {};
TEST_P(ZipFailure, FailsTheWholeZipWithOneLineAndLeavesNothing) {
    const QString a = tree.write("r1/a.jpg", "a"), b = tree.write("r1/b.jpg", "b");
    const QString zip = tree.path("out.zip");
    switch (GetParam().spoil) {
    case Spoil::Vanished: QFile::remove(b); break;
    // ZIP's basic time field begins in 1980 and cannot hold this date.
    case Spoil::Before1980: plx_test::set_mtime(b, 100'000'000.0); break;   // 1973
    case Spoil::ExistingTarget: tree.write("out.zip", "not ours"); break;
    }
    QStringList errors;
    const int n = _write_photo_zip(zip, {{a, "a.jpg"}, {b, "b.jpg"}}, errors);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(errors.size(), 1);
    // The line names the ZIP and not the file that caused the failure, since the archive fails as
    // a whole.
    EXPECT_TRUE(errors[0].startsWith("out.zip: ")) << errors[0].toStdString();
    EXPECT_FALSE(present(zip + ".part"));
    // The existing file must keep its content: cleaning up after a failure may not delete a target
    // that was there before.
    if (GetParam().spoil == Spoil::ExistingTarget) EXPECT_EQ(bytes_of(zip), "not ours");
    else EXPECT_FALSE(present(zip));
}
INSTANTIATE_TEST_SUITE_P(Cases, ZipFailure, ::testing::ValuesIn(SPOILS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyOut, AnUnreadableMemberIsLeftOutWithItsOwnLine) {
    const QString m = member();
    const QString a = tree.write("r1/a.jpg", "a");
    // A key into the same, readable archive, but for an entry that it does not hold.
    const QString gone = plx_const::member_key(plx_const::split_key(m).first, "dir/nope.jpg");
    QStringList errors;
    // Unlike a plain file that vanished, which fails the whole ZIP, a missing member costs just
    // itself: a.jpg is still written and counted.
    const int n = _write_photo_zip(tree.path("new.zip"), {{a, "a.jpg"}, {gone, "holiday/dir/nope.jpg"}}, errors);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(errors, QStringList{"holiday/dir/nope.jpg: could not be read from the archive"});
    EXPECT_EQ(entries(tree.path("new.zip")), QStringList{"a.jpg"});
}

TEST_F(CopyOut, ARunWhoseFilesAllVanishedSavesNothingAndPushesNothing) {
    for (const bool keep_tree : {false, true}) {
        SCOPED_TRACE(keep_tree ? "keeping the tree" : "flat");
        const QString a = tree.write("r1/sub/a.jpg", "a"), b = tree.write("r1/b.jpg", "b");
        // The cards are made while the files exist and the files are removed afterwards, as when
        // they disappear between scan and copy.
        const auto list = cards({a, b});
        QFile::remove(a);
        QFile::remove(b);
        ctx.naming.keep_tree = keep_tree;
        const QString out = tree.mkdir(keep_tree ? "out_tree" : "out");
        const SaveOutResult r = _save_out(list, "copy", out, ctx);
        EXPECT_EQ(r.saved, 0);
        EXPECT_FALSE(r.batch);
        EXPECT_TRUE(QDir(out).isEmpty());   // no copy, no part, no folder made for a file gone
    }
    EXPECT_TRUE(stacks.undo_stack().empty());
    // Vanished files are not reported as failures: both runs end with an ordinary success message
    // counting 0, and no box is shown.
    EXPECT_EQ(toast_texts("success"), (QStringList{"Saved 0 photos", "Saved 0 photos"}));
    EXPECT_TRUE(asker.asked.empty());
}

TEST_F(CopyOut, AnUnwritableDestinationStopsBeforeAnythingIsWritten) {
    const QString a = tree.write("r1/a.jpg", "a");
    const QString out = tree.mkdir("out");
    // The answer comes from the probe alone. The folder itself is writable, so its being empty
    // shows that the run stopped on that answer.
    ctx.probe = [](const QString&) { return false; };
    const SaveOutResult r = _save_out(cards({a}), "copy", out, ctx);
    EXPECT_EQ(r.saved, 0);
    EXPECT_TRUE(QDir(out).isEmpty());
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].title, "Done");
    EXPECT_EQ(asker.asked[0].text,
              "Quobrix cannot write there — the system protects that folder. Pick a folder on your own drive.");
}

TEST_F(CopyOut, FailuresAreListedInOneBoxAndTheRestIsCopied) {
    const QString a = tree.write("r1/a.jpg", "a");
    const QString m = member();
    const QString gone = plx_const::member_key(plx_const::split_key(m).first, "dir/nope.jpg");
    const QString out = tree.mkdir("out");
    // The unreadable member comes first, which shows that a failure does not stop the files after
    // it.
    const SaveOutResult r = _save_out(cards({gone, a}), "copy", out, ctx);
    EXPECT_EQ(r.saved, 1);
    ASSERT_EQ(asker.asked.size(), 1u);
    // Here the failed member is named by its base name, while the ZIP writer's own line uses the
    // full entry name.
    EXPECT_EQ(asker.asked[0].text, "Saved 1 photo\n\n1 failed:\nnope.jpg: unreadable");
}

TEST_F(CopyOut, TheNewZipQuestionRefusesAnExistingFileAndAsksAgain) {
    tree.write("taken.zip", "old");
    plx_test::RecordingPicker picker;
    // The first answer exists and is refused, which brings the picker up again. The second has no
    // extension and gets ".zip" added.
    picker.answers = {tree.path("taken.zip"), tree.path("fresh")};
    EXPECT_EQ(_ask_new_zip_path(picker, asker, nullptr), tree.path("fresh.zip"));
    EXPECT_EQ(picker.asked.size(), 2);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].text,
              "Choose a name that does not exist yet. Quobrix never writes into an existing archive.");
    // Both prepared answers are used up, so the picker now returns as if it had been cancelled.
    // That yields nullopt, not an empty path.
    EXPECT_EQ(_ask_new_zip_path(picker, asker, nullptr), std::nullopt);   // cancelled
}

}  // namespace
