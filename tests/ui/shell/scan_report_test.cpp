// The scan report of the result pane against scripted results and scan
// statistics: the bands before a scan and after one, live and inert, their
// fold states in the settings, the figures of each band, and pictures of the
// report folded and open (dark and light).

#include "shell_fixture.h"
#include "panel_fixture.h"

#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_report.h"
#include "ui/kit/window_chrome.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/settings_file.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/support/host_fakes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <string_view>

using plx_test::file;
using plx_test::labelled;
using plx_test::plain_set;
using plx_test::ShellTest;
using plx_test::show_sets;
using plx_test::shown;
using plx_test::Theme;
using plx_ui::PanelReportBand;
using plx_ui::PanelReportRow;
using plx_ui::SidePanel;

namespace {

// The review's answers, set by the test.
class ScriptedReview final : public plx_test::UnofferedResultsHost {
public:
    // Each answer is read from its field at the moment of the call, so a test may set the fields
    // before or after it hands this object to the panel.
    std::int64_t _unique_count() override { return unique; }
    std::int64_t _cleanup_found_total() override { return junk; }
    std::int64_t _folder_copies_count() override { return copies; }
    std::int64_t unique = 0;
    std::int64_t junk = 0;
    std::int64_t copies = 0;
};

// Builds statistics that agree with themselves: per_root files for each root at 1000 bytes a file.
// Three roots at the default 100 give 300 files and 300,000 bytes. With no roots both totals are
// 0, while the elapsed time stays set.
plx_workers::ScanStats stats(const QStringList& roots, std::int64_t per_root = 100) {
    plx_workers::ScanStats s;
    s.roots = roots;
    for (const QString& root : roots) {
        s.n_by_root.emplace_back(root, per_root);
        s.b_by_root.emplace_back(root, per_root * 1000);
    }
    s.files = per_root * roots.size();
    s.bytes = s.files * 1000;
    s.smallest = 10;
    s.largest = 4'000'000;
    // All files go under one kind, so the figures by kind add up to the totals above.
    s.n_by_kind = {{QStringLiteral("photos"), s.files}};
    s.b_by_kind = {{QStringLiteral("photos"), s.bytes}};
    // Set whatever the roots are: this is what keeps the run band live when a test passes neither
    // sets nor roots.
    s.elapsed = 75.6;
    return s;
}

// n sets of two equal copies (exact) and m sets whose sizes differ (close).
std::vector<plx_models::PhotoSet> sure_sets(int n, int m) {
    // Exact sets come first, then close ones, each in its own numbered folder counted from 0.
    // sure_sets(1, 1) gives the pairs in /e/0, with 1000 and 1000 bytes, and in /c/0, with 1000
    // and 2000 bytes.
    std::vector<plx_models::PhotoSet> sets;
    for (int i = 0; i < n; ++i)
        sets.push_back(plain_set({file(QStringLiteral("/e/%1/a").arg(i), 1000), file(QStringLiteral("/e/%1/b").arg(i), 1000)}));
    for (int i = 0; i < m; ++i)
        sets.push_back(plain_set({file(QStringLiteral("/c/%1/a").arg(i), 1000), file(QStringLiteral("/c/%1/b").arg(i), 2000)}));
    return sets;
}

class ReportTest : public ShellTest {
protected:
    // The base fixture is set up first, and reduced motion is on before a test body makes its
    // window.
    void SetUp() override {
        ShellTest::SetUp();
        plx_ui::REDUCE_MOTION().set(true);
    }
    PanelReportBand* band(SidePanel& p, const char* key) { return p.pn_bands.at(QString::fromLatin1(key)).data(); }
    // The cast gives null for a row of another type, and the callers use the result unchecked, so
    // the key must name a PanelReportRow.
    PanelReportRow* row(SidePanel& p, const char* key) {
        return dynamic_cast<PanelReportRow*>(p.pn_rep_rows.at(QString::fromLatin1(key)).data());
    }
    // A finished scan of the roots with the given sets.
    void finished_scan(plx_ui::MainWindow& w, std::vector<plx_models::PhotoSet> sets, const QStringList& roots) {
        // The fields are written directly, so the refresh has to come last: it is what brings the
        // bands in line with them. A repeated call on the same window replaces the sets and the
        // statistics, which lets a test go through several results in turn.
        show_sets(w, std::move(sets));
        w.scan_control().live._last_scan_stats = stats(roots);
        w.scan_control().live._scan_started_at = 1.0;
        w.results._scan_was_complete = true;
        w.side_panel()._refresh_result_pane();
    }
};

}  // namespace

TEST_F(ReportTest, BeforeTheFirstScanEveryBandIsInertAndOpenAllOnlySaves) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    auto* all = p.pn<QPushButton>(QStringLiteral("pn_rep_all"));
    EXPECT_EQ(all->text(), "Open all");
    EXPECT_TRUE(shown(all));
    // bands_open runs parallel to PN_BANDS, so one index serves both. The keys are compared as
    // string_view, by their characters and not by their addresses. The wish to be open is held
    // apart from is_open(): the band wished open here is still closed in the loop below, because
    // it is inert.
    for (std::size_t i = 0; i < std::size(plx_ui::PN_BANDS); ++i)   // the wishes without stored fold states
        EXPECT_EQ(w->opts.bands_open[i], std::string_view(plx_ui::PN_BANDS[i].key) == plx_ui::PN_BAND_DEFAULT[0]) << i;
    for (const plx_ui::ReportBand& def : plx_ui::PN_BANDS) {
        PanelReportBand* b = band(p, def.key);
        EXPECT_FALSE(b->is_live()) << def.key;
        EXPECT_FALSE(b->is_open()) << def.key;
        EXPECT_TRUE(shown(b)) << def.key;
        EXPECT_EQ(b->value(), QString::fromLatin1(def.key) == "found" ? "nothing" : "\u2014") << def.key;
    }
    emit band(p, "found")->fold_row()->clicked();   // an inert band ignores clicks
    EXPECT_FALSE(band(p, "found")->is_open());
    // With every band inert the press has nothing to open. What it leaves behind is the settings
    // file, and the button goes on offering to open.
    all->click();
    EXPECT_TRUE(QFile::exists(plx_const::CONFIG_PATH()));
    for (const auto& [key, b] : p.pn_bands) EXPECT_FALSE(b->is_open()) << key.toStdString();
    EXPECT_EQ(all->text(), "Open all");

    // The first scan with results opens the found band, as no fold state is stored.
    finished_scan(*w, sure_sets(1, 0), {QStringLiteral("/e")});
    // The found band follows its default wish as soon as it has something to show. The sure band
    // is live as well but stays closed, so the earlier press on the button did not turn into a
    // wish to open every band.
    EXPECT_TRUE(band(p, "found")->is_open());
    EXPECT_FALSE(band(p, "sure")->is_open());
    EXPECT_TRUE(band(p, "sure")->is_live());
}

TEST_F(ReportTest, FoldStatesAreReadFromAndWrittenToTheSettings) {
    // Both values are the reverse of the defaults, under which found opens and sure stays closed,
    // so the checks after the scan can pass only if the stored states were read. The file is
    // written before window(), as the wishes are already filled in when the window is returned.
    write_settings(R"({"pn_rep_open_found": false, "pn_rep_open_sure": true})");
    const auto w = window();
    SidePanel& p = w->side_panel();
    finished_scan(*w, sure_sets(1, 1), {QStringLiteral("/e")});
    EXPECT_FALSE(band(p, "found")->is_open());
    EXPECT_TRUE(band(p, "sure")->is_open());

    // Emitting the signal stands in for the user's fold. The panel's handler has to do two things
    // with it: open the band and store the new state, which is read back from the file on the next
    // line.
    emit band(p, "found")->toggled(true);
    EXPECT_TRUE(band(p, "found")->is_open());
    EXPECT_TRUE(plx_ui::load_config().find(u"pn_rep_open_found")->as_bool());

    // Open all opens the live bands; every live band open: "Close all".
    auto* all = p.pn<QPushButton>(QStringLiteral("pn_rep_all"));
    all->click();
    // Open must equal live for each band: an inert band stays closed and does not keep the button
    // from changing to its closing text.
    for (const auto& [key, b] : p.pn_bands) EXPECT_EQ(b->is_open(), b->is_live()) << key.toStdString();
    EXPECT_EQ(all->text(), "Close all");
    // Read again from the file, so this checks what was stored and not what the panel holds in
    // memory.
    const plx_json::Object saved = plx_ui::load_config();
    for (const char* key : {"pn_rep_open_found", "pn_rep_open_sure", "pn_rep_open_run"})
        EXPECT_TRUE(saved.find(QString::fromLatin1(key))->as_bool()) << key;

    // A band with nothing to show closes; a later scan that fills it opens it again.
    finished_scan(*w, {}, {});
    EXPECT_FALSE(band(p, "sure")->is_live());
    EXPECT_FALSE(band(p, "sure")->is_open());
    EXPECT_TRUE(band(p, "run")->is_open());   // the time taken keeps it live: the only live band is open
    EXPECT_EQ(all->text(), "Close all");
    // No click comes between the two results. The sure band opens by itself because closing it for
    // want of content left its stored wish alone; had the wish been overwritten, the band would
    // stay closed here.
    finished_scan(*w, sure_sets(2, 0), {QStringLiteral("/e")});
    EXPECT_TRUE(band(p, "sure")->is_open());
    EXPECT_TRUE(band(p, "scope")->is_open());

    all->click();   // close all
    for (const auto& [key, b] : p.pn_bands) EXPECT_FALSE(b->is_open()) << key.toStdString();
    EXPECT_FALSE(plx_ui::load_config().find(u"pn_rep_open_found")->as_bool());
}

TEST_F(ReportTest, TheSureBandWritesItsShareOfExactSets) {
    // The share is exact sets out of all sets. 1 of 3 is written as 33%. 1 of 300 is about 0.33%
    // and 299 of 300 about 99.67%; these get the < and > forms, so a mixed result does not read as
    // 0% or 100%. The split texts also cover the singular and plural of both nouns.
    const struct {
        int exact, close;
        const char* value;
        const char* split;
    } cases[] = {
        {1, 2, "33% exact", "1 exact copy \u00B7 2 close matches"},
        {1, 299, "<1% exact", "1 exact copy \u00B7 299 close matches"},
        {299, 1, ">99% exact", "299 exact copies \u00B7 1 close match"},
        {0, 0, "\u2014", ""},
    };
    // One window serves all cases, so each result replaces the one before. The empty case comes
    // last and thus also checks that a band and split already in use go back to inert and hidden.
    const auto w = window();
    SidePanel& p = w->side_panel();
    auto* split = p.pn<plx_ui::PanelSplit>(QStringLiteral("pn_sure_split"));
    for (const auto& c : cases) {
        finished_scan(*w, sure_sets(c.exact, c.close), {QStringLiteral("/e")});
        EXPECT_EQ(band(p, "sure")->value(), QString::fromUtf8(c.value)) << c.exact << "/" << c.close;
        EXPECT_EQ(band(p, "sure")->is_live(), c.exact + c.close > 0);
        EXPECT_EQ(shown(split), c.exact + c.close > 0);
        // With no sets the split is hidden, so its text is not checked.
        if (c.exact + c.close > 0) {
            EXPECT_EQ(split->left_label()->text(), QString::fromUtf8(c.split));
        }
    }
}

TEST_F(ReportTest, TheFoundBandCountsEachRowAndTheRuledOutFilesPlainly) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    ScriptedReview review;
    review.unique = 4;
    review.junk = 2;
    p.results = &review;
    // Two single files of 5 and 7 bytes: the ruled row shows the count 2 and the sum 12 B.
    w->results._false_positive_infos = {file(QStringLiteral("/r/a"), 5), file(QStringLiteral("/r/b"), 7)};
    // One entry of 300 bytes, while the review reports 2 finds. The junk row is expected to show
    // "2" and "300 B", so its count comes from the review and its size from this list.
    w->results.cleanup_junk = {{QStringLiteral("/j/x.tmp"), 300, QStringLiteral("junk"), std::nullopt}};
    finished_scan(*w,
                  {plain_set({file(QStringLiteral("/p/a"), 4096), file(QStringLiteral("/q/a"), 4096)}),
                   labelled({file(QStringLiteral("/p/b.wav"), 100), file(QStringLiteral("/q/b.wav"), 100)},
                            QStringLiteral("unverified")),
                   labelled({file(QStringLiteral("/p/c"), 1), file(QStringLiteral("/p/d"), 1), file(QStringLiteral("/p/e"), 1)},
                            QStringLiteral("burst"))},
                  {QStringLiteral("/p")});
    // Confirmed counts the 4096-byte pair and the burst, but its size is one spare copy of the
    // pair, 4096 bytes or 4.0 KB. Unsure holds the unverified pair, with one spare copy of 100
    // bytes.
    const struct {
        const char* key;
        const char* n;
        const char* z;
        bool zero;
    } rows[] = {
        {"confirmed", "2 sets", "4.0 KB", false},   // the burst is confirmed, its bytes are not reclaimable
        {"unsure", "1 set", "100 B", false},
        {"junk", "2", "300 B", false},
        {"ruled", "2", "12 B", false},   // single files: a plain count
    };
    for (const auto& r : rows) {
        EXPECT_EQ(row(p, r.key)->count_label()->text(), QString::fromUtf8(r.n)) << r.key;
        EXPECT_EQ(row(p, r.key)->size_label()->text(), QString::fromUtf8(r.z)) << r.key;
        // The property is compared as text; a row on which it was not set gives an empty string
        // and passes as not zero.
        EXPECT_EQ(row(p, r.key)->property("zero").toString() == "true", r.zero) << r.key;
    }
    // The head of the band counts all three sets, confirmed and unsure together, while the overlap
    // note counts the three photos inside the burst.
    EXPECT_EQ(band(p, "found")->value(), "3 sets");
    auto* overlap = p.pn<QLabel>(QStringLiteral("pn_rep_overlap"));
    EXPECT_TRUE(shown(overlap));
    EXPECT_TRUE(overlap->text().startsWith("3 photos in a burst"));
    EXPECT_EQ(row(p, "related")->size_label()->text(), "nothing");

    // Ruled-out sets count as sets.
    w->results._false_positive_sets = plx_ui::make_set_list(std::vector<plx_models::PhotoSet>{
        plain_set({file(QStringLiteral("/r/a"), 5), file(QStringLiteral("/r/b"), 7)})});
    // The two single files are still listed in _false_positive_infos, so the row could still say
    // 2. It says "1 set", which shows that the list of sets decides the count once it has an
    // entry.
    p._refresh_result_pane();
    EXPECT_EQ(row(p, "ruled")->count_label()->text(), "1 set");
}

TEST_F(ReportTest, FourFoldersGiveThreeBarsAndOneMore) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    finished_scan(*w,
                  {plain_set({file(QStringLiteral("/keep/a"), 9000), file(QStringLiteral("/f1/a"), 8000)}),
                   plain_set({file(QStringLiteral("/keep/b"), 9000), file(QStringLiteral("/f2/b"), 6000)}),
                   plain_set({file(QStringLiteral("/keep/c"), 9000), file(QStringLiteral("/f3/c"), 4000)}),
                   plain_set({file(QStringLiteral("/keep/d"), 9000), file(QStringLiteral("/f4/d"), 2000)}),
                   labelled({file(QStringLiteral("/keep/e"), 9), file(QStringLiteral("/f5/e"), 9)}, QStringLiteral("burst"))},
                  {QStringLiteral("/")});
    // An argument of 0 lifts the limit on the number of folders; the call without an argument
    // further down returns three. In each plain pair the larger file, in /keep, is the one that
    // stays, so the folder of the smaller file is listed with that file's bytes.
    const std::vector<plx_ui::TopFolder> all = p._panel_top_folders(0);
    ASSERT_EQ(all.size(), 4u);   // the burst is never marked, so not counted
    // The last figure is the folder's share of the largest one, not of the sum: /f1 has 8000 /
    // 8000 = 1.0 and /f4 has 2000 / 8000 = 0.25.
    EXPECT_EQ(all[0], (plx_ui::TopFolder{QStringLiteral("/f1"), 8000, 1.0}));
    EXPECT_EQ(all[3], (plx_ui::TopFolder{QStringLiteral("/f4"), 2000, 0.25}));
    EXPECT_EQ(p._panel_top_folders().size(), 3u);
    for (std::size_t i = 0; i < p.pn_where.size(); ++i) EXPECT_TRUE(shown(p.pn_where[i])) << i;
    auto* more = p.pn<QPushButton>(QStringLiteral("pn_where_more"));
    EXPECT_TRUE(shown(more));
    // Four folders less the three with bars leave one. The head of the band still counts all four.
    EXPECT_EQ(more->text(), "1 more folder\u2026");
    EXPECT_EQ(band(p, "start")->value(), "4 folders");
}

TEST_F(ReportTest, TheScopeCountsVolumesAndTheRunBandItsRows) {
    plx_test::TempTree tree;
    // The subfolder is really made, so the first two roots are existing paths on one volume.
    // /proc, the third root below, is a mount of its own on Linux.
    QDir(tree.root()).mkpath(QStringLiteral("sub"));
    const QString a = tree.root();
    const QString b = QDir(tree.root()).filePath(QStringLiteral("sub"));
    const auto w = window();
    SidePanel& p = w->side_panel();
    QStringList asked;
    // Replaces the query for free space with a fixed 5 GiB, which the free row writes as "5.0 GB",
    // and notes each mount asked about. The list is held by reference, so a later step can clear
    // it and see whether another query came.
    p.free_bytes_of = [&asked](const QString& mount) {
        asked << mount;
        return std::optional<std::int64_t>(5LL << 30);
    };
    // The cast is unchecked, so the key must name a run row that is a PanelSplit.
    const auto split = [&](const char* key) { return static_cast<plx_ui::PanelSplit*>(p.pn_rep_run_rows.at(key).data()); };

    // Two roots on one volume count once; another volume counts again.
    finished_scan(*w, sure_sets(1, 0), {a, b, QStringLiteral("/proc")});
    // Three roots and the total make four rows. This is an assertion that ends the test on
    // failure, because the lines below take the last row and index the first three.
    ASSERT_EQ(p.pn_rep_scope_rows.size(), 4u);
    const auto* total_row = static_cast<PanelReportRow*>(p.pn_rep_scope_rows.back().data());
    EXPECT_EQ(total_row->key_label()->text(), "2 drives \u00B7 total");
    // Three roots of 100 files each; the total goes over all roots, also those that share a
    // volume.
    EXPECT_EQ(total_row->count_label()->text(), "300");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<PanelReportRow*>(p.pn_rep_scope_rows[std::size_t(i)].data())->dot()->property("seg"),
                  QString::number(1 + i % 3));
    EXPECT_EQ(band(p, "scope")->value(), "3 folders");

    // The run band: no cache figures hide their row; the free row names the mount.
    EXPECT_FALSE(shown(split("cache")));
    EXPECT_TRUE(shown(split("free")));
    EXPECT_EQ(split("free")->right_label()->text(), "5.0 GB");
    EXPECT_EQ(split("elapsed")->right_label()->text(), band(p, "run")->value());
    // No history record has been added yet, so this is the figure shown without one; the record
    // added below changes it to 85%.
    EXPECT_EQ(split("strength")->right_label()->text(), "90%");
    plx_workers::ScanStats s = stats({a});
    s.cache_hits = 1200;
    s.cache_misses = 3;
    w->scan_control().live._last_scan_stats = s;
    plx_json::Object rec;
    rec.insert(QStringLiteral("strength"), 85);
    rec.insert(QStringLiteral("timestamp"), QStringLiteral("2026-12-01 09:30"));
    w->lists.scan_history.push_back(rec);
    p._refresh_result_pane();
    EXPECT_TRUE(shown(split("cache")));
    EXPECT_EQ(split("cache")->right_label()->text(), "1,200 \u00B7 new 3");
    EXPECT_EQ(split("strength")->right_label()->text(), "85%");
    EXPECT_EQ(p.pn<QLabel>(QStringLiteral("pn_rep_when_v"))->text(), "2026-12-01 09:30");

    // An offline drive is not asked for its free space.
    asked.clear();
    // free_bytes_of is still in place and would answer, so the empty list shows that the offline
    // check comes before the query.
    p.root_offline = [](const QString&) { return true; };
    p._refresh_result_pane();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(shown(split("free")));

    // A stopped scan: "stopped" instead of the time taken.
    w->results._scan_was_complete = false;
    p._refresh_result_pane();
    EXPECT_EQ(band(p, "run")->value(), "stopped");
}

TEST_F(ReportTest, ALargeResultHasItsFiguresWorkedOutOnThePoolThenShown) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    const plx_models::SetPtr exact = std::make_shared<const plx_models::PhotoSet>(sure_sets(1, 0).front());
    const plx_models::SetPtr close = std::make_shared<const plx_models::PhotoSet>(sure_sets(0, 1).front());
    // The list repeats one shared set up to the limit, and the close set then takes it one past,
    // which moves the work off the direct path. As every exact entry is the same set, the folders
    // come down to two however high the limit is.
    std::vector<plx_models::SetPtr> sets(plx_ui::REPORT_SYNC_MAX_SETS, exact);
    sets.push_back(close);
    w->results.current_groups = plx_ui::make_set_list(std::move(sets));
    w->results._dup_groups = w->results.current_groups;
    w->scan_control().live._last_scan_stats = stats({QStringLiteral("/e")});
    p._refresh_result_pane();
    EXPECT_TRUE(p._figures_pending);
    EXPECT_EQ(band(p, "sure")->value(), "—");   // not known yet
    // The figures arrive through the event loop, so the wait has to process events. The deadline
    // keeps a result that does not come from hanging the run; the assertion after the loop then
    // reports it.
    QDeadlineTimer deadline(20'000);
    while (p._figures_pending && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(p._figures_pending);
    EXPECT_EQ(band(p, "sure")->value(), ">99% exact");
    EXPECT_TRUE(band(p, "sure")->is_live());
    EXPECT_EQ(band(p, "start")->value(), "2 folders");   // /e/0 and /c/0
    p._refresh_result_pane();   // from the memo
    // Checked with no event processed since the refresh: the figures must be there at once,
    // without a second round on the pool.
    EXPECT_FALSE(p._figures_pending);
}

TEST_F(ReportTest, WhileScanningOnlyTheRunningNoteShows) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    // A finished result is shown first, so the bands have content and are hidden because of the
    // scan, not because they are empty.
    finished_scan(*w, sure_sets(1, 0), {QStringLiteral("/e")});
    w->lists.scan_history.push_back(plx_json::Object{});
    // The flag is set by hand and no worker runs, so the pane changes at the explicit refresh.
    // Clearing it and refreshing again must bring the time line back, even though the history
    // record has no fields.
    w->scan._scanning = true;
    p._refresh_result_pane();
    for (const auto& [key, b] : p.pn_bands) EXPECT_FALSE(shown(b)) << key.toStdString();
    for (const char* name : {"pn_rep_all", "pn_rep_when", "pn_rep_when_v"})
        EXPECT_FALSE(shown(p.pn<QWidget>(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(shown(p.pn<QWidget>(QStringLiteral("pn_rep_running"))));
    w->scan._scanning = false;
    p._refresh_result_pane();
    EXPECT_FALSE(shown(p.pn<QWidget>(QStringLiteral("pn_rep_running"))));
    EXPECT_TRUE(shown(p.pn<QWidget>(QStringLiteral("pn_rep_when"))));
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(ReportTest, ReportSnapshots) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        SidePanel& p = w->side_panel();
        ScriptedReview review;
        review.unique = 1'204;
        review.junk = 37;
        review.copies = 2;
        p.results = &review;
        p.free_bytes_of = [](const QString&) { return std::optional<std::int64_t>(182LL << 30); };
        w->results.cleanup_junk = {{QStringLiteral("/home/ana/Pictures/.thumbs.db"), 48'000, QStringLiteral("junk"),
                                    std::nullopt}};
        // The figures fit together: two roots of 9,122 files make 18,244, which is also the sum of
        // the three kinds (15,020 + 412 + 2,812) and of the cache hits and new files (16,100 +
        // 2,144).
        plx_workers::ScanStats s = stats({QStringLiteral("/home/ana/Pictures"), QStringLiteral("/media/backup")}, 9'122);
        s.n_by_kind = {{QStringLiteral("photos"), 15'020}, {QStringLiteral("videos"), 412},
                       {QStringLiteral("documents"), 2'812}};
        s.b_by_kind = {{QStringLiteral("photos"), 61'000'000'000}, {QStringLiteral("videos"), 24'000'000'000},
                       {QStringLiteral("documents"), 900'000'000}};
        s.cache_hits = 16'100;
        s.cache_misses = 2'144;
        plx_json::Object rec;
        rec.insert(QStringLiteral("strength"), 90);
        rec.insert(QStringLiteral("timestamp"), QStringLiteral("2026-12-14 18:42"));
        w->lists.scan_history.push_back(rec);
        // The steps of finished_scan are written out here because that helper would put its own
        // default statistics in place of the ones built above.
        show_sets(*w, {plain_set({file(QStringLiteral("/home/ana/Pictures/a.jpg"), 4'200'000),
                                  file(QStringLiteral("/media/backup/a.jpg"), 4'200'000)}),
                       plain_set({file(QStringLiteral("/home/ana/Pictures/b.jpg"), 9'100'000),
                                  file(QStringLiteral("/media/backup/old/b.jpg"), 9'000'000)}),
                       plain_set({file(QStringLiteral("/home/ana/Pictures/2019/c.jpg"), 2'100'000),
                                  file(QStringLiteral("/media/backup/2019/c.jpg"), 2'100'000)}),
                       plain_set({file(QStringLiteral("/home/ana/Pictures/d.jpg"), 700'000),
                                  file(QStringLiteral("/home/ana/Downloads/d.jpg"), 700'000)}),
                       labelled({file(QStringLiteral("/home/ana/Music/c.wav"), 800),
                                 file(QStringLiteral("/media/backup/c.wav"), 800)},
                                QStringLiteral("unverified"))});
        w->scan_control().live._last_scan_stats = s;
        w->scan_control().live._scan_started_at = 1.0;
        w->results._scan_was_complete = true;
        const QSize tall(1280, 1500);
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("report-folded"), theme, tall,
                                             [&] { p._refresh_result_pane(); })
                         .isNull());
        // The second picture builds on the first: some live bands are still closed at that point,
        // so the toggle opens them. With every live band already open it would close them instead.
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("report-open"), theme, tall,
                                             [&] { p._toggle_all_report_bands(); })
                         .isNull());
        // The scripted review is declared after the window and so is destroyed before it. The
        // panel is pointed back to the window, itself a results host, before the close.
        p.results = w.get();
        w->close();
        clean();
    }
}
