// The per-file removal on temporary trees: what each route leaves in the
// undo batch, the log and the tally; the checks that skip a file; and the
// stops of a batch.

#include "core/data_home.h"
#include "core/probes.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_test_support.h"
#include "ui/services/path_keys.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Act;
using plx_test::bytes_of;
using plx_test::card_of;
using plx_test::FaultyActions;
using plx_test::photo_of;
using plx_test::present;

namespace {

// Gives each test its own sandbox, file tree, log capture and action layer. The environment holds
// a plain pointer to actions, which is declared before env and so is destroyed after it.
class RemovalRunner : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    plx_test::LogCapture log;
    FaultyActions actions;
    RemovalEnvironment env;

    void SetUp() override {
        QDir().mkpath(sandbox.data_home());
        env.actions = &actions;
    }
    // Files in the bin lie in its "files" folder under their own name, as in the freedesktop trash
    // layout.
    QString trash_file(const QString& name) const { return sandbox.trash() + "/files/" + name; }
};

using plx_test::Route;

struct RouteCase {
    const char* name;
    Route route;
    // The same word is the key in the tally and the action in the log.
    const char* word;
    bool destination;        // the pair has a destination
    bool charged;            // something is charged for it
    bool sidecar_goes;       // IMG_1.xmp leaves the folder
};

const RouteCase ROUTES[] = {
    {"bin", Route::Bin, "recycled", false, false, true},
    {"quarantine", Route::Quarantine, "quarantined", true, true, true},
    {"move", Route::Move, "moved", true, true, true},
    {"link", Route::Link, "linked", true, true, false},
    {"erase", Route::Erase, "erased", false, false, false},
};

// Takes the fixture's members and adds the parameter, which a plain TEST_F fixture does not have.
class Routes : public RemovalRunner, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, EachRouteRecordsWhatUndoNeeds) {
    const RouteCase& rc = GetParam();
    const QByteArray bytes = plx_test::patterned_bytes(5000);
    const QString file = tree.write("album/IMG_1.jpg", bytes);
    const QString sidecar = tree.write("album/IMG_1.xmp", "<xmp/>");
    // Same bytes in another folder. The link route needs a kept copy whose content matches.
    const QString keeper = tree.write("keep/IMG_1.jpg", bytes);
    const QString dest = tree.mkdir("dest");

    RemovalRequest req;
    req.cards = {card_of(file)};
    plx_test::take_route(req, rc.route, dest, {plx_models::PhotoSet::plain({photo_of(keeper), photo_of(file)})});
    // There is one card and its group holds an equal copy, so exactly one target must be found.
    // Stopping here keeps a wrong setup from looking like a failed link.
    if (rc.route == Route::Link) {
        ASSERT_EQ(req.link_targets->size(), 1);
    }
    // The group number is looked up by the normalized path. It must come back in the file's log
    // record, while the sidecar has no entry and logs an empty group.
    req.set_fields = QHash<QString, QString>{{plx_const::normpath_key(file), "3"}};
    const RemovalOutcome out = _perform_removals(req, env);

    ASSERT_EQ(out.removed, QStringList{file}) << out.failures.join('\n').toStdString();
    EXPECT_TRUE(out.failures.isEmpty());
    EXPECT_EQ(out.tally.value(rc.word), 1);
    // Stops the test before batch[0] is read from an empty batch.
    ASSERT_GE(out.batch.size(), 1);
    const BatchEntry& e = out.batch[0];
    EXPECT_EQ(e.source, file);
    EXPECT_EQ(e.destination.has_value(), rc.destination);
    const QString key = plx_const::normpath_key(file);
    // The check values are the size and time from the card, stored under the normalized path of
    // the source.
    EXPECT_EQ(out.batch.verify.value(key), (FileCheck{req.cards[0].size, req.cards[0].mtime}));
    EXPECT_TRUE(out.batch.link_ids.contains(key));
    EXPECT_EQ(out.batch.linked.contains(key), rc.route == Route::Link);
    EXPECT_EQ(out.batch.erased.contains(key), rc.route == Route::Erase);
    // A link is charged under the file's own path, since its recorded destination is the kept
    // copy. Quarantine and move are charged under the place the file went to. The amount is the
    // file's 5000 bytes, without the sidecar's.
    if (rc.charged) {
        const QString charged_at = rc.route == Route::Link ? file : *e.destination;
        EXPECT_EQ(out.batch.charged_by_dst.value(charged_at), 5000);
    } else {
        EXPECT_TRUE(out.batch.charged_by_dst.isEmpty());
    }
    // For a link the destination is the keeper itself, so the content is proved below by both
    // paths being one physical file.
    if (e.destination && rc.route != Route::Link) {
        EXPECT_EQ(bytes_of(*e.destination), bytes);
    }
    if (rc.route == Route::Link) {
        EXPECT_TRUE(plx_const::same_physical_file(file, keeper));
        EXPECT_EQ(e.destination, keeper);
    }
    // The bin route records no destination, so the content has to be looked up in the bin by name.
    if (rc.route == Route::Bin) {
        EXPECT_EQ(bytes_of(trash_file("IMG_1.jpg")), bytes);
    }

    // The file's own record comes first and its sidecar's second, the same order as in the undo
    // batch.
    const auto records = plx_test::log_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].action, rc.word);
    EXPECT_EQ(records[0].path, file);
    EXPECT_EQ(records[0].size, 5000);
    EXPECT_EQ(records[0].group, "3");
    EXPECT_EQ(records[0].batch, out.batch.log_batch);
    EXPECT_EQ(out.batch.log_action, req.action);

    // Linking leaves a file at the old path, so the sidecar stays beside it. Erasing leaves the
    // sidecar too, as the table row says.
    EXPECT_EQ(!present(sidecar), rc.sidecar_goes);
    EXPECT_EQ(out.counters.sidecars_taken, rc.sidecar_goes ? 1 : 0);
    if (rc.sidecar_goes) {
        ASSERT_EQ(out.batch.size(), 2);
        EXPECT_EQ(out.batch[1].source, sidecar);
        if (rc.route == Route::Move) {
            EXPECT_EQ(out.batch[1].destination, dest + "/IMG_1.xmp");
        }
        EXPECT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].action, rc.word);   // the sidecar takes its file's word
        EXPECT_EQ(records[1].group, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Routes, ::testing::ValuesIn(ROUTES),
                         [](const auto& info) { return std::string(info.param.name); });

// The file on disk is never altered here. The card is made to disagree with it, which looks the
// same to the check as a file changed since the scan.
TEST_F(RemovalRunner, UnchangedCheckAllowsTwoSecondsAndRemembersShifts) {
    struct Row {
        const char* name;
        double shift;
        // Bytes by which the file seems to have grown since the card was made.
        qsizetype grow;
        bool removed;
        // Whether the time difference is remembered. A difference in size alone leaves nothing in
        // skipped_shifts.
        bool shift_kept;
    };
    // The limit is inclusive: 2.0 s still passes and 2.5 s does not. Size has no tolerance, so a
    // single byte keeps the file.
    const Row rows[] = {
        {"moved by exactly 2.0 s", 2.0, 0, true, false},
        {"moved by 2.5 s", 2.5, 0, false, true},
        {"one byte longer", 0.0, 1, false, false},
    };
    for (const Row& row : rows) {
        const QString file = tree.write(QString("%1/a.jpg").arg(row.name), "12345");
        RemovalCard card = card_of(file);
        // Setting the card back makes the file look newer by the shift. In the last row the card
        // says 4 bytes while the disk holds 5.
        card.mtime -= row.shift;
        card.size -= row.grow;
        RemovalRequest req;
        req.cards = {card};
        const RemovalOutcome out = _perform_removals(req, env);
        EXPECT_EQ(out.removed.size(), row.removed ? 1 : 0) << row.name;
        EXPECT_EQ(present(file), !row.removed) << row.name;
        EXPECT_EQ(out.changed.size(), row.removed ? 0 : 1) << row.name;
        EXPECT_EQ(out.counters.skipped_shifts.size(), row.shift_kept ? 1u : 0u) << row.name;
        // The shift comes from subtracting two doubles that hold file times in seconds, so a small
        // rounding error is allowed.
        if (row.shift_kept) {
            EXPECT_NEAR(out.counters.skipped_shifts[0], 2.5, 1e-6);
        }
    }
}

TEST_F(RemovalRunner, SkipsWhatMustNotGo) {
    const QString a = tree.write("f/a.jpg", "aaaa");
    const QString same_through_link = tree.path("g/a.jpg");
    // g is a link to the folder f, so g/a.jpg and f/a.jpg are two paths to one file.
    ASSERT_TRUE(QFile::link(tree.path("f"), tree.path("g")));
    const QString prot = tree.write("f/protected.jpg", "pppp");
    const QString vanished = tree.write("f/vanished.jpg", "vvvv");
    const QString twin_changed = tree.write("f/twin.jpg", "same");
    const QString twin = tree.write("keep/twin.jpg", "same");
    const QString folder = tree.mkdir("f/folder.jpg");
    // A key for a member inside an archive, not a path on disk. No pack.zip is ever written.
    const QString member = tree.path("f/pack.zip") + ">x.jpg";

    RemovalRequest req;
    // The order matters for the next statement, which reaches the folder's card by its index, 5.
    req.cards = {card_of(a), card_of(same_through_link), card_of(prot), card_of(vanished), card_of(twin_changed),
                 {folder, 0, plx_test::mtime_of(folder), {}}, {member, 4, 0.0, {}}};
    // With its real size and time the folder passes the unchanged check, so it is the directory
    // test that refuses it.
    req.cards[5].size = plx_platform::entry_status(folder, true)->size;
    // twin.jpg in "keep" is the group's only other photo and has no card, so it is the copy that
    // would remain.
    req.dup_groups = {plx_models::PhotoSet::plain({photo_of(twin), photo_of(twin_changed)})};
    req.scanned_md5 = {{twin, "d41d8cd98f00b204e9800998ecf8427e"}, {twin_changed, "d41d8cd98f00b204e9800998ecf8427e"}};
    // Done after the cards were made, so the batch holds a card for a file that was there when it
    // was listed.
    QFile::remove(vanished);
    // "same" and "diff" are both four bytes long, so the size alone does not give the change away.
    tree.write("keep/twin.jpg", "diff");   // the twin no longer equals it
    // Compares the exact path, so only this one file counts as protected.
    env.is_protected = [&](const QString& p) -> std::optional<bool> { return p == prot; };

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.removed, QStringList{a});   // once, though reached through two paths
    EXPECT_TRUE(present(prot));
    EXPECT_EQ(out.counters.protected_skipped, 1);
    EXPECT_EQ(out.counters.vanished_before_removal, 1);
    // Its only kept copy no longer holds its content.
    EXPECT_EQ(out.no_twin, QStringList{"twin.jpg"});
    // twin.jpg still matches its own card. It is kept for want of a good copy and is reported
    // under no_twin, not as changed.
    EXPECT_TRUE(out.changed.isEmpty());
    EXPECT_TRUE(present(twin_changed));
    EXPECT_EQ(out.failures, QStringList{"folder.jpg: " + plx_i18n::tr("delete_failed_is_directory")});
    EXPECT_TRUE(present(folder));
    // Each file acted on, and the kept copy of twin.jpg; neither the member
    // key, the second path nor the protected file.
    EXPECT_EQ(actions.calls[Act::Status], 5);
}

TEST_F(RemovalRunner, ProtectionTestThatFailsLeavesTheFile) {
    const QString a = tree.write("a.jpg", "aaaa");
    // An empty result means the test could not tell, which is different from false. The file is
    // then left alone and reported with the protected reason.
    env.is_protected = [](const QString&) -> std::optional<bool> { return std::nullopt; };
    const RemovalOutcome out = _perform_removals({.cards = {card_of(a)}}, env);
    EXPECT_TRUE(present(a));
    EXPECT_EQ(out.failures, QStringList{"a.jpg: " + plx_i18n::tr("del_protected_reason")});
}

TEST_F(RemovalRunner, TrimmedNamesAreRefusedUnderWindowsRules) {
    plx_test::ScopedFakeRules rules;
    // Windows drops a trailing dot, so "a.jpg." would be taken as "a.jpg", and the removal could
    // hit a different file.
    rules.rules.windows_names = true;
    const QString dotted = tree.write("a.jpg.", "x");
    const RemovalOutcome out = _perform_removals({.cards = {card_of(dotted)}}, env);
    EXPECT_TRUE(present(dotted));
    EXPECT_EQ(out.failures.size(), 1);
    // The name alone is enough to refuse it, before the status of the file is even asked for.
    EXPECT_EQ(actions.calls[Act::Status], 0);
}

TEST_F(RemovalRunner, LinkRouteFallsBackToTheBinOrErase) {
    const QByteArray bytes = plx_test::patterned_bytes(4000);
    QByteArray other = bytes;
    // Flips the lowest bit of the last byte. Both files stay 4000 bytes long and differ only at
    // the very end, so comparing sizes or the first part would wrongly call them equal.
    other[other.size() - 1] = char(other[other.size() - 1] ^ 1);
    // Each pass works in its own folder, so the second does not meet files left by the first.
    for (bool secure : {false, true}) {
        const QString sub = secure ? "s/" : "p/";
        const QString file = tree.write(sub + "a.jpg", bytes);
        const QString keeper = tree.write(sub + "k.jpg", other);
        RemovalRequest req;
        req.action = "linked";
        req.secure_delete = secure;
        req.cards = {card_of(file)};
        req.link_targets = _link_targets_for(req.cards, {plx_models::PhotoSet::plain({photo_of(keeper), photo_of(file)})});
        // Being in the same group is not enough: the contents differ, so no target is offered and
        // the list is present but empty.
        EXPECT_TRUE(req.link_targets->isEmpty());
        const RemovalOutcome out = _perform_removals(req, env);
        // With no target the plain pass sends the file to the bin and counts one fallback. The
        // secure pass erases it and counts none, so link_fallbacks covers only files that ended in
        // the bin.
        EXPECT_EQ(out.tally.value(secure ? "erased" : "recycled"), 1);
        EXPECT_EQ(out.counters.link_fallbacks, secure ? 0 : 1);
        EXPECT_EQ(bytes_of(keeper), other);
        EXPECT_EQ(_receipt_key(false, false, out.tally, true), secure ? "foot_receipt_erase" : "foot_receipt_bin");
    }
}

TEST_F(RemovalRunner, AFileTheBinWouldDeleteForGoodIsQuarantined) {
    plx_test::FaultySystem system;
    system.permanent = true;   // larger than the bin's room on its volume
    const QString file = tree.write("big.jpg", "too big for the bin");
    const RemovalOutcome out = _perform_removals({.cards = {card_of(file)}}, env);
    EXPECT_EQ(out.tally.value("quarantined"), 1);
    EXPECT_EQ(out.counters.rerouted_to_quarantine, 1);
    ASSERT_TRUE(out.batch[0].destination);
    // The text written above is 19 bytes long, and all of it is charged to the quarantined copy.
    EXPECT_EQ(out.batch.charged_by_dst.value(*out.batch[0].destination), 19);
    EXPECT_EQ(plx_test::log_records().at(0).action, "quarantined");
    // The bin is available here (the last argument is true), but one quarantined file in the tally
    // is enough to change the receipt.
    EXPECT_EQ(_receipt_key(false, false, out.tally, true), "foot_receipt_quar");
}

TEST_F(RemovalRunner, SecureEraseNeverOverridesAnExplicitQuarantine) {
    const QString file = tree.write("a.jpg", "keep me recoverable");
    // Asks for quarantine and secure erase at once. The quarantine has to win, because an erased
    // file could not be brought back.
    RemovalRequest req{.cards = {card_of(file)}, .action = "quarantined", .force_quarantine = true,
                       .quarantine_chosen = true, .secure_delete = true};
    const RemovalOutcome out = _perform_removals(req, env);
    ASSERT_EQ(out.tally.value("quarantined"), 1);
    // Reading the text back shows that the content was moved whole and not overwritten on the way.
    EXPECT_EQ(bytes_of(*out.batch[0].destination), "keep me recoverable");
    EXPECT_TRUE(out.batch.erased.isEmpty());
}

TEST_F(RemovalRunner, DiskFullStopsTheBatchAndLeavesTheRestPending) {
    const QString dest = tree.mkdir("dest");
    RemovalRequest req{.move_route = true, .action = "moved", .move_dest = dest};
    // Plain objects stand for the cards on screen, so the pending list can be compared by pointer.
    QList<QObject*> owners;
    for (int i = 0; i < 10; ++i) {
        req.cards.push_back(card_of(tree.write(QString("src/f%1.jpg").arg(i), QByteArray(100, char('a' + i)))));
        owners << new QObject;
        req.cards.back().card = owners.back();
    }
    // Moves fail from the fourth call on with "no space left on device", so f0 to f2 arrive and f3
    // is the first to fail.
    actions.fail_act = Act::Move;
    actions.fail_from = 4;
    actions.fail_errno = ENOSPC;
    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.stop, RemovalStop::DiskFull);
    EXPECT_EQ(out.removed.size(), 3);
    ASSERT_TRUE(out.batch.disk_full);
    ASSERT_TRUE(out.batch.disk_full_pending);
    // 10 files less the 3 moved leaves 7. The file that failed is pending too and comes first, so
    // a retry can begin with it.
    ASSERT_EQ(out.batch.disk_full_pending->size(), 7);
    EXPECT_EQ(out.batch.disk_full_pending->first(), owners[3]);
    // The failed move and the files never reached must all keep their full content at the source.
    for (int i = 3; i < 10; ++i) EXPECT_EQ(bytes_of(req.cards[std::size_t(i)].path), QByteArray(100, char('a' + i)));
    EXPECT_EQ(QDir(dest).entryList(QDir::Files).size(), 3);
    // The objects have no parent, so they are deleted by hand, after the last comparison that uses
    // them.
    qDeleteAll(owners);
}

TEST_F(RemovalRunner, GoneFolderOrDestinationStopsTheBatch) {
    const QString a = tree.write("one/a.jpg", "a");
    const QString b = tree.write("two/b.jpg", "b");
    const QString c = tree.write("one/c.jpg", "c");
    RemovalRequest req{.cards = {card_of(a), card_of(b), card_of(c)}};
    // The card for b was made while its folder existed. A missing folder stops the whole batch,
    // whereas a single missing file in a folder that is still there is only counted as vanished.
    QDir(tree.path("two")).removeRecursively();   // the drive of b went away
    RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.stop, RemovalStop::DriveGone);
    EXPECT_EQ(out.removed, QStringList{a});
    EXPECT_EQ(out.batch.drive_gone, b);
    // c lies in the same healthy folder as a, but it comes after b in the batch and so is not
    // touched.
    EXPECT_TRUE(present(c));

    // Here the source is fine and the destination is missing, so drive_gone names the destination
    // folder and not the file.
    RemovalRequest move{.cards = {card_of(c)}, .move_route = true, .action = "moved", .move_dest = tree.path("gone")};
    out = _perform_removals(move, env);
    EXPECT_EQ(out.stop, RemovalStop::DriveGone);
    EXPECT_EQ(out.batch.drive_gone, tree.path("gone"));
    EXPECT_TRUE(present(c));
}

TEST_F(RemovalRunner, StopAndCancelEndTheBatchAndPumpingFollowsTime) {
    struct Recorder final : RemovalProgress {
        // No file has index -1, so by default the recorder never stops a batch.
        int stop_at = -1;
        Answer answer = Answer::Stop;
        // finished starts at -1 so that a finish() with 0 removed can be told from one that never
        // came.
        int pumps = 0, ticks = 0, finished = -1;
        void set_words(const plx_ui::ProgressWords&) override {}
        void begin(int) override {}
        Answer tick(const RemovalTick& t) override {
            ++ticks;
            return t.index == stop_at ? answer : Answer::Go;
        }
        void pump() override { ++pumps; }
        void finish(int removed, bool) override { finished = removed; }
    };
    RemovalRequest req;
    for (int i = 0; i < 20; ++i) req.cards.push_back(card_of(tree.write(QString("f%1").arg(i), "x")));
    double clock = 0.0;
    // The runner reads this made-up clock, so the pumping by time does not depend on how fast the
    // machine is.
    env.steady_seconds = [&] { return clock; };
    Recorder progress;
    // The tick comes before its file is removed. Files 0 to 11 go, the tick for 12 answers Stop,
    // and files 12 to 19 stay, which gives 12 removed.
    progress.stop_at = 12;
    env.progress = &progress;
    // Time moves only here, just before a file goes to the bin.
    actions.before = [&](Act a, const QString&, int) {
        if (a == Act::Trash) clock += 0.010;   // each file takes 10 ms
    };
    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.stop, RemovalStop::Stopped);
    EXPECT_EQ(out.removed.size(), 12);
    EXPECT_EQ(progress.finished, 12);
    // Files 0 and 8 by count, and every third file by the 30 ms of time.
    EXPECT_GE(progress.pumps, 4);
    // The hold that keeps the system awake must be released on an early stop as well, or the
    // machine could not sleep afterwards.
    EXPECT_EQ(plx_const::system_awake_depth(), 0);
}

// The tally alone can decide the receipt, so mixed batches are the interesting rows.
TEST_F(RemovalRunner, ReceiptFollowsTheTally) {
    struct Row {
        const char* name;
        bool move;
        bool forced;
        QMap<QString, int> tally;
        // Passed as the last argument. When it is false, even a tally of recycled files gives the
        // quarantine receipt.
        bool bin;
        const char* key;
    };
    // The counts do not vote. One recycled file outweighs three links, and one quarantined file
    // outweighs a recycled one.
    const Row rows[] = {
        {"move", true, false, {{"moved", 2}}, true, "foot_receipt_move"},
        {"erase", false, false, {{"erased", 1}}, true, "foot_receipt_erase"},
        {"links only", false, false, {{"linked", 3}}, true, "foot_receipt_link"},
        {"links and a fallback", false, false, {{"linked", 3}, {"recycled", 1}}, true, "foot_receipt_bin"},
        {"forced quarantine", false, true, {{"quarantined", 1}}, true, "foot_receipt_quar"},
        {"no bin", false, false, {{"recycled", 1}}, false, "foot_receipt_quar"},
        {"rerouted", false, false, {{"recycled", 1}, {"quarantined", 1}}, true, "foot_receipt_quar"},
        {"bin", false, false, {{"recycled", 4}}, true, "foot_receipt_bin"},
    };
    for (const Row& r : rows) EXPECT_EQ(_receipt_key(r.move, r.forced, r.tally, r.bin), r.key) << r.name;
    // An empty tally counts as having used the bin. Otherwise one recycled file is enough,
    // whatever else the batch did.
    EXPECT_TRUE(_batch_used_the_bin({}));
    EXPECT_FALSE(_batch_used_the_bin({{"quarantined", 1}}));
    EXPECT_TRUE(_batch_used_the_bin({{"quarantined", 1}, {"recycled", 1}}));
    EXPECT_EQ(_bin_state_line({tree.path("a.jpg")}), "");   // no bin counts off Windows
}

}  // namespace
