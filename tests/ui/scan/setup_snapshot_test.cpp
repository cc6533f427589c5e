// The scan setup dialog at its first four sections as a user sees them, at
// 1600 × 1000 in the dark and light themes. With PLX_SNAPSHOT_DIR set the
// screens are written there as setup-<section>-<theme>.png.

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/setup_controls.h"
#include "ui/scan/folder_list.h"
#include "ui/scan/folder_rig.h"
#include "ui/scan/setup_rig.h"
#include "ui/support/snapshot.h"

#include <QFrame>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using plx_test::Theme;

namespace {

// A window with three folders, a timed history, a last scan and some rules.
void fill(plx_test::FakeSetupWindow& win) {
    // The second folder has an ampersand in its name. Qt buttons and menus can read a lone
    // ampersand as a shortcut mark, so a place that forgets to double it would show up in the
    // pictures.
    win.folder_list = {QStringLiteral("/home/ana/Pictures"), QStringLiteral("/media/ana/Backup 2019 & 2020"),
                       QStringLiteral("/home/ana/Downloads")};
    // The folders must be set before this loop, since every record names them joined with " ; ".
    // Otherwise the history would belong to an empty folder list.
    for (int i = 0; i < 3; ++i)
        win.history.emplace_back(plx_test::history_record(win.folder_list.join(QStringLiteral(" ; ")), 48210, 610, false,
                                                          QStringLiteral("2026-12-09 18:40")));
    win.w.photos_cb->setChecked(true);
    win.w.videos_cb->setChecked(true);
    win.w.archives_cb->setChecked(true);
    win.skip_globs = {QStringLiteral("*/Lightroom Previews/*"), QStringLiteral("*/.thumbnails/*")};
    win.w.pattern_edit->setText(QStringLiteral("thumbs.db, *cache*"));
    win.w.minsize_edit->setText(QStringLiteral("20"));
    win.w.minsize_unit->setCurrentText(QStringLiteral("KB"));
    // These forty paths match the first skip glob. The first ten, at 4096 bytes, also fall under
    // the 20 KB minimum size set above, while the other thirty, at 90000, are over it. The 160
    // records that follow match neither glob, so the window holds 200 records in which the rules
    // catch some files and leave others.
    for (int i = 0; i < 40; ++i)
        win.records.push_back(plx_test::photo(QStringLiteral("/home/ana/Pictures/Lightroom Previews/%1.jpg").arg(i),
                                              i < 10 ? 4096 : 90000, 1600, 1200));
    for (int i = 0; i < 160; ++i)
        win.records.push_back(plx_test::photo(QStringLiteral("/home/ana/Pictures/2024/IMG_%1.jpg").arg(i), 3'000'000,
                                              4000, 3000));
}

// How the header's saved default stands.
enum class Default { none, in_use, drifted };

// Builds a new window, folder list and dialog for each picture, so nothing chosen for one section
// carries over to the next. The section is the index in the rail and in the pane stack, and the
// name goes to render_screen together with the theme. The caller must have applied the theme
// already.
QImage render(const QString& name, Theme theme, int section, Default saved = Default::none) {
    plx_test::FakeSetupWindow win;
    fill(win);
    win.big_file_bytes = 200LL * 1'048'576;
    win.secure_delete = section == 6;   // the removals pane with its warning
    win.sched = {true, QStringLiteral("weekly"), 24, 5, 600, 0};
    plx_json::Object setup;
    setup.insert(QStringLiteral("folders"), plx_json::Array{QStringLiteral("/home/ana/Pictures")});
    setup.insert(QStringLiteral("at"), 1);
    // One named setup is stored before the dialog is built, so the dialog is constructed over a
    // window that already has one.
    win.scan_setups.insert(QStringLiteral("Holiday photos"), setup);
    if (saved != Default::none) {
        // Taken from the window after its fields are filled in, so the saved default starts out as
        // the window's own settings. A call further up would store settings from before the later
        // assignments. The similarity is then set to 90 in both cases, and drifted also writes
        // skip_cloud as false, which is the one step that separates the two.
        win.scan_defaults = plx_ui::ScanSetupDialog::_defaultable_of(win._collect_settings());
        win.scan_defaults.insert(QStringLiteral("default_similarity"), 90);
        // The date is read as local time. The stored seconds therefore differ between time zones,
        // while the local day and hour they stand for stay the same.
        win.scan_defaults_at = double(QDateTime(QDate(2026, 12, 2), QTime(9, 0)).toSecsSinceEpoch());
        if (saved == Default::drifted) win.scan_defaults.insert(QStringLiteral("skip_cloud"), false);
    }
    // The real folder list over the window's folders, telling the dialog.
    plx_test::FakeFolderWindow folder_host;
    plx_test::RecordingToasts toasts;
    plx_test::RecordingAsker asker;
    plx_test::RecordingPicker picker;
    plx_test::RecordingBusyHost busy;
    plx_test::RecordingSettingsHost settings;
    QStringList recent;
    // Declared after the window and the helpers it is given, so it is destroyed before them.
    plx_ui::FolderList list({win.folder_list, recent}, win.w, {folder_host, toasts, asker, picker, busy, settings}, &win);
    // The lambda holds references to the list and the window, so it may run only while both live.
    // The list is refreshed first, then the dialog is told the new folder count. A null dialog
    // pointer gives a null cast, so a call made before there is a dialog just refreshes the list.
    win.refresh_list = [&] {
        list._refresh_folders_list();
        if (auto* d = qobject_cast<plx_ui::ScanSetupDialog*>(win.dlg.data())) d->on_folders_changed(int(win.folder_list.size()));
    };
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    // Set before the seams are handed over, so the dialog is built as on a machine without a video
    // decoder.
    seams.video_decoder = false;
    QFrame page;
    // A style sheet's # selector matches on the object name, so this bare frame takes the rules
    // written for CentralRoot.
    page.setObjectName(QStringLiteral("CentralRoot"));
    auto* column = new QVBoxLayout(&page);
    auto* dialog = new plx_ui::ScanSetupDialog(win, &win, seams);
    dialog->rail->set_index(section);
    // The size is read while the dialog is still a window of its own, after the section is chosen.
    // Giving it a parent and plain widget flags then turns it into an ordinary child, and the
    // fixed size stops the layout from stretching it over the much larger page.
    const QSize size = dialog->size();
    dialog->setParent(&page);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setFixedSize(size);
    column->addWidget(dialog, 0, Qt::AlignCenter);
    // The removals pane at its end, where the safety notice warns.
    const auto settle = [&] {
        // A scroll bar's maximum depends on the laid-out content, so the scrolling is left to a
        // callback for render_screen instead of being done here. A pane that is no scroll area
        // gives a null cast and is left alone, as are the sections other than 6.
        if (auto* scroll = qobject_cast<QScrollArea*>(dialog->panes->widget(section)); scroll && section == 6)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    };
    const QImage shot = plx_test::render_screen(page, name, theme, plx_test::SNAPSHOT_SIZE, settle);
    // A deleted child leaves its parent's list, so the page won't delete it a second time. The
    // window, the list and the helpers are all still alive at this point.
    delete dialog;
    return shot;
}

}  // namespace

TEST(SetupSnapshot, FirstFourSectionsInBothThemes) {
    plx_i18n::set_language("en");
    // The position in this array is the section index passed to render, so the names must keep the
    // order of the panes.
    const char* sections[] = {"folders", "match", "files", "skip"};
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        // Made after the theme is applied and gone at the end of the loop body, so it covers the
        // renders of one theme and not the switch between themes.
        plx_test::WarningCatcher warnings;
        for (int i = 0; i < 4; ++i) {
            const QImage shot = render(QStringLiteral("setup-%1").arg(QString::fromLatin1(sections[i])), theme, i);
            EXPECT_FALSE(shot.isNull());
        }
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
    }
    // Reached even when a check above fails, because EXPECT records the failure and carries on.
    plx_test::drop_theme();
}

TEST(SetupSnapshot, LaterSectionsAndTheSavedDefaultInBothThemes) {
    plx_i18n::set_language("en");
    const char* sections[] = {"extras", "junk", "removals", "finish", "when"};
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::WarningCatcher warnings;
        for (int i = 0; i < 5; ++i) {
            // The names start at section 4: removals is at index 2 here, so it renders section 6,
            // the one that turns on secure delete and scrolls to its end.
            const QImage shot = render(QStringLiteral("setup-%1").arg(QString::fromLatin1(sections[i])), theme, 4 + i);
            EXPECT_FALSE(shot.isNull());
        }
        // Both shots show section 0 and differ in the saved default alone, so they need names of
        // their own to keep from overwriting the folders picture.
        EXPECT_FALSE(render(QStringLiteral("setup-default-in-use"), theme, 0, Default::in_use).isNull());
        EXPECT_FALSE(render(QStringLiteral("setup-default-drifted"), theme, 0, Default::drifted).isNull());
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
    }
    plx_test::drop_theme();
}

// The setup window's sections in German, whose words run longest, and in
// Arabic, mirrored, in each theme: written as setup-<section>-<language>-<theme>.png.
TEST(SetupSnapshot, SectionsInGermanAndArabic) {
    const char* sections[] = {"folders", "match", "files", "skip", "extras", "junk", "removals", "finish", "when"};
    for (const char* language : {"de", "ar"}) {
        plx_i18n::set_language(QString::fromLatin1(language));
        // The language must be set first, because is_rtl answers for the current one. The
        // direction holds for the whole application, so it is set again for every language.
        QApplication::setLayoutDirection(plx_i18n::is_rtl() ? Qt::RightToLeft : Qt::LeftToRight);
        for (const Theme theme : {Theme::dark, Theme::light}) {
            plx_test::use_theme(theme);
            for (int i = 0; i < 9; ++i) {
                const QString name =
                    QStringLiteral("setup-%1-%2").arg(QString::fromLatin1(sections[i]), QString::fromLatin1(language));
                EXPECT_FALSE(render(name, theme, i).isNull()) << name.toStdString();
            }
        }
    }
    // Language and direction outlive the test. Without this reset, later tests in the same process
    // would run in Arabic and mirrored.
    plx_i18n::set_language("en");
    QApplication::setLayoutDirection(Qt::LeftToRight);
    plx_test::drop_theme();
}
