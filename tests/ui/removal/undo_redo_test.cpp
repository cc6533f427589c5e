// Undo and redo end to end: real removals into the freedesktop trash, the
// quarantine folder, a chosen folder and hard links, then undo and redo
// through the controller, and where each batch goes afterwards.

#include "core/data_home.h"
#include "core/file_ops.h"
#include "ui/removal/copy_out.h"
#include "ui/removal/undo_test_support.h"
#include "ui/services/desktop_open.h"
#include "ui/services/path_keys.h"

#include <QUrl>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::present;
using plx_test::Route;

namespace {

// The tests share one pattern over the fixture's state. remove() takes files away for real and
// leaves a batch on the undo stack, undo_last() and redo_last() carry batches between the two
// stacks, and the host records what the window would be told. That state builds up within a test,
// so an expectation often depends on the calls before it: a toast list holds the earlier steps'
// toasts too, and a BatchPtr taken at removal shows what undo and redo later wrote into it.
class UndoRedo : public plx_test::UndoFixture {};

TEST_F(UndoRedo, ABinBatchComesBackLoggedReaddedAndMovesToRedo) {
    QStringList files;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) files << tree.write(QString("album/") + n, plx_test::patterned_bytes(900));
    const BatchPtr batch = remove(files, Route::Bin);
    // Without this guard the checks after the undo could pass on files that had never left.
    ASSERT_FALSE(present(files[0]));

    undo.undo_last();

    for (const QString& f : files) EXPECT_EQ(bytes_of(f), plx_test::patterned_bytes(900)) << f.toStdString();
    // The batch's log id with ":undo" or ":redo" added keeps the two passes over the same batch
    // apart in the log.
    EXPECT_EQ(log_words(batch->log_batch + ":undo"),
              (QStringList{"restored a.jpg", "restored b.jpg", "restored c.jpg"}));
    EXPECT_TRUE(stacks.undo_stack().empty());
    ASSERT_EQ(stacks.redo_stack().size(), 1u);
    EXPECT_EQ(stacks.redo_stack().back(), batch);   // the same object moves
    // The pair is (undo, redo): the one batch has left the undo stack for the redo stack.
    EXPECT_EQ(host.buttons, std::make_pair(false, true));
    EXPECT_EQ(host.scanned.size(), 3u);
    // Three files are scanned again but the results are regrouped once, after the batch and not
    // per file.
    EXPECT_EQ(host.regroups, 1);
    EXPECT_EQ(host.progress.status, "3 restored");
    EXPECT_EQ(toast_texts("success"), QStringList{"Restored 3 photos  ·  back in the results"});

    undo.redo_last();
    for (const QString& f : files) EXPECT_FALSE(present(f));
    EXPECT_EQ(log_words(batch->log_batch + ":redo"),
              (QStringList{"recycled a.jpg", "recycled b.jpg", "recycled c.jpg"}));
    EXPECT_EQ(host.redone_applied, files);
    EXPECT_EQ(stacks.undo_stack().back(), batch);
    EXPECT_TRUE(stacks.redo_stack().empty());
}

// The removal notes where the bin put each file; undo puts a file back from
// there only while it is the very file that went and its record lies beside
// it, and never over a path that is taken again.
TEST_F(UndoRedo, TheBinPlacesNotedAtRemovalServeOnlyTheFilesThatWent) {
    QStringList files;
    // Each name tells the file's fate: one returns, one is replaced in the bin, one finds its old
    // path taken, and one loses its record.
    for (const char* n : {"back.jpg", "other.jpg", "taken.jpg", "unrecorded.jpg"})
        files << tree.write(QString("album/") + n, plx_test::patterned_bytes(700));
    const BatchPtr batch = remove(files, Route::Bin);
    const QString info = sandbox.trash() + "/info/";
    for (const QString& f : files) ASSERT_TRUE(present(trash_file(plx_const::base_name(f))));
    // "other.jpg" went for good; another file of that name took its place in the bin.
    ASSERT_TRUE(QFile::remove(trash_file("other.jpg")));
    // The record has to go as well as the file. A record left behind would keep the name reserved,
    // and the stranger below would land under another name.
    ASSERT_TRUE(QFile::remove(info + "other.jpg.trashinfo"));
    QFile stranger(tree.write("elsewhere/other.jpg", "a stranger"));
    ASSERT_TRUE(stranger.moveToTrash());
    // moveToTrash() sets fileName() to the new place, so this proves that the stranger sits
    // exactly where the removal noted "other.jpg". Otherwise the case would test nothing.
    ASSERT_EQ(stranger.fileName(), trash_file("other.jpg"));
    // A new file at the old path; a file whose record was removed.
    tree.write("album/taken.jpg", "new bytes");
    ASSERT_TRUE(QFile::remove(info + "unrecorded.jpg.trashinfo"));

    undo.undo_last();

    EXPECT_EQ(bytes_of(files[0]), plx_test::patterned_bytes(700));
    // A file that returns takes its record with it, or the bin would list a file it no longer
    // holds.
    EXPECT_FALSE(present(info + "back.jpg.trashinfo"));
    EXPECT_FALSE(present(files[1])) << "the stranger never takes the old path";
    EXPECT_EQ(bytes_of(trash_file("other.jpg")), "a stranger");
    // A refusal leaves the bin as it was: the stranger keeps both its bytes and its record.
    EXPECT_TRUE(present(info + "other.jpg.trashinfo"));
    EXPECT_EQ(bytes_of(files[2]), "new bytes");
    EXPECT_EQ(bytes_of(trash_file("taken.jpg")), plx_test::patterned_bytes(700));
    EXPECT_TRUE(present(info + "taken.jpg.trashinfo"));
    EXPECT_FALSE(present(files[3]));
    EXPECT_TRUE(present(trash_file("unrecorded.jpg")));
    // Four files of 700 bytes went, but the three refused ones count neither as done nor in the
    // bytes: 1 and 700, not 4 and 2800.
    EXPECT_EQ(undo.last_outcome().done, 1);
    EXPECT_EQ(undo.last_outcome().bytes, 700);

    // Redo notes the new places; the next undo finds the file there again.
    undo.redo_last();
    ASSERT_FALSE(present(files[0]));
    ASSERT_EQ(stacks.undo_stack().back(), batch);
    undo.undo_last();
    EXPECT_EQ(bytes_of(files[0]), plx_test::patterned_bytes(700));
    // The pattern also catches a record filed under a changed name on the second trip into the
    // bin.
    EXPECT_TRUE(QDir(sandbox.trash() + "/info").entryList({"back*"}, QDir::Files).isEmpty());
}

// A batch large enough that the bin's records are removed beside the moves
// back: every file returns whole and the bin is left without a stray record,
// also for a file the bin had to keep under another name (found through the
// records once the others are back).
TEST_F(UndoRedo, ALargeBinBatchComesBackWithEveryRecordRemoved) {
    QStringList files;
    // The sizes run from 100 to 249 bytes, no two alike, so a file put back at another one's path
    // would fail the comparison.
    for (int i = 0; i < 150; ++i) files << tree.write(QString("album/%1.jpg").arg(i), plx_test::patterned_bytes(100 + i));
    // This shares its base name with album/7.jpg, so the bin cannot keep both as "7.jpg".
    files << tree.write("other/7.jpg", "same name, other folder");
    remove(files, Route::Bin);
    // There are 151 records, one per file, so the clash of names has cost none of them.
    ASSERT_EQ(plx_test::entries(sandbox.trash() + "/info").size(), files.size());

    undo.undo_last();

    EXPECT_EQ(undo.last_outcome().done, files.size());
    for (int i = 0; i < 150; ++i) EXPECT_EQ(bytes_of(files[i]), plx_test::patterned_bytes(100 + i)) << i;
    EXPECT_EQ(bytes_of(files.back()), "same name, other folder");
    EXPECT_EQ(plx_test::entries(sandbox.trash() + "/info"), QStringList{});
    EXPECT_EQ(plx_test::entries(sandbox.trash() + "/files"), QStringList{});
}

TEST_F(UndoRedo, AnEmptiedBinRefusesItsFilesAndRedoThenDropsTheBatch) {
    const QStringList files{tree.write("a.jpg", "aaaa"), tree.write("b.jpg", "bbbb")};
    const BatchPtr batch = remove(files, Route::Bin);
    // Files and records go together, which is what an emptied bin looks like. With the record
    // still there the file would count as left in the bin, as FilesLeftInTheBin shows.
    QDir(sandbox.trash()).removeRecursively();

    undo.undo_last();

    EXPECT_EQ(undo.last_outcome().refused.size(), 2);
    // The marks are keyed by the normalised source path. The redo below counts these same two
    // files as gone for good and does not report them as failed.
    EXPECT_TRUE(batch->erased.contains(plx_const::normpath_key(files[0])));
    EXPECT_TRUE(batch->erased.contains(plx_const::normpath_key(files[1])));
    // Refused entries do not hold a batch back, so it moves to redo although no file returned.
    ASSERT_EQ(stacks.redo_stack().size(), 1u);
    const QStringList warnings = toast_texts("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Some copies could not come back: a.jpg — no longer in the Recycle Bin"))
        << warnings[0].toStdString();

    // Clears the undo's own warning, so that the list below holds the redo's alone.
    host.toasts.clear();
    undo.redo_last();
    EXPECT_EQ(undo.last_outcome().gone_for_good, 2);
    EXPECT_EQ(toast_texts("warning"), QStringList{"2 files are gone for good — nothing to re-apply"});
    // With both files gone there is nothing left to apply in either direction, so the batch leaves
    // both stacks.
    EXPECT_TRUE(stacks.redo_stack().empty());
    EXPECT_TRUE(stacks.undo_stack().empty());
}

TEST_F(UndoRedo, ARemovedQuarantineFolderPutsEveryEntryOffAndKeepsTheBatchUndoable) {
    const QStringList files{tree.write("a.jpg", "aaaa"), tree.write("b.jpg", "bbbb")};
    const BatchPtr batch = remove(files, Route::Quarantine);
    const QString parked = tree.path("parked");
    // Renaming the folder makes it unreachable while its files survive, as with a drive that is
    // unplugged for a while. That lets the second half of the test bring it back.
    ASSERT_TRUE(QDir().rename(plx_const::QUARANTINE_DIR(), parked));

    undo.undo_last();

    // Put off is not refused: the place itself is missing, so the files may still be had later.
    // The batch therefore stays on the undo stack with both entries, where a refusal would have
    // sent it to redo.
    EXPECT_EQ(undo.last_outcome().put_off, 2);
    ASSERT_EQ(stacks.undo_stack().size(), 1u);
    EXPECT_EQ(stacks.undo_stack().back(), batch);
    EXPECT_TRUE(stacks.redo_stack().empty());
    EXPECT_EQ(batch->size(), 2);

    // The folder is back: the same batch undoes now.
    ASSERT_TRUE(QDir().rename(parked, plx_const::QUARANTINE_DIR()));
    undo.undo_last();
    EXPECT_EQ(bytes_of(files[0]), "aaaa");
    EXPECT_EQ(bytes_of(files[1]), "bbbb");
    // Coming back also clears the files' lines from the quarantine index.
    EXPECT_TRUE(_read_quarantine_index().empty());
}

TEST_F(UndoRedo, SomeBackAndSomePutOffSplitsTheBatch) {
    const QString a = tree.write("a.jpg", "aaaa"), b = tree.write("b.jpg", "bbbb");
    const QString near = tree.mkdir("near"), far = tree.mkdir("far");
    remove({a}, Route::Move, near);
    remove({b}, Route::Move, far);
    // One batch of both moves, as a gather would leave it.
    auto both = std::make_shared<DeleteBatch>(*stacks.undo_stack()[0]);
    // The copy already holds a's entry, so the batch is now a in "near" followed by b in "far".
    both->entries.push_back((*stacks.undo_stack()[1])[0]);
    // An id of its own, so that the check on the waiting half below can tell that it was carried
    // over from this batch.
    both->log_batch = "20260101T000000-9";
    // Takes both single batches off the stack. The combined one must be alone there, or the stack
    // sizes checked below would not hold.
    while (stacks.pop_undo()) {}
    stacks._push_undo(both, 1.0);
    // The folder goes along with b's copy. Because the folder itself is missing, b is put off and
    // not refused.
    ASSERT_TRUE(QDir(far).removeRecursively());

    undo.undo_last();

    EXPECT_EQ(bytes_of(a), "aaaa");
    ASSERT_EQ(stacks.redo_stack().size(), 1u);
    // The pushed object goes to redo, cut down to the entry that came back. The entry put off
    // moves into a second batch, which stays undoable.
    EXPECT_EQ(stacks.redo_stack().back(), both);
    ASSERT_EQ(both->size(), 1);
    EXPECT_EQ((*both)[0].source, a);
    ASSERT_EQ(stacks.undo_stack().size(), 1u);
    const BatchPtr waiting = stacks.undo_stack().back();
    // Both halves keep one log id, so a later undo of the rest is still logged as part of the same
    // removal.
    EXPECT_EQ(waiting->log_batch, both->log_batch);
    ASSERT_EQ(waiting->size(), 1);
    EXPECT_EQ((*waiting)[0].source, b);
}

TEST_F(UndoRedo, AFileCreatedAgainAtTheOldPathIsRefusedAndLeftAlone) {
    const QString a = tree.write("a.jpg", "old bytes");
    const BatchPtr batch = remove({a}, Route::Quarantine);
    const QString copy = *(*batch)[0].destination;
    tree.write("a.jpg", "new bytes");

    undo.undo_last();

    EXPECT_EQ(bytes_of(a), "new bytes");
    EXPECT_EQ(bytes_of(copy), "old bytes");
    // The index line has to survive a refusal: it holds the path the copy came from, which a later
    // restore needs.
    EXPECT_NE(_read_quarantine_index().origin(plx_const::base_name(copy)), nullptr);
    ASSERT_EQ(undo.last_outcome().refused.size(), 1);
    EXPECT_EQ(undo.last_outcome().refused[0], "a.jpg — a different file is at that path now — the copy is still in quarantine");
    EXPECT_EQ(stacks.redo_stack().size(), 1u);   // nothing failed or put off
}

TEST_F(UndoRedo, ARefusedRenameGoesToRedoWhereItFailsAsChanged) {
    const QString old_name = tree.write("a.jpg", "photo"), new_name = tree.path("holiday.jpg");
    ASSERT_TRUE(QFile::rename(old_name, new_name));
    // A rename is a batch entry whose source is the old name and whose destination is the new one.
    // It is built by hand here because the fixture's remove() is not what makes renames.
    auto batch = std::make_shared<DeleteBatch>(std::vector<BatchEntry>{{old_name, new_name}});
    // This mark, keyed by the normalised old path, sets the entry apart from a move. The host then
    // hears of it as a rename, as the next test checks.
    batch->renamed = {plx_const::normpath_key(old_name)};
    stacks._push_undo(batch, 1.0);
    tree.write("a.jpg", "someone else");

    undo.undo_last();
    EXPECT_EQ(bytes_of(new_name), "photo");
    EXPECT_EQ(bytes_of(old_name), "someone else");
    // The old name is taken, so the rename is refused, and a refusal lets the batch go on to redo.
    ASSERT_EQ(stacks.redo_stack().size(), 1u);

    undo.redo_last();
    // Redo would rename "a.jpg" to "holiday.jpg", but "a.jpg" is now someone else's file. That is
    // a failure, so the batch stays on the redo stack and the user gets a message box.
    EXPECT_EQ(undo.last_outcome().failed, QStringList{"a.jpg: changed since it was removed"});
    EXPECT_EQ(stacks.redo_stack().back(), batch);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, "Redo");
}

TEST_F(UndoRedo, ARenameGoesBackAndForthAndTheWindowFollows) {
    const QString old_name = tree.write("a.jpg", "photo"), new_name = tree.path("holiday.jpg");
    ASSERT_TRUE(QFile::rename(old_name, new_name));
    auto batch = std::make_shared<DeleteBatch>(std::vector<BatchEntry>{{old_name, new_name}});
    batch->renamed = {plx_const::normpath_key(old_name)};
    stacks._push_undo(batch, 1.0);

    undo.undo_last();
    undo.redo_last();

    EXPECT_EQ(bytes_of(new_name), "photo");
    EXPECT_FALSE(present(old_name));
    using Pair = std::pair<QString, QString>;
    // Each pair is (from, to): the undo goes from holiday.jpg to a.jpg, the redo from a.jpg to
    // holiday.jpg.
    EXPECT_EQ(host.renames, (std::vector<Pair>{{new_name, old_name}, {old_name, new_name}}));
    EXPECT_TRUE(host.scanned.empty());   // a renamed file never left the results
    // Nothing was removed, so the redo of a rename writes no line to the removal log.
    EXPECT_TRUE(log_words(batch->log_batch + ":redo").isEmpty());
}

TEST_F(UndoRedo, AMovedFileGoesBackAndAgainAndItsNotesFollowBothWays) {
    const QString a = tree.write("album/a.jpg", "aaaa");
    const QString dest = tree.mkdir("chosen");
    const BatchPtr batch = remove({a}, Route::Move, dest);
    // Read before the undo: the redo must bring the file to this same path, which the undo has
    // left free.
    const QString moved = *(*batch)[0].destination;

    undo.undo_last();
    EXPECT_EQ(bytes_of(a), "aaaa");
    undo.redo_last();

    EXPECT_EQ(bytes_of(moved), "aaaa");
    EXPECT_FALSE(present(a));
    using Pair = std::pair<QString, QString>;
    // The host is told of both directions as (from, to), which is how notes kept by path can
    // follow the file.
    EXPECT_EQ(host.moves, (std::vector<Pair>{{moved, a}, {a, moved}}));
    EXPECT_EQ(log_words(batch->log_batch + ":redo"), QStringList{"moved a.jpg"});
}

TEST_F(UndoRedo, ACopyOutBatchIsSentToTheBinAndCanNeverBeRedone) {
    const QString a = tree.write("lib/a.jpg", "aaaa"), b = tree.write("lib/b.jpg", "bbbb");
    const QString out = tree.mkdir("out");
    SaveOutContext ctx;
    // Sharing the fixture's stacks puts the save's batch where undo_last() finds it.
    ctx.stacks = &stacks;
    ctx.host = &host;
    ctx.probe = [](const QString&) { return true; };
    const SaveOutResult saved = _save_out({PlainCard{plx_test::photo_of(a)}, PlainCard{plx_test::photo_of(b)}}, "copy", out, ctx);
    ASSERT_EQ(saved.saved, 2);

    undo.undo_last();
    EXPECT_FALSE(present(out + "/a.jpg"));
    // Undoing a copy sends it to the bin and does not erase it, and the original in "lib" stays
    // untouched.
    EXPECT_EQ(bytes_of(trash_file("a.jpg")), "aaaa");
    EXPECT_EQ(bytes_of(a), "aaaa");
    // Index 1 is the second success toast, the one after the save's own. value() gives an empty
    // string when there is none, so a missing toast fails the comparison without stopping the run.
    EXPECT_EQ(toast_texts("success").value(1), "Restored 2 photos  ·  back in the results");

    undo.redo_last();
    EXPECT_EQ(undo.last_outcome().failed,
              (QStringList{"a.jpg: a copy this app made — it cannot be made again",
                           "b.jpg: a copy this app made — it cannot be made again"}));
    // Other failures keep the batch on the redo stack for another try. Here no later try could
    // succeed, so the batch is dropped.
    EXPECT_TRUE(stacks.redo_stack().empty());
    EXPECT_TRUE(stacks.undo_stack().empty());
}

TEST_F(UndoRedo, ACopyChangedSinceItWasMadeIsNotSentToTheBin) {
    const QString a = tree.write("lib/a.jpg", "aaaa");
    const QString out = tree.mkdir("out");
    SaveOutContext ctx;
    ctx.stacks = &stacks;
    ctx.host = &host;
    ctx.probe = [](const QString&) { return true; };
    _save_out({PlainCard{plx_test::photo_of(a)}}, "copy", out, ctx);
    // The path is the same but the content is not. Undo may take away what the app made, not the
    // work someone has since put into it.
    tree.write("out/a.jpg", "edited since");

    undo.undo_last();

    EXPECT_EQ(bytes_of(out + "/a.jpg"), "edited since");
    EXPECT_EQ(undo.last_outcome().refused, QStringList{"a.jpg — changed since it was made"});
}

TEST_F(UndoRedo, TheToastsUndoDoesNothingOnceAnotherBatchIsNewer) {
    const QString a = tree.write("a.jpg", "aaaa"), b = tree.write("b.jpg", "bbbb");
    const BatchPtr first = remove({a}, Route::Bin);
    remove({b}, Route::Bin);

    // This is the call behind the first toast's button, made while the second batch is on top. It
    // must not undo the second batch in place of the first.
    undo._undo_if_still_top(first);

    EXPECT_FALSE(present(a));
    EXPECT_FALSE(present(b));
    EXPECT_EQ(stacks.undo_stack().size(), 2u);
    EXPECT_TRUE(stacks.redo_stack().empty());
    // The same call with the batch on top does work, so the order of the batches was what stopped
    // the first one.
    undo._undo_if_still_top(stacks.undo_stack().back());
    EXPECT_TRUE(present(b));
}

TEST_F(UndoRedo, RedoLeavesAnEditedFileAndRemovesTheOthers) {
    const QString a = tree.write("a.jpg", "aaaa"), b = tree.write("b.jpg", "bbbb");
    remove({a, b}, Route::Bin);
    undo.undo_last();
    // The edit comes between the undo and the redo, so the bytes are no longer those the batch
    // recorded.
    tree.write("a.jpg", "edited after the undo");

    undo.redo_last();

    EXPECT_EQ(bytes_of(a), "edited after the undo");
    EXPECT_FALSE(present(b));
    EXPECT_EQ(undo.last_outcome().failed, QStringList{"a.jpg: changed since it was removed"});
    // One of the two was removed again, so the count is 1, and the failure makes the toast a
    // warning and not a success.
    EXPECT_EQ(toast_texts("warning"), QStringList{"Re-removed 1 photo"});
}

TEST_F(UndoRedo, RedoFallsBackToTheQuarantineWhereTheBinWouldDeleteForGood) {
    const QString a = tree.write("a.jpg", "aaaa");
    const BatchPtr batch = remove({a}, Route::Bin);
    undo.undo_last();
    {
        // The block limits the fault to the redo. The undo after it runs on the normal system
        // again.
        plx_test::FaultySystem system;
        system.permanent = true;
        undo.redo_last();
    }
    // The redo writes the new place into the batch itself, so the next undo looks in the
    // quarantine although the batch began in the bin.
    const auto dest = (*batch)[0].destination;
    ASSERT_TRUE(dest.has_value());
    EXPECT_TRUE(dest->startsWith(plx_const::QUARANTINE_DIR()));
    EXPECT_EQ(bytes_of(*dest), "aaaa");
    // The 4 bytes of "aaaa" are charged to the copy in the quarantine, under its new path.
    EXPECT_EQ(batch->charged_by_dst.value(*dest), 4);
    // The log names what was done with the file, not the route first asked for.
    EXPECT_EQ(log_words(batch->log_batch + ":redo"), QStringList{"quarantined a.jpg"});

    undo.undo_last();
    EXPECT_EQ(bytes_of(a), "aaaa");
    EXPECT_FALSE(present(*dest));
}

TEST_F(UndoRedo, ALinkIsBrokenByUndoAndRedoneOnlyWhileTheBytesStillMatch) {
    const QByteArray bytes = plx_test::patterned_bytes(4096);
    const QString keeper = tree.write("keep/k.jpg", bytes), copy = tree.write("dup/c.jpg", bytes);
    remove({copy}, Route::Link, keeper);
    // Shows that the removal really made a hard link, so that the undo below has one to break.
    ASSERT_TRUE(plx_const::same_physical_file(copy, keeper));

    undo.undo_last();
    EXPECT_FALSE(plx_const::same_physical_file(copy, keeper));
    EXPECT_EQ(bytes_of(copy), bytes);

    // Same size and time, other bytes: only the digest tells them apart.
    const double when = plx_test::mtime_of(copy);
    QByteArray other = bytes;
    // Flipping one bit keeps the size at 4096 bytes.
    other[100] = char(other[100] ^ 1);
    tree.write("dup/c.jpg", other);
    // Writing the file moved its time on. Without setting it back, the time alone would give the
    // change away and the digest would go untested.
    plx_test::set_mtime(copy, when);
    undo.redo_last();
    EXPECT_FALSE(plx_const::same_physical_file(copy, keeper));
    EXPECT_EQ(bytes_of(copy), other);
    EXPECT_EQ(undo.last_outcome().failed, QStringList{"c.jpg: changed since it was removed"});

    tree.write("dup/c.jpg", bytes);
    plx_test::set_mtime(copy, when);
    // The failed redo left the batch on the redo stack, so once the bytes match again the same
    // batch can make the link.
    undo.redo_last();
    EXPECT_TRUE(plx_const::same_physical_file(copy, keeper));
}

TEST_F(UndoRedo, NothingRunsWhileARemovalLoopRuns) {
    const QString a = tree.write("a.jpg", "aaaa");
    remove({a}, Route::Bin);
    // A second run over the files must not start while a removal is at work, so undo returns
    // without touching the file or the stack.
    host.loop_running = true;
    undo.undo_last();
    EXPECT_FALSE(present(a));
    host.loop_running = false;
    undo.undo_last();
    host.loop_running = true;
    undo.redo_last();
    EXPECT_TRUE(present(a));
    // The redo was skipped and not used up: its batch is still there to run later.
    EXPECT_EQ(stacks.redo_stack().size(), 1u);
}

// The desktop is asked, never launched.
struct RecordingOpener final : DesktopOpener {
    bool answer = true;
    QStringList opened;
    // Notes the folder asked for and gives the answer set by the test, so both outcomes can be
    // tried without a desktop.
    bool open_url(const QUrl& url) override {
        opened << url.toLocalFile();
        return answer;
    }
};

// The parameter is the desktop's answer: whether the bin could be opened.
class FilesLeftInTheBin : public UndoRedo, public ::testing::WithParamInterface<bool> {};
TEST_P(FilesLeftInTheBin, OpenTheBinWhenNothingCameBack) {
    RecordingOpener opener;
    opener.answer = GetParam();
    // Declared after the opener, so it is destroyed before it and the override never points to an
    // opener that is gone.
    ScopedDesktopOpener scope(&opener);
    const QString a = tree.write("a.jpg", "aaaa");
    const BatchPtr batch = remove({a}, Route::Bin);
    // The taken path makes undo refuse the file, which leaves it in the bin with its record.
    tree.write("a.jpg", "a new file took the place");

    undo.undo_last();

    EXPECT_EQ(bytes_of(a), "a new file took the place");
    EXPECT_EQ(bytes_of(trash_file("a.jpg")), "aaaa");
    EXPECT_EQ(undo.last_outcome().still_in_bin, 1);
    EXPECT_TRUE(batch->erased.isEmpty());   // its record is there: not emptied
    EXPECT_EQ(opener.opened, QStringList{sandbox.trash() + "/files"});
    EXPECT_EQ(toast_texts("info"),
              QStringList{"1 file is in the Recycle Bin — opened it so you can restore it (right-click → Restore)"});
    // The info toast comes with either answer; a false one adds this warning.
    EXPECT_EQ(toast_texts("warning"), GetParam() ? QStringList() : QStringList{"Could not open the Recycle Bin."});
    EXPECT_EQ(stacks.redo_stack().back(), batch);
}
INSTANTIATE_TEST_SUITE_P(Opener, FilesLeftInTheBin, ::testing::Bool());

// ---- The re-add memory --------------------------------------------------------------------

struct BoundCase {
    // It becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int older, added;
    qsizetype size_after;
    int oldest_kept;   // index of the oldest older entry that stays; -1: none stays
};
// Up to 4000 entries stay as they are. Above that the memory is cut to 2000, the addition first
// and the newest older entries in what room is left. For 3990 and 20 the total is 4010, so 2000 -
// 20 = 1980 older ones stay, from index 3990 - 1980 = 2010. An addition of 2000 or more leaves no
// room for older ones and is itself never cut, so 4500 stay 4500.
const BoundCase BOUNDS[] = {
    {"under_the_limit", 3000, 1000, 4000, 0},
    {"just_over", 4000, 1, 2000, 2001},
    {"small_addition", 3990, 20, 2000, 2010},
    {"addition_of_2000_keeps_no_older", 3000, 2000, 2000, -1},
    {"addition_above_2000_stays_whole", 100, 4500, 4500, -1},
};
class ReaddBound : public ::testing::TestWithParam<BoundCase> {};
TEST_P(ReaddBound, KeepsTheAdditionAndTheNewestOlderEntries) {
    const BoundCase& c = GetParam();
    UndoStacks stacks;
    PlainUndoHost host;
    UndoController undo(stacks, host);
    // The number in the path is the entry's age, with 0 the oldest, so the checks below can name
    // the entry on either side of the cut.
    auto infos = [](const char* prefix, int n) {
        plx_models::PhotoList out;
        for (int i = 0; i < n; ++i) out.push_back(plx_models::make_photo({.path = QString("/r/%1%2.jpg").arg(prefix).arg(i)}));
        return out;
    };
    undo._remember_for_readd(infos("old", c.older));
    undo._remember_for_readd(infos("new", c.added));
    EXPECT_EQ(undo.readd_memory_size(), c.size_after);
    EXPECT_TRUE(undo.remembers("/r/new0.jpg"));
    EXPECT_TRUE(undo.remembers(QString("/r/new%1.jpg").arg(c.added - 1)));
    if (c.oldest_kept < 0) {
        // This is the newest of the older entries. If even that one is gone, the addition has
        // pushed out the rest too.
        EXPECT_FALSE(undo.remembers(QString("/r/old%1.jpg").arg(c.older - 1)));
    } else {
        EXPECT_TRUE(undo.remembers(QString("/r/old%1.jpg").arg(c.oldest_kept)));
        // Checks both sides of the cut: for "just_over", old2001 stays and old2000 is gone. With 0
        // as the oldest kept there is no entry before it to ask for.
        if (c.oldest_kept > 0) EXPECT_FALSE(undo.remembers(QString("/r/old%1.jpg").arg(c.oldest_kept - 1)));
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, ReaddBound, ::testing::ValuesIn(BOUNDS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoRedo, PrunedRuledOutSetsComeBackWhenTheirMembersDo) {
    const QString a = tree.write("a.jpg", "aaaa"), b = tree.write("b.jpg", "bbbb"), c = tree.write("c.jpg", "cccc");
    const auto pa = plx_test::photo_of(a), pb = plx_test::photo_of(b), pc = plx_test::photo_of(c);
    QStringList keys{plx_const::normpath_key(a), plx_const::normpath_key(b), plx_const::normpath_key(c)};
    // The set's key is its sorted list of paths, so the same three files give one key in whatever
    // order they are listed.
    keys.sort();
    host.fp_pruned[keys] = {pa, pb, pc};
    // The state after "a" left a ruled-out set of three: the full set is kept aside in fp_pruned,
    // and the set in use holds b and c alone.
    host.false_positive_sets = std::make_shared<const std::vector<plx_models::SetPtr>>(
        std::vector<plx_models::SetPtr>{std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain({pb, pc}))});
    host.false_positive_infos = {pb, pc};
    // "c" is listed as removed although this batch does not hold it, to show that undo takes off
    // the list what it brought back and nothing else.
    host.removed_paths = {a, c};
    remove({a}, Route::Bin);

    undo.undo_last();

    // The full set must replace the cut-down one. Two sets here would mean it had been added
    // beside it.
    ASSERT_EQ(host.false_positive_sets->size(), 1u);
    EXPECT_EQ(host.false_positive_sets->front()->members, (plx_models::PhotoList{pa, pb, pc}));
    EXPECT_EQ(host.false_positive_infos.size(), 3u);
    EXPECT_EQ(host.removed_paths, QSet<QString>{c});   // only the file that came back leaves the list
    EXPECT_TRUE(host.fp_pruned.empty());   // every member is back
}

}  // namespace
