// Undo and redo in the real window: copies removed through the road to the
// real freedesktop trash (HOME and XDG_DATA_HOME in the sandbox) come back
// into the results from the top bar's Undo, the footer's Undo or the
// removal toast's Undo, and Redo sends them to the bin again; copying out
// leaves a batch whose undo takes the copies back.

#include "journey_support.h"
#include "removal_window_support.h"
#include "shell_fixture.h"

#include "ui/cards/thumbnail_card.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/toast.h"
#include "ui/removal/action_chooser.h"
#include "ui/removal/removal_progress.h"
#include "ui/review/footer_bar.h"
#include "ui/review/regroup.h"
#include "ui/review/summary.h"
#include "ui/services/removal_test_support.h"
#include "ui/shell/notices.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"

#include <QLabel>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

using plx_test::ModalPlayer;
using plx_test::real_sets;
using plx_test::settle;
using plx_test::spin_until;
using plx_test::ShellTest;

namespace {

// Each test starts from a window showing two sets of two copies, on a temporary tree and a
// sandboxed trash. The tests remove something, undo it by one of the window's routes and then
// compare three things that must agree: the files on disk, the sets in the results and the enabled
// state of the buttons.
class UndoWindow : public ShellTest {
protected:
    plx_test::RemovalSandbox sandbox;
    // TearDown resets the window before the members go, so the tree and the sandbox outlive it.
    plx_test::TempTree tree;
    QStringList paths;   // set1/a, set1/b, set2/a, set2/b
    std::unique_ptr<plx_ui::MainWindow> w;

    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(sandbox.data_home());
        plx_ui::REDUCE_MOTION().set(true);
        plx_ui::MainWindowSeams s = seams();
        // The callback is dropped without being run, so nothing a toast schedules happens. A test
        // can then look for a toast or its button without racing a timer.
        s.toast_later = [](int, QObject*, std::function<void()>) {};   // toasts stay until looked at
        w = window(std::move(s));
        w->show();
        // The sets are built with the window's help and fill `paths` on the way, so the window has
        // to exist first.
        w->_apply_scan_result(real_sets(*w, tree, 2, &paths));
        settle(r());
        w->_settings_attrs()._confirm_delete = false;
    }
    void TearDown() override {
        w->close();
        w.reset();
        ShellTest::TearDown();
    }

    plx_ui::RenderController& r() { return w->render_controller(); }
    plx_ui::FooterBar* footer() { return qobject_cast<plx_ui::FooterBar*>(w->central.footer_bar); }

    // Marks the file at `path` on its card and runs the remove action.
    void remove(const QString& path) {
        bool marked = false;
        for (plx_ui::SetCardView* card : r().live_cards())
            for (plx_ui::FileCardView* f : card->file_card_views())
                if (f->record()->path == path) {
                    f->set_selected(true);
                    marked = true;
                }
        // An ASSERT leaves only the function it stands in, which must return void. If it fails
        // here the test that called remove() still carries on, so later failures may stem from
        // this one.
        ASSERT_TRUE(marked) << path.toStdString();
        w->delete_selected();
        settle(r());
        ASSERT_FALSE(QFileInfo::exists(path));
    }
    // The re-add's regroup has shown `n` sets.
    bool shows_sets(std::size_t n) {
        // Both conditions are needed: the count alone could match while a regroup is still
        // running, and an idle regroup says nothing about what it delivered. The cards are counted
        // separately after settling, because they are drawn from the results later.
        const bool ok = spin_until([&] {
            return !w->removal_bridge().undo().regroup_running() && w->results.current_groups->size() == n;
        });
        settle(r());
        return ok && r().live_cards().size() == n;
    }
    bool in_bin(const QString& path) const {
        // The lookup goes by file name alone, so a b.jpg from set1 and a b.jpg from set2 give the
        // same answer. It is meant for tests that bin one file of a given name.
        return QFileInfo::exists(sandbox.trash() + "/files/" + QFileInfo(path).fileName());
    }
    // The toasts on show and those queued behind an actionable one.
    QStringList toast_texts() const {
        QStringList out;
        for (auto* toast : w->findChildren<plx_ui::Toast*>()) out << toast->text_label()->text();
        for (const auto& entry : w->notices().book().queued()) out << entry.text;
        return out;
    }
    plx_ui::Toast* toast_with_action() const {
        // A toast on its way out is still a child of the window, so it has to be skipped or a test
        // would click a button that is about to vanish. With several candidates the first child
        // found wins.
        for (auto* toast : w->findChildren<plx_ui::Toast*>())
            if (toast->_has_action() && !toast->_dying()) return toast;
        return nullptr;
    }
    // The pair reads undo first, redo second: (true, false) means there is something to undo and
    // nothing to redo.
    std::pair<bool, bool> buttons() const { return {w->top.undo_btn->isEnabled(), w->top.redo_btn->isEnabled()}; }
};

// Renames that each take `ms` (a slow disk: a USB stick, a network share).
class SlowRenames final : public plx_ui::RemovalSystem {
public:
    explicit SlowRenames(int ms) : ms_(ms) {}
    plx_ui::FileResult rename_no_replace(const QString& from, const QString& to) override {
        // The wait blocks the calling thread and the real rename follows, so the outcome is that
        // of a fast disk and only the timing differs.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
        return RemovalSystem::rename_no_replace(from, to);
    }

private:
    int ms_;
    // The override lasts as long as this object: renames are slow from its construction to the end
    // of its scope. Declared last, it is installed once `ms_` is set and lifted first on
    // destruction.
    plx_platform::Seam<plx_ui::RemovalSystem>::ScopedOverride scope_{this};
};

// Shows `n` sets in the window, marks the extra copy of each and removes
// them; answers the paths that went.
QStringList remove_extras(plx_ui::MainWindow& w, plx_test::TempTree& tree, int n) {
    QStringList all;
    w._apply_scan_result(real_sets(w, tree, n, &all));
    settle(w.render_controller());
    w.select_all_extras();
    w.delete_selected();
    settle(w.render_controller());
    QStringList going;
    // The answer is read from the disk and not from the marks, so it lists what really went. With
    // 30 sets of two, 60 paths are checked and 30 should be missing.
    for (const QString& p : all)
        if (!QFileInfo::exists(p)) going << p;
    return going;
}

int present_count(const QStringList& paths) {
    return int(std::count_if(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); }));
}

bool any_contains(const QStringList& texts, const QString& part) {
    // Part of the text is enough, so a test does not depend on the rest of the wording. An empty
    // list gives false.
    return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); });
}

TEST_F(UndoWindow, TheTopBarsUndoBringsTheBinnedCopyBackIntoTheResultsAndRedoSendsItAgain) {
    EXPECT_EQ(buttons(), std::make_pair(false, false));
    remove(paths[1]);
    EXPECT_TRUE(in_bin(paths[1]));
    // Set1 is down to one copy, which is no longer a set, so only set2 remains.
    ASSERT_EQ(w->results.current_groups->size(), 1u);
    EXPECT_EQ(buttons(), std::make_pair(true, false));
    EXPECT_FALSE(footer()->foot_undo_btn->isHidden());

    w->top.undo_btn->click();
    // The file is back as soon as the click returns, and is checked without waiting. The results
    // follow later through a regroup, which is why shows_sets() has to wait for them.
    EXPECT_TRUE(QFileInfo::exists(paths[1]));
    EXPECT_FALSE(in_bin(paths[1]));
    // The freedesktop trash keeps a small info file beside each binned file. A restore that left
    // it behind would leave an entry for a file that is no longer there.
    EXPECT_TRUE(QDir(sandbox.trash() + "/info").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(buttons(), std::make_pair(false, true));
    EXPECT_TRUE(footer()->foot_undo_btn->isHidden());   // the receipt went with the batch
    EXPECT_TRUE(w->results._removed_paths.isEmpty());
    ASSERT_TRUE(shows_sets(2));
    // Two sets of two make four: the restored copy is listed again, and listed once.
    EXPECT_EQ(w->results.scanned_infos->size(), 4u);
    EXPECT_TRUE(any_contains(toast_texts(), "Restored 1 photo")) << toast_texts().join('|').toStdString();
    EXPECT_TRUE(any_contains(toast_texts(), "back in the results"));

    w->top.redo_btn->click();
    // Redo takes a copy out of the results as a removal does, so settling the view is enough here
    // and no regroup is awaited.
    settle(r());
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_TRUE(in_bin(paths[1]));
    EXPECT_EQ(buttons(), std::make_pair(true, false));
    ASSERT_EQ(w->results.current_groups->size(), 1u);
    EXPECT_EQ(r().live_cards().size(), 1u);
    EXPECT_TRUE(any_contains(toast_texts(), "Re-removed 1 photo"));

    // Redone batches are undone again; the last set comes back too.
    w->undo_last();
    EXPECT_TRUE(QFileInfo::exists(paths[1]));
    EXPECT_TRUE(shows_sets(2));
}

TEST_F(UndoWindow, AStaleToastUndoDoesNothingAndTheFooterUndoesTheNewestRemoval) {
    remove(paths[1]);
    // The guarded pointer turns null if the toast is deleted during the second removal, so the
    // check below fails cleanly instead of reading freed memory.
    QPointer<plx_ui::Toast> first = toast_with_action();
    ASSERT_TRUE(first);
    remove(paths[3]);   // the first toast's batch is no longer the newest
    ASSERT_TRUE(first && first->action_button());

    first->action_button()->click();
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_FALSE(QFileInfo::exists(paths[3]));
    // Both sets have lost a copy and neither has two left, so the results are empty. The click on
    // the older toast must not change that, nor undo the newer batch in its place.
    EXPECT_TRUE(w->results.current_groups->empty());

    ASSERT_FALSE(footer()->foot_undo_btn->isHidden());
    footer()->foot_undo_btn->click();
    EXPECT_TRUE(QFileInfo::exists(paths[3]));
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    ASSERT_TRUE(shows_sets(1));
    QStringList shown;
    for (const auto& m : w->results.current_groups->front()->members) shown << m->path;
    shown.sort();
    // The paths are sorted first because the order of members within the set is not what is being
    // tested.
    EXPECT_EQ(shown, (QStringList{paths[2], paths[3]}));
    // The undone batch for `paths[3]` can be redone, while the batch for `paths[1]` still waits on
    // the undo side.
    EXPECT_EQ(buttons(), std::make_pair(true, true));   // one removal left to undo
}

TEST_F(UndoWindow, TheRemovalToastsUndoBringsItsCopyBack) {
    remove(paths[1]);
    plx_ui::Toast* toast = toast_with_action();
    ASSERT_TRUE(toast && toast->action_button());
    toast->action_button()->click();
    EXPECT_TRUE(QFileInfo::exists(paths[1]));
    EXPECT_TRUE(shows_sets(2));
}

TEST_F(UndoWindow, ACopyMovedToAFolderComesBackFromThereAndRedoMovesItAgain) {
    const QString dest = tree.path("moved");
    QDir().mkpath(dest);
    // The target and the destination folder are both set before the removal, which then moves the
    // file there instead of binning it.
    w->_set_del_target(1);
    w->lists.move_dest = dest;
    remove(paths[1]);
    const QString moved = dest + "/b.jpg";
    ASSERT_TRUE(QFileInfo::exists(moved));

    w->top.undo_btn->click();
    EXPECT_TRUE(QFileInfo::exists(paths[1]));
    EXPECT_FALSE(QFileInfo::exists(moved));
    ASSERT_TRUE(shows_sets(2));

    w->top.redo_btn->click();
    settle(r());
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_EQ(w->results.current_groups->size(), 1u);
}

TEST_F(UndoWindow, TheFileCardShowsANewNameAtOnceAndItsOldOneAfterTheUndo) {
    // Cards are looked up by the record's current path each time, because a rename changes that
    // path and a card held from before may no longer be the one shown. The answer is null when no
    // card has the path or the card is of another kind.
    const auto card_of = [&](const QString& path) -> plx_ui::ThumbnailCard* {
        for (plx_ui::SetCardView* card : r().live_cards())
            for (plx_ui::FileCardView* f : card->file_card_views())
                if (f->record()->path == path) return dynamic_cast<plx_ui::ThumbnailCard*>(f);
        return nullptr;
    };
    plx_ui::ThumbnailCard* card = card_of(paths[1]);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->name_label->text(), "b.jpg");
    card->set_selected(true);
    w->removal_bridge().renamer().rename_selected();
    // The suffix goes between the stem and the extension: b.jpg becomes b (copy 1).jpg.
    const QString renamed = tree.path("lib/set1/b (copy 1).jpg");
    ASSERT_TRUE(QFileInfo::exists(renamed));
    card = card_of(renamed);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name_label->text(), "b (copy 1).jpg");
    EXPECT_EQ(card->name_label->toolTip(), renamed);

    w->undo_last();
    ASSERT_TRUE(QFileInfo::exists(paths[1]));
    card = card_of(paths[1]);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name_label->text(), "b.jpg");
    EXPECT_EQ(card->name_label->toolTip(), paths[1]);
}

TEST_F(UndoWindow, ClearingTheResultsStopsTheReaddsRegroupAndItsSetsNeverArrive) {
    remove(paths[1]);
    w->undo_last();
    ASSERT_TRUE(QFileInfo::exists(paths[1]));
    // No events have run since the undo, so the regroup's result cannot have been delivered yet.
    // The guarded pointer lets the test see when the thread object is gone.
    QPointer<QThread> regroup = w->refine_bridge().regroup().regroup_worker.data();
    ASSERT_TRUE(regroup);
    w->_clear_results();
    EXPECT_FALSE(w->refine_bridge().regroup().regroup_worker);
    spin_until([&] { return !regroup; });   // ended and disposed of
    // A result the worker had already posted would arrive now, so the events are run before the
    // sets are counted.
    QCoreApplication::processEvents();
    // One set was left after the removal and the regroup would have made it two. A count of one
    // shows that its sets did not land.
    EXPECT_EQ(w->results.current_groups->size(), 1u);
}

TEST_F(UndoWindow, ACopyOutIsOneBatchWhoseUndoSendsTheCopiesToTheBin) {
    const QString out = tree.path("out");
    QDir().mkpath(out);
    w->removal_bridge()._save_out({plx_ui::road_item(w->results.current_groups->front()->members[0])}, "copy", out);
    const QString copy = out + "/a.jpg";
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(buttons(), std::make_pair(true, false));
    EXPECT_TRUE(any_contains(toast_texts(), "Saved 1 photo"));

    w->top.undo_btn->click();
    EXPECT_FALSE(QFileInfo::exists(copy));
    // Undoing a copy does not erase it for good: the new file goes to the bin, where the user can
    // still find it.
    EXPECT_TRUE(in_bin(copy));
    EXPECT_TRUE(QFileInfo::exists(paths[0]));   // the original stays
    EXPECT_EQ(buttons(), std::make_pair(false, true));
    // Neither the copying nor its undo touches the scanned files, so both sets stay.
    EXPECT_EQ(w->results.current_groups->size(), 2u);
}

TEST_F(UndoWindow, TheFootersChooserCopiesAMarkedSingleOutAsOneUndoableBatch) {
    const QString single = tree.write("lib/solo.jpg", "alone");
    // The list is copied, extended and swapped in as a whole, so a holder of the old list sees no
    // change. The size of 5 matches the five bytes of "alone".
    auto infos = std::make_shared<plx_models::PhotoList>(*w->results.scanned_infos);
    infos->push_back(plx_models::make_photo({.path = single, .size = 5}));   // in no set
    w->results.scanned_infos = std::move(infos);
    // A file in no set has no card among the sets to click, so it is marked by path.
    w->results._marks_all.insert(single);
    const QString out = tree.path("out");
    QDir().mkpath(out);
    bool chosen = false;
    // The footer action blocks in the dialog's own event loop, so the answer must be queued before
    // the call. It runs inside that loop, while the locals it captures are still alive. If no
    // dialog is found, `chosen` stays false and the test fails below.
    QTimer::singleShot(0, w.get(), [&] {
        auto* dialog = w->findChild<plx_ui::ActionChooserDialog*>();
        if (!dialog) return;
        chosen = dialog->checked_verb() == "move";   // the singles' preset
        dialog->dest = out;
        dialog->verb = "copy";
        dialog->accept();
    });

    w->summary()._run_footer_action();
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(QFileInfo::exists(out + "/solo.jpg"));
    EXPECT_TRUE(QFileInfo::exists(single));
    EXPECT_EQ(buttons(), std::make_pair(true, false));
    w->undo_last();
    EXPECT_FALSE(QFileInfo::exists(out + "/solo.jpg"));
    EXPECT_TRUE(QFileInfo::exists(single));
}

}  // namespace

namespace {

// After a removal the top bar's Undo and the footer's Undo stand; after the
// undo the set is back and Redo stands.
TEST_F(UndoWindow, AnUndoOnASlowDiskShowsItsProgressAndCancelKeepsWhatIsLeftUndoable) {
    const QStringList going = remove_extras(*w, tree, 30);
    ASSERT_EQ(going.size(), 30);
    ASSERT_EQ(present_count(going), 0);
    // The dialog's wait of 400 ms is the removal's; here it shows at once.
    w->removal_bridge().progress_display().set_show_after_ms(0);
    // Made after the removal, so only the undos are slowed: 30 files at 20 ms each take at least
    // 600 ms, time enough for the player to see the dialog and cancel.
    const SlowRenames slow(20);

    ModalPlayer player;
    QString title;
    bool modal = false, bar_held = false, cancelled = false;
    int cancelled_at = -1;
    player.on([&](QWidget* top) {
        auto* p = qobject_cast<QProgressDialog*>(top);
        if (!p) return ModalPlayer::Take::NotMine;
        if (cancelled) return ModalPlayer::Take::Done;   // the second undo runs to its end
        // Waiting for 8 of 30 makes sure that some files are back and others are not when Cancel
        // is pressed. A cancel at either end would not show the batch being split.
        if (p->value() < 8) return ModalPlayer::Take::Again;
        title = p->windowTitle();
        modal = p->windowModality() == Qt::WindowModal;
        bar_held = w->_bar_is_taken();
        cancelled_at = p->value();
        cancelled = true;
        p->findChild<QPushButton*>()->click();
        return ModalPlayer::Take::Done;
    });
    // The window's events run while the files come back: this player polls
    // on a timer, so it only ever sees the dialog when they do.
    w->top.undo_btn->click();
    EXPECT_EQ(title, QStringLiteral("Putting files back…"));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(bar_held) << "the side panel's bar counts the undo too";
    ASSERT_GE(cancelled_at, 8);
    const int back = present_count(going);
    EXPECT_GE(back, 8);
    EXPECT_LT(back, 30) << "Cancel stopped the undo";
    // What came back can be redone, what did not can still be undone.
    EXPECT_EQ(buttons(), std::make_pair(true, true));
    ASSERT_EQ(w->removal_bridge().undo_stacks().undo_stack().size(), 1u);
    // The batch is split at the point of cancelling: with 10 files back, one batch of 20 stays on
    // the undo stack and the 10 can be redone.
    EXPECT_EQ(w->removal_bridge().undo_stacks().undo_stack().back()->size(), 30 - back);
    // A cancelled run must release this state as a finished one does.
    EXPECT_FALSE(w->results._removal_in_progress());

    w->top.undo_btn->click();
    // The second undo takes up the rest of the batch, with renames still slow. Afterwards all 30
    // are present and nothing is left to undo.
    EXPECT_EQ(present_count(going), 30);
    EXPECT_EQ(buttons(), std::make_pair(false, true));
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
}

TEST_F(UndoWindow, AFileErasedForGoodLeavesNothingToUndo) {
    w->opts._secure_delete = true;
    remove(paths[1]);
    EXPECT_FALSE(in_bin(paths[1]));
    // The removal still succeeds, but no batch is recorded, because there is no file anywhere to
    // bring back.
    EXPECT_FALSE(w->removal_bridge().undo_stacks().can_undo());
    EXPECT_EQ(buttons(), std::make_pair(false, false));
    EXPECT_EQ(toast_with_action(), nullptr) << "no Undo on the toast either";
    // An Undo asked for anyway (a shortcut) finds nothing to do.
    w->undo_last();
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
}

// This uses the plain shell fixture because each theme needs a window of its own, started from its
// own settings. Tree, window and slow disk are therefore made anew in each round.
TEST_F(ShellTest, TheUndoProgressOverTheWindowInEachTheme) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_ui::REDUCE_MOTION().set(true);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::TempTree tree;
        // The theme is written before the window is built, so the window starts with it.
        write_settings(theme == plx_test::Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        plx_ui::MainWindowSeams s = seams();
        s.toast_later = [](int, QObject*, std::function<void()>) {};
        const auto w = window(std::move(s));
        plx_test::use_theme(theme);
        w->resize(plx_test::SNAPSHOT_SIZE);
        w->show();
        w->_settings_attrs()._confirm_delete = false;
        const QStringList going = remove_extras(*w, tree, 30);
        ASSERT_EQ(present_count(going), 0);
        w->removal_bridge().progress_display().set_show_after_ms(0);
        // 30 files at 10 ms take at least 300 ms, so the player can catch the bar at 16 or more,
        // just past the middle, before the undo ends.
        const SlowRenames slow(10);
        ModalPlayer player;
        bool shot = false;
        player.on([&](QWidget* top) {
            auto* p = qobject_cast<QProgressDialog*>(top);
            if (!p) return ModalPlayer::Take::NotMine;
            if (p->value() < 16) return ModalPlayer::Take::Again;
            // The dialog over the middle of the window, as the user sees both.
            QImage image = w->grab().toImage();
            const QImage box = p->grab().toImage();
            QPainter painter(&image);
            painter.drawImage(QPoint((image.width() - box.width()) / 2, (image.height() - box.height()) / 2), box);
            // Painting has to end before the image is saved, and the painter would otherwise stay
            // active until the lambda returns.
            painter.end();
            shot = !plx_test::save_snapshot(image, QStringLiteral("window_undo_progress"), theme).isNull();
            return ModalPlayer::Take::Done;
        });
        w->top.undo_btn->click();
        EXPECT_TRUE(shot);
        // The player only takes the picture and does not cancel, so the undo runs to its end.
        EXPECT_EQ(present_count(going), 30);
        EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
        w->close();
        clean();
    }
}

// The two pictures come from one window in sequence, and the second depends on the removal made
// for the first.
TEST_F(ShellTest, TheUndoChromeBeforeAndAfterAnUndoInEachTheme) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_ui::REDUCE_MOTION().set(true);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::TempTree tree;
        write_settings(theme == plx_test::Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        plx_ui::MainWindowSeams s = seams();
        s.toast_later = [](int, QObject*, std::function<void()>) {};
        const auto w = window(std::move(s));
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        QStringList paths;
        const plx_models::ScanResult sets = real_sets(*w, tree, 2, &paths);
        const QImage removed = plx_test::render_screen(*w, QStringLiteral("undo_after_removal"), theme,
                                                       plx_test::SNAPSHOT_SIZE, [&] {
                                                           w->_apply_scan_result(sets);
                                                           settle(r);
                                                           w->_settings_attrs()._confirm_delete = false;
                                                           // The second file of the first set is marked, so one
                                                           // copy stays and that set leaves the results.
                                                           r.live_cards()[0]->file_card_views()[1]->set_selected(true);
                                                           w->delete_selected();
                                                           settle(r);
                                                       });
        ASSERT_FALSE(removed.isNull());
        EXPECT_TRUE(w->top.undo_btn->isEnabled());
        const QImage undone = plx_test::render_screen(*w, QStringLiteral("undo_after_undo"), theme,
                                                      plx_test::SNAPSHOT_SIZE, [&] {
                                                          w->top.undo_btn->click();
                                                          // The restored set arrives through a regroup after
                                                          // the click. Without this wait the picture could be
                                                          // taken with one set still showing.
                                                          spin_until([&] { return w->results.current_groups->size() == 2; });
                                                          settle(r);
                                                      });
        ASSERT_FALSE(undone.isNull());
        EXPECT_TRUE(w->top.redo_btn->isEnabled());
        EXPECT_EQ(r.live_cards().size(), 2u);
        w->close();
        clean();
    }
}

}  // namespace
