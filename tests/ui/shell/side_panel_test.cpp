// The side panel in the real window: panes built on first use and the
// lookups that build them, the keyed rows, the pane kit's chips, locks and
// folds, the result pane and result tabs against scripted results, and the
// foot through a scan of the test's worker; pictures of the panel before a
// scan, during one and with sets (dark and light).

#include "shell_fixture.h"
#include "panel_fixture.h"

#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/kit/animated.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/toast.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/unread_files.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/review_bridge.h"
#include "ui/support/host_fakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using plx_test::ShellTest;
using plx_test::click;
using plx_test::file;
using plx_test::labelled;
using plx_test::plain_set;
using plx_test::show_sets;
using plx_test::shown;
using plx_test::Theme;
using plx_ui::PaneFiller;
using plx_ui::ScanLive;
using plx_ui::PanelRow;
using plx_ui::SidePanel;

namespace {

// A panel table whose panes note their builds and refreshes; the choices
// and toolbox panes make a widget and a row each.
struct Noted {
    // Pane keys in the order their fillers started, including a filler that then threw.
    QStringList fills;
    // Pane keys in the order they were refreshed; one key can appear several times.
    QStringList refreshes;
};

// The lambdas in the table keep `noted` by reference, so it must outlive any build or refresh made
// through them. `failing` names the pane whose filler throws; left empty, it matches none of the
// three keys.
std::vector<PaneFiller> noting_fillers(Noted& noted, const QString& failing = {}) {
    std::vector<PaneFiller> table;
    // The window has built its real result pane before a test swaps the table in, so this entry
    // builds nothing and just notes the refresh.
    table.push_back({QStringLiteral("result"), [](SidePanel&, QVBoxLayout*) {}, QStringLiteral("result_refresh"),
                     [&noted](SidePanel&) { noted.refreshes << QStringLiteral("result"); }});
    // The order of this list is the order in which name and row lookups try the panes, and the
    // tests below count on it.
    for (const char* key : {"filter", "choices", "toolbox"}) {
        const QString k = QString::fromLatin1(key);
        table.push_back({k,
                         [&noted, k, failing](SidePanel& p, QVBoxLayout* lay) {
                             // Noted before the throw, so that a failed attempt can be counted
                             // too.
                             noted.fills << k;
                             if (k == failing) throw std::runtime_error("test filler fails");
                             auto* widget = new QLabel(k);
                             lay->addWidget(widget);
                             // For "filter" this gives the widget pn_t_filter and the rows
                             // row_filter and row2_filter. Two rows in one pane let a test check
                             // how siblings fold.
                             p.register_pn(QStringLiteral("pn_t_") + k, widget);
                             p._pn_row(lay, QStringLiteral("row_") + k, k);
                             p._pn_row(lay, QStringLiteral("row2_") + k, k);
                         },
                         k + QStringLiteral("_refresh"), [&noted, k](SidePanel&) { noted.refreshes << k; }});
    }
    // The caller assigns this to SidePanel::fillers, which replaces the whole table of the panel.
    return table;
}

// The review's answers, set by the test.
class ScriptedResults final : public plx_test::UnofferedResultsHost {
public:
    // The middle value is the one the marked bar and its split label follow.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> _marked_now() const override { return {0, marked_bytes, 0}; }
    std::int64_t _unique_count() override { return unique; }
    std::int64_t _cleanup_found_total() override { return junk; }
    // Counts first and throws afterwards, so a test can tell a view that was called and failed
    // from one that was never called.
    bool _show_unique_view() override {
        ++singles_opened;
        throw std::runtime_error("view failed");
    }
    std::int64_t marked_bytes = 0;
    std::int64_t unique = 0;
    std::int64_t junk = 0;
    int singles_opened = 0;
};

}  // namespace

// ---- Frame and lazy panes ------------------------------------------------------------------

TEST_F(ShellTest, ANewWindowBuildsOnlyTheResultPane) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    EXPECT_EQ(p._panes_filled, std::set<QString>{QStringLiteral("result")});
    ASSERT_NE(p.pn_peek(QStringLiteral("pn_big")), nullptr);
    // The four layouts exist from the start; a filler later adds its widgets to the one it is
    // given.
    ASSERT_EQ(p.panel_panes.size(), 4u);
    QVBoxLayout* filter = p.panel_panes[QStringLiteral("filter")];
    ASSERT_EQ(filter->count(), 1);   // the strength box alone
    EXPECT_EQ(filter->itemAt(0)->widget(), w->scan_model._strength_box.data());
    EXPECT_EQ(p.panel_panes[QStringLiteral("choices")]->count(), 0);
    EXPECT_EQ(p.panel_panes[QStringLiteral("toolbox")]->count(), 0);
    // The tabs do not wait for their panes: four labels stand over three panes whose own content
    // is not built yet.
    EXPECT_EQ(p.panel_tabs->tab_labels().size(), 4u);
}

TEST_F(ShellTest, AFirstTabShowBuildsRefreshesAndFadesThenNeverBuildsAgain) {
    // The fade checked below needs motion, so the choice is set here and not left to an earlier
    // test.
    plx_ui::REDUCE_MOTION().set(false);
    const auto w = window();
    SidePanel& p = w->side_panel();
    Noted noted;
    // Swapped in after the window is made: the result pane is already built, and the other three
    // now build through the noting table.
    p.fillers = noting_fillers(noted);

    // Tab 1 is the filter pane. Its first show runs the filler, then the refreshes, then starts
    // the fade.
    p.panel_tabs->set_index(1);
    EXPECT_EQ(noted.fills, QStringList{QStringLiteral("filter")});
    // One tab change refreshes the result pane as well as the newly built one.
    EXPECT_EQ(noted.refreshes, (QStringList{QStringLiteral("result"), QStringLiteral("filter")}));
    EXPECT_EQ(p.panel_body->currentIndex(), 1);
    EXPECT_NE(p.panel_body->widget(1)->graphicsEffect(), nullptr);   // fading in

    // Leaving and coming back finds "filter" in _panes_filled, so its filler must not run again; a
    // second run would double the pane's widgets.
    p.panel_tabs->set_index(0);
    p.panel_tabs->set_index(1);
    EXPECT_EQ(noted.fills, QStringList{QStringLiteral("filter")});
    EXPECT_EQ(p._panes_filled.size(), 2u);
}

// _ensure_pane answers true just when this call built the pane, so false does not mean that the
// pane is missing.
TEST_F(ShellTest, EnsurePaneAnswersFalseForWhatItDoesNotBuildAndNeverRetriesAFailedFiller) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    Noted noted;
    p.fillers = noting_fillers(noted, QStringLiteral("choices"));
    // An empty key, a key without a table entry and a pane that is already built each answer false
    // and start no filler.
    for (const QString& key : {QString(), QStringLiteral("nowhere"), QStringLiteral("result")})
        EXPECT_FALSE(p._ensure_pane(key)) << key.toStdString();
    EXPECT_TRUE(noted.fills.isEmpty());

    // The filler's runtime_error stays inside _ensure_pane and comes out as false.
    EXPECT_FALSE(p._ensure_pane(QStringLiteral("choices")));   // its filler throws
    EXPECT_FALSE(p._ensure_pane(QStringLiteral("choices")));
    EXPECT_EQ(noted.fills, QStringList{QStringLiteral("choices")});
    // The key counts as filled although its filler failed. That is what stops the second call from
    // trying again.
    EXPECT_TRUE(p._panes_filled.count(QStringLiteral("choices")));
    // One pane's failure does not keep another from being built.
    EXPECT_TRUE(p._ensure_pane(QStringLiteral("toolbox")));
}

// The typed lookup pn<T>() may build panes as a side effect, whereas pn_peek() looks without
// building. The cases below go from no building at all to building what is left.
TEST_F(ShellTest, ANameLookupBuildsPanesOnlyAfterStartUpAndStopsWhenFound) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    // PANE_OF outlives the window and is shared by the tests in this process. Entries left by
    // another test would change which pane is tried first, so it is emptied here and again at the
    // end.
    plx_ui::PANE_OF().clear();
    Noted noted;
    p.fillers = noting_fillers(noted);

    // As during start-up: a lookup then answers null and must not set off a build.
    w->look._panes_ready = false;
    EXPECT_EQ(p.pn<QLabel>(QStringLiteral("pn_t_choices")), nullptr);
    EXPECT_TRUE(noted.fills.isEmpty());

    w->look._panes_ready = true;
    // Without the pn_ prefix no pane is tried, unlike pn_made_by_none further down.
    EXPECT_EQ(p.pn<QLabel>(QStringLiteral("not_a_pane_name")), nullptr);
    EXPECT_TRUE(noted.fills.isEmpty());
    QLabel* made = p.pn<QLabel>(QStringLiteral("pn_t_choices"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->text(), "choices");
    // The search goes in table order and ends at the pane that made the name, so toolbox stays
    // unbuilt.
    EXPECT_EQ(noted.fills, (QStringList{QStringLiteral("filter"), QStringLiteral("choices")}));
    // The lookup also remembers which pane made the name, for use after a rebuild.
    EXPECT_EQ(plx_ui::PANE_OF()[QStringLiteral("pn_t_choices")], "choices");

    // A pn_ name that no pane makes costs the remaining build, toolbox, before the answer is null.
    EXPECT_EQ(p.pn<QLabel>(QStringLiteral("pn_made_by_none")), nullptr);
    EXPECT_EQ(noted.fills.size(), 3);   // every pane is built by then
    plx_ui::PANE_OF().clear();
}

// pn_rows looks like a plain map, but a missing key makes it build panes until the key turns up or
// no pane is left.
TEST_F(ShellTest, KeyedRowsBuildPanesInOrderUntilTheKeyExists) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    Noted noted;
    p.fillers = noting_fillers(noted);

    // Even contains() builds: row_choices is absent at first, so filter and then choices are
    // filled.
    EXPECT_TRUE(p.pn_rows.contains(QStringLiteral("row_choices")));
    EXPECT_EQ(noted.fills, (QStringList{QStringLiteral("filter"), QStringLiteral("choices")}));
    // filter and choices are done by now, so this adds just toolbox and brings the count to three.
    PanelRow* row = p.pn_rows.row(QStringLiteral("row_toolbox"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label(), "toolbox");
    EXPECT_EQ(noted.fills.size(), 3);

    EXPECT_FALSE(p.pn_rows.contains(QStringLiteral("row_of_none")));
    // With the panes built and the key still missing, at() throws as a standard map does.
    EXPECT_THROW(p.pn_rows.at(QStringLiteral("row_of_none")), std::out_of_range);
}

TEST_F(ShellTest, AfterARebuildTheOwningPaneOfANameIsBuiltFirst) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    // Emptied so that the first lookup has to search in table order and the second can rely on
    // what the first one learned.
    plx_ui::PANE_OF().clear();
    Noted noted;
    p.fillers = noting_fillers(noted);
    // Builds filter, choices and toolbox in turn, and records toolbox as the owner of the name.
    ASSERT_NE(p.pn<QLabel>(QStringLiteral("pn_t_toolbox")), nullptr);
    ASSERT_EQ(plx_ui::PANE_OF()[QStringLiteral("pn_t_toolbox")], "toolbox");

    // The rebuild drops the filled panes, the names and the rows, but not PANE_OF.
    w->_assemble_central();   // as a live language switch does
    EXPECT_EQ(p._panes_filled, std::set<QString>{QStringLiteral("result")});
    EXPECT_EQ(p.pn_peek(QStringLiteral("pn_t_toolbox")), nullptr);
    EXPECT_EQ(p.pn_rows.size(), 0u);
    noted.fills.clear();
    ASSERT_NE(p.pn<QLabel>(QStringLiteral("pn_t_toolbox")), nullptr);
    // Without the remembered owner, filter and choices would have been built on the way as well.
    EXPECT_EQ(noted.fills, QStringList{QStringLiteral("toolbox")});
    plx_ui::PANE_OF().clear();
}

TEST_F(ShellTest, ReclaimingTwiceMovesTheBorrowedWidgetsOnce) {
    const auto w = window();
    QWidget* host = w->scan_model.host;
    ASSERT_NE(host, nullptr);
    // Qt deletes a widget's children with it, so the two borrowed widgets must be taken back
    // before this one goes out of scope.
    QWidget borrower;
    w->scan_model.choose_btn->setParent(&borrower);
    w->scan_model.folders_list->setParent(&borrower);
    w->reclaim_scan_widgets();
    EXPECT_EQ(w->scan_model.choose_btn->parentWidget(), host);
    EXPECT_EQ(w->scan_model.folders_list->parentWidget(), host);
    // The number of layout items after the first return. If the second call added a widget that is
    // already home, the layout could grow.
    const int items = host->layout()->count();
    w->reclaim_scan_widgets();
    EXPECT_EQ(host->layout()->count(), items);
}

// ---- Pane kit ----------------------------------------------------------------------------

TEST_F(ShellTest, ChipsFollowTheirComboAndAreMadeAnewOnlyWhenTheItemCountChanges) {
    // The combo holds the choice and the chips mirror it. A click on a chip goes to the combo, and
    // the combo's change comes back to set which chip is checked.
    const auto w = window();
    w->show();
    SidePanel& p = w->side_panel();
    QComboBox combo;
    combo.addItems({QStringLiteral("All"), QStringLiteral("Photos"), QStringLiteral("Videos")});
    p.combos[QStringLiteral("t_combo")] = &combo;
    // The host finds its combo by this key, so the combo has to be in p.combos first.
    plx_ui::ChipHost* host = p._pn_combo_chips(QStringLiteral("t_combo"));
    // The host's widget belongs to no pane yet; it goes into the visible result pane so that the
    // chips can take real clicks.
    p.panel_panes[QStringLiteral("result")]->addWidget(host->widget);
    p._pn_sync_combo_chips(host);
    ASSERT_EQ(host->chips.size(), 3u);
    EXPECT_TRUE(host->chips[0]->isChecked());
    EXPECT_EQ(host->chips[1]->name_label()->text(), "Photos");

    // A QPointer turns null when its chip is deleted, which the end of this test relies on.
    const QPointer<plx_ui::KitChip> first = host->chips[0];
    combo.setItemText(1, QStringLiteral("Pictures"));
    p._pn_sync_combo_chips(host);
    EXPECT_EQ(host->chips[0], first);   // same count: the same chips, new texts
    EXPECT_EQ(host->chips[1]->name_label()->text(), "Pictures");

    // Moves the combo from 0 to 2, which in turn unchecks chip 0.
    click(host->chips[2]);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_FALSE(host->chips[0]->isChecked());
    EXPECT_TRUE(host->chips[2]->isChecked());
    click(host->chips[2]);   // the chip that is on stays on
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_TRUE(host->chips[2]->isChecked());

    // While this flag is set a click counts as part of a sync. Without such a guard, setting chips
    // from the combo could write back to the combo.
    p._pn_syncing = true;
    click(host->chips[0]);
    EXPECT_EQ(combo.currentIndex(), 2);   // picks are ignored while chips are synced
    p._pn_syncing = false;

    // Three items become four, so the chips no longer match and the whole row is made anew.
    combo.addItem(QStringLiteral("Audio"));
    p._pn_sync_combo_chips(host);
    ASSERT_EQ(host->chips.size(), 4u);
    EXPECT_NE(host->chips[0], first);
    // The old chips are deleted later through the event queue, and no event loop runs here, so
    // their deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Old chips left under the widget would be counted here too and give seven.
    EXPECT_EQ(host->widget->findChildren<plx_ui::KitChip*>().size(), 4);
}

// A locked control stays enabled so that it can still receive the press: the gate eats it and the
// toast gives the reason, where a disabled widget would say nothing.
TEST_F(ShellTest, APressOnALockedControlIsSwallowedAndAnsweredByTheToast) {
    const auto w = window();
    w->show();
    SidePanel& p = w->side_panel();
    QComboBox combo;
    combo.addItems({QStringLiteral("A"), QStringLiteral("B")});
    p.combos[QStringLiteral("t_combo")] = &combo;
    plx_ui::ChipHost* host = p._pn_combo_chips(QStringLiteral("t_combo"));
    p.panel_panes[QStringLiteral("result")]->addWidget(host->widget);
    p._pn_sync_combo_chips(host);

    // Locking goes through the branch below the host's widget, so the chips are reached without
    // being named.
    p._lock_branch(host->widget, true);
    p._lock_branch(host->widget, true);   // the gate goes on once
    EXPECT_EQ(host->chips[1]->property("locked").toString(), "true");
    EXPECT_TRUE(host->chips[1]->property("_lg").toBool());
    // The combo was at 0 and stays there: the press never becomes a pick.
    click(host->chips[1]);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_FALSE(host->chips[1]->isChecked());
    const auto toasts = w->findChildren<plx_ui::Toast*>();
    // One click gives one toast, although the branch was locked twice.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->text_label()->text(), "Run a scan first — this works on what the scan found.");

    p._lock_branch(host->widget, false);   // the gate stays, inert
    // The same click that was swallowed before now moves the combo from 0 to 1.
    click(host->chips[1]);
    EXPECT_EQ(combo.currentIndex(), 1);
}

TEST_F(ShellTest, OpeningARowShutsItsOpenSiblingAndTheFoldIsSaved) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    SidePanel& p = w->side_panel();
    Noted noted;
    p.fillers = noting_fillers(noted);
    // Rows exist once their pane is built. filter brings the two siblings, and choices brings a
    // row that must not be affected by them.
    ASSERT_TRUE(p._ensure_pane(QStringLiteral("filter")));
    ASSERT_TRUE(p._ensure_pane(QStringLiteral("choices")));
    PanelRow* a = p.pn_rows.row(QStringLiteral("row_filter"));
    PanelRow* b = p.pn_rows.row(QStringLiteral("row2_filter"));
    PanelRow* elsewhere = p.pn_rows.row(QStringLiteral("row_choices"));
    // With the file gone, its return below proves that a toggle saved the fold.
    QFile::remove(plx_const::CONFIG_PATH());

    p._pn_toggle_row(QStringLiteral("row_choices"));
    p._pn_toggle_row(QStringLiteral("row_filter"));
    EXPECT_TRUE(a->is_open());
    EXPECT_TRUE(QFile::exists(plx_const::CONFIG_PATH()));
    // The row's signal has to lead to the same fold rule as a direct _pn_toggle_row call.
    emit b->activated();   // a click on the row
    EXPECT_TRUE(b->is_open());
    EXPECT_FALSE(a->is_open());
    EXPECT_TRUE(elsewhere->is_open());   // another pane's row stays open

    // Giving a reason to an open row shuts it at once, and the next toggle must not undo that.
    b->set_reason(QStringLiteral("Nothing to filter"));
    EXPECT_FALSE(b->is_open());
    p._pn_toggle_row(QStringLiteral("row2_filter"));
    EXPECT_FALSE(b->is_open());   // a row with a reason does not fold open
}

// ---- Result pane and result tabs --------------------------------------------------------------

TEST_F(ShellTest, BeforeAnyScanTheResultPaneShowsTheEmptyStateAndNoTabs) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    p._refresh_result_pane();
    EXPECT_TRUE(shown(p.pn<QWidget>(QStringLiteral("pn_empty"))));
    // These names belong to the result pane, which is already built, so the lookups here set off
    // no filler.
    for (const char* name : {"pn_big", "pn_sets", "pn_big_sub", "pn_marked_bar", "pn_insights", "pn_warn"})
        EXPECT_FALSE(shown(p.pn<QWidget>(QString::fromLatin1(name)))) << name;
    EXPECT_FALSE(p.tabs_state.visible);

    QComboBox views;
    views.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                    QStringLiteral("e"), QStringLiteral("f")});
    p.combos[QStringLiteral("view_combo")] = &views;
    p._view_base_texts = {QStringLiteral("Duplicates"), QStringLiteral("By time"), QStringLiteral("By place"),
                          QStringLiteral("By burst"), QStringLiteral("RAW + JPEG pairs"),
                          QStringLiteral("Renamed copies")};
    // Both boxes are off, so the last two views have nothing to count and keep their base text
    // like the others.
    w->scan_model.raw_jpeg_cb->setChecked(false);
    w->scan_model.fname_cb->setChecked(false);
    p._sync_view_counts();
    // The first view shows its count even at zero, while the rest stay bare until a count is noted
    // for them.
    EXPECT_EQ(views.itemText(0), "Duplicates  0");
    for (int i = 1; i < 6; ++i) EXPECT_EQ(views.itemText(i), p._view_base_texts[i]) << i;
    // The count follows the base text after two spaces, with a thousands separator: 1234 becomes
    // "1,234".
    p._note_view_count(2, 1234);
    EXPECT_EQ(views.itemText(2), "By place  1,234");
}

// Each step replaces the sets or the scripted answers and then refreshes by hand, since changing
// them here does not tell the panel.
TEST_F(ShellTest, TheResultPaneAndTabsFollowScriptedResults) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    ScriptedResults review;
    p.results = &review;
    auto* big = p.pn<QLabel>(QStringLiteral("pn_big"));
    auto* sets = p.pn<QLabel>(QStringLiteral("pn_sets"));
    auto* split = p.pn<plx_ui::PanelSplit>(QStringLiteral("pn_marked_split"));
    auto* bar = p.pn<plx_ui::PanelBar>(QStringLiteral("pn_marked_bar"));

    // Only labelled related sets: nothing counts as reclaimable, the bar
    // measures against all of them.
    show_sets(*w, {labelled({file("/p/a.jpg", 1000), file("/p/b.jpg", 1000)}, QStringLiteral("burst"))});
    // Of two files of 1000 bytes one is to be kept, so 1000 bytes are left to mark. The burst
    // label keeps the set out of the headline and out of the count of sets.
    p._refresh_result_pane();
    EXPECT_EQ(big->text(), "\u2014");
    EXPECT_EQ(sets->text(), "0 sets");
    EXPECT_FALSE(shown(p.pn<QWidget>(QStringLiteral("pn_empty"))));
    EXPECT_EQ(split->right_label()->text(), "1000 B to go");

    // Confirmed and unsure sets; nothing, then everything marked.
    show_sets(*w, {plain_set({file("/p/c.jpg", 4096), file("/p/d.jpg", 4096)}),
                   plain_set({file("/p/e.jpg", 2048), file("/p/f.jpg", 2048)}),
                   labelled({file("/p/g.mp3", 100), file("/p/h.mp3", 100)}, QStringLiteral("unverified"))});
    // This value must come out as the third tab count.
    review.unique = 7;
    p._refresh_result_pane();
    // One extra copy from each confirmed set: 4096 + 2048 = 6144 bytes, or 6.0 KB. The unverified
    // set's 100 bytes are left out.
    EXPECT_EQ(big->text(), "6.0 KB");
    EXPECT_EQ(sets->text(), "2 sets");
    EXPECT_EQ(bar->fill_of(0), 0);
    EXPECT_EQ(split->left_label()->text(), "0 B marked");
    // By position: confirmed sets, sets that need a look, files without a copy, ruled-out files,
    // junk.
    EXPECT_EQ(p.tabs_state.counts, (std::vector<long long>{2, 1, 7, 0, 0}));
    EXPECT_EQ(p.tabs_state.available, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_TRUE(p.tabs_state.visible);
    // The extras of the three sets together, the unsure one included: 4096 + 2048 + 100 = 6244
    // bytes.
    review.marked_bytes = 6144 + 100;
    // After a change of marks alone this refresh is enough to bring the bar and its labels up to
    // date.
    p._refresh_result_marks();
    EXPECT_EQ(bar->fill_of(0), plx_ui::PanelBar::FULL);
    EXPECT_EQ(split->right_label()->text(), "");

    // Every set unverified: Confirmed stays available without a count.
    show_sets(*w, {labelled({file("/p/i.wav", 10), file("/p/j.wav", 10)}, QStringLiteral("unverified"))});
    p._refresh_result_pane();
    // Both counts come from one unverified set, which is counted under the second tab and not
    // under the first.
    EXPECT_EQ(p.tabs_state.counts[0], 0);
    EXPECT_EQ(p.tabs_state.counts[1], 1);
    EXPECT_TRUE(p.tabs_state.available[0]);

    // Junk but no sets: the row shows, Needs a look and Ruled out are off.
    show_sets(*w, {});
    review.junk = 3;
    review.unique = 12;
    p._refresh_result_pane();
    // The tabs do not depend on sets: with none at all, the junk and the single files still need a
    // way in.
    EXPECT_TRUE(p.tabs_state.visible);
    EXPECT_EQ(p.tabs_state.available, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(p.tabs_state.counts[4], 3);

    // Ruled-out sets of one member each: the files are counted.
    w->results._false_positive_sets = plx_ui::make_set_list(std::vector<plx_models::PhotoSet>{
        plain_set({file("/p/k.jpg", 1)}), plain_set({file("/p/l.jpg", 1)})});
    // Three files against two sets, so the expected 3 can come just from this list.
    w->results._false_positive_infos = {file("/p/k.jpg", 1), file("/p/l.jpg", 1), file("/p/m.jpg", 1)};
    p._refresh_result_tabs();
    EXPECT_EQ(p.tabs_state.counts[3], 3);

    // A failing view is logged and goes no further.
    p._on_result_tab(2);
    // Tab 2 asks the review for its view, which counts the call and throws. The count shows that
    // it was reached, and getting here shows that the exception was held back.
    EXPECT_EQ(review.singles_opened, 1);
}

// The notice has two causes, a lost root and unread files. The steps below raise them in turn and
// then take both away.
TEST_F(ShellTest, TheNoticeNamesALostRootAndCountsItsFilesOnceForEverySet) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    std::int64_t unread = 0;
    // The panel calls this again at a refresh, so changing the local number is enough to change
    // its answer.
    p.unread_total = [&unread] { return unread; };
    auto* warn = p.pn<plx_ui::KitNotice>(QStringLiteral("pn_warn"));
    auto* details = p.pn<QWidget>(QStringLiteral("pn_details"));
    ScanLive& live = w->scan_control().live;

    // Both sets hold the same pointer, so this one file stands in each of them.
    const plx_models::PhotoPtr shared = file("/mnt/usb/a.jpg", 10);
    show_sets(*w, {plain_set({shared, file("/home/u/a.jpg", 10)}), plain_set({shared, file("/mnt/usb2/b.jpg", 10)})});
    // The trailing slash is part of the test: the root must match whole folder names, or /mnt/usb2
    // would count as lost too.
    live._scan_roots_lost = {QStringLiteral("/mnt/usb/")};
    EXPECT_EQ(p.lost_drive_result_count(), 2);   // one file in two sets, not /mnt/usb2
    p._refresh_result_pane();
    EXPECT_TRUE(shown(warn));
    EXPECT_EQ(warn->text_label()->text(),
              "/mnt/usb/ is gone — 2 files here came from it. Nothing will act on them until it is back.");
    // Details leads to the list of unread files, and there are none yet.
    EXPECT_FALSE(shown(details));

    show_sets(*w, {plain_set({file("/home/u/a.jpg", 10), file("/home/u/b.jpg", 10)})});
    // No file of the sets lies below this root, so the notice drops the sentence about files that
    // came from it.
    live._scan_roots_lost = {QStringLiteral("/mnt/<old>")};
    p._refresh_result_pane();
    EXPECT_EQ(warn->text_label()->text(), "/mnt/&lt;old&gt; is gone.");   // rich text: the name escaped
    EXPECT_FALSE(shown(details));

    // The lost root is taken away so that the unread count is the one thing left to report.
    live._scan_roots_lost.clear();
    unread = 5;
    p._refresh_result_pane();
    EXPECT_EQ(warn->text_label()->text(), "5 files could not be read.");
    EXPECT_TRUE(shown(details));
    // Details lists the unread files.
    bool listed = false;
    // The timer's context object: if the test leaves early, its destruction cancels the call,
    // which would otherwise write to a dead `listed`.
    QObject guard;
    // Queued before the click, because the click does not return while the modal dialog is open;
    // the timer fires inside that dialog's own event loop.
    QTimer::singleShot(0, &guard, [&listed] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        listed = dynamic_cast<plx_ui::UnreadFilesDialog*>(dialog) != nullptr;
        // Closing the dialog is what lets the click below return.
        if (dialog) dialog->reject();
    });
    qobject_cast<QAbstractButton*>(details)->click();
    // If the click opened nothing, the timer still runs here and the check fails cleanly.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listed);
    unread = 0;
    p._refresh_result_pane();
    EXPECT_FALSE(shown(warn));
}

TEST_F(ShellTest, TheScanLineFollowsTheLastScanAndItsFileCount) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    ScanLive& live = w->scan_control().live;
    // Differs from the scanned folders on purpose: the line must name what was scanned, not what
    // is listed now.
    w->lists.folders = {QStringLiteral("/now")};
    show_sets(*w, {plain_set({file("/a/x.jpg", 10), file("/a/y.jpg", 10)})});
    // The first folder is named and the rest are counted, which makes "/a +1".
    live._scan_folders_snapshot = {QStringLiteral("/a"), QStringLiteral("/b")};
    plx_json::Object record;
    // A strength of 0 in the record is not shown as 0%; the window's current strength takes its
    // place, hence the way `pct` is made below.
    record.insert(QStringLiteral("strength"), plx_json::Value(0));
    w->lists.scan_history.push_back(plx_json::Value(std::move(record)));
    plx_workers::ScanStats stats;
    stats.files = 0;
    live._last_scan_stats = stats;

    const QString pct = QString::number(w->_scan_strength()) + QLatin1Char('%');
    EXPECT_EQ(p._panel_last_line(), "Last time: /a +1 \u00B7 " + pct);
    p._refresh_result_pane();
    // _panel_last_line still has its text with no file read; it is the pane's own line that hides.
    EXPECT_FALSE(shown(p.pn<QWidget>(QStringLiteral("pn_scan_line"))));   // 0 files read

    live._last_scan_stats->files = 1234;
    p._refresh_result_pane();
    auto* line = p.pn<plx_ui::ElideLabel>(QStringLiteral("pn_scan_line"));
    EXPECT_TRUE(shown(line));
    // In the pane the "Last time: " lead is cut off and the file count is added at the end.
    EXPECT_EQ(line->text(), "/a +1 \u00B7 " + pct + " \u00B7 1,234 files");

    plx_i18n::set_language(QStringLiteral("zh"));   // a full-width colon: the text is kept whole
    // The translated text up to its first placeholder is the lead, and the line must still begin
    // with it.
    EXPECT_TRUE(p._panel_scan_line().startsWith(plx_i18n::tr("pn_last_time").section(QLatin1Char('{'), 0, 0)));
}

// ---- Foot ----------------------------------------------------------------------------------

namespace {

// Runs until it is stopped; a stopped run says so, as the real worker does.
class WaitingWorker final : public plx_workers::ScanWorker {
public:
    using ScanWorker::ScanWorker;

protected:
    // Runs on the worker's thread, reads no files and never ends by itself, so a test can hold the
    // scan in a state as long as it needs. The flag is looked at about every 2 ms, which keeps a
    // stop quick.
    void run() override {
        emit phase(QStringLiteral("walk"));
        while (!_abort()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        emit cancelled();
    }
};

// Changes just the worker that the scan controller makes and leaves the other seams as given.
// `made` is kept by reference, so it must outlive the window.
plx_ui::MainWindowSeams waiting_seams(plx_ui::MainWindowSeams s, QPointer<plx_workers::ScanWorker>& made) {
    s.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&made](const plx_workers::ScanOptions& o) {
            // Held in a QPointer because the test does not own the worker: the pointer turns null
            // if the worker is deleted, and the waiting loops check for that.
            made = new WaitingWorker(o);
            return made.data();
        };
    };
    return s;
}

}  // namespace

TEST_F(ShellTest, TheFootFollowsEveryStateOfAScan) {
    // Scanning needs at least one file kind to be ticked.
    write_settings(R"({"photos": true})");
    plx_test::TempTree tree;
    QPointer<plx_workers::ScanWorker> made;
    const auto w = window(waiting_seams(seams(), made));
    SidePanel& p = w->side_panel();
    w->lists.folders = {tree.root()};
    // Set from the start so that the watch row has something to say; when it hides during the
    // scan, the scan must be the reason.
    w->watch._watch_new_files = 3;

    // Idle, never scanned.
    p._refresh_panel_foot();
    EXPECT_TRUE(shown(p.scan_btn));
    EXPECT_TRUE(p.scan_btn->isEnabled());
    for (QWidget* hidden : {static_cast<QWidget*>(p.pause_btn), static_cast<QWidget*>(p.stop_btn),
                            static_cast<QWidget*>(p._post_stop_btn), static_cast<QWidget*>(p.progress),
                            static_cast<QWidget*>(p.panel_last)})
        EXPECT_FALSE(shown(hidden)) << hidden->objectName().toStdString();
    EXPECT_TRUE(shown(p.status_label));
    EXPECT_TRUE(shown(p.panel_watch_row));

    // Scanning.
    w->_toggle_scan();
    // The pointer is set when the controller asks for its worker, so null here means that the scan
    // never got that far.
    ASSERT_TRUE(made && made->isRunning());
    EXPECT_FALSE(shown(p.scan_btn));
    EXPECT_TRUE(shown(p.pause_btn));
    EXPECT_EQ(p.pause_btn->text(), "Pause");
    EXPECT_TRUE(shown(p.stop_btn));
    EXPECT_TRUE(p.stop_btn->isEnabled());
    EXPECT_FALSE(shown(p.progress));
    EXPECT_FALSE(shown(p.status_label));
    // A last scan is added in the middle of this one, so panel_last has a text to show and its
    // hiding is due to the running scan. The 88 comes back as "88%" at the end.
    plx_json::Object record;
    record.insert(QStringLiteral("strength"), plx_json::Value(88));
    w->lists.scan_history.push_back(plx_json::Value(std::move(record)));
    p._refresh_panel_foot();
    EXPECT_FALSE(shown(p.panel_last));      // whatever the last scan was
    EXPECT_FALSE(shown(p.panel_watch_row));   // whatever the watch counted

    // Paused.
    w->_toggle_pause();
    EXPECT_EQ(p.pause_btn->text(), "Resume");
    EXPECT_EQ(p.status_label->text(), "Paused — click Resume to continue");
    EXPECT_TRUE(shown(p.stop_btn));

    // Stopping.
    w->scan_control().stop_scan();
    // No events are processed since the stop, so the end of the worker cannot have reached the
    // window yet, however fast its thread was.
    EXPECT_FALSE(shown(p.pause_btn));
    EXPECT_TRUE(shown(p.stop_btn));
    // The button stays in view but takes no second stop.
    EXPECT_FALSE(p.stop_btn->isEnabled());
    EXPECT_EQ(p.status_label->text(), "Stopping…");

    // Ended.
    QDeadlineTimer deadline(10'000);
    while (made && made->isRunning() && !deadline.hasExpired()) QCoreApplication::processEvents();
    // The thread has ended, but its last signals may still be queued for this thread; a few more
    // rounds deliver them and what they set off.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(w->scan._scanning);
    EXPECT_TRUE(shown(p.scan_btn));
    EXPECT_FALSE(shown(p.pause_btn));
    EXPECT_FALSE(shown(p.stop_btn));
    p._refresh_panel_foot();
    EXPECT_TRUE(shown(p.panel_last));
    // With a single folder there is no "+1", and the strength is the one of the record added
    // during the scan.
    EXPECT_EQ(p.panel_last->text(), "Last time: " + tree.root() + " \u00B7 88%");
    EXPECT_TRUE(shown(p.panel_watch_row));
    w->close();
}

TEST_F(ShellTest, TheScanButtonNeedsAFileKindAndTheWatchRowCountsNewFiles) {
    const auto w = window();
    SidePanel& p = w->side_panel();
    const plx_ui::ScanModelWidgets& m = w->scan_model;
    // The five boxes that count as a file kind; with them cleared there is nothing to scan for.
    for (QCheckBox* box : {m.photos_cb.data(), m.videos_cb.data(), m.audio_cb.data(), m.documents_cb.data(),
                           m.allfiles_cb.data()})
        box->setChecked(false);
    // The button follows the boxes by itself; no refresh is called in between.
    EXPECT_FALSE(p.scan_btn->isEnabled());
    EXPECT_EQ(p.scan_btn->toolTip(), "Tick at least one file type to scan");
    m.documents_cb->setChecked(true);
    EXPECT_TRUE(p.scan_btn->isEnabled());
    EXPECT_EQ(p.scan_btn->toolTip(), "opens the setup window — check the folders, then start");
    m.archives_cb->setChecked(true);   // no file kind of its own
    // Leaves archives as the one ticked box, which is not enough for a scan.
    m.documents_cb->setChecked(false);
    EXPECT_FALSE(p.scan_btn->isEnabled());

    // One file takes the singular text and a button without a number; 2400 below takes the plural
    // one with a separator.
    w->watch._watch_new_files = 1;
    p._refresh_panel_foot();
    EXPECT_TRUE(shown(p.panel_watch_row));
    EXPECT_EQ(p.panel_watch_text->text(), "The folder watch has seen 1 new file since this scan");
    EXPECT_EQ(p.panel_watch_btn->text(), "Check it");
    w->watch._watch_new_files = 2400;
    p._refresh_panel_foot();
    EXPECT_EQ(p.panel_watch_btn->text(), "Check those 2,400");
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(ShellTest, SidePanelSnapshots) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        // Written before the window is made, since it reads its settings while it is being built.
        write_settings(theme == Theme::light ? R"({"theme": "light", "photos": true})"
                                             : R"({"theme": "dark", "photos": true})");
        plx_test::TempTree tree;
        QPointer<plx_workers::ScanWorker> made;
        {
            // The scanning window has its own scope, so it is gone before the window with the sets
            // is made.
            const auto w = window(waiting_seams(seams(), made));
            plx_test::use_theme(theme);
            w->lists.folders = {tree.root()};
            EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("side_panel-before"), theme).isNull());
            plx_ui::REDUCE_MOTION().set(true);   // the page as it stands once faded in
            EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("side_panel-filter"), theme, plx_test::SNAPSHOT_SIZE,
                                                 [&] { w->side_panel().panel_tabs->set_index(1); })
                             .isNull());
            // Back to the result pane and normal motion, so that the scanning picture does not
            // inherit the filter page.
            w->side_panel().panel_tabs->set_index(0);
            plx_ui::REDUCE_MOTION().set(false);
            EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("side_panel-scanning"), theme,
                                                 plx_test::SNAPSHOT_SIZE, [&] { w->_toggle_scan(); })
                             .isNull());
            // The scan was started inside the picture's own step and would run on, as this worker
            // ends just on a stop.
            w->scan_control().stop_scan();
            // Ten seconds at most, so a worker that does not stop cannot hang the run.
            QDeadlineTimer deadline(10'000);
            while (made && made->isRunning() && !deadline.hasExpired()) QCoreApplication::processEvents();
            w->close();
        }
        // Plain seams this time: no scan runs, and the state of a finished one is put in by hand
        // below.
        const auto w = window();
        plx_test::use_theme(theme);
        w->lists.folders = {QStringLiteral("/home/ana/Pictures"), QStringLiteral("/media/backup")};
        // Without the snapshot the scan line would have no scanned folders to name.
        w->scan_control().live._scan_folders_snapshot = w->lists.folders;
        plx_workers::ScanStats stats;
        stats.files = 18'245;
        w->scan_control().live._last_scan_stats = stats;
        w->watch._watch_new_files = 12;
        // One extra of 4,200,000 bytes and two of 9,100,000 make 22,400,000 reclaimable bytes; the
        // unverified pair adds to the second tab and not to that sum.
        show_sets(*w, {plain_set({file("/home/ana/Pictures/a.jpg", 4'200'000), file("/media/backup/a.jpg", 4'200'000)}),
                       plain_set({file("/home/ana/Pictures/b.jpg", 9'100'000), file("/media/backup/b.jpg", 9'100'000),
                                  file("/media/backup/old/b.jpg", 9'100'000)}),
                       labelled({file("/home/ana/Pictures/c.wav", 800), file("/media/backup/c.wav", 800)},
                                QStringLiteral("unverified"))});
        // The sets did not come from a scan, so the panel is told to restate itself before the
        // picture.
        w->review_bridge()._restate_panel();
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("side_panel-sets"), theme).isNull());
        w->close();
        // Removes the settings file and the running mark, so the next theme starts as a new test
        // would.
        clean();
    }
}
