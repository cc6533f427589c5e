// The removal road against a fake window over real files in a sandbox (HOME
// and XDG_DATA_HOME inside it, so the bin is a temporary one): the guards and
// questions, the outcome reports, faults injected through the file actions,
// and that every exit leaves the window idle.

#include "core/data_home.h"
#include "core/file_identity.h"
#include "i18n/i18n.h"
#include "ui/removal/removal_test_support.h"
#include "ui/removal/road_test_support.h"
#include "ui/services/removal_test_support.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <cerrno>

using namespace plx_ui;
using plx_i18n::tr;
using plx_test::Act;
using plx_test::FakeRoadHost;
using plx_test::FaultyActions;
using plx_test::present;

namespace {

// Runs delete_selected on a RemovalRoad whose outside facts, such as free space, drives, cloud
// folders and the bin, come from plain fields of the fixture. The seams read those fields when
// they are called, so a test changes a field and the next removal sees it. A test shows sets of
// real files as cards, marks some, lets the host answer the questions, and then checks the disk,
// the model's lists and the calls and toasts the host recorded. The paths gathered in all_paths
// are what expect_nothing_lost goes through, so tests that call it after showing new sets clear
// that list first.
class Road : public ::testing::Test {
public:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    ResultModel model;
    // Built from the model, so the model has to be declared before it.
    FakeRoadHost host{model};
    FaultyActions actions;
    QSet<QString> risky;                       // paths whose bin would delete for good
    // 1LL << 40 is 1,099,511,627,776 bytes, so the room check passes unless a test lowers it.
    std::optional<std::int64_t> free = 1LL << 40;
    bool same_vol = true;
    int awake_on = 0, awake_off = 0;
    bool bin = true;
    std::optional<QString> no_quarantine;   // why there is none; nothing: there is one
    // Declared after the model, host and actions it is built on, so it is destroyed before them.
    std::unique_ptr<RemovalRoad> road;
    QStringList all_paths;

    void SetUp() override {
        QDir().mkpath(sandbox.data_home());
        RoadSeams s;
        s.actions = &actions;
        s.bin_available = [this] { return bin; };
        s.quarantine_unavailable = [this] { return no_quarantine; };
        // The seam hands out a function, and that inner function looks into risky on each call, so
        // paths inserted after SetUp count too.
        s.permanence_check = [this] { return [this](const QString& p) { return risky.contains(p); }; };
        s.free_bytes = [this](const QString&) { return free; };
        s.same_volume = [this](const QString&, const QString&) { return same_vol; };
        // The service is told from the path text alone, so a test makes a cloud file by naming a
        // folder: "x/Dropbox/a.jpg" gives Dropbox, and a path with neither word gives nothing.
        s.cloud_service = [](const QString& p) -> std::optional<QString> {
            if (p.contains("OneDrive")) return QStringLiteral("OneDrive");
            if (p.contains("Dropbox")) return QStringLiteral("Dropbox");
            return std::nullopt;
        };
        s.repoint_ignored_pairs = [](const QHash<QString, QString>&) {};
        // The conditional picks a counter, which is raised and compared with 0, so the answer is
        // true from the first call on and the hold is granted. Equal counters later mean that each
        // hold taken was let go.
        s.keep_awake = [this](bool on) { return ++(on ? awake_on : awake_off) > 0; };
        road = std::make_unique<RemovalRoad>(model, host, s);
        host.folder_list = {tree.root()};
    }

    // Sets of real files (paths relative to the tree), shown as cards.
    void make_sets(const std::vector<QStringList>& sets) { plx_test::show_real_sets(host, tree, sets, &all_paths); }
    // Marks file `f` of set card `s`.
    void mark(int s, int f) { host.cards[std::size_t(s)]->file(f)->selected = true; }
    // Reads the model's sets as they are now, so the indexes shift once a set leaves. all_paths
    // keeps the order of creation: with pairs, path(1, 1) starts out as all_paths[3].
    QString path(int s, int f) const { return (*model.current_groups)[std::size_t(s)]->members[std::size_t(f)]->path; }

    bool in_sets(const QString& p) const {
        for (const auto& g : *model.current_groups)
            for (const auto& m : g->members)
                if (m->path == p) return true;
        return false;
    }
    bool in_scanned(const QString& p) const {
        for (const auto& m : *model.scanned_infos)
            if (m->path == p) return true;
        return false;
    }
    // Nothing lost: every file is still in the tree (where it was or moved),
    // in the bin or in the quarantine; each file's content is its own name.
    void expect_nothing_lost() {
        QSet<QByteArray> contents;
        for (const QString& root : {tree.root(), sandbox.trash() + "/files", plx_const::QUARANTINE_DIR()}) {
            // Subfolders and hidden files are included, so a file moved to a destination folder
            // inside the tree is found as well, even after that folder was renamed.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) contents.insert(plx_test::bytes_of(it.next()));
        }
        for (const QString& p : all_paths) {
            if (present(p)) {
                EXPECT_TRUE(in_scanned(p)) << p.toStdString() << " is on disk but left the results";
                continue;
            }
            // Files are looked up by content because their name and folder may differ after a
            // removal: "usb/b.jpg" is found wherever a file holds those bytes. This works only for
            // files that contain their own relative path, so the tests with identical copies
            // compare bytes themselves.
            EXPECT_TRUE(contents.contains(QDir(tree.root()).relativeFilePath(p).toUtf8())) << p.toStdString() << " was lost";
        }
    }
    bool has_toast(const QString& kind, const QString& text_part) const {
        for (const auto& t : host.toasts)
            if (t.kind == kind && t.text.contains(text_part)) return true;
        return false;
    }
    // The removal's report, which waits on the warnings strip; empty when
    // there was none.
    QString report() const {
        // Searches from the newest toast back, so after several removals the latest report is the
        // one returned. A warning that carries an action is an offer, not a report, and is passed
        // over.
        for (auto t = host.toasts.rbegin(); t != host.toasts.rend(); ++t)
            if (t->kind == "warning" && t->action.isEmpty() && t->text.contains(tr("verb_removed") + " ")) return t->text;
        return {};
    }
};

// ---- Every exit leaves the window idle ---------------------------------------------------------------

struct ExitCase {
    // Also the folder of the case's files, which keeps their contents distinct from those of the
    // other cases.
    const char* name;
    // Runs when the two pairs are already shown but nothing is marked, so each case marks what it
    // needs.
    std::function<void(Road&)> arrange;
    bool removes;
};

TEST_F(Road, EveryExitClearsFlagsReleasesTheHoldReplaysAndThenCloses) {
    const std::vector<ExitCase> cases = {
        {"keep-one cancelled", [](Road& t) {
             // With every copy in the set marked, the keep-one question has to come up.
             t.host.cards[0]->mark_all();
             t.host.answers[tr("keep_one_title")] = QMessageBox::Cancel;
         }, false},
        {"cloud refused", [](Road& t) {
             // The new pair replaces the two shown before. Their files are still on disk but no
             // longer in the results, which expect_nothing_lost would report.
             t.all_paths.clear();
             t.make_sets({{"x/Dropbox/a.jpg", "x/Dropbox/b.jpg"}});
             t.mark(0, 1);
         }, false},
        {"removable cancelled", [](Road& t) {
             t.mark(0, 1);
             t.risky.insert(t.path(0, 1));
             t.host.answers[tr("removable_warning_title")] = QMessageBox::Cancel;
         }, false},
        {"confirmation declined", [](Road& t) {
             t.mark(0, 1);
             t.host.confirm = ConfirmAnswer{};
         }, false},
        {"host call throws", [](Road& t) {
             t.mark(0, 1);
             // The loop calls delete_selected with no try around it, so the exception must be
             // caught inside. The cleanup still has to run, and no batch may be left to undo.
             t.host.on_set_cards = [] { throw std::runtime_error("window gone"); };
         }, false},
        {"disk full", [](Road& t) {
             t.mark(0, 1);
             t.mark(1, 1);
             t.host.settings.del_target = 1;
             t.host.settings.move_dest = t.tree.mkdir("dest");
             t.actions.fail_act = Act::Move;
             // Counts the moves: the first one, b.jpg, succeeds and the second, d.jpg, meets the
             // full disk. One file has moved, so there is something to undo.
             t.actions.fail_from = 2;
             t.actions.fail_errno = ENOSPC;
         }, true},
        {"lost drive", [](Road& t) {
             t.mark(0, 1);
             t.mark(1, 1);
             t.host.settings.del_target = 1;
             const QString dest = t.tree.mkdir("dest");
             t.host.settings.move_dest = dest;
             // The destination disappears just before d.jpg is checked, when b.jpg is already in
             // it. That file stays findable because the renamed folder is still inside the tree.
             t.actions.before = [dest](Act a, const QString& p, int) {
                 if (a == Act::Status && p.endsWith("d.jpg")) QDir().rename(dest, dest + "-unplugged");
             };
         }, true},
        {"success", [](Road& t) { t.mark(0, 1); }, true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all the cases, so the answers, hooks, settings and faults of the last
        // case are cleared before the next one arranges its own.
        host.calls.clear();
        host.answers.clear();
        host.asked.clear();
        host.confirm.reset();
        host.on_set_cards = {};
        host.settings = {};
        actions.fail_act.reset();
        actions.before = {};
        risky.clear();
        all_paths.clear();
        // Files binned by earlier cases stay in the sandbox, and a file is recognised by its
        // content, so the case name in the path keeps one case from vouching for another's loss.
        make_sets({{QString("%1/a.jpg").arg(c.name), QString("%1/b.jpg").arg(c.name)},
                   {QString("%1/c.jpg").arg(c.name), QString("%1/d.jpg").arg(c.name)}});
        host.folder_list = {tree.root()};
        c.arrange(*this);
        // Stands for a close asked for while the window was busy; the road has to carry it out
        // after its own cleanup.
        host.parked_close = "close";
        road->delete_selected();
        EXPECT_FALSE(model._deleting);
        EXPECT_FALSE(model._removing);
        EXPECT_FALSE(road->_sleep_held_removal());
        // The counters run on over all cases, so a hold left by one case would fail this one and
        // those after it.
        EXPECT_EQ(awake_on, awake_off);
        EXPECT_EQ(host.count("replay"), 1);
        EXPECT_EQ(host.count("close"), 0) << "the close waits for the next turn";
        host.run_delayed();
        ASSERT_EQ(host.count("close"), 1);
        EXPECT_LT(host.calls.indexOf("replay"), host.calls.indexOf("close"));
        EXPECT_EQ(host.undo_stacks().can_undo(), c.removes);
        expect_nothing_lost();
        // Empties the undo stack, so that can_undo in the next case speaks for that case alone.
        while (host.undo_stacks().pop_undo()) {
        }
    }
}

// ---- Guards and questions ---------------------------------------------------------------------------

TEST_F(Road, ASecondDeleteDuringTheLoopDoesNothing) {
    make_sets({{"a.jpg", "b.jpg"}, {"c.jpg", "d.jpg"}});
    mark(0, 1);
    mark(1, 1);
    plx_test::HookProgress progress;
    int inner = 0;
    // Calls the road again from inside its own loop. The call must return without a second
    // confirmation or a second undo batch, and the counter proves that the hook ran at all.
    progress.on_tick = [&](int) {
        ++inner;
        road->delete_selected();
    };
    host.progress = &progress;
    road->delete_selected();
    EXPECT_GE(inner, 1);
    EXPECT_EQ(host.count("confirm:bin"), 1);
    EXPECT_FALSE(present(all_paths[1]));
    EXPECT_FALSE(present(all_paths[3]));
    EXPECT_EQ(host.undo_stacks().undo_stack().size(), 1u);
}

TEST_F(Road, KeepOneGuardKeepsTheBestOnYesAndNothingGoesOnCancel) {
    make_sets({{"k/a.jpg", "k/b.jpg", "k/c.jpg"}});
    host.cards[0]->mark_all();
    // The best copy is the second one, so the test can tell the rule from a plain habit of keeping
    // the first.
    host.cards[0]->best = 1;
    host.answers[tr("keep_one_title")] = QMessageBox::Cancel;
    road->delete_selected();
    for (const QString& p : all_paths) EXPECT_TRUE(present(p));
    ASSERT_NE(host.box(tr("keep_one_title")), nullptr);

    // The cancelled attempt left all three marks in place, so the second one needs no new marking.
    host.answers[tr("keep_one_title")] = QMessageBox::Yes;
    road->delete_selected();
    EXPECT_FALSE(present(all_paths[0]));
    EXPECT_TRUE(present(all_paths[1])) << "the best copy by the rule stays";
    EXPECT_FALSE(present(all_paths[2]));
    EXPECT_TRUE(host.empty_view.has_value()) << "one survivor: the set leaves the results";
}

TEST_F(Road, ATooLargeSetKeepsItsFirstShownCopyWithAWarning) {
    make_sets({{"big/a.jpg", "big/b.jpg", "big/c.jpg"}});
    host.cards[0]->mark_all();
    // Without a best copy the guard falls back to the first file of the card, and a warning tells
    // the user that the choice was made that way.
    host.cards[0]->best.reset();
    host.answers[tr("keep_one_title")] = QMessageBox::Yes;
    road->delete_selected();
    EXPECT_TRUE(present(all_paths[0]));
    EXPECT_FALSE(present(all_paths[1]));
    EXPECT_TRUE(has_toast("warning", "Show all in this set"));
}

TEST_F(Road, CloudFilesAskOnceNamingEveryServiceSorted) {
    make_sets({{"c/OneDrive/a.jpg", "c/OneDrive/b.jpg"}, {"c/Dropbox/c.jpg", "c/Dropbox/d.jpg"}});
    mark(0, 1);
    mark(1, 1);
    host.answers[tr("cloud_files_title")] = QMessageBox::Yes;
    road->delete_selected();
    int asked = 0;
    for (const auto& r : host.asked)
        if (r.title == tr("cloud_files_title")) {
            ++asked;
            // The OneDrive set is shown first, so this order can only come from sorting.
            EXPECT_TRUE(r.text.contains("(Dropbox, OneDrive)")) << r.text.toStdString();
        }
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(present(all_paths[1]));
}

TEST_F(Road, TheRemovableAnswerMakesAQuarantineBatchEvenWithSecureErase) {
    make_sets({{"usb/a.jpg", "usb/b.jpg"}});
    mark(0, 1);
    // Kept now, because the set leaves the model with the removal and path(0, 1) would have
    // nothing to read.
    const QString going = path(0, 1);
    risky.insert(going);
    host.settings.secure_delete = true;
    // Save is the answer that sends the files to the quarantine. It wins over secure erase, so the
    // file can still be brought back, as the batch's destination and the bytes there show.
    host.answers[tr("removable_warning_title")] = QMessageBox::Save;
    road->delete_selected();
    const AskRequest* box = host.box(tr("removable_warning_title"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text.contains("(?)")) << "drives are not named here";
    EXPECT_EQ(host.count("confirm:quarantine"), 1);
    EXPECT_FALSE(present(going));
    ASSERT_EQ(host.undo_stacks().undo_stack().size(), 1u);
    const DeleteBatch& batch = *host.undo_stacks().undo_stack().back();
    ASSERT_EQ(batch.size(), 1);
    ASSERT_TRUE(batch[0].destination.has_value());
    EXPECT_TRUE(batch[0].destination->startsWith(plx_const::QUARANTINE_DIR()));
    EXPECT_EQ(plx_test::bytes_of(*batch[0].destination), QByteArray("usb/b.jpg"));
}

TEST_F(Road, CopyAndZipLeaveTheRoadRemovingNothing) {
    for (const char* verb : {"copy", "zip"}) {
        SCOPED_TRACE(verb);
        make_sets({{QString("%1/a.jpg").arg(verb), QString("%1/b.jpg").arg(verb)}});
        mark(0, 1);
        ConfirmAnswer answer;
        answer.accepted = true;
        answer.kind = verb;
        answer.dest = tree.mkdir(QString("%1-out").arg(verb));
        // The kind chosen in the confirmation, not a setting, turns the removal into a copy or a
        // zip.
        host.confirm = answer;
        road->delete_selected();
        // The last number is the count of files handed over: one was marked.
        EXPECT_EQ(host.count(QString("save_out:%1:1").arg(verb)), 1);
        EXPECT_TRUE(present(path(0, 1)));
        EXPECT_FALSE(host.undo_stacks().can_undo());
    }
}

TEST_F(Road, AMoveWithoutRoomShowsTheBoxAndRemovesNothing) {
    make_sets({{"m/a.jpg", "m/b.jpg"}});
    mark(0, 1);
    // Without the confirmation the road goes straight to the room check, and no confirm call may
    // be recorded.
    host.settings.confirm_delete = false;
    host.settings.del_target = 1;
    host.settings.move_dest = tree.mkdir("elsewhere");
    same_vol = false;
    // The file holds just its own name, "m/b.jpg", which is 7 bytes and would fit. The move is
    // refused all the same, so the road asks for a margin beyond the size of the files.
    free = 1000;
    road->delete_selected();
    const AskRequest* box = host.box(tr("done_title"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text.contains(host.settings.move_dest));
    EXPECT_FALSE(box->informative.isEmpty());
    EXPECT_TRUE(present(path(0, 1)));
    // A destination on the files' own drive needs no room.
    host.asked.clear();
    // The free space is still 1000 here; only the drive has changed, and the move goes through.
    same_vol = true;
    road->delete_selected();
    EXPECT_FALSE(present(all_paths[1]));
    EXPECT_EQ(host.count("confirm:folder"), 0);
}

TEST_F(Road, WithoutADataHomeNothingGoesToTheQuarantineAndTheBoxSaysWhy) {
    make_sets({{"q/a.jpg", "q/b.jpg"}, {"q/c.jpg", "q/d.jpg"}});
    mark(0, 1);
    host.settings.confirm_delete = false;
    no_quarantine = QStringLiteral("no data folder here");
    // No bin: the quarantine would be the way.
    bin = false;
    road->delete_selected();
    const AskRequest* box = host.box(tr("dest_quarantine"));
    ASSERT_NE(box, nullptr);
    // The reason given by the seam is shown word for word.
    EXPECT_EQ(box->text, QStringLiteral("no data folder here"));
    EXPECT_TRUE(present(path(0, 1)));
    EXPECT_FALSE(QFileInfo::exists(plx_const::QUARANTINE_DIR()));
    // A bin that would delete for good offers no quarantine instead: the
    // file goes the way chosen, and nothing is asked about the drive.
    host.asked.clear();
    bin = true;
    mark(1, 1);
    risky.insert(path(1, 1));
    road->delete_selected();
    EXPECT_EQ(host.box(tr("removable_warning_title")), nullptr);
    EXPECT_EQ(host.box(tr("dest_quarantine")), nullptr);
    expect_nothing_lost();
}

TEST_F(Road, AReportOnTheStripForSkippedFilesAndASuccessToastWithUndoOtherwise) {
    make_sets({{"d/a.jpg", "d/b.jpg"}, {"d/c.jpg", "d/d.jpg"}, {"d/e.jpg", "d/f.jpg"}});
    for (int s = 0; s < 3; ++s) mark(s, 1);
    // Only the time is moved, not the content, and that is enough for the file to count as
    // changed.
    plx_test::set_mtime(path(1, 1), 1'000'000.0);   // changed since the scan
    road->delete_selected();
    EXPECT_TRUE(report().contains("changed since scan")) << report().toStdString();
    EXPECT_TRUE(host.asked.empty()) << "the report is no box";
    // Three files were marked and one was skipped, so the offer is made for 2.
    EXPECT_EQ(host.count("gather:2"), 1) << "so the gather offer may still ask";
    EXPECT_FALSE(has_toast("success", ""));
    EXPECT_TRUE(present(all_paths[3]));
    EXPECT_TRUE(in_sets(all_paths[3])) << "the changed file stays in its set";
    expect_nothing_lost();

    host.asked.clear();
    make_sets({{"s/a.jpg", "s/b.jpg"}, {"s/c.jpg", "s/d.jpg"}, {"s/e.jpg", "s/f.jpg"}});
    for (int s = 0; s < 3; ++s) mark(s, 1);
    road->delete_selected();
    EXPECT_EQ(host.box(tr("done_title")), nullptr);
    ASSERT_FALSE(host.toasts.empty());
    const plx_test::RoadToast& t = host.toasts.back();
    EXPECT_EQ(t.kind, "success");
    EXPECT_EQ(t.action, tr("undo"));
    t.fire();
    // The toast's action names the batch it belongs to, here the newest one on the stack.
    EXPECT_EQ(host.undo_target, host.undo_stacks().undo_stack().back());
    EXPECT_EQ(host.count("gather:3"), 1);
    EXPECT_FALSE(host.receipt.first.isEmpty()) << "the receipt survives the re-render";
}

TEST_F(Road, TheBinNoteComesOncePerRunAfterItsDelay) {
    make_sets({{"n/a.jpg", "n/b.jpg"}, {"n/c.jpg", "n/d.jpg"}});
    mark(0, 1);
    road->delete_selected();
    mark(0, 1);   // the second set is the first card after the re-render
    road->delete_selected();
    int notes = 0;
    // The delayed calls have not been run yet, so a note queued by either removal would still be
    // in the list.
    for (const auto& [ms, fire] : host.delayed)
        if (ms == BIN_NOTE_DELAY_MS) ++notes;
    EXPECT_EQ(notes, 1);
    host.run_delayed();
    EXPECT_TRUE(has_toast("info", tr("space_after_bin")));
}

TEST_F(Road, ACloseDuringTheRemovalStopsAfterTheCurrentFileAndThenCloses) {
    make_sets({{"q/a.jpg", "q/b.jpg"}, {"q/c.jpg", "q/d.jpg"}, {"q/e.jpg", "q/f.jpg"}});
    for (int s = 0; s < 3; ++s) mark(s, 1);
    plx_test::HookProgress progress;
    // The close comes in at tick 1. The first file goes, the other two marked ones stay, and the
    // close itself waits until the delayed calls are run.
    progress.on_tick = [&](int index) {
        if (index == 1) host.parked_close = "close";
    };
    progress.stop_at = 1;   // the window's close sets the bulk bar's cancel flag
    host.progress = &progress;
    road->delete_selected();
    EXPECT_EQ(host.count("close"), 0);
    host.run_delayed();
    EXPECT_EQ(host.count("close"), 1);
    EXPECT_FALSE(present(all_paths[1]));
    EXPECT_TRUE(present(all_paths[3]));
    EXPECT_TRUE(present(all_paths[5]));
    expect_nothing_lost();
}

TEST_F(Road, RemovingTheLastSetShowsTheAllHandledView) {
    make_sets({{"h/a.jpg", "h/b.jpg"}});
    host.cards[0]->batch = true;
    mark(0, 1);
    road->delete_selected();
    ASSERT_TRUE(host.empty_view.has_value());
    EXPECT_EQ(host.empty_view->headline, tr("all_clean"));
    EXPECT_TRUE(host.empty_view->add_folder_button);
    // The 0 says that no set is left to show.
    EXPECT_EQ(host.count("chrome:0"), 1);
    EXPECT_EQ(host.count("batch-bar-hidden"), 1);

    make_sets({{"u/a.jpg", "u/b.jpg"}});
    // Running empty in this view has its own text: the headline is 0, with a line about files
    // without a duplicate, in place of the all-handled words.
    model._review_view = QStringLiteral("unique");
    mark(0, 0);
    road->delete_selected();
    EXPECT_EQ(host.empty_view->headline, "0");
    EXPECT_EQ(host.empty_view->sub, "files with no duplicate anywhere");
}

// ---- Faults through the file actions ---------------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::function<void(Road&)> arrange;
    // Matched as a part of the report on the warnings strip, so the rest of the wording may change
    // freely.
    const char* line;   // a piece of the done box's text
};

TEST_F(Road, FaultsReportRightAndKeepEveryFileStillOnDisk) {
    const std::vector<FaultCase> cases = {
        {"denied", [](Road& t) {
             t.actions.fail_act = Act::Trash;
             // Three files are marked: the first reaches the bin, the second and third are denied,
             // which makes the 2 in the expected line.
             t.actions.fail_from = 2;
             t.actions.fail_errno = EACCES;
         }, "2 failed"},
        {"changed", [](Road& t) { plx_test::set_mtime(t.path(1, 1), 1'000'000.0); }, "changed since scan"},
        {"vanished", [](Road& t) {
             // This file really is deleted below, so it must leave the list, or
             // expect_nothing_lost would call it lost.
             t.all_paths.removeIf([](const QString& p) { return p.endsWith("d.jpg"); });
             // Deletes the file at the moment the road checks it, so the loss is met during the
             // removal and not before it.
             t.actions.before = [](Act a, const QString& p, int) {
                 if (a == Act::Status && p.endsWith("d.jpg")) QFile::remove(p);
             };
         }, "already gone before"},
        {"unlogged", [](Road& t) {
             // The files go but the log entry for them fails, which the report has to say.
             t.actions.fail_act = Act::Log;
             t.actions.fail_from = 1;
         }, "NOT recorded"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.asked.clear();
        host.toasts.clear();
        // Assigned in place, because the road keeps a pointer to this very object.
        actions = FaultyActions();
        all_paths.clear();
        make_sets({{QString("%1/a.jpg").arg(c.name), QString("%1/b.jpg").arg(c.name)},
                   {QString("%1/c.jpg").arg(c.name), QString("%1/d.jpg").arg(c.name)},
                   {QString("%1/e.jpg").arg(c.name), QString("%1/f.jpg").arg(c.name)}});
        for (int s = 0; s < 3; ++s) mark(s, 1);
        c.arrange(*this);
        road->delete_selected();
        EXPECT_TRUE(report().contains(c.line)) << report().toStdString();
        expect_nothing_lost();
        // The unmarked copies a, c and e are passed over: when the other half of a pair has gone,
        // the set leaves the results and takes its kept copy along, although that file is still on
        // disk.
        for (const QString& p : all_paths)
            if (present(p) && !p.endsWith("a.jpg") && !p.endsWith("c.jpg") && !p.endsWith("e.jpg"))
                EXPECT_TRUE(in_sets(p)) << p.toStdString() << " stayed on disk but left its set";
    }
}

// After the confirmation one box at most: the empty-folder question takes
// the turn and the gather offer waits on the strip; after a disk-full box the
// empty-folder question waits there with its action, and the strip's one
// action is not taken by the gather offer.
TEST_F(Road, OneBoxAfterTheRemovalTheOtherOffersWaitOnTheStrip) {
    // b.jpg is alone in its folder, so removing it empties e/gone. The second pair shares e/keep
    // with a.jpg, so removing d.jpg empties nothing.
    make_sets({{"e/keep/a.jpg", "e/gone/b.jpg"}, {"e/keep/c.jpg", "e/keep/d.jpg"}});
    mark(0, 1);
    host.answers[tr("remove_empty_title")] = QMessageBox::Yes;
    road->delete_selected();
    EXPECT_EQ(host.asked.size(), 1u);
    EXPECT_NE(host.box(tr("remove_empty_title")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(tree.path("e/gone")));
    EXPECT_EQ(host.count("gather-strip:1"), 1);
    EXPECT_EQ(host.count("gather:1"), 0);

    // Nothing emptied: the gather offer may ask.
    host.asked.clear();
    host.calls.clear();
    mark(0, 1);   // set 2 is now the only card
    road->delete_selected();
    EXPECT_EQ(host.count("gather:1"), 1);

    // A disk-full stop asked already.
    all_paths.clear();
    host.asked.clear();
    host.calls.clear();
    host.toasts.clear();
    // Each marked copy has a folder to itself. The first move empties f/out1, while the second
    // fails and f/out2 still holds its file, so only f/out1 may be offered and removed.
    make_sets({{"f/keep/a.jpg", "f/out1/b.jpg"}, {"f/keep/c.jpg", "f/out2/d.jpg"}});
    mark(0, 1);
    mark(1, 1);
    host.settings.del_target = 1;
    host.settings.move_dest = tree.mkdir("full");
    actions.fail_act = Act::Move;
    actions.fail_from = 2;
    actions.fail_errno = ENOSPC;
    road->delete_selected();
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].title, tr("df_title"));
    // The filter matches by part of the text, so it rules out both the question and the form on
    // the strip.
    EXPECT_EQ(host.calls.filter("gather").size(), 0);
    const plx_test::RoadToast* offer = nullptr;
    for (const auto& t : host.toasts)
        if (t.action == tr("cu_menu_empty")) offer = &t;
    ASSERT_NE(offer, nullptr) << "the empty-folder question waits on the strip";
    EXPECT_TRUE(offer->text.contains(tree.path("f/out1"))) << offer->text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tree.path("f/out1")));
    // Nothing is removed until the user takes the offer: the folder still exists just before this
    // call and is gone after it.
    offer->fire();
    EXPECT_FALSE(QFileInfo::exists(tree.path("f/out1")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("f/out2/d.jpg")));
    expect_nothing_lost();
}

TEST_F(Road, ADiskFullStopMarksThePendingAgainOrHandsTheBatchToUndo) {
    make_sets({{"f/a.jpg", "f/b.jpg"}, {"f/c.jpg", "f/d.jpg"}, {"f/e.jpg", "f/f.jpg"}});
    for (int s = 0; s < 3; ++s) mark(s, 1);
    host.settings.del_target = 1;
    host.settings.move_dest = tree.mkdir("full");
    actions.fail_act = Act::Move;
    actions.fail_from = 2;
    actions.fail_errno = ENOSPC;
    road->delete_selected();   // the box's default: leave the rest
    ASSERT_NE(host.box(tr("df_title")), nullptr);
    EXPECT_EQ(host.box(tr("done_title")), nullptr);
    EXPECT_FALSE(in_sets(all_paths[1]));
    EXPECT_TRUE(in_sets(all_paths[3]));
    // The first set left with its moved copy, so card 0 is now the pair c and d, and card 1 is e
    // and f.
    ASSERT_EQ(host.cards.size(), 2u);
    EXPECT_TRUE(host.cards[0]->file(1)->selected) << "pending files are marked again";
    EXPECT_TRUE(host.cards[1]->file(1)->selected);
    EXPECT_FALSE(host.cards[0]->file(0)->selected);
    expect_nothing_lost();

    // Put back: the whole batch goes to undo; nothing of it is applied here.
    all_paths.clear();
    make_sets({{"g/a.jpg", "g/b.jpg"}, {"g/c.jpg", "g/d.jpg"}});
    mark(0, 1);
    mark(1, 1);
    // Fresh actions start counting again, so here too the first move works and the second one
    // fails.
    actions = FaultyActions();
    actions.fail_act = Act::Move;
    actions.fail_from = 2;
    actions.fail_errno = ENOSPC;
    host.answers[tr("df_title")] = QMessageBox::Yes;
    // Kept to show that the model still holds the same list after the run: handing the batch to
    // undo must neither take sets out nor draw them again.
    const auto before = model.current_groups;
    host.calls.clear();
    road->delete_selected();
    EXPECT_EQ(host.count("undo_last"), 1);
    EXPECT_EQ(model.current_groups, before);
    EXPECT_EQ(host.count("render"), 0);
    EXPECT_TRUE(host.forgotten.contains(all_paths[3]));
}

}  // namespace

namespace {

TEST_F(Road, ALostDestinationStopsTheBatchNamesItAndSkipsTheGatherOffer) {
    make_sets({{"l/a.jpg", "l/b.jpg"}, {"l/c.jpg", "l/d.jpg"}});
    mark(0, 1);
    mark(1, 1);
    host.settings.del_target = 1;
    const QString dest = tree.mkdir("usb-dest");
    host.settings.move_dest = dest;
    // By the time d.jpg is checked, b.jpg is in the destination. The folder is renamed away as a
    // pulled drive would be, so the batch has to stop with one file moved and one in place.
    actions.before = [dest](Act a, const QString& p, int) {
        if (a == Act::Status && p.endsWith("d.jpg")) QDir().rename(dest, dest + "-unplugged");
    };
    road->delete_selected();
    // The report gives the folder's own name, not its whole path.
    EXPECT_TRUE(report().contains("(usb-dest)")) << report().toStdString();
    EXPECT_EQ(host.calls.filter("gather:").size(), 0);
    EXPECT_TRUE(in_sets(all_paths[3])) << "the file still in place stays in its set";
    expect_nothing_lost();
}

}  // namespace

// ---- The copies that stay ------------------------------------------------------------------------

namespace {

// One set of identical files, each record with the scan's digest, shown as a card.
void identical_set(Road& t, const QStringList& names, const QByteArray& bytes) {
    plx_models::PhotoList members;
    auto infos = std::make_shared<plx_models::PhotoList>();
    ResultModel::DigestList digests;
    for (const QString& n : names) {
        const QString p = t.tree.write(n, bytes);
        members.push_back(plx_test::photo_of(p));
        // The scanned list gets the same record as the set, as it would after a scan.
        infos->push_back(members.back());
        // Taken from the file just written, so it is the digest of the content at scan time; a
        // test that rewrites the file later leaves this one out of date.
        digests.emplace_back(p, *plx_const::file_md5(p));
        t.all_paths << p;
    }
    t.model.current_groups = make_set_list({plx_models::PhotoSet::plain(members)});
    t.model._dup_groups = t.model.current_groups;
    t.model.scanned_infos = infos;
    t.model.scanned_md5 = std::make_shared<const ResultModel::DigestList>(std::move(digests));
    // The cards are built last, when the sets, the scanned records and the digests are all in
    // place.
    t.host.show_sets();
}

// Each marked copy is checked against the copy that stays, not against
// another marked one that may already have gone.
TEST_F(Road, TwoOfThreeIdenticalCopiesGoAgainstTheOneThatStays) {
    const QByteArray bytes = plx_test::patterned_bytes(300'000);
    identical_set(*this, {"t/a.jpg", "t/b.jpg", "t/c.jpg"}, bytes);
    mark(0, 1);
    mark(0, 2);
    road->delete_selected();
    EXPECT_EQ(host.box(tr("done_title")), nullptr);
    EXPECT_FALSE(present(all_paths[1]));
    EXPECT_FALSE(present(all_paths[2]));
    // These files do not contain their own names, so the copy that stays and the two in the bin
    // are compared byte by byte.
    EXPECT_EQ(plx_test::bytes_of(all_paths[0]), bytes);
    EXPECT_EQ(plx_test::bytes_of(sandbox.trash() + "/files/b.jpg"), bytes);
    EXPECT_EQ(plx_test::bytes_of(sandbox.trash() + "/files/c.jpg"), bytes);
}

// The copy that stays was rewritten after the scan: the marked one is now
// the last of its content and stays, and the report says why.
TEST_F(Road, AMarkedCopyStaysWhenTheKeptOneNoLongerHoldsItsContent) {
    const QByteArray bytes = plx_test::patterned_bytes(300'000);
    identical_set(*this, {"r/a.jpg", "r/b.jpg"}, bytes);
    mark(0, 1);
    // Written after the digests were taken, so a.jpg still counts as identical in the results but
    // no longer is on disk.
    tree.write("r/a.jpg", "rewritten since the scan");
    road->delete_selected();
    EXPECT_TRUE(report().contains("no kept copy with the same content")) << report().toStdString();
    EXPECT_EQ(plx_test::bytes_of(all_paths[1]), bytes);
    // A copy that was held back must remain in its set, so the user can still see it and decide.
    EXPECT_TRUE(in_sets(all_paths[1]));
}

}  // namespace
