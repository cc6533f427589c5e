// The per-file analysis: records of stills and videos, the exact-only stub of
// files that are read but not decoded, no record for files that cannot be
// read, and the texts that name failures.

#include "engine/analysis/analysis.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/analysis/pool_worker_init.h"
#include "engine/video/video_signatures.h"

#include "engine/decode/image_fixtures.h"
#include "store/archive_fixtures.h"
#include "support/temp_tree.h"
#include "engine/video/video_fixtures.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plx_hashing;

namespace {

// Sets the path and the three search switches. fast_thumb and ai_embed keep the defaults of
// AnalysisArgs, so a test that depends on them has to set them itself.
AnalysisArgs args_for(const QString& path, bool similar, bool rotation, bool crop) {
    AnalysisArgs a;
    a.path = path;
    a.find_similar = similar;
    a.detect_rotation = rotation;
    a.detect_crop = crop;
    return a;
}

// Seconds since the epoch to the millisecond, as Qt reads a file's time.
double msecs_time(const QString& path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000.0; }

QByteArray photo_jpeg(int w = 640, int h = 480, std::uint32_t seed = 7) {
    return plx_test::encode_jpeg(plx_test::colour_pattern(plx_test::Pattern::Photo, w, h, seed), 90);
}

class Analysis : public ::testing::Test {
protected:
    plx_test::TempTree tree;
};

}  // namespace

// ---- the argument forms of the callers --------------------------------------

TEST_F(Analysis, EachCallersArgumentFormGivesItsVariantsAndFacts) {
    const QString path = tree.write("photo.jpg", photo_jpeg());
    struct Row {
        const char* caller;
        AnalysisArgs args;
        std::size_t dhashes, phashes, rotations;
    };
    AnalysisArgs window = args_for(path, true, true, true);
    window.fast_thumb = true;   // nine positions
    AnalysisArgs cli = args_for(path, true, false, false);
    cli.fast_thumb = true;
    AnalysisArgs scan = args_for(path, true, true, false);
    scan.fast_thumb = false;
    scan.ai_embed = false;   // all ten
    // The counts add up from parts. A plain call gives 1 dhash and 2 phashes; rotation adds 4 to
    // each and fills the 4 separate rotations; crop adds 6 to each. With both, as in the window
    // lookup, that is 1 + 4 + 6 = 11 and 2 + 4 + 6 = 12; with crop alone it is 7 and 8.
    const Row rows[] = {
        {"window lookup", window, 11, 12, 4},
        {"command line", cli, 1, 2, 0},
        {"scan, rotation only", scan, 5, 6, 4},
        {"five positions", args_for(path, true, false, true), 7, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caller);
        const auto r = analyze_one(row.args);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->path, path);
        EXPECT_EQ(r->size, QFileInfo(path).size());
        EXPECT_EQ(r->width, 640);
        EXPECT_EQ(r->height, 480);
        EXPECT_NEAR(r->mtime, msecs_time(path), 1e-3);
        EXPECT_EQ(r->dhash_ints.size(), row.dhashes);
        EXPECT_EQ(r->phash_ints.size(), row.phashes);
        // Null and empty are different answers: a still has a rotation list even when no rotations
        // were asked for, and it is then empty.
        EXPECT_FALSE(r->phash_rotations.is_null());
        EXPECT_EQ(r->phash_rotations.size(), row.rotations);
        EXPECT_TRUE(r->sharpness);
        EXPECT_TRUE(r->exposure);
        EXPECT_TRUE(r->fft_hash);
        EXPECT_TRUE(r->cnn_emb.is_null());   // no embedding asked for (a missing position 9 is false)
        EXPECT_TRUE(r->video_temporal.is_null());
        EXPECT_TRUE(r->video_color.is_null());
        EXPECT_FALSE(r->video_secs);
        EXPECT_FALSE(r->face_count);
        EXPECT_FALSE(r->ssh_hash);
        EXPECT_TRUE(r->mrch_hashes.is_null());
        EXPECT_FALSE(r->pbhf_hash);
        EXPECT_TRUE(r->reason.isNull());
    }
    // The same file, the same hashes, whatever the call.
    EXPECT_EQ(analyze_one(window)->phash_ints[0], analyze_one(cli)->phash_ints[0]);
}

TEST_F(Analysis, WithoutSimilarityOnlySizeDimensionsAndFactsAreGathered) {
    // Rotation and crop are switched on here, yet without find_similar they have no effect: the
    // lists stay empty, not null.
    const auto r = analyze_one(args_for(tree.write("photo.jpg", photo_jpeg()), false, true, true));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 640);
    EXPECT_FALSE(r->phash_ints.is_null());
    EXPECT_TRUE(r->phash_ints.empty());
    EXPECT_TRUE(r->dhash_ints.empty());
    EXPECT_FALSE(r->phash_rotations.is_null());
    EXPECT_TRUE(r->phash_rotations.empty());
    EXPECT_FALSE(r->sharpness);
    EXPECT_FALSE(r->exposure);
    EXPECT_FALSE(r->fft_hash);
    EXPECT_EQ(r->colour_space, QStringLiteral("RGB"));
    EXPECT_TRUE(r->reason.isNull());
}

TEST_F(Analysis, AnEmbeddingAskedForWithoutTheModelIsNullAndTheRestStands) {
    // The test needs the model to be absent, which an empty path tells. The embedding is then
    // null, and the lack of a model must not become a reason or cost the other hashes.
    if (!_cnn_model_path().isEmpty()) GTEST_SKIP() << "a model file lies beside the test program";
    AnalysisArgs a = args_for(tree.write("photo.jpg", photo_jpeg()), true, false, false);
    a.fast_thumb = true;
    a.ai_embed = true;
    const auto r = analyze_one(a);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->cnn_emb.is_null());
    EXPECT_EQ(r->dhash_ints.size(), 1u);
}

// ---- files that are read but not decoded, and files that are not read --------

TEST_F(Analysis, UnreadableEmptyOrGoneFilesGetNoRecord) {
    const QString zip = tree.write("a.zip", plx_test::build_zip({plx_test::zip_item("in/a.png", plx_test::png_bytes(8, 8))}));
    const QString fifo = tree.path("pipe.jpg");
    // Opening a named pipe for reading normally waits for a writer, and none ever comes here. An
    // analysis that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString locked = tree.write("locked.jpg", photo_jpeg());
    ::chmod(QFile::encodeName(locked).constData(), 0);
    // Root can read a file whatever its permission bits say, so the locked file proves something
    // only for other users.
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        QString path;
    };
    // A path into an archive is the archive's path, ">" and the member's name. A member that is
    // not listed and an archive that is gone are treated like a missing file.
    const Row rows[] = {
        {"zero bytes", tree.write("empty.jpg")},
        {"gone", tree.path("gone.jpg")},
        {"a folder", tree.mkdir("folder.jpg")},
        {"a named pipe, without blocking", fifo},
        {"a member its archive does not list", zip + ">in/none.png"},
        {"a member of a gone archive", tree.path("gone.zip") + ">a.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(analyze_one(args_for(row.path, true, true, true)));
    }
    if (!root) EXPECT_FALSE(analyze_one(args_for(locked, true, false, false)));
}

TEST_F(Analysis, ReadableFilesThatDoNotDecodeGetTheStubWithTheirReason) {
    const QByteArray jpeg = photo_jpeg();
    // The digits in a2024.zip and b7.png are there for the check below that no digits are left in
    // a reason. If a file name got through uncleaned, they would show it.
    const QString zip = tree.write("a2024.zip", plx_test::build_zip({plx_test::zip_item("in/b7.png", "not a png at all")}));
    struct Row {
        const char* name;
        QString path;
        const char* reason_starts;
    };
    const Row rows[] = {
        {"text named .jpg", tree.write("notes.jpg", "just some text, line 1\nline 2\n"), "UnidentifiedImageError"},
        {"PNG header only", tree.write("head.png", plx_test::png_bytes(8, 8).left(20)), ""},
        {"a listed member that does not decode", zip + ">in/b7.png", "OSError: archive member not decodable: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = analyze_one(args_for(row.path, true, true, true));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->path, row.path);
        EXPECT_GT(r->size, 0);
        EXPECT_FALSE(r->reason.isEmpty());
        EXPECT_TRUE(r->reason.startsWith(QLatin1String(row.reason_starts))) << r->reason.toStdString();
        // Reasons must hold no digits or quotes, so that failures of the same sort on different
        // files read alike.
        EXPECT_FALSE(r->reason.contains(QRegularExpression(QStringLiteral("[0-9'\"]")))) << r->reason.toStdString();
        // The stub has empty lists where a hash list is expected, but a null video_temporal. That
        // null sets the stub of a still apart from the stub of a video, where the list is empty.
        EXPECT_TRUE(r->phash_ints.empty() && !r->phash_ints.is_null());
        EXPECT_TRUE(r->dhash_ints.empty() && !r->dhash_ints.is_null());
        EXPECT_TRUE(r->phash_rotations.empty() && !r->phash_rotations.is_null());
        EXPECT_TRUE(r->video_temporal.is_null());
        EXPECT_TRUE(r->video_color.empty() && !r->video_color.is_null());
        EXPECT_FALSE(r->video_secs);
        EXPECT_FALSE(r->sharpness);
    }
    const auto member = analyze_one(args_for(zip + ">in/b7.png", true, false, false));
    ASSERT_TRUE(member);
    // The reason is built from the full member path and then cleaned by fail_reason, so the
    // expected text has to go through the same function.
    EXPECT_EQ(member->reason, fail_reason({"OSError", "archive member not decodable: " + zip + ">in/b7.png"}));
    // The size is that of the member's 16 bytes of text, not of the archive. The time, on the
    // other hand, is the archive's, and a member has no creation time.
    EXPECT_EQ(member->size, 16);
    EXPECT_NEAR(member->mtime, msecs_time(zip), 1e-3);
    EXPECT_FALSE(member->created);
}

TEST_F(Analysis, ATruncatedJpegNeverThrowsAndKeepsItsBytesInTheRecord) {
    const QByteArray jpeg = photo_jpeg();
    // The lengths leave just the two-byte start marker, the first 200 bytes, half the file, and
    // all but the two-byte end marker.
    for (const qsizetype keep : {qsizetype(2), qsizetype(200), jpeg.size() / 2, jpeg.size() - 2}) {
        SCOPED_TRACE(keep);
        const QString path = tree.write(QStringLiteral("cut_%1.jpg").arg(keep), jpeg.left(keep));
        const auto r = analyze_one(args_for(path, true, true, true));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size, keep);
        // A cut picture may still decode in part, so both outcomes are allowed. What may not
        // happen is a reason together with hashes.
        if (!r->reason.isNull()) EXPECT_TRUE(r->phash_ints.empty()) << r->reason.toStdString();
    }
}

// ---- videos ---------------------------------------------------------------------

TEST_F(Analysis, AVideoGetsItsSignaturesOrAVideoStub) {
    const QString clip = tree.path("clip.avi");
    // 40 frames at 10 a second make the 4.0 seconds expected below. Without an MJPG writer there
    // is no clip to analyse, so the test is skipped, not failed.
    if (!plx_test::write_clip(clip, "MJPG", 10.0, 40, cv::Size(160, 120),
                              [](int i) { return plx_test::scene_frame(i, cv::Size(160, 120)); }))
        GTEST_SKIP() << "no MJPG writer";
    const auto r = analyze_one(args_for(clip, true, true, true));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 160);
    EXPECT_EQ(r->height, 120);
    EXPECT_FALSE(r->phash_ints.empty());
    // Frames are hashed both ways, so the two lists must have the same length.
    EXPECT_EQ(r->phash_ints.size(), r->dhash_ints.size());
    EXPECT_GE(r->video_temporal.size(), std::size_t(VT_MIN_TEMPORAL));
    EXPECT_EQ(r->video_color.size(), 3u);
    EXPECT_NEAR(r->video_secs.value_or(0), 4.0, 0.01);
    EXPECT_TRUE(r->phash_rotations.empty() && !r->phash_rotations.is_null());
    EXPECT_FALSE(r->sharpness);
    EXPECT_FALSE(r->exposure);
    EXPECT_FALSE(r->fft_hash);
    EXPECT_TRUE(r->reason.isNull());

    // Without find_similar the video fields are null, which means not gathered. The stub further
    // down has empty ones, which means tried without success.
    const auto plain = analyze_one(args_for(clip, false, false, false));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->phash_ints.empty());
    EXPECT_TRUE(plain->video_temporal.is_null());
    EXPECT_TRUE(plain->video_color.is_null());

    // The content is plain text, so only the name makes this a video. It gets the video stub:
    // empty lists, a length of 0.0 instead of none, and the reason for a video that did not open.
    const auto stub = analyze_one(args_for(tree.write("broken.mp4", "not a video at all"), true, false, false));
    ASSERT_TRUE(stub);
    EXPECT_EQ(stub->reason, QLatin1String(VIDEO_NOT_OPENED_REASON));
    EXPECT_TRUE(stub->video_temporal.empty() && !stub->video_temporal.is_null());
    EXPECT_TRUE(stub->video_color.empty() && !stub->video_color.is_null());
    EXPECT_EQ(stub->video_secs, OptReal(0.0));
    EXPECT_FALSE(analyze_one(args_for(tree.write("empty.mp4"), true, false, false)));
}

// ---- helpers ---------------------------------------------------------------------

TEST(FailReason, NamesTheKindAndACleanedFirstLine) {
    const QString long_text(200, u'x');
    struct Row {
        AnalysisError error;
        QString reason;
    };
    // Only the first line counts; quoted parts are dropped, runs of digits become N and the spaces
    // left over are closed up. So "'C:\a.jpg' at offset 1234" leaves "at offset N". Quotes are
    // paired without regard to meaning: in "it's 5 o'clock" the text between the two apostrophes
    // goes, which leaves "itclock". A message of 80 characters is kept whole, while one of 200 is
    // cut to 77 and an ellipsis. The kind in front is not counted.
    const Row rows[] = {
        {{"OSError", "cannot open 'C:\\a.jpg' at offset 1234"}, "OSError: cannot open at offset N"},
        {{"ValueError", ""}, "ValueError"},
        {{"ValueError", "   "}, "ValueError"},
        {{"E", long_text}, "E: " + QString(77, u'x') + QChar(0x2026)},
        {{"E", QString(80, u'y')}, "E: " + QString(80, u'y')},
        {{"E", "first line 12\nsecond line"}, "E: first line N"},
        {{"E", "file \"b 2.png\" and 'c.png' of 3x4"}, "E: file and of NxN"},
        {{"E", "it's 5 o'clock"}, "E: itclock"},
        {{"", "no kind"}, "Exception: no kind"},
    };
    for (const Row& row : rows) EXPECT_EQ(fail_reason(row.error), row.reason) << row.error.message.toStdString();
}

TEST_F(Analysis, StubsCarryTheFieldsOfTheirKind) {
    const QString file = tree.write("a.jpg", "x");
    // The arguments after the path are size, time, whether it is a video, width, height and
    // reason.
    const AnalysisRecord still = _exact_only_stub(file, 1, 5.5, false, 3, 4, "E: why");
    EXPECT_EQ(still.width, 3);
    EXPECT_EQ(still.height, 4);
    EXPECT_TRUE(still.video_temporal.is_null());
    EXPECT_TRUE(still.video_color.empty() && !still.video_color.is_null());
    EXPECT_FALSE(still.video_secs);
    EXPECT_EQ(still.reason, QStringLiteral("E: why"));
    const AnalysisRecord video = _exact_only_stub(file, 1, 5.5, true);
    EXPECT_TRUE(video.video_temporal.empty() && !video.video_temporal.is_null());
    EXPECT_EQ(video.video_secs, OptReal(0.0));
    EXPECT_TRUE(video.reason.isNull());
    // A path into an archive gets no creation time.
    EXPECT_FALSE(_exact_only_stub(file + ".zip>a.png", 1, 5.5).created);
}

TEST_F(Analysis, StatForGivesFileAndMemberStatusOrTheReasonItCannot) {
    const QString zip = tree.write("a.zip", plx_test::build_zip({plx_test::zip_item("in/a.png", plx_test::png_bytes(8, 8))}));
    const auto member = _stat_for(zip + ">in/a.png");
    ASSERT_TRUE(std::holds_alternative<StatFor>(member));
    EXPECT_TRUE(std::get<StatFor>(member).member);
    EXPECT_EQ(std::get<StatFor>(member).size, plx_test::png_bytes(8, 8).size());
    EXPECT_NEAR(std::get<StatFor>(member).mtime, msecs_time(zip), 1e-3);

    const QString unknown = zip + ">in/b.png";
    // The error still carries the full path; cleaning it is left to fail_reason.
    const auto missing = _stat_for(unknown);
    ASSERT_TRUE(std::holds_alternative<AnalysisError>(missing));
    EXPECT_EQ(std::get<AnalysisError>(missing),
              (AnalysisError{"OSError", QStringLiteral("archive member not in its index: ") + unknown}));

    const auto file = _stat_for(tree.write("b.jpg", "12345"));
    ASSERT_TRUE(std::holds_alternative<StatFor>(file));
    EXPECT_EQ(std::get<StatFor>(file).size, 5);
    EXPECT_FALSE(std::get<StatFor>(file).member);
    EXPECT_TRUE(std::holds_alternative<AnalysisError>(_stat_for(tree.path("gone.jpg"))));

    EXPECT_TRUE(_is_readable(zip + ">in/a.png"));
    EXPECT_FALSE(_is_readable(unknown));
    // An empty file counts as readable here, although analyze_one gives it no record.
    EXPECT_TRUE(_is_readable(tree.write("empty.jpg")));   // nothing to read is no failure to read
    EXPECT_FALSE(_is_readable(tree.path("gone.jpg")));
}

TEST(PoolWorkerInit, SharesTheProcessorsOutBetweenTheWorkers) {
    struct Row {
        int workers, processors, threads;
    };
    // Each worker gets processors / workers in whole numbers, but at least one: 8 / 3 gives 2, and
    // 8 / 16 would give 0 and is raised to 1. Zero or negative counts on either side also give 1.
    for (const Row r : {Row{0, 8, 1}, Row{-1, 8, 1}, Row{1, 8, 8}, Row{3, 8, 2}, Row{8, 8, 1}, Row{16, 8, 1},
                        Row{2, 0, 1}, Row{2, -4, 1}})
        EXPECT_EQ(pool_cv_threads(r.workers, r.processors), r.threads) << r.workers << " of " << r.processors;
}
