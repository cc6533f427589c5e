// The removal's neighbours: sidecar pairing, destination naming, the checks
// of the confirmation, the undo stacks, the backup and the message texts.

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/fake_system_probes.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/toast_host.h"
#include "store/zip_package.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/backup.h"
#include "ui/removal/destinations.h"
#include "ui/removal/removal_checks.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_messages.h"
#include "ui/removal/removal_test_support.h"
#include "ui/removal/sidecars.h"
#include "ui/removal/undo_stacks.h"
#include "ui/support/recording_hosts.h"

#include <QLabel>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::card_of;
using plx_test::photo_of;
using plx_test::present;

namespace {

// ---- Sidecars ------------------------------------------------------------------------------

TEST(Sidecars, PairsKeepTheirOwnEndingsAndCase) {
    plx_test::TempTree tree;
    const QString jpg = tree.write("a/IMG_1.jpg", "j");
    tree.write("a/IMG_1.xmp", "x");
    tree.write("a/IMG_1.jpg.XMP", "w");
    // IMG_10 begins with the same letters as IMG_1, so a plain prefix match would wrongly take
    // this file along.
    tree.write("a/IMG_10.xmp", "not ours");
    const QString heic = tree.write("a/IMG_2.HEIC", "h");
    tree.write("a/IMG_2.MOV", "m");
    tree.mkdir("a/IMG_1.aae");   // a folder is no sidecar

    // The new stem replaces the old one wherever the sidecar carried it. A sidecar named on the
    // stem goes from IMG_1.xmp to "IMG_1 (copy 1).xmp", and one named on the whole file name goes
    // from IMG_1.jpg.XMP to "IMG_1 (copy 1).jpg.XMP". The stem's sidecar comes first in the
    // result.
    auto pairs = _sidecars_of(jpg, tree.path("b/IMG_1 (copy 1).jpg"));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(tree.path("a/IMG_1.xmp"), tree.path("b/IMG_1 (copy 1).xmp")));
    EXPECT_EQ(pairs[1], std::make_pair(tree.path("a/IMG_1.jpg.XMP"), tree.path("b/IMG_1 (copy 1).jpg.XMP")));
    // The upper-case .MOV beside an upper-case .HEIC is found and keeps its case at the
    // destination.
    pairs = _sidecars_of(heic, tree.path("c/IMG_2_1.HEIC"));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, tree.path("c/IMG_2_1.MOV"));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(_sidecars_of(tree.path("gone/x.jpg"), tree.path("gone/x.jpg")).empty());
}

// The photo must go even when neither sidecar can follow it. The .xmp finds its name taken at the
// destination, and the .srt is protected; both stay at home and only the first is reported.
TEST(Sidecars, ATakenNameOrAProtectedSidecarNeverFailsTheFile) {
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    QDir().mkpath(sandbox.data_home());
    const QString photo = tree.write("a/IMG_3.jpg", "photo");
    const QString xmp = tree.write("a/IMG_3.xmp", "x");
    const QString srt = tree.write("a/IMG_3.srt", "s");
    tree.write("dest/IMG_3.xmp", "already here");
    // Designated initializers must follow the order in which RemovalRequest declares its fields,
    // so a new one has to be put in its place here.
    RemovalRequest req{.cards = {card_of(photo)}, .move_route = true, .action = "moved", .move_dest = tree.path("dest")};
    RemovalEnvironment env;
    env.is_protected = [&](const QString& p) -> std::optional<bool> { return p == srt; };
    const RemovalOutcome out = _perform_removals(req, env);
    // Only the photo counts as removed; the list never names sidecars. The exact comparison of the
    // failures below also proves that the protected .srt adds no entry.
    EXPECT_EQ(out.removed, QStringList{photo});
    EXPECT_EQ(bytes_of(tree.path("dest/IMG_3.jpg")), "photo");
    EXPECT_EQ(out.failures, QStringList{"IMG_3.xmp: " + plx_i18n::tr("rename_no_name")});
    EXPECT_TRUE(present(xmp));
    EXPECT_TRUE(present(srt));   // protected: left without a word
    EXPECT_EQ(bytes_of(tree.path("dest/IMG_3.xmp")), "already here");
}

// ---- Destination naming ------------------------------------------------------------------------------

TEST(Destinations, NamesFollowTheScannedRootsAndTheClashPolicy) {
    plx_test::TempTree tree;
    // The roots are nested on purpose: the file lies under both, so its relative path could be
    // 2020/trip/a.jpg or trip/a.jpg.
    DestinationNaming naming{{tree.path("photos"), tree.path("photos/2020")}};
    const QString file = tree.write("photos/2020/trip/a.jpg", "a");
    EXPECT_EQ(naming._rel_to_scanned_root(file), "trip/a.jpg");   // the shorter one wins
    // photos2 shares its first letters with the root photos but is another folder, so the
    // comparison has to stop at a path separator.
    EXPECT_EQ(naming._rel_to_scanned_root(tree.path("photos2/a.jpg")), std::nullopt);
    EXPECT_EQ(naming._zip_entry_name(file), "trip/a.jpg");
    // Outside every scanned root there is no relative path, and the bare file name is used.
    EXPECT_EQ(naming._zip_entry_name(tree.path("elsewhere/b.jpg")), "b.jpg");
    // A path with ">" names a member of an archive. The archive's place under its root, without
    // .zip, becomes a folder, and the member's backslashes become slashes with the leading one
    // dropped: pack.zip and \sub\c.jpg give pack/sub/c.jpg.
    EXPECT_EQ(naming._zip_entry_name(tree.path("photos/pack.zip") + ">\\sub\\c.jpg"), "pack/sub/c.jpg");

    const QString dest = tree.mkdir("dest");
    // Asking for a name does not take it: the same question gives a.jpg here and a_1.jpg only once
    // a file of that name exists.
    EXPECT_EQ(naming._dest_for(file, dest), dest + "/a.jpg");
    tree.write("dest/a.jpg", "taken");
    EXPECT_EQ(naming._dest_for(file, dest), dest + "/a_1.jpg");
    naming.clash_skip = true;
    // With clash_skip a taken name gives no destination at all, which tells the caller to leave
    // the file where it is.
    EXPECT_EQ(naming._dest_for(file, dest), std::nullopt);
    naming.clash_skip = false;
    // With keep_tree the path below the scanned root is rebuilt under dest. The a.jpg already in
    // dest is no clash any more, because the file now goes to trip/, and the call itself creates
    // that folder.
    naming.keep_tree = true;
    EXPECT_EQ(naming._dest_for(file, dest), dest + "/trip/a.jpg");
    EXPECT_TRUE(QFileInfo(dest + "/trip").isDir());
    // A member whose stored name would climb out gets no sub-folder.
    EXPECT_EQ(naming._dest_for(tree.path("photos/p.zip") + ">../../x.jpg", dest), dest + "/x.jpg");
}

// The name is free when the removal picks it and is taken just before the move runs. The hook
// stages that gap by writing the rival file at the first Move, so the move itself has to refuse to
// overwrite and the removal has to pick again.
TEST(Destinations, AMoveNeverReplacesANameTakenAtTheLastMoment) {
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    const QString file = tree.write("src/a.jpg", "mine");
    const QString dest = tree.mkdir("dest");
    plx_test::FaultyActions actions;
    actions.before = [&](plx_test::Act a, const QString&, int n) {
        // Only the first move meets a rival. The retry under a_1.jpg must run undisturbed, or the
        // test would not show that it succeeds.
        if (a == plx_test::Act::Move && n == 1) tree.write("dest/a.jpg", "theirs");
    };
    RemovalEnvironment env;
    env.actions = &actions;
    RemovalRequest req{.cards = {card_of(file)}, .move_route = true, .action = "moved", .move_dest = dest};
    RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(bytes_of(dest + "/a.jpg"), "theirs");
    EXPECT_EQ(bytes_of(dest + "/a_1.jpg"), "mine");
    // The batch must hold the name the file really got after the retry, not the a.jpg that was
    // chosen first.
    EXPECT_EQ(out.batch[0].destination, dest + "/a_1.jpg");

    const QString second = tree.write("src/b.jpg", "mine too");
    // The second hook waits for n == 1 again, so the calls recorded for the first batch are
    // cleared before the next one runs.
    actions.calls.clear();
    actions.before = [&](plx_test::Act a, const QString&, int n) {
        if (a == plx_test::Act::Move && n == 1) tree.write("dest/b.jpg", "theirs too");
    };
    req.cards = {card_of(second)};
    // The same late clash under the skip policy: no second name is tried, the source stays, and
    // the file is counted as skipped instead of removed.
    req.naming.clash_skip = true;
    out = _perform_removals(req, env);
    EXPECT_TRUE(out.removed.isEmpty());
    EXPECT_EQ(out.counters.clash_skipped, 1);
    EXPECT_EQ(bytes_of(second), "mine too");
    EXPECT_EQ(bytes_of(dest + "/b.jpg"), "theirs too");
}

// ---- Link targets and the disk-full box ------------------------------------------------------

TEST(LinkTargets, TheFirstStayingIdenticalCopyOnTheSameDevice) {
    plx_test::TempTree tree;
    const QByteArray bytes = plx_test::patterned_bytes(9000);
    // One bit of the last byte differs while the size stays 9,000, so only a comparison that reads
    // to the very end can tell this file from the others.
    QByteArray last_differs = bytes;
    last_differs[last_differs.size() - 1] = char(last_differs[last_differs.size() - 1] ^ 1);
    const QString going = tree.write("a/going.jpg", bytes);
    const QString also_going = tree.write("a/also.jpg", bytes);
    const QString shorter = tree.write("a/short.jpg", bytes.left(100));
    const QString differs = tree.write("a/differs.jpg", last_differs);
    const QString already = tree.path("a/already.jpg");
    // A hard link to going.jpg has identical bytes but is the same data on disk, so linking
    // going.jpg to it would free nothing. It must be passed over for going.jpg, yet it is a valid
    // keeper for also.jpg, which has data of its own.
    ASSERT_EQ(::link(QFile::encodeName(going).constData(), QFile::encodeName(already).constData()), 0);
    const QString member = tree.path("a/p.zip") + ">going.jpg";
    const QString keeper = tree.write("a/keeper.jpg", bytes);
    // The order matters, as the first fitting copy wins. For going.jpg each one before keeper.jpg
    // falls out: also.jpg is leaving too, the member lies in an archive, short.jpg has 100 bytes,
    // differs.jpg ends in another byte, already.jpg is the same data, and going.jpg is the file
    // itself.
    const std::vector<plx_models::PhotoSet> sets = {plx_models::PhotoSet::plain(
        {photo_of(also_going), plx_models::make_photo({.path = member, .size = 9000}), photo_of(shorter),
         photo_of(differs), photo_of(already), photo_of(going), photo_of(keeper)})};
    const LinkTargets targets = _link_targets_for({card_of(going), card_of(also_going)}, sets);
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets.value(plx_const::normpath_key(going)).keeper, keeper);
    EXPECT_EQ(targets.value(plx_const::normpath_key(also_going)).keeper, already);   // another name of going's data
    // Without an identical copy the card has no entry in the result, rather than an entry with an
    // empty keeper.
    EXPECT_TRUE(_link_targets_for({card_of(differs)}, {plx_models::PhotoSet::plain({photo_of(differs), photo_of(going)})})
                    .contains(plx_const::normpath_key(differs)) == false);
    EXPECT_TRUE(_link_targets_for({card_of(tree.path("gone.jpg"))}, sets).isEmpty());
}

// The box returns one of three words: "undo", "elsewhere" or "leave". The double below keeps the
// last request, so that both its wording and the buttons offered can be checked after each answer.
TEST(DiskFullBox, WordsAndAnswers) {
    struct Asked final : Asker {
        QMessageBox::StandardButton ask(QWidget*, const AskRequest& r) override {
            last = r;
            return answer;
        }
        AskRequest last;
        QMessageBox::StandardButton answer = QMessageBox::Ok;
    } asker;
    // Sizes are shown in units of 1,024 bytes: 3,000 / 1,024 gives 2.9 KB and 7,000 / 1,024 gives
    // 6.8 KB. Ok is neither Yes nor Retry, so the answer is "leave"; a folder that does not exist
    // does not upset the text.
    EXPECT_EQ(_ask_disk_full(asker, nullptr, 3, 3000, 7000, QString("/nowhere/at/all")), "leave");
    EXPECT_TRUE(asker.last.text.startsWith("3 files (2.9 KB) had already been moved")) << asker.last.text.toStdString();
    EXPECT_TRUE(asker.last.informative.startsWith("Needed 6.8 KB")) << asker.last.informative.toStdString();
    EXPECT_TRUE(asker.last.buttons.testFlag(QMessageBox::Yes));
    asker.answer = QMessageBox::Yes;
    EXPECT_EQ(_ask_disk_full(asker, nullptr, 3, 3000, 7000, std::nullopt), "undo");
    // The asker still answers Yes here. With no file moved the button is not offered, and the Yes
    // must not be turned into "undo".
    EXPECT_EQ(_ask_disk_full(asker, nullptr, 0, 0, 7000, std::nullopt), "leave");   // nothing to put back
    EXPECT_FALSE(asker.last.buttons.testFlag(QMessageBox::Yes));
    EXPECT_EQ(asker.last.text, plx_i18n::tr("df_moved_none"));
    // Retry means another destination, and it is open even when nothing has been moved yet.
    asker.answer = QMessageBox::Retry;
    EXPECT_EQ(_ask_disk_full(asker, nullptr, 0, 0, 7000, std::nullopt), "elsewhere");
}

// ---- Checks ------------------------------------------------------------------------------

TEST(RemovalChecks, BlockedOfflineAndBreakdown) {
    plx_test::TempTree tree;
    const auto a = photo_of(tree.write("f/a.jpg", "aa"));
    const auto b = photo_of(tree.write("f/b.jpg", "bbb"));
    const auto p = photo_of(tree.write("g/p.jpg", "p"));
    // The ">" in the path makes this a member of an archive, which cannot be removed as a file of
    // its own.
    const auto member = plx_models::make_photo({.path = tree.path("f/x.zip") + ">m.jpg", .size = 5});
    plx_test::RecordingProtectionHost protection;
    protection.protected_paths = {p->path};
    // The result holds what may not be removed, in the order of the input. Without a protection
    // host only the archive member is left in it.
    EXPECT_EQ(_excluded_from_removal({a, member, p}, &protection), (std::vector<PhotoPtr>{member, p}));
    EXPECT_EQ(_excluded_from_removal({a, member, p}, nullptr), (std::vector<PhotoPtr>{member}));

    // Folder f ends up with five scanned files: a, b and the three written here. The one in g must
    // not show up, since nothing is removed from there.
    std::vector<PhotoPtr> scanned = {a, b, p};
    for (int i = 0; i < 3; ++i) scanned.push_back(photo_of(tree.write(QString("f/s%1.jpg").arg(i), "s")));
    const auto rows = _folder_breakdown({a, b, photo_of(tree.write("h/n.jpg", "n"))}, &scanned);
    ASSERT_EQ(rows.size(), 2u);
    // Two files go, 5 - 2 = 3 stay, and the bytes are 2 + 3 = 5.
    EXPECT_EQ(rows[0], (BreakdownRow{tree.path("f"), 2, 3, 5}));
    // Nothing in folder h was scanned, so how many files stay there is unknown; that is told apart
    // from zero.
    EXPECT_EQ(rows[1], (BreakdownRow{tree.path("h"), 1, std::nullopt, 1}));
    EXPECT_TRUE(_folder_breakdown({}, &scanned).empty());

    const OfflineSelection online = _offline_selection({a, b});
    EXPECT_TRUE(online.rows.empty());
    EXPECT_TRUE(_bin_shortfalls({a, b}).empty());   // no bin limits off Windows
}

// Drive C: a bin of 1,000 MiB holding 800; D: deletes at once; E: has no
// known capacity; F: is not connected.
TEST(RemovalChecks, BinShortfallsAndOfflineDrivesThroughTheProbes) {
    constexpr std::int64_t MIB = 1 << 20;
    plx_test::FakeSystemProbes fake;
    fake.windows = true;
    fake.cwd = QStringLiteral("C:\\");
    // The first two characters and a backslash make the drive's root: C:\a.jpg gives C:\.
    fake.volume_path = [](const QString& p) { return std::optional<QString>(p.left(2) + u'\\'); };
    // F: is left out, so it has neither a volume name nor a status and counts as not connected. E:
    // is present but gets no registry entry below, which leaves its capacity unknown.
    for (const char* d : {"C", "D", "E"}) {
        const QString root = QString(d) + ":\\";
        fake.volume_names[root] = QString("\\\\?\\Volume{%1}\\").arg(d);
        fake.set_status(root, {.is_dir = true});
    }
    fake.bin_registry["{C}"] = {1000, 0};
    fake.bin_registry["{D}"] = {1000, 1};
    fake.bin_contents["C:\\"] = {800 * MIB, 12};
    plx_test::FakeProbeScope scope(&fake);
    // Forgotten once the fake is in place and again at the end, so that no bin state learnt from
    // other probes reaches this test and none of the fake's reaches the next.
    plx_const::forget_recycle_bin_state();
    auto photo = [](const char* path, std::int64_t size) { return plx_models::make_photo({.path = path, .size = size}); };
    struct Row {
        const char* name;
        std::vector<PhotoPtr> cards;
        std::vector<BinShortfall> rows;
    };
    // C: has 1,000 - 800 = 200 MiB free. The sizes are added up per drive, so 150 + 50 = 200 still
    // fits and 201 does not. On D: nothing is kept, so even a size counted as 0 gives a row. The
    // file on E: is 1,024 MiB, but without a known capacity no shortfall can be claimed.
    const Row rows[] = {
        {"wanted equals free", {photo("C:\\a.jpg", 150 * MIB), photo("C:\\b.jpg", 50 * MIB)}, {}},
        {"wanted above free", {photo("C:\\a.jpg", 201 * MIB)}, {{"C:\\", 201 * MIB, 200 * MIB}}},
        {"deletes at once", {photo("D:\\t.jpg", 1)}, {{"D:\\", 1, 0}}},
        {"unknown capacity", {photo("E:\\huge.jpg", 1 << 30)}, {}},
        {"negative size counts 0", {photo("D:\\n.jpg", -5)}, {{"D:\\", 0, 0}}},
    };
    for (const Row& r : rows) EXPECT_EQ(_bin_shortfalls(r.cards), r.rows) << r.name;

    // C: and c: are the same drive and its bin is counted once; counted twice, the line would say
    // 24 files.
    EXPECT_EQ(_bin_state_line({"C:\\a.jpg", "c:\\b.jpg", "E:\\x.jpg"}),
              "Recycle Bin: 12 files · " + plx_const::human_size(800 * MIB));   // E: gives no answer
    EXPECT_EQ(_bin_state_line({"E:\\x.jpg"}), "");

    const auto on_c = photo("C:\\a.jpg", 1), on_f = photo("F:\\x.jpg", 1), on_f2 = photo("F:\\y.jpg", 1);
    // Both files on F: share one row with the count 2, while the cards are held one by one, by
    // pointer, so a caller can tell which photos are out of reach.
    const OfflineSelection off = _offline_selection({on_c, on_f, on_f2});
    EXPECT_EQ(off.rows, (std::vector<OfflineRow>{{"F:\\", 2}}));
    EXPECT_TRUE(off.cards.contains(on_f.get()) && off.cards.contains(on_f2.get()) && !off.cards.contains(on_c.get()));
    plx_const::forget_recycle_bin_state();
}

TEST(RemovalChecks, DestinationsInsideWritableAndRecent) {
    struct Row {
        const char* dest;
        QStringList folders;
        bool inside;
    };
    // A folder counts as inside itself, and a slash at the end of a scanned folder makes no
    // difference. /photos2 only shares letters with /photos. An empty destination is inside
    // nothing, not even the root.
    const Row rows[] = {
        {"/photos", {"/photos"}, true},
        {"/photos/sub/deeper", {"/other", "/photos/"}, true},
        {"/photos2", {"/photos"}, false},
        {"/anything/at/all", {"/"}, true},
        {"", {"/"}, false},
        {"/photos", {}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(dest_inside_scanned_folders(r.dest, r.folders), r.inside) << r.dest;

    plx_test::TempTree tree;
    int probes = 0;
    // The probe counts its calls, so the test can tell a cached refusal from a fresh one.
    const WritabilityProbe refuse = [&](const QString&) { ++probes; return false; };
    QHash<QString, bool> cache;
    EXPECT_FALSE(folder_is_writable(tree.root(), &cache, refuse));
    EXPECT_FALSE(folder_is_writable(tree.root(), &cache, refuse));
    EXPECT_EQ(probes, 1);   // the second answer comes from the cache
    // A folder that does not exist yet is taken as writable even with a probe that refuses, and no
    // cache is needed for the call.
    EXPECT_TRUE(folder_is_writable(tree.path("not/yet"), nullptr, refuse));
    EXPECT_TRUE(folder_is_writable(""));
    EXPECT_TRUE(folder_is_writable(tree.root()));   // the real probe leaves nothing behind
    EXPECT_TRUE(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    QStringList recent;
    // Nine destinations go into a list that holds eight, newest first: /d8 leads and /d0 falls off
    // the end.
    for (int i = 0; i < 9; ++i) _remember_recent_dest(&recent, QString("/d%1").arg(i));
    EXPECT_EQ(recent.size(), 8);
    EXPECT_EQ(recent.first(), "/d8");
    EXPECT_FALSE(recent.contains("/d0"));
    // The slash at the end does not make another folder. The old entry is taken out, so the list
    // stays at eight and does not name the folder twice.
    _remember_recent_dest(&recent, "/d3/");
    EXPECT_EQ(recent.first(), "/d3/");   // moved to the front in its new spelling
    EXPECT_EQ(recent.size(), 8);
    EXPECT_EQ(recent.count("/d3"), 0);
}

// ---- Undo stacks ------------------------------------------------------------------------------

TEST(UndoStacks, TheTwentyFirstPushDropsTheOldest) {
    CountingFilesEpoch epoch;
    UndoStacks stacks(&epoch);
    std::vector<BatchPtr> pushed;
    // The times run from 100.0 to 120.0, one per batch. The twenty-first push drops pushed[0]
    // together with its 100.0, so both lists now begin at index 1.
    for (int i = 0; i < 21; ++i) pushed.push_back(stacks._push_undo(std::make_shared<DeleteBatch>(), 100.0 + i));
    // Each push moves the epoch on, the one that also drops a batch by no more than one.
    EXPECT_EQ(epoch.epoch, 21u);
    ASSERT_EQ(stacks.undo_stack().size(), 20u);
    EXPECT_EQ(stacks.undo_stack().front(), pushed[1]);
    EXPECT_EQ(stacks._undo_times().front(), 101.0);
    EXPECT_EQ(stacks._undo_times().back(), 120.0);
    // Identity, not contents: an equal batch is not the one on the stack.
    EXPECT_FALSE(stacks.forget(std::make_shared<DeleteBatch>()));
    // The batches and their times are two lists matched by position. Taking a batch out of the
    // middle must take its time out too, or the later batches would get the wrong times.
    EXPECT_TRUE(stacks.forget(pushed[5]));
    EXPECT_EQ(stacks.undo_stack().size(), stacks._undo_times().size());
    EXPECT_EQ(stacks.pop_undo(), pushed[20]);
}

// ---- Backup ------------------------------------------------------------------------------

class RecordingToast final : public QWidget, public ToastHost {
public:
    using ToastHost::toast;
    // Kind and text are joined into one string, so a single comparison checks both.
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + ": " + text;
    }
    QStringList toasts;
};

// Gives the same answer to every question until the test changes it, and keeps the titles in the
// order they were asked.
class ScriptedAsker final : public Asker {
public:
    QMessageBox::StandardButton ask(QWidget*, const AskRequest& r) override {
        asked << r.title;
        return answer;
    }
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList asked;
};

// Answers the room question as the test wishes and records how many bytes were asked for. An empty
// list shows that the backup never got as far as asking.
class RoomSays final : public RoomCheck {
public:
    bool _move_space_ok(const QString&, std::int64_t need) override {
        needs.push_back(need);
        return ok;
    }
    bool ok = true;
    std::vector<std::int64_t> needs;
};

class Backup : public ::testing::Test {
protected:
    plx_test::TempTree tree;
    RecordingToast toast;
    ScriptedAsker asker;
    RoomSays room;
    // The clock is fixed, so archive names are known in advance, and two backups in one test fall
    // into the same second and have to settle a name clash.
    BackupContext ctx{true, &toast, &asker, nullptr, &room, [] { return QDateTime({2026, 3, 14}, {9, 26, 53}); }, {}};
    QString folder() const { return plx_const::BACKUP_DIR(); }
    QStringList archives() const {
        return QDir(folder()).entryList({"plx_backup_*"}, QDir::Files, QDir::Name);
    }
    // With the fixed clock, an archive left behind would take the name that the next test expects
    // to get.
    void TearDown() override { QDir(folder()).removeRecursively(); }
};

// Two ways of having nothing to do: the setting is off, or the list is empty even though the last
// argument is true. Both return true, so the removal may go on, and neither asks for room.
TEST_F(Backup, NothingWantedWritesNothing) {
    ctx.backup_setting = false;
    EXPECT_TRUE(_run_pre_delete_backup({photo_of(tree.write("a.jpg", "a"))}, ctx));
    EXPECT_TRUE(_run_pre_delete_backup({}, ctx, true));
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_TRUE(room.needs.empty());
}

TEST_F(Backup, EntriesAreNumberedByPositionAndASecondArchiveGetsTheNextName) {
    const auto a = photo_of(tree.write("x/a.jpg", "first"));
    const auto b = photo_of(tree.write("y/a.jpg", "second"));
    const auto c = photo_of(tree.write("z/c.jpg", "third"));
    // A file that is gone is left out without failing the backup. The others keep the numbers of
    // their positions, so the entries are 0000 and 0002 with a gap.
    QFile::remove(b->path);   // vanished before the backup
    EXPECT_TRUE(_run_pre_delete_backup({a, b, c}, ctx));
    EXPECT_TRUE(_run_pre_delete_backup({a}, ctx));
    EXPECT_EQ(archives(), (QStringList{"plx_backup_20260314_092653.zip", "plx_backup_20260314_092653_1.zip"}));
    auto zip = plx_archive::ZipPackage::open(folder() + "/plx_backup_20260314_092653.zip", 10);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->names(), (QStringList{"0000_a.jpg", "0002_c.jpg"}));
    // The 1 is the place in the archive, not the number in the name: the second entry is
    // 0002_c.jpg.
    EXPECT_EQ(zip->read(1, 100).bytes, "third");
    // The lengths of "first", "second" and "third" are 5 + 6 + 5 = 16. The vanished file is still
    // in the sum, as the sizes come from the photos and not from the disk.
    EXPECT_EQ(room.needs.front(), 16 + ROOM_MARGIN_BYTES);
    EXPECT_EQ(toast.toasts.first(), "success: Backup saved: " + folder() + "/plx_backup_20260314_092653.zip");
}

// Each way to fail is run with both answers. The result is then the user's decision alone: Yes
// goes on without a backup, No stops the removal.
TEST_F(Backup, AnyFailureLeavesNothingThenToastsAndAsks) {
    struct Row {
        const char* name;
        bool room;
        std::function<void(BackupContext&)> arrange;
    };
    const Row rows[] = {
        {"no room", false, {}},
        {"full disk mid-write", true,
         [](BackupContext& c) {
             // The hook returns an error in place of a write, so the archive breaks off as on a
             // full disk without one being needed.
             c.hooks.before_write = [](std::int64_t, std::int64_t) -> std::optional<plx_platform::OsError> {
                 return plx_platform::OsError{ENOSPC, 0};
             };
         }},
        {"unreadable file", true, [](BackupContext&) {}},
        {"checksum error", true,
         [](BackupContext& c) {
             // Runs between writing and checking. Two bytes a third of the way in are overwritten
             // and the length stays the same, so the damage shows only when the contents are
             // verified.
             c.hooks.before_verify = [](const QString& part) {
                 QFile f(part);
                 f.open(QIODevice::ReadWrite);
                 f.seek(f.size() / 3);
                 f.write("\xff\xfe");
             };
         }},
    };
    const auto a = photo_of(tree.write("a.jpg", plx_test::patterned_bytes(10000)));
    // A folder under a photo's name exists but cannot be read as a file. Unlike a vanished file,
    // which is left out, this must fail the whole backup.
    const auto unreadable = photo_of(tree.mkdir("folder.jpg"));
    for (const Row& r : rows) {
        for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            // A fresh copy for each round, so that the hooks set by one row do not carry over into
            // the next.
            BackupContext c = ctx;
            room.ok = r.room;
            // The first row has no function to call, and calling an empty std::function throws.
            if (r.arrange) r.arrange(c);
            asker.answer = answer;
            toast.toasts.clear();
            const bool bad_file = std::string(r.name) == "unreadable file";
            EXPECT_EQ(_run_pre_delete_backup(bad_file ? std::vector<PhotoPtr>{a, unreadable} : std::vector<PhotoPtr>{a}, c),
                      answer == QMessageBox::Yes)
                << r.name;
            EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty()) << r.name;   // no archive, no ".part"
            ASSERT_EQ(toast.toasts.size(), 1) << r.name;
            EXPECT_TRUE(toast.toasts[0].startsWith("error: Backup failed: ")) << r.name;
            EXPECT_EQ(asker.asked.last(), "Backup failed");
        }
    }
    // With nobody to ask, a failed backup counts as a No and the removal does not go on.
    BackupContext silent = ctx;
    silent.asker = nullptr;
    room.ok = false;
    EXPECT_FALSE(_run_pre_delete_backup({a}, silent));
}

TEST_F(Backup, TheStandInRoomCheckShowsTheNoSpaceBoxFirst) {
    plx_test::FakeSystemProbes fake;
    fake.cwd = tree.root();
    // The 3 bytes of the file would fit into 1,000; it is the safety margin added to them that
    // does not.
    fake.free_bytes = [](const QString&) { return std::optional<std::uint64_t>(1000); };
    plx_test::FakeProbeScope scope(&fake);
    const auto a = photo_of(tree.write("a.jpg", "abc"));
    BackupContext c = ctx;
    // Without a room check from outside, the backup measures the free space itself through the
    // probes. The user then sees two boxes in a fixed order: the one about space, then the
    // question whether to go on without a backup.
    c.room = nullptr;
    asker.answer = QMessageBox::No;
    EXPECT_FALSE(_run_pre_delete_backup({a}, c));
    EXPECT_EQ(asker.asked, (QStringList{plx_i18n::tr("df_title"), "Backup failed"}));
    EXPECT_TRUE(toast.toasts.value(0).startsWith("error: Backup failed: the backup volume has no room"));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

// ---- Message texts ------------------------------------------------------------------------------

TEST(MessageTexts, CappedListsElisionAndAmpersands) {
    QStringList nine;
    for (int i = 1; i <= 9; ++i) nine << QString("e%1").arg(i);
    // Eight entries are shown unless the caller says otherwise. The ninth turns into the remainder
    // line, while exactly eight get none.
    EXPECT_EQ(_listed_with_remainder(nine), nine.mid(0, 8).join('\n') + "\n…and 1 more");
    EXPECT_EQ(_listed_with_remainder(nine.mid(0, 8)), nine.mid(0, 8).join('\n'));
    EXPECT_EQ(_listed_with_remainder({}), "");
    QStringList many(1242, "x");
    // 1,242 - 8 = 1,234, written with a thousands separator; the caller's own separator also
    // stands before the remainder.
    EXPECT_TRUE(_listed_with_remainder(many, 8, " · ").endsWith(" · …and 1,234 more"));

    struct Elide {
        const char* name;
        int limit;
        const char* out;
    };
    // At a limit of 20 the name keeps 9 letters, the ellipsis and the last 10, which makes 20
    // again. A name of exactly 20 is left alone, and a limit as small as 3 is ignored rather than
    // cutting the name to nothing.
    const Elide elides[] = {
        {"abcdefghijklmnopqrstuvwxy", 20, "abcdefghi…pqrstuvwxy"},
        {"abcdefghijklmnopqrst", 20, "abcdefghijklmnopqrst"},
        {"abcdefghijklmnopqrstuvwxy", 3, "abcdefghijklmnopqrstuvwxy"},
    };
    for (const Elide& e : elides) EXPECT_EQ(_elide_middle(e.name, e.limit), QString(e.out)) << e.name;
    // Qt takes a single & in a label as the mark of a shortcut letter, so it is doubled to be
    // shown. In a menu row the tab sets off the shortcut, and without a shortcut there is no tab.
    EXPECT_EQ(_amp("Copy & move"), "Copy && move");
    EXPECT_EQ(_more_row("Keys & shortcuts", "F1"), "Keys && shortcuts\tF1");
    EXPECT_EQ(_more_row("Plain"), "Plain");
}

TEST(MessageTexts, TheSkippedBlockNamesAClockShift) {
    const QString hint = plx_i18n::tr("del_skipped_clock_shift");
    struct Row {
        const char* name;
        std::vector<double> shifts;
        bool hint;
    };
    // Two files are skipped in each row, so the hint needs two shifts, each close to an hour: 1.5
    // s off still passes, 3 s does not. A single shift means that the other file changed in some
    // other way, and a clock cannot explain that.
    const Row rows[] = {
        {"all one hour forward", {3600.0, 3601.5}, true},
        {"all one hour back", {-3599.0, -3600.0}, true},
        {"one at 3,603 s", {3600.0, 3603.0}, false},
        {"one changed size (no shift)", {3600.0}, false},
        {"no shifts", {}, false},
    };
    for (const Row& r : rows) {
        const QString block = _skipped_block({"a.jpg", "b.jpg"}, r.shifts);
        EXPECT_TRUE(block.startsWith("2 skipped (changed since scan):\na.jpg\nb.jpg")) << r.name;
        EXPECT_EQ(block.endsWith(hint), r.hint) << r.name;
    }
}

TEST(MessageTexts, TheMiniTileDecodesWhenTheCardShowsNothing) {
    plx_test::TempTree tree;
    const auto info = photo_of(tree.write("a_rather_long_file_name_here.jpg", QByteArray(2048, 'x')));
    QImage decoded(200, 100, QImage::Format_RGB32);
    decoded.fill(Qt::red);
    // The tile has no parent to delete it, so the test owns it. The empty picture in the card
    // makes it call the decoder.
    std::unique_ptr<QFrame> tile(_confirm_mini({info, {}, [&](const QString&, int, int) { return decoded; }}, 1234));
    const auto labels = tile->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 4);
    EXPECT_FALSE(labels[0]->pixmap().isNull());
    // 200 x 100 is scaled to a width of 88 with its proportions kept, so the height is 44. The
    // labels are read in the order picture, name, size, set.
    EXPECT_EQ(labels[0]->pixmap().size(), QSize(88, 44));
    EXPECT_EQ(labels[1]->text(), "a_rather_…e_here.jpg");
    EXPECT_EQ(labels[2]->text(), "2.0 KB");
    EXPECT_EQ(labels[3]->text(), "set #1,234");

    // A null image from the decoder gives a question mark, and without a set number the fourth
    // label is not made at all.
    std::unique_ptr<QFrame> unknown(_confirm_mini({info, {}, [](const QString&, int, int) { return QImage(); }}));
    EXPECT_EQ(unknown->findChildren<QLabel*>()[0]->text(), "?");
    EXPECT_EQ(unknown->findChildren<QLabel*>().size(), 3);
}

}  // namespace
