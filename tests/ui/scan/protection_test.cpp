// Protected folders and files over real temporary trees with symbolic links,
// and under the Windows rule (case-folded, drive roots) with its keys
// switched on: the test itself, the toggles and their toasts, the dialogs
// that change nothing unless accepted, the label and the folder-row locks.

#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/kit/host/toast_host.h"
#include "ui/scan/protection.h"
#include "ui/scan/scan_model.h"
#include "ui/services/path_keys.h"
#include "ui/support/recording_hosts.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using plx_ui::ProtectionController;

namespace {

class RecordingToasts final : public plx_ui::ToastHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        shown << kind + QStringLiteral(": ") + text;
    }
    QStringList shown;
};

// A controller over its own lists, with a dialog runner the test scripts.
struct Rig {
    // The lists, widgets and flags are handed over by reference or read through callbacks, so a
    // test can change them after this and the controller sees the change. The rule is a parameter
    // so that Windows paths can be tested on any system.
    explicit Rig(plx_ui::PathRule rule = plx_ui::host_path_rule()) {
        plx_ui::PathKeys::Setup setup;
        setup.rule = rule;
        setup.clock = [this] { return now; };
        // A fixed Windows folder stands in for the working directory, which on another system
        // would not be a Windows path.
        if (rule == plx_ui::PathRule::Windows) setup.current_folder = [] { return QStringLiteral("C:\\work"); };
        keys = std::make_unique<plx_ui::PathKeys>(setup);
        plx_ui::ProtectionSeams seams;
        seams.keys = keys.get();
        // Each title is noted before the scripted answer; without a script the dialog counts as
        // rejected.
        seams.run_dialog = [this](QDialog* d) {
            dialogs << d->windowTitle();
            return on_dialog ? on_dialog(d) : int(QDialog::Rejected);
        };
        seams.has_sets_on_show = [this] { return sets_on_show; };
        seams.refresh_rules_pane = [this] { ++rules_refreshes; };
        ctl = std::make_unique<ProtectionController>(plx_ui::ProtectionLists{dirs, files, file_keys}, widgets, toasts,
                                                     settings, results, picker, &window, std::move(seams));
    }
    QStringList dirs, files;
    std::optional<QSet<QString>> file_keys;
    plx_ui::ScanModelWidgets widgets;
    RecordingToasts toasts;
    plx_test::RecordingSettingsHost settings;
    plx_test::RecordingResultsHost results;
    plx_test::RecordingPicker picker;
    QWidget window;
    double now = 0;
    bool sets_on_show = false;
    int rules_refreshes = 0;
    QStringList dialogs;
    std::function<int(QDialog*)> on_dialog;
    // The controller gets a raw pointer to the keys, so they are declared before it and outlive
    // it.
    std::unique_ptr<plx_ui::PathKeys> keys;
    std::unique_ptr<ProtectionController> ctl;
};

// Finds a button by its role property, so the tests do not depend on its label; null if no button
// has that role.
QPushButton* dialog_button(QDialog* d, const char* role) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->property("role").toString() == QLatin1String(role)) return b;
    return nullptr;
}

// Returns the texts as displayed, so an empty list gives its caption, not zero rows.
QStringList dialog_rows(QDialog* d) {
    QStringList out;
    auto* list = d->findChild<QListWidget*>(QStringLiteral("ProtectedList"));
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

TEST(Protection, APhysicalTreeWithLinksIsJudgedByWhereFilesReallyAre) {
    plx_test::TempTree tree;
    const QString pics = tree.mkdir(QStringLiteral("Pics"));
    tree.mkdir(QStringLiteral("Pics2"));
    tree.mkdir(QStringLiteral("elsewhere"));
    // The linked rows below mean nothing without the link, so the test stops if it cannot be made.
    ASSERT_TRUE(QFile::link(pics, tree.path(QStringLiteral("elsewhere/alias"))));
    Rig rig;
    // The empty entry must cover nothing; otherwise the rows expected to be false would fail.
    rig.dirs = {QString(), pics};
    struct Row {
        const char* path;
        bool is_protected;
    };
    // None of these files exist, and neither does Pics/deep, so the verdict must come from
    // resolving the part of the path that is there.
    const Row rows[] = {
        {"Pics/x.jpg", true},
        {"Pics/deep/er/x.jpg", true},
        {"Pics2/x.jpg", false},               // a sibling whose name extends the folder's
        {"elsewhere/alias/x.jpg", true},      // reached through a link into the folder
        {"elsewhere/alias/sub/x.jpg", true},
        {"elsewhere/x.jpg", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rig.ctl->_path_is_protected(tree.path(QString::fromLatin1(r.path))), r.is_protected) << r.path;

    // A single file protected by its linked spelling covers the real one,
    // not its neighbours.
    rig.dirs.clear();
    // The empty entry is dropped, leaving one. The link leads to Pics, so the entry also covers
    // Pics/keep.jpg.
    rig.ctl->_set_protected_files({tree.path(QStringLiteral("elsewhere/alias/keep.jpg")), QString()});
    EXPECT_EQ(rig.files.size(), 1);
    EXPECT_TRUE(rig.ctl->_path_is_protected(tree.path(QStringLiteral("Pics/keep.jpg"))));
    EXPECT_FALSE(rig.ctl->_path_is_protected(tree.path(QStringLiteral("Pics/other.jpg"))));
}

TEST(Protection, UnderTheWindowsRuleCaseAndDriveRootsCompareAsTheSystemDoes) {
    Rig rig(plx_ui::PathRule::Windows);
    // The path given is that of a photo; what gets listed is the folder holding it, in its
    // original spelling.
    rig.ctl->_protect_folder_path(QStringLiteral("D:\\Pics\\A\\photo.jpg"));
    EXPECT_EQ(rig.dirs, QStringList{QStringLiteral("D:\\Pics\\A")});
    EXPECT_TRUE(rig.ctl->_path_is_protected(QStringLiteral("D:\\pics\\a\\B\\x.jpg")));
    // Forward slashes and other letter case still give the same key.
    EXPECT_TRUE(rig.ctl->_path_is_protected(QStringLiteral("d:/PICS/A/x.jpg")));
    // A2 begins with the letters of A, so a plain prefix comparison would wrongly match it.
    EXPECT_FALSE(rig.ctl->_path_is_protected(QStringLiteral("D:\\Pics\\A2\\x.jpg")));

    rig.ctl->_protect_folder_path(QStringLiteral("E:\\top.jpg"));
    // A drive root keeps its backslash, because a bare "E:" means the current folder on that drive
    // under Windows.
    EXPECT_EQ(rig.dirs.last(), QStringLiteral("E:\\"));
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("success: Protected: E:\\"));
    EXPECT_TRUE(rig.ctl->_path_is_protected(QStringLiteral("e:\\any\\where\\x.jpg")));
    EXPECT_FALSE(rig.ctl->_path_is_protected(QStringLiteral("F:\\x.jpg")));

    rig.files = {QStringLiteral("F:\\Keep\\One.JPG")};
    // The list was changed behind the controller's back, so the set of keys built from it has to
    // be dropped; the next question then builds it again.
    rig.file_keys.reset();
    EXPECT_TRUE(rig.ctl->_path_is_protected(QStringLiteral("f:\\keep\\one.jpg")));
    EXPECT_TRUE(rig.ctl->_photo_is_own_protected(QStringLiteral("F:\\KEEP\\ONE.jpg")));
    // The photo is protected, but only through its folder, and this question asks for an entry of
    // its own.
    EXPECT_FALSE(rig.ctl->_photo_is_own_protected(QStringLiteral("D:\\Pics\\A\\x.jpg")));   // only a folder covers it
}

TEST(Protection, ThePhotoToggleLeavesFolderProtectionAloneAndSavesAtOnce) {
    plx_test::TempTree tree;
    Rig rig;
    const QString folder = tree.mkdir(QStringLiteral("Pics"));
    const QString photo = tree.path(QStringLiteral("Pics/a.jpg"));
    rig.dirs = {folder};
    // An empty path returns false and changes nothing: the save count below is 1 after the next
    // toggle, not 2.
    EXPECT_FALSE(rig.ctl->_toggle_photo_protected(QString()));
    // The return value is the new state, true for protected.
    EXPECT_TRUE(rig.ctl->_toggle_photo_protected(photo));
    EXPECT_EQ(rig.files, QStringList{photo});
    EXPECT_EQ(rig.settings.saved.size(), 1u);
    EXPECT_TRUE(rig.ctl->_photo_is_own_protected(photo));
    // The same file spelled with a redundant part is the same entry.
    EXPECT_FALSE(rig.ctl->_toggle_photo_protected(folder + QStringLiteral("/./a.jpg")));
    EXPECT_TRUE(rig.files.isEmpty());
    EXPECT_EQ(rig.dirs, QStringList{folder});
    // Removing the photo's own entry does not expose it, since the folder entry still covers it.
    EXPECT_TRUE(rig.ctl->_path_is_protected(photo));
    EXPECT_EQ(rig.settings.saved.size(), 2u);
    // One call for each of the two toggles that changed something, none for the empty path.
    EXPECT_EQ(rig.results.calls.count(QStringLiteral("apply_current_mode")), 2);
}

TEST(Protection, UnprotectingAFolderLiftsEveryCoverNamedShortestFirst) {
    Rig rig(plx_ui::PathRule::Windows);
    rig.dirs = {QStringLiteral("D:\\Pics\\A"), QStringLiteral("D:\\Other"), QStringLiteral("D:\\Pics\\")};
    rig.ctl->_unprotect_folder_path(QStringLiteral("d:\\pics\\a\\photo.jpg"));
    EXPECT_EQ(rig.dirs, QStringList{QStringLiteral("D:\\Other")});
    // The toast names Pics before A although the list holds them the other way round.
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("success: No longer protected: Pics \u00B7 A"));
    EXPECT_EQ(rig.settings.saved.size(), 1u);

    rig.ctl->_unprotect_folder_path(QStringLiteral("D:\\Pics\\A\\photo.jpg"));
    // With no cover left the call only warns, and the save count stays at 1.
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("warning: This folder is not protected"));
    EXPECT_EQ(rig.settings.saved.size(), 1u);

    rig.ctl->_protect_folder_path(QStringLiteral("D:\\Other\\x.jpg"));
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("info: That folder is already protected"));
    EXPECT_EQ(rig.dirs.size(), 1);
}

TEST(Protection, ALongListOfCoversIsCutAfterEight) {
    QStringList folders;
    // Builds the deepest folder first, from /r/d1/…/d10 up to /r/d1, so the expected order can
    // only come from sorting.
    for (int depth = 10; depth >= 1; --depth) {
        QString f = QStringLiteral("/r");
        for (int i = 1; i <= depth; ++i) f += QStringLiteral("/d%1").arg(i);
        folders << f;
    }
    // Eight of the ten last names are written out and the remaining 10 - 8 = 2 are only counted.
    EXPECT_EQ(plx_ui::_folder_names_text(folders),
              QStringLiteral("d1 \u00B7 d2 \u00B7 d3 \u00B7 d4 \u00B7 d5 \u00B7 d6 \u00B7 d7 \u00B7 d8 \u00B7 \u2026and 2 more"));
    // The root has no last name, so the whole path is shown.
    EXPECT_EQ(plx_ui::_folder_names_text({QStringLiteral("/")}), QStringLiteral("/"));
}

TEST(Protection, UnprotectingAFileDropsEveryEntryOfItsKeyAndRerendersShownSets) {
    plx_test::TempTree tree;
    Rig rig;
    const QString a = tree.path(QStringLiteral("a.jpg"));
    // The first two entries are spellings of one file and share a key; b.jpg is the entry that
    // must survive.
    rig.files = {a, tree.root() + QStringLiteral("/./a.jpg"), tree.path(QStringLiteral("b.jpg"))};
    rig.sets_on_show = true;
    // A file that is not listed causes no save and no refresh of the rules pane.
    rig.ctl->_unprotect_file_path(tree.path(QStringLiteral("missing.jpg")));
    EXPECT_TRUE(rig.settings.saved.empty());
    EXPECT_EQ(rig.rules_refreshes, 0);
    rig.ctl->_unprotect_file_path(a);
    EXPECT_EQ(rig.files, QStringList{tree.path(QStringLiteral("b.jpg"))});
    ASSERT_TRUE(rig.file_keys.has_value());   // rebuilt at once
    // The new set holds only the key of b.jpg.
    EXPECT_EQ(rig.file_keys->size(), 1);
    EXPECT_EQ(rig.settings.saved.size(), 1u);
    EXPECT_EQ(rig.rules_refreshes, 1);
    // The sets are drawn again because sets_on_show is true.
    EXPECT_EQ(rig.results.calls.count(QStringLiteral("_rerender_preserving_marks(panel)")), 1);
}

TEST(Protection, AFolderRowLockLiftsEveryCoverAboveIt) {
    Rig rig(plx_ui::PathRule::Windows);
    rig.dirs = {QStringLiteral("D:\\Pics"), QStringLiteral("D:\\Pics\\A")};
    // Taking away only the row's own entry would leave it covered by D:\Pics, and the lock would
    // seem to do nothing, so both entries go.
    rig.ctl->_toggle_folder_protected(QStringLiteral("D:\\Pics\\A"));
    EXPECT_TRUE(rig.dirs.isEmpty());
    // The toast names only the row that was clicked, not the parent lifted with it.
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("success: No longer protected: A"));
    rig.ctl->_toggle_folder_protected(QStringLiteral("D:\\Pics\\A"));
    // A second click protects the row's own folder and does not bring back D:\Pics.
    EXPECT_EQ(rig.dirs, QStringList{QStringLiteral("D:\\Pics\\A")});
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("success: Protected: A"));
    // A failed save is logged and the change stays.
    rig.settings.save_succeeds = false;
    rig.ctl->_toggle_folder_protected(QStringLiteral("D:\\Pics\\A"));
    EXPECT_TRUE(rig.dirs.isEmpty());
}

TEST(Protection, TheLabelCountsFoldersOnlyAndLocksShowOnlyOnCoveredRows) {
    Rig rig(plx_ui::PathRule::Windows);
    QWidget host;
    rig.widgets.protect_btn = new QPushButton(&host);
    rig.widgets.folders_list = new QListWidget(&host);
    // Adds a row as the folder list has it, with the path under Qt::UserRole and the lock as a
    // named child of the row widget. Returns the lock, or null for a row without one.
    const auto add_row = [&](const QString& folder, bool with_lock) {
        auto* item = new QListWidgetItem(rig.widgets.folders_list);
        item->setData(Qt::UserRole, folder);
        auto* row = new QWidget();
        if (with_lock) (new QPushButton(row))->setObjectName(QStringLiteral("FolderLock"));
        rig.widgets.folders_list->setItemWidget(item, row);
        return row->findChild<QPushButton*>(QStringLiteral("FolderLock"));
    };
    QPushButton* covered = add_row(QStringLiteral("D:\\pics\\a"), true);
    QPushButton* open_row = add_row(QStringLiteral("D:\\Music"), true);
    add_row(QStringLiteral("D:\\Pics"), false);   // a row without a lock is left alone

    // A protected file is not counted in the label.
    rig.files = {QStringLiteral("D:\\Music\\x.mp3")};
    rig.ctl->_update_protect_label();
    EXPECT_EQ(rig.widgets.protect_btn->text(), QStringLiteral("  Protected: none"));
    rig.dirs = {QStringLiteral("D:\\Pics")};
    rig.ctl->_update_protect_label();
    EXPECT_EQ(rig.widgets.protect_btn->text(), QStringLiteral("  Protected: 1"));
    // The row matches through its parent D:\Pics and despite its lower case; no entry equals it.
    EXPECT_TRUE(covered->isChecked());
    EXPECT_FALSE(covered->isHidden());
    EXPECT_EQ(covered->toolTip(), QStringLiteral("Protected \u2014 nothing here is ever removed. Click to lift it."));
    EXPECT_FALSE(open_row->isChecked());
    // D:\Music holds a protected file, but that does not make the folder covered, so its lock
    // stays hidden.
    EXPECT_TRUE(open_row->isHidden());
    EXPECT_EQ(open_row->accessibleName(), QStringLiteral("Protect this folder \u2014 nothing in it will be removed."));
}

TEST(Protection, TheFoldersDialogChangesTheListOnlyWhenAccepted) {
    Rig rig(plx_ui::PathRule::Windows);
    rig.dirs = {QStringLiteral("D:\\Pics"), QStringLiteral("E:\\Keep")};
    // One answer for each of the three clicks on add; the empty one stands for a cancelled picker.
    rig.picker.answers = {QStringLiteral("D:\\Pics\\A"), QStringLiteral("D:\\"), QString()};
    QStringList rows_seen;
    const auto edit = [&](QDialog* d) {
        dialog_button(d, "add")->click();   // below a listed folder: refused
        dialog_button(d, "add")->click();   // a parent of a listed one: added beside it
        dialog_button(d, "add")->click();   // cancelled
        auto* list = d->findChild<QListWidget*>(QStringLiteral("ProtectedList"));
        list->item(1)->setSelected(true);
        dialog_button(d, "remove")->click();
        rows_seen = dialog_rows(d);
    };
    rig.on_dialog = [&](QDialog* d) {
        edit(d);
        return int(QDialog::Rejected);
    };
    rig.ctl->manage_protected();
    // The rows were edited inside the dialog, while the checks after this show the real list
    // untouched and nothing saved.
    EXPECT_EQ(rows_seen, (QStringList{QStringLiteral("D:\\Pics"), QStringLiteral("D:\\")}));
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info: That folder is already protected")});
    EXPECT_EQ(rig.dirs, (QStringList{QStringLiteral("D:\\Pics"), QStringLiteral("E:\\Keep")}));
    EXPECT_TRUE(rig.settings.saved.empty());

    // The same answers again, so that the two runs differ only in how the dialog ends.
    rig.picker.answers = {QStringLiteral("D:\\Pics\\A"), QStringLiteral("D:\\"), QString()};
    rig.on_dialog = [&](QDialog* d) {
        edit(d);
        dialog_button(d, "done")->click();
        // The dialog is never executed, so its result comes from the click on done.
        return d->result();
    };
    rig.ctl->manage_protected();
    EXPECT_EQ(rig.dirs, (QStringList{QStringLiteral("D:\\Pics"), QStringLiteral("D:\\")}));
    EXPECT_EQ(rig.settings.saved.size(), 1u);
    EXPECT_EQ(rig.picker.asked.first(), QStringLiteral("folder: Protect this folder"));
}

TEST(Protection, TheEmptyDialogShowsACaptionThatIsNeverARow) {
    Rig rig;
    rig.on_dialog = [](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("ProtectedList"));
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("none"));
        EXPECT_EQ(list->item(0)->flags() & Qt::ItemIsSelectable, Qt::ItemFlags());
        // Accepting is the hard case: the caption "none" must not be stored as a folder.
        return int(QDialog::Accepted);
    };
    rig.ctl->manage_protected();
    EXPECT_TRUE(rig.dirs.isEmpty());
}

TEST(Protection, ThePhotosDialogAddsOnlyFilesNotListedUnderAnyKey) {
    plx_test::TempTree tree;
    Rig rig;
    const QString a = tree.write(QStringLiteral("a.jpg"));
    const QString b = tree.write(QStringLiteral("b.jpg"));
    rig.files = {a};
    // A set of keys that no longer matches the list; trusting it would let a.jpg in a second time.
    rig.file_keys = QSet<QString>{QStringLiteral("stale")};
    // The answer is a list of paths split by line breaks: a.jpg in another spelling, then b.jpg
    // twice. Only one b.jpg may be added.
    rig.picker.answers = {tree.root() + QStringLiteral("/./a.jpg\n") + b + QStringLiteral("\n") + b};
    rig.on_dialog = [&](QDialog* d) {
        dialog_button(d, "add")->click();
        EXPECT_EQ(dialog_rows(d), (QStringList{a, b}));
        return int(QDialog::Accepted);
    };
    rig.ctl->manage_protected_files();
    EXPECT_EQ(rig.dialogs, QStringList{QStringLiteral("Protected photos")});
    EXPECT_EQ(rig.files, (QStringList{a, b}));
    // Accepting drops the old keys, and the next question builds them from the new list. With the
    // stale set still in place, b.jpg would not be found there.
    EXPECT_FALSE(rig.file_keys.has_value());
    EXPECT_TRUE(rig.ctl->_path_is_protected(b));
    EXPECT_EQ(rig.picker.asked.first(), QStringLiteral("open many: Choose photos to protect"));
}
