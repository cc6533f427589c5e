// The Toolbox pane against a fake of the tools: every entry of the table
// reaches its tool, rows are inert while a scan runs and without a result
// (each with its reason), links that wait for a scan are disabled, the
// quarantine summary skips its index, values count saved scans and
// options, and a label's ampersand shows. The window's own tools reach the
// real ones or say which piece is missing. Pictures idle and while a scan
// runs (dark, light).

#include "shell_fixture.h"
#include "panel_fixture.h"

#include "ui/log_capture.h"
#include "ui/shell/notices.h"
#include "core/data_home.h"
#include "ui/kit/host/toolbox_host.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/toast.h"
#include "ui/shell/panel/side_panel.h"

#include <QDir>
#include <QKeySequence>
#include <QPushButton>
#include <QTemporaryDir>

using plx_test::click;
using plx_test::file;
using plx_test::plain_set;
using plx_test::ShellTest;
using plx_test::show_sets;
using plx_test::Theme;
using plx_ui::PanelRow;
using plx_ui::SidePanel;

namespace {

// Stands in for the window's tools and does nothing but append a line to ran for each call, so a
// test can compare which tools were reached and in what order.
class FakeTools final : public plx_ui::ToolboxHost {
public:
    void _start_deep_analyze() override { ran << "_start_deep_analyze"; }
    void _find_copies_of_image() override { ran << "_find_copies_of_image"; }
    void _open_power_select() override { ran << "_open_power_select"; }
    void rename_selected() override { ran << "rename_selected"; }
    void _consolidate_keepers() override { ran << "_consolidate_keepers"; }
    // The format is part of the entry, so the three report links leave "export:html", "export:csv"
    // and "export:json" and cannot be mistaken for one another.
    void export_report(const QString& format) override { ran << "export:" + format; }
    void _save_results_action() override { ran << "_save_results_action"; }
    void _load_results_action() override { ran << "_load_results_action"; }
    void _show_history() override { ran << "_show_history"; }
    void _show_resource_monitor() override { ran << "_show_resource_monitor"; }
    void _show_cleanup_view() override { ran << "_show_cleanup_view"; }
    void _remove_empty_folders_found() override { ran << "_remove_empty_folders_found"; }
    void _show_clear_dialog() override { ran << "_show_clear_dialog"; }
    void _force_rescan_now() override { ran << "_force_rescan_now"; }
    void _restore_quarantined() override { ran << "_restore_quarantined"; }
    QStringList ran;
};

// The reasons are compared as whole English texts, so these tests depend on the interface being in
// English and on the exact wording.
const QString WAITS = QStringLiteral("A scan is running — this waits for it to finish.");
const QString NO_SCAN = QStringLiteral("Run a scan first — this works on what the scan found.");
const QString EMPTY_Q = QStringLiteral("Quarantine is empty.");

// Writes a file of the given size, making the folder if needed. ASSERT_TRUE needs a void function
// and leaves just this helper on failure, so the calling test would run on. The file is flushed
// and closed when f goes out of scope.
void put_in_quarantine(const QString& name, int bytes) {
    QDir().mkpath(plx_const::QUARANTINE_DIR());
    QFile f(plx_const::QUARANTINE_DIR() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// Each test gets a shown window whose side panel talks to the fake, with the toolbox pane already
// built and the quarantine folder removed. Tests change the window's state first and then call
// _refresh_toolbox_pane, which brings the rows up to date.
class ToolboxPaneTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The pane counts the files in this folder, so leftovers of another test would change its
        // values and reasons.
        QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
        plx_ui::REDUCE_MOTION().set(true);
        w = window();
        w->show();
        p = &w->side_panel();
        p->toolbox = &tools;
        p->_ensure_pane(QStringLiteral("toolbox"));
    }
    void TearDown() override {
        // The panel lets go of the fake before the window is destroyed. The window must be reset
        // here, because members are destroyed in reverse order and tools would otherwise go before
        // w.
        p->toolbox = nullptr;
        w.reset();
        QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
        ShellTest::TearDown();
    }
    PanelRow* row(const char* key) { return p->pn_rows.row(QString::fromLatin1(key)); }
    // A link is stored under its row and command joined by a slash, as in "tb_cache/pn_rescan".
    // The result is null when what is stored there is no push button, so callers that click it
    // check it first.
    QPushButton* link(const char* row_key, const char* command) {
        return dynamic_cast<QPushButton*>(
            p->pn_tool_links.peek(QString::fromLatin1(row_key) + "/" + QString::fromLatin1(command)));
    }

    std::unique_ptr<plx_ui::MainWindow> w;
    SidePanel* p = nullptr;
    FakeTools tools;
};

}  // namespace

TEST_F(ToolboxPaneTest, EveryEntryReachesItsTool) {
    // Rows that work on a result are inert without one and the quarantine row is inert when empty,
    // so both are provided before the refresh; otherwise some clicks would run nothing.
    show_sets(*w, {plain_set({file("/a/1.jpg", 1), file("/b/1.jpg", 1)})});
    put_in_quarantine("x.jpg", 10);
    p->_refresh_toolbox_pane();
    QStringList want;
    for (const plx_ui::ToolGroup& group : plx_ui::PN_TOOLBOX())
        for (const plx_ui::ToolRow& r : group.rows) {
            // A row with a single command runs it when its main area is clicked. A row with
            // several opens instead and offers one link for each command.
            if (r.commands.size() == 1) {
                click(row(r.key)->main_area());
            } else {
                // The row has to start closed, since the click is expected to open it.
                ASSERT_FALSE(row(r.key)->is_open()) << r.key;
                click(row(r.key)->main_area());
                EXPECT_TRUE(row(r.key)->is_open()) << r.key;
                for (const plx_ui::ToolCommand& c : r.commands) {
                    QPushButton* button = link(r.key, c.key);
                    ASSERT_TRUE(button) << r.key << " " << c.key;
                    button->click();
                }
            }
        }
    // The order is that of the toolbox table, walked group by group. The fake's fifteen methods
    // give seventeen entries because the report is exported in three formats.
    EXPECT_EQ(tools.ran, (QStringList{"_start_deep_analyze", "_find_copies_of_image", "_open_power_select",
                                      "rename_selected", "_consolidate_keepers", "export:html", "export:csv",
                                      "export:json", "_save_results_action", "_load_results_action", "_show_history",
                                      "_show_resource_monitor", "_show_cleanup_view", "_remove_empty_folders_found",
                                      "_show_clear_dialog", "_force_rescan_now", "_restore_quarantined"}));
}

TEST_F(ToolboxPaneTest, ReasonsWhileScanningAndWithoutAResult) {
    // A file in quarantine keeps that row usable in all three cases, so its reason stays empty
    // throughout.
    put_in_quarantine("x.jpg", 10);
    struct Case {
        bool result, scanning;
        std::map<std::string, QString> reasons;   // rows not named are usable
    };
    // Saved scans wait for a running scan but work without a result, which is why tb_saved is
    // named in the first case and absent from the second. With a result and no scan running, no
    // row has a reason.
    const Case cases[] = {
        {true, true,
         {{"tb_look_again", WAITS}, {"tb_bulk", WAITS}, {"tb_rename", WAITS}, {"tb_consolidate", WAITS},
          {"tb_report", WAITS}, {"tb_saved", WAITS}, {"tb_cleanup", WAITS}}},
        {false, false,
         {{"tb_look_again", NO_SCAN}, {"tb_bulk", NO_SCAN}, {"tb_rename", NO_SCAN}, {"tb_consolidate", NO_SCAN},
          {"tb_report", NO_SCAN}, {"tb_cleanup", NO_SCAN}}},
        {true, false, {}},
    };
    for (const Case& c : cases) {
        show_sets(*w, c.result ? std::vector{plain_set({file("/a/1.jpg", 1), file("/b/1.jpg", 1)})}
                               : std::vector<plx_models::PhotoSet>{});
        // The flag alone makes the panel believe a scan runs; no worker is started.
        w->scan._scanning = c.scanning;
        p->_refresh_toolbox_pane();
        for (const plx_ui::ToolGroup& group : plx_ui::PN_TOOLBOX())
            for (const plx_ui::ToolRow& r : group.rows) {
                // A row missing from the map must have an empty reason, so a row that becomes
                // inert by mistake fails here as well.
                const auto it = c.reasons.find(r.key);
                EXPECT_EQ(row(r.key)->reason(), it == c.reasons.end() ? QString() : it->second)
                    << r.key << " result " << c.result << " scanning " << c.scanning;
            }
        // Cached data stays usable while scanning, only its rescan link waits.
        EXPECT_TRUE(link("tb_cache", "pn_clear_cache")->isEnabled());
        EXPECT_EQ(link("tb_cache", "pn_rescan")->isEnabled(), !c.scanning);
        EXPECT_TRUE(link("tb_look_back", "history")->isEnabled());
    }
    // With the flag lowered and the sets emptied, the missing result is the one cause left for the
    // rows to be inert.
    w->scan._scanning = false;
    // An inert row cannot be opened and runs nothing.
    show_sets(*w, {});
    p->_refresh_toolbox_pane();
    click(row("tb_report")->main_area());
    click(row("tb_bulk")->main_area());
    EXPECT_FALSE(row("tb_report")->is_open());
    // No tool has been clicked successfully in this test, so the list also shows that refreshing
    // the pane runs nothing by itself.
    EXPECT_TRUE(tools.ran.isEmpty());
}

TEST_F(ToolboxPaneTest, TheQuarantineSummarySkipsItsIndexAndAnEmptyOneIsInert) {
    const QString q = plx_const::QUARANTINE_DIR();
    // The pair holds the number of files and their total bytes. SetUp removed the folder, so this
    // also covers a folder that does not exist.
    EXPECT_EQ(SidePanel::_quarantine_summary(q), std::make_pair(std::int64_t(0), std::int64_t(0)));   // missing
    p->_refresh_toolbox_pane();
    EXPECT_EQ(row("tb_quarantine")->reason(), EMPTY_Q);
    EXPECT_EQ(row("tb_quarantine")->value(), "");

    // The index file and a subfolder are both present but neither counts, so the summary stays at
    // zero files and zero bytes and the row stays inert.
    put_in_quarantine("_origins.json", 50);
    QDir().mkpath(q + "/a folder");
    EXPECT_EQ(SidePanel::_quarantine_summary(q), std::make_pair(std::int64_t(0), std::int64_t(0)));
    p->_refresh_toolbox_pane();
    EXPECT_EQ(row("tb_quarantine")->reason(), EMPTY_Q);

    put_in_quarantine("one.jpg", 1000);
    p->_refresh_toolbox_pane();
    // 1,000 bytes are still written in plain bytes, and a single file takes the singular form.
    EXPECT_EQ(row("tb_quarantine")->value(), "1 file · 1000 B");
    put_in_quarantine("two.jpg", 2048);
    w->scan._scanning = true;   // restoring does not wait for a scan
    p->_refresh_toolbox_pane();
    // Two files of 1,000 and 2,048 bytes add up to 3,048; the 50 bytes of the index are left out.
    EXPECT_EQ(SidePanel::_quarantine_summary(q), std::make_pair(std::int64_t(2), std::int64_t(3048)));
    EXPECT_TRUE(row("tb_quarantine")->reason().isEmpty());
    // The check stops after the count, so it does not depend on how the total is rounded or which
    // unit it gets.
    EXPECT_TRUE(row("tb_quarantine")->value().startsWith("2 files · ")) << row("tb_quarantine")->value().toStdString();
    w->scan._scanning = false;
}

TEST_F(ToolboxPaneTest, ValuesCountSavedScansFindingsAndOptions) {
    p->_refresh_toolbox_pane();
    // With nothing saved the row counts its commands, save and load. The report row counts its
    // three formats, and a row with a single command shows no value.
    EXPECT_EQ(row("tb_saved")->value(), "2 options");
    EXPECT_EQ(row("tb_report")->value(), "3 options");
    EXPECT_EQ(row("tb_bulk")->value(), "");
    // The value comes from the list of paths; the test creates no such file.
    w->lists.saved_scans = {"/s/one.plxscan"};
    p->_refresh_toolbox_pane();
    EXPECT_EQ(row("tb_saved")->value(), "1 saved");
    w->lists.saved_scans << "/s/two.plxscan";
    p->_refresh_toolbox_pane();
    EXPECT_EQ(row("tb_saved")->value(), "2 saved");
}

TEST(ToolboxLinks, ALabelsAmpersandShowsInsteadOfMarkingAKey) {
    // Every ampersand is doubled, even one that already stands beside another, so "A&&B" becomes
    // "A&&&&B" and is drawn with both of its ampersands.
    for (const auto& [label, want] : {std::pair{"Photos & videos", "Photos && videos"}, std::pair{"A&&B", "A&&&&B"},
                                      std::pair{"Plain", "Plain"}}) {
        const QString text = SidePanel::_pn_link_text(QString::fromUtf8(label));
        EXPECT_EQ(text, want);
        // Qt reads a single ampersand as the mark of a shortcut key, so an empty mnemonic shows
        // that none is left unpaired.
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << label;
    }
}

TEST_F(ShellTest, RenameAndGatherReachTheirPiecesAndSayWhatIsMissing) {
    // Without a result or marks, each tool says why it does nothing; the
    // renaming and gathering themselves are tested with their pieces.
    const auto w = window();
    w->show();
    SidePanel& p = w->side_panel();
    // A message may be on screen, waiting its turn in the queue or in the warnings strip. All
    // three are searched, so the checks do not depend on which toast is shown first.
    const auto toasts = [&w] {
        QStringList out;
        for (auto* toast : w->findChildren<plx_ui::Toast*>()) out << toast->text_label()->text();
        for (const auto& entry : w->notices().book().queued()) out << entry.text;
        out << w->notices().warnings().texts();   // warnings go to the strip
        return out;
    };
    // The panel still holds the window's own tools here, as this test does not put in the fake.
    p.toolbox->rename_selected();
    EXPECT_TRUE(toasts().contains("Nothing selected yet.")) << toasts().join('|').toStdString();
    p.toolbox->_consolidate_keepers();
    EXPECT_TRUE(toasts().contains("Run a scan first")) << toasts().join('|').toStdString();
    w->close();
}

TEST_F(ShellTest, SaveThisScanReachesTheSavedScans) {
    const auto w = window();
    w->show();
    SidePanel& p = w->side_panel();
    p._ensure_pane(QStringLiteral("toolbox"));
    p._refresh_toolbox_pane();
    EXPECT_TRUE(p.pn_rows.row(QStringLiteral("tb_saved"))->reason().isEmpty());   // usable without a result
    auto* save = dynamic_cast<QPushButton*>(p.pn_tool_links.peek(QStringLiteral("tb_saved/pn_save_scan")));
    ASSERT_TRUE(save);
    // The click runs the real save tool, which has no result to write and answers with a toast
    // instead.
    save->click();
    QStringList toasts;
    for (auto* toast : w->findChildren<plx_ui::Toast*>()) toasts << toast->text_label()->text();
    EXPECT_TRUE(toasts.contains("Nothing to save — run a scan first")) << toasts.join('|').toStdString();
    w->close();
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(ShellTest, ToolboxPaneSnapshots) {
    plx_ui::REDUCE_MOTION().set(true);
    QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
    // A file in quarantine makes that row usable in the pictures and gives it a value to show.
    put_in_quarantine("kept.jpg", 250'000);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        for (const bool scanning : {false, true}) {
            // The settings are written before the window is built, so it starts in the theme that
            // the picture is named for.
            write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
            const auto w = window();
            plx_test::use_theme(theme);
            SidePanel& p = w->side_panel();
            show_sets(*w, {plain_set({file("/a/1.jpg", 1), file("/b/1.jpg", 1)})});
            w->lists.saved_scans = {"/s/one.plxscan"};
            w->scan._scanning = scanning;
            const QString name = scanning ? QStringLiteral("toolbox_pane-scanning") : QStringLiteral("toolbox_pane-idle");
            // The callback brings the panel's tab at index 3 forward, refreshes it for the sets
            // and the scanning flag set above, and opens the cached data row so that its links are
            // in the picture.
            EXPECT_FALSE(plx_test::render_screen(*w, name, theme, QSize(1280, 1300), [&] {
                             p.panel_tabs->set_index(3);
                             p._refresh_toolbox_pane();
                             p._pn_toggle_row(QStringLiteral("tb_cache"));
                         }).isNull());
            // No worker stands behind the flag, so it is lowered before the window is closed.
            w->scan._scanning = false;
            w->close();
            clean();
        }
    }
    QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
}
