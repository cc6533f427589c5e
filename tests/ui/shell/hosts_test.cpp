// What the window answers through its host interfaces.

#include "shell_fixture.h"

#include "support/temp_tree.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/toast.h"
#include "ui/services/path_keys.h"
#include "ui/theme/live_palette.h"
#include "ui/windows/resource_monitor.h"

#include <QAbstractButton>
#include <QStackedWidget>
#include <QThread>

#include <QLabel>
#include <QPushButton>
#include <QLayout>

using plx_test::ShellTest;
using plx_test::TempTree;

// Builds a real main window for each case and checks what it answers as a host: path protection,
// saving settings, lookup from a child widget, panel width, theme, busy state, toasts and the
// resource monitor. The tests write the window's public state directly or call its methods, then
// compare the answers with the widgets or the saved config. Order matters in two places: settings
// are written before the window is built, and the protected-file key cache is reset after its list
// changes.
TEST_F(ShellTest, ProtectionCoversFilesBelowProtectedFoldersAndProtectedFiles) {
    TempTree tree;
    const QString kept = tree.write("kept/a.jpg");
    const QString nested = tree.write("kept/deeper/b.jpg");
    const QString single = tree.write("loose/one.jpg");
    const QString other = tree.write("loose/two.jpg");
    const QString neighbour = tree.write("kept2/c.jpg");   // shares the folder's name as a prefix
    const auto w = window();
    // The empty entry in each list must protect nothing. If an empty folder counted as a prefix of
    // every path, the two rows expected to be unprotected would fail.
    w->lists.protected_dirs = {QString(), tree.path("kept")};
    w->lists.protected_files = {QString(), single};
    w->lists._prot_file_keys.reset();
    struct Row {
        QString path;
        bool is_protected;
    };
    const Row rows[] = {{kept, true}, {nested, true}, {single, true}, {other, false}, {neighbour, false}};
    for (const Row& r : rows) EXPECT_EQ(w->_path_is_protected(r.path), r.is_protected) << r.path.toStdString();

    w->lists.protected_files.clear();   // a stale cache is the caller's to reset
    w->lists._prot_file_keys.reset();
    EXPECT_FALSE(w->_path_is_protected(single));
}

TEST_F(ShellTest, SavedSettingsKeepWhatTheWindowDoesNotHoldYet) {
    // The settings are on disk before the window is built, because the window takes its folders
    // from them: "/a" comes from here, and "/b", added below, must end up second.
    write_settings(R"({"theme": "light", "sidebar_default_open": false, "accent_color": "#112233",
                       "future_key": [1, 2], "folders": ["/a"]})");
    const auto w = window();
    w->lists.folders << QStringLiteral("/b");
    w->look._theme_mode = QStringLiteral("dark");
    ASSERT_TRUE(w->_save_settings());
    // The config is loaded afresh rather than read from the window, so a key lost while saving
    // shows up here.
    const plx_json::Object saved = plx_ui::load_config();
    ASSERT_TRUE(saved.contains(u"sidebar_default_open"));
    EXPECT_FALSE(saved.find(u"sidebar_default_open")->as_bool());
    EXPECT_EQ(saved.find(u"accent_color")->as_string(), QStringLiteral("#112233"));
    EXPECT_TRUE(saved.contains(u"future_key"));
    EXPECT_EQ(saved.find(u"theme")->as_string(), QStringLiteral("dark"));
    const plx_json::Array& folders = saved.find(u"folders")->as_array();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1].as_string(), QStringLiteral("/b"));
}

TEST_F(ShellTest, FeatureWidgetsFindTheWindowAsTheirHosts) {
    const auto w = window();
    // Adding the label to the central layout makes it a descendant of the window, which then owns
    // it. The lookups below start from this label and must arrive at the window.
    auto* inner = new QLabel;
    w->centralWidget()->layout()->addWidget(inner);
    // Each cast gives the address of that interface inside the window object, which may differ
    // from the window's own address, so the comparison is made per interface.
    EXPECT_EQ(&plx_ui::asker_of(inner), static_cast<plx_ui::Asker*>(w.get()));
    EXPECT_EQ(&plx_ui::picker_of(inner), static_cast<plx_ui::Picker*>(w.get()));
    EXPECT_EQ(plx_ui::host_of<plx_ui::ProtectionHost>(inner), static_cast<plx_ui::ProtectionHost*>(w.get()));
    EXPECT_EQ(plx_ui::host_of<plx_ui::SettingsHost>(inner), static_cast<plx_ui::SettingsHost*>(w.get()));
    EXPECT_EQ(plx_ui::toast_host_of(inner), static_cast<plx_ui::ToastHost*>(w.get()));
    // What the window does not offer yet it says so, rather than pretending.
    EXPECT_TRUE(w->_rerender_preserving_marks()) << "a plain full render that keeps the marks";
    EXPECT_EQ(plx_ui::host_of<plx_ui::CardsHost>(inner), static_cast<plx_ui::CardsHost*>(w.get()));
    EXPECT_TRUE(w->_open_preview(QStringLiteral("/x.jpg"))) << "the inspector (the fixture's viewers)";
    EXPECT_EQ(w->_keep_rule_key(), QStringLiteral("smart"));
    EXPECT_FALSE(w->_marking_is_automatic()) << "manual marking until the settings or the user say otherwise";
}

TEST_F(ShellTest, TheSidePanelWidthIsHeldAndTheUsersOwnIsKept) {
    const auto w = window();
    // The default font step (13 px) widens the panel's 300 px base to 325,
    // and the content may ask for a little more.
    EXPECT_GE(w->_sidebar_w(), 325);
    EXPECT_EQ(w->central.sidebar_widget->width(), w->_sidebar_w());
    struct Row {
        int asked;
        bool user;
        int width;
        std::optional<int> user_width;
    };
    // Requests are held between 200 and 760: 100 becomes 200 and 5000 becomes 760, while 420
    // passes unchanged. Only a request made as the user's is remembered, and it is the held width
    // that is kept, 760 rather than 5000.
    const Row rows[] = {{100, false, 200, std::nullopt}, {5000, true, 760, 760}, {420, true, 420, 420}};
    for (const Row& r : rows) {
        // Clearing the remembered width first means each row sees only its own request. The last
        // row leaves 420 behind for the checks after the loop.
        w->_set_sidebar_user_w(std::nullopt);
        w->_apply_sidebar_width(r.asked, r.user);
        EXPECT_EQ(w->_sidebar_w(), r.width) << r.asked;
        EXPECT_EQ(w->_sidebar_user_w(), r.user_width) << r.asked;
        EXPECT_EQ(w->central._left_stack->width(), r.width) << r.asked;
    }
    w->_fit_sidebar_width();   // the user's width stands
    EXPECT_EQ(w->_sidebar_w(), 420);
    w->_assemble_central();    // and survives a rebuild
    EXPECT_EQ(w->central.sidebar_widget->width(), 420);
}

TEST_F(ShellTest, TheThemeSwitchFlipsTheLook) {
    const auto w = window();
    QAbstractButton* btn = w->_ensure_theme_btn();
    ASSERT_NE(btn, nullptr);
    // A second call must hand back the same button, not make another switch.
    EXPECT_EQ(w->_ensure_theme_btn(), btn);
    EXPECT_EQ(btn->objectName(), QStringLiteral("ThemeSwitch"));
    btn->click();
    EXPECT_EQ(w->look._theme_mode, QStringLiteral("light"));
    // The palette behind DARK() is live: once the look is light, it answers with the light
    // background.
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::bg], plx_theme::make_light()[plx_theme::Token::bg]);
    btn->click();
    EXPECT_EQ(w->look._theme_mode, QStringLiteral("dark"));
}

TEST_F(ShellTest, BusyAnswersFollowTheWindowsStateAndItsStoresCloseAndReopen) {
    const auto w = window();
    EXPECT_FALSE(w->_scan_worker_running());
    EXPECT_FALSE(w->_busy_worker_set());
    EXPECT_FALSE(w->_result_being_taken_in());
    w->results._applying_scan_result = true;
    EXPECT_TRUE(w->_result_being_taken_in());
    // The thread is never started, since a worker that is merely set already counts as busy. The
    // window is its parent and deletes it.
    auto* pass = new QThread(w.get());
    w->scan._busy_worker = pass;
    EXPECT_TRUE(w->_busy_worker_set());
    ASSERT_NE(w->removal._pref_db, nullptr);
    w->_close_own_stores();
    // Closing the stores leaves a null pointer, so later users have to go through _pref_store(),
    // which opens the store again.
    EXPECT_EQ(w->removal._pref_db, nullptr);
    EXPECT_NE(w->_pref_store(), nullptr);   // opened again when next needed
}

TEST_F(ShellTest, InfoToastsPopOverTheShownWindowWarningsDoNot) {
    const auto w = window();
    w->show();
    w->toast(QStringLiteral("Saved"), QStringLiteral("success"));
    w->toast(QStringLiteral("Disk full"), QStringLiteral("error"));
    const auto toasts = w->findChildren<plx_ui::Toast*>();
    // Two messages were sent but one Toast exists: the error is not shown as a toast.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0]->isVisible());
}

TEST_F(ShellTest, TheResourceMonitorOpensOnceAndFollowsTheScanWorker) {
    const auto w = window();
    w->_show_resource_monitor();
    w->_show_resource_monitor();
    // The second call must reuse the open dialog, so one is found, not two.
    EXPECT_EQ(w->findChildren<plx_ui::ResourceMonitorDialog*>().size(), 1);
    ASSERT_TRUE(w->drives._res_monitor);
    EXPECT_TRUE(w->drives._res_monitor->isVisible());
    EXPECT_FALSE(w->drives._res_monitor->action_button()->isEnabled());   // no scan worker
    w->drives._res_monitor->close();
}
