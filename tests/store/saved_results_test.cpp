// Saved results and notes as files: round trips with and without the
// per-user protection, the refusals a caller sees, keeping unreadable files
// aside, and taking embeddings back from the hash cache.

#include "store/saved_results.h"

#include "core/data_home.h"
#include "core/file_test_support.h"
#include "core/json.h"
#include "store/embedding_lookup.h"
#include "store/saved_results_detail.h"
#include "saved_results_support.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

using namespace plx_persist;
using plx_models::PhotoPtr;
using plx_test::FullLog;
using plx_test::TempTree;

namespace {

class SavedResults : public ::testing::Test {
protected:
    // What the last load found and which files failed to load are kept outside any object, so they
    // would leak from one test to the next. They are cleared on both sides of each test.
    void SetUp() override { detail::reset_saved_results_state_for_tests(); }
    void TearDown() override {
        detail::reset_saved_results_state_for_tests();
        // The default results and notes files do not live in the temporary tree, so they are
        // removed by hand, along with the copies of the notes file that a save may have set aside.
        QFile::remove(plx_const::RESULTS_PATH());
        QFile::remove(plx_const::NOTES_PATH());
        for (const char* s : {".bad", ".bad2"}) QFile::remove(plx_const::NOTES_PATH() + s);
    }
    static QByteArray read(const QString& path) { return TempTree::read(path); }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // A failed ASSERT leaves just this helper and not the calling test, which still ends up
        // marked as failed. The file is closed when `f` goes out of scope, so the bytes are in
        // place for the load that follows.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    TempTree tree;
    FullLog log;
};

// A file one load refuses: its item's size is a real number.
const QByteArray DAMAGED =
    R"({"version": 5, "groups": [{"label": null, "items": [{"path": "/p/a", "size": 1.0, "width": 1, )"
    R"("height": 1, "mtime": 1}]}]})";

// Covers the forms a set can take: related with a title, plain, and related without one. The paths
// hold accents, quotes and backslashes that must be escaped in JSON, and the times include a
// negative one and 0.1, which has no exact binary form.
ScanResult sample_sets() {
    return {PhotoSet::related({plx_test::full_record(QStringLiteral("/photos/\u00e9t\u00e9/a.jpg")),
                               plx_test::bare_record(QStringLiteral("/photos/b \"q\".jpg"))},
                              QStringLiteral("burst"), QStringLiteral("Caf\u00e9 \U0001F600")),
            PhotoSet::plain({plx_test::bare_record(QStringLiteral("/p/c.jpg"), 0, -12.25),
                             plx_test::bare_record(QStringLiteral("C:\\p\\d.jpg"), 5, 0.1)}),
            PhotoSet::related({plx_test::bare_record(QStringLiteral("/p/e.mp3"))}, QStringLiteral("audio"))};
}

// The sizes are asserted before indexing, so a short result ends the comparison instead of reading
// past its end. Records are compared by value, because a load creates new objects.
void expect_same_sets(const ScanResult& got, const ScanResult& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].is_related, want[i].is_related) << i;
        EXPECT_EQ(got[i].label, want[i].label) << i;
        EXPECT_EQ(got[i].title, want[i].title) << i;
        ASSERT_EQ(got[i].size(), want[i].size()) << i;
        for (std::size_t j = 0; j < want[i].size(); ++j) EXPECT_EQ(*got[i][j], *want[i][j]) << i << "/" << j;
    }
}

TEST_F(SavedResults, RoundTripIsExactWithAndWithoutProtection) {
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "plain");
        // Holds the fake for the protected pass alone. It is destroyed at the end of the pass,
        // after the load that needs it to open the file.
        std::optional<plx_test::ScopedFakeProtector> fake;
        if (protect) fake.emplace();
        const QString path = tree.path(protect ? "protected.pkl" : "plain.pkl");
        const ScanResult sets = sample_sets();
        DigestMap md5s;
        md5s.insert(sets[0][0]->path, *plx_const::Digest::from_hex(u"00112233445566778899aabbccddeeff"));
        // This path is in none of the sets, so its digest must not come back: further down a
        // single entry is expected.
        md5s.insert(QStringLiteral("/not/in/the/sets"), plx_const::Digest{});
        const ScanResult fps = {PhotoSet::plain({plx_test::full_record(QStringLiteral("/fp/1.jpg")),
                                                 plx_test::bare_record(QStringLiteral("/fp/2.jpg"))})};
        // These sets are stored as lists of paths, not as records, and the empty one must keep its
        // place as an empty list.
        const ScanResult ai = {sets[1], PhotoSet::plain({})};

        ASSERT_TRUE(save_results(sets, {.path = path, .complete = false, .saw_hard_links = false, .md5s = &md5s,
                                        .false_positives = &fps, .ai_sets = &ai}));
        const QByteArray on_disk = read(path);
        // In the protected pass the file is an envelope and no path can be read in it. In the
        // plain pass both conditions are reversed.
        EXPECT_EQ(on_disk.startsWith(R"({"enc": "dpapi-v1", "data": ")"), protect);
        EXPECT_EQ(on_disk.contains("/p/c.jpg"), !protect);
        // The owner alone may read or write the file, with or without protection.
        EXPECT_EQ(plx_test::mode_of(path), 0600u);

        const auto loaded = load_results(path);
        ASSERT_TRUE(loaded);
        expect_same_sets(*loaded, sets);
        EXPECT_FALSE(last_results_complete());
        EXPECT_FALSE(last_results_saw_hard_links());
        const DigestMap got_md5s = last_results_md5s();
        ASSERT_EQ(got_md5s.size(), 1);
        // The digest is looked up by the path of the set that was saved, so path and digest must
        // both survive the trip.
        EXPECT_EQ(got_md5s.value(sets[0][0]->path), md5s.value(sets[0][0]->path));
        ASSERT_TRUE(last_results_false_positives());
        expect_same_sets(*last_results_false_positives(), fps);
        EXPECT_EQ(last_results_ai_sets(), (std::vector<QStringList>{{"/p/c.jpg", "C:\\p\\d.jpg"}, {}}));
        EXPECT_EQ(last_load_refusal(), "");
    }
    // Written unprotected once: one warning for that path however often it is saved.
    EXPECT_TRUE(save_results({}, {.path = tree.path("plain.pkl")}));
    EXPECT_EQ(log.count("could not encrypt " + tree.path("plain.pkl") + " (DPAPI unavailable)"), 1);
    // The total is also one, so the protected file caused no warning. The log belongs to the
    // fixture and has seen both passes.
    EXPECT_EQ(log.count("could not encrypt"), 1);
}

// The file is compared byte for byte, so a change to key order, spacing or number format fails
// here even if the reader would still accept it.
TEST_F(SavedResults, WrittenFormIsOneLineInDocumentedOrder) {
    DigestMap md5s;
    md5s.insert(QStringLiteral("/p/\u00e9.jpg"), *plx_const::Digest::from_hex(u"00112233445566778899aabbccddeeff"));
    const auto p = plx_models::make_photo({.path = QStringLiteral("/p/\u00e9.jpg"),
                                           .size = 10,
                                           .width = 2,
                                           .height = 3,
                                           .mtime = 1.5,
                                           .phash_ints = {std::numeric_limits<std::uint64_t>::max()}});
    const QString path = tree.path("r.pkl");
    ASSERT_TRUE(save_results({PhotoSet::related({p}, QStringLiteral("burst"), QStringLiteral("T"))},
                             {.path = path, .md5s = &md5s}));
    EXPECT_EQ(read(path),
              R"({"version": 5, "groups": [{"label": "burst", "items": [{"path": "/p/\u00e9.jpg", "size": 10, )"
              R"("width": 2, "height": 3, "mtime": 1.5, "phash_ints": [18446744073709551615], "dhash_ints": [], )"
              R"("sharpness": null, "face_count": null, "ssh_hash": null, "mrch_hashes": null, "pbhf_hash": null, )"
              R"("phash_rotations": null, "fft_hash": null, "video_temporal": null, "video_color": null, )"
              R"("video_secs": null, "exposure": null, "dpi": null, "camera": null, "colour_space": null, )"
              R"("created": null, "ai_attached": false, "md5": "00112233445566778899aabbccddeeff"}], "title": "T"}], )"
              R"("complete": true, "hard_links": true})");
    EXPECT_TRUE(save_results({}, {.path = path}));
    // The keys for false positives and AI sets are absent here, since neither was handed to the
    // save.
    EXPECT_EQ(read(path), R"({"version": 5, "groups": [], "complete": true, "hard_links": true})");
}

// The reader refuses a whole file for one bad item, so the writer has to tame such values first or
// a save could produce a file that never loads again.
TEST_F(SavedResults, WriterNeverWritesWhatItsReaderRefuses) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The first record breaks nearly every numeric rule, and the second holds 1e300, a finite
    // double too large for a float. The last two have no usable path: one is empty, the other
    // contains a NUL. That one is built with an explicit length of 5, because otherwise the text
    // would end at the NUL.
    const ScanResult sets = {PhotoSet::plain({
        plx_models::make_photo({.path = QStringLiteral("/p/a"),
                                .size = -5,
                                .width = -1,
                                .height = 3,
                                .mtime = nan,
                                .sharpness = nan,
                                .video_color = {1.0, inf, 2.0},
                                .video_secs = -inf,
                                .exposure = inf,
                                .created = nan}),
        plx_models::make_photo({.path = QStringLiteral("/p/b"), .mtime = 2, .video_color = {1e300}}),
        // Above the largest float, yet it rounds to it: both sides take it.
        plx_models::make_photo({.path = QStringLiteral("/p/c"), .mtime = 2, .video_color = {3.4028235e38}}),
        plx_models::make_photo({.path = QString(), .size = 1}),
        plx_models::make_photo({.path = QString::fromUtf16(u"/p/\0c", 5), .size = 1}),
    })};
    const QString path = tree.path("r.pkl");
    ASSERT_TRUE(save_results(sets, {.path = path}));
    // Entries without a usable path are left out and counted, so the save succeeds and three of
    // the five records remain.
    EXPECT_TRUE(log.has("[save] left out 2 saved entries without a usable path"));
    const auto loaded = load_results(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->at(0).size(), 3u);
    const PhotoPtr a = loaded->at(0)[0];
    // Required numbers fall back to zero: size -5, width -1 and a NaN time all become 0. Optional
    // ones become no value.
    EXPECT_EQ(a->size, 0);
    EXPECT_EQ(a->width, 0);
    EXPECT_EQ(a->mtime, 0.0);
    EXPECT_FALSE(a->sharpness);
    // One infinite element drops the whole list and not just that element, which would have
    // shifted the ones after it.
    EXPECT_TRUE(a->video_color.is_null());
    EXPECT_FALSE(a->video_secs);
    EXPECT_FALSE(a->exposure);
    EXPECT_FALSE(a->created);
    EXPECT_TRUE(loaded->at(0)[1]->video_color.is_null());   // beyond what its reader holds
    EXPECT_EQ(loaded->at(0)[2]->video_color.to_vector(), std::vector<double>{3.4028235e38});
}

// A file absent from an existing folder is "missing", while one whose folder is absent too is
// "unreachable". The default file may be absent without a refusal, as on a first run.
TEST_F(SavedResults, MissingAndUnreachableFiles) {
    EXPECT_FALSE(load_results(tree.path("absent.pkl")));
    EXPECT_EQ(last_load_refusal(), "missing");
    EXPECT_FALSE(load_results(tree.path("gone/absent.pkl")));
    EXPECT_EQ(last_load_refusal(), "unreachable");
    EXPECT_FALSE(load_results());   // the default file
    EXPECT_EQ(last_load_refusal(), "");
    // Absence is not damage: nothing is registered, so a later save has no file to keep aside.
    EXPECT_FALSE(detail::is_registered_unreadable(tree.path("absent.pkl")));
    EXPECT_FALSE(log.has("could not load"));

    // A relative name is looked for in the current folder.
    const QString here = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    ASSERT_TRUE(QDir::setCurrent(tree.root()));
    EXPECT_FALSE(load_results(QStringLiteral("absent.pkl")));
    EXPECT_EQ(last_load_refusal(), "missing");
    QDir::setCurrent(here);
}

// The first load leaves "complete" false. The failing one has to bring back the defaults, or the
// caller would take the values of an earlier file for those of this one.
TEST_F(SavedResults, DefaultFileAndFailedLoadsResetTheValues) {
    ASSERT_TRUE(save_results(sample_sets(), {.complete = false}));
    ASSERT_TRUE(load_results());
    EXPECT_FALSE(last_results_complete());
    write(plx_const::RESULTS_PATH(), DAMAGED);
    EXPECT_FALSE(load_results());
    EXPECT_TRUE(last_results_complete());
    EXPECT_TRUE(last_results_md5s().isEmpty());
    // Damage gives no refusal word. The reason appears in the log alone, as the failure text
    // attached to the record.
    EXPECT_EQ(last_load_refusal(), "");
    EXPECT_TRUE(log.has("could not load saved scan results (" + plx_const::RESULTS_PATH() +
                        ") — starting with no restored session"));
    EXPECT_TRUE(log.has("saved results: size is float, not an int"));
}

// A failed load registers the path, and the next save to it moves the old bytes to a side file
// before writing. The load must therefore come before the save in each step here.
TEST_F(SavedResults, DamagedFilesAreKeptAsBadThenBad2) {
    const QString path = tree.path("r.pkl");
    write(path, DAMAGED);
    EXPECT_FALSE(load_results(path));
    EXPECT_TRUE(detail::is_registered_unreadable(path));
    ASSERT_TRUE(save_results(sample_sets(), {.path = path}));
    EXPECT_EQ(read(path + ".bad"), DAMAGED);
    EXPECT_TRUE(log.has("the saved scan at " + path + " could not be read by this build — kept it as " + path +
                        ".bad rather than writing over it"));
    EXPECT_TRUE(load_results(path));

    // The added space leaves the same fault in place but makes the bytes differ, so the two kept
    // copies can be told apart.
    const QByteArray second = DAMAGED + " ";
    write(path, second);
    EXPECT_FALSE(load_results(path));
    ASSERT_TRUE(save_results({}, {.path = path}));
    EXPECT_EQ(read(path + ".bad"), DAMAGED);   // the first copy is never replaced
    EXPECT_EQ(read(path + ".bad2"), second);

    // One attempt per failed load: a later save writes over a file it has not seen fail.
    write(path, "anything");
    ASSERT_TRUE(save_results({}, {.path = path}));
    // The unchanged second copy shows that "anything" was simply replaced, as the last failed load
    // had already been used up by the save before it.
    EXPECT_EQ(read(path + ".bad2"), second);

    // An empty file that failed to load is not worth keeping.
    write(path, "");
    EXPECT_FALSE(load_results(path));
    ASSERT_TRUE(save_results({}, {.path = path}));
    EXPECT_EQ(read(path + ".bad2"), second);
}

TEST_F(SavedResults, OtherAccountAndNewerBuild) {
    const QString path = tree.path("r.pkl");
    {
        // The results are sealed as account A and then read as B, which the fake protector answers
        // with no value.
        plx_test::ScopedFakeProtector fake;
        ASSERT_TRUE(save_results(sample_sets(), {.path = path}));
        fake.protector.account = 'B';
        EXPECT_FALSE(load_results(path));
        EXPECT_EQ(last_load_refusal(), "other_account");
        EXPECT_TRUE(log.has("saved file is not readable by this user"));
    }
    // Without any protector (this system) the envelope cannot be opened either.
    const QByteArray sealed = read(path);
    EXPECT_FALSE(load_results(path));
    EXPECT_EQ(last_load_refusal(), "other_account");
    ASSERT_TRUE(save_results({}, {.path = path}));
    EXPECT_EQ(read(path + ".bad"), sealed);

    // The first side name is already taken by the sealed file, so both payloads go to .bad2, the
    // second replacing the first. A list has no version and is treated as coming from another
    // build.
    for (const QByteArray& payload : {QByteArray(R"({"version": 6, "groups": []})"), QByteArray("[1, 2]")}) {
        write(path, payload);
        EXPECT_FALSE(load_results(path));
        EXPECT_EQ(last_load_refusal(), "newer_build");
        EXPECT_TRUE(detail::is_registered_unreadable(path));
        ASSERT_TRUE(save_results({}, {.path = path}));
        EXPECT_EQ(read(path + ".bad2"), payload);
    }
    EXPECT_TRUE(log.has("saved scan at " + path + " is version 6, which this build does not read — leaving the file alone"));
    EXPECT_TRUE(log.has("is version None, which"));

    // Envelopes that are damaged, not foreign.
    for (const QByteArray& bad : {QByteArray(R"({"enc": "dpapi-v1", "data": 5})"),
                                  QByteArray(R"({"enc": "dpapi-v1", "data": "!!notbase64"})")}) {
        // A protector is in place here, so these failures come from the envelope's own content, a
        // number in one case and invalid base64 in the other. They count as damage and give no
        // refusal word.
        plx_test::ScopedFakeProtector fake;
        write(path, bad);
        EXPECT_FALSE(load_results(path));
        EXPECT_EQ(last_load_refusal(), "");
    }
    // An object that merely looks alike is a payload of its own.
    write(path, R"({"enc": "dpapi-v2", "data": "", "version": 5, "groups": []})");
    // The marker must match exactly. With "dpapi-v2" the object is read as an ordinary payload and
    // the two unknown keys are ignored.
    EXPECT_TRUE(load_results(path));
}

TEST_F(SavedResults, CeilingAndHostileFiles) {
    const QString path = tree.path("huge.pkl");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The ceiling is 512 times 1024 times 1024, or 536870912 bytes, and the file is one byte
        // longer. The inner block closes it before the load.
        ASSERT_TRUE(f.resize(RESULTS_MAX_BYTES + 1));   // sparse: nothing is written
    }
    EXPECT_FALSE(load_results(path));
    EXPECT_TRUE(log.has("saved results: 536870913 bytes is over the 536870912-byte ceiling"));
    EXPECT_TRUE(detail::is_registered_unreadable(path));
    QFile::remove(path);
    // The ceiling holds on what is read, not only on the size first reported.
    const QString small = tree.write("small.pkl", QByteArray(100, 'x'));
    // A limit of 99 on a 100-byte file gives the size but no bytes at all, not the first 99. A
    // limit of exactly 100 returns the whole file.
    const detail::FileRead over = detail::read_whole_file(small, 99);
    EXPECT_EQ(over.size, 100);
    EXPECT_TRUE(over.bytes.isEmpty());
    EXPECT_EQ(detail::read_whole_file(small, 100).bytes, QByteArray(100, 'x'));

    // A folder or a named pipe in the file's place fails at once.
    EXPECT_FALSE(load_results(tree.mkdir("folder.pkl")));
    EXPECT_EQ(last_load_refusal(), "");
    // An ordinary open or read of a named pipe can wait for another process for as long as it
    // likes. The load has to return while the pipe is still held.
    plx_test::HeldFifo fifo(tree.path("pipe.pkl"));
    ASSERT_TRUE(fifo.ok());
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] { return load_results(tree.path("pipe.pkl")); }));

    // Paths inside a payload are never opened: one naming a held pipe loads at once.
    plx_test::HeldFifo named(tree.path("named.fifo"));
    ASSERT_TRUE(named.ok());
    const QString saved = tree.path("names.pkl");
    // The pipe is nothing but a member's path here. A load that opened its members, for instance
    // to check them, would hang at this point.
    ASSERT_TRUE(save_results({PhotoSet::plain({plx_test::bare_record(tree.path("named.fifo"))})}, {.path = saved}));
    EXPECT_TRUE(plx_test::returns_while_held(named, [&] { EXPECT_TRUE(load_results(saved)); }));
}

// Windows drops a trailing dot or space from a file name, so "a.jpg." would reach "a.jpg", another
// file. Four such names are saved: three in the sets, counting "..", and one among the false
// positives.
TEST_F(SavedResults, AliasedNamesAreDroppedWhereTheSystemStripsThem) {
    const ScanResult sets = {
        PhotoSet::plain({plx_test::bare_record(QStringLiteral("C:\\p\\a.jpg.")),
                         plx_test::bare_record(QStringLiteral("C:\\p\\b.jpg"))}),
        PhotoSet::related({plx_test::bare_record(QStringLiteral("C:\\p\\c.jpg ")),
                           plx_test::bare_record(QStringLiteral("C:\\p\\.."))},
                          QStringLiteral("burst"))};
    const ScanResult fps = {PhotoSet::plain({plx_test::bare_record(QStringLiteral("C:\\p\\f.jpg."))})};
    const QString path = tree.path("r.pkl");
    ASSERT_TRUE(save_results(sets, {.path = path, .false_positives = &fps}));

    // This load comes before the fake rules are installed and shows that the names are written and
    // read unchanged where they are distinct.
    const auto kept_here = load_results(path);   // this system keeps such names apart
    ASSERT_TRUE(kept_here);
    EXPECT_EQ(kept_here->size(), 2u);
    EXPECT_FALSE(log.has("ALIAS"));

    plx_test::ScopedFakeRules windows;
    // Stays in force until the end of the test, so the next load judges names as Windows would.
    windows.rules.windows_names = true;
    const auto loaded = load_results(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1u);   // the set whose members were all dropped is gone
    ASSERT_EQ(loaded->at(0).size(), 1u);
    EXPECT_EQ(loaded->at(0)[0]->path, "C:\\p\\b.jpg");
    // The sets and the false positives are counted and logged separately, 3 and 1, and the second
    // line uses the singular.
    EXPECT_TRUE(log.has("[load] dropped 3 saved entries whose name a trailing space or dot makes an ALIAS of another file"));
    EXPECT_TRUE(log.has("[load] dropped 1 saved entry whose name"));
    ASSERT_TRUE(last_results_false_positives());
    // The record was present and lost its one set, so it is an empty list rather than an absent
    // value.
    EXPECT_TRUE(last_results_false_positives()->empty());
}

// The hash cache as the load sees it: a fixed set of entries, and what was asked.
class FakeEmbeddings final : public EmbeddingLookup {
public:
    // Kept outside the fake, because a lookup object is created and destroyed around a load and
    // the counts have to outlive it.
    struct Calls {
        int opened = 0, closed = 0, reads = 0;
        QStringList paths;
    };
    FakeEmbeddings(QHash<QString, Entry> entries, Calls* calls, bool fails)
        : entries_(std::move(entries)), calls_(calls), fails_(fails) {
        ++calls_->opened;
    }
    ~FakeEmbeddings() override { ++calls_->closed; }
    QHash<QString, Entry> get_many(const QStringList& paths) override {
        // Counted before the throw, so a failing read is seen as well.
        ++calls_->reads;
        calls_->paths = paths;
        if (fails_) throw std::runtime_error("database is locked");
        // Returns the whole table whatever was asked for, so the caller must match entries to
        // records by path.
        return entries_;
    }

private:
    QHash<QString, Entry> entries_;
    Calls* calls_;
    bool fails_;
};

// A cached entry is used when its size equals the record's and its time is close enough. A
// difference of 5e-7 seconds is accepted and one of 2e-6 is not, while a size of 11 against 10
// rules an entry out at once.
TEST_F(SavedResults, EmbeddingsComeBackFromTheCacheForUnchangedFiles) {
    const ScanResult sets = {PhotoSet::plain({plx_test::bare_record(QStringLiteral("/p/same"), 10, 100.0),
                                              plx_test::bare_record(QStringLiteral("/p/near"), 10, 100.0),
                                              plx_test::bare_record(QStringLiteral("/p/resized"), 10, 100.0),
                                              plx_test::bare_record(QStringLiteral("/p/touched"), 10, 100.0),
                                              plx_test::bare_record(QStringLiteral("/p/uncached"), 10, 100.0)})};
    const QString path = tree.path("r.pkl");
    ASSERT_TRUE(save_results(sets, {.path = path}));
    const plx_models::FloatVec cnn{0.25f, 0.5f};
    QHash<QString, EmbeddingLookup::Entry> entries;
    entries.insert("/p/same", {10.0, 100.0, plx_models::FloatVec{1.5f}, cnn});
    // The two embeddings are taken over independently: this entry has just one of them, and the
    // other stays null on the record.
    entries.insert("/p/near", {10.0, 100.0 + 5e-7, plx_models::FloatVec::null_list(), cnn});
    entries.insert("/p/resized", {11.0, 100.0, plx_models::FloatVec{1.5f}, cnn});
    entries.insert("/p/touched", {10.0, 100.0 + 2e-6, plx_models::FloatVec{1.5f}, cnn});

    FakeEmbeddings::Calls calls;
    {
        // The factory captures `entries` and `calls` by reference, so both must outlive the scope.
        // Each lookup gets its own copy of the entries.
        detail::ScopedEmbeddingLookup scope([&] { return std::make_unique<FakeEmbeddings>(entries, &calls, false); });
        const auto loaded = load_results(path);
        ASSERT_TRUE(loaded);
        const auto& m = loaded->at(0).members;
        EXPECT_EQ(m[0]->cnn_emb(), cnn);
        EXPECT_EQ(m[0]->embedding().to_vector(), std::vector<double>{1.5});
        EXPECT_EQ(m[1]->cnn_emb(), cnn);
        EXPECT_TRUE(m[1]->embedding().is_null());
        // The resized, the touched and the uncached file, in that order.
        for (int i : {2, 3, 4}) {
            EXPECT_TRUE(m[std::size_t(i)]->cnn_emb().is_null()) << i;
            EXPECT_TRUE(m[std::size_t(i)]->embedding().is_null()) << i;
        }
    }
    EXPECT_EQ(calls.reads, 1);   // one batched read for every record
    EXPECT_EQ(calls.paths.size(), 5);
    EXPECT_EQ(calls.closed, calls.opened);

    // A cache that fails leaves the records as they are and the load stands.
    detail::ScopedEmbeddingLookup failing([&] { return std::make_unique<FakeEmbeddings>(entries, &calls, true); });
    const auto loaded = load_results(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->at(0)[0]->cnn_emb().is_null());
    // Every lookup that was opened is also closed when its read throws.
    EXPECT_EQ(calls.closed, calls.opened);

    // Records that already have both embeddings are not looked up.
    const auto p = plx_test::bare_record(QStringLiteral("/p/x"));
    p->set_cnn_emb(cnn);
    p->set_embedding(plx_models::RealList{1.0});
    const int reads = calls.reads;
    // The failing lookup is still installed here and counts its reads before it throws, so an
    // unchanged count proves that nothing was asked.
    EXPECT_EQ(_reattach_cnn_from_cache({p}), 0);
    EXPECT_EQ(calls.reads, reads);
}

// The empty key, the quote, the backslash and the line break are the cases that careless escaping
// would lose.
TEST_F(SavedResults, NotesRoundTripAndKeepForeignFilesAside) {
    const QMap<QString, QString> notes = {{"set:1", "keep the \u00e9dit"}, {"", ""}, {"k\"\\", "line\nbreak"}};
    EXPECT_TRUE(load_notes().isEmpty());   // absent: nothing, quietly
    EXPECT_FALSE(detail::is_registered_unreadable(plx_const::NOTES_PATH()));
    ASSERT_TRUE(save_notes(notes));
    EXPECT_EQ(load_notes(), notes);
    {
        plx_test::ScopedFakeProtector fake;
        ASSERT_TRUE(save_notes(notes));
        EXPECT_FALSE(read(plx_const::NOTES_PATH()).contains("set:1"));
        EXPECT_EQ(load_notes(), notes);
    }

    // The number and the NaN are not notes. Unlike in a results file, the NaN does not refuse
    // everything: the readable note is returned and the file is marked to be kept.
    const QByteArray foreign = R"({"a": "kept", "b": 5, "c": NaN})";
    write(plx_const::NOTES_PATH(), foreign);
    EXPECT_EQ(load_notes(), (QMap<QString, QString>{{"a", "kept"}}));
    EXPECT_TRUE(log.has("the notes file at " + plx_const::NOTES_PATH() +
                        " holds entries this build cannot read — it will be kept aside rather than written over"));
    // The new content equals what was loaded, yet the old file is moved aside first, because the
    // entries that could not be read exist nowhere else.
    ASSERT_TRUE(save_notes({{"a", "kept"}}));
    EXPECT_EQ(read(plx_const::NOTES_PATH() + ".bad"), foreign);

    // A list and broken JSON give no notes at all. The first side name still holds the earlier
    // file, so each of these lands in .bad2 and replaces what was there.
    for (const QByteArray& bad : {QByteArray("[\"a\"]"), QByteArray("{not json")}) {
        write(plx_const::NOTES_PATH(), bad);
        EXPECT_TRUE(load_notes().isEmpty());
        EXPECT_TRUE(detail::is_registered_unreadable(plx_const::NOTES_PATH()));
        ASSERT_TRUE(save_notes({}));
        EXPECT_EQ(read(plx_const::NOTES_PATH() + ".bad2"), bad);
    }
    EXPECT_TRUE(log.has("the notes file at " + plx_const::NOTES_PATH() + " could not be read (invalid content)"));
}

TEST_F(SavedResults, FailedWritesKeepTheOldFile) {
    const QString path = tree.path("r.pkl");
    ASSERT_TRUE(save_results(sample_sets(), {.path = path}));
    const QByteArray before = read(path);
    {
        // The limit is lifted at the end of the block, before the old file is read back.
        plx_test::WriteLimit full_disk(64);
        // Saving with "complete" false would give different bytes, so a write that slipped through
        // could not pass for the old file.
        EXPECT_FALSE(save_results(sample_sets(), {.path = path, .complete = false}));
    }
    EXPECT_TRUE(log.has("saving scan results failed"));
    EXPECT_EQ(read(path), before);
    // Missing folders are not created, and the failure is reported as false rather than thrown.
    EXPECT_FALSE(save_results({}, {.path = tree.path("no/such/folder/r.pkl")}));
}

}  // namespace
