// The lookups of one picture's copies: the matching rules of both (digests,
// hash lists, the pair test at the shown strength, flat pictures, the file
// never its own copy), the photo lookup's view, and the image lookup end to
// end through a real worker process, including a decoder that crashes or
// hangs there while the window's event loop goes on.

#include "render_fakes.h"

#include "core/file_identity.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/picker.h"
#include "ui/review/lookup.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;

namespace {

constexpr std::uint64_t P = 0x0F0F'3C3C'5A5A'9669ull;
constexpr std::uint64_t D = 0x1234'5678'9ABC'DEF0ull;
// Flipping these bits puts a hash exactly 7 away from the original, between the distances 6 and 10
// that the tests use for strengths 90 and 85.
constexpr std::uint64_t SEVEN_BITS = 0x7Full;

// Leaving out the hash lists gives a record that can be matched by its digest but not by its
// hashes.
PhotoPtr rec(const QString& path, std::int64_t size, HashList ph = HashList::empty_list(),
             HashList dh = HashList::empty_list()) {
    return plx_models::make_photo(
        {.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0, .phash_ints = ph, .dhash_ints = dh});
}

// Keeps the order of the list, so comparing the result checks the order of the copies as well as
// which ones were found.
QStringList paths_of(const PhotoList& list) {
    QStringList out;
    for (const auto& p : list) out << p->path;
    return out;
}

TEST(PhotoCopies, DigestsThenHashListsThenThePairTestAtTheGivenDistance) {
    const PhotoPtr ref = rec("/r.jpg", 100, {P}, {D});
    const PhotoList scanned{
        ref,
        rec("/r.jpg", 100, {P}, {D}),             // the same path: never its own copy
        rec("/digest.jpg", 100),                  // no hashes, the same recorded digest
        rec("/no-digest.jpg", 100),               // no hashes, no digest
        rec("/other-digest.jpg", 100),            // no hashes, another digest
        rec("/hash-equal.jpg", 100, {P}, {D}),    // no digest, equal lists
        rec("/near.jpg", 555, {P ^ SEVEN_BITS}, {D}),
        rec("/far.jpg", 555, {~P}, {~D}),
    };
    // A path that is not listed yields an empty string, which stands for a file without a recorded
    // digest. Two such files must not match on that.
    const QHash<QString, QString> digests{{"/r.jpg", "aa"}, {"/digest.jpg", "aa"}, {"/other-digest.jpg", "bb"}};
    const auto md5_of = [&](const QString& p) { return digests.value(p); };
    struct Case {
        int strength;
        QStringList found;
    } cases[] = {
        {90, {"/digest.jpg", "/hash-equal.jpg"}},                 // distance 6
        {85, {"/digest.jpg", "/hash-equal.jpg", "/near.jpg"}},    // distance 10
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths_of(photo_copies(ref, scanned, md5_of, plx_const::max_hamming_dist(double(c.strength)))),
                  c.found)
            << c.strength;

    // Without digests a byte-identical copy without hashes is not known.
    EXPECT_EQ(paths_of(photo_copies(ref, scanned, {}, 6)), (QStringList{"/hash-equal.jpg"}));

    // A flat picture finds only exact copies: its identical hashes elsewhere
    // in a file of another size do not count.
    const PhotoPtr flat = rec("/white.png", 50, {0}, {0});
    // The hashes of all three are equal. The copy of 50 bytes counts as exact, while the one of 80
    // bytes would match by distance 0 if flat pictures went through the pair test.
    const PhotoList flats{flat, rec("/white-copy.png", 50, {0}, {0}), rec("/white-big.png", 80, {0}, {0})};
    EXPECT_EQ(paths_of(photo_copies(flat, flats, {}, 6)), (QStringList{"/white-copy.png"}));
}

TEST(PhotoCopies, TheLaidOutRecordsGiveTheSameCopiesInTheSameOrder) {
    // Records of every shape near and far from a few references: one hash or
    // rotation and crop variants, rotation hashes, clips whose colour or
    // length may veto, flat pictures, empty lists, missing records, the
    // reference's own path, and sizes shared or not.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed seed, so a run always builds the same records and a
    // failure can be repeated. The seed must not be 0, since the shifts would then give 0 for
    // good.
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Flips up to 15 randomly chosen bits. The same bit may be hit twice and flip back, so the
    // result is at most 15 away from `h`, on either side of the distances 6 and 10 tried below.
    const auto near = [&](std::uint64_t h) {
        for (std::uint64_t flips = next() % 16; flips > 0; --flips) h ^= 1ull << (next() % 64);
        return h;
    };
    const std::uint64_t base_p = next(), base_d = next();
    auto list = std::make_shared<PhotoList>();
    for (int i = 0; i < 600; ++i) {
        // Puts missing records at 5, 102, 199 and so on, which the lookups have to skip without
        // losing the order of the rest.
        if (i % 97 == 5) {
            list->push_back(nullptr);
            continue;
        }
        // The number of hashes in a record. With 0 both lists stay empty, and the later steps that
        // depend on `n` add nothing to them.
        const std::size_t variants[] = {0, 1, 5, 7, 11};
        const std::size_t n = variants[next() % 5];
        // About half the records are built around the common base hashes and half at random, so
        // there are both plenty of matches and plenty of misses.
        const bool close = next() % 2 == 0;
        std::vector<std::uint64_t> ph, dh;
        for (std::size_t v = 0; v < n; ++v) {
            ph.push_back(close ? near(base_p) : next());
            dh.push_back(close ? near(base_d) : next());
        }
        // Makes the first list one longer than the second, so the lookups also meet lists of
        // unequal length.
        if (n > 0 && next() % 3 == 0) ph.push_back(next());   // a block hash
        // Resets both lists to `n` zeros, which also removes a block hash added just before. It
        // has to come after that step to leave a purely flat record.
        if (i % 53 == 0) ph.assign(n, 0), dh.assign(n, 0);    // flat
        // Records 0, 89, 178 and so on share one path. Record 0 is also the first reference, so
        // the others test that a file is never its own copy even as a separate record.
        plx_models::PhotoFields f{.path = i % 89 == 0 ? QStringLiteral("/ref0.jpg") : QStringLiteral("/l/%1.jpg").arg(i),
                                  .size = std::int64_t(100 + next() % 4),
                                  .width = 10,
                                  .height = 10,
                                  .mtime = 1.0,
                                  .phash_ints = HashList(ph),
                                  .dhash_ints = HashList(dh)};
        if (next() % 4 == 0)
            f.phash_rotations = HashList({near(base_p), next(), next(), close ? near(base_p) : next()});
        // Every seventh record that is present becomes a clip. Lengths of 10 to 12 seconds and a
        // varying first colour value let some pairs agree and others differ.
        if (i % 7 == 0) {
            f.video_secs = 10.0 + double(next() % 3);
            f.video_color = plx_models::RealList({double(next() % 60), 40.0, 40.0});
            f.video_temporal = HashList({near(base_d), near(base_d), next()});
        }
        list->push_back(plx_models::make_photo(std::move(f)));
    }
    // Built once and used for all references and distances below, so a lookup must not depend on
    // what an earlier one did with the index.
    const auto index = make_photo_lookup_index(list);
    const auto md5_of = [](const QString& p) { return p.endsWith(u'3') || p.endsWith(u'0') ? QStringLiteral("aa") : QString(); };
    int found = 0;
    // Steps through 17 positions from 0 to 592. Position 296 holds a missing record and is passed
    // over.
    for (std::size_t r = 0; r < list->size(); r += 37) {
        const PhotoPtr ref = (*list)[r];
        if (!ref) continue;
        // Includes a negative distance and 70, which is more than the 64 bits of a hash, so the
        // faster forms must agree with the plain one outside the useful range too.
        for (const int dist : {-3, 0, 6, 10, 20, 63, 70}) {
            // The plain walk over the list is the yardstick. The index and the screened form must
            // return the same records in the same order.
            const PhotoList plain = photo_copies(ref, *list, md5_of, dist);
            found += int(plain.size());
            EXPECT_EQ(photo_copies(ref, *index, md5_of, dist), plain) << r << " at " << dist;
            EXPECT_EQ(photo_copies(ref, *index, {}, dist), photo_copies(ref, *list, {}, dist)) << r << " at " << dist;
            EXPECT_EQ(screened_photo_copies(ref, *list, md5_of, dist), plain) << r << " at " << dist;
        }
    }
    // Without this, all comparisons above could pass by comparing empty lists.
    EXPECT_GT(found, 100);   // the table does find copies
}

TEST(ImageCopies, HashesFirstThenDigestsReadOnceForTheReference) {
    const PhotoPtr ref = rec("/pick/p.jpg", 100, {P}, {D});
    ImageLookupInputs in;
    in.reference = ref;
    in.scanned = std::make_shared<PhotoList>(PhotoList{
        rec("/pick/p.jpg", 100),            // the picked file itself
        rec("/a/hash-equal.jpg", 100, {P}, {D}),
        rec("/a/recorded.jpg", 100),        // the scan's digest
        rec("/a/read.jpg", 100),            // read now
        rec("/a/unreadable.jpg", 100),
        rec("/a/other-size.jpg", 101),      // never read
        rec("/a/near.jpg", 7, {P ^ 0x3ull}, {D}),
    });
    // Just one scanned file has a digest from the scan. The others of the same size have to be
    // read when their hashes do not settle the matter.
    in.scanned_md5 = std::make_shared<ResultModel::DigestList>(ResultModel::DigestList{{"/a/recorded.jpg", "aa"}});
    in.max_dist = 6;
    QStringList reads;
    // Logs each path it is asked for, so the test can check which files are read and how often.
    // One path fails, as a file that can no longer be opened would.
    in.read_md5 = [&](const QString& p) -> std::optional<QString> {
        reads << p;
        if (p == u"/a/unreadable.jpg") return std::nullopt;
        return QStringLiteral("aa");
    };
    // The copies come in the order of the scanned list, not by the way they were found, and
    // without the picked file. "/a/near.jpg" is 2 bits away, within the distance of 6, so its
    // different size does not matter.
    EXPECT_EQ(paths_of(image_copies(in)), (QStringList{"/a/hash-equal.jpg", "/a/recorded.jpg", "/a/read.jpg", "/a/near.jpg"}));
    // The reference is read once, although several candidates are compared with it. A file matched
    // by hashes, one with a recorded digest, one of another size and the picked file's own scanned
    // record cause no reading.
    EXPECT_EQ(reads, (QStringList{"/pick/p.jpg", "/a/read.jpg", "/a/unreadable.jpg"}));
}

// ---- The controller ----------------------------------------------------------------

class FakeLookupHost final : public LookupHost {
public:
    int _results_strength() const override { return strength; }
    // Keeps what it is given and leaves the model alone. The photo lookup is therefore checked
    // through `shown`, while the image lookup is checked through the model's current groups.
    void _show_view_groups(const plx_models::ScanResult& sets, const QString& empty_text) override {
        shown = sets;
        empty = empty_text;
    }
    void _clear_search() override { ++search_cleared; }
    // Logs the changes in order, so a missing or doubled end of the busy state shows up.
    void _lookup_busy(bool on) override { busy << on; }
    int strength = 90;
    plx_models::ScanResult shown;
    QString empty;
    int search_cleared = 0;
    QList<bool> busy;
};

class ScriptedPicker final : public Picker {
public:
    QString pick_folder(QWidget*, const QString&, const QString&) override { return {}; }
    // Returns the prepared answer and logs the caption, start folder and filter. An empty answer
    // stands for a cancelled dialog, which is also the default.
    QString pick_open_file(QWidget*, const QString& caption, const QString& start, const QString& filter) override {
        asked << caption << start << filter;
        return answer;
    }
    QStringList pick_open_files(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString pick_save_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString answer;
    QStringList asked;
};

class Lookup : public ::testing::Test {
protected:
    Lookup() {
        plx_i18n::set_language(QStringLiteral("en"));
        make(LOOKUP_HANG_LIMIT_S);
    }
    // Replaces the controller, so a test can choose another hang limit. The rig, host and picker
    // stay the same and keep what they have recorded.
    void make(double hang_limit_s) {
        LookupHosts h;
        h.model = &rig.model;
        h.render = rig.render.get();
        h.chrome = &rig.chrome;
        h.toasts = &rig.toasts;
        h.picker = &picker;
        h.host = &host;
        h.hang_limit_s = hang_limit_s;
        lookup = std::make_unique<LookupController>(std::move(h));
    }
    // Makes new list objects each time, as a new scan result would, even when some of the records
    // in them are the same. The digests default to none.
    void scan(PhotoList infos, ResultModel::DigestList md5 = {}) {
        rig.model.scanned_infos = std::make_shared<PhotoList>(std::move(infos));
        rig.model.scanned_md5 = std::make_shared<ResultModel::DigestList>(std::move(md5));
    }
    // Picks `path`, runs the image lookup and waits for its end.
    void pick(const QString& path) {
        picker.answer = path;
        // Set up before the lookup starts, so the end signal cannot be missed.
        QSignalSpy done(lookup.get(), &LookupController::image_lookup_done);
        lookup->_find_copies_of_image();
        ASSERT_TRUE(lookup->busy());
        // Waits in an event loop, which the lookup needs to deliver its result. The minute is a
        // bound for slow machines, and the wait ends as soon as the signal arrives.
        ASSERT_TRUE(done.wait(60000));
        EXPECT_FALSE(lookup->busy());
        // Expects exactly one start and one end, so a test that picks more than once must clear
        // the host's log in between.
        EXPECT_EQ(host.busy, (QList<bool>{true, false}));
    }
    // The file is closed when `f` goes out of scope, so the bytes are on disk before the path is
    // used.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Draws a colour gradient with a black square, so the picture is not flat and gets usable
    // hashes. The columns fill the whole image, which starts uninitialised, so no pixel is left to
    // chance.
    static QByteArray png_bytes() {
        QImage image(64, 48, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int x = 0; x < 64; ++x) painter.fillRect(x, 0, 1, 48, QColor(x * 4, 255 - x * 3, (x * 7) % 256));
        painter.fillRect(10, 10, 20, 20, Qt::black);
        // Painting must have ended before the image is saved.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    RenderRig rig;
    FakeLookupHost host;
    ScriptedPicker picker;
    // Declared after the rig, the host and the picker, whose addresses it holds, so it is
    // destroyed before them.
    std::unique_ptr<LookupController> lookup;
    QTemporaryDir dir;
};

TEST_F(Lookup, APhotoOnShowGetsTheLookupViewWithItsMatchesAtTheShownStrength) {
    const PhotoPtr ref = rec("/r.jpg", 100, {P}, {D});
    // Nothing has been scanned yet, so there is nothing to compare with and a notice is all that
    // comes.
    lookup->_find_copies_of(ref);
    EXPECT_EQ(rig.toasts.shown, QStringList{"info:Run a scan first"});

    // "/copy.jpg" has no hashes and is found through the shared digest. "/near.jpg" is 7 bits away
    // and lies outside the distance of 6 that strength 90 gives.
    scan({ref, rec("/copy.jpg", 100), rec("/near.jpg", 9, {P ^ SEVEN_BITS}, {D})}, {{"/r.jpg", "aa"}, {"/copy.jpg", "aa"}});
    lookup->_find_copies_of(ref);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(paths_of(host.shown[0].members), (QStringList{"/r.jpg", "/copy.jpg"}));
    EXPECT_FALSE(host.shown[0].is_related);
    EXPECT_EQ(host.empty, QStringLiteral("No copies found."));
    EXPECT_EQ(rig.model._review_view, QStringLiteral("lookup"));
    // The reference leads the set but is not counted: two members make one match.
    EXPECT_EQ(rig.chrome.hero, (QStringList{"Copies of this photo", "1 match found"}));
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("info:Found 1 copy of this photo"));

    // A looser strength on show widens the lookup.
    host.strength = 85;
    // Strength 85 allows a distance of 10, so the record 7 bits away now joins. The strength is
    // thus taken from the host at each lookup.
    lookup->_find_copies_of(ref);
    EXPECT_EQ(paths_of(host.shown[0].members), (QStringList{"/r.jpg", "/copy.jpg", "/near.jpg"}));
    EXPECT_EQ(rig.chrome.hero, (QStringList{"Copies of this photo", "2 matches found"}));

    // Nothing found: the notice, and the view stays as it was.
    rig.model._review_view.reset();
    lookup->_find_copies_of(rec("/alone.jpg", 3, {~P}, {~D}));
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("info:No copies of this photo found"));
    EXPECT_FALSE(rig.model._review_view.has_value());
}

TEST_F(Lookup, RecordsLaidOutForAListNoLongerOnShowAreNotUsed) {
    // The first lookup of a list reads its records and has them laid out on
    // a pool thread; later lookups read that layout.
    const auto settle = [] {
        // Both steps are needed, in this order: first the pool thread finishes the layout, then
        // the event loop delivers it to the controller.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };
    const PhotoPtr ref = rec("/r.jpg", 100, {P}, {D});
    scan({ref, rec("/copy.jpg", 100)}, {{"/r.jpg", "aa"}, {"/copy.jpg", "aa"}});
    lookup->_find_copies_of(ref);
    EXPECT_EQ(paths_of(host.shown[0].members), (QStringList{"/r.jpg", "/copy.jpg"}));
    // Another result arrives before that layout does.
    scan({ref, rec("/same-hashes.jpg", 100, {P}, {D}), rec("/near.jpg", 9, {P ^ SEVEN_BITS}, {D})});
    // Delivers the layout of the first list while the second is already on show. Accepting it
    // would make the next lookup search the old records.
    settle();
    lookup->_find_copies_of(ref);
    // "/copy.jpg" belonged to the old list and must be gone. The new scan has no digests, so
    // "/same-hashes.jpg" is found by its equal hashes.
    EXPECT_EQ(paths_of(host.shown[0].members), (QStringList{"/r.jpg", "/same-hashes.jpg"}));
    // Lets the layout of the second list arrive, so the lookup below can use it. It has to give
    // the same answer as reading the records, with the strength applied anew.
    settle();
    host.strength = 85;
    lookup->_find_copies_of(ref);
    EXPECT_EQ(paths_of(host.shown[0].members), (QStringList{"/r.jpg", "/same-hashes.jpg", "/near.jpg"}));
}

TEST_F(Lookup, ThePickerAsksForAnImageAndACancelDoesNothing) {
    lookup->_find_copies_of_image();
    EXPECT_EQ(rig.toasts.shown, QStringList{"info:Run a scan first \u2014 reverse search looks within the last scan"});
    // The scan is checked before the dialog opens, so nobody picks a file for nothing.
    EXPECT_TRUE(picker.asked.isEmpty());

    scan({rec("/a.jpg", 1)});
    // The picker's answer is still empty, which counts as a cancel.
    lookup->_find_copies_of_image();
    EXPECT_EQ(picker.asked, (QStringList{"Pick a photo to find copies of", "",
                                         "Images (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tif *.tiff *.heic)"}));
    EXPECT_FALSE(lookup->busy());
    // A cancelled pick must not even switch the busy state on and off again.
    EXPECT_TRUE(host.busy.isEmpty());
}

TEST_F(Lookup, AnImageFromDiskIsAnalysedInAWorkerAndFindsItsByteIdenticalCopies) {
    const QByteArray png = png_bytes();
    const QString picked = write("pick.png", png);
    // Another file with the same bytes, so its digest equals that of the picked file.
    const QString copy = write("copy.png", png);
    // Neither scanned record has hashes: only the digest can tell.
    scan({rec(picked, png.size()), rec(copy, png.size()), rec(dir.filePath("other.png"), png.size() + 1)});
    pick(picked);
    EXPECT_TRUE(rig.toasts.shown.isEmpty()) << rig.toasts.shown.join('\n').toStdString();
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    const auto& set = *(*rig.model.current_groups)[0];
    // The third record is one byte larger and is left out. Its file was never written, so a match
    // could not come from its content either.
    EXPECT_EQ(paths_of(set.members), (QStringList{picked, copy}));
    // The scanned record of this path has no hashes, so a first member with hashes must be the one
    // the worker made from the file.
    EXPECT_FALSE(set.members[0]->phash_ints.empty());   // the worker's analysis
    EXPECT_EQ(rig.model._review_view, QStringLiteral("lookup"));
    EXPECT_EQ(rig.chrome.hero,
              (QStringList{"1 copy found", "Matches for pick.png  \u00B7  first card is your reference photo"}));
    EXPECT_EQ(host.search_cleared, 1);
    // Cards are made step by step from the event loop. The set is in the model at once, but its
    // card appears when the page is finished.
    EXPECT_EQ(rig.render->live_cards().size(), 0u);   // the first card comes with the next tick
    rig.finish_page();
    EXPECT_EQ(rig.render->live_cards().size(), 1u);
}

TEST_F(Lookup, UnreadableUndecodableAndMisbehavingPicks) {
    const QByteArray junk = QByteArray(300, '\x5A') + "not a picture";
    const QByteArray png = png_bytes();
    const QString junk_copy = write("junk_copy.jpg", junk);
    // Holds the same bytes as the crash and hang cases. When these end without a set, it is
    // because the analysis failed and not because there was no copy to find.
    const QString crash_copy = write("crash_copy.png", png);
    scan({rec(junk_copy, junk.size()), rec(crash_copy, png.size())});
    struct Case {
        const char* name;
        QByteArray bytes;
        // Decides whether the file is written at all or just its path is handed over.
        bool exists;
        const char* toast;   // empty: shown with one copy
    } cases[] = {
        {"empty.jpg", {}, true, "info:Couldn't read that image"},
        {"missing.jpg", {}, false, "info:Couldn't read that image"},
        // Opens but does not decode: a record without hashes, and its copy by bytes.
        {"junk.jpg", junk, true, ""},
        {"crash_decoder.png", png, true, "info:Couldn't read that image"},
        {"hang_decoder.png", png, true, "info:Couldn't read that image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A short limit only where the hang is the case: a worker that merely
        // starts slowly on a busy machine is not a hang.
        make(QByteArray(c.name).startsWith("hang") ? 1.0 : plx_ui::LOOKUP_HANG_LIMIT_S);
        // The log, the notices and the groups are emptied, since `pick` expects one busy pair and
        // the checks below expect this case's outcome alone.
        host.busy.clear();
        rig.toasts.shown.clear();
        rig.model.current_groups = empty_set_list();
        const QString path = c.exists ? write(QString::fromLatin1(c.name), c.bytes) : dir.filePath(c.name);
        // The window's event loop turns while the worker runs.
        int ticks = 0;
        // Counts the turns of the event loop during the wait. If the lookup blocked the window's
        // thread, the count would stay near zero.
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
        beat.start(20);
        pick(path);
        // An empty text marks the case that must succeed without a notice.
        if (*c.toast) {
            EXPECT_EQ(rig.toasts.shown, QStringList{QString::fromUtf8(c.toast)});
            EXPECT_TRUE(rig.model.current_groups->empty());
        } else {
            EXPECT_TRUE(rig.toasts.shown.isEmpty());
            ASSERT_EQ(rig.model.current_groups->size(), 1u);
            // The picture could not be decoded, yet the lookup still finds the file with the same
            // bytes and puts the picked one first.
            EXPECT_EQ(paths_of((*rig.model.current_groups)[0]->members), (QStringList{path, junk_copy}));
        }
        if (QByteArray(c.name).startsWith("hang")) {
            // With a limit of one second and a beat every 20 ms, about 50 ticks are possible.
            // Asking for more than 20 leaves room for a busy machine.
            EXPECT_GT(ticks, 20);
        }
    }
}

TEST_F(Lookup, AnIgnoredPairAsTheOnlyCopyEndsInTheStrengthNotice) {
    const QByteArray png = png_bytes();
    const QString picked = write("ignored.png", png);
    const QString copy = write("ignored_copy.png", png);
    // If the pair were not recorded, the identical copy would be found and the test would say
    // nothing about ignored pairs, so it stops here.
    ASSERT_GT(plx_grouping::_ignore_pairs_add({picked, copy}), 0);
    scan({rec(copy, png.size())});
    pick(picked);
    // The copy has the same bytes and would match by its digest, so the ignored pair is what
    // removes it. The notice names the picked file, and no lookup view opens.
    EXPECT_EQ(rig.toasts.shown, QStringList{"info:No copies of ignored.png found at this strength"});
    EXPECT_FALSE(rig.model._review_view.has_value());
}

}  // namespace
