// Gathering the keepers over real files in a sandbox (HOME and XDG_DATA_HOME
// inside it, so the bin is a temporary one): what is moved, copied,
// extracted, recycled and left in place; the ZIP; the room and progress
// thresholds; faults through the file actions; the offers. No file is ever
// lost, and undo brings everything back through the real bin.

#include "core/member_key.h"
#include "store/zip_writer.h"
#include "support/child_process.h"
#include "ui/removal/keepers_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace plx_ui;
using plx_i18n::tr;
using plx_i18n::tr_n;
using plx_test::Act;
using plx_test::bytes_of;
using plx_test::present;

namespace {

// Drives a Gatherer whose volume, free space, destination and answers are set by the test, while
// the files are real. The seams read the fields below at the moment they are called, so a test may
// change `dest` or `free` after set-up and the next run sees it.
class Gather : public plx_test::KeepersFixture {
public:
    plx_test::TempTree outside;   // not scanned: where things are gathered
    QString dest;
    // In bytes, 1 << 40 being 1 TiB, so room is no obstacle unless a test lowers it.
    std::optional<std::int64_t> free = 1LL << 40;
    bool same_vol = true;
    // Declared last, so it is destroyed before the fields its seams read through `this`.
    std::unique_ptr<Gatherer> gatherer;

    void SetUp() override {
        KeepersFixture::SetUp();
        dest = outside.mkdir("out");
        GatherSeams s;
        s.actions = &actions;
        s.free_bytes = [this](const QString&) { return free; };
        s.same_volume = [this](const QString&, const QString&) { return same_vol; };
        // The check hands back a predicate; answering false for each path lets the copies go to
        // the bin.
        s.permanence_check = [] { return [](const QString&) { return false; }; };
        s.destination = [this](bool) { return dest; };
        gatherer = std::make_unique<Gatherer>(model, host, *road, s);
        // Without this answer the confirmation would not be accepted. A test that wants a refusal
        // replaces it.
        host.answers[tr("consolidate_title")] = QMessageBox::Yes;
    }
    QString out(const QString& name) const { return dest + "/" + name; }
    // The desktop trash layout keeps the binned files under `files` and their records under
    // `info`.
    QString in_bin(const QString& name) const { return sandbox.trash() + "/files/" + name; }
    const AskRequest* done_box() const { return host.box(tr("done_title")); }
    int log_count(const QString& action) const {
        int n = 0;
        // The comparison adds 1 or 0 per record. The log is read again at each call, so the count
        // covers what has been written up to then.
        for (const LogRecord& r : plx_test::log_records()) n += r.action == action;
        return n;
    }
};

// Five files in two sets and one single: three go to the destination (the keepers a1 and a2, and
// u) and two go to the bin (b1 and c2). Both the single and the keepers count as moved.
TEST_F(Gather, MovingIntoAFolderBringsOneOfEachAndBinsTheRestThenUndoPutsAllBack) {
    const QString a1 = file("a/1.jpg", 900), b1 = file("b/1.jpg", 500);
    const QString a2 = file("a/2.jpg", 800), c2 = file("c/2.jpg", 300);
    const QString u = file("d/u.jpg", 100);
    scan({{a1, b1}, {a2, c2}}, {u});

    gatherer->_consolidate_keepers();

    const AskRequest* confirm = host.box(tr("consolidate_title"));
    // Stops the test before the pointer is read if the question was not asked.
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->text.contains(tr_n("n_copies", 2, {{"n", "2"}}))) << confirm->text.toStdString();
    for (const char* name : {"1.jpg", "2.jpg", "u.jpg"}) EXPECT_TRUE(present(out(name))) << name;
    // Both files of the set are called 1.jpg, so the size tells which one was brought: 900 bytes
    // is a1, 500 would be b1.
    EXPECT_EQ(bytes_of(out("1.jpg")).size(), 900);
    for (const QString& p : {a1, b1, a2, c2, u}) EXPECT_FALSE(present(p)) << p.toStdString();
    EXPECT_TRUE(present(in_bin("1.jpg")));
    EXPECT_TRUE(present(in_bin("2.jpg")));
    // The two records match the two binned copies; the three moved files add none under this
    // action.
    EXPECT_EQ(log_count("consolidate"), 2);
    EXPECT_EQ(gatherer->last_run().moved, 3);
    EXPECT_EQ(gatherer->last_run().recycled, 2);
    EXPECT_EQ(host.toasts.back().kind, "success");
    EXPECT_TRUE(model.current_groups->empty());
    EXPECT_FALSE(model._deleting);
    // Five is the 3 moved files plus the 2 recycled ones.
    EXPECT_EQ(host.readd, 5);

    undo_all();
    for (const QString& p : {a1, b1, a2, c2, u}) EXPECT_TRUE(present(p)) << p.toStdString();
    // Two files named 1.jpg come back to different folders; the 500 bytes show that b1 got its own
    // content and not the keeper's.
    EXPECT_EQ(bytes_of(b1).size(), 500);
    EXPECT_TRUE(QDir(dest).isEmpty());
}

TEST_F(Gather, WhatStaysInPlaceAndWhy) {
    // A keeper already in the destination: "already there", its copy goes.
    const QString kept_there = outside.write("out/k.jpg", QByteArray(900, 'k'));
    // The keeper lies in the destination before the run, so it counts as skipped, while this copy
    // of it is still recycled.
    const QString k_copy = file("a/k.jpg", 400);
    // A protected keeper is never moved; a second protected copy of its set stays too.
    const QString p_keep = file("a/p.jpg", 900), p_copy = file("b/p.jpg", 400);
    // A keeper edited after the scan: neither it nor its copy moves.
    const QString e_keep = file("a/e.jpg", 900), e_copy = file("b/e.jpg", 400);
    // A set of a copy label: one file gathered, the other left.
    const QString raw = file("a/r.cr2", 900), jpg = file("a/r.jpg", 400);
    // The label set is passed apart from the plain sets: its two files go together but are not
    // confirmed copies, so r.cr2 is gathered and r.jpg stays as unconfirmed.
    scan({{kept_there, k_copy}, {p_keep, p_copy}, {e_keep, e_copy}}, {},
         {{QStringLiteral("raw+jpeg"), {raw, jpg}}});
    // Both files of the set are protected, which gives the count of 2 below.
    host.protected_paths = {p_keep, p_copy};
    // Writing 950 bytes over the scanned 900 makes the file differ from its scan record.
    file("a/e.jpg", 950);

    gatherer->_consolidate_keepers();

    const GatherCounts& c = gatherer->last_run();
    // Each count is one reason traced to one set: k.jpg is skipped, both p.jpg files are
    // protected, r.jpg is unconfirmed, and e.jpg is changed, with its copy left beside it.
    EXPECT_EQ(c.skipped, 1);
    EXPECT_EQ(c.protected_n, 2);
    EXPECT_EQ(c.unconfirmed, 1);
    // The list holds file names, not paths, as the closing box shows them.
    EXPECT_EQ(c.changed, QStringList{"e.jpg"});
    EXPECT_EQ(c.left_with_keeper, 1);   // the copy of e
    EXPECT_EQ(c.recycled, 1);           // k's copy
    EXPECT_FALSE(present(k_copy));
    EXPECT_TRUE(present(kept_there));
    EXPECT_TRUE(present(out("r.cr2")));
    for (const QString& p : {p_keep, p_copy, e_keep, e_copy, jpg}) EXPECT_TRUE(present(p)) << p.toStdString();
    // The closing box has to name the same reasons as the counts, or the user could not tell why
    // files are still in their folders.
    const AskRequest* box = done_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text.contains(tr_n("del_n_protected", 2, {{"n", "2"}})));
    EXPECT_TRUE(box->text.contains(tr_n("cons_n_unconfirmed", 1, {{"n", "1"}})));
    EXPECT_TRUE(box->text.contains(tr_n("consolidate_skipped", 1, {{"n", "1"}})));
    EXPECT_TRUE(box->text.contains("e.jpg"));
}

TEST_F(Gather, AZipDestinationCopiesEverythingIntoOneZipAndRemovesNothing) {
    host.options = {{"zip", "copy"}};
    // For a ZIP the destination is the path of the file to write, not a folder.
    dest = outside.root() + "/all.zip";
    const QString a = file("a/1.jpg", 900), b = file("b/1.jpg", 500), u = file("c/u.jpg", 100);
    scan({{a, b}}, {u});

    gatherer->_consolidate_keepers();

    EXPECT_TRUE(present(dest));
    // Two entries: a stands for its set and u is a single. The other copy, b, is neither packed
    // nor recycled, because a copy run removes nothing.
    EXPECT_EQ(gatherer->last_run().copied, 2);
    EXPECT_EQ(gatherer->last_run().recycled, 0);
    for (const QString& p : {a, b, u}) EXPECT_TRUE(present(p));
    // The ZIP is what the run created, so undoing it deletes the ZIP and touches none of the
    // sources.
    undo_all();
    EXPECT_FALSE(present(dest));
}

// Each file is brought once, whatever path leads to it: a file reached again
// through a linked folder is copied once, while two names of one file (a hard
// link) are two files in the scan and both are copied.
TEST_F(Gather, AFileReachedByTwoPathsIsCopiedOnceAndEachNameOfALinkedFileIsCopied) {
    host.options = {{"folder", "copy"}};
    const QString a = file("a/1.jpg", 900);
    // A folder link makes one file reachable by two paths. `encodeName` turns the Qt strings into
    // the bytes the system call expects.
    ASSERT_EQ(::symlink(QFile::encodeName(tree.root() + "/a").constData(), QFile::encodeName(tree.root() + "/alias").constData()), 0);
    const QString via_alias = tree.root() + "/alias/1.jpg";
    const QString h1 = file("h/h.jpg", 700);
    const QString h2 = tree.mkdir("h2") + "/h.jpg";
    // A hard link needs both names on one file system, which holds as both lie in the scanned
    // tree.
    ASSERT_EQ(::link(QFile::encodeName(h1).constData(), QFile::encodeName(h2).constData()), 0);
    scan({}, {a, via_alias, h1, h2});

    gatherer->_consolidate_keepers();

    // Four scanned paths give three copies: a and its alias count once, h1 and h2 once each.
    EXPECT_EQ(gatherer->last_run().copied, 3);
    // The second h.jpg finds its name taken and gets `_1` instead of overwriting the first.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files, QDir::Name), (QStringList{"1.jpg", "h.jpg", "h_1.jpg"}));
    for (const QString& p : {a, via_alias, h1, h2}) EXPECT_TRUE(present(p)) << p.toStdString();
}

// An undo takes back only what the run made as it made it: a gathered copy
// edited since stays where it is.
TEST_F(Gather, AGatheredCopyEditedSinceIsLeftByTheUndo) {
    host.options = {{"folder", "copy"}};
    const QString a = file("a/1.jpg", 900), u = file("c/u.jpg", 100);
    scan({}, {a, u});
    gatherer->_consolidate_keepers();
    ASSERT_EQ(gatherer->last_run().copied, 2);
    QFile edited(out("u.jpg"));
    // Opening for writing empties the file first, so the 100 gathered bytes become the 12 of the
    // new text.
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("edited since");
    // Closing flushes the text to disk before the undo looks at the file.
    edited.close();

    undo_all();

    // One refused entry does not hold back the rest: 1.jpg, from the same run, is taken back.
    EXPECT_FALSE(present(out("1.jpg")));
    EXPECT_EQ(bytes_of(out("u.jpg")), "edited since");
    // The refusal gives the name with its reason, so the user can find the file that stayed.
    EXPECT_EQ(undo->last_outcome().refused, QStringList{"u.jpg — changed since it was made"});
    for (const QString& p : {a, u}) EXPECT_TRUE(present(p));
}

TEST_F(Gather, EverythingInArchivesIsExtractedAndNothingIsRemoved) {
    const QString one = file("src/one.jpg", 600), two = file("src/two.jpg", 300);
    const auto make_zip = [&](const QString& rel, const QStringList& files) {
        std::vector<plx_archive::ZipSource> sources;
        for (const QString& f : files) sources.push_back({QFileInfo(f).fileName(), f, {}});
        const QString path = tree.root() + "/" + rel;
        // A failed write is reported but does not end the test here: the lambda returns a path,
        // and a gtest ASSERT needs a function returning void.
        EXPECT_TRUE(plx_archive::write_verified_zip(path, sources, {}).ok);
        return path;
    };
    // z1 holds both files and z2 holds one.jpg again, so one.jpg forms a set and two.jpg is a
    // single.
    const QString z1 = make_zip("z1.zip", {one, two}), z2 = make_zip("z2.zip", {one});
    // With the loose files gone, their bytes exist only inside the archives, and the gather has to
    // extract them.
    QFile::remove(one);
    QFile::remove(two);
    const auto member = [](const QString& zip, const QString& name, std::int64_t size) {
        // The member takes the modification time of its archive, so the ZIP must exist before this
        // call; the result is read without a check.
        const auto st = plx_platform::entry_status(zip, true);
        return plx_models::make_photo({.path = plx_const::member_key(zip, name), .size = size, .mtime = st->mtime});
    };
    auto m1 = member(z1, "one.jpg", 600), m2 = member(z2, "one.jpg", 600), single = member(z1, "two.jpg", 300);
    // The model is filled by hand because the fixture's `scan` is not used here. Both group fields
    // get the same list, and `scanned_infos` also holds the single, which belongs to no set.
    model.current_groups = make_set_list(std::vector<plx_models::PhotoSet>{plx_models::PhotoSet::plain({m1, m2})});
    model._dup_groups = model.current_groups;
    model.scanned_infos = std::make_shared<plx_models::PhotoList>(plx_models::PhotoList{m1, m2, single});
    host.options = {{"folder", "copy"}};

    gatherer->_consolidate_keepers();

    // The host is told that every keeper is inside an archive, the case in which the options
    // dialog disables move.
    EXPECT_EQ(host.asked_all_archived, true);
    // Two extractions for three members: m1 and m2 are one set and yield one file, and two.jpg is
    // the other. The second one.jpg stays in its ZIP.
    EXPECT_EQ(gatherer->last_run().extracted, 2);
    EXPECT_EQ(bytes_of(out("one.jpg")).size(), 600);
    EXPECT_EQ(bytes_of(out("two.jpg")).size(), 300);
    EXPECT_TRUE(present(z1));
    EXPECT_TRUE(present(z2));
}

TEST_F(Gather, TheProgressDialogFromTwentyFiveItemsAndTheRoomACopyNeeds) {
    // One count on each side of the threshold: 24 items run without the progress dialog, 25 show
    // it.
    for (const int n : {24, 25}) {
        QStringList singles;
        // `i % 2` spreads the files over two folders, and the running number keeps their names
        // different, so none is renamed at the destination.
        for (int i = 0; i < n; ++i) singles << file(QString("p%1/%2/f%3.jpg").arg(n).arg(i % 2).arg(i), 10);
        scan({}, singles);
        host.options = {{"folder", "copy"}};
        // A new folder per round, since both rounds gather f0.jpg to f23.jpg and would clash in a
        // shared one.
        dest = outside.mkdir(QString("copies%1").arg(n));
        gatherer->_consolidate_keepers();
        EXPECT_EQ(gatherer->last_run().copied, n);
        EXPECT_EQ(gatherer->last_run().progress_shown, n >= GATHER_PROGRESS_MIN) << n;
    }
    // A move on one volume needs no room for the keepers; a copy does.
    const QString a = file("room/a.jpg", 900), b = file("room2/a.jpg", 400);
    // Zero stays in force for both cases below, so the action alone decides whether the run is
    // refused.
    free = 0;
    struct Case {
        const char* action;
        bool refused;
    };
    // The copy case has to go first: it is refused and leaves a and b in place, while the move
    // takes them away.
    for (const Case& c : {Case{"copy", true}, Case{"move", false}}) {
        scan({{a, b}});
        host.options = {{"folder", c.action}};
        dest = outside.mkdir(QString("room-%1").arg(c.action));
        // Drops the question of the round before, so the box looked up below belongs to this run.
        host.asked.clear();
        gatherer->_consolidate_keepers();
        const AskRequest* box = host.box(tr("consolidate_title"));
        ASSERT_TRUE(box) << c.action;
        // The first line of the message is enough to tell the refusal from the usual question,
        // which has the same title.
        EXPECT_EQ(box->text.startsWith(tr("cons_no_space").section('\n', 0, 0)), c.refused) << c.action;
        EXPECT_EQ(present(dest + "/a.jpg"), !c.refused) << c.action;
    }
}

// ---- Faults through the file actions ----------------------------------------------------------

TEST_F(Gather, AFullDiskStopsTheRunAndWhatWasDoneStaysUndoable) {
    const QString a1 = file("a/1.jpg", 900), b1 = file("b/1.jpg", 500);
    const QString a2 = file("a/2.jpg", 800), c2 = file("c/2.jpg", 300);
    scan({{a1, b1}, {a2, c2}});
    actions.fail_act = Act::Move;
    // The first move, that of 1.jpg, succeeds and faults begin with the second, that of 2.jpg, so
    // the run stops half done.
    actions.fail_from = 2;
    actions.fail_errno = ENOSPC;

    gatherer->_consolidate_keepers();

    const GatherCounts& c = gatherer->last_run();
    // A full disk would fail the files after it too, so it ends the run like a cancel instead of
    // being noted as the error of one file.
    EXPECT_TRUE(c.cancelled);
    EXPECT_EQ(c.moved, 1);
    EXPECT_EQ(c.recycled, 0);   // the loop stopped before the copies
    EXPECT_TRUE(present(out("1.jpg")));
    // b1 stays although its keeper has been moved: copies are binned after the moves, and the run
    // did not get that far.
    for (const QString& p : {b1, a2, c2}) EXPECT_TRUE(present(p));
    // The undo moves files as well, so the fault is lifted first to keep it from failing there.
    actions.fail_act.reset();
    undo_all();
    for (const QString& p : {a1, b1, a2, c2}) EXPECT_TRUE(present(p)) << p.toStdString();
}

TEST_F(Gather, AKeeperThatCannotMoveOrVanishesKeepsItsCopies) {
    const QString a1 = file("a/1.jpg", 900), b1 = file("b/1.jpg", 500);
    const QString a2 = file("a/2.jpg", 800), c2 = file("c/2.jpg", 300);
    scan({{a1, b1}, {a2, c2}});
    // 1.jpg: permission denied; 2.jpg: gone between its check and its move.
    actions.before = [&](Act act, const QString& path, int) {
        if (act == Act::Move && path == a2) QFile::remove(a2);
    };
    actions.fail_act = Act::Move;
    // Unlike a full disk, a denied permission does not stop the run: the second keeper is still
    // tried, which gives two errors.
    actions.fail_errno = EACCES;
    gatherer->_consolidate_keepers();

    const GatherCounts& c = gatherer->last_run();
    EXPECT_EQ(c.moved, 0);
    EXPECT_EQ(c.recycled, 0);
    // b1 and c2. A copy is binned only once its keeper has arrived; otherwise the set could lose
    // its last good file.
    EXPECT_EQ(c.left_with_keeper, 2);
    EXPECT_EQ(c.errors.size(), 2);
    EXPECT_TRUE(c.errors[0].startsWith("1.jpg: "));
    // a2 is not in this list because the hook deleted it; its copy c2 is now the one left of that
    // set.
    for (const QString& p : {a1, b1, c2}) EXPECT_TRUE(present(p));
    ASSERT_TRUE(done_box());
}

// A keeper's folder swapped after the scan, for a link or for another folder
// holding a file of the same name, size and time: the gather reaches the
// folder from the scanned root without following a link, and knows the file
// the scan saw by its identity. The stranger is never moved, copied or
// binned, and the keeper's copies stay with it.
TEST_F(Gather, AFolderSwappedAfterTheScanLeadsTheGatherToNoOtherFile) {
    int n = 0;
    for (const bool for_a_link : {true, false}) {
        for (const char* action : {"move", "copy"}) {
            SCOPED_TRACE(std::string(action) + (for_a_link ? ", a link" : ", another folder"));
            // Folders case1 to case4 keep the renamed folders and links of one round out of the
            // next.
            const QString base = QStringLiteral("case%1/").arg(++n);
            dest = outside.mkdir(base + "out");
            host.options = {{"folder", action}};
            const QString a1 = file(base + "a/1.jpg", 900), b1 = file(base + "b/1.jpg", 500);
            // The scan comes before the swap, so the model holds the identity of the real a1.
            scan({{a1, b1}});
            // The stranger: same name, size and time, another file.
            const QString stranger = for_a_link ? outside.write(base + "stranger/1.jpg", QByteArray(900, 's'))
                                                : tree.write(base + "a.new/1.jpg", QByteArray(900, 's'));
            // Milliseconds are divided by 1000.0, which keeps the fraction; a whole second could
            // differ from a1's time and give the stranger away for the wrong reason.
            plx_test::set_mtime(stranger, QFileInfo(a1).lastModified().toMSecsSinceEpoch() / 1000.0);
            const QString a = tree.path(base + "a");
            // The real folder moves aside to `a.old` before the link or the other folder takes its
            // path.
            ASSERT_TRUE(QFile::rename(a, a + ".old"));
            if (for_a_link) ASSERT_TRUE(QFile::link(QFileInfo(stranger).path(), a));
            else ASSERT_TRUE(QFile::rename(QFileInfo(stranger).path(), a));

            gatherer->_consolidate_keepers();

            const GatherCounts& c = gatherer->last_run();
            // A sum of 0 means that no file was moved, copied or binned, whichever action was
            // chosen.
            EXPECT_EQ(c.moved + c.copied + c.recycled, 0);
            EXPECT_EQ(c.changed, QStringList{"1.jpg"});
            // The scanned path now leads to the stranger, whose 900 bytes must be untouched; the
            // real keeper is under `a.old`.
            EXPECT_EQ(bytes_of(a + "/1.jpg"), QByteArray(900, 's'));
            EXPECT_TRUE(present(a + ".old/1.jpg"));
            EXPECT_TRUE(present(b1));
            EXPECT_FALSE(present(out("1.jpg")));
        }
    }
}

TEST_F(Gather, ALostFolderStopsTheRunAndTheZipIsStillWrittenFromWhatWasCollected) {
    host.options = {{"zip", "copy"}};
    dest = outside.root() + "/part.zip";
    const QString a = file("a/first.jpg", 100), z = file("z/second.jpg", 100);
    scan({}, {a, z});
    // The folder goes when the gather first asks for the state of the second file; by then
    // first.jpg is collected and can still go into the ZIP.
    actions.before = [&](Act act, const QString& path, int) {
        if (act == Act::Status && path == z) QDir(tree.root() + "/z").removeRecursively();
    };

    gatherer->_consolidate_keepers();

    // The path of the file that could not be reached is noted, not its folder, and the closing box
    // shows its name.
    EXPECT_EQ(gatherer->last_run().lost_place, z);
    EXPECT_EQ(gatherer->last_run().copied, 1);
    EXPECT_TRUE(present(dest));
    const AskRequest* box = done_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text.contains(tr("cons_drive_gone").replace("{names}", "second.jpg")));
}

TEST_F(Gather, TheDestinationGoneStopsTheRunWithEverythingInPlace) {
    const QString a1 = file("a/1.jpg", 900), b1 = file("b/1.jpg", 500);
    scan({{a1, b1}});
    // Removes the destination at the first status check, before a file has moved. Later calls find
    // no folder and change nothing.
    actions.before = [&](Act act, const QString&, int) {
        if (act == Act::Status) QDir(dest).removeRecursively();
    };
    gatherer->_consolidate_keepers();
    // Here the lost place is the destination itself, which tells this stop from that of a lost
    // source folder.
    EXPECT_EQ(gatherer->last_run().lost_place, dest);
    EXPECT_TRUE(present(a1));
    EXPECT_TRUE(present(b1));
    // Nothing was moved, so no batch is put on the undo stack.
    EXPECT_FALSE(host.stacks.can_undo());
}

// Runs in a child process, which can end abruptly without taking the test program with it. The
// arguments are the keeper, its copy, the destination and the data home, in that order.
PLX_CHILD_BODY(gather_crash_between_bin_and_log) {
    QDir().mkpath(args[3]);
    // Set before the model and the actions exist, so that the bin and the log land in the folder
    // the parent inspects.
    qputenv("XDG_DATA_HOME", QFile::encodeName(args[3]));
    ResultModel model;
    plx_test::SetsHost host(model);
    host.answers[tr("consolidate_title")] = QMessageBox::Yes;
    plx_test::FaultyActions actions;
    actions.before = [](Act a, const QString&, int) {
        // `_exit` ends the process at once, with no destructors and no flushing, much like a
        // crash. The log action follows the move to the bin, so the copy is binned and its line is
        // not written.
        if (a == Act::Log) ::_exit(7);
    };
    RoadSeams rs;
    rs.actions = &actions;
    rs.keep_awake = [](bool) { return true; };
    RemovalRoad road(model, host, rs);
    const auto keeper = plx_test::photo_of(args[0]), copy = plx_test::photo_of(args[1]);
    model.current_groups =
        make_set_list(std::vector<plx_models::PhotoSet>{plx_models::PhotoSet::plain({keeper, copy})});
    model._dup_groups = model.current_groups;
    model.scanned_infos = std::make_shared<plx_models::PhotoList>(plx_models::PhotoList{keeper, copy});
    GatherSeams s;
    s.actions = &actions;
    // No value means that the free space is unknown; the run goes on all the same.
    s.free_bytes = [](const QString&) { return std::optional<std::int64_t>(); };
    s.permanence_check = [] { return [](const QString&) { return false; }; };
    const QString dest = args[2];
    s.destination = [dest](bool) { return dest; };
    Gatherer(model, host, road, s)._consolidate_keepers();
    // Reached only if no log line was attempted; the parent expects exit code 7 and would fail on
    // this one.
    return 0;
}

TEST_F(Gather, ACrashBetweenACopyGoingToTheBinAndItsLogLineLosesNothing) {
    const QString keeper = file("a/big.jpg", 900), copy = file("b/big.jpg", 500);
    const plx_test::ChildResult r =
        plx_test::run_child("gather_crash_between_bin_and_log", {keeper, copy, dest, sandbox.data_home()});
    // Code 7 proves that the child stopped at the log step and not earlier by another fault.
    ASSERT_TRUE(r.exited_with(7)) << r.output.toStdString();
    EXPECT_EQ(bytes_of(out("big.jpg")).size(), 900);
    EXPECT_EQ(bytes_of(in_bin("big.jpg")).size(), 500);
    // The info record holds the original path, so the desktop's own bin can restore the copy
    // although the log has no line about it.
    EXPECT_TRUE(present(sandbox.trash() + "/info/big.jpg.trashinfo"));
}

// ---- The offers ------------------------------------------------------------------------------------

TEST_F(Gather, TheOfferNeedsTwoExistingFilesInTwoFolders) {
    const QString a = file("a/1.jpg", 10), a2 = file("a/2.jpg", 10), b = file("b/3.jpg", 10);
    scan({}, {a, a2});
    EXPECT_EQ(gatherer->_consolidate_offer_counts(), std::nullopt);   // one folder
    scan({}, {a, a2, b});
    // The pair is files first, then folders: three files in a and b.
    EXPECT_EQ(gatherer->_consolidate_offer_counts(), (std::pair<std::int64_t, std::int64_t>{3, 2}));
    QFile::remove(b);
    EXPECT_EQ(gatherer->_consolidate_offer_counts(), std::nullopt);   // too few still on disk
    host.roots_lost = true;
    EXPECT_EQ(gatherer->_consolidate_offer_counts(), std::nullopt);
}

TEST_F(Gather, TheOfferProbesAtMostTwoThousandFilesOnDisk) {
    auto infos = std::make_shared<plx_models::PhotoList>();
    // None of these paths exists, so no probe finds a file that could settle the offer early, and
    // the limit is what ends the search.
    for (int i = 0; i < 3000; ++i)
        infos->push_back(plx_models::make_photo({.path = QString("/gone/%1/f%2.jpg").arg(i % 7).arg(i), .size = 1}));
    model.scanned_infos = infos;
    EXPECT_EQ(gatherer->_consolidate_offer_counts(), std::nullopt);
    // The fake actions count the status calls: 3000 files are listed, but the probes stop at the
    // limit.
    EXPECT_EQ(actions.calls[Act::Status], OFFER_EXIST_PROBE);
}

TEST_F(Gather, AnAwayWindowGetsTheOfferInTheWarningsStripElseAQuestion) {
    const QString a = file("a/1.jpg", 10), b = file("b/2.jpg", 10);
    scan({}, {a, b});
    struct Case {
        bool away, scheduled, after_scan, in_strip;
    };
    // The fields are away, scheduled, after_scan and in_strip. Away decides by itself, as the
    // second case shows; a scheduled run puts the offer in the strip after a scan but, as the last
    // case shows, not after a deletion.
    for (const Case& c : {Case{false, false, false, false}, Case{true, false, false, true},
                          Case{false, true, true, true}, Case{false, true, false, false}}) {
        host.away = c.away;
        host.scheduled = c.scheduled;
        host.warnings.clear();
        host.asked.clear();
        // A refusal ends the question there, so no gather starts and the files stay for the next
        // case.
        host.answers[tr("consolidate_title")] = QMessageBox::No;
        if (c.after_scan) gatherer->_offer_consolidate_after_scan();
        else gatherer->_offer_consolidate_after_delete(4);
        // The offer comes once, in one of the two places: either a single warning and no question,
        // or the reverse.
        EXPECT_EQ(host.warnings.size(), c.in_strip ? 1u : 0u);
        EXPECT_EQ(host.asked.size(), c.in_strip ? 0u : 1u);
        if (c.in_strip) {
            EXPECT_EQ(host.warnings[0].action, tr("after_delete_gather_yes"));
            // With both fields empty, a value of false afterwards proves that the strip's button
            // asked for the options. No options are given, so the files stay for the cases that
            // follow.
            host.options.reset();   // the action starts the gather: its options are asked
            host.asked_all_archived.reset();
            host.warnings[0].fire();
            EXPECT_EQ(host.asked_all_archived, false);
            host.options = {{"folder", "move"}};
        } else {
            // After a scan the text gives the number of folders; after a deletion it gives the
            // count passed in, here 4.
            EXPECT_TRUE(host.asked[0].text.contains(c.after_scan ? "spread across 2 folders" : "Removed 4"));
        }
    }
}

}  // namespace
