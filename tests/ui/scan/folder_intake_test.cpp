// Folder intake over real temporary trees: the coverage rule, dropped and
// pasted paths with their one notice, the pickers, the setup dialog's reopen
// loop and the Pictures shortcut.

#include "folder_rig.h"

#include "core/member_key.h"
#include "i18n/i18n.h"

#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

using plx_test::FolderRig;
using plx_test::TempTree;

namespace {

// Photos/{2020,2021}, Photos/a.zip, Photos/a.jpg, Photos/b.jpg, Photos2,
// Other/b.zip, Other/c.jpg and a link Linked -> Photos.
struct Tree {
    // The folders come first, because the files go into them and the link needs its target.
    // QFile::link takes the target first and the new name second, so Linked points at Photos.
    Tree() {
        for (const char* d : {"Photos/2020", "Photos/2021", "Photos2", "Other"}) t.mkdir(QString::fromLatin1(d));
        for (const char* f : {"Photos/a.zip", "Photos/a.jpg", "Photos/b.jpg", "Other/b.zip", "Other/c.jpg"})
            t.write(QString::fromLatin1(f), "x");
        QFile::link(t.path(QStringLiteral("Photos")), t.path(QStringLiteral("Linked")));
    }
    // Turns the short names of the tables into absolute paths. "/" stays the file system root, ""
    // becomes the root of the temporary tree, and anything else is a path below that root.
    QString operator()(const char* relative) const {
        const QString r = QString::fromUtf8(relative);
        if (r == QLatin1String("/")) return QStringLiteral("/");
        return r.isEmpty() ? t.root() : t.path(r);
    }
    // Maps each name through the single form above and keeps the order, so an expected list also
    // checks the order of the entries.
    QStringList operator()(std::initializer_list<const char*> relatives) const {
        QStringList out;
        for (const char* r : relatives) out << (*this)(r);
        return out;
    }
    TempTree t;
};

// Builds the expected text of an info toast. The number goes in twice: n picks the plural form,
// and group_num(n) is the text put into the sentence.
QString added(const char* key, int n) {
    return QStringLiteral("info: ") + plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}});
}

}  // namespace

TEST(FolderIntake, TheCoverageRuleKeepsOneRootPerPlace) {
    const Tree p;
    struct Row {
        const char* name;
        std::initializer_list<const char*> listed;
        const char* add;
        std::initializer_list<const char*> after;
    };
    // In parent_replaces_children both years go, Other keeps its place and Photos is appended,
    // which gives Other, Photos. Photos2 begins with the text "Photos" but is a sibling, so a
    // plain prefix test would wrongly drop it. Archives stand outside the rule: one is listed
    // beside the folder that holds it, whichever of the two came first.
    const Row rows[] = {
        {"new_folder", {"Other"}, "Photos", {"Other", "Photos"}},
        {"listed_again", {"Photos"}, "Photos", {"Photos"}},
        {"nested_is_covered", {"Photos"}, "Photos/2020", {"Photos"}},
        {"link_to_a_listed_folder", {"Photos"}, "Linked", {"Photos"}},
        {"parent_replaces_children", {"Photos/2020", "Other", "Photos/2021"}, "Photos", {"Other", "Photos"}},
        {"name_prefix_is_not_inside", {"Photos"}, "Photos2", {"Photos", "Photos2"}},
        {"top_covers_everything", {""}, "Photos/2021", {""}},
        {"top_replaces_everything", {"Photos", "Other"}, "", {""}},
        {"file_system_root_covers", {"/"}, "Photos", {"/"}},
        {"archive_inside_listed_folder", {"Photos"}, "Photos/a.zip", {"Photos", "Photos/a.zip"}},
        {"archive_again", {"Photos/a.zip"}, "Photos/a.zip", {"Photos/a.zip"}},
        {"parent_keeps_archives", {"Photos/a.zip", "Photos/2020"}, "Photos", {"Photos/a.zip", "Photos"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FolderRig rig;
        // The starting list is set directly, so it does not pass through the rule under test.
        rig.folders = p(row.listed);
        rig.intake->_set_folder(p(row.add));
        EXPECT_EQ(rig.folders, p(row.after));
        // The widget must agree with the list in the rows where nothing was added too, and a
        // covered folder must not raise a message box.
        EXPECT_EQ(rig.w.folders_list->count(), rig.folders.size());
        EXPECT_TRUE(rig.asker.asked.empty());
    }
}

TEST(FolderIntake, UnscannablePlacesAndScansAddNothing) {
    const Tree p;
    FolderRig rig;
    // "gone" was never created and a.jpg is a plain file, so neither can be a scan root. Each
    // refusal must bring its own box, hence two below.
    rig.intake->_set_folder(p("gone"));
    rig.intake->_set_folder(p("Photos/a.jpg"));
    EXPECT_TRUE(rig.folders.isEmpty());
    ASSERT_EQ(rig.asker.asked.size(), 2u);
    EXPECT_EQ(rig.asker.asked[0].title, plx_i18n::tr("cant_scan_title"));
    EXPECT_EQ(rig.asker.asked[0].text, plx_i18n::tr("mtp_body"));
    // The body is a general text, so the refused path must not show up in it.
    EXPECT_FALSE(rig.asker.asked[0].text.contains(p("gone")));

    // The first pass sets only the host's flag and the second only the busy flag. Either one alone
    // must block an add.
    for (bool worker : {false, true}) {
        rig.host.scanning = !worker;
        rig.busy.scanning = worker;
        rig.intake->_set_folder(p("Photos"));
        EXPECT_TRUE(rig.folders.isEmpty());
    }
    // The hand-over of a second launch adds during a scan.
    rig.intake->_set_folder(p("Photos"), true, true);
    // The last pass of the loop left busy.scanning true, so this add got through while a scan
    // counted as running. Without the two extra arguments the same call added nothing.
    EXPECT_EQ(rig.folders, p({"Photos"}));
}

TEST(FolderIntake, DroppedPathsGiveExactlyOneNotice) {
    const Tree p;
    struct Row {
        const char* name;
        std::initializer_list<const char*> listed;
        QStringList dropped;
        std::initializer_list<const char*> after;
        QString notice;
    };
    // The note about replaced folders is a suffix with two leading spaces, joined to the text
    // about added folders. That is how one drop with two results still gives one notice.
    const QString replaced_two =
        QStringLiteral("  ") + plx_i18n::tr_n("t_replaced_children", 2, {{"n", plx_i18n::group_num(2)}});
    // Photos dropped alone stand for their folder, so a.jpg and b.jpg together add Photos once.
    // When a real folder is in the same drop the photo is ignored: Other/c.jpg with Photos2 adds
    // only Photos2. The null string in web_link stands for a dropped item without a local path.
    const Row rows[] = {
        {"two_photos_of_one_folder", {}, p({"Photos/a.jpg", "Photos/b.jpg"}), {"Photos"}, added("t_files_to_folder", 1)},
        {"folder_and_a_photo_elsewhere", {}, p({"Other/c.jpg", "Photos2"}), {"Photos2"}, added("t_added_folders", 1)},
        {"parent_of_two_listed", {"Photos/2020", "Photos/2021"}, p({"Photos"}), {"Photos"},
         added("t_added_folders", 1) + replaced_two},
        {"only_archives", {"Photos"}, p({"Photos/a.zip", "Other/b.zip"}), {"Photos", "Photos/a.zip", "Other/b.zip"},
         added("t_added_archives", 2)},
        {"already_listed", {"Photos"}, p({"Photos/2020"}), {"Photos"}, QStringLiteral("info: ") + plx_i18n::tr("drive_already_added")},
        {"web_link", {}, {QString()}, {}, QStringLiteral("box: ") + plx_i18n::tr("cant_scan_title")},
        {"missing_path", {}, p({"gone"}), {}, QStringLiteral("box: ") + plx_i18n::tr("cant_scan_title")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FolderRig rig;
        rig.folders = p(row.listed);
        rig.intake->_add_dropped_paths(row.dropped);
        EXPECT_EQ(rig.folders, p(row.after));
        // The whole list of notices is compared, so a second toast or box fails the row. The
        // "info: " or "box: " prefix also pins which kind of notice it was.
        EXPECT_EQ(rig.notices(), QStringList{row.notice});
    }
}

TEST(FolderIntake, DroppedFoldersGoFirstInTheRecentListEvenWhenCovered) {
    const Tree p;
    FolderRig rig;
    rig.folders = p({"Photos"});
    rig.recent = p({"Other", "Photos2"});
    // Photos already covers Photos/2020, so the scan list stays as it is, but the recent list
    // still records what the user dropped, ahead of the older entries.
    rig.intake->_add_dropped_paths(p({"Photos/2020"}));
    EXPECT_EQ(rig.recent, p({"Photos/2020", "Other", "Photos2"}));
    EXPECT_EQ(rig.folders, p({"Photos"}));
}

TEST(FolderIntake, PastedUrlsAndTypedLines) {
    const Tree p;
    struct Row {
        const char* name;
        // The row holds a function that fills the caller's object, because QMimeData is a QObject
        // and cannot be copied into a table.
        std::function<void(QMimeData&)> fill;
        QStringList paths;
    };
    const Row rows[] = {
        {"local_urls_files_too",
         [&](QMimeData& m) {
             // The web address has no local file and is left out. The photo stays in, since a list
             // of URLs is passed on without being narrowed to folders.
             m.setUrls({QUrl::fromLocalFile(p("Photos")), QUrl::fromLocalFile(p("Other/c.jpg")),
                        QUrl(QStringLiteral("https://example.com/x"))});
         },
         p({"Photos", "Other/c.jpg"})},
        {"typed_lines_quoted_and_blank",
         [&](QMimeData& m) {
             // Typed text is read line by line: outer blanks and quotes are stripped and empty
             // lines skipped. Unlike URLs, only existing folders count, so the photo and the
             // missing path both fall away. Passing all three values to one arg() call keeps a
             // percent sign in a path from being taken as a placeholder.
             m.setText(QStringLiteral("  \"%1\"  \n\n%2\n%3\n").arg(p("Photos"), p("Other/c.jpg"), p("gone")));
         },
         p({"Photos"})},
        {"urls_win_over_text",
         [&](QMimeData& m) {
             m.setText(p("Photos2"));
             m.setUrls({QUrl::fromLocalFile(p("Other"))});
         },
         p({"Other"})},
        {"nothing_usable", [](QMimeData& m) { m.setData(QStringLiteral("image/png"), "x"); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QMimeData data;
        row.fill(data);
        EXPECT_EQ(plx_ui::FolderIntake::pasted_paths(&data), row.paths);
    }
}

TEST(FolderIntake, PickedFoldersToastOnlyWhenSeveralWereAdded) {
    const Tree p;
    struct Row {
        const char* name;
        // An empty optional means the picker was cancelled, which differs from a picker that
        // returned a list.
        std::optional<QStringList> chosen;
        std::initializer_list<const char*> after;
        QStringList notices;
    };
    // The toast depends on how many folders were really added, not on how many were picked. In the
    // last row three paths are picked, but Photos covers Photos/2020 and a.jpg is no folder, so
    // one is added and nothing is shown, not even a refusal.
    const Row rows[] = {
        {"cancelled", std::nullopt, {}, {}},
        {"one", p({"Photos"}), {"Photos"}, {}},
        {"three", p({"Photos", "Photos2", "Other"}), {"Photos", "Photos2", "Other"}, {added("t_added_folders", 3)}},
        {"one_new_one_covered", p({"Photos", "Photos/2020", "Photos/a.jpg"}), {"Photos"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        plx_ui::FolderSeams seams;
        // The seam answers in place of running the dialog, which would otherwise wait for a user.
        // It has to be set before the rig is built from the seams.
        seams.run_folder_picker = [&](QFileDialog*) { return row.chosen; };
        FolderRig rig(seams);
        rig.intake->choose_folder();
        EXPECT_EQ(rig.folders, p(row.after));
        EXPECT_EQ(rig.notices(), row.notices);
    }
}

TEST(FolderIntake, TheFolderPickerIsShapedForPickingManyFolders) {
    FolderRig rig;
    std::unique_ptr<QFileDialog> dialog(rig.intake->build_folder_picker());
    EXPECT_EQ(dialog->windowTitle(), plx_i18n::tr("fd_select_scan_folder"));
    // The checks below look up child widgets by their Qt object names, and those exist only in
    // Qt's own dialog, not in the native one of the platform.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->size(), plx_ui::FOLDER_PICKER_SIZE);
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    // Columns 1 to 3 of Qt's file model are size, type and date. With them hidden, the name column
    // can stretch over the full width.
    for (int column : {1, 2, 3}) EXPECT_TRUE(tree->isColumnHidden(column)) << column;
    EXPECT_FALSE(tree->isColumnHidden(0));
    EXPECT_EQ(tree->header()->sectionResizeMode(0), QHeaderView::Stretch);
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"}) {
        auto* child = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(child) << name;
        // The dialog is never shown, so isVisible() would be false for every child. isHidden()
        // tells whether the widget itself was hidden.
        EXPECT_TRUE(child->isHidden()) << name;
    }
    auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
    ASSERT_TRUE(splitter);
    EXPECT_EQ(splitter->sizes().value(0), plx_ui::FOLDER_PICKER_PLACES_W);
    // Directory mode alone lets one folder be picked, so picking several rests on the selection
    // mode of the views. The counter keeps the loop from passing because it found no view.
    int views = 0;
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
            ++views;
            EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection) << view->objectName().toStdString();
        }
    EXPECT_GE(views, 2);
}

TEST(FolderIntake, PlacesAndStartFolder) {
    const Tree p;
    plx_ui::FolderSeams seams;
    // Only Other may become a place: Photos2 has one of its two flags off, and "gone" has both on
    // but does not exist.
    seams.volumes = [&] {
        return std::vector<plx_ui::VolumeInfo>{{p("Other"), {}, true, true, 1, 2},
                                               {p("Photos2"), {}, true, false, 1, 2},
                                               {p("gone"), {}, true, true, 1, 2}};
    };
    seams.location = [&](QStandardPaths::StandardLocation where) {
        if (where == QStandardPaths::PicturesLocation) return p("Photos");
        if (where == QStandardPaths::HomeLocation) return p("");
        if (where == QStandardPaths::DesktopLocation) return p("Other");   // already a volume
        return QString();
    };
    FolderRig rig(seams);
    QStringList places;
    for (const QUrl& url : rig.intake->_folder_picker_places()) places << url.toLocalFile();
    // Volumes come first, then Pictures, then home, which here is the tree's root. The desktop is
    // the same folder as the first volume and must not appear twice.
    EXPECT_EQ(places, p({"Other", "Photos", ""}));

    // Listed roots from the last, then the recent list: the first folder's parent.
    EXPECT_EQ(rig.intake->_folder_picker_start(), p("Photos"));
    rig.recent = p({"gone", "Photos/2021"});
    EXPECT_EQ(rig.intake->_folder_picker_start(), p("Photos"));
    // The last root is an archive and is passed over, so Photos/2020 decides and its parent Photos
    // is the start. Had the recent Photos2 been asked first, the tree's root would have come out.
    rig.folders = p({"Photos/2020", "Other/b.zip"});
    rig.recent = p({"Photos2"});
    EXPECT_EQ(rig.intake->_folder_picker_start(), p("Photos"));
    rig.folders = p({"Photos2"});
    EXPECT_EQ(rig.intake->_folder_picker_start(), p(""));
}

TEST(FolderIntake, ArchivesArePickedThroughTheFilterOfTheArchiveKinds) {
    // The patterns come out sorted, whatever order the endings are given in, so the filter text is
    // stable.
    EXPECT_EQ(plx_ui::archive_filter(QStringLiteral("In archives"), {".zip", ".7z", ".tbz2", ".tar"}),
              QStringLiteral("In archives (*.7z *.tar *.tbz2 *.zip)"));
    const QString filter = plx_ui::archive_filter(plx_i18n::tr("scan_in_archives"), plx_const::ARCHIVE_EXTS().items());
    for (const QString& ext : plx_const::ARCHIVE_EXTS().items()) EXPECT_TRUE(filter.contains(QLatin1Char('*') + ext));

    const Tree p;
    FolderRig rig;
    rig.folders = p({"Photos"});
    // The fake picker hands back several paths as one string joined by line breaks. The photo
    // among them is no archive, so two of the three are added and counted.
    rig.picker.answers.push_back(p({"Photos/a.zip", "Other/b.zip", "Other/c.jpg"}).join(QLatin1Char('\n')));
    rig.intake->choose_archives();
    EXPECT_EQ(rig.picker.asked, QStringList{QStringLiteral("open many: ") + plx_i18n::tr("fd_select_archives")});
    EXPECT_EQ(rig.folders, p({"Photos", "Photos/a.zip", "Other/b.zip"}));
    EXPECT_EQ(rig.notices(), QStringList{added("t_added_archives", 2)});
}

TEST(FolderIntake, TheSetupDialogReopensWhereItAskedAndTheScrimFollowsTheScan) {
    FolderRig rig;
    int runs = 0;
    // The function runs in place of each dialog, and runs counts dialogs, not calls of
    // open_scan_setup(). The second call shows dialogs two and three.
    rig.on_dialog = [&](QDialog*) {
        // The second dialog asks once to be rebuilt at section 5.
        if (++runs == 2) rig.intake->_setup_reopen = 5;
        return runs == 3 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    EXPECT_EQ(rig.intake->open_scan_setup(), QDialog::Rejected);
    EXPECT_EQ(rig.intake->open_scan_setup(), QDialog::Accepted);
    // The first call gives on, dialog, off. The second gives on, dialog, dialog at 5, off: the
    // scrim stays up between the two dialogs, and only the result of the last one is returned.
    EXPECT_EQ(rig.host.calls, QStringList({"scrim on", "setup at -", "scrim off", "scrim on", "setup at -",
                                            "setup at 5", "scrim off"}));
    // The section must be cleared once used, or the next plain opening would start at 5 again.
    EXPECT_FALSE(rig.intake->_setup_open_at);

    // A scan started from the dialog keeps the scrim.
    rig.host.calls.clear();
    rig.on_dialog = [&](QDialog*) {
        // Sets the flag while the dialog is still running, as a scan started from it would, so the
        // check after the dialog sees a scan.
        rig.host.scanning = true;
        return int(QDialog::Accepted);
    };
    rig.intake->open_scan_setup();
    EXPECT_EQ(rig.host.calls, QStringList({"scrim on", "setup at -"}));

    // While scanning: nothing opens; the shrink routes say why.
    rig.host.calls.clear();
    // No value means that no dialog ran at all, which a caller can tell apart from a rejected one.
    // The flag is still set from the dialog above.
    EXPECT_EQ(rig.intake->open_scan_setup(), std::nullopt);
    rig.intake->_open_shrink_routes();
    EXPECT_TRUE(rig.host.calls.isEmpty());
    // Only one warning is expected for the two calls, so open_scan_setup() itself must refuse
    // silently.
    EXPECT_EQ(rig.notices(), QStringList{QStringLiteral("warning: ") + plx_i18n::tr("shrink_after_scan")});
    rig.host.scanning = false;
    rig.on_dialog = {};
    rig.intake->_open_shrink_routes();
    EXPECT_EQ(rig.host.calls, QStringList({"scrim on", "setup at 3", "scrim off"}));
}

TEST(FolderIntake, ThePicturesShortcutAddsAndScans) {
    const Tree p;
    QString pictures;
    plx_ui::FolderSeams seams;
    // The seam reads the variable by reference, so the location can change below without a new
    // rig.
    seams.location = [&](QStandardPaths::StandardLocation) { return pictures; };
    FolderRig rig(seams);
    rig.folders = p({"Other"});

    pictures = p("gone");
    rig.intake->_scan_my_pictures();
    // A missing Pictures folder must stop before both steps: there is a warning, but no scan of
    // the folder that was already listed.
    EXPECT_EQ(rig.notices(), QStringList{QStringLiteral("warning: ") + plx_i18n::tr("empty_no_pictures")});
    EXPECT_TRUE(rig.host.calls.isEmpty());

    pictures = p("Photos");
    rig.intake->_scan_my_pictures();
    EXPECT_EQ(rig.folders, p({"Other", "Photos"}));
    EXPECT_EQ(rig.host.calls, QStringList{"start_scan"});
}

TEST(FolderIntake, DropsAndPasteWaitForScansAndRemovals) {
    const Tree p;
    FolderRig rig;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(p("Photos"))});
    // Exactly one flag is set in each pass, so each of the three states must block on its own.
    for (int state : {0, 1, 2}) {
        rig.host.scanning = state == 0;
        rig.busy.scanning = state == 1;
        rig.busy.removing = state == 2;
        // The event only points to the mime data and does not own it, so data is declared outside
        // the loop and outlives every event.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        rig.intake->dropEvent(&drop);
        rig.intake->_paste_folders();
        EXPECT_TRUE(rig.folders.isEmpty()) << state;
        // Here the refusal is silent: neither a toast nor a box may appear.
        EXPECT_TRUE(rig.notices().isEmpty()) << state;
    }
}
