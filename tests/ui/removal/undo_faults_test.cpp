// Undo never loses or overwrites a file: the removal's own faults rerun end
// to end through undo, and faults during undo itself (a full disk moving
// back across volumes, permission denied, the old path taken between the
// check and the move, the quarantined copy gone, a crash between a move back
// and its log line).

#include "core/data_home.h"
#include "support/child_process.h"
#include "ui/removal/undo_test_support.h"
#include "ui/services/restore.h"

#include <cerrno>
#include <unistd.h>

using namespace plx_ui;
using plx_test::Act;
using plx_test::bytes_of;
using plx_test::present;
using plx_test::Route;

namespace {

class UndoFaults : public plx_test::UndoFixture {
protected:
    // Gives an empty path when the entry recorded no destination.
    QString quarantined(const BatchPtr& batch, int i = 0) const { return (*batch)[i].destination.value_or(QString()); }
    // Looks the copy up by its base name alone, so true means that the name has an entry, not that
    // the entry leads to the right origin.
    bool indexed(const QString& copy) const {
        return _read_quarantine_index().origin(plx_const::base_name(copy)) != nullptr;
    }
};

// One case: the route the removal takes, the act that is made to fail on it and the errno it fails
// with. `name` becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct RemovalFault {
    const char* name;
    Route route;
    Act act;
    int err;
};
const RemovalFault REMOVAL_FAULTS[] = {
    {"bin_denied", Route::Bin, Act::Trash, EACCES},
    {"bin_full", Route::Bin, Act::Trash, ENOSPC},
    {"quarantine_denied", Route::Quarantine, Act::Trash, EACCES},
    {"quarantine_quota", Route::Quarantine, Act::Trash, EDQUOT},
    {"move_denied", Route::Move, Act::Move, EACCES},
    {"link_refused", Route::Link, Act::Link, EPERM},
};
class RemovalFaultsThroughUndo : public UndoFaults, public ::testing::WithParamInterface<RemovalFault> {};

// The second file's removal fails; undo brings every removed file back and
// the one that stayed is untouched.
TEST_P(RemovalFaultsThroughUndo, EveryFileIsWholeAtItsPathAfterUndo) {
    const RemovalFault& f = GetParam();
    // The keeper and the three album files share these bytes, so they are true copies of each
    // other for the link route, and one comparison serves for all the files at the end.
    const QByteArray bytes = plx_test::patterned_bytes(3000);
    const QString keeper = tree.write("keep/k.jpg", bytes);
    const QString dest = tree.mkdir("dest");
    QStringList files;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) files << tree.write(QString("album/") + n, bytes);
    actions.fail_act = f.act;
    // The first act still goes through, so the batch holds something to undo; the fault begins
    // with the second.
    actions.fail_from = 2;
    actions.fail_errno = f.err;

    plx_ui::RemovalRequest req;
    for (const QString& p : files) req.cards.push_back(plx_test::card_of(p));
    if (f.route == Route::Quarantine) req.force_quarantine = true;
    if (f.route == Route::Move) {
        req.move_route = true;
        req.move_dest = dest;
    }
    // Linking needs to know which file each card is to be linked to, and that is worked out from a
    // set that holds the keeper and the cards. The bin route sets no flag at all.
    if (f.route == Route::Link) {
        plx_models::PhotoList members{plx_test::photo_of(keeper)};
        for (const QString& p : files) members.push_back(plx_test::photo_of(p));
        req.link_targets = _link_targets_for(req.cards, {plx_models::PhotoSet::plain(members)});
    }
    plx_ui::RemovalEnvironment env;
    env.actions = &actions;
    const plx_ui::RemovalOutcome out = _perform_removals(req, env);
    ASSERT_FALSE(out.failures.isEmpty());
    // The removal was called directly, without a window that would record it, so the test puts the
    // batch on the stack itself.
    stacks._push_undo(std::make_shared<DeleteBatch>(out.batch), 1.0);
    // Undo works through the same `actions`, so a fault left armed could strike the way back as
    // well; a failing Move, for one, would block it.
    actions.fail_act.reset();

    undo.undo_last();

    for (const QString& p : files) EXPECT_EQ(bytes_of(p), bytes) << p.toStdString();
    // Equal bytes would also be found at a path still linked to the keeper, so this checks that
    // each path is a separate file again.
    if (f.route == Route::Link)
        for (const QString& p : files) EXPECT_FALSE(plx_const::same_physical_file(p, keeper)) << p.toStdString();
    EXPECT_TRUE(undo.last_outcome().failed.isEmpty()) << undo.last_outcome().failed.join('\n').toStdString();
    EXPECT_TRUE(undo.last_outcome().refused.isEmpty()) << undo.last_outcome().refused.join('\n').toStdString();
}
INSTANTIATE_TEST_SUITE_P(Cases, RemovalFaultsThroughUndo, ::testing::ValuesIn(REMOVAL_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoFaults, AFullDiskMovingBackAcrossVolumesLeavesTheCopyWholeAndTheBatchUndoable) {
    // 3 << 20 is 3 MiB. The file must be large enough for a second write, since the fault starts
    // at write call 2 and a copy done in one write would never meet it.
    const QByteArray bytes = plx_test::patterned_bytes(3 << 20);
    const QString a = tree.write("album/a.jpg", bytes);
    const QString dest = tree.mkdir("dest");
    const BatchPtr batch = remove({a}, Route::Move, dest);
    {
        // The faults last only as long as this object, so the block's end gives the later undo a
        // working disk.
        plx_test::FaultySystem system;
        // The temp tree lies on one volume, where a rename would do. Pretending otherwise forces
        // the copy, the only way to reach the failing write.
        system.cross_volume = true;
        system.fail_step = plx_test::Step::CopyWrite;
        system.fail_from_call = 2;
        system.fail_errno = ENOSPC;
        undo.undo_last();
    }
    EXPECT_FALSE(present(a));
    // The half-written copy must be cleared away too, not just kept from the final name.
    EXPECT_FALSE(present(a + ".part"));
    EXPECT_EQ(bytes_of(dest + "/a.jpg"), bytes);
    ASSERT_EQ(undo.last_outcome().failed.size(), 1);
    EXPECT_TRUE(undo.last_outcome().failed[0].startsWith("a.jpg: ")) << undo.last_outcome().failed[0].toStdString();
    EXPECT_EQ(stacks.undo_stack().back(), batch);   // nothing came back, something failed
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, "Undo");

    undo.undo_last();   // room again
    EXPECT_EQ(bytes_of(a), bytes);
}

TEST_F(UndoFaults, PermissionDeniedKeepsTheFileInQuarantineWithItsIndexEntry) {
    const QString a = tree.write("a.jpg", "aaaa");
    const BatchPtr batch = remove({a}, Route::Quarantine);
    const QString copy = quarantined(batch);
    actions.fail_act = Act::Move;
    actions.fail_errno = EACCES;

    undo.undo_last();

    EXPECT_FALSE(present(a));
    // The copy, its index entry and the batch on the undo stack must all survive together: they
    // are what another try at the undo needs.
    EXPECT_EQ(bytes_of(copy), "aaaa");
    EXPECT_TRUE(indexed(copy));
    ASSERT_EQ(undo.last_outcome().failed.size(), 1);
    EXPECT_TRUE(log.has("undo: could not restore"));
    EXPECT_EQ(stacks.undo_stack().back(), batch);
}

TEST_F(UndoFaults, AnOldPathTakenBetweenTheCheckAndTheMoveIsNeverOverwritten) {
    const QString a = tree.write("a.jpg", "aaaa");
    const BatchPtr batch = remove({a}, Route::Quarantine);
    const QString copy = quarantined(batch);
    {
        plx_test::FaultySystem system;
        // The path is free when undo checks it, and a foreign file then appears there before the
        // move. A move that replaced its target would destroy that file.
        system.intrude_at = a;
        undo.undo_last();
    }
    EXPECT_EQ(bytes_of(a), "another file took this name");
    EXPECT_EQ(bytes_of(copy), "aaaa");
    EXPECT_TRUE(indexed(copy));
    EXPECT_EQ(undo.last_outcome().refused,
              QStringList{"a.jpg — a different file is at that path now — the copy is still in quarantine"});
}

TEST_F(UndoFaults, AQuarantinedCopyThatIsGoneIsRefused) {
    const QString a = tree.write("a.jpg", "aaaa"), b = tree.write("b.jpg", "bbbb");
    const BatchPtr batch = remove({a, b}, Route::Quarantine);
    // Removed directly, so the batch still names a copy that is no longer on the disk.
    QFile::remove(quarantined(batch, 0));

    undo.undo_last();

    EXPECT_FALSE(present(a));
    EXPECT_EQ(bytes_of(b), "bbbb");
    EXPECT_EQ(undo.last_outcome().refused, QStringList{"a.jpg — the quarantined copy is no longer there"});
    // One of the two files came back, so the batch counts as undone and moves to the redo stack.
    // When nothing came back and something failed, it stays on the undo stack instead.
    EXPECT_EQ(stacks.redo_stack().back(), batch);
    // value(0) yields an empty string when there was no such toast, so the comparison fails
    // without reading out of range.
    EXPECT_EQ(toast_texts("warning").value(0), "Restored 1 photo  ·  back in the results");
}

TEST_F(UndoFaults, AnotherFileUnderTheSameQuarantineNameNeverGoesToAnOlderOrigin) {
    const QString wedding = tree.write("wedding/photo.jpg", "wedding bytes");
    const BatchPtr first = remove({wedding}, Route::Quarantine);
    const QString copy = quarantined(first);
    // Put back through the quarantine's own restore, then moved away.
    ASSERT_EQ(restore_quarantined(quarantined_files()).restored, QStringList{wedding});
    tree.mkdir("album");
    // Leaves the older origin free. With a file still there, undo could refuse for that reason,
    // and the mix-up of quarantine names would go untested.
    ASSERT_TRUE(QFile::rename(wedding, tree.path("album/photo.jpg")));
    const QString vacation = tree.write("vacation/photo.jpg", "vacation bytes");
    const BatchPtr second = remove({vacation}, Route::Quarantine);
    // The test rests on this: both batches now name the same path in quarantine, but only the
    // second one's bytes are in it.
    ASSERT_EQ(quarantined(second), copy) << "the name was free again";
    // Occupies the second batch's origin, so its undo is refused and the vacation photo remains in
    // quarantine under the shared name when the first batch's turn comes.
    tree.write("vacation/photo.jpg", "a new vacation photo");

    undo.undo_last();   // the second batch: its origin is taken
    undo.undo_last();   // the first: its name now holds the vacation photo
    EXPECT_FALSE(present(wedding)) << "another file's bytes reached the older origin";
    EXPECT_EQ(bytes_of(copy), "vacation bytes");
    EXPECT_EQ(undo.last_outcome().refused, QStringList{"photo.jpg — the quarantined copy is no longer there"});
    const QString* origin = _read_quarantine_index().origin("photo.jpg");
    ASSERT_TRUE(origin) << "the vacation photo lost its way home";
    EXPECT_EQ(*origin, vacation);
    EXPECT_EQ(bytes_of(tree.path("album/photo.jpg")), "wedding bytes");
}

// Runs in a process of its own, so that dying midway does not end the test run. The exit status
// tells how far it got: 2 if the file was not removed, 7 if it died at the log line, 0 if undo
// finished without reaching one.
PLX_CHILD_BODY(crash_between_move_back_and_log) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_ui::RemovalRequest req{.cards = {plx_test::card_of(args[0])}, .action = "quarantined", .force_quarantine = true};
    // No environment is passed, so the removal does not use the `actions` declared below, and its
    // own log line cannot set off the exit.
    const plx_ui::RemovalOutcome out = plx_ui::_perform_removals(req);
    if (out.removed.size() != 1) return 2;
    UndoStacks stacks;
    PlainUndoHost host;
    plx_test::FaultyActions actions;
    actions.before = [](Act a, const QString&, int) {
        // The hook runs ahead of the act, so the file has been moved back but its line is not yet
        // written. _exit runs no destructors and flushes no buffers, much as in a crash.
        if (a == Act::Log) ::_exit(7);
    };
    UndoController undo(stacks, host, &actions);
    stacks._push_undo(std::make_shared<DeleteBatch>(out.batch), 1.0);
    undo.undo_last();
    return 0;
}

TEST_F(UndoFaults, ACrashBetweenAMoveBackAndItsLogLineLeavesTheFileWholeAtHome) {
    const QByteArray bytes = plx_test::patterned_bytes(1 << 20);
    const QString a = tree.write("album/a.jpg", bytes);
    const plx_test::ChildResult r = plx_test::run_child("crash_between_move_back_and_log", {a});
    // Only 7 proves that the child died at the log line. With any other status the check on the
    // bytes would say nothing about a crash.
    ASSERT_TRUE(r.exited_with(7)) << r.output.toStdString();
    EXPECT_EQ(bytes_of(a), bytes);
}

}  // namespace
