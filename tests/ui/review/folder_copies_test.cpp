// Folder copies and redundant folders over fake set cards: which copies one
// click marks (and which it must leave), the folder totals from the scan's
// file list and the memo over them, and what the two dialogs and the
// only-here list show.

#include "render_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/review/folder_copies.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Size, dimensions and mtime are the same for each photo unless a test passes a size, so in these
// tests the path is what tells photos apart.
PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0});
}

// A plain set of the given paths.
PhotoSet set_of(std::initializer_list<const char*> paths, const QString& label = {}) {
    // A non-empty label turns the set into a related one. The tests use that for sets whose
    // members are not copies of each other: marking must pass over them, and they must yield no
    // folder pairs.
    PhotoList m;
    for (const char* p : paths) m.push_back(rec(QString::fromUtf8(p)));
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

// Stands in for the result pane and only counts refresh requests, so a test can tell one refresh
// from none or several.
class FakePane final : public FolderCopiesHost {
public:
    void _refresh_result_pane() override { ++refreshed; }
    int refreshed = 0;
};

// Wires a real controller to the fake rig. A test calls show() first, then may change cards or the
// worker, then calls the controller and reads cards, toasts or findings. Messages are compared
// word for word, which is why the constructor fixes the language to English.
class FolderCopies : public ::testing::Test {
protected:
    FolderCopies() {
        plx_i18n::set_language(QStringLiteral("en"));
        FolderCopiesHosts h;
        h.model = &rig.model;
        h.render = rig.render.get();
        h.selection = rig.selection.get();
        h.scan = &rig.scan;
        h.toasts = &rig.toasts;
        h.host = &pane;
        // Replaces the modal run of a dialog. The dialog is recorded, handed to in_dialog so the
        // test can inspect it and click its buttons, and its result is returned at once; nothing
        // blocks. A click that accepts the dialog shows up in result().
        h.run_dialog = [this](QDialog* dialog) {
            dialogs.push_back(dialog);
            if (in_dialog) in_dialog(dialog);
            return dialog->result();
        };
        fc = std::make_unique<FolderCopiesController>(std::move(h));
    }
    ~FolderCopies() override {
        // Deleting one dialog can delete another that is its child. QPointer then reads null, and
        // deleting null does nothing, so no dialog is deleted twice.
        for (const QPointer<QDialog>& d : dialogs) delete d.data();   // a list over a dialog goes with it
    }
    // Shows `sets`, builds the first page, and (unless `scanned` is given)
    // takes every member as a scanned file.
    void show(std::vector<PhotoSet> sets, std::optional<PhotoList> scanned = std::nullopt) {
        // The list must be in the model before _render_all() runs, and finish_page() must follow,
        // since file_at() and marked() see only cards that have been built.
        const SetListPtr list = make_set_list(std::move(sets));
        PhotoList infos;
        for (const auto& s : *list)
            for (const auto& p : *s) infos.push_back(p);
        // Only the worker's list takes `scanned`; the model's own list holds the set members
        // either way. This line goes through rig.scan.worker, so a test that drops the worker to
        // imitate a loaded scan must do so after show().
        rig.scan.worker->scan_infos = scanned ? *scanned : infos;
        rig.model.scanned_infos = std::make_shared<PhotoList>(infos);
        rig.model.current_groups = list;
        rig.model._dup_groups = list;
        rig.render->_render_all();
        rig.finish_page();
    }
    // Marked paths of every built card, sorted.
    QStringList marked() const {
        // Sorted so that expected lists don't depend on the order of cards or of files within a
        // card.
        QStringList out;
        for (SetCardView* c : rig.render->live_cards())
            for (FileCardView* f : c->file_card_views())
                if (f->is_selected()) out << f->record()->path;
        out.sort();
        return out;
    }
    // Returns null for a path whose card isn't built. Most callers dereference the result
    // directly, so the paths they ask for must lie on the first page. The cast holds because the
    // rig builds its file cards as FakeFileCard.
    FakeFileCard* file_at(const QString& path) const {
        for (SetCardView* c : rig.render->live_cards())
            for (FileCardView* f : c->file_card_views())
                if (f->record()->path == path) return static_cast<FakeFileCard*>(f);
        return nullptr;
    }
    // Collects the text of each child widget of type W at any depth; an empty name takes them all,
    // otherwise the object name must match.
    template <class W>
    static QStringList texts(QDialog* d, const QString& name = {}) {
        QStringList out;
        for (W* w : d->findChildren<W*>())
            if (name.isEmpty() || w->objectName() == name) out << w->text();
        return out;
    }

    // Members are destroyed in reverse order, so the controller goes before the rig and the pane,
    // to which it holds plain pointers.
    RenderRig rig;
    FakePane pane;
    std::unique_ptr<FolderCopiesController> fc;
    std::vector<QPointer<QDialog>> dialogs;
    std::function<void(QDialog*)> in_dialog;
};

TEST_F(FolderCopies, MarkingAFolderAgainstItsPartnerTicksOnlyCopiesThatLeaveACopyElsewhere) {
    show({set_of({"/A/1.jpg", "/B/1.jpg", "/C/1.jpg"}),   // spans the pair and a third folder: marked
          set_of({"/A/2a.jpg", "/A/2b.jpg"}),             // only in A
          set_of({"/A/3.jpg", "/C/3.jpg"}),               // no copy in B
          set_of({"/A/4.jpg", "/B/4.jpg"}),               // A's copy protected
          set_of({"/A/5.jpg", "/B/5.jpg"}),               // A's copy already marked
          set_of({"/A/6.jpg", "/B/6.jpg"}),               // B's copy marked: A's is the last one
          set_of({"/A/7.jpg", "/B/7.jpg"}, QStringLiteral("burst")),
          set_of({"/A/8.jpg", "/A/8b.jpg", "/B/8.jpg"})});
    // These states are set on the built cards, so they have to come after show().
    file_at("/A/4.jpg")->prot = true;
    file_at("/A/5.jpg")->selected = true;
    file_at("/B/6.jpg")->selected = true;

    // The three are /A/1, /A/8 and /A/8b. Both A files of the last set may go because /B/8 stays.
    // /A/5 was marked beforehand and so isn't counted again.
    EXPECT_EQ(fc->_mark_folder_copies(QStringLiteral("/A"), QStringLiteral("/B")), 3);
    // The two marks made by hand, /A/5 and /B/6, are still there: marking a folder adds to the
    // selection and doesn't clear it.
    EXPECT_EQ(marked(), (QStringList{"/A/1.jpg", "/A/5.jpg", "/A/8.jpg", "/A/8b.jpg", "/B/6.jpg"}));
    ASSERT_FALSE(rig.toasts.shown.isEmpty());
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("info:Marked 3 copies in A"));

    // A redundant folder's copies: every set with a member in the folder and
    // one elsewhere; never a set that lives in the folder only.
    EXPECT_EQ(fc->_mark_redundant_folder(QStringLiteral("/C/")), 2);
    // /A/1 is already marked from the call above, so /B/1 is the copy that stays in that set; in
    // the other, /A/3 stays. The trailing slash in "/C/" neither stops the match nor appears in
    // the toast.
    EXPECT_TRUE(file_at("/C/1.jpg")->is_selected());
    EXPECT_TRUE(file_at("/C/3.jpg")->is_selected());
    EXPECT_FALSE(file_at("/B/1.jpg")->is_selected());
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("info:Marked 2 copies in C."));
}

TEST_F(FolderCopies, MarkingReachesVirtualSlotsAndNamesTheSetsNotRenderedYet) {
    std::vector<PhotoSet> sets;
    for (int i = 0; i < 14; ++i)
        sets.push_back(PhotoSet::plain({rec(QStringLiteral("/A/%1.jpg").arg(i)), rec(QStringLiteral("/B/%1.jpg").arg(i))}));
    show(std::move(sets));
    // Guards the setup: without sets still waiting to be rendered, the longer toast would not be
    // tested.
    ASSERT_GT(rig.render->remaining(), 0);
    // One /B file in each of the 12 sets on the first page. The other 2 of the 14 sets have no
    // slot yet, which is what the end of the toast tells the user.
    EXPECT_EQ(fc->_mark_redundant_folder(QStringLiteral("/B")), 12);
    EXPECT_EQ(rig.toasts.shown.last(),
              QStringLiteral("info:Marked 12 copies in B.  \u00B7  some sets aren't rendered yet \u2014 "
                             "\u201CShow more sets\u201D, then repeat"));
}

TEST_F(FolderCopies, FolderTotalsDecideRedundancyAndAreCountedOncePerFileList) {
    // /big holds 10 scanned files, 6 with a copy in /other; /small holds 5,
    // all with copies.
    std::vector<PhotoSet> sets;
    PhotoList scanned;
    for (int i = 0; i < 6; ++i) {
        sets.push_back(PhotoSet::plain({rec(QStringLiteral("/big/%1.jpg").arg(i)), rec(QStringLiteral("/other/%1.jpg").arg(i))}));
        scanned.push_back(sets.back()[0]);
        scanned.push_back(sets.back()[1]);
    }
    // Four files without a copy bring /big to 10 scanned files, of which 6 are covered.
    for (int i = 6; i < 10; ++i) scanned.push_back(rec(QStringLiteral("/big/%1.jpg").arg(i)));
    for (int i = 0; i < 5; ++i) {
        sets.push_back(PhotoSet::plain({rec(QStringLiteral("/small/%1.jpg").arg(i)), rec(QStringLiteral("/other2/%1.jpg").arg(i))}));
        scanned.push_back(sets.back()[0]);
        scanned.push_back(sets.back()[1]);
    }
    show(sets, scanned);
    fc->_update_folder_copy_hint();
    EXPECT_EQ(pane.refreshed, 1);
    QStringList redundant;
    for (const auto& r : fc->_redundant_folders) redundant << r.folder;
    // Folders are looked up by name because others can qualify too: /other has 6 files, all
    // covered. /small is fully covered as well, yet with 5 files it is too small to be reported,
    // so coverage alone doesn't decide.
    EXPECT_TRUE(redundant.contains(QStringLiteral("/big")));
    EXPECT_FALSE(redundant.contains(QStringLiteral("/small")));
    // 6 covered files out of 10 scanned gives 0.6. The divisor comes from the scan's file list,
    // not from the sets, where /big would look fully covered.
    for (const auto& r : fc->_redundant_folders)
        if (r.folder == u"/big") EXPECT_DOUBLE_EQ(r.ratio, 0.6);

    // The same list and totals: taken from the memo; a new list: counted again.
    fc->_update_folder_copy_hint(false);
    EXPECT_EQ(fc->computed(), 1);
    EXPECT_EQ(pane.refreshed, 1);
    // The new list holds the very same set pointers, so only the list object differs. That is
    // enough to count again: the memo goes by the identity of the list, not by its contents.
    rig.model.current_groups = make_set_list(std::vector<SetPtr>(rig.model.current_groups->begin(), rig.model.current_groups->end()));
    fc->_update_folder_copy_hint(false);
    EXPECT_EQ(fc->computed(), 2);

    // A loaded saved scan has no file list: pairs on the shared count alone,
    // no folder redundant.
    rig.scan.worker.reset();
    fc->_update_folder_copy_hint(false);
    EXPECT_TRUE(fc->_redundant_folders.empty());
    // The pairs are /big with /other, sharing 6 sets, and /small with /other2, sharing 5. The size
    // limit that kept /small from being redundant doesn't keep it out of the pairs.
    ASSERT_EQ(fc->_folder_copies.size(), 2u);
    EXPECT_EQ(fc->_folder_copies[0].folder_a, QStringLiteral("/big"));
    EXPECT_EQ(fc->_folder_copies[0].shared, 6);
    // Without a worker there is no file list to search, so the answer is empty rather than a guess
    // from the sets.
    EXPECT_EQ(fc->_scanned_paths_in(QStringLiteral("/big")), QStringList());

    // A group-by view's labelled sets say nothing.
    rig.model.current_groups = make_set_list(std::vector<PhotoSet>{set_of({"/x/1", "/y/1"}, QStringLiteral("exif-date"))});
    fc->_update_folder_copy_hint(false);
    EXPECT_TRUE(fc->_folder_copies.empty());
}

TEST_F(FolderCopies, TheScansOwnCountIsTakenOnlyForTheListItCounted) {
    show({set_of({"/a/1", "/b/1"}), set_of({"/a/2", "/b/2"})});
    plx_workers::ScanWorker& worker = *rig.scan.worker;
    worker._count_folder_totals();
    const auto counted = worker.folder_totals().totals;
    ASSERT_TRUE(counted);
    // The worker's own totals are handed back as they are, because its list hasn't changed since
    // it counted.
    EXPECT_EQ(fc->_folder_totals(), counted);
    // A list longer than the one counted is counted here again.
    worker.scan_infos.push_back(plx_models::make_photo({.path = QStringLiteral("/a/3"), .size = 1}));
    const auto again = fc->_folder_totals();
    ASSERT_TRUE(again);
    EXPECT_NE(again, counted);
    EXPECT_EQ(again->value(QStringLiteral("/a")), 3);
}

TEST_F(FolderCopies, ALargeResultIsWorkedOutOffTheGuiThreadAndOnlyTheLatestListCounts) {
    FolderCopiesHosts h;
    h.model = &rig.model;
    h.render = rig.render.get();
    h.selection = rig.selection.get();
    h.scan = &rig.scan;
    h.toasts = &rig.toasts;
    h.host = &pane;
    // With a limit of 1 member, the 8 files shown below are enough to send the work to another
    // thread. The fixture's controller keeps the default and stays on the calling thread.
    h.off_thread_members = 1;
    FolderCopiesController large(std::move(h));
    std::vector<PhotoSet> sets;
    for (int i = 0; i < 4; ++i) sets.push_back(PhotoSet::plain({rec(QStringLiteral("/A/%1.jpg").arg(i)), rec(QStringLiteral("/B/%1.jpg").arg(i))}));
    show(sets);
    rig.scan.worker.reset();
    const SetListPtr first = rig.model.current_groups;
    large._update_folder_copy_hint(false);
    // Right after the call the work is pending and the findings are still empty; callers must wait
    // for findings_ready before reading them.
    EXPECT_TRUE(large.computing());
    EXPECT_TRUE(large._folder_copies.empty());
    // A newer list before the first answer: only its answer is taken.
    sets.push_back(PhotoSet::plain({rec("/A/x.jpg"), rec("/C/x.jpg")}));
    for (int i = 0; i < 4; ++i) sets.push_back(PhotoSet::plain({rec(QStringLiteral("/C/%1.jpg").arg(i)), rec(QStringLiteral("/D/%1.jpg").arg(i))}));
    rig.model.current_groups = make_set_list(sets);
    large._update_folder_copy_hint(false);
    QSignalSpy ready(&large, &FolderCopiesController::findings_ready);
    ASSERT_TRUE(ready.wait(10'000));
    QTest::qWait(50);   // the first list's answer, if it came later, is dropped
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(large.computing());
    // The pairs are /A with /B and /C with /D, 4 shared sets each. The first list could give only
    // /A with /B, so a size of 2 shows that the second list's answer was taken.
    EXPECT_EQ(large._folder_copies.size(), 2u);
    // The pane is refreshed once when the answer arrives, although the updates were called with
    // false.
    EXPECT_EQ(pane.refreshed, 1);
    large._update_folder_copy_hint(false);
    // Two computations were started but only the accepted answer is counted, and the repeated call
    // is served from the memo without starting another.
    EXPECT_EQ(large.computed(), 1);
    EXPECT_FALSE(large.computing());
    (void)first;
}

TEST_F(FolderCopies, TheFolderCopiesDialogListsTenPairsAndItsButtonsMarkOneSide) {
    fc->_show_folder_copies();
    // Without findings the user gets a toast and no dialog is opened.
    EXPECT_EQ(rig.toasts.shown, QStringList{"info:No folder copies detected"});
    EXPECT_TRUE(dialogs.empty());

    std::vector<PhotoSet> sets;
    for (int pair = 0; pair < 12; ++pair) {
        // The first pair's name holds characters that are special in button texts and in rich
        // text. The rest are padded to two digits, /p/a01 to /p/a11.
        const QString a = pair == 0 ? QStringLiteral("/p/R&D <2024>") : QStringLiteral("/p/a%1").arg(pair, 2, 10, QLatin1Char('0'));
        for (int i = 0; i < 4; ++i)
            sets.push_back(PhotoSet::plain({rec(QStringLiteral("%1/%2.jpg").arg(a).arg(i)),
                                            rec(QStringLiteral("/q/b%1/%2.jpg").arg(pair).arg(i))}));
    }
    show(sets);
    rig.scan.worker.reset();   // no totals: the shared count alone
    fc->_update_folder_copy_hint();
    ASSERT_EQ(fc->_folder_copies.size(), 12u);

    in_dialog = [&](QDialog* d) {
        const QStringList mini = texts<QLabel>(d, QStringLiteral("MiniLabel"));
        // Of the 12 pairs 10 are listed, the other 2 are summed up in one line, and each listed
        // pair has two buttons, one for each side: 20 in all.
        EXPECT_EQ(mini.count(QStringLiteral("4 shared sets")), 10);
        EXPECT_TRUE(mini.contains(QStringLiteral("\u2026and 2 more pairs")));
        QStringList marks;
        QPushButton* first = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text().startsWith(u"Mark copies in")) {
                marks << b->text();
                // Finds the button for the odd folder by its tooltip, where the path is escaped
                // because Qt may render a tooltip as rich text.
                if (b->toolTip() == u"/p/R&amp;D &lt;2024&gt;" || b->toolTip().contains(u"R&amp;D")) first = b;
            }
        EXPECT_EQ(marks.size(), 20);
        // A single & in a button text would be taken as a shortcut marker, so it is doubled. The
        // angle brackets stay as they are, since a button shows plain text.
        EXPECT_TRUE(marks.contains(QStringLiteral("Mark copies in \u201CR&&D <2024>\u201D")));
        // The folder label is shown literally, never as markup.
        bool literal = false;
        for (QLabel* l : d->findChildren<QLabel*>(QStringLiteral("GroupMeta")))
            if (l->text().contains(u"&lt;2024&gt;")) literal = true;
        EXPECT_TRUE(literal);
        // A failed ASSERT inside this lambda leaves only the lambda; the test body goes on after
        // the dialog returns.
        ASSERT_NE(first, nullptr);
        first->click();
    };
    fc->_show_folder_copies();
    ASSERT_EQ(dialogs.size(), 1u);
    // The click closes the dialog as accepted, and only the side named on the button is marked.
    // The pair's 4 sets come first in the list, so their cards are on the first page.
    EXPECT_EQ(dialogs[0]->result(), QDialog::Accepted);
    EXPECT_EQ(dialogs[0]->minimumWidth(), 560);
    EXPECT_TRUE(file_at(QStringLiteral("/p/R&D <2024>/0.jpg"))->is_selected());
    EXPECT_FALSE(file_at(QStringLiteral("/q/b0/0.jpg"))->is_selected());
}

TEST_F(FolderCopies, TheRedundantDialogTellsWhatIsOnlyHereAndListsIt) {
    fc->_show_redundant_folders();
    EXPECT_EQ(rig.toasts.shown, QStringList{"info:No folder is mostly duplicated elsewhere."});

    // /full: 6 files, all with copies in /mirror; /part: 8 files, 6 covered.
    std::vector<PhotoSet> sets;
    PhotoList scanned;
    for (int i = 0; i < 6; ++i) {
        // Together the two folders make 12 sets, exactly the number the first page holds in the
        // virtual slot test. More sets here would push some /full files off the page and out of
        // the count of marked files below.
        sets.push_back(PhotoSet::plain({rec(QStringLiteral("/full/%1.jpg").arg(i)), rec(QStringLiteral("/mirror/%1.jpg").arg(i))}));
        sets.push_back(PhotoSet::plain({rec(QStringLiteral("/part/%1.jpg").arg(i)), rec(QStringLiteral("/else/%1.jpg").arg(i))}));
    }
    for (const auto& s : sets)
        for (const auto& p : s) scanned.push_back(p);
    scanned.push_back(rec(QStringLiteral("/part/z-only.jpg")));
    scanned.push_back(rec(QStringLiteral("/part/a-only.jpg")));
    scanned.push_back(rec(QStringLiteral("/part/removed.jpg")));
    show(sets, scanned);
    rig.model._removed_paths.insert(QStringLiteral("/part/removed.jpg"));
    fc->_update_folder_copy_hint();
    ASSERT_GE(fc->_redundant_folders.size(), 2u);

    QStringList unique_rows;
    in_dialog = [&](QDialog* d) {
        // Clicking "Show what is only here" opens a second dialog through the same hook, so this
        // lambda is entered again while the first call is still running. The object name tells the
        // two apart.
        if (d->objectName() == u"unique_files_dialog") {
            auto* list = d->findChild<QListWidget*>();
            for (int i = 0; i < list->count(); ++i) unique_rows << list->item(i)->text();
            return;
        }
        const QStringList mini = texts<QLabel>(d, QStringLiteral("MiniLabel"));
        EXPECT_TRUE(mini.contains(QStringLiteral("Nothing here is unique \u2014 every file has a copy elsewhere")));
        EXPECT_TRUE(mini.contains(QStringLiteral("3 files exist only here")));
        // The path carries a zero-width space after the slash, which lets a long path wrap there;
        // a plain "/mirror" would not match.
        EXPECT_TRUE(mini.contains(QStringLiteral("100% already exists in /\u200Bmirror")));
        QPushButton* show_full = nullptr;
        QPushButton* show_part = nullptr;
        QPushButton* mark_full = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            const QString folder = b->property("folder").toString();
            // Any folder other than /full lands in show_part. That works because /mirror and /else
            // are fully covered and, like /full, have nothing to show.
            if (b->text() == u"Show what is only here") (folder == u"/full" ? show_full : show_part) = b;
            if (b->text() == u"Mark this folder's copies" && folder == u"/full") mark_full = b;
        }
        EXPECT_EQ(show_full, nullptr);   // nothing is only there
        ASSERT_NE(show_part, nullptr);
        show_part->click();
        ASSERT_NE(mark_full, nullptr);
        mark_full->click();
    };
    fc->_show_redundant_folders();
    // The only-here list: sorted by name, covered and removed files left out.
    EXPECT_EQ(unique_rows, (QStringList{"a-only.jpg", "z-only.jpg"}));
    // The 6 marked files are those of /full; opening the only-here list for /part marked nothing.
    EXPECT_EQ(marked().size(), 6);
    EXPECT_TRUE(file_at(QStringLiteral("/full/0.jpg"))->is_selected());
}

}  // namespace
