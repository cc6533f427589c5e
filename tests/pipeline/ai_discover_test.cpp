// AI discovery: the worker and the scan's pass over embeddings that a fake
// "cnn" task of the test worker reads from the files themselves, and end to
// end with a tiny ONNX model; failing models, crashing files and abort.

#include "pipeline/ai_discover.h"

#include "core/budgets.h"
#include "i18n/i18n.h"
#include "pipeline/pool_hooks.h"
#include "pipeline/process_pool.h"
#include "pipeline/scan_worker.h"
#include "store/cache_lifecycle.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::TempTree;
using namespace plx_workers;

// Length of the made-up embeddings; axis() writes by index without a check, so its axes must stay
// below this.
constexpr int DIM = 8;

// A direction near axis `k`, leaning by `lean` towards axis `toward`.
std::vector<float> axis(int k, int toward = -1, float lean = 0.0f) {
    std::vector<float> v(DIM, 0.0f);
    v[std::size_t(k)] = 1.0f;
    // The result is not scaled to length 1. axis(0, 1, 0.05f) is (1, 0.05, 0, …), whose cosine
    // with axis(0) is 1 / sqrt(1.0025), about 0.9988.
    if (toward >= 0) v[std::size_t(toward)] += lean;
    return v;
}

// Writes the marker and then the numbers as text. Nine significant digits are enough for a float
// to come back from text unchanged.
QByteArray fake_bytes(const std::vector<float>& v) {
    QByteArray out(plx_test::FAKE_EMBEDDING);
    for (float x : v) out += ' ' + QByteArray::number(double(x), 'g', 9);
    return out;
}

// Scales to length 1, so that the dot product of two such vectors is their cosine. The input must
// not be all zeros, or the division gives NaN.
plx_models::FloatVec unit(std::vector<float> v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    for (float& x : v) x = float(x / std::sqrt(norm));
    return plx_models::FloatVec(std::span<const float>(v));
}

// A record of `name` in the tree with its size and one-entry hash lists; its
// file holds the embedding the fake task answers (none: bytes no task reads).
PhotoPtr photo(TempTree& tree, const QString& name, std::optional<std::vector<float>> emb, plx_models::Hash hash,
               std::int64_t size = 1000) {
    // The record's size is the one passed in, not the length of the file written, so a test can
    // decide by size and hash which photos pass for exact copies.
    const QString path = tree.write(name, emb ? fake_bytes(*emb) : QByteArray("no picture here"));
    return plx_models::make_photo({.path = path, .size = size, .phash_ints = {hash}, .dhash_ints = {hash}});
}

// A record that already carries its embedding and so needs none computed. No file is written at
// the path.
PhotoPtr embedded(const QString& path, std::vector<float> emb, plx_models::Hash hash, std::int64_t size = 1000) {
    return plx_models::make_photo(
        {.path = path, .size = size, .phash_ints = {hash}, .dhash_ints = {hash}, .cnn_emb = unit(std::move(emb))});
}

QStringList names(const PhotoList& list) {
    QStringList out;
    for (const PhotoPtr& p : list) out << QFileInfo(p->path).fileName();
    return out;
}

// One string per set with its file names sorted, so the order of members does not matter to a
// comparison, but the order of the sets still does.
QStringList names(const ScanResult& sets) {
    QStringList out;
    for (const PhotoSet& s : sets) {
        QStringList n = names(s.members);
        n.sort();
        out << n.join(u',');
    }
    return out;
}

// Restores the process-wide settings a test changes.
struct Overrides {
    // Puts back fixed values, not those found before. As a destructor it also runs when an ASSERT
    // leaves the test early, which keeps one test's cap or model out of the next.
    ~Overrides() {
        plx_const::USER_AI_MAX = 0;
        plx_const::USER_NO_LIMITS = false;
        qunsetenv(plx_test::TEST_CNN_MODEL);
    }
};

struct SavedRecords {
    std::mutex lock;
    PhotoList records;
    // The returned function points to this object, which must therefore outlive its last call. The
    // lock covers saves that come from another thread; the tests read the records only after the
    // run has ended.
    std::function<void(const PhotoList&)> seam() {
        return [this](const PhotoList& r) {
            std::lock_guard g(lock);
            records.insert(records.end(), r.begin(), r.end());
        };
    }
};

// Claims that a model is available without looking for one, so the embedding step is entered even
// where only the fake task answers. Without a collector the records to save are dropped.
AiSeams seams_with_model(SavedRecords* saved = nullptr) {
    AiSeams s;
    s.available = [] { return true; };
    s.save = saved ? saved->seam() : [](const PhotoList&) {};
    return s;
}

struct WorkerRun {
    std::vector<ScanResult> done;
    QStringList progress;
    std::vector<std::pair<qint64, qint64>> counted;
};

// Runs the worker to its end, its signals queued to this thread; `on_counted`
// sees each `counted` as it arrives.
WorkerRun run_worker(AIDiscoverWorker& w, std::function<void(qint64, qint64)> on_counted = {}) {
    WorkerRun r;
    // Lives in the calling thread, so the queued slots run there and r and on_counted are not
    // touched by the worker's thread.
    QObject ctx;
    const auto q = Qt::QueuedConnection;
    QObject::connect(&w, &AIDiscoverWorker::done, &ctx, [&](const ScanResult& s) { r.done.push_back(s); }, q);
    QObject::connect(&w, &AIDiscoverWorker::progress, &ctx, [&](const QString& t) { r.progress << t; }, q);
    QObject::connect(&w, &AIDiscoverWorker::counted, &ctx, [&](qint64 d, qint64 t) {
        r.counted.emplace_back(d, t);
        if (on_counted) on_counted(d, t);
    }, q);
    QEventLoop loop;
    // Connected before start() so that even a worker that ends at once is noticed. Because the
    // call is queued, it waits until exec() is running; a direct quit before that would be lost
    // and the loop would never end.
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, q);
    w.start();
    loop.exec();
    // finished is sent before the thread has fully ended. A QThread must not be destroyed while it
    // runs, and the tests read the worker's counters right after this.
    w.wait();
    // Delivers signals that are still queued after the loop has quit, so none is missing from r.
    QCoreApplication::processEvents();
    return r;
}

// ---- Representatives ----------------------------------------------------------------------

TEST(ExactDupReps, OneRepresentativePerSizeAndHashListsAndEveryPhotoWithoutHashes) {
    const auto rec = [](const char* name, std::int64_t size, plx_models::HashList ph, plx_models::HashList dh) {
        return plx_models::make_photo({.path = QString::fromLatin1(name), .size = size, .phash_ints = ph, .dhash_ints = dh});
    };
    const plx_models::HashList E = plx_models::HashList::empty_list();
    // "a", "a copy" and "a again" agree in size and in both lists, so the first stands for the
    // other two. The next rows each differ in one part: the size, a dHash value, the length of the
    // pHash list. Empty lists say nothing about the content, so the two photos without hashes must
    // not be merged.
    const PhotoList need = {
        rec("a", 10, {1, 2}, {3, 4}), rec("a copy", 10, {1, 2}, {3, 4}),
        rec("other size", 11, {1, 2}, {3, 4}), rec("other dhash", 10, {1, 2}, {3, 5}),
        rec("longer phash", 10, {1, 2, 7}, {3, 4}), rec("no hashes", 10, E, E),
        rec("no hashes either", 10, E, E), rec("a again", 10, {1, 2}, {3, 4}),
    };
    const DupReps r = _exact_dup_reps(need);
    EXPECT_EQ(names(r.reps), (QStringList{"a", "other size", "other dhash", "longer phash", "no hashes", "no hashes either"}));
    // Only a representative that has copies gets an entry here; the copies keep their input order.
    ASSERT_EQ(r.copies.size(), 1u);
    EXPECT_EQ(r.copies[0].first->path, QStringLiteral("a"));
    EXPECT_EQ(names(r.copies[0].second), (QStringList{"a copy", "a again"}));
}

TEST(CnnTask, AnswersADeepResultOfThePathAloneAndRefusesAnythingButAPath) {
    TempTree tree;
    const QString path = tree.write("a.jpg", "not a picture");
    // Content that is no picture still gets an answer, one that holds just the path. Only a
    // payload that is not a string is refused with an exception.
    const auto r = deep_result_from_cbor(cnn_task(QCborValue(path)));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, plx_hashing::DeepAnalysis{path});   // no model here, and nothing else computed
    EXPECT_THROW(cnn_task(QCborValue(5)), std::invalid_argument);
}

// ---- The worker -----------------------------------------------------------------------------

TEST(AIDiscoverWorker, WithoutTheModelSendsOnlyAnEmptyDone) {
    TempTree tree;
    AiSeams seams;
    seams.available = [] { return false; };
    // Both files hold the same readable embedding and would match, so the empty result comes from
    // the unavailable model alone.
    AIDiscoverWorker w({photo(tree, "a.jpg", axis(0), 1), photo(tree, "b.jpg", axis(0), 2)}, {}, nullptr, seams);
    const WorkerRun r = run_worker(w);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_TRUE(r.done[0].empty());
    EXPECT_TRUE(r.progress.isEmpty());
    EXPECT_TRUE(r.counted.empty());
    EXPECT_EQ(w.embed_tried(), 0);
}

TEST(AIDiscoverWorker, TheUserCapReplacesTheBuiltInOneAndNoLimitsDoesNotLiftIt) {
    TempTree tree;
    Overrides restore;
    plx_const::USER_AI_MAX = 2;
    plx_const::USER_NO_LIMITS = true;
    EXPECT_EQ(ai_photo_cap(), 2);
    EXPECT_EQ(ai_match_cap(), 2);
    // Three photos, only one of them needing an embedding: over the match cap.
    AIDiscoverWorker w({embedded(tree.path("a.jpg"), axis(0), 1), embedded(tree.path("b.jpg"), axis(0), 2),
                        photo(tree, "c.jpg", axis(0), 3)},
                       {}, nullptr, seams_with_model());
    const WorkerRun r = run_worker(w);
    EXPECT_EQ(r.progress, QStringList{QStringLiteral("Too many photos (3) for AI matching")});
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_TRUE(r.done[0].empty());
    // 0 means that the user has set no cap. The built-in one comes back although USER_NO_LIMITS is
    // still on.
    plx_const::USER_AI_MAX = 0;
    EXPECT_EQ(ai_photo_cap(), plx_hashing::AI_MAX_PHOTOS);
}

// Of the 16 photos the song and the clip are dropped, which leaves 14. Ten of those share size and
// hash, so one of them is embedded along with lean, covered, broken and far: 5 embeddings and 9
// reused vectors. broken fails, so 13 photos are saved and compared.
TEST(AIDiscoverWorker, EmbedsOneOfTenCopiesCountsFailuresAndReportsUncoveredSets) {
    TempTree tree;
    SavedRecords saved;
    PhotoList infos;
    for (int i = 0; i < 10; ++i) infos.push_back(photo(tree, QStringLiteral("copy%1.jpg").arg(i), axis(0), 7, 5000));
    // Its cosine with the ten copies is about 0.9988, close enough to join their set, whereas
    // far.jpg stands at a right angle to them.
    const PhotoPtr lean = photo(tree, "lean.jpg", axis(0, 1, 0.05f), 8);
    // As close to the copies as lean.jpg is. Only its path in the covered set, passed to the
    // worker below, keeps it out of the result.
    const PhotoPtr covered = photo(tree, "covered.png", axis(0, 2, 0.05f), 9);
    const PhotoPtr broken = photo(tree, "broken.jpg", std::nullopt, 10);
    const PhotoPtr song = photo(tree, "song.mp3", axis(0), 11);   // never sent to the image model
    const PhotoPtr clip = photo(tree, "clip.mp4", axis(0), 12);
    const PhotoPtr other = photo(tree, "far.jpg", axis(5), 13);
    infos.insert(infos.end(), {lean, covered, broken, song, clip, other});

    AIDiscoverWorker w(infos, {covered->path}, nullptr, seams_with_model(&saved));
    plx_test::LogCapture log;
    const WorkerRun r = run_worker(w);

    ASSERT_FALSE(r.counted.empty());
    EXPECT_EQ(r.counted.front(), (std::pair<qint64, qint64>{0, 5}));   // one copy, lean, covered, broken, far
    // The count is closed with {0, 0}, whatever the total was and even though one photo failed.
    EXPECT_EQ(r.counted.back(), (std::pair<qint64, qint64>{0, 0}));
    EXPECT_EQ(w.embed_tried(), 5);
    EXPECT_EQ(w.embed_failed(), 1);
    for (const PhotoPtr& p : infos) {
        const bool sent = p != song && p != clip;
        EXPECT_EQ(p->cnn_emb().empty(), !sent || p == broken) << p->path.toStdString();
    }
    EXPECT_TRUE(infos[9]->cnn_emb().same_storage(infos[0]->cnn_emb())) << "copies share the one vector";
    EXPECT_EQ(log.count_containing("exact-dup dedup: 14 photos → 5 embeds (9 copies reused)"), 1);
    EXPECT_EQ(saved.records.size(), 13u);   // every photo that got an embedding, copies too
    EXPECT_EQ(r.progress.front(), QStringLiteral("Analyzing 5 photos…"));
    EXPECT_EQ(r.progress.back(), QStringLiteral("Comparing 13 photos…"));

    ASSERT_EQ(r.done.size(), 1u);
    QStringList expected;
    for (int i = 0; i < 10; ++i) expected << QStringLiteral("copy%1.jpg").arg(i);
    expected << QStringLiteral("lean.jpg");
    // names() sorts the members as strings, so the expected names need the same order.
    expected.sort();
    EXPECT_EQ(names(r.done[0]), QStringList{expected.join(u',')}) << "covered.png stays out";
}

TEST(AIDiscoverWorker, ReportsProgressEveryTwentyFiveEmbeddings) {
    TempTree tree;
    PhotoList infos;
    // Each photo has a hash of its own, so none passes for a copy and all 60 are embedded.
    for (int i = 0; i < 60; ++i) infos.push_back(photo(tree, QStringLiteral("p%1.jpg").arg(i), axis(i % DIM), i));
    AIDiscoverWorker w(infos, {}, nullptr, seams_with_model());
    const WorkerRun r = run_worker(w);
    // Counts come at multiples of 25, so the last ten photos bring none of their own: after {50,
    // 60} only the closing {0, 0} follows.
    const std::vector<std::pair<qint64, qint64>> expected = {{0, 60}, {25, 60}, {50, 60}, {0, 0}};
    EXPECT_EQ(r.counted, expected);
    EXPECT_TRUE(r.progress.contains(QStringLiteral("Analyzing 50/60…")));
}

TEST(AIDiscoverWorker, AFileThatKillsItsWorkerLeavesTheOthersAndStillEnds) {
    TempTree tree;
    plx_test::LogCapture log;
    PhotoList infos = {photo(tree, "a.jpg", axis(0), 1), photo(tree, "b.jpg", axis(0), 2)};
    // The crash hook is part of the file name. The differing hashes keep the six from being taken
    // for copies of one photo, which would leave a single crash to test.
    for (int i = 0; i < 6; ++i) infos.push_back(photo(tree, QStringLiteral("%1%2.jpg").arg(plx_test::HOOK_CRASH).arg(i), axis(1), 10 + i));
    AIDiscoverWorker w(infos, {}, nullptr, seams_with_model());
    const WorkerRun r = run_worker(w);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(w.embed_tried(), 8);
    EXPECT_EQ(w.embed_failed(), 6);   // each ends two workers and is given up; the pool goes on
    EXPECT_EQ(log.count_containing("[ai] embed pool died"), 0);
    EXPECT_EQ(w._active_executor(), nullptr);
}

TEST(AIDiscoverWorker, AbortEndsAHangingPoolWithoutDone) {
    TempTree tree;
    PhotoList infos;
    for (int i = 0; i < 4; ++i) infos.push_back(photo(tree, QStringLiteral("%1%2.jpg").arg(plx_test::HOOK_HANG).arg(i), axis(0), i));
    AIDiscoverWorker w(infos, {}, nullptr, seams_with_model());
    // Aborts once a worker is stuck inside a task.
    QTimer poll;
    // A file with HANG_MARK in its name shows that a task has begun to hang. Aborting before that
    // could end the run with no worker stuck, and the test would prove nothing about a hanging
    // pool.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QDir(tree.root()).entryList({QStringLiteral("*") + QLatin1String(plx_test::HANG_MARK) + u'*'}).isEmpty())
            w.abort();
    });
    // The first count starts the polling. The timer can fire only while run_worker's event loop is
    // running, since it belongs to this thread.
    const WorkerRun r = run_worker(w, [&poll](qint64, qint64) { poll.start(10); });
    EXPECT_TRUE(w.aborted());
    // An aborted run sends no result at all, which sets it apart from a run without the model,
    // whose result is empty. The closing {0, 0} is left out too, so the one count is the opening
    // one.
    EXPECT_TRUE(r.done.empty());
    EXPECT_EQ(r.counted.size(), 1u) << "nothing after the abort";
    EXPECT_EQ(w.embed_tried(), 0);
}

// ---- Failing models, end to end --------------------------------------------------------------

QString onnx_model(const char* node) {
    // The models come from the installed libonnx-testdata files. Tests that use them first check
    // that the file can be found or read, so a missing package gives a clear message.
    return QStringLiteral("/usr/share/libonnx-testdata/data/node/%1/model.onnx").arg(QLatin1String(node));
}

QString uniform_png(TempTree& tree, const QString& name, QRgb colour, int w = 40, int h = 30) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(colour);
    const QString path = tree.path(name);
    // An ASSERT does not compile in a function that returns a value, so a failed save is recorded
    // as a failure and the test goes on.
    EXPECT_TRUE(img.save(path));
    return path;
}

// Takes the real size of the file, so byte-identical files given the same hash count as exact
// copies.
PhotoPtr png_record(const QString& path, plx_models::Hash hash) {
    return plx_models::make_photo({.path = path, .size = QFileInfo(path).size(), .phash_ints = {hash}, .dhash_ints = {hash}});
}

// The global average pool gives the prepared picture's channel means: two
// pictures of nearly one colour are parallel, byte-identical copies are
// embedded once.
TEST(AIDiscoverWorkerModel, FindsPicturesOfOneColourWithATinyModel) {
    ASSERT_TRUE(QFileInfo::exists(onnx_model("test_globalaveragepool"))) << "libonnx-testdata is missing";
    Overrides restore;
    qputenv(plx_test::TEST_CNN_MODEL, onnx_model("test_globalaveragepool").toUtf8());
    TempTree tree;
    const QString red = uniform_png(tree, "red.png", qRgb(220, 40, 30));
    PhotoList infos = {png_record(red, 1)};
    for (int i = 0; i < 9; ++i) {
        const QString copy = tree.write(QStringLiteral("red%1.png").arg(i), TempTree::read(red));
        infos.push_back(png_record(copy, 1));
    }
    infos.push_back(png_record(uniform_png(tree, "reddish.png", qRgb(221, 40, 31), 60, 50), 2));
    infos.push_back(png_record(uniform_png(tree, "blue.png", qRgb(10, 60, 230)), 3));

    AIDiscoverWorker w(infos, {}, nullptr, seams_with_model());
    const WorkerRun r = run_worker(w);
    // The ten red files share size and hash, so one stands for them all; with reddish and blue
    // that makes 3 embeddings for 12 photos. The single set found then holds the ten reds and
    // reddish, 11 members.
    EXPECT_EQ(r.counted.front(), (std::pair<qint64, qint64>{0, 3}));
    EXPECT_EQ(w.embed_tried(), 3);
    EXPECT_EQ(w.embed_failed(), 0);
    ASSERT_EQ(r.done.size(), 1u);
    ASSERT_EQ(r.done[0].size(), 1u);
    EXPECT_EQ(r.done[0][0].size(), 11u);
    EXPECT_FALSE(names(r.done[0]).join(u',').contains(QLatin1String("blue")));
}

TEST(AIDiscoverWorkerModel, AModelThatCannotEmbedFailsEveryPhotoCleanly) {
    TempTree tree;
    const QByteArray real = TempTree::read(onnx_model("test_globalaveragepool"));
    ASSERT_FALSE(real.isEmpty()) << "libonnx-testdata is missing";
    struct Case {
        const char* name;
        QString model;
    } cases[] = {
        {"not a network", tree.write("garbage.onnx", "\x08\x07garbage, not protobuf")},
        {"truncated", tree.write("cut.onnx", real.left(real.size() / 3))},
        {"wants another input", onnx_model("test_conv_with_strides_no_padding")},
        {"output not finite", onnx_model("test_log")},
    };
    // Two almost equal colours, which a working model would put into one set. An empty result
    // therefore shows that no embedding got through.
    const QString a = uniform_png(tree, "a.png", qRgb(200, 10, 10));
    const QString b = uniform_png(tree, "b.png", qRgb(201, 10, 10));
    for (const Case& c : cases) {
        // Made anew for each case, so the model's path is cleared again before the next case sets
        // its own.
        Overrides restore;
        qputenv(plx_test::TEST_CNN_MODEL, c.model.toUtf8());
        const PhotoList infos = {png_record(a, 1), png_record(b, 2)};
        AIDiscoverWorker w(infos, {}, nullptr, seams_with_model());
        const WorkerRun r = run_worker(w);
        EXPECT_EQ(w.embed_tried(), 2) << c.name;
        EXPECT_EQ(w.embed_failed(), 2) << c.name;
        ASSERT_EQ(r.done.size(), 1u) << c.name;
        EXPECT_TRUE(r.done[0].empty()) << c.name;
    }
}

// ---- The scan's pass ------------------------------------------------------------------------

struct Pass {
    std::unique_ptr<ScanWorker> worker;
    QStringList statuses;
    SavedRecords saved;

    // The save seam and the status slot both point into this object, so it has to stay where it
    // was built; the mutex in saved rules out copying or moving it.
    explicit Pass(bool model = true) {
        ScanOptions o;
        o.ai_similar = true;
        ScanHooks hooks;
        hooks.ai = seams_with_model(&saved);
        if (!model) hooks.ai.available = [] { return false; };
        worker = std::make_unique<ScanWorker>(o, ScanStages{}, hooks);
        QObject::connect(worker.get(), &ScanWorker::status, [this](const QString& t) { statuses << t; });
    }
    // groups and covered are input and output at once: the pass can append new sets, extend plain
    // ones and add the photos it attached to covered.
    void run(const PhotoList& infos, ScanResult& groups, QSet<QString>& covered) {
        _ai_discover(*worker, infos, groups, covered);
    }
};

QSet<QString> paths_of(const ScanResult& groups) {
    QSet<QString> out;
    for (const PhotoSet& g : groups)
        for (const PhotoPtr& p : g) out.insert(p->path);
    return out;
}

TEST(ScanAiPass, WithoutTheModelChangesNothing) {
    TempTree tree;
    Pass pass(false);
    const PhotoList infos = {photo(tree, "a.jpg", axis(0), 1), photo(tree, "b.jpg", axis(0), 2)};
    ScanResult groups;
    QSet<QString> covered;
    pass.run(infos, groups, covered);
    // Unset is not the same as empty. Unset means that the pass made no comparison; a pass that
    // compared and found nothing new leaves an empty list.
    EXPECT_FALSE(pass.worker->ai_new_sets);
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(pass.statuses.isEmpty());
    EXPECT_TRUE(infos[0]->cnn_emb().is_null());
}

TEST(ScanAiPass, OverTheCapSaysSoAndLeavesNoNewSets) {
    TempTree tree;
    Overrides restore;
    plx_const::USER_AI_MAX = 1;
    Pass pass;
    const PhotoList infos = {photo(tree, "a.jpg", axis(0), 1), photo(tree, "b.jpg", axis(0), 2)};
    ScanResult groups;
    QSet<QString> covered;
    pass.run(infos, groups, covered);
    // A missing model ends the pass without a word, but an exceeded cap is told to the user.
    // ai_new_sets stays unset in both cases.
    EXPECT_EQ(pass.statuses, QStringList{QStringLiteral("AI similar skipped — 2 photos exceeds the 1 limit for this mode")});
    EXPECT_FALSE(pass.worker->ai_new_sets);
}

// One library: a plain set {anchor, anchor2} by hashes, a byte-identical
// pair, a related group, and uncovered photos: two edited copies of each
// other, one edited copy of the anchor that scores well, and one whose
// three nearest covered partners score badly although a fourth would not.
TEST(ScanAiPass, AddsNewSetsAttachesEditedCopiesAndKeepsPairCosines) {
    TempTree tree;
    Pass pass;
    constexpr plx_models::Hash H = 0x0123'4567'89AB'CDEFull;
    const PhotoPtr anchor = photo(tree, "anchor.jpg", axis(0), H, 900);
    // Has the anchor's hashes but an embedding at a right angle to it. The two form a set by hash
    // alone, and their cosine of 0 is too low to be kept.
    const PhotoPtr anchor2 = photo(tree, "anchor2.jpg", axis(3), H, 800);
    const PhotoPtr twin = photo(tree, "twin.jpg", axis(5), 77, 3000);
    const PhotoPtr twin_copy = photo(tree, "twin copy.jpg", axis(5), 77, 3000);   // left out: never embedded
    const PhotoPtr burst = photo(tree, "burst.jpg", axis(4), 5);
    const PhotoPtr edit = photo(tree, "edit.jpg", axis(0, 1, 0.05f), H, 950);         // pHash as the anchor's
    const PhotoPtr new1 = photo(tree, "new1.jpg", axis(6), 11);
    const PhotoPtr new2 = photo(tree, "new2.jpg", axis(6, 7, 0.05f), 12);
    // Four covered partners near `lonely`; only the farthest one agrees by hashes.
    const PhotoPtr lonely = photo(tree, "lonely.jpg", axis(2), H ^ 0xFFFF'FFFF'FFFF'0000ull);
    std::vector<PhotoPtr> partners;
    for (int i = 0; i < 4; ++i) {
        // The first three partners get the complement of lonely's hash, so all 64 bits differ; the
        // fourth gets the same hash. The leans of 0.02, 0.04, 0.06 and 0.08 below give cosines
        // with lonely of about 0.9998, 0.9992, 0.9982 and 0.9968. The only partner that agrees by
        // hash is thus ranked fourth, behind the three that are considered.
        const plx_models::Hash h = i < 3 ? ~(H ^ 0xFFFF'FFFF'FFFF'0000ull) : H ^ 0xFFFF'FFFF'FFFF'0000ull;
        partners.push_back(photo(tree, QStringLiteral("partner%1.jpg").arg(i), axis(2, 7 - i, 0.02f * float(i + 1)), h, 500 + i));
    }
    // The order matters to the checks below: groups[0] is the plain set that grows, groups[2] the
    // labelled one that must not, and new sets are expected at the end.
    ScanResult groups = {PhotoSet::plain({anchor, anchor2}), PhotoSet::plain({twin, twin_copy}),
                         PhotoSet::related({burst, anchor}, QStringLiteral("burst"))};
    // Sets of one member make each partner a covered photo to which lonely could be attached.
    for (const PhotoPtr& p : partners) groups.push_back(PhotoSet::plain({p}));
    const PhotoList infos = {anchor, anchor2, twin, twin_copy, burst, edit, new1, new2, lonely,
                             partners[0], partners[1], partners[2], partners[3]};
    QSet<QString> covered = paths_of(groups);

    pass.run(infos, groups, covered);
    ScanWorker& w = *pass.worker;

    EXPECT_TRUE(twin_copy->cnn_emb().is_null()) << "a byte-identical copy is not embedded";
    EXPECT_FALSE(twin->cnn_emb().is_null());
    // The 13 photos less the twin's copy. Here the copy does not receive the twin's vector,
    // whereas AIDiscoverWorker shares it with the copies.
    EXPECT_EQ(pass.saved.records.size(), 12u);

    ASSERT_TRUE(w.ai_new_sets);
    ASSERT_EQ(w.ai_new_sets->size(), 1u);
    EXPECT_EQ(w.ai_new_sets->front(), (QSet<QString>{new1->path, new2->path}));
    EXPECT_EQ(names(groups.back().members), (QStringList{"new1.jpg", "new2.jpg"}));
    EXPECT_FALSE(groups.back().is_related);

    EXPECT_EQ(names(groups[0].members), (QStringList{"anchor.jpg", "anchor2.jpg", "edit.jpg"}));
    EXPECT_TRUE(edit->ai_attached());
    EXPECT_EQ(w.ai_attached, 1);
    EXPECT_FALSE(lonely->ai_attached());
    EXPECT_FALSE(covered.contains(lonely->path)) << "its three best partners score too low";
    EXPECT_TRUE(covered.contains(edit->path));
    EXPECT_EQ(names(groups[2].members), (QStringList{"burst.jpg", "anchor.jpg"})) << "labelled groups never grow";

    // -1 stands for a pair without a stored cosine.
    const auto cos = [&w](const PhotoPtr& a, const PhotoPtr& b) {
        return w._ai_pair_cos.value(plx_hashing::pair_cosine_key(a->path, b->path), -1.0f);
    };
    EXPECT_GT(cos(new1, new2), 0.99f);
    EXPECT_GT(cos(edit, anchor), 0.99f);
    // The cosine is kept although lonely was attached to no set.
    EXPECT_GT(cos(lonely, partners[3]), 0.99f);
    EXPECT_EQ(cos(anchor, anchor2), -1.0f) << "in-set pairs below 0.9 are not kept";
    EXPECT_EQ(pass.statuses, (QStringList{"AI similar: analyzing 12 photos…", "AI similar: comparing 12 photos…",
                                          "AI similar found 1 extra sets (deep analysis will verify them)",
                                          "AI similar attached 1 edited copies to existing sets"}));
}

TEST(ScanAiPass, InSetCosinesOnlyForPlainSetsOfTwoToSixtyFour) {
    // With seven directions to lean in by 0.3, two members have a cosine of either 1 or 1 / 1.09,
    // about 0.917. No pair falls below 0.9, so only the size and kind of a set decide whether its
    // pairs are kept.
    const auto set_of = [](int n, const char* stem) {
        PhotoList members;
        for (int i = 0; i < n; ++i)
            members.push_back(embedded(QStringLiteral("/lib/%1%2.jpg").arg(QLatin1String(stem)).arg(i),
                                       axis(0, 1 + i % 7, 0.3f), plx_models::Hash(i)));
        return members;
    };
    const PhotoList s64 = set_of(64, "a"), s65 = set_of(65, "b"), related = set_of(2, "c");
    ScanResult groups = {PhotoSet::plain(s64), PhotoSet::plain(s65), PhotoSet::related(related, QStringLiteral("gps"))};
    PhotoList infos;
    for (const PhotoSet& g : groups) infos.insert(infos.end(), g.begin(), g.end());
    // Every photo is covered and already has its embedding, so nothing has to be read from the
    // paths, which have no files behind them.
    QSet<QString> covered = paths_of(groups);
    Pass pass;
    pass.run(infos, groups, covered);
    const auto& map = pass.worker->_ai_pair_cos;
    const auto has = [&map](const PhotoList& s, int i, int j) {
        return map.contains(plx_hashing::pair_cosine_key(s[std::size_t(i)]->path, s[std::size_t(j)]->path));
    };
    EXPECT_TRUE(has(s64, 0, 7)) << "same lean";
    EXPECT_TRUE(has(s64, 0, 1)) << "cosine 1 / 1.09 is above 0.9";
    EXPECT_FALSE(has(s65, 0, 7));
    EXPECT_FALSE(has(related, 0, 1));
    // All 2016 pairs of the set of 64 and nothing else. Pairs across two sets are just as close,
    // but are not kept either.
    EXPECT_EQ(map.size(), 64 * 63 / 2);
    EXPECT_TRUE(pass.worker->ai_new_sets && pass.worker->ai_new_sets->empty());
}

// The window reads delivered records while the pass fills them.
TEST(ScanAiPass, RecordsFillWhileAnotherThreadReadsThem) {
    TempTree tree;
    Pass pass;
    PhotoList infos;
    for (int i = 0; i < 30; ++i) infos.push_back(photo(tree, QStringLiteral("p%1.jpg").arg(i), axis(i % 3, 7, 0.01f * float(i)), i, 1000 + i));
    ScanResult groups = {PhotoSet::plain({infos[0], infos[3]})};
    QSet<QString> covered = paths_of(groups);
    std::atomic_bool stop{false};
    // Reads the records without a lock while the pass writes to them. A race would show only as a
    // crash or under a thread sanitizer; the checks after the join prove no more than that each
    // record was filled.
    std::thread reader([&] {
        while (!stop.load())
            for (const PhotoPtr& p : infos) (void)(p->cnn_emb().size() + p->ai_attached());
    });
    pass.run(infos, groups, covered);
    // Nothing may return between starting the thread and joining it, since destroying a joinable
    // std::thread ends the program. An ASSERT must therefore come after the join.
    stop = true;
    reader.join();
    for (const PhotoPtr& p : infos) EXPECT_EQ(p->cnn_emb().size(), std::size_t(DIM));
    EXPECT_TRUE(pass.worker->ai_new_sets);
}

// ---- Whole scans --------------------------------------------------------------------------------

struct ScanOutcome {
    std::vector<ScanResult> done;
    QStringList statuses;
    std::optional<std::vector<QSet<QString>>> ai_new_sets;
};

ScanOutcome run_scan(const ScanOptions& o, const QString& db, bool model) {
    ScanHooks hooks;
    // Fixed answers take the place of the machine's real memory and processor figures, so the scan
    // does not depend on where the test runs.
    hooks.free_ram_gb = [] { return 8.0; };
    // Opens the cache at the given path. The two scans below pass different files, so the second
    // cannot reuse what the first has stored.
    hooks.open_cache = [db] {
        return plx_persist::detail::load_cache(plx_persist::detail::CacheFiles{db, db + QStringLiteral(".json")});
    };
    hooks.pool_probes.ram_workers = [] { return 1; };
    hooks.pool_probes.logical_cpus = [] { return 2; };
    // Without a model the default seams stay in place, and the scan finds out for itself that
    // there is none.
    if (model) hooks.ai = seams_with_model();
    ScanWorker w(o, {}, hooks);
    ScanOutcome s;
    QObject ctx;
    const auto q = Qt::QueuedConnection;
    QObject::connect(&w, &ScanWorker::done, &ctx, [&](const ScanResult& r) { s.done.push_back(r); }, q);
    QObject::connect(&w, &ScanWorker::status, &ctx, [&](const QString& t) { s.statuses << t; }, q);
    QEventLoop loop;
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, q);
    w.start();
    loop.exec();
    w.wait();
    QCoreApplication::processEvents();
    // Copied out because the worker ends with this function, and only after wait(), when its
    // thread no longer writes.
    s.ai_new_sets = w.ai_new_sets;
    return s;
}

// Stripes of two colours, across or down: equal channel means, unlike hashes.
QString stripes(TempTree& tree, const QString& name, bool across) {
    QImage img(96, 96, QImage::Format_RGB888);
    // 96 / 12 gives eight stripes, four of each colour, so both pictures hold the two colours in
    // equal parts. A side that is not a multiple of 24 would upset that.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) img.setPixel(x, y, ((across ? y : x) / 12) % 2 ? qRgb(230, 60, 20) : qRgb(30, 90, 200));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

TEST(ScanAiPassWhole, FindsAnEditedCopyWithTheModelAndChangesNothingWithoutIt) {
    ASSERT_TRUE(QFileInfo::exists(onnx_model("test_globalaveragepool"))) << "libonnx-testdata is missing";
    // home keeps the cache files out of the folder that is scanned.
    TempTree tree, home;
    stripes(tree, "across.png", true);
    stripes(tree, "down.png", false);
    // One flat colour, well away from the stripes' mean of (130, 75, 110), so the model should not
    // join it to them.
    const QString sea = uniform_png(tree, "sea.png", qRgb(20, 90, 200), 80, 60);
    tree.write("sea copy.png", TempTree::read(sea));
    ScanOptions o = plx_test::walk_options({tree.root()});
    // Deep analysis would go on to verify the sets the AI pass adds; with it off, the result shows
    // what the pass itself found.
    o.deep_refine = false;
    o.ai_similar = true;

    const ScanOutcome without = run_scan(o, home.path("a.db"), false);
    ASSERT_EQ(without.done.size(), 1u);
    EXPECT_EQ(names(without.done[0]), QStringList{QStringLiteral("sea copy.png,sea.png")});
    EXPECT_FALSE(without.ai_new_sets);

    Overrides restore;
    // Set only after the first scan, which had to run without a model.
    qputenv(plx_test::TEST_CNN_MODEL, onnx_model("test_globalaveragepool").toUtf8());
    const ScanOutcome with = run_scan(o, home.path("b.db"), true);
    ASSERT_EQ(with.done.size(), 1u);
    // The pair found by hash comes first and the AI's set is appended after it. The striped
    // pictures are joined by their equal channel means alone, since the first scan did not match
    // them.
    EXPECT_EQ(names(with.done[0]), (QStringList{QStringLiteral("sea copy.png,sea.png"), QStringLiteral("across.png,down.png")}));
    ASSERT_TRUE(with.ai_new_sets);
    EXPECT_EQ(with.ai_new_sets->size(), 1u);
    EXPECT_TRUE(with.statuses.contains(QStringLiteral("AI similar: comparing 3 photos…"))) << "one sea picture is left out";
}

}  // namespace
